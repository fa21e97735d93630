#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::fixture {

// One site of today's web and what a correct crawl of it must show. Depths count clicks from
// the site's start page (0); a correct crawl reads to depth 2. Request-log lines are written
// as FixtureWeb::RequestLog() writes them: "GET https://host/path?query".
struct TodaySite {
  QString host;
  QString start;      // the address as a person types it
  QString link;       // the start page as an absolute address, as search results list it
  QString exercises;  // what the site is there to catch, in a line
  // Every address a correct crawl from `start` finds; each stands in a page's plain text.
  QStringList addresses;
  // Addresses that must never be found: on pages beyond the depth, disallowed by robots.txt,
  // behind a link no crawler follows (images, scripts, tel:, /cdn-cgi/, ...), on a page only a
  // wrong link resolution reaches, or on a site whose first page must fail.
  QStringList absent_addresses;
  // Requests that must never reach the server. Includes disallowed_as_logged.
  QStringList never_requested;
  // Just the pages robots.txt forbids, for a crawl that counts them.
  QStringList disallowed_as_logged;
  // Requests that must reach the server at most once: a page linked in several forms.
  QStringList requested_at_most_once;
  // Empty when the crawl succeeds; else a word its failure message must hold
  // ("certificate", "robots.txt").
  QString failure;
};

struct TodayExpectations {
  int max_link_depth = 2;
  // The search stand-in answers these words with every site's start page, in `sites` order.
  QString search_words = "today web";
  QList<TodaySite> sites;

  QStringList Hosts() const;
  QStringList Addresses() const;  // every site's, in `sites` order
  QStringList AbsentAddresses() const;
  QStringList NeverRequested() const;
  QStringList DisallowedAsLogged() const;
  const TodaySite* Site(const QString& host) const;  // null for a host not in `sites`
};

// Installs today's web on `web` and says what a correct crawl of it finds. Its https needs a
// client that trusts web.CaCertificatePath(). The sites:
//   www.httpsnow.test     https only, absolute https links, a contact page two clicks deep
//                         and one three clicks deep, WordPress-like assets and robots.txt
//   www.nowsecure.test    every http request answers 301 to https; pages linked in both forms
//   apexonly.test         no www host at all (www.apexonly.test is unknown), a bare typed host
//   www.basehref.test     <base href> that relative links resolve only against; decoy pages
//                         where a resolution without it lands; a garbage and an ftp base
//   www.robotsrules.test  robots.txt disallows /private/ but allows a file in it, a tie that
//                         Allow wins, a group for another robot, case-sensitive paths
//   www.robots503.test    robots.txt answers 503: nothing may be fetched
//   www.slowdown.test     each page answers 429 with Retry-After: 2 once, then 200
//   www.badcert.test      certificate signed by an authority nobody trusts
//   www.linkmaze.test     ../, //host/p, queries, fragments, an anchor written over several
//                         lines, and tel:, data:, javascript:, /cdn-cgi/, images, media,
//                         archives, fonts, scripts and styles that are never fetched
//   www.plainold.test     http only (CONNECT refused), typed as a bare host
//   www.hugerobots.test   a 1 GB robots.txt whose last line, far past 500 KiB, disallows all
//   www.binaryrobots.test a robots.txt of binary bytes
//   www.longrobots.test   a robots.txt of a million lines
//   www.looprobots.test   robots.txt redirects in a loop (unavailable: everything allowed)
TodayExpectations InstallTodayWeb(FixtureWeb& web);

}  // namespace tolvane::fixture
