// The desktop program brought up in a temporary program folder, as the tests and the driver
// use it: the real window, tray form and engine, with message boxes answered automatically.
#pragma once

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/desktop.h"
#include "app/frm_tray.h"
#include "config/registry_store.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "support/answering_message_boxes.h"
#include "support/fake_connectivity.h"
#include "ui/frm_extract.h"

namespace tolvane::testing {

// Stores settings in a program folder before the program starts, through the real store.
inline void SeedSettings(const QString& folder, const std::vector<std::string>& projects,
                         const std::string& proxy = {}, int64_t never_upgrade = 0) {
  RegistryStore registry(folder + "/Tolvane.ini");
  Settings settings;
  SettingsStore store(registry, settings);
  store.StoreDefaults();
  settings.Web = WebMode::kClassic;  // these tests were written for the classic web
  store.StoreAdvanced();
  settings.ProjectList = projects;
  settings.ProjectNum = static_cast<int64_t>(projects.size());
  settings.NeverUpgrade = never_upgrade;
  store.RewriteKey();
  if (never_upgrade != 0) store.StoreOne("NeverUpgrade");
  if (!proxy.empty()) {
    settings.Proxy = proxy;
    store.StoreAdvanced();
  }
}

// A folder without settings gets only the Advanced key choosing the classic web: still a first
// start (the defaults are written), read by the rules the desktop tests were written for.
inline void SeedClassicWeb(const QString& folder) {
  if (QFile::exists(folder + "/Tolvane.ini")) return;
  RegistryStore registry(folder + "/Tolvane.ini");
  registry.SetRegValue(std::string(kAdvancedKey), "Web", "classic");
}

class Desktop {
 public:
  // folder: the program folder; fetcher: null for the real read service.
  Desktop(const QString& folder, std::unique_ptr<Fetcher> fetcher = nullptr,
          bool tray_available = true) {
    SeedClassicWeb(folder);
    DesktopProgram::Options options;
    options.program_folder = folder;
    options.clock = &clock;
    options.connectivity = &connectivity;
    options.fetcher = std::move(fetcher);
    options.tray_available = tray_available;
    options.end_process = [this](int code) { ends.push_back(code); };
    options.open_web_page = [this](const std::string& page) { opened.push_back(page); };
    options.open_file = [this](const QString& path) {
      files_opened.push_back(path);
      return editor_available || QFileInfo(path).isDir();
    };
    options.boxes = &boxes;
    program = std::make_unique<DesktopProgram>(std::move(options));
  }

  DesktopProgram::Outcome Start() { return program->Start(); }

  frmExtract& window() { return program->window(); }
  frmTray& tray() { return program->tray(); }
  Application& app() { return program->app(); }
  std::vector<std::string>& messages() { return boxes.texts; }

  template <typename W>
  W* Find(const char* name) {
    return window().findChild<W*>(name);
  }
  QComboBox* cmbURL() { return Find<QComboBox>("cmbURL"); }
  QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
  QTreeWidget* lstMail() { return Find<QTreeWidget>("lstMail"); }
  QString Panel(int n) {
    return Find<QLabel>(QString("stsExtractPanel%1").arg(n).toLatin1().constData())->text();
  }

  SystemClock clock;
  FakeConnectivity connectivity;
  std::vector<int> ends;
  std::vector<std::string> opened;
  std::vector<QString> files_opened;  // files and folders handed to the desktop to open
  bool editor_available = true;       // whether a file (not a folder) opens
  AnsweringMessageBoxes boxes;
  std::unique_ptr<DesktopProgram> program;
};

}  // namespace tolvane::testing
