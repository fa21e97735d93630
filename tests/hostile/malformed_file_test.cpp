// Project files, the filter file and the settings store as no program of ours wrote them:
// cut short, binary, 64 MB, or with lines of 10 MB. Each loads what it can or is refused,
// without crashing or hanging.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>

#include "app/application.h"
#include "crawl/view.h"
#include "projects/projects.h"
#include "support/fake_clock.h"
#include "support/fake_connectivity.h"
#include "support/fake_fetcher.h"

namespace tolvane::testing {
namespace {

constexpr const char* kBanner = "Orvast Tolvane, http://www.tolvane.example";
constexpr size_t kMiB = size_t{1} << 20;

// A window that keeps nothing but the counts, so 64 MB of results are held once, not twice.
class CountingView : public EngineView {
 public:
  void SetPanel(int panel, const std::string& text) override {
    if (panel == 1) panel1 = text;
  }
  void AddResultLine(int64_t, const AddressItem&) override { ++lines; }
  void ClearResultLines() override { lines = 0; }
  void CrawlChanged(CrawlEvent) override {}
  void ProjectDeletable(bool) override {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string&) override { return false; }
  std::string ComboText() const override { return combo; }
  void SetComboText(const std::string& text) override { combo = text; }
  void SetComboItems(const std::vector<std::string>&) override {}
  void SetSearchCode(const std::string&) override {}
  void LoadAnimation() override {}

  std::string panel1;
  std::string combo;
  int64_t lines = 0;
  std::vector<std::string> messages;
};

std::string Binary(size_t size) {
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class Malformed : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir.filePath("data"))); }

  void Write(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
  }
  // Starts the program over the folder and opens the address project www.files.test, whose
  // files are data/files_test.dat and report/files_test.rpt.
  Application::StartUpResult StartAndOpen(std::string* error) {
    app = std::make_unique<Application>(dir.path(), view, clock, connectivity,
                                        std::make_unique<FakeFetcher>());
    const auto result = app->StartUp(error, false);
    if (result != Application::StartUpResult::kReady) return result;
    app->settings().Web = WebMode::kClassic;  // the project files as the classic web names them
    view.combo = "www.files.test";
    app->projects().PrepareProject();
    return result;
  }
  QString DataFile() const { return dir.filePath("data/files_test.dat"); }
  QString ReportFile() const { return dir.filePath("report/files_test.rpt"); }

  QTemporaryDir dir;
  CountingView view;
  FakeClock clock;
  FakeConnectivity connectivity;
  std::unique_ptr<Application> app;
};

std::string DataFileText(int64_t per_list, size_t link_size = 0) {
  std::string text = std::string(kBanner) + "\r\n";
  for (const char* marker :
       {"[A]", "[B]", "[C]", "[D]", "[E]", "[M]", "[F]", "[G]", "[H]", "[I]", "[J]"}) {
    text += std::string(marker) + "\r\n";
    for (int64_t i = 0; i < per_list; ++i) {
      std::string link = "http://www.files.test/" + std::string(marker).substr(1, 1) + "/" +
                         std::to_string(i) + ".html";
      if (link.size() < link_size) link.append(link_size - link.size(), 'x');
      text += link + "\r\n";
    }
  }
  return text;
}

