// tolvane-fixtureweb: the local test web as a program of its own, for trying the crawler
// without the internet and for benchmarks that run other crawlers against the same pages.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "tests/fixtureweb/fixture_web.h"
#include "tests/fixtureweb/hostile_corner.h"
#include "tests/fixtureweb/render_web.h"
#include "tests/fixtureweb/sample_web.h"
#include "tests/fixtureweb/today_hostile_corner.h"
#include "tests/fixtureweb/today_web.h"

namespace {

// This type is the one the standard lets a signal handler write, and volatile makes the timer's
// check read it afresh each time.
volatile std::sig_atomic_t stop_requested = 0;

void RequestStop(int) { stop_requested = 1; }

}  // namespace

// Options are checked first, then the chosen sites are installed, and only then does the server
// start and print how to use it. Returns 2 for a bad option value, 1 when the port cannot be
// opened, and otherwise the event loop's exit code.
int main(int argc, char** argv) {
  using namespace tolvane::fixture;
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("tolvane-fixtureweb");

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Serves a made-up web on 127.0.0.1, as a web server and as an HTTP proxy (https\n"
      "through CONNECT, with a test authority made at start).\n"
      "Without --sample, --hostile, --today or --today-hostile it serves the sample web.");
  parser.addHelpOption();
  const QCommandLineOption port_option("port", "Listen on this port (default: any free one).", "N",
                                       "0");
  const QCommandLineOption sample_option("sample", "Serve the bundled sample web.");
  const QCommandLineOption hostile_option(
      "hostile", "Serve the hostile corner on www.hostile.test (100 MB bodies, a gzip bomb, ...).");
  const QCommandLineOption latency_option("latency", "Delay every answer by this much.", "MS", "0");
  const QCommandLineOption today_option(
      "today", "Serve today's web: https sites, robots.txt, redirects, 429s, a bad certificate.");
  const QCommandLineOption today_hostile_option(
      "today-hostile",
      "Serve today's hostile corner from https://www.keep.test/ (429s and 503s, robots.txt "
      "traps, a gzip bomb, endless bodies, ...).");
  parser.addOptions({port_option, sample_option, hostile_option, today_option, today_hostile_option,
                     latency_option});
  // Handles --help and unknown options itself by printing a message and ending the process, so the
  // code below sees only options that parsed.
  parser.process(app);

  // toUInt clears `ok` for text, an empty value or a negative number. The upper bound protects the
  // cast to quint16 further down, where 70000 would turn into 4464.
  bool ok = false;
  const uint port = parser.value(port_option).toUInt(&ok);
  if (!ok || port > 65535) {
    std::fprintf(stderr, "tolvane-fixtureweb: --port wants a number from 0 to 65535\n");
    return 2;
  }
  // `ok` is used again and toInt overwrites it. Unlike toUInt, toInt accepts a minus sign, so
  // negative values need their own check.
  const int latency = parser.value(latency_option).toInt(&ok);
  if (!ok || latency < 0) {
    std::fprintf(stderr, "tolvane-fixtureweb: --latency wants milliseconds, 0 or more\n");
    return 2;
  }

  FixtureWeb web;
  web.SetBaseLatency(latency);
  const bool hostile = parser.isSet(hostile_option);
  const bool today = parser.isSet(today_option);
  const bool today_hostile = parser.isSet(today_hostile_option);
  // The sample web is the fallback when no other web is chosen. With --hostile alone it stays out;
  // --sample --hostile serves both.
  const bool sample = parser.isSet(sample_option) || (!hostile && !today && !today_hostile);
  QStringList hosts;
  if (sample) hosts = AddSampleWeb(web);
  if (hostile) {
    AddHostileCorner(web, "www.hostile.test");
    hosts.append("www.hostile.test");
  }
  // Declared outside the `if` because the site list is printed from it near the end, after the
  // server has started.
  TodayExpectations today_sites;
  if (today) {
    today_sites = InstallTodayWeb(web);
    hosts += today_sites.Hosts();
  }
  if (today_hostile) hosts += InstallTodayHostileCorner(web).hosts;
  if (today) hosts += InstallScriptedWeb(web).host;  // http://www.scripted.test/, for --render
  // An empty path means there is no test authority. That is reported but does not stop the
  // program, which goes on to open its port.
  const QString ca = web.CaCertificatePath();
  if (ca.isEmpty()) {
    std::fprintf(stderr, "tolvane-fixtureweb: no https: %s\n",
                 web.CertificateError().toLocal8Bit().constData());
  }
  if (!web.Start(static_cast<quint16>(port))) {
    std::fprintf(stderr, "tolvane-fixtureweb: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }

  // Kept in a named variable because the printf calls below use its constData() pointer, which
  // would dangle if taken from a temporary that had already gone.
  const QByteArray proxy = web.ProxyAddress().toLatin1();
  std::printf("tolvane-fixtureweb listening on %s\n", proxy.constData());
  std::printf("Hosts: %s, %s (search engine)\n", hosts.join(", ").toLatin1().constData(),
              FixtureWeb::kSearchHost);
  const QByteArray ca_path = ca.toLocal8Bit();
  // When several webs are served, the first match in the order sample, today, hostile picks the
  // hint. The chain for `example` below must keep the same order, or the two would name different
  // sites.
  const char* crawl = sample    ? "the keyword \"flowers\" or the address http://www.flowers.test/"
                      : today   ? "the keyword \"today web\" or an address such as "
                                  "https://www.httpsnow.test/"
                      : hostile ? "the address http://www.hostile.test/"
                                : "the address https://www.keep.test/ on today's web";
  const char* example = sample    ? "http://www.flowers.test/"
                        : today   ? "https://www.httpsnow.test/"
                        : hostile ? "http://www.hostile.test/"
                                  : "https://www.keep.test/";
  // The seven %s take their arguments strictly in order, and the certificate path and the proxy
  // address each appear more than once, so a change to the text has to be matched in the argument
  // list.
  std::printf(
      "Test authority (trust it for https): %s\n"
      "\nPoint the program at it (key Software\\Tolvane\\Advanced):\n"
      "  Proxy               = %s\n"
      "  SearchBase          = http://search.test\n"
      "  TrustedCertificates = %s\n"
      "then crawl %s.\n"
      "Any other client works the same way, e.g.\n"
      "  curl -x %s --cacert %s %s\n"
      "The authority is made for this run and removed when the server stops.\n"
      "Nothing is ever forwarded beyond this machine. Ctrl+C stops the server.\n",
      ca_path.constData(), proxy.constData(), ca_path.constData(), crawl, proxy.constData(),
      ca_path.constData(), example);
  if (today) {
    std::printf("\nToday's sites (start address: what it exercises):\n");
    for (const TodaySite& site : today_sites.sites) {
      std::printf("  %s: %s\n", site.start.toUtf8().constData(),
                  site.exercises.toUtf8().constData());
    }
  }
  // Output to a pipe or file is usually held in a buffer, and exec() below blocks until the stop.
  // Without the flush, a script waiting for the address would see nothing.
  std::fflush(stdout);
  // Ctrl+C ends the event loop rather than the process, so the server stops in order and the
  // test authority's folder, private keys included, is removed. Only a flag is safe to touch
  // in a signal handler; a timer looks at it.
  std::signal(SIGINT, RequestStop);
  // Handled like Ctrl+C, so a plain `kill` also leads to the orderly stop.
  std::signal(SIGTERM, RequestStop);
  QTimer stop_check;
  // Runs in the event loop, not in the handler, so calling into Qt is allowed here. quit() makes
  // exec() return, and leaving main then destroys `web` before `app`.
  QObject::connect(&stop_check, &QTimer::timeout, &app, [] {
    if (stop_requested) QCoreApplication::quit();
  });
  // A stop request is noticed within about 200 ms.
  stop_check.start(200);
  return app.exec();
}
