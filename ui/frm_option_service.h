// The Search tab's search service on today's web: which service, its base address, its key,
// and a "Test" that asks for one result page and says what came back. Each control stores
// the moment it changes, as the rest of the Search tab does; the key goes to the keyring (or,
// without one, to the settings file readable by its owner alone, with a warning) and is never
// shown again, only its last characters.
#pragma once

#include <QFrame>
#include <memory>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tolvane {

class MessageBoxes;
class CurlFetcher;
class SearchService;
class SettingsStore;
struct Settings;

class frmOptionService : public QFrame {
 public:
  frmOptionService(Settings& settings, SettingsStore& store, MessageBoxes& boxes,
                   QWidget* parent = nullptr);
  ~frmOptionService() override;

 private:
  const SearchService* Chosen() const;
  std::string* BaseSetting() const;
  void ServiceChosen();
  void BaseEdited();
  void KeyEdited();
  void ShowService();
  void TestClicked();

  Settings& settings_;
  SettingsStore& store_;
  MessageBoxes& boxes_;
  QComboBox* cmbSearchService_ = nullptr;
  QLineEdit* txtSearchBase_ = nullptr;
  QLineEdit* txtSearchKey_ = nullptr;
  QPushButton* cmdTestSearch_ = nullptr;
  std::unique_ptr<CurlFetcher> tester_;
};

}  // namespace tolvane
