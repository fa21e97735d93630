#pragma once

#include <set>
#include <string>
#include <vector>

#include "crawl/fetcher.h"

namespace tolvane {

// A read service for tests: records what was started and cancelled; the test decides when
// and how each read ends.
class FakeFetcher : public Fetcher {
 public:
  bool Start(const std::string& url, const std::string& key) override {
    started.push_back({url, key});
    if (refuse.count(url)) return false;
    in_flight.insert(key);
    return true;
  }
  void Cancel(const std::string& key) override {
    cancelled.push_back(key);
    in_flight.erase(key);
  }
  void CancelAll() override { in_flight.clear(); }
  int InFlight() const override { return static_cast<int>(in_flight.size()); }

  void Deliver(const std::string& key, std::string body) {
    in_flight.erase(key);
    if (handlers_.progress) handlers_.progress(key, kStatusReceiving);
    if (handlers_.completion) handlers_.completion(key, kStatusComplete, std::move(body));
  }
  void Fail(const std::string& key) {
    in_flight.erase(key);
    if (handlers_.completion) handlers_.completion(key, kStatusFailed, {});
  }
  void Progress(const std::string& key, int status) {
    if (handlers_.progress) handlers_.progress(key, status);
  }

  struct Started {
    std::string url, key;
  };
  std::vector<Started> started;
  std::vector<std::string> cancelled;
  std::multiset<std::string> in_flight;
  std::set<std::string> refuse;  // urls that fail to start
};

}  // namespace tolvane
