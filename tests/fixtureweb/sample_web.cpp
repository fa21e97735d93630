#include "tests/fixtureweb/sample_web.h"

#include <QDirIterator>
#include <QFile>

namespace tolvane::fixture {

namespace {

constexpr QLatin1StringView kRoot(":/sample/");

QByteArray ContentType(const QString& path) {
  if (path.endsWith(".gif")) return "image/gif";
  if (path.endsWith(".txt")) return "text/plain";
  return "text/html";
}

}  // namespace

QStringList AddSampleWeb(FixtureWeb& web) {
  QStringList hosts;
  QDirIterator it(QString(kRoot), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString relative = file.mid(kRoot.size());  // host/path
    const qsizetype slash = relative.indexOf('/');
    const QString host = relative.left(slash);
    const QString path = relative.mid(slash);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) continue;
    Route route;
    route.body = in.readAll();
    route.content_type = ContentType(path);
    web.SetRoute(host, path, std::move(route));
    if (!hosts.contains(host)) hosts.append(host);
  }
  hosts.sort();

  // Page by page, in the order a search engine would rank them. Some results repeat a site
  // or point into it, one is the engine's own page, and the last "flowers" page brings no
  // new site, so paging ends there.
  web.SetSearchResults(
      "flowers",
      {
          {"http://www.flowers.test/", "http://www.flowers.test/catalogue/tulips.html",
           "http://shop.roses.test/", "http://search.test/search?q=related:www.flowers.test",
           "http://www.gardens.test/blog/spring.html", "http://www.bloom-market.test/"},
          {"http://www.seeds.test/", "http://www.orchids.test/",
           "http://www.flowers.test/news.html", "http://www.greenhouse.test/"},
          {"http://shop.roses.test/support.html", "http://www.gardens.test/"},
      });
  web.SetSearchResults("gardens",
                       {
                           {"http://www.gardens.test/", "http://www.greenhouse.test/visit.html",
                            "http://www.gardens.test/design.html"},
                       });
  web.SetSearchResults(
      "roses", {
                   {"http://shop.roses.test/", "http://www.flowers.test/catalogue/index.html"},
               });
  web.SetSearchResults("orchids", {{"http://www.orchids.test/"}});
  return hosts;
}

}  // namespace tolvane::fixture
