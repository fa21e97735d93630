// The real read service through sockets to the local test web.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <map>

#include "crawl/curl_fetcher.h"
#include "crawl/download_control.h"
#include "support/fake_clock.h"
#include "support/recording_view.h"
#include "tests/fixtureweb/fixture_web.h"

namespace tolvane {
namespace {

using fixture::FixtureWeb;
using fixture::Route;

// Keeps just the bodies, in order of delivery and whichever reader was chosen, so a read that
// fails shows up as nothing added.
class PageLog : public PageReaders {
 public:
  void ParseUpgradeHtml(const PageRequest&, const FetchResult& page) override {
    pages.push_back(page.body);
  }
  bool ParseGoogleHtml(const PageRequest&, const FetchResult& page) override {
    pages.push_back(page.body);
    return true;
  }
  bool ParsePage(const PageRequest&, const FetchResult& page) override {
    pages.push_back(page.body);
    return true;
  }
  std::vector<std::string> pages;
};

class FetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(web.Start());
    FetchOptions options;
    options.proxy = web.ProxyAddress().toStdString();
    // Two seconds and 1 << 20 = 1,048,576 bytes are kept small so that the failing routes run into
    // them quickly. Raising either one means resizing the routes and waits that depend on it.
    options.timeout_seconds = 2;
    options.max_body_bytes = 1 << 20;
    fetcher = std::make_unique<CurlFetcher>(options);
    // The control is given the fetcher itself, so the fetcher must exist first. The member order
    // below also destroys the control before the fetcher, whose reads it cancels on its way out.
    control = std::make_unique<ocxParseWeb>(state, *fetcher, view, clock, readers);
    control->ChannelComplete = [this](int channel) {
      ++events;
      state.CountDown(channel);
    };
  }
  // Hands one page to Expand1 as the scheduler would and waits for its end.
  void Fetch(const std::string& url) {
    // Cleared so that the event of an earlier fetch cannot end this wait at once.
    events = 0;
    state.Busy[1] += 1;
    control->BeginDownload(PageRequest::ExpandPage(1, 1, url));
    // qWaitFor keeps the Qt event loop running while it waits, and 20 seconds leaves ample room
    // beyond the fetcher's own limit of two. A failed ASSERT here leaves only this helper, so the
    // calling test goes on to its own checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 20000)) << url;
  }

  FixtureWeb web;
  CrawlState state;
  RecordingView view;
  FakeClock clock;
  PageLog readers;
  std::unique_ptr<CurlFetcher> fetcher;
  std::unique_ptr<ocxParseWeb> control;
  int events = 0;
};

TEST_F(FetcherTest, DeliversTheBodyBytesExactly) {
  // The length is passed because the body has a zero byte at offset 11, where a length taken from
  // the literal as a C string would end. The bytes 0xE9 and 0xFF are not valid UTF-8 here, so a
  // text conversion on the way would also show.
  const QByteArray body("<html>caf\xe9 \x00 \xff</html>", 20);
  web.AddPage("www.flowers.test", "/a.html", body);
  Fetch("http://www.flowers.test/a.html");
  ASSERT_EQ(readers.pages.size(), 1u);
  EXPECT_EQ(readers.pages[0], body.toStdString());
  EXPECT_EQ(state.Busy[1], 0);
  EXPECT_EQ(control->PendingKeys().size(), 1u);
  EXPECT_NE(std::find(view.panel_history.begin(), view.panel_history.end(), "1:Receiving data ..."),
            view.panel_history.end());
}

TEST_F(FetcherTest, LinkBytesAboveAsciiArePercentEncoded) {
  web.AddPage("www.flowers.test", "/caf%E9.html", "ok");
  // The single byte 0xE9 must go out as %E9. An address converted from Latin-1 to UTF-8 first
  // would ask for /caf%C3%A9.html and miss the route.
  Fetch("http://www.flowers.test/caf\xe9.html");
  ASSERT_EQ(readers.pages, std::vector<std::string>{"ok"});
}

