/*
 * Takes the addresses a suppression list matches out of three places: the folder's results store,
 * its .rpt report files, and the results of an open project together with the lines its view
 * shows. The store does its own removal in one call. Reports are parsed, filtered and written back
 * one by one, and the open project is filtered in memory. The first two return -1 with a reason on
 * failure, the third only a count.
 */
#include "store/suppressing.h"

#include <QDir>
#include <algorithm>

#include "config/registry_store.h"
#include "config/settings.h"
#include "config/text_file.h"
#include "crawl/crawl_state.h"
#include "crawl/view.h"
#include "projects/project_files.h"
#include "store/results_store.h"
#include "store/store_writer.h"
#include "store/suppression.h"

namespace tolvane {

int64_t RemoveSuppressedFromStore(const QString& folder, const SuppressionList& list,
                                  std::string* error) {
  ResultsStore store(StorePathIn(folder.toStdString()));
  if (!store.Open(false)) {
    // kOther is taken as the folder having no store, so there is nothing to remove; damage or a
    // lock is reported instead, since rows may still be in there.
    if (store.LastFault() == ResultsStore::Fault::kOther) return 0;
    *error = store.Problem();
    return -1;
  }
  int64_t removed = 0;
  if (!store.RemoveSuppressed(list, &removed)) {
    *error = store.Problem();
    return -1;
  }
  return removed;
}

// Rewrites every report holding an address the list suppresses without it, in the form it
// was written in. The number of reports changed, or -1 with *error.
int64_t RemoveSuppressedFromReports(const QString& folder, const SuppressionList& list,
                                    std::string* error) {
  Settings settings;
  RegistryStore registry(folder + "/Tolvane.ini");
  SettingsStore store(registry, settings);
  store.LoadWithoutStoring();
  int64_t changed = 0;
  const QDir reports(folder + "/report");
  for (const QString& name : reports.entryList({"*.rpt"}, QDir::Files)) {
    const QString path = reports.filePath(name);
    QByteArray text;
    if (!ReadWholeFile(path, &text, error)) return -1;
    const std::string_view bytes(text.constData(), static_cast<size_t>(text.size()));
    CrawlState state;
    bool any = false;
    for (AddressItem& row : ParseReport(bytes)) {
      if (list.Matches(row.Address)) {
        any = true;
        continue;
      }
      state.Addresses.Append(std::move(row));
    }
    // A report without a match is never rewritten. If a later one fails, those already rewritten
    // stay so, and a second run passes over them here.
    if (!any) continue;
    state.AddressCount = state.Addresses.size();
    state.ReportFile = path.toStdString();
    Settings as_written = settings;
    // The report's own heading line decides its form, not the user's present setting; the copy
    // keeps that choice from carrying over to the next report.
    as_written.Export = bytes.find("\r\neMail address\r\n") != std::string_view::npos ? 1 : 0;
    ProjectFiles files(state, as_written);
    if (!files.WriteReport()) {
      *error = files.LastProblem();
      return -1;
    }
    ++changed;
  }
  return changed;
}

int64_t RemoveSuppressedRows(CrawlState& state, const SuppressionList& list, EngineView& view) {
  // The rows to keep are copied out first, because Clear below empties the list they come from.
  std::vector<AddressItem> kept;
  for (const AddressItem& row : state.Addresses.Rows()) {
    if (!list.Matches(row.Address)) kept.push_back(row);
  }
  const int64_t removed = state.Addresses.size() - static_cast<int64_t>(kept.size());
  if (removed == 0) return 0;
  state.Addresses.Clear();
  view.ClearResultLines();
  int64_t number = 0;
  for (AddressItem& row : kept) {
    state.Addresses.Append(std::move(row));
    view.AddResultLine(number + 1, state.Addresses[number]);
    ++number;
  }
  state.AddressCount = std::max<int64_t>(0, state.AddressCount - removed);
  view.SetPanel(2, std::to_string(state.AddressCount) + " Address");
  return removed;
}

}  // namespace tolvane