TEST_F(Malformed, DataFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
    int64_t main_links;   // MainLinks after loading
    int64_t other_links;  // links in the ten expansion lists together
  };
  const std::string whole = DataFileText(3);
  const size_t cut = whole.find("/M/1.html") + 5;  // inside the second [M] line
  std::string long_lines = std::string(kBanner) + "\r\n[M]\r\nwww.files.test/" +
                           std::string(10 * kMiB, 'm') + "\r\nhttp://www.files.test/\r\n[A]\r\n" +
                           "http://www.files.test/" + std::string(10 * kMiB, 'a');
  const int64_t big_per_list = static_cast<int64_t>(64 * kMiB / 11 / 64);
  Case cases[] = {
      // Cut short: everything before the cut, and the piece of line it ends in.
      {"truncated", whole.substr(0, cut), true, 2, 15},
      // Not ours: ignored, the project starts from its address.
      {"binary", Binary(64 * 1024), false, 1, 0},
      // Our banner over junk: the junk before the first marker goes to the last list.
      {"banner then binary", std::string(kBanner) + "\r\n" + Binary(64 * 1024), true, -1, -1},
      {"64 MB", DataFileText(big_per_list, 60), true, big_per_list, 10 * big_per_list},
      {"lines of 10 MB", long_lines, true, 2, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(DataFile(), c.bytes);
    c.bytes = std::string();
    std::string error;
    ASSERT_EQ(StartAndOpen(&error), Application::StartUpResult::kReady) << error;
    const CrawlState& state = app->state();
    EXPECT_TRUE(state.ProjectReady);
    int64_t other = 0;
    for (int n = 1; n <= 10; ++n) other += state.lists[static_cast<size_t>(n)].Count();
    if (!c.accepted) {
      ASSERT_EQ(state.MainLinks().Count(), 1);
      EXPECT_EQ(state.MainLinks()[0].Link, "http://www.files.test");
    }
    if (c.main_links >= 0) {
      EXPECT_EQ(state.MainLinks().Count(), c.main_links);
    }
    if (c.other_links >= 0) {
      EXPECT_EQ(other, c.other_links);
    }
    if (std::string(c.name) == "lines of 10 MB") {
      EXPECT_EQ(state.MainLinks()[0].Link.size(), 15 + 10 * kMiB + 7);  // it gained "http://"
    }
    app.reset();
  }
}

std::string ReportText(int64_t rows, size_t title_size) {
  std::string text = std::string(kBanner) + "\r\n\r\n";
  const std::string divider(80, '#');
  text += divider + "\r\neMail address\r\n" + divider + "\r\n";
  for (int64_t i = 0; i < rows; ++i) text += "r" + std::to_string(i) + "@files.test\r\n";
  text += "\r\n\r\n" + divider + "\r\n#     eMail address     URL     Title\r\n" + divider + "\r\n";
  for (int64_t i = 0; i < rows; ++i) {
    text += std::to_string(i + 1) + "     r" + std::to_string(i) +
            "@files.test     http://www.files.test/p" + std::to_string(i) + ".html     Page " +
            std::string(title_size, 't') + "\r\n";
  }
  text += "\r\n\r\n" + divider + "\r\nURL\r\n" + divider + "\r\n";
  text += "\r\n\r\n" + divider + "\r\nHome Page\r\n" + divider + "\r\nhttp://www.files.test\r\n";
  return text;
}

TEST_F(Malformed, ReportFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    int64_t rows;  // -1: any number, so long as nothing breaks
  };
  const std::string whole = ReportText(10, 4);
  const int64_t many = static_cast<int64_t>(64 * kMiB / 80);
  std::string addresses_only = std::string(kBanner) + "\r\n\r\n";
  while (addresses_only.size() < 64 * kMiB) {
    addresses_only += "someone" + std::to_string(addresses_only.size()) + "@files.test\r\n";
  }
  Case cases[] = {
      // Cut inside the seventh table line: the six whole ones come back.
      {"truncated", whole.substr(0, whole.find("7     r6@") + 10), 6},
      {"binary", Binary(64 * 1024), -1},
      {"banner then binary", std::string(kBanner) + "\r\n\r\n" + Binary(64 * 1024), -1},
      {"64 MB of table lines", ReportText(many, 1), many},
      {"64 MB of addresses", addresses_only, -1},
      {"lines of 10 MB", ReportText(3, 10 * kMiB), 3},
      {"one line of 64 MB", std::string(64 * kMiB, '@'), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("report")));
    Write(ReportFile(), c.bytes);
    const bool only_addresses = std::string(c.name) == "64 MB of addresses";
    int64_t addresses = 0;
    for (size_t at = 0; only_addresses && (at = c.bytes.find('@', at)) != std::string::npos; ++at) {
      ++addresses;
    }
    c.bytes = std::string();
    std::string error;
    ASSERT_EQ(StartAndOpen(&error), Application::StartUpResult::kReady) << error;
    const CrawlState& state = app->state();
    EXPECT_EQ(state.AddressCount, state.Addresses.size());
    EXPECT_EQ(view.lines, state.AddressCount);
    if (c.rows >= 0) {
      EXPECT_EQ(state.AddressCount, c.rows);
    }
    if (only_addresses) {
      EXPECT_EQ(state.AddressCount, addresses);
    }
    if (std::string(c.name) == "lines of 10 MB") {
      EXPECT_EQ(state.Addresses[2].Title.size(), 5 + 10 * kMiB);
      EXPECT_EQ(state.Addresses[2].URL, "http://www.files.test/p2.html");
    }
    app.reset();
  }
}

