/*
 * Runs the options dialog from filling its controls to storing what the user chose. The
 * constructor copies the settings, builds the controls and loads them. After that the handlers
 * write their values into the shared settings and call Store, which either stores at once or only
 * notes the name in pending_, depending on together_. OkClicked tidies and checks the filter words
 * and checks the Web page before it saves them, then writes the filter file and last the settings.
 * When together_ is set, reject puts the copied settings back and drops the noted names.
 */
#include "ui/frm_option.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/text_util.h"
#include "config/settings.h"
#include "crawl/view.h"
#include "crawl/web_rules.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/widget_text.h"
#include "search/languages.h"
#include "ui/frm_option_service.h"
#include "ui/frm_option_web.h"
#include "ui/message_boxes.h"

namespace tolvane {

namespace {

// The position here is the value kept in settings.Save: 0 is "30", 1 is "50" and 2 is "100".
constexpr const char* kSaveItems[] = {"30", "50", "100"};
// TabChosen finds the page to show by comparing a tab's text with these captions, the ampersand
// included, so tabs and pages have to use the same constants.
constexpr const char* kTabs[] = {"&Search", "&Export", "&Filter", "&Web"};
constexpr const char* kPrivacyTab = "&Privacy";

// Empty lines are kept, and one \r before the break is dropped: "a\r\n\nb" gives "a", "" and "b".
// Empty text still gives one empty line, so a caller that wants none has to test for it first.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

// A plain decimal number with blanks around it: an optional sign, digits and at most one
// decimal point, at least one digit.
std::optional<double> PlainNumber(const QString& text) {
  const std::string s(TrimBlanks(text.toStdString()));
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  bool digit = false, point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digit = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A sign or a point alone, such as "-" or ".", ends here, while "5." and ".5" pass. "1e3" was
  // already refused at the e.
  if (!digit) return std::nullopt;
  return NumericPrefixValue(s);
}

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// The page becomes the label's parent and deletes it, so callers may ignore the returned pointer.
QLabel* AddLabel(QWidget* page, const char* name, const char* text, int x, int y) {
  auto* label = Named(new QLabel(text, page), name);
  label->adjustSize();
  label->move(x, y);
  return label;
}

}  // namespace

std::string TidyFilterBox(const std::string& text) {
  const std::string trimmed(TrimBlanks(text));
  if (trimmed.empty()) return {};
  std::vector<std::string> lines = SplitLines(trimmed);
  if (lines.size() == 1) return trimmed;
  std::string tidied;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line(TrimBlanks(lines[i]));
    bool repeated = false;
    // lines holds the untrimmed text, so earlier lines are trimmed again for the comparison: "a",
    // " b " and " a" come out as "a" and "b".
    for (size_t j = 0; j < i && !repeated; ++j) repeated = TrimBlanks(lines[j]) == line;
    if (line.empty() || repeated) continue;
    // The break goes in front of each kept line but the first, so dropped lines leave no gap and
    // the text does not end in a break.
    if (!tidied.empty()) tidied += '\n';
    tidied += line;
  }
  return tidied;
}

std::vector<std::string> FilterBoxWords(const std::string& tidied) {
  const std::string text(TrimBlanks(tidied));
  // Without this test SplitLines would turn an empty box into one empty filter word.
  if (text.empty()) return {};
  return SplitLines(text);
}

frmOption::frmOption(Context context, QWidget* parent)
    : QDialog(parent),
      c_(context),
      together_(WebRulesOf(context.settings).explained_desktop),
      original_(context.settings) {
  setObjectName("frmOption");
  setWindowTitle("Option");
  setModal(true);
  BuildControls();
  // The copy in original_ has to be taken before this: loading the stop number runs
  // StopNumberChanged, which may already replace the value in the shared settings.
  Load();
}

frmOption::~frmOption() { OptionLoaded_ = false; }

