// One read service with two doors: the crawl's chain of fetchers reads through one, and a read
// asked for beside the crawl (the options dialog's test of a search service) through the
// other. Each door's notices come back to it alone, so the side read never reaches the
// crawl's download control and the crawl's never reach the dialog.
#pragma once

#include <string>
#include <vector>

#include "crawl/fetcher.h"

namespace tolvane {

class SharedReads {
 public:
  explicit SharedReads(Fetcher& service);
  ~SharedReads();
  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;

  Fetcher& crawl() { return crawl_; }
  Fetcher& aside() { return aside_; }

 private:
  class Door : public Fetcher {
   public:
    Door(SharedReads& owner, Fetcher* passes_hints_to) : owner_(owner), hints_(passes_hints_to) {}
    bool Start(const PageRequest& request) override;
    void Cancel(const PageRequest& request) override;
    void CancelAll() override;
    int InFlight() const override { return static_cast<int>(in_flight_.size()); }
    bool HoldingBack() const override { return hints_ != nullptr && hints_->HoldingBack(); }
    void NewCrawl(const WebRules& web) override {
      if (hints_ != nullptr) hints_->NewCrawl(web);
    }
    void Expect(const std::string& url) override {
      if (hints_ != nullptr) hints_->Expect(url);
    }
    std::vector<std::string> SitemapsOf(const std::string& url) const override {
      return hints_ != nullptr ? hints_->SitemapsOf(url) : std::vector<std::string>{};
    }

    bool Owns(const PageRequest& request) const;
    void Forget(const PageRequest& request);
    const Handlers& handlers() const { return handlers_; }

   private:
    SharedReads& owner_;
    Fetcher* hints_;
    std::vector<PageRequest> in_flight_;
  };

  // The door a notice belongs to: the side door when it asked for an equal read, else the
  // crawl's.
  Door& DoorOf(const PageRequest& request);

  Fetcher& service_;
  Door crawl_;
  Door aside_;
};

}  // namespace tolvane
