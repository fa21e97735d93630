#include "analysis/script_joins.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "analysis/today_address.h"
#include "analysis/today_page.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool Holds(std::string_view text, std::string_view needle) {
  return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
}

size_t FindAt(std::string_view text, std::string_view needle, size_t from) {
  if (from >= text.size()) return kNone;
  const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

void AddAddressesIn(std::string_view text, std::vector<std::string>& addresses) {
  std::vector<AddressSpan> spans;
  FindTodayAddresses(text, spans);
  for (const AddressSpan& span : spans) addresses.emplace_back(span.Of(text));
}

bool IsNameStart(char c) {
  return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == '$';
}
bool IsNameByte(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// ---- String literals joined by a script ----

enum class Kind {
  kString,
  kName,
  kNumber,
  kPlus,
  kComma,
  kOpenSquare,
  kCloseSquare,
  kDot,
  kOpenParen,
  kCloseParen,
  kAssign,
  kColon,
  kOther
};

struct Token {
  Kind kind = Kind::kOther;
  std::string_view raw;  // a name's or number's text
  std::string value;     // a string literal's text, escapes read
};

// The script as tokens, as far as joins need them: literals, names, numbers and the
// punctuation of expressions; comments are skipped. Regular expressions and template
// substitutions are not told apart from the rest; a join through them is simply not seen.
std::vector<Token> Tokens(std::string_view s) {
  std::vector<Token> tokens;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      const size_t end = s.find('\n', i);
      i = end == kNone ? n : end + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      i = end == kNone ? n : end + 2;
      continue;
    }
    Token token;
    if (c == '\'' || c == '"' || c == '`') {
      size_t j = i + 1;
      while (j < n && s[j] != c && j - i < 4096 && (c == '`' || s[j] != '\n')) {
        j += s[j] == '\\' ? 2 : 1;
      }
      token.kind = Kind::kString;
      token.value = DecodeScriptEscapes(s.substr(i + 1, std::min(j, n) - i - 1));
      i = std::min(j + 1, n);
      tokens.push_back(std::move(token));
      continue;
    }
    if (IsNameStart(c)) {
      size_t j = i + 1;
      while (j < n && IsNameByte(s[j])) ++j;
      token.kind = Kind::kName;
      token.raw = s.substr(i, j - i);
      i = j;
      tokens.push_back(std::move(token));
      continue;
    }
    if (c >= '0' && c <= '9') {
      size_t j = i + 1;
      while (j < n && IsNameByte(s[j])) ++j;
      token.kind = Kind::kNumber;
      token.raw = s.substr(i, j - i);
      i = j;
      tokens.push_back(std::move(token));
      continue;
    }
    const char next = i + 1 < n ? s[i + 1] : '\0';
    switch (c) {
      case '+':
        token.kind = next == '+' || next == '=' ? Kind::kOther : Kind::kPlus;
        break;
      case ',':
        token.kind = Kind::kComma;
        break;
      case '[':
        token.kind = Kind::kOpenSquare;
        break;
      case ']':
        token.kind = Kind::kCloseSquare;
        break;
      case '.':
        token.kind = Kind::kDot;
        break;
      case '(':
        token.kind = Kind::kOpenParen;
        break;
      case ')':
        token.kind = Kind::kCloseParen;
        break;
      case ':':
        token.kind = Kind::kColon;
        break;
      case '=':
        token.kind = next == '=' || next == '>' ? Kind::kOther : Kind::kAssign;
        break;
      default:
        token.kind = Kind::kOther;
        break;
    }
    i += (token.kind == Kind::kOther && (next == '=' || next == '+' || next == '>')) ? 2 : 1;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

class JoinReader {
 public:
  explicit JoinReader(std::vector<Token> tokens) : t_(std::move(tokens)) {
    // Names set to a literal and used as one: `var user = 'info'`, `{domain: 'shop.test'}`.
    for (size_t i = 0; i + 2 < t_.size(); ++i) {
      if (t_[i].kind == Kind::kName &&
          (t_[i + 1].kind == Kind::kAssign || t_[i + 1].kind == Kind::kColon) &&
          t_[i + 2].kind == Kind::kString &&
          (i + 3 >= t_.size() || t_[i + 3].kind != Kind::kPlus)) {
        names_[t_[i].raw] = t_[i + 2].value;
      }
    }
  }

  std::vector<std::string> Chains() {
    std::vector<std::string> out;
    for (size_t i = 0; i < t_.size();) {
      std::string text;
      bool built = false;  // more than a plain literal went into it
      size_t j = i;
      int operands = 0;
      while (true) {
        std::string part;
        bool special = false;
        const size_t after = Operand(j, &part, &special);
        if (after == j) break;
        ++operands;
        built = built || special;
        text += part;
        j = after;
        if (j < t_.size() && t_[j].kind == Kind::kPlus) {
          ++j;
          continue;
        }
        break;
      }
      if ((operands >= 2 || built) && text.find('@') != std::string::npos) {
        out.push_back(std::move(text));
      }
      i = std::max(j, i + 1);
    }
    return out;
  }

 private:
  bool Is(size_t i, Kind kind) const { return i < t_.size() && t_[i].kind == kind; }
  bool IsName(size_t i, std::string_view name) const {
    return Is(i, Kind::kName) && t_[i].raw == name;
  }

  // One part of a chain at t_[i]: its text in *part; returns the index after it, or i when
  // none stands there.
  size_t Operand(size_t i, std::string* part, bool* special) {
    if (i >= t_.size()) return i;
    // String.fromCharCode(105, 64, ...)
    if (IsName(i, "String") && Is(i + 1, Kind::kDot) && IsName(i + 2, "fromCharCode") &&
        Is(i + 3, Kind::kOpenParen)) {
      size_t j = i + 4;
      while (Is(j, Kind::kNumber)) {
        const long code = std::strtol(std::string(t_[j].raw).c_str(), nullptr, 0);
        if (code > 0 && code < 0x80) *part += static_cast<char>(code);
        ++j;
        if (Is(j, Kind::kComma)) ++j;
      }
      if (!Is(j, Kind::kCloseParen)) return i;
      *special = true;
      return j + 1;
    }
    // ['info', 'shop.test'].join('@'), with .reverse() before the join.
    if (Is(i, Kind::kOpenSquare)) {
      std::vector<std::string> items;
      size_t j = i + 1;
      while (Is(j, Kind::kString) || (Is(j, Kind::kName) && names_.count(t_[j].raw))) {
        items.push_back(Is(j, Kind::kString) ? t_[j].value : names_[t_[j].raw]);
        ++j;
        if (Is(j, Kind::kComma)) ++j;
      }
      if (items.empty() || !Is(j, Kind::kCloseSquare)) return i;
      ++j;
      if (Is(j, Kind::kDot) && IsName(j + 1, "reverse") && Is(j + 2, Kind::kOpenParen) &&
          Is(j + 3, Kind::kCloseParen)) {
        std::reverse(items.begin(), items.end());
        j += 4;
      }
      std::string separator = ",";
      if (!(Is(j, Kind::kDot) && IsName(j + 1, "join") && Is(j + 2, Kind::kOpenParen))) return i;
      j += 3;
      if (Is(j, Kind::kString)) separator = t_[j++].value;
      if (!Is(j, Kind::kCloseParen)) return i;
      for (size_t k = 0; k < items.size(); ++k) {
        if (k > 0) *part += separator;
        *part += items[k];
      }
      *special = true;
      return j + 1;
    }
    if (Is(i, Kind::kString)) {
      // 'tset.pohs@nna'.split('').reverse().join('')
      if (Is(i + 1, Kind::kDot) && IsName(i + 2, "split") && Is(i + 3, Kind::kOpenParen) &&
          Is(i + 4, Kind::kString) && t_[i + 4].value.empty() && Is(i + 5, Kind::kCloseParen) &&
          Is(i + 6, Kind::kDot) && IsName(i + 7, "reverse") && Is(i + 8, Kind::kOpenParen) &&
          Is(i + 9, Kind::kCloseParen) && Is(i + 10, Kind::kDot) && IsName(i + 11, "join") &&
          Is(i + 12, Kind::kOpenParen) && Is(i + 13, Kind::kString) &&
          Is(i + 14, Kind::kCloseParen)) {
        const std::string& value = t_[i].value;
        *part = std::string(value.rbegin(), value.rend());
        *special = true;
        return i + 15;
      }
      *part = t_[i].value;
      return i + 1;
    }
    if (Is(i, Kind::kName) && !Is(i + 1, Kind::kOpenParen) && !Is(i + 1, Kind::kDot)) {
      const auto it = names_.find(t_[i].raw);
      if (it == names_.end()) return i;
      *part = it->second;
      return i + 1;
    }
    return i;
  }

  std::vector<Token> t_;
  std::unordered_map<std::string_view, std::string> names_;
};

// Whether a script may join an address from literals: an "@" at the edge of a literal, an
// escaped one or a character code.
bool MayJoin(std::string_view script) {
  for (size_t at = 0; (at = FindNextByte(script, '@', at)) != kNone; ++at) {
    const char before = at > 0 ? script[at - 1] : '\0';
    const char after = at + 1 < script.size() ? script[at + 1] : '\0';
    for (char quote : {'\'', '"', '`'}) {
      if (before == quote || after == quote) return true;
    }
  }
  if (std::memchr(script.data(), '\\', script.size()) != nullptr &&
      (Holds(script, "\\u0040") || Holds(script, "\\x40"))) {
    return true;
  }
  return Holds(script, "CharCode(") || Holds(script, "reverse()");
}

class ScriptJoin final : public AddressFinder {
 public:
  std::string_view Name() const override { return "joined"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    for (std::string_view script : page.Today().scripts) {
      if (!MayJoin(script)) continue;
      for (const std::string& text : JoinedLiterals(script)) AddAddressesIn(text, addresses);
    }
  }
};

// ---- data-* attributes joined ----

struct Attribute {
  std::string_view name;  // after "data-", as written
  std::string value;
};

// The data-* attributes of the tag whose text (between "<" and ">") is `tag`.
std::vector<Attribute> DataAttributes(std::string_view tag) {
  std::vector<Attribute> out;
  size_t i = 0;
  while ((i = FindAt(tag, "data-", i)) != kNone) {
    if (i > 0 && tag[i - 1] != ' ' && tag[i - 1] != '\t' && tag[i - 1] != '\n' &&
        tag[i - 1] != '\r' && tag[i - 1] != '"' && tag[i - 1] != '\'') {
      i += 5;
      continue;
    }
    size_t j = i + 5;
    while (j < tag.size() && (IsNameByte(tag[j]) || tag[j] == '-')) ++j;
    const std::string_view name = tag.substr(i + 5, j - i - 5);
    size_t k = j;
    while (k < tag.size() && tag[k] == ' ') ++k;
    if (k >= tag.size() || tag[k] != '=') {
      i = j;
      continue;
    }
    ++k;
    while (k < tag.size() && tag[k] == ' ') ++k;
    size_t begin = k, end;
    if (k < tag.size() && (tag[k] == '"' || tag[k] == '\'')) {
      begin = k + 1;
      end = tag.find(tag[k], begin);
      if (end == kNone) end = tag.size();
    } else {
      end = begin;
      while (end < tag.size() && tag[end] != ' ' && tag[end] != '/') ++end;
    }
    std::string value;
    AppendDecodedReferences(tag.substr(begin, end - begin), value);
    if (!name.empty() && !value.empty() && value.size() <= 255)
      out.push_back({name, std::move(value)});
    i = end;
  }
  return out;
}

enum class Role { kNone, kLocal, kDomain, kEnding };

Role RoleOf(std::string_view name) {
  const std::string n = ToLower(name);
  const auto has = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
      if (n.find(w) != std::string::npos) return true;
    }
    return false;
  };
  if (has({"tld", "ext", "suffix", "ending", "zone"}) || n == "t" || n == "end" || n == "c") {
    return Role::kEnding;
  }
  if (has({"domain", "host", "site", "server", "provider", "company", "firma", "dominio", "domaine",
           "domena"}) ||
      n == "d" || n == "h" || n == "dom") {
    return Role::kDomain;
  }
  if (has({"user", "name", "local", "account", "mailbox", "alias", "prefix", "recipient", "nutzer",
           "usuario", "utente", "person", "contact", "box"}) ||
      n == "u" || n == "n" || n == "l" || n == "mail" || n == "to" || n == "who") {
    return Role::kLocal;
  }
  return Role::kNone;
}