void frmOption::BuildControls() {
  // Today's Search tab has the search service below the design's controls.
  const int extra = together_ ? 30 : 0;
  setFixedSize(424, 300 + extra);

  tabOption_ = Named(new QTabBar(this), "tabOption");
  for (const char* caption : kTabs) tabOption_->addTab(caption);
  tabOption_->setGeometry(8, 8, 408, 26);

  picSearch_ = Named(new QFrame(this), "picSearch");
  picExport_ = Named(new QFrame(this), "picExport");
  picFilter_ = Named(new QFrame(this), "picFilter");
  picWeb_ = Named(new frmOptionWeb(c_.settings, this), "picWeb");
  // Without this page picPrivacy_ stays null and no tab is added, which is why the loops over the
  // pages test for null.
  if (c_.privacy_page) {
    picPrivacy_ = c_.privacy_page(this);
    tabOption_->addTab(kPrivacyTab);
  }
  for (QFrame* page :
       {picSearch_, picExport_, picFilter_, static_cast<QFrame*>(picWeb_), picPrivacy_}) {
    if (page == nullptr) continue;
    page->setFrameShape(QFrame::StyledPanel);
    page->setGeometry(8, 34, 408, 222 + extra);
  }

  // Search page.
  AddLabel(picSearch_, "lblSearch", "Save Engine", 12, 18);
  cmbSearch_ = Named(new QComboBox(picSearch_), "cmbSearch");
  cmbSearch_->setEditable(true);
  // Typed text is not added to the list, so the rows keep matching the numbers that SearchChosen
  // stores.
  cmbSearch_->setInsertPolicy(QComboBox::NoInsert);
  cmbSearch_->setGeometry(132, 14, 140, 24);
  AddLabel(picSearch_, "lblSave", "Save File Every", 12, 58);
  cmbSave_ = Named(new QComboBox(picSearch_), "cmbSave");
  cmbSave_->setEditable(true);
  cmbSave_->setInsertPolicy(QComboBox::NoInsert);
  cmbSave_->setGeometry(132, 54, 72, 24);
  AddLabel(picSearch_, "lblSaveUnit", "eMail Addresses", 212, 58);
  chkCorrelation_ =
      Named(new QCheckBox("High Correlation between eMail Addresses and Keyword", picSearch_),
            "chkCorrelation");
  chkCorrelation_->adjustSize();
  chkCorrelation_->move(12, 96);
  AddLabel(picSearch_, "lblStop", "Stop After Search", 12, 138);
  txtStopNumber_ = Named(new QLineEdit(picSearch_), "txtStopNumber");
  txtStopNumber_->setGeometry(132, 134, 72, 24);
  AddLabel(picSearch_, "lblStopUnit", "eMail Addresses", 212, 138);
  // Today's web asks a search service; the classic web reads its result pages only.
  if (WebRulesOf(c_.settings).asks_search_service) {
    service_ =
        Named(new frmOptionService(c_.settings, c_.reader, c_.project_words, c_.boxes, picSearch_),
              "picSearchService");
    // Ends at 162 + 88 = 250, inside the page's height, which the extra 30 raises from 222 to 252.
    service_->setGeometry(0, 162, 408, 88);
  }

  // Export page.
  optEmailAddress_ =
      Named(new QRadioButton("Export &only Email addresses", picExport_), "optEmailAddress");
  optEmailAddress_->adjustSize();
  optEmailAddress_->move(12, 18);
  optAllInfo_ = Named(new QRadioButton("Export &all information", picExport_), "optAllInfo");
  optAllInfo_->adjustSize();
  optAllInfo_->move(12, 52);

  // Filter page: remove words on the left, extract words on the right.
  chkRemoveFilter_ =
      Named(new QCheckBox("Enable to remove like this:", picFilter_), "chkRemoveFilter");
  chkRemoveFilter_->setGeometry(8, 6, 192, 24);
  txtRemoveFilter_ = Named(new QPlainTextEdit(picFilter_), "txtRemoveFilter");
  txtRemoveFilter_->setGeometry(8, 32, 192, 182);
  chkExtractFilter_ =
      Named(new QCheckBox("Enable to extract like this:", picFilter_), "chkExtractFilter");
  chkExtractFilter_->setGeometry(208, 6, 192, 24);
  txtExtractFilter_ = Named(new QPlainTextEdit(picFilter_), "txtExtractFilter");
  txtExtractFilter_->setGeometry(208, 32, 192, 182);
  for (QPlainTextEdit* box : {txtRemoveFilter_, txtExtractFilter_}) {
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
  }

  cmdOK_ = Named(new QPushButton("&OK", this), "cmdOK");
  cmdOK_->setGeometry(329, 266 + extra, 87, 25);

  // Only the user's choices and clicks store settings; what the load sets up stays quiet,
  // except the stop number, whose checks run on every change of its text.
  connect(tabOption_, &QTabBar::currentChanged, this, &frmOption::TabChosen);
  connect(cmbSearch_, &QComboBox::activated, this, &frmOption::SearchChosen);
  connect(cmbSave_, &QComboBox::activated, this, &frmOption::SaveChosen);
  // The setting runs the other way round from the box: ticked is stored as 0 and unticked as 1,
  // and Load reads it back with == 0.
  connect(chkCorrelation_, &QCheckBox::clicked, this, [this](bool ticked) {
    c_.settings.Correlation = ticked ? 0 : 1;
    Store("Correlation");
    Refocus(chkCorrelation_);
  });
  connect(txtStopNumber_, &QLineEdit::textChanged, this, &frmOption::StopNumberChanged);
  connect(optEmailAddress_, &QRadioButton::clicked, this, [this] {
    c_.settings.Export = 0;
    Store("Export");
  });
  connect(optAllInfo_, &QRadioButton::clicked, this, [this] {
    c_.settings.Export = 1;
    Store("Export");
  });
  connect(chkRemoveFilter_, &QCheckBox::clicked, this,
          [this] { FilterClicked(chkRemoveFilter_, &Settings::RemoveFilter, "RemoveFilter"); });
  connect(chkExtractFilter_, &QCheckBox::clicked, this,
          [this] { FilterClicked(chkExtractFilter_, &Settings::ExtractFilter, "ExtractFilter"); });
  connect(cmdOK_, &QPushButton::clicked, this, &frmOption::OkClicked);
  // The first tab became current while it was being added, before the signal was connected, so the
  // first page has to be shown and the others hidden by hand.
  TabChosen(0);
}

