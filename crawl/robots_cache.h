// robots.txt answers kept 24 hours across crawls, one file per origin in a folder of the
// program folder (RobotsCacheFolder: ProgramFolder/robots):
//
//   RobotsCache cache(RobotsCacheFolder(program_folder), now_in_seconds);
//   const std::string origin = RobotsOrigin(page);         // "https://www.x.test:443"
//   if (auto rules = cache.Find(origin)) ... else fetch RobotsUrl(page), then
//   cache.Store(origin, status, body);  rules = RulesForAnswer(status, body);
//   rules.Allowed(RobotsPathOf(page))
//
// Only answers RobotsAnswerCacheable() names are kept (2xx, 4xx but 429); a 5xx or a failed
// fetch is not, so the next crawl asks again. Each file is written whole and atomically and
// names its origin inside, so a stray, truncated or foreign file is a miss, never a crash.
// The clock is injected: seconds since the epoch.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "crawl/robots.h"

namespace tolvane {

struct WebAddress;

inline constexpr int64_t kRobotsCacheSeconds = 24 * 60 * 60;

// The folder the cache lives in: program_folder + "/robots".
QString RobotsCacheFolder(const QString& program_folder);

// "scheme://host:port" of a page's address, the default port written out, so
// "HTTPS://WWW.X.test/a" and "https://www.x.test:443/b" share one entry. A host in another
// script is written as the resolver asks for it (IDNA, "xn--"), in one form whatever its case.
// Empty for a host IDNA refuses.
std::string RobotsOrigin(const WebAddress& page);

// The robots.txt of the page's origin: its scheme, host and port with the path /robots.txt.
std::string RobotsUrl(const WebAddress& page);

// What RobotsRules::Allowed takes for a page: its path as sent, with "?" and the query when it
// has one ("/" for an empty path); the fragment is never sent, so never matched.
std::string RobotsPathOf(const WebAddress& page);

class RobotsCache {
 public:
  using Clock = std::function<int64_t()>;

  RobotsCache(QString folder, Clock now,
              std::string product_token = std::string(kRobotsProductToken));

  // The rules of an answer stored for origin less than 24 hours ago; nullopt when there is
  // none, it is older, it is dated in the future, or its file cannot be read as one.
  std::optional<RobotsRules> Find(const std::string& origin);

  // Keeps the answer when RobotsAnswerCacheable(http_status), body cut to kRobotsMaxBytes;
  // does nothing (and returns true) for any other status. False when the file could not be
  // written (error says why); the answer is then still remembered for this object's life.
  bool Store(const std::string& origin, int http_status, std::string_view body,
             std::string* error = nullptr);

  // Deletes the files of expired answers and files that do not read as an answer, so the
  // folder does not grow with every host ever visited.
  void Prune();

  // The file an origin's answer is kept in (a readable name plus a hash: any origin gives a
  // short name valid on every file system).
  QString FileFor(const std::string& origin) const;

 private:
  struct Stored {
    std::string origin;
    int64_t fetched = 0;
    int status = 0;
    std::string body;
  };
  struct Remembered {
    int64_t fetched = 0;
    RobotsRules rules;
  };
  static std::optional<Stored> ReadFile(const QString& path);
  bool Fresh(int64_t fetched) const;

  QString folder_;
  Clock now_;
  std::string token_;
  std::map<std::string, Remembered> memory_;  // parsed once per origin and object
};

}  // namespace tolvane
