/*
 * Checks the text form of the filter words and its trip to disk and back. Parsing and writing are
 * first tested on plain strings, then through `SaveFilterFile` and `LoadFilterFile` in a temporary
 * folder. In that text a remove word stands in an `r` pair and an extract word in an `e` pair,
 * with the banner outside any pair. The failure tests compare the bytes on disk before and after,
 * since a save that fails must leave what was there.
 */
#include "filters/filter_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Passed to the writer by the tests; the reader skips it like any text outside a tag pair.
const std::string kBanner = "Orvast Tolvane, http://www.tolvane.test";

// One input text and the two word lists it must give, in file order; `what` names the case in a
// failure message.
struct ParseCase {
  const char* what;
  std::string text;
  std::vector<std::string> remove;
  std::vector<std::string> extract;
};

TEST(FilterText, ReadsTheWordsOfEveryTagPair) {
  const std::vector<ParseCase> cases = {
      {"as written",
       kBanner + "\r\n\r\n<r>info</r>\r\n<r>*sales*</r>\r\n<e>web*master</e>\r\n",
       {"info", "*sales*"},
       {"web*master"}},
      {"no banner and no empty line", "<r>info</r>\r\n<e>sales</e>\r\n", {"info"}, {"sales"}},
      {"two pairs on one line", "<r>a</r><r>b</r>", {"a", "b"}, {}},
      {"a pair over two lines keeps the line break", "<e>one\r\ntwo</e>\r\n", {}, {"one\r\ntwo"}},
      {"a pair in capitals gives an empty word", "<R>info</R>\r\n<E>x</e>", {""}, {""}},
      {"words are not trimmed", "<r> info </r>", {" info "}, {}},
      {"text outside pairs is ignored", "junk <x>y</x> <r>a</r> trailing <e>", {"a"}, {}},
      {"an empty file", "", {}, {}},
  };
  for (const auto& c : cases) {
    // A new set for each case keeps the words of one case out of the next.
    FilterSet filters;
    ParseFilterText(c.text, filters);
    EXPECT_EQ(filters.RemoveWords, c.remove) << c.what;
    EXPECT_EQ(filters.ExtractWords, c.extract) << c.what;
  }
}

TEST(FilterText, WritesBannerEmptyLineAndOneTagLinePerWord) {
  FilterSet filters;
  filters.RemoveWords = {"info", "*sales*"};
  filters.ExtractWords = {"web*master"};
  EXPECT_EQ(FilterFileText(filters, kBanner),
            kBanner + "\r\n\r\n<r>info</r>\r\n<r>*sales*</r>\r\n<e>web*master</e>\r\n");
  // An empty set still gets the banner and the empty line.
  EXPECT_EQ(FilterFileText(FilterSet(), kBanner), kBanner + "\r\n\r\n");
}

class FilterFile : public ::testing::Test {
 protected:
  QString PathOf(const QString& name) const { return dir.filePath(name); }
  // Opened without the text flag, so line ends stay as stored and CR LF can be compared byte for
  // byte.
  static std::string Contents(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
  }

  // The folder is made for each test and removed with the fixture object, so no file passes from
  // one test to another.
  QTemporaryDir dir;
};

TEST_F(FilterFile, AMissingFileGivesNoWords) {
  FilterSet filters;
  std::string error;
  // A missing file counts as success with empty lists, and loading must not create it.
  EXPECT_TRUE(LoadFilterFile(PathOf("ExtractFilter.dat"), filters, &error));
  EXPECT_TRUE(filters.RemoveWords.empty());
  EXPECT_TRUE(filters.ExtractWords.empty());
  EXPECT_EQ(filters.RemovePattern, "");
  EXPECT_FALSE(QFile::exists(PathOf("ExtractFilter.dat")));
}

