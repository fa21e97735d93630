// Reading a page into the crawl: the scan's findings merged into the results and link lists,
// with the status texts, saves and stops that go with them; and result pages read into
// MainLinks.
#include "crawl/page_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "filters/filter_set.h"
#include "search/search_profile.h"
#include "support/recording_sink.h"

namespace tolvane {
namespace {

// The site root without a slash at the end; keys, pages and expected links are built by appending
// a path to it.
const std::string R = "http://www.flowers.test";

class Scanner : public ::testing::Test {
 protected:
  // The filters must be compiled before a page is read. A test that changes the word lists has to
  // call Compile again, or the old words stay in force.
  Scanner() { filters.Compile(); }

  // A key is a letter, a digit and the address. After M the digit names the list that links of the
  // same site go to; after a channel's letter it is the depth of the page. False means that the
  // key names no page to scan, or that the scan was stopped.
  bool Parse(const std::string& html, const std::string& key) {
    const std::optional<PageRequest> page = PageRequest::FromKey(key);
    return page && ReadPage(html, *page, state, filters, settings, sink);
  }
  std::vector<std::string> Links(int list) const { return LinksOf(state.lists[list]); }

  PageState state;
  FilterSet filters;
  ScanSettings settings;
  RecordingSink sink;
};

TEST_F(Scanner, APageWithoutTagsShowsStartAndEndAndCountsTheScan) {
  EXPECT_TRUE(Parse("just text, no tags", "M1" + R + "/a.html"));
  EXPECT_EQ(sink.PanelTexts(1),
            (std::vector<std::string>{"Parsing data ...", "Completed analysis ..."}));
  EXPECT_EQ(sink.panels[3], "Scan 1");
  // The page above was scan 1, so this loop ends at 17. An empty page counts as a scan too.
  for (int i = 2; i <= 17; ++i) Parse("", "M1" + R + "/a.html");
  EXPECT_EQ(sink.panels[3], "Scan 17");
  EXPECT_EQ(state.ScanCount, 17);
}

struct WalkCase {
  const char* what;
  std::string html;
  std::vector<std::string> filed;  // Expand1Links after a main-channel scan of R/a/b.html
};

TEST_F(Scanner, WalksAnchorsAndFrames) {
  // The page is /a/b.html, so "x.html" becomes /a/x.html while "/x.html" starts at the root. In
  // the case of the missing </a, the second anchor is never closed: it and the frame after it are
  // lost, and only 1.html is filed.
  const std::vector<WalkCase> cases = {
      {"anchor", R"(<a href="x.html">x</a>)", {R + "/a/x.html"}},
      {"capital anchor", R"(<A HREF="/x.html">x</A>)", {R + "/x.html"}},
      {"an anchor name followed by &nbsp;", R"(<a&nbsp;href="x.html">x</a>)", {R + "/a/x.html"}},
      {"images are skipped in any case",
       R"(<a href="p.JPG">p</a><a href="q.JPEG">q</a><a href="r.Mp3">r</a>)",
       {}},
      {"a query after the ending is followed",
       R"(<a href="p.jpg?x=1">p</a>)",
       {R + "/a/p.jpg?x=1"}},
      {"frame sources are followed, images too",
       R"(<frameset><frame src="menu.gif"><frame src='main.html'></frameset>)",
       {R + "/a/menu.gif", R + "/a/main.html"}},
      {"iframes, areas and links are not followed",
       R"(<iframe src="i.html"></iframe><area href="m.html"><link href="s.html"><a href="x.html">x</a>)",
       {R + "/a/x.html"}},
      {"an anchor name followed by a line break is no anchor", "<a\nhref=\"n.html\">n</a>", {}},
      {"a missing </a ends the walk",
       R"(<a href="1.html">one</a><a href="2.html">two<frame src="3.html">)",
       {R + "/a/1.html"}},
      {"blank tags are passed over", R"(<   ><><a href="x.html">x</a>)", {R + "/a/x.html"}},
      {"a < inside a tag belongs to the tag",
       R"(<b <a href="no.html">x</a><a href="x.html">y</a>)",
       {R + "/a/x.html"}},
      {"scripts, mail links and fragments file nothing",
       R"html(<a href="javascript:go()">j</a><a href="mailto:a@b.test">m</a><a href="#top">t</a>)html",
       {}},
      {"the same link twice is filed once",
       R"(<a href="x.html">1</a><a href="x.html">2</a>)",
       {R + "/a/x.html"}},
  };
  for (const auto& c : cases) {
    // Links of an earlier case would otherwise count as already filed, and its texts would still
    // stand in the panel.
    state = PageState();
    sink = RecordingSink();
    EXPECT_TRUE(Parse(c.html, "M1" + R + "/a/b.html")) << c.what;
    EXPECT_EQ(Links(1), c.filed) << c.what;
    // The closing text appears even where the walk ended early for want of a closing anchor.
    EXPECT_EQ(sink.panels[1], "Completed analysis ...") << c.what;
  }
}

TEST_F(Scanner, MainKeyDigitNamesTheList) {
  // Digit 0 stands for list 10, as a single digit cannot write it. The link to another site
  // ignores the digit and goes to list 0, without its slash.
  Parse(R"(<a href="x.html">x</a><a href="http://www.other.test/">o</a>)", "M0" + R + "/a/b.html");
  EXPECT_EQ(Links(10), std::vector<std::string>{R + "/a/x.html"});
  EXPECT_EQ(state.ExpandLinks(10)[0].LinkDepth, 1);
  EXPECT_EQ(Links(0), std::vector<std::string>{"http://www.other.test"});
}

TEST_F(Scanner, ExpansionPagesAtTheDepthLimitGiveAddressesOnly) {
  // X1 is a page of channel one at depth 1, which is the limit under the default settings: the
  // address counts, but the link is not filed.
  EXPECT_TRUE(Parse(R"(<p>a@flowers.test</p><a href="x.html">x</a>)", "X1" + R + "/a/b.html"));
  EXPECT_EQ(state.AddressCount, 1);
  // Such a page also leaves the status panel alone, with neither a start nor an end text.
  EXPECT_TRUE(sink.PanelTexts(1).empty());
  for (int list = 0; list < kChannelCount; ++list) EXPECT_EQ(state.lists[list].Count(), 0);
}

TEST_F(Scanner, ExpansionPagesBelowTheDepthLimitFileInTheirOwnList) {
  const std::vector<std::tuple<std::string, int, std::string, std::string>> channels = {
      {"X", 1, "Parsing Channel One data ...", "Completed Channel One analysis ..."},
      {"Z", 3, "Parsing Channel Three data ...", "Completed Channel Three analysis ..."},
      {"P", 6, "Parsing Channel Six data ...", "Completed Channel Six analysis ..."},
      {"Q", 7, "Parsing Channel Seven data ...", "Completed Channel Seven analysis ..."},
      {"T", 10, "Parsing Channel Ten data ...", "Completed Channel Ten analysis ..."},
  };
  for (const auto& [letter, list, start, end] : channels) {
    state = PageState();
    sink = RecordingSink();
    // Depth 0 is below the limit, so the link is filed one deeper, at depth 1, in the list that
    // belongs to the channel's letter.
    EXPECT_TRUE(Parse(R"(<a href="x.html">x</a>)", letter + "0" + R + "/a/b.html"));
    EXPECT_EQ(Links(list), std::vector<std::string>{R + "/a/x.html"}) << letter;
    EXPECT_EQ(state.ExpandLinks(list)[0].LinkDepth, 1) << letter;
    EXPECT_EQ(sink.PanelTexts(1), (std::vector<std::string>{start, end})) << letter;
  }
}

TEST_F(Scanner, AStopDuringExtractionEndsTheWalkAtTheFirstTag) {
  settings.StopNumber = 1;
  // Addresses are extracted before the links are walked. The first address reaches the stop
  // number, so the walk gives up at its first tag: no link is filed and the closing text is
  // missing.
  EXPECT_FALSE(Parse(R"(<p>a@flowers.test</p><a href="x.html">x</a>)", "M1" + R + "/a/b.html"));
  EXPECT_TRUE(state.StopExtract);
  EXPECT_EQ(state.AddressCount, 1);
  EXPECT_EQ(sink.PanelTexts(1), std::vector<std::string>{"Parsing data ..."});
  EXPECT_TRUE(Links(1).empty());

  // A page without a whole tag gives the walk nothing to stop at: it ends as usual.
  state = PageState();
  sink = RecordingSink();
  // The address stands between > and <, which is enough to extract it, but no < is ever closed.
  // StopNumber is still 1, so the stop is set although the page reads to its end.
  EXPECT_TRUE(Parse("text >a@flowers.test< more", "M1" + R + "/a/b.html"));
  EXPECT_TRUE(state.StopExtract);
  EXPECT_EQ(sink.PanelTexts(1),
            (std::vector<std::string>{"Parsing data ...", "Completed analysis ..."}));
}

TEST_F(Scanner, OtherKeyLettersAreNotScanned) {
  for (const std::string& key : {"G" + R + "/search", "U" + R + "/upgrade.htm", std::string()}) {
    EXPECT_FALSE(Parse("<p>a@flowers.test</p>", key));
  }
  // Such keys are turned away before the scan is counted or an address is read.
  EXPECT_EQ(state.ScanCount, 0);
  EXPECT_EQ(state.AddressCount, 0);
}

TEST_F(Scanner, AnInvalidFilterWordNoLongerCostsThePageItsLinks) {
  filters.RemoveWords = {"sa(les", "info"};
  filters.Compile();
  settings.RemoveFilter = 1;
  EXPECT_TRUE(Parse(R"(<p>info@flowers.test</p><p>bob@flowers.test</p><a href="x.html">x</a>)",
                    "M1" + R + "/a/b.html"));
  EXPECT_EQ(state.AddressCount, 1);
  EXPECT_EQ(Links(1), std::vector<std::string>{R + "/a/x.html"});
  // The message about the bad word comes last, after the closing text, so it is what remains in
  // the panel.
  EXPECT_EQ(sink.PanelTexts(1).back(), filters.InvalidWordsMessage());
}

TEST_F(Scanner, AnInvalidWordIsNamedWhenItJudgedAnAddressAndAgainAfterTheWalk) {
  // The remove list takes out the only address, so the extract list with its bad word is not
  // consulted on this page.
  filters.RemoveWords = {"flowers"};
  filters.ExtractWords = {"x[y"};
  filters.Compile();
  settings.RemoveFilter = 1;
  settings.ExtractFilter = 1;
  const std::string message = filters.InvalidWordsMessage();
  const std::string html = R"(<p>info@flowers.test</p><a href="x.html">x</a>)";
  // Every address is removed before the extract list is asked: its bad word is named only
  // once the page is done, and a page that ends at the depth limit leaves nothing named.
  Parse(html, "M1" + R + "/a/b.html");
  EXPECT_EQ(sink.PanelTexts(1),
            (std::vector<std::string>{"Parsing data ...", "Completed analysis ...", message}));
  // Only the sink is renewed. The state keeps its scan count, which is why the third page below
  // reports "Scan 3".
  sink = RecordingSink();
  Parse(html, "X1" + R + "/a/b.html");
  EXPECT_TRUE(sink.PanelTexts(1).empty());

  // A word that judged an address is named at once, before the page's rows.
  filters.RemoveWords = {"sa(les"};
  filters.Compile();
  sink = RecordingSink();
  Parse("<p>bob@x.test</p>", "X1" + R + "/a/b.html");
  EXPECT_EQ(sink.PanelTexts(1), std::vector<std::string>{filters.InvalidWordsMessage()});
  // The history holds panel number and text in the order they were set: first the scan count in
  // panel 3, then the message in panel 1.
  EXPECT_EQ(sink.history.front(), (std::pair<int, std::string>{3, "Scan 3"}));
  EXPECT_EQ(sink.history[1].first, 1);
  EXPECT_EQ(state.AddressCount, 0);  // the extract list holds no usable word
}

// One result as the classic result page writes it: a heading of class r around the link. The
// parser goes by that class, so the case with class t files nothing.
std::string Result(const std::string& href) {
  return R"(<h3 class="r"><a href=")" + href + R"(" class="l">Result</a></h3><p>snippet</p>)";
}

TEST(ResultParser, FilesOneNewSitePerResult) {
  struct ResultCase {
    const char* what;
    std::vector<std::string> already;
    std::string html;
    std::vector<std::string> main_links;  // after the page
  };
  // The first result of each site is kept and later ones are dropped, even with another site in
  // between. The engine's name rules a link out wherever it stands, also in a query such as
  // ?u=search.test.
  const std::vector<ResultCase> cases = {
      {"three pages of one site and one of another",
       {},
       Result("http://www.a.test/1.html") + Result("http://www.a.test/2.html") +
           Result("http://www.b.test/x.html") + Result("http://www.a.test/3.html"),
       {"http://www.a.test/1.html", "http://www.b.test/x.html"}},
      {"the engine's own pages are not filed",
       {},
       Result("http://www.search.test/help") + Result("http://x.test/?u=search.test"),
       {}},
      {"a trailing slash is dropped", {}, Result("http://www.a.test/"), {"http://www.a.test"}},
      {"sites already listed are not filed again",
       {"http://www.a.test/start.html", "http://www.b.test"},
       Result("http://www.a.test/") + Result("http://www.b.test/x.html"),
       {"http://www.a.test/start.html", "http://www.b.test"}},
      {"a link without a scheme gains it",
       {},
       Result("www.c.test/page.html"),
       {"http://www.c.test/page.html"}},
      {"a heading class without r is no result",
       {},
       R"(<h3 class="t"><a href="http://www.a.test/">A</a></h3>)",
       {}},
      {"HREF in capitals: the link starts after it",
       {},
       R"(<h3 class="r"><a HREF="http://www.d.test/d.html">D</a></h3>)",
       {"http://www.d.test/d.html"}},
      {"no results", {}, "<html><body>nothing found</body></html>", {}},
  };
  for (const auto& c : cases) {
    PageState state;
    for (const std::string& link : c.already) state.MainLinks().Append({link, 1});
    // A page without results is still a page that was read, so the answer is true in that case
    // too.
    EXPECT_TRUE(ReadResultPage(c.html, ClassicSearch(), state.MainLinks()));
    EXPECT_EQ(LinksOf(state.MainLinks()), c.main_links) << c.what;
    for (int64_t i = 0; i < state.MainLinks().Count(); ++i) {
      // Sites from results start at depth 1, like the entries that were listed before.
      EXPECT_EQ(state.MainLinks()[i].LinkDepth, 1);
    }
    EXPECT_EQ(state.AddressCount, 0) << c.what;
  }
}

TEST(ResultParser, KeepsFilingPast32767Sites) {
  PageState state;
  // More entries than a signed 16-bit number can count, so a narrow counter or index would fail
  // here.
  for (int i = 0; i < 40000; ++i) {
    state.MainLinks().Append({"http://www.site" + std::to_string(i) + ".test", 1});
  }
  EXPECT_TRUE(ReadResultPage(
      Result("http://www.site39999.test/again.html") + Result("http://www.new.test/"),
      ClassicSearch(), state.MainLinks()));
  // site39999 is the last of the 40000 entries and must still be recognised as listed. Only the
  // new site is added, at index 40000.
  ASSERT_EQ(state.MainLinks().Count(), 40001);
  EXPECT_EQ(state.MainLinks()[40000].Link, "http://www.new.test");
}

// ---------------------------------------------------------------------------------------------
// The results

struct Row {
  std::string address;
  // Set for an address taken from an input's value, and not for one that stands in the page's
  // text.
  bool marked;
  // Lets whole vectors of rows be compared in one expectation.
  bool operator==(const Row&) const = default;
};

// Found by the test library when a comparison fails, so that rows are printed readably and not as
// bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << row.address << (row.marked ? " (marked)" : "");
}

class Extraction : public ::testing::Test {
 protected:
  Extraction() { filters.Compile(); }

