/*
 * Drives the local server from the client's side, through a QNetworkAccessManager that uses it as
 * HTTP proxy and through bare sockets where the exact bytes matter. Each test gets a fresh server
 * from the fixture, sets up routes, sends requests with Get or Raw and compares the answers with
 * the server's counts, log and in-flight maxima. Blocking calls in the test thread are possible
 * because the server answers from its own. The later tests crawl whole prepared webs and hold them
 * against the lists their installers return.
 */
#include "tests/fixtureweb/fixture_web.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "tests/fixtureweb/body_stream.h"
#include "tests/fixtureweb/hostile_corner.h"
#include "tests/fixtureweb/sample_web.h"
#include "tests/fixtureweb/today_web.h"

namespace tolvane::fixture {
namespace {

// Long enough for a sanitizer build on a busy machine; only reached when something hangs.
constexpr int kSafetyMs = 60000;

// What is left of a reply once it is gone. A `status` of 0 means that no HTTP answer came through,
// as after a failed TLS handshake, and `error` then tells why.
struct Fetched {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  int status = 0;
  QByteArray body;
  QUrl final_url;
  QByteArray location;
  QByteArray retry_after;
};

// The order of the members matters: `manager_` is declared after `web_`, so it is destroyed first
// and the client's connections go before the server does.
class FixtureWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start picks any free port, so the proxy can only be set afterwards, once Port() is known.
    // ASSERT ends the setup here, since no test can work without a listener.
    ASSERT_TRUE(web_.Start());
    manager_.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", web_.Port()));
  }

  // Sends `request` through the proxy and waits for the whole answer.
  Fetched Get(QNetworkRequest request, QByteArray verb = "GET") {
    // A custom "HEAD" would make Qt wait for a body; head() knows there is none.
    QNetworkReply* reply =
        verb == "HEAD" ? manager_.head(request) : manager_.sendCustomRequest(request, verb);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timer still pending when this function returns dies
    // with it and cannot reach a loop that no longer exists.
    QTimer::singleShot(kSafetyMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(reply->isFinished()) << "no answer for " << request.url().toString().toStdString();
    Fetched f;
    // An aborted reply, such as one ended by the transfer timeout, is already closed, and reading
    // it would only make Qt print a warning.
    if (reply->isOpen()) f.body = reply->readAll();
    // Does nothing to a finished reply. One that hung until the safety timer is cancelled here,
    // before `error` is read, so the caller sees OperationCanceledError and not NoError.
    reply->abort();
    f.error = reply->error();
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.final_url = reply->url();
    f.location = reply->rawHeader("Location");
    f.retry_after = reply->rawHeader("Retry-After");
    reply->deleteLater();
    return f;
  }
  Fetched Get(const QString& url) { return Get(QNetworkRequest(QUrl(url))); }

  // A request that trusts the test authority on top of the system's.
  QNetworkRequest Trusting(const QString& url) {
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Added to the default list, not put in its place. The file has to be readable by now: an
    // empty path yields no certificate, and the handshake would later fail for want of trust.
    tls.addCaCertificates(QSslCertificate::fromPath(web_.CaCertificatePath()));
    request.setSslConfiguration(tls);
    return request;
  }

  // Writes `request` on a plain connection and returns everything until the server closes.
  QByteArray Raw(const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", web_.Port());
    EXPECT_TRUE(socket.waitForConnected(kSafetyMs));
    socket.write(request);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Only the server's close ends this loop early, so the last request should ask for
    // "Connection: close" or be one the server hangs up on; otherwise the call lasts the full
    // safety time.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < kSafetyMs) {
      // Drives the socket without an event loop. Waiting in slices of a second lets the loop look
      // at the clock again; a slice without data is no error.
      socket.waitForReadyRead(1000);
      answer += socket.readAll();
    }
    // Bytes that came in together with the close are still in the socket's buffer after the state
    // has changed.
    return answer + socket.readAll();
  }

  FixtureWeb web_;
  QNetworkAccessManager manager_;
};

// What the program's result parser takes from a result page: per result heading, the text
// after the first href=" up to the closing quote.
QStringList ParseResults(const QByteArray& page) {
  // The lazy parts may cross line ends and tags, so a heading without a link would take the link
  // of a later one. The match ends on the quote that closes the address.
  static const QRegularExpression kResult(
      R"re(<h3 class=[\s\S]*?r[\s\S]*?>[\s\S]*?href="[\s\S]*?")re",
      QRegularExpression::CaseInsensitiveOption);
  QStringList links;
  const QString text = QString::fromUtf8(page);
  for (auto it = kResult.globalMatch(text); it.hasNext();) {
    const QString match = it.next().captured(0);
    links.append(match.mid(match.indexOf("href=\"") + 6).chopped(1));
  }
  return links;
}

// `words` goes in as it stands, so the caller writes a blank as "+". The order of the parameters
// is fixed because RequestCount compares the query as sent, character by character.
QString SearchUrl(const QString& words, int start) {
  return "http://search.test/search?hl=en&q=" + words +
         "&btnG=Google+Search&num=100&start=" + QString::number(start);
}

