#include "upgrade/upgrade_check.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "app/application.h"
#include "crawl/engine.h"
#include "http_stub.h"
#include "projects/projects.h"
#include "support/fake_clock.h"
#include "support/fake_connectivity.h"
#include "support/recording_view.h"

namespace tolvane {
namespace {

using testing::HttpStub;

TEST(UpgradeCheck, OnlyAFirstLineAboveOurVersionNamesANewerRelease) {
  EXPECT_EQ(OwnVersion(), 3.0);
  struct Case {
    const char* page;
    bool newer;
  };
  const Case cases[] = {
      {"3.1\r\n<html><body>Orvast Tolvane 3.1</body></html>", true},
      {"  3.1\r\n", true},  // blanks before the number
      {"10\r\n", true},     // compared as numbers, not as texts
      {"3.1", true},        // no line break at all
      {"3\n.1\r\n", true},  // line feeds are skipped wherever they stand
      {"3.0\r\n", false},
      {"2.9\r\n4.0", false},     // only the first line counts
      {"3.0.1\r\n", false},      // one decimal point: reads as 3.0
      {"<html>\r\n3.5", false},  // a tag first: no number
      {"", false},
      {"\r\n3.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesNewerRelease(c.page), c.newer) << c.page;
}

// The whole path through the program: the alarm's first online tick starts the "U" download
// from the maker's site (a local stub here), the page reaches the check through the download
// control and the engine, and the end of the check opens the Extract button's gate.
class UpgradeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    std::string error;
    ASSERT_EQ(app.StartUp(&error, false), Application::StartUpResult::kReady) << error;
    app.settings().HomePage = web.Base();
    app.settings().NeverUpgrade = 0;
    app.engine().UpgradeReader = [this](const std::string& page) { check.ParseUpgradeHtml(page); };
  }
  // Runs the event loop until the check has ended (or a generous deadline passes).
  void WaitForTheCheck() {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (app.state().UpgradeDone) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
  }

  HttpStub web;
  QTemporaryDir folder;
  RecordingView view;
  FakeClock clock;
  FakeConnectivity online;
  Application app{folder.path(), view, clock, online};
  int dialogs = 0;
  UpgradeCheck check{[this] { ++dialogs; }, [this] { app.engine().UpgradeCheckEnded(); }};
};

TEST_F(UpgradeRun, ANewerReleaseShowsTheDialogAndEndsTheCheck) {
  web.Serve("/Tolvane/upgrade.htm", "3.1\r\n<html>new</html>\r\n");
  app.engine().AlarmTick();
  WaitForTheCheck();
  EXPECT_TRUE(app.state().UpgradeDone);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(web.requests, std::vector<std::string>{"/Tolvane/upgrade.htm"});
  // Once per run: later ticks ask nothing more.
  app.engine().AlarmTick();
  app.engine().AlarmTick();
  QEventLoop settle;
  QTimer::singleShot(50, &settle, &QEventLoop::quit);
  settle.exec();
  EXPECT_EQ(web.requests.size(), 1u);
  EXPECT_EQ(app.state().MainBusy(), 0);
}

TEST_F(UpgradeRun, TheSameVersionShowsNothing) {
  web.Serve("/Tolvane/upgrade.htm", "3.0\r\n");
  app.engine().AlarmTick();
  WaitForTheCheck();
  EXPECT_TRUE(app.state().UpgradeDone);
  EXPECT_EQ(dialogs, 0);
}

TEST_F(UpgradeRun, AFailedDownloadEndsTheCheckAndOpensTheGate) {
  // No page at the address: the server answers 404.
  app.state().ProjectReady = true;
  app.engine().AlarmTick();
  WaitForTheCheck();
  EXPECT_TRUE(app.state().UpgradeDone);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(view.LastEvent(), CrawlEvent::kReady);
  EXPECT_EQ(view.Panel(1), "Ready now !");
}

TEST_F(UpgradeRun, AProjectPreparedBeforeTheCheckEndedWaitsForIt) {
  web.Serve("/Tolvane/upgrade.htm", "2.9\r\n");
  online.online = false;
  app.engine().AlarmTick();  // offline: no check yet
  EXPECT_TRUE(web.requests.empty());
  view.combo_text = "picture search";
  app.projects().PrepareProject();
  EXPECT_TRUE(app.state().ProjectReady);
  EXPECT_EQ(view.LastEvent(), CrawlEvent::kProjectOpening);

  online.online = true;
  app.engine().AlarmTick();
  EXPECT_EQ(view.LastEvent(), CrawlEvent::kProjectOpening);  // the download is on its way
  WaitForTheCheck();
  EXPECT_EQ(view.LastEvent(), CrawlEvent::kReady);
  EXPECT_EQ(view.Panel(1), "Ready now !");
  EXPECT_EQ(dialogs, 0);
}

TEST_F(UpgradeRun, NeverUpgradeEndsTheCheckAtOnceWithoutADownload) {
  app.settings().NeverUpgrade = 1;
  app.state().ProjectReady = true;
  app.engine().AlarmTick();
  EXPECT_TRUE(app.state().UpgradeDone);
  EXPECT_EQ(view.LastEvent(), CrawlEvent::kReady);
  EXPECT_TRUE(web.requests.empty());
}

}  // namespace
}  // namespace tolvane
