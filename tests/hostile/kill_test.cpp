// SIGKILL at twenty moments of a crawl by tolvane-cli: at start-up, between saves, and right
// on the address whose arrival writes the project files. After every kill the data file, the
// report and the settings store are each whole (the old version or the new one), and the next
// run resumes the project without losing any address the report already held, and the results
// store holds every address the crawl printed before it died.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "config/registry_store.h"
#include "config/settings.h"
#include "store/results_store.h"
#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::testing {
namespace {

constexpr const char* kBanner = "Orvast Tolvane, http://www.tolvane.example";
constexpr int kSites = 16;
constexpr int kPagesPerSite = 40;
constexpr int kAddressesPerPage = 4;

std::string ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A web of kSites sites, each a home page with links to its pages and to the next site, every
// page holding a few addresses.
void BuildWeb(fixture::FixtureWeb& web) {
  for (int s = 0; s < kSites; ++s) {
    const QString host = QString("www.site%1.test").arg(s);
    QByteArray home = "<html><head><title>Site " + QByteArray::number(s) + "</title></head><body>";
    for (int p = 0; p < kPagesPerSite; ++p) {
      home += "<a href=\"/p" + QByteArray::number(p) + ".html\">page</a>\n";
      QByteArray page =
          "<html><head><title>Page " + QByteArray::number(p) + "</title></head><body>";
      for (int a = 0; a < kAddressesPerPage; ++a) {
        page += "<p>Write to s" + QByteArray::number(s) + "p" + QByteArray::number(p) + "a" +
                QByteArray::number(a) + "@site" + QByteArray::number(s) + ".test</p>\n";
      }
      web.AddPage(host, QString("/p%1.html").arg(p), page + "</body></html>");
    }
    for (int t = 0; t < kSites; ++t) {
      if (t != s) home += "<a href=\"http://www.site" + QByteArray::number(t) + ".test/\">s</a>\n";
    }
    web.AddPage(host, "/", home + "</body></html>");
  }
  web.SetBaseLatency(3);
}

// The all-information report is whole when every block is there, in order, to its end.
::testing::AssertionResult ReportIsWhole(const std::string& text, std::set<std::string>* found) {
  if (text.empty()) return ::testing::AssertionSuccess();  // not written yet
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
    return ::testing::AssertionFailure() << "the report does not end with a line end";
  }
  const std::vector<std::string> lines = Lines(text);
  size_t i = 0;
  auto expect = [&](const std::string& line) { return i < lines.size() && lines[i++] == line; };
  auto divider = [&] {
    return i < lines.size() && !lines[i].empty() &&
           lines[i++].find_first_not_of('#') == std::string::npos;
  };
  if (!expect(kBanner) || !expect("") || !divider() || !expect("eMail address") || !divider()) {
    return ::testing::AssertionFailure() << "the report's head is broken";
  }
  std::set<std::string> addresses;
  while (i < lines.size() && !lines[i].empty()) addresses.insert(lines[i++]);
  if (!expect("") || !expect("") || !divider() || i >= lines.size() || lines[i++][0] != '#' ||
      !divider()) {
    return ::testing::AssertionFailure() << "the report's table head is broken";
  }
  size_t rows = 0;
  while (i < lines.size() && !lines[i].empty()) {
    if (lines[i++].find('@') == std::string::npos) {
      return ::testing::AssertionFailure() << "a table line holds no address";
    }
    ++rows;
  }
  for (const char* block : {"URL", "Home Page"}) {
    if (!expect("") || !expect("") || !divider() || !expect(block) || !divider()) {
      return ::testing::AssertionFailure() << "the report's " << block << " block is broken";
    }
    while (i < lines.size() && lines[i].rfind("http://", 0) == 0) ++i;
  }
  if (i != lines.size()) return ::testing::AssertionFailure() << "the report goes on after its end";
  if (rows != addresses.size()) {
    return ::testing::AssertionFailure()
           << rows << " table lines for " << addresses.size() << " addresses";
  }
  *found = std::move(addresses);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DataFileIsWhole(const std::string& text) {
  if (text.empty()) return ::testing::AssertionSuccess();  // not written, or crawled out
  if (text.compare(text.size() - 2, 2, "\r\n") != 0) {
    return ::testing::AssertionFailure() << "the data file does not end with a line end";
  }
  const std::vector<std::string> lines = Lines(text);
  if (lines.front() != kBanner) return ::testing::AssertionFailure() << "no banner line";
  std::string markers;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].size() == 3 && lines[i][0] == '[') {
      markers += lines[i];
    } else if (lines[i].rfind("http://", 0) != 0) {
      return ::testing::AssertionFailure() << "a broken line: " << lines[i];
    }
  }
  if (markers != "[A][B][C][D][E][M][F][G][H][I][J]") {
    return ::testing::AssertionFailure() << "markers " << markers;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SettingsStoreIsWhole(const QString& path) {
  const std::string text = ReadAll(path);
  if (text.rfind("[Software\\Tolvane\\Project]\r\n", 0) != 0 ||
      text.compare(text.size() - 2, 2, "\r\n") != 0) {
    return ::testing::AssertionFailure() << "a broken settings store:\n" << text;
  }
  // Before the first run registered the project, or after.
  RegistryStore store(path);
  const std::string key(kSettingsKey);
  const bool registered = store.GetRegValue(key, "ProjectNum") == "1" &&
                          store.GetRegValue(key, "Project1") == "www.site0.test";
  const bool not_yet =
      store.GetRegValue(key, "ProjectNum") == "0" && store.GetRegValue(key, "Project1").empty();
  if (!(registered || not_yet) || store.GetRegValue(key, "Export") != "1" ||
      store.GetRegValue(key, "Save") != "0") {
    return ::testing::AssertionFailure() << "the settings store lost values:\n" << text;
  }
  return ::testing::AssertionSuccess();
}

// The addresses the results store holds for a project; fails when the store cannot be read.
// The store is opened by the program's own code first, which folds what the killed crawl had
// logged but not folded yet, as the next run would.
::testing::AssertionResult StoredAddresses(const QString& path, const std::string& project,
                                           std::set<std::string>* stored) {
  if (!QFile::exists(path)) return ::testing::AssertionSuccess();  // nothing found yet
  {
    ResultsStore store(path.toStdString());
    if (!store.Open(false)) return ::testing::AssertionFailure() << store.Problem();
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return ::testing::AssertionFailure() << "the store does not open";
  }
  sqlite3_stmt* rows = nullptr;
  int code =
      sqlite3_prepare_v2(db, "SELECT address FROM findings WHERE project=?1", -1, &rows, nullptr);
  if (code == SQLITE_OK) {
    sqlite3_bind_text(rows, 1, project.c_str(), -1, SQLITE_TRANSIENT);
    while ((code = sqlite3_step(rows)) == SQLITE_ROW) {
      stored->insert(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
    }
  }
  sqlite3_finalize(rows);
  const std::string why = sqlite3_errmsg(db);
  sqlite3_close(db);
  if (code != SQLITE_DONE) return ::testing::AssertionFailure() << "the store: " << why;
  return ::testing::AssertionSuccess();
}

class Crawler {
 public:
  Crawler(const QString& folder, const QString& proxy) {
    process_.setProgram(TOLVANE_BINARY_DIR "/cli/tolvane-cli");
    process_.setArguments({"crawl", "--program-folder", folder, "--proxy", proxy, "--search-base",
                           "http://search.test", "--web", "classic", "www.site0.test"});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process_.setProcessEnvironment(env);
    process_.start();
  }
  bool Started() { return process_.waitForStarted(10000); }

  // Reads stdout until `rows` result lines have come or the crawl has ended.
  void WaitForRows(int rows) {
    while (rows_ < rows && !ended_ && process_.state() == QProcess::Running) {
      process_.waitForReadyRead(100);
      ReadLines();
    }
  }
  bool Ended() const { return ended_; }
  int Rows() const { return rows_; }
  int64_t FirstRowNumber() const { return first_row_; }
  const std::set<std::string>& Printed() const { return printed_; }

  void Kill() {
    process_.kill();
    process_.waitForFinished(10000);
    ReadLines();
  }
  int Finish() {
    process_.waitForFinished(240000);
    ReadLines();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

 private:
  void ReadLines() {
    while (process_.canReadLine()) {
      const std::string line = process_.readLine().toStdString();
      if (line.rfind("{\"row\":", 0) == 0) {
        if (rows_++ == 0) first_row_ = std::stoll(line.substr(7));
        const size_t at = line.find("\"address\":\"");
        if (at != std::string::npos) {
          const size_t from = at + 11;
          printed_.insert(line.substr(from, line.find('"', from) - from));
        }
      } else if (line.rfind("{\"end\":", 0) == 0) {
        ended_ = true;
      }
    }
  }
  QProcess process_;
  int rows_ = 0;
  int64_t first_row_ = 0;
  bool ended_ = false;
  std::set<std::string> printed_;
};

TEST(KillAnywhere, EveryFileIsWholeAndResumingLosesNoAddress) {
  fixture::FixtureWeb web;
  BuildWeb(web);
  ASSERT_TRUE(web.Start());
  QTemporaryDir folder;
  {
    // Saves every 30 addresses, and the full report, whose end shows whether it is whole.
    RegistryStore registry(folder.filePath("Tolvane.ini"));
    Settings settings;
    SettingsStore store(registry, settings);
    ASSERT_TRUE(store.StoreDefaults());
    settings.Save = 0;
    settings.Export = 1;
    ASSERT_TRUE(store.StoreOne("Save"));
    ASSERT_TRUE(store.StoreOne("Export"));
  }
  const QString data_file = folder.filePath("data/site0_test.dat");
  const QString report_file = folder.filePath("report/site0_test.rpt");

  // Rows to wait for before the kill, and microseconds after them: the 30th, 60th, ... new
  // address of a run writes both files, so those kills land in or around a save.
  struct Moment {
    int rows;
    int delay_us;
  };
  const Moment moments[20] = {{0, 0},    {0, 150000}, {1, 0},     {29, 0},  {30, 0},
                              {30, 300}, {30, 1500},  {31, 0},    {45, 0},  {59, 500},
                              {60, 0},   {60, 200},   {60, 800},  {61, 0},  {89, 0},
                              {90, 0},   {90, 400},   {90, 3000}, {120, 0}, {150, 100}};
  std::set<std::string> in_report;  // every address a report has held so far
  int kills = 0;
  for (const Moment& m : moments) {
    SCOPED_TRACE("kill after " + std::to_string(m.rows) + " rows and " +
                 std::to_string(m.delay_us) + " us");
    Crawler crawler(folder.path(), web.ProxyAddress());
    ASSERT_TRUE(crawler.Started());
    crawler.WaitForRows(m.rows);
    if (m.delay_us > 0) usleep(static_cast<useconds_t>(m.delay_us));
    if (!crawler.Ended()) ++kills;
    crawler.Kill();
    // A resumed run numbers its rows after those it loaded from the report.
    if (crawler.Rows() > 0) {
      EXPECT_EQ(crawler.FirstRowNumber(), static_cast<int64_t>(in_report.size()) + 1);
    }

    std::set<std::string> found;
    ASSERT_TRUE(ReportIsWhole(ReadAll(report_file), &found));
    ASSERT_TRUE(DataFileIsWhole(ReadAll(data_file)));
    ASSERT_TRUE(SettingsStoreIsWhole(folder.filePath("Tolvane.ini")));
    for (const std::string& address : in_report) {
      EXPECT_EQ(found.count(address), 1u) << address << " was lost from the report";
    }
    in_report.insert(found.begin(), found.end());
    // Every row shown was in the store before it was shown.
    std::set<std::string> stored;
    ASSERT_TRUE(StoredAddresses(folder.filePath("Results.sqlite"), "site0_test", &stored));
    for (const std::string& address : crawler.Printed()) {
      EXPECT_EQ(stored.count(address), 1u) << address << " was shown but is not in the store";
    }
    std::printf(
        "[ killed   ] after %d rows: the report holds %zu addresses, the data file %zu bytes\n",
        crawler.Rows(), found.size(), ReadAll(data_file).size());
  }
  EXPECT_GE(kills, 15);  // most moments fell inside a running crawl

  // Left alone, the resumed crawl ends by itself and still holds every address.
  Crawler last(folder.path(), web.ProxyAddress());
  ASSERT_TRUE(last.Started());
  EXPECT_EQ(last.Finish(), 0);
  EXPECT_TRUE(last.Ended());
  std::set<std::string> found;
  ASSERT_TRUE(ReportIsWhole(ReadAll(report_file), &found));
  for (const std::string& address : in_report) EXPECT_EQ(found.count(address), 1u) << address;
}

}  // namespace
}  // namespace tolvane::testing
