// The Search tab's search service on today's web: which service, its base address, its key,
// and a "Test" that asks the service for one result page as a crawl would and says what the
// crawl would make of it. The page's values wait for the dialog's "&OK" like every page of
// today's options (ApplyTo, KeysTyped); a typed key is never shown again, only its last
// characters.
#pragma once

#include <QFrame>
#include <map>
#include <string>

#include "config/settings.h"
#include "crawl/fetcher.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvane {

class MessageBoxes;
class SearchService;

class frmOptionService : public QFrame {
 public:
  // settings: read for the language the test asks in, as it stands in the dialog. reader: the
  // program's read service (none: Test says it cannot read). words: the project's keyword with
  // "+" between words, or empty for a common word.
  frmOptionService(const Settings& settings, Fetcher* reader, std::string words,
                   MessageBoxes& boxes, QWidget* parent = nullptr);
  ~frmOptionService() override;

  static constexpr const char* kCommonWord = "contact";

  // The service and base addresses chosen, into settings.
  void ApplyTo(Settings& settings) const;
  // The keys typed since the opening, by setting name ("BraveKey", "MojeekKey").
  const std::map<std::string, std::string>& KeysTyped() const { return keys_typed_; }
  // A test under way.
  bool Testing() const { return testing_; }

 private:
  const SearchService* Chosen() const;
  std::string* BaseSetting();
  std::string Key(const SearchService& service) const;
  void ServiceChosen();
  void BaseEdited();
  void KeyEdited();
  void ShowService();
  void TestClicked();
  void StartTest();
  void EndTest(const std::string& said);
  std::string Judge(const FetchResult& result) const;

  const Settings& settings_;
  Settings draft_;  // the service's fields as chosen on this page
  std::map<std::string, std::string> keys_typed_;
  Fetcher* reader_;
  std::string words_;
  MessageBoxes& boxes_;
  bool testing_ = false;
  PageRequest test_request_;
  const SearchService* tested_ = nullptr;
  std::string tested_key_;

  QComboBox* cmbSearchService_ = nullptr;
  QLineEdit* txtSearchBase_ = nullptr;
  QLineEdit* txtSearchKey_ = nullptr;
  QPushButton* cmdTestSearch_ = nullptr;
  QLabel* lblTestSearch_ = nullptr;
};

}  // namespace tolvane