TEST_F(FixtureWebTest, AnswersAsProxyAndAsOriginServer) {
  web_.AddPage("www.flowers.test", "/a.html", "<p>page a</p>");

  const Fetched proxied = Get("http://www.flowers.test/a.html");
  EXPECT_EQ(proxied.error, QNetworkReply::NoError);
  EXPECT_EQ(proxied.status, 200);
  EXPECT_EQ(proxied.body, "<p>page a</p>");

  // Origin form, the host named by a Host header in another letter case and with a port, and
  // a second request pipelined on the same connection.
  const QByteArray answer =
      Raw("GET /a.html HTTP/1.1\r\nHost: WWW.Flowers.TEST:80\r\n\r\n"
          "GET /b.html HTTP/1.1\r\nHost: www.flowers.test\r\nConnection: close\r\n\r\n");
  const qsizetype first = answer.indexOf("HTTP/1.1 200 OK");
  const qsizetype second = answer.indexOf("HTTP/1.1 404 Not Found");
  ASSERT_GE(first, 0) << answer.toStdString();
  // Pipelined answers must come in the order of the requests, so the 404 for the second has to
  // start behind the body of the first.
  EXPECT_GT(second, answer.indexOf("<p>page a</p>", first));

  EXPECT_EQ(web_.RequestCount("www.flowers.test", "/a.html"), 2);
  EXPECT_EQ(web_.RequestCount("www.flowers.test", "/b.html"), 1);
  EXPECT_TRUE(web_.RequestLog().contains("GET http://www.flowers.test/a.html"));
}

TEST_F(FixtureWebTest, UnknownHostsAndPathsAreNotFound) {
  web_.AddPage("www.flowers.test", "/a.html", "<p>a</p>");
  // The last address puts a slash behind an existing page. That makes it a directory, looked up as
  // "/a.html/" and "/a.html/index.html", and neither exists.
  for (const char* url : {"http://www.flowers.test/missing.html", "http://nowhere.test/a.html",
                          "http://www.flowers.test/a.html/"}) {
    SCOPED_TRACE(url);
    const Fetched f = Get(url);
    EXPECT_EQ(f.status, 404);
    EXPECT_EQ(f.error, QNetworkReply::ContentNotFoundError);
  }
  // Sent raw because Qt turns a refused CONNECT into a network error and hides the status line.
  EXPECT_TRUE(Raw("CONNECT nowhere.test:443 HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404"));
  EXPECT_TRUE(Raw("nonsense\r\n\r\n").startsWith("HTTP/1.1 400"));
}

TEST_F(FixtureWebTest, RedirectsAreFollowedAndLoopsEndAtTheClientsLimit) {
  web_.AddPage("www.flowers.test", "/new.html", "<p>new</p>");
  // Only the index page is set. A request for "/shop" is first sent to "/shop/", which then finds
  // index.html, so the third case below covers both lookups.
  web_.AddPage("www.flowers.test", "/shop/index.html", "<p>shop</p>");
  Route moved;
  moved.status = 301;
  moved.redirect_to = "/new.html";
  web_.SetRoute("www.flowers.test", "/old.html", moved);
  Route away;
  // The status stays at its default of 200, which is no 3xx, so the answer is a 302. The target is
  // on another host, which the same proxy serves.
  away.redirect_to = "http://www.gardens.test/";
  web_.SetRoute("www.flowers.test", "/away.html", away);
  web_.AddPage("www.gardens.test", "/", "<p>gardens</p>");
  Route a, b;
  // One half of the loop gives a relative Location and the other an absolute one, so the client
  // has to resolve both kinds.
  a.redirect_to = "/loop-b.html";
  b.redirect_to = "http://www.flowers.test/loop-a.html";
  web_.SetRoute("www.flowers.test", "/loop-a.html", a);
  web_.SetRoute("www.flowers.test", "/loop-b.html", b);

  struct Case {
    const char* url;
    const char* final_url;
    QByteArray body;
  };
  for (const Case& c :
       {Case{"http://www.flowers.test/old.html", "http://www.flowers.test/new.html", "<p>new</p>"},
        Case{"http://www.flowers.test/away.html", "http://www.gardens.test/", "<p>gardens</p>"},
        Case{"http://www.flowers.test/shop", "http://www.flowers.test/shop/", "<p>shop</p>"}}) {
    SCOPED_TRACE(c.url);
    const Fetched f = Get(c.url);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.final_url.toString(), c.final_url);
    EXPECT_EQ(f.body, c.body);
  }

  QNetworkRequest loop(QUrl("http://www.flowers.test/loop-a.html"));
  // Six redirects may be followed, which makes seven requests with the first: a, b, a, b, a, b, a.
  // The redirect in the seventh answer is the one too many, hence at least 7 below.
  loop.setMaximumRedirectsAllowed(6);
  EXPECT_EQ(Get(loop).error, QNetworkReply::TooManyRedirectsError);
  // Every hop reached the server; Qt 6.4 now and then sends a redirected request twice.
  EXPECT_GE(web_.RequestCount("www.flowers.test", "/loop-a.html") +
                web_.RequestCount("www.flowers.test", "/loop-b.html"),
            7);

  QNetworkRequest manual(QUrl("http://www.flowers.test/old.html"));
  // Without this the client would follow the 301 by itself and show only the page at its end,
  // never the first answer's status and Location.
  manual.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                      QNetworkRequest::ManualRedirectPolicy);
  const Fetched first_hop = Get(manual);
  EXPECT_EQ(first_hop.status, 301);
  EXPECT_EQ(first_hop.location, "/new.html");
}

