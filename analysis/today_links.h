// The links of a page as a browser sees them: every anchor, area and frame target resolved
// against the page's address and its <base href> (RFC 3986), fragments dropped, only http and
// https pages kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// An http or https address taken apart, in the one written form the crawl compares: scheme
// and host in lower case, no default port, no user-info, no fragment, a path that starts
// with "/" and holds no dot segments.
struct WebAddress {
  std::string scheme;  // "http" or "https"
  std::string host;    // with ":port" when the port is not the scheme's own
  std::string path;    // "/" at least
  std::string query;   // without its "?"; empty when there is none
  bool has_query = false;

  std::string Text() const;
  // "host/path?query" without the scheme: the http and https forms of one page share it.
  std::string WithoutScheme() const;
  // path and "?query", as robots.txt rules are matched against.
  std::string PathAndQuery() const;
};

// `reference` resolved against `base` (both as written on a page, blanks, tabs and line breaks
// around and inside tolerated as browsers do) and put in the written form above; nullopt when
// the result is no http or https address with a host.
std::optional<WebAddress> ResolveWebAddress(std::string_view base, std::string_view reference);
// An absolute address in the written form above; nullopt when it is none.
std::optional<WebAddress> ParseWebAddress(std::string_view address);

// The page's link targets, absolute, in page order, repeats kept. Targets that are no web
// page (mail, telephone, data, scripts, Cloudflare's /cdn-cgi/ pages, images, media,
// archives, fonts, scripts and styles) are left out. has_tags, when given, says whether the
// page had a tag at all.
std::vector<std::string> TodayLinks(std::string_view html, std::string_view page_url,
                                    bool* has_tags = nullptr);

// Whether an address names a file that is not a web page, by the ending of its last path
// segment (images, media, archives, fonts, scripts, styles, documents, programs).
bool IsFileAddress(const WebAddress& address);

}  // namespace tolvane
