// The desktop's services for opening pages and files: linked into the desktop program only, so
// the command line needs no Qt GUI. Linking this file is what sets the openers.
#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

#include "platform/system_services.h"

namespace tolvane {
namespace {

void OpenInBrowser(const std::string& target) {
  QDesktopServices::openUrl(
      QUrl::fromEncoded(QByteArray::fromStdString(target), QUrl::TolerantMode));
}

bool OpenInEditor(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

[[maybe_unused]] const bool kOpenersSet = [] {
  SetDesktopOpeners({OpenInBrowser, OpenInEditor});
  return true;
}();

}  // namespace
}  // namespace tolvane
