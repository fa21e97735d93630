#pragma once

// The server side of FixtureWeb; everything here lives in the server thread except Shared,
// which both sides reach under its mutex.

#include <QHash>
#include <QMutex>
#include <QTcpServer>
#include <QTimer>
#include <memory>

#include "tests/fixtureweb/body_stream.h"
#include "tests/fixtureweb/fixture_web.h"

class QTcpSocket;

namespace tolvane::fixture {

struct FixtureWeb::Shared {
  mutable QMutex mutex;
  QHash<QString, QHash<QByteArray, Route>> routes;  // host -> path (and query) -> route
  QHash<QString, QList<QStringList>> searches;      // normalised words -> pages
  QHash<QString, int> counts;                       // host '\n' path-and-query -> requests
  QStringList log;
  int base_latency_ms = 0;

  // Records the request and says how to answer it; `latency_ms` gets the total delay.
  Route Answer(const QByteArray& method, const QString& host, const QByteArray& path_and_query,
               int* latency_ms);
};

// Lower case, "+" as a blank, blanks collapsed: how search words are compared.
QString NormalizeWords(QString words);

// Makes the next close of this socket a reset (RST) rather than an orderly FIN. One file per
// platform, chosen in CMake.
void ArmAbortiveClose(qintptr descriptor);

class Connection : public QObject {
  Q_OBJECT

 public:
  Connection(QTcpSocket* socket, std::shared_ptr<FixtureWeb::Shared> shared, QObject* parent);

 private:
  enum class State { kReading, kWaiting, kSending, kResetting, kStalled, kClosing };

  void ProcessInput();
  void HandleRequest(const QByteArray& head);
  void Respond(const Route& route, bool head_only);
  void Pump();
  void Pace();
  // Writes up to `want` body bytes; false once the body is over or a reset is due.
  bool WriteSome(qint64 want);
  void Finish();
  void ResetWhenFlushed();
  void ResetNow();
  void SendError(int status, const QByteArray& text);
  void Drop();

  QTcpSocket* socket_;
  std::shared_ptr<FixtureWeb::Shared> shared_;
  State state_ = State::kReading;
  QByteArray in_;
  qint64 discard_ = 0;  // request body bytes still to skip
  bool keep_alive_ = false;
  bool chunked_ = false;
  bool paced_ = false;
  qint64 chunk_size_ = 0;
  QByteArray pending_head_;  // sent with the first body bytes
  BodyStream body_;
  qint64 sent_ = 0;
  qint64 reset_after_ = -1;
  bool reset_armed_ = false;
  bool dropped_ = false;  // closed and waiting for deleteLater; every handler checks it
  QTimer pace_;
  QTimer idle_;
};

class Listener : public QTcpServer {
  Q_OBJECT

 public:
  explicit Listener(std::shared_ptr<FixtureWeb::Shared> shared);

 private:
  void Accept();
  std::shared_ptr<FixtureWeb::Shared> shared_;
};

}  // namespace tolvane::fixture
