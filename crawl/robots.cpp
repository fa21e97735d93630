#include "crawl/robots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/text_util.h"

namespace tolvane {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// One normaliser for both sides, so that the two spellings RFC 9309 treats as one octet
// ("%62" and "b", "%e3" and "%E3", a raw UTF-8 byte and its escape) compare equal, while an
// escaped reserved character ("%2F") stays distinct from the character itself ("/"), as in
// RFC 3986. In a pattern '*' stays the wildcard; the path encodes it so it can only meet a
// pattern's "%2A".
std::string Normalise(std::string_view in, bool pattern) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '%') {
      const int hi = i + 2 < in.size() ? HexValue(in[i + 1]) : -1;
      const int lo = hi >= 0 ? HexValue(in[i + 2]) : -1;
      if (lo >= 0) {
        const auto v = static_cast<unsigned char>(hi * 16 + lo);
        if (Unreserved(v)) {
          out += static_cast<char>(v);
        } else {
          AppendPercentByte(out, v);
        }
        i += 2;
      } else {
        AppendPercentByte(out, '%');
      }
    } else if (c == '*' && pattern) {
      out += '*';
    } else if (c <= 0x20 || c >= 0x7F || c == '*' || c == '$') {
      AppendPercentByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Blanks and tabs, as robots.txt lines use both.
std::string_view TrimBlanksAndTabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

enum class Key { kUserAgent, kAllow, kDisallow, kCrawlDelay, kSitemap, kOther };

Key KeyOf(std::string_view key) {
  // RFC 9309 asks parsers to forgive the common misspellings of the keys.
  for (std::string_view k : {"user-agent", "useragent", "user agent"}) {
    if (EqualsIgnoringCase(key, k)) return Key::kUserAgent;
  }
  if (EqualsIgnoringCase(key, "allow")) return Key::kAllow;
  for (std::string_view k : {"disallow", "dissallow", "dissalow", "disalow"}) {
    if (EqualsIgnoringCase(key, k)) return Key::kDisallow;
  }
  for (std::string_view k : {"crawl-delay", "crawldelay", "crawl delay"}) {
    if (EqualsIgnoringCase(key, k)) return Key::kCrawlDelay;
  }
  if (EqualsIgnoringCase(key, "sitemap")) return Key::kSitemap;
  return Key::kOther;
}

// The product token a user-agent value names: its leading run of letters, '-' and '_'
// (RFC 9309's identifier), so "ExampleBot/1.0" names "ExampleBot".
std::string_view ProductTokenOf(std::string_view value) {
  size_t n = 0;
  while (n < value.size()) {
    const char c = value[n];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) break;
    ++n;
  }
  return value.substr(0, n);
}

// A plain decimal number of seconds ("5", "0.5"); anything else (a sign, an exponent, text)
// gives nothing rather than a guess.
std::optional<double> ParseDelay(std::string_view value) {
  if (value.empty() || value.size() > 32) return std::nullopt;
  bool digits = false, point = false;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  const double v = std::strtod(std::string(value).c_str(), nullptr);
  if (!std::isfinite(v)) return kRobotsMaxCrawlDelay;
  return std::min(v, kRobotsMaxCrawlDelay);
}

// Knuth-Morris-Pratt: fail[i] is the length of the longest proper prefix of
// segment[0..i] that is also its suffix.
std::vector<uint32_t> FailureTable(std::string_view segment) {
  std::vector<uint32_t> fail(segment.size(), 0);
  uint32_t k = 0;
  for (size_t i = 1; i < segment.size(); ++i) {
    while (k > 0 && segment[i] != segment[k]) k = fail[k - 1];
    if (segment[i] == segment[k]) ++k;
    fail[i] = k;
  }
  return fail;
}

// The first place at or after from where segment occurs in text, or npos; linear in both.
size_t FindFrom(std::string_view text, size_t from, std::string_view segment,
                const std::vector<uint32_t>& fail) {
  if (segment.empty()) return from <= text.size() ? from : std::string_view::npos;
  size_t k = 0;
  for (size_t i = from; i < text.size(); ++i) {
    while (k > 0 && text[i] != segment[k]) k = fail[k - 1];
    if (text[i] == segment[k]) ++k;
    if (k == segment.size()) return i + 1 - k;
  }
  return std::string_view::npos;
}

// The path part of path_and_query, for the /robots.txt exemption.
std::string_view PathOnly(std::string_view path_and_query) {
  const size_t q = path_and_query.find('?');
  return q == std::string_view::npos ? path_and_query : path_and_query.substr(0, q);
}

}  // namespace

std::string NormaliseRobotsPath(std::string_view path) { return Normalise(path, false); }

RobotsRules RobotsRules::DisallowAll() {
  RobotsRules r;
  r.disallow_all_ = true;
  return r;
}

// Greedy matching: the first segment is a prefix, every later one is found leftmost after the
// previous one (the leftmost place never loses a match a later place would give), and an
// anchored last segment must end the path. Each segment is searched once, in one pass (KMP), so
// a pattern like "/*a*a*a*a*b" costs one pass per segment, never a backtracking search, and a
// long segment against a long path never costs their product.
bool RobotsRules::Matches(const Rule& rule, std::string_view path) {
  const auto& seg = rule.segments;
  if (!path.starts_with(seg.front())) return false;
  if (seg.size() == 1) return !rule.anchored || path.size() == seg.front().size();
  size_t pos = seg.front().size();
  const size_t last = seg.size() - 1;
  for (size_t i = 1; i < last; ++i) {
    const size_t at = FindFrom(path, pos, seg[i], rule.skips[i - 1]);
    if (at == std::string_view::npos) return false;
    pos = at + seg[i].size();
  }
  if (!rule.anchored) {
    return FindFrom(path, pos, seg[last], rule.skips[last - 1]) != std::string_view::npos;
  }
  return path.size() - pos >= seg[last].size() && path.ends_with(seg[last]);
}

