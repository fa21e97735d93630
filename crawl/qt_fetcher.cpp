#include "crawl/qt_fetcher.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include "config/proxy.h"
#include "config/settings.h"

namespace tolvane {

namespace {
// RFC 9309 asks a crawler to read at least 500 KiB of robots.txt; no more is read.
constexpr int64_t kRobotsReadBytes = 500 * 1024;
}  // namespace

std::string RequestUrlBytes(const std::string& link) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(link.size());
  for (unsigned char c : link) {
    if (c >= 0x80 || c < 0x20 || c == ' ' || c == 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string FailureText(const QNetworkReply& reply, int http_status, bool over_cap) {
  if (over_cap) return "the page is larger than the size limit";
  switch (reply.error()) {
    case QNetworkReply::NoError:
      break;
    case QNetworkReply::HostNotFoundError:
      return "unknown host";
    case QNetworkReply::ConnectionRefusedError:
      return "connection refused";
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
      return "no answer in time";
    case QNetworkReply::SslHandshakeFailedError:
      return "the certificate is not trusted";
    case QNetworkReply::TooManyRedirectsError:
      return "too many redirects";
    case QNetworkReply::InsecureRedirectError:
      return "a redirect from https to http";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return "the proxy cannot be reached";
    default:
      break;
  }
  if (http_status >= 400) return "HTTP status " + std::to_string(http_status);
  const QString text = reply.errorString();
  return text.isEmpty() ? std::string("the read failed") : text.toStdString();
}

QtFetcher::QtFetcher(FetchOptions options, QObject* parent) : QObject(parent) {
  SetOptions(std::move(options));
  manager_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtFetcher::~QtFetcher() { CancelAll(); }

void QtFetcher::SetOptions(FetchOptions options) {
  options_ = std::move(options);
  QNetworkProxy proxy(QNetworkProxy::NoProxy);
  const ProxySetting setting = ParseProxy(options_.proxy);
  if (setting.kind == ProxySetting::Kind::kProxy) {
    proxy =
        QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(setting.host), setting.port);
  }
  manager_.setProxy(proxy);
  std::string problem;
  tls_ = TlsConfiguration(options_.trusted_certificates, &problem);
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

QSslConfiguration TlsConfiguration(const std::string& path, std::string* problem) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (path.empty()) return tls;
  const QList<QSslCertificate> extra =
      QSslCertificate::fromPath(QString::fromStdString(path), QSsl::Pem);
  if (extra.isEmpty()) {
    if (problem != nullptr) *problem = "no certificate could be read from " + path;
    return tls;
  }
  tls.addCaCertificates(extra);
  return tls;
}

bool QtFetcher::Start(const PageRequest& page) {
  std::string encoded = RequestUrlBytes(page.url);
  for (const auto& [name, value] : page.headers) {
    if (name.empty() || name[0] != '?') continue;
    encoded += encoded.find('?') == std::string::npos ? '?' : '&';
    encoded += QUrl::toPercentEncoding(QString::fromStdString(name.substr(1))).toStdString();
    encoded += '=';
    encoded += QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
  }
  QUrl qurl = QUrl::fromEncoded(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                QUrl::TolerantMode);
  const QString scheme = qurl.scheme().toLower();
  if (!qurl.isValid() || qurl.host().isEmpty() || (scheme != "http" && scheme != "https")) {
    return false;
  }
  QNetworkRequest request(qurl);
  // Set for http too: a redirect to https keeps the request's TLS settings, and must trust
  // the same authorities as a page asked for over https.
  request.setSslConfiguration(tls_);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(options_.user_agent));
  // robots.txt may be moved, but a site that sends it round more than five times has none.
  request.setMaximumRedirectsAllowed(page.kind == PageKind::kRobots
                                         ? std::min(options_.max_redirects, 5)
                                         : options_.max_redirects);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  for (const auto& [name, value] : page.headers) {
    if (name.empty() || name[0] == '?') continue;
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }
  QNetworkReply* reply = manager_.get(request);
  if (reply == nullptr) return false;
  // A bounded read buffer keeps each readyRead small, so the body cap is checked before a
  // compressed bomb can hand over hundreds of megabytes at once.
  reply->setReadBufferSize(qint64{1} << 20);

  const uint64_t id = next_id_++;
  auto read = std::make_unique<Read>();
  Read* r = read.get();
  r->request = page;
  r->reply = reply;
  r->deadline = std::make_unique<QTimer>();
  r->deadline->setSingleShot(true);
  // Qt's transfer timeout only counts silence; a server dripping a byte a second would never
  // end without a deadline for the whole request.
  connect(r->deadline.get(), &QTimer::timeout, this, [r] {
    if (r->reply) r->reply->abort();
  });
  r->deadline->start(static_cast<int>(std::min<int64_t>(options_.timeout_seconds, 86400) * 1000));
  connect(reply, &QNetworkReply::readyRead, this, [this, r] { OnReadyRead(r); });
  connect(reply, &QNetworkReply::finished, this, [this, r] { OnFinished(r); });
  // An error ends the read at once. A body that inflates past Qt's decompression limit
  // raises an error but may never finish, and would hold its channel until the deadline.
  connect(reply, &QNetworkReply::errorOccurred, this, [this, r] { OnFinished(r); });
  reads_.emplace(id, std::move(read));
  return true;
}

QtFetcher::Read* QtFetcher::Find(QNetworkReply* reply) {
  for (auto& [id, r] : reads_) {
    if (r->reply == reply) return r.get();
  }
  return nullptr;
}

void QtFetcher::OnReadyRead(Read* read) {
  if (!read->reply) return;
  const QByteArray chunk = read->reply->readAll();
  if (read->request.kind == PageKind::kRobots &&
      static_cast<int64_t>(read->body.size()) + chunk.size() > kRobotsReadBytes) {
    // The rules past the first 500 KiB are not read; what came is enough and the rest is
    // left unread.
    read->body.append(chunk.constData(), static_cast<size_t>(kRobotsReadBytes) - read->body.size());
    read->cut = true;
    read->reply->abort();
    return;
  }
  if (static_cast<int64_t>(read->body.size()) + chunk.size() > options_.max_body_bytes) {
    // Over the cap: a failed read, so a compressed bomb cannot exhaust memory.
    read->body.clear();
    read->body.shrink_to_fit();
    read->over_cap = true;
    read->reply->abort();
    return;
  }
  read->body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  if (!read->receiving && !chunk.isEmpty()) {
    read->receiving = true;
    if (handlers_.progress) handlers_.progress(read->request, FetchStatus::kReceiving);
  }
}

void QtFetcher::OnFinished(Read* read) {
  QNetworkReply* reply = read->reply;
  if (reply == nullptr) return;
  if (reply->error() == QNetworkReply::NoError) OnReadyRead(read);
  FetchResult result;
  result.http_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool ok = (reply->error() == QNetworkReply::NoError || read->cut) &&
                  result.http_status < 400;
  result.status = ok ? FetchStatus::kComplete : FetchStatus::kFailed;
  const QByteArray final_url = reply->url().toEncoded();
  result.final_url.assign(final_url.constData(), static_cast<size_t>(final_url.size()));
  const QByteArray type = reply->rawHeader("Content-Type");
  result.content_type.assign(type.constData(), static_cast<size_t>(type.size()));
  if (ok) result.body = std::move(read->body);
  if (!ok) result.error = FailureText(*reply, result.http_status, read->over_cap);
  // The address sent carried query items kept out of the request's own address; they stay
  // out of what is reported too, and Qt's error texts may quote the address.
  for (const auto& [name, value] : read->request.headers) {
    if (name.empty() || name[0] != '?') continue;
    result.final_url = RequestUrlBytes(read->request.url);
    const std::string encoded = QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
    for (const std::string& secret : {value, encoded}) {
      if (secret.empty()) continue;
      for (size_t at; (at = result.error.find(secret)) != std::string::npos;) {
        result.error.replace(at, secret.size(), "...");
      }
    }
  }
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    result.headers.emplace_back(name.toStdString(), value.toStdString());
  }
  const PageRequest request = std::move(read->request);
  Drop(read);
  if (handlers_.completion) handlers_.completion(request, std::move(result));
}

void QtFetcher::Drop(Read* read) {
  for (auto it = reads_.begin(); it != reads_.end(); ++it) {
    if (it->second.get() != read) continue;
    std::unique_ptr<Read> owned = std::move(it->second);
    reads_.erase(it);
    if (owned->reply) {
      // abort() emits finished: disconnect first so a cancelled read reports nothing.
      disconnect(owned->reply, nullptr, this, nullptr);
      // A reply that has already failed is past aborting (Qt only complains); deleting it
      // closes its connection.
      if (owned->reply->error() == QNetworkReply::NoError) owned->reply->abort();
      owned->reply->deleteLater();
    }
    return;
  }
}

void QtFetcher::Cancel(const PageRequest& request) {
  for (auto& [id, r] : reads_) {
    if (r->request == request) {
      Drop(r.get());
      return;
    }
  }
}

void QtFetcher::CancelAll() {
  while (!reads_.empty()) Drop(reads_.begin()->second.get());
}

}  // namespace tolvane
