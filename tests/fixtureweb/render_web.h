#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::fixture {

// One page of the scripted site and what reading it must show.
struct ScriptedPage {
  QString path;
  QByteArray body;
  // Whether the static page shows the signs of needing a browser (the auto decision).
  bool needs_browser = false;
  QStringList static_addresses;    // in the page as served
  QStringList rendered_addresses;  // only once its scripts have run
  QString exercises;
};

struct ScriptedSite {
  QString host;
  QString start;  // the typed address
  QList<ScriptedPage> pages;
  // Never to be found: behind a data source robots.txt disallows.
  QStringList absent_addresses;
  // Requests that must never reach the server ("GET http://host/path").
  QStringList never_requested;
  // Every page's static addresses, and every page's rendered ones.
  QStringList StaticAddresses() const;
  QStringList RenderedAddresses() const;
};

// Installs www.scripted.test, a site whose addresses mostly exist only after scripts run:
//   /                  a plain index linking every page below (static)
//   /plain.html        a static address and an inline script that holds none (static)
//   /spa.html          an application shell whose external script renders the contact section
//   /fetch.html        a script that fetch()es /api/contact.json and shows its address
//   /assembled.html    a script that assembles an address from pieces
//   /noscript.html     a <noscript> asking for JavaScript; a script writes the address
//   /never.html        a script that never finishes loading (a stalled /stall.js)
//   /loop.html         a script that loops forever
//   /popups.html       opens popups, starts downloads and navigates away, then writes its address
//   /robots-data.html  fetch()es /private/contact.json, which robots.txt disallows
// The never-finishing and looping pages hold a static address that must still be found.
ScriptedSite InstallScriptedWeb(FixtureWeb& web);

}  // namespace tolvane::fixture
