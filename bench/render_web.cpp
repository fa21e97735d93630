// render_web: the mixed local test web of the rendering benchmark (bench/render.sh). N sites
// of K pages; site 0's home page links to every other home page, every home page to its own
// pages. One page in ten (p5, p15, ...) writes its address with a script that puts it together
// from pieces, so only a browser sees it; every other page holds its address in plain text and
// a small script that holds none, as most pages of today's web do.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "tests/fixtureweb/fixture_web.h"

namespace {

QString Host(int site) { return QString("www.site%1.test").arg(site); }

QByteArray Head(const QByteArray& title) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><script>window.dataLayer = window.dataLayer || [];</script></head><body>\n"
         "<p>Flowers, gardens and the people who grow them: we answer every message within a "
         "day, usually within the hour, and deliver across the valley every morning.</p>\n";
}

QByteArray HomePage(int site, int sites, int pages) {
  QByteArray html = Head("Site " + QByteArray::number(site)) + "<p>Write to home@" +
                    Host(site).toLatin1() + "</p>\n";
  for (int p = 1; p < pages; ++p) {
    html +=
        "<a href=\"/p" + QByteArray::number(p) + ".html\">page " + QByteArray::number(p) + "</a>\n";
  }
  if (site == 0) {
    for (int other = 1; other < sites; ++other) {
      html += "<a href=\"http://" + Host(other).toLatin1() + "/\">site " +
              QByteArray::number(other) + "</a>\n";
    }
  }
  return html + "</body></html>\n";
}

QByteArray SubPage(int site, int page) {
  const QByteArray user = "p" + QByteArray::number(page);
  const QByteArray host = Host(site).toLatin1();
  QByteArray html = Head("Page " + QByteArray::number(page));
  if (page % 10 == 5) {
    html +=
        "<p>Questions: <span id=\"m\"></span></p>\n<script>document.getElementById('m')"
        ".textContent = '" +
        user + "' + '@' + '" + host + "';</script>\n";
  } else {
    html += "<p>Questions: " + user + "@" + host + "</p>\n";
  }
  return html + "<a href=\"/\">home</a>\n</body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("The mixed local test web of the rendering benchmark.");
  parser.addHelpOption();
  const QCommandLineOption sites_option("sites", "Number of sites.", "N", "10");
  const QCommandLineOption pages_option("pages", "Pages per site, home page included.", "K", "20");
  const QCommandLineOption latency_option("latency", "Delay of every answer.", "MS", "20");
  parser.addOptions({sites_option, pages_option, latency_option});
  parser.process(app);
  const int sites = parser.value(sites_option).toInt();
  const int pages = parser.value(pages_option).toInt();
  if (sites < 1 || pages < 1) {
    std::fprintf(stderr, "render_web: --sites and --pages want numbers above 0\n");
    return 2;
  }
  tolvane::fixture::FixtureWeb web;
  web.SetBaseLatency(parser.value(latency_option).toInt());
  for (int site = 0; site < sites; ++site) {
    web.AddPage(Host(site), "/", HomePage(site, sites, pages));
    for (int p = 1; p < pages; ++p) {
      web.AddPage(Host(site), QString("/p%1.html").arg(p), SubPage(site, p));
    }
  }
  if (!web.Start()) {
    std::fprintf(stderr, "render_web: cannot listen\n");
    return 1;
  }
  std::printf("%s\n", web.ProxyAddress().toLatin1().constData());
  std::fflush(stdout);
  return app.exec();
}