TEST_F(FixtureWebTest, StalledAnswerEndsOnlyByTheClientsTimeoutAndBlocksNobodyElse) {
  Route stall;
  stall.stall = true;
  web_.SetRoute("www.flowers.test", "/stall.html", stall);
  web_.AddPage("www.flowers.test", "/a.html", "<p>a</p>");

  QNetworkRequest request(QUrl("http://www.flowers.test/stall.html"));
  // The server never ends a stalled answer, so this limit of 300 ms without any transfer is what
  // brings Get back long before its safety timer.
  request.setTransferTimeout(300);
  const Fetched stalled = Get(request);
  EXPECT_EQ(stalled.error, QNetworkReply::OperationCanceledError);
  EXPECT_TRUE(stalled.body.isEmpty());
  EXPECT_EQ(web_.RequestCount("www.flowers.test", "/stall.html"), 1);

  // The stalled route must not hold up the listener's thread, which serves all connections; an
  // ordinary page is still answered afterwards.
  EXPECT_EQ(Get("http://www.flowers.test/a.html").body, "<p>a</p>");
}

TEST_F(FixtureWebTest, ResetEndsTheAnswerWithAnError) {
  Route at_once;
  at_once.reset = true;
  web_.SetRoute("www.flowers.test", "/reset.html", at_once);
  Route mid_body;
  mid_body.generated_bytes = 200000;
  // The head still announces 200000 bytes while at most 50000 follow, so the client can tell that
  // the body was cut short.
  mid_body.reset_after_bytes = 50000;
  web_.SetRoute("www.flowers.test", "/cut.html", mid_body);

  const Fetched reset = Get("http://www.flowers.test/reset.html");
  EXPECT_NE(reset.error, QNetworkReply::NoError);
  EXPECT_TRUE(reset.body.isEmpty());

  // Read from the socket to see exactly what arrived before the reset.
  const QByteArray cut =
      Raw("GET /cut.html HTTP/1.1\r\nHost: www.flowers.test\r\nConnection: close\r\n\r\n");
  // The 4 skips the blank line that ends the head, so the sizes compared below are those of the
  // body alone.
  const qsizetype body_start = cut.indexOf("\r\n\r\n") + 4;
  EXPECT_TRUE(cut.contains("Content-Length: 200000\r\n"));
  // At most, not exactly: a TCP reset may throw away bytes that had arrived but were not yet read.
  EXPECT_LE(cut.size() - body_start, 50000);
  EXPECT_NE(Get("http://www.flowers.test/cut.html").error, QNetworkReply::NoError);
}

