// frmOption: the options dialog. On the classic web every setting is stored the moment its
// control changes; the two filter word lists wait for "&OK", which tidies both boxes, saves
// the filter file and recompiles the patterns. The "&Web" page (frmOptionWeb) waits for "&OK"
// too, which stores it with the Advanced settings. On today's web every page waits for "&OK",
// which saves them all, and Esc (or the close box) leaves everything as it was at the opening.
// Created for one opening and shown modally by the main window.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;

namespace tolvane {

class EngineView;
class Fetcher;
class frmOptionService;
class frmOptionWeb;
class MessageBoxes;
class SettingsStore;
struct FilterSet;
struct Settings;

// A filter box's text tidied as "&OK" does it: trimmed of blanks, then, when it holds two or
// more lines, every line trimmed, repeats of an earlier line and empty lines dropped, the
// first occurrence kept. Lines are separated by "\n" (the widget's line break).
std::string TidyFilterBox(const std::string& text);
// The words of a tidied box, one per line, in order; none for an empty box.
std::vector<std::string> FilterBoxWords(const std::string& tidied);

class frmOption : public QDialog {
 public:
  struct Context {
    Settings& settings;
    SettingsStore& store;
    FilterSet& filters;
    EngineView& view;     // the main window: txtSearch takes the language code
    MessageBoxes& boxes;  // every message of this dialog
    QString filter_file;  // data\ExtractFilter.dat
    // Today's Search tab: the program's read service its Test asks, and the project's
    // keyword ("+" between words) it asks for; empty: a common word.
    Fetcher* reader = nullptr;
    std::string project_words = {};
    // The Privacy page (the suppression list), when the program keeps one.
    std::function<QFrame*(QWidget* parent)> privacy_page = {};
  };

  static constexpr const char* kEnterNumbers = "Enter numbers only !";
  static constexpr const char* kNumberRange = "Please enter number between 1 and 9999 !";
  static constexpr const char* kFilterWarning =
      "Be careful, improper filter word may sharply decrease\r\nthe number of Email addresses "
      "you can get !";

  // Builds the controls and fills them from the settings and word lists (the load).
  explicit frmOption(Context context, QWidget* parent = nullptr);
  ~frmOption() override;

  bool OptionLoaded() const { return OptionLoaded_; }

  void reject() override;

 private:
  void BuildControls();
  void Load();
  void Store(const char* name);
  void TabChosen(int index);
  void SearchChosen(int index);
  void SaveChosen(int index);
  void StopNumberChanged(const QString& text);
  void ResetStopNumber(const char* message);
  void FilterClicked(QCheckBox* box, int64_t Settings::*setting, const char* name);
  void Refocus(QWidget* clicked);
  void OkClicked();
  // Today's "&OK" once every page's values are good: stores them all, says what could not be.
  bool StoreTogether();

  Context c_;
  bool OptionLoaded_ = false;
  const bool together_;               // today's web: the pages are saved or discarded together
  const Settings original_;           // the settings at the opening, which Esc gives back
  std::vector<std::string> pending_;  // settings changed since the opening, to store on "&OK"

  QTabBar* tabOption_ = nullptr;
  QFrame* picSearch_ = nullptr;
  QFrame* picExport_ = nullptr;
  QFrame* picFilter_ = nullptr;
  frmOptionWeb* picWeb_ = nullptr;
  QFrame* picPrivacy_ = nullptr;
  frmOptionService* service_ = nullptr;
  QComboBox* cmbSearch_ = nullptr;
  QComboBox* cmbSave_ = nullptr;
  QCheckBox* chkCorrelation_ = nullptr;
  QLineEdit* txtStopNumber_ = nullptr;
  QRadioButton* optEmailAddress_ = nullptr;
  QRadioButton* optAllInfo_ = nullptr;
  QCheckBox* chkRemoveFilter_ = nullptr;
  QPlainTextEdit* txtRemoveFilter_ = nullptr;
  QCheckBox* chkExtractFilter_ = nullptr;
  QPlainTextEdit* txtExtractFilter_ = nullptr;
  QPushButton* cmdOK_ = nullptr;
};

}  // namespace tolvane
