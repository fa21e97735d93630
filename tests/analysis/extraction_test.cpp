/*
 * Runs ExtractAddress over small HTML strings and compares the rows left in a PageState, the
 * lines, panels and saves noted by a recording sink, and the address counters. The fixture keeps
 * one state, filter set, settings object and sink for a whole test, so successive Extract calls
 * behave like successive pages of one crawl. Tests that need unrelated pages assign a fresh
 * PageState between cases.
 */
#include "analysis/extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_sink.h"

namespace tolvane {
namespace {

struct Row {
  std::string address;
  bool marked;
  bool operator==(const Row&) const = default;
};

// Lets a failed comparison print rows as readable text; it has to share Row's namespace so that
// the test library finds it by argument lookup.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.address << (row.marked ? " (marked)" : "");
}

class Extraction : public ::testing::Test {
 protected:
  Extraction() { filters.Compile(); }

  void Extract(const std::string& html, const std::string& url = "http://www.flowers.test/") {
    ExtractAddress(html, url, state, filters, settings, sink);
  }
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (const AddressItem& item : state.Addresses.Rows())
      rows.push_back({item.Address, item.Marked});
    return rows;
  }

  PageState state;
  FilterSet filters;
  ScanSettings settings;
  RecordingSink sink;
};

struct PageCase {
  const char* what;
  std::string html;
  std::vector<Row> rows;
};

TEST_F(Extraction, TakesTheAddressesOfOnePage) {
  const std::vector<PageCase> cases = {
      {"a mailto anchor with its address as text gives one row",
       R"(<p><a href="mailto:info@flowers.test">info@flowers.test</a></p>)",
       {{"info@flowers.test", false}}},
      {"a lone in-tag address is marked",
       R"(<form><input type="text" value="sales@flowers.test"></form>)",
       {{"sales@flowers.test", true}}},
      {"two in-tag addresses are not marked",
       R"(<input value="a@flowers.test"><input value="b@flowers.test">)",
       {{"a@flowers.test", false}, {"b@flowers.test", false}}},
      {"only the first address of a text run",
       "<p>a@flowers.test or b@flowers.test</p>",
       {{"a@flowers.test", false}}},
      {"only the first address of a tag",
       R"(<input value="a@flowers.test b@flowers.test">)",
       {{"a@flowers.test", true}}},
      {"text and anchor addresses come before in-tag ones",
       R"(<input value="t@flowers.test"><p>p@flowers.test</p>)",
       {{"p@flowers.test", false}, {"t@flowers.test", true}}},
      {"an in-tag address also in the text counts as text",
       R"(<input value="a@flowers.test"><p>A@Flowers.test</p><input value="b@flowers.test">)",
       {{"A@Flowers.test", false}, {"b@flowers.test", true}}},
      {"a mailto anchor in capitals",
       R"(<A HREF="MAILTO:BOB@FLOWERS.TEST">mail</A>)",
       {{"BOB@FLOWERS.TEST", false}}},
      {"a mailto text outside an anchor is an in-tag address",
       R"(<link rel="x" href="mailto:x@flowers.test">)",
       {{"x@flowers.test", true}}},
      {"a retina image name is address-shaped",
       R"(<img src="/img/logo@2x.png">)",
       {{"logo@2x.png", true}}},
      {"no address", "<p>write to us</p>", {}},
  };
  for (const auto& c : cases) {
    state = PageState();
    Extract(c.html);
    EXPECT_EQ(Rows(), c.rows) << c.what;
  }
}

TEST_F(Extraction, RowsCarryPageTitleAndAreShownAndCounted) {
  Extract("<title>Flower &amp; Shop</title><p>a@flowers.test</p><input value=\"b@flowers.test\">",
          "http://www.flowers.test/contact.html");
  // Row numbers given to the sink start at 1, while the vector and state.Addresses are indexed
  // from 0. The text address is row 1 and the in-tag address row 2; the latter is marked because
  // it is the page's only in-tag address, even though the text held one too.
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0].first, 1);
  EXPECT_EQ(sink.lines[1].first, 2);
  const AddressItem& row = sink.lines[1].second;
  EXPECT_EQ(row.URL, "http://www.flowers.test/contact.html");
  EXPECT_EQ(row.Address, "b@flowers.test");
  EXPECT_EQ(row.Title, "Flower & Shop");
  EXPECT_TRUE(row.Marked);
  EXPECT_EQ(state.AddressCount, 2);
  EXPECT_EQ(sink.panels[2], "2 Address");

  // The third address comes from a page without a title and must not inherit "Flower & Shop" from
  // the page before.
  Extract("<p>c@flowers.test</p>");
  EXPECT_EQ(state.Addresses[2].Title, "");
}

TEST_F(Extraction, AnAddressSeenOnAnEarlierPageInAnyCaseIsNotAddedAgain) {
  Extract("<p>Info@Flowers.test</p>");
  Extract("<p>info@flowers.TEST</p><p>new@flowers.test</p>");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"Info@Flowers.test", false}, {"new@flowers.test", false}}));
}

TEST_F(Extraction, StopNumberOneAddsTheFirstAddressAndSetsTheStop) {
  settings.StopNumber = 1;
  // Three addresses could be taken. The first is still added and shown, then the limit of 1 is
  // reached and the other two are dropped.
  Extract("<p>a@flowers.test</p><p>b@flowers.test</p><input value=\"c@flowers.test\">");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"a@flowers.test", false}}));
  EXPECT_TRUE(state.StopExtract);
  EXPECT_EQ(sink.panels[2], "1 Address");
}

TEST_F(Extraction, SavesEverySaveIntervalNewAddressesOfTheCrawl) {
  struct SaveCase {
    int save;
    int64_t already;  // addresses found before the crawl started
    int addresses;
    // Numbers of shown lines at which a save is due. Going by the cases, Save 0 saves every 30 new
    // addresses, 1 every 50 and 2 every 100.
    std::vector<size_t> saves_after;
  };
  const std::vector<SaveCase> cases = {
      {0, 0, 95, {30, 60, 90}},
      {1, 0, 120, {50, 100}},
      {2, 0, 210, {100, 200}},
      {0, 7, 35, {30}},
  };
  for (const auto& c : cases) {
    state = PageState();
    sink = RecordingSink();
    settings.Save = c.save;
    // Both counters start at 7, so only the difference between them drives the saves: the save
    // comes after 30 new lines, at a total of 37, and not after 23, when the total passes 30.
    state.AddressCount = c.already;
    state.StartAddressCount = c.already;
    // One new address per page, so the number of pages equals the number of lines shown.
    for (int i = 0; i < c.addresses; ++i) Extract("<p>n" + std::to_string(i) + "@flowers.test</p>");
    EXPECT_EQ(sink.saves_after_lines, c.saves_after) << "Save " << c.save;
  }
}

}  // namespace
}  // namespace tolvane
