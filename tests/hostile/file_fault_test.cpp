// Files that cannot be written, for real: a file size limit in a forked child stands in for a
// full disk (the tests run as root, so permissions would not stop a write), and a plain file
// stands where a folder should be. Each time the previous file stays whole, status panel 1
// says which file could not be written and why, and a running crawl goes on to its end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>

#include "app/application.h"
#include "crawl/engine.h"
#include "filters/filter_file.h"
#include "projects/project_files.h"
#include "projects/projects.h"
#include "support/fake_clock.h"
#include "support/fake_connectivity.h"
#include "support/fake_fetcher.h"
#include "support/recording_view.h"
#include "tests/fixtureweb/fixture_web.h"
#include "tests/fixtureweb/sample_web.h"

namespace tolvane::testing {
namespace {

std::string ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

void WriteAll(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
            static_cast<qint64>(bytes.size()));
}

// Runs `write` in a forked child whose files may not grow past `limit` bytes, with SIGXFSZ
// ignored so a write past it fails with EFBIG instead of killing the child. Returns what the
// child reported: "ok" or "failed", a line end, then its message.
std::string InChildWithFileLimit(rlim_t limit, const std::function<std::string()>& write) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{limit, limit};
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string report = write();
    ssize_t ignored = ::write(pipe_fds[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child died";
  return report;
}

class FileFault : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<Application>(dir.path(), view, clock, connectivity,
                                        std::make_unique<FakeFetcher>());
    std::string error;
    ASSERT_EQ(app->StartUp(&error), Application::StartUpResult::kReady) << error;
    view.combo_text = "www.flowers.test";
    app->projects().PrepareProject();
  }

  QStringList FolderEntries(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  }

  QTemporaryDir dir;
  RecordingView view;
  FakeClock clock;
  FakeConnectivity connectivity;
  std::unique_ptr<Application> app;
};

