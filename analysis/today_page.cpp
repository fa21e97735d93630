#include "analysis/today_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "base/byte_match.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

struct NamedReference {
  std::string_view name;
  std::string_view text;
  bool legacy;  // may stand without its semicolon
};

constexpr NamedReference kNamedReferences[] = {
#include "analysis/html_entities.inc"
};

// What shows that a tag may hold an address for today's finders: an "@", a reference, a
// percent-encoding or a string escape that may stand for one (&#64;, &commat;, %40, \u0040),
// or Cloudflare's hidden form; and "-", for the data-* attributes a script may join
// (data-cfemail, /cdn-cgi/l/email-protection). Most tags hold none of them, and need no second
// look; the bytes of each are looked at once here.
constexpr std::array<bool, 256> kTagMarks = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("@&%#=\\-")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Whether the mark at rest[0] (one of kTagMarks), after `before` in the same tag, shows that
// the tag may hold an address.
bool MarksAddress(std::string_view before, std::string_view rest) {
  switch (rest[0]) {
    case '@':
      return true;
    case '&':
      return rest.size() > 1 && (rest[1] == '#' || StartsWithLowered(rest.substr(1), "commat"));
    case '%':
      return rest.compare(1, 2, "40") == 0;
    case '#':  // /cdn-cgi/l/email-protection#...
      return before.ends_with("email-protection");
    case '\\': {  // JSON in an attribute: \u0040, \x40, and escaped once more
      std::string_view escape = rest.substr(1);
      if (!escape.empty() && escape[0] == '\\') escape.remove_prefix(1);
      return StartsWithLowered(escape, "u0040") || StartsWithLowered(escape, "x40");
    }
    default:  // '=': data-cfemail="..."
      return before.ends_with("cfemail");
  }
}

bool IsAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What browsers make of the bytes 0x80 to 0x9F: Windows-1252, not the C1 controls of Latin-1.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t FromWindows1252(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) ? kWindows1252High[cp - 0x80] : cp;
}

