/*
 * Checks the two text files of a project, the data file with links still to be read and the report
 * with the addresses found. The tests fill the shared state, write through files, compare the
 * bytes on disk, then empty the state and load the file back to see what survives. State and file
 * are one world within a test, so a load has to follow the write or the WriteBytes that made its
 * file, and emptying the state in between proves that the rows came from disk. The expected texts
 * pin the layout down to the column blanks, so a change of format shows up here first.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>

#include "project_world.h"

namespace tolvane {

// Found by argument lookup, so they live beside AddressItem.
bool operator==(const AddressItem& a, const AddressItem& b) {
  return a.URL == b.URL && a.Address == b.Address && a.Title == b.Title && a.Marked == b.Marked;
}
// GoogleTest calls this to print rows when a comparison fails, so the message shows the four
// compared fields in readable form.
void PrintTo(const AddressItem& r, std::ostream* os) {
  *os << "{" << r.URL << " | " << r.Address << " | " << r.Title << (r.Marked ? " | marked}" : "}");
}

namespace {

// Section letter of each list, by channel index.
constexpr char kLetters[kChannelCount] = {'M', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};

using Sections = std::map<char, std::vector<std::string>>;

// Reads every list from index 0, whatever its Next says, and keeps order and repeats. A list
// without entries gets no key, so an expected value of {} means that all lists are empty.
Sections ListsOf(const CrawlState& state) {
  Sections out;
  for (int c = 0; c < kChannelCount; ++c) {
    const LinkList& list = state.lists[static_cast<size_t>(c)];
    if (list.Count() == 0) continue;
    for (int64_t i = 0; i < list.Count(); ++i) out[kLetters[c]].push_back(list[i].Link);
  }
  return out;
}

class DataFileTest : public ::testing::Test, public ProjectWorld {
 protected:
  void SetUp() override { state.DataFile = Data("flowers_en.dat"); }
};

TEST_F(DataFileTest, SavesPendingItemsInSectionOrderAndLoadsThemBack) {
  // Links m0 to m7, stored with depth 3, which the file does not keep.
  for (int i = 0; i < 8; ++i) state.MainLinks().Append({"http://www.m" + std::to_string(i), 3});
  // Next is the index of the first link still to be read. With 5, the links m0 to m4 are done and
  // only m5, m6 and m7 may reach the file.
  state.MainLinks().Next = 5;
  state.ExpandLinks(1).Append({"http://www.a.test/a1", 2});
  state.ExpandLinks(6).Append({"http://www.f.test/f1", 2});
  state.ExpandLinks(6).Append({"http://www.f.test/f2", 2});
  state.ExpandLinks(6).Next = 1;
  state.ExpandLinks(10).Append({"http://www.j.test/j1", 2});
  state.ExpandLinks(3).Append({"http://www.c.test/handed", 2});
  // Next equals the count, so nothing is pending here: the file shows the marker [C] with no line
  // below it.
  state.ExpandLinks(3).Next = 1;

  ASSERT_TRUE(files.SaveDataFile());
  // The markers of empty sections are written too. The loader depends on that: it does not
  // recognise [C] while it is still in [A], so a missing [B] would turn the following markers into
  // links of [A]. [M] stands between [E] and [F], not first as in the order of the channels.
  EXPECT_EQ(ReadBytes(state.DataFile),
            Lines({Banner(), "[A]", "http://www.a.test/a1", "[B]", "[C]", "[D]", "[E]", "[M]",
                   "http://www.m5", "http://www.m6", "http://www.m7", "[F]", "http://www.f.test/f2",
                   "[G]", "[H]", "[I]", "[J]", "http://www.j.test/j1"}));

  // Empties the lists so that the links compared below can only come from the file.
  state.ClearAllLists();
  ASSERT_TRUE(files.LoadDataFile());
  const Sections expected = {{'A', {"http://www.a.test/a1"}},
                             {'M', {"http://www.m5", "http://www.m6", "http://www.m7"}},
                             {'F', {"http://www.f.test/f2"}},
                             {'J', {"http://www.j.test/j1"}}};
  EXPECT_EQ(ListsOf(state), expected);
  // Reading starts afresh after a load: Next is 0, since the finished links were never saved, and
  // the depths 3 and 2 both come back as 1.
  for (const LinkList& list : state.lists) {
    EXPECT_EQ(list.Next, 0);
    for (int64_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i].LinkDepth, 1) << list[i].Link;
  }
  EXPECT_EQ(view.load_animations, 6);
}

TEST_F(DataFileTest, LoadFilesLinesByTheSectionRule) {
  const std::vector<std::string> markers = {"[A]", "[B]", "[C]", "[D]", "[E]", "[M]",
                                            "[F]", "[G]", "[H]", "[I]", "[J]"};
  // Takes the lines by value, so putting the banner in front leaves the caller's list, such as
  // markers, unchanged.
  auto with_banner = [](std::vector<std::string> lines) {
    lines.insert(lines.begin(), Banner());
    return Lines(lines);
  };
  struct Case {
    const char* name;
    std::string file;
    bool accepted;
    Sections lists;
  } cases[] = {
      {"banner and the eleven markers only", with_banner(markers), true, {}},
      {"a line twice in one section is loaded once, in two sections into both",
       with_banner({"[A]", "x", "x", "[B]", "x"}),
       true,
       {{'A', {"x"}}, {'B', {"x"}}}},
      {"a banner differing in letter case only is refused",
       Lines({"orvast tolvane, http://www.tolvane.example", "[A]", "x"}),
       false,
       {}},
      {"an empty file is refused", "", false, {}},
      {"lines before the first marker go to Expand10Links",
       with_banner({"early1", "early2", "[A]", "a"}),
       true,
       {{'A', {"a"}}, {'J', {"early1", "early2"}}}},
      {"without [B], [C] and what follows stay in [A] until [A] or [B] comes",
       with_banner({"[A]", "a", "[C]", "c", "[D]", "d", "[B]", "b", "[A]", "a2"}),
       true,
       {{'A', {"a", "[C]", "c", "[D]", "d", "a2"}}, {'B', {"b"}}}},
      {"empty lines are filed like any other",
       with_banner({"[A]", "", "", "[B]"}),
       true,
       {{'A', {""}}}},
      {"after [J] an earlier marker still switches",
       with_banner({"[J]", "j", "[M]", "m"}),
       true,
       {{'J', {"j"}}, {'M', {"http://m"}}}},
      {"a MainLinks line without the scheme gains it and meets its twin",
       with_banner({"[M]", "www.a.test", "http://www.a.test", "HTTP://www.b.test"}),
       true,
       {{'M', {"http://www.a.test", "HTTP://www.b.test"}}}},
      {"a line that begins with a marker is that marker",
       with_banner({"[A]", "a", "[B]xy", "b"}),
       true,
       {{'A', {"a"}}, {'B', {"b"}}}},
      {"lone line feeds end lines too, the last line needs no end",
       Banner() + "\n[A]\na\n[B]\rb",
       true,
       {{'A', {"a"}}, {'B', {"b"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with empty lists, so links of the case before cannot pass for links of this
    // file.
    state.ClearAllLists();
    WriteBytes(state.DataFile, c.file);
    EXPECT_EQ(files.LoadDataFile(), c.accepted);
    // This also holds for refused files: they must leave the lists empty, not half filled.
    EXPECT_EQ(ListsOf(state), c.lists);
  }
}

TEST_F(DataFileTest, ALineEndAcrossReadingBlocksEndsOneLine) {
  // The reader takes the file a megabyte at a time; here a CR ends one block and its LF
  // starts the next.
  const std::string head = Banner() + "\r\n[A]\r\n";
  const std::string long_link =
      "http://www.a.test/" + std::string((1 << 20) - 1 - head.size() - 18, 'x');
  WriteBytes(state.DataFile, head + long_link + "\r\nnext\r\n");
  ASSERT_TRUE(files.LoadDataFile());
  // Were CR and LF taken as two line ends, an empty line would be filed between the two links,
  // because empty lines count as entries.
  EXPECT_EQ(ListsOf(state), (Sections{{'A', {long_link, "next"}}}));
}

TEST_F(DataFileTest, LinesLongerThanAReadingBlockReadWhole) {
  // Two links of megabytes: the first spans three blocks, the CR after the second ends the
  // fourth block and its LF starts the fifth.
  const std::string head = Banner() + "\r\n[A]\r\n";
  // 2621440 letters, two and a half blocks, so the link starts in the first block and ends in the
  // third.
  const std::string first = "http://www.a.test/" + std::string((5 << 20) / 2, 'x');
  // Counts back from the end of the fourth block: 1 byte for the CR that ends it, then the head,
  // the first link and the 2 bytes of its line end.
  const size_t second_size = (size_t{4} << 20) - 1 - head.size() - first.size() - 2;
  const std::string second = "http://www.b.test/" + std::string(second_size - 18, 'y');
  WriteBytes(state.DataFile, head + first + "\r\n" + second + "\r\nnext");
  ASSERT_TRUE(files.LoadDataFile());
  // "next" has no line end, so this also shows that the rest left at the end of the file is kept
  // as a line.
  EXPECT_EQ(ListsOf(state), (Sections{{'A', {first, second, "next"}}}));
}

// The row set of the report tests: a page with two rows, a marked row that is the first of
// its page, a row without page, a later unmarked row of the marked row's page, and a second
// page of a site.
std::vector<AddressItem> SampleRows() {
  return {
      {"http://www.a.test/p1.html", "ann@a.test", "Page One", false},
      {"http://www.a.test/p1.html", "bob@a.test", "Page One", false},
      {"http://www.a.test/p2.html", "cy@a.test", "Two", true},
      {"http://www.b.test/", "dee@b.test", "Bee", false},
      {"", "eve@c.test", "", false},
      {"http://www.a.test/p2.html", "fay@a.test", "Two", false},
      {"http://www.b.test/c.html", "gus@b.test", "Contact", false},
  };
}

// Use puts rows into the state, WriteReport writes them, and Reload replaces them with what the
// file gives back.
class ReportTest : public ::testing::Test, public ProjectWorld {
 protected:
  void SetUp() override { state.ReportFile = Report("flowers_en.rpt"); }
  // AddressCount is set by hand to match the rows, marked ones included, because appending here
  // goes past the code that counts finds.
  void Use(const std::vector<AddressItem>& rows) {
    state.Addresses.Clear();
    for (const AddressItem& row : rows) state.Addresses.Append(row);
    state.AddressCount = static_cast<int64_t>(rows.size());
  }
  // Rows and count are cleared before the load, so both describe the file alone.
  std::vector<AddressItem> Reload() {
    state.Addresses.Clear();
    state.AddressCount = 0;
    files.LoadReport();
    return state.Addresses.Rows();
  }
};

TEST_F(ReportTest, AddressesOnlyHoldsTheUnmarkedAddresses) {
  settings.Export = 0;
  Use({{"http://www.a.test/", "ann@a.test", "A", false},
       {"http://www.a.test/", "cy@a.test", "A", true},
       {"http://www.b.test/", "bob@b.test", "B", false},
       {"", "dee@c.test", "", false}});
  ASSERT_TRUE(files.WriteReport());
  // The marked row is left out, and the row without a page stays in its place because only its
  // address is needed.
  EXPECT_EQ(ReadBytes(state.ReportFile),
            Lines({Banner(), "", "ann@a.test", "bob@b.test", "dee@c.test"}));
}

TEST_F(ReportTest, AllInformationHasItsFourBlocks) {
  settings.Export = 1;
  Use(SampleRows());
  ASSERT_TRUE(files.WriteReport());
  const std::string d(6 + 15 + 30 + 13, '#');
  // Rows are numbered without gaps over the unmarked ones. The URL block lacks p2.html although
  // row 5 shows it, because the first row of that page is marked; the empty line there is the page
  // of the row that has none. The last block names each site once, without a path.
  EXPECT_EQ(ReadBytes(state.ReportFile),
            Lines({Banner(),
                   "",
                   d,
                   "eMail address",
                   d,
                   "ann@a.test",
                   "bob@a.test",
                   "dee@b.test",
                   "eve@c.test",
                   "fay@a.test",
                   "gus@b.test",
                   "",
                   "",
                   d,
                   "#     eMail address  URL                           Title",
                   d,
                   "1     ann@a.test     http://www.a.test/p1.html     Page One",
                   "2     bob@a.test     http://www.a.test/p1.html     Page One",
                   "3     dee@b.test     http://www.b.test/            Bee",
                   "4     eve@c.test                                   ",
                   "5     fay@a.test     http://www.a.test/p2.html     Two",
                   "6     gus@b.test     http://www.b.test/c.html      Contact",
                   "",
                   "",
                   d,
                   "URL",
                   d,
                   "http://www.a.test/p1.html",
                   "http://www.b.test/",
                   "",
                   "http://www.b.test/c.html",
                   "",
                   "",
                   d,
                   "Home Page",
                   d,
                   "http://www.a.test",
                   "http://www.b.test"}));
}

TEST_F(ReportTest, NumberColumnGrowsWithTheAddressCount) {
  settings.Export = 1;
  for (int count : {9, 10, 100}) {
    SCOPED_TRACE(count);
    std::vector<AddressItem> rows;
    for (int i = 0; i < count; ++i) {
      // Starting at 1000 keeps every address 12 characters long, so only the number column changes
      // its width between the counts.
      rows.push_back({"http://www.a.test/", "a" + std::to_string(1000 + i) + "@a.test", "T"});
    }
    Use(rows);
    ASSERT_TRUE(files.WriteReport());
    const std::string text = ReadBytes(state.ReportFile);
    const size_t width = std::to_string(count).size() + 5;  // 6 for 9, 7 for 10
    EXPECT_NE(text.find("\r\n#" + std::string(width - 1, ' ') + "eMail address    URL"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n1" + std::string(width - 1, ' ') + "a1000@a.test     http"),
              std::string::npos);
    // 17 is the 12 characters of the address plus 5, 23 the 18 of the page plus 5, and 6 the title
    // "T" plus 5. For 9 rows the rule is 52 long, for 100 rows 54; the line ends on both sides
    // make the length exact.
    EXPECT_NE(text.find("\r\n" + std::string(width + 17 + 23 + 6, '#') + "\r\n"),
              std::string::npos);
  }
}

TEST_F(ReportTest, ShortAddressesKeepOneBlankInTheHeading) {
  settings.Export = 1;
  Use({{"http://x.ab/", "a@b.cd", "T", false}});  // address column 11 wide
  ASSERT_TRUE(files.WriteReport());
  const std::string text = ReadBytes(state.ReportFile);
  // "eMail address" has 13 letters, more than the 11 of its column, so one blank follows it and
  // the later headings stand 3 places to the right of their data.
  EXPECT_NE(text.find("\r\n#     eMail address URL              Title\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n1     a@b.cd     http://x.ab/     T\r\n"), std::string::npos);
}

TEST_F(ReportTest, AllInformationLoadsBackItsUnmarkedRows) {
  settings.Export = 1;
  Use(SampleRows());
  ASSERT_TRUE(files.WriteReport());
  // Rows with a page come first, then the padded rows without one.
  const std::vector<AddressItem> expected = {
      {"http://www.a.test/p1.html", "ann@a.test", "Page One", false},
      {"http://www.a.test/p1.html", "bob@a.test", "Page One", false},
      {"http://www.b.test/", "dee@b.test", "Bee", false},
      {"http://www.a.test/p2.html", "fay@a.test", "Two", false},
      {"http://www.b.test/c.html", "gus@b.test", "Contact", false},
      {"", "eve@c.test", "", false},
  };
  EXPECT_EQ(Reload(), expected);
  // Every address stands in the address block and again in the table, so 6 shows that none was
  // counted twice.
  EXPECT_EQ(state.AddressCount, 6);
}

TEST_F(ReportTest, OneRowRoundTrips) {
  settings.Export = 1;
  // Pairs a row with what its report gives back, which differs where the text cannot be split
  // unambiguously. With ":8080/x" the page ends before the colon, and the title then takes in the
  // rest, including the five blanks that separate the columns.
  struct Case {
    AddressItem written;
    std::vector<AddressItem> loaded;
  } cases[] = {
      {{"http://www.a.test/p?x=1&y=%20", "ann@a.test", "Words and more", false},
       {{"http://www.a.test/p?x=1&y=%20", "ann@a.test", "Words and more", false}}},
      {{"HTTP://WWW.A.TEST/", "ANN@A.TEST", "Upper", false},
       {{"HTTP://WWW.A.TEST/", "ANN@A.TEST", "Upper", false}}},
      // The cell form of the page takes ";" and "~" that the row form stops at.
      {{"http://www.a.test/~p;id=1", "ann@a.test", "T", false},
       {{"http://www.a.test/~p;id=1", "ann@a.test", "T", false}}},
      // A port or a fragment cuts the page; the rest starts the title.
      {{"http://www.a.test:8080/x", "ann@a.test", "T", false},
       {{"http://www.a.test", "ann@a.test", ":8080/x     T", false}}},
      {{"http://www.a.test/p#top", "ann@a.test", "T", false},
       {{"http://www.a.test/p", "ann@a.test", "#top     T", false}}},
      // The address inside the title is taken out with it.
      {{"http://www.a.test/", "ann@a.test", "Write to ann@a.test", false},
       {{"http://www.a.test/", "ann@a.test", "Write to", false}}},
      {{"", "ann@a.test", "", false}, {{"", "ann@a.test", "", false}}},
      // Without a page a title hides the table line; the address block still has the row.
      {{"", "ann@a.test", "Lost", false}, {{"", "ann@a.test", "", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written.URL + " " + c.written.Title);
    Use({c.written});
    ASSERT_TRUE(files.WriteReport());
    EXPECT_EQ(Reload(), c.loaded);
  }
}

TEST_F(ReportTest, AddressesOnlyLoadsThroughThePlainPatternOnce) {
  settings.Export = 0;
  Use({{"http://www.a.test/", "ann@a.test", "A", false},
       {"http://www.b.test/", "bob@b.test", "B", false}});
  ASSERT_TRUE(files.WriteReport());
  const std::vector<AddressItem> bare = {{"", "ann@a.test", "", false},
                                         {"", "bob@b.test", "", false}};
  // This form of the report holds addresses only, so page and title come back empty.
  EXPECT_EQ(Reload(), bare);
  // Written again with all information they come back through the padded pattern alone.
  settings.Export = 1;
  ASSERT_TRUE(files.WriteReport());
  // The page and title columns are empty here and keep just their five blanks each, which makes
  // the rule 31 long.
  const std::string d(6 + 15 + 5 + 5, '#');
  // Rows without a page give no home page, so the file ends with the rule below that heading.
  EXPECT_TRUE(ReadBytes(state.ReportFile).ends_with(Lines({"", d, "Home Page", d})));
  EXPECT_EQ(Reload(), bare);
  EXPECT_EQ(state.AddressCount, 2);
}

// The problem of a failed write names the file and the reason.
void ExpectToldWhy(const ProjectFiles& files, const std::string& path, const std::string& why) {
  const std::string panel = files.LastProblem();
  // Searching backwards from position 0 can only match at the start, so this demands that the
  // message begins with the path.
  EXPECT_EQ(panel.rfind("Could not write " + path + ": ", 0), 0u) << panel;
  EXPECT_NE(panel.find(why), std::string::npos) << panel;
}

TEST_F(ReportTest, WritesIntoAPlainFileInsteadOfAFolderFailAndSayWhy) {
  // A plain file used as a folder makes the system refuse any path below it, even for a user whom
  // folder permissions would not stop.
  const std::string blocker = (folder + "/blocked").toStdString();
  WriteBytes(blocker, "not a folder");
  state.DataFile = blocker + "/flowers_en.dat";
  state.ReportFile = blocker + "/flowers_en.rpt";
  Use(SampleRows());
  for (int64_t form : {0, 1}) {
    settings.Export = form;
    // Clears the problem before each write, so a message left by the one before cannot satisfy the
    // check.
    files.ClearProblem();
    EXPECT_FALSE(files.WriteReport());
    ExpectToldWhy(files, state.ReportFile, "Not a directory");
  }
  files.ClearProblem();
  EXPECT_FALSE(files.SaveDataFile());
  ExpectToldWhy(files, state.DataFile, "Not a directory");
  // The failed writes must not replace or empty the file that stood in their way.
  EXPECT_EQ(ReadBytes(blocker), "not a folder");
}

}  // namespace
}  // namespace tolvane
