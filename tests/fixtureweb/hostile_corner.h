#pragma once

#include <QStringList>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::fixture {

// Installs on `host` a corner of the web meant to break crawlers: pages that make
// backtracking regex engines explode, bodies of 100 MB and a gzip bomb past 1 GB, a redirect
// loop, a drip and a chunked body that never end, a reset mid-body, NUL bytes and invalid
// UTF-8, 100,000 anchors, a 1 MB title, 50,000 nested tags, links to 10,000 other hosts
// (h0.<host> to h9999.<host>, which answer 404), a "<" with no ">" to the end; and a few
// well-formed pages. The home page "/" links every one of them. Large bodies are made while
// they are sent. docs/sample-web.md describes each page.
//
// Returns the addresses on the well-formed pages (home page included), which a crawl of the
// corner must find.
QStringList AddHostileCorner(FixtureWeb& web, const QString& host = "hostile.test");

}  // namespace tolvane::fixture
