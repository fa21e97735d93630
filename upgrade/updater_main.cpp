// tolvane-upgrade: started by "Upgrade now" with the release's address. Installs the release
// into its own folder only when the release's signature verifies against the upgrade key.
//
//   tolvane-upgrade [--install-dir DIR] [--wait-pid PID] [--no-start] [--message-box] URL
//
// --wait-pid waits (up to a minute) for the program that started the updater to end before
// anything is replaced; --message-box shows the outcome in a window as well as on stderr.
#include <signal.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "app/settings.h"
#include "platform/registry_store.h"
#include "upgrade/updater.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tolvane-upgrade [--install-dir DIR] [--wait-pid PID] [--no-start] "
               "[--message-box] RELEASE-URL\n");
  return 2;
}

void WaitForExit(qint64 pid) {
  for (int i = 0; i < 600 && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
    QThread::msleep(100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool message_box = false;
  for (int i = 1; i < argc; ++i)
    message_box = message_box || std::string(argv[i]) == "--message-box";
  std::unique_ptr<QCoreApplication> app;
  if (message_box) {
    app = std::make_unique<QApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }

  tolvane::UpgradeOptions options;
  options.install_dir = QCoreApplication::applicationDirPath();
  qint64 wait_pid = 0;
  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--install-dir" && i + 1 < args.size()) {
      options.install_dir = args[++i];
    } else if (a == "--wait-pid" && i + 1 < args.size()) {
      wait_pid = args[++i].toLongLong();
    } else if (a == "--no-start") {
      options.start_program = false;
    } else if (a == "--message-box") {
    } else if (a.startsWith("--") || !options.release_url.empty()) {
      return Usage();
    } else {
      options.release_url = a.toStdString();
    }
  }
  if (options.release_url.empty()) return Usage();

  // The upgrade key and the proxy are settings of the installation being upgraded.
  const tolvane::RegistryStore store(options.install_dir + "/Tolvane.ini");
  const std::string advanced(tolvane::kAdvancedKey);
  options.public_key = store.GetRegValue(advanced, std::string(tolvane::kUpgradeKeySetting));
  if (options.public_key.empty()) options.public_key = std::string(tolvane::kDefaultUpgradeKey);
  options.proxy = store.GetRegValue(advanced, "Proxy");

  WaitForExit(wait_pid);
  const tolvane::UpgradeOutcome outcome = tolvane::RunUpgrade(options);
  std::fprintf(stderr, "tolvane-upgrade: %s\n", outcome.message.c_str());
  if (message_box) {
    QMessageBox box(outcome.installed ? QMessageBox::Information : QMessageBox::Critical,
                    QString::fromStdString(std::string(tolvane::kProductTitle)) + " Upgrade",
                    QString::fromStdString(outcome.message), QMessageBox::Ok);
    box.exec();
  }
  return outcome.installed ? 0 : 1;
}
