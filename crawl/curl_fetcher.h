#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crawl/fetcher.h"

class QSocketNotifier;

namespace tolvane {

struct FetchOptions {
  std::string user_agent = "Orvast Tolvane/3.0";
  std::string proxy;             // "host:port"; empty: direct
  int64_t timeout_seconds = 30;  // whole request, not just silence
  int64_t max_body_bytes = 16 * 1024 * 1024;
  int max_redirects = 10;
  std::string trusted_certificates;  // a PEM file of authorities trusted beside the system's
  // Kept connections are not reused after this long, and all close after a quiet spell this
  // long with nothing in flight.
  int64_t keep_idle_seconds = 30;
};

struct Settings;
// The read options the settings name (User-Agent, proxy, deadline, size cap, authorities).
FetchOptions FetchOptionsOf(const Settings& settings);

// What is wrong with a PEM file of authorities to trust: empty when it holds at least one
// certificate; otherwise a sentence saying so. A crawl trusts nothing more from such a file.
std::string TrustedCertificatesProblem(const std::string& path);

// A request URL from a link: bytes of 0x80 and above are percent-encoded one by one.
std::string RequestUrlBytes(const std::string& link);

// The read service on libcurl's multi interface, driven by this thread's Qt event loop: every
// transfer shares one connection cache, so connections are reused across the sites a proxy
// carries, and at most kept_connections idle ones stay open. Redirects are followed here (at
// most max_redirects, never from https to http); a request that outlives its deadline, grows
// past the body cap (counted after decompression) or answers with an HTTP status of 400 or
// above is a failed read. A result names the address the last redirect led to and the
// answer's HTTP status, content type and header lines.
class CurlFetcher : public QObject, public Fetcher {
 public:
  explicit CurlFetcher(FetchOptions options, QObject* parent = nullptr);
  ~CurlFetcher() override;

  void SetOptions(FetchOptions options);
  bool Start(const PageRequest& request) override;
  void Cancel(const PageRequest& request) override;
  void CancelAll() override;
  int InFlight() const override { return static_cast<int>(reads_.size()); }
  // Sockets open now, kept idle connections included.
  int OpenSockets() const;

 private:
  struct Read;
  struct Watch;
  static int OnSocket(void* easy, int socket, int what, void* self, void* socket_data);
  static int OnTimer(void* multi, long timeout_ms, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* read);
  static size_t OnHeader(char* data, size_t size, size_t count, void* read);

  bool Launch(Read& read, const std::string& url);
  void Act(int socket, int events);
  void TakeFinished();
  void Finish(Read& read, int code);
  void Fail(Read& read, std::string why);
  void Deliver(Read& read, FetchResult result);
  void Drop(Read& read);
  void NewMulti();
  void CloseIdleConnections();

  FetchOptions options_;
  std::string proxy_url_;                          // "http://host:port", or empty for none
  std::string trusted_file_;                       // set when the file holds a certificate
  void* multi_ = nullptr;                          // CURLM*
  QTimer timer_;                                   // libcurl's own timeouts
  QTimer idle_;                                    // closes kept connections after a quiet spell
  std::map<int, std::unique_ptr<Watch>> watches_;  // by socket
  uint64_t next_id_ = 0;
  std::map<uint64_t, std::unique_ptr<Read>> reads_;  // oldest first
  std::vector<void*> spare_handles_;                 // CURL* kept for reuse
  std::vector<uint64_t> receiving_;  // reads whose first bytes came during the last action
};

}  // namespace tolvane
