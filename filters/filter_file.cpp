/*
 * Moves filter words between disk and a FilterSet. Loading takes in the whole file before parsing,
 * so a failed read leaves the set untouched; saving refuses a word the tag format cannot hold,
 * then builds the full text and replaces the file in one step.
 */
#include "filters/filter_file.h"

#include <QFile>
#include <QFileInfo>

#include "config/atomic_file.h"

namespace tolvane {

namespace {
void SetError(std::string* error, const std::string& message) {
  if (error) *error = message;
}
}  // namespace

bool LoadFilterFile(const QString& path, FilterSet& filters, std::string* error) {
  // Returns before Compile, so the set stays exactly as the caller passed it.
  if (!QFileInfo::exists(path)) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, "Cannot read the filter file " + path.toStdString() + ": " +
                        file.errorString().toStdString());
    return false;
  }
  // readAll has no failure result of its own; only error() tells a broken read from an empty file.
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    SetError(error, "Cannot read the filter file " + path.toStdString() + ": " +
                        file.errorString().toStdString());
    return false;
  }
  ParseFilterText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), filters);
  filters.Compile();
  return true;
}

bool SaveFilterFile(const QString& path, const FilterSet& filters, std::string_view banner_line,
                    std::string* error) {
  // Checked before anything is written, so a refused word leaves the existing file alone.
  const std::string unwritable = UnwritableFilterWord(filters);
  if (!unwritable.empty()) {
    SetError(error, "The filter word \"" + unwritable +
                        "\" cannot be saved: it holds one of the texts <r>, </r>, <e> or </e>.");
    return false;
  }
  const std::string text = FilterFileText(filters, banner_line);
  std::string why;
  if (!WriteFileAtomically(path, text, &why)) {
    SetError(error, why);
    return false;
  }
  return true;
}

}  // namespace tolvane