void frmOption::Load() {
  for (const char* item : kSaveItems) cmbSave_->addItem(item);
  for (const SearchLanguage& language : kSearchLanguages) {
    cmbSearch_->addItem(ToWidgetText(language.name));
  }
  const Settings& s = c_.settings;
  const SearchLanguage* language = LanguageOfSearch(s.Search);
  // Sets only the text shown. A Search value without a language shows the first one, and the
  // setting itself stays as it is.
  cmbSearch_->setEditText(ToWidgetText((language ? *language : kSearchLanguages.front()).name));
  // A Save of 1 shows "50"; a value outside 0 to 2 shows "100" and is left unchanged until the
  // user picks a row.
  cmbSave_->setEditText(s.Save >= 0 && s.Save <= 2 ? kSaveItems[s.Save] : "100");
  chkCorrelation_->setChecked(s.Correlation == 0);
  (s.Export != 0 ? optAllInfo_ : optEmailAddress_)->setChecked(true);
  // This runs StopNumberChanged at once. A stored 0, for example, brings the range message during
  // the load and leaves 100 in the box and in the settings.
  txtStopNumber_->setText(QString::number(s.StopNumber));
  chkRemoveFilter_->setChecked(s.RemoveFilter == 1);
  chkExtractFilter_->setChecked(s.ExtractFilter == 1);
  auto joined = [](const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : "\n") + w;
    return ToWidgetText(text);
  };
  txtRemoveFilter_->setPlainText(joined(c_.filters.RemoveWords));
  txtExtractFilter_->setPlainText(joined(c_.filters.ExtractWords));
  OptionLoaded_ = true;
}

// Callers put the new value into c_.settings first, since only the name is passed on. A name is
// queued once, at its first change: Search, Save, Search leaves Search and Save in pending_.
void frmOption::Store(const char* name) {
  if (!together_) {
    c_.store.StoreOne(name);
  } else if (std::find(pending_.begin(), pending_.end(), name) == pending_.end()) {
    pending_.emplace_back(name);
  }
}

void frmOption::reject() {
  if (together_) {
    // Esc discards every page: what the controls changed in memory goes back too.
    c_.settings = original_;
    // SearchChosen has already given the view the new language code, and restoring the settings
    // does not reach the view.
    if (const SearchLanguage* language = LanguageOfSearch(original_.Search)) {
      c_.view.SetSearchCode(std::string(language->code));
    }
    pending_.clear();
  }
  QDialog::reject();
}