// Whether a data-* attribute of the tag is named for a part of an address.
bool NamesAPart(std::string_view tag) {
  for (size_t i = FindAt(tag, "data-", 0); i != kNone; i = FindAt(tag, "data-", i + 5)) {
    size_t j = i + 5;
    while (j < tag.size() && (IsNameByte(tag[j]) || tag[j] == '-')) ++j;
    if (RoleOf(tag.substr(i + 5, j - i - 5)) != Role::kNone) return true;
  }
  return false;
}

// A name as a script's dataset writes it: data-user-name is dataset.userName.
std::string Camel(std::string_view name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c) : c;
    upper = false;
  }
  return out;
}

class DataAttributeJoin final : public AddressFinder {
 public:
  std::string_view Name() const override { return "attributes"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    std::string scripts;  // made on first need
    bool scripts_made = false;
    for (std::string_view tag : page.Today().data_tags) {
      if (!scripts_made) {
        scripts_made = true;
        for (std::string_view script : page.Today().scripts) {
          if (std::memchr(script.data(), '@', script.size()) != nullptr) {
            scripts.append(script).append("\n");
          }
        }
      }
      // Most such tags say nothing of mail and no script joins anything: they are passed over
      // before their values are read.
      if (scripts.empty() && !NamesAPart(tag) && !ContainsInLowered(tag, "mail") &&
          !ContainsInLowered(tag, "contact")) {
        continue;
      }
      std::vector<Attribute> attributes = DataAttributes(tag);
      if (attributes.size() < 2 || attributes.size() > 8) continue;
      JoinOne(tag, attributes, scripts, addresses);
    }
  }

