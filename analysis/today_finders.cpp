// Today's address finders: where addresses stand on today's pages and the hiding schemes sites
// use for them. Each scheme is a finder of its own, so a row tells how it was found.
#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "analysis/address_finder.h"
#include "analysis/at_dot.h"
#include "analysis/script_joins.h"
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
// capital M, no other mix. One caseless search finds every spelling; the next place is kept
// until passed, so the text is searched once however many mail links it holds.
class MailtoPlaces {
 public:
  explicit MailtoPlaces(std::string_view text) : text_(text), next_(Find(0)) {}

  // The first place at or after `from`, or npos.
  size_t From(size_t from) {
    if (next_ != kNone && next_ < from) next_ = Find(from);
    return next_;
  }

 private:
  size_t Find(size_t from) const {
    for (size_t at = FindInLowered(text_, "mailto:", from); at != kNone;
         at = FindInLowered(text_, "mailto:", at + 1)) {
      const std::string_view tail = text_.substr(at + 1, 6);
      if (tail == "ailto:" || tail == "AILTO:") return at;
    }
    return kNone;
  }

  std::string_view text_;
  size_t next_;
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

// A string with its escapes read until none is left: JSON inside a JavaScript string
// (streamed server-component payloads) is escaped twice, and character references inside
// JSON (HTML held in a JSON value) are read last.
std::string FullyDecoded(std::string_view text) {
  std::string decoded = DecodeScriptEscapes(text);
  if (std::memchr(decoded.data(), '\\', decoded.size()) != nullptr) {
    decoded = DecodeScriptEscapes(decoded);
  }
  if (Holds(decoded, "&#") || Holds(decoded, "&commat;")) {
    std::string read;
    AppendDecodedReferences(decoded, read);
    decoded.swap(read);
  }
  return decoded;
}

bool HoldsReferencedAtSign(std::string_view script) {
  return Holds(script, "&#64;") || Holds(script, "&#x40;") || Holds(script, "&commat;");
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
        AddAll(FullyDecoded(script), addresses);
      } else if (std::memchr(script.data(), '@', script.size()) != nullptr) {
        if (escapes) {
          AddAll(FullyDecoded(script), addresses);
        } else {
          AddAll(script, addresses);
        }
      } else if (std::memchr(script.data(), '&', script.size()) != nullptr &&
                 HoldsReferencedAtSign(script)) {
        AddAll(FullyDecoded(script), addresses);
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
      // JSON held in an attribute (data-page, data-props, islands) has its string escapes read:
      // a "\n" before a name is a line break, a "\u00e4" in a domain its letter.
      std::string unescaped;
      if (tag.find('\\') != kNone) {
        unescaped = FullyDecoded(tag);
        tag = unescaped;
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
const ScriptFinder kScript;
const TodayTagFinder kTag;

}  // namespace

std::span<const AddressFinder* const> TodayAddressFinders() {
  static const std::array<const AddressFinder*, 10> finders = {&kMailto,
                                                               &kText,
                                                               &kEntity,
                                                               &kCloudflare,
                                                               &WrittenOutAddressFinder(),
                                                               &kScript,
                                                               &ScriptJoinFinder(),
                                                               &DataAttributeJoinFinder(),
                                                               &ReversedTextFinder(),
                                                               &kTag};
  return finders;
}

}  // namespace tolvane