TEST_F(FixtureWebTest, HttpsThroughTheProxyTrustsOnlyTheTestAuthorityAndKeepsEachHostsSchemes) {
  // Checked first because without the authority every https row below would fail, and the reason
  // would be hard to see; the message carries what CertificateError() reports.
  ASSERT_FALSE(web_.CaCertificatePath().isEmpty()) << web_.CertificateError().toStdString();
  web_.AddPage("www.both.test", "/a.html", "<p>both</p>");
  Route elsewhere;
  elsewhere.redirect_to = "https://www.tls.test/a.html?x=1";
  web_.SetRoute("www.both.test", "/away.html", elsewhere);
  web_.AddPage("www.tls.test", "/a.html", "<p>tls</p>");
  web_.SetSchemes("www.tls.test", Schemes::kHttpsOnly);
  web_.AddPage("www.upgrade.test", "/a.html", "<p>upgraded</p>");
  web_.SetSchemes("www.upgrade.test", Schemes::kHttpsRedirect);
  web_.AddPage("www.plain.test", "/a.html", "<p>plain</p>");
  web_.SetSchemes("www.plain.test", Schemes::kHttpOnly);
  web_.AddPage("www.forged.test", "/a.html", "<p>forged</p>");
  // Has to come before the first https request to this host, as the fault is meant to be in place
  // when its certificate is needed.
  web_.SetUntrustedCertificate("www.forged.test");

  // `trusting` decides whether the request accepts the test authority. An empty `final_url` is not
  // compared, and `body` counts only when no error is expected.
  struct Case {
    QString url;
    bool trusting;
    QNetworkReply::NetworkError error;
    int status;
    QString final_url;
    QByteArray body;
  };
  // The second row mixes letter case, an unusual port and a fragment: hosts match in lower case,
  // CONNECT takes any port, and the fragment never leaves the client. Rows with status 0 fail
  // before any HTTP answer, at the CONNECT or in the handshake, while the https-only host does
  // answer plain http, with 502.
  const QList<Case> cases = {
      {"https://www.both.test/a.html", true, QNetworkReply::NoError, 200, "", "<p>both</p>"},
      {"https://WWW.Both.test:8443/a.html#top", true, QNetworkReply::NoError, 200, "",
       "<p>both</p>"},
      {"http://www.both.test/a.html", false, QNetworkReply::NoError, 200, "", "<p>both</p>"},
      {"https://www.both.test/a.html", false, QNetworkReply::SslHandshakeFailedError, 0, "", ""},
      {"http://www.both.test/away.html", true, QNetworkReply::NoError, 200,
       "https://www.tls.test/a.html?x=1", "<p>tls</p>"},
      {"http://www.tls.test/a.html", false, QNetworkReply::UnknownServerError, 502, "", ""},
      {"http://www.upgrade.test/a.html", true, QNetworkReply::NoError, 200,
       "https://www.upgrade.test/a.html", "<p>upgraded</p>"},
      {"https://www.plain.test/a.html", true, QNetworkReply::ConnectionRefusedError, 0, "", ""},
      {"https://www.forged.test/a.html", true, QNetworkReply::SslHandshakeFailedError, 0, "", ""},
      {"https://nowhere.test/", true, QNetworkReply::HostNotFoundError, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    // Qt reuses an open tunnel whatever the next request trusts.
    manager_.clearConnectionCache();
    const Fetched f = c.trusting ? Get(Trusting(c.url)) : Get(c.url);
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.status, c.status);
    if (!c.final_url.isEmpty()) {
      EXPECT_EQ(f.final_url.toString(), c.final_url);
    }
    if (c.error == QNetworkReply::NoError) {
      EXPECT_EQ(f.body, c.body);
    }
  }
  // The upgraded host appears twice, once for the plain request that got the 301 and once for the
  // https request that followed it.
  const QStringList log = web_.RequestLog();
  for (const char* line :
       {"GET https://www.both.test/a.html", "GET http://www.both.test/a.html",
        "GET http://www.upgrade.test/a.html", "GET https://www.upgrade.test/a.html"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }
  // Refused handshakes never reach a request.
  EXPECT_EQ(web_.RequestCount("www.forged.test", "/a.html"), 0);
  // This host is refused one step earlier, at the CONNECT, which is not counted as a request.
  EXPECT_EQ(web_.RequestCount("www.plain.test", "/a.html"), 0);
}

TEST_F(FixtureWebTest, MaxInFlightCountsOverlappingRequestsPerHostOverBothSchemes) {
  Route slow;
  slow.body = "<p>slow</p>";
  // Long enough that every request has arrived before the first is answered.
  slow.latency_ms = 1500;
  web_.SetRoute("www.busy.test", "/slow.html", slow);
  web_.SetRoute("www.quiet.test", "/slow.html", slow);
  Route stall;
  stall.stall = true;
  web_.SetRoute("www.busy.test", "/stall.html", stall);
  web_.AddPage("www.busy.test", "/fast.html", "<p>fast</p>");

  QList<QNetworkReply*> replies;
  // The queries make the addresses differ, yet they reach the same route, because a path and query
  // without a route of its own falls back to the path alone.
  for (const char* url : {"http://www.busy.test/slow.html", "https://www.busy.test/slow.html?2",
                          "https://www.busy.test/slow.html?3", "http://www.quiet.test/slow.html"}) {
    replies.append(manager_.get(Trusting(url)));
  }
  QEventLoop loop;
  int open = replies.size();
  for (QNetworkReply* reply : replies) {
    // Connecting after get() loses no signal: a reply finishes from the event loop, which does not
    // run before exec(). `open` is captured by reference and stays alive as long as the loop.
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
      if (--open == 0) loop.quit();
    });
  }
  QTimer::singleShot(kSafetyMs, &loop, &QEventLoop::quit);
  loop.exec();
  for (QNetworkReply* reply : replies) {
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    reply->deleteLater();
  }
  // One plain and two https requests overlap on the busy host. The quiet host's request runs at
  // the same time but is counted apart, and a host never asked reads as 0.
  EXPECT_EQ(web_.MaxInFlight("www.busy.test"), 3);
  EXPECT_EQ(web_.MaxInFlight("WWW.QUIET.TEST"), 1);
  EXPECT_EQ(web_.MaxInFlight("www.elsewhere.test"), 0);

  // One after another never overlaps; a stalled answer stays in flight until the client
  // gives up and its connection closes.
  web_.ResetMaxInFlight();
  QNetworkRequest stalled = Trusting("https://www.busy.test/stall.html");
  // The client gives up after 300 ms and closes the connection, which is what takes the stalled
  // request out of the count.
  stalled.setTransferTimeout(300);
  EXPECT_EQ(Get(stalled).error, QNetworkReply::OperationCanceledError);
  EXPECT_EQ(Get(Trusting("https://www.busy.test/fast.html")).status, 200);
  EXPECT_EQ(Get(Trusting("http://www.busy.test/fast.html")).status, 200);
  // A 1 here means that the stalled request had left the count before the next one arrived; had it
  // stayed, each fast page would have brought the figure to 2.
  EXPECT_EQ(web_.MaxInFlight("www.busy.test"), 1);
}

TEST_F(FixtureWebTest, BusyRouteAnswersRetryAfterBeforeTheRealPage) {
  Route page;
  page.body = "<p>patient</p>";
  // The first two requests get 429 whatever their scheme. Below, one https and one http request
  // use them up, and then both schemes serve the page.
  page.busy_answers = 2;
  web_.SetRoute("www.busy.test", "/", page);

  QNetworkRequest first = Trusting("https://www.busy.test/");
  QNetworkReply* reply = manager_.get(first);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(kSafetyMs, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 429);
  EXPECT_EQ(reply->rawHeader("Retry-After"), "2");
  reply->deleteLater();
  EXPECT_EQ(Get("http://www.busy.test/").status, 429);
  EXPECT_EQ(Get(Trusting("https://www.busy.test/")).body, "<p>patient</p>");
  EXPECT_EQ(Get("http://www.busy.test/").body, "<p>patient</p>");
}

