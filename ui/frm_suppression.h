// The options dialog's Privacy page: the suppression list, edited in place. Each change is
// kept at once (a request to be left out waits for no OK) and whatever the list now names is
// taken out of the results store, the report files and the window.
#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tolvane {

class SuppressionList;

class frmSuppression : public QFrame {
 public:
  struct Context {
    SuppressionList& list;
    QString list_path;
    // After the list grew and was saved: takes what it names out of what the program keeps;
    // says what was done.
    std::function<std::string()> Applied;
    // The file an import reads; empty: none chosen.
    std::function<QString(QWidget* parent)> ChooseFile;
  };

  frmSuppression(Context context, QWidget* parent = nullptr);

 private:
  void Fill();
  void Add();
  void Remove();
  void Import();
  // Saves the list; on failure reloads it and says why. True when saved.
  bool Keep();
  void Say(const std::string& text);

  Context c_;
  QListWidget* lstSuppressed_ = nullptr;
  QLineEdit* txtSuppress_ = nullptr;
  QPushButton* cmdSuppressAdd_ = nullptr;
  QPushButton* cmdSuppressRemove_ = nullptr;
  QPushButton* cmdSuppressImport_ = nullptr;
  QCheckBox* chkHashed_ = nullptr;
  QLabel* lblSuppressed_ = nullptr;
};

}  // namespace tolvane
