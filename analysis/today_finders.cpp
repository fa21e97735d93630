// Today's address finders: where addresses stand on today's pages and the hiding schemes sites
// use for them. Each scheme is a finder of its own, so a row tells how it was found.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "analysis/address_finder.h"
#include "analysis/today_address.h"
#include "analysis/today_page.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

void AddAll(std::string_view text, std::vector<std::string>& addresses) {
  std::vector<AddressSpan> spans;
  FindTodayAddresses(text, spans);
  if (spans.size() < 8) {
    for (const AddressSpan& span : spans) addresses.emplace_back(span.Of(text));
    return;
  }
  // A text repeating one address many times (a list, a hostile page) gives it once: what the
  // page scan would drop as a repeat costs no copy and no filtering.
  std::unordered_set<std::string_view> seen;
  std::string_view last;
  for (const AddressSpan& span : spans) {
    const std::string_view address = span.Of(text);
    if (address == last) continue;  // a run of one address costs no hashing
    last = address;
    if (seen.insert(address).second) addresses.emplace_back(address);
  }
}

bool Holds(std::string_view text, std::string_view needle) {
  return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The places of "mailto:" in a text, in order: written in small letters, in capitals or with a
// capital M. Each spelling's next place is kept until passed, so the text is searched once for
// each, however many mail links it holds.
class MailtoPlaces {
 public:
  explicit MailtoPlaces(std::string_view text)
      : text_(text), small_(Find("ailto:", 0)), capital_(Find("AILTO:", 0)) {}

  // The first place at or after `from`, or npos.
  size_t From(size_t from) {
    if (small_ != kNone && small_ < from) small_ = Find("ailto:", from);
    if (capital_ != kNone && capital_ < from) capital_ = Find("AILTO:", from);
    return std::min(small_, capital_);
  }

 private:
  // The first "m" followed by `tail` whose "m" stands at or after `from`.
  size_t Find(std::string_view tail, size_t from) const {
    for (size_t at = from + 1; at < text_.size();) {
      const void* hit = memmem(text_.data() + at, text_.size() - at, tail.data(), tail.size());
      if (!hit) return kNone;
      const size_t found = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
      if ((text_[found - 1] | 0x20) == 'm') return found - 1;
      at = found + 1;
    }
    return kNone;
  }

  std::string_view text_;
  size_t small_;
  size_t capital_;
};

bool HoldsMailto(std::string_view text) { return MailtoPlaces(text).From(0) != kNone; }

// The addresses of one mailto: URL (what follows "mailto:"): those before the "?", and those
// of its to, cc and bcc fields; commas part them.
void AddMailtoAddresses(std::string_view url, std::vector<std::string>& addresses) {
  std::string decoded;
  if (url.find('&') != kNone) {
    AppendDecodedReferences(url, decoded);
    url = decoded;
  }
  const size_t question = url.find('?');
  AddAll(PercentDecoded(url.substr(0, question)), addresses);
  if (question == kNone) return;
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    const size_t equals = field.find('=');
    if (equals != kNone) {
      const std::string name = ToLower(field.substr(0, equals));
      if (name == "to" || name == "cc" || name == "bcc") {
        AddAll(PercentDecoded(field.substr(equals + 1)), addresses);
      }
    }
    if (amp == kNone) break;
    query.remove_prefix(amp + 1);
  }
}

// Every mailto: URL of `text`: it runs to the quote, blank or angle bracket that ends it.
void AddMailtosIn(std::string_view text, std::vector<std::string>& addresses) {
  MailtoPlaces places(text);
  size_t at = places.From(0);
  while (at != kNone) {
    const size_t start = at + 7;
    size_t end = start;
    while (end < text.size() && end - start < 4096 &&
           std::strchr("\"'<> \t\r\n`", text[end]) == nullptr) {
      ++end;
    }
    AddMailtoAddresses(text.substr(start, end - start), addresses);
    at = places.From(end);
  }
}

class TodayMailtoFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "mailto"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    // A mail link in running text or a script shows its address as it is, and the text or
    // script finder has it; a tag's is read with its references decoded ("&#109;ailto:").
    std::string decoded;
    for (std::string_view tag : page.Today().tags) {
      if (Holds(tag, "&#")) {
        decoded.clear();
        AppendDecodedReferences(tag, decoded);
        tag = decoded;
      }
      AddMailtosIn(tag, addresses);
    }
  }
};

// The visible text's addresses, parted by whether character references wrote them.
class VisibleTextFinder final : public AddressFinder {
 public:
  explicit VisibleTextFinder(bool written_with_references)
      : with_references_(written_with_references) {}
  std::string_view Name() const override { return with_references_ ? "entity" : "text"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    const TodayPage& today = page.Today();
    for (const AddressSpan& span : page.VisibleAddresses()) {
      if (today.HoldsDecoded(span.begin, span.end) != with_references_) continue;
      addresses.emplace_back(span.Of(today.visible));
    }
  }

 private:
  bool with_references_;
};

// Cloudflare's e-mail protection writes an address as hexadecimal bytes: the first is a key,
// every following one the address's byte XOR the key.
std::string CloudflareDecoded(std::string_view hex) {
  std::string out;
  if (hex.size() < 4) return out;
  const int key = HexValue(hex[0]) * 16 + HexValue(hex[1]);
  for (size_t i = 2; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>((HexValue(hex[i]) * 16 + HexValue(hex[i + 1])) ^ key);
  }
  return out;
}

class CloudflareFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "cloudflare"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    for (std::string_view tag : page.Today().tags) FindIn(tag, addresses);
  }

 private:
  static void FindIn(std::string_view html, std::vector<std::string>& addresses) {
    // Both forms, in order: the attribute and the link target. Each needle's next place is kept
    // until passed, so the text is searched once for each.
    constexpr std::string_view kAttribute = "data-cfemail";
    constexpr std::string_view kLink = "/cdn-cgi/l/email-protection#";
    size_t attribute = Next(html, kAttribute, 0);
    size_t link = Next(html, kLink, 0);
    while (attribute != kNone || link != kNone) {
      const bool is_attribute = attribute < link;
      size_t i = is_attribute ? attribute + kAttribute.size() : link + kLink.size();
      if (is_attribute) {
        while (i < html.size() && (html[i] == ' ' || html[i] == '=')) ++i;
        if (i < html.size() && (html[i] == '"' || html[i] == '\'')) ++i;
      }
      const size_t start = i;
      while (i < html.size() && i - start < 1024 && HexValue(html[i]) >= 0) ++i;
      AddAll(PercentDecoded(CloudflareDecoded(html.substr(start, i - start))), addresses);
      if (is_attribute) {
        attribute = Next(html, kAttribute, i);
      } else {
        link = Next(html, kLink, i);
      }
    }
  }

  static size_t Next(std::string_view html, std::string_view needle, size_t from) {
    if (from >= html.size()) return kNone;
    const void* hit = memmem(html.data() + from, html.size() - from, needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - html.data()) : kNone;
  }
};

