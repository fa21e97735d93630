// crawl_web: the local test web for the crawl comparison. N sites of K pages each; site 0's
// home page links to every other home page, every home page links to its own K - 1 pages, and
// every such page links only back to its home page. So a crawler that follows same-site links
// one level deep from each home page (ours) and a recursive crawler that follows everything
// (wget) ask for exactly the same N * K addresses. Every page holds one address of its own.
// With --in-flight FILE it keeps in FILE the most requests one host had in flight at once;
// deleting FILE starts a new count (the file comes back within 100 ms, holding 0).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "tests/fixtureweb/fixture_web.h"

namespace {

QString Host(int site) { return QString("www.site%1.test").arg(site); }

QByteArray HomePage(int site, int sites, int pages) {
  QByteArray html = "<html><head><title>Site " + QByteArray::number(site) +
                    "</title></head><body>\n<p>Write to <a href=\"mailto:home@" +
                    Host(site).toLatin1() + "\">home@" + Host(site).toLatin1() + "</a></p>\n";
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
  const QByteArray address = "p" + QByteArray::number(page) + "@" + Host(site).toLatin1();
  return "<html><head><title>Page " + QByteArray::number(page) +
         "</title></head><body>\n<p>Some text about flowers and gardens, then " + address +
         " for questions.</p>\n<a href=\"/\">home</a>\n</body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("The local test web of the crawl comparison.");
  parser.addHelpOption();
  const QCommandLineOption sites_option("sites", "Number of sites.", "N", "100");
  const QCommandLineOption pages_option("pages", "Pages per site, home page included.", "K", "20");
  const QCommandLineOption latency_option("latency", "Delay of every answer.", "MS", "50");
  const QCommandLineOption port_option("port", "Port (default: any free one).", "N", "0");
  const QCommandLineOption in_flight_option(
      "in-flight", "Keep the most requests one host had in flight at once in FILE.", "FILE");
  parser.addOptions({sites_option, pages_option, latency_option, port_option, in_flight_option});
  parser.process(app);
  const int sites = parser.value(sites_option).toInt();
  const int pages = parser.value(pages_option).toInt();
  if (sites < 1 || pages < 1) {
    std::fprintf(stderr, "crawl_web: --sites and --pages want numbers above 0\n");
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
  if (!web.Start(static_cast<quint16>(parser.value(port_option).toUInt()))) {
    std::fprintf(stderr, "crawl_web: cannot listen\n");
    return 1;
  }
  QTimer in_flight_timer;
  if (parser.isSet(in_flight_option)) {
    const QString path = parser.value(in_flight_option);
    QObject::connect(&in_flight_timer, &QTimer::timeout, &web, [&web, path, sites] {
      if (!QFile::exists(path)) web.ResetMaxInFlight();
      int most = 0;
      for (int site = 0; site < sites; ++site) most = std::max(most, web.MaxInFlight(Host(site)));
      QFile file(path);
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QByteArray::number(most) + '\n');
      }
    });
    in_flight_timer.start(100);
  }
  std::printf("%s\n", web.ProxyAddress().toLatin1().constData());
  std::fflush(stdout);
  return app.exec();
}
