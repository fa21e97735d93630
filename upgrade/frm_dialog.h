// frmDialog: offers a newer release. Modeless; "Upgrade now" starts the updater with the
// release's address and ends the program, "Upgrade next time" skips the check for this run.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvane {

struct Settings;

class frmDialog : public QDialog {
 public:
  struct Actions {
    // Starts a program without waiting for it; QProcess::startDetached by default.
    std::function<bool(const QString& program, const QStringList& arguments)> start_detached;
    // Ends the process at once, nothing saved.
    std::function<void()> end_process;
  };

  // release_url: the release download address; updater: the updater program's path.
  frmDialog(Settings& settings, std::string release_url, QString updater, Actions actions,
            QWidget* parent = nullptr);

  // The updater's arguments for this release: it waits for this process to end, shows its
  // outcome in a window, and takes the release address last.
  QStringList UpdaterArguments() const;

 private:
  void OkClicked();

  Settings& settings_;
  std::string release_url_;
  QString updater_;
  Actions actions_;
  QLabel* lblVersion_;
  QButtonGroup* optUpgrade_;
  QPushButton* cmdOK_;
  QLineEdit* txtDumb_;
};

// Where "Upgrade now" finds the updater: tolvane-upgrade beside the running program.
QString UpdaterPath();

}  // namespace tolvane