// The written-out forms: "ann [at] shop [dot] test", "ann(at)shop.test", "ann AT shop DOT
// test", "ann at shop dot test", "ann@shop[dot]test". A marker for the "@" is a bracketed "at",
// "arobase" or "@", a spaced " at " or " @ ", a bare "@", or the full-width "＠" and "［at］";
// for a dot a bracketed "dot", "point", "punkt" or ".", or a spaced " dot ". Prose has " at "
// all over ("meet at noon", "find us at shop.test"), so a lower-case spaced " at " and a bare
// "@" count only with a written-out dot in the domain.
class AtDotFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "at-dot"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    const std::string_view v = page.Today().visible;
    size_t parsed_up_to = 0;  // no byte is read twice going back, so the search stays linear
    // Prose meets many markers that come to nothing; their buffers are kept.
    std::string local, domain, candidate;
    std::vector<std::string_view> runs;
    std::vector<AddressSpan> spans;
    const char* const data = v.data();
    const size_t size = v.size();
    for (size_t i = 0; i < size; ++i) {
      // Most bytes start no marker: pass over them in a loop of their own.
      while (i < size && !kMarkerStarts[static_cast<unsigned char>(data[i])]) ++i;
      if (i == size) break;
      Marker marker;
      if (!MatchAtMarker(v, i, &marker)) continue;
      // The domain is read first: prose's " at " is mostly followed by no written-out dot, and
      // then the name before it need not be read at all.
      bool written_dot = false;
      local.clear();
      domain.clear();
      const size_t domain_end = DomainAfter(v, marker.end, &domain, &written_dot);
      if (domain_end == kNone) continue;
      if (marker.needs_written_dot && !written_dot) continue;
      const bool has_local = LocalBefore(v, marker.begin, parsed_up_to, runs, &local, &written_dot);
      parsed_up_to = marker.end;
      if (!has_local) continue;
      candidate.assign(local).append("@").append(domain);
      spans.clear();
      FindTodayAddresses(candidate, spans);
      // The run before the marker may hold more than the name ("招聘：hr"); the address is the
      // one around the marker's "@".
      if (spans.empty() || spans[0].begin > local.size() || spans[0].end <= local.size()) continue;
      addresses.emplace_back(spans[0].Of(candidate));
      i = domain_end - 1;
      parsed_up_to = domain_end;
    }
  }

 private:
  struct Marker {
    size_t begin = 0;
    size_t end = 0;
    bool needs_written_dot = false;
  };

  static constexpr std::string_view kFullWidthAt = "\xEF\xBC\xA0";
  static constexpr std::string_view kFullWidthOpening = "\xEF\xBC\xBB";
  static constexpr std::string_view kFullWidthClosing = "\xEF\xBC\xBD";
  // A spaced " at " is met at its "t", which prose holds less often than blanks.
  static constexpr std::array<bool, 256> kMarkerStarts = [] {
    std::array<bool, 256> table{};
    for (char c : std::string_view("[({<@tT\xEF")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool IsOpening(char c) { return c == '[' || c == '(' || c == '{' || c == '<'; }
  static bool IsClosing(char c) { return c == ']' || c == ')' || c == '}' || c == '>'; }
  static bool IsLocalByte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
           c == '.' || c == '_' || c == '%' || c == '+' || c == '-' || c == '\'';
  }
  static bool IsDomainByte(unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
           c == '.' || c == '-';
  }

  // The word at v[i] in any letter case; returns its end or npos.
  static size_t Word(std::string_view v, size_t i, std::string_view word) {
    if (i + word.size() > v.size() || !StartsWithLowered(v.substr(i), word)) return kNone;
    return i + word.size();
  }

  // A bracketed word ("[ at ]", "(dot)") starting at v[i]: returns its end or npos.
  static size_t Bracketed(std::string_view v, size_t i,
                          std::initializer_list<std::string_view> words) {
    if (i >= v.size() || !IsOpening(v[i])) return kNone;
    size_t j = i + 1;
    while (j < v.size() && j - i < 4 && v[j] == ' ') ++j;
    for (std::string_view word : words) {
      size_t k = Word(v, j, word);
      if (k == kNone) continue;
      while (k < v.size() && k - j < word.size() + 3 && v[k] == ' ') ++k;
      if (k < v.size() && IsClosing(v[k])) return k + 1;
    }
    return kNone;
  }

  // A spaced word (" at ", " dot ") whose first blank is v[i]: returns the end after its
  // second blank or npos.
  static size_t Spaced(std::string_view v, size_t i, std::string_view word) {
    if (i >= v.size() || !IsSpace(v[i])) return kNone;
    const size_t k = Word(v, i + 1, word);
    if (k == kNone || k >= v.size() || !IsSpace(v[k])) return kNone;
    return k + 1;
  }

  static bool MatchAtMarker(std::string_view v, size_t i, Marker* marker) {
    marker->begin = i;
    // The full-width "＠" and "［at］" of East Asian pages are written so on purpose.
    if (static_cast<unsigned char>(v[i]) == 0xEF) return MatchFullWidthAt(v, i, marker);
    if (v[i] == '@') {
      // " @ " is written out on purpose; a bare "@" needs a written-out dot to be one.
      const bool spaced = i > 0 && IsSpace(v[i - 1]) && i + 1 < v.size() && IsSpace(v[i + 1]);
      marker->begin = spaced ? i - 1 : i;
      marker->end = spaced ? i + 2 : i + 1;
      marker->needs_written_dot = !spaced;
      return true;
    }
    if (IsOpening(v[i])) {
      marker->end = Bracketed(v, i, {"at", "arobase", "@"});
      marker->needs_written_dot = false;
      return marker->end != kNone;
    }
    // The "t" of a spaced " at ".
    if (i < 2 || (v[i - 1] | 0x20) != 'a' || !IsSpace(v[i - 2]) || i + 1 >= v.size() ||
        !IsSpace(v[i + 1])) {
      return false;
    }
    marker->begin = i - 2;
    marker->end = i + 2;
    // "AT" in capitals is written out on purpose; " at " in lower case is mostly prose.
    marker->needs_written_dot = !(v[i - 1] == 'A' && v[i] == 'T');
    return true;
  }

  static bool MatchFullWidthAt(std::string_view v, size_t i, Marker* marker) {
    if (v.compare(i, 3, kFullWidthAt) == 0) {
      marker->end = i + 3;
      marker->needs_written_dot = false;
      return true;
    }
    if (v.compare(i, 3, kFullWidthOpening) == 0) {
      size_t k = Word(v, i + 3, "at");
      if (k == kNone || v.compare(k, 3, kFullWidthClosing) != 0) return false;
      marker->end = k + 3;
      marker->needs_written_dot = false;
      return true;
    }
    return false;
  }

  // The written-out dot that ends at v[end] going back; returns its start or npos.
  static size_t DotBefore(std::string_view v, size_t end, size_t floor) {
    size_t j = end;
    while (j > floor && end - j < 3 && v[j - 1] == ' ') --j;
    if (j > floor && IsClosing(v[j - 1])) {
      for (size_t open = j - 1; open > floor && j - open < 10;) {
        --open;
        if (IsOpening(v[open])) {
          return Bracketed(v, open, {"dot", "point", "punkt", "."}) == j ? open : kNone;
        }
      }
      return kNone;
    }
    // " dot " going back: a blank, "dot", a blank.
    if (end >= floor + 5 && IsSpace(v[end - 1]) && Spaced(v, end - 5, "dot") == end) {
      return end - 5;
    }
    return kNone;
  }

  static size_t DotAfter(std::string_view v, size_t i) {
    size_t j = i;
    while (j < v.size() && j - i < 3 && v[j] == ' ') ++j;
    const size_t bracketed = Bracketed(v, j, {"dot", "point", "punkt", "."});
    if (bracketed != kNone) return bracketed;
    return Spaced(v, i, "dot");
  }

  static bool LocalBefore(std::string_view v, size_t end, size_t floor,
                          std::vector<std::string_view>& runs, std::string* local,
                          bool* written_dot) {
    const size_t lowest = std::max(floor, end > 128 ? end - 128 : 0);
    size_t k = end;
    while (k > lowest && end - k < 3 && IsSpace(v[k - 1])) --k;
    runs.clear();
    while (true) {
      const size_t run_end = k;
      while (k > lowest && IsLocalByte(static_cast<unsigned char>(v[k - 1]))) --k;
      if (k == run_end) return false;
      runs.push_back(v.substr(k, run_end - k));
      const size_t dot = DotBefore(v, k, lowest);
      if (dot == kNone) break;
      *written_dot = true;
      k = dot;
      while (k > lowest && dot - k < 3 && v[k - 1] == ' ') --k;
    }
    for (size_t r = runs.size(); r-- > 0;) {
      *local += runs[r];
      if (r > 0) *local += '.';
    }
    return true;
  }

  // Returns the end of the domain in v, or npos.
  static size_t DomainAfter(std::string_view v, size_t begin, std::string* domain,
                            bool* written_dot) {
    size_t k = begin;
    while (k < v.size() && k - begin < 3 && IsSpace(v[k])) ++k;
    while (true) {
      const size_t run_start = k;
      while (k < v.size() && k - begin < 255) {
        const auto c = static_cast<unsigned char>(v[k]);
        const size_t length = c < 0x80 ? (IsDomainByte(c) ? 1 : 0) : Utf8LetterAt(v, k);
        if (length == 0) break;
        k += length;
      }
      if (k == run_start) return domain->empty() ? kNone : run_start;
      *domain += v.substr(run_start, k - run_start);
      const size_t dot = DotAfter(v, k);
      if (dot == kNone || k - begin >= 255) return k;
      *written_dot = true;
      *domain += '.';
      k = dot;
      while (k < v.size() && k - dot < 3 && v[k] == ' ') ++k;
    }
  }
};

