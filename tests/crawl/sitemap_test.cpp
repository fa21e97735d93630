// Reading site maps: plain and gzip files, index files, the protocol's limits, other hosts'
// addresses, files that are no site map; and the Sitemap lines of robots.txt.
#include "crawl/sitemap.h"

#include <gtest/gtest.h>

#include "crawl/robots.h"
#include "tests/fixtureweb/focus_web.h"

namespace tolvane {
namespace {

// Feeds small hand-made files to the site map reader and the robots.txt parser and checks what
// they return. The helpers wrap entries in a urlset and pack text as gzip, so that one text can be
// read in both forms. ReadSitemap gets the bytes and the site's host; its result separates the
// site's own addresses, a count of foreign ones, a flag for index files, a flag for input cut at a
// limit, and a problem text that stays empty when the file was usable.
std::string UrlSet(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n" +
         entries + "</urlset>\n";
}

// The packed bytes may contain zeros; both conversions go by length, so none are lost on the way
// back to std::string.
std::string Gzip(const std::string& text) {
  const QByteArray packed = fixture::GzipStored(QByteArray::fromStdString(text));
  return packed.toStdString();
}

TEST(SitemapTest, KeepsTheSitesOwnPagesInEitherSchemeAndLeavesOtherHostsOut) {
  // Two of the five entries are kept. The subdomain shop.s.test, the other site and the mailto
  // address make up the three foreign ones, so the host must match exactly. The second entry also
  // checks that blanks around an address are removed and &amp; becomes &.
  const std::string plain = UrlSet(
      "<url><loc>https://www.s.test/kontakt/</loc><lastmod>2026-01-01</lastmod></url>\n"
      "<url><loc> http://www.s.test/a?x=1&amp;y=2 </loc></url>\n"
      "<url><loc>https://shop.s.test/kontakt/</loc></url>\n"
      "<url><loc>https://www.other.test/</loc></url>\n"
      "<url><loc>mailto:info@s.test</loc></url>\n");
  for (const std::string& bytes : {plain, Gzip(plain)}) {
    const Sitemap map = ReadSitemap(bytes, "www.s.test");
    EXPECT_TRUE(map.problem.empty()) << map.problem;
    EXPECT_FALSE(map.index);
    EXPECT_FALSE(map.cut);
    EXPECT_EQ(map.addresses, (std::vector<std::string>{"https://www.s.test/kontakt/",
                                                       "http://www.s.test/a?x=1&y=2"}));
    EXPECT_EQ(map.foreign, 3U);
  }
}

TEST(SitemapTest, AnIndexNamesFurtherSiteMaps) {
  const std::string index =
      "<?xml version=\"1.0\"?>\n<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/"
      "sitemap/0.9\">\n<sitemap><loc>https://www.s.test/page-sitemap.xml.gz</loc></sitemap>\n"
      "<sitemap><loc>https://cdn.other.test/post-sitemap.xml</loc></sitemap>\n"
      "</sitemapindex>\n";
  const Sitemap map = ReadSitemap(Gzip(index), "www.s.test");
  EXPECT_TRUE(map.problem.empty()) << map.problem;
  EXPECT_TRUE(map.index);
  EXPECT_EQ(map.addresses, std::vector<std::string>{"https://www.s.test/page-sitemap.xml.gz"});
  EXPECT_EQ(map.foreign, 1U);
}

TEST(SitemapTest, APlainListOfAddressesIsASiteMapToo) {
  // Lines may end in CRLF or LF, and the blank line between the two addresses yields no entry.
  const Sitemap map =
      ReadSitemap("https://www.s.test/a\r\n\r\nhttps://www.s.test/b\n", "www.s.test");
  EXPECT_TRUE(map.problem.empty());
  EXPECT_EQ(map.addresses.size(), 2U);
}

TEST(SitemapTest, NoMoreThanFiftyThousandAddressesOrFiftyMegabytesAreRead) {
  std::string many;
  // The <= makes one entry too many: p0 to p50000 are 50001, so p49999 is the last one kept and
  // cut is set.
  for (size_t i = 0; i <= kSitemapMaxAddresses; ++i) {
    many += "<url><loc>https://www.s.test/p" + std::to_string(i) + "</loc></url>\n";
  }
  const Sitemap counted = ReadSitemap(UrlSet(many), "www.s.test");
  EXPECT_TRUE(counted.problem.empty());
  EXPECT_TRUE(counted.cut);
  EXPECT_EQ(counted.addresses.size(), kSitemapMaxAddresses);
  EXPECT_EQ(counted.addresses.back(), "https://www.s.test/p49999");

  // Past 50 MB nothing is read, and a file cut there is still the site's list.
  std::string large = UrlSet("<url><loc>https://www.s.test/first</loc></url>\n<!--" +
                             std::string(kSitemapMaxBytes, ' ') +
                             "--><url><loc>https://www.s.test/beyond</loc></url>\n");
  // The XML comment alone is as long as the byte limit, so the second address lies past it however
  // long the head is, while the first lies well before it.
  for (const std::string& bytes : {large, Gzip(large)}) {
    const Sitemap map = ReadSitemap(bytes, "www.s.test");
    EXPECT_TRUE(map.problem.empty()) << map.problem;
    EXPECT_TRUE(map.cut);
    EXPECT_EQ(map.addresses, std::vector<std::string>{"https://www.s.test/first"});
  }
}

TEST(SitemapTest, AFileThatIsNoSiteMapIsSkippedWithWhy) {
  std::string broken_gzip = Gzip(UrlSet("<url><loc>https://www.s.test/a</loc></url>\n"));
  // A gzip file ends in an 8-byte trailer, so removing 12 bytes also takes the last 4 of the
  // packed data.
  broken_gzip.resize(broken_gzip.size() - 12);
  const std::string cases[] = {
      "<!DOCTYPE html><html><body>Not found</body></html>",
      UrlSet("<url><loc>https://www.s.test/a</loc></url>\n").substr(0, 120),  // cut short
      broken_gzip,
      std::string("\x1f\x8b\x08\x00garbage", 12),
      "",
  };
  for (const std::string& bytes : cases) {
    const Sitemap map = ReadSitemap(bytes, "www.s.test");
    EXPECT_FALSE(map.problem.empty()) << bytes.substr(0, 40);
    // Unlike a file cut at the size limit, a damaged one gives up no addresses at all, not even
    // those that could be read before the damage.
    EXPECT_TRUE(map.addresses.empty());
  }
}

TEST(SitemapTest, RobotsTxtNamesItsSiteMapsOutsideItsGroups) {
  // The second line has a lower-case name, no space after the colon and a trailing comment, and
  // still counts; the last one has no value and adds nothing.
  const RobotsRules rules = ParseRobots(
      "User-agent: *\nDisallow: /private/\nSitemap: https://www.s.test/map.xml\n"
      "sitemap:https://www.s.test/news.xml # news\nUser-agent: other\nDisallow: /\n"
      "Sitemap:\n");
  EXPECT_EQ(rules.Sitemaps(), (std::vector<std::string>{"https://www.s.test/map.xml",
                                                        "https://www.s.test/news.xml"}));
  // A Sitemap line neither ends the group before it nor starts one.
  EXPECT_FALSE(rules.Allowed("/private/a"));
  // Would fail if the other agent's "Disallow: /" were taken into the * group.
  EXPECT_TRUE(rules.Allowed("/public"));
}

}  // namespace
}  // namespace tolvane
