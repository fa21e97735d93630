// Keyword crawls through the stand-ins of the search services on the local test web, with the
// real read service: paging as each service pages, its end taken where it says so, and every
// failure ending the search with the service's name and the reason.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/crawl_rig.h"
#include "support/fake_fetcher.h"
#include "tests/fixtureweb/search_services.h"

namespace tolvane::testing {
namespace {

// Runs whole searches against local replacements of three search services and checks what was
// requested, what was found and how the run ended. The fixture builds a rig around a local test
// web; a test then picks a service, sets its result pages or a failing route, starts the engine
// and waits for the end. Results are read from the rig's ended messages, its address rows and the
// web's request log. The last test drives the engine's ticks by hand over a fake fetcher instead.
// The two keys are distinctive strings, so that a plain text search can prove they were not shown.
constexpr const char* kBraveKey = "BSAbravekey0123456789secret";
constexpr const char* kMojeekKey = "mojeek-key-0123456789-secret";

class SearchServiceCrawlTest : public ::testing::Test {
 protected:
  // Runs once through gtest and again for each case of the table tests, which call it themselves.
  // Each call replaces the rig, so messages, addresses and the request log start empty; the new
  // rig is built before the old one is destroyed.
  void SetUp() override {
    rig = std::make_unique<CrawlRig>(nullptr, CrawlRig::Time::kReal);
    ASSERT_TRUE(rig->ready_error.empty()) << rig->ready_error;
    const QString ca = rig->web.CaCertificatePath();
    ASSERT_FALSE(ca.isEmpty()) << rig->web.CertificateError().toStdString();
    Settings& s = rig->settings();
    s.Web = WebMode::kToday;
    s.TrustedCertificates = ca.toStdString();
    s.StopNumber = 99999;
    s.Correlation = 0;
    // This choice is what puts language=de, search_lang=de and lb=DE into the expected requests.
    s.Search = 2;  // German
    s.BraveKey = kBraveKey;
    s.MojeekKey = kMojeekKey;
    rig->app->ApplyFetchOptions();
    // The services' own hosts answer https through the test web's proxy.
    rig->web.SetSchemes("api.search.brave.com", fixture::Schemes::kHttpAndHttps);
    rig->web.SetSchemes("api.mojeek.com", fixture::Schemes::kHttpAndHttps);
    for (const char* site : {"www.a.test", "www.b.test", "www.c.test"}) {
      const QString host = QString::fromLatin1(site);
      rig->web.AddPage(host, "/", ("<p>info@" + host.mid(4) + "</p>").toUtf8());
    }
  }

  bool Found(const std::string& address) const {
    const auto rows = rig->Addresses();
    return std::find(rows.begin(), rows.end(), address) != rows.end();
  }

  // Nothing the user or a log sees holds a key.
  void ExpectNoKeyShown() const {
    // The web's request log is deliberately not searched: Mojeek's key is part of the request URL
    // and has to appear there.
    for (const auto* texts : {&rig->view.panel_history, &rig->view.messages, &rig->ended}) {
      for (const std::string& text : *texts) {
        EXPECT_EQ(text.find(kBraveKey), std::string::npos) << text;
        EXPECT_EQ(text.find(kMojeekKey), std::string::npos) << text;
      }
    }
  }

