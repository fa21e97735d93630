/*
 * Feeds whole pages to PageAnalyzer and checks which links it files, which addresses it counts and
 * what it shows. ParsePage reads a key made of a channel letter, a digit and the page address,
 * extracts addresses first and then walks the tags, filing links into the lists of the shared
 * PageState. ParseGoogleHtml handles result pages instead and files one link for each site not yet
 * in the main list. The recording sink keeps the panel texts, so the order of start and end
 * messages can be checked.
 */
#include "analysis/page_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "recording_sink.h"

namespace tolvane {
namespace {

const std::string R = "http://www.flowers.test";

class Scanner : public ::testing::Test {
 protected:
  Scanner() { filters.Compile(); }

  bool Parse(const std::string& html, const std::string& key) {
    return analyzer.ParsePage(html, key, settings);
  }
  std::vector<std::string> Links(int list) const { return LinksOf(state.lists[list]); }

  PageState state;
  FilterSet filters;
  ScanSettings settings;
  RecordingSink sink;
  // Declared last because members are built in declaration order and this one is built from state,
  // filters and sink. It goes on working with those same objects, so tests can assign fresh values
  // to them without making a new analyzer.
  PageAnalyzer analyzer{state, filters, sink};
};

TEST_F(Scanner, APageWithoutTagsShowsStartAndEndAndCountsTheScan) {
  EXPECT_TRUE(Parse("just text, no tags", "M1" + R + "/a.html"));
  EXPECT_EQ(sink.PanelTexts(1),
            (std::vector<std::string>{"Parsing data ...", "Completed analysis ..."}));
  EXPECT_EQ(sink.panels[3], "Scan 1");
  // Starts at 2 because the call above was the first scan; empty pages count as well, which brings
  // the total to 17.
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
  // An anchor is followed only when a closing </a comes after it: in "a missing </a" the first
  // link is filed, then the second anchor has no end and even the frame behind it is lost. The
  // image check looks at the end of the target, so p.jpg?x=1 passes, and it applies to anchors
  // only, so the frame source menu.gif is filed. In "<b <a href=" the tag runs from the first < to
  // the next >, which makes it a b tag and hides no.html.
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
    // Filed links pile up in the state, so each case needs empty lists for its exact comparison to
    // hold.
    state = PageState();
    sink = RecordingSink();
    EXPECT_TRUE(Parse(c.html, "M1" + R + "/a/b.html")) << c.what;
    EXPECT_EQ(Links(1), c.filed) << c.what;
    EXPECT_EQ(sink.panels[1], "Completed analysis ...") << c.what;
  }
}

TEST_F(Scanner, MainKeyDigitNamesTheList) {
  // Digit 1 files into list 1, as in the walk cases, while digit 0 means list 10. Links to another
  // site go to list 0 instead, here with the trailing slash dropped.
  Parse(R"(<a href="x.html">x</a><a href="http://www.other.test/">o</a>)", "M0" + R + "/a/b.html");
  EXPECT_EQ(Links(10), std::vector<std::string>{R + "/a/x.html"});
  EXPECT_EQ(state.ExpandLinks(10)[0].LinkDepth, 1);
  EXPECT_EQ(Links(0), std::vector<std::string>{"http://www.other.test"});
}

TEST_F(Scanner, ExpansionPagesAtTheDepthLimitGiveAddressesOnly) {
  // In an expansion key the digit is the depth of the page, not a list. Depth 1 is the limit: the
  // address is still taken and the call succeeds, but no link is filed and no start or end text is
  // shown.
  EXPECT_TRUE(Parse(R"(<p>a@flowers.test</p><a href="x.html">x</a>)", "X1" + R + "/a/b.html"));
  EXPECT_EQ(state.AddressCount, 1);
  EXPECT_TRUE(sink.PanelTexts(1).empty());
  for (int list = 0; list < kChannelCount; ++list) EXPECT_EQ(state.lists[list].Count(), 0);
}

TEST_F(Scanner, ExpansionPagesBelowTheDepthLimitFileInTheirOwnList) {
  // Key letter, list number, start text and end text for each channel.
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
    EXPECT_TRUE(Parse(R"(<a href="x.html">x</a>)", letter + "0" + R + "/a/b.html"));
    EXPECT_EQ(Links(list), std::vector<std::string>{R + "/a/x.html"}) << letter;
    // Links get the page's depth plus one: a page at depth 0 files them at depth 1, where the walk
    // goes no further.
    EXPECT_EQ(state.ExpandLinks(list)[0].LinkDepth, 1) << letter;
    EXPECT_EQ(sink.PanelTexts(1), (std::vector<std::string>{start, end})) << letter;
  }
}

TEST_F(Scanner, AStopDuringExtractionEndsTheWalkAtTheFirstTag) {
  // Extraction runs before the walk, so the single address already reaches the limit. The walk
  // then gives up before it files x.html, the call returns false and the completion text is not
  // shown.
  settings.StopNumber = 1;
  EXPECT_FALSE(Parse(R"(<p>a@flowers.test</p><a href="x.html">x</a>)", "M1" + R + "/a/b.html"));
  EXPECT_TRUE(state.StopExtract);
  EXPECT_EQ(state.AddressCount, 1);
  EXPECT_EQ(sink.PanelTexts(1), std::vector<std::string>{"Parsing data ..."});
  EXPECT_TRUE(Links(1).empty());
}

TEST_F(Scanner, OtherKeyLettersAreNotScanned) {
  // The empty string covers a key with no letter to read; it is refused like an unknown letter.
  for (const std::string& key : {"G" + R + "/search", "U" + R + "/upgrade.htm", std::string()}) {
    EXPECT_FALSE(Parse("<p>a@flowers.test</p>", key));
  }
  // The key is checked before anything else happens, so a refused page is neither counted as a
  // scan nor searched for addresses.
  EXPECT_EQ(state.ScanCount, 0);
  EXPECT_EQ(state.AddressCount, 0);
}

TEST_F(Scanner, AnInvalidFilterWordNoLongerCostsThePageItsLinks) {
  filters.RemoveWords = {"sa(les", "info"};
  // The constructor compiled the set before these words were there, so it is compiled again.
  filters.Compile();
  settings.RemoveFilter = 1;
  EXPECT_TRUE(Parse(R"(<p>info@flowers.test</p><p>bob@flowers.test</p><a href="x.html">x</a>)",
                    "M1" + R + "/a/b.html"));
  EXPECT_EQ(state.AddressCount, 1);
  EXPECT_EQ(Links(1), std::vector<std::string>{R + "/a/x.html"});
  // The warning about the invalid word is the last text in the panel, in the place where the
  // completion text otherwise stands.
  EXPECT_EQ(sink.PanelTexts(1).back(), filters.InvalidWordsMessage());
}

// Builds one search result in the form the parser recognises: a heading of class r holding the
// anchor, followed by a snippet.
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
    FilterSet filters;
    RecordingSink sink;
    PageAnalyzer analyzer(state, filters, sink);
    // A result key is the letter G followed by the address, without a digit. The call succeeds
    // even when the page holds no results.
    EXPECT_TRUE(analyzer.ParseGoogleHtml(c.html, "Ghttp://search.test/search?q=x"));
    EXPECT_EQ(LinksOf(state.MainLinks()), c.main_links) << c.what;
    for (int64_t i = 0; i < state.MainLinks().Count(); ++i) {
      EXPECT_EQ(state.MainLinks()[i].LinkDepth, 1);
    }
    EXPECT_EQ(state.AddressCount, 0) << c.what;
  }
}

TEST(ResultParser, KeepsFilingPast32767Sites) {
  PageState state;
  // Fills the list beyond the range of a signed 16-bit index. The repeated site is the very last
  // entry, so the check for known sites has to reach the end of the list to reject it.
  for (int i = 0; i < 40000; ++i) {
    state.MainLinks().Append({"http://www.site" + std::to_string(i) + ".test", 1});
  }
  FilterSet filters;
  RecordingSink sink;
  PageAnalyzer analyzer(state, filters, sink);
  EXPECT_TRUE(analyzer.ParseGoogleHtml(
      Result("http://www.site39999.test/again.html") + Result("http://www.new.test/"), "G"));
  // One of the two results is new, so it lands at index 40000, directly behind the entries put in
  // beforehand.
  ASSERT_EQ(state.MainLinks().Count(), 40001);
  EXPECT_EQ(state.MainLinks()[40000].Link, "http://www.new.test");
}

}  // namespace
}  // namespace tolvane
