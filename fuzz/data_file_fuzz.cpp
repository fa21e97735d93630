// LoadDataFile over any file: accepted only under the banner line, every list ready to hand
// out from its start, and the lists written back by SaveDataFile load again unchanged.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "fuzz/fuzz_input.h"
#include "projects/project_files.h"
#include "support/recording_view.h"

namespace {

using namespace tolvane;

const QTemporaryDir& Folder() {
  static const QTemporaryDir dir(QDir::tempPath() + "/tolvane-fuzz-XXXXXX");
  return dir;
}

bool Write(const std::string& path, std::string_view bytes) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
         static_cast<qint64>(bytes.size());
}

std::vector<std::vector<std::string>> Lists(const CrawlState& state) {
  std::vector<std::vector<std::string>> lists;
  for (const LinkList& list : state.lists) {
    auto& links = lists.emplace_back();
    for (int64_t i = 0; i < list.Count(); ++i) links.push_back(list[i].Link);
  }
  return lists;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Settings settings;
  settings.HomePage = "http://www.tolvane.example";
  CrawlState state;
  state.DataFile = Folder().filePath("project.dat").toStdString();
  if (!Write(state.DataFile, bytes)) return 0;
  RecordingView view;
  ProjectFiles files(state, settings);

  const bool accepted = files.LoadDataFile();
  const std::string banner = settings.BannerLine();
  const bool has_banner = bytes.substr(0, banner.size()) == banner &&
                          (bytes.size() == banner.size() || bytes[banner.size()] == '\r' ||
                           bytes[banner.size()] == '\n');
  FUZZ_CHECK(accepted == has_banner);
  int64_t loaded = 0;
  for (const LinkList& list : state.lists) {
    FUZZ_CHECK(list.Next == 0);
    loaded += list.Count();
  }
  if (!accepted) FUZZ_CHECK(loaded == 0);
  if (!accepted) return 0;

  // The same lists survive a save and a load, unless a link reads as a section marker or
  // holds a line end, which the format cannot carry.
  for (const LinkList& list : state.lists) {
    for (int64_t i = 0; i < list.Count(); ++i) {
      const std::string& link = list[i].Link;
      if (link.find_first_of("\r\n") != std::string::npos) return 0;
      if (link.size() >= 3 && link[0] == '[' && link[2] == ']') return 0;
    }
  }
  const auto before = Lists(state);
  FUZZ_CHECK(files.SaveDataFile());
  state.ClearAllLists();
  FUZZ_CHECK(files.LoadDataFile());
  FUZZ_CHECK(Lists(state) == before);
  return 0;
}