TEST_F(FetcherTest, FailuresEndWithoutAPageAndFreeTheChannel) {
  Route stall;
  stall.stall = true;
  web.SetRoute("www.bad.test", "/stall", stall);
  Route drip;
  // Something arrives every 200 ms, so a limit on silence alone would not end this read; the two
  // seconds have to cover the whole transfer.
  drip.drip_interval_ms = 200;
  web.SetRoute("www.bad.test", "/drip", drip);
  Route huge;
  // 4 << 20 is 4,194,304 bytes, four times the body limit set in SetUp.
  huge.generated_bytes = 4 << 20;
  web.SetRoute("www.bad.test", "/huge", huge);
  Route bomb;
  bomb.generated_bytes = qint64{1} << 30;
  bomb.gzip = true;
  web.SetRoute("www.bad.test", "/bomb", bomb);
  Route loop;
  loop.redirect_to = "http://www.bad.test/loop";
  web.SetRoute("www.bad.test", "/loop", loop);
  Route down;
  // The first answer is a redirect and its target has no route, so the outcome must come from the
  // last answer.
  down.redirect_to = "http://www.bad.test/missing";
  web.SetRoute("www.bad.test", "/to-missing", down);
  Route reset;
  reset.body = QByteArray(5000, 'x');
  // The connection breaks after 100 of 5000 bytes; the part already received must not reach a
  // reader.
  reset.reset_after_bytes = 100;
  web.SetRoute("www.bad.test", "/reset", reset);

  const char* urls[] = {
      "http://www.bad.test/missing", "http://www.unknown-host.test/",  "http://www.bad.test/stall",
      "http://www.bad.test/drip",    "http://www.bad.test/huge",       "http://www.bad.test/bomb",
      "http://www.bad.test/loop",    "http://www.bad.test/to-missing", "http://www.bad.test/reset",
  };
  for (const char* url : urls) {
    Fetch(url);
    // The log is not cleared between addresses, so a page from any earlier one would fail this
    // check as well.
    EXPECT_TRUE(readers.pages.empty()) << url;
    EXPECT_EQ(state.Busy[1], 0) << url;
    EXPECT_EQ(control->PendingKeys().size(), 1u) << url;
  }
}

// A compressed bomb fails as soon as its decoded bytes pass the cap, not at a deadline an
// hour away, and never holds more than the cap.
TEST(FetcherDirectTest, ABodyInflatingPastTheLimitFailsAtItsError) {
  FixtureWeb web;
  Route bomb;
  bomb.generated_bytes = qint64{1} << 30;
  bomb.gzip = true;
  web.SetRoute("www.bad.test", "/bomb", bomb);
  ASSERT_TRUE(web.Start());
  FetchOptions options;
  options.proxy = web.ProxyAddress().toStdString();
  // The wait below lasts 60 seconds against this timeout of 3600, so only the size limit can end
  // the read in time. That limit is left at the default of FetchOptions.
  options.timeout_seconds = 3600;
  CurlFetcher fetcher(options);
  std::vector<FetchStatus> statuses;
  fetcher.SetHandlers({nullptr, [&](const PageRequest&, FetchResult result) {
                         statuses.push_back(result.status);
                       }});
  ASSERT_TRUE(fetcher.Start(PageRequest::ExpandPage(1, 1, "http://www.bad.test/bomb")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.empty(); }, 60000));
  // Comparing the whole list also shows that the failure had been reported just once when the wait
  // ended.
  EXPECT_EQ(statuses, std::vector<FetchStatus>{FetchStatus::kFailed});
  EXPECT_EQ(fetcher.InFlight(), 0);
}

TEST(FetcherDirectTest, RefusedConnectionAndUnknownHostFail) {
  // A port that was free a moment ago refuses connections.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 closed = probe.serverPort();
  probe.close();
  CurlFetcher fetcher(FetchOptions{});
  std::vector<FetchResult> results;
  fetcher.SetHandlers({nullptr, [&](const PageRequest&, FetchResult result) {
                         results.push_back(std::move(result));
                       }});
  ASSERT_TRUE(fetcher.Start(
      PageRequest::ExpandPage(1, 1, "http://127.0.0.1:" + std::to_string(closed) + "/")));
  ASSERT_TRUE(fetcher.Start(PageRequest::ExpandPage(1, 1, "http://nohost.invalid/")));
  // The two reads run side by side and may end in either order; the checks below are the same for
  // both, so the order does not matter.
  ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 20000));
  for (const FetchResult& result : results) {
    EXPECT_EQ(result.status, FetchStatus::kFailed);
    EXPECT_EQ(result.http_status, 0);  // no answer came
    EXPECT_TRUE(result.body.empty());
  }
  // Addresses that name no host a connection could go to are refused before any read.
  for (const char* url : {"javascript:alert(1)", "", "http:///x", "http://a(b).test/",
                          "http://a+b.test/", "http://user@/x", "http://x.test:0/"}) {
    // A false return means the read was never begun, so no result is waited for here.
    EXPECT_FALSE(fetcher.Start(PageRequest::ExpandPage(1, 1, url))) << url;
  }
}

