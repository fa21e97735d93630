#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crawl/page_state.h"

namespace tolvane {

// What happened to the crawl and to the project it works on, as far as a view cares. The view
// decides what each means for its buttons and captions; the engine and the projects only say
// what happened.
enum class CrawlEvent {
  kProjectOpening,  // the project in the box is being read: until it is, nothing starts,
                    // nothing is exported and nothing is deleted
  kResultsKept,     // the project read has a report: its results can be exported
  kReady,           // the project is read and the upgrade check is over: a crawl can start
  kStarted,         // a crawl has started
  kStopping,        // a stop was asked for; the crawl ends what it has in hand
  kEndedEarly,      // the crawl ended before it had anything new to report
  kEnded,           // the crawl ended and saved what it found
};

// How the engine speaks to the main window, which only observes: nothing is read back from
// a widget but the project box's text. frmExtract implements it; the command line and the
// tests implement it too. The engine never touches a widget.
class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual void SetPanel(int panel, const std::string& text) = 0;  // status panels 1 .. 4
  virtual void AddResultLine(int64_t number, const AddressItem& row) = 0;
  virtual void ClearResultLines() = 0;
  // Whether a crawl runs is the engine's to say (Running()); the view is only told.
  virtual void CrawlChanged(CrawlEvent event) = 0;
  // Whether there is a project whose files could be deleted.
  virtual void ProjectDeletable(bool deletable) = 0;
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
