// Whole crawls of the scripted site with the real headless browser: what each Render mode
// finds, which pages auto renders, the deadline, a browser killed mid-crawl or grown past its
// cap, robots.txt and the two requests per host for the browser's own requests, and no
// browser left behind when the program is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>

#include "crawl/render_hook.h"
#include "render/renderer.h"
#include "support/crawl_rig.h"
#include "tests/fixtureweb/render_web.h"

namespace tolvane::testing {
namespace {

using fixture::ScriptedPage;
using fixture::ScriptedSite;

class RenderCrawlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(HeadlessBrowserPath().empty()) << "chromium-headless-shell is not installed";
    rig = std::make_unique<CrawlRig>(nullptr, CrawlRig::Time::kReal);
    ASSERT_TRUE(rig->ready_error.empty()) << rig->ready_error;
    site = fixture::InstallScriptedWeb(rig->web);
    Settings& s = rig->settings();
    s.Web = WebMode::kToday;
    s.ObeyRobots = 1;
    s.StopNumber = 99999;
    s.ContactFirst = 0;  // every page of the site is read, so each one's decision shows
    // Short enough to keep the two pages that never finish from holding the test up, long
    // enough for a busy machine.
    s.RenderDeadline = 8;
    rig->app->ApplyFetchOptions();
    rig->app->render_hook().Log = [this](const std::string& line) { log.push_back(line); };
    rig->app->renderer().Log = [this](const std::string& line) { log.push_back(line); };
  }

  void Crawl(RenderMode mode) {
    rig->settings().Render = mode;
    rig->Start(site.start.toStdString());
    ASSERT_TRUE(rig->WaitForEnd(120000));
    EXPECT_EQ(rig->ended.back(), Engine::kMsgExhausted);
  }

  // How each address was found, by address.
  std::map<std::string, std::string> Rows() const {
    std::map<std::string, std::string> rows;
    for (const AddressItem& row : rig->state().Addresses.Rows()) rows[row.Address] = row.Found;
    return rows;
  }
  bool Logged(const std::string& start) const {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  }
  std::string LogText() const {
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    return text;
  }
  std::string Url(const ScriptedPage& page) const {
    return "http://" + site.host.toStdString() + page.path.toStdString();
  }

  // What holds whatever the mode: robots.txt keeps the disallowed data source unread, the
  // popups, downloads and the page's leaving are never read, and no host had more than two
  // requests at once, the browser's included.
  void ExpectPolite() {
    const QStringList requests = rig->web.RequestLog();
    for (const QString& line : site.never_requested) {
      EXPECT_FALSE(requests.contains(line)) << line.toStdString();
    }
    const auto rows = Rows();
    for (const QString& address : site.absent_addresses) {
      EXPECT_EQ(rows.count(address.toStdString()), 0u) << address.toStdString();
    }
    EXPECT_LE(rig->web.MaxInFlight(site.host), 2);
  }

  std::unique_ptr<CrawlRig> rig;
  ScriptedSite site;
  std::vector<std::string> log;
};

TEST_F(RenderCrawlTest, AlwaysFindsEveryAddressAndSaysWhichOnlyRenderingFound) {
  Crawl(RenderMode::kAlways);
  const auto rows = Rows();
  for (const QString& address : site.StaticAddresses()) {
    ASSERT_EQ(rows.count(address.toStdString()), 1u) << address.toStdString();
    EXPECT_EQ(rows.at(address.toStdString()).rfind("rendered", 0), std::string::npos)
        << address.toStdString();
  }
  for (const QString& address : site.RenderedAddresses()) {
    ASSERT_EQ(rows.count(address.toStdString()), 1u) << address.toStdString() << "\n" << LogText();
    EXPECT_EQ(rows.at(address.toStdString()).rfind("rendered", 0), 0u) << address.toStdString();
  }
  ExpectPolite();
  // The pages that never finish end at the deadline with their static findings.
  for (const char* path : {"/never.html", "/loop.html"}) {
    EXPECT_TRUE(Logged("not rendered http://www.scripted.test" + std::string(path) +
                       ": the page took longer than 8 s"))
        << path;
  }
  EXPECT_TRUE(rig->Panel1Said("Not rendered: http://www.scripted.test/loop.html"));
  EXPECT_EQ(rig->app->renderer().BrowserStarts(), 1);
}

TEST_F(RenderCrawlTest, AutoRendersExactlyThePagesThatNeedIt) {
  Crawl(RenderMode::kAuto);
  for (const ScriptedPage& page : site.pages) {
    const std::string decided = (page.needs_browser ? "render " : "static ") + Url(page) + ": ";
    EXPECT_TRUE(Logged(decided)) << decided << " (" << page.exercises.toStdString() << ")";
  }
  const auto rows = Rows();
  for (const QString& address : site.StaticAddresses() + site.RenderedAddresses()) {
    EXPECT_EQ(rows.count(address.toStdString()), 1u) << address.toStdString() << "\n" << LogText();
  }
  ExpectPolite();
}

TEST_F(RenderCrawlTest, NeverReadsStaticallyAndStartsNoBrowser) {
  Crawl(RenderMode::kNever);
  const auto rows = Rows();
  EXPECT_EQ(rows.size(), static_cast<size_t>(site.StaticAddresses().size()));
  for (const QString& address : site.StaticAddresses()) {
    EXPECT_EQ(rows.count(address.toStdString()), 1u) << address.toStdString();
  }
  EXPECT_EQ(rig->app->renderer().BrowserStarts(), 0);
  EXPECT_FALSE(rig->web.RequestLog().contains("GET http://www.scripted.test/app.js"));
}