  std::unique_ptr<CrawlRig> rig;
};

TEST_F(SearchServiceCrawlTest, EachServiceIsPagedAsItPagesUntilItSaysThereIsNoMore) {
  struct Case {
    const char* service;
    QList<QStringList> pages;
    QStringList requests;  // every request of the search phase, in order
  };
  // Two real sites and eight fillers make exactly ten results, a full Mojeek page, so a second
  // page must be asked for.
  QStringList ten = {"http://www.a.test/", "https://www.b.test/"};
  for (int i = 0; i < 8; ++i) ten << QString("http://www.none%1.test/").arg(i);
  // The services count differently: pageno runs 1, 2, 3, Brave's offset counts pages from 0, and
  // Mojeek's s is the number of the first result, so after 1 with t=10 comes 11. SearXNG is asked
  // once more than it has pages, because only the third request shows that nothing is left.
  const std::vector<Case> cases = {
      {"searxng",
       {{"http://www.a.test/", "https://www.b.test/"}, {"http://www.c.test/"}},
       {"GET http://127.0.0.1/search?q=garden%20roses&format=json&pageno=1&language=de",
        "GET http://127.0.0.1/search?q=garden%20roses&format=json&pageno=2&language=de",
        "GET http://127.0.0.1/search?q=garden%20roses&format=json&pageno=3&language=de"}},
      // The second page says no more results are available: no third is asked for.
      {"brave",
       {{"http://www.a.test/", "http://www.b.test/"}, {"http://www.c.test/"}},
       {"GET https://api.search.brave.com/res/v1/web/search?q=garden%20roses&count=20&offset=0"
        "&search_lang=de",
        "GET https://api.search.brave.com/res/v1/web/search?q=garden%20roses&count=20&offset=1"
        "&search_lang=de"}},
      // A page of fewer than ten results is the last.
      {"mojeek",
       {ten, {"http://www.c.test/"}, {"http://x.test/"}},
       {QString("GET https://api.mojeek.com/search?q=garden%20roses&fmt=json&s=1&t=10&lb=DE"
                "&api_key=") +
            kMojeekKey,
        QString("GET https://api.mojeek.com/search?q=garden%20roses&fmt=json&s=11&t=10&lb=DE"
                "&api_key=") +
            kMojeekKey}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    SetUp();
    rig->settings().SearchService = c.service;
    rig->web.SetSearchResults("garden roses", c.pages);
    rig->Start("garden roses");
    ASSERT_TRUE(rig->WaitForEnd(120000));
    // Comparing the whole list also proves that the search ended once and with no other message.
    EXPECT_EQ(rig->ended, std::vector<std::string>{Engine::kMsgExhausted});
    EXPECT_FALSE(rig->engine().FirstPageFailed());
    for (const char* address : {"info@a.test", "info@b.test", "info@c.test"}) {
      EXPECT_TRUE(Found(address)) << address;
    }
    // x.test stands on Mojeek's third page only, after a page with a single result, so any trace
    // of it means paging went on too long.
    EXPECT_FALSE(rig->web.RequestLog().join('\n').contains("x.test"));
    QStringList searches;
    for (const QString& line : rig->web.RequestLog()) {
      // The crawled sites' own requests are dropped; all three services have "/search?" in their
      // URLs.
      if (line.contains("/search?")) searches << line;
    }
    EXPECT_EQ(searches, c.requests);
    ExpectNoKeyShown();
  }
}

TEST_F(SearchServiceCrawlTest, EveryFailureOfTheServiceEndsTheSearchSayingWhy) {
  struct Case {
    const char* service;
    QString host;
    QString path;
    fixture::Route route;
    std::string says;
    // Off by default, so only the case that tests a missing key has to name it.
    bool without_key = false;
  };
  fixture::Route reset;
  reset.reset = true;
  // The texts carry values from the answer where there are any: 3600 given to the rate limit comes
  // back as "wait 3600 s". The huge answer is built with 50 << 20, which is 52428800.
  const std::vector<Case> cases = {
      {"searxng", "127.0.0.1", fixture::kSearxngPath, fixture::SearxngJsonDisabled(),
       "SearXNG: the instance does not answer in JSON (HTTP 403): add json to search.formats"},
      {"searxng", "127.0.0.1", fixture::kSearxngPath, fixture::MalformedJson(),
       "SearXNG: the answer is not JSON"},
      {"searxng", "127.0.0.1", fixture::kSearxngPath, fixture::HugeSearxngAnswer(50 << 20),
       "SearXNG: the page is larger than the size limit"},
      {"searxng", "127.0.0.1", fixture::kSearxngPath, reset, "SearXNG: cannot be reached"},
      {"brave", "api.search.brave.com", fixture::kBravePath, fixture::BraveKeyRefused(),
       "Brave Search: the key was refused (HTTP 401)"},
      {"brave", "api.search.brave.com", fixture::kBravePath, fixture::BraveRateLimited(3600),
       "Brave Search: rate limited: wait 3600 s"},
      {"brave",
       "api.search.brave.com",
       fixture::kBravePath,
       {},
       "Brave Search: no key is set",
       true},
      {"mojeek", "api.mojeek.com", fixture::kMojeekPath,
       fixture::MojeekError("ERROR: Invalid API key"), "Mojeek: ERROR: Invalid API key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    SetUp();
    rig->settings().SearchService = c.service;
    // Has to follow SetUp, which fills the key in again for each case.
    if (c.without_key) rig->settings().BraveKey.clear();
    rig->web.SetSearchResults("garden roses", {{"http://www.a.test/"}});
    rig->web.SetRoute(c.host, c.path, c.route);
    rig->Start("garden roses");
    ASSERT_TRUE(rig->WaitForEnd(120000));
    // Fatal on purpose, since ended[0] is read next.
    ASSERT_EQ(rig->ended.size(), 1u);
    // rfind from position 0 can only match at the start, so this is a prefix test: further text
    // may follow the reason.
    EXPECT_EQ(rig->ended[0].rfind(c.says, 0), 0u) << rig->ended[0];
    EXPECT_TRUE(rig->Panel1Said(c.says));
    EXPECT_TRUE(rig->engine().FirstPageFailed());
    EXPECT_EQ(rig->state().ScanCount, 0);
    EXPECT_EQ(rig->web.RequestCount("www.a.test", "/"), 0);
    ExpectNoKeyShown();
  }
}

TEST_F(SearchServiceCrawlTest, TenThousandResultsOnOnePageAreAllFiled) {
  rig->settings().SearchService = "searxng";
  rig->web.SetRoute("127.0.0.1", fixture::kSearxngPath, fixture::ManySearxngResults(10000));
  rig->Start("garden roses");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Scheduling means the results have been taken in; the second condition ends the wait
        // early if the search stops by itself.
        return rig->engine().CurrentPhase() == Engine::Phase::Scheduling || !rig->ended.empty();
      },
      60000));
  // Stopping here spares the test a crawl of ten thousand links. The stop message expected below
  // also shows that the search had not ended before.
  rig->engine().Stop();
  ASSERT_TRUE(rig->WaitForEnd());
  EXPECT_EQ(rig->state().MainLinks().Count(), 10000);
  EXPECT_EQ(rig->ended, std::vector<std::string>{Engine::kMsgStopButton});
}

// Step by step with a fake read service: what the request carries, and a service that never
// answers.
TEST(SearchServiceSteps, TheKeyTravelsInTheHeaderAndAServiceThatNeverAnswersEndsTheSearch) {
  auto fake = std::make_unique<FakeFetcher>();
  // Taken before the move hands ownership to the rig; the test needs it to see which requests were
  // started.
  FakeFetcher* fetcher = fake.get();
  CrawlRig rig(std::move(fake));
  // An empty hook keeps the engine from arranging its own crawl ticks, so the CrawlTick call below
  // decides when the request goes out.
  rig.engine().ArmCrawlTick = [] {};
  Settings& s = rig.settings();
  s.Web = WebMode::kToday;
  s.ObeyRobots = 0;
  s.SearchService = "brave";
  s.BraveBase = "https://brave.test";
  s.BraveKey = kBraveKey;
  rig.app->ApplyFetchOptions();
  rig.Start("garden roses");
  rig.engine().CrawlTick();
  QCoreApplication::processEvents();
  ASSERT_EQ(fetcher->started.size(), 1u);
  const PageRequest& asked = fetcher->started[0].request;
  EXPECT_EQ(asked.kind, PageKind::kResultPage);
  // The exact URL shows that the key is not in it. The language is en because this test leaves the
  // Search setting alone, while the fixture sets it to German.
  EXPECT_EQ(
      asked.url,
      "https://brave.test/res/v1/web/search?q=garden%20roses&count=20&offset=0&search_lang=en");
  EXPECT_NE(std::find(asked.headers.begin(), asked.headers.end(),
                      std::pair<std::string, std::string>{"X-Subscription-Token", kBraveKey}),
            asked.headers.end());

  // The dead-time rule cancels the page after ten silent ticks: that is no empty page to ask
  // again, it is a service that did not answer.
  for (int tick = 0; tick < 12 && rig.ended.empty(); ++tick) {
    // Twelve rounds leave two to spare over the ten silent ticks; the loop stops as soon as an end
    // is reported.
    rig.engine().AlarmTick();
    QCoreApplication::processEvents();
  }
  ASSERT_EQ(rig.ended.size(), 1u);
  EXPECT_EQ(rig.ended[0], "Brave Search: no answer in time");
  // Still the one request from the start: the unanswered page was not asked for again.
  EXPECT_EQ(fetcher->started.size(), 1u);
  EXPECT_TRUE(rig.engine().FirstPageFailed());
}

}  // namespace
}  // namespace tolvane::testing