void frmOption::TabChosen(int index) {
  const QString chosen = tabOption_->tabText(index);
  const std::pair<QFrame*, const char*> pages[] = {{picSearch_, kTabs[0]},
                                                   {picExport_, kTabs[1]},
                                                   {picFilter_, kTabs[2]},
                                                   {picWeb_, kTabs[3]},
                                                   {picPrivacy_, kPrivacyTab}};
  // The pages lie on the same rectangle, so all are hidden before the chosen one is shown.
  for (const auto& [page, caption] : pages) {
    if (page != nullptr) page->hide();
  }
  for (const auto& [page, caption] : pages) {
    if (page != nullptr && chosen == caption) page->show();
  }
  Refocus(nullptr);
}

// The rows were added in the order of kSearchLanguages, and the row number itself becomes the
// Search setting. A number without a language changes nothing.
void frmOption::SearchChosen(int index) {
  const SearchLanguage* language = LanguageOfSearch(index);
  if (language == nullptr) return;
  c_.settings.Search = index;
  c_.view.SetSearchCode(std::string(language->code));
  c_.boxes.Show(this, "Please use " + std::string(language->name) + " to search !");
  Store("Search");
}

// The row is stored, not the amount: picking "50" stores 1.
void frmOption::SaveChosen(int index) {
  if (index < 0 || index > 2) return;
  c_.settings.Save = index;
  Store("Save");
}

// Runs on every change of the text, so an emptied box counts as no number and goes straight back
// to 100 with a message. Good values are taken while they are typed: 250 sets 2, then 25, then
// 250.
void frmOption::StopNumberChanged(const QString& text) {
  const std::optional<double> number = PlainNumber(text);
  if (!number) {
    ResetStopNumber(kEnterNumbers);
  } else {
    // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4,
    // and 0.5 becomes 0, which the range test refuses. An accepted entry stays in the box as
    // typed.
    const double rounded = std::nearbyint(*number);
    // Below 1 once rounded (0.4 would stop every crawl at once), or beyond what the settings
    // store reads back: the range message.
    if (rounded >= 1 && rounded <= static_cast<double>(kInt32Max)) {
      c_.settings.StopNumber = static_cast<int64_t>(rounded);
    } else {
      ResetStopNumber(kNumberRange);
    }
  }
  // Reached after a refused entry too, because that has changed the setting to 100.
  Store("StopNumber");
}

void frmOption::ResetStopNumber(const char* message) {
  c_.boxes.Show(this, message);
  {
    // Blocked so that putting 100 in does not run StopNumberChanged again inside the running call.
    // The block ends with the braces, so the next keystroke is checked as usual.
    const QSignalBlocker quiet(txtStopNumber_);
    txtStopNumber_->setText("100");
  }
  // Selected whole, so the next keystroke replaces it.
  txtStopNumber_->selectAll();
  c_.settings.StopNumber = 100;
}

// The member pointer and the name have to mean the same setting: the value goes in through the
// pointer, while Store is told the name.
void frmOption::FilterClicked(QCheckBox* box, int64_t Settings::*setting, const char* name) {
  if (box->isChecked()) {
    c_.settings.*setting = 1;
    if (OptionLoaded_) c_.boxes.Show(this, kFilterWarning);
  } else {
    c_.settings.*setting = 0;
  }
  Store(name);
  Refocus(box);
}

void frmOption::Refocus(QWidget* clicked) {
  // Disabling and enabling again moves the focus on, so no focus mark stays behind.
  for (QWidget* w : {clicked, static_cast<QWidget*>(tabOption_)}) {
    // TabChosen passes null to treat the tab bar alone.
    if (w == nullptr) continue;
    w->setEnabled(false);
    w->setEnabled(true);
  }
}

