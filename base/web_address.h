// Web addresses taken apart once, in the one written form every layer compares: parsing an
// address typed or archived, resolving a link against its page (RFC 3986), and the host,
// origin and site key derived from it. Plain C++, nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
  // The host without its port ("[::1]" keeps its brackets).
  std::string_view HostName() const;
  // The port a connection goes to: the one written, or the scheme's own.
  int Port() const;
  // "scheme://host:port" with the port always written, so the two written forms of one
  // origin ("https://x.test/" and "https://x.test:443/") share it: robots.txt is per origin.
  std::string Origin() const;
  // "http://host": the key a site's pages are filed under, the same for its http and https
  // pages.
  std::string SiteKey() const;
};

// `reference` resolved against `base` (both as written on a page, blanks, tabs and line breaks
// around and inside tolerated as browsers do) and put in the written form above; nullopt when
// the result is no http or https address with a host.
std::optional<WebAddress> ResolveWebAddress(std::string_view base, std::string_view reference);
// An absolute address in the written form above; nullopt when it is none.
std::optional<WebAddress> ParseWebAddress(std::string_view address);

// The address a request goes to, as a read service takes it: like ParseWebAddress, except that
// user-info before the host is left out rather than refused (it is the server's to judge) and
// a percent-encoded host is read decoded. nullopt when no host a connection could go to is
// named.
std::optional<WebAddress> ParseRequestAddress(std::string_view address);

// One base resolving many references: a page's links share its base, which is cleaned and
// taken apart once.
class WebAddressBase {
 public:
  explicit WebAddressBase(std::string_view base);
  WebAddressBase(const WebAddressBase&) = delete;
  WebAddressBase& operator=(const WebAddressBase&) = delete;

  std::optional<WebAddress> Resolve(std::string_view reference) const;
  // The same into `address`, false when Resolve gives nullopt (and `address` is then left in
  // no particular state): a walk over a page's links reuses one address and its strings' room.
  bool ResolveInto(std::string_view reference, WebAddress& address) const;

 private:
  std::string text_;  // the parts below point into it
  struct Parts {
    std::string_view scheme, authority, path, query;
    bool has_scheme = false, has_authority = false, has_query = false;
  } parts_;
  friend struct WebAddressParts;
};

// Text as typed or stored, before it is known to be an address: whether it is written with a
// "scheme://" mark, and what follows the first such mark (the whole text when there is none).
bool HasSchemeMark(std::string_view text);
std::string_view AfterSchemeMark(std::string_view text);

}  // namespace tolvane
