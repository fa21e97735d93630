// Filing n distinct links into one list, each after the duplicate test the link builder makes.
// With the hash index the cost per link stays flat as the list grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crawl/page_state.h"

namespace {

std::vector<std::string> MakeLinks(int64_t n) {
  std::vector<std::string> links;
  links.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    links.push_back("http://www.site" + std::to_string(i % 997) + ".test/page/" +
                    std::to_string(i) + ".html");
  }
  return links;
}

void BM_FileDistinctLinks(benchmark::State& state) {
  const auto links = MakeLinks(state.range(0));
  for (auto _ : state) {
    tolvane::LinkList list;
    for (const std::string& link : links) {
      if (!list.ContainsLink(link)) list.Append({link, 1});
    }
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileDistinctLinks)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The peer: the linear duplicate scan the plain list would need, at sizes it can afford.
void BM_FileDistinctLinksLinearScan(benchmark::State& state) {
  const auto links = MakeLinks(state.range(0));
  for (auto _ : state) {
    std::vector<tolvane::LinkItem> list;
    for (const std::string& link : links) {
      bool found = false;
      for (const auto& item : list) {
        if (item.Link == link) {
          found = true;
          break;
        }
      }
      if (!found) list.push_back({link, 1});
    }
    benchmark::DoNotOptimize(list.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FileDistinctLinksLinearScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
