#include "crawl/robots_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <utility>

#include "base/web_address.h"
#include "config/atomic_file.h"

namespace tolvane {
namespace {

// The first line of every cache file; a file from another format version is a miss.
constexpr std::string_view kMagic = "Orvast Tolvane robots.txt cache 1";
constexpr const char* kSuffix = ".robots";
// Room for the header lines beside the largest body kept.
constexpr qint64 kMaxFileBytes = static_cast<qint64>(kRobotsMaxBytes) + 4096;

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ULL;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

std::optional<int64_t> ParseInteger(std::string_view s) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Takes the line up to the next '\n' off `rest` when it starts with `key` and a blank.
std::optional<std::string_view> TakeField(std::string_view& rest, std::string_view key) {
  const size_t nl = rest.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view line = rest.substr(0, nl);
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ' ') {
    return std::nullopt;
  }
  rest.remove_prefix(nl + 1);
  return line.substr(key.size() + 1);
}

// The host as a resolver is asked for it. Most hosts are ASCII and already in that form; one
// in another script goes through IDNA (UTS #46), which also folds its case.
std::string AceHost(std::string_view host) {
  const bool ascii = std::all_of(host.begin(), host.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(host);
  const QString name = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
  return QUrl::toAce(name).toStdString();
}

}  // namespace

QString RobotsCacheFolder(const QString& program_folder) {
  return QDir(program_folder).filePath(QStringLiteral("robots"));
}

std::string RobotsOrigin(const WebAddress& page) {
  const std::string host = AceHost(page.HostName());
  if (host.empty()) return {};
  return page.scheme + "://" + host + ":" + std::to_string(page.Port());
}

std::string RobotsUrl(const WebAddress& page) {
  std::string host = AceHost(page.HostName());
  if (host.empty()) return {};
  if (page.host.size() > page.HostName().size()) host += page.host.substr(page.HostName().size());
  return page.scheme + "://" + host + "/robots.txt";
}

std::string RobotsPathOf(const WebAddress& page) { return page.PathAndQuery(); }

RobotsCache::RobotsCache(QString folder, Clock now, std::string product_token)
    : folder_(std::move(folder)), now_(std::move(now)), token_(std::move(product_token)) {}

bool RobotsCache::Fresh(int64_t fetched) const {
  const int64_t now = now_();
  // A date ahead of the clock means the clock was wrong once; trusting it could keep an
  // answer for years.
  return fetched <= now && now - fetched < kRobotsCacheSeconds;
}

QString RobotsCache::FileFor(const std::string& origin) const {
  std::string name;
  for (char c : origin.substr(0, 100)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    name += plain ? c : '_';
  }
  char hash[17];
  const uint64_t h = Fnv1a(origin);
  for (int i = 0; i < 16; ++i) hash[i] = "0123456789abcdef"[(h >> (60 - 4 * i)) & 15];
  hash[16] = '\0';
  name += '-';
  name += hash;
  name += kSuffix;
  return QDir(folder_).filePath(QString::fromLatin1(name));
}

std::optional<RobotsCache::Stored> RobotsCache::ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Anything bigger was not written by Store; reading it whole could take all memory.
  if (file.size() > kMaxFileBytes) return std::nullopt;
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  std::string_view rest(bytes.constData(), static_cast<size_t>(bytes.size()));

  if (!rest.starts_with(kMagic) || rest.size() == kMagic.size() || rest[kMagic.size()] != '\n') {
    return std::nullopt;
  }
  rest.remove_prefix(kMagic.size() + 1);
  Stored s;
  const auto origin = TakeField(rest, "origin");
  const auto fetched = TakeField(rest, "fetched");
  const auto status = TakeField(rest, "status");
  const auto length = TakeField(rest, "length");
  if (!origin || !fetched || !status || !length) return std::nullopt;
  const auto fetched_at = ParseInteger(*fetched);
  const auto status_code = ParseInteger(*status);
  const auto body_length = ParseInteger(*length);
  if (!fetched_at || !status_code || !body_length || !rest.starts_with('\n')) return std::nullopt;
  rest.remove_prefix(1);
  // The length line catches a file cut short (or grown) after it was written.
  if (*body_length < 0 || static_cast<size_t>(*body_length) != rest.size()) return std::nullopt;
  if (*status_code < 0 || *status_code > 999 ||
      !RobotsAnswerCacheable(static_cast<int>(*status_code))) {
    return std::nullopt;
  }
  s.origin = std::string(*origin);
  s.fetched = *fetched_at;
  s.status = static_cast<int>(*status_code);
  s.body = std::string(rest);
  return s;
}

std::optional<RobotsRules> RobotsCache::Find(const std::string& origin) {
  if (const auto it = memory_.find(origin); it != memory_.end()) {
    if (Fresh(it->second.fetched)) return it->second.rules;
    memory_.erase(it);
  }
  const auto stored = ReadFile(FileFor(origin));
  // The origin inside guards against a hash collision and a file copied under another name.
  if (!stored || stored->origin != origin || !Fresh(stored->fetched)) return std::nullopt;
  RobotsRules rules = RulesForAnswer(stored->status, stored->body, token_);
  memory_[origin] = Remembered{stored->fetched, rules};
  return rules;
}

bool RobotsCache::Store(const std::string& origin, int http_status, std::string_view body,
                        std::string* error) {
  if (!RobotsAnswerCacheable(http_status)) return true;
  if (body.size() > kRobotsMaxBytes) body = body.substr(0, kRobotsMaxBytes);
  // Only a 2xx body means anything; a 4xx page is not kept.
  if (http_status < 200 || http_status > 299) body = {};
  const int64_t now = now_();
  memory_[origin] = Remembered{now, RulesForAnswer(http_status, body, token_)};

  // An origin is one line of the header; a line break in it would forge the lines after it.
  if (origin.find_first_of("\r\n") != std::string::npos) {
    if (error != nullptr) *error = "Could not keep robots.txt of an origin holding a line break";
    return false;
  }
  std::string text(kMagic);
  text += "\norigin " + origin;
  text += "\nfetched " + std::to_string(now);
  text += "\nstatus " + std::to_string(http_status);
  text += "\nlength " + std::to_string(body.size());
  text += "\n\n";
  text += body;
  if (!QDir().mkpath(folder_)) {
    if (error != nullptr) *error = "Could not create " + folder_.toStdString();
    return false;
  }
  return WriteFileAtomically(FileFor(origin), text, error);
}

void RobotsCache::Prune() {
  const QDir dir(folder_);
  const QStringList names =
      dir.entryList({QStringLiteral("*") + QLatin1String(kSuffix)}, QDir::Files);
  for (const QString& name : names) {
    const QString path = dir.filePath(name);
    const auto stored = ReadFile(path);
    if (!stored || !Fresh(stored->fetched) || FileFor(stored->origin) != path) {
      QFile::remove(path);
    }
  }
}

}  // namespace tolvane
