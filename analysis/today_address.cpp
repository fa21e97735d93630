#include "analysis/today_address.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "analysis/word_tables.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kMaxLocal = 64;    // RFC 5321's limit on a local part
constexpr size_t kMaxDomain = 255;  // a domain name's limit in the DNS
constexpr size_t kMaxLabel = 63;
constexpr size_t kNoPosition = std::string_view::npos;

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// ASCII characters of a local part. RFC 5322 allows "/", "=", "?", "&" and "#" as well, but on
// a page they are the joints of URLs and query strings ("?email=ann@..."), never a name's own,
// so a local part ends at them.
constexpr std::array<bool, 256> kLocalChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  for (char c : std::string_view("!$%'*+-^_`{|}~.")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

uint32_t DecodeAt(std::string_view text, size_t i, size_t length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  switch (length) {
    case 2:
      return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
    case 3:
      return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    default:
      return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
             (byte(3) & 0x3Fu);
  }
}

struct CodePointRange {
  uint32_t first;
  uint32_t last;
};

// Letters, the marks that go with them and digits of every script, by general category: any
// other character (punctuation such as the Arabic comma or the Devanagari danda, symbols,
// separators, bidi and zero-width marks) ends an address.
constexpr CodePointRange kAddressCodePoints[] = {
#include "analysis/unicode_classes.inc"
};

bool IsLetterCodePoint(uint32_t cp) {
  if (cp < 0x80) return false;
  const auto* end = std::end(kAddressCodePoints);
  const auto* it =
      std::upper_bound(std::begin(kAddressCodePoints), end, cp,
                       [](uint32_t c, const CodePointRange& r) { return c < r.first; });
  return it != std::begin(kAddressCodePoints) && cp <= (it - 1)->last;
}

// Letters of scripts other than Latin. An address in ASCII that meets one of them without a
// blank between ends there: Chinese, Japanese and Thai are written without blanks between
// words ("邮箱info@x.cn欢迎来信"), and other scripts run into an address where a page leaves
// its blank out ("البريدinfo@x.com"); a Latin name ("jürgen") never changes script midway.
bool IsOtherScript(uint32_t cp) {
  if (cp < 0x250) return false;                    // ASCII, Latin-1 and Latin Extended
  if (cp >= 0x300 && cp <= 0x36F) return false;    // combining marks of decomposed letters
  if (cp >= 0x1E00 && cp <= 0x1EFF) return false;  // Latin Extended Additional (Vietnamese)
  if (cp >= 0x2C60 && cp <= 0x2C7F) return false;  // Latin Extended-C
  if (cp >= 0xA720 && cp <= 0xA7FF) return false;  // Latin Extended-D
  if (cp >= 0xAB30 && cp <= 0xAB6F) return false;  // Latin Extended-E
  return true;
}

// A byte of Latin-1 or Windows-1252 text that is a letter there: standing in front of an "@"
// it means the name was written in another charset, and only its tail would be taken.
bool IsLatin1Letter(unsigned char c) { return c >= 0xC0 && c != 0xD7 && c != 0xF7; }

size_t LetterAt(std::string_view text, size_t i) { return Utf8LetterAt(text, i); }

// Start of the local part that ends at `at`, or npos when none can: too long a name, a name
// in another charset, or nothing but punctuation.
size_t LocalStart(std::string_view text, size_t at) {
  if (at == 0) return std::string_view::npos;
  // Text of unspaced scripts may run straight into the name, so the walk back looks further
  // than a name can be long; what it cannot see the end of is a run, not a name.
  const size_t floor = at > 4 * kMaxLocal ? at - 4 * kMaxLocal : 0;
  size_t start = at;
  const auto takes = [&](size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    return c >= 0x80 || kLocalChars[c];
  };
  while (start > floor && takes(start - 1)) --start;
  const size_t walked_to = start;
  const bool runs_on = start == floor && start > 0 && takes(start - 1);
  // Bytes beyond ASCII were taken blindly going back; going forward, the name starts after the
  // last one that is no letter.
  for (size_t i = start; i < at;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t length = LetterAt(text, i);
    if (length != 0) {
      i += length;
      continue;
    }
    if (Utf8SequenceAt(text, i) == 0 && IsLatin1Letter(c)) return std::string_view::npos;
    const size_t skip = std::max<size_t>(1, Utf8SequenceAt(text, i));
    i += skip;
    start = i;
  }
  // A name that ends in ASCII letters starts after the last letter of another script before
  // them; digits and punctuation belong to no script ("иван.иванов2@" stays whole).
  if (static_cast<unsigned char>(text[at - 1]) < 0x80) {
    size_t other_end = kNoPosition;
    bool ascii_letter_after = false;
    for (size_t i = start; i < at;) {
      const size_t length = Utf8SequenceAt(text, i);
      if (static_cast<unsigned char>(text[i]) >= 0x80 && length != 0 &&
          IsOtherScript(DecodeAt(text, i, length))) {
        other_end = i + length;
        ascii_letter_after = false;
      } else if (IsAsciiLetter(static_cast<unsigned char>(text[i]))) {
        ascii_letter_after = true;
      }
      i += std::max<size_t>(1, length);
    }
    if (other_end != kNoPosition && ascii_letter_after) start = other_end;
  }
  // A string escape left standing ("\\n", "\\t") is a line break or a tab, never a letter
  // of the name.
  if (start > 0 && start < at && text[start - 1] == '\\' &&
      std::strchr("nrtfbv", text[start]) != nullptr) {
    ++start;
  }
  // A name starts with a letter, a digit or "_"; quotes, stars and dashes in front of it are
  // the page's punctuation.
  while (start < at) {
    const auto c = static_cast<unsigned char>(text[start]);
    if (c >= 0x80 || IsAsciiAlnum(c) || c == '_') break;
    ++start;
  }
  if (start == at || at - start > kMaxLocal || (runs_on && start == walked_to)) {
    return std::string_view::npos;
  }
  const std::string_view local = text.substr(start, at - start);
  if (local.back() == '.' || local.find("..") != std::string_view::npos) {
    return std::string_view::npos;
  }
  return start;
}

// End of the run of domain characters after the "@", or npos when it runs on too long.
size_t DomainRunEnd(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size()) {
    if (end - from > kMaxDomain) return std::string_view::npos;
    const auto c = static_cast<unsigned char>(text[end]);
    if (IsAsciiAlnum(c) || c == '-' || c == '.') {
      ++end;
      continue;
    }
    const size_t length = c >= 0x80 ? LetterAt(text, end) : 0;
    if (length == 0) break;
    if (end > from && IsAsciiAlnum(static_cast<unsigned char>(text[end - 1])) &&
        IsOtherScript(DecodeAt(text, end, length))) {
      break;
    }
    end += length;
  }
  return end;
}

