// A read service that archives what another one reads: every site page and result page that
// arrives whole is appended to a WARC file as a request and a response record before the
// notice goes on, unchanged, to whoever listens. Without an archive it only passes through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crawl/fetcher.h"
#include "crawl/web_rules.h"
#include "warc/warc_writer.h"

namespace tolvane {

class WarcRecordingFetcher : public Fetcher {
 public:
  // `inner` must outlive this; its handlers become this one's.
  explicit WarcRecordingFetcher(Fetcher& inner);
  ~WarcRecordingFetcher() override;

  // Archives to the WARC file at `path` from now on (appending; made when missing), or to
  // none when `path` is empty. False with a sentence in *problem when the file cannot be
  // opened; then nothing is archived.
  bool ArchiveTo(const std::string& path, std::string* problem);
  bool Archiving() const { return writer_.IsOpen(); }
  // Sent as the request's User-Agent in the request records.
  void SetUserAgent(std::string user_agent) { user_agent_ = std::move(user_agent); }

  // Told once for each run of failed writes (another failure before a success is only
  // counted); the crawl goes on either way.
  std::function<void(const std::string& problem)> ArchiveFailed;
  // Pages read whole that are not in the archive because their write failed.
  int64_t PagesNotArchived() const { return pages_not_archived_; }

  bool Start(const PageRequest& request) override { return inner_.Start(request); }
  void Cancel(const PageRequest& request) override { inner_.Cancel(request); }
  void CancelAll() override { inner_.CancelAll(); }
  int InFlight() const override { return inner_.InFlight(); }
  bool HoldingBack() const override { return inner_.HoldingBack(); }
  void NewCrawl(const WebRules& web) override {
    final_address_files_ = web.reads_at_final_address;
    inner_.NewCrawl(web);
  }
  void Expect(const std::string& url) override { inner_.Expect(url); }
  std::vector<std::string> SitemapsOf(const std::string& url) const override {
    return inner_.SitemapsOf(url);
  }

 private:
  void Record(const PageRequest& request, const FetchResult& result);

  Fetcher& inner_;
  warc::Writer writer_;
  std::string user_agent_;
  bool failing_ = false;
  // A page is archived under the address its redirects led to rather than the one the crawl
  // asked for, as the crawl (its web's rules) files it.
  bool final_address_files_ = false;
  int64_t pages_not_archived_ = 0;
};

}  // namespace tolvane
