#include "app/application.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "app/shared_reads.h"
#include "crawl/curl_fetcher.h"
#include "crawl/download_control.h"
#include "crawl/engine.h"
#include "crawl/polite_fetcher.h"
#include "crawl/robots_cache.h"
#include "crawl/view.h"
#include "crawl/warc_recording_fetcher.h"
#include "crawl/web_rules.h"
#include "filters/filter_file.h"
#include "projects/project_files.h"
#include "projects/projects.h"
#include "render/renderer.h"
#include "store/store_writer.h"
#include "store/suppression.h"

namespace tolvane {

namespace {

// The program folder may not exist yet (a first start, a folder named on the command line);
// its parents are made too. What stands in the way is named, with the system's reason.
bool MakeProgramFolder(const QString& folder, std::string* error) {
  const QFileInfo info(folder);
  if (info.isDir()) return true;
  const std::string shown = QDir::toNativeSeparators(folder).toStdString();
  if (info.exists()) {
    if (error != nullptr) *error = "The program folder " + shown + " is a file, not a folder";
    return false;
  }
  std::error_code why;
  std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), why);
  if (why) {
    if (error != nullptr) {
      *error = "Cannot create the program folder " + shown + ": " + why.message();
    }
    return false;
  }
  return true;
}

PoliteFetcher::Options PoliteOptionsOf(const Settings& settings) {
  PoliteFetcher::Options options;
  options.obey_robots = settings.ObeyRobots != 0;
  return options;
}

}  // namespace

Application::Application(QString program_folder, EngineView& view, const Clock& clock,
                         Connectivity& connectivity, std::unique_ptr<Fetcher> fetcher)
    : program_folder_(std::move(program_folder)),
      registry_(program_folder_ + "/Tolvane.ini"),
      settings_store_(registry_, settings_),
      suppressed_(std::make_unique<SuppressionList>()),
      guarded_filters_(std::make_unique<SuppressingFilter>(filters_, *suppressed_)),
      results_(std::make_unique<StoreWriter>(program_folder_.toStdString(), true)),
      fetcher_(std::move(fetcher)),
      view_(view) {
  if (!fetcher_) {
    auto real = std::make_unique<CurlFetcher>(FetchOptions{});
    own_curl_ = real.get();
    fetcher_ = std::move(real);
  }
  shared_ = std::make_unique<SharedReads>(*fetcher_);
  // Politeness sits under the archive, so the archive holds what the crawl read and never a
  // robots.txt or a busy answer that was asked again.
  robots_cache_ = std::make_unique<RobotsCache>(RobotsCacheFolder(program_folder_),
                                                [] { return QDateTime::currentSecsSinceEpoch(); });
  polite_ = std::make_unique<PoliteFetcher>(shared_->crawl(), robots_cache_.get());
  // Each crawl reads with the settings of its start: the options dialog may have changed the
  // web, robots.txt obedience or the trusted authorities since the program started.
  polite_->OptionsAtCrawlStart = [this] {
    ApplyReadOptions();
    return PoliteOptionsOf(settings_);
  };
  polite_->SetOptions(PoliteOptionsOf(settings_));
  recorder_ = std::make_unique<WarcRecordingFetcher>(*polite_);
  recorder_->ArchiveFailed = [this](const std::string& problem) { view_.SetPanel(1, problem); };
  files_ = std::make_unique<ProjectFiles>(state_, settings_);
  projects_ = std::make_unique<Projects>(state_, settings_, settings_store_, *files_, view,
                                         program_folder_);
  engine_ = std::make_unique<Engine>(state_, settings_, *guarded_filters_, view, clock,
                                     connectivity, *projects_);
  results_->Told = [this](const std::string& problem) { view_.SetPanel(1, problem); };
  engine_->PageRead = [this](const std::string& url, const std::string& title,
                             const std::vector<FoundAddress>& addresses, size_t count) {
    results_->SetProject(std::filesystem::path(state_.ReportFile).stem().string());
    results_->RecordPage(url, title, addresses, count);
  };
  browser_reads_ = std::make_unique<SharedReads>(*recorder_);
  renderer_ = std::make_unique<Renderer>(settings_, browser_reads_->aside());
  control_ = std::make_unique<ocxParseWeb>(state_, browser_reads_->crawl(), view, clock, *engine_);
  // Panel 1 speaks of crawls: on today's web an upgrade check that cannot reach its server
  // (a placeholder home page, no network yet) is nobody's error at start.
  control_->QuietUpgradeCheck = [this] { return WebRulesOf(settings_).explained_desktop; };
  engine_->SetDownloadControl(*control_);
  render_hook_ = &engine_->SetRenderer(*renderer_);
}

