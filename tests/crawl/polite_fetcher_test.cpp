#include "crawl/polite_fetcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "crawl/robots_cache.h"
#include "crawl/web_rules.h"
#include "support/fake_clock.h"
#include "support/fake_fetcher.h"

namespace tolvane {
namespace {

struct Ended {
  PageRequest request;
  FetchResult result;
};

class PoliteFetcherTest : public ::testing::Test {
 protected:
  PoliteFetcherTest() : polite(inner, nullptr, &clock) {
    polite.SetHandlers(Fetcher::Handlers{nullptr, [this](const PageRequest& r, FetchResult result) {
                                           ended.push_back({r, std::move(result)});
                                         }});
  }

  static PageRequest Page(const std::string& url) { return PageRequest::ExpandPage(1, 1, url); }
  std::string Key(const std::string& url) { return Page(url).Key(); }
  static std::string RobotsKey(const std::string& origin) { return "B" + origin + "/robots.txt"; }

  void AnswerRobots(const std::string& origin, int status, std::string body) {
    FetchResult result;
    result.status = status < 400 ? FetchStatus::kComplete : FetchStatus::kFailed;
    result.http_status = status;
    result.body = std::move(body);
    inner.Answer(RobotsKey(origin), std::move(result));
  }
  void Answer(const std::string& url, int status,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    FetchResult result;
    result.status = status < 400 ? FetchStatus::kComplete : FetchStatus::kFailed;
    result.http_status = status;
    result.headers = std::move(headers);
    inner.Answer(Key(url), std::move(result));
  }
  // Lets refusals waiting in the event loop be told.
  static void Settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }
  // Time passes for the politeness layer, which then starts what has waited long enough.
  void Pass(double seconds) {
    clock.Advance(seconds);
    polite.Wake();
    Settle();
  }
  void NoRobots() {
    PoliteFetcher::Options options;
    options.obey_robots = false;
    polite.SetOptions(options);
  }
  std::vector<std::string> StartedUrls() const {
    std::vector<std::string> urls;
    for (const auto& s : inner.started) urls.push_back(s.url);
    return urls;
  }

  FakeFetcher inner;
  FakeClock clock;
  PoliteFetcher polite;
  std::vector<Ended> ended;
};

// A site next in line gets its robots.txt asked for once, ahead; its first page then goes out
// at once. A host with both slots taken, or a crawl that ignores robots.txt, asks nothing.
TEST_F(PoliteFetcherTest, ASiteExpectedSoonHasItsRobotsAskedAheadOnce) {
  polite.Expect("http://www.a.test/");
  polite.Expect("http://www.a.test/other.html");
  EXPECT_EQ(StartedUrls(), std::vector<std::string>{"http://www.a.test:80/robots.txt"});
  AnswerRobots("http://www.a.test:80", 404, "");
  Settle();
  ASSERT_TRUE(polite.Start(Page("http://www.a.test/")));
  EXPECT_EQ(StartedUrls().back(), "http://www.a.test/");

  ASSERT_TRUE(polite.Start(Page("http://www.a.test/1")));
  ASSERT_TRUE(polite.Start(Page("http://www.a.test/2")));
  const size_t before = inner.started.size();
  polite.Expect("https://www.a.test/");  // same host, another origin, no free slot
  EXPECT_EQ(inner.started.size(), before);

  PoliteFetcher::Options off;
  off.obey_robots = false;
  polite.SetOptions(off);
  polite.Expect("http://www.b.test/");
  EXPECT_EQ(inner.started.size(), before);
}

TEST_F(PoliteFetcherTest, AsksRobotsFirstThenReadsOnlyWhatItAllows) {
  for (const char* url : {"https://www.a.test/", "https://www.a.test/private/x",
                          "https://www.a.test/private/open.html"}) {
    ASSERT_TRUE(polite.Start(Page(url)));
  }
  EXPECT_EQ(StartedUrls(), std::vector<std::string>{"https://www.a.test:443/robots.txt"});
  AnswerRobots("https://www.a.test:443", 200,
               "User-agent: *\nDisallow: /private/\nAllow: /private/open.html\n");
  Settle();
  EXPECT_EQ(StartedUrls(),
            (std::vector<std::string>{"https://www.a.test:443/robots.txt", "https://www.a.test/",
                                      "https://www.a.test/private/open.html"}));
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].request.url, "https://www.a.test/private/x");
  // A search service's page is asked whatever its robots.txt says (once the host has room).
  ASSERT_TRUE(polite.Start(PageRequest::ResultPage("https://www.a.test/private/search?q=x")));
  Answer("https://www.a.test/", 200);
  Settle();
  EXPECT_EQ(inner.started.back().url, "https://www.a.test/private/search?q=x");
  EXPECT_EQ(ended[0].result.status, FetchStatus::kFailed);
  EXPECT_EQ(ended[0].result.error, kRefusedByRobots);
}

