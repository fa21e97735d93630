#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane::fixture {

// Today's web when it fights back, and what a correct crawl from `start` must show. Request-log
// lines are written as FixtureWeb::RequestLog() writes them ("GET https://host/path?query").
struct TodayHostileCorner {
  QString start;          // the address to crawl: the keep's home page, which links everything
  QStringList hosts;      // every host that answers
  QStringList addresses;  // found by a correct crawl, each on a well-formed page
  QStringList absent_addresses;  // on pages a correct crawl never reads
  // Hosts nothing may be asked of: those only linked in schemes other than http and https,
  // and the one whose certificate nobody trusts (its requests would come inside TLS).
  QStringList silent_hosts;
  // Hosts whose certificate a client trusting the test authority refuses.
  QStringList bad_certificates;
  // Pages that must never be asked for: forbidden by robots.txt, or of a host whose robots.txt
  // answered 5xx or never came.
  QStringList never_requested;
  // A trap: the requests whose log line starts with `prefix` stay at or under `most`.
  struct Trap {
    QString prefix;
    int most = 0;
  };
  QList<Trap> traps;
  // Host whose busy answers ask for a short wait, and the paths of its busy routes (each
  // busy exactly once, waiting `pause_seconds`).
  QString paused_host;
  QStringList busy_paths;
  int pause_seconds = 0;
  // Host whose pages ask for a wait far past any cap, and the text its wait shows in.
  QString given_up_host;
  QString given_up_text;
  // The page that declares UTF-8 in its header but holds invalid bytes in its title, and the
  // title a browser shows for it.
  QString bad_utf8_page;
  QString bad_utf8_title;
};

// Installs the corner on `web` (https needs a client that trusts web.CaCertificatePath()).
// Every trap is small in bytes or ends within a read timeout of a few seconds:
//   www.keep.test         the home page; robots.txt keeps /private/ out; slow heads and
//                         bodies, an endless chunked body, a Content-Length that lies, a gzip
//                         bomb of 1 GiB, a megabyte of headers, two megabytes of "@", 100,000
//                         nested tags, invalid UTF-8 and NUL bytes, 100,000 links on a page,
//                         a calendar trap, session-id variations, a redirect loop across hosts,
//                         file://, gopher:// and ftp:// links
//   www.bigrobots.test    a robots.txt of 4 MiB of comments (no rules: everything allowed)
//   www.robotsloop.test   robots.txt redirects to itself (unavailable: everything allowed)
//   www.robotsbinary.test a robots.txt of binary bytes (no rules)
//   www.robots500.test    robots.txt answers 500: nothing may be read
//   www.robotsdrip.test   robots.txt dripped a byte every 200 ms: no answer in time, nothing read
//   www.untrusted.test, www.selfsigned.test, www.wronghost.test, www.expired.test
//                         certificates of an authority nobody trusts, self-signed, for another
//                         name, run out in 2020
//   www.cutshort.test     the tunnel opens and the connection is reset before the handshake
//   www.busyshort.test    503 and 429 with a Retry-After of a second or two, once per page
//   www.busylong.test     a home page, then 429 with Retry-After: 3600 on every other page
//   www.loopa.test, www.loopb.test  redirect to each other
TodayHostileCorner InstallTodayHostileCorner(FixtureWeb& web);

}  // namespace tolvane::fixture
