#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <map>
#include <memory>

#include "crawl/fetcher.h"

class QNetworkReply;
class QTimer;

namespace tolvane {

struct FetchOptions {
  std::string user_agent = "Orvast Tolvane/3.0";
  std::string proxy;              // "host:port"; empty: direct
  int64_t timeout_seconds = 30;   // whole request, not just silence
  int64_t max_body_bytes = 16 * 1024 * 1024;
  int max_redirects = 10;
  std::string trusted_certificates;  // a PEM file of authorities trusted beside the system's
};

struct Settings;
// The read options the settings name (User-Agent, proxy, deadline, size cap, authorities).
FetchOptions FetchOptionsOf(const Settings& settings);

// The TLS settings of every request: the system's authorities plus those of the PEM file at
// `path` (none when empty). A file that cannot be read or holds no certificate adds nothing
// and says so in `problem`.
QSslConfiguration TlsConfiguration(const std::string& path, std::string* problem);

// A request URL from a link: bytes of 0x80 and above are percent-encoded one by one.
std::string RequestUrlBytes(const std::string& link);

// The read service on QNetworkAccessManager. Redirects are followed (at most max_redirects,
// never from https to http); a request that outlives its deadline, grows past the body cap or
// answers with an HTTP status of 400 or above is a failed read. A result names the address
// the last redirect led to and the answer's HTTP status and content type.
class QtFetcher : public QObject, public Fetcher {
 public:
  explicit QtFetcher(FetchOptions options, QObject* parent = nullptr);
  ~QtFetcher() override;

  void SetOptions(FetchOptions options);
  bool Start(const PageRequest& request) override;
  void Cancel(const PageRequest& request) override;
  void CancelAll() override;
  int InFlight() const override { return static_cast<int>(reads_.size()); }

 private:
  struct Read {
    PageRequest request;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QTimer> deadline;
    std::string body;
    bool receiving = false;
    bool over_cap = false;
    bool cut = false;  // robots.txt read up to its limit: complete, though aborted
  };
  void OnReadyRead(Read* read);
  void OnFinished(Read* read);
  void Drop(Read* read);  // detaches and aborts silently
  Read* Find(QNetworkReply* reply);

  FetchOptions options_;
  QNetworkAccessManager manager_;
  QSslConfiguration tls_;
  uint64_t next_id_ = 0;
  std::map<uint64_t, std::unique_ptr<Read>> reads_;
};

}  // namespace tolvane