bool RobotsRules::Allowed(std::string_view path_and_query) const {
  if (path_and_query.empty()) path_and_query = "/";
  const std::string path = Normalise(path_and_query, false);
  if (PathOnly(path) == "/robots.txt") return true;
  if (disallow_all_) return false;
  bool found = false;
  bool allow = true;
  size_t best = 0;
  for (const Rule& rule : rules_) {
    if (found && rule.length < best) continue;
    if (found && rule.length == best && (allow || !rule.allow)) continue;
    if (!Matches(rule, path)) continue;
    if (!found || rule.length > best) {
      allow = rule.allow;
    } else {
      allow = allow || rule.allow;
    }
    found = true;
    best = rule.length;
  }
  return allow;
}

RobotsRules ParseRobots(std::string_view bytes, std::string_view product_token) {
  bool truncated = false;
  if (bytes.size() > kRobotsMaxBytes) {
    bytes = bytes.substr(0, kRobotsMaxBytes);
    truncated = true;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);

  // The rules of the groups naming our token and of the "*" groups are gathered side by side;
  // which set applies is known only at the end (a token group may follow the "*" one).
  struct Gathered {
    bool seen = false;
    std::vector<RobotsRules::Rule> rules;
    std::optional<double> delay;
  };
  Gathered ours, star;
  bool group_ours = false, group_star = false;
  bool in_agents = false;  // the previous record was a user-agent line: the group continues
  std::vector<std::string> sitemaps;

  auto record = [&](std::string_view line) {
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const Key key = KeyOf(TrimBlanksAndTabs(line.substr(0, colon)));
    const std::string_view value = TrimBlanksAndTabs(line.substr(colon + 1));
    if (key == Key::kOther) return;
    // Site maps stand outside the groups and end none.
    if (key == Key::kSitemap) {
      if (!value.empty() && sitemaps.size() < kRobotsMaxSitemaps) sitemaps.emplace_back(value);
      return;
    }
    if (key == Key::kUserAgent) {
      if (!in_agents) group_ours = group_star = false;
      in_agents = true;
      if (value == "*") {
        group_star = star.seen = true;
      } else {
        const std::string_view token = ProductTokenOf(value);
        if (!token.empty() && EqualsIgnoringCase(token, product_token)) {
          group_ours = ours.seen = true;
        }
      }
      return;
    }
    in_agents = false;
    if (!group_ours && !group_star) return;
    if (key == Key::kCrawlDelay) {
      if (const auto d = ParseDelay(value)) {
        if (group_ours) ours.delay = std::max(ours.delay.value_or(0), *d);
        if (group_star) star.delay = std::max(star.delay.value_or(0), *d);
      }
      return;
    }
    if (value.empty()) return;  // "Disallow:" forbids nothing; "Allow:" permits nothing new
    RobotsRules::Rule rule;
    rule.allow = key == Key::kAllow;
    std::string_view pattern = value;
    if (pattern.ends_with('$')) {
      rule.anchored = true;
      pattern.remove_suffix(1);
    }
    std::string normal = Normalise(pattern, true);
    // A pattern is a path: one written without its leading "/" ("Disallow: private") means
    // the same folder a browser would ask for.
    if (!normal.empty() && normal.front() != '/' && normal.front() != '*') normal.insert(0, "/");
    rule.length = normal.size() + (rule.anchored ? 1 : 0);
    size_t start = 0;
    for (;;) {
      const size_t star_at = normal.find('*', start);
      rule.segments.push_back(normal.substr(start, star_at - start));
      if (rule.segments.size() > 1) rule.skips.push_back(FailureTable(rule.segments.back()));
      if (star_at == std::string::npos) break;
      start = star_at + 1;
      while (start < normal.size() && normal[start] == '*') ++start;
    }
    if (group_ours) ours.rules.push_back(rule);
    if (group_star) star.rules.push_back(std::move(rule));
  };

  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      if (truncated) break;
      end = bytes.size();
    }
    record(bytes.substr(pos, end - pos));
    pos = end + 1;
    if (end < bytes.size() && bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }

  Gathered& chosen = ours.seen ? ours : star;
  RobotsRules result;
  result.rules_ = std::move(chosen.rules);
  result.crawl_delay_ = chosen.delay;
  result.sitemaps_ = std::move(sitemaps);
  return result;
}

RobotsRules RulesForAnswer(int http_status, std::string_view body, std::string_view product_token) {
  if (http_status >= 200 && http_status <= 299) return ParseRobots(body, product_token);
  if (RobotsAnswerCacheable(http_status)) return RobotsRules::AllowAll();
  return RobotsRules::DisallowAll();
}

bool RobotsAnswerCacheable(int http_status) {
  return (http_status >= 200 && http_status <= 299) ||
         (http_status >= 400 && http_status <= 499 && http_status != 429);
}

}  // namespace tolvane
