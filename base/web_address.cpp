#include "base/web_address.h"

#include <array>
#include <cstdint>
#include <string>

#include "base/byte_match.h"
#include "base/text_util.h"

namespace tolvane {

// Gives the resolver's parts a name the helpers below can use.
struct WebAddressParts {
  using Type = WebAddressBase::Parts;
};

namespace {

constexpr size_t kNone = std::string_view::npos;

// Bytes a browser drops or encodes in an address (control bytes, blanks, DEL), and bytes that
// end a host or cannot stand in one; one table look a byte.
enum : uint8_t { kNeedsCleaning = 1, kNoHostByte = 2 };
constexpr std::array<uint8_t, 256> kAddressBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const bool control = c <= 0x20 || c == 0x7f;
    const bool no_host = c <= 0x20 || c == '/' || c == '\\' || c == '%' || c == '<' || c == '>' ||
                         c == '"' || c == '\'' || c == '`' || c == '{' || c == '}' || c == '|' ||
                         c == '^';
    table[static_cast<size_t>(c)] =
        static_cast<uint8_t>((control ? kNeedsCleaning : 0) | (no_host ? kNoHostByte : 0));
  }
  return table;
}();

bool HasByteOf(std::string_view text, uint8_t kind) {
  for (char c : text) {
    if (kAddressBytes[static_cast<unsigned char>(c)] & kind) return true;
  }
  return false;
}

// Browsers drop leading and trailing blanks and every tab and line break inside an address;
// a blank left inside is sent percent-encoded, as are control bytes.
bool NeedsCleaning(std::string_view text) { return HasByteOf(text, kNeedsCleaning); }

std::string CleanReference(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end &&
         (IsAsciiSpace(text[begin]) || static_cast<unsigned char>(text[begin]) < 0x20)) {
    ++begin;
  }
  while (end > begin &&
         (IsAsciiSpace(text[end - 1]) || static_cast<unsigned char>(text[end - 1]) < 0x20)) {
    --end;
  }
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c < 0x20 || c == ' ' || c == 0x7f) {
      AppendPercentByte(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The five parts of a reference (RFC 3986, appendix B).
using Parts = WebAddressParts::Type;

bool IsSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

Parts Split(std::string_view ref) {
  Parts p;
  const size_t hash = ref.find('#');
  if (hash != kNone) ref = ref.substr(0, hash);
  const size_t colon = ref.find(':');
  if (colon != kNone && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) scheme = IsSchemeChar(ref[i], i == 0);
    if (scheme && FindFirstOf<'/', '?'>(ref, 0) > colon) {
      p.has_scheme = true;
      p.scheme = ref.substr(0, colon);
      ref.remove_prefix(colon + 1);
    }
  }
  if (ref.substr(0, 2) == "//") {
    p.has_authority = true;
    ref.remove_prefix(2);
    const size_t end = FindFirstOf<'/', '?'>(ref, 0);
    p.authority = ref.substr(0, end);
    ref = end == kNone ? std::string_view() : ref.substr(end);
  }
  const size_t q = ref.find('?');
  if (q != kNone) {
    p.has_query = true;
    p.query = ref.substr(q + 1);
    ref = ref.substr(0, q);
  }
  p.path = ref;
  return p;
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const size_t next = in.find('/', 1);
      out.append(in.substr(0, next));
      in = next == kNone ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

// The path without its dot segments: `in` itself when it holds none, else written into
// `buffer`.
std::string_view WithoutDotSegments(std::string_view in, std::string& buffer) {
  // Most paths hold no dot segment at all.
  if (in.find("/.") == kNone && in.substr(0, 1) != ".") return in;
  buffer = RemoveDotSegments(in);
  return buffer;
}

// A relative path put after the base's directory, in `buffer` when it needs one.
std::string_view MergedPath(const Parts& base, std::string_view ref_path, std::string& buffer) {
  if (base.has_authority && base.path.empty()) {
    buffer.assign(1, '/').append(ref_path);
    return buffer;
  }
  const size_t last = base.path.rfind('/');
  if (last == kNone) return ref_path;
  buffer.assign(base.path.substr(0, last + 1)).append(ref_path);
  return buffer;
}

void LowerInPlace(std::string& text) {
  for (char& c : text) c = LowerChar(c);
}

// The authority's host (lower-cased, user-info refused) and its port unless it is the
// scheme's own; false when there is no usable host.
bool NormalHost(std::string_view authority, std::string_view scheme, std::string* host) {
  if (authority.find('@') != kNone) return false;  // user-info: a trick or a key, never a page
  std::string_view name = authority;
  std::string_view port;
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == kNone) return false;
    port = name.substr(close + 1);
    name = name.substr(0, close + 1);
    if (!port.empty()) {
      if (port.front() != ':') return false;
      port.remove_prefix(1);
    }
  } else {
    const size_t colon = name.rfind(':');
    if (colon != kNone) {
      port = name.substr(colon + 1);
      name = name.substr(0, colon);
    }
  }
  while (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return false;
  // A ":" is left in a name only when the authority held two ("user:key:" with its "@" gone,
  // "a:b:80"): no host a connection could go to, and no port could be read off it.
  if (name.front() != '[' && name.find(':') != kNone) return false;
  if (HasByteOf(name, kNoHostByte)) return false;
  if (port.size() > 5) return false;
  int port_number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    port_number = port_number * 10 + (c - '0');
  }
  if (!port.empty() && (port_number == 0 || port_number > 65535)) return false;
  host->assign(name);
  LowerInPlace(*host);
  const int own = scheme == "https" ? 443 : 80;
  if (!port.empty() && port_number != own) host->append(":").append(std::to_string(port_number));
  return true;
}

