#include "analysis/today_links.h"

#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "base/byte_match.h"
#include "base/text_util.h"

namespace tolvane {

constexpr size_t kNone = std::string_view::npos;

namespace {

// Endings of files that are not web pages, lower case, without the dot.
constexpr std::array<std::string_view, 58> kFileEndings = {
    "png", "jpg",  "jpeg", "gif",   "webp", "avif", "svg", "ico", "bmp", "tif", "tiff", "heic",
    "pcx", "wmf",  "mp3",  "mp4",   "m4a",  "m4v",  "ogg", "oga", "ogv", "wav", "webm", "avi",
    "mov", "mpg",  "mpeg", "wmv",   "flac", "rmvb", "zip", "gz",  "tgz", "bz2", "xz",   "7z",
    "rar", "tar",  "woff", "woff2", "ttf",  "otf",  "eot", "js",  "mjs", "css", "map",  "pdf",
    "doc", "docx", "xls",  "xlsx",  "ppt",  "pptx", "exe", "dmg", "msi", "apk"};

// Tag walking --------------------------------------------------------------------------------

size_t FindCaseless(std::string_view text, std::string_view lower_needle, size_t from) {
  return FindInLowered(text, lower_needle, from);
}

// A few entities turn up in addresses (&amp; above all); the rest stay as written.
std::string DecodeAttribute(std::string_view value) {
  if (value.find('&') == kNone) return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out += value[i];
      continue;
    }
    const size_t semi = value.find(';', i);
    if (semi == kNone || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = value.substr(i + 1, semi - i - 1);
    unsigned long code = 0;
    bool known = true;
    if (name == "amp") {
      code = '&';
    } else if (name == "quot") {
      code = '"';
    } else if (name == "apos") {
      code = '\'';
    } else if (name == "lt") {
      code = '<';
    } else if (name == "gt") {
      code = '>';
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      known = !digits.empty();
      for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) {
          known = false;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
      }
      // Only ASCII comes back as itself; anything else stays written as it was.
      known = known && code > 0 && code < 0x80;
    } else {
      known = false;
    }
    if (!known) {
      out += '&';
      continue;
    }
    out += static_cast<char>(code);
    i = semi;
  }
  return out;
}

struct Tag {
  std::string_view name;  // as written
  size_t end = kNone;     // position of the closing ">", npos when the page ends first
  std::string href, src;
  bool has_href = false, has_src = false;
  // Read only when a link's context is asked for.
  std::string title, aria_label, alt;
  std::string names;  // id, class and role, lower-cased, blank-separated
};

// Reads the tag that opens at html[open] ("<" followed by a letter). Quoted values may hold
// ">" and line breaks; a quote never closed ends at the next ">" instead, so a broken page
// costs no more than one look at each byte.
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool NameIs(std::string_view name, std::string_view lower);

// Attribute values kept for a link's context are cut here: a name or a label, not a text.
constexpr size_t kContextValueBytes = 200;

void ReadContextAttribute(std::string_view attr, std::string_view value, Tag& tag) {
  const auto is = [attr](std::string_view lower) { return NameIs(attr, lower); };
  value = value.substr(0, kContextValueBytes);
  if (is("title")) {
    tag.title = DecodeAttribute(value);
  } else if (is("aria-label")) {
    tag.aria_label = DecodeAttribute(value);
  } else if (is("alt")) {
    tag.alt = DecodeAttribute(value);
  } else if (is("id") || is("class") || is("role")) {
    tag.names += ToLower(value);
    tag.names += ' ';
  }
}

// The end of a tag whose attributes do not matter: its ">" outside a quoted value (a quote
// opens a value only right after "="), npos when the page ends first.
size_t SkipTag(std::string_view html, size_t i) {
  const size_t start = i;
  while (true) {
    // The next ">" or quote: most of a tag is neither.
    const size_t stop = FindFirstOf<'>', '"', '\''>(html, i);
    if (stop == kNone) return kNone;
    const char c = html[stop];
    if (c == '>') return stop;
    // The byte before the quote, blanks passed; a quoted value passed before stands as its
    // closing quote.
    size_t before = stop;
    while (before > start && IsAsciiSpace(html[before - 1])) --before;
    if (before > start && html[before - 1] == '=') {
      const size_t close = html.find(c, stop + 1);
      if (close == kNone) return html.find('>', stop);
      i = close + 1;
    } else {
      i = stop + 1;
    }
  }
}