// The named reference spelt `name`, or null. A page writes many ("&nbsp;" above all): one
// hash, not a search of two thousand names, for each.
const NamedReference* NamedReferenceOf(std::string_view name) {
  static const std::unordered_map<std::string_view, const NamedReference*> by_name = [] {
    std::unordered_map<std::string_view, const NamedReference*> map;
    map.reserve(std::size(kNamedReferences));
    for (const NamedReference& reference : kNamedReferences)
      map.emplace(reference.name, &reference);
    return map;
  }();
  const auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// Decodes the reference starting at text[i] == '&' into out; returns the bytes it takes, or 0
// when none starts there.
size_t DecodeReference(std::string_view text, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    ++j;
    const bool hex = j < text.size() && (text[j] | 0x20) == 'x';
    if (hex) ++j;
    const size_t digits_at = j;
    uint32_t cp = 0;
    while (j < text.size() && j - digits_at < 8) {
      const int value =
          hex ? HexValue(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
      if (value < 0) break;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(value);
      ++j;
    }
    if (j == digits_at) return 0;
    if (j < text.size() && text[j] == ';') ++j;
    AppendUtf8(FromWindows1252(cp), out);
    return j - i;
  }
  while (j < text.size() && j - i <= 32 && IsAsciiAlnum(text[j])) ++j;
  if (j == i + 1) return 0;
  const std::string_view name = text.substr(i + 1, j - i - 1);
  const bool semicolon = j < text.size() && text[j] == ';';
  const NamedReference* found = NamedReferenceOf(name);
  if (found == nullptr || (!semicolon && !found->legacy)) return 0;
  out += found->text;
  return j - i + (semicolon ? 1 : 0);
}

// The reference at text[amp] == '&' decoded into out, or the "&" as it stands when none starts
// there; the stretch it became is noted in `decoded` when given. Returns where the text goes
// on.
size_t AppendReferenceAt(std::string_view text, size_t amp, std::string& out,
                         std::vector<std::pair<size_t, size_t>>* decoded) {
  const size_t before = out.size();
  const size_t taken = DecodeReference(text, amp, out);
  if (taken == 0) {
    out += '&';
    return amp + 1;
  }
  if (decoded) decoded->emplace_back(before, out.size());
  return amp + taken;
}

// Elements that begin a block of their own: the text before and after them does not run on.
constexpr std::array<std::string_view, 52> kBlockElements = {
    "address", "article", "aside",  "blockquote", "body",  "br",     "button",   "caption",
    "dd",      "details", "dialog", "div",        "dl",    "dt",     "fieldset", "figcaption",
    "figure",  "footer",  "form",   "h1",         "h2",    "h3",     "h4",       "h5",
    "h6",      "head",    "header", "hr",         "html",  "iframe", "img",      "input",
    "label",   "legend",  "li",     "main",       "nav",   "ol",     "option",   "p",
    "pre",     "section", "select", "summary",    "table", "tbody",  "td",       "textarea",
    "th",      "title",   "tr",     "ul"};
constexpr bool SortedNames() {
  for (size_t i = 1; i < kBlockElements.size(); ++i) {
    if (!(kBlockElements[i - 1] < kBlockElements[i])) return false;
  }
  return true;
}
static_assert(SortedNames());

// Names of up to eight letters packed into one number, so the lookup per tag compares numbers.
constexpr uint64_t Packed(std::string_view name) {
  uint64_t packed = 0;
  for (char c : name) packed = packed << 8 | static_cast<unsigned char>(c);
  return packed;
}
// The packed names in a table of their own hashes, so a tag's name costs one multiplication
// and a compare or two instead of a search through the list.
constexpr size_t kBlockSlots = 128;
constexpr size_t BlockSlotOf(uint64_t packed) {
  return static_cast<size_t>((packed * 0x9E3779B97F4A7C15ull) >> 57);
}
constexpr auto kBlockTable = [] {
  std::array<uint64_t, kBlockSlots> table{};
  for (std::string_view name : kBlockElements) {
    const uint64_t packed = Packed(name);
    size_t slot = BlockSlotOf(packed);
    while (table[slot] != 0) slot = (slot + 1) % kBlockSlots;
    table[slot] = packed;
  }
  return table;
}();

// `packed` is Packed(name) when the name has one to eight bytes.
bool IsBlock(std::string_view name, uint64_t packed) {
  if (name.empty() || name.size() > 8)
    return std::binary_search(kBlockElements.begin(), kBlockElements.end(), name);
  for (size_t slot = BlockSlotOf(packed); kBlockTable[slot] != 0; slot = (slot + 1) % kBlockSlots) {
    if (kBlockTable[slot] == packed) return true;
  }
  return false;
}

void BreakLine(std::string& visible) {
  if (!visible.empty() && visible.back() != '\n') visible += '\n';
}

// Where the raw text element opened by the tag ending at `gt` ends: past its closing tag, and
// the end of its content in *content_end.
size_t SkipRawText(std::string_view html, size_t gt, std::string_view closing,
                   size_t* content_end) {
  const size_t close = FindInLowered(html, closing, gt + 1);
  if (close == kNone) {
    *content_end = html.size();
    return html.size();
  }
  *content_end = close;
  const size_t close_gt = FindNextByte(html, '>', close);
  return close_gt == kNone ? html.size() : close_gt + 1;
}

std::string CharsetOf(std::string_view html) {
  // The declaration must stand in the first 1024 bytes by the rules; pages put it later too,
  // so the head is searched, bounded so that a page without one costs little.
  const std::string_view head = html.substr(0, 16384);
  const size_t at = FindInLowered(head, "charset");
  if (at == kNone) return {};
  size_t i = at + 7;
  while (i < head.size() &&
         (head[i] == ' ' || head[i] == '=' || head[i] == '"' || head[i] == '\'')) {
    ++i;
  }
  size_t end = i;
  while (end < head.size() && end - i < 40 &&
         (IsAsciiAlnum(head[end]) || head[end] == '-' || head[end] == '_' || head[end] == ':' ||
          head[end] == '.')) {
    ++end;
  }
  return ToLower(head.substr(i, end - i));
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The bytes in the named charset as UTF-8, or false when iconv does not know it or the bytes
// are not of it.
bool ConvertWithIconv(std::string_view bytes, const std::string& charset, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(bytes);
  out.assign(bytes.size() * 4 + 16, '\0');
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  const size_t result = iconv(cd, &in_at, &in_left, &out_at, &out_left);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1)) return false;
  out.resize(out.size() - out_left);
  return true;
}