std::string LowerLabel(std::string_view label) {
  for (unsigned char c : label) {
    if (c >= 0x80) {
      char* lower = nullptr;
      const std::string utf8(label);
      if (psl_str_to_utf8lower(utf8.c_str(), "utf-8", nullptr, &lower) == PSL_SUCCESS && lower) {
        std::string out(lower);
        psl_free_string(lower);
        return out;
      }
      return utf8;
    }
  }
  return ToLower(label);
}

bool LabelIsWellFormed(std::string_view label) {
  return !label.empty() && label.size() <= kMaxLabel && label.front() != '-' && label.back() != '-';
}

// Whether text[from, end) is a domain that ends in a top-level domain.
bool IsDomain(std::string_view domain) {
  const size_t last_dot = domain.rfind('.');
  if (last_dot == std::string_view::npos || domain.size() > kMaxDomain) return false;
  size_t label_start = 0;
  for (size_t dot = domain.find('.'); label_start <= domain.size();
       dot = domain.find('.', label_start)) {
    const size_t label_end = dot == std::string_view::npos ? domain.size() : dot;
    if (!LabelIsWellFormed(domain.substr(label_start, label_end - label_start))) return false;
    if (dot == std::string_view::npos) break;
    label_start = dot + 1;
  }
  return IsTopLevelDomain(LowerLabel(domain.substr(last_dot + 1)));
}

// End of the address's domain starting at `from`, or npos. A domain whose last label is no
// top-level domain gets one more chance without it: a sentence run into the address after a
// dot ("ann@shop.test.Next") leaves the address whole.
size_t DomainEnd(std::string_view text, size_t from) {
  size_t end = DomainRunEnd(text, from);
  if (end == std::string_view::npos) return end;
  while (end > from && (text[end - 1] == '.' || text[end - 1] == '-')) --end;
  if (IsDomain(text.substr(from, end - from))) return end;
  const size_t last_dot = text.substr(from, end - from).rfind('.');
  if (last_dot == std::string_view::npos) return std::string_view::npos;
  end = from + last_dot;
  return IsDomain(text.substr(from, end - from)) ? end : std::string_view::npos;
}

