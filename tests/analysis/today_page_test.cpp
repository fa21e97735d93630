#include "analysis/today_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

struct TextCase {
  const char* what;
  std::string html;
  std::string visible;
};

TEST(TodayPage, VisibleTextIsWhatAReaderSees) {
  const std::vector<TextCase> cases = {
      {"inline tags join their pieces", "ann<span>@</span>shop<b>.test</b>", "ann@shop.test"},
      {"comments and <wbr> leave nothing", "ann<!-- x -->@shop<wbr>.test", "ann@shop.test"},
      {"a block ends a line", "<p>ann</p><p>shop.test</p>", "ann\nshop.test\n"},
      {"scripts and styles are not text",
       "a<script>var x='<p>b@c.test</p>';</script><style>p{}</style>d", "a\nd"},
      {"noscript text counts", "<noscript>ann@shop.test</noscript>", "ann@shop.test"},
      {"named, decimal and hexadecimal references",
       "ann&#64;shop&period;test &commat;&#x40;&amp;&nbsp;", "ann@shop.test @@&\xC2\xA0"},
      {"old names without their semicolon, unknown ones stay", "&copy 2024 &bogus; & &#;",
       "\xC2\xA9 2024 &bogus; & &#;"},
      {"C1 references read as Windows-1252", "&#150;", "\xE2\x80\x93"},
      {"a lone < in text stays", "1 < 2 <3", "1 < 2 <3"},
      {"a tag never closed swallows the rest", "ann<span class='x b@c.test", "ann"},
      {"a doctype and a comment never closed", "<!DOCTYPE html>a<!-- b@c.test", "a"},
      {"an unclosed script hides the rest", "a<script>b@c.test", "a\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadTodayPage(c.html).visible, c.visible) << c.what;
}

TEST(TodayPage, KeepsTagsThatMayHoldAnAddressAndScripts) {
  const TodayPage page = ReadTodayPage(
      R"(<a href="/x"><input value="a@b.test"><a title="a&#64;b.test"><script type="x">s1</script>)"
      R"(<SCRIPT>s2</SCRIPT>)");
  EXPECT_EQ(page.tags, (std::vector<std::string_view>{R"(input value="a@b.test")",
                                                      R"(a title="a&#64;b.test")"}));
  EXPECT_EQ(page.scripts, (std::vector<std::string_view>{"s1", "s2"}));
}

TEST(TodayPage, KnowsWhichTextReferencesWrote) {
  const TodayPage page = ReadTodayPage("ab&#64;cd ef");
  ASSERT_EQ(page.visible, "ab@cd ef");
  EXPECT_TRUE(page.HoldsDecoded(0, 5));
  EXPECT_TRUE(page.HoldsDecoded(2, 3));
  EXPECT_FALSE(page.HoldsDecoded(0, 2));
  EXPECT_FALSE(page.HoldsDecoded(3, 8));
}

TEST(TodayPage, ReadsScriptEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(ann\u0040shop.test)", "ann@shop.test"},
      {R"(https:\/\/x.test\/a)", "https://x.test/a"},
      {R"(ann\x40shop.test)", "ann@shop.test"},
      {R"("a\nb@c.test")", "\"a\nb@c.test\""},
      {R"(\"q\" \\ \u00fc \ud83d\ude00)", "\"q\" \\ \xC3\xBC \xF0\x9F\x98\x80"},
      {R"(cut \u00 and \x4 and \)", "cut u00 and x4 and "},
  };
  for (const auto& [script, decoded] : cases) {
    EXPECT_EQ(DecodeScriptEscapes(script), decoded) << script;
  }
}

TEST(TodayPage, TitlesKeepTheirLetters) {
  const std::vector<TextCase> cases = {
      {"UTF-8 letters and every reference",
       "<title>Bäckerei &amp; Café &ndash; &#x41;&#66;</title>", "Bäckerei & Café – AB"},
      {"white space runs become one blank",
       "<TITLE lang=en>\n\t Hello&nbsp;&nbsp; world \r\n</TITLE>", "Hello world"},
      {"a declared Latin-1 page is read as Windows-1252",
       "<meta charset=\"iso-8859-1\"><title>Caf\xE9 \x96 \x80</title>",
       "Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC"},
      {"bytes that are not UTF-8 fall back to Windows-1252", "<title>Caf\xE9</title>",
       "Caf\xC3\xA9"},
      {"another charset through iconv",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
       "<title>\xF0\xD2\xC9\xD7\xC5\xD4</title>",
       "Привет"},
      {"an unknown charset falls back", "<meta charset=\"x-nothing\"><title>Caf\xE9</title>",
       "Caf\xC3\xA9"},
      {"another element whose name begins with title", "<titles>x</titles><title>y</title>", "y"},
      {"no title", "<p>none</p>", ""},
      {"a title never closed", "<title>open", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetTodayPageTitle(c.html), c.visible) << c.what;
}

// A declared UTF-8 wins over guessing: each ill-formed stretch shows as one U+FFFD, as browsers
// show it. The answer's header outranks the page's meta; Windows-1252 is only for a page that
// declares nothing.
TEST(TodayPage, ADeclaredCharsetDecidesHowATitleIsRead) {
  struct Case {
    const char* what;
    const char* content_type;
    std::string html;
    std::string visible;
  };
  const std::string bad = "<title>Bad \xFF\xFE UTF-8 \xC3\x28</title>";
  const std::vector<Case> cases = {
      {"meta UTF-8", "", "<meta charset=\"utf-8\">" + bad, "Bad \uFFFD\uFFFD UTF-8 \uFFFD("},
      {"header UTF-8", "text/html; charset=UTF-8", bad, "Bad \uFFFD\uFFFD UTF-8 \uFFFD("},
      {"nothing declared", "text/html", bad, "Bad \u00FF\u00FE UTF-8 \u00C3("},
      {"the header outranks the meta", "text/html;charset=\"utf-8\"",
       "<meta charset=iso-8859-1><title>Caf\xE9</title>", "Caf\uFFFD"},
      {"a Latin-1 header outranks a UTF-8 meta", "text/html; charset=ISO-8859-1",
       "<meta charset=utf-8><title>Caf\xE9</title>", "Caf\u00E9"},
      {"valid UTF-8 stays", "text/html; charset=utf-8", "<title>Caf\xC3\xA9 \xE2\x9C\x93</title>",
       "Caf\u00E9 \u2713"},
      {"a cut sequence is one replacement", "",
       "<meta charset=utf-8><title>\xE2\x82"
       "A</title>",
       "\uFFFDA"},
      {"an overlong form is one per byte", "", "<meta charset=utf-8><title>\xC0\xAFx</title>",
       "\uFFFD\uFFFDx"},
      {"a surrogate is one per byte", "", "<meta charset=utf-8><title>\xED\xA0\x80</title>",
       "\uFFFD\uFFFD\uFFFD"},
      {"a sequence the title's end cuts", "", "<meta charset=utf-8><title>x\xF0\x9F\x98</title>",
       "x\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetTodayPageTitle(c.html, c.content_type), c.visible) << c.what;
  }
}

}  // namespace
}  // namespace tolvane
