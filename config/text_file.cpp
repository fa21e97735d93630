#include "config/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvane {

namespace {
constexpr size_t kChunk = size_t{1} << 20;
}  // namespace

TextFileWriter::TextFileWriter(const QString& path) : file_(path) {
  buffer_.reserve(kChunk + 4096);
  // Unbuffered, so that every short write is seen here rather than lost in a later flush.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    Fail(file_.errorString().toStdString());
  }
}

TextFileWriter::~TextFileWriter() {
  if (file_.isOpen()) file_.cancelWriting();
}

void TextFileWriter::Fail(const std::string& why) {
  if (error_.empty()) error_ = "Could not write " + file_.fileName().toStdString() + ": " + why;
  buffer_.clear();
}

void TextFileWriter::Line(std::string_view text) {
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kChunk) Flush();
}

void TextFileWriter::Text(std::string_view text) {
  buffer_.append(text);
  // A writer that never ends a line (an export of a million rows) still holds about a
  // megabyte at a time.
  if (buffer_.size() >= kChunk) Flush();
}

void TextFileWriter::Blanks(int64_t count) {
  if (count > 0) buffer_.append(static_cast<size_t>(count), ' ');
}

void TextFileWriter::Flush() {
  if (!error_.empty()) {
    buffer_.clear();
    return;
  }
  size_t done = 0;
  while (done < buffer_.size()) {
    errno = 0;
    const qint64 n = file_.write(buffer_.data() + done, static_cast<qint64>(buffer_.size() - done));
    if (n <= 0) {
      // A full disk leaves Qt's error text empty; errno knows better.
      const int saved = errno;
      Fail(saved != 0 ? std::strerror(saved) : file_.errorString().toStdString());
      return;
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

bool TextFileWriter::Commit(std::string* error) {
  Flush();
  if (error_.empty() && !file_.commit()) Fail(file_.errorString().toStdString());
  if (error_.empty()) return true;
  if (file_.isOpen()) file_.cancelWriting();
  if (error != nullptr) *error = error_;
  return false;
}

namespace {
std::string ReadError(const QFile& file) {
  return "Could not read " + file.fileName().toStdString() + ": " +
         file.errorString().toStdString();
}
}  // namespace

bool ReadLines(const QString& path, const std::function<bool(std::string_view)>& take,
               std::string* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = ReadError(file);
    return false;
  }
  std::string pending;  // the unfinished line carried from one block to the next
  size_t searched = 0;  // how much of it holds no line end: a long line is searched once
  std::string block(kChunk, '\0');
  bool at_end = false;
  while (!at_end) {
    const qint64 n = file.read(block.data(), static_cast<qint64>(block.size()));
    if (n < 0) {
      *error = ReadError(file);
      return false;
    }
    at_end = n == 0;
    pending.append(block.data(), static_cast<size_t>(n));
    size_t pos = 0;
    for (;;) {
      const size_t end = pending.find_first_of("\r\n", std::max(pos, searched));
      if (end == std::string::npos) {
        searched = pending.size();
        break;
      }
      const bool cr = pending[end] == '\r';
      // A CR that ends the block may be the first half of a CR LF.
      if (cr && end + 1 == pending.size() && !at_end) {
        searched = end;
        break;
      }
      if (!take(std::string_view(pending).substr(pos, end - pos))) return true;
      pos = end + (cr && end + 1 < pending.size() && pending[end + 1] == '\n' ? 2 : 1);
    }
    pending.erase(0, pos);
    searched -= pos;
  }
  if (!pending.empty()) take(pending);
  return true;
}

bool ReadWholeFile(const QString& path, QByteArray* bytes, std::string* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = ReadError(file);
    return false;
  }
  *bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *error = ReadError(file);
    return false;
  }
  return true;
}

}  // namespace tolvane