std::string Utf8WithReplacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out += bytes[i++];
      continue;
    }
    if (const size_t length = Utf8SequenceAt(bytes, i); length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    out += "\xEF\xBF\xBD";
    i += Utf8IllFormedLength(bytes, i);
  }
  return out;
}

std::string TitleToUtf8(std::string_view bytes, const std::string& charset) {
  const bool windows1252 = charset == "iso-8859-1" || charset == "latin1" ||
                           charset == "windows-1252" || charset == "cp1252" ||
                           charset == "us-ascii" || charset == "ascii" || charset == "iso8859-1";
  if (windows1252) return Windows1252ToUtf8(bytes);
  // A page that says it is UTF-8 is read as UTF-8 whatever it holds; guessing another charset
  // is only for pages that say nothing.
  if (charset == "utf-8" || charset == "utf8") return Utf8WithReplacements(bytes);
  if (!charset.empty()) {
    std::string converted;
    if (ConvertWithIconv(bytes, charset, converted)) return converted;
  }
  return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

}  // namespace

bool TodayPage::HoldsDecoded(size_t begin, size_t end) const {
  const auto it = std::upper_bound(
      decoded.begin(), decoded.end(), begin,
      [](size_t at, const std::pair<size_t, size_t>& range) { return at < range.second; });
  return it != decoded.end() && it->first < end;
}

void AppendDecodedReferences(std::string_view text, std::string& out,
                             std::vector<std::pair<size_t, size_t>>* decoded) {
  size_t from = 0;
  for (size_t amp = FindNextByte(text, '&', 0); amp != kNone; amp = FindNextByte(text, '&', from)) {
    out.append(text.substr(from, amp - from));
    from = AppendReferenceAt(text, amp, out, decoded);
  }
  if (from < text.size()) out.append(text.substr(from));
}

TodayPage ReadTodayPage(std::string_view html) {
  TodayPage page;
  ReadTodayPage(html, page);
  return page;
}

