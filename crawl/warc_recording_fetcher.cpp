#include "crawl/warc_recording_fetcher.h"

#include <chrono>

#include "config/settings.h"
#include "crawl/curl_fetcher.h"

namespace tolvane {

WarcRecordingFetcher::WarcRecordingFetcher(Fetcher& inner) : inner_(inner) {
  inner_.SetHandlers(Handlers{
      [this](const PageRequest& request, FetchStatus status) {
        if (handlers_.progress) handlers_.progress(request, status);
      },
      [this](const PageRequest& request, FetchResult result) {
        if (result.status == FetchStatus::kComplete &&
            (request.kind == PageKind::kSitePage || request.kind == PageKind::kResultPage)) {
          Record(request, result);
        }
        if (handlers_.completion) handlers_.completion(request, std::move(result));
      }});
}

WarcRecordingFetcher::~WarcRecordingFetcher() { inner_.SetHandlers({}); }

bool WarcRecordingFetcher::ArchiveTo(const std::string& path, std::string* problem) {
  writer_.Close();
  failing_ = false;
  if (path.empty()) return true;
  std::string why;
  if (writer_.Open(path, kProductTitle, &why)) return true;
  if (problem != nullptr) *problem = "Cannot archive the crawl: " + why;
  return false;
}

void WarcRecordingFetcher::Record(const PageRequest& request, const FetchResult& result) {
  // Without a status there was no HTTP answer to describe (only a test's fetcher delivers
  // such pages).
  if (!writer_.IsOpen() || result.http_status <= 0) return;
  warc::Exchange exchange;
  // The address the crawl files what it finds under, so a scan of the archive files it the
  // same way: the one asked for by the classic rules, where the redirects led by today's. The
  // fetcher follows redirects itself, so the hops never reach here to be archived.
  const bool final_address = final_address_files_ && !result.final_url.empty();
  exchange.target_uri = final_address ? result.final_url : RequestUrlBytes(request.url);
  exchange.ip_address = result.peer_address;
  exchange.date = std::chrono::system_clock::now();
  warc::HeaderPairs sent;
  if (!user_agent_.empty()) sent.emplace_back("User-Agent", user_agent_);
  exchange.request_head = warc::HttpRequestHead(exchange.target_uri, sent);
  exchange.response_head =
      warc::HttpResponseHead(result.http_status, result.headers, result.body.size());
  exchange.body = result.body;
  std::string why;
  if (writer_.WriteExchange(exchange, &why)) {
    failing_ = false;
    return;
  }
  ++pages_not_archived_;
  if (failing_) return;
  failing_ = true;
  if (ArchiveFailed) ArchiveFailed("Page not archived: " + why);
}

}  // namespace tolvane