 private:
  static void Try(const std::string& local, const std::string& domain, const std::string* ending,
                  std::vector<std::string>& addresses) {
    std::string candidate = local + "@" + domain;
    if (ending) candidate += "." + *ending;
    if (IsTodayAddress(candidate)) addresses.push_back(std::move(candidate));
  }

  static void JoinOne(std::string_view tag, std::vector<Attribute>& attributes,
                      std::string_view scripts, std::vector<std::string>& addresses) {
    const Attribute *local = nullptr, *domain = nullptr, *ending = nullptr;
    for (const Attribute& a : attributes) {
      switch (RoleOf(a.name)) {
        case Role::kLocal:
          if (!local) local = &a;
          break;
        case Role::kDomain:
          if (!domain) domain = &a;
          break;
        case Role::kEnding:
          if (!ending) ending = &a;
          break;
        case Role::kNone:
          break;
      }
    }
    if (local && domain) {
      const size_t before = addresses.size();
      if (ending) Try(local->value, domain->value, &ending->value, addresses);
      if (addresses.size() == before) Try(local->value, domain->value, nullptr, addresses);
      return;
    }
    // Names that say nothing: the order the page's script reads them in, else the order they
    // are written in when the tag says it holds mail.
    std::vector<std::pair<size_t, const Attribute*>> order;
    for (const Attribute& a : attributes) {
      size_t first = FindAt(scripts, Camel(a.name), 0);
      const size_t written = FindAt(scripts, "data-" + std::string(a.name), 0);
      first = std::min(first, written);
      if (first != kNone) order.emplace_back(first, &a);
    }
    if (order.size() >= 2) {
      std::sort(order.begin(), order.end());
    } else if (ContainsInLowered(tag, "mail") || ContainsInLowered(tag, "contact")) {
      order.clear();
      for (size_t k = 0; k < attributes.size(); ++k) order.emplace_back(k, &attributes[k]);
    } else {
      return;
    }
    const size_t before = addresses.size();
    if (order.size() >= 3) {
      Try(order[0].second->value, order[1].second->value, &order[2].second->value, addresses);
    }
    if (addresses.size() == before) {
      Try(order[0].second->value, order[1].second->value, nullptr, addresses);
    }
  }
};