// What goes on the wire names us: a server sees the configured User-Agent, and one given
// no agent sees the program's own name rather than libcurl's.
TEST(FetcherDirectTest, EveryRequestCarriesOurUserAgent) {
  // A bare socket server is used so that the test sees the request head byte for byte.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  std::vector<QByteArray> heads;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      // Passing the socket as context ties the handler's life to it, which matters because the
      // lambda keeps a plain pointer to that socket.
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [&heads, socket] {
        // A head may arrive in several pieces. Peeking leaves them in the buffer until the blank
        // line is there, so the head is logged whole; reading at once would lose the first piece.
        // After that readAll empties the buffer, so a later signal does not log the same head
        // again.
        const QByteArray head = socket->peek(socket->bytesAvailable());
        if (!head.contains("\r\n\r\n")) return;
        socket->readAll();
        heads.push_back(head);
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\nok");
        socket->disconnectFromHost();
      });
    }
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/";
  for (const std::string agent : {"Agent Under Test/9.1 (+http://www.x.test/bot)", ""}) {
    FetchOptions options;
    // The empty string stands for "not configured": the option is left alone and the fetcher's
    // default applies.
    if (!agent.empty()) options.user_agent = agent;
    CurlFetcher fetcher(options);
    int ended = 0;
    fetcher.SetHandlers({nullptr, [&](const PageRequest&, FetchResult) { ++ended; }});
    ASSERT_TRUE(fetcher.Start(PageRequest::ExpandPage(1, 1, url)));
    // Each read ends before the next one starts, so heads[0] belongs to the configured agent and
    // heads[1] to the default.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 20000));
  }
  ASSERT_EQ(heads.size(), 2u);
  // The line breaks on both sides make this match a complete header line, so extra text after the
  // agent would fail it.
  EXPECT_TRUE(
      heads[0].contains("\r\nUser-Agent: Agent Under Test/9.1 (+http://www.x.test/bot)\r\n"))
      << heads[0].toStdString();
  EXPECT_TRUE(heads[1].contains("\r\nUser-Agent: Orvast Tolvane/3.0\r\n"))
      << heads[1].toStdString();
}