TEST_F(PoliteFetcherTest, RobotsAnswersDecideForTheWholeOrigin) {
  struct Case {
    int status;
    bool pages_read;
  };
  for (const Case c : {Case{404, true}, Case{503, false}, Case{0, false}}) {
    inner.started.clear();
    ended.clear();
    polite.NewCrawl(TodayWebRules());
    polite.Start(Page("http://b.test/one"));
    if (c.status == 0) {
      inner.Fail(RobotsKey("http://b.test:80"));
    } else {
      AnswerRobots("http://b.test:80", c.status, "");
    }
    Settle();
    EXPECT_EQ(inner.started.size(), c.pages_read ? 2u : 1u) << c.status;
    EXPECT_EQ(ended.size(), c.pages_read ? 0u : 1u) << c.status;
    if (!c.pages_read)
      inner.CancelAll();
    else
      Answer("http://b.test/one", 200);
  }
}

TEST_F(PoliteFetcherTest, NeverMoreThanTwoRequestsToOneHost) {
  PoliteFetcher::Options options;
  options.obey_robots = false;
  polite.SetOptions(options);
  for (int i = 0; i < 5; ++i) polite.Start(Page("https://c.test/p" + std::to_string(i)));
  polite.Start(Page("http://c.test/plain"));  // the same host over http shares the two
  polite.Start(Page("https://d.test/"));
  EXPECT_EQ(StartedUrls(), (std::vector<std::string>{"https://c.test/p0", "https://c.test/p1",
                                                     "https://d.test/"}));
  Answer("https://c.test/p0", 200);
  EXPECT_EQ(inner.started.back().url, "https://c.test/p2");
  polite.Cancel(Page("https://c.test/p1"));
  EXPECT_EQ(inner.started.back().url, "https://c.test/p3");
  EXPECT_EQ(inner.in_flight.size(), 3u);
}

TEST_F(PoliteFetcherTest, ABusyHostIsPausedAndAskedAgainOrGivenUp) {
  PoliteFetcher::Options options;
  options.obey_robots = false;
  polite.SetOptions(options);
  polite.Start(Page("https://e.test/a"));
  Answer("https://e.test/a", 429, {{"Retry-After", "1"}});
  Settle();
  EXPECT_EQ(inner.started.size(), 1u);  // paused, not failed
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(polite.HoldingBack());
  Pass(1.3);
  ASSERT_EQ(inner.started.size(), 2u);
  EXPECT_EQ(inner.started.back().url, "https://e.test/a");
  Answer("https://e.test/a", 503, {{"retry-after", "600"}});
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].result.status, FetchStatus::kFailed);
  EXPECT_NE(ended[0].result.error.find("600 s"), std::string::npos);
}

