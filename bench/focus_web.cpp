// focus_web: the generated web of bench/focus.sh (tests/fixtureweb/focus_web.h) as a program.
// Prints the proxy address and the test authority's file on its first two lines, writes what
// each site holds to --expect FILE (JSON Lines) and appends every request it answers to
// --log FILE as it arrives ("GET https://host/path"), robots.txt and site maps included.
#include "tests/fixtureweb/focus_web.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "tests/fixtureweb/fixture_web.h"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  using namespace tolvane::fixture;
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption sites_option("sites", "Sites to make.", "N", "60");
  const QCommandLineOption seed_option("seed", "Seed of the generator.", "N", "24");
  const QCommandLineOption expect_option("expect", "Where the sites' expectations go.", "FILE");
  const QCommandLineOption log_option("log", "Where the requests go.", "FILE");
  parser.addOptions({sites_option, seed_option, expect_option, log_option});
  parser.process(app);

  FixtureWeb web;
  FocusWebOptions options;
  options.sites = parser.value(sites_option).toInt();
  options.seed = parser.value(seed_option).toUInt();
  const QList<FocusSite> sites = InstallFocusWeb(web, options);
  QFile expect(parser.value(expect_option));
  if (!expect.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  for (const FocusSite& site : sites) {
    QJsonObject line{{"host", site.host},
                     {"start", site.start},
                     {"language", site.language},
                     {"shape", site.shape},
                     {"placement", PlacementName(site.placement)},
                     {"pages", site.pages},
                     {"trap", site.trap},
                     {"sitemap", site.sitemap},
                     {"contact", QJsonArray::fromStringList(site.contact_addresses)},
                     {"other", QJsonArray::fromStringList(site.other_addresses)}};
    expect.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
  }
  expect.close();
  const QString ca = web.CaCertificatePath();
  if (ca.isEmpty() || !web.Start()) return 1;
  QFile log(parser.value(log_option));
  if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  qsizetype written = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QStringList lines = web.RequestLog();
    for (; written < lines.size(); ++written) log.write(lines[written].toUtf8() + "\n");
    log.flush();
    // Stopping through the event loop removes the test authority's folder and its keys.
    if (stop_requested) QCoreApplication::quit();
  });
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  poll.start(100);
  std::printf("%s\n%s\n", web.ProxyAddress().toLatin1().constData(), ca.toLocal8Bit().constData());
  std::fflush(stdout);
  return app.exec();
}