// The result says where the read ended up and what answered, for the request it was
// started with: a redirect's target, an error status.
TEST(FetcherDirectTest, ResultNamesTheRequestTheFinalAddressStatusAndType) {
  FixtureWeb web;
  web.AddPage("www.flowers.test", "/new.html", "moved here");
  Route moved;
  moved.redirect_to = "http://www.flowers.test/new.html";
  web.SetRoute("www.flowers.test", "/old.html", moved);
  Route text;
  text.body = "plain";
  text.content_type = "text/plain; charset=iso-8859-1";
  web.SetRoute("www.flowers.test", "/a.txt", text);
  Route gone;
  gone.status = 410;
  gone.body = "gone";
  web.SetRoute("www.flowers.test", "/gone.html", gone);
  ASSERT_TRUE(web.Start());
  FetchOptions options;
  options.proxy = web.ProxyAddress().toStdString();
  CurlFetcher fetcher(options);
  std::map<std::string, FetchResult> results;  // by key
  fetcher.SetHandlers({nullptr, [&](const PageRequest& request, FetchResult result) {
                         // Keyed by the request handed back with the result, so a read that was
                         // redirected is still found under the address it started with.
                         results[request.Key()] = std::move(result);
                       }});
  const PageRequest requests[] = {
      PageRequest::MainPage('2', "http://www.flowers.test/old.html"),
      PageRequest::ExpandPage(7, 3, "http://www.flowers.test/a.txt"),
      PageRequest::ResultPage("http://www.flowers.test/gone.html"),
  };
  for (const PageRequest& request : requests) ASSERT_TRUE(fetcher.Start(request));
  ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 3; }, 20000));

  // Indexing a std::map adds an empty result for a key that is absent, so a wrong key shows up as
  // failed checks below rather than as a crash. References into the map stay valid as further
  // entries are added.
  const FetchResult& moved_result = results["M2http://www.flowers.test/old.html"];
  EXPECT_EQ(moved_result.status, FetchStatus::kComplete);
  EXPECT_EQ(moved_result.http_status, 200);
  EXPECT_EQ(moved_result.final_url, "http://www.flowers.test/new.html");
  EXPECT_EQ(moved_result.content_type, "text/html");
  EXPECT_EQ(moved_result.body, "moved here");

  // Channel 7 writes the letter Q, and the depth of 3 follows it. The content type must come
  // through with its charset parameter, just as the server sent it.
  const FetchResult& text_result = results["Q3http://www.flowers.test/a.txt"];
  EXPECT_EQ(text_result.status, FetchStatus::kComplete);
  EXPECT_EQ(text_result.final_url, "http://www.flowers.test/a.txt");
  EXPECT_EQ(text_result.content_type, "text/plain; charset=iso-8859-1");
  EXPECT_EQ(text_result.body, "plain");

  const FetchResult& gone_result = results["Ghttp://www.flowers.test/gone.html"];
  EXPECT_EQ(gone_result.status, FetchStatus::kFailed);
  // The server did answer, so its status is kept, unlike the 0 of a refused connection; the text
  // of the error page is dropped.
  EXPECT_EQ(gone_result.http_status, 410);
  EXPECT_TRUE(gone_result.body.empty());
  EXPECT_EQ(fetcher.InFlight(), 0);
}

// Redirects are followed as a browser follows them, up to the cap, and never from https down
// to http; the result names where the read ended.
TEST(FetcherDirectTest, RedirectsStopAtTheCapAndNeverLeadFromHttpsToHttp) {
  FixtureWeb web;
  web.AddPage("www.flowers.test", "/new.html", "moved here");
  // Targets that start with a slash are resolved against the current address and so keep its
  // scheme. The same routes therefore serve the http and the https cases.
  const auto redirect = [&](const char* path, const char* to) {
    Route moved;
    moved.redirect_to = to;
    web.SetRoute("www.flowers.test", path, moved);
  };
  redirect("/up", "https://www.flowers.test/new.html");
  redirect("/down", "http://www.flowers.test/new.html");
  redirect("/loop", "/loop");
  redirect("/r1", "/r2");
  redirect("/r2", "/r3");
  redirect("/r3", "/new.html");
  redirect("/r4", "/r1");
  ASSERT_TRUE(web.Start());
  ASSERT_FALSE(web.CaCertificatePath().isEmpty()) << web.CertificateError().toStdString();
  FetchOptions options;
  options.proxy = web.ProxyAddress().toStdString();
  // The fixture's own certificate authority has to be trusted here, or the https reads would fail
  // on the certificate before any redirect rule came into play.
  options.trusted_certificates = web.CaCertificatePath().toStdString();
  // From /r1 the path is /r2, /r3, /new.html: three redirects, just allowed. Starting at /r4 puts
  // one more in front, which makes four and fails.
  options.max_redirects = 3;
  CurlFetcher fetcher(options);
  std::map<std::string, FetchResult> results;
  fetcher.SetHandlers({nullptr, [&](const PageRequest& request, FetchResult result) {
                         results[request.url] = std::move(result);
                       }});
  struct Case {
    std::string url;
    std::string final_url;  // of a complete read
    std::string error;      // of a failed one
  };
  const std::vector<Case> cases = {
      {"http://www.flowers.test/up", "https://www.flowers.test/new.html", ""},
      {"https://www.flowers.test/r1", "https://www.flowers.test/new.html", ""},  // three: the cap
      {"https://www.flowers.test/down", "", "a redirect from https to http"},
      {"http://www.flowers.test/loop", "", "too many redirects"},
      {"http://www.flowers.test/r4", "", "too many redirects"},  // four
  };
  for (const Case& c : cases) ASSERT_TRUE(fetcher.Start(PageRequest::ExpandPage(1, 1, c.url)));
  // Results are stored by address, so this count is reached only while the addresses in the cases
  // are all different.
  ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == cases.size(); }, 20000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const FetchResult& result = results[c.url];
    if (c.error.empty()) {
      EXPECT_EQ(result.status, FetchStatus::kComplete);
      EXPECT_EQ(result.final_url, c.final_url);
      EXPECT_EQ(result.body, "moved here");
    } else {
      EXPECT_EQ(result.status, FetchStatus::kFailed);
      EXPECT_EQ(result.error, c.error);
      EXPECT_TRUE(result.body.empty());
    }
  }
}

