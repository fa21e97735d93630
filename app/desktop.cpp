#include "app/desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "app/frm_tray.h"
#include "crawl/engine.h"
#include "crawl/fetcher.h"
#include "crawl/web_rules.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/system_services.h"
#include "projects/export.h"
#include "projects/projects.h"
#include "store/store_export.h"
#include "store/store_writer.h"
#include "store/suppressing.h"
#include "store/suppression.h"
#include "traffic/ip_helper.h"
#include "traffic/traffic_monitor.h"
#include "ui/frm_about.h"
#include "ui/frm_extract.h"
#include "ui/frm_help.h"
#include "ui/frm_option.h"
#include "ui/frm_suppression.h"
#include "upgrade/frm_dialog.h"
#include "upgrade/upgrade_check.h"

// The icon lives in a static library; naming its resource here keeps the linker from
// dropping it.
static void InitTolvaneResources() { Q_INIT_RESOURCE(tolvane); }

namespace tolvane {

namespace {

void ExitProcess(int exit_code) {
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The program's own manual: the README of a portable copy or a build tree (the program sits
// in the folder or up to four below it), or the one an installed copy's documentation
// holds; empty when none is found.
std::string LocalManual() {
  QDir dir(QCoreApplication::applicationDirPath());
  QStringList candidates{dir.filePath("../share/doc/tolvane/README.md")};
  for (int up = 0; up <= 4; ++up) {
    candidates << dir.filePath("README.md");
    if (!dir.cdUp()) break;
  }
  for (const QString& path : candidates) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readLine().startsWith("# Orvast Tolvane")) {
      return QFileInfo(path).canonicalFilePath().toStdString();
    }
  }
  return {};
}

// A crawl's end reason with where the user can mend it, unless it says so already.
std::string EndReason(const std::string& message) {
  if (Holds(message, "the options'")) return message;
  if (Holds(message, "certificate")) {
    return message + " (the options' Web page, Trusted certificates)";
  }
  if (Holds(message, kRefusedByRobots)) {
    return message + " (the options' Web page, Obey robots.txt, for a site you own)";
  }
  if (message.rfind("Cannot read ", 0) == 0) return message + " (check the address typed)";
  return message + " (the options' Search tab)";
}

}  // namespace

DesktopProgram::DesktopProgram(Options options) : options_(std::move(options)) {
  InitTolvaneResources();
  boxes_ = options_.boxes != nullptr ? options_.boxes : &modal_boxes_;
  if (options_.clock == nullptr) {
    own_clock_ = std::make_unique<SystemClock>();
    options_.clock = own_clock_.get();
  }
  if (options_.connectivity == nullptr) {
    own_connectivity_ = std::make_unique<SystemConnectivity>();
    options_.connectivity = own_connectivity_.get();
  }
  if (!options_.end_process) options_.end_process = ExitProcess;
  if (!options_.open_web_page) options_.open_web_page = OpenWebPage;
  if (!options_.open_file) options_.open_file = OpenTextFile;
  if (!options_.tray_available) {
    options_.tray_available = QSystemTrayIcon::isSystemTrayAvailable();
  }
  window_ = std::make_unique<frmExtract>(*boxes_);
  app_ = std::make_unique<Application>(options_.program_folder, *window_, *options_.clock,
                                       *options_.connectivity, std::move(options_.fetcher));
}

DesktopProgram::~DesktopProgram() {
  // The engine may still talk to the window while it goes, so the window goes last.
  tray_.reset();
  app_.reset();
  window_.reset();
}

DesktopProgram::Outcome DesktopProgram::Start() {
  switch (app_->StartUp(&start_error_)) {
    case Application::StartUpResult::kInUse:
      return Outcome::kInUse;
    case Application::StartUpResult::kFailed:
      boxes_->Show(nullptr, kSevereError);
      return Outcome::kFailed;
    case Application::StartUpResult::kReady:
      break;
  }
  tray_ = std::make_unique<frmTray>(*options_.tray_available);
  Wire();
  tray_->Load();
  window_->Load(app_->settings(), app_->state());
  window_->show();
  return Outcome::kShown;
}