// The parts put in the one written form, into `address` (whose strings keep their room from
// one link to the next); false when they make no http or https address with a host.
bool Finish(std::string_view scheme, std::string_view authority, std::string_view path,
            std::string_view query, bool has_query, WebAddress& address) {
  address.scheme.assign(scheme);
  LowerInPlace(address.scheme);
  if (address.scheme != "http" && address.scheme != "https") return false;
  if (!NormalHost(authority, address.scheme, &address.host)) return false;
  if (path.empty() || path.front() != '/') {
    address.path.assign(1, '/').append(path);
  } else {
    address.path.assign(path);
  }
  address.query.assign(query);
  address.has_query = has_query;
  return true;
}

}  // namespace

std::string WebAddress::Text() const {
  std::string text;
  text.reserve(scheme.size() + 3 + host.size() + path.size() + query.size() + 1);
  text.append(scheme).append("://").append(host).append(path);
  if (has_query) text.append("?").append(query);
  return text;
}

std::string WebAddress::WithoutScheme() const {
  std::string text;
  text.reserve(host.size() + path.size() + query.size() + 1);
  text.append(host).append(path);
  if (has_query) text.append("?").append(query);
  return text;
}

std::string WebAddress::PathAndQuery() const { return has_query ? path + "?" + query : path; }

std::string_view WebAddress::HostName() const {
  std::string_view name = host;
  const size_t colon = name.rfind(':');
  if (colon != std::string_view::npos && name.find(']', colon) == std::string_view::npos) {
    name = name.substr(0, colon);
  }
  return name;
}

int WebAddress::Port() const {
  const std::string_view name = HostName();
  if (name.size() < host.size()) return std::stoi(host.substr(name.size() + 1));
  return scheme == "https" ? 443 : 80;
}

std::string WebAddress::Origin() const {
  std::string origin = scheme;
  origin.append("://").append(HostName()).append(":").append(std::to_string(Port()));
  return origin;
}

std::string WebAddress::SiteKey() const { return "http://" + host; }

