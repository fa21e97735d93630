// Archived pages read as a crawl reads delivered pages: every HTML or text page of a WARC file
// goes through the same scan and merge, all sharing one result table that starts empty. What
// it finds is handed to the caller row by row; nothing is fetched or written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/page_scan.h"
#include "crawl/page_state.h"

namespace tolvane {

class AddressFilter;
namespace warc {
class Input;
class Reader;
struct Range;
struct Record;
}  // namespace warc

struct WarcTotals {
  int64_t records = 0;
  int64_t pages = 0;
  int64_t not_pages = 0;
  int64_t skipped = 0;
  std::map<std::string, int64_t> why;  // skipped records by reason
};

// One address on one archived page.
struct WarcRow {
  const FoundAddress& address;
  const std::string& url;
  const std::string& title;
  bool added;  // this page made the address a result row
  const std::string& file;
  int64_t offset;  // of the record's gzip member (of the record in a plain file)
};

class WarcScan {
 public:
  // settings: the filters and the web's rules; max_page: the largest page read (MaxPageBytes).
  WarcScan(const AddressFilter& filters, const ScanSettings& settings, int64_t max_page);

  // Every address of every page, in file order.
  std::function<void(const WarcRow& row)> RowFound;
  // Every page's addresses before they are merged (see AnalysisSink::PageAddresses).
  std::function<void(const std::string& url, const std::string& title,
                     const std::vector<FoundAddress>& addresses, size_t count)>
      PageRead;
  // After every record, with the bytes of the files read so far.
  std::function<void(const WarcTotals& totals, int64_t addresses, int64_t bytes_read)> Progress;

  // jobs > 1: a gzip file is cut at member starts into parts read, inflated and scanned on
  // that many threads; the parts are merged and handed out in file order, so the rows, the
  // totals and the `new` marks are those of reading it alone. A plain file is read alone.
  void ReadFile(const std::string& path, int jobs = 1);
  // The size of the parts a file is cut into for jobs > 1; 0 chooses by the file's size.
  int64_t part_bytes = 0;

  const WarcTotals& Totals() const { return totals_; }
  int64_t Addresses() const { return state_.AddressCount; }

 private:
  // What one step of the reader came to; made on any thread, applied in file order.
  struct Item {
    enum class Kind { kSkipped, kNotPage, kPage } kind = Kind::kNotPage;
    std::string why;  // kSkipped
    int64_t offset = 0;
    std::string url;
    PageFindings found;  // kPage
  };

  void ReadInOrder(warc::Input& input, const std::string& path);
  void ReadInParts(warc::Input& input, const std::string& path, int64_t size, int jobs);
  std::vector<Item> ReadPart(warc::Input& input, const warc::Range& range) const;
  // Every step of the reader as an item, in file order.
  void ReadItems(warc::Reader& reader, const std::function<void(Item&)>& take) const;
  Item ItemOf(const warc::Record& record) const;
  void Apply(Item& item, const std::string& path);

  const AddressFilter& filters_;
  ScanSettings settings_;
  ScanOptions options_;  // every archived page is read alike
  int64_t max_page_;
  int64_t bytes_done_ = 0;  // of the files read before this one
  PageState state_;
  WarcTotals totals_;
};

}  // namespace tolvane
