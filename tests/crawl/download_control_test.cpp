/*
 * Drives ocxParseWeb through a fake fetcher and checks what each read leaves behind: reader calls,
 * channel events, busy counters, panel text and pending keys. Typically a test counts a channel
 * busy and begins a request, then has the fetcher deliver, fail or report progress under that
 * request's key. The outcome comes back through the control's callbacks, which update the
 * CrawlState that both sides share. The pending key list holds one empty entry even when idle, so
 * a size of 1 means no read is pending and 2 means one is.
 */
#include "crawl/download_control.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/fake_fetcher.h"
#include "support/recording_view.h"

namespace tolvane {
namespace {

class RecordingReaders : public PageReaders {
 public:
  void ParseUpgradeHtml(const PageRequest&, const FetchResult& page) override {
    calls.push_back("U:" + page.body);
  }
  bool ParseGoogleHtml(const PageRequest& request, const FetchResult& page) override {
    calls.push_back("G:" + request.Key() + ":" + page.body);
    return true;
  }
  bool ParsePage(const PageRequest& request, const FetchResult& page) override {
    calls.push_back("P:" + request.Key() + ":" + page.body);
    return true;
  }
  std::vector<std::string> calls;
};

class DownloadControlTest : public ::testing::Test {
 protected:
  DownloadControlTest() {
    // CountDown lowers the counter that Begin raised, so after a finished read Busy is back at its
    // old value only if the event was raised for the right channel.
    control.ChannelComplete = [this](int channel) {
      events.push_back(channel);
      state.CountDown(channel);
    };
    control.ResetDeadTime = [this] {
      ++dead_time_resets;
      state.DeadTime = 0;
    };
  }
  // What the scheduler does before a hand-out: count the channel busy, then begin.
  void Begin(const PageRequest& request) {
    // The count must come first because BeginDownload can raise the completion event before it
    // returns, as it does for a refused read. Counted afterwards, the channel would stay at 1 with
    // nothing in flight.
    state.Busy[static_cast<size_t>(request.channel)] += 1;
    control.BeginDownload(request);
  }

