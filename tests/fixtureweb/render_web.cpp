/*
 * Builds a small scripted site in which some addresses stand in the served markup and others come
 * into being only when a script runs. Each page is recorded with its body, a flag, the addresses
 * in its markup, those a script adds and a short description. Scripts, data and popup targets get
 * routes of their own and are not listed as pages. Two further lists name what must not turn up:
 * addresses a crawl should not report and requests that should not be made. The recorded pages are
 * published in a loop near the end, followed by the index that links them.
 */
#include "tests/fixtureweb/render_web.h"

#include <utility>

namespace tolvane::fixture {

namespace {

constexpr const char* kHost = "www.scripted.test";

// A page with enough ordinary text that it never looks like an empty application shell.
QByteArray Page(const QByteArray& title, const QByteArray& body, const QByteArray& head = {}) {
  // The title goes into both the title element and the heading. Title and body are inserted as raw
  // markup, which the script-bearing bodies below rely on.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title>" +
         head + "</head>\n<body>\n<h1>" + title +
         "</h1>\n<p>We grow, cut and deliver flowers across the valley every morning of the "
         "week. Our growers pick at dawn, our drivers leave at seven, and whatever is left by "
         "noon goes to the hospital and the two schools down the road. Ask us about weddings, "
         "subscriptions for offices and the seasonal bouquets we make with the farm next "
         "door; we answer every message within a day, usually within the hour.</p>\n" +
         body + "\n</body></html>\n";
}

// For answers that need a content type of their own, such as scripts, JSON and robots.txt; HTML
// pages go through AddPage instead.
void Add(FixtureWeb& web, const QString& path, const QByteArray& content_type,
         const QByteArray& body) {
  Route route;
  route.content_type = content_type;
  route.body = body;
  web.SetRoute(kHost, path, std::move(route));
}

}  // namespace

// Joins the lists in page order, so the index's address comes first, because the index is
// prepended. Duplicates would be kept.
QStringList ScriptedSite::StaticAddresses() const {
  QStringList out;
  for (const ScriptedPage& page : pages) out += page.static_addresses;
  return out;
}

// Holds just what scripts add. Addresses already in the markup are not repeated, so the full
// expectation for a rendering crawl is this list together with StaticAddresses().
QStringList ScriptedSite::RenderedAddresses() const {
  QStringList out;
  for (const ScriptedPage& page : pages) out += page.rendered_addresses;
  return out;
}

ScriptedSite InstallScriptedWeb(FixtureWeb& web) {
  ScriptedSite site;
  site.host = kHost;
  site.start = "http://www.scripted.test/";
  auto logged = [](const char* path) { return QString("GET http://") + kHost + path; };

  // A reference, so what is appended here ends up in the returned site.
  QList<ScriptedPage>& pages = site.pages;
  pages.append({"/plain.html",
                Page("Plain",
                     "<p>Write to plain@scripted.test</p>\n"
                     "<script>window.dataLayer = window.dataLayer || [];"
                     "dataLayer.push({page: 'plain'});</script>"),
                false,
                {"plain@scripted.test"},
                {},
                "a static page with a script that holds no address"});
  // Written out by hand instead of through Page(), whose paragraph of ordinary text would keep
  // this from being an empty shell.
  pages.append({"/spa.html",
                "<!DOCTYPE html>\n<html><head><title>Flowers</title>"
                "<script src=\"/app.js\" defer></script></head>\n"
                "<body><div id=\"root\"></div></body></html>\n",
                true,
                {},
                {"spa@scripted.test"},
                "an application shell rendered on the client"});
  // The name is joined from single letters and the "@" is added separately, so a search of the
  // script's source does not find the whole address. The markup appears only after
  // DOMContentLoaded, when the root element exists.
  Add(web, "/app.js", "application/javascript",
      "document.addEventListener('DOMContentLoaded', function () {\n"
      "  var who = ['s', 'p', 'a'].join('');\n"
      "  document.getElementById('root').innerHTML =\n"
      "      '<section><h2>Contact</h2><p>Mail ' + who + '@' + 'scripted.test</p></section>';\n"
      "});\n");
  // fromCharCode(64) yields "@", and the user and domain come from the JSON below. Neither
  // response holds the complete address: "api", "@" and "scripted.test" meet only in the running
  // page.
  pages.append({"/fetch.html",
                Page("Team",
                     "<p id=\"contact\">Loading the contact details...</p>\n"
                     "<script>fetch('/api/contact.json').then(function (r) {"
                     " return r.json(); }).then(function (d) {"
                     " document.getElementById('contact').textContent = 'Mail ' +"
                     " d.user + String.fromCharCode(64) + d.domain; });</script>"),
                true,
                {},
                {"api@scripted.test"},
                "a fetch() of a JSON contact endpoint"});
  Add(web, "/api/contact.json", "application/json",
      "{\"user\": \"api\", \"domain\": \"scripted.test\"}");
  // The part before the "@" is encoded and joined to the domain at run time, so the address is
  // expected among the rendered ones and not in the markup.
  pages.append({"/assembled.html",
                Page("Shop",
                     "<p>Orders: <span id=\"m\"></span></p>\n"
                     "<script>var u = atob('b3JkZXJz'), d = 'scripted.test';"
                     " document.getElementById('m').textContent = u + '@' + d;</script>"),
                true,
                {},
                {"orders@scripted.test"},
                "an address assembled by a script"});
  pages.append({"/noscript.html",
                Page("About",
                     "<noscript>Please enable JavaScript to see how to reach us."
                     "</noscript>\n<p id=\"x\"></p>\n<script>"
                     "document.getElementById('x').textContent = "
                     "[atob('aGVsbG8='), 'scripted.test'].join(String.fromCharCode(64));"
                     "</script>"),
                true,
                {},
                {"hello@scripted.test"},
                "a <noscript> that asks for JavaScript"});
  // A script tag without async or defer holds up the parser, so the page cannot finish loading
  // while /stall.js is outstanding. The address stands before it in the markup and is listed as
  // static, so it must be found even though rendering never completes.
  pages.append({"/never.html",
                Page("Slow",
                     "<p>Write to slow@scripted.test</p>\n"
                     "<noscript>This page needs JavaScript.</noscript>\n"
                     "<script src=\"/stall.js\"></script>"),
                true,
                {"slow@scripted.test"},
                {},
                "a page that never finishes loading"});
  {
    Route stall;
    stall.stall = true;
    web.SetRoute(kHost, "/stall.js", std::move(stall));
  }
  // The loop never gives the page's thread back, so a renderer has to end it from outside. As with
  // the slow page, the address is in the markup and must survive the failed rendering.
  pages.append({"/loop.html",
                Page("Busy",
                     "<p>Write to busy@scripted.test</p>\n"
                     "<noscript>Turn on JavaScript.</noscript>\n"
                     "<script>for (;;) {}</script>"),
                true,
                {"busy@scripted.test"},
                {},
                "a page whose script loops forever"});
  // The script writes the address in the same run as the popup and the download click, while
  // leaving the page waits for a 10 ms timer. The address is therefore in the document before the
  // navigation starts.
  pages.append({"/popups.html",
                Page("Offers",
                     "<p id=\"p\"></p>\n<script>"
                     "window.open('/popup.html');"
                     "var a = document.createElement('a'); a.href = '/catalogue.zip';"
                     " a.download = 'catalogue.zip'; document.body.appendChild(a);"
                     " a.click();"
                     "document.getElementById('p').textContent = atob('b2ZmZXJz') + '@' +"
                     " 'scripted.test';"
                     "setTimeout(function () { location.href = '/away.html'; }, 10);"
                     "</script>"),
                true,
                {},
                {"offers@scripted.test"},
                "a page that opens popups, starts a download and navigates away"});
  // The three targets really exist and carry addresses, so a renderer that follows any of them
  // gives itself away twice: by the request and by the address found.
  web.AddPage(kHost, "/popup.html", Page("Popup", "<p>popup@scripted.test</p>"));
  // The space after \x04 is needed: a hex escape takes in as many hex digits as follow, so
  // "\x04catalogue" would swallow the "ca".
  Add(web, "/catalogue.zip", "application/zip", "PK\x03\x04 catalogue@scripted.test");
  web.AddPage(kHost, "/away.html", Page("Away", "<p>away@scripted.test</p>"));
  site.absent_addresses += {"popup@scripted.test", "catalogue@scripted.test", "away@scripted.test"};
  site.never_requested += {logged("/popup.html"), logged("/catalogue.zip"), logged("/away.html")};

  // Both address lists are empty because the only address sits behind a path that robots.txt
  // closes. A renderer that applies the rules to a script's requests too leaves the page at
  // "Loading...".
  pages.append({"/robots-data.html",
                Page("Private",
                     "<p id=\"r\">Loading...</p>\n"
                     "<script>fetch('/private/contact.json').then(function (r) {"
                     " return r.json(); }).then(function (d) {"
                     " document.getElementById('r').textContent = d.mail; });</script>"),
                true,
                {},
                {},
                "a script whose data source robots.txt disallows"});
  // The route answers normally, so it is the client's obedience that keeps secret@ out of the
  // results, not a missing file.
  Add(web, "/private/contact.json", "application/json", "{\"mail\": \"secret@scripted.test\"}");
  site.absent_addresses += "secret@scripted.test";
  site.never_requested += logged("/private/contact.json");
  Add(web, "/robots.txt", "text/plain", "User-agent: *\nDisallow: /private/\n");

  // Must run after the last page is appended and before the index joins the list, or the index
  // would link to itself. The popup and away pages are not in the list, so the index offers no
  // link to them.
  QByteArray index = "<ul>\n";
  for (const ScriptedPage& page : pages) {
    index += "<li><a href=\"" + page.path.toLatin1() + "\">" + page.path.toLatin1() + "</a></li>\n";
    web.AddPage(kHost, page.path, page.body);
  }
  index += "</ul>\n<p>Write to info@scripted.test</p>";
  // Prepended so that the start page leads the list; the front() call below depends on that.
  pages.prepend(
      {"/", Page("Flowers of the valley", index), false, {"info@scripted.test"}, {}, "the index"});
  web.AddPage(kHost, "/", pages.front().body);
  return site;
}

}  // namespace tolvane::fixture
