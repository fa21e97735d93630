// Whole crawls against the local test web: crawl start, search paging, the scheduler, its
// watchdogs and every way a crawl ends.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "crawl/crawl_driver.h"
#include "crawl/fetcher.h"
#include "support/crawl_rig.h"
#include "support/fake_fetcher.h"

namespace tolvane::testing {
namespace {

using fixture::Route;

QString ResultPage(const QString& words, int start, const QString& code = "en") {
  return "/search?hl=" + code + "&q=" + words +
         "&btnG=Google+Search&num=100&start=" + QString::number(start);
}

QByteArray Page(const QByteArray& title, const QByteArray& body) {
  return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

Route Stalled() {
  Route route;
  route.stall = true;
  return route;
}

// The end of the scheduler: the view told of an end with results, the end time, ExtractRunning
// cleared.
void ExpectSchedulerEnded(CrawlRig& rig) {
  EXPECT_EQ(rig.view.LastEvent(), CrawlEvent::kEnded);
  EXPECT_EQ(rig.view.Panel(1), "Extract process ended at 12:00:00");
  EXPECT_FALSE(rig.state().ExtractRunning);
  EXPECT_EQ(rig.engine().CurrentPhase(), Engine::Phase::Idle);
}

TEST(CrawlTest, StartPageWithoutLinksEndsWithEverythingParsed) {
  struct Case {
    const char* name;
    QByteArray body;
    bool saved_first;  // resumed from a data file holding the start page
    bool report;
  };
  const Case cases[] = {
      {"address, resumed", "Write to <b>lone@lonely.test</b> today.", true, true},
      {"no address", "Nothing to see here.", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlRig rig;
    ASSERT_EQ(rig.ready_error, "");
    rig.web.AddPage("www.lonely.test", "/", Page("Lonely", c.body));
    rig.Prepare("www.lonely.test");
    if (c.saved_first) {
      ASSERT_TRUE(rig.app->files().SaveDataFile());
      rig.Prepare("www.lonely.test");
      ASSERT_TRUE(rig.DataFileExists());
    }
    rig.engine().ExtractClicked();
    EXPECT_EQ(rig.view.LastEvent(), CrawlEvent::kStarted);
    ASSERT_TRUE(rig.WaitForEnd());

    EXPECT_EQ(rig.ended, std::vector<std::string>{Engine::kMsgExhausted});
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgExhausted});
    EXPECT_EQ(rig.web.RequestLog(), QStringList{"GET http://www.lonely.test/"});
    EXPECT_FALSE(rig.DataFileExists());
    EXPECT_EQ(rig.ReportExists(), c.report);
    if (c.report) {
      EXPECT_NE(rig.ReadFile(rig.state().ReportFile).find("lone@lonely.test"), std::string::npos);
    }
    EXPECT_EQ(rig.state().ScanCount, 1);
    ExpectSchedulerEnded(rig);
    EXPECT_EQ(rig.settings().ProjectList, std::vector<std::string>{"www.lonely.test"});
  }
}

// The driver a front end without a window runs a crawl with: it ends when the crawl's end
// actions are done, says how, and leaves the hooks it found as they were.
TEST(CrawlTest, TheDriverRunsACrawlToItsEndAndSaysHow) {
  struct Case {
    const char* name;
    bool stop_at_once;
    const char* end_message;
    int64_t addresses;
    int64_t scans;
  };
  const Case cases[] = {
      {"to the end", false, Engine::kMsgExhausted, 2, 2},
      {"stopped", true, Engine::kMsgStopButton, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlRig rig;
    ASSERT_EQ(rig.ready_error, "");
    rig.web.AddPage("www.lonely.test", "/",
                    Page("Lonely", "lone@lonely.test <a href=\"/more.html\">more</a>"));
    rig.web.AddPage("www.lonely.test", "/more.html", Page("More", "more@lonely.test"));
    rig.Prepare("www.lonely.test");
    CrawlDriver driver(rig.engine(), rig.state());
    int started = 0;
    driver.Started = [&] {
      ++started;
      EXPECT_TRUE(rig.engine().Running());
      if (c.stop_at_once) driver.Stop();
    };
    const std::optional<CrawlSummary> summary = driver.Run();
    ASSERT_TRUE(summary);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(summary->end_message, c.end_message);
    EXPECT_EQ(summary->address_count, c.addresses);
    EXPECT_EQ(summary->scan_count, c.scans);
    EXPECT_FALSE(summary->disallowed);  // the classic web reads no robots.txt
    EXPECT_EQ(summary->sites_ended_by_budget, 0);
    EXPECT_FALSE(summary->first_page_failed);
    EXPECT_FALSE(rig.engine().Running());
    EXPECT_EQ(rig.view.LastEvent(), CrawlEvent::kEnded);
    // The rig's own hook heard the end too, and still hears the next one.
    EXPECT_EQ(rig.ended, std::vector<std::string>{c.end_message});
    rig.engine().CrawlEnded("next");
    EXPECT_EQ(rig.ended.back(), "next");
  }
}

TEST(CrawlTest, TheDriverRunsNothingWhenTheCrawlCannotStart) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.Prepare("");
  CrawlDriver driver(rig.engine(), rig.state());
  bool started = false;
  driver.Started = [&] { started = true; };
  EXPECT_FALSE(driver.Run());
  EXPECT_FALSE(started);
  EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgNoProject});
  rig.engine().CrawlEnded("later");
  EXPECT_EQ(rig.ended, std::vector<std::string>{"later"});
}