namespace {

// Most references on a page are written clean: those are read where they stand.
std::string_view Cleaned(std::string_view text, std::string& buffer) {
  if (!NeedsCleaning(text)) return text;
  buffer = CleanReference(text);
  return buffer;
}

// `reference` against a base already cleaned and split (a page's links share one base).
bool ResolveAgainst(const Parts& base, std::string_view reference_text, WebAddress& out) {
  std::string cleaned, merged, dotted;
  const Parts ref = Split(Cleaned(reference_text, cleaned));
  if (ref.has_scheme) {
    // "http:page" on an http page is the old relative form; browsers read it so too.
    const bool same_scheme_relative =
        !ref.has_authority && base.has_scheme && EqualsIgnoringCase(ref.scheme, base.scheme) &&
        (EqualsIgnoringCase(ref.scheme, "http") || EqualsIgnoringCase(ref.scheme, "https"));
    if (!same_scheme_relative) {
      if (!ref.has_authority) return false;
      return Finish(ref.scheme, ref.authority, WithoutDotSegments(ref.path, dotted), ref.query,
                    ref.has_query, out);
    }
  }
  if (!base.has_scheme || !base.has_authority) return false;
  if (ref.has_authority) {
    return Finish(base.scheme, ref.authority, WithoutDotSegments(ref.path, dotted), ref.query,
                  ref.has_query, out);
  }
  if (ref.path.empty()) {
    // The base's own path, in the written form too: a base typed with dot segments loses them.
    return Finish(base.scheme, base.authority, WithoutDotSegments(base.path, dotted),
                  ref.has_query ? ref.query : base.query, ref.has_query || base.has_query, out);
  }
  const std::string_view path =
      ref.path.front() == '/' ? WithoutDotSegments(ref.path, dotted)
                              : WithoutDotSegments(MergedPath(base, ref.path, merged), dotted);
  return Finish(base.scheme, base.authority, path, ref.query, ref.has_query, out);
}

std::optional<WebAddress> Resolved(const Parts& base, std::string_view reference) {
  WebAddress address;
  if (!ResolveAgainst(base, reference, address)) return std::nullopt;
  return address;
}

// An absolute address's parts, with `authority` standing for its own, in the written form.
std::optional<WebAddress> Absolute(const Parts& p, std::string_view authority) {
  WebAddress address;
  std::string dotted;
  if (!Finish(p.scheme, authority, WithoutDotSegments(p.path, dotted), p.query, p.has_query,
              address)) {
    return std::nullopt;
  }
  return address;
}

}  // namespace

std::optional<WebAddress> ResolveWebAddress(std::string_view base_text,
                                            std::string_view reference_text) {
  std::string buffer;
  return Resolved(Split(Cleaned(base_text, buffer)), reference_text);
}

std::optional<WebAddress> ParseWebAddress(std::string_view address) {
  const std::string clean = CleanReference(address);
  const Parts p = Split(clean);
  if (!p.has_scheme || !p.has_authority) return std::nullopt;
  return Absolute(p, p.authority);
}

std::optional<WebAddress> ParseRequestAddress(std::string_view address) {
  const std::string clean = CleanReference(address);
  const Parts p = Split(clean);
  if (!p.has_scheme || !p.has_authority) return std::nullopt;
  std::string_view authority = p.authority;
  if (const size_t at = authority.rfind('@'); at != kNone) authority.remove_prefix(at + 1);
  std::string decoded;
  decoded.reserve(authority.size());
  for (size_t i = 0; i < authority.size(); ++i) {
    const int high =
        authority[i] == '%' && i + 2 < authority.size() ? HexValue(authority[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(authority[i + 2]) : -1;
    if (low < 0) {
      decoded += authority[i];
      continue;
    }
    const char c = static_cast<char>(high * 16 + low);
    // A decoded delimiter would change where the host ends: no host is named that way.
    if (c == ':' || c == '@' || c == '[' || c == ']' || c == '%') return std::nullopt;
    decoded += c;
    i += 2;
  }
  return Absolute(p, decoded);
}

WebAddressBase::WebAddressBase(std::string_view base) : text_(CleanReference(base)) {
  parts_ = Split(text_);
}

std::optional<WebAddress> WebAddressBase::Resolve(std::string_view reference) const {
  return Resolved(parts_, reference);
}

bool WebAddressBase::ResolveInto(std::string_view reference, WebAddress& address) const {
  return ResolveAgainst(parts_, reference, address);
}

bool HasSchemeMark(std::string_view text) { return text.find("://") != std::string_view::npos; }

std::string_view AfterSchemeMark(std::string_view text) {
  const size_t mark = text.find("://");
  return mark == std::string_view::npos ? text : text.substr(mark + 3);
}

}  // namespace tolvane
