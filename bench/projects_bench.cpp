// Writing and re-loading a project's files at two sizes a factor of ten apart, in one run: a
// report of 10,000 and 100,000 rows (all information, so the distinct-page and distinct-site
// walks run) and a data file of 100,000 and 1,000,000 links over the eleven lists. Linear
// cost shows as a time ratio near 10 between the two sizes of each operation. Beside them,
// the pages block found by a linear scan of the pages seen so far, whose ratio is near 100.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QTemporaryDir>
#include <string>

#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "projects/project_files.h"
#include "support/recording_view.h"

namespace tolvane {
namespace {

struct Project {
  Project() {
    settings.Export = 1;
    state.DataFile = dir.filePath("bench.dat").toStdString();
    state.ReportFile = dir.filePath("bench.rpt").toStdString();
  }
  QTemporaryDir dir;
  Settings settings;
  CrawlState state;
  RecordingView view;
  ProjectFiles files{state, settings};
};

// Rows as a crawl finds them: ten addresses per page, ten pages per site, one row in fifty
// marked by a filter.
void FillRows(CrawlState& state, int64_t rows) {
  for (int64_t i = 0; i < rows; ++i) {
    const std::string site = "http://www.site" + std::to_string(i / 100) + ".test";
    state.Addresses.Append(
        {site + "/page" + std::to_string(i / 10) + ".html",
         "person" + std::to_string(i) + "@site" + std::to_string(i / 100) + ".test",
         "Page " + std::to_string(i / 10) + " of the site", i % 50 == 49});
  }
  state.AddressCount = rows;
}

void FillLinks(CrawlState& state, int64_t links) {
  for (int64_t i = 0; i < links; ++i) {
    LinkList& list = state.lists[static_cast<size_t>(i % kChannelCount)];
    list.Append({"http://www.site" + std::to_string(i / 200) + ".test/dir/page" +
                     std::to_string(i) + ".html",
                 1});
  }
}

void BM_WriteReport(benchmark::State& bench) {
  Project p;
  FillRows(p.state, bench.range(0));
  for (auto _ : bench) {
    if (!p.files.WriteReport()) bench.SkipWithError(p.view.Panel(1).c_str());
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

// The pages block as a walk that compares each row's page with every page remembered so far:
// the same lines as WriteReport's hash set gives, at the cost the set avoids.
void BM_PagesBlockByLinearScan(benchmark::State& bench) {
  Project p;
  FillRows(p.state, bench.range(0));
  const std::vector<AddressItem>& rows = p.state.Addresses.Rows();
  for (auto _ : bench) {
    std::vector<const std::string*> seen;
    int64_t written = 0;
    for (const AddressItem& row : rows) {
      bool found = false;
      for (const std::string* page : seen) {
        if (*page == row.URL) {
          found = true;
          break;
        }
      }
      if (found) continue;
      seen.push_back(&row.URL);
      if (!row.Marked) ++written;
    }
    benchmark::DoNotOptimize(written);
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

void BM_LoadReport(benchmark::State& bench) {
  Project p;
  FillRows(p.state, bench.range(0));
  if (!p.files.WriteReport()) bench.SkipWithError(p.view.Panel(1).c_str());
  for (auto _ : bench) {
    p.state.Addresses.Clear();
    p.state.AddressCount = 0;
    p.files.LoadReport();
  }
  // Marked rows are not written, so fewer come back than were written.
  bench.counters["rows_loaded"] = static_cast<double>(p.state.AddressCount);
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

void BM_SaveDataFile(benchmark::State& bench) {
  Project p;
  FillLinks(p.state, bench.range(0));
  for (auto _ : bench) {
    if (!p.files.SaveDataFile()) bench.SkipWithError(p.view.Panel(1).c_str());
  }
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

void BM_LoadDataFile(benchmark::State& bench) {
  Project p;
  FillLinks(p.state, bench.range(0));
  if (!p.files.SaveDataFile()) bench.SkipWithError(p.view.Panel(1).c_str());
  for (auto _ : bench) {
    p.state.ClearAllLists();
    if (!p.files.LoadDataFile()) bench.SkipWithError("data file refused");
  }
  int64_t loaded = 0;
  for (const LinkList& list : p.state.lists) loaded += list.Count();
  bench.counters["links_loaded"] = static_cast<double>(loaded);
  bench.SetItemsProcessed(bench.iterations() * bench.range(0));
}

BENCHMARK(BM_WriteReport)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagesBlockByLinearScan)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReport)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDataFile)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDataFile)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane

// The allocator hands large freed blocks back to the system, so every iteration at the larger
// size would pay for faulting fresh pages while the smaller size reuses warm ones. Keeping
// freed memory in the process makes both sizes pay alike: the ratio then shows the code's
// growth, not the kernel's.
int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
