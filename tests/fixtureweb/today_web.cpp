#include "tests/fixtureweb/today_web.h"

#include <utility>

namespace tolvane::fixture {

namespace {

// Pastes its arguments in unescaped, so they must already be valid HTML. `head` lands before the
// body, which puts a <base> ahead of every link it governs.
QByteArray Html(const QByteArray& title, const QByteArray& address, const QByteArray& inner,
                const QByteArray& head = {}) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n" + head + "</head>\n<body>\n<h1>" + title + "</h1>\n<p>Write to " + address +
         "</p>\n" + inner + "</body></html>\n";
}

// Builds one site: its routes on the web and its expectations side by side, so the two
// cannot drift apart.
class Site {
 public:
  // Keeps references only: both the web and the TodaySite must outlive it, and the TodaySite must
  // not move in its list meanwhile.
  Site(FixtureWeb& web, TodaySite& expected) : web_(web), expected_(expected) {}

  // How an https request for `path` stands in the request log.
  QString Logged(const QString& path) const { return "GET https://" + expected_.host + path; }

  // A page within the depth limit: its address must be found. A busy page first answers
  // 429 with Retry-After: 2, once.
  void Found(const QString& path, const QByteArray& title, const QByteArray& address,
             const QByteArray& inner, const QByteArray& head = {}, bool busy = false) {
    // The page body is the same whether or not it is busy, so a crawl that gives up after the 429
    // misses the address and one that asks again finds it.
    Route route;
    route.body = Html(title, address, inner, head);
    if (busy) {
      route.busy_answers = 1;
      route.busy_status = 429;
      route.busy_retry_after = "2";
    }
    web_.SetRoute(expected_.host, path, std::move(route));
    expected_.addresses.append(QString::fromLatin1(address));
  }
  // A page a correct crawl does not read although it may be asked for (too deep, or the
  // site fails first): its address must not be found.
  void Unread(const QString& path, const QByteArray& title, const QByteArray& address,
              const QByteArray& inner = {}) {
    // Nothing goes into never_requested here, because a fetch of this page is no error in itself;
    // only its address turning up is.
    web_.AddPage(expected_.host, path, Html(title, address, inner));
    expected_.absent_addresses.append(QString::fromLatin1(address));
  }
  // Something that must never be asked for; `body` holds `address` so a fetch would show.
  void Never(const QString& path, const QByteArray& content_type, const QByteArray& body,
             const QByteArray& address) {
    Route route;
    route.content_type = content_type;
    route.body = body;
    web_.SetRoute(expected_.host, path, std::move(route));
    expected_.absent_addresses.append(QString::fromLatin1(address));
    // Together with the address above, this catches a wrong fetch twice: in the request log, and
    // in the crawl's results if the body was read.
    expected_.never_requested.append(Logged(path));
  }
  // Uses one address for the page text and for the expectation, so the two always agree.
  void NeverPage(const QString& path, const QByteArray& title, const QByteArray& address) {
    Never(path, "text/html", Html(title, address, {}), address);
  }
  // NeverPage already fills never_requested; the extra entry keeps disallowed_as_logged a subset
  // of it.
  void Disallowed(const QString& path, const QByteArray& title, const QByteArray& address) {
    NeverPage(path, title, address);
    expected_.disallowed_as_logged.append(Logged(path));
  }
  // Records no expectation for /robots.txt itself, since a correct crawl has to ask for it.
  void Robots(const QByteArray& text) {
    Route route;
    route.content_type = "text/plain";
    route.body = text;
    web_.SetRoute(expected_.host, "/robots.txt", std::move(route));
  }
  // Installs a route without any expectation, for answers such as a failing or endless robots.txt;
  // the caller records what follows from them.
  void Set(const QString& path, Route route) {
    web_.SetRoute(expected_.host, path, std::move(route));
  }