TEST(CrawlTest, KeywordProjectPagesByHundredUntilAPageAddsNoSite) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  // The third page repeats a site of the first: it adds nothing, and paging ends there.
  rig.web.SetSearchResults("violets", {{"http://www.a.test/", "http://www.b.test/"},
                                       {"http://www.c.test/"},
                                       {"http://www.a.test/other.html"},
                                       {"http://www.d.test/"}});
  for (const char* host : {"www.a.test", "www.b.test", "www.c.test", "www.d.test"}) {
    rig.web.AddPage(host, "/", Page("Site", QByteArray("info@") + host));
  }
  rig.Start("violets");
  ASSERT_TRUE(rig.WaitForEnd());

  for (int start : {0, 100, 200}) {
    EXPECT_EQ(rig.web.RequestCount("search.test", ResultPage("violets", start)), 1) << start;
  }
  EXPECT_EQ(rig.web.RequestCount("search.test", ResultPage("violets", 300)), 0);
  EXPECT_EQ(rig.engine().SearchPagesRequested(), 3);
  // The sites of the results are crawled, one site root each; d is never seen.
  EXPECT_EQ(rig.web.RequestCount("www.a.test", "/"), 1);
  EXPECT_EQ(rig.web.RequestCount("www.d.test", "/"), 0);
  EXPECT_EQ(rig.state().AddressCount, 3);
  EXPECT_EQ(rig.ended, std::vector<std::string>{Engine::kMsgExhausted});
  // Registered under the language of the Search setting.
  EXPECT_EQ(rig.settings().ProjectList, std::vector<std::string>{"violets_en"});
  EXPECT_FALSE(rig.DataFileExists());
  ExpectSchedulerEnded(rig);
}

TEST(CrawlTest, KeywordProjectWithALanguageSuffixPagesInThatLanguage) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.settings().Search = 0;
  rig.web.SetSearchResults("tulpen", {{"http://www.a.test/"}, {"http://www.b.test/"}});
  rig.Start("tulpen_de");
  ASSERT_TRUE(rig.WaitForEnd());
  for (int start : {0, 100, 200}) {
    EXPECT_EQ(rig.web.RequestCount("search.test", ResultPage("tulpen", start, "de")), 1) << start;
  }
  EXPECT_EQ(rig.engine().SearchPagesRequested(), 3);
}

TEST(CrawlTest, KeywordProjectWithADataFileSkipsTheSearch) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.web.AddPage("www.saved.test", "/", Page("Saved", "kept@saved.test"));
  rig.Prepare("daisies");
  rig.state().MainLinks().Append({"http://www.saved.test", 1});
  ASSERT_TRUE(rig.app->files().SaveDataFile());
  rig.Start("daisies");
  ASSERT_TRUE(rig.WaitForEnd());
  EXPECT_EQ(rig.web.RequestLog(), QStringList{"GET http://www.saved.test/"});
  EXPECT_EQ(rig.engine().SearchPagesRequested(), 0);
  EXPECT_EQ(rig.state().AddressCount, 1);
  EXPECT_FALSE(rig.DataFileExists());
}

