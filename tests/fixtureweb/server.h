#pragma once

// The server side of FixtureWeb; everything here lives in the server thread except Shared,
// which both sides reach under its mutex.

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <memory>

#include "tests/fixtureweb/body_stream.h"
#include "tests/fixtureweb/fixture_web.h"
#include "tests/fixtureweb/test_authority.h"

class QSslSocket;

namespace tolvane::fixture {

struct FixtureWeb::Shared {
  mutable QMutex mutex;
  QHash<QString, QHash<QByteArray, Route>> routes;  // host -> path (and query) -> route
  QHash<QString, QList<QStringList>> searches;      // normalised words -> pages
  QHash<QString, int> counts;                       // host '\n' path-and-query -> requests
  QStringList log;
  QList<qint64> log_ms;  // when each log line arrived, on `clock`
  QElapsedTimer clock;
  int base_latency_ms = 0;
  QHash<QString, Schemes> schemes;
  QHash<QString, FixtureWeb::TlsFault> tls_faults;
  QHash<QString, int> busy_served;  // host '\n' route key -> busy answers given
  QHash<QString, int> in_flight;
  QHash<QString, int> max_in_flight;
  TestAuthority authority;  // has its own lock: making a certificate must not block routing

  // Records the request, counts it in flight and says how to answer it; `latency_ms` gets
  // the total delay.
  Route Answer(const QByteArray& method, const QString& host, const QByteArray& path_and_query,
               bool tls, int* latency_ms);
  void Landed(const QString& host);  // the end of what Answer counted in flight
  // For CONNECT: 0 when the tunnel may open, else the status to refuse it with.
  int TunnelRefusal(const QString& host, FixtureWeb::TlsFault* fault);
};

// Lower case, "+" as a blank, blanks collapsed: how search words are compared.
QString NormalizeWords(QString words);

// Makes the next close of this socket a reset (RST) rather than an orderly FIN. One file per
// platform, chosen in CMake.
void ArmAbortiveClose(qintptr descriptor);

class Connection : public QObject {
  Q_OBJECT

 public:
  Connection(QSslSocket* socket, std::shared_ptr<FixtureWeb::Shared> shared, QObject* parent);
  ~Connection() override;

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
  void OpenTunnel(const QString& host);
  void Drop();
  void Land();
  qint64 Buffered() const;  // plain and encrypted bytes not yet on the wire

  QSslSocket* socket_;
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
  bool tls_ = false;
  QString tunnel_host_;
  QString in_flight_host_;  // set while a request of ours counts in flight
  QTimer pace_;
  QTimer idle_;
};

// Every connection is a QSslSocket, plain until a CONNECT turns it into a TLS server.
class Listener : public QTcpServer {
  Q_OBJECT

 public:
  explicit Listener(std::shared_ptr<FixtureWeb::Shared> shared);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void Accept();
  std::shared_ptr<FixtureWeb::Shared> shared_;
};

}  // namespace tolvane::fixture