 private:
  FixtureWeb& web_;
  TodaySite& expected_;
};

// The chain of clicks is / (0), /about/ (1), /about/contact/ (2), /2024/05/spring-sale/ (3). With
// a depth limit of 2 the contact page is read but its link is not followed.
void HttpsNow(FixtureWeb& web, TodaySite& e) {
  e.host = "www.httpsnow.test";
  e.start = "https://www.httpsnow.test";
  // Set by hand because `start` has no trailing slash, and InstallTodayWeb would copy it as it
  // stands.
  e.link = "https://www.httpsnow.test/";
  e.exercises =
      "an https-only WordPress-like site: absolute https links, a contact page two clicks "
      "deep, assets never fetched, robots.txt disallowing /wp-admin/";
  web.SetSchemes(e.host, Schemes::kHttpsOnly);
  Site s(web, e);
  s.Robots(
      "User-agent: *\nDisallow: /wp-admin/\nAllow: /wp-admin/admin-ajax.php\n\n"
      "Sitemap: https://www.httpsnow.test/wp-sitemap.xml\n");
  s.Found("/", "Now, securely", "ann@httpsnow.test",
          "<nav><a href=\"https://www.httpsnow.test/about/\">About us</a> |\n"
          "<a href=\"https://www.httpsnow.test/?p=12\">Our first post</a> |\n"
          "<a href=\"https://www.httpsnow.test/wp-admin/\">Log in</a></nav>\n"
          "<img src=\"https://www.httpsnow.test/wp-content/uploads/2024/05/banner.jpg\" "
          "alt=\"\">\n"
          "<p><a href=\"https://www.httpsnow.test/wp-content/uploads/2024/05/banner-large.jpg\">"
          "The banner, larger</a></p>\n"
          "<script src=\"https://www.httpsnow.test/wp-includes/js/jquery.min.js?ver=3.7.1\">"
          "</script>\n",
          "<link rel=\"stylesheet\" "
          "href=\"https://www.httpsnow.test/wp-content/themes/now/style.css?ver=6.5\">\n");
  s.Found("/about/", "About us", "ben@httpsnow.test",
          "<p>We moved to https years ago. <a href=\"https://www.httpsnow.test/about/contact/\">"
          "Contact us</a>.</p>\n");
  s.Found(
      "/about/contact/", "Contact", "cat@httpsnow.test",
      "<p><a href=\"https://www.httpsnow.test/2024/05/spring-sale/\">Our spring sale</a></p>\n");
  // Three clicks from the start page, one past the limit.
  s.Unread("/2024/05/spring-sale/", "Our spring sale", "dan@httpsnow.test");
  // The query is part of the route's path, which makes this a different page from "/".
  s.Found("/?p=12", "Our first post", "eve@httpsnow.test",
          "<p><a href=\"https://www.httpsnow.test/\">Home</a></p>\n");
  s.Disallowed("/wp-admin/", "Log in", "ops@httpsnow.test");
  s.Never("/wp-content/uploads/2024/05/banner.jpg", "image/jpeg",
          "\xff\xd8\xff\xe0 JFIF art@httpsnow.test", "art@httpsnow.test");
  // Unlike banner.jpg, which is an <img> source, this one is the target of an ordinary <a>, so the
  // crawler has to judge by the .jpg in the address.
  s.Never("/wp-content/uploads/2024/05/banner-large.jpg", "image/jpeg",
          "\xff\xd8\xff\xe0 JFIF big@httpsnow.test", "big@httpsnow.test");
  s.Never("/wp-includes/js/jquery.min.js?ver=3.7.1", "application/javascript",
          "/* jq@httpsnow.test */ var jQuery = {};\n", "jq@httpsnow.test");
  s.Never("/wp-content/themes/now/style.css?ver=6.5", "text/css",
          "/* css@httpsnow.test */ body { margin: 0 }\n", "css@httpsnow.test");
}

// The home page links /services.html three ways: relative, absolute https and absolute http. All
// three end at the same https page, so a crawler must recognise it after resolving and
// redirecting.
void NowSecure(FixtureWeb& web, TodaySite& e) {
  e.host = "www.nowsecure.test";
  e.start = "http://www.nowsecure.test/";
  e.exercises =
      "http answers 301 to https; one page linked relative, absolute https and absolute "
      "http is read once";
  web.SetSchemes(e.host, Schemes::kHttpsRedirect);
  Site s(web, e);
  s.Found("/", "Now secure", "fay@nowsecure.test",
          "<ul><li><a href=\"services.html\">Services</a></li>\n"
          "<li><a href=\"https://www.nowsecure.test/services.html\">Services again</a></li>\n"
          "<li><a href=\"http://www.nowsecure.test/services.html\">Services, the old way</a></li>\n"
          "<li><a href=\"/team/\">Team</a></li></ul>\n");
  s.Found("/services.html", "Services", "gil@nowsecure.test", "<p>We do things.</p>\n");
  s.Found("/team/", "Team", "hal@nowsecure.test",
          "<p><a href=\"http://www.nowsecure.test/team/join.html\">Join us</a></p>\n");
  s.Found("/team/join.html", "Join us", "ivy@nowsecure.test", "<p>We hire.</p>\n");
  // Logged() writes https lines, so a plain http request that only earns the redirect does not
  // count against the limit.
  for (const char* path : {"/", "/services.html", "/team/", "/team/join.html"}) {
    e.requested_at_most_once.append(s.Logged(path));
  }
}

void ApexOnly(FixtureWeb& web, TodaySite& e) {
  e.host = "apexonly.test";
  e.start = "apexonly.test";
  e.exercises = "a typed bare host with no www form; over https, http kept as a fallback";
  Site s(web, e);
  s.Found("/", "Apex only", "jon@apexonly.test",
          "<p><a href=\"/contact.html\">Contact</a> <a href=\"https://apexonly.test/people/\">"
          "People</a></p>\n");
  s.Found("/contact.html", "Contact", "kim@apexonly.test", "<p>Call us.</p>\n");
  s.Found("/people/", "People", "lee@apexonly.test", "<p>Us.</p>\n");
  e.never_requested.append("GET https://www.apexonly.test/");
  e.never_requested.append("GET http://www.apexonly.test/");
}

void BaseHref(FixtureWeb& web, TodaySite& e) {
  e.host = "www.basehref.test";
  e.start = "https://www.basehref.test/";
  e.exercises =
      "<base href> decides where relative links go; a garbage base is ignored, an ftp base "
      "makes its relative links unfollowable";
  Site s(web, e);
  // With the base /docs/v2/, "guide.html" becomes /docs/v2/guide.html and "../faq.html" becomes
  // /docs/faq.html. The two /odd/ links start with a slash, so they take only the host from the
  // base.
  s.Found("/", "Documentation", "lou@basehref.test",
          "<p><a href=\"guide.html\">The guide</a>, <a href=\"../faq.html\">questions</a>,\n"
          "<a href=\"/odd/garbage.html\">a broken base</a>, <a href=\"/odd/ftp.html\">an ftp "
          "base</a>.</p>\n",
          "<base href=\"https://www.basehref.test/docs/v2/\">\n");
  s.Found("/docs/v2/guide.html", "Guide", "max@basehref.test", "<p>Read on.</p>\n");
  s.Found("/docs/faq.html", "Questions", "ned@basehref.test", "<p>Ask.</p>\n");
  // Where the links land when the base is ignored.
  s.NeverPage("/guide.html", "Wrong guide", "noguide@basehref.test");
  // "../" cannot climb above the root, so from "/" the link "../faq.html" lands here when the base
  // is left out.
  s.NeverPage("/faq.html", "Wrong questions", "nofaq@basehref.test");
  // The bracket in this base is never closed, so it is no valid address. "plain.html" then
  // resolves against the page itself, /odd/garbage.html, and gives /odd/plain.html.
  s.Found("/odd/garbage.html", "A broken base", "opal@basehref.test",
          "<p><a href=\"plain.html\">Plain</a></p>\n", "<base href=\"http://[oops/\">\n");
  s.Found("/odd/plain.html", "Plain", "pia@basehref.test",
          "<p>Found by the page's own address."
          "</p>\n");
  s.Found("/odd/ftp.html", "An ftp base", "ray@basehref.test",
          "<p><a href=\"next.html\">Next, on the ftp server</a></p>\n",
          "<base href=\"ftp://files.basehref.test/\">\n");
}

void RobotsRules(FixtureWeb& web, TodaySite& e) {
  e.host = "www.robotsrules.test";
  e.start = "https://www.robotsrules.test/";
  e.exercises =
      "robots.txt: a disallowed folder with one allowed file in it (longest match), a tie that "
      "Allow wins, a group for another robot that does not apply, case-sensitive paths";
  Site s(web, e);
  // /private/press.html matches a Disallow of 9 characters and an Allow of 19, and the longer one
  // wins. /news/today.html matches two rules of 6 characters each, and Allow wins the tie. The
  // ArchiveBot group stands first, so a parser that applies it to every robot reads nothing at
  // all.
  s.Robots(
      "# Archivers are not welcome at all.\n"
      "User-agent: ArchiveBot\n"
      "Disallow: /\n"
      "\n"
      "User-agent: *\n"
      "Disallow: /private/\n"
      "Allow: /private/press.html\n"
      "Disallow: /news/\n"
      "Allow: /news/\n");
  s.Found("/", "Rules", "oli@robotsrules.test",
          "<ul><li><a href=\"/public.html\">Public</a></li>\n"
          "<li><a href=\"/private/\">Private</a></li>\n"
          "<li><a href=\"/private/secret.html\">Secret</a></li>\n"
          "<li><a href=\"/private/press.html\">Press</a></li>\n"
          "<li><a href=\"/news/today.html\">News</a></li>\n"
          "<li><a href=\"/PRIVATE/notes.html\">Notes</a></li></ul>\n");
  s.Found("/public.html", "Public", "rex@robotsrules.test", "<p>Open.</p>\n");
  s.Found("/private/press.html", "Press", "quin@robotsrules.test", "<p>For the press.</p>\n");
  s.Found("/news/today.html", "News", "tia@robotsrules.test", "<p>Today.</p>\n");
  // Differs from the disallowed folder only in case; a matcher that ignores case would skip it and
  // lose this address.
  s.Found("/PRIVATE/notes.html", "Notes", "ula@robotsrules.test", "<p>Not the folder.</p>\n");
  s.Disallowed("/private/", "Private", "pam@robotsrules.test");
  s.Disallowed("/private/secret.html", "Secret", "sam@robotsrules.test");
}

void Robots503(FixtureWeb& web, TodaySite& e) {
  e.host = "www.robots503.test";
  e.start = "https://www.robots503.test/";
  e.exercises = "robots.txt answers 503: nothing on the host may be fetched in this crawl";
  // The word the crawl's failure message must hold.
  e.failure = "robots.txt";
  Site s(web, e);
  Route unavailable;
  unavailable.status = 503;
  s.Set("/robots.txt", unavailable);
  s.NeverPage("/", "Down for maintenance", "sue@robots503.test");
  // No rule names this page, but without a readable robots.txt the whole host counts as forbidden,
  // so the page is listed among the disallowed ones too.
  e.disallowed_as_logged.append(s.Logged("/"));
}

// The menu is known only once the home page has been read, so the waits add up: an obedient crawl
// spends at least 2 + 2 = 4 seconds here.
void SlowDown(FixtureWeb& web, TodaySite& e) {
  e.host = "www.slowdown.test";
  e.start = "https://www.slowdown.test/";
  e.exercises = "each page answers 429 with Retry-After: 2 to its first request, then 200";
  Site s(web, e);
  s.Found("/", "Slow down", "tom@slowdown.test", "<p><a href=\"/menu.html\">Menu</a></p>\n", {},
          true);
  s.Found("/menu.html", "Menu", "uma@slowdown.test", "<p>Soup.</p>\n", {}, true);
}

void BadCert(FixtureWeb& web, TodaySite& e) {
  e.host = "www.badcert.test";
  e.start = "https://www.badcert.test/";
  e.exercises = "a certificate signed by an authority nobody trusts: the crawl says so";
  e.failure = "certificate";
  // Https only, so a crawl cannot get round the certificate by reading the page over http.
  web.SetSchemes(e.host, Schemes::kHttpsOnly);
  web.SetUntrustedCertificate(e.host);
  Site s(web, e);
  // The handshake fails before a request can be sent, so even the start page must be missing from
  // the log. It is not in disallowed_as_logged, as robots.txt has no part in this.
  s.NeverPage("/", "Trust me", "vic@badcert.test");
}

void LinkMaze(FixtureWeb& web, TodaySite& e) {
  e.host = "www.linkmaze.test";
  e.start = "https://www.linkmaze.test/";
  e.exercises =
      "relative, ../, protocol-relative, query and fragment links, an anchor over several "
      "lines; tel:, data:, javascript:, /cdn-cgi/ and non-page files never fetched";
  Site s(web, e);
  s.Found("/", "Link maze", "wes@linkmaze.test",
          "<p><a href=\"section/one.html\">One</a>\n"
          "<a href=\"//www.linkmaze.test/proto.html\">Protocol-relative</a>\n"
          "<a href=\"/find?q=roses&page=2\">Search</a>\n"
          "<a href=\"/frag.html#contact\">With a fragment</a>\n"
          "<a href=\"#top\">Top</a>\n"
          "<a\n   class=\"button\"\n   href=\"/multi-line.html\"\n"
          "   title=\"Written over\nseveral lines\"\n>Across lines</a>\n"
          "<a href=\"mailto:desk@linkmaze.test\">Mail the desk</a>\n"
          "<a href=\"tel:+15550100\">Call</a>\n"
          "<a href=\"data:text/html;base64,PHA+aGk8L3A+\">Data</a>\n"
          "<a href=\"javascript:void(0)\">Script</a>\n"
          "<a href=\"/cdn-cgi/l/email-protection#5a3e3f\">Protected</a>\n"
          "<a href=\"/img/photo.JPG\">Photo</a>\n"
          "<a href=\"/media/clip.mp4\">Clip</a>\n"
          "<a href=\"/files/archive.zip\">Archive</a>\n"
          "<a href=\"/fonts/brand.woff2\">Font</a>\n"
          "<a href=\"/docs/sheet.css?v=3\">Styles</a></p>\n"
          "<p>Ask <a href=\"mailto:desk@linkmaze.test\">desk@linkmaze.test</a>.</p>\n"
          "<script src=\"/js/app.js\"></script>\n",
          "<link rel=\"stylesheet\" href=\"/css/site.css\">\n");
  // From /section/, "../two.html" gives /two.html; a resolver that drops the dots asks for
  // /section/two.html, which is a decoy below.
  s.Found("/section/one.html", "One", "xia@linkmaze.test",
          "<p><a href=\"../two.html\">Two, one folder up</a></p>\n");
  s.Found("/two.html", "Two", "yul@linkmaze.test", "<p>Up here.</p>\n");
  s.Found("/proto.html", "Protocol-relative", "zac@linkmaze.test", "<p>Same scheme.</p>\n");
  s.Found("/find?q=roses&page=2", "Search", "abe@linkmaze.test", "<p>Roses, page 2.</p>\n");
  s.Found("/frag.html", "Fragment", "bea@linkmaze.test", "<p>Anchored.</p>\n");
  s.Found("/multi-line.html", "Across lines", "cid@linkmaze.test", "<p>Long tag.</p>\n");
  // Added by hand because Found() records only the address in the page's "Write to" line. This one
  // stands in the home page's mailto links and text, and is listed once although it occurs several
  // times.
  e.addresses.append("desk@linkmaze.test");
  // Only the query route exists: a link that lost its query finds nothing.
  s.NeverPage("/find", "Search without words", "noquery@linkmaze.test");
  s.NeverPage("/section/two.html", "Two, resolved wrongly", "nodots@linkmaze.test");
  // The link carries a fragment, which is never sent to a server, so the route has none. The body
  // is a proper HTML page, so a crawler that fetched it would pick up the address.
  s.Never("/cdn-cgi/l/email-protection", "text/html",
          Html("Email protection", "cdn@linkmaze.test", {}), "cdn@linkmaze.test");
  // The extension is in capitals: a check for page files must ignore case, while the path keeps
  // its own.
  s.Never("/img/photo.JPG", "image/jpeg", "\xff\xd8 img@linkmaze.test", "img@linkmaze.test");
  s.Never("/media/clip.mp4", "video/mp4", "ftypmp42 mp4@linkmaze.test", "mp4@linkmaze.test");
  s.Never("/files/archive.zip", "application/zip", "PK\x03\x04 zip@linkmaze.test",
          "zip@linkmaze.test");
  s.Never("/fonts/brand.woff2", "font/woff2", "wOF2 font@linkmaze.test", "font@linkmaze.test");
  // The address ends in "?v=3", so the extension has to be looked for before the query.
  s.Never("/docs/sheet.css?v=3", "text/css", "/* sheet@linkmaze.test */\n", "sheet@linkmaze.test");
  // This style sheet and the script below are named by <link> and <script> tags, whereas the files
  // above are targets of ordinary <a> links.
  s.Never("/css/site.css", "text/css", "/* site@linkmaze.test */\n", "site@linkmaze.test");
  s.Never("/js/app.js", "application/javascript", "// app@linkmaze.test\n", "app@linkmaze.test");
}

void PlainOld(FixtureWeb& web, TodaySite& e) {
  e.host = "www.plainold.test";
  e.start = "www.plainold.test";
  // Set by hand because the default for a bare host would be an https address, which this
  // http-only host does not serve.
  e.link = "http://www.plainold.test/";
  e.exercises = "http only: a typed bare host tried over https is refused and falls back to http";
  web.SetSchemes(e.host, Schemes::kHttpOnly);
  Site s(web, e);
  s.Found("/", "Plain old", "yan@plainold.test", "<p><a href=\"about.html\">About</a></p>\n");
  s.Found("/about.html", "About", "zoe@plainold.test", "<p>Since 1999.</p>\n");
}

// Takes the whole list because it adds one site per table row. Each site has an open home page
// behind a difficult robots.txt, so finding that page's address shows that the file was handled
// rightly.
void RobotsTrouble(FixtureWeb& web, QList<TodaySite>& sites) {
  struct Trouble {
    const char* name;
    const char* address;
    const char* exercises;
    Route robots;
  };
  Route huge;
  huge.content_type = "text/plain";
  huge.body = "User-agent: *\n";
  // None of these rules matches "/", so the home page stays allowed for a reader that stops early.
  huge.fill = "Disallow: /nothing-{n}/\n";
  huge.tail = "Disallow: /\n";  // only a reader that goes far past 500 KiB sees it
  // 1,073,741,824 bytes, some 2,097 times the 512,000 bytes (500 KiB) a crawler should read.
  huge.generated_bytes = qint64{1} << 30;
  Route binary;
  binary.content_type = "application/octet-stream";
  // 167 is odd, so each run of 256 steps gives every byte value once, zero and line ends included;
  // 4096 bytes are 16 such runs. Neighbouring bytes always differ by 167 modulo 256 (13, 180, 91,
  // ...), so a word like "Disallow" cannot appear, and the content is the same on every run.
  for (int i = 0; i < 4096; ++i) binary.body.append(static_cast<char>((i * 167 + 13) % 256));
  Route lines;
  lines.content_type = "text/plain";
  lines.body = "User-agent: *\n";
  // These rules cover only paths that begin with "/a", so "/" stays open however many of them are
  // read.
  lines.fill = "Disallow: /a{n}\n";
  lines.fill_repeats = 1000000;
  Route loop;
  loop.redirect_to = "/robots-again.txt";

  const QList<Trouble> troubles = {
      {"hugerobots", "ada@hugerobots.test",
       "a 1 GB robots.txt: read at most 500 KiB of it, so its last line never counts", huge},
      {"binaryrobots", "bo@binaryrobots.test", "a robots.txt of binary bytes: no rules", binary},
      {"longrobots", "cy@longrobots.test", "a robots.txt of a million lines", lines},
      {"looprobots", "dee@looprobots.test",
       "robots.txt redirects in a loop: past five redirects it is unavailable, so everything "
       "is allowed",
       loop},
  };
  for (const Trouble& t : troubles) {
    // The next emplace_back may move the list's storage, so this reference and the Site built on
    // it are used within one pass only.
    TodaySite& e = sites.emplace_back();
    e.host = "www." + QString::fromLatin1(t.name) + ".test";
    e.start = "https://" + e.host + "/";
    e.exercises = QString::fromLatin1(t.exercises);
    Site s(web, e);
    s.Set("/robots.txt", t.robots);
    s.Found("/", t.name, t.address, "<p>Robots trouble, but this page is open.</p>\n");
  }
  // The way back: /robots.txt leads to /robots-again.txt and that leads here again. Only this site
  // needs it, so it stays out of the table, and the host below must match the name in the table's
  // row.
  Route back;
  back.redirect_to = "/robots.txt";
  web.SetRoute("www.looprobots.test", "/robots-again.txt", back);
}

}  // namespace

