// Whole crawls of the hostile corner of the local test web: pages built to stall regex
// engines, bodies too big to hold, connections that never end or break, binary junk, and
// pages with links by the hundred thousand. Each crawl has to end by itself with its normal
// end message and bring home the addresses of the well-formed pages.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cstdio>

#include "support/crawl_rig.h"
#include "tests/fixtureweb/hostile_corner.h"

namespace tolvane::testing {
namespace {

constexpr const char* kHost = "www.hostile.test";

// Every page of the corner; the well-formed ones last, so they come after all the traps.
const char* const kCornerPages[] = {
    "/letters.html", "/long-tags.html", "/dots.html",   "/ats.html",     "/open-tag.html",
    "/big.html",     "/bomb.html",      "/title.html",  "/anchors.html", "/nested.html",
    "/hosts.html",   "/binary.html",    "/loop-a.html", "/drip.html",    "/chunked.html",
    "/reset.html",   "/contact.html",   "/about.html",  "/people.html",  "/"};

void ExpectFound(const std::vector<std::string>& found, const QStringList& wanted) {
  for (const QString& address : wanted) {
    EXPECT_NE(std::find(found.begin(), found.end(), address.toStdString()), found.end())
        << address.toStdString() << " was not found";
  }
}

void ReportPeak(const char* crawl) {
  const double peak = PeakMemoryMiB();
  std::printf("[ peak     ] %s: peak memory %.0f MiB (ru_maxrss, test web included)\n", crawl,
              peak);
  ::testing::Test::RecordProperty("peak_memory_mib", static_cast<int>(peak));
}

// The corner as a user meets it: its home page on the main channel, every trap one link away
// on an expansion channel.
TEST(HostileCrawl, TheCornerEndsByItselfWithTheWellFormedAddresses) {
  CrawlRig rig(nullptr, CrawlRig::Time::kReal);
  const QStringList wanted = fixture::AddHostileCorner(rig.web, kHost);
  ASSERT_EQ(rig.ready_error, "");

  rig.Start(kHost);
  ASSERT_TRUE(rig.WaitForEnd(240000)) << "the crawl did not end; panel 1: " << rig.view.Panel(1);
  ReportPeak("address project");

  EXPECT_EQ(rig.ended, std::vector<std::string>{Engine::kMsgExhausted});
  EXPECT_EQ(rig.view.messages, std::vector<std::string>{Engine::kMsgExhausted});
  ExpectFound(rig.Addresses(), wanted);
  // Every trap was asked for, so each of them was met and got past.
  for (const char* path : kCornerPages) {
    EXPECT_GE(rig.web.RequestCount(kHost, path), 1) << path;
  }
  EXPECT_EQ(rig.view.LastEvent(), CrawlEvent::kEnded);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(rig.state().ReportFile)));
}

// Every page of the corner on the main channel, where the tag walk runs and files links: the
// anchor page fills an expansion list with 100,000 links, the hosts page MainLinks with
// 10,000 sites. Once all of them have been walked the user presses Stop; the crawl ends with
// its message and the data file keeps the sites not yet visited.
TEST(HostileCrawl, EveryTrapWalkedOnTheMainChannelThenStopped) {
  CrawlRig rig(nullptr, CrawlRig::Time::kReal);
  const QStringList wanted = fixture::AddHostileCorner(rig.web, kHost);
  ASSERT_EQ(rig.ready_error, "");

  rig.Prepare(kHost);
  std::string data = rig.settings().BannerLine() + "\r\n[A]\r\n[B]\r\n[C]\r\n[D]\r\n[E]\r\n[M]\r\n";
  for (const char* path : kCornerPages) data += std::string("http://") + kHost + path + "\r\n";
  data += "[F]\r\n[G]\r\n[H]\r\n[I]\r\n[J]\r\n";
  {
    QFile file(QString::fromStdString(rig.state().DataFile));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data.data(), static_cast<qint64>(data.size()));
  }
  rig.Prepare(kHost);
  const int64_t loaded = rig.state().MainLinks().Count();
  ASSERT_EQ(loaded, static_cast<int64_t>(std::size(kCornerPages)));

  rig.engine().ExtractClicked();
  const bool walked = QTest::qWaitFor(
      [&] {
        return rig.state().MainLinks().Next >= loaded && rig.state().MainBusy() == 0 &&
               rig.ended.empty();
      },
      200000);
  ASSERT_TRUE(walked) << "the main channel did not get through the corner; panel 1: "
                      << rig.view.Panel(1) << "; ended: " << rig.ended.size();
  const int64_t sites = rig.state().MainLinks().Count();
  rig.engine().ExtractClicked();  // Stop
  ASSERT_TRUE(rig.WaitForEnd(60000));
  ReportPeak("main channel");

  EXPECT_EQ(rig.ended, std::vector<std::string>{Engine::kMsgStopButton});
  ExpectFound(rig.Addresses(), wanted);
  // The hosts page filed its 10,000 other sites, one per site root.
  EXPECT_GE(sites, loaded + 10000);
  // The anchor page's links reached an expansion channel and were handed out.
  EXPECT_GE(rig.web.RequestCount(kHost, "/anchor/0.html"), 1);

  // The data file holds the sites still waiting, whole, in its section order.
  QFile file(QString::fromStdString(rig.state().DataFile));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string saved = file.readAll().toStdString();
  EXPECT_EQ(saved.rfind(rig.settings().BannerLine() + "\r\n[A]\r\n", 0), 0u);
  EXPECT_NE(saved.find("\r\n[M]\r\nhttp://h"), std::string::npos);
  EXPECT_EQ(saved.substr(saved.size() - 10), "[I]\r\n[J]\r\n");
}

}  // namespace
}  // namespace tolvane::testing