// Every writer, each given a small previous file and then a version too big for the limit: a
// full disk keeps the previous file whole, leaves nothing half-written beside it, and the
// message names the file and the reason.
TEST_F(FileFault, AWriteThatFailsKeepsThePreviousFileAndSaysWhy) {
  CrawlState& state = app->state();
  Settings& settings = app->settings();
  struct Case {
    const char* name;
    QString path;
    std::function<void(int64_t n)> fill;  // makes the content n items long
    std::function<std::string()> write;   // writes it; "ok" or "failed\n" + the message
    bool says_could_not_write = false;    // "Could not write PATH: ..."
    bool says_previous_kept = false;      // "... (the previous file is kept)"
  };
  const auto problem_after = [this](bool ok) {
    return std::string(ok ? "ok" : "failed") + "\n" + app->files().LastProblem();
  };
  FilterSet filters;
  size_t value_size = 0;
  const Case cases[] = {
      {"data file", QString::fromStdString(state.DataFile),
       [&](int64_t n) {
         state.ClearAllLists();
         for (int64_t i = 0; i < n; ++i) {
           state.ExpandLinks(1).Append({"http://www.flowers.test/p" + std::to_string(i), 1});
         }
       },
       [&] { return problem_after(app->files().SaveDataFile()); }, true, true},
      {"report", QString::fromStdString(state.ReportFile),
       [&](int64_t n) {
         state.Addresses.Clear();
         for (int64_t i = 0; i < n; ++i) {
           state.Addresses.Append(
               {"http://www.flowers.test/", "a" + std::to_string(i) + "@x.test", "Title", false});
         }
         state.AddressCount = n;
       },
       [&] { return problem_after(app->files().WriteReport()); }, true, true},
      {"filter file", app->FilterFilePath(),
       [&](int64_t n) { filters.RemoveWords.assign(static_cast<size_t>(n), "a-filter-word"); },
       [&] {
         std::string error;
         const bool ok =
             SaveFilterFile(app->FilterFilePath(), filters, settings.BannerLine(), &error);
         return std::string(ok ? "ok" : "failed") + "\n" + error;
       }},
      {"settings store", dir.filePath("Tolvane.ini"),
       [&](int64_t n) {
         settings.ProjectList.assign(static_cast<size_t>(n), "some project");
         settings.ProjectNum = n;
       },
       // Registering a project rewrites the whole key in one write, settings included: a failed
       // one keeps the old key whole instead of one cut off after the project values.
       [&] {
         view.combo_text = "www.roses.test";
         app->projects().PrepareProject();
         app->projects().RegisterProject();
         return std::string(settings.ProjectList.front() == "www.roses.test" ? "ok" : "?") + "\n" +
                view.Panel(1);
       }},
      {"one settings value", dir.filePath("Tolvane.ini"),
       [&](int64_t n) {
         if (n < 100) {
           settings.ProjectList.clear();
           settings.ProjectNum = 0;
           app->settings_store().RewriteKey();
         }
         value_size = static_cast<size_t>(n) * 4;
       },
       [&] {
         RegistryStore& store = app->registry();
         const bool ok =
             store.SetRegValue(std::string(kSettingsKey), "Big", std::string(value_size, 'x'));
         return std::string(ok ? "ok" : "failed") + "\n" + store.LastError();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fill(3);
    ASSERT_EQ(c.write().substr(0, 2), "ok");
    const std::string before = ReadAll(c.path);
    ASSERT_LT(before.size(), 4096u);
    const QStringList entries = FolderEntries(QFileInfo(c.path).path());

    c.fill(2000);
    const std::string said = InChildWithFileLimit(4096, c.write);
    EXPECT_NE(said.find(c.path.toStdString()), std::string::npos) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    if (c.says_could_not_write) {
      EXPECT_EQ(said.find("Could not write " + c.path.toStdString() + ": "), 7u) << said;
    }
    if (c.says_previous_kept) {
      EXPECT_TRUE(said.ends_with(" (the previous file is kept)")) << said;
    }
    EXPECT_EQ(ReadAll(c.path), before);
    // Nothing half-written is left beside it.
    EXPECT_EQ(FolderEntries(QFileInfo(c.path).path()), entries);
  }
}

// Files that cannot be written while a crawl runs: a plain file where the report folder or the
// data folder should be, a folder where the settings store should be. The crawl ends with its
// message all the same, every failure was named in panel 1 as it happened, and the one the end
// of the crawl met is what panel 1 shows afterwards.
TEST(FileFaultCrawl, FilesThatCannotBeWrittenDoNotStopTheCrawl) {
  struct Case {
    const char* name;
    bool report_folder_is_a_file;
    bool data_folder_is_a_file;
    bool settings_store_is_a_folder;
  };
  const Case cases[] = {
      {"report folder", true, false, false},
      {"data folder and settings store", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    RecordingView view;
    FakeClock clock;
    FakeConnectivity connectivity;
    Application app(dir.path(), view, clock, connectivity, std::make_unique<FakeFetcher>());
    std::string error;
    ASSERT_EQ(app.StartUp(&error), Application::StartUpResult::kReady) << error;
    auto& fetcher = dynamic_cast<FakeFetcher&>(app.fetcher());
    app.settings().NeverUpgrade = 1;
    app.settings().Save = 0;                 // a save every 30 addresses
    app.settings().Web = WebMode::kClassic;  // the pages below are the only reads: no robots.txt
    view.combo_text = "www.flowers.test";
    app.projects().PrepareProject();
    const std::string report = app.state().ReportFile;
    const std::string data = app.state().DataFile;
    const std::string ini = dir.filePath("Tolvane.ini").toStdString();
    if (c.report_folder_is_a_file) {
      ASSERT_TRUE(QDir(app.ReportFolder()).removeRecursively());
      WriteAll(app.ReportFolder(), "not a folder");
    }
    if (c.data_folder_is_a_file) {
      ASSERT_TRUE(QDir(app.DataFolder()).removeRecursively());
      WriteAll(app.DataFolder(), "not a folder");
    }
    if (c.settings_store_is_a_folder) {
      ASSERT_TRUE(QFile::remove(QString::fromStdString(ini)));
      ASSERT_TRUE(QDir().mkdir(QString::fromStdString(ini)));
    }

    std::vector<std::string> ended;
    app.engine().CrawlEnded = [&](const std::string& m) { ended.push_back(m); };
    app.engine().ArmCrawlTick = [] {};
    app.engine().AlarmTick();  // the upgrade check counts as ended
    app.engine().ExtractClicked();
    app.engine().CrawlTick();
    ASSERT_FALSE(fetcher.started.empty());
    std::string page = "<html><body>";
    for (int i = 0; i < 40; ++i) page += "<p>mail" + std::to_string(i) + "@flowers.test</p>";
    page += "<a href=\"/next.html\">next</a>";
    for (const char* site : {"roses", "tulips", "lilies"}) {
      page += "<a href=\"http://www." + std::string(site) + ".test/\">" + site + "</a>";
    }
    page += "</body></html>";
    fetcher.Deliver(fetcher.started.back().key, page);
    // The 30th address saved the project. The next page is on its way when the user presses
    // Stop; sites are still waiting (one site page goes out at a time), so the end writes the
    // data file too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetcher.started.size() >= 2; }, 10000));
    app.engine().ExtractClicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.empty(); }, 10000));

    EXPECT_EQ(ended, std::vector<std::string>{Engine::kMsgStopButton});
    EXPECT_EQ(app.state().AddressCount, 40);
    const auto told = [&](const std::string& path) {
      for (const std::string& entry : view.panel_history) {
        if (entry.find("1:Could not write " + path + ": ") == 0) return true;
      }
      return false;
    };
    EXPECT_EQ(told(report), c.report_folder_is_a_file);
    EXPECT_EQ(told(data), c.data_folder_is_a_file);
    EXPECT_EQ(told(ini), c.settings_store_is_a_folder);
    const std::string last = c.report_folder_is_a_file ? report : data;
    EXPECT_EQ(view.Panel(1).find("Could not write " + last + ": "), 0u) << view.Panel(1);
    EXPECT_EQ(view.LastEvent(), CrawlEvent::kEnded);
    // What stood in the way is still there, untouched.
    EXPECT_EQ(ReadAll(app.ReportFolder()) == "not a folder", c.report_folder_is_a_file);
    EXPECT_EQ(ReadAll(app.DataFolder()) == "not a folder", c.data_folder_is_a_file);
    EXPECT_EQ(QFileInfo(QString::fromStdString(ini)).isDir(), c.settings_store_is_a_folder);
  }
}

}  // namespace
}  // namespace tolvane::testing