  // An expansion page at the depth limit: its addresses are read, its links are not.
  void Extract(const std::string& html, const std::string& url = "http://www.flowers.test/") {
    ReadPage(html, PageRequest::ExpandPage(1, 1, url), state, filters, settings, sink);
  }
  // Reduces the table to address and mark, so tests that do not care about page and title need not
  // spell them out.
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

TEST_F(Extraction, RowsCarryPageTitleAndAreShownAndCounted) {
  Extract("<title>Flower &amp; Shop</title><p>a@flowers.test</p><input value=\"b@flowers.test\">",
          "http://www.flowers.test/contact.html");
  // Lines reach the sink numbered from 1, while the table itself is indexed from 0.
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

  // A page without a title gives an empty one; the title of the page before must not carry over.
  Extract("<p>c@flowers.test</p>");
  EXPECT_EQ(state.Addresses[2].Title, "");
}

TEST_F(Extraction, AnAddressSeenOnAnEarlierPageInAnyCaseIsNotAddedAgain) {
  Extract("<p>Info@Flowers.test</p>");
  // The first spelling found is the one that stays in the table; the later one is only recognised
  // as a duplicate.
  Extract("<p>info@flowers.TEST</p><p>new@flowers.test</p>");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"Info@Flowers.test", false}, {"new@flowers.test", false}}));
}

