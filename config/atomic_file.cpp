/*
 * Writes the bytes through a QSaveFile, which collects them in a temporary file and replaces the
 * target only at commit. A failed open or write cancels that file. Empty input skips the loop and
 * commits an empty file.
 */
#include "config/atomic_file.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace tolvane {

bool WriteFileAtomically(const QString& path, std::string_view bytes, std::string* error) {
  QSaveFile file(path);
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "Could not write " + path.toStdString() + ": " + why;
    file.cancelWriting();
    return false;
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    return fail(file.errorString().toStdString());
  }
  size_t done = 0;
  while (done < bytes.size()) {
    errno = 0;
    const qint64 n = file.write(bytes.data() + done, static_cast<qint64>(bytes.size() - done));
    // Zero counts as failure too, since a loop that makes no progress would never end.
    if (n <= 0) {
      // A short write on a full disk leaves Qt's error text empty; errno knows better.
      const int saved = errno;
      return fail(saved != 0 ? std::strerror(saved) : file.errorString().toStdString());
    }
    done += static_cast<size_t>(n);
  }
  if (!file.commit()) {
    if (error != nullptr) {
      *error = "Could not write " + path.toStdString() + ": " + file.errorString().toStdString();
    }
    return false;
  }
  return true;
}

}  // namespace tolvane