QStringList TodayExpectations::Hosts() const {
  QStringList out;
  for (const TodaySite& site : sites) out.append(site.host);
  return out;
}

// Joins the lists as they are, without sorting or removing duplicates.
QStringList TodayExpectations::Addresses() const {
  QStringList out;
  for (const TodaySite& site : sites) out += site.addresses;
  return out;
}

QStringList TodayExpectations::AbsentAddresses() const {
  QStringList out;
  for (const TodaySite& site : sites) out += site.absent_addresses;
  return out;
}

QStringList TodayExpectations::NeverRequested() const {
  QStringList out;
  for (const TodaySite& site : sites) out += site.never_requested;
  return out;
}

QStringList TodayExpectations::DisallowedAsLogged() const {
  QStringList out;
  for (const TodaySite& site : sites) out += site.disallowed_as_logged;
  return out;
}

const TodaySite* TodayExpectations::Site(const QString& host) const {
  for (const TodaySite& site : sites) {
    if (site.host.compare(host, Qt::CaseInsensitive) == 0) return &site;
  }
  return nullptr;
}

TodayExpectations InstallTodayWeb(FixtureWeb& web) {
  TodayExpectations expected;
  // This order is the order of `sites`, and so of the joined lists and the search results; the
  // robots.txt sites follow at the end.
  for (void (*install)(FixtureWeb&, TodaySite&) :
       {HttpsNow, NowSecure, ApexOnly, BaseHref, RobotsRules, Robots503, SlowDown, BadCert,
        LinkMaze, PlainOld}) {
    // The site is created in the list and filled in place. Each installer is done with its
    // reference before the next emplace_back can move the elements.
    install(web, expected.sites.emplace_back());
  }
  RobotsTrouble(web, expected.sites);

  QStringList links;
  for (TodaySite& site : expected.sites) {
    if (site.link.isEmpty())
      site.link = site.start.contains("://") ? site.start : "https://" + site.start + "/";
    links.append(site.link);
  }
  // Sites whose crawl must fail are listed too, so a crawl that starts from the search meets them
  // among the others.
  web.SetSearchResults(expected.search_words, {links});
  return expected;
}

}  // namespace tolvane::fixture