TEST_F(Extraction, StopNumberOneAddsTheFirstAddressAndSetsTheStop) {
  settings.StopNumber = 1;
  // Three addresses from two places on one page: the stop takes effect within the page, not only
  // after it.
  Extract("<p>a@flowers.test</p><p>b@flowers.test</p><input value=\"c@flowers.test\">");
  EXPECT_EQ(Rows(), (std::vector<Row>{{"a@flowers.test", false}}));
  EXPECT_TRUE(state.StopExtract);
  EXPECT_EQ(sink.panels[2], "1 Address");
}

TEST_F(Extraction, SavesEverySaveIntervalNewAddressesOfTheCrawl) {
  struct SaveCase {
    // Selects the interval: 0 saves after every 30 new addresses, 1 after every 50 and 2 after
    // every 100.
    int save;
    // The interval counts from the start of the crawl. With 7 found before, the save comes at a
    // total of 37, after 30 new ones, and not at a total of 30.
    int64_t already;  // addresses found before the crawl started
    int addresses;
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
    state.AddressCount = c.already;
    state.StartAddressCount = c.already;
    // Each page brings one new address, so every multiple of the interval is met exactly.
    for (int i = 0; i < c.addresses; ++i) Extract("<p>n" + std::to_string(i) + "@flowers.test</p>");
    // The sink notes how many lines it had received at each save. It is new for every case, so the
    // addresses found before are not part of that number.
    EXPECT_EQ(sink.saves_after_lines, c.saves_after) << "Save " << c.save;
  }
}

