// The results store as tolvane-cli's users meet it: export fills what the report cannot hold,
// across projects and since the last export; the suppression list keeps an address out of
// every output and every file of the program folder; forget takes it back out of all of them;
// and a store file that cannot be used is set aside while the crawl loses nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/fixtureweb/fixture_web.h"

namespace tolvane {
namespace {

// One finished run of the command line tool. A status of -1 stands for a run that did not start,
// ran out of time or crashed, so a check for 0 fails on all three.
struct CliResult {
  int status = -1;
  QString out, err;
  QStringList OutLines() const { return out.split('\n', Qt::SkipEmptyParts); }
};

// Takes the arguments by value because a crawl gets --web=classic put in right after its command
// word. The list must not be empty, since front() is read first. Other commands pass through
// unchanged, so a test that runs warc gives the web option itself.
CliResult Cli(QStringList args) {
  if (args.front() == "crawl") args.insert(1, "--web=classic");
  QProcess process;
  process.start(QStringLiteral(TOLVANE_BINARY_DIR "/cli/tolvane-cli"), args);
  CliResult run;
  // The limits are 30 seconds to start and 120 to finish. On a timeout the default result goes
  // back with no output, and the QProcess destructor kills the child that is still running.
  if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) return run;
  // exitCode() means something only after a normal exit, so a crash is mapped to -1 here.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// A line that does not parse becomes an empty object instead of being dropped. It then shows up in
// Addresses() as an empty string and spoils the comparison, so broken output is not passed over.
QList<QJsonObject> JsonLines(const CliResult& run) {
  QList<QJsonObject> objects;
  for (const QString& line : run.OutLines()) {
    objects << QJsonDocument::fromJson(line.toUtf8()).object();
  }
  return objects;
}

// Sorted, so the tests compare which addresses came out and do not depend on the order of the
// rows. Duplicates stay in and make a comparison fail.
QStringList Addresses(const QList<QJsonObject>& rows) {
  QStringList addresses;
  for (const QJsonObject& row : rows) addresses << row["address"].toString();
  addresses.sort();
  return addresses;
}

// A file that is missing or cannot be opened reads as empty, which also satisfies a check that
// some text is absent. Pair such a check with one for text that must be there.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a new fixture object, and so its own program folder and web server. The helpers
// expect exit status 0 and show the error output if it differs; tests that expect a refusal or
// need other options call Cli() directly.
class StoreCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(web.Start()); }
  CliResult Crawl(const QString& site) {
    // The sites under .test are reached through the fixture's proxy. The check below is EXPECT and
    // not ASSERT because a fatal assertion can only be used in a function returning void.
    CliResult run = Cli({"crawl", "--program-folder", folder.path(), "--proxy", web.ProxyAddress(),
                         "--search-base", "http://search.test", site});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return run;
  }
  CliResult Export(QStringList more) {
    CliResult run = Cli(QStringList{"export", "--program-folder", folder.path()} + more);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return run;
  }
  CliResult Suppress(QStringList more) {
    CliResult run = Cli(QStringList{"suppress", "--program-folder", folder.path()} + more);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return run;
  }

  // Passed as --program-folder to each command, so what one run stores is there for the next run
  // in the same test. It is deleted with the fixture.
  QTemporaryDir folder;
  fixture::FixtureWeb web;
};

