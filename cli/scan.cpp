// tolvane-cli scan: delivers files as if they were downloads completed under the given keys,
// through the download control's completion dispatch, and prints what page analysis made of
// them. Reads the program folder's settings, filter file and suppression list; writes nothing
// but the rows it finds into the results store, when the folder has one.
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "cli/cli_view.h"
#include "cli/common.h"
#include "cli/json.h"
#include "config/registry_store.h"
#include "config/settings.h"
#include "crawl/channels.h"
#include "crawl/crawl_state.h"
#include "crawl/page_files_scan.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "platform/system_services.h"
#include "store/store_writer.h"
#include "store/suppression.h"

namespace tolvane::cli {

namespace {

constexpr const char* kHelp =
    "Usage: tolvane-cli scan [OPTIONS] KEY FILE [KEY FILE ...]\n"
    "\n"
    "Hands each FILE, in order, to page analysis as a download completed under the download\n"
    "key KEY, through the same completion dispatch a crawl uses, all pages sharing one crawl\n"
    "state that starts empty. The key's first letter picks the reader:\n"
    "  M<digit><address>   main-page scanner; same-site links go to list <digit>\n"
    "                      (1..9 Expand1..Expand9, 0 Expand10)\n"
    "  X..T<depth><address> expansion scanner of that channel (X 1, Y 2, Z 3, V 4, W 5,\n"
    "                      P 6, Q 7, R 8, S 9, T 10) for a page of that depth\n"
    "  G<address>          search-engine result page\n"
    "  any other letter, or U: delivered, nothing read\n"
    "\n"
    "Output (JSON Lines on stdout, after the last page): one line per result row,\n"
    "  {\"row\":1,\"address\":...,\"url\":...,\"title\":...,\"marked\":false}\n"
    "with --web today also \"found\" after \"marked\": how the address was found, one of\n"
    "  mailto, text, entity (written with character references), cloudflare, at-dot\n"
    "  (\"ann [at] shop [dot] test\" and the like), script, tag (inside a tag only)\n"
    "then one line per item of every link list, lists in data-file order A B C D E M F G H I J,\n"
    "  {\"list\":\"M\",\"link\":...,\"depth\":1}\n"
    "then {\"AddressCount\":N,\"ScanCount\":N,\"StopExtract\":false,\"panel1\":...,\"panel2\":...,"
    "\"panel3\":...}.\n"
    "Strings keep valid UTF-8 as it stands and write every other byte as \\u00XX.\n"
    "\n"
    "Settings, the filter file and the suppression list come from the program folder;\n"
    "options change them for this run only. Nothing is written but the addresses found,\n"
    "into the folder's results store (as project #scan) when it has one.\n"
    "\n"
    "Options:\n";
constexpr const char* kHelpEnd = "\nExit status: 0 done, 2 bad arguments or an unreadable file.\n";

const std::vector<OptionSpec> kOptions = {
    kWebOption,
    {"program-folder", "DIR",
     "the program folder (default: the folder of tolvane-cli when it\n"
     "can be written, else the per-user data folder)"},
    {"keyword", "", "analyse as a keyword project (SearchMode set)"},
    {"correlation", "0|1",
     "0: links to other sites join MainLinks in address projects only;\n"
     "1: in keyword projects too"},
    {"remove-filter", "", "apply the remove filter words"},
    {"extract-filter", "", "apply the extract filter words"},
    {"save", "0|1|2",
     "save interval: every 30, 50 or 100 addresses (nothing is saved\n"
     "here, no project is open)"},
    {"stop-number", "N", "stop after N addresses (N > 0): later pages are not scanned"},
};

}  // namespace

int RunScan(const std::vector<std::string>& args) {
  CommandLine parsed(kOptions);
  if (const auto answered = parsed.ParseOrAnswer(args, "scan", kHelp, kHelpEnd)) return *answered;
  std::string error;
  QString folder;
  // Scan writes nothing, so a missing program folder is not made here: a named one is an
  // error, the default one (an installed copy's before its first start) means the defaults.
  if (!ResolveProgramFolder(parsed, QString(), &folder, &error) ||
      (!folder.isEmpty() && !RequireFolder(folder, &error))) {
    return UsageError("scan", error);
  }
  if (folder.isEmpty()) folder = DefaultProgramFolder();
  const std::vector<std::string>& operands = parsed.Operands();
  if (operands.empty()) return UsageError("scan", "no KEY FILE pair given");
  if (operands.size() % 2 != 0) {
    return UsageError("scan", "the last key has no file: " + operands.back());
  }

  Settings settings;
  RegistryStore registry(folder + "/Tolvane.ini");
  SettingsStore store(registry, settings);
  store.LoadWithoutStoring();
  if (!ApplyWebOption(parsed, settings, &error)) return UsageError("scan", error);

  int64_t number = 0;
  if (const auto value = parsed.Value("correlation")) {
    if (!ParseWholeNumber(*value, 0, 1, &number)) {
      return UsageError("scan", "--correlation takes 0 or 1, not " + *value);
    }
    settings.Correlation = number;
  }
  if (const auto value = parsed.Value("save")) {
    if (!ParseWholeNumber(*value, 0, 2, &number)) {
      return UsageError("scan", "--save takes 0, 1 or 2, not " + *value);
    }
    settings.Save = number;
  }
  if (const auto value = parsed.Value("stop-number")) {
    if (!ParseWholeNumber(*value, 1, kInt32Max, &number)) {
      return UsageError("scan", "--stop-number takes a whole number above 0, not " + *value);
    }
    settings.StopNumber = number;
  }
  if (parsed.Has("remove-filter")) settings.RemoveFilter = 1;
  if (parsed.Has("extract-filter")) settings.ExtractFilter = 1;

  // Every file is read before the first page is delivered: a bad argument gives no output.
  std::vector<HandedInPage> pages;
  for (size_t i = 0; i < operands.size(); i += 2) {
    const std::string& key = operands[i];
    const std::string& path = operands[i + 1];
    if (key.empty()) return UsageError("scan", "an empty key");
    QFile file(QString::fromStdString(path));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
      return UsageError("scan", "cannot read " + path);
    }
    const QByteArray bytes = file.readAll();
    FetchResult page;
    page.status = FetchStatus::kComplete;
    page.body.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    pages.push_back({PageRequest::FromKey(key), std::move(page)});
  }

