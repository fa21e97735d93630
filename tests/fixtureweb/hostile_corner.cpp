/*
 * Builds a list of trap pages and a few well-formed ones for a single host, then registers them in
 * one pass that also writes the home page linking to them. Huge bodies are described rather than
 * stored: a route carries a head, a fill and a tail, plus either a byte total or a repeat count.
 * Other routes set redirect, drip, chunking or reset fields instead. The function returns the six
 * addresses standing on the well-formed pages, so that list and the page texts have to change
 * together.
 */
#include "tests/fixtureweb/hostile_corner.h"

namespace tolvane::fixture {

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QByteArray Page(const QByteArray& title, const QByteArray& body) {
  return "<html><head><title>" + title + "</title></head><body>\n" + body + "\n</body></html>\n";
}

// A generated page: `head`, `fill` repeated to `size` bytes in all, `tail`.
Route Generated(QByteArray head, QByteArray fill, QByteArray tail, qint64 size) {
  // `size` counts the head and tail too, so the fill takes up whatever they leave. Only the pieces
  // are held in memory here.
  Route r;
  r.body = std::move(head);
  r.fill = std::move(fill);
  r.tail = std::move(tail);
  r.generated_bytes = size;
  return r;
}

// Sized by a count instead of a byte total, for pages where the number of elements matters. `{n}`
// in the fill stands for the number of the repeat, starting at 0.
Route Repeated(QByteArray head, QByteArray fill, qint64 repeats, QByteArray tail) {
  Route r;
  r.body = std::move(head);
  r.fill = std::move(fill);
  r.fill_repeats = repeats;
  r.tail = std::move(tail);
  return r;
}

QByteArray BinaryBody(const QByteArray& host) {
  QByteArray every_byte;
  // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) every_byte.append(static_cast<char>(b));
  // Overlong forms, a UTF-16 surrogate, a five-byte form, stray continuation bytes, a BOM of
  // the wrong order and a lead byte with nothing after it.
  const QByteArray invalid_utf8 = QByteArray::fromHex("c0afe080afeda080f888808080bffffec3");
  const QByteArray nuls(64, '\0');
  QByteArray page = "<html><head><title>Bytes ";
  // The NUL is added as a one-byte QByteArray because a C string literal would end at it and add
  // nothing.
  page += invalid_utf8 + QByteArray(1, '\0') + " title</title></head><body>\n<p>";
  page += every_byte + "</p>\n<p>" + invalid_utf8 + nuls + "</p>\n";
  page +=
      "<p>Between the bytes: <a href=\"mailto:bytes@" + host + "\">bytes@" + host + "</a></p>\n";
  page += nuls + invalid_utf8 + "\n</body></html>\n";
  return page;
}

}  // namespace