TEST_F(FilterFile, SavedWordsLoadBackAndCompile) {
  FilterSet saved;
  // These words strain the round trip: one holds a line break, one is no valid pattern, and below
  // one holds a single byte above ASCII that must come back unchanged.
  saved.RemoveWords = {"info", "a\r\nb", "sa(les"};
  saved.ExtractWords = {"web*master", "caf\xE9"};
  std::string error;
  ASSERT_TRUE(SaveFilterFile(PathOf("ExtractFilter.dat"), saved, kBanner, &error)) << error;
  EXPECT_EQ(Contents(PathOf("ExtractFilter.dat")), FilterFileText(saved, kBanner));

  FilterSet loaded;
  ASSERT_TRUE(LoadFilterFile(PathOf("ExtractFilter.dat"), loaded, &error)) << error;
  EXPECT_EQ(loaded.RemoveWords, saved.RemoveWords);
  EXPECT_EQ(loaded.ExtractWords, saved.ExtractWords);
  // Nothing here calls `Compile`, so the load itself must have built the pattern. The literal is
  // split because a raw string would keep `\xE9` as four characters instead of one byte.
  EXPECT_EQ(loaded.ExtractPattern, R"((web[\s\S]*master)|(caf)"
                                   "\xE9"
                                   ")");
  EXPECT_TRUE(loaded.ExtractMatches("WEBMASTER@x.test"));
  // A word that does not compile is still loaded and kept in the list; it is reported rather than
  // dropped.
  EXPECT_NE(loaded.InvalidWordsMessage().find("sa(les"), std::string::npos);
}

TEST_F(FilterFile, AFailedSaveLeavesTheOldFileWhole) {
  const QString path = PathOf("ExtractFilter.dat");
  FilterSet old_words;
  old_words.RemoveWords = {"info"};
  std::string error;
  ASSERT_TRUE(SaveFilterFile(path, old_words, kBanner, &error));
  const std::string before = Contents(path);

  // A word the file could not give back as written is refused before anything is written.
  FilterSet unwritable;
  // Written out, this word would end at its own closing tag and read back as "a".
  unwritable.RemoveWords = {"a</r>b"};
  EXPECT_FALSE(SaveFilterFile(path, unwritable, kBanner, &error));
  EXPECT_NE(error.find("a</r>b"), std::string::npos);
  EXPECT_EQ(Contents(path), before);

  // The disk refuses the bytes half-way: the file size limit stands in for a full disk.
  FilterSet big;
  // Each word takes 18 bytes, 7 for its tags and 2 for the line end, so 2000 words need 54000
  // bytes, far beyond the 4096 allowed below.
  big.RemoveWords.assign(2000, "a-long-filter-word");
  // By default this signal ends the process when a write passes the limit; ignored, the write
  // fails with an error the save can report.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous_limit), 0);
  rlimit small = previous_limit;
  // Lowers the soft limit alone; the hard limit stays, so the old value can be set again without
  // special rights.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked only after the limit and handler are restored, so the test's own output
  // is not written under the small limit.
  const bool saved = SaveFilterFile(path, big, kBanner, &error);
  setrlimit(RLIMIT_FSIZE, &previous_limit);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Contents(path), before);
  // No partly written helper file may stay behind either.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ExtractFilter.dat"});
}

TEST_F(FilterFile, AFileWhereTheFolderShouldBeGivesAnError) {
  QFile plain(PathOf("data"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("not a folder");
  plain.close();
  FilterSet filters;
  filters.RemoveWords = {"info"};
  std::string error;
  // `data` is a plain file, so no path below it can be opened; the error must name the file that
  // was wanted, and `data` must keep its content.
  EXPECT_FALSE(SaveFilterFile(PathOf("data/ExtractFilter.dat"), filters, kBanner, &error));
  EXPECT_NE(error.find("Could not write"), std::string::npos);
  EXPECT_NE(error.find("ExtractFilter.dat"), std::string::npos);
  EXPECT_EQ(Contents(PathOf("data")), "not a folder");
}

}  // namespace
}  // namespace tolvane