// Elements whose id, class or role may say a part of the page is its header, navigation or
// footer; their nesting is followed while links' contexts are asked for.
constexpr std::array<std::string_view, 4> kRegionBlocks = {"div", "section", "ul", "aside"};

int RegionBlockOf(std::string_view name) {
  for (size_t i = 0; i < kRegionBlocks.size(); ++i) {
    if (NameIs(name, kRegionBlocks[i])) return static_cast<int>(i);
  }
  return -1;
}

// The page region an element stands for by its own name: <header>, <nav>, <footer>.
std::optional<LinkRegion> SemanticRegionOf(std::string_view name) {
  if (NameIs(name, "footer")) return LinkRegion::kFooter;
  if (NameIs(name, "nav")) return LinkRegion::kNav;
  if (NameIs(name, "header")) return LinkRegion::kHeader;
  return std::nullopt;
}

// Tags whose attributes the walk reads; every other tag is only stepped over.
bool AttributesWanted(std::string_view name, bool context) {
  switch (name.size()) {
    case 1:
      return name[0] == 'a' || name[0] == 'A';
    case 4:
      return NameIs(name, "area") || NameIs(name, "base");
    case 5:
      return NameIs(name, "frame");
    case 6:
      return NameIs(name, "iframe");
    default:
      break;
  }
  return context && (RegionBlockOf(name) >= 0 || NameIs(name, "img"));
}