// ---- text reversed for display ----

// Text in code points from last to first.
std::string Reversed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t end = text.size(); end > 0;) {
    size_t begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 &&
           end - begin < 4) {
      --begin;
    }
    out.append(text.substr(begin, end - begin));
    end = begin;
  }
  return out;
}

// The text of the element whose opening tag ends at html[gt] up to its closing tag, tags
// dropped and references read.
std::string ElementText(std::string_view html, size_t gt, std::string_view name) {
  const std::string closing = "</" + ToLower(name);
  const std::string_view near = html.substr(0, std::min(html.size(), gt + 1 + 4096));
  size_t end = FindInLowered(near, closing, gt + 1);
  if (end == kNone) end = near.size();
  std::string plain;
  bool in_tag = false;
  for (size_t i = gt + 1; i < end; ++i) {
    if (html[i] == '<') in_tag = true;
    if (!in_tag) plain += html[i];
    if (html[i] == '>') in_tag = false;
  }
  std::string text;
  AppendDecodedReferences(plain, text);
  return text;
}

std::string_view TagName(std::string_view html, size_t lt) {
  size_t j = lt + 1;
  while (j < html.size() && IsNameByte(html[j])) ++j;
  return html.substr(lt + 1, j - lt - 1);
}

class ReversedText final : public AddressFinder {
 public:
  std::string_view Name() const override { return "reversed"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    const std::string_view html = page.Bytes();
    bool bidi = false;
    for (std::string_view style : page.Today().styles) bidi = bidi || Holds(style, "bidi-override");
    const std::vector<size_t>& bdo_tags = page.Today().bdo_tags;
    if (!bidi && bdo_tags.empty()) return;
    std::vector<std::string> classes;
    for (size_t at = bidi ? FindAt(html, "bidi-override", 0) : kNone; at != kNone;
         at = FindAt(html, "bidi-override", at + 1)) {
      const size_t lt = html.rfind('<', at);
      const size_t gt_before = html.rfind('>', at);
      const size_t brace = html.rfind('{', at);
      // In a tag's style attribute: that element's text.
      if (lt != kNone && (gt_before == kNone || gt_before < lt)) {
        const size_t gt = FindNextByte(html, '>', at);
        if (gt == kNone) break;
        if (!ContainsInLowered(html.substr(lt, gt - lt), "rtl")) continue;
        AddAddressesIn(Reversed(ElementText(html, gt, TagName(html, lt))), addresses);
        continue;
      }
      // In a style sheet's rule: the classes it names.
      if (brace == kNone || at - brace > 512) continue;
      const size_t rule_end = FindNextByte(html, '}', at);
      if (rule_end == kNone || !ContainsInLowered(html.substr(brace, rule_end - brace), "rtl")) {
        continue;
      }
      size_t selector = brace;
      while (selector > 0 && brace - selector < 256 && html[selector - 1] != '}' &&
             html[selector - 1] != '>' && html[selector - 1] != '{') {
        --selector;
      }
      const std::string_view selectors = html.substr(selector, brace - selector);
      for (size_t dot = selectors.find('.'); dot != kNone; dot = selectors.find('.', dot + 1)) {
        size_t end = dot + 1;
        while (end < selectors.size() && (IsNameByte(selectors[end]) || selectors[end] == '-')) {
          ++end;
        }
        if (end > dot + 1) classes.emplace_back(selectors.substr(dot + 1, end - dot - 1));
      }
    }
    for (const std::string& name : classes) ReadClass(html, name, addresses);
    for (const size_t at : bdo_tags) {
      const size_t gt = FindNextByte(html, '>', at);
      if (gt == kNone) break;
      if (!ContainsInLowered(html.substr(at, gt - at), "rtl")) continue;
      AddAddressesIn(Reversed(ElementText(html, gt, "bdo")), addresses);
    }
  }