TEST_F(RenderCrawlTest, BrowserKilledMidPageIsStartedAgainAndTheCrawlCompletes) {
  int killed = 0;
  rig->app->renderer().Log = [&](const std::string& line) {
    log.push_back(line);
    static const QRegularExpression started("^browser started, pid (\\d+)$");
    const auto match = started.match(QString::fromStdString(line));
    if (match.hasMatch() && killed++ == 0) {
      const pid_t pid = match.captured(1).toInt();
      // Once its first page is under way.
      QTimer::singleShot(300, [pid] { kill(pid, SIGKILL); });
    }
  };
  Crawl(RenderMode::kAlways);
  EXPECT_GE(rig->app->renderer().BrowserStarts(), 2);
  // The pages the killed browser held keep their static findings; every page after them was
  // rendered by the new browser.
  const auto rows = Rows();
  for (const QString& address : site.StaticAddresses()) {
    EXPECT_EQ(rows.count(address.toStdString()), 1u) << address.toStdString();
  }
  int lost = 0;
  for (const ScriptedPage& page : site.pages) {
    const bool killed = Logged("not rendered " + Url(page) + ": the browser ended unexpectedly");
    lost += killed ? 1 : 0;
    for (const QString& address : page.rendered_addresses) {
      EXPECT_EQ(rows.count(address.toStdString()), killed ? 0u : 1u)
          << address.toStdString() << "\n"
          << LogText();
    }
  }
  EXPECT_GE(lost, 1);
}

TEST_F(RenderCrawlTest, BrowserThatStopsAnsweringIsKilledAndStartedAgain) {
  pid_t stopped = -1;
  rig->app->renderer().Log = [&](const std::string& line) {
    log.push_back(line);
    static const QRegularExpression started("^browser started, pid (\\d+)$");
    const auto match = started.match(QString::fromStdString(line));
    if (match.hasMatch() && stopped < 0) {
      stopped = match.captured(1).toInt();
      // Frozen, not dead: its pipe stays open and nothing answers.
      kill(-stopped, SIGSTOP);
    }
  };
  Crawl(RenderMode::kAlways);
  EXPECT_TRUE(Logged("browser ended (the browser stopped answering)")) << LogText();
  EXPECT_GE(rig->app->renderer().BrowserStarts(), 2);
  EXPECT_NE(rig->app->renderer().BrowserPid(), stopped);
  EXPECT_EQ(kill(stopped, 0), -1);  // killed and reaped, not left frozen
  const auto rows = Rows();
  for (const QString& address : site.StaticAddresses()) {
    EXPECT_EQ(rows.count(address.toStdString()), 1u) << address.toStdString();
  }
  // Pages handed to the new browser are rendered.
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& row) {
    return row.second.rfind("rendered", 0) == 0;
  })) << LogText();
}

TEST_F(RenderCrawlTest, BrowserPastItsMemoryCapIsKilledAndPagesKeepTheirStaticFindings) {
  rig->settings().RenderMemoryMiB = 1;
  Crawl(RenderMode::kAlways);
  EXPECT_TRUE(rig->Panel1Said("the browser grew past 1 MiB"));
  const auto rows = Rows();
  for (const QString& address : site.StaticAddresses()) {
    EXPECT_EQ(rows.count(address.toStdString()), 1u) << address.toStdString();
  }
}

// Whether any process of the group still runs (a zombie waiting for its reaper does not).
bool GroupRuns(pid_t group) {
  QDir proc("/proc");
  for (const QString& entry : proc.entryList(QDir::Dirs)) {
    bool number = false;
    entry.toInt(&number);
    if (!number) continue;
    std::ifstream stat(("/proc/" + entry + "/stat").toStdString());
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    char state = line[close + 2];
    long long ppid = 0, pgrp = 0;
    if (std::sscanf(line.c_str() + close + 3, "%lld %lld", &ppid, &pgrp) != 2) continue;
    if (pgrp == group && state != 'Z' && state != 'X') return true;
  }
  return false;
}

TEST_F(RenderCrawlTest, NoBrowserOutlivesAProgramKilledWithSigkill) {
  QTemporaryDir folder;
  QProcess cli;
  cli.start(
      QStringLiteral(TOLVANE_BINARY_DIR "/cli/tolvane-cli"),
      {"crawl", "--web=today", "--render=always", "--verbose", "--program-folder", folder.path(),
       "--proxy", rig->web.ProxyAddress(), "http://www.scripted.test/never.html"});
  ASSERT_TRUE(cli.waitForStarted(30000));
  QString err;
  pid_t group = -1;
  const QRegularExpression started("browser started, pid (\\d+)");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        err += QString::fromUtf8(cli.readAllStandardError());
        const auto match = started.match(err);
        if (match.hasMatch()) group = match.captured(1).toInt();
        return group > 0;
      },
      60000))
      << err.toStdString();
  // The page is under way in the browser (its script stalls): then the program is killed.
  ASSERT_TRUE(rig->WaitForRequest(site.host, "/stall.js")) << err.toStdString();
  EXPECT_TRUE(GroupRuns(group));
  kill(static_cast<pid_t>(cli.processId()), SIGKILL);
  cli.waitForFinished(10000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !GroupRuns(group); }, 10000));
  if (GroupRuns(group)) kill(-group, SIGKILL);  // a failed test leaves nothing running either
}

}  // namespace
}  // namespace tolvane::testing
