#include "upgrade/frm_dialog.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "config/settings.h"
#include "platform/widget_text.h"

namespace tolvane {

QString UpdaterPath() { return QCoreApplication::applicationDirPath() + "/tolvane-upgrade"; }

frmDialog::frmDialog(Settings& settings, std::string release_url, QString updater, Actions actions,
                     QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      release_url_(std::move(release_url)),
      updater_(std::move(updater)),
      actions_(std::move(actions)) {
  if (!actions_.start_detached) {
    actions_.start_detached = [](const QString& program, const QStringList& arguments) {
      return QProcess::startDetached(program, arguments);
    };
  }
  setObjectName("frmDialog");
  setWindowTitle(ToWidgetText(kProductTitle) + " Upgrade");
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(300, 150);

  lblVersion_ = new QLabel("New Version published", this);
  lblVersion_->setObjectName("lblVersion");
  lblVersion_->adjustSize();
  lblVersion_->move((width() - lblVersion_->width()) / 2, 14);

  optUpgrade_ = new QButtonGroup(this);
  optUpgrade_->setObjectName("optUpgrade");
  const char* captions[] = {"Upgrade now", "Upgrade next time"};
  for (int i = 0; i < 2; ++i) {
    auto* option = new QRadioButton(captions[i], this);
    option->setObjectName(QString("optUpgrade_%1").arg(i));
    option->adjustSize();
    option->move(40, 46 + 26 * i);
    optUpgrade_->addButton(option, i);
  }
  optUpgrade_->button(0)->setChecked(true);

  // Takes the focus from a clicked option button, so no focus mark stays on it. Zero-sized
  // rather than hidden: a hidden widget cannot take the focus.
  txtDumb_ = new QLineEdit(this);
  txtDumb_->setObjectName("txtDumb");
  txtDumb_->setGeometry(0, 0, 0, 0);
  connect(optUpgrade_, &QButtonGroup::idClicked, txtDumb_,
          [this] { txtDumb_->setFocus(Qt::OtherFocusReason); });

  cmdOK_ = new QPushButton("&OK", this);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry((width() - 87) / 2, 112, 87, 25);
  connect(cmdOK_, &QPushButton::clicked, this, &frmDialog::OkClicked);
}

QStringList frmDialog::UpdaterArguments() const {
  return {"--wait-pid", QString::number(QCoreApplication::applicationPid()), "--message-box",
          QString::fromStdString(release_url_)};
}

void frmDialog::OkClicked() {
  if (optUpgrade_->checkedId() == 0) {
    // The updater's outcome is not awaited; it tells the user itself. Whether it started or
    // not, this program ends here, as it would have after handing over.
    actions_.start_detached(updater_, UpdaterArguments());
    if (actions_.end_process) actions_.end_process();
    return;
  }
  // For this run only: the settings store never writes it.
  settings_.NeverUpgrade = 1;
  close();
}

}  // namespace tolvane
