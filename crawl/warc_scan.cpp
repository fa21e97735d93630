#include "crawl/warc_scan.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "analysis/address_filter.h"
#include "crawl/fetcher.h"
#include "crawl/page_merge.h"
#include "warc/warc_reader.h"

namespace tolvane {

namespace {

// Which of a page's addresses the merge made result rows.
class RowSink : public AnalysisSink {
 public:
  void SetPanel(int, const std::string&) override {}
  void AddResultLine(int64_t, const AddressItem& row) override { added.insert(row.Address); }
  void SaveProjectFiles() override {}
  void PageAddresses(const std::string& url, const std::string& title,
                     const std::vector<FoundAddress>& addresses, size_t count) override {
    if (page_read != nullptr && *page_read) (*page_read)(url, title, addresses, count);
  }
  std::unordered_set<std::string> added;
  const decltype(WarcScan::PageRead)* page_read = nullptr;
};

bool IsPageType(const std::string& media_type) {
  return media_type.empty() || media_type.rfind("text/", 0) == 0 ||
         media_type.find("html") != std::string::npos;
}

}  // namespace

WarcScan::WarcScan(const AddressFilter& filters, const ScanSettings& settings, int64_t max_page)
    : filters_(filters), settings_(settings), max_page_(max_page) {
  state_.MaxLinkDepth = 1;  // archived pages are read, their links never followed
  // A record's page is read as a first-level page of a site's own channel.
  options_ = ScanOptionsFor(PageRequest::ExpandPage(1, 1, {}), state_, settings_);
}

namespace {

// Room for the HTTP header block on top of the page itself.
warc::Limits LimitsFor(int64_t max_page) { return {max_page + 256 * 1024, 256 * 1024}; }

// A part per this many bytes of gzip at least: fewer parts cost less finding and waiting,
// more keep the threads busy to the end of the file. Sixteen parts a thread: the rows of the
// last part are written after it is read, alone, so a short last part ends the file sooner.
constexpr int64_t kMinPart = 8 << 20;
constexpr int64_t kMaxPart = 64 << 20;

}  // namespace

void WarcScan::ReadFile(const std::string& path, int jobs) {
  warc::FileInput input;
  if (!input.Open(path)) {
    ++totals_.skipped;
    ++totals_.why["read_error"];
    return;
  }
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  const bool compressed = warc::Reader(input, LimitsFor(max_page_)).Compressed();
  if (jobs > 1 && compressed && !ignored) {
    ReadInParts(input, path, static_cast<int64_t>(size), jobs);
  } else {
    ReadInOrder(input, path);
  }
  if (!ignored) bytes_done_ += static_cast<int64_t>(size);
}

void WarcScan::ReadInOrder(warc::Input& input, const std::string& path) {
  warc::Reader reader(input, LimitsFor(max_page_));
  ReadItems(reader, [&](Item& item) { Apply(item, path); });
}

std::vector<WarcScan::Item> WarcScan::ReadPart(warc::Input& input, const warc::Range& range) const {
  std::vector<Item> items;
  warc::Reader reader(input, LimitsFor(max_page_), range);
  ReadItems(reader, [&](Item& item) { items.push_back(std::move(item)); });
  return items;
}

void WarcScan::ReadItems(warc::Reader& reader, const std::function<void(Item&)>& take) const {
  warc::Record record;
  warc::Fault fault{};
  int64_t offset = 0;
  for (;;) {
    const warc::Reader::Step step = reader.Next(&record, &fault, &offset);
    if (step == warc::Reader::Step::kEnd) break;
    Item item;
    if (step == warc::Reader::Step::kSkipped) {
      item.kind = Item::Kind::kSkipped;
      item.why = std::string(warc::FaultName(fault));
      item.offset = offset;
    } else {
      item = ItemOf(record);
    }
    take(item);
  }
}

void WarcScan::ReadInParts(warc::Input& input, const std::string& path, int64_t size, int jobs) {
  const int64_t part =
      part_bytes > 0 ? part_bytes : std::clamp<int64_t>(size / (jobs * 16), kMinPart, kMaxPart);
  std::vector<warc::Range> parts;
  int64_t begin = 0;
  while (begin < size) {
    const int64_t next =
        begin + part < size ? warc::FindMemberStart(input, begin + part, size) : -1;
    parts.push_back({begin, next < 0 ? INT64_MAX : next});
    if (next < 0) break;
    begin = next;
  }

  // Parts are taken in order; a thread does not run more than a few parts ahead of the one
  // being handed out, so the rows held in waiting stay few.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<std::vector<Item>>> done(parts.size());
  size_t next_part = 0;
  size_t applied = 0;
  const size_t ahead = static_cast<size_t>(jobs) * 2;
  auto work = [&] {
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock,
                     [&] { return next_part >= parts.size() || next_part < applied + ahead; });
        if (next_part >= parts.size()) return;
        index = next_part++;
      }
      std::vector<Item> items = ReadPart(input, parts[index]);
      {
        std::lock_guard lock(mutex);
        done[index] = std::move(items);
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < jobs; ++i) threads.emplace_back(work);
  for (size_t index = 0; index < parts.size(); ++index) {
    std::vector<Item> items;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return done[index].has_value(); });
      items = std::move(*done[index]);
      done[index].reset();
      applied = index + 1;
    }
    changed.notify_all();
    for (Item& item : items) Apply(item, path);
  }
  for (std::thread& thread : threads) thread.join();
}

