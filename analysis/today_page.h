// A page read the way a browser shows it, for today's address finders: the text a reader sees,
// the tags whose attributes may hold an address, and the scripts; and the page's title as the
// browser's tab shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

struct TodayPage {
  // The page's text with tags, comments, scripts and styles removed and every character
  // reference decoded. Elements that start a new block (p, div, li, td, br, ...) leave a line
  // break; inline ones (span, b, a, wbr, ...) and comments leave nothing, so an address written
  // in pieces joins up again. <noscript> text counts.
  std::string visible;
  // The stretches of `visible` that character references became, in order.
  std::vector<std::pair<size_t, size_t>> decoded;
  // The text between "<" and ">" of every tag that may hold an address: an "@", a reference or
  // a percent-encoding that may stand for one (&#64;, &commat;, %40), or Cloudflare's hidden
  // form; in page order. A tag never closed is dropped with the rest of the page, as browsers
  // drop it.
  std::vector<std::string_view> tags;
  // The content of every script element (JSON data included), in page order.
  std::vector<std::string_view> scripts;
  // The text between "<" and ">" of every tag with two data-* attributes or more, in page
  // order: the parts a script may join into an address.
  std::vector<std::string_view> data_tags;
  // The content of every style element and the text of every tag with a style attribute, in
  // page order: where text may be turned round for display.
  std::vector<std::string_view> styles;
  // Where each <bdo> tag starts (its "<"), in page order: text the page shows reversed.
  std::vector<size_t> bdo_tags;

  // Whether visible[begin, end) holds text a character reference became.
  bool HoldsDecoded(size_t begin, size_t end) const;
};

// One pass over the page; linear in its size, whatever the bytes.
TodayPage ReadTodayPage(std::string_view html);
// The same into `page`, whose buffers are reused: a crawl reads page after page, and fresh
// buffers of a page's size each time cost more than the reading.
void ReadTodayPage(std::string_view html, TodayPage& page);

// Appends `text` with every HTML character reference (named, decimal, hexadecimal) decoded to
// UTF-8; an "&" that starts none stays. When `decoded` is given, the stretches of `out` the
// references became are appended to it.
void AppendDecodedReferences(std::string_view text, std::string& out,
                             std::vector<std::pair<size_t, size_t>>* decoded = nullptr);

// The text of a script or JSON string with its escapes read: \uXXXX (surrogate pairs too) and
// \xXX as UTF-8, \/ \" \' \\ as the character, \n \r \t as white space.
std::string DecodeScriptEscapes(std::string_view script);

// The title as today's browsers show it: the bytes between <title> and </title> (any letter
// case) read in the charset of the answer's Content-Type, else the page's own (<meta charset>
// or http-equiv); a page that declares UTF-8 has each invalid sequence shown as U+FFFD, while
// one that declares nothing is read as UTF-8 when it is valid and as Windows-1252 when not.
// Written as UTF-8, every reference decoded, runs of white space one blank, ends trimmed.
// Empty when the page has none.
std::string GetTodayPageTitle(std::string_view html, std::string_view content_type = {});

// Bytes of Windows-1252 (which browsers read for Latin-1) as UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace tolvane
