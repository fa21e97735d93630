// The desktop program put together: the application object, the tray form and the main
// window, the start-up sequence that brings them up and the way the program ends.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "crawl/fetcher.h"
#include "ui/message_boxes.h"

class QFrame;
class QWidget;

namespace tolvane {

class Application;
class Clock;
class Connectivity;
class frmExtract;
class frmTray;

class DesktopProgram {
 public:
  struct Options {
    QString program_folder;
    const Clock* clock = nullptr;          // the system clock when null
    Connectivity* connectivity = nullptr;  // the system's connectivity test when null
    std::unique_ptr<Fetcher> fetcher;      // the real read service when null
    std::optional<bool> tray_available;    // the desktop's own answer when unset
    // Ends the process at once, nothing saved. By default the process exits on the spot.
    std::function<void(int exit_code)> end_process;
    // Where the program's message boxes go; the real modal boxes when null.
    MessageBoxes* boxes = nullptr;
    // Opens a double-clicked result's page; the desktop's browser by default.
    std::function<void(const std::string&)> open_web_page;
    // Opens a local file or folder with the desktop's program for it (the report in a text
    // editor); false when nothing could. The desktop's choice by default.
    std::function<bool(const QString&)> open_file;
  };
  enum class Outcome {
    kShown,  // the main window is on the screen
    kInUse,  // another copy runs in this program folder: end silently
    kFailed  // "Severe error has occured !" has been shown: end
  };

  explicit DesktopProgram(Options options);
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // The start-up sequence: one copy per program folder, the folders, the filter file, the
  // settings, the tray form, then the main window with its load sequence.
  Outcome Start();
  // Closing the main window and the tray's "E&xit" end here: the icon goes, then the process,
  // with nothing saved beyond what a crawl has already written.
  void EndAtOnce();

  MessageBoxes& boxes() { return *boxes_; }
  frmExtract& window() { return *window_; }
  frmTray& tray() { return *tray_; }
  Application& app() { return *app_; }
  // Why the start-up failed, for the terminal; the user sees the message box.
  const std::string& StartUpError() const { return start_error_; }

  static constexpr const char* kSevereError = "Severe error has occured !";

 private:
  void Wire();
  // The options dialog's Privacy page over the program's suppression list.
  QFrame* PrivacyPage(frmExtract& window, QWidget* parent);

  Options options_;
  ModalMessageBoxes modal_boxes_;
  MessageBoxes* boxes_ = nullptr;
  std::unique_ptr<const Clock> own_clock_;
  std::unique_ptr<Connectivity> own_connectivity_;
  std::unique_ptr<frmExtract> window_;
  std::unique_ptr<Application> app_;
  std::unique_ptr<frmTray> tray_;
  std::string start_error_;
};

}  // namespace tolvane
