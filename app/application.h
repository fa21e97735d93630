// The application object: one instance of every piece of process-wide state and of the
// services that work on it, wired together. The window (or a headless front end), the clock
// and the connectivity test are handed in, so tests and the command line bring their own.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "config/registry_store.h"
#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "crawl/fetcher.h"
#include "filters/filter_set.h"

class QLockFile;

namespace tolvane {

class Clock;
class Connectivity;
class Engine;
class EngineView;
class ProjectFiles;
class Projects;
class WarcRecordingFetcher;
class PoliteFetcher;
class RobotsCache;
class ocxParseWeb;
class CurlFetcher;
class SharedReads;
class Renderer;
class RenderHook;
class StoreWriter;
class SuppressionList;
class SuppressingFilter;

class Application {
 public:
  enum class StartUpResult {
    kReady,
    kInUse,   // another copy holds the program folder: end silently
    kFailed,  // "Severe error has occured !"
  };

  // fetcher: the read service; when null, the real one is built from the Advanced settings.
  Application(QString program_folder, EngineView& view, const Clock& clock,
              Connectivity& connectivity, std::unique_ptr<Fetcher> fetcher = nullptr);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The start-up sequence up to the moment a window could show: the one-instance lock (when
  // take_lock), the data and report folders, the filter file, and the settings (stored
  // defaults at the first start, else loaded). On failure *error says what went wrong.
  StartUpResult StartUp(std::string* error, bool take_lock = true);

  // Hands the Advanced settings (user agent, proxy, time-out, size cap) to the read service.
  void ApplyFetchOptions();

  // Before StartUp: this run archives to `path` (empty: to nothing) instead of the file the
  // WarcFile setting names.
  void OverrideWarcFile(std::string path) { warc_override_ = std::move(path); }
  // Why this run archives nothing although a WARC file is named; empty otherwise. The start-up
  // shows it in status panel 1 once the window is up, and the crawl goes on without archive.
  const std::string& ArchiveProblem() const { return archive_problem_; }
  // Archives the pages the crawl reads; its ArchiveFailed shows a failed write in status
  // panel 1 unless a front end says it another way.
  WarcRecordingFetcher& recorder() { return *recorder_; }

  QString ProgramFolder() const { return program_folder_; }
  QString DataFolder() const { return program_folder_ + "/data"; }
  QString ReportFolder() const { return program_folder_ + "/report"; }
  QString FilterFilePath() const { return DataFolder() + "/ExtractFilter.dat"; }
  QString LockFilePath() const { return program_folder_ + "/Tolvane.lock"; }

  Settings& settings() { return settings_; }
  RegistryStore& registry() { return registry_; }
  SettingsStore& settings_store() { return settings_store_; }
  FilterSet& filters() { return filters_; }
  CrawlState& state() { return state_; }
  Fetcher& fetcher() { return *fetcher_; }
  // The read service for a read beside the crawl (the options' test of a search service):
  // its notices come back to whoever set its handlers, never to the crawl.
  Fetcher& ReadAside();
  ProjectFiles& files() { return *files_; }
  Projects& projects() { return *projects_; }
  Engine& engine() { return *engine_; }
  ocxParseWeb& control() { return *control_; }
  // Pages only a browser can read: the renderer and the crawl's hook into it.
  Renderer& renderer() { return *renderer_; }
  RenderHook& render_hook() { return *render_hook_; }
  // The results store every crawl adds to; its Told shows a store problem in status panel 1
  // unless a front end says it another way.
  StoreWriter& results() { return *results_; }
  // Addresses never collected; after a change, SaveSuppressed keeps it and cleans the store.
  SuppressionList& suppressed() { return *suppressed_; }
  QString SuppressedPath() const;

 private:
  // The read service's own options (proxy, timeout, size cap, trusted authorities).
  void ApplyReadOptions();
  bool MakeFolder(const QString& path, std::string* error);
  void OpenArchive();

  QString program_folder_;
  Settings settings_;
  RegistryStore registry_;
  SettingsStore settings_store_;
  FilterSet filters_;
  std::unique_ptr<SuppressionList> suppressed_;
  std::unique_ptr<SuppressingFilter> guarded_filters_;  // filters_ behind suppressed_
  std::unique_ptr<StoreWriter> results_;
  CrawlState state_;
  std::unique_ptr<Fetcher> fetcher_;
  CurlFetcher* own_curl_ = nullptr;  // fetcher_, when this object built the real one
  std::unique_ptr<SharedReads> shared_;
  // Wraps fetcher_ from the start, as the control holds on to the service it is given; the
  // file it archives to is only known once the settings are read.
  std::unique_ptr<RobotsCache> robots_cache_;
  std::unique_ptr<PoliteFetcher> polite_;  // between fetcher_ and recorder_
  std::unique_ptr<WarcRecordingFetcher> recorder_;
  // Over the archive: the browser's reads are polite and archived like the crawl's own.
  std::unique_ptr<SharedReads> browser_reads_;
  std::unique_ptr<Renderer> renderer_;
  RenderHook* render_hook_ = nullptr;
  std::optional<std::string> warc_override_;
  std::string archive_problem_;
  EngineView& view_;
  QObject notices_;  // ends a queued notice that would outlive this object
  std::unique_ptr<ProjectFiles> files_;
  std::unique_ptr<Projects> projects_;
  std::unique_ptr<Engine> engine_;
  // After the engine: the control reads pages into it, and goes first on the way out.
  std::unique_ptr<ocxParseWeb> control_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace tolvane