// The order of the steps matters: both checks come before the first write, the filter file is
// written before the words in use are replaced, and the settings follow last. Each refusal leaves
// the dialog open with the tidied text in the boxes.
void frmOption::OkClicked() {
  const std::string remove = TidyFilterBox(FromWidgetText(txtRemoveFilter_->toPlainText()));
  txtRemoveFilter_->setPlainText(ToWidgetText(remove));
  const std::string extract = TidyFilterBox(FromWidgetText(txtExtractFilter_->toPlainText()));
  txtExtractFilter_->setPlainText(ToWidgetText(extract));

  // A separate set is compiled, so the words in use stay untouched when a pattern is bad or the
  // file cannot be written.
  FilterSet confirmed;
  confirmed.RemoveWords = FilterBoxWords(remove);
  confirmed.ExtractWords = FilterBoxWords(extract);
  confirmed.Compile();
  // A word that cannot be compiled would silently let every address through (or none): the
  // user hears of it now and can mend it, and nothing is saved until then.
  if (!confirmed.InvalidWords().empty()) {
    std::string message;
    for (const InvalidFilterWord& bad : confirmed.InvalidWords()) {
      message += std::string(bad.remove_list ? "The remove" : "The extract") + " filter word \"" +
                 bad.word + "\" is not a valid pattern: " + bad.reason + ".\r\n";
    }
    c_.boxes.Show(this,
                  message + (together_ ? "Please correct it; nothing was saved."
                                       : "Please correct it; the filter words were not saved."));
    return;
  }
  // Checked before anything is saved, so a mistake on the web page keeps the whole dialog open
  // with every edit in it.
  if (const std::string problem = picWeb_->Problem(); !problem.empty()) {
    // The classic pages have stored their settings as they changed.
    c_.boxes.Show(this, problem + (together_ ? "\r\nPlease correct it on the Web page; nothing "
                                               "was saved."
                                             : "\r\nPlease correct it on the Web page; the Web "
                                               "page and the filter words were not saved."));
    return;
  }
  std::string error;
  // On failure error carries the reason, and neither c_.filters nor the Web page's settings have
  // been changed yet.
  if (!SaveFilterFile(c_.filter_file, confirmed, c_.settings.BannerLine(), &error)) {
    c_.boxes.Show(this, error + (together_ ? "\r\nNothing was saved."
                                           : "\r\nThe filter words were not changed."));
    return;
  }
  c_.filters = confirmed;
  picWeb_->ApplyTo(c_.settings);
  if (together_) {
    if (StoreTogether()) accept();
    return;
  }
  // By now the filter words are saved and in use, so the message speaks of the Web page alone, and
  // the dialog stays open for another try.
  if (!c_.store.StoreAdvanced()) {
    c_.boxes.Show(this, c_.store.LastError() + "\r\nThe Web page's settings were not saved.");
    return;
  }
  accept();
}

// Called once the filter file is written. A failure does not stop the rest: the later steps are
// still tried, unsaved collects the names for the message, and why keeps the first error text.
bool frmOption::StoreTogether() {
  // Has to come before StoreAdvanced, which stores the service's values along with the Web page's.
  if (service_ != nullptr) service_->ApplyTo(c_.settings);
  std::vector<std::string> unsaved;
  std::string why;
  for (const std::string& name : pending_) {
    if (!c_.store.StoreOne(name) && why.empty()) why = c_.store.LastError();
    if (!why.empty()) unsaved.push_back(name);
  }
  pending_.clear();
  // One call covers two parts of the dialog, so its failure adds two names.
  if (!c_.store.StoreAdvanced()) {
    if (why.empty()) why = c_.store.LastError();
    unsaved.emplace_back("the Web page");
    unsaved.emplace_back("the search service");
  }
  std::vector<std::string> warnings;
  if (service_ != nullptr) {
    for (const auto& [name, key] : service_->KeysTyped()) {
      std::string warning;
      // A key can be stored and still bring a warning. Warnings are collected here and shown after
      // the storing is done.
      if (!c_.store.StoreSearchKey(name, key, &warning)) {
        if (why.empty()) why = c_.store.LastError();
        unsaved.push_back(name == "BraveKey" ? "the Brave Search key" : "the Mojeek key");
      } else if (!warning.empty()) {
        warnings.push_back(warning);
      }
    }
  }
  for (const std::string& warning : warnings) c_.boxes.Show(this, warning);
  if (unsaved.empty()) return true;
  // The filter words are in their file by now; the message names what did not reach the
  // settings file, which holds in this run only.
  std::string list;
  // One name stands alone, two read "Save and Export", three read "Search, Save and Export".
  for (size_t i = 0; i < unsaved.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == unsaved.size() ? " and " : ", ") + unsaved[i];
  }
  c_.boxes.Show(this, why + "\r\nThe filter words were saved; " + list +
                          " were not, and hold only until the program ends.");
  // True closes the dialog although something was not stored; the new values stay in c_.settings.
  return true;
}

}  // namespace tolvane