TEST(CrawlTest, EmptyFirstResultPageIsAskedForFourTimesThenTheEarlyEnd) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.web.SetSearchResults("nothing at all", {});
  rig.Start("nothing at all");
  ASSERT_TRUE(rig.WaitForEnd());

  EXPECT_EQ(rig.web.RequestCount("search.test", ResultPage("nothing+at+all", 0)), 4);
  EXPECT_EQ(rig.web.RequestLog().size(), 4);
  EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgExhausted});
  // The early end: no files, and nothing new to export.
  EXPECT_FALSE(rig.DataFileExists());
  EXPECT_FALSE(rig.ReportExists());
  EXPECT_EQ(rig.view.LastEvent(), CrawlEvent::kEndedEarly);
  EXPECT_EQ(rig.view.Panel(1), "Extract process ended at 12:00:00");
  EXPECT_FALSE(rig.state().ExtractRunning);
}

TEST(CrawlTest, StopLeavesADataFileWithOnlyTheUnhandedMainLinks) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.web.SetSearchResults("tulips", {{"http://www.one.test/", "http://www.two.test/",
                                       "http://www.three.test/", "http://www.four.test/"}});
  // The first site's page is delivered and fills Expand1's list with three links, two of
  // which go out and hang; the third waits. The second site's page hangs on the main channel.
  rig.web.AddPage("www.one.test", "/",
                  Page("One",
                       "<a href=\"/p1.html\">1</a> <a href=\"/p2.html\">2</a> "
                       "<a href=\"/p3.html\">3</a>"));
  for (const char* path : {"/p1.html", "/p2.html", "/p3.html"}) {
    rig.web.SetRoute("www.one.test", path, Stalled());
  }
  rig.web.SetRoute("www.two.test", "/", Stalled());
  rig.Start("tulips");
  ASSERT_TRUE(rig.WaitForRequest("www.two.test", "/"));
  ASSERT_TRUE(rig.WaitForRequest("www.one.test", "/p2.html"));
  EXPECT_EQ(rig.state().ExpandLinks(1).Count(), 3);

  rig.engine().ExtractClicked();  // Stop
  EXPECT_EQ(rig.view.LastEvent(), CrawlEvent::kStopping);
  ASSERT_TRUE(rig.WaitForEnd());

  EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgStopButton});
  auto sections = rig.DataFileSections();
  EXPECT_EQ(sections["[M]"],
            (std::vector<std::string>{"http://www.three.test", "http://www.four.test"}));
  for (const char* marker :
       {"[A]", "[B]", "[C]", "[D]", "[E]", "[F]", "[G]", "[H]", "[I]", "[J]"}) {
    EXPECT_TRUE(sections[marker].empty()) << marker;
  }
  EXPECT_EQ(rig.web.RequestCount("www.one.test", "/p3.html"), 0);
  EXPECT_EQ(rig.app->fetcher().InFlight(), 0);
  EXPECT_EQ(rig.app->control().PendingKeys().size(), 1u);
  ExpectSchedulerEnded(rig);
}

TEST(CrawlTest, StopNumberEndsTheCrawlAndCancelsWhatIsInFlight) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.settings().StopNumber = 2;
  rig.web.AddPage("www.shop.test", "/",
                  Page("Shop",
                       "first@shop.test <a href=\"/a.html\">a</a> "
                       "<a href=\"/slow.html\">slow</a>"));
  rig.web.AddPage("www.shop.test", "/a.html",
                  Page("A", "second@shop.test, <i>third@shop.test</i>"));
  Route slow = Stalled();
  rig.web.SetRoute("www.shop.test", "/slow.html", slow);
  rig.Start("www.shop.test");
  ASSERT_TRUE(rig.WaitForEnd());

  EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgStopNumber});
  EXPECT_EQ(rig.state().AddressCount, 2);
  EXPECT_EQ(rig.app->fetcher().InFlight(), 0);
  const std::string report = rig.ReadFile(rig.state().ReportFile);
  EXPECT_NE(report.find("second@shop.test"), std::string::npos);
  EXPECT_EQ(report.find("third@shop.test"), std::string::npos);
  ExpectSchedulerEnded(rig);
}

