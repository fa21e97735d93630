#include "platform/system_services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace tolvane {

namespace {
bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}
}  // namespace

std::string WebPageTarget(const std::string& address) {
  // Any address holding "http://" is a web address, and so is one beginning with "https://";
  // handing an https address over as a file path would open nothing.
  std::string lower = address;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("http://") != std::string::npos || StartsWithNoCase(address, "https://")) {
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

void OpenWebPage(const std::string& address) {
  const std::string target = WebPageTarget(address);
  QDesktopServices::openUrl(
      QUrl::fromEncoded(QByteArray::fromStdString(target), QUrl::TolerantMode));
}

std::string SystemDirectory() {
  return QDir("/usr/bin").exists() ? std::string("/usr/bin") : std::string();
}

bool OpenTextFile(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
