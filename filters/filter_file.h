// The filter file (ExtractFilter.dat in the data folder): the user's remove and extract words.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "filters/filter_set.h"

namespace tolvane {

// Appends the file's words to the lists of `filters` and compiles them. A missing file reads
// as no words and is not an error. On a read failure returns false with a message in *error.
bool LoadFilterFile(const QString& path, FilterSet& filters, std::string* error);

// Replaces the file whole with the two word lists; on any failure (including a word that
// would not read back as written) returns false with a message in *error and the previous
// file stays as it was. The caller recompiles the patterns (FilterSet::Compile) afterwards.
bool SaveFilterFile(const QString& path, const FilterSet& filters, std::string_view banner_line,
                    std::string* error);

}  // namespace tolvane
