// A whole program minus its window: the application object over a temporary program folder,
// a recording view and a fake connectivity test. With no fetcher given it reads the local test
// web through its proxy; a test may hand in a FakeFetcher instead.
// Time is a fake clock the test steps by hand, or (Time::kReal) the system clock with the
// one-second alarm as a real timer, so watchdogs and deadlines run as they do for a user.
#pragma once

#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "crawl/engine.h"
#include "projects/project_files.h"
#include "projects/projects.h"
#include "support/fake_clock.h"
#include "support/fake_connectivity.h"
#include "support/recording_view.h"
#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::testing {

class CrawlRig {
 public:
  enum class Time { kFake, kReal };

  explicit CrawlRig(std::unique_ptr<Fetcher> fetcher = nullptr, Time time = Time::kFake) {
    const bool real = fetcher == nullptr;
    if (real && !web.Start()) ready_error = "the test web did not start";
    const Clock& used_clock = time == Time::kReal ? static_cast<const Clock&>(system_clock)
                                                  : static_cast<const Clock&>(clock);
    app = std::make_unique<Application>(dir.path(), view, used_clock, connectivity,
                                        std::move(fetcher));
    std::string error;
    if (app->StartUp(&error) != Application::StartUpResult::kReady) ready_error = error;
    Settings& s = app->settings();
    s.NeverUpgrade = 1;
    s.SearchBase = "http://search.test";
    s.Web = WebMode::kClassic;  // a test of today's web says so
    if (real) s.Proxy = web.ProxyAddress().toStdString();
    app->ApplyFetchOptions();
    engine().CrawlEnded = [this](const std::string& message) { ended.push_back(message); };
    if (time == Time::kReal) {
      QObject::connect(&alarm, &QTimer::timeout, [this] { app->engine().AlarmTick(); });
      alarm.start(1000);
    }
  }

  Engine& engine() { return app->engine(); }
  CrawlState& state() { return app->state(); }
  Settings& settings() { return app->settings(); }

  // Types the text into the project box and prepares it, as the window does.
  void Prepare(const std::string& text) {
    view.combo_text = text;
    app->projects().PrepareProject();
  }
  // Prepares the project and presses Extract.
  void Start(const std::string& text) {
    Prepare(text);
    engine().ExtractClicked();
  }
  // Runs the event loop until the crawl has ended; the limit only keeps a hang from taking
  // the whole test run with it.
  bool WaitForEnd(int limit_ms = 60000) {
    return QTest::qWaitFor([this] { return !ended.empty(); }, limit_ms);
  }
  bool WaitForRequest(const QString& host, const QString& path, int count = 1) {
    return QTest::qWaitFor([&] { return web.RequestCount(host, path) >= count; }, 30000);
  }

  bool HasPanel1(const std::string& text) const {
    for (const std::string& entry : view.panel_history) {
      if (entry == "1:" + text) return true;
    }
    return false;
  }
  // Whether some text status panel 1 showed held `part`.
  bool Panel1Said(const std::string& part) const {
    for (const std::string& entry : view.panel_history) {
      if (entry.rfind("1:", 0) == 0 && entry.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> Addresses() const {
    std::vector<std::string> out;
    for (const AddressItem& row : app->state().Addresses.Rows()) out.push_back(row.Address);
    return out;
  }
  bool DataFileExists() { return QFile::exists(QString::fromStdString(state().DataFile)); }
  bool ReportExists() { return QFile::exists(QString::fromStdString(state().ReportFile)); }
  std::string ReadFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }
  // The data file's lines by section marker ("[A]" .. "[J]", "[M]").
  std::map<std::string, std::vector<std::string>> DataFileSections() {
    std::map<std::string, std::vector<std::string>> sections;
    const std::string text = ReadFile(state().DataFile);
    std::string current;
    size_t at = 0;
    bool banner = true;
    while (at < text.size()) {
      size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 2;
      if (banner) {
        banner = false;
        continue;
      }
      if (line.size() == 3 && line[0] == '[' && line[2] == ']') {
        current = line;
        sections[current];
      } else {
        sections[current].push_back(line);
      }
    }
    return sections;
  }

  QTemporaryDir dir;
  RecordingView view;
  FakeClock clock;
  SystemClock system_clock;
  FakeConnectivity connectivity;
  fixture::FixtureWeb web;
  std::unique_ptr<Application> app;
  QTimer alarm;
  std::vector<std::string> ended;
  std::string ready_error;
};

// The largest resident set this process has had, in MiB.
inline double PeakMemoryMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace tolvane::testing
