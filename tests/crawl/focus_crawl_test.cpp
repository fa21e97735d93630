// A site read contact pages first: the order of its pages, its budget and the stop rule, its
// traps kept small, and whole crawls of generated sites and of robots.txt's rules.
#include "crawl/focus_crawl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/crawl_rig.h"
#include "tests/fixtureweb/focus_web.h"

namespace tolvane {
namespace {

// No slash at the end, since each link path brings its own. Next cuts paths at 18 characters, the
// length of this string, so the two must change together.
constexpr const char* kSite = "https://www.s.test";

// A link as a test writes it down: the path is appended to kSite, and a link without a region
// counts as standing in the page's body.
struct Link {
  std::string path;
  std::string text;
  LinkRegion region = LinkRegion::kBody;
};

// One site on channel 1, its pages read as the test says, without any reads.
class FocusRig {
 public:
  // The state points at focus and the callback captures this, so a rig must stay where it was
  // built and not be copied or moved. state is declared before focus because focus is constructed
  // from it.
  explicit FocusRig(FocusOptions options) : focus(state, options) {
    state.focus = &focus;
    focus.SiteEnded = [this](const std::string&, const std::string& why) { ended = why; };
  }

  LinkList& list() { return state.ExpandLinks(1); }

  // NewSite has to come before the page is read, as it makes the site known on channel 1. The
  // digit '1' of the main page names that same list.
  void FirstPage(const std::vector<Link>& links, int64_t added = 0) {
    const PageRequest first = PageRequest::MainPage('1', std::string(kSite) + "/");
    focus.NewSite(1, first);
    Read(first, links, added);
  }
  // A page has been read: it gave `added` addresses and these links.
  void Read(const PageRequest& page, const std::vector<Link>& links, int64_t added = 0) {
    // Entry i of link_contexts describes entry i of links, so both are pushed in step. The
    // findings go to PageRead first, and only then is each link offered to Admit.
    PageFindings found;
    for (const Link& link : links) {
      found.links.push_back(kSite + link.path);
      found.link_contexts.push_back({link.text, "", "", link.region});
    }
    focus.PageRead(page, found, added);
    // The first page is on channel 0 and gives links of depth 1. A page on the site's own channel
    // gives links one deeper than itself: /kontakt/ at depth 1 files /team/ at depth 2.
    const int64_t depth = page.channel == 0 ? 1 : page.depth + 1;
    for (size_t i = 0; i < found.links.size(); ++i) {
      const std::string& url = found.links[i];
      // Only admitted addresses are remembered. The first page is not among them, and a refused
      // link is offered to Admit again when a later page repeats it.
      if (std::any_of(filed.begin(), filed.end(), [&](const auto& f) { return f == url; })) {
        continue;
      }
      if (!focus.Admit(1, url, &found.link_contexts[i], depth)) continue;
      filed.push_back(url);
      list().Append({url, depth});
    }
  }
  // The next page the channel reads, nothing in flight; its path, or "" when none.
  std::string Next(PageRequest* request = nullptr) {
    // When no page is left the caller's request keeps its old value, so the empty path is the sign
    // to stop.
    const std::optional<PageRequest> next = focus.Next(1, list(), 0);
    if (!next) return {};
    // A site map request is answered right here with a body that is no site map. Tests therefore
    // see "/sitemap.xml" in the order but do not call Read for it.
    if (request != nullptr) *request = *next;
    // A site map that is not there.
    if (focus.ReadIfSitemap(*next, "<html>404</html>")) return next->url.substr(18);
    return next->url.substr(18);
  }