constexpr std::array<std::string_view, 36> kFileEndings = {
    "png",   "jpg",  "jpeg", "gif", "webp", "svg", "avif", "ico", "bmp", "tif", "tiff", "heic",
    "css",   "scss", "less", "js",  "mjs",  "cjs", "jsx",  "ts",  "tsx", "map", "json", "woff",
    "woff2", "ttf",  "otf",  "eot", "mp4",  "mov", "webm", "mp3", "zip", "gz",  "pdf",  "wasm"};

bool IsScaleLabel(std::string_view label) {
  if (label.size() < 2 || (label.back() | 0x20) != 'x') return false;
  for (size_t i = 0; i + 1 < label.size(); ++i) {
    if (!IsAsciiDigit(static_cast<unsigned char>(label[i]))) return false;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  for (unsigned char c : text) {
    if (!IsAsciiDigit(c)) return false;
  }
  return !text.empty();
}

bool IsUserInfoChar(unsigned char c) {
  return IsAsciiAlnum(c) || std::strchr("-._~%!$&'()*+,;=", c) != nullptr;
}

}  // namespace

size_t Utf8LetterAt(std::string_view text, size_t i) {
  const size_t length = Utf8SequenceAt(text, i);
  if (length == 0 || !IsLetterCodePoint(DecodeAt(text, i, length))) return 0;
  return length;
}

