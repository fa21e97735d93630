#include "platform/system_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "base/text_util.h"

namespace tolvane {

namespace {
// Set before main by the desktop program; nothing opens without them.
DesktopOpeners g_openers;
}  // namespace

std::string WebPageTarget(const std::string& address) {
  // Any address holding "http://" is a web address, and so is one beginning with "https://";
  // handing an https address over as a file path would open nothing.
  if (ContainsInLowered(address, "http://") || StartsWithLowered(address, "https://")) {
    return address;
  }
  std::string path;
  for (char c : address) {
    if (c == '\\') {
      path += '/';
    } else if (c == ' ') {
      path += "%20";
    } else {
      path += c;
    }
  }
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  return "file:///" + path;
}

void SetDesktopOpeners(DesktopOpeners openers) { g_openers = openers; }

void OpenWebPage(const std::string& address) {
  if (g_openers.web_page != nullptr) g_openers.web_page(WebPageTarget(address));
}

std::string SystemDirectory() {
  return QDir("/usr/bin").exists() ? std::string("/usr/bin") : std::string();
}

bool OpenTextFile(const QString& path) {
  return g_openers.text_file != nullptr && g_openers.text_file(path);
}

bool IsInstalledLayout(const QString& exe_dir) {
  const QDir dir(exe_dir);
  return dir.dirName() == QLatin1String("bin") && QFileInfo(dir.filePath("../share")).isDir();
}

QString UserDataProgramFolder() {
  // Named for the product, not for the program asking: the desktop program and tolvane-cli
  // must find the same projects.
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) data = QDir::homePath() + "/.local/share";
  return data + "/OrvastTolvane";
}

QString DefaultProgramFolder() {
  const QString exe_dir = QCoreApplication::applicationDirPath();
  // An installed copy never keeps its files beside its executable, even where root could
  // write them (/usr/bin): a package manager owns that folder.
  if (!IsInstalledLayout(exe_dir)) {
    QTemporaryFile probe(exe_dir + "/.write-test-XXXXXX");
    if (probe.open()) return exe_dir;
  }
  // Made by the start-up, which can say why when it cannot be.
  return UserDataProgramFolder();
}

}  // namespace tolvane
