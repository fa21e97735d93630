/*
 * Turns the bytes of a site map, gzipped or plain, into the list of addresses on one host.
 * ReadSitemap first bounds the size, then tells XML from a plain list of addresses by searching
 * the text, without an XML parser. Both forms pass each entry to Take, which decodes, filters and
 * counts it. Reaching a limit sets cut and keeps what was read, while unusable input sets problem
 * and returns no addresses.
 */
#include "crawl/sitemap.h"

#include <zlib.h>

#include <optional>

#include "base/text_util.h"
#include "base/web_address.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Inflates a gzip stream, stopping at `limit` bytes (then *cut). nullopt when the data is
// broken before its end.
std::optional<std::string> Gunzip(std::string_view bytes, size_t limit, bool* cut) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip wrapper instead of its own.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  char buffer[64 * 1024];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const size_t made = sizeof buffer - stream.avail_out;
    // out never grows past limit, so the subtraction cannot wrap. With a limit of 100000, a full
    // first buffer adds 65536 bytes and a full second one only 34464. Exactly limit bytes is no
    // cut.
    if (out.size() + made > limit) {
      out.append(buffer, limit - out.size());
      *cut = true;
      inflateEnd(&stream);
      return out;
    }
    out.append(buffer, made);
    if (made == 0 && stream.avail_in == 0 && status == Z_OK) {
      status = Z_BUF_ERROR;  // the input ended before the stream did
      break;
    }
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Replacements are not scanned again, so "&amp;lt;" gives "&lt;" and not "<". Other entities, such
// as "&#38;", and a lone '&' stay as written.
std::string DecodeXmlText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      const size_t semi = text.find(';', i);
      if (semi != kNone && semi - i <= 6) {
        const std::string_view name = text.substr(i + 1, semi - i - 1);
        const char* replaced = name == "amp"    ? "&"
                               : name == "lt"   ? "<"
                               : name == "gt"   ? ">"
                               : name == "quot" ? "\""
                               : name == "apos" ? "'"
                                                : nullptr;
        if (replaced != nullptr) {
          out += replaced;
          i = semi;
          continue;
        }
      }
    }
    out += text[i];
  }
  return std::string(TrimBlanks(out));
}

// Adds one listed address, when it is a page of the site's host; false once the file has
// given as many addresses as one may.
bool Take(std::string_view text, std::string_view host, Sitemap& map) {
  // Checked before adding, so a list that is exactly full is marked cut only when a further entry
  // follows.
  if (map.addresses.size() >= kSitemapMaxAddresses) {
    map.cut = true;
    return false;
  }
  const std::optional<WebAddress> address = ParseWebAddress(DecodeXmlText(text));
  // The hosts are compared as exact text, so the caller must pass the form ParseWebAddress gives.
  // Text that is no address counts as foreign too.
  if (!address || address->host != host) {
    ++map.foreign;
    return true;
  }
  map.addresses.push_back(address->Text());
  return true;
}

bool LooksLikeAddressList(std::string_view text) {
  const std::string_view start = TrimBlanks(text.substr(0, 200));
  return StartsWithLowered(start, "http://") || StartsWithLowered(start, "https://");
}

}  // namespace

Sitemap ReadSitemap(std::string_view bytes, std::string_view host) {
  Sitemap map;
  std::string inflated;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
      static_cast<unsigned char>(bytes[1]) == 0x8b) {
    std::optional<std::string> plain = Gunzip(bytes, kSitemapMaxBytes, &map.cut);
    if (!plain) {
      map.problem = "its gzip data is broken";
      return map;
    }
    inflated = std::move(*plain);
    // bytes now points into inflated, which must stay unchanged while the rest is read.
    bytes = inflated;
  } else if (bytes.size() > kSitemapMaxBytes) {
    bytes = bytes.substr(0, kSitemapMaxBytes);
    map.cut = true;
  }
  const size_t urlset = FindInLowered(bytes, "<urlset");
  const size_t index = FindInLowered(bytes, "<sitemapindex");
  if (urlset == kNone && index == kNone) {
    if (!LooksLikeAddressList(bytes)) {
      map.problem = "it is no site map";
      return map;
    }
    size_t at = 0;
    while (at < bytes.size()) {
      size_t end = bytes.find('\n', at);
      if (end == kNone) end = bytes.size();
      const std::string_view line = TrimBlanks(bytes.substr(at, end - at));
      // After a last line without '\n' this is one past the size, which ends the loop.
      at = end + 1;
      if (line.empty()) continue;
      if (!Take(line, host, map)) break;
    }
    return map;
  }
  // The element found first decides: "<urlset" at 40 and "<sitemapindex" at 900 make a plain list
  // of pages.
  map.index = index != kNone && (urlset == kNone || index < urlset);
  const std::string_view closing = map.index ? "</sitemapindex" : "</urlset";
  // A file cut short by its server is not the site's list; one cut by the limits is.
  if (!map.cut && FindInLowered(bytes, closing) == kNone) {
    map.problem = "it ends before its last element";
    return map;
  }
  size_t at = FindInLowered(bytes, "<loc>");
  while (at != kNone) {
    // The steps of 5 and 6 are the lengths of the two tags: "<loc>" at 100 has its text from 105.
    // A "<loc>" that is never closed ends the reading, so half an address is not taken.
    const size_t from = at + 5;
    const size_t end = FindInLowered(bytes, "</loc>", from);
    if (end == kNone) break;
    if (!Take(bytes.substr(from, end - from), host, map)) break;
    at = FindInLowered(bytes, "<loc>", end + 6);
  }
  return map;
}

}  // namespace tolvane
