/*
 * Checks the tables that keep the crawl from taking a link, site or address twice, and how the
 * root of a site is cut from an address. The link list's index is compared with a plain scan of
 * its items over random links. The address table is asked in other letter case and in the other
 * spelling of a domain. Both tables must be empty after Clear.
 */
#include <gtest/gtest.h>

#include <random>

#include "analysis/site_root.h"
#include "crawl/page_state.h"

namespace tolvane {
namespace {

// The index must answer exactly as the linear scans over the items would, through growth
// and after a clear.
TEST(LinkListTest, IndexAnswersAsTheLinearScans) {
  // 16000 possible links for 3000 draws a round give both new links and repeats.
  std::mt19937 rng(7);
  LinkList list(true);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const std::string link = "http://" + std::string(rng() % 2 ? "WWW" : "www") + ".s" +
                               std::to_string(rng() % 40) + ".test/p" + std::to_string(rng() % 200);
      bool linear = false;
      bool linear_root = false;
      const std::string root = SiteRootOf(link);
      for (int64_t j = 0; j < list.Count(); ++j) {
        linear = linear || list[j].Link == link;
        linear_root = linear_root || SiteRootOf(list[j].Link) == root;
      }
      ASSERT_EQ(list.ContainsLink(link), linear) << link;
      ASSERT_EQ(list.ContainsRoot(root), linear_root) << root;
      if (!linear) list.Append({link, 1});
    }
    // Moved off zero so that the reset by Clear can be seen.
    list.Next = list.Count() / 2;
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Next, 0);
    EXPECT_FALSE(list.ContainsLink("http://www.s1.test/p1"));
  }
}

TEST(AddressTableTest, DuplicateTestIgnoresLetterCase) {
  AddressTable table;
  table.Append({"http://a.test/", "Info@Flowers.test", "", false});
  EXPECT_TRUE(table.ContainsAddress("info@flowers.TEST"));
  EXPECT_FALSE(table.ContainsAddress("info@flowers.tes"));
  // One address whichever way its domain is written.
  table.Append({"http://b.test/", "a@bäcker.test", "", false});
  EXPECT_TRUE(table.ContainsAddress("A@xn--bcker-gra.test"));
  table.Clear();
  EXPECT_FALSE(table.ContainsAddress("info@flowers.test"));
}

TEST(SiteRootTest, Cases) {
  struct Case {
    const char* address;
    const char* root;
    const char* changed_to;
  } cases[] = {
      {"http://www.a.test/x/y.html", "http://www.a.test", "http://www.a.test/x/y.html"},
      {"HTTP://WWW.A.test/", "http://WWW.A.test", "HTTP://WWW.A.test/"},
      {"www.a.test/x", "http://www.a.test", "http://www.a.test/x"},
      {"http://", "http:/", "http://"},
      {"", "http:/", "http://"},
  };
  for (const Case& c : cases) {
    std::string address = c.address;
    EXPECT_EQ(GetSiteRoot(address), c.root) << c.address;
    EXPECT_EQ(address, c.changed_to) << c.address;
  }
}

}  // namespace
}  // namespace tolvane