Tag ReadTag(std::string_view html, size_t open, bool context = false) {
  Tag tag;
  size_t i = open + 1;
  const size_t name_start = i;
  while (i < html.size() && IsAsciiAlnum(html[i])) ++i;
  tag.name = html.substr(name_start, i - name_start);
  if (!AttributesWanted(tag.name, context)) {
    tag.end = SkipTag(html, i);
    return tag;
  }
  while (i < html.size()) {
    while (i < html.size() && (IsAsciiSpace(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i;
      return tag;
    }
    const size_t attr_start = i;
    while (i < html.size() && !IsAsciiSpace(html[i]) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/') {
      ++i;
    }
    const std::string_view attr = html.substr(attr_start, i - attr_start);
    size_t j = i;
    while (j < html.size() && IsAsciiSpace(html[j])) ++j;
    std::string_view value;
    bool has_value = false;
    if (j < html.size() && html[j] == '=') {
      ++j;
      while (j < html.size() && IsAsciiSpace(html[j])) ++j;
      if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
        const size_t close = html.find(html[j], j + 1);
        if (close == kNone) {
          tag.end = html.find('>', j);
          return tag;
        }
        value = html.substr(j + 1, close - j - 1);
        i = close + 1;
      } else {
        size_t k = j;
        while (k < html.size() && !IsAsciiSpace(html[k]) && html[k] != '>') ++k;
        value = html.substr(j, k - j);
        i = k;
      }
      has_value = true;
    }
    if (i == attr_start) ++i;  // a stray byte: step over it
    if (!has_value) continue;
    if (StartsWithLowered(attr, "href") && attr.size() == 4 && !tag.has_href) {
      tag.href = DecodeAttribute(value);
      tag.has_href = true;
    } else if (StartsWithLowered(attr, "src") && attr.size() == 3 && !tag.has_src) {
      tag.src = DecodeAttribute(value);
      tag.has_src = true;
    } else if (context) {
      ReadContextAttribute(attr, value, tag);
    }
  }
  return tag;
}

bool NameIs(std::string_view name, std::string_view lower) {
  return name.size() == lower.size() && StartsWithLowered(name, lower);
}

// The first <base href> of the page, resolved against the page's own address, when it
// leads to an http or https address; else the page's own address.
std::string BaseOf(std::string_view html, std::string_view page_url) {
  size_t at = FindCaseless(html, "<base", 0);
  while (at != kNone) {
    const char after = at + 5 < html.size() ? html[at + 5] : '>';
    if (IsAsciiSpace(after) || after == '>' || after == '/') {
      const Tag tag = ReadTag(html, at);
      // A tag the page never closes runs to its end: nothing after it can be a base.
      if (tag.end == kNone) break;
      if (tag.has_href) {
        if (auto base = ResolveWebAddress(page_url, tag.href)) return base->Text();
        return std::string(page_url);
      }
    }
    at = FindCaseless(html, "<base", at + 5);
  }
  return std::string(page_url);
}

// The region an element's id, class or role names, if any.
std::optional<LinkRegion> NamedRegionOf(std::string_view names) {
  if (names.empty()) return std::nullopt;
  if (names.find("footer") != kNone || names.find("contentinfo") != kNone) {
    return LinkRegion::kFooter;
  }
  if (names.find("nav") != kNone || names.find("menu") != kNone) return LinkRegion::kNav;
  if (names.find("header") != kNone || names.find("banner") != kNone ||
      names.find("masthead") != kNone) {
    return LinkRegion::kHeader;
  }
  return std::nullopt;
}

// Follows which header, navigation and footer elements are open as the walk goes. Pages
// close their elements carelessly; a closing tag without its opening one is ignored, and an
// element never closed only colours the links after it.
class RegionTracker {
 public:
  void Open(const Tag& tag) {
    if (const auto region = SemanticRegionOf(tag.name)) {
      ++semantic_[static_cast<size_t>(*region)];
      return;
    }
    const int block = RegionBlockOf(tag.name);
    if (block < 0) return;
    const int depth = ++depth_[static_cast<size_t>(block)];
    if (const auto region = NamedRegionOf(tag.names)) open_.push_back({block, depth, *region});
  }
  void Close(std::string_view name) {
    if (const auto region = SemanticRegionOf(name)) {
      int& count = semantic_[static_cast<size_t>(*region)];
      count = count > 0 ? count - 1 : 0;
      return;
    }
    const int block = RegionBlockOf(name);
    if (block < 0) return;
    int& depth = depth_[static_cast<size_t>(block)];
    if (depth == 0) return;
    if (!open_.empty() && open_.back().block == block && open_.back().depth == depth) {
      open_.pop_back();
    }
    --depth;
  }
  // A footer outweighs the navigation inside it, which outweighs a header around both.
  LinkRegion Current() const {
    for (LinkRegion region : {LinkRegion::kFooter, LinkRegion::kNav, LinkRegion::kHeader}) {
      if (semantic_[static_cast<size_t>(region)] > 0) return region;
      for (const Marker& marker : open_) {
        if (marker.region == region) return region;
      }
    }
    return LinkRegion::kBody;
  }

 private:
  struct Marker {
    int block;
    int depth;
    LinkRegion region;
  };
  std::array<int, 4> semantic_{};
  std::array<int, kRegionBlocks.size()> depth_{};
  std::vector<Marker> open_;
};

// An anchor's text is looked for this far behind its tag: a link's words are short, and a
// page of anchors never closed must not be read once per anchor.
constexpr size_t kAnchorTextWindow = 600;
constexpr size_t kAnchorTextBytes = 200;

// The text of the anchor whose tag ends at tag_end: what stands before its "</a" (or the
// next "<a"), tags dropped but an image's alt text kept, blanks collapsed.
std::string AnchorText(std::string_view html, size_t tag_end) {
  const size_t from = tag_end + 1;
  const std::string_view window = html.substr(std::min(from, html.size()), kAnchorTextWindow);
  std::string text;
  bool blank = true;
  const auto add = [&](std::string_view part) {
    for (char c : part) {
      if (text.size() >= kAnchorTextBytes) return;
      if (IsAsciiSpace(c)) {
        if (!blank) text += ' ';
        blank = true;
      } else {
        text += c;
        blank = false;
      }
    }
  };
  size_t i = 0;
  while (i < window.size() && text.size() < kAnchorTextBytes) {
    const size_t open = window.find('<', i);
    add(DecodeAttribute(window.substr(i, open == kNone ? kNone : open - i)));
    if (open == kNone || open + 1 >= window.size()) break;
    if (StartsWithLowered(window.substr(open), "</a") ||
        (StartsWithLowered(window.substr(open), "<a") && open + 2 < window.size() &&
         !IsAsciiAlnum(window[open + 2]))) {
      break;
    }
    if (IsAsciiAlnum(window[open + 1])) {
      const Tag inner = ReadTag(window, open, true);
      if (inner.end == kNone) break;
      if (!inner.alt.empty()) {
        add(" ");
        add(inner.alt);
        add(" ");
      }
      i = inner.end + 1;
    } else {
      const size_t close = window.find('>', open);
      if (close == kNone) break;
      i = close + 1;
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool IsFileAddress(const WebAddress& address) {
  const std::string_view path = address.path;
  const size_t slash = path.rfind('/');
  const std::string_view last = path.substr(slash == kNone ? 0 : slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == kNone || dot + 1 >= last.size()) return false;
  const std::string_view ending = last.substr(dot + 1);
  for (std::string_view file : kFileEndings) {
    if (ending.size() == file.size() && StartsWithLowered(ending, file)) return true;
  }
  return false;
}

std::vector<std::string> TodayLinks(std::string_view html, std::string_view page_url,
                                    bool* has_tags, std::vector<LinkContext>* contexts) {
  std::vector<std::string> links;
  if (has_tags != nullptr) *has_tags = false;
  if (contexts != nullptr) contexts->clear();
  const bool context = contexts != nullptr;
  RegionTracker regions;
  const std::string base_text = BaseOf(html, page_url);
  const WebAddressBase base(base_text);
  WebAddress address;  // one for every link, so its strings' room is made once
  size_t at = html.find('<');
  while (at != kNone && at + 1 < html.size()) {
    const char next = html[at + 1];
    if (next == '!' && html.substr(at, 4) == "<!--") {
      const size_t end = html.find("-->", at + 4);
      if (end == kNone) break;
      at = html.find('<', end + 3);
      continue;
    }
    if (context && next == '/' && at + 2 < html.size()) {
      size_t end = at + 2;
      while (end < html.size() && IsAsciiAlnum(html[end])) ++end;
      regions.Close(html.substr(at + 2, end - at - 2));
    }
    if (!IsAsciiAlnum(next) || (next >= '0' && next <= '9')) {
      at = html.find('<', at + 1);
      continue;
    }
    if (!context) {
      // Most tags are neither links nor raw text: stepped over without reading them.
      size_t name_end = at + 1;
      while (name_end < html.size() && IsAsciiAlnum(html[name_end])) ++name_end;
      const std::string_view name = html.substr(at + 1, name_end - at - 1);
      if (!AttributesWanted(name, false) && !NameIs(name, "script") && !NameIs(name, "style")) {
        const size_t end = SkipTag(html, name_end);
        if (end == kNone) break;
        if (has_tags != nullptr) *has_tags = true;
        at = html.find('<', end + 1);
        continue;
      }
    }
    const Tag tag = ReadTag(html, at, context);
    if (tag.end == kNone) break;
    if (has_tags != nullptr) *has_tags = true;
    size_t resume = tag.end + 1;
    std::string_view target;
    bool wanted = false;
    if (NameIs(tag.name, "a") || NameIs(tag.name, "area")) {
      wanted = tag.has_href;
      target = tag.href;
    } else if (NameIs(tag.name, "frame") || NameIs(tag.name, "iframe")) {
      wanted = tag.has_src;
      target = tag.src;
    } else if (NameIs(tag.name, "script") || NameIs(tag.name, "style")) {
      // Their text is code, not markup: a "<a" in a script string is no link.
      const std::string closing = "</" + ToLower(tag.name);
      const size_t end = FindCaseless(html, closing, resume);
      if (end == kNone) break;
      resume = end;
    }
    if (context) regions.Open(tag);
    if (wanted) {
      if (base.ResolveInto(target, address)) {
        if (address.path.find("/cdn-cgi/") == std::string::npos && !IsFileAddress(address)) {
          links.push_back(address.Text());
          if (context) {
            const bool anchor = NameIs(tag.name, "a");
            contexts->push_back({anchor ? AnchorText(html, tag.end) : tag.alt, tag.title,
                                 tag.aria_label, regions.Current()});
          }
        }
      }
    }
    at = html.find('<', resume);
  }
  return links;
}

}  // namespace tolvane
