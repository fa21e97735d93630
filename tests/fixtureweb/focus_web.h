#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::fixture {

// Where a site keeps the way to its contact addresses.
enum class ContactPlacement {
  kFooter,       // contact, imprint and privacy pages linked from every page's footer
  kHeader,       // the contact page in the header's navigation, the rest in the footer
  kHomeOnly,     // the addresses stand on the home page and nowhere else
  kDeep,         // About, then Team, then one page per person: two and three clicks deep
  kSitemapOnly,  // a contact page no page links to, listed in the site map alone
};
inline constexpr int kContactPlacements = 5;
QString PlacementName(ContactPlacement placement);

// One generated site and what a crawl of it should find.
struct FocusSite {
  QString host;
  QString start;  // "https://host/", as typed
  QString language;
  QString shape;  // magazine, shop, company, association
  ContactPlacement placement = ContactPlacement::kFooter;
  int pages = 0;    // pages the site holds, listings and traps aside
  QString trap;     // the trap the site holds ("calendar", "session ids", "sort orders", ...)
  QString sitemap;  // how its site map is found: "robots.txt", "/sitemap.xml", "none"
  // The addresses of the site's contact pages (contact, imprint, team, people, privacy).
  QStringList contact_addresses;
  // Addresses that stand elsewhere (an article's author): found or not, they are no contact.
  QStringList other_addresses;
};

struct FocusWebOptions {
  int sites = 60;
  unsigned seed = 24;
  int min_pages = 150;
  int max_pages = 2200;
};

// Installs a web of made-up sites in ten languages (magazines, shops, companies,
// associations), their contact pages placed each of the five ways in turn, with robots.txt,
// site maps (plain, gzip, index files, addresses of other hosts among them) and traps
// (endless calendars, session ids in every link, sort orders and views of one listing). Every
// site answers over http and https; the same options give the same web.
QList<FocusSite> InstallFocusWeb(FixtureWeb& web, const FocusWebOptions& options = {});

// A gzip file of `data` (stored blocks: what matters is the format, not the size).
QByteArray GzipStored(const QByteArray& data);

}  // namespace tolvane::fixture