  PageState state;
  FocusCrawl focus;
  // Admitted addresses in the order they were filed, which may differ from the order they are read
  // in.
  std::vector<std::string> filed;
  // The reason given when the site ended; empty as long as SiteEnded has not been called.
  std::string ended;
};

// Two promising pages, two articles and one page of a listing, mixed so that reading them in page
// order would give a different result from reading them by promise.
const std::vector<Link> kHomeLinks = {
    {"/news/garden-coffee/", "Read more"},         {"/news/page/2/", "2"},
    {"/ueber-uns/", "Über uns", LinkRegion::kNav}, {"/news/river-light/", "River light"},
    {"/kontakt/", "Kontakt", LinkRegion::kFooter},
};

TEST(FocusCrawlTest, PromisingPagesComeFirstListingsLast) {
  FocusOptions options;
  // Zero switches off the rule that ends a site after pages without finds, so the loop goes on
  // through the listing.
  options.pages_without_finds = 0;
  FocusRig rig(options);
  rig.FirstPage(kHomeLinks);
  std::vector<std::string> order;
  for (std::string next = rig.Next(); !next.empty(); next = rig.Next()) order.push_back(next);
  EXPECT_EQ(order, (std::vector<std::string>{"/kontakt/", "/ueber-uns/", "/sitemap.xml",
                                             "/news/garden-coffee/", "/news/river-light/",
                                             "/news/page/2/"}));
  // Next has moved past the last item, so no filed link was left unread.
  EXPECT_EQ(rig.list().Next, rig.list().Count());
}

TEST(FocusCrawlTest, ASiteEndsOnceItsPromisingPagesAreReadAndGaveAddresses) {
  FocusRig rig(FocusOptions{});
  rig.FirstPage(kHomeLinks);
  PageRequest contact;
  EXPECT_EQ(rig.Next(&contact), "/kontakt/");
  // Two addresses are found here, and /team/ is filed after the news links. It is still read
  // before them and before the site map, because it is promising.
  rig.Read(contact, {{"/team/", "Team"}}, 2);
  std::vector<std::string> rest;
  for (std::string next = rig.Next(); !next.empty(); next = rig.Next()) rest.push_back(next);
  // The two articles and the listing stay unread: once the promising pages and the site map are
  // through, the addresses found are enough to end the site.
  EXPECT_EQ(rest, (std::vector<std::string>{"/ueber-uns/", "/team/", "/sitemap.xml"}));
  EXPECT_NE(rig.ended.find("gave addresses"), std::string::npos) << rig.ended;
  EXPECT_TRUE(rig.focus.SiteDone(1, rig.list(), 0));
  // An end brought about by finds is not counted as one forced by the budget.
  EXPECT_EQ(rig.focus.SitesEndedByBudget(), 0);
}

TEST(FocusCrawlTest, WithoutFindsASiteEndsAfterItsLastPagesAddedNothingOrItsBudget) {
  std::vector<Link> articles;
  // Two letters keep the 40 paths distinct without digits: i = 0 gives article-aa and i = 27 gives
  // article-bb.
  for (int i = 0; i < 40; ++i)
    articles.push_back(
        {"/a/article-" + std::string(1, 'a' + i % 26) + std::string(1, 'a' + i / 26) + "/",
         "more"});
  // Zero switches a limit off. A budget of 10 leaves 8 articles, as the first page and the site
  // map use up two. A limit of 5 pages without finds leaves 4 articles, so one page before them
  // counts as well. With both set, the one reached first ends the site; with neither, all 40 are
  // read.
  struct Case {
    int64_t budget, barren;
    size_t read;  // pages read past the first page and the site map
    bool by_budget;
  } cases[] = {{0, 5, 4, false}, {10, 0, 8, true}, {10, 20, 8, true}, {0, 0, 40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + " / " + std::to_string(c.barren));
    FocusOptions options;
    options.max_pages_per_site = c.budget;
    options.pages_without_finds = c.barren;
    FocusRig rig(options);
    rig.FirstPage(articles);
    size_t read = 0;
    PageRequest page;
    for (std::string next = rig.Next(&page); !next.empty(); next = rig.Next(&page)) {
      if (next == "/sitemap.xml") continue;
      ++read;
      // No links and no addresses: each article counts as a page that added nothing.
      rig.Read(page, {});
    }
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(rig.focus.SitesEndedByBudget(), c.by_budget ? 1 : 0);
    EXPECT_TRUE(rig.focus.SiteDone(1, rig.list(), 0));
  }
}

TEST(FocusCrawlTest, ASiblingOfAPageWithAddressesIsRaised) {
  FocusOptions options;
  options.pages_without_finds = 0;
  FocusRig rig(options);
  rig.FirstPage({{"/members/anna/", "Anna"}, {"/news/x/", "X"}, {"/members/ben/", "Ben"}});
  // None of the three links is promising, so the site map comes before them all.
  EXPECT_EQ(rig.Next(), "/sitemap.xml");
  PageRequest anna;
  EXPECT_EQ(rig.Next(&anna), "/members/anna/");
  // One address under /members/ lifts the other page of that folder above /news/x/, which was
  // filed earlier and would otherwise be next.
  rig.Read(anna, {}, 1);
  EXPECT_EQ(rig.Next(), "/members/ben/");
}

TEST(FocusCrawlTest, PromisingLinksGoTwoClicksPastTheDepthLimitOthersStop) {
  FocusOptions options;
  // With a limit of 2, a plain link passes at depth 2 and fails at 3, while a contact link passes
  // at 4 and fails at 5.
  options.max_link_depth = 2;
  FocusRig rig(options);
  // An empty first page only makes the site known; Admit is then asked directly and nothing is
  // filed.
  rig.FirstPage({});
  const LinkContext plain{"Garden", "", "", LinkRegion::kBody};
  const LinkContext contact{"Contact", "", "", LinkRegion::kBody};
  EXPECT_TRUE(rig.focus.Admit(1, "https://www.s.test/a/", &plain, 2));
  EXPECT_FALSE(rig.focus.Admit(1, "https://www.s.test/b/", &plain, 3));
  EXPECT_TRUE(rig.focus.Admit(1, "https://www.s.test/c/", &contact, 4));
  EXPECT_FALSE(rig.focus.Admit(1, "https://www.s.test/d/", &contact, 5));
  // Another host is no page of the site.
  EXPECT_FALSE(rig.focus.Admit(1, "https://www.other.test/contact/", &contact, 1));
}

TEST(FocusCrawlTest, TrapsCostAFewRequests) {
  FocusOptions options;
  options.max_link_depth = 5;
  // Budget and barren rule are both off, so neither can hide a trap that is not held back by other
  // means.
  options.max_pages_per_site = 0;
  options.pages_without_finds = 0;
  // An endless calendar: each month links the next.
  {
    // Months count from 0: month(0) ends in 2026-01, month(11) in 2026-12 and month(12) in
    // 2027-01, so the chain has no end.
    const auto month = [](int i) {
      const int m = i % 12 + 1;
      return "/events/calendar/" + std::to_string(2026 + i / 12) + (m < 10 ? "-0" : "-") +
             std::to_string(m) + "/";
    };
    FocusRig rig(options);
    rig.FirstPage({{month(0), "Calendar"}});
    int read = 0;
    PageRequest page;
    for (std::string next = rig.Next(&page); !next.empty(); next = rig.Next(&page)) {
      if (next.find("/calendar/") == std::string::npos) continue;
      ++read;
      // read was raised just before, so month(read) is the month after the one being read.
      rig.Read(page, {{"/", "Home"}, {"/events/", "Events"}, {month(read), "next"}});
    }
    // Five clicks of depth would let five months through, so a result of at most 3 shows that the
    // calendar is cut off before the depth limit.
    EXPECT_LE(read, 3);
  }
  // One listing in every sort order and view.
  {
    FocusRig rig(options);
    std::vector<Link> orders;
    // Four orders times three views make 12 addresses of one page, of which 3 are admitted.
    for (const char* sort : {"price", "name", "date", "rating"}) {
      for (const char* view : {"grid", "list", "table"}) {
        orders.push_back({"/shop/?sort=" + std::string(sort) + "&view=" + view, sort});
      }
    }
    rig.FirstPage(orders);
    EXPECT_EQ(rig.filed.size(), 3U);
  }
}

TEST(FocusCrawlTest, SessionIdsAreNoPartOfAnAddress) {
  // The question mark goes when nothing is left behind it, and other parameters keep their order.
  // A session id in the path is cut while the query stays. Names are compared whole, so "side" is
  // not taken for "sid".
  const std::pair<const char*, const char*> cases[] = {
      {"https://s.test/a/?sid=4f2a", "https://s.test/a/"},
      {"https://s.test/a/?page=2&PHPSESSID=x1&sort=a", "https://s.test/a/?page=2&sort=a"},
      {"https://s.test/a;jsessionid=0A1B?x=1", "https://s.test/a?x=1"},
      {"https://s.test/a/?side=1", "https://s.test/a/?side=1"},
      {"https://s.test/a/", "https://s.test/a/"},
  };
  for (const auto& [link, expected] : cases) EXPECT_EQ(WithoutSessionId(link), expected) << link;
}

// Whole crawls through the real read service and the local test web.
class FocusWebCrawlTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests may rely on a ready rig
  // and a certificate.
  void SetUp() override {
    rig = std::make_unique<testing::CrawlRig>(nullptr, testing::CrawlRig::Time::kReal);
    ASSERT_TRUE(rig->ready_error.empty()) << rig->ready_error;
    const QString ca = rig->web.CaCertificatePath();
    ASSERT_FALSE(ca.isEmpty()) << rig->web.CertificateError().toStdString();
    Settings& s = rig->settings();
    s.Web = WebMode::kToday;
    s.MaxLinkDepth.reset();
    // The generated sites are served over https with certificates of the local test web, which are
    // accepted only if its own authority is trusted.
    s.TrustedCertificates = ca.toStdString();
    // Far above what these sites hold, so the crawl is not cut short by the number of addresses
    // found.
    s.StopNumber = 99999;
    // Comes after the settings are written, so that the values applied are the ones set above.
    rig->app->ApplyFetchOptions();
  }
  bool Found(const QString& address) const {
    const auto rows = rig->Addresses();
    return std::find(rows.begin(), rows.end(), address.toStdString()) != rows.end();
  }
  int RequestsTo(const QString& host) const {
    const QStringList log = rig->web.RequestLog();
    // The host is matched between "://" and "/", so a longer name that merely contains it is not
    // counted. Requests for robots.txt and site maps count too.
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const QString& line) {
      return line.contains("://" + host + "/");
    }));
  }
  std::unique_ptr<testing::CrawlRig> rig;
};

