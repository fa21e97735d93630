#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tolvane {

// Replaces the file at path with bytes, atomically: on any failure the previous file stays
// whole and error says which file could not be written and why.
// QSaveFile alone is not enough: its buffered flush can lose a short write (a full disk) and
// still commit a truncated file, so the bytes are written unbuffered and counted.
bool WriteFileAtomically(const QString& path, std::string_view bytes, std::string* error);

}  // namespace tolvane
