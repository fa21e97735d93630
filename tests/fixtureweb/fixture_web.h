#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

namespace tolvane::fixture {

// How one host + path answers. Knobs combine where that makes sense: latency comes first,
// then stall or reset, then the response, whose body may be dripped, cut by a reset, or
// compressed.
struct Route {
  int status = 200;
  QByteArray body;
  QByteArray content_type = "text/html";
  QList<std::pair<QByteArray, QByteArray>> headers;  // added to the response as given

  int latency_ms = 0;  // before anything is sent
  bool stall = false;  // read the request, never answer, keep the connection open
  bool reset = false;  // close with a TCP reset instead of answering
  // Send the head and this many body bytes, then reset. Content-Length still announces the
  // whole body, so the client sees a body cut short.
  qint64 reset_after_bytes = -1;

  // Answer 302 (or `status` when that is a 3xx) with this Location, taken as given.
  QByteArray redirect_to;

  // A generated body: `body`, then `fill` repeated (cut to fit), then `tail`, this many bytes
  // in all; made while it is sent, never held. An empty fill is a line of filler text. "{n}"
  // in the fill is replaced by the repeat's number from 0.
  qint64 generated_bytes = -1;
  // Instead of a byte count: exactly this many repeats of `fill`.
  qint64 fill_repeats = -1;
  QByteArray fill;
  QByteArray tail;

  // Content-Encoding: gzip. A plain body is compressed for real. A generated one becomes
  // `body`, the first byte of `fill` (a blank when empty) repeated, then `tail`, still
  // `generated_bytes` in all once inflated, while a gigabyte costs about a megabyte on the
  // wire: the compression bomb. Endless bodies are sent uncompressed.
  bool gzip = false;

  // One byte per interval. Without body, generated size or repeats it never ends.
  int drip_interval_ms = 0;
  // Transfer-Encoding: chunked with no last chunk: `body`, then `fill` forever, as fast as
  // the client reads, or one chunk per `drip_interval_ms` when that is set.
  bool chunked_forever = false;

  // A busy server: the first `busy_answers` requests for this route (counted over both
  // schemes since the route was set) answer `busy_status` with "Retry-After:
  // busy_retry_after" (left out when empty) and an error page; later ones get the route.
  int busy_answers = 0;
  int busy_status = 429;
  QByteArray busy_retry_after = "2";
};

// Which schemes a host answers; see FixtureWeb::SetSchemes.
enum class Schemes {
  kHttpAndHttps,  // the default: the same routes over both
  kHttpOnly,      // no https: CONNECT is answered 503, which Qt reports as connection refused
  kHttpsOnly,     // no http: a plain request is answered 502 Bad Gateway, as by a real proxy
  kHttpsRedirect  // every plain http request answers 301 to the same address in https
};

// A local web server for tests and offline demos. It listens on 127.0.0.1 only and serves
// virtual hosts both as an origin server (by the Host header) and as an HTTP proxy (by the
// absolute address in the request line), so a client whose proxy is 127.0.0.1:Port() reaches
// http://www.flowers.test/ here; nothing is ever forwarded anywhere. Unknown hosts and paths
// answer 404.
//
// https works through the same proxy: CONNECT host:port (any port) is answered 200 and the
// tunnel becomes a TLS server for that host, serving the same routes by the Host header (the
// CONNECT host when there is none). Its certificate is made for that host and signed by a
// test authority generated at run time (CaCertificatePath()); a client that trusts that file
// and talks to 127.0.0.1:Port() as its proxy sees ordinary https. CONNECT to a host that has
// no route and no scheme setting answers 404 (Qt: host not found). Plain-text http straight
// to the port (without CONNECT) is the only origin-form access; there is no direct TLS port.
//
// A minimal https test:
//   FixtureWeb web;
//   web.AddPage("www.x.test", "/", "<p>hi</p>");
//   web.Start();
//   QNetworkAccessManager nam;
//   nam.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", web.Port()));
//   QNetworkRequest request(QUrl("https://www.x.test/"));
//   QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
//   tls.setCaCertificates(QSslCertificate::fromPath(web.CaCertificatePath()));
//   request.setSslConfiguration(tls);
//   nam.get(request);  // 200; the log holds "GET https://www.x.test/"
//
// The server runs in a thread of its own, so a test whose main thread is busy still gets its
// answers. The route, search, latency and request-log methods are thread-safe and may be
// called while it runs (a change applies to the next request); Start and Stop belong to the
// thread that owns the object.
//
// Paths are matched as they arrive: first path and query, then the path alone. A path ending
// in "/" is also looked up with "index.html" behind it, and "/dir" answers 301 to "/dir/"
// when "/dir/index.html" exists, as a real server does.
class FixtureWeb : public QObject {
  Q_OBJECT

