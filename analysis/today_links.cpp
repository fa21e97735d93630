#include "analysis/today_links.h"

#include <array>
#include <cctype>
#include <cstring>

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
};

// Reads the tag that opens at html[open] ("<" followed by a letter). Quoted values may hold
// ">" and line breaks; a quote never closed ends at the next ">" instead, so a broken page
// costs no more than one look at each byte.
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool NameIs(std::string_view name, std::string_view lower);

// The end of a tag whose attributes do not matter: its ">" outside a quoted value (a quote
// opens a value only right after "="), npos when the page ends first.
size_t SkipTag(std::string_view html, size_t i) {
  char last = ' ';
  while (i < html.size()) {
    const char c = html[i];
    if (c == '>') return i;
    if ((c == '"' || c == '\'') && last == '=') {
      const size_t close = html.find(c, i + 1);
      if (close == kNone) return html.find('>', i);
      i = close + 1;
      last = c;
      continue;
    }
    if (!IsAsciiSpace(c)) last = c;
    ++i;
  }
  return kNone;
}

// Tags whose attributes the walk reads; every other tag is only stepped over.
bool AttributesWanted(std::string_view name) {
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
      return false;
  }
}

Tag ReadTag(std::string_view html, size_t open) {
  Tag tag;
  size_t i = open + 1;
  const size_t name_start = i;
  while (i < html.size() && IsAsciiAlnum(html[i])) ++i;
  tag.name = html.substr(name_start, i - name_start);
  if (!AttributesWanted(tag.name)) {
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
                                    bool* has_tags) {
  std::vector<std::string> links;
  if (has_tags != nullptr) *has_tags = false;
  const std::string base_text = BaseOf(html, page_url);
  const WebAddressBase base(base_text);
  size_t at = html.find('<');
  while (at != kNone && at + 1 < html.size()) {
    const char next = html[at + 1];
    if (next == '!' && html.substr(at, 4) == "<!--") {
      const size_t end = html.find("-->", at + 4);
      if (end == kNone) break;
      at = html.find('<', end + 3);
      continue;
    }
    if (!IsAsciiAlnum(next) || (next >= '0' && next <= '9')) {
      at = html.find('<', at + 1);
      continue;
    }
    const Tag tag = ReadTag(html, at);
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
    if (wanted) {
      if (auto address = base.Resolve(target)) {
        if (address->path.find("/cdn-cgi/") == std::string::npos && !IsFileAddress(*address)) {
          links.push_back(address->Text());
        }
      }
    }
    at = html.find('<', resume);
  }
  return links;
}

}  // namespace tolvane
