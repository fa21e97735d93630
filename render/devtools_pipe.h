// The DevTools protocol over the browser's pipe: JSON messages, each ended by a NUL byte.
// Commands carry an id and get one answer; events come unasked. A session id addresses one
// attached tab; an empty one, the browser itself.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

namespace tolvane {

class DevToolsPipe {
 public:
  // The answer to a command: its result, or the error the browser gave (empty when none).
  using Reply = std::function<void(const QJsonObject& result, const QString& error)>;

  DevToolsPipe(int read_fd, int write_fd);
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Sends a command; `reply`, when given, comes from the event loop once the browser answers
  // (never when the pipe closes first).
  void Send(const QString& method, const QJsonObject& params = {}, const QString& session = {},
            Reply reply = {});
  // Drops the answers still awaited for a session whose tab is gone.
  void ForgetSession(const QString& session);

  // An event: method, params, and the session it came from.
  std::function<void(const QString& method, const QJsonObject& params, const QString& session)>
      Event;
  // The browser closed its end (it ended or crashed); nothing more arrives.
  std::function<void()> Closed;
  bool IsClosed() const { return closed_; }

 private:
  void ReadSome();
  void WriteSome();
  void Close();
  void Dispatch(const QByteArray& message);

  int read_fd_;
  int write_fd_;
  std::unique_ptr<QSocketNotifier> reading_;
  std::unique_ptr<QSocketNotifier> writing_;
  QByteArray in_;
  QByteArray out_;
  qint64 next_id_ = 1;
  struct Awaited {
    QString session;
    Reply reply;
  };
  std::map<qint64, Awaited> awaited_;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvane
