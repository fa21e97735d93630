// frmTray: the never-shown host of the notification-area icon with its menu and of the
// program's background timers. What the timers and menu entries do is wired in by the program.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tolvane {

class frmTray : public QObject {
 public:
  // tray_available: whether the desktop has a notification area to hold the icon.
  explicit frmTray(bool tray_available, QObject* parent = nullptr);
  ~frmTray() override;

  // Shows the icon and starts the one-second alarm and the traffic timers.
  void Load();

  // tmrExtract: the crawl's one tick, 100 ms after the Extract button armed it.
  void ArmCrawlTick() { tmrExtract.start(); }
  void SetExitEnabled(bool enabled);             // mnuExit
  void SetMainWindowEntryEnabled(bool enabled);  // mnuExtractor
  // Today's web offers the upgrade check on request; the classic menu has no such entry.
  void SetUpgradeEntryShown(bool shown);  // mnuCheckUpgrade
  void RemoveIcon();
  bool TrayAvailable() const { return tray_available_; }

  QMenu& Menu() { return *mnuPopup_; }
  QSystemTrayIcon& Icon() { return *icon_; }

  std::function<void()> CrawlTick;  // tmrExtract
  std::function<void()> AlarmTick;  // tmrAlarm
  // The traffic monitor's sampling and display ticks; their timers only run once these are
  // set before Load, so a program without the monitor does not wake up every 10 ms for nothing.
  std::function<void()> FluxTick;        // tmrFlux
  std::function<void()> FormatFluxTick;  // tmrFormatFlux
  std::function<void()> ShowMainWindow;  // mnuExtractor
  std::function<void()> ShowHelp;        // mnuHelp
  std::function<void()> ShowAbout;       // mnuAbout
  std::function<void()> CheckUpgrade;    // mnuCheckUpgrade
  std::function<void()> Exit;            // mnuExit, after the icon is gone; ends the process

  QTimer tmrExtract;
  QTimer tmrAlarm;
  QTimer tmrFlux;
  QTimer tmrFormatFlux;

 private:
  bool tray_available_;
  std::unique_ptr<QMenu> mnuPopup_;
  QSystemTrayIcon* icon_ = nullptr;
  QAction* mnuExtractor_ = nullptr;
  QAction* mnuHelp_ = nullptr;
  QAction* mnuAbout_ = nullptr;
  QAction* mnuCheckUpgrade_ = nullptr;
  QAction* mnuExit_ = nullptr;
};

}  // namespace tolvane
