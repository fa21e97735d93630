// A whole program minus its window: the application object over a temporary program folder,
// a recording view, a fake clock and a fake connectivity test. With no fetcher given it reads
// the local test web through its proxy; a test may hand in a FakeFetcher instead.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "crawl/engine.h"
#include "crawl/recording_view.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "projects/project_files.h"
#include "projects/projects.h"
#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::testing {

class CrawlRig {
 public:
  explicit CrawlRig(std::unique_ptr<Fetcher> fetcher = nullptr) {
    const bool real = fetcher == nullptr;
    if (real && !web.Start()) ready_error = "the test web did not start";
    app = std::make_unique<Application>(dir.path(), view, clock, connectivity, std::move(fetcher));
    std::string error;
    if (app->StartUp(&error) != Application::StartUpResult::kReady) ready_error = error;
    Settings& s = app->settings();
    s.NeverUpgrade = 1;
    s.SearchBase = "http://search.test";
    if (real) s.Proxy = web.ProxyAddress().toStdString();
    app->ApplyFetchOptions();
    engine().CrawlEnded = [this](const std::string& message) { ended.push_back(message); };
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
  // Runs the event loop until the crawl has ended (the limit only guards against a hang).
  bool WaitForEnd() {
    return QTest::qWaitFor([this] { return !ended.empty(); }, 60000);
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
  FakeConnectivity connectivity;
  fixture::FixtureWeb web;
  std::unique_ptr<Application> app;
  std::vector<std::string> ended;
  std::string ready_error;
};

}  // namespace tolvane::testing