Application::~Application() {
  // The control cancels what is in flight while the engine it reports to still exists.
  control_.reset();
  engine_.reset();
  renderer_.reset();
}

Application::StartUpResult Application::StartUp(std::string* error, bool take_lock) {
  if (!MakeProgramFolder(program_folder_, error)) return StartUpResult::kFailed;
  if (take_lock) {
    // Held for the whole run. A lock left by a copy that died is stale at once (its process is
    // gone), while a live holder's lock never goes stale however long it runs.
    lock_ = std::make_unique<QLockFile>(LockFilePath());
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
      const QLockFile::LockError why = lock_->error();
      lock_.reset();
      if (why == QLockFile::LockFailedError) {
        if (error != nullptr) {
          *error = "The program folder " + QDir::toNativeSeparators(program_folder_).toStdString() +
                   " is in use by another copy of Orvast Tolvane";
        }
        return StartUpResult::kInUse;
      }
      if (error != nullptr) {
        *error =
            "Cannot create the lock file " + QDir::toNativeSeparators(LockFilePath()).toStdString();
      }
      return StartUpResult::kFailed;
    }
  }
  if (!MakeFolder(DataFolder(), error) || !MakeFolder(ReportFolder(), error)) {
    return StartUpResult::kFailed;
  }
  std::string filter_error;
  if (!LoadFilterFile(FilterFilePath(), filters_, &filter_error)) {
    if (error != nullptr) *error = filter_error;
    return StartUpResult::kFailed;
  }
  if (!suppressed_->Load(SuppressedPath(), &filter_error)) {
    // Crawling without the list would collect the very addresses it names.
    if (error != nullptr) *error = filter_error;
    return StartUpResult::kFailed;
  }
  if (settings_store_.IsFirstStart()) {
    settings_store_.StoreDefaults();
  } else {
    settings_store_.LoadAll();
  }
  settings_store_.LoadAdvanced();
  ApplyFetchOptions();
  OpenArchive();
  return StartUpResult::kReady;
}

bool Application::MakeFolder(const QString& path, std::string* error) {
  const QFileInfo info(path);
  if (info.exists() && !info.isDir()) {
    if (error != nullptr) {
      *error = QDir::toNativeSeparators(path).toStdString() + " is a file, not a folder";
    }
    return false;
  }
  if (info.exists()) return true;
  if (!QDir().mkdir(path)) {
    if (error != nullptr) {
      *error = "Cannot create the folder " + QDir::toNativeSeparators(path).toStdString();
    }
    return false;
  }
  return true;
}

void Application::OpenArchive() {
  archive_problem_.clear();
  std::string path;
  if (warc_override_) {
    path = *warc_override_;
  } else if (!settings_.WarcFile.empty()) {
    // The desktop program's working folder is anyone's guess; a bare name means a file
    // beside the settings.
    path = QDir(program_folder_)
               .absoluteFilePath(QString::fromStdString(settings_.WarcFile))
               .toStdString();
  }
  if (recorder_->ArchiveTo(path, &archive_problem_)) return;
  // The window fills its panels when it first shows, after the start-up; the problem is shown
  // once the event loop runs, unless it is gone by then.
  QTimer::singleShot(0, &notices_, [this] {
    if (!archive_problem_.empty()) {
      view_.SetPanel(1, archive_problem_ + "; the crawl goes on without an archive");
    }
  });
}

void Application::ApplyFetchOptions() {
  recorder_->SetUserAgent(settings_.UserAgent);
  polite_->SetOptions(PoliteOptionsOf(settings_));
  ApplyReadOptions();
}

void Application::ApplyReadOptions() {
  // A read service handed in (a test's) keeps the options it was made with.
  if (own_curl_ != nullptr) own_curl_->SetOptions(FetchOptionsOf(settings_));
}

Fetcher& Application::ReadAside() { return shared_->aside(); }

QString Application::SuppressedPath() const { return SuppressionList::PathIn(program_folder_); }

}  // namespace tolvane