// ---------------------------------------------------------------------------------------------
// Filing links

const std::string Page = R + "/a/b.html";

struct FilingCase {
  const char* what;
  // True for a keyword project, false for an address project. It matters together with
  // correlation: only a keyword project with Correlation 0 drops links to other sites.
  bool search_mode;
  int correlation;
  int channel;
  // Names the list for links of the same site on channel 0. On the other channels in these cases,
  // the channel's own list is used.
  char digit;
  // Raises the depth of a link only on an expansion channel and within the site: depth 2 gives 3.
  // A link to another site starts again at 1, even from a page at depth 5.
  int64_t page_depth;
  std::string link;
  int expected_list;  // -1: nothing filed
  std::string expected_link;
  int64_t expected_depth;
};

TEST(FileLink, FilesEachLinkInTheRightList) {
  const std::string other = "http://www.other.test/p.html";
  // Several rules differ by channel. A main page may not file its own address, but an expansion
  // page may, and the encyclopedia is refused on the main channel only. The words microsoft and
  // https rule a link out wherever they stand in it, in the path as well as in the host.
  const std::vector<FilingCase> cases = {
      {"same site on the main channel, list 3", true, 1, 0, '3', 1, R + "/x.html", 3, R + "/x.html",
       1},
      {"list digit 0 names Expand10Links", true, 1, 0, '0', 1, R + "/x.html", 10, R + "/x.html", 1},
      {"a digit that names no list", true, 1, 0, 'x', 1, R + "/x.html", -1, "", 0},
      {"the page itself", true, 1, 0, '3', 1, Page, -1, "", 0},
      {"a trailing slash is dropped", true, 1, 0, '3', 1, R + "/dir/", 3, R + "/dir", 1},
      {"other site, Correlation 1", true, 1, 0, '3', 1, other, 0, other, 1},
      {"other site, keyword project with Correlation 0", true, 0, 0, '3', 1, other, -1, "", 0},
      {"other site, address project with Correlation 0", false, 0, 0, '3', 1, other, 0, other, 1},
      {"other site without a path", true, 1, 0, '3', 1, "http://WWW.OTHER.TEST/", 0,
       "http://WWW.OTHER.TEST", 1},
      {"microsoft in any case", false, 1, 0, '3', 1, "http://www.MicroSoft.test/x", -1, "", 0},
      {"https", false, 1, 0, '3', 1, R + "/a/https://www.x.test/", -1, "", 0},
      {"fragment", false, 1, 0, '3', 1, Page + "/#top", -1, "", 0},
      {"encyclopedia on the main channel", false, 1, 0, '3', 1, "http://en.Wikipedia.org/wiki/Rose",
       -1, "", 0},
      {"encyclopedia on an expansion channel", false, 1, 4, '0', 1,
       "http://en.wikipedia.org/wiki/Rose", 0, "http://en.wikipedia.org/wiki/Rose", 1},
      {"same site on an expansion channel, one deeper", true, 1, 4, '0', 2, R + "/x.html", 4,
       R + "/x.html", 3},
      {"an expansion page may file its own address", true, 1, 4, '0', 0, Page, 4, Page, 1},
      {"other site from an expansion channel", true, 1, 7, '0', 5, other, 0, other, 1},
      {"microsoft on an expansion channel", true, 1, 7, '0', 0, R + "/microsoft.html", -1, "", 0},
  };
  for (const auto& c : cases) {
    PageState state;
    state.SearchMode = c.search_mode;
    ScanSettings settings;
    settings.Correlation = c.correlation;
    FileLink(state, settings, c.channel, c.link, Page, c.digit, c.page_depth);
    int filed_in = -1;
    int64_t total = 0;
    // All lists are searched, so a link in the wrong list shows up as a wrong number, and the
    // total reveals one that was filed twice.
    for (int list = 0; list < kChannelCount; ++list) {
      total += state.lists[list].Count();
      if (state.lists[list].Count() > 0) filed_in = list;
    }
    EXPECT_EQ(filed_in, c.expected_list) << c.what;
    EXPECT_LE(total, 1) << c.what;
    if (filed_in >= 0) {
      EXPECT_EQ(state.lists[filed_in][0].Link, c.expected_link) << c.what;
      EXPECT_EQ(state.lists[filed_in][0].LinkDepth, c.expected_depth) << c.what;
    }
  }
}

