// Loading malformed files of 64 MB and of 1 GB in one run, each beside a plain read of the
// same file: the time ratio of the two sizes near 16 shows linear cost, and the ratio to the
// plain read what the loading itself costs. The files are the ones a damaged or hand-made
// project can hold: a data file that is one single line, a data file of 10 MB lines, a report
// of binary junk, a report of addresses only, a filter file of text with a word every 64 KB,
// and a settings store of long project names.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <random>
#include <string>

#include "config/registry_store.h"
#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "projects/project_files.h"
#include "support/recording_view.h"

namespace tolvane {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
const std::string kBanner = "Orvast Tolvane, http://www.tolvane.example";

enum Kind { kOneLine, kLongLines, kJunkReport, kAddressReport, kFilterText, kSettings };

// Writes a file of about `mib` MiB of the kind, in pieces, so making it needs no memory.
void Make(const QString& path, Kind kind, int64_t mib) {
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  const int64_t size = mib * kMiB;
  std::string piece;
  std::mt19937_64 random(42);
  switch (kind) {
    case kOneLine:
      file.write((kBanner + "\r\n[M]\r\nhttp://www.one.test/").c_str());
      piece.assign(static_cast<size_t>(kMiB), 'x');
      break;
    case kLongLines:
      file.write((kBanner + "\r\n[A]\r\n").c_str());
      piece =
          "http://www.long.test/" + std::string(static_cast<size_t>(10 * kMiB - 23), 'y') + "\r\n";
      break;
    case kJunkReport:
      piece.resize(static_cast<size_t>(kMiB));
      for (char& c : piece) c = static_cast<char>(random());
      break;
    case kAddressReport:
      file.write((kBanner + "\r\n\r\n").c_str());
      for (int i = 0; piece.size() < static_cast<size_t>(kMiB); ++i) {
        piece += "someone" + std::to_string(i) + "@files.test\r\n";
      }
      break;
    case kFilterText:
      file.write((kBanner + "\r\n\r\n").c_str());
      piece = "<r>word</r>\r\n" + std::string(64 * 1024, 't') + "\r\n";
      break;
    case kSettings:
      file.write("[Software\\Tolvane\\Project]\r\nProjectNum=2147483647\r\nSearch=3\r\n");
      for (int i = 1; piece.size() < static_cast<size_t>(kMiB); ++i) {
        piece += "Project" + std::to_string(i) + "=" + std::string(1000, 'p') + "\r\n";
      }
      break;
  }
  while (file.size() < size) file.write(piece.data(), static_cast<qint64>(piece.size()));
}

QString FileOf(Kind kind, int64_t mib) {
  static QTemporaryDir dir;
  static std::map<std::pair<int, int64_t>, QString> made;
  const auto key = std::make_pair(static_cast<int>(kind), mib);
  if (!made.count(key)) {
    const QString path = dir.filePath(QString("%1-%2.file").arg(static_cast<int>(kind)).arg(mib));
    Make(path, kind, mib);
    made[key] = path;
  }
  return made[key];
}

void Load(Kind kind, const QString& path) {
  Settings settings;
  CrawlState state;
  RecordingView view;
  ProjectFiles files(state, settings);
  state.DataFile = path.toStdString();
  state.ReportFile = path.toStdString();
  switch (kind) {
    case kOneLine:
    case kLongLines:
      benchmark::DoNotOptimize(files.LoadDataFile());
      break;
    case kJunkReport:
    case kAddressReport:
      files.LoadReport();
      break;
    case kFilterText: {
      FilterSet filters;
      std::string error;
      benchmark::DoNotOptimize(LoadFilterFile(path, filters, &error));
      break;
    }
    case kSettings: {
      RegistryStore store(path);
      SettingsStore(store, settings).LoadAll();
      break;
    }
  }
}

void BM_Load(benchmark::State& bench) {
  const auto kind = static_cast<Kind>(bench.range(0));
  const QString path = FileOf(kind, bench.range(1));
  for (auto _ : bench) Load(kind, path);
  bench.SetBytesProcessed(bench.iterations() * QFile(path).size());
}

// The peer: the same file read in megabyte blocks and thrown away.
void BM_PlainRead(benchmark::State& bench) {
  const QString path = FileOf(static_cast<Kind>(bench.range(0)), bench.range(1));
  std::string block(static_cast<size_t>(kMiB), '\0');
  for (auto _ : bench) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    while (file.read(block.data(), kMiB) > 0) benchmark::ClobberMemory();
  }
  bench.SetBytesProcessed(bench.iterations() * QFile(path).size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int kind = kOneLine; kind <= kSettings; ++kind) {
    for (int64_t mib : {64, 1024}) b->Args({kind, mib});
  }
  b->ArgNames({"kind", "MiB"})->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK(BM_PlainRead)->Apply(Sizes);
BENCHMARK(BM_Load)->Apply(Sizes);

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
