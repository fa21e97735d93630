// Reading and writing the project's text files in pieces: a data file of a million links is
// some 60 MB, and neither its writer nor its reader needs to hold all of it at once.
#pragma once

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

// Builds a file through a buffer of about a megabyte and replaces the old file only when
// every byte has reached the disk; until Commit the old file stays as it was.
class TextFileWriter {
 public:
  explicit TextFileWriter(const QString& path);
  ~TextFileWriter();

  // Appends text; ends the line with CR LF.
  void Line(std::string_view text);
  void Text(std::string_view text);
  void Blanks(int64_t count);
  // False, with "Could not write <path>: <why>" in *error, when any step failed.
  bool Commit(std::string* error);

 private:
  void Flush();
  void Fail(const std::string& why);

  QSaveFile file_;
  std::string buffer_;
  std::string error_;
};

// Calls take(line) for every line of the file until take returns false. A line ends at CR LF,
// and also at a lone CR or LF; the line end after the last line does not start another one.
// False, with "Could not read <path>: <why>" in *error, when the file could not be read.
bool ReadLines(const QString& path, const std::function<bool(std::string_view)>& take,
               std::string* error);

// The whole file. False, with the same error text, when it could not be read.
bool ReadWholeFile(const QString& path, QByteArray* bytes, std::string* error);

}  // namespace tolvane
