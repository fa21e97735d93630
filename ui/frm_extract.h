// frmExtract, the main window: the project box, the buttons, the result list and the status
// bar. It owns no crawl logic; its events call the actions the program wires in, and the
// engine writes into it through EngineView.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "crawl/view.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace tolvane {

class MessageBoxes;
struct CrawlState;
struct Settings;

// The window's controls that follow the crawl and the project.
enum class Control { cmdExtract, cmdExport, cmdDelete, cmdHide, cmdOption, cmbURL, mnuExit };

class frmExtract : public QMainWindow, public EngineView {
 public:
  // What the window's events set going. Any of them may be left empty.
  struct Actions {
    std::function<void()> PrepareProject;  // the user changed cmbURL's text
    std::function<void()> NameProject;     // the focus left cmbURL after the user typed in it
    std::function<void(const std::string&)> PickProject;  // an entry of cmbURL's list chosen
    std::function<void()> Start;                          // cmdExtract while no crawl runs
    std::function<void()> Stop;                           // cmdExtract while one does
    std::function<void()> Export;                         // cmdExport
    std::function<void()> ExportFile;                     // cmdExportFile
    std::function<void()> Delete;                         // cmdDelete
    std::function<void()> Option;                         // cmdOption
    std::function<void()> Hidden;                         // cmdHide has hidden the window
    std::function<void()> Closed;                         // the close box: the program ends
    std::function<void(bool)> SetExitEnabled;             // the tray menu's "E&xit"
    std::function<void(const std::string&)> OpenWebPage;  // a double-clicked line's page
  };

  static constexpr int kMinWidth = 602;  // outer size, pixels
  static constexpr int kMinHeight = 402;
  static constexpr const char* kHint =
      "Enter URL as \"www.flowers.test\" or Keyword as \"picture search\"";
  // Today's web shows the hint inside the empty project box, where it has room.
  static constexpr const char* kTodayHint =
      "An address like www.flowers.test, or words like picture search";
  static constexpr const char* kMarkedRowTip =
      "Shown in red: the page's only address, found inside a tag rather than in its text. "
      "The report leaves it out.";

  explicit frmExtract(MessageBoxes& boxes, QWidget* parent = nullptr);
  ~frmExtract() override;

  void SetActions(Actions actions) { actions_ = std::move(actions); }
  // Without a notification area a hidden window could never come back, so cmdHide stays
  // disabled for good.
  void SetHideAvailable(bool available);
  // The load sequence, once, before the window is first shown.
  void Load(const Settings& settings, const CrawlState& state);
  int64_t LoadTicks() const { return load_ticks_; }

  // EngineView
  void SetPanel(int panel, const std::string& text) override;
  void AddResultLine(int64_t number, const AddressItem& row) override;
  void ClearResultLines() override;
  void CrawlChanged(CrawlEvent event) override;
  void ProjectDeletable(bool deletable) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::string ComboText() const override;
  void SetComboText(const std::string& text) override;
  void SetComboItems(const std::vector<std::string>& items) override;
  void SetSearchCode(const std::string& code) override;
  void LoadAnimation() override;

  void SetEnabled(Control control, bool enabled);

  // The tooltip a result row carries: how its address was found, and why it is red.
  static std::string RowTip(const AddressItem& row);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void BuildControls();
  void ApplyLayout();
  void PlacePanels(int first_width);
  QPushButton* AddButton(const char* name, const char* caption, QRect design);
  void ClickSelfReleasing(QPushButton* button, const std::function<void()>& action);
  void OnListPressed(QPoint pos);
  void OnListDoubleClicked();
  bool ExplainedDesktop() const;
  void SetExtractCaption(const std::string& caption);

  MessageBoxes& boxes_;
  Actions actions_;
  bool hide_available_ = true;
  bool crawl_running_ = false;
  int64_t load_ticks_ = 0;
  const Settings* settings_ = nullptr;  // from the load on
  bool typed_since_naming_ = false;     // cmbURL edited since its text was last named
  QSize laid_out_decoration_;           // the frame the layout was last worked out with

  QComboBox* cmbURL_ = nullptr;
  QLineEdit* txtSearch_ = nullptr;
  QPushButton* cmdExtract_ = nullptr;
  QPushButton* cmdExport_ = nullptr;
  QPushButton* cmdExportFile_ = nullptr;
  QPushButton* cmdDelete_ = nullptr;
  QPushButton* cmdHide_ = nullptr;
  QPushButton* cmdOption_ = nullptr;
  QTreeWidget* lstMail_ = nullptr;
  QStatusBar* stsExtract_ = nullptr;
  std::array<QLabel*, 4> panels_{};
};

}  // namespace tolvane
