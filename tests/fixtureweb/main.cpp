// tolvane-fixtureweb: the local test web as a program of its own, for trying the crawler
// without the internet and for benchmarks that run other crawlers against the same pages.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "tests/fixtureweb/fixture_web.h"
#include "tests/fixtureweb/hostile_corner.h"
#include "tests/fixtureweb/sample_web.h"

int main(int argc, char** argv) {
  using namespace tolvane::fixture;
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("tolvane-fixtureweb");

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Serves a made-up web on 127.0.0.1, as a web server and as an HTTP proxy.\n"
      "Without --sample or --hostile it serves the sample web.");
  parser.addHelpOption();
  const QCommandLineOption port_option("port", "Listen on this port (default: any free one).", "N",
                                       "0");
  const QCommandLineOption sample_option("sample", "Serve the bundled sample web.");
  const QCommandLineOption hostile_option(
      "hostile", "Serve the hostile corner on www.hostile.test (100 MB bodies, a gzip bomb, ...).");
  const QCommandLineOption latency_option("latency", "Delay every answer by this much.", "MS", "0");
  parser.addOptions({port_option, sample_option, hostile_option, latency_option});
  parser.process(app);

  bool ok = false;
  const uint port = parser.value(port_option).toUInt(&ok);
  if (!ok || port > 65535) {
    std::fprintf(stderr, "tolvane-fixtureweb: --port wants a number from 0 to 65535\n");
    return 2;
  }
  const int latency = parser.value(latency_option).toInt(&ok);
  if (!ok || latency < 0) {
    std::fprintf(stderr, "tolvane-fixtureweb: --latency wants milliseconds, 0 or more\n");
    return 2;
  }

  FixtureWeb web;
  web.SetBaseLatency(latency);
  const bool hostile = parser.isSet(hostile_option);
  const bool sample = parser.isSet(sample_option) || !hostile;
  QStringList hosts;
  if (sample) hosts = AddSampleWeb(web);
  if (hostile) {
    AddHostileCorner(web, "www.hostile.test");
    hosts.append("www.hostile.test");
  }
  if (!web.Start(static_cast<quint16>(port))) {
    std::fprintf(stderr, "tolvane-fixtureweb: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }

  const QByteArray proxy = web.ProxyAddress().toLatin1();
  std::printf("tolvane-fixtureweb listening on %s\n", proxy.constData());
  std::printf("Hosts: %s, %s (search engine)\n", hosts.join(", ").toLatin1().constData(),
              FixtureWeb::kSearchHost);
  std::printf(
      "\nPoint the program at it (key Software\\Tolvane\\Advanced):\n"
      "  Proxy      = %s\n"
      "  SearchBase = http://search.test\n"
      "then crawl %s.\n"
      "Any other client works the same way, e.g.\n"
      "  curl -x %s %s\n"
      "Nothing is ever forwarded beyond this machine. Ctrl+C stops the server.\n",
      proxy.constData(),
      sample ? "the keyword \"flowers\" or the address http://www.flowers.test/"
             : "the address http://www.hostile.test/",
      proxy.constData(), sample ? "http://www.flowers.test/" : "http://www.hostile.test/");
  std::fflush(stdout);
  return app.exec();
}
