// Page analysis throughput: the full scanner of the main channel (address extraction, tag walk,
// link filing) over a directory of pages, one thread, by classic and by today's rules, with
// the whole-page pattern search as an internal peer; and the cost of each hostile page.
//
// usage: analysis_bench [benchmark flags] CORPUS_DIR [HOSTILE_DIR]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/page_scan.h"
#include "analysis/patterns.h"
#include "crawl/page_merge.h"
#include "filters/filter_set.h"

namespace {

using tolvane::AddressItem;
namespace fs = std::filesystem;

struct Page {
  std::string name;
  std::string key;
  std::string html;
  tolvane::PageRequest request;  // what the key names
};

std::vector<Page> LoadPages(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".html") files.push_back(entry);
  }
  std::sort(files.begin(), files.end());
  std::vector<Page> pages;
  for (size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each page its own site, its same-site links spread over the ten lists.
    std::string key = "M";
    key += std::to_string(i % 10);
    key += "http://www.site" + std::to_string(i) + ".test/";
    key += files[i].filename().string();
    tolvane::PageRequest request = *tolvane::PageRequest::FromKey(key);
    pages.push_back(
        {files[i].filename().string(), std::move(key), std::move(html), std::move(request)});
  }
  return pages;
}

int64_t TotalBytes(const std::vector<Page>& pages) {
  int64_t total = 0;
  for (const Page& page : pages) total += static_cast<int64_t>(page.html.size());
  return total;
}

class NullSink : public tolvane::AnalysisSink {
 public:
  void SetPanel(int, const std::string&) override {}
  void AddResultLine(int64_t, const AddressItem&) override {}
  void SaveProjectFiles() override {}
};

// An address project (other sites are filed) with no filters switched on.
void ScanPages(benchmark::State& state, const std::vector<Page>& pages, bool today) {
  tolvane::FilterSet filters;
  filters.Compile();
  tolvane::ScanSettings settings;
  if (today) settings.web = &tolvane::TodayWebRules();
  NullSink sink;
  int64_t addresses = 0;
  int64_t links = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto crawl = std::make_unique<tolvane::PageState>();
    state.ResumeTiming();
    for (const Page& page : pages) {
      tolvane::ReadPage(page.html, page.request, *crawl, filters, settings, sink);
    }
    state.PauseTiming();
    addresses = crawl->AddressCount;
    links = 0;
    for (const auto& list : crawl->lists) links += list.Count();
    crawl.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(pages));
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["addresses"] = static_cast<double>(addresses);
  state.counters["links"] = static_cast<double>(links);
}

// The peer inside the program: the address patterns run over every whole page, without the
// stretch search, the walk or the filing.
void WholePagePatterns(benchmark::State& state, const std::vector<Page>& pages) {
  const tolvane::PagePatterns& patterns = tolvane::Patterns();
  for (auto _ : state) {
    int64_t found = 0;
    for (const Page& page : pages) {
      for (const RE2* re : {&patterns.tag, &patterns.text}) {
        for (std::string_view match : tolvane::FindAll(*re, page.html)) {
          found += tolvane::FindFirst(patterns.address, match).has_value();
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(pages));
}

// The page scan's address finding alone, by either rules: no link walk, no merge into a crawl.
void FindAddressesOnly(benchmark::State& state, const std::vector<Page>* pages, bool today) {
  tolvane::NoAddressFilter no_filter;
  tolvane::ScanOptions options;
  options.rules = today ? tolvane::ScanRules::kToday : tolvane::ScanRules::kClassic;
  options.links = false;
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const Page& page : *pages) {
      found += static_cast<int64_t>(
          tolvane::ScanPage(page.html, page.key.substr(2), options, no_filter).addresses.size());
    }
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes(*pages));
  state.counters["addresses"] = static_cast<double>(found);
}

void ScanCorpus(benchmark::State& state, const std::vector<Page>* pages) {
  ScanPages(state, *pages, false);
}

void ScanCorpusToday(benchmark::State& state, const std::vector<Page>* pages) {
  ScanPages(state, *pages, true);
}

void PatternsOverCorpus(benchmark::State& state, const std::vector<Page>* pages) {
  WholePagePatterns(state, *pages);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] CORPUS_DIR [HOSTILE_DIR]\n", argv[0]);
    return 2;
  }
  const std::vector<Page> corpus = LoadPages(argv[1]);
  if (corpus.empty()) {
    std::fprintf(stderr, "no .html pages in %s\n", argv[1]);
    return 2;
  }
  benchmark::RegisterBenchmark("PageScanner/corpus", ScanCorpus, &corpus)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("TodayScanner/corpus", ScanCorpusToday, &corpus)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("WholePagePatterns/corpus", PatternsOverCorpus, &corpus)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("AddressesOnly/classic", FindAddressesOnly, &corpus, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("AddressesOnly/today", FindAddressesOnly, &corpus, true)
      ->Unit(benchmark::kMillisecond);
  // One benchmark per hostile page, each scanning that page alone.
  std::vector<std::vector<Page>> hostile;
  if (argc > 2) {
    for (Page& page : LoadPages(argv[2])) hostile.push_back({std::move(page)});
  }
  for (const auto& one : hostile) {
    benchmark::RegisterBenchmark(("PageScanner/" + one[0].name).c_str(), ScanCorpus, &one)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TodayScanner/" + one[0].name).c_str(), ScanCorpusToday, &one)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