TEST(CrawlTest, StalledSitePageIsCancelledAndTheCrawlGoesOn) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.web.AddPage("www.hub.test", "/",
                  Page("Hub",
                       "<a href=\"http://www.stall.test/\">s</a> "
                       "<a href=\"http://www.good.test/\">g</a>"));
  rig.web.SetRoute("www.stall.test", "/", Stalled());
  rig.web.AddPage("www.good.test", "/", Page("Good", "hello@good.test"));
  rig.Start("www.hub.test");
  ASSERT_TRUE(rig.WaitForRequest("www.stall.test", "/"));
  ASSERT_TRUE(rig.state().MainPending);

  // Fifteen seconds are not more than fifteen.
  rig.clock.Advance(15);
  rig.engine().WatchdogTick();
  EXPECT_FALSE(rig.HasPanel1("Kill mian invalid link"));
  EXPECT_EQ(rig.web.RequestCount("www.good.test", "/"), 0);

  rig.clock.Advance(0.5);
  rig.engine().WatchdogTick();
  EXPECT_TRUE(rig.HasPanel1("Kill mian invalid link"));
  ASSERT_TRUE(rig.WaitForEnd());

  EXPECT_EQ(rig.web.RequestCount("www.good.test", "/"), 1);
  EXPECT_EQ(rig.state().AddressCount, 1);
  EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgExhausted});
  ExpectSchedulerEnded(rig);
}

TEST(CrawlTest, LostConnectionEndsTheCrawlWithTheOfflineMessage) {
  struct Case {
    const char* name;
    const char* project;
    QString host, path;  // the request left hanging
    CrawlEvent end;      // a search that found no site ends early
  };
  const Case cases[] = {
      {"scheduler", "www.far.test", "www.far.test", "/", CrawlEvent::kEnded},
      {"search phase", "far away", "search.test", ResultPage("far+away", 0),
       CrawlEvent::kEndedEarly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlRig rig;
    ASSERT_EQ(rig.ready_error, "");
    rig.web.SetRoute(c.host, c.path, Stalled());
    rig.Start(c.project);
    ASSERT_TRUE(rig.WaitForRequest(c.host, c.path));

    rig.connectivity.online = false;
    rig.engine().AlarmTick();
    EXPECT_EQ(rig.view.Panel(1), Engine::kMsgOffline);
    EXPECT_TRUE(rig.state().StopExtract);
    ASSERT_TRUE(rig.WaitForEnd());

    EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgOffline});
    EXPECT_TRUE(rig.state().Offline);
    EXPECT_EQ(rig.app->fetcher().InFlight(), 0);
    EXPECT_EQ(rig.view.LastEvent(), c.end);
    EXPECT_FALSE(rig.state().ExtractRunning);
  }
}

TEST(CrawlTest, ExtractRefusesWithoutConnectionOrProjectText) {
  CrawlRig rig;
  ASSERT_EQ(rig.ready_error, "");
  rig.connectivity.online = false;
  rig.Start("www.flowers.test");
  rig.connectivity.online = true;
  rig.view.combo_text = "";
  rig.engine().ExtractClicked();
  EXPECT_EQ(rig.view.messages,
            (std::vector<std::string>{Engine::kMsgOffline, Engine::kMsgNoProject}));
  EXPECT_EQ(std::count(rig.view.events.begin(), rig.view.events.end(), CrawlEvent::kStarted), 0);
  EXPECT_EQ(rig.engine().CurrentPhase(), Engine::Phase::Idle);
  EXPECT_TRUE(rig.settings().ProjectList.empty());
}

// ---------------------------------------------------------------------------------------------
// The hand-out order and the watchdogs, step by step, with a fake read service.

class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() {
    auto fake = std::make_unique<FakeFetcher>();
    fetcher = fake.get();
    rig = std::make_unique<CrawlRig>(std::move(fake));
    rig->engine().ArmCrawlTick = [] {};  // the test fires the crawl tick itself
  }

  // An address project, already registered, whose MainLinks holds n sites.
  void StartWithSites(int n) {
    rig->settings().ProjectList = {"www.site0.test"};
    rig->settings().ProjectNum = 1;
    rig->Prepare("www.site0.test");
    CrawlState& state = rig->state();
    state.MainLinks().Clear();
    for (int i = 0; i < n; ++i) {
      state.MainLinks().Append({"http://www.site" + std::to_string(i) + ".test", 1});
    }
    rig->engine().ExtractClicked();
    rig->engine().CrawlTick();
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& s : fetcher->started) keys.push_back(s.key);
    return keys;
  }
  void RunPending() { QCoreApplication::processEvents(); }

  FakeFetcher* fetcher = nullptr;
  std::unique_ptr<CrawlRig> rig;
};

