// Crawls of today's local test web (https, robots.txt, busy hosts, broken certificates) with
// the real read service, checked against what the server saw.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/crawl_rig.h"
#include "tests/fixtureweb/today_web.h"

namespace tolvane::testing {
namespace {

using fixture::TodayExpectations;
using fixture::TodaySite;

// GoogleTest builds a new fixture object for each test, so a setting changed in one test, such as
// `Web` or `Correlation`, does not carry over into the next.
class TodayCrawlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<CrawlRig>(nullptr, CrawlRig::Time::kReal);
    // A fatal failure here or at the certificate check below keeps the test body from running, so
    // no test crawls with a half-prepared rig.
    ASSERT_TRUE(rig->ready_error.empty()) << rig->ready_error;
    expected = fixture::InstallTodayWeb(rig->web);
    const QString ca = rig->web.CaCertificatePath();
    ASSERT_FALSE(ca.isEmpty()) << rig->web.CertificateError().toStdString();
    Settings& s = rig->settings();
    s.Web = WebMode::kToday;
    s.ContactFirst = 0;  // these sites are read whole, breadth first
    s.MaxLinkDepth.reset();
    // The local https sites use certificates from the test web's own authority, so its file has to
    // be named here before the options are applied.
    s.TrustedCertificates = ca.toStdString();
    s.ObeyRobots = 1;
    s.StopNumber = 99999;
    // Comes after the settings above because it hands them on to the fetching side; a test that
    // changes `Web` later has to call it again.
    rig->app->ApplyFetchOptions();
  }

  // Compares whole addresses, case included; part of a row does not count as found.
  bool Found(const QString& address) const {
    const auto rows = rig->Addresses();
    return std::find(rows.begin(), rows.end(), address.toStdString()) != rows.end();
  }
  // Counts log entries equal to the whole line, method and address together, so a longer address
  // with the same beginning is not counted.
  int Logged(const QString& line) const { return rig->web.RequestLog().count(line); }

  // What the crawl of one site shows against what the site says a correct crawl shows.
  void ExpectAsDescribed(const TodaySite& site) {
    for (const QString& address : site.addresses) {
      EXPECT_TRUE(Found(address)) << site.host.toStdString() << " lost " << address.toStdString();
    }
    for (const QString& address : site.absent_addresses) {
      EXPECT_FALSE(Found(address)) << site.host.toStdString() << " found " << address.toStdString();
    }
    for (const QString& line : site.never_requested) {
      EXPECT_EQ(Logged(line), 0) << line.toStdString();
    }
    // Zero requests pass as well; only a repeat fails.
    for (const QString& line : site.requested_at_most_once) {
      EXPECT_LE(Logged(line), 1) << line.toStdString();
    }
    EXPECT_LE(rig->web.MaxInFlight(site.host), 2) << site.host.toStdString();
  }

  std::unique_ptr<CrawlRig> rig;
  TodayExpectations expected;
};

// One typed address per crawl: each site's own rules, its own end.
TEST_F(TodayCrawlTest, EverySiteCrawledFromItsTypedAddressShowsWhatItShould) {
  for (const TodaySite& site : expected.sites) {
    SCOPED_TRACE(site.host.toStdString());
    // Both records are emptied before the start, so that `ended.back()` below belongs to this
    // crawl and the request counts to this site alone.
    rig->ended.clear();
    rig->web.ClearRequestLog();
    rig->Start(site.start.toStdString());
    ASSERT_TRUE(rig->WaitForEnd(90000));
    ExpectAsDescribed(site);
    // The failure text selects the expected ending: "certificate" and "robots.txt" have their own,
    // and anything else, empty included, must end as exhausted.
    if (site.failure == "certificate") {
      EXPECT_NE(rig->ended.back().find("Cannot read"), std::string::npos) << rig->ended.back();
      EXPECT_TRUE(rig->Panel1Said(site.host.toStdString() + ": the certificate is not trusted"));
      EXPECT_TRUE(rig->engine().FirstPageFailed());
    } else if (site.failure == "robots.txt") {
      EXPECT_NE(rig->ended.back().find(kRefusedByRobots), std::string::npos) << rig->ended.back();
    } else {
      EXPECT_EQ(rig->ended.back(), Engine::kMsgExhausted);
    }
    if (!site.disallowed_as_logged.isEmpty() && site.failure.isEmpty()) {
      EXPECT_TRUE(rig->Panel1Said(std::string(kRefusedByRobots)));
      // The count is a lower bound, so further refusals do not fail the test.
      EXPECT_GE(rig->state().RobotsRefused, site.disallowed_as_logged.size());
    }
  }
}

// A keyword crawl visits every site at once: the per-host limit holds across channels.
TEST_F(TodayCrawlTest, AKeywordCrawlOfEverySiteKeepsEveryRule) {
  rig->settings().Correlation = 0;
  rig->Start(expected.search_words.toStdString());
  ASSERT_TRUE(rig->WaitForEnd(180000));
  for (const TodaySite& site : expected.sites) {
    SCOPED_TRACE(site.host.toStdString());
    ExpectAsDescribed(site);
  }
  // `ExpectAsDescribed` checks the limit for `site.host` alone; this loop applies it to whatever
  // `Hosts()` lists.
  for (const QString& host : expected.Hosts()) EXPECT_LE(rig->web.MaxInFlight(host), 2);
}

TEST_F(TodayCrawlTest, TheClassicWebReadsNoRobotsAndNoHttps) {
  rig->settings().Web = WebMode::kClassic;
  // `SetUp` applied the options for today's web, so they are applied again after the switch.
  rig->app->ApplyFetchOptions();
  const TodaySite* site = expected.Site("www.robotsrules.test");
  // Guards the address typed below: if the test web no longer had this host, the crawl would fetch
  // nothing and the loop of negative checks would pass without proving anything.
  ASSERT_NE(site, nullptr);
  rig->Start("http://www.robotsrules.test/");
  ASSERT_TRUE(rig->WaitForEnd(60000));
  for (const QString& line : rig->web.RequestLog()) {
    EXPECT_FALSE(line.endsWith("/robots.txt")) << line.toStdString();
    EXPECT_FALSE(line.startsWith("GET https://")) << line.toStdString();
  }
}

}  // namespace
}  // namespace tolvane::testing
