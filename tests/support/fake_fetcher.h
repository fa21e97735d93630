#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "crawl/fetcher.h"

namespace tolvane {

// A read service for tests: records what was started and cancelled; the test decides when
// and how each read ends, naming reads by their download keys.
class FakeFetcher : public Fetcher {
 public:
  bool Start(const PageRequest& request) override {
    started.push_back({request.url, request.Key(), request});
    if (refuse.count(request.url)) return false;
    in_flight.insert(request.Key());
    return true;
  }
  void Cancel(const PageRequest& request) override {
    cancelled.push_back(request.Key());
    in_flight.erase(request.Key());
  }
  void CancelAll() override { in_flight.clear(); }
  int InFlight() const override { return static_cast<int>(in_flight.size()); }

  // A 200 answer from the requested address itself.
  void Deliver(const std::string& key, std::string body) {
    in_flight.erase(key);
    const PageRequest request = RequestOf(key);
    if (handlers_.progress) handlers_.progress(request, FetchStatus::kReceiving);
    if (handlers_.completion) {
      FetchResult result;
      result.status = FetchStatus::kComplete;
      result.http_status = 200;
      result.final_url = request.url;
      result.content_type = "text/html";
      result.body = std::move(body);
      handlers_.completion(request, std::move(result));
    }
  }
  // Any answer, as the test writes it.
  void Answer(const std::string& key, FetchResult result) {
    in_flight.erase(key);
    if (handlers_.completion) handlers_.completion(RequestOf(key), std::move(result));
  }
  void Fail(const std::string& key) {
    in_flight.erase(key);
    if (handlers_.completion) handlers_.completion(RequestOf(key), {});
  }
  void Progress(const std::string& key, FetchStatus status) {
    if (handlers_.progress) handlers_.progress(RequestOf(key), status);
  }

  struct Started {
    std::string url, key;
    PageRequest request;
  };
  std::vector<Started> started;
  std::vector<std::string> cancelled;
  std::multiset<std::string> in_flight;
  std::set<std::string> refuse;  // urls that fail to start

 private:
  // The latest started request under the key.
  PageRequest RequestOf(const std::string& key) const {
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
      if (it->key == key) return it->request;
    }
    throw std::invalid_argument("no read was started under " + key);
  }
};

}  // namespace tolvane
