// The results store's own work, for bench/store.sh:
//   store_bench replay CRAWLED NEW   records, page by page, what a crawl stored in CRAWLED into
//                                    a new store NEW, as the crawl did, and prints the CPU
//                                    seconds that took
//   store_bench fill STORE N PROJECT makes STORE hold N addresses of PROJECT
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "analysis/page_scan.h"
#include "store/results_store.h"
#include "store/store_writer.h"

namespace {

// User and system time are added over all threads of the process, so work done on a background
// thread counts too. Only the difference between two calls is meaningful.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Copies the column, because SQLite's pointer lasts only until the next step or finalize. An SQL
// NULL becomes an empty string.
std::string Text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text == nullptr ? std::string() : std::string(text);
}

// Loads the whole crawl into memory and closes its database before the clock starts, so the
// printed time holds none of the reading.
int Replay(const char* crawled, const char* fresh) {
  struct Page {
    std::string project, title;
    std::vector<tolvane::FoundAddress> addresses;
  };
  std::map<std::string, Page> pages;  // by url
  sqlite3* db = nullptr;
  sqlite3_open_v2(crawled, &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT s.url,f.project,f.title,f.address,f.found FROM seen_on s "
                         "JOIN findings f ON f.id=s.finding ORDER BY s.url,f.id",
                         -1, &rows, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  // The views in the pages point into these strings. Growing the vector would move them and leave
  // views of short strings dangling; the reserve keeps them in place for up to 1,048,576 rows.
  static std::vector<std::string> names;  // found_by is a view
  names.reserve(1 << 20);
  int64_t addresses = 0;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    // The first row of a url creates its page. Later rows overwrite project and title, so the
    // finding with the highest id decides both.
    Page& page = pages[Text(rows, 0)];
    page.project = Text(rows, 1);
    page.title = Text(rows, 2);
    names.push_back(Text(rows, 4));
    page.addresses.push_back({Text(rows, 3), names.back()});
    ++addresses;
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);

  const double before = CpuSeconds();
  {
    // As a crawl writes: each page logged before its rows would be shown, folded in batches.
    tolvane::StoreWriter writer(fresh, true);
    writer.Told = [](const std::string& problem) { std::fprintf(stderr, "%s\n", problem.c_str()); };
    for (const auto& [url, page] : pages) {
      writer.SetProject(page.project);
      writer.RecordPage(url, page.title, page.addresses, page.addresses.size());
    }
    if (writer.GivenUp()) return 1;
  }
  // The writer's block has ended here, so its destructor's work is part of the time.
  std::printf("%zu %lld %.3f\n", pages.size(), static_cast<long long>(addresses),
              CpuSeconds() - before);
  return 0;
}

// Works in batches of 100, one page each. With n = 250 the batches start at 0, 100 and 200, and
// the last passes a count of 50, so the rest of the array is ignored.
int Fill(const char* path, int64_t n, const char* project) {
  tolvane::ResultsStore store(path);
  if (!store.Open(true)) return 1;
  std::vector<tolvane::FoundAddress> page(100);
  for (int64_t i = 0; i < n; i += 100) {
    for (int64_t j = 0; j < 100; ++j) {
      page[static_cast<size_t>(j)].address =
          "person" + std::to_string(i + j) + "@site" + std::to_string((i + j) / 20) + ".test";
      page[static_cast<size_t>(j)].found_by = j % 3 == 0 ? "mailto" : "text";
      page[static_cast<size_t>(j)].context =
          "Write to us, \"the team\", at any hour " + std::to_string(j);
    }
    const std::string url = "http://www.site" + std::to_string(i / 20) + ".test/page" +
                            std::to_string(i % 20) + ".html";
    if (!store.RecordPage(project, url, "A page, \"of\" the site " + std::to_string(i / 20), page,
                          static_cast<size_t>(std::min<int64_t>(100, n - i)), 1781625845000 + i)) {
      std::fprintf(stderr, "%s\n", store.Problem().c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

// argc includes the program's name, hence 4 and 5. An N that is not a number reads as 0 and stores
// no addresses.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "replay" && argc == 4) return Replay(argv[2], argv[3]);
  if (mode == "fill" && argc == 5) return Fill(argv[2], std::atoll(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: store_bench replay CRAWLED NEW | fill STORE N PROJECT\n");
  return 2;
}
