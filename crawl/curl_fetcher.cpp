#include "crawl/curl_fetcher.h"

#include <curl/curl.h>

#include <QSocketNotifier>
#include <QSslCertificate>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>

#include "base/text_util.h"
#include "base/web_address.h"
#include "config/proxy.h"
#include "config/settings.h"

namespace tolvane {

namespace {
// RFC 9309 asks a crawler to read at least 500 KiB of robots.txt; no more is read.
constexpr int64_t kRobotsReadBytes = 500 * 1024;
// Idle connections kept for reuse; the oldest closes when another would pass the number.
constexpr long kKeptConnections = 40;
constexpr int kSpareHandles = 32;

using Clock = std::chrono::steady_clock;

CURLM* Multi(void* multi) { return static_cast<CURLM*>(multi); }

// The address as it goes on the wire: after the host, every byte a server could misread is
// percent-encoded (as browsers do), and a "%" that starts no escape stands for itself. The
// host stays as written, so a name in another script reaches libcurl's IDN conversion.
std::string WireAddress(const std::string& url) {
  const size_t host = url.size() - AfterSchemeMark(url).size();
  size_t path = host == 0 ? 0 : url.find_first_of("/?#", host);
  if (path == std::string::npos) path = url.size();
  std::string out = url.substr(0, path);
  out.reserve(url.size() + 16);
  for (size_t i = path; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool escape_start =
        c == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0;
    if (c >= 0x80 || c <= 0x20 || c == 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr ||
        (c == '%' && !escape_start)) {
      AppendPercentByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Scheme(const std::string& url) {
  const size_t host = url.size() - AfterSchemeMark(url).size();
  return host == 0 ? std::string() : ToLower(std::string_view(url).substr(0, host - 3));
}

// True when the address names an http(s) host a connection can go to. libcurl refuses a host
// name with one of the sub-delimiters below in it; asked for one, it would fail the request
// only after it started, so such an address is refused here as it always was.
bool UsableAddress(const std::string& url) {
  const std::string scheme = Scheme(url);
  if (scheme != "http" && scheme != "https") return false;
  const std::optional<WebAddress> address = ParseRequestAddress(url);
  return address && address->HostName().find_first_of("!$&()*+,;=") == std::string_view::npos;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}
}  // namespace

struct CurlFetcher::Watch {
  std::unique_ptr<QSocketNotifier> read;
  std::unique_ptr<QSocketNotifier> write;
};

struct CurlFetcher::Read {
  uint64_t id = 0;
  PageRequest request;
  CURL* easy = nullptr;
  curl_slist* header_lines = nullptr;
  CurlFetcher* owner = nullptr;
  Clock::time_point deadline;
  std::string url;  // as sent last, secrets included
  int redirects = 0;
  int max_redirects = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool receiving = false;
  bool over_cap = false;
  bool cut = false;  // robots.txt read up to its limit: complete, though stopped
  char error[CURL_ERROR_SIZE] = {};
};

std::string RequestUrlBytes(const std::string& link) {
  std::string out;
  out.reserve(link.size());
  for (unsigned char c : link) {
    if (c >= 0x80 || c < 0x20 || c == ' ' || c == 0x7f) {
      AppendPercentByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

FetchOptions FetchOptionsOf(const Settings& settings) {
  FetchOptions options;
  options.user_agent = settings.UserAgent;
  options.proxy = settings.Proxy;
  options.timeout_seconds = settings.TransferTimeout;
  options.max_body_bytes = settings.MaxPageBytes;
  options.trusted_certificates = settings.TrustedCertificates;
  return options;
}

std::string TrustedCertificatesProblem(const std::string& path) {
  if (path.empty()) return {};
  const QList<QSslCertificate> extra =
      QSslCertificate::fromPath(QString::fromStdString(path), QSsl::Pem);
  if (extra.isEmpty()) return "no certificate could be read from " + path;
  return {};
}

CurlFetcher::CurlFetcher(FetchOptions options, QObject* parent) : QObject(parent) {
  GlobalInit();
  NewMulti();
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
  idle_.setSingleShot(true);
  connect(&idle_, &QTimer::timeout, this, [this] { CloseIdleConnections(); });
  SetOptions(std::move(options));
}

CurlFetcher::~CurlFetcher() {
  CancelAll();
  for (void* easy : spare_handles_) curl_easy_cleanup(static_cast<CURL*>(easy));
  curl_multi_cleanup(Multi(multi_));
  watches_.clear();
}

void CurlFetcher::SetOptions(FetchOptions options) {
  options_ = std::move(options);
  proxy_url_.clear();
  const ProxySetting setting = ParseProxy(options_.proxy);
  if (setting.kind == ProxySetting::Kind::kProxy) {
    proxy_url_ = "http://" + setting.host + ":" + std::to_string(setting.port);
  }
  idle_.setInterval(
      static_cast<int>(std::clamp<int64_t>(options_.keep_idle_seconds, 1, 3600) * 1000));
  trusted_file_.clear();
  if (!options_.trusted_certificates.empty() &&
      TrustedCertificatesProblem(options_.trusted_certificates).empty()) {
    trusted_file_ = options_.trusted_certificates;
  }
}

int CurlFetcher::OpenSockets() const {
  int open = 0;
  for (const auto& [socket, watch] : watches_) {
    if (watch->read->isEnabled() || watch->write->isEnabled()) ++open;
  }
  return open;
}

bool CurlFetcher::Start(const PageRequest& page) {
  std::string url = WireAddress(page.url);
  for (const auto& [name, value] : page.headers) {
    if (name.empty() || name[0] != '?') continue;
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += QUrl::toPercentEncoding(QString::fromStdString(name.substr(1))).toStdString();
    url += '=';
    url += QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
  }
  if (!UsableAddress(url)) return false;

  auto owned = std::make_unique<Read>();
  Read& read = *owned;
  read.id = next_id_++;
  read.request = page;
  read.owner = this;
  read.deadline = Clock::now() + std::chrono::seconds(std::min<int64_t>(
                                     std::max<int64_t>(options_.timeout_seconds, 1), 86400));
  // robots.txt may be moved, but a site that sends it round more than five times has none.
  read.max_redirects =
      page.kind == PageKind::kRobots ? std::min(options_.max_redirects, 5) : options_.max_redirects;
  for (const auto& [name, value] : page.headers) {
    if (name.empty() || name[0] == '?') continue;
    read.header_lines = curl_slist_append(read.header_lines, (name + ": " + value).c_str());
  }
  if (!spare_handles_.empty()) {
    read.easy = static_cast<CURL*>(spare_handles_.back());
    spare_handles_.pop_back();
  } else {
    read.easy = curl_easy_init();
  }
  if (read.easy == nullptr || !Launch(read, url)) {
    curl_slist_free_all(read.header_lines);
    if (read.easy != nullptr) curl_easy_cleanup(read.easy);
    return false;
  }
  reads_.emplace(read.id, std::move(owned));
  idle_.stop();
  return true;
}

bool CurlFetcher::Launch(Read& read, const std::string& url) {
  CURL* easy = read.easy;
  curl_easy_reset(easy);
  read.url = url;
  read.body.clear();
  read.headers.clear();
  read.error[0] = '\0';
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(read.deadline - Clock::now());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &read);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, read.error);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
  // Every encoding libcurl can decode; the size cap counts decoded bytes, which arrive a
  // small buffer at a time, so a compressed bomb is stopped at the cap.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left.count(), 1)));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(idle_.interval() / 1000));
  // An empty proxy and no-proxy list keep the environment's http_proxy and no_proxy out.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_url_.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!trusted_file_.empty()) {
    // The file's authorities beside the system's, which OpenSSL finds by hash in the folder.
    curl_easy_setopt(easy, CURLOPT_CAINFO, trusted_file_.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
  }
  if (read.header_lines != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, read.header_lines);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlFetcher::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &read);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlFetcher::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &read);
  return curl_multi_add_handle(Multi(multi_), easy) == CURLM_OK;
}

size_t CurlFetcher::OnHeader(char* data, size_t size, size_t count, void* self) {
  Read& read = *static_cast<Read*>(self);
  const std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer (after an interim 1xx): only the last one's headers are the page's.
    read.headers.clear();
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    read.headers.emplace_back(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

size_t CurlFetcher::OnBody(char* data, size_t size, size_t count, void* self) {
  Read& read = *static_cast<Read*>(self);
  const size_t n = size * count;
  if (read.request.kind == PageKind::kRobots &&
      static_cast<int64_t>(read.body.size() + n) > kRobotsReadBytes) {
    // The rules past the first 500 KiB are not read; what came is enough.
    read.body.append(data, static_cast<size_t>(kRobotsReadBytes) - read.body.size());
    read.cut = true;
    return 0;
  }
  if (static_cast<int64_t>(read.body.size() + n) > read.owner->options_.max_body_bytes) {
    read.body.clear();
    read.body.shrink_to_fit();
    read.over_cap = true;
    return 0;
  }
  read.body.append(data, n);
  if (!read.receiving && n > 0) {
    read.receiving = true;
    // Told once this action is over: a handler may start or cancel reads, which libcurl does
    // not allow from inside its own callbacks.
    read.owner->receiving_.push_back(read.id);
  }
  return n;
}

int CurlFetcher::OnSocket(void*, int socket, int what, void* self, void*) {
  auto* fetcher = static_cast<CurlFetcher*>(self);
  std::unique_ptr<Watch>& watch = fetcher->watches_[socket];
  if (!watch) {
    // Kept per socket number and only switched off when libcurl lets go of a socket: a
    // notifier may be the one whose signal is being handled right now.
    watch = std::make_unique<Watch>();
    watch->read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    watch->write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    watch->read->setEnabled(false);
    watch->write->setEnabled(false);
    QObject::connect(watch->read.get(), &QSocketNotifier::activated, fetcher,
                     [fetcher, socket] { fetcher->Act(socket, CURL_CSELECT_IN); });
    QObject::connect(watch->write.get(), &QSocketNotifier::activated, fetcher,
                     [fetcher, socket] { fetcher->Act(socket, CURL_CSELECT_OUT); });
  }
  const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
  const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
  if (watch->read->isEnabled() != read) watch->read->setEnabled(read);
  if (watch->write->isEnabled() != write) watch->write->setEnabled(write);
  return 0;
}

int CurlFetcher::OnTimer(void*, long timeout_ms, void* self) {
  auto* fetcher = static_cast<CurlFetcher*>(self);
  if (timeout_ms < 0) {
    fetcher->timer_.stop();
  } else {
    fetcher->timer_.start(static_cast<int>(std::min<long>(timeout_ms, 86400000)));
  }
  return 0;
}

void CurlFetcher::Act(int socket, int events) {
  int running = 0;
  curl_multi_socket_action(Multi(multi_), socket, events, &running);
  TakeFinished();
}

void CurlFetcher::TakeFinished() {
  std::vector<uint64_t> receiving;
  receiving.swap(receiving_);
  for (uint64_t id : receiving) {
    const auto it = reads_.find(id);
    if (it != reads_.end() && handlers_.progress) {
      handlers_.progress(it->second->request, FetchStatus::kReceiving);
    }
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(Multi(multi_), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    Read* read = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &read);
    if (read == nullptr) continue;
    Finish(*read, message->data.result);
  }
  if (reads_.empty() && !idle_.isActive()) idle_.start();
}

void CurlFetcher::Finish(Read& read, int code_value) {
  const CURLcode code = static_cast<CURLcode>(code_value);
  CURL* easy = read.easy;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  long connect_status = 0;
  curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_status);

  if (code == CURLE_OK && status >= 300 && status < 400 && FollowRedirect(read)) return;
  if (connect_status >= 300) {
    // The proxy could not open a tunnel to the host: no answer came from the site.
    if (connect_status == 404) return Fail(read, FetchError::kUnknownHost, "unknown host");
    if (connect_status == 407) {
      return Fail(read, FetchError::kProxy, "the proxy asks for a password");
    }
    return Fail(read, FetchError::kConnectionRefused, "connection refused");
  }

  FetchResult result;
  result.http_status = static_cast<int>(status);
  const bool ok =
      (code == CURLE_OK || (code == CURLE_WRITE_ERROR && read.cut)) && status < 400 && status > 0;
  result.status = ok ? FetchStatus::kComplete : FetchStatus::kFailed;
  if (ok) {
    result.body = std::move(read.body);
  } else if (read.over_cap) {
    result.reason = FetchError::kTooLarge;
    result.error = "the page is larger than the size limit";
  } else if (code == CURLE_OK || status >= 400) {
    result.reason = FetchError::kHttpStatus;
    result.error = "HTTP status " + std::to_string(status);
  } else {
    std::tie(result.reason, result.error) = FailureOf(code, read.error);
  }
  char* type = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
  if (type != nullptr) result.content_type = type;
  result.final_url = read.redirects > 0 ? read.url : WireAddress(read.request.url);
  if (proxy_url_.empty()) {
    // Through a proxy the peer is the proxy, not the site.
    char* ip = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
    if (ip != nullptr) result.peer_address = ip;
  }
  result.headers = std::move(read.headers);
  Deliver(read, std::move(result));
}

bool CurlFetcher::FollowRedirect(Read& read) {
  char* location = nullptr;
  curl_easy_getinfo(read.easy, CURLINFO_REDIRECT_URL, &location);
  if (location == nullptr || location[0] == '\0') return false;  // the answer itself is the page
  const std::string target = location;
  if (read.redirects >= read.max_redirects) {
    Fail(read, FetchError::kTooManyRedirects, "too many redirects");
    return true;
  }
  const std::string scheme = Scheme(target);
  if (scheme != "http" && scheme != "https") {
    Fail(read, FetchError::kRedirectRefused, "a redirect to " + scheme);
  } else if (scheme == "http" && Scheme(read.url) == "https") {
    Fail(read, FetchError::kRedirectRefused, "a redirect from https to http");
  } else if (Clock::now() >= read.deadline) {
    Fail(read, FetchError::kTimeout, "no answer in time");
  } else {
    ++read.redirects;
    curl_multi_remove_handle(Multi(multi_), read.easy);
    if (!Launch(read, target)) {
      Fail(read, FetchError::kRedirectRefused, "the redirect cannot be followed");
    }
  }
  return true;
}

std::pair<FetchError, std::string> CurlFetcher::FailureOf(int code_value,
                                                          const char* curl_words) const {
  switch (static_cast<CURLcode>(code_value)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return {FetchError::kUnknownHost, "unknown host"};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {FetchError::kProxy, "the proxy cannot be reached"};
    case CURLE_COULDNT_CONNECT:
      if (!proxy_url_.empty()) return {FetchError::kProxy, "the proxy cannot be reached"};
      return {FetchError::kConnectionRefused, "connection refused"};
    case CURLE_OPERATION_TIMEDOUT:
      return {FetchError::kTimeout, "no answer in time"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return {FetchError::kCertificate, "the certificate is not trusted"};
    case CURLE_SSL_CONNECT_ERROR:
      return {FetchError::kSecureConnection, "the secure connection failed"};
    case CURLE_GOT_NOTHING:
      return {FetchError::kBrokenOff, "the server closed the connection without an answer"};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return {FetchError::kBrokenOff, "the connection broke off"};
    case CURLE_BAD_CONTENT_ENCODING:
      return {FetchError::kBadCompression, "the page's compression is damaged"};
    default:
      return {FetchError::kOther,
              curl_words[0] != '\0'
                  ? std::string(curl_words)
                  : std::string(curl_easy_strerror(static_cast<CURLcode>(code_value)))};
  }
}

void CurlFetcher::Fail(Read& read, FetchError reason, std::string why) {
  FetchResult result;
  result.status = FetchStatus::kFailed;
  result.final_url = read.redirects > 0 ? read.url : WireAddress(read.request.url);
  result.reason = reason;
  result.error = std::move(why);
  Deliver(read, std::move(result));
}

void CurlFetcher::Deliver(Read& read, FetchResult result) {
  // The address sent carried query items kept out of the request's own address; they stay
  // out of what is reported too, and error texts may quote the address.
  for (const auto& [name, value] : read.request.headers) {
    if (name.empty() || name[0] != '?') continue;
    result.final_url = RequestUrlBytes(read.request.url);
    const std::string encoded =
        QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
    for (const std::string& secret : {value, encoded}) {
      if (secret.empty()) continue;
      for (size_t at; (at = result.error.find(secret)) != std::string::npos;) {
        result.error.replace(at, secret.size(), "...");
      }
    }
  }
  const PageRequest request = std::move(read.request);
  Drop(read);
  if (handlers_.completion) handlers_.completion(request, std::move(result));
}

void CurlFetcher::Drop(Read& read) {
  const auto it = reads_.find(read.id);
  if (it == reads_.end()) return;
  std::unique_ptr<Read> owned = std::move(it->second);
  reads_.erase(it);
  curl_multi_remove_handle(Multi(multi_), owned->easy);
  curl_slist_free_all(owned->header_lines);
  if (static_cast<int>(spare_handles_.size()) < kSpareHandles) {
    curl_easy_setopt(owned->easy, CURLOPT_PRIVATE, nullptr);
    spare_handles_.push_back(owned->easy);
  } else {
    curl_easy_cleanup(owned->easy);
  }
}

void CurlFetcher::Cancel(const PageRequest& request) {
  for (auto& [id, read] : reads_) {
    if (read->request == request) {
      Drop(*read);
      return;
    }
  }
}

void CurlFetcher::CancelAll() {
  while (!reads_.empty()) Drop(*reads_.begin()->second);
}

void CurlFetcher::NewMulti() {
  multi_ = curl_multi_init();
  curl_multi_setopt(Multi(multi_), CURLMOPT_SOCKETFUNCTION, &CurlFetcher::OnSocket);
  curl_multi_setopt(Multi(multi_), CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(Multi(multi_), CURLMOPT_TIMERFUNCTION, &CurlFetcher::OnTimer);
  curl_multi_setopt(Multi(multi_), CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(Multi(multi_), CURLMOPT_MAXCONNECTS, kKeptConnections);
}

void CurlFetcher::CloseIdleConnections() {
  if (!reads_.empty()) return;
  // A fresh connection cache: the kept connections close now instead of when the next
  // crawl finds them stale.
  curl_multi_cleanup(Multi(multi_));
  for (auto& [socket, watch] : watches_) {
    watch->read->setEnabled(false);
    watch->write->setEnabled(false);
  }
  timer_.stop();
  NewMulti();
}

}  // namespace tolvane