TEST_F(SchedulerTest, TwentyFiveSitesHandOneToTheMainChannelInTheFirstPass) {
  StartWithSites(25);
  EXPECT_EQ(Keys(), std::vector<std::string>{"M1http://www.site0.test"});
  EXPECT_EQ(rig->state().MainBusy(), 1);
  EXPECT_EQ(rig->state().MainLinks().Next, 1);

  // The page files three same-site links for Expand1: two go out, then the freed main
  // channel serves Expand2.
  fetcher->Deliver("M1http://www.site0.test",
                   "<a href=\"/a.html\">a</a> <a href=\"/b.html\">b</a> <a href=\"/c.html\">c</a>");
  RunPending();
  EXPECT_EQ(Keys(), (std::vector<std::string>{
                        "M1http://www.site0.test", "X1http://www.site0.test/a.html",
                        "X1http://www.site0.test/b.html", "M2http://www.site1.test"}));

  // One page of Expand1 ends: its third link goes out before anything else moves.
  fetcher->Deliver("X1http://www.site0.test/a.html", "nothing");
  RunPending();
  EXPECT_EQ(Keys().back(), "X1http://www.site0.test/c.html");
  EXPECT_EQ(rig->state().Busy[1], 2);
}

// Today's web: each channel asks for its own next site's first page, all in the first pass,
// in the order of MainLinks; a channel whose first page is out waits for it.
TEST_F(SchedulerTest, TodayEveryIdleChannelAsksForItsOwnFirstPage) {
  rig->settings().Web = WebMode::kToday;
  rig->settings().ContactFirst = 0;  // the channels' order, each site in filing order
  rig->settings().ObeyRobots = 0;    // robots.txt first would only add reads before these
  StartWithSites(25);
  std::vector<std::string> expected;
  for (int channel = 1; channel <= 10; ++channel) {
    expected.push_back(std::string("M") + kChannels[channel].digit + "http://www.site" +
                       std::to_string(channel - 1) + ".test");
  }
  ASSERT_EQ(Keys(), expected);
  EXPECT_EQ(rig->state().MainBusy(), 10);
  EXPECT_EQ(rig->state().MainLinks().Next, 10);

  // Expand1's site gives it two links: both go out, and with nothing left to hand out,
  // Expand1 asks for its next site's first page while they are read.
  fetcher->Deliver("M1http://www.site0.test",
                   "<a href=\"/a.html\">a</a> <a href=\"/b.html\">b</a>");
  RunPending();
  expected.push_back("X1http://www.site0.test/a.html");
  expected.push_back("X1http://www.site0.test/b.html");
  expected.push_back("M1http://www.site10.test");
  EXPECT_EQ(Keys(), expected);
  EXPECT_EQ(rig->state().Busy[1], 2);

  // Expand2's first page fails: Expand2 takes the next site.
  fetcher->Fail("M2http://www.site1.test");
  RunPending();
  expected.push_back("M2http://www.site11.test");
  EXPECT_EQ(Keys(), expected);
  EXPECT_EQ(rig->state().MainBusy(), 10);

  // Expand1's next site gives it three links: they wait for the site before to land, one
  // read at a time, as the channel keeps two reads.
  fetcher->Deliver("M1http://www.site10.test",
                   "<a href=\"/c.html\">c</a> <a href=\"/d.html\">d</a> <a href=\"/e.html\">e</a>");
  RunPending();
  EXPECT_EQ(Keys(), expected);
  fetcher->Deliver("X1http://www.site0.test/a.html", "nothing");
  RunPending();
  expected.push_back("X1http://www.site10.test/c.html");
  EXPECT_EQ(Keys(), expected);
  fetcher->Deliver("X1http://www.site0.test/b.html", "nothing");
  RunPending();
  expected.push_back("X1http://www.site10.test/d.html");
  EXPECT_EQ(Keys(), expected);
}

TEST_F(SchedulerTest, WatchdogsCancelAndTheNextPassRefills) {
  StartWithSites(3);
  ASSERT_EQ(Keys(), std::vector<std::string>{"M1http://www.site0.test"});
  fetcher->Deliver("M1http://www.site0.test", "<a href=\"/a.html\">a</a>");
  RunPending();
  ASSERT_EQ(Keys().size(), 3u);  // X1 a, M2 site1

  // Eleven alarm ticks without a delivered page cancel everything; Expand1's list goes with
  // it, and the next pass refills from MainLinks.
  for (int tick = 0; tick < 10; ++tick) rig->engine().AlarmTick();
  EXPECT_EQ(fetcher->cancelled.size(), 0u);
  rig->engine().AlarmTick();
  EXPECT_EQ(fetcher->cancelled.size(), 2u);
  EXPECT_EQ(rig->state().ExpandLinks(1).Count(), 0);
  RunPending();
  EXPECT_EQ(Keys().back(), "M1http://www.site2.test");

  // A pass more than thirty seconds after the last one drops everything in flight.
  rig->clock.Advance(31);
  rig->engine().WatchdogTick();
  EXPECT_TRUE(rig->HasPanel1("Kill sub invalid links"));
  EXPECT_EQ(fetcher->InFlight(), 0);
  RunPending();
  EXPECT_EQ(rig->ended, std::vector<std::string>{Engine::kMsgExhausted});
}

