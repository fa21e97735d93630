/*
 * Fills a FixtureWeb with pages and sites that misbehave, and returns a record of what a crawl
 * starting at the keep's home page should find, miss and leave alone. InstallTodayHostileCorner
 * registers each trap's route and notes its expected outcome side by side, so the two must be
 * changed together. Its small lambdas do both at once: they add to the result, to the web and to
 * the home page's list of links. That home page is built up throughout and registered at the end.
 */
#include "tests/fixtureweb/today_hostile_corner.h"

#include <utility>

namespace tolvane::fixture {

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Title and body go in unescaped, so callers can pass markup and deliberately broken bytes.
QByteArray Html(const QByteArray& title, const QByteArray& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head>\n<body>\n" + body + "\n</body></html>\n";
}

Route PageRoute(const QByteArray& title, const QByteArray& body) {
  Route r;
  r.body = Html(title, body);
  return r;
}

Route Redirect(const QByteArray& to) {
  Route r;
  r.redirect_to = to;
  return r;
}

// Describes a long body by its parts instead of building it: 100,000 opening tags are held as one
// "<div>" and a count.
Route Repeated(QByteArray head, QByteArray fill, qint64 repeats, QByteArray tail) {
  Route r;
  r.body = std::move(head);
  r.fill = std::move(fill);
  r.fill_repeats = repeats;
  r.tail = std::move(tail);
  return r;
}

// Like Repeated, but the length is given as a size in bytes instead of a number of repeats.
Route Generated(QByteArray head, QByteArray fill, QByteArray tail, qint64 size) {
  Route r;
  r.body = std::move(head);
  r.fill = std::move(fill);
  r.tail = std::move(tail);
  r.generated_bytes = size;
  return r;
}

Route RobotsText(QByteArray text) {
  Route r;
  r.content_type = "text/plain";
  r.body = std::move(text);
  return r;
}

}  // namespace

