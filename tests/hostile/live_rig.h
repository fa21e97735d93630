// The program minus its window, on the real clock: the application object over a temporary
// program folder, a recording view, the one-second alarm as a real timer, and the read service
// going through the local test web's proxy. Watchdogs and deadlines run as they do for a user.
#pragma once

#include <sys/resource.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "crawl/engine.h"
#include "crawl/recording_view.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "projects/projects.h"
#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::testing {

class LiveRig {
 public:
  LiveRig() {
    if (!web.Start()) ready_error = "the test web did not start";
    app = std::make_unique<Application>(dir.path(), view, clock, connectivity);
    std::string error;
    if (app->StartUp(&error) != Application::StartUpResult::kReady) ready_error = error;
    Settings& s = app->settings();
    s.NeverUpgrade = 1;
    s.SearchBase = "http://search.test";
    s.Proxy = web.ProxyAddress().toStdString();
    app->ApplyFetchOptions();
    app->engine().CrawlEnded = [this](const std::string& message) { ended.push_back(message); };
    QObject::connect(&alarm, &QTimer::timeout, [this] { app->engine().AlarmTick(); });
    alarm.start(1000);
  }

  Engine& engine() { return app->engine(); }
  CrawlState& state() { return app->state(); }
  Settings& settings() { return app->settings(); }

  void Prepare(const std::string& text) {
    view.combo_text = text;
    app->projects().PrepareProject();
  }
  void Start(const std::string& text) {
    Prepare(text);
    engine().ExtractClicked();
  }
  // Runs the event loop until the crawl has ended; the limit only keeps a hang from taking
  // the whole test run with it.
  bool WaitForEnd(int limit_ms) {
    return QTest::qWaitFor([this] { return !ended.empty(); }, limit_ms);
  }

  std::vector<std::string> Addresses() const {
    std::vector<std::string> out;
    for (const AddressItem& row : app->state().Addresses.Rows()) out.push_back(row.Address);
    return out;
  }
  bool Panel1Said(const std::string& part) const {
    for (const std::string& entry : view.panel_history) {
      if (entry.rfind("1:", 0) == 0 && entry.find(part) != std::string::npos) return true;
    }
    return false;
  }

  QTemporaryDir dir;
  RecordingView view;
  SystemClock clock;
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