  CrawlState state;
  FakeFetcher fetcher;
  RecordingView view;
  FakeClock clock;
  RecordingReaders readers;
  // Declared after the objects it is given, so it is built after them and destroyed before them;
  // its destructor still cancels reads through the fetcher.
  ocxParseWeb control{state, fetcher, view, clock, readers};
  std::vector<int> events;
  int dead_time_resets = 0;
};

TEST_F(DownloadControlTest, EachKeyLetterReachesItsReaderAndRaisesItsChannelEvent) {
  struct Case {
    PageRequest request;
    std::string key;
    std::string reader_call;
    int channel;
  } cases[] = {
      {PageRequest::MainPage('3', "http://a.test/"), "M3http://a.test/", "P:M3http://a.test/:body",
       0},
      {PageRequest::ResultPage("http://search.test/s"), "Ghttp://search.test/s",
       "G:Ghttp://search.test/s:body", 0},
      {PageRequest::Upgrade("http://up.test/u"), "Uhttp://up.test/u", "U:body", 0},
      // A depth of two digits is written out whole.
      {PageRequest::ExpandPage(4, 12, "http://a.test/p"), "V12http://a.test/p",
       "P:V12http://a.test/p:body", 4},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (int n = 1; n <= 10; ++n) {
    const std::string key = std::string(1, kChannels[n].letter) + "1http://a.test/p";
    all.push_back({PageRequest::ExpandPage(n, 1, "http://a.test/p"), key, "P:" + key + ":body", n});
  }
  for (const Case& c : all) {
    readers.calls.clear();
    events.clear();
    EXPECT_EQ(c.request.Key(), c.key);
    Begin(c.request);
    EXPECT_EQ(view.Panel(1), "Connecting: " + c.request.url);
    ASSERT_EQ(control.PendingKeys().size(), 2u);
    fetcher.Deliver(c.key, "body");
    EXPECT_EQ(view.Panel(1), "Download complete ...") << c.key;
    EXPECT_EQ(readers.calls, std::vector<std::string>{c.reader_call}) << c.key;
    EXPECT_EQ(events, std::vector<int>{c.channel}) << c.key;
    EXPECT_EQ(state.Busy[static_cast<size_t>(c.channel)], 0) << c.key;
    EXPECT_EQ(control.PendingKeys().size(), 1u) << c.key;
  }
  EXPECT_EQ(dead_time_resets, static_cast<int>(all.size()));
  // Receiving data is shown on the first bytes.
  EXPECT_NE(std::find(view.panel_history.begin(), view.panel_history.end(), "1:Receiving data ..."),
            view.panel_history.end());
}

TEST_F(DownloadControlTest, MainPageEndsTheMainWatchdogBeforeItIsScanned) {
  state.MainPending = true;
  // Moving the clock first lets the MainTime check tell a stamp taken at delivery from one taken
  // earlier.
  clock.Advance(42);
  Begin(PageRequest::MainPage('1', "http://a.test/"));
  fetcher.Deliver("M1http://a.test/", "<html>");
  EXPECT_FALSE(state.MainPending);
  EXPECT_EQ(state.MainTime, clock.Now());
}

TEST_F(DownloadControlTest, ReadThatCannotStartFreesItsChannelBeforeBeginReturns) {
  fetcher.refuse.insert("http://bad.test/");
  state.ExpandLinks(2).Append({"http://x.test/a", 1});
  // The event comes from inside BeginDownload, so channel 2 goes from 1 back to 0 with no report
  // from the fetcher.
  Begin(PageRequest::ExpandPage(2, 1, "http://bad.test/"));
  EXPECT_EQ(events, std::vector<int>{2});
  EXPECT_EQ(state.Busy[2], 0);
  EXPECT_EQ(control.PendingKeys().size(), 1u);
  EXPECT_TRUE(readers.calls.empty());
}

TEST_F(DownloadControlTest, FailureReportedTwiceLeavesTheCounterAtZero) {
  Begin(PageRequest::ExpandPage(1, 1, "http://a.test/"));
  // A failed progress report already ends the download, and Fail then ends it again. Both raise
  // the event, so Busy goes from 1 to 0 and stays there: CountDown does not go below zero.
  fetcher.Progress("X1http://a.test/", FetchStatus::kFailed);
  EXPECT_EQ(view.Panel(1), "Some errors occured ...");
  fetcher.Fail("X1http://a.test/");
  EXPECT_EQ(events, (std::vector<int>{1, 1}));
  EXPECT_EQ(state.Busy[1], 0);
  EXPECT_TRUE(readers.calls.empty());
}

// On today's web the second report of one failure frees nothing more: the channel's other
// read is still in flight, and a counter at 0 would let the crawl end before it lands.
TEST_F(DownloadControlTest, TodayAFailureReportedTwiceEndsItsDownloadOnce) {
  state.web = &TodayWebRules();
  Begin(PageRequest::ExpandPage(1, 1, "http://a.test/"));
  Begin(PageRequest::ExpandPage(1, 1, "http://a.test/b"));
  // Busy[1] is 2 here. This report raises the one event, which leaves 1, and drops the first key;
  // the Fail after it changes neither.
  fetcher.Progress("X1http://a.test/", FetchStatus::kFailed);
  fetcher.Fail("X1http://a.test/");
  EXPECT_EQ(events, std::vector<int>{1});
  EXPECT_EQ(state.Busy[1], 1);
  EXPECT_EQ(control.PendingKeys(), (std::vector<std::string>{"", "X1http://a.test/b"}));
}

TEST_F(DownloadControlTest, FailedMainAndUpgradeDownloadsDoTheirEndActions) {
  state.MainPending = true;
  Begin(PageRequest::MainPage('1', "http://a.test/"));
  fetcher.Fail("M1http://a.test/");
  EXPECT_FALSE(state.MainPending);

  state.ProjectReady = true;
  Begin(PageRequest::Upgrade("http://up.test/"));
  fetcher.Fail("Uhttp://up.test/");
  EXPECT_TRUE(state.UpgradeDone);
  EXPECT_EQ(view.LastEvent(), CrawlEvent::kReady);
  EXPECT_EQ(view.Panel(1), "Ready now !");
}

TEST_F(DownloadControlTest, PageDeliveredWhileStoppingIsNeitherScannedNorForgotten) {
  Begin(PageRequest::ExpandPage(3, 1, "http://a.test/"));
  // Set after Begin, so the stop meets a read that is already in flight. Its key stays in the
  // pending list, which is why the size below is still 2.
  state.StopExtract = true;
  state.DeadTime = 7;
  fetcher.Deliver("Z1http://a.test/", "body");
  EXPECT_TRUE(readers.calls.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(control.PendingKeys().size(), 2u);
  // Data that arrives during a stop still counts as a sign of life: DeadTime goes from 7 to 0
  // although the page is not read.
  EXPECT_EQ(dead_time_resets, 1);
  EXPECT_EQ(state.DeadTime, 0);
  EXPECT_NE(view.Panel(1), "Receiving data ...");
}

TEST_F(DownloadControlTest, CancelAllWithNothingInFlightStillClears) {
  state.MainLinks().Append({"http://a.test", 1});
  state.MainLinks().Next = 1;
  for (int n = 1; n <= 10; ++n) {
    state.ExpandLinks(n).Append({"http://a.test/" + std::to_string(n), 1});
    // The counters are raised with no read behind them, so they can reach zero only if the cancel
    // clears them itself.
    state.Busy[static_cast<size_t>(n)] = 2;
  }
  state.MainBusy() = 1;
  EXPECT_TRUE(control.CancelAllDownload());
  EXPECT_EQ(view.Panel(1), "Canceling ...");
  for (int n = 0; n <= 10; ++n) EXPECT_EQ(state.Busy[static_cast<size_t>(n)], 0);
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(state.ExpandLinks(n).Count(), 0);
    EXPECT_EQ(state.ExpandLinks(n).Next, 0);
  }
  // The main list and its position survive; only the ten expansion lists are emptied and rewound.
  EXPECT_EQ(state.MainLinks().Count(), 1);
  EXPECT_EQ(state.MainLinks().Next, 1);
}

TEST_F(DownloadControlTest, CancelAllCancelsEveryReadAndNoneReportsLater) {
  Begin(PageRequest::ExpandPage(1, 1, "http://a.test/1"));
  Begin(PageRequest::ExpandPage(1, 1, "http://a.test/2"));
  control.CancelAllDownload();
  EXPECT_EQ(fetcher.cancelled,
            (std::vector<std::string>{"X1http://a.test/1", "X1http://a.test/2"}));
  EXPECT_EQ(control.PendingKeys().size(), 1u);
}

TEST_F(DownloadControlTest, CancelDownloadKeepsTheMainWatchdogArmed) {
  const PageRequest main = PageRequest::MainPage('1', "http://a.test/");
  state.MainRequest = main;
  state.MainPending = true;
  state.MainTime = 5;
  Begin(PageRequest::ExpandPage(1, 1, "http://a.test/"));
  Begin(main);
  control.CancelDownload();
  EXPECT_EQ(fetcher.cancelled, std::vector<std::string>{"M1http://a.test/"});
  // The two reads are told apart by key, "M1..." against "X1...", not by address.
  EXPECT_EQ(fetcher.InFlight(), 1);  // the expansion page with the same address runs on
  EXPECT_EQ(state.MainBusy(), 0);
  EXPECT_TRUE(state.MainPending);
  EXPECT_EQ(state.MainTime, 5);
  // Unlike CancelAllDownload, this cancel leaves the key of the cancelled read listed: the empty
  // entry, the expansion page and the main page make 3.
  EXPECT_EQ(control.PendingKeys().size(), 3u);
  EXPECT_EQ(view.Panel(1), "Canceling ...");
}

// A page no reader reads (robots.txt, which the polite layer reads for itself) is delivered
// and raises no channel's event.
TEST_F(DownloadControlTest, PageOfNoReaderIsRemovedButRaisesNothing) {
  FetchResult page;
  page.status = FetchStatus::kComplete;
  page.body = "body";
  // The page is handed over directly, with no BeginDownload before it, so the list holds just its
  // empty entry throughout.
  control.DeliverPage(*PageRequest::FromKey("Bhttp://a.test/robots.txt"), page);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(readers.calls.empty());
  EXPECT_EQ(control.PendingKeys().size(), 1u);
  EXPECT_EQ(view.Panel(1), "Download complete ...");
}

TEST(DownloadControlLifetimeTest, DestructionCancelsWhatIsInFlight) {
  CrawlState state;
  FakeFetcher fetcher;
  RecordingView view;
  FakeClock clock;
  RecordingReaders readers;
  {
    // The inner scope destroys the control while the fetcher is still alive, so its list of
    // cancelled keys can be read afterwards.
    ocxParseWeb control(state, fetcher, view, clock, readers);
    control.BeginDownload(PageRequest::ExpandPage(1, 1, "http://a.test/"));
  }
  EXPECT_EQ(fetcher.cancelled, std::vector<std::string>{"X1http://a.test/"});
}

}  // namespace
}  // namespace tolvane
