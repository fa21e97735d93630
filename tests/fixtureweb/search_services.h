// Stand-ins for the search services that answer programs in JSON: a SearXNG instance, the
// Brave Search API and the Mojeek API, answering from the same searches as the classic
// stand-in (FixtureWeb::SetSearchResults), on whatever host they are asked at. Their failures
// are routes a test sets on the service's host and path, shaped as the real services send
// them.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::fixture {

// Where each service answers on its host.
inline constexpr const char* kSearxngPath = "/search";
inline constexpr const char* kBravePath = "/res/v1/web/search";
inline constexpr const char* kMojeekPath = "/search";

// The answer to a service's request: SearXNG for /search?..format=json (page `pageno` from 1
// is page pageno-1 of the search), Brave for /res/v1/web/search (page `offset`, with
// query.more_results_available while later pages exist), Mojeek for /search?..fmt=json (the
// page whose first result is `s`, counting ten results a page). Unknown words get an empty
// result list. nullopt for a request that is none of these.
std::optional<Route> SearchServiceAnswer(const QHash<QString, QList<QStringList>>& searches,
                                         const QByteArray& path, const QByteArray& query);

// A SearXNG instance whose search.formats lacks json: 403 with its HTML error page.
Route SearxngJsonDisabled();
// Brave's answer to a missing or wrong X-Subscription-Token (401, JSON error).
Route BraveKeyRefused();
// Brave's rate limit: 429 with its X-RateLimit-* headers, the month window run out and
// `reset_seconds` until it opens again.
Route BraveRateLimited(int reset_seconds);
// Mojeek's error: 200 with response.status as given, e.g. "ERROR: Invalid API key".
Route MojeekError(const QByteArray& status);
// A body that stops in the middle of its JSON.
Route MalformedJson();
// A SearXNG answer of `bytes` bytes, made while sent.
Route HugeSearxngAnswer(qint64 bytes);
// A SearXNG answer listing `count` results (http://r0.test/ ...), made while sent.
Route ManySearxngResults(int count);

}  // namespace tolvane::fixture