 public:
  // The host that answers as the search engine (`SearchBase` "http://search.test").
  static constexpr const char* kSearchHost = "search.test";

  explicit FixtureWeb(QObject* parent = nullptr);
  ~FixtureWeb() override;
  FixtureWeb(const FixtureWeb&) = delete;
  FixtureWeb& operator=(const FixtureWeb&) = delete;

  // Listens on 127.0.0.1:port (0: any free port). False when the port cannot be had.
  bool Start(quint16 port = 0);
  void Stop();  // closes every connection; Start may be called again
  quint16 Port() const;
  // "127.0.0.1:port", as the program's proxy setting wants it.
  QString ProxyAddress() const;

  void SetRoute(const QString& host, const QString& path, Route route);
  void AddPage(const QString& host, const QString& path, QByteArray html);
  void RemoveRoute(const QString& host, const QString& path);
  // Added to every response's own latency, e.g. to make a whole web feel 50 ms away.
  void SetBaseLatency(int ms);

  // The search-engine stand-in on kSearchHost answers
  // /search?hl=..&q=..&btnG=Google+Search&num=100&start=N. Page i of `pages_of_links`
  // answers start=100*i with one result heading per link; any other start, and any other
  // words, get a page without results. Words match without regard to case or "+"/blank.
  void SetSearchResults(const QString& words, QList<QStringList> pages_of_links);

  // Which schemes `host` answers (see Schemes); routes themselves serve both.
  void SetSchemes(const QString& host, Schemes schemes);
  // The host's https certificate is signed by an authority nobody trusts: a client trusting
  // CaCertificatePath() fails the handshake. Call before its first https request.
  void SetUntrustedCertificate(const QString& host);
  // What goes wrong with the host's https; call before its first https request.
  enum class TlsFault {
    kNone,
    kUntrusted,     // as SetUntrustedCertificate
    kSelfSigned,    // a certificate signed by its own key
    kWrongHost,     // a certificate of the test authority for another name
    kExpired,       // a certificate of the test authority that ran out in 2020
    kCutHandshake,  // the tunnel opens, then the connection is reset before any TLS
  };
  void SetTlsFault(const QString& host, TlsFault fault);
  // The test authority's certificate, a PEM file in a temporary folder that lives as long as
  // this object; made on first call (or first https request) with the openssl tool, the same
  // across Stop and Start. Empty when openssl failed; CertificateError() says why.
  QString CaCertificatePath() const;
  QString CertificateError() const;

  // How often host + path-and-query (as sent, e.g. "/search?hl=en&q=a&...") was asked for,
  // over http and https together.
  int RequestCount(const QString& host, const QString& path_and_query) const;
  // Every request in arrival order, as "GET http://host/path?query" or "GET https://...".
  // CONNECT is not logged; the requests inside the tunnel are.
  QStringList RequestLog() const;
  // When each RequestLog line arrived, in milliseconds on a steady clock started with this
  // object: what a test needs to see a pause kept.
  QList<qint64> RequestTimes() const;
  // Clears the log, the counts and the in-flight maxima.
  void ClearRequestLog();

  // The most requests to `host` that were in flight at one time, over both schemes and every
  // connection: a request counts from the moment its head has arrived until the last byte of
  // its answer is handed to the socket, or until its connection closes (a stalled or reset
  // answer). Both ends lie inside the client's own view of the request, so a client never
  // shows more here than it had outstanding; the one exception is a client that abandons a
  // request by closing its connection and at once sends another elsewhere, since the close
  // may be seen after the new request arrives. A busy (429) answer counts like any other.
  int MaxInFlight(const QString& host) const;
  void ResetMaxInFlight();  // the maxima restart from what is in flight now

  struct Shared;  // routes, results and the log, shared with the server thread

 private:
  class ServerThread;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<ServerThread> thread_;
  quint16 port_ = 0;
};

// The result page the stand-in serves: one `<h3 class="r"><a href="LINK">` per link, in the
// page format the program's result parser reads. Links are written as given.
QByteArray SearchResultPage(const QString& words, int start, const QStringList& links,
                            bool has_next);

}  // namespace tolvane::fixture