TEST_F(StoreCliTest, ExportFillsEveryColumnAlthoughTheReportKeepsAddressesOnly) {
  web.AddPage("www.a.test", "/",
              "<html><head><title>Home, sweet</title></head><body><p>ann@a.test</p>"
              "<a href=\"mailto:desk@a.test\">desk</a></body></html>");
  Crawl("www.a.test");
  // Export=0, the default: the report holds the addresses and nothing more.
  EXPECT_FALSE(ReadFile(folder.filePath("report/a_test.rpt")).contains("www.a.test"));

  const QString csv = folder.filePath("out.csv");
  CliResult run = Export({"--format", "csv", "--output", csv, "www.a.test"});
  // The header and one line for each of the two addresses make three. The size is asserted, not
  // just expected, because the lines are indexed next.
  const QStringList lines = QString::fromUtf8(ReadFile(csv)).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "address,url,title,found,marked,first_seen,context,last_seen,pages,projects");
  // The title is quoted because it holds a comma. The two times must be UTC to the second but may
  // have any value, the context may be anything, and the row must end with one page and the
  // project a_test.
  const QRegularExpression row(
      R"(^(ann|desk)@a\.test,http://www\.a\.test,"Home, sweet",(text|mailto),false,)"
      R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ),(.*),\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,1,a_test$)");
  for (int i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(row.match(lines[i]).hasMatch()) << lines[i].toStdString();
  }
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST_F(StoreCliTest, AllProjectsGivesEachAddressOnceWithTheProjectsItCameFrom) {
  web.AddPage("www.a.test", "/", "<p>ann@a.test</p><p>shared@x.test</p>");
  web.AddPage("www.b.test", "/", "<p>bob@b.test</p><p>SHARED@x.test</p>");
  Crawl("www.a.test");
  Crawl("www.b.test");
  const QList<QJsonObject> rows = JsonLines(Export({"--all-projects", "--format", "jsonl"}));
  EXPECT_EQ(Addresses(rows), (QStringList{"ann@a.test", "bob@b.test", "shared@x.test"}));
  for (const QJsonObject& row : rows) {
    if (row["address"] != "shared@x.test") continue;
    // The order of the joined project names is not part of the check, so they are sorted first.
    // The two pages expected below are one from each site.
    QStringList projects = row["projects"].toString().split(';');
    projects.sort();
    EXPECT_EQ(projects, (QStringList{"a_test", "b_test"}));
    EXPECT_EQ(row["pages"].toInt(), 2);
    EXPECT_EQ(row["url"], "http://www.a.test");
  }
}

TEST_F(StoreCliTest, NewSinceLastExportListsOnlyWhatTheNextCrawlAdded) {
  web.AddPage("www.a.test", "/", "<p>ann@a.test</p>");
  Crawl("www.a.test");
  // Nothing was exported before, so everything counts as new. This run also sets the point that
  // the next export is measured from.
  EXPECT_EQ(Addresses(JsonLines(
                Export({"--new-since", "last-export", "--format", "jsonl", "www.a.test"}))),
            QStringList{"ann@a.test"});

  web.AddPage("www.a.test", "/", "<p>ann@a.test</p><a href=\"/more.html\">more</a>");
  web.AddPage("www.a.test", "/more.html", "<p>new@a.test</p><p>ann@a.test</p>");
  Crawl("www.a.test");
  EXPECT_EQ(Addresses(JsonLines(
                Export({"--new-since", "last-export", "--format", "jsonl", "www.a.test"}))),
            QStringList{"new@a.test"});
  EXPECT_TRUE(
      Export({"--new-since", "last-export", "--format", "jsonl", "www.a.test"}).out.isEmpty());
  // A date long past gives everything; the other projects' exports are their own.
  EXPECT_EQ(Addresses(JsonLines(
                Export({"--new-since", "2001-01-01", "--all-projects", "--format", "jsonl"}))),
            (QStringList{"ann@a.test", "new@a.test"}));
}

// Every byte of every file under the program folder, the store and its logs included.
QByteArray EveryFile(const QString& folder) {
  // Everything is put in lower case, so the text searched for must be lower case as well. The line
  // break after each file keeps the end of one and the start of the next from forming a match
  // together.
  QByteArray all;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) all += ReadFile(it.next()).toLower() + '\n';
  return all;
}