TEST_F(Malformed, FilterFiles) {
  const QString path = dir.filePath("data/ExtractFilter.dat");
  struct Case {
    const char* name;
    std::string bytes;
    int64_t remove_words;  // -1: any number
  };
  // 64 MB of text with a word every 64 KB. (A list of a hundred thousand words has a test of
  // its own; millions of them are timed in bench/hostile_memory.sh.)
  std::string many = std::string(kBanner) + "\r\n\r\n";
  int64_t many_words = 0;
  while (many.size() < 64 * kMiB) {
    many += "<r>word" + std::to_string(many_words++) + "</r>\r\n";
    many += std::string(64 * 1024, 'x') + "\r\n";
  }
  Case cases[] = {
      {"truncated", std::string(kBanner) + "\r\n\r\n<r>info</r>\r\n<r>sales</r>\r\n<r>we", 2},
      {"binary", Binary(64 * 1024), -1},
      {"64 MB", many, many_words},
      {"lines of 10 MB", "<r>" + std::string(10 * kMiB, 'w') + "</r>\r\n<r>info</r>\r\n", 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, c.bytes);
    c.bytes = std::string();
    std::string error;
    const auto started = StartAndOpen(&error);
    ASSERT_EQ(started, Application::StartUpResult::kReady) << error;
    const FilterSet& filters = app->filters();
    if (c.remove_words >= 0) {
      EXPECT_EQ(static_cast<int64_t>(filters.RemoveWords.size()), c.remove_words);
    }
    // The words that compile filter; the rest are named, not fatal.
    filters.Judge("info@files.test", FilterSwitches{true, false});
    app.reset();
  }
}

TEST_F(Malformed, SettingsStores) {
  const QString path = dir.filePath("Tolvane.ini");
  const std::string head = "[Software\\Tolvane\\Project]\r\n";
  std::string big = head + "ProjectNum=2147483647\r\nSearch=3\r\nStopNumber=250\r\n";
  for (int64_t i = 1; big.size() < 64 * kMiB; ++i) {
    big += "Project" + std::to_string(i) + "=www.project" + std::to_string(i) + ".test\r\n";
  }
  struct Case {
    const char* name;
    std::string bytes;
    int64_t search;  // the Search setting it loads
  };
  Case cases[] = {
      {"truncated", head + "ProjectNum=1\r\nProject1=www.one.test\r\nSearch=2\r\nStopNu", 2},
      // Not a store at all: nothing can be read from it, so the program starts afresh.
      {"binary", Binary(64 * 1024), 0},
      {"64 MB with an impossible project count", big, 3},
      {"lines of 10 MB",
       head + "ProjectNum=1\r\nProject1=" + std::string(10 * kMiB, 'p') +
           "\r\nSearch=" + std::string(10 * kMiB, ' ') + "4\r\n",
       4},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, c.bytes);
    std::string error;
    ASSERT_EQ(StartAndOpen(&error), Application::StartUpResult::kReady) << error;
    const Settings& s = app->settings();
    EXPECT_EQ(s.Search, c.search);
    EXPECT_EQ(static_cast<int64_t>(s.ProjectList.size()), s.ProjectNum);
    // Every project name the store holds comes back, and no more than it holds.
    EXPECT_LE(s.ProjectList.size() * 20, c.bytes.size());
    if (std::string(c.name) == "truncated") {
      EXPECT_EQ(s.ProjectList, std::vector<std::string>{"www.one.test"});
    }
    if (std::string(c.name) == "lines of 10 MB") {
      ASSERT_EQ(s.ProjectList.size(), 1u);
      EXPECT_EQ(s.ProjectList[0].size(), 10 * kMiB);
    }
    app.reset();
  }
}

}  // namespace
}  // namespace tolvane::testing
