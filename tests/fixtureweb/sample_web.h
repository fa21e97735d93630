#pragma once

#include <QStringList>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::fixture {

// Installs the bundled sample web: a few dozen pages on seven .test hosts (www.flowers.test,
// www.gardens.test, shop.roses.test, www.bloom-market.test, www.seeds.test,
// www.orchids.test, www.greenhouse.test), with addresses in mailto anchors, text and
// attributes and links between pages and hosts, plus search results for the keywords
// "flowers" (three result pages, the last adding no new site), "gardens", "roses" and
// "orchids". docs/sample-web.md lists every page and address. Returns the hosts.
QStringList AddSampleWeb(FixtureWeb& web);

}  // namespace tolvane::fixture
