#include "crawl/warc_scan.h"

#include <exception>
#include <filesystem>
#include <system_error>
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
}

void WarcScan::ReadFile(const std::string& path) {
  warc::FileInput input;
  if (!input.Open(path)) {
    Skip("read_error");
    return;
  }
  // Room for the HTTP header block on top of the page itself.
  warc::Reader reader(input, warc::Limits{max_page_ + 256 * 1024, 256 * 1024});
  warc::Record record;
  warc::Fault fault{};
  int64_t offset = 0;
  for (;;) {
    const warc::Reader::Step step = reader.Next(&record, &fault, &offset);
    if (step == warc::Reader::Step::kEnd) break;
    ++totals_.records;
    if (step == warc::Reader::Step::kSkipped) {
      Skip(std::string(warc::FaultName(fault)));
    } else {
      offset = record.offset;
      ReadRecord(record, path);
    }
    if (Progress) Progress(totals_, state_.AddressCount, bytes_done_ + offset);
  }
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path, ignored);
  if (!ignored) bytes_done_ += static_cast<int64_t>(size);
}

void WarcScan::Skip(const std::string& why) {
  ++totals_.skipped;
  ++totals_.why[why];
}

void WarcScan::ReadRecord(const warc::Record& record, const std::string& path) {
  std::string media_type, charset;
  std::string body;
  if (record.type == "response") {
    warc::SplitContentType(record.content_type, &media_type, &charset);
    if (media_type != "application/http") {
      ++totals_.not_pages;
      return;
    }
    warc::HttpResponse response;
    const warc::HttpFault fault = warc::ParseHttpResponse(record.block, max_page_, &response);
    if (fault != warc::HttpFault::kNone) {
      Skip(std::string(warc::HttpFaultName(fault)));
      return;
    }
    if (response.status < 200 || response.status > 299 || !IsPageType(response.content_type)) {
      ++totals_.not_pages;
      return;
    }
    body = std::move(response.body);
  } else if (record.type == "resource") {
    warc::SplitContentType(record.content_type, &media_type, &charset);
    if (!IsPageType(media_type)) {
      ++totals_.not_pages;
      return;
    }
    if (static_cast<int64_t>(record.block.size()) > max_page_) {
      Skip("too_large");
      return;
    }
    body = record.block;
  } else {
    ++totals_.not_pages;
    return;
  }
  ScanBody(body, record.target_uri, path, record.offset);
}

void WarcScan::ScanBody(const std::string& body, const std::string& url, const std::string& path,
                        int64_t offset) {
  // A record's page is read as a first-level page of a site's own channel.
  const PageRequest page = PageRequest::ExpandPage(1, 1, url);
  PageFindings found;
  try {
    found = ScanPage(body, page.url, ScanOptionsFor(page, state_, settings_), filters_);
  } catch (const std::exception&) {
    Skip("scan_failed");
    return;
  }
  ++totals_.pages;
  const PageFindings seen = found;  // the merge takes the findings
  RowSink sink;
  sink.page_read = &PageRead;
  MergeFindings(std::move(found), page, state_, filters_, settings_, sink);
  if (!RowFound) return;
  for (const FoundAddress& address : seen.addresses) {
    RowFound({address, page.url, seen.title, sink.added.count(address.address) != 0, path, offset});
  }
}

}  // namespace tolvane
