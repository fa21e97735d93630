#pragma once

#include <functional>
#include <string>

namespace tolvane {

// Status codes of download notices: a failed read, data arriving, the whole body delivered.
inline constexpr int kStatusFailed = 0;
inline constexpr int kStatusComplete = 6;
inline constexpr int kStatusReceiving = 14;

// The asynchronous read service under the download control. Notices always arrive later,
// from the event loop, never from inside Start or Cancel.
class Fetcher {
 public:
  struct Handlers {
    std::function<void(const std::string& key, int status)> progress;
    std::function<void(const std::string& key, int status, std::string body)> completion;
  };
  virtual ~Fetcher() = default;
  void SetHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
  // Starts a read of url named key. False when it cannot start (then no notice follows).
  virtual bool Start(const std::string& url, const std::string& key) = 0;
  // Cancels the read named key; no notice follows. Unknown names are ignored.
  virtual void Cancel(const std::string& key) = 0;
  virtual void CancelAll() = 0;
  virtual int InFlight() const = 0;

 protected:
  Handlers handlers_;
};

}  // namespace tolvane
