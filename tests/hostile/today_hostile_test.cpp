// tolvane-cli crawling today's web when it fights back (tests/fixtureweb/today_hostile_corner):
// robots.txt traps, untrusted certificates, endless and lying bodies, a gzip bomb, busy hosts
// that ask to wait, traps with no end but the depth limit, links in schemes that are not the
// web's. The real program runs as a user runs it and has to end by itself, politely, with
// every address of the well-formed pages and nothing else, and leave its folder whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "config/registry_store.h"
#include "config/settings.h"
#include "tests/fixtureweb/today_hostile_corner.h"

namespace tolvane::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kPeakMiB = 1536;  // the sanitizer's shadow memory and quarantine come on top
#else
constexpr double kPeakMiB = 256;
#endif

struct CrawlRun {
  int status = -1;
  QStringList rows;  // stdout's JSON lines
  QStringList status_lines;
  double peak_mib = 0;
};

// The largest resident set of a child this process has waited for, in MiB.
double ChildPeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

CrawlRun Crawl(const QString& folder, const QString& proxy, const QString& start) {
  QProcess process;
  process.setProgram(TOLVANE_BINARY_DIR "/cli/tolvane-cli");
  process.setArguments(
      {"crawl", "--program-folder", folder, "--proxy", proxy, "--web", "today", start});
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  process.setProcessEnvironment(env);
  process.start();
  CrawlRun run;
  if (!process.waitForStarted(30000)) return run;
  // The bound it must end within by itself; every trap ends in a read timeout of 4 s or less.
  if (!process.waitForFinished(150000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.rows = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  run.status_lines =
      QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  run.peak_mib = ChildPeakMiB();
  return run;
}

// A file the program writes ends with its last line whole, and no temporary file is left.
void ExpectFolderWhole(const QString& folder) {
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  int files = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = it.fileName();
    if (name == "Tolvane.lock" || path.contains("/robots")) continue;
    ++files;
    EXPECT_FALSE(name.contains(".tmp") || name.contains("~") || name.startsWith("."))
        << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    if (name.endsWith(".ini") || name.endsWith(".dat") || name.endsWith(".rpt")) {
      EXPECT_TRUE(bytes.endsWith("\r\n")) << path.toStdString() << " ends in the middle of a line";
    }
  }
  EXPECT_GE(files, 2);  // the settings store and the project's data file at least
}

TEST(TodayHostileCrawl, EndsByItselfPolitelyWithEveryGoodAddressAndNoOther) {
  fixture::FixtureWeb web;
  const fixture::TodayHostileCorner corner = fixture::InstallTodayHostileCorner(web);
  ASSERT_FALSE(web.CaCertificatePath().isEmpty()) << web.CertificateError().toStdString();
  ASSERT_TRUE(web.Start());
  QTemporaryDir folder;
  {
    RegistryStore registry(folder.filePath("Tolvane.ini"));
    Settings settings;
    SettingsStore store(registry, settings);
    ASSERT_TRUE(store.StoreDefaults());
    settings.TrustedCertificates = web.CaCertificatePath().toStdString();
    settings.TransferTimeout = 4;  // the slow traps end sooner than at the default's 30 s
    settings.ContactFirst = 0;     // every page of the corner is read, breadth first
    ASSERT_TRUE(store.StoreAdvanced());
  }

  const CrawlRun run = Crawl(folder.path(), web.ProxyAddress(), corner.start);
  ASSERT_NE(run.status, -1) << "the crawl did not end by itself";
  EXPECT_EQ(run.status, 0) << run.status_lines.join('\n').toStdString();
  std::printf(
      "[ peak     ] today's hostile corner: peak memory %.0f MiB (ru_maxrss of tolvane-cli)\n",
      run.peak_mib);
  ::testing::Test::RecordProperty("peak_memory_mib", static_cast<int>(run.peak_mib));
  EXPECT_LT(run.peak_mib, kPeakMiB);

  std::set<QString> found;
  std::map<QString, QString> title_of;
  bool ended = false;
  for (const QString& line : run.rows) {
    const QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
    if (row.contains("end")) {
      ended = true;
      EXPECT_EQ(row["end"].toString(), "All links have been parsed !");
      continue;
    }
    const QString address = row["address"].toString().toLower();
    found.insert(address);
    title_of[row["url"].toString()] = row["title"].toString();
  }
  EXPECT_TRUE(ended);
  const std::set<QString> good(corner.addresses.begin(), corner.addresses.end());
  EXPECT_EQ(found, good);  // every good address, and none invented
  for (const QString& absent : corner.absent_addresses)
    EXPECT_EQ(found.count(absent), 0u) << absent.toStdString();
  // The page declares UTF-8 and its title shows what a browser shows.
  EXPECT_EQ(title_of[corner.bad_utf8_page], corner.bad_utf8_title);

  const QStringList log = web.RequestLog();
  const QList<qint64> times = web.RequestTimes();
  ASSERT_EQ(log.size(), times.size());
  for (const QString& host : corner.hosts)
    EXPECT_LE(web.MaxInFlight(host), 2) << host.toStdString();
  for (const QString& line : log) {
    EXPECT_TRUE(line.startsWith("GET http://") || line.startsWith("GET https://"))
        << line.toStdString();
    for (const QString& host : corner.silent_hosts) {
      EXPECT_FALSE(line.contains("://" + host + "/")) << line.toStdString();
    }
  }
  for (const QString& never : corner.never_requested) {
    EXPECT_FALSE(log.contains(never)) << never.toStdString();
  }
  for (const auto& trap : corner.traps) {
    const auto asked = std::count_if(
        log.begin(), log.end(), [&](const QString& line) { return line.startsWith(trap.prefix); });
    EXPECT_LE(asked, trap.most) << trap.prefix.toStdString();
  }

  // A busy page is asked again only after the wait it was given. Meanwhile its host is asked
  // nothing new: the only request that may still land is the one that held the host's other
  // slot, already on its way (a new TLS connection on a loaded machine takes its time), so a
  // second one means a page waiting in line went out during the pause.
  const QString host_prefix = "GET https://" + corner.paused_host + "/";
  const qint64 pause_ms = corner.pause_seconds * 1000;
  for (const QString& path : corner.busy_paths) {
    const QString busy = "GET https://" + corner.paused_host + path;
    EXPECT_EQ(log.count(busy), 2) << busy.toStdString();
    const qsizetype first = log.indexOf(busy);
    if (first < 0) continue;
    const qint64 answered = times[first];
    const qsizetype again = log.indexOf(busy, first + 1);
    if (again >= 0) {
      EXPECT_GE(times[again] - answered, pause_ms) << busy.toStdString();
    }
    QStringList meanwhile;
    for (qsizetype i = first + 1; i < log.size() && times[i] - answered < pause_ms; ++i) {
      if (log[i].startsWith(host_prefix)) meanwhile.append(log[i]);
    }
    EXPECT_LE(meanwhile.size(), 1) << "during the pause after " << busy.toStdString() << ": "
                                   << meanwhile.join(", ").toStdString();
  }
  // The host that asks for an hour is given up with one status line, not one per page.
  const auto told =
      std::count_if(run.status_lines.begin(), run.status_lines.end(),
                    [&](const QString& line) { return line.contains(corner.given_up_text); });
  EXPECT_EQ(told, 1) << run.status_lines.join('\n').toStdString();

  // Each certificate was met and refused for what it is (a fault the test web failed to make
  // would end the read some other way).
  for (const QString& host : corner.bad_certificates) {
    const auto refused =
        std::count_if(run.status_lines.begin(), run.status_lines.end(), [&](const QString& line) {
          return line.startsWith(host + ": ") && line.contains("certificate");
        });
    EXPECT_EQ(refused, 1) << host.toStdString();
  }

  ExpectFolderWhole(folder.path());
}

}  // namespace
}  // namespace tolvane::testing