WarcScan::Item WarcScan::ItemOf(const warc::Record& record) const {
  Item item;
  item.offset = record.offset;
  auto skip = [&item](std::string why) {
    item.kind = Item::Kind::kSkipped;
    item.why = std::move(why);
    return std::move(item);
  };
  std::string media_type, charset;
  std::string body;
  if (record.type == "response") {
    warc::SplitContentType(record.content_type, &media_type, &charset);
    if (media_type != "application/http") return item;
    warc::HttpResponse response;
    const warc::HttpFault fault = warc::ParseHttpResponse(record.block, max_page_, &response);
    if (fault != warc::HttpFault::kNone) return skip(std::string(warc::HttpFaultName(fault)));
    if (response.status < 200 || response.status > 299 || !IsPageType(response.content_type)) {
      return item;
    }
    body = std::move(response.body);
  } else if (record.type == "resource") {
    warc::SplitContentType(record.content_type, &media_type, &charset);
    if (!IsPageType(media_type)) return item;
    if (static_cast<int64_t>(record.block.size()) > max_page_) return skip("too_large");
    body = record.block;
  } else {
    return item;
  }
  item.url = record.target_uri;
  try {
    item.found = ScanPage(body, PageRequest::ExpandPage(1, 1, item.url).url, options_, filters_);
  } catch (const std::exception&) {
    return skip("scan_failed");
  }
  item.kind = Item::Kind::kPage;
  item.found.links.clear();  // never followed; no need to hold them while waiting
  return item;
}

void WarcScan::Apply(Item& item, const std::string& path) {
  ++totals_.records;
  switch (item.kind) {
    case Item::Kind::kSkipped:
      ++totals_.skipped;
      ++totals_.why[item.why];
      break;
    case Item::Kind::kNotPage:
      ++totals_.not_pages;
      break;
    case Item::Kind::kPage: {
      ++totals_.pages;
      const PageRequest page = PageRequest::ExpandPage(1, 1, item.url);
      const PageFindings seen = item.found;  // the merge takes the findings
      RowSink sink;
      sink.page_read = &PageRead;
      MergeFindings(std::move(item.found), page, state_, filters_, settings_, sink);
      if (RowFound) {
        for (const FoundAddress& address : seen.addresses) {
          RowFound({address, page.url, seen.title, sink.added.count(address.address) != 0, path,
                    item.offset});
        }
      }
      break;
    }
  }
  if (Progress) Progress(totals_, state_.AddressCount, bytes_done_ + item.offset);
}

}  // namespace tolvane