TEST_F(StoreCliTest, ASuppressedAddressOrDomainIsInNoOutputAndNoFileOfTheProgramFolder) {
  // Found and stored before it was suppressed: adding it removes it from the store and report.
  web.AddPage("www.a.test", "/", "<p>later@a.test</p><p>ok@a.test</p>");
  Crawl("www.a.test");
  // Three kinds of entry: an address already stored, typed in other capitals; one not met yet; and
  // a whole domain. Just the first has a row, hence 3 added but 1 store row and 1 report changed.
  CliResult run = Suppress({"add", "Later@A.test", "hidden@a.test", "@secret.test"});
  // value(0) gives an empty object if nothing was printed, so the counts read as 0 and the checks
  // fail without an index out of range.
  const QJsonObject added = JsonLines(run).value(0);
  EXPECT_EQ(added["added"].toInt(), 3);
  EXPECT_EQ(added["store_rows"].toInt(), 1);
  EXPECT_EQ(added["reports"].toInt(), 1);

  web.AddPage("www.a.test", "/",
              "<p>later@a.test</p><p>ok@a.test</p><a href=\"/team.html\">team</a>");
  web.AddPage("www.a.test", "/team.html",
              "<p>HIDDEN@a.test</p><a href=\"mailto:x@mail.secret.test\">x</a>"
              "<input value=\"y@secret.test\"><p>two@a.test</p>");
  QTemporaryDir pages;
  // The pages as read, archived outside the program folder, for tolvane-cli warc to read.
  const QString archive = pages.filePath("crawl.warc.gz");
  run = Cli({"crawl", "--program-folder", folder.path(), "--proxy", web.ProxyAddress(),
             "--search-base", "http://search.test", "--warc-file", archive, "www.a.test"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  const QString page = pages.filePath("team.html");
  {
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>hidden@a.test</p><p>z@www.secret.test</p>");
  }
  // The order matters, as entries 0 and 5 are picked out below. The commands run here, before the
  // folder is read, so whatever they write is searched too.
  const QStringList outputs = {
      run.out,
      run.err,
      Export({"--format", "jsonl", "www.a.test"}).out,
      Export({"--format", "jsonl", "--all-projects"}).out,
      Cli({"scan", "--program-folder", folder.path(), "Z1http://www.a.test/team.html", page}).out,
      Cli({"warc", "--program-folder", folder.path(), "--web", "classic", archive}).out};
  // Shows that the crawl and the archive run did find addresses; empty output would pass the
  // checks for absence below.
  EXPECT_TRUE(outputs[5].contains("two@a.test")) << outputs[5].toStdString();
  EXPECT_TRUE(outputs[0].contains("two@a.test")) << outputs[0].toStdString();
  const QByteArray files = EveryFile(folder.path());
  EXPECT_TRUE(files.contains("two@a.test"));
  // The bare domain also catches its subdomains, such as mail.secret.test. Suppressed.txt lies in
  // the same folder, so the list itself must not hold its entries as plain text.
  for (const char* gone : {"later@a.test", "hidden@a.test", "secret.test"}) {
    SCOPED_TRACE(gone);
    for (const QString& output : outputs) EXPECT_FALSE(output.toLower().contains(gone));
    EXPECT_FALSE(files.contains(gone));
  }
  // In Qt's permission flags the low byte holds the bits for group and others, so 0 means that
  // neither may read, write or run the list.
  EXPECT_EQ(QFile::permissions(folder.filePath("Suppressed.txt")) & 0x0ff, 0);
  EXPECT_EQ(Suppress({"list"}).OutLines().size(), 3);
}

TEST_F(StoreCliTest, ForgetRemovesTheAddressEverywhereAndKeepsItOut) {
  web.AddPage("www.a.test", "/", "<title>T</title><p>gone@a.test</p><p>keep@a.test</p>");
  QDir().mkpath(folder.path());
  {
    QFile ini(folder.filePath("Tolvane.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Export=1 makes the report hold the pages beside the addresses, which the table checks
    // further down depend on. The enclosing block closes the file, so the text is on disk before
    // the crawl starts.
    ini.write(
        "[Software\\Tolvane\\Project]\r\nProjectNum=0\r\nNeverUpgrade=0\r\nSearch=0\r\nSave=2\r\n"
        "Correlation=1\r\nStopNumber=99999\r\nExport=1\r\nRemoveFilter=0\r\nExtractFilter=0\r\n");
  }
  Crawl("www.a.test");
  const QString report = folder.filePath("report/a_test.rpt");
  // Proves the address was in the report first, so that its absence after the forget means
  // something.
  ASSERT_TRUE(ReadFile(report).contains("gone@a.test"));

  CliResult run = Cli({"forget", "--program-folder", folder.path(), "Gone@a.test"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, "{\"store_rows\":1,\"reports\":1}\n");
  const QByteArray after = ReadFile(report);
  EXPECT_FALSE(after.contains("gone@a.test"));
  // Still the all-information report, its table row and pages kept for the other address.
  EXPECT_TRUE(after.contains("eMail address")) << after.data();
  EXPECT_TRUE(after.contains("keep@a.test     http://www.a.test")) << after.data();
  // Searches raw bytes, which is stricter than asking the store: a deleted row can leave its text
  // behind in a database file.
  EXPECT_FALSE(EveryFile(folder.path()).contains("gone@a.test"));

  // The page still shows the address, so this crawl meets it again and has to leave it out.
  run = Crawl("www.a.test");
  EXPECT_FALSE(run.out.contains("gone@a.test"));
  EXPECT_EQ(Addresses(JsonLines(Export({"--format", "jsonl", "www.a.test"}))),
            QStringList{"keep@a.test"});
}

TEST_F(StoreCliTest, ADamagedStoreIsSetAsideAndTheCrawlLosesNothing) {
  QDir().mkpath(folder.path());
  {
    QFile garbage(folder.filePath("Results.sqlite"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 8192 bytes without a SQLite header, so opening them as a database must fail.
    garbage.write(QByteArray(8192, 'g'));
  }
  web.AddPage("www.a.test", "/", "<p>ann@a.test</p><p>bob@a.test</p>");
  const CliResult run = Crawl("www.a.test");
  EXPECT_EQ(run.OutLines().size(), 3) << run.out.toStdString();
  // The message must name both the reason and the new file. What follows "damaged-" is left open
  // here and matched by a wildcard below.
  EXPECT_TRUE(run.err.contains("is damaged: not a database; it is set aside as " +
                               folder.filePath("Results.sqlite.damaged-")))
      << run.err.toStdString();
  const QStringList aside =
      QDir(folder.path()).entryList({"Results.sqlite.damaged-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  // Setting the file aside must keep its content byte for byte.
  EXPECT_EQ(ReadFile(folder.filePath(aside[0])), QByteArray(8192, 'g'));
  EXPECT_TRUE(ReadFile(folder.filePath("report/a_test.rpt")).contains("ann@a.test\r\nbob@a.test"));
  EXPECT_EQ(Addresses(JsonLines(Export({"--format", "jsonl", "www.a.test"}))),
            (QStringList{"ann@a.test", "bob@a.test"}));
}

TEST_F(StoreCliTest, AProjectTheStoreDoesNotKnowIsExportedFromItsReportSayingSo) {
  web.AddPage("www.a.test", "/", "<p>ann@a.test</p>");
  Crawl("www.a.test");
  QFile::remove(folder.filePath("Results.sqlite"));
  web.AddPage("www.b.test", "/", "<p>bob@b.test</p>");
  Crawl("www.b.test");  // a store again, of www.b.test only
  const CliResult run =
      Cli({"export", "--program-folder", folder.path(), "--format", "csv", "www.a.test"});
  EXPECT_EQ(run.status, 0);
  // From a report the export has six columns, without context, last_seen, pages and projects.
  // Address and marked are filled; url, title, found and first_seen stay empty.
  EXPECT_EQ(run.out, "address,url,title,found,marked,first_seen\r\nann@a.test,,,,false,\r\n");
  EXPECT_TRUE(run.err.contains("the results store holds nothing of www.a.test"))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("exporting its report file")) << run.err.toStdString();
}

TEST_F(StoreCliTest, BadArgumentsAndBadListsAreRefusedAndChangeNothing) {
  QDir().mkpath(folder.path());
  Suppress({"add", "kept@a.test"});
  // The list with one entry, taken as the bytes that each refused command must leave untouched.
  const QByteArray list = ReadFile(folder.filePath("Suppressed.txt"));
  QTemporaryDir files;
  const QString typed = files.filePath("typed.txt"), hashed = files.filePath("hashed.txt");
  {
    QFile file(typed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# people who asked\nann@a.test\n\n@b.test\nnot an address\n");
    QFile hashes(hashed);
    ASSERT_TRUE(hashes.open(QIODevice::WriteOnly));
    hashes.write(QByteArray(64, 'a') + "\nann@a.test\n");
  }
  const QString f = folder.path();
  // Each case is a command line and a piece of the message it must print to the error output.
  const std::pair<QStringList, QString> cases[] = {
      {{"suppress", "--program-folder", f, "add", "ann"}, "not an address or @domain: ann"},
      {{"suppress", "--program-folder", f, "shout", "a@a.test"}, "unknown action shout"},
      {{"suppress", "--program-folder", f, "list", "--hashed"}, "--hashed goes with import"},
      {{"suppress", "--program-folder", f, "import", typed}, typed + " line 5 is no address"},
      {{"suppress", "--program-folder", f, "import", "--hashed", hashed},
       hashed + " line 2 is no SHA-256 hash"},
      {{"forget", "--program-folder", f, "@a.test"}, "not an address: @a.test"},
      {{"export", "--program-folder", f, "--format", "sqlite", "x"}, "--format sqlite needs"},
      {{"export", "--program-folder", f, "--format", "csv", "--new-since", "soon", "x"},
       "--new-since takes a date"},
      {{"export", "--program-folder", f, "--format", "csv", "--all-projects", "x"}, "not both"},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliResult run = Cli(args);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains(said)) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(folder.filePath("Suppressed.txt")), list);
  }
  const std::pair<QString, QString> helps[] = {
      {"suppress", "SHA-256"}, {"forget", "suppression list"}, {"export", "--all-projects"}};
  // Help has to work without a program folder and goes to standard output, with status 0.
  for (const auto& [command, word] : helps) {
    const CliResult help = Cli({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(word)) << help.out.toStdString();
  }
}

}  // namespace
}  // namespace tolvane