TEST_F(SchedulerTest, StopBeforeTheCrawlTickStillEndsTheCrawl) {
  rig->Prepare("www.site0.test");
  rig->engine().ExtractClicked();
  rig->engine().ExtractClicked();  // Stop, within the tick's 100 ms
  rig->engine().CrawlTick();
  RunPending();
  EXPECT_EQ(rig->ended, std::vector<std::string>{Engine::kMsgStopButton});
  EXPECT_EQ(fetcher->InFlight(), 0);
  EXPECT_EQ(rig->view.LastEvent(), CrawlEvent::kEnded);
  // The start page was handed out and cancelled, so the data file has nothing to keep.
  EXPECT_FALSE(rig->DataFileExists());
}

// Whether a crawl runs, and who stopped it, is the engine's own state: the end message
// tells the user's stop from StopNumber's, and nothing starts while a crawl ends.
TEST_F(SchedulerTest, RunningLastsUntilTheEndActionsAndTheEndNamesWhoStopped) {
  rig->engine().Stop();  // nothing runs: ignored
  EXPECT_FALSE(rig->state().StopExtract);
  EXPECT_TRUE(rig->view.running_history.empty());

  struct Case {
    const char* name;
    std::function<void()> stop;
    const char* message;
  };
  const Case cases[] = {
      {"Stop()", [this] { rig->engine().Stop(); }, Engine::kMsgStopButton},
      {"the button", [this] { rig->engine().ExtractClicked(); }, Engine::kMsgStopButton},
      {"StopNumber",
       [this] {
         rig->settings().StopNumber = 1;
         fetcher->Deliver(Keys().back(),
                          Page("Site", "Mail <b>one@site0.test</b> today.").toStdString());
       },
       Engine::kMsgStopNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig->ended.clear();
    rig->view.messages.clear();
    rig->view.running_history.clear();
    StartWithSites(2);
    ASSERT_TRUE(rig->engine().Running());
    EXPECT_EQ(rig->view.running_history, std::vector<bool>{true});
    EXPECT_FALSE(rig->engine().Start());  // one crawl at a time
    c.stop();
    EXPECT_TRUE(rig->engine().Running());  // until the next pass ends it
    EXPECT_FALSE(rig->engine().Start());
    RunPending();
    EXPECT_EQ(rig->ended, std::vector<std::string>{c.message});
    EXPECT_EQ(rig->view.messages, std::vector<std::string>{c.message});
    EXPECT_FALSE(rig->engine().Running());
    EXPECT_FALSE(rig->engine().StopRequested());
    EXPECT_EQ(rig->view.running_history, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig->view.LastEvent(), CrawlEvent::kEnded);
    EXPECT_EQ(rig->engine().CurrentPhase(), Engine::Phase::Idle);
  }
}

TEST_F(SchedulerTest, UpgradeCheckRunsOnceOnTheFirstOnlineTick) {
  rig->settings().NeverUpgrade = 0;
  rig->settings().HomePage = "http://www.maker.test";
  rig->Prepare("www.site0.test");
  rig->state().ProjectReady = true;
  rig->connectivity.online = false;
  rig->engine().AlarmTick();
  EXPECT_TRUE(fetcher->started.empty());
  rig->connectivity.online = true;
  rig->engine().AlarmTick();
  rig->engine().AlarmTick();
  ASSERT_EQ(Keys(), std::vector<std::string>{"Uhttp://www.maker.test/Tolvane/upgrade.htm"});
  EXPECT_EQ(rig->state().MainBusy(), 1);
  EXPECT_FALSE(rig->state().UpgradeDone);
  fetcher->Deliver(Keys()[0], "3.0\r\n");
  EXPECT_TRUE(rig->state().UpgradeDone);
  EXPECT_EQ(rig->state().MainBusy(), 0);
  EXPECT_EQ(rig->view.LastEvent(), CrawlEvent::kReady);
  EXPECT_EQ(rig->view.Panel(1), "Ready now !");
}

}  // namespace
}  // namespace tolvane::testing
