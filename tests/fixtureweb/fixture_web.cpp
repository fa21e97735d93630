/*
 * Runs the test web server in a thread of its own and lets the owning thread configure and inspect
 * it. Start launches the thread and waits for the bound port; Stop ends the event loop and joins.
 * Routes, search results, latency, counts and the log live in one Shared object held by both
 * sides, so they outlast a restart, and the methods that set or read them lock its mutex.
 */
#include "tests/fixtureweb/fixture_web.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include "tests/fixtureweb/server.h"

namespace tolvane::fixture {

// Owns the listener for its whole life, so the listener and every connection are created,
// used and destroyed in this one thread.
class FixtureWeb::ServerThread : public QThread {
 public:
  ServerThread(std::shared_ptr<Shared> shared, quint16 port)
      : shared_(std::move(shared)), port_(port) {}

  // Blocks until the listener is up or has failed; the port actually bound, 0 on failure.
  quint16 WaitUntilListening() {
    ready_.acquire();
    // Needs no lock: run() writes port_ before it releases the semaphore and does not touch it
    // afterwards.
    return port_;
  }

 protected:
  void run() override {
    // Built inside run() and not in the constructor, which executes in the caller's thread; a Qt
    // object belongs to the thread that creates it.
    Listener listener(shared_);
    const bool ok = listener.listen(QHostAddress::LocalHost, port_);
    port_ = ok ? listener.serverPort() : 0;
    // Released on failure too, or Start would wait for ever. Without exec() the thread then ends
    // by itself and the wait() in Start returns.
    ready_.release();
    if (ok) exec();
  }

 private:
  std::shared_ptr<Shared> shared_;
  quint16 port_;
  QSemaphore ready_;
};

FixtureWeb::FixtureWeb(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->clock.start();
}

FixtureWeb::~FixtureWeb() { Stop(); }

bool FixtureWeb::Start(quint16 port) {
  Stop();
  thread_ = std::make_unique<ServerThread>(shared_, port);
  thread_->setObjectName("fixtureweb");
  thread_->start();
  port_ = thread_->WaitUntilListening();
  if (port_ == 0) {
    thread_->wait();
    thread_.reset();
    return false;
  }
  return true;
}

void FixtureWeb::Stop() {
  if (!thread_) return;
  thread_->quit();
  thread_->wait();
  thread_.reset();
  port_ = 0;
}

quint16 FixtureWeb::Port() const { return port_; }

QString FixtureWeb::ProxyAddress() const { return "127.0.0.1:" + QString::number(port_); }

void FixtureWeb::SetRoute(const QString& host, const QString& path, Route route) {
  QMutexLocker lock(&shared_->mutex);
  // Hosts are keyed in lower case; paths keep their case and are stored as Latin-1 bytes.
  shared_->routes[host.toLower()].insert(path.toLatin1(), std::move(route));
  // Setting a route again restarts its busy answers: with busy_answers = 2 the next two requests
  // are busy once more.
  shared_->busy_served.remove(host.toLower() + '\n' + path);
}

void FixtureWeb::AddPage(const QString& host, const QString& path, QByteArray html) {
  Route route;
  route.body = std::move(html);
  SetRoute(host, path, std::move(route));
}

void FixtureWeb::RemoveRoute(const QString& host, const QString& path) {
  QMutexLocker lock(&shared_->mutex);
  const auto site = shared_->routes.find(host.toLower());
  // The host's own entry stays, even with no path left in it.
  if (site != shared_->routes.end()) site->remove(path.toLatin1());
}

void FixtureWeb::SetBaseLatency(int ms) {
  QMutexLocker lock(&shared_->mutex);
  shared_->base_latency_ms = qMax(0, ms);
}

void FixtureWeb::SetSearchResults(const QString& words, QList<QStringList> pages_of_links) {
  QMutexLocker lock(&shared_->mutex);
  shared_->searches.insert(NormalizeWords(words), std::move(pages_of_links));
}

void FixtureWeb::SetSchemes(const QString& host, Schemes schemes) {
  QMutexLocker lock(&shared_->mutex);
  shared_->schemes.insert(host.toLower(), schemes);
}

void FixtureWeb::SetUntrustedCertificate(const QString& host) {
  SetTlsFault(host, TlsFault::kUntrusted);
}

void FixtureWeb::SetTlsFault(const QString& host, TlsFault fault) {
  QMutexLocker lock(&shared_->mutex);
  shared_->tls_faults.insert(host.toLower(), fault);
}

QString FixtureWeb::CaCertificatePath() const { return shared_->authority.CaCertificatePath(); }

QString FixtureWeb::CertificateError() const { return shared_->authority.Error(); }

int FixtureWeb::MaxInFlight(const QString& host) const {
  QMutexLocker lock(&shared_->mutex);
  return shared_->max_in_flight.value(host.toLower());
}

void FixtureWeb::ResetMaxInFlight() {
  QMutexLocker lock(&shared_->mutex);
  // Not zero: requests still open keep counting, so with two in flight the maximum restarts at 2.
  shared_->max_in_flight = shared_->in_flight;
}

int FixtureWeb::RequestCount(const QString& host, const QString& path_and_query) const {
  QMutexLocker lock(&shared_->mutex);
  return shared_->counts.value(host.toLower() + '\n' + path_and_query);
}

QStringList FixtureWeb::RequestLog() const {
  QMutexLocker lock(&shared_->mutex);
  return shared_->log;
}

QList<qint64> FixtureWeb::RequestTimes() const {
  QMutexLocker lock(&shared_->mutex);
  return shared_->log_ms;
}

void FixtureWeb::ClearRequestLog() {
  QMutexLocker lock(&shared_->mutex);
  shared_->log.clear();
  shared_->log_ms.clear();
  shared_->counts.clear();
  shared_->max_in_flight = shared_->in_flight;
}

}  // namespace tolvane::fixture