// Through a proxy, reads of many sites share a few connections instead of keeping one pool
// per site, and the kept connections close once the reads have stopped for a while.
TEST(FetcherDirectTest, ConnectionsAreSharedAcrossSitesAndClosedWhenIdle) {
  FixtureWeb web;
  std::vector<std::string> urls;
  // 40 sites of 3 pages give 120 addresses, listed site by site: the first ten reads cover sites 0
  // to 3, and later ones keep moving to new hosts.
  for (int site = 0; site < 40; ++site) {
    const QString host = QString("www.site%1.test").arg(site);
    for (int page = 0; page < 3; ++page) {
      const QString path = QString("/p%1.html").arg(page);
      web.AddPage(host, path, "page");
      urls.push_back(("http://" + host + path).toStdString());
    }
  }
  ASSERT_TRUE(web.Start());
  FetchOptions options;
  options.proxy = web.ProxyAddress().toStdString();
  options.keep_idle_seconds = 1;
  CurlFetcher fetcher(options);
  // Shared by the starting loop, which hands out indexes 0 to 9, and the handler, which hands out
  // 10 to 119. Each ended read starts one more, so about ten stay in flight until the list runs
  // out.
  size_t next = 0;
  size_t complete = 0;
  int most_sockets = 0;
  fetcher.SetHandlers({nullptr, [&](const PageRequest&, FetchResult result) {
                         // A failed read still starts its successor, so the run finishes either
                         // way and a failure shows as a count below 120.
                         if (result.status == FetchStatus::kComplete) ++complete;
                         most_sockets = std::max(most_sockets, fetcher.OpenSockets());
                         if (next < urls.size()) {
                           fetcher.Start(PageRequest::ExpandPage(1, 1, urls[next++]));
                         }
                       }});
  for (; next < 10; ++next) ASSERT_TRUE(fetcher.Start(PageRequest::ExpandPage(1, 1, urls[next])));
  // Both conditions are needed: the last address is handed out while other reads are still
  // running.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return fetcher.InFlight() == 0 && next == urls.size(); }, 30000));
  EXPECT_EQ(complete, urls.size());
  EXPECT_GT(most_sockets, 0);
  // The bound leaves two sockets to spare over the ten reads, far below the 40 that one kept
  // connection per site could reach.
  EXPECT_LE(most_sockets, 12);  // ten reads at a time, never a pool per site
  // Idle connections may be kept for one second, so five seconds is enough to see them all closed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fetcher.OpenSockets() == 0; }, 5000));
}

TEST_F(FetcherTest, CancelledReadNeverReportsAndKeepsMainPending) {
  Route slow;
  slow.latency_ms = 300;
  slow.body = "late";
  web.SetRoute("www.flowers.test", "/slow", slow);
  const PageRequest main = PageRequest::MainPage('1', "http://www.flowers.test/slow");
  // CancelDownload acts on the main request held in the state, so it must be the same one that is
  // begun below.
  state.MainRequest = main;
  state.MainPending = true;
  // Counted by hand because Fetch would wait for an event, and this test expects none.
  state.MainBusy() = 1;
  control->BeginDownload(main);
  control->CancelDownload();
  // The answer is due after 300 ms. Waiting 800 ms with the event loop running gives a late report
  // time to arrive and be noticed.
  QTest::qWait(800);
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(state.MainPending);
  EXPECT_TRUE(readers.pages.empty());
}

}  // namespace
}  // namespace tolvane
