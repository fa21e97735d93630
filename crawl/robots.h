// robots.txt (RFC 9309): which paths of one origin a crawler named by a product token may fetch.
//
//   RobotsRules rules = ParseRobots(body);          // a 2xx answer's body, for "Tolvane"
//   RobotsRules rules = RulesForAnswer(status, body);  // any outcome of the fetch
//   rules.Allowed("/path?query")                      // before every page of that origin
//   rules.CrawlDelay()                                // seconds between requests, at most 30
//
// Pure std; safe and linear on any bytes. The cache across crawls is in robots_cache.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

inline constexpr std::string_view kRobotsProductToken = "Tolvane";
// RFC 9309 asks for at least 500 KiB to be parsed; bytes past it are not read, and a line the
// cut falls in is dropped (half a rule is not the site's rule).
inline constexpr size_t kRobotsMaxBytes = 500 * 1024;
// The rules object caps Crawl-delay here, so no caller can be stalled by a site's wish.
inline constexpr double kRobotsMaxCrawlDelay = 30.0;
// Sitemap lines past this many are not kept.
inline constexpr size_t kRobotsMaxSitemaps = 50;

class RobotsRules {
 public:
  // No rules: every path allowed (no robots.txt, a 4xx answer, no matching group).
  RobotsRules() = default;
  static RobotsRules AllowAll() { return RobotsRules(); }
  // Nothing allowed but /robots.txt itself (a 5xx answer or a network failure).
  static RobotsRules DisallowAll();

  // path_and_query is the request's path with its query, as sent ("/a/b?c=d"); an empty one
  // means "/". The longest matching rule decides (in octets, after normalising
  // percent-encoding on both sides), Allow wins a tie, no match allows; /robots.txt is always
  // allowed.
  bool Allowed(std::string_view path_and_query) const;

  // The group's Crawl-delay in seconds, capped at kRobotsMaxCrawlDelay; nullopt when the group
  // gives none (or none that is a number). Several merged groups: the longest delay.
  std::optional<double> CrawlDelay() const { return crawl_delay_; }

  bool HasRules() const { return disallow_all_ || !rules_.empty(); }

  // The values of the Sitemap lines, whichever group they stand in, in order, as written.
  const std::vector<std::string>& Sitemaps() const { return sitemaps_; }

 private:
  friend RobotsRules ParseRobots(std::string_view, std::string_view);

  struct Rule {
    bool allow = false;
    bool anchored = false;              // the pattern ended with '$'
    size_t length = 0;                  // octets of the normalised pattern, for "longest"
    std::vector<std::string> segments;  // the normalised pattern split at '*'
    // Per segment after the first, its KMP failure table: a segment is found in one pass over
    // the path whatever the two hold.
    std::vector<std::vector<uint32_t>> skips;
  };
  static bool Matches(const Rule& rule, std::string_view path);

  std::vector<Rule> rules_;
  bool disallow_all_ = false;
  std::optional<double> crawl_delay_;
  std::vector<std::string> sitemaps_;
};

// The rules in a robots.txt body for product_token: the groups whose user-agent names the
// token (letter case ignored; "Tolvane/3.0" names "Tolvane"), merged, else the "*" groups,
// else none. Several user-agent lines in a row share one group. Comments, a UTF-8 BOM,
// CR/LF/CRLF line ends, blank and unknown lines are allowed; empty Disallow/Allow are no rule.
// Reads at most kRobotsMaxBytes of bytes.
RobotsRules ParseRobots(std::string_view bytes,
                        std::string_view product_token = kRobotsProductToken);

// The rules for a robots.txt fetch that ended with HTTP status http_status (0: no answer, a
// network or TLS failure, or more redirects than allowed) and body:
//   2xx -> ParseRobots(body); 4xx -> AllowAll(), except 429 (the host asks us to slow down,
//   which is not "there are no rules") -> DisallowAll(); 5xx, 0 and anything else ->
//   DisallowAll().
RobotsRules RulesForAnswer(int http_status, std::string_view body,
                           std::string_view product_token = kRobotsProductToken);

// Whether RulesForAnswer's outcome for that status may be kept beyond this crawl: a 2xx answer
// or a 4xx answer other than 429. Failures are tried again by the next crawl.
bool RobotsAnswerCacheable(int http_status);

// A path or pattern's octets in the form they are compared in: %XX of an unreserved character
// (A-Z a-z 0-9 - . _ ~) decoded, other %xx upper-cased, octets outside printable ASCII and a
// '%' that starts no escape percent-encoded. In a path '*' and '$' are encoded too (%2A,
// %24), as a pattern writes them when it means them literally.
std::string NormaliseRobotsPath(std::string_view path);

}  // namespace tolvane
