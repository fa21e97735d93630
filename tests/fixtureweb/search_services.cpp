/*
 * Answers requests to three JSON search services and builds the failure answers that tests put in
 * their place. SearchServiceAnswer tells the services apart by path and query, turns each one's
 * own paging parameter into a zero-based page index, and has PageOf look that page up in the
 * shared table of searches. Results and Json then wrap the links in the service's envelope as a
 * Route. Nothing here keeps state or touches a socket: the remaining functions return ready
 * Routes, two of which describe a body to be generated while it is sent.
 */
#include "tests/fixtureweb/search_services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "tests/fixtureweb/server.h"

namespace tolvane::fixture {

namespace {

// Splits a query into decoded values by name. A plus becomes a space before percent-decoding, so
// an encoded plus (%2B) comes out as a plus and not as a space. Names are left undecoded, a pair
// without '=' gets an empty value, and when a name repeats the last value wins.
QHash<QByteArray, QByteArray> QueryItems(const QByteArray& query) {
  QHash<QByteArray, QByteArray> items;
  for (const QByteArray& pair : query.split('&')) {
    const qsizetype eq = pair.indexOf('=');
    QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    value.replace('+', ' ');
    items.insert(pair.left(eq < 0 ? pair.size() : eq), QByteArray::fromPercentEncoding(value));
  }
  return items;
}

// An empty list gives an empty array, so unknown words and pages past the end still get a
// well-formed answer.
QJsonArray Results(const QStringList& links) {
  QJsonArray results;
  for (const QString& link : links) {
    results.append(QJsonObject{{"url", link}, {"title", "Result " + link}, {"content", ""}});
  }
  return results;
}

Route Json(const QJsonObject& object, int status = 200) {
  Route route;
  route.status = status;
  route.content_type = "application/json";
  route.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return route;
}

// Page `index` of the search for `words`; empty past the last.
QStringList PageOf(const QHash<QString, QList<QStringList>>& searches, const QByteArray& words,
                   qint64 index, bool* more) {
  // The words go through NormalizeWords, so case and extra spaces in the request do not matter.
  // Unknown words give an empty list of pages, for which any index is out of range.
  const QList<QStringList> pages = searches.value(NormalizeWords(QString::fromUtf8(words)));
  *more = index + 1 < pages.size();
  if (index < 0 || index >= pages.size()) return {};
  return pages[index];
}

}  // namespace

std::optional<Route> SearchServiceAnswer(const QHash<QString, QList<QStringList>>& searches,
                                         const QByteArray& path, const QByteArray& query) {
  const QHash<QByteArray, QByteArray> items = QueryItems(query);
  const QByteArray words = items.value("q");
  bool more = false;
  // SearXNG and Mojeek share the path /search, so only the "format" or "fmt" parameter tells them
  // apart. With neither set to json the request falls through to nullopt, and the caller can try
  // its HTML search page.
  if (path == kSearxngPath && items.value("format") == "json") {
    const QStringList links =
        PageOf(searches, words, items.value("pageno", "1").toLongLong() - 1, &more);
    return Json({{"query", QString::fromUtf8(words)},
                 {"number_of_results", 0},
                 {"results", Results(links)},
                 {"answers", QJsonArray()},
                 {"unresponsive_engines", QJsonArray()}});
  }
  if (path == kBravePath) {
    const qint64 offset = items.value("offset", "0").toLongLong();
    // Offsets count pages, not results, and only 0 to 9 are accepted; 10 gets the 422 even if the
    // search had that many pages.
    if (offset < 0 || offset > 9) {
      return Json({{"type", "ErrorResponse"},
                   {"error", QJsonObject{{"code", "VALIDATION"},
                                         {"detail", "Unable to validate request parameter(s)"},
                                         {"status", 422}}}},
                  422);
    }
    const QStringList links = PageOf(searches, words, offset, &more);
    return Json({{"type", "search"},
                 {"query", QJsonObject{{"original", QString::fromUtf8(words)},
                                       {"more_results_available", more}}},
                 {"web", QJsonObject{{"type", "search"}, {"results", Results(links)}}}});
  }
  if (path == kMojeekPath && items.value("fmt") == "json") {
    const qint64 first = items.value("s", "1").toLongLong();
    // s is the position of a result, counted from 1: 1 to 10 give page 0 and 11 gives page 1. The
    // page is taken whole, however many links it holds.
    const QStringList links = PageOf(searches, words, (first - 1) / 10, &more);
    return Json({{"response", QJsonObject{{"status", "OK"},
                                          {"head", QJsonObject{{"query", QString::fromUtf8(words)},
                                                               {"start", first},
                                                               {"return", links.size()}}},
                                          {"results", Results(links)}}}});
  }
  return std::nullopt;
}

Route SearxngJsonDisabled() {
  Route route;
  route.status = 403;
  route.body =
      "<!DOCTYPE html><html><head><title>403 Forbidden</title></head><body>"
      "<h1>Forbidden</h1><p>You don't have the permission to access the requested "
      "resource.</p></body></html>";
  return route;
}

Route BraveKeyRefused() {
  return Json({{"type", "ErrorResponse"},
               {"error", QJsonObject{{"id", "c1a2b3"},
                                     {"status", 401},
                                     {"code", "SUBSCRIPTION_TOKEN_INVALID"},
                                     {"detail", "The provided subscription token is invalid."}}},
               {"time", 1700000000}},
              401);
}

Route BraveRateLimited(int reset_seconds) {
  Route route = Json({{"type", "ErrorResponse"},
                      {"error", QJsonObject{{"status", 429},
                                            {"code", "RATE_LIMITED"},
                                            {"detail", "Request rate limit exceeded for plan."}}}},
                     429);
  // Each header lists two windows, the one-second one first and the month second. Remaining "1, 0"
  // means that only the month is used up, so the wait that matters is the second number of
  // X-RateLimit-Reset.
  route.headers = {{"X-RateLimit-Limit", "1, 2000"},
                   {"X-RateLimit-Policy", "1;w=1, 2000;w=2592000"},
                   {"X-RateLimit-Remaining", "1, 0"},
                   {"X-RateLimit-Reset", "1, " + QByteArray::number(reset_seconds)}};
  return route;
}

Route MojeekError(const QByteArray& status) {
  return Json({{"response", QJsonObject{{"status", QString::fromUtf8(status)}}}});
}

Route MalformedJson() {
  Route route;
  route.content_type = "application/json";
  route.body = R"({"query":"x","results":[{"url":"http://a.test/","title":)";
  return route;
}

Route HugeSearxngAnswer(qint64 bytes) {
  Route route;
  route.content_type = "application/json";
  route.body = R"({"query":"x","results":[)";
  // The filler ends in a comma and the tail does not, so the array can close after the last entry.
  route.fill = R"({"url":"http://big.test/","title":"padding padding padding"},)";
  route.tail = R"({"url":"http://big.test/"}]})";
  // The total includes the opening and the tail: the sender subtracts their sizes to find how much
  // filler to produce.
  route.generated_bytes = bytes;
  return route;
}

Route ManySearxngResults(int count) {
  Route route;
  route.content_type = "application/json";
  route.body = R"({"query":"x","results":[)";
  route.fill = R"({"url":"http://r{n}.test/","title":"r"},)";
  // The tail holds one result itself, so the filler supplies the rest: a count of 3 is two repeats
  // plus last.test. count must be at least 1, because a negative repeat number means that no body
  // is generated.
  route.fill_repeats = count - 1;
  route.tail = R"({"url":"http://last.test/","title":"r"}]})";
  return route;
}

}  // namespace tolvane::fixture