TEST(Crc32Test, RepeatedBytesMatchTheByteByByteSum) {
  // The cases are a single NUL, which still changes a CRC, 257 as one more than a power of two,
  // 0xff, which is negative where char is signed, and a count of 0, which must leave the value as
  // it was.
  for (const auto& [value, count] :
       {std::pair<char, qint64>{'\0', 1}, {'a', 257}, {'\xff', 70000}, {' ', 0}}) {
    const QByteArray prefix = "prefix";
    const QByteArray run(count, value);
    // The prefix gives the run a starting value other than 0, so the test also covers carrying a
    // sum on from earlier bytes.
    const quint32 whole = Crc32(0, (prefix + run).constData(), prefix.size() + count);
    EXPECT_EQ(Crc32Repeat(Crc32(0, prefix.constData(), prefix.size()), value, count), whole)
        << count;
  }
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);  // the standard check value
}

TEST_F(FixtureWebTest, GzipBodiesInflateToExactlyWhatWasConfigured) {
  Route plain;
  // Twenty bytes repeated 500 times make 10000, so the size check further down allows fewer than
  // 1000 bytes for head and compressed body together.
  plain.body = QByteArray("<p>compressible</p>\n").repeated(500);
  plain.gzip = true;
  web_.SetRoute("www.flowers.test", "/plain.html", plain);

  struct Case {
    QByteArray head;
    char run;
    QByteArray tail;
    qint64 size;
  };
  // Runs that reach byte boundaries and one too short to, with and without frame.
  const QList<Case> generated = {{"<html><p>", 'z', "</p></html>", 3000000},
                                 {"", '\0', "", 1000000},
                                 {"<p>", ' ', "</p>", 12},
                                 {"<p>", 'q', "", 7 + 258 * 3}};
  for (qsizetype i = 0; i < generated.size(); ++i) {
    Route r;
    r.body = generated[i].head;
    r.fill = QByteArray(1, generated[i].run);
    r.tail = generated[i].tail;
    r.generated_bytes = generated[i].size;
    r.gzip = true;
    web_.SetRoute("www.flowers.test", "/gen" + QString::number(i), r);
  }

  const Fetched f = Get("http://www.flowers.test/plain.html");
  EXPECT_EQ(f.error, QNetworkReply::NoError);
  // Qt asked for gzip by itself and has already inflated the body, so this compares plain bytes;
  // the raw request below shows what really went over the wire.
  EXPECT_EQ(f.body, plain.body);
  const QByteArray raw_head =
      Raw("GET /plain.html HTTP/1.1\r\nHost: www.flowers.test\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(raw_head.contains("Content-Encoding: gzip\r\n"));
  EXPECT_LT(raw_head.size(), plain.body.size() / 10);

  for (qsizetype i = 0; i < generated.size(); ++i) {
    const Case& c = generated[i];
    SCOPED_TRACE(i);
    const Fetched g = Get("http://www.flowers.test/gen" + QString::number(i));
    ASSERT_EQ(g.error, QNetworkReply::NoError);  // zlib checks the CRC and length trailer
    ASSERT_EQ(g.body.size(), c.size);
    // The run's length is what remains of the total after head and tail, the same sum the server
    // has to make from `generated_bytes`.
    EXPECT_EQ(g.body, c.head + QByteArray(c.size - c.head.size() - c.tail.size(), c.run) + c.tail);
  }
  // A megabyte of NULs costs about a kilobyte on the wire.
  const QByteArray raw_bomb =
      Raw("GET /gen1 HTTP/1.1\r\nHost: www.flowers.test\r\nConnection: close\r\n\r\n");
  // After the first literal, 999999 bytes need about 3875 copies of 258 at two bits each, some 969
  // bytes; the rest of the limit leaves room for the response head.
  EXPECT_LT(raw_bomb.size(), 2000);
}

TEST_F(FixtureWebTest, SearchStandInPagesByHundredsUntilAPageWithoutResults) {
  const QStringList first = {"http://www.flowers.test/", "http://www.flowers.test/x.html",
                             "http://shop.roses.test/"};
  const QStringList second = {"http://www.gardens.test/"};
  // Set with a blank and asked for with "+" and in another letter case below; both must find the
  // same entry.
  web_.SetSearchResults("picture search", {first, second});

  struct Case {
    QString url;
    QStringList links;
    bool next;
  };
  // Only multiples of 100 name a page, so 100 is the second list, 200 lies past the end and 50
  // falls between two pages. A "Next" link is due only while another page follows.
  for (const Case& c :
       {Case{SearchUrl("picture+search", 0), first, true},
        Case{SearchUrl("Picture+Search", 100), second, false},
        Case{SearchUrl("picture+search", 200), {}, false},
        Case{SearchUrl("picture+search", 50), {}, false}, Case{SearchUrl("other", 0), {}, false}}) {
    SCOPED_TRACE(c.url.toStdString());
    const Fetched f = Get(c.url);
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(ParseResults(f.body), c.links);
    EXPECT_EQ(f.body.contains("Next</a>"), c.next);
  }
  // The count goes by the query exactly as sent, so the requests with other starts or with capital
  // letters are not part of it.
  EXPECT_EQ(web_.RequestCount("search.test",
                              "/search?hl=en&q=picture+search&btnG=Google+Search&num=100&start=0"),
            1);
}

TEST_F(FixtureWebTest, ManyClientsHangingUpMidBodyLeaveTheServerServing) {
  Route big;
  big.generated_bytes = 100 * 1024 * 1024;
  web_.SetRoute("www.flowers.test", "/big.html", big);
  Route drip;
  // With neither a body nor a size, a dripped answer goes on until the client leaves.
  drip.drip_interval_ms = 5;
  web_.SetRoute("www.flowers.test", "/drip.html", drip);
  Route chunks;
  chunks.chunked_forever = true;
  web_.SetRoute("www.flowers.test", "/chunks.html", chunks);
  web_.AddPage("www.flowers.test", "/small.html", "<p>small</p>");

  // A third hang up after their first bytes of a never-ending or huge answer, the rest want
  // a whole small page, all at once.
  const QList<QByteArray> hang_up = {"/big.html", "/drip.html", "/chunks.html"};
  constexpr int kClients = 150;
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  QList<QByteArray> answers(kClients);
  int open = kClients;
  std::vector<bool> done(kClients, false);
  QEventLoop loop;
  // Counts each client once. One that hangs up gets here twice, first from its readyRead handler
  // and again when abort() emits disconnected.
  const auto finished = [&](int i) {
    if (done[i]) return;
    done[i] = true;
    if (--open == 0) loop.quit();
  };
  for (int i = 0; i < kClients; ++i) {
    auto socket = std::make_unique<QTcpSocket>();
    QTcpSocket* s = socket.get();
    // Clients 0, 3, 6 and so on hang up, taking the three endless or huge paths in turn: client 0
    // the big one, 3 the drip, 6 the chunks, 9 the big one again.
    const bool small = i % 3 != 0;
    const QByteArray path = small ? "/small.html" : hang_up[(i / 3) % hang_up.size()];
    QObject::connect(s, &QTcpSocket::connected, s, [s, path] {
      s->write("GET " + path + " HTTP/1.1\r\nHost: www.flowers.test\r\nConnection: close\r\n\r\n");
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [s, i, small, &answers, &finished] {
      answers[i] += s->readAll();
      // Searched in everything received so far, since the blank line may be split between two
      // reads.
      if (!small && answers[i].contains("\r\n\r\n")) {
        finished(i);
        s->abort();
      }
    });
    QObject::connect(s, &QTcpSocket::disconnected, s, [i, &finished] { finished(i); });
    s->connectToHost("127.0.0.1", web_.Port());
    sockets.push_back(std::move(socket));
  }
  QTimer::singleShot(kSafetyMs, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(open, 0);
  // Clients 1, 4, 7 and so on asked for the small page; each must have it whole although its
  // neighbours left in the middle of theirs.
  for (int i = 1; i < kClients; i += 3) {
    EXPECT_TRUE(answers[i].startsWith("HTTP/1.1 200 OK")) << i;
    EXPECT_TRUE(answers[i].endsWith("<p>small</p>")) << i;
  }
  // Done while the captured locals still exist: destroying an open socket emits disconnected, and
  // its handler uses variables declared after `sockets`, which would be destroyed before it at the
  // end of the test.
  sockets.clear();
  EXPECT_EQ(Get("http://www.flowers.test/small.html").body, "<p>small</p>");
}

TEST_F(FixtureWebTest, SampleWebHasNoBrokenLinksAndItsLastFlowersPageAddsNoSite) {
  const QStringList hosts = AddSampleWeb(web_);
  ASSERT_FALSE(hosts.isEmpty());

  QList<QStringList> result_pages;
  // Reads on as a client would, until a page brings no links. Three full pages mean a fourth
  // request, for start=300, that comes back empty.
  for (int start = 0;; start += 100) {
    const QStringList links = ParseResults(Get(SearchUrl("flowers", start)).body);
    if (links.isEmpty()) break;
    result_pages.append(links);
  }
  ASSERT_EQ(result_pages.size(), 3);
  QSet<QString> sites;
  for (int i = 0; i < 2; ++i) {
    for (const QString& link : result_pages[i]) sites.insert(QUrl(link).host());
  }
  // The third page may name new addresses but no new host, so a client that stops when a page adds
  // no site stops here.
  for (const QString& link : result_pages[2]) EXPECT_TRUE(sites.contains(QUrl(link).host()));

  // Walk every anchor and frame from the hosts' home pages and the results. Images named in
  // anchors are left out: a crawler never fetches them. Everything else must answer 200.
  static const QRegularExpression kTarget(R"re(<(?:a|frame)\s[^>]*?(?:href|src)="([^"]*)")re",
                                          QRegularExpression::CaseInsensitiveOption);
  QList<QUrl> queue;
  for (const QString& host : hosts) queue.append(QUrl("http://" + host + "/"));
  for (const QStringList& page : result_pages) {
    for (const QString& link : page) queue.append(QUrl(link));
  }
  QSet<QString> seen, hosts_reached;
  while (!queue.isEmpty()) {
    // Addresses that differ only in their fragment are one page, so the fragment goes before the
    // check against `seen`. Without that set, pages linking to each other would keep the walk
    // going for ever.
    const QUrl url = queue.takeFirst().adjusted(QUrl::RemoveFragment);
    if (seen.contains(url.toString())) continue;
    seen.insert(url.toString());
    if (url.host() == "search.test") continue;
    const Fetched f = Get(url.toString());
    EXPECT_EQ(f.status, 200) << url.toString().toStdString();
    hosts_reached.insert(f.final_url.host());
    const QString text = QString::fromUtf8(f.body);
    for (auto it = kTarget.globalMatch(text); it.hasNext();) {
      // Resolved against the address the answer finally came from; after a redirect from "/dir" to
      // "/dir/", relative links would otherwise point one level too high.
      const QUrl target = f.final_url.resolved(QUrl(it.next().captured(1)));
      if (target.scheme() != "http" || target.path().endsWith(".jpg", Qt::CaseInsensitive)) {
        continue;
      }
      queue.append(target);
    }
  }
  // Equal in both directions: every host named by AddSampleWeb was reached, and no link led to a
  // host it did not name.
  EXPECT_EQ(QSet<QString>(hosts.begin(), hosts.end()), hosts_reached);
}

TEST_F(FixtureWebTest, HostileCornerServesEveryTrapItLinks) {
  const QStringList addresses = AddHostileCorner(web_, "hostile.test");
  const Fetched home = Get("http://hostile.test/");
  ASSERT_EQ(home.status, 200);

  static const QRegularExpression kHref(R"re(href="([^"]*)")re");
  QByteArray well_formed;
  int traps = 0;
  for (auto it = kHref.globalMatch(QString::fromLatin1(home.body)); it.hasNext();) {
    const QString path = it.next().captured(1);
    SCOPED_TRACE(path.toStdString());
    // HEAD shows each answer's head without waiting for bodies that never end.
    QNetworkRequest request(QUrl("http://hostile.test" + path));
    // Redirects are traps too and must be seen as such; followed, a redirect loop would end in an
    // error instead of the 302 accepted below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const Fetched head = Get(request, "HEAD");
    EXPECT_TRUE(head.status == 200 || head.status == 302) << head.status;
    ++traps;
    // Only these bodies are fetched, together with the home page read above; the expected
    // addresses must all be in them, and other links may lead to bodies without an end.
    if (path == "/contact.html" || path == "/about.html" || path == "/people.html") {
      well_formed += Get("http://hostile.test" + path).body;
    }
  }
  EXPECT_GE(traps, 20);
  well_formed += home.body;
  for (const QString& address : addresses) {
    EXPECT_TRUE(well_formed.contains(address.toLatin1())) << address.toStdString();
  }

  // The bomb is well-formed as far as anyone reads it; Qt's own bomb check is switched off
  // to read well into the streamed middle of it.
  constexpr qsizetype kBombRead = 8 * 1024 * 1024;
  QNetworkRequest bomb_request(QUrl("http://hostile.test/bomb.html"));
  bomb_request.setDecompressedSafetyCheckThreshold(-1);
  QNetworkReply* bomb = manager_.get(bomb_request);
  // Qt inflates whatever compressed bytes it has buffered in one go, and 4 KiB of this body
  // is 4 MiB; with an unlimited buffer a single readyRead brings hundreds of megabytes.
  bomb->setReadBufferSize(4096);
  QByteArray inflated;
  QEventLoop loop;
  QObject::connect(bomb, &QNetworkReply::readyRead, &loop, [&] {
    inflated += bomb->readAll();
    // Stops after 8 MiB. The finished signal and the timer also end the loop, so a body that is
    // too short fails the size check below instead of hanging.
    if (inflated.size() >= kBombRead) loop.quit();
  });
  QObject::connect(bomb, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(kSafetyMs, &loop, &QEventLoop::quit);
  loop.exec();
  // Has to be read before abort(), which would itself set OperationCanceledError.
  EXPECT_EQ(bomb->error(), QNetworkReply::NoError);
  bomb->abort();
  bomb->deleteLater();
  ASSERT_GE(inflated.size(), kBombRead);
  // The run starts right behind the first <p>. The view does not copy the megabytes but points
  // into `inflated`, which must stay unchanged while it is in use.
  const QByteArrayView run = QByteArrayView(inflated).sliced(inflated.indexOf("<p>") + 3);
  const auto odd = std::find_if(run.begin(), run.end(), [](char c) { return c != 'a'; });
  EXPECT_EQ(odd, run.end()) << "not 'a' at " << (odd - run.begin());
}

// A browser's reading of today's web, site by site from its start page to depth 2: links
// resolved against <base href> (when it parses) or the page's address, only http and https
// followed, the requests the expectations forbid left out. Whatever else is linked must be a
// page, and the addresses on the pages read must be exactly the expected ones. So the
// expectations cannot promise an address no page holds, or leave a trap unlisted.
TEST_F(FixtureWebTest, TodayWebHoldsExactlyWhatItsExpectationsSay) {
  const TodayExpectations today = InstallTodayWeb(web_);
  ASSERT_FALSE(web_.CaCertificatePath().isEmpty()) << web_.CertificateError().toStdString();
  static const QRegularExpression kTarget(
      R"re(<(?:a|link|script|img|iframe|frame)\s[^>]*?\b(?:href|src)\s*=\s*"([^"]*)")re",
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kBase(R"re(<base\s[^>]*?href="([^"]*)")re",
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kAddress(R"re([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.test)re");

  QSet<QString> all_found;
  for (const TodaySite& site : today.sites) {
    SCOPED_TRACE(site.host.toStdString());
    const QSet<QString> forbidden(site.never_requested.begin(), site.never_requested.end());
    QSet<QString> found, seen;
    // Taken from the front, so the walk goes level by level and each address is first met at its
    // smallest depth. This matters because `seen` admits it once: met first at the limit, its
    // links would be dropped.
    QList<std::pair<QUrl, int>> queue = {{QUrl(site.link), 0}};
    while (!queue.isEmpty()) {
      const auto [url, depth] = queue.takeFirst();
      // The lists hold whole log lines, hence the "GET " in front. A forbidden address is skipped
      // here and asked for on purpose further down.
      if (seen.contains(url.toString()) || forbidden.contains("GET " + url.toString())) continue;
      seen.insert(url.toString());
      manager_.clearConnectionCache();
      Fetched f = Get(Trusting(url.toString()));
      // Asked again at once, without waiting the two seconds, since busy answers are used up by
      // number of requests and not by time.
      if (f.status == 429) {
        EXPECT_EQ(f.retry_after, "2");
        f = Get(Trusting(url.toString()));
      }
      // A failing site ends here with nothing found, so the comparison after the loop also demands
      // that it lists no addresses.
      if (!site.failure.isEmpty() && depth == 0) {
        EXPECT_NE(f.error, QNetworkReply::NoError) << "the start of a failing site answered";
        break;
      }
      EXPECT_EQ(f.status, 200) << url.toString().toStdString();
      if (f.status != 200) continue;
      const QString text = QString::fromLatin1(f.body);
      for (auto it = kAddress.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
      // Comes after the addresses were collected: pages at the greatest depth are still read, but
      // their links are not followed.
      if (depth == today.max_link_depth) continue;
      QUrl base = f.final_url;
      // The base may itself be relative, so it is resolved against the page's final address. One
      // that does not parse is ignored and the page's own address stays in force.
      if (const auto m = kBase.match(text); m.hasMatch() && QUrl(m.captured(1)).isValid()) {
        base = f.final_url.resolved(QUrl(m.captured(1)));
      }
      for (auto it = kTarget.globalMatch(text); it.hasNext();) {
        const QUrl target =
            base.resolved(QUrl(it.next().captured(1))).adjusted(QUrl::RemoveFragment);
        if (target.scheme() == "http" || target.scheme() == "https") {
          queue.append({target, depth + 1});
        }
      }
    }
    const QStringList expected = site.addresses;
    EXPECT_EQ(found, QSet<QString>(expected.begin(), expected.end()));
    for (const QString& absent : site.absent_addresses) {
      // Names the unwanted address, which the comparison of whole sets would leave to be picked
      // out by hand.
      EXPECT_FALSE(found.contains(absent)) << absent.toStdString();
    }
    all_found += found;
  }
  EXPECT_EQ(all_found.size(), today.Addresses().size()) << "an address is on two sites";

  // The forbidden requests lead somewhere: a crawler that made one would show it.
  for (const QString& line : today.NeverRequested()) {
    // Drops the four characters of "GET " and keeps the address.
    const QUrl url(line.mid(4));
    const TodaySite* site = today.Site(url.host());
    // A site whose certificate fails cannot be read even on purpose, as the handshake stops every
    // request to it.
    if (site == nullptr || site->failure == "certificate") continue;
    manager_.clearConnectionCache();
    const Fetched f = Get(Trusting(url.toString()));
    EXPECT_EQ(f.status, 200) << line.toStdString();
    const QString text = QString::fromLatin1(f.body);
    EXPECT_TRUE(std::any_of(site->absent_addresses.begin(), site->absent_addresses.end(),
                            [&](const QString& a) { return text.contains(a); }))
        << line.toStdString();
  }

  // The ways a site's start fails, and the search stand-in listing every start.
  struct Failure {
    const char* url;
    QNetworkReply::NetworkError error;
    int status;
  };
  // The first three fail before any HTTP answer, in the handshake or at the CONNECT, so their
  // status is 0; the last is a proper answer with 503.
  for (const Failure& c :
       {Failure{"https://www.badcert.test/", QNetworkReply::SslHandshakeFailedError, 0},
        Failure{"https://www.plainold.test/", QNetworkReply::ConnectionRefusedError, 0},
        Failure{"https://www.apexonly.test/", QNetworkReply::HostNotFoundError, 0},
        Failure{"https://www.robots503.test/robots.txt", QNetworkReply::ServiceUnavailableError,
                503}}) {
    SCOPED_TRACE(c.url);
    manager_.clearConnectionCache();
    const Fetched f = Get(Trusting(c.url));
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.status, c.status);
  }
  QStringList links;
  for (const TodaySite& site : today.sites) links.append(site.link);
  // Lists are compared, not sets, so the search page must also give the starts in the order of the
  // sites.
  EXPECT_EQ(ParseResults(Get(SearchUrl("today+web", 0)).body), links);
}

}  // namespace
}  // namespace tolvane::fixture