void ReadTodayPage(std::string_view html, TodayPage& page) {
  page.visible.clear();
  page.decoded.clear();
  page.tags.clear();
  page.scripts.clear();
  page.bdo_tags.clear();
  page.data_tags.clear();
  page.styles.clear();
  std::string& visible = page.visible;
  visible.reserve(html.size() / 2);
  const size_t n = html.size();
  // The text from `from` to the next tag's "<" (or the page's end) into `visible`, its
  // references decoded; returns where the "<" stands, or npos. A reference never reaches past
  // the "<" that ends its text, so it is read in place.
  const auto text_to_tag = [&](size_t from) {
    while (true) {
      const size_t stop = FindFirstOf<'<', '&'>(html, from);
      visible.append(html.substr(from, (stop == kNone ? n : stop) - from));
      if (stop == kNone || html[stop] == '<') return stop;
      from = AppendReferenceAt(html, stop, visible, &page.decoded);
    }
  };

  size_t i = 0;
  while (i < n) {
    const size_t lt = text_to_tag(i);
    if (lt == kNone) break;
    if (lt + 3 < n && html[lt + 1] == '!' && html[lt + 2] == '-' && html[lt + 3] == '-') {
      const size_t close = html.find("-->", lt + 4);
      i = close == kNone ? n : close + 3;
      continue;
    }
    const char next = lt + 1 < n ? html[lt + 1] : '\0';
    if (next == '!' || next == '?') {  // a doctype, a processing instruction
      const size_t gt = FindNextByte(html, '>', lt + 2);
      i = gt == kNone ? n : gt + 1;
      continue;
    }
    const bool closing = next == '/';
    const size_t name_at = lt + 1 + (closing ? 1 : 0);
    if (name_at >= n || !IsAsciiLetter(html[name_at])) {  // a "<" in running text
      visible += '<';
      i = lt + 1;
      continue;
    }
    // One look at the tag's bytes finds its end and whether it may hold an address.
    bool may_hold_address = false;
    bool styled = false;
    int data_attributes = 0;
    const auto look_at_mark = [&](size_t at) {
      if (html[at] == '-') {
        data_attributes += at >= name_at + 4 && html[at - 4] == 'd' && html[at - 3] == 'a' &&
                           html[at - 2] == 't' && html[at - 1] == 'a';
      } else if (html[at] == '=' && at >= name_at + 5 && (html[at - 1] | 0x20) == 'e' &&
                 (html[at - 2] | 0x20) == 'l' && (html[at - 3] | 0x20) == 'y' &&
                 (html[at - 4] | 0x20) == 't' && (html[at - 5] | 0x20) == 's') {
        styled = true;
      } else if (!may_hold_address) {
        may_hold_address = MarksAddress(html.substr(lt + 1, at - lt - 1), html.substr(at));
      }
    };
    size_t gt = name_at;
    // Sixteen bytes a step to the tag's end, stopping only at its marks.
    for (; gt + 16 <= n; gt += 16) {
      const char* step = html.data() + gt;
      const uint32_t end = MatchBytes16<'>'>(step);
      // "-" counts only after "data" and "=" only after "style" or "cfemail": most of a tag's
      // are passed by the byte before them.
      const uint32_t before_a = MatchBytes16<'a'>(step - 1);
      const uint32_t before_e_or_l = MatchBytes16<'e', 'E', 'l'>(step - 1);
      uint32_t marks = MatchBytes16<'@', '&', '%', '#', '\\'>(step) |
                       (MatchBytes16<'-'>(step) & before_a) |
                       (MatchBytes16<'='>(step) & before_e_or_l);
      if (end != 0) marks &= (1u << LowestBit(end)) - 1;
      for (; marks != 0; marks &= marks - 1)
        look_at_mark(gt + static_cast<size_t>(LowestBit(marks)));
      if (end != 0) {
        gt += static_cast<size_t>(LowestBit(end));
        break;
      }
    }
    // The last bytes of the page a byte at a time (nothing left to do when a step met the ">").
    while (gt < n && html[gt] != '>') {
      if (kTagMarks[static_cast<unsigned char>(html[gt])]) look_at_mark(gt);
      ++gt;
    }
    if (gt == n) break;  // a tag never closed swallows the rest of the page, as in a browser
    const std::string_view tag = html.substr(lt + 1, gt - lt - 1);
    char name_buffer[12];
    size_t name_length = 0;
    uint64_t packed = 0;  // the name's first eight bytes as one number, as Packed gives them
    for (size_t k = name_at; k < gt && name_length < sizeof name_buffer && IsAsciiAlnum(html[k]);
         ++k) {
      const char c = LowerChar(html[k]);
      name_buffer[name_length++] = c;
      if (name_length <= 8) packed = packed << 8 | static_cast<unsigned char>(c);
    }
    const std::string_view name(name_buffer, name_length);
    if (may_hold_address) page.tags.push_back(tag);
    if (data_attributes >= 2) page.data_tags.push_back(tag);
    if (styled) page.styles.push_back(tag);
    constexpr uint64_t kBdo = Packed("bdo"), kScript = Packed("script"), kStyle = Packed("style");
    if (!closing && name_length == 3 && packed == kBdo) page.bdo_tags.push_back(lt);
    const bool script = name_length == 6 && packed == kScript;
    if (!closing && (script || (name_length == 5 && packed == kStyle))) {
      size_t content_end = 0;
      i = SkipRawText(html, gt, script ? "</script" : "</style", &content_end);
      (script ? page.scripts : page.styles).push_back(html.substr(gt + 1, content_end - gt - 1));
      BreakLine(visible);
      continue;
    }
    if (IsBlock(name, packed)) BreakLine(visible);
    i = gt + 1;
  }
}