bool IsTopLevelDomain(std::string_view label) {
  if (label.size() < 2) return false;
  if (label == "test") return true;
  bool letters = true;
  bool ascii = true;
  for (unsigned char c : label) {
    ascii = ascii && c < 0x80;
    letters = letters && (c >= 0x80 || IsAsciiLetter(c));
  }
  // ASCII top-level domains are all letters, except the IDNA forms beginning with "xn--".
  if (ascii && !letters && label.substr(0, 4) != "xn--") return false;
  // A page names the same few endings again and again: the last verdict and a memo per thread
  // spare asking the list each time; a page of a hundred thousand made-up endings only fills
  // and clears the memo.
  thread_local std::string last_name;
  thread_local bool last_listed = false;
  if (label == last_name) return last_listed;
  thread_local std::unordered_map<std::string, bool> known;
  last_name.assign(label);
  if (const auto it = known.find(last_name); it != known.end()) {
    last_listed = it->second;
    return last_listed;
  }
  if (known.size() >= 4096) known.clear();
  last_listed = psl_is_public_suffix2(psl_builtin(), last_name.c_str(),
                                      PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
  known.emplace(last_name, last_listed);
  return last_listed;
}

NotAnAddress GuardVerdict(std::string_view text, size_t begin, size_t at, size_t end) {
  const std::string_view local = text.substr(begin, at - begin);
  const std::string domain = ToLower(text.substr(at + 1, end - at - 1));
  if (begin > 0 && text[begin - 1] == '@') return NotAnAddress::kHandle;

  const size_t first_dot = domain.find('.');
  const std::string_view first = std::string_view(domain).substr(0, first_dot);
  if (IsScaleLabel(first)) return NotAnAddress::kImageScale;
  if (AllDigits(first)) {
    const std::string_view rest = std::string_view(domain).substr(first_dot + 1);
    if (IsScaleLabel(rest.substr(0, rest.find('.')))) return NotAnAddress::kImageScale;
  }
  const std::string_view last = std::string_view(domain).substr(domain.rfind('.') + 1);
  for (std::string_view ending : kFileEndings) {
    if (last == ending) return NotAnAddress::kFileName;
  }

  // "//" right before the name, or "//user:" before a secret.
  size_t before = begin;
  if (before > 0 && text[before - 1] == ':') {
    --before;
    const size_t limit = before > 128 ? before - 128 : 0;
    while (before > limit && IsUserInfoChar(static_cast<unsigned char>(text[before - 1]))) {
      --before;
    }
  }
  if (before >= 2 && text[before - 1] == '/' && text[before - 2] == '/') {
    return NotAnAddress::kUserInfo;
  }

  if (local.size() >= 20) {
    bool hex = true;
    for (unsigned char c : local) hex = hex && std::isxdigit(c);
    if (hex) return NotAnAddress::kKey;
  }

  if (end + 1 < text.size() && text[end] == ':') {
    const auto next = static_cast<unsigned char>(text[end + 1]);
    if (IsAsciiAlnum(next) || next == '/' || next == '~' || next == '_') {
      return NotAnAddress::kRemote;
    }
  }

  for (std::string_view reserved : {"example.com", "example.net", "example.org"}) {
    if (domain == reserved || (domain.size() > reserved.size() && domain.ends_with(reserved) &&
                               domain[domain.size() - reserved.size() - 1] == '.')) {
      return NotAnAddress::kExampleDomain;
    }
  }
  // A template's name stands in braces or after "%" or "$" ("{account_id}@", "%s@"); the
  // braces and signs were left out of the name as punctuation.
  if (begin > 0 && text[begin - 1] != '\0' && std::strchr("{%$", text[begin - 1]) != nullptr) {
    return NotAnAddress::kPlaceholder;
  }
  if (IsPlaceholderAddress(local, domain)) return NotAnAddress::kPlaceholder;
  return NotAnAddress::kNone;
}

void FindTodayAddresses(std::string_view text, std::vector<AddressSpan>& found) {
  const size_t n = text.size();
  size_t from = 0;
  while (from < n) {
    const void* hit = std::memchr(text.data() + from, '@', n - from);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    from = at + 1;
    // The domain first: most "@" of a page (style rules, handles, hostile runs) have none, and
    // are then passed over without a look back.
    const size_t end = DomainEnd(text, at + 1);
    if (end == std::string_view::npos) continue;
    const size_t begin = LocalStart(text, at);
    if (begin == std::string_view::npos) continue;
    if (GuardVerdict(text, begin, at, end) != NotAnAddress::kNone) continue;
    found.push_back({begin, end});
    from = end;
  }
}

bool IsTodayAddress(std::string_view candidate) {
  std::vector<AddressSpan> found;
  FindTodayAddresses(candidate, found);
  return found.size() == 1 && found[0].begin == 0 && found[0].end == candidate.size();
}

std::string Punycode(std::string_view utf8_label) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < utf8_label.size();) {
    const auto c = static_cast<unsigned char>(utf8_label[i]);
    if (c < 0x80) {
      points.push_back(c);
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceAt(utf8_label, i);
    if (length == 0) return {};
    points.push_back(DecodeAt(utf8_label, i, length));
    i += length;
  }
  constexpr uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  const auto digit = [](uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
  const auto adapt = [&](uint64_t delta, uint64_t points_so_far, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points_so_far;
    uint64_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  std::string out;
  for (uint32_t p : points) {
    if (p < 0x80) out += static_cast<char>(p);
  }
  const uint64_t basic = out.size();
  uint64_t handled = basic;
  if (basic > 0) out += '-';
  uint64_t n = 0x80, delta = 0, bias = 72;
  while (handled < points.size()) {
    uint64_t m = UINT64_MAX;
    for (uint32_t p : points) {
      if (p >= n && p < m) m = p;
    }
    delta += (m - n) * (handled + 1);
    n = m;
    for (uint32_t p : points) {
      if (p < n) ++delta;
      if (p != n) continue;
      uint64_t q = delta;
      for (uint64_t k = kBase;; k += kBase) {
        const uint64_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::string AddressKey(std::string_view address) {
  bool ascii = true;
  for (unsigned char c : address) ascii = ascii && c < 0x80;
  if (ascii) return ToLower(address);  // nothing to lower or encode beyond ASCII
  const size_t at = address.rfind('@');
  std::string key = LowerLabel(address.substr(0, at == std::string_view::npos ? 0 : at + 1));
  if (at == std::string_view::npos) return LowerLabel(address);
  const std::string domain = LowerLabel(address.substr(at + 1));
  size_t start = 0;
  while (start <= domain.size()) {
    const size_t dot = domain.find('.', start);
    const std::string_view label =
        std::string_view(domain).substr(start, dot == std::string::npos ? dot : dot - start);
    bool ascii = true;
    for (unsigned char c : label) ascii = ascii && c < 0x80;
    if (ascii) {
      key += label;
    } else {
      key += "xn--";
      key += Punycode(label);
    }
    if (dot == std::string::npos) break;
    key += '.';
    start = dot + 1;
  }
  return key;
}

}  // namespace tolvane