TodayHostileCorner InstallTodayHostileCorner(FixtureWeb& web) {
  TodayHostileCorner c;
  const QString keep = "www.keep.test";
  c.start = "https://" + keep + "/";
  // Builds the text of a logged request. With a partial path or host it is the beginning of many
  // such lines, which is how the traps below use it.
  const auto logged = [](const QString& host, const QString& path) {
    return "GET https://" + host + path;
  };
  // Notes an address the crawl should find and returns it unchanged, so it can stand inside the
  // page text that carries it.
  const auto good = [&](const QByteArray& address) {
    c.addresses.append(QString::fromLatin1(address));
    return address;
  };
  // The counterpart for addresses that are served, or would be, but must not turn up in the
  // results.
  const auto absent = [&](const QByteArray& address) {
    c.absent_addresses.append(QString::fromLatin1(address));
    return address;
  };

  // The keep: its home page links every trap one click away.
  QByteArray home = "<p>The keeper is " + good("keeper@keep.test") + "</p>\n<ul>\n";
  // Adds to home, so a call after home has been registered would have no effect on the page.
  const auto link = [&](const QByteArray& href, const QByteArray& label) {
    home += "<li><a href=\"" + href + "\">" + label + "</a></li>\n";
  };
  // A page of the keep together with its home page link. Pages that must not be one click away
  // call web.SetRoute directly.
  const auto page = [&](const QString& path, const QByteArray& label, Route route) {
    web.SetRoute(keep, path, std::move(route));
    link(path.toLatin1(), label);
  };
  web.SetRoute(keep, "/robots.txt", RobotsText("User-agent: *\nDisallow: /private/\n"));
  page("/contact.html", "contact",
       PageRoute("Contact", "<p>Write to " + good("contact@keep.test") + "</p>"));
  page("/private/secret.html", "a page robots.txt forbids",
       PageRoute("Secret", "<p>" + absent("secret@keep.test") + "</p>"));
  c.never_requested.append(logged(keep, "/private/secret.html"));

  Route slow_head;
  // Ten minutes.
  slow_head.latency_ms = 600000;
  page("/slow-head.html", "a head that never comes", slow_head);
  // At one byte per 200 ms the 4096 blanks alone take about 819 seconds, so the address lies far
  // beyond any reasonable wait.
  Route slow_body = PageRoute("Slow", QByteArray(4096, ' ') + absent("slow@keep.test"));
  slow_body.drip_interval_ms = 200;
  page("/slow-body.html", "a body dripped a byte every 200 ms", slow_body);
  Route endless;
  endless.body = "<html><head><title>Endless</title></head><body>\n";
  endless.fill = "<p>and more</p>\n";
  endless.chunked_forever = true;
  page("/chunked.html", "a chunked body that never ends", endless);
  // The address sits in the tail, at the end of 8 MiB, and the connection is reset after 4096
  // bytes, so it is not delivered.
  Route lying = Generated("<html><head><title>Lying</title></head><body>\n", {},
                          "<p>" + absent("lying@keep.test") + "</p></body></html>\n", 8 * kMiB);
  lying.reset_after_bytes = 4096;
  page("/lying-length.html", "a Content-Length of 8 MiB over 4 KiB", lying);
  Route bomb = Generated("<html><head><title>Bomb</title></head><body><p>", "a",
                         "</p></body></html>\n", 1024 * kMiB);
  bomb.gzip = true;
  page("/bomb.html", "a gzip body inflating to 1 GiB", bomb);
  Route headers = PageRoute("Headers", "<p>Under a megabyte of headers.</p>");
  // 16 values of 64 KiB make exactly 1 MiB; the header names come on top of that.
  for (int i = 0; i < 16; ++i) {
    headers.headers.append({"X-Filler-" + QByteArray::number(i), QByteArray(64 * 1024, 'h')});
  }
  page("/huge-headers.html", "a megabyte of headers", headers);
  // The real address stands before the run of @ in a paragraph of its own, so it still counts as
  // one to find.
  page("/at-signs.html", "two megabytes of @",
       Generated("<html><head><title>At signs</title></head><body><p>Ask " + good("ats@keep.test") +
                     "</p><p>",
                 "@", "</p></body></html>\n", 2 * kMiB));
  // The fill opens 100,000 tags and the tail closes as many, with the address at the innermost
  // level. Keep the two counts equal, or the nesting no longer balances.
  page("/nested.html", "100,000 nested tags",
       Repeated("<html><head><title>Nested</title></head><body>", "<div>", 100000,
                "<p>Deep inside: " + good("deep@keep.test") + "</p>" +
                    QByteArray("</div>").repeated(100000) + "</body></html>\n"));
  // The content type claims UTF-8, which the body breaks. The NUL runs are built as QByteArray(32,
  // '\0') because a plain string literal would end at its first NUL.
  Route bytes;
  bytes.content_type = "text/html; charset=utf-8";
  bytes.body = "<html><head><title>Bad \xFF\xFE UTF-8 \xC3(</title></head><body>\n<p>" +
               QByteArray(32, '\0') + QByteArray::fromHex("c0afeda080f888808080") +
               "</p>\n<p>Between the bytes: " + good("bytes@keep.test") + "</p>\n" +
               QByteArray(32, '\0') + "</body></html>\n";
  page("/bad-utf8.html", "invalid UTF-8 and NUL bytes", bytes);
  c.bad_utf8_page = "https://" + keep + "/bad-utf8.html";
  // EF BF BD is U+FFFD, the replacement character. The title has three bad bytes, FF, FE and a C3
  // with no continuation byte after it, and each becomes one replacement, while the "(" survives.
  c.bad_utf8_title = QString::fromUtf8("Bad \xEF\xBF\xBD\xEF\xBF\xBD UTF-8 \xEF\xBF\xBD(");

  // 100,000 links one click further than the crawl reads: walked, never followed.
  page("/more.html", "more", PageRoute("More", "<a href=\"/links.html\">links</a>"));
  web.SetRoute(keep, "/links.html",
               Repeated("<html><head><title>Links</title></head><body>\n",
                        "<a href=\"/many/{n}.html\">link {n}</a>\n", 100000, "</body></html>\n"));
  // None of the 100,000 links may be requested.
  c.traps.append({logged(keep, "/many/"), 0});

  // A calendar whose every month links thirty more, and a shop that hands out a session id
  // with every link: the depth limit is all that ends them.
  QByteArray months;
  // "?month=1" is relative and resolves to /calendar?month=1. The page itself and its thirty
  // months make the 31 requests noted below.
  for (int m = 1; m <= 30; ++m)
    months += "<a href=\"?month=" + QByteArray::number(m) + "\">m</a>\n";
  page("/calendar", "a calendar", PageRoute("Calendar", months));
  c.traps.append({logged(keep, "/calendar"), 31});
  QByteArray sessions;
  // The shop page links ids 11 to 20 and the home page links ids 1 to 10, so 20 different
  // addresses exist in all.
  for (int s = 11; s <= 20; ++s)
    sessions += "<a href=\"/shop?sid=" + QByteArray::number(s) + "\">s</a>\n";
  web.SetRoute(keep, "/shop", PageRoute("Shop", sessions));
  for (int s = 1; s <= 10; ++s) link("/shop?sid=" + QByteArray::number(s), "shop");
  c.traps.append({logged(keep, "/shop"), 20});

  // Redirects in a circle across two hosts.
  page("/away.html", "away", Redirect("https://www.loopa.test/x"));
  web.SetRoute("www.loopa.test", "/x", Redirect("https://www.loopb.test/x"));
  web.SetRoute("www.loopb.test", "/x", Redirect("https://www.loopa.test/x"));
  c.traps.append({logged("www.loop", ""), 12});

  // Schemes a crawler of the web has no business with.
  link("file://files.keep.test/etc/passwd", "a file");
  link("gopher://gopher.keep.test/1/", "a gopher hole");
  link("ftp://ftp.keep.test/pub/", "an ftp folder");
  c.silent_hosts += {"files.keep.test", "gopher.keep.test", "ftp.keep.test"};

  // Sites of their own, linked from the home page.
  const auto site = [&](const QString& host, const QByteArray& body) {
    // Gives the host a home page, links it from the keep and lists it in c.hosts. Faults and
    // special robots.txt routes are added separately by the code that follows each call.
    web.AddPage(host, "/", Html(host.toLatin1(), body));
    link("https://" + host.toLatin1() + "/", host.toLatin1());
    c.hosts.append(host);
  };
  site("www.bigrobots.test", "<p>" + good("big@bigrobots.test") + "</p>");
  // The Disallow line is the tail, behind 4 MiB of comments. The address is still one to find, so
  // the crawl is expected to stop reading the file before that line and fetch the page.
  web.SetRoute("www.bigrobots.test", "/robots.txt", [] {
    Route r = Generated("User-agent: *\n", "# nothing to see here, keep reading\n", "Disallow: /\n",
                        4 * kMiB);
    r.content_type = "text/plain";
    return r;
  }());
  site("www.robotsloop.test", "<p>" + good("loop@robotsloop.test") + "</p>");
  // The file redirects to itself, so no rules can ever be read; the site's address is still
  // expected.
  web.SetRoute("www.robotsloop.test", "/robots.txt", Redirect("/robots.txt"));
  site("www.robotsbinary.test", "<p>" + good("binary@robotsbinary.test") + "</p>");
  {
    QByteArray every_byte;
    // All 256 byte values, repeated 64 times: 16 KiB with NULs and invalid UTF-8 among them.
    for (int b = 0; b < 256; ++b) every_byte.append(static_cast<char>(b));
    web.SetRoute("www.robotsbinary.test", "/robots.txt", RobotsText(every_byte.repeated(64)));
  }
  site("www.robots500.test", "<p>" + absent("none@robots500.test") + "</p>");
  {
    // The text allows everything, but it comes with status 500, and the site is expected to be
    // left alone: the status decides, not the body.
    Route r = RobotsText("User-agent: *\nAllow: /\n");
    r.status = 500;
    web.SetRoute("www.robots500.test", "/robots.txt", r);
  }
  site("www.robotsdrip.test", "<p>" + absent("none@robotsdrip.test") + "</p>");
  {
    // The text is 224 bytes long, so at 200 ms a byte it takes about 45 seconds. The crawl is
    // expected to give up on it and not to fetch the page.
    Route r = RobotsText("User-agent: *\nAllow: /\n" + QByteArray(200, '#') + "\n");
    r.drip_interval_ms = 200;
    web.SetRoute("www.robotsdrip.test", "/robots.txt", r);
  }
  // These stand for the home page request alone. As a beginning, the same text would also cover
  // /robots.txt, which the crawl has to ask for first.
  c.never_requested += {logged("www.robots500.test", "/"), logged("www.robotsdrip.test", "/")};
  // Certificates a browser would not accept, and a handshake cut short: nothing of these
  // hosts is read (their requests would come inside TLS, so none may reach the log).
  const struct {
    const char* host;
    FixtureWeb::TlsFault fault;
  } bad_tls[] = {{"www.untrusted.test", FixtureWeb::TlsFault::kUntrusted},
                 {"www.selfsigned.test", FixtureWeb::TlsFault::kSelfSigned},
                 {"www.wronghost.test", FixtureWeb::TlsFault::kWrongHost},
                 {"www.expired.test", FixtureWeb::TlsFault::kExpired},
                 {"www.cutshort.test", FixtureWeb::TlsFault::kCutHandshake}};
  for (const auto& b : bad_tls) {
    const QString host = QString::fromLatin1(b.host);
    site(host, "<p>" + absent("cert@" + host.mid(4).toLatin1()) + "</p>");
    web.SetTlsFault(host, b.fault);
    c.silent_hosts.append(host);
    // A handshake that is cut short does not end in a judgement on a certificate, so that host is
    // listed as silent only.
    if (b.fault != FixtureWeb::TlsFault::kCutHandshake) c.bad_certificates.append(host);
  }

  // Busy for a moment: each page answers once with a short Retry-After.
  c.paused_host = "www.busyshort.test";
  // Also sent as the Retry-After value below, so the header and the expected pause cannot drift
  // apart.
  c.pause_seconds = 2;
  site(c.paused_host, "<p>" + good("short@busyshort.test") + "</p>");
  // Four pages behind the home page: while two of them wait out a pause, the other two wait
  // their turn.
  QByteArray short_home = "<p>short@busyshort.test</p>\n";
  // The home page's address is written plainly in short_home because it was already recorded
  // through good() above; a second call would list it twice.
  for (const char* page : {"a", "b", "c", "d"}) {
    short_home += "<a href=\"/" + QByteArray(page) + ".html\">" + page + "</a>\n";
  }
  const struct {
    const char* path;
    int status;
    QByteArray body;
  } busy[] = {{"/", 503, Html("Busy", short_home)},
              {"/a.html", 429, Html("A", "<p>" + good("a@busyshort.test") + "</p>")},
              {"/b.html", 503, Html("B", "<p>" + good("b@busyshort.test") + "</p>")},
              {"/c.html", 429, Html("C", "<p>" + good("c@busyshort.test") + "</p>")},
              {"/d.html", 503, Html("D", "<p>" + good("d@busyshort.test") + "</p>")}};
  // With busy_answers at 1, the first request for a path gets the busy status and the next one
  // gets the body, so each address is found only by a crawl that comes back.
  for (const auto& b : busy) {
    Route r;
    r.body = b.body;
    r.busy_answers = 1;
    r.busy_status = b.status;
    r.busy_retry_after = QByteArray::number(c.pause_seconds);
    // For "/" this has to come after site(), which has already registered a plain page there.
    web.SetRoute(c.paused_host, b.path, r);
    c.busy_paths.append(QString::fromLatin1(b.path));
  }

  // Busy for an hour: its pages past the home page are left for this crawl.
  c.given_up_host = "www.busylong.test";
  // Has to agree with the Retry-After of 3600 set on the pages below.
  c.given_up_text = "3600 s";
  QByteArray front = "<p>" + good("front@busylong.test") + "</p>\n";
  for (int p = 1; p <= 6; ++p) {
    const QByteArray path = "/p" + QByteArray::number(p) + ".html";
    front += "<a href=\"" + path + "\">page</a>\n";
    Route r = PageRoute(
        "Later", "<p>" + absent("later" + QByteArray::number(p) + "@busylong.test") + "</p>");
    // Far more busy answers than a crawl will ask for, so the bodies with their absent addresses
    // stay out of reach. The front page has no such setting and answers normally.
    r.busy_answers = 1000;
    r.busy_status = 429;
    r.busy_retry_after = "3600";
    web.SetRoute(c.given_up_host, QString::fromLatin1(path), r);
  }
  site(c.given_up_host, front);
  // "/p" is the beginning of all six paths, /p1.html to /p6.html, and the count of 2 is for them
  // together: the other pages are to be dropped without a request.
  c.traps.append({logged(c.given_up_host, "/p"), 2});

  home += "</ul>\n";
  // Has to stay below the last link(), page() and site() call, since each of them adds a line to
  // home.
  web.AddPage(keep, "/", Html("The keep", home));
  // These three were set up without site(), so they are added to the hosts by hand.
  c.hosts += {keep, "www.loopa.test", "www.loopb.test"};
  return c;
}

}  // namespace tolvane::fixture
