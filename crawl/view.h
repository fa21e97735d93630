#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crawl/page_state.h"

namespace tolvane {

// Controls of the main window and the tray menu that the engine enables and disables.
enum class Control { cmdExtract, cmdExport, cmdDelete, cmdHide, cmdOption, cmbURL, mnuExit };

// How the engine speaks to the main window, which only observes: nothing is read back from
// a widget but the project box's text. frmExtract implements it; the command line and the
// tests implement it too. The engine never touches a widget.
class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual void SetPanel(int panel, const std::string& text) = 0;  // status panels 1 .. 4
  virtual void AddResultLine(int64_t number, const AddressItem& row) = 0;
  virtual void ClearResultLines() = 0;
  virtual void SetEnabled(Control control, bool enabled) = 0;
  // Only shown: whether a crawl runs is the engine's to say (Running(), RunningChanged).
  virtual void SetExtractCaption(const std::string& caption) = 0;  // "&Extract" or "&Stop"
  // A crawl has started, or its end actions are done.
  virtual void RunningChanged(bool /*running*/) {}
  // Modal message box: the product title, the exclamation icon, OK.
  virtual void ShowMessage(const std::string& text) = 0;
  // Modal question with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // The project combo box. Setting its text from the engine does not prepare a project again:
  // the engine does that itself.
  virtual std::string ComboText() const = 0;
  virtual void SetComboText(const std::string& text) = 0;
  virtual void SetComboItems(const std::vector<std::string>& items) = 0;
  virtual void SetSearchCode(const std::string& code) = 0;  // txtSearch
  virtual void LoadAnimation() = 0;  // once per line the data-file reader files
};

}  // namespace tolvane
