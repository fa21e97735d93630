// Taking what the suppression list names out of what the program folder already keeps: the
// results store and every project's report file. tolvane-cli suppress and forget and the
// desktop program's suppression page all go through here.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace tolvane {

class EngineView;
class SuppressionList;
struct CrawlState;

// The rows removed from the folder's results store (0 when it has none), or -1 with *error.
int64_t RemoveSuppressedFromStore(const QString& folder, const SuppressionList& list,
                                  std::string* error);
// Rewrites every report of the folder that holds a suppressed address without it, in the form
// it was written in (addresses only, or all the information). The number of reports rewritten,
// or -1 with *error.
int64_t RemoveSuppressedFromReports(const QString& folder, const SuppressionList& list,
                                    std::string* error);

// Takes the rows the list suppresses out of the open project's results and its window, which
// shows the rest again, numbered anew. The number of rows taken out.
int64_t RemoveSuppressedRows(CrawlState& state, const SuppressionList& list, EngineView& view);

}  // namespace tolvane