TEST_F(FocusWebCrawlTest, EachPlacementsContactAddressesAreFoundInAFewRequests) {
  fixture::FocusWebOptions options;
  options.sites = 2 * fixture::kContactPlacements;
  options.max_pages = 400;
  const QList<fixture::FocusSite> sites = fixture::InstallFocusWeb(rig->web, options);
  for (const fixture::FocusSite& site : sites) {
    SCOPED_TRACE(site.host.toStdString() + " " +
                 fixture::PlacementName(site.placement).toStdString());
    // One rig serves all sites in turn. Without clearing the end of the previous crawl, the wait
    // below could take it for the end of this one.
    rig->ended.clear();
    rig->Start(site.start.toStdString());
    ASSERT_TRUE(rig->WaitForEnd(90000));
    for (const QString& address : site.contact_addresses) {
      EXPECT_TRUE(Found(address)) << address.toStdString();
    }
    // robots.txt, the site maps and the pages, all of them.
    EXPECT_LE(RequestsTo(site.host), 25);
    EXPECT_LE(rig->web.MaxInFlight(site.host), 2);
  }
}

TEST_F(FocusWebCrawlTest, RobotsTxtRulesEveryFetchSiteMapsAndTheirAddressesIncluded) {
  const QString host = "www.rules.test";
  fixture::Route robots;
  robots.content_type = "text/plain";
  // Of the three site maps named, one may be read, one is forbidden by the rule above it and one
  // lies on another host.
  robots.body =
      "User-agent: *\nDisallow: /private/\nDisallow: /hidden-map.xml\n"
      "Sitemap: https://www.rules.test/map.xml\nSitemap: https://www.rules.test/hidden-map.xml\n"
      "Sitemap: https://www.elsewhere.test/map.xml\n";
  rig->web.SetRoute(host, "/robots.txt", robots);
  rig->web.AddPage(host, "/", "<p>Welcome</p><a href=\"/news/\">News</a>");
  rig->web.AddPage(host, "/news/", "<p>Nothing new</p>");
  fixture::Route map;
  map.content_type = "application/xml";
  // One address is forbidden and one allowed. No page links to the allowed one, so finding its
  // address shows that the site map was used.
  map.body =
      "<urlset><url><loc>https://www.rules.test/private/kontakt/</loc></url>"
      "<url><loc>https://www.rules.test/reach-us/kontakt/</loc></url></urlset>";
  rig->web.SetRoute(host, "/map.xml", map);
  // Only the body changes; the content type is carried over. /secret/ itself is not forbidden, so
  // its address can turn up only if a site map that must not be used is read.
  map.body = "<urlset><url><loc>https://www.rules.test/secret/</loc></url></urlset>";
  rig->web.SetRoute(host, "/hidden-map.xml", map);
  rig->web.AddPage(host, "/private/kontakt/", "<p>hidden@rules.test</p>");
  rig->web.AddPage(host, "/reach-us/kontakt/", "<p>open@rules.test</p>");
  rig->web.AddPage(host, "/secret/", "<p>secret@rules.test</p>");
  rig->web.AddPage("www.elsewhere.test", "/map.xml", map.body);

  rig->Start("https://www.rules.test/");
  ASSERT_TRUE(rig->WaitForEnd(60000));
  EXPECT_TRUE(Found("open@rules.test"));
  EXPECT_FALSE(Found("hidden@rules.test"));
  EXPECT_FALSE(Found("secret@rules.test"));
  const QStringList log = rig->web.RequestLog();
  EXPECT_TRUE(log.contains("GET https://www.rules.test/map.xml"));
  // The last entry is the usual place of a site map, which is not tried when robots.txt names
  // others.
  for (const char* never :
       {"GET https://www.rules.test/private/kontakt/", "GET https://www.rules.test/hidden-map.xml",
        "GET https://www.elsewhere.test/map.xml", "GET https://www.rules.test/sitemap.xml"}) {
    EXPECT_FALSE(log.contains(never)) << never;
  }
}

TEST_F(FocusWebCrawlTest, ABrokenSiteMapIsSkippedWithANote) {
  const QString host = "www.broken.test";
  rig->web.AddPage(host, "/", "<p>Welcome</p>");
  fixture::Route map;
  map.content_type = "application/xml";
  // The one loc is complete, but url and urlset are never closed. No page links to /kontakt/, so
  // the missing address below shows that nothing was taken from the broken map.
  map.body = "<urlset><url><loc>https://www.broken.test/kontakt/</loc>";
  rig->web.SetRoute(host, "/sitemap.xml", map);
  rig->web.AddPage(host, "/kontakt/", "<p>info@broken.test</p>");
  rig->Start("https://www.broken.test/");
  ASSERT_TRUE(rig->WaitForEnd(60000));
  EXPECT_TRUE(
      rig->Panel1Said("www.broken.test: the site map https://www.broken.test/sitemap.xml "
                      "is skipped: it ends before its last element"));
  EXPECT_FALSE(Found("info@broken.test"));
}

}  // namespace
}  // namespace tolvane