std::string DecodeScriptEscapes(std::string_view script) {
  std::string out;
  out.reserve(script.size());
  const auto hex_at = [&](size_t at, size_t digits, uint32_t* value) {
    if (at + digits > script.size()) return false;
    uint32_t v = 0;
    for (size_t k = 0; k < digits; ++k) {
      const int h = HexValue(script[at + k]);
      if (h < 0) return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    *value = v;
    return true;
  };
  size_t from = 0;
  for (size_t slash = FindNextByte(script, '\\', 0); slash != kNone;
       slash = FindNextByte(script, '\\', from)) {
    out.append(script.substr(from, slash - from));
    if (slash + 1 >= script.size()) {
      from = script.size();
      break;
    }
    const char kind = script[slash + 1];
    uint32_t cp = 0;
    from = slash + 2;
    if (kind == 'u' && hex_at(slash + 2, 4, &cp)) {
      from = slash + 6;
      uint32_t low = 0;
      if (cp >= 0xD800 && cp <= 0xDBFF && script.compare(from, 2, "\\u") == 0 &&
          hex_at(from + 2, 4, &low) && low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        from += 6;
      }
      AppendUtf8(cp, out);
    } else if (kind == 'x' && hex_at(slash + 2, 2, &cp)) {
      from = slash + 4;
      AppendUtf8(cp, out);
    } else if (kind == 'n' || kind == 'r' || kind == 't') {
      out += '\n';
    } else {
      out += kind;  // \/ \" \' \\ and whatever else stands for itself
    }
  }
  if (from < script.size()) out.append(script.substr(from));
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendUtf8(FromWindows1252(c), out);
    }
  }
  return out;
}

std::string GetTodayPageTitle(std::string_view html, std::string_view content_type) {
  size_t open = FindInLowered(html, "<title");
  // "<titles>" or "<title-bar>" is another element; the title's name ends at a blank or ">".
  while (open != kNone && open + 6 < html.size() && html[open + 6] != '>' &&
         html[open + 6] != ' ' && html[open + 6] != '\t' && html[open + 6] != '\n' &&
         html[open + 6] != '\r' && html[open + 6] != '/') {
    open = FindInLowered(html, "<title", open + 6);
  }
  if (open == kNone) return {};
  const size_t gt = FindNextByte(html, '>', open);
  if (gt == kNone) return {};
  const size_t close = FindInLowered(html, "</title", gt + 1);
  if (close == kNone) return {};
  // The answer's header outranks what the page says of itself, as in browsers.
  std::string charset = CharsetOf(content_type);
  if (charset.empty()) charset = CharsetOf(html);
  const std::string text = TitleToUtf8(html.substr(gt + 1, close - gt - 1), charset);
  std::string decoded;
  AppendDecodedReferences(text, decoded);
  // Runs of white space, control characters and no-break spaces become one blank.
  std::string title;
  bool blank = false;
  for (size_t i = 0; i < decoded.size(); ++i) {
    const auto c = static_cast<unsigned char>(decoded[i]);
    const bool nbsp =
        c == 0xC2 && i + 1 < decoded.size() && static_cast<unsigned char>(decoded[i + 1]) == 0xA0;
    if (c <= 0x20 || c == 0x7F || nbsp) {
      if (nbsp) ++i;
      blank = !title.empty();
      continue;
    }
    if (blank) title += ' ';
    blank = false;
    title += static_cast<char>(c);
  }
  return title;
}

}  // namespace tolvane