TEST(FileLink, FilesEachSiteOnceAndEachPageOnce) {
  PageState state;
  state.MainLinks().Append({"http://www.known.test/start.html", 1});
  ScanSettings settings;
  // The second round repeats every link and must add nothing.
  for (int round = 0; round < 2; ++round) {
    for (const char* link : {"http://www.other.test/p.html", "http://www.other.test/q.html",
                             "http://www.known.test/r.html", "http://www.flowers.test/x.html",
                             "http://www.flowers.test/y.html", "http://www.flowers.test/X.html"}) {
      FileLink(state, settings, 0, link, Page, '1', 1);
    }
  }
  // q.html belongs to a site that p.html has just filed, and r.html to the known one, so a single
  // entry joins the list. Other sites are filed once each, while pages of the same site are told
  // apart by their whole address.
  ASSERT_EQ(state.MainLinks().Count(), 2);
  EXPECT_EQ(state.MainLinks()[1].Link, "http://www.other.test/p.html");
  ASSERT_EQ(state.ExpandLinks(1).Count(), 3);  // letter case counts between pages
  EXPECT_EQ(state.ExpandLinks(1)[2].Link, "http://www.flowers.test/X.html");
}

// ---------------------------------------------------------------------------------------------
// Hostile pages

TEST(ReadPage, HostilePagesAreScannedToTheEnd) {
  // Every hostile body is about 1 MiB, so a scan that began afresh at each character would show
  // itself by its running time.
  constexpr size_t kMiB = 1 << 20;
  const std::string head = "<html><head><title>t</title></head><body>";
  const std::string tail = "<a href=\"last.html\">last</a></body></html>";
  // The domain grows by one-letter parts and ends in a dot, so there is never a valid ending,
  // however far a match is carried.
  std::string dotted = "<p>user@";
  for (size_t i = 0; i < kMiB / 2; ++i) dotted += "a.";
  // This < has no > of its own, so the tag runs on to the first > of the tail. That one belongs to
  // the last anchor, which is swallowed and not filed. The same holds for the next body.
  std::string spaced = "<";
  for (size_t i = 0; i < kMiB / 8; ++i) spaced += "x@y.com ";
  std::string glued = "<";
  for (size_t i = 0; i < kMiB / 3; ++i) glued += "x@y";
  struct Hostile {
    const char* what;
    std::string body;
    int64_t links;  // an open tag swallows the anchor after it
  };
  const std::vector<Hostile> pages = {
      {"a run of letters without @", "<p>" + std::string(kMiB, 'a') + "</p>", 1},
      {"a domain that never ends in letters", dotted + "</p>", 1},
      {"a tag without > full of @", glued, 0},
      {"a tag without > full of addresses", spaced, 0},
  };
  for (const auto& [what, body, links] : pages) {
    PageState state;
    FilterSet filters;
    filters.Compile();
    RecordingSink sink;
    EXPECT_TRUE(ReadPage(head + body + tail, PageRequest::MainPage('1', "http://www.h.test/"),
                         state, filters, {}, sink))
        << what;
    // Addresses inside a tag that is not closed do not count, even where the body consists of
    // nothing else.
    EXPECT_EQ(state.AddressCount, 0) << what;
    EXPECT_EQ(state.ExpandLinks(1).Count(), links) << what;
    EXPECT_EQ(sink.panels[1], "Completed analysis ...") << what;
  }
}

}  // namespace
}  // namespace tolvane