// Whether \u0040 or \x40 stands in a script: one search for the "40", its escape checked
// before it.
bool HoldsEscapedAtSign(std::string_view script) {
  for (size_t at = 0; at + 2 <= script.size();) {
    const void* hit = memmem(script.data() + at, script.size() - at, "40", 2);
    if (!hit) return false;
    const size_t found = static_cast<size_t>(static_cast<const char*>(hit) - script.data());
    const std::string_view before = script.substr(0, found);
    if (before.ends_with("\\x") || before.ends_with("\\u00") || before.ends_with("\\U00")) {
      return true;
    }
    at = found + 1;
  }
  return false;
}

class ScriptFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "script"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    for (std::string_view script : page.Today().scripts) {
      // Most scripts hold no "@", written or escaped, and need no copy with escapes read.
      const bool escapes = std::memchr(script.data(), '\\', script.size()) != nullptr;
      if (escapes && HoldsEscapedAtSign(script)) {
        AddAll(DecodeScriptEscapes(script), addresses);
      } else if (std::memchr(script.data(), '@', script.size()) != nullptr) {
        if (escapes) {
          AddAll(DecodeScriptEscapes(script), addresses);
        } else {
          AddAll(script, addresses);
        }
      }
    }
  }
};

// Every address in the attributes of a tag, references decoded.
class TodayTagFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "tag"; }
  bool InTags() const override { return true; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    std::string decoded;
    for (std::string_view tag : page.Today().tags) {
      if (tag.find('&') != kNone) {
        decoded.clear();
        AppendDecodedReferences(tag, decoded);
        tag = decoded;
      }
      // A mail link's addresses are the mailto finder's, percent-decoded; read here the same
      // way, "coach%2Bjuniors@" is the address in view, not another one hidden in the tag.
      if (HoldsMailto(tag)) {
        AddAll(PercentDecoded(tag), addresses);
      } else {
        AddAll(tag, addresses);
      }
    }
  }
};

const TodayMailtoFinder kMailto;
const VisibleTextFinder kText(false);
const VisibleTextFinder kEntity(true);
const CloudflareFinder kCloudflare;
const AtDotFinder kAtDot;
const ScriptFinder kScript;
const TodayTagFinder kTag;
constexpr std::array<const AddressFinder*, 7> kFinders = {
    &kMailto, &kText, &kEntity, &kCloudflare, &kAtDot, &kScript, &kTag};

}  // namespace

std::span<const AddressFinder* const> TodayAddressFinders() { return kFinders; }

}  // namespace tolvane
