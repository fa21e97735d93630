#include "app/frm_tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tolvane {

namespace {
void Call(const std::function<void()>& hook) {
  if (hook) hook();
}
}  // namespace

frmTray::frmTray(bool tray_available, QObject* parent)
    : QObject(parent), tray_available_(tray_available), mnuPopup_(std::make_unique<QMenu>()) {
  setObjectName("frmTray");

  tmrExtract.setObjectName("tmrExtract");
  tmrExtract.setInterval(100);
  tmrExtract.setSingleShot(true);
  tmrAlarm.setObjectName("tmrAlarm");
  tmrAlarm.setInterval(1000);
  tmrFlux.setObjectName("tmrFlux");
  tmrFlux.setInterval(500);
  tmrFormatFlux.setObjectName("tmrFormatFlux");
  tmrFormatFlux.setInterval(10);
  connect(&tmrExtract, &QTimer::timeout, this, [this] { Call(CrawlTick); });
  connect(&tmrAlarm, &QTimer::timeout, this, [this] { Call(AlarmTick); });
  connect(&tmrFlux, &QTimer::timeout, this, [this] { Call(FluxTick); });
  connect(&tmrFormatFlux, &QTimer::timeout, this, [this] { Call(FormatFluxTick); });

  mnuPopup_->setObjectName("mnuPopup");
  mnuPopup_->setTitle("SysTray Popup Menu");
  mnuExtractor_ = mnuPopup_->addAction("&Orvast Tolvane");
  mnuExtractor_->setObjectName("mnuExtractor");
  // The main window is on the screen from the start.
  mnuExtractor_->setEnabled(false);
  QAction* sep2 = mnuPopup_->addSeparator();
  sep2->setObjectName("sep2");
  mnuHelp_ = mnuPopup_->addAction("&Help");
  mnuHelp_->setObjectName("mnuHelp");
  mnuAbout_ = mnuPopup_->addAction("A&bout...");
  mnuAbout_->setObjectName("mnuAbout");
  // Made now, put in the menu only while shown: the classic menu holds its own entries alone.
  mnuCheckUpgrade_ = new QAction("&Check for a newer release", mnuPopup_.get());
  mnuCheckUpgrade_->setObjectName("mnuCheckUpgrade");
  mnuExit_ = mnuPopup_->addAction("E&xit");
  mnuExit_->setObjectName("mnuExit");
  connect(mnuExtractor_, &QAction::triggered, this, [this] {
    Call(ShowMainWindow);
    mnuExtractor_->setEnabled(false);
  });
  connect(mnuHelp_, &QAction::triggered, this, [this] { Call(ShowHelp); });
  connect(mnuAbout_, &QAction::triggered, this, [this] { Call(ShowAbout); });
  connect(mnuCheckUpgrade_, &QAction::triggered, this, [this] { Call(CheckUpgrade); });
  connect(mnuExit_, &QAction::triggered, this, [this] {
    RemoveIcon();
    Call(Exit);
  });

  icon_ = new QSystemTrayIcon(QIcon(":/tolvane/tolvane.png"), this);
  icon_->setObjectName("trayIcon");
  // The right button opens the menu (the platform shows a context menu on it); the left
  // button and double clicks are left alone, so the icon's activations are not connected.
  icon_->setContextMenu(mnuPopup_.get());
}

frmTray::~frmTray() { RemoveIcon(); }

void frmTray::Load() {
  if (tray_available_) icon_->show();
  tmrAlarm.start();
  if (FluxTick) tmrFlux.start();
  if (FormatFluxTick) tmrFormatFlux.start();
}

void frmTray::SetExitEnabled(bool enabled) { mnuExit_->setEnabled(enabled); }

void frmTray::SetMainWindowEntryEnabled(bool enabled) { mnuExtractor_->setEnabled(enabled); }

void frmTray::SetUpgradeEntryShown(bool shown) {
  const bool in_menu = mnuPopup_->actions().contains(mnuCheckUpgrade_);
  if (shown && !in_menu) mnuPopup_->insertAction(mnuExit_, mnuCheckUpgrade_);
  if (!shown && in_menu) mnuPopup_->removeAction(mnuCheckUpgrade_);
}

void frmTray::RemoveIcon() {
  if (icon_ != nullptr) icon_->hide();
}

}  // namespace tolvane