// A busy answer speaks for the server: the pages queued behind it wait as long, even with a
// slot free, while other hosts go on; the page that got it is the first one asked again.
TEST_F(PoliteFetcherTest, ARetryAfterPausesTheWholeHost) {
  NoRobots();
  for (const char* page : {"a", "b", "c", "d"})
    polite.Start(Page(std::string("https://g.test/") + page));
  ASSERT_EQ(inner.started.size(), 2u);
  Answer("https://g.test/a", 503, {{"Retry-After", "10"}});
  Answer("https://g.test/b", 200);
  Settle();
  EXPECT_EQ(inner.started.size(), 2u);
  polite.Start(Page("https://h.test/"));  // another host is not held
  EXPECT_EQ(inner.started.back().url, "https://h.test/");
  const size_t before = inner.started.size();
  Pass(9.9);
  EXPECT_EQ(inner.started.size(), before);
  EXPECT_TRUE(polite.HoldingBack());
  Pass(0.2);
  ASSERT_EQ(inner.started.size(), before + 2);
  EXPECT_EQ(inner.started[before].url, "https://g.test/a");
  EXPECT_EQ(inner.started[before + 1].url, "https://g.test/c");
  ASSERT_EQ(ended.size(), 1u);  // only the page that was read
  EXPECT_EQ(ended[0].request.url, "https://g.test/b");
}

// A wait past the cap gives the host up for the crawl: its queued pages end at once with the
// answer's one text, a page answered busy later says the same, only the first to be shown,
// and pages handed over afterwards are turned away without a notice. The next crawl asks the
// host again.
TEST_F(PoliteFetcherTest, AWaitPastTheCapGivesTheHostUpWithOneText) {
  NoRobots();
  for (const char* page : {"a", "b", "c", "d"})
    polite.Start(Page(std::string("https://k.test/") + page));
  Answer("https://k.test/a", 429, {{"Retry-After", "600"}});
  Settle();
  EXPECT_FALSE(polite.Start(Page("https://k.test/e")));
  Answer("https://k.test/b", 503, {{"Retry-After", "900"}});
  Settle();
  EXPECT_EQ(StartedUrls(), (std::vector<std::string>{"https://k.test/a", "https://k.test/b"}));
  ASSERT_EQ(ended.size(), 4u);
  std::set<std::string> texts;
  int to_show = 0;
  for (const Ended& e : ended) {
    EXPECT_EQ(e.result.status, FetchStatus::kFailed);
    texts.insert(e.result.error);
    if (!e.result.error_told) ++to_show;
  }
  EXPECT_EQ(to_show, 1);
  EXPECT_FALSE(ended[0].result.error_told);  // the page that got the answer says it
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts.begin()->find("600 s"), std::string::npos);
  EXPECT_FALSE(polite.HoldingBack());
  EXPECT_EQ(polite.InFlight(), 0);

  polite.NewCrawl(TodayWebRules());
  EXPECT_TRUE(polite.Start(Page("https://k.test/f")));
  EXPECT_EQ(inner.started.back().url, "https://k.test/f");
}

TEST_F(PoliteFetcherTest, OffForTheClassicWebAndAnsweredFromTheCache) {
  QTemporaryDir folder;
  int64_t now = 1000000;
  RobotsCache cache(folder.path(), [&] { return now; });
  cache.Store("https://f.test:443", 200, "User-agent: Tolvane\nDisallow: /\n");
  PoliteFetcher cached(inner, &cache);
  std::vector<Ended> told;
  cached.SetHandlers(Fetcher::Handlers{nullptr, [&](const PageRequest& r, FetchResult result) {
                                         told.push_back({r, result});
                                       }});
  cached.Start(Page("https://f.test/x"));
  Settle();
  EXPECT_TRUE(inner.started.empty());  // refused from the cache, no robots.txt read
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].result.error, kRefusedByRobots);

  PoliteFetcher::Options off;
  off.enabled = false;
  cached.SetOptions(off);
  for (int i = 0; i < 4; ++i) cached.Start(Page("https://f.test/y" + std::to_string(i)));
  EXPECT_EQ(inner.started.size(), 4u);
}

}  // namespace
}  // namespace tolvane