  FilterSet filters;
  const QString filter_path = folder + "/data/ExtractFilter.dat";
  if (!LoadFilterFile(filter_path, filters, &error)) return UsageError("scan", error);

  SuppressionList suppressed;
  if (!suppressed.Load(SuppressionList::PathIn(folder), &error)) return UsageError("scan", error);
  const SuppressingFilter guarded(filters, suppressed);
  // Only a store the folder already has is added to: a scan makes no file of its own.
  StoreWriter results(folder.toStdString(), false);
  results.SetProject("#scan");
  results.Told = [](const std::string& problem) {
    std::fprintf(stderr, "tolvane-cli scan: %s\n", problem.c_str());
  };

  CrawlState state;
  state.SearchMode = parsed.Has("keyword");
  CliView view;
  ScanHandedInPages(pages, settings, guarded, view, state,
                    [&](const std::string& url, const std::string& title,
                        const std::vector<FoundAddress>& addresses,
                        size_t count) { results.RecordPage(url, title, addresses, count); });

  for (int64_t i = 0; i < state.Addresses.size(); ++i) {
    PrintLine(RowLine(i + 1, state.Addresses[i]));
  }
  for (int channel : kSectionOrder) {
    const LinkList& list = state.lists[static_cast<size_t>(channel)];
    const std::string letter(1, kChannels[channel].section[1]);
    for (int64_t i = 0; i < list.Count(); ++i) {
      PrintLine(JsonObject()
                    .Add("list", letter)
                    .Add("link", list[i].Link)
                    .Add("depth", list[i].LinkDepth)
                    .Text());
    }
  }
  PrintLine(JsonObject()
                .Add("AddressCount", state.AddressCount)
                .Add("ScanCount", state.ScanCount)
                .Add("StopExtract", state.StopExtract)
                .Add("panel1", view.Panel(1))
                .Add("panel2", view.Panel(2))
                .Add("panel3", view.Panel(3))
                .Text());
  return kExitDone;
}

}  // namespace tolvane::cli