 private:
  // Every element whose class attribute names `name`.
  static void ReadClass(std::string_view html, const std::string& name,
                        std::vector<std::string>& addresses) {
    for (size_t at = FindAt(html, name, 0); at != kNone; at = FindAt(html, name, at + 1)) {
      const size_t lt = html.rfind('<', at);
      const size_t gt_before = at > 0 ? html.rfind('>', at - 1) : kNone;
      if (lt == kNone || (gt_before != kNone && gt_before > lt)) continue;  // not in a tag
      const size_t end = at + name.size();
      if (end < html.size() && (IsNameByte(html[end]) || html[end] == '-')) continue;
      if (IsNameByte(html[at - 1]) || html[at - 1] == '-') continue;
      const std::string_view before = html.substr(lt, at - lt);
      const size_t attribute = before.rfind("class");
      if (attribute == kNone || before.find('=', attribute) == kNone) continue;
      const size_t gt = FindNextByte(html, '>', at);
      if (gt == kNone) return;
      AddAddressesIn(Reversed(ElementText(html, gt, TagName(html, lt))), addresses);
      at = gt;
    }
  }
};

const ScriptJoin kScriptJoin;
const DataAttributeJoin kDataAttributeJoin;
const ReversedText kReversedText;

}  // namespace

std::vector<std::string> JoinedLiterals(std::string_view script) {
  return JoinReader(Tokens(script)).Chains();
}

const AddressFinder& DataAttributeJoinFinder() { return kDataAttributeJoin; }
const AddressFinder& ScriptJoinFinder() { return kScriptJoin; }
const AddressFinder& ReversedTextFinder() { return kReversedText; }

}  // namespace tolvane