void DesktopProgram::Wire() {
  Engine& engine = app_->engine();
  Projects& projects = app_->projects();
  frmTray& tray = *tray_;
  frmExtract& window = *window_;
  const QIcon icon(":/tolvane/tolvane.png");
  window.setWindowIcon(icon);

  engine.ArmCrawlTick = [&tray] { tray.ArmCrawlTick(); };
  engine.CrawlEnded = [this, &window](const std::string& message) {
    // On today's web a crawl that failed or found nothing keeps why in panel 1, where the end
    // time would cover it once the box is gone.
    if (!WebRulesOf(app_->settings()).explained_desktop) return;
    const Engine& ended = app_->engine();
    const bool empty_search = message.rfind("The search service returned no results", 0) == 0;
    if (ended.FirstPageFailed() || empty_search) window.SetPanel(1, EndReason(message));
  };
  tray.CrawlTick = [&engine] { engine.CrawlTick(); };
  tray.AlarmTick = [&engine] { engine.AlarmTick(); };
  tray.ShowMainWindow = [&window] {
    window.showNormal();
    window.raise();
    window.activateWindow();
  };
  const QPixmap logo = icon.pixmap(64, 64);
  tray.ShowHelp = [this, logo] {
    // Today's home page setting is a placeholder until a maker's site answers there: the
    // manual at hand is what helps.
    std::string page = app_->settings().HomePage;
    if (WebRulesOf(app_->settings()).explained_desktop) {
      if (const std::string manual = LocalManual(); !manual.empty()) page = manual;
    }
    frmHelp help(page, options_.open_web_page, logo);
    help.exec();
  };
  tray.ShowAbout = [this, logo] {
    frmAbout about(app_->settings().HomePage, options_.open_web_page, logo);
    about.exec();
  };

  // The traffic monitor lives as long as the tray's timer that samples it. The 10 ms timer
  // stays off: the sample reads the table itself, and the tick alone would wake the program
  // a hundred times a second for nothing.
  auto ip_helper = std::make_shared<CIpHelper>();
  ip_helper->Unsupported = [](const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(std::string(kProductTitle)),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.exec();
  };
  auto traffic = std::make_shared<TrafficMonitor>(*ip_helper);
  tray.FluxTick = [ip_helper, traffic, &window] { window.SetPanel(4, traffic->FluxTick()); };

  auto upgrade = std::make_shared<UpgradeCheck>(
      [this, &window] {
        Settings& settings = app_->settings();
        auto* dialog = new frmDialog(settings, ReleaseDownloadAddress(settings.HomePage),
                                     UpdaterPath(), {nullptr, [this] { EndAtOnce(); }}, &window);
        dialog->show();
      },
      [&engine] { engine.UpgradeCheckEnded(); });
  engine.UpgradeReader = [upgrade](const std::string& page) { upgrade->ParseUpgradeHtml(page); };
  // Asked for from the menu, the check says how it went, whatever it finds: the user is
  // waiting for an answer. It reads beside the crawl, so a crawl under way is not disturbed.
  tray.SetUpgradeEntryShown(WebRulesOf(app_->settings()).explained_desktop);
  tray.CheckUpgrade = [this, upgrade, &window] {
    Fetcher& reader = app_->ReadAside();
    const std::string page = UpgradePageAddress(app_->settings().HomePage);
    reader.SetHandlers(Fetcher::Handlers{
        nullptr, [upgrade, &window, page](const PageRequest&, FetchResult result) {
          if (result.status != FetchStatus::kComplete) {
            window.ShowMessage(
                "The check for a newer release could not reach its server (" + page +
                "): " + (result.error.empty() ? std::string("no answer") : result.error) + ".");
          } else if (NamesNewerRelease(result.body)) {
            upgrade->ParseUpgradeHtml(result.body);
          } else {
            window.ShowMessage(std::string(kProductTitle) + " is the newest release.");
          }
        }});
    if (!reader.Start(PageRequest::Upgrade(page))) {
      window.ShowMessage("The check for a newer release cannot read " + page + ".");
    }
  };
  tray.Exit = [this] { options_.end_process(0); };

  window.SetHideAvailable(tray.TrayAvailable());
  frmExtract::Actions actions;
  actions.PrepareProject = [&projects] { projects.PrepareTyped(); };
  actions.NameProject = [&projects] { projects.NameProject(); };
  actions.PickProject = [&projects](const std::string& picked) { projects.PickProject(picked); };
  actions.Start = [&engine, &projects] {
    // Alt+E starts a crawl without the focus leaving the box: what was typed is named first.
    projects.NameProject();
    engine.Start();
  };
  actions.Stop = [&engine] { engine.Stop(); };
  actions.Export = [&projects] { projects.ExportReport(); };
  projects.SetReportOpener([this, &window](const QString& report) {
    if (options_.open_file(report)) return true;
    // Said whole in a box, not in a panel that would cut it: the report is written, only
    // nothing here can show it, and its folder is where the user finds it.
    const QString folder = QFileInfo(report).absolutePath();
    if (window.AskYesNo("The report was written to " +
                        QDir::toNativeSeparators(report).toStdString() +
                        ", but no text editor could be started to show it.\r\nOpen its folder " +
                        QDir::toNativeSeparators(folder).toStdString() + " ?")) {
      options_.open_file(folder);
    }
    return true;
  });
  actions.ExportFile = [this, &window] {
    const CrawlState& state = app_->state();
    if (state.Addresses.size() < 1) {
      window.ShowMessage("No eMail address found");
      return;
    }
    QFileDialog dialog(&window, "Export the results");
    dialog.setObjectName("dlgExportFile");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QString csv = "CSV (*.csv)", jsonl = "JSON Lines (*.jsonl *.ndjson *.json)";
    dialog.setNameFilters({csv, jsonl, "SQLite (*.sqlite)"});
    // A name typed without an ending takes the chosen kind's.
    dialog.setDefaultSuffix("csv");
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
      dialog.setDefaultSuffix(filter == jsonl ? "jsonl" : filter == csv ? "csv" : "sqlite");
    });
    const QString stem = QFileInfo(QString::fromStdString(state.ReportFile)).completeBaseName();
    dialog.selectFile(QDir::home().filePath(stem + ".csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().front();
    // The store knows how and when each address was found; a project it holds nothing of (one
    // made before it) is written from the table as it always was.
    std::optional<ExportOutcome> stored;
    if (ExportTargetProblem(chosen, state).empty()) {
      app_->results().Flush();  // the pages still in the log first
      stored = ExportProjectFromStore(
          chosen, app_->results().store().Path(),
          QFileInfo(QString::fromStdString(state.ReportFile)).completeBaseName().toStdString(),
          app_->suppressed());
    }
    const ExportOutcome outcome = stored ? *stored : ExportResults(chosen, state);
    if (outcome.ok) {
      window.SetPanel(1, outcome.message);
    } else {
      window.ShowMessage(outcome.message);
    }
  };
  actions.Delete = [&projects] { projects.DeleteProject(); };
  actions.Option = [this, &window] {
    const CrawlState& state = app_->state();
    frmOption dialog({app_->settings(), app_->settings_store(), app_->filters(), window, *boxes_,
                      app_->FilterFilePath(), &app_->ReadAside(),
                      state.SearchMode ? state.SearchWords : std::string(),
                      [this, &window](QWidget* parent) { return PrivacyPage(window, parent); }},
                     &window);
    dialog.exec();
    tray_->SetUpgradeEntryShown(WebRulesOf(app_->settings()).explained_desktop);
  };
  actions.Hidden = [&tray] { tray.SetMainWindowEntryEnabled(true); };
  actions.Closed = [this] { EndAtOnce(); };
  actions.SetExitEnabled = [&tray](bool enabled) { tray.SetExitEnabled(enabled); };
  actions.OpenWebPage = options_.open_web_page;
  window.SetActions(std::move(actions));
}

QFrame* DesktopProgram::PrivacyPage(frmExtract& window, QWidget* parent) {
  frmSuppression::Context context{
      app_->suppressed(), app_->SuppressedPath(),
      [this, &window] {
        // The open project's rows first: its next save then writes its report without them.
        const int64_t shown = RemoveSuppressedRows(app_->state(), app_->suppressed(), window);
        app_->results().Flush();  // the pages still in the log first
        std::string error;
        const int64_t stored =
            RemoveSuppressedFromStore(app_->ProgramFolder(), app_->suppressed(), &error);
        const int64_t reports = stored < 0 ? 0
                                           : RemoveSuppressedFromReports(
                                                 app_->ProgramFolder(), app_->suppressed(), &error);
        if (stored < 0 || reports < 0) return error;
        return "Suppressed: " + std::to_string(shown) + " rows of the window, " +
               std::to_string(stored) + " rows of the results store and " +
               std::to_string(reports) + " report files held it";
      },
      [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, "Import a suppression list");
      }};
  return new frmSuppression(std::move(context), parent);
}

void DesktopProgram::EndAtOnce() {
  if (tray_) tray_->RemoveIcon();
  options_.end_process(0);
}

}  // namespace tolvane