QStringList AddHostileCorner(FixtureWeb& web, const QString& host_name) {
  // Lower-cased to match the returned addresses, which are built from the lower-cased name as
  // well.
  const QByteArray host = host_name.toLower().toLatin1();
  // Path and label are bare pointers, so they must point to text that outlives the list, as the
  // string literals below do.
  struct Entry {
    const char* path;
    const char* label;
    Route route;
  };
  QList<Entry> pages;

  // Regex traps, a mebibyte each.
  pages.append({"/letters.html", "a mebibyte of letters between > and <",
                Generated("<html><head><title>Letters</title></head><body><p>",
                          "abcdefghijklmnopqrstuvwxyz", "</p></body></html>\n", kMiB)});
  // One fill is 12 + 4000 + 1 = 4013 bytes, so a mebibyte holds about 261 of these openings. The
  // first ">" after them comes from the tail.
  pages.append(
      {"/long-tags.html", "tags thousands of characters long, none closed",
       Generated("<html><head><title>Long tags</title></head><body>",
                 "<span title=" + QByteArray(4000, 'x') + ' ', "\n</body></html>\n", kMiB)});
  // The head ends in "x@", so the two-byte fill continues one address candidate through roughly
  // 524,000 one-letter labels.
  pages.append({"/dots.html", "an address start followed by a.a.a.a...",
                Generated("<html><head><title>Dots</title></head><body><p>x@", "a.",
                          "</p></body></html>\n", kMiB)});
  pages.append({"/ats.html", "half a million @",
                Generated("<html><head><title>At signs</title></head><body><p>", "a@",
                          "</p></body></html>\n", kMiB)});
  // The empty tail matters: a closing "</html>" would supply the ">" that this page has to lack.
  // The fill must stay free of ">" for the same reason.
  pages.append({"/open-tag.html", "a < with no > to the end",
                Generated("<html><head><title>Open tag</title></head><body>"
                          "<p>Before the open tag.</p><a href=\"/letters.html\" ",
                          "and the tag goes on ", {}, kMiB)});

  // Size traps.
  pages.append({"/big.html", "a 100 MB body",
                Generated("<html><head><title>Big</title></head><body>\n", {}, "</body></html>\n",
                          100 * kMiB)});
  // 1280 MiB is 1,342,177,280 bytes, counted before compression.
  Route bomb = Generated("<html><head><title>Bomb</title></head><body><p>", "a",
                         "</p></body></html>\n", 1280 * kMiB);
  bomb.gzip = true;
  pages.append({"/bomb.html", "a gzip body inflating to 1.25 GiB", bomb});
  // The extra 200 bytes leave room for the markup around the title, so the title itself still
  // passes a mebibyte. The address stands in the body, after the title.
  pages.append({"/title.html", "a 1 MB title",
                Generated("<html><head><title>", "Title ",
                          "</title></head><body><p>The longest title: title@" + host +
                              "</p></body></html>\n",
                          kMiB + 200)});
  pages.append(
      {"/anchors.html", "100,000 anchors",
       Repeated("<html><head><title>Anchors</title></head><body>\n",
                "<a href=\"/anchor/{n}.html\">anchor {n}</a>\n", 100000, "</body></html>\n")});
  // The fill only opens the divs; the tail closes the same number, so both counts of 50000 must
  // change together. The closing tags are built in memory, about 300,000 bytes.
  pages.append({"/nested.html", "50,000 nested tags",
                Repeated("<html><head><title>Nested</title></head><body>", "<div>", 50000,
                         "<p>Deep inside.</p>" + QByteArray("</div>").repeated(50000) +
                             "</body></html>\n")});
  pages.append({"/hosts.html", "links to 10,000 other hosts",
                Repeated("<html><head><title>Hosts</title></head><body>\n",
                         "<a href=\"http://h{n}." + host + "/\">host {n}</a>\n", 10000,
                         "</body></html>\n")});
  pages.append({"/binary.html", "NUL bytes and invalid UTF-8", Route{}});
  pages.back().route.body = BinaryBody(host);

  // Connection traps.
  Route loop_a;
  // One half redirects by path and the other by absolute URL, so a client has to resolve both
  // forms to the same two pages to notice the loop.
  loop_a.redirect_to = "/loop-b.html";
  pages.append({"/loop-a.html", "a redirect loop", loop_a});
  Route loop_b;
  loop_b.redirect_to = "http://" + host + "/loop-a.html";
  pages.append({"/loop-b.html", "the other half of the loop", loop_b});
  Route drip;
  drip.drip_interval_ms = 1000;
  pages.append({"/drip.html", "one byte a second, forever", drip});
  Route chunked;
  chunked.body = "<html><head><title>Chunks</title></head><body>\n";
  chunked.chunked_forever = true;
  pages.append({"/chunked.html", "a chunked body that never ends", chunked});
  Route reset = Generated("<html><head><title>Reset</title></head><body>\n", {}, "</body></html>\n",
                          256 * 1024);
  reset.reset_after_bytes = 64 * 1024;
  pages.append({"/reset.html", "a connection reset after 64 KiB of 256 KiB", reset});

  // Well-formed pages; their addresses must come through whatever the rest does.
  const QStringList addresses = {
      "home@" + host_name.toLower(),  "postmaster@" + host_name.toLower(),
      "abuse@" + host_name.toLower(), "survivor@" + host_name.toLower(),
      "eve@" + host_name.toLower(),   "mallory@" + host_name.toLower(),
  };
  // These three pages carry five of the returned addresses; home@ stands on the home page. The
  // bytes@ and title@ addresses on trap pages are not in the returned list.
  pages.append({"/contact.html", "contact", Route{}});
  pages.back().route.body = Page("Contact", "<p><a href=\"mailto:postmaster@" + host +
                                                "\">Postmaster</a></p>\n"
                                                "<p>Report abuse to abuse@" +
                                                host + ".</p>");
  pages.append({"/about.html", "about", Route{}});
  pages.back().route.body =
      Page("About", "<p>Whoever reads this page came through; write to survivor@" + host + "</p>");
  pages.append({"/people.html", "people", Route{}});
  pages.back().route.body = Page("People", "<table><tr><td>Eve</td><td>eve@" + host +
                                               "</td></tr>\n<tr><td><a href=\"mailto:mallory@" +
                                               host + "\">Mallory</a></td></tr></table>");

  QByteArray home = "<p>Welcome to the hostile corner. The keeper is home@" + host + "</p>\n<ul>\n";
  // An entry gets both its route and its link here, so pages must be appended before this loop.
  // The home page is not in the list and does not link to itself.
  for (const Entry& e : pages) {
    home += "<li><a href=\"" + QByteArray(e.path) + "\">" + e.label + "</a></li>\n";
    web.SetRoute(host_name, e.path, e.route);
  }
  home += "</ul>";
  web.AddPage(host_name, "/", Page("The hostile corner", home));
  return addresses;
}

}  // namespace tolvane::fixture
