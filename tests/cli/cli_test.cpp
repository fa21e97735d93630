// tolvane-cli as its users run it: the built program as a child process, its output formats,
// its exit statuses and what it leaves in the program folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <ostream>

#include "tests/fixtureweb/fixture_web.h"
#include "tests/fixtureweb/search_services.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << text.toStdString(); }

namespace tolvane {
namespace {

struct CliRun {
  int status = -1;
  QString out;
  QString err;
  QStringList OutLines() const { return out.split('\n', Qt::SkipEmptyParts); }
  QStringList ErrLines() const { return err.split('\n', Qt::SkipEmptyParts); }
};

// Runs tolvane-cli with the arguments; `meanwhile` runs once the program has started.
// The commands that read pages run by the classic web's rules unless a test names the web.
CliRun RunCli(QStringList args, const std::function<void(QProcess&)>& meanwhile = {}) {
  const QStringList reading = {"scan", "crawl", "project"};
  bool named = false;
  for (const QString& arg : args) named = named || arg.startsWith("--web");
  if (!args.isEmpty() && reading.contains(args.front()) && !named) args.insert(1, "--web=classic");
  QProcess process;
  process.start(QStringLiteral(TOLVANE_BINARY_DIR "/cli/tolvane-cli"), args);
  CliRun run;
  if (!process.waitForStarted(30000)) return run;
  if (meanwhile) meanwhile(process);
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// ---------------------------------------------------------------------------------------------
// scan

TEST(CliScanTest, PrintsRowsLinksAndCountersAndWritesNothing) {
  QTemporaryDir folder, pages;
  const QString shop = pages.filePath("shop.html"), more = pages.filePath("more.html");
  ASSERT_TRUE(WriteFile(shop,
                        "<html><head><title>Shop</title></head><body>\n"
                        "<a href=\"mailto:Info@Shop.test\">Info@Shop.test</a>\n"
                        "<input value=\"form@shop.test\">\n"
                        "<a href=\"/caf\xe9.html\">x</a>\n"
                        "<a href=\"http://www.other.test/\xe2\x98\x85/\">y</a>\n"
                        "</body></html>"));
  // An expansion page of depth 1: its addresses count, the first one a repeat in other letters.
  ASSERT_TRUE(WriteFile(more, "<p>INFO@shop.test</p><p>desk@shop.test</p>"));

  const CliRun run = RunCli({"scan", "--program-folder", folder.path(), "M3http://www.shop.test/",
                             shop, "Z1http://www.shop.test/more.html", more});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(
      run.OutLines(),
      (QStringList{
          R"({"row":1,"address":"Info@Shop.test","url":"http://www.shop.test/","title":"Shop","marked":false})",
          R"({"row":2,"address":"form@shop.test","url":"http://www.shop.test/","title":"Shop","marked":true})",
          R"({"row":3,"address":"desk@shop.test","url":"http://www.shop.test/more.html","title":"","marked":false})",
          R"({"list":"C","link":"http://www.shop.test/caf\u00e9.html","depth":1})",
          QString::fromUtf8(R"({"list":"M","link":"http://www.other.test/★","depth":1})"),
          R"({"AddressCount":3,"ScanCount":2,"StopExtract":false,"panel1":"Download complete ...","panel2":"3 Address","panel3":"Scan 2"})",
      }));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Entries(folder.path()).isEmpty());
}

TEST(CliScanTest, StoredSettingsApplyAndOptionsOverrideThemForTheRun) {
  QTemporaryDir folder, pages;
  const QString page = pages.filePath("p.html");
  ASSERT_TRUE(WriteFile(page, "<b>one@a.test</b> <i>two@a.test</i> <u>three@a.test</u>"));
  ASSERT_TRUE(WriteFile(folder.filePath("Tolvane.ini"),
                        "[Software\\Tolvane\\Project]\r\nProjectNum=0\r\nStopNumber=2\r\n"));
  const QByteArray stored = ReadFile(folder.filePath("Tolvane.ini"));

  CliRun run = RunCli({"scan", "--program-folder", folder.path(), "M1http://www.a.test/", page});
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(
      run.OutLines().last().startsWith(R"({"AddressCount":2,"ScanCount":1,"StopExtract":true,)"))
      << run.out.toStdString();

  run = RunCli({"scan", "--program-folder", folder.path(), "--stop-number", "5",
                "M1http://www.a.test/", page});
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(
      run.OutLines().last().startsWith(R"({"AddressCount":3,"ScanCount":1,"StopExtract":false,)"))
      << run.out.toStdString();
  EXPECT_EQ(ReadFile(folder.filePath("Tolvane.ini")), stored);
  EXPECT_EQ(Entries(folder.path()), QStringList{"Tolvane.ini"});
}

TEST(CliScanTest, BadArgumentsGiveOneLineOnStderrAndStatusTwo) {
  QTemporaryDir folder;
  const QString page = folder.filePath("p.html");
  ASSERT_TRUE(WriteFile(page, "<p>x@y.test</p>"));
  // "tolvane-cli COMMAND: MESSAGE (tolvane-cli COMMAND --help)"
  const auto usage = [](const QString& command, const QString& message) {
    return "tolvane-cli " + command + ": " + message + " (tolvane-cli " + command + " --help)";
  };
  const std::pair<QStringList, QString> cases[] = {
      {{"scan", "M1http://a.test/", folder.filePath("missing.html")},
       usage("scan", "cannot read " + folder.filePath("missing.html"))},
      {{"scan", "", page}, usage("scan", "an empty key")},
      {{"scan", "M1http://a.test/", page, "X11http://a.test/b"},
       usage("scan", "the last key has no file: X11http://a.test/b")},
      {{"scan"}, usage("scan", "no KEY FILE pair given")},
      {{"scan", "--save", "7", "M1http://a.test/", page},
       usage("scan", "--save takes 0, 1 or 2, not 7")},
      {{"scan", "--correlation", "yes", "M1http://a.test/", page},
       usage("scan", "--correlation takes 0 or 1, not yes")},
      {{"scan", "--stop-number", "0", "M1http://a.test/", page},
       usage("scan", "--stop-number takes a whole number above 0, not 0")},
      {{"scan", "--frobnicate", "M1http://a.test/", page},
       usage("scan", "unknown option --frobnicate")},
      {{"scan", "--program-folder", folder.filePath("nowhere"), "M1http://a.test/", page},
       usage("scan", "no such folder: " + folder.filePath("nowhere"))},
      // Of several faults the first as they stand is named, whatever its kind.
      {{"scan", "--frobnicate", "--keyword=1"}, usage("scan", "unknown option --frobnicate")},
      {{"scan", "--keyword=1", "--frobnicate"}, usage("scan", "--keyword takes no value")},
      {{"scan", "--frobnicate", "--save"}, usage("scan", "unknown option --frobnicate")},
      {{"scan", "M1http://a.test/", page, "--save"}, usage("scan", "--save needs a value")},
      {{"scan", "--help=1"}, usage("scan", "unknown option --help")},
      // A word with one dash is an operand or a value, and "--" ends the options.
      {{"scan", "--program-folder", folder.path(), "M1http://a.test/", "-x"},
       usage("scan", "cannot read -x")},
      {{"scan", "--program-folder", folder.path(), "--save", "-1", "M1http://a.test/", page},
       usage("scan", "--save takes 0, 1 or 2, not -1")},
      {{"scan", "--program-folder", folder.path(), "--", "--keyword", folder.filePath("x.html")},
       usage("scan", "cannot read " + folder.filePath("x.html"))},
      {{"project"}, usage("project", "give exactly one TEXT")},
      {{"project", "--search", "6", "flowers"}, usage("project", "--search takes 0 to 5, not 6")},
      {{"crawl", "--proxy", "nohost", "flowers"},
       usage("crawl", "--proxy takes HOST:PORT, not nohost")},
      {{"crawl", "--proxy", "proxy.test: 80", "flowers"},
       usage("crawl", "--proxy takes HOST:PORT, not proxy.test: 80")},
      {{"crawl", "--search-base", "search.test", "flowers"},
       usage("crawl", "--search-base takes an http:// address, not search.test")},
      {{"crawl", "a", "b"}, usage("crawl", "give exactly one TEXT")},
      {{"crawl", "--program-folder", "", "flowers"},
       usage("crawl", "--program-folder needs a folder")},
      {{"export", "--format", "xml", "flowers"},
       usage("export", "--format takes csv or jsonl, not xml")},
      {{"export", "flowers"}, usage("export", "give --format csv or --format jsonl")},
      {{"export", "--output", "out.txt", "flowers"},
       usage("export", "give --format csv or --format jsonl")},
      {{"export", "--format", "csv"}, usage("export", "give exactly one PROJECT")},
      {{"export", "--program-folder", folder.filePath("nowhere"), "--format", "csv", "flowers"},
       usage("export", "no such folder: " + folder.filePath("nowhere"))},
      {{"frobnicate"}, "tolvane-cli: unknown command frobnicate (tolvane-cli --help)"},
      {{}, "tolvane-cli: no command given (tolvane-cli --help)"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.ErrLines().size(), 1) << run.err.toStdString();
    EXPECT_EQ(run.err, message + "\n");
  }
}

TEST(CliTest, HelpExplainsEveryOption) {
  const std::pair<QString, QStringList> cases[] = {
      {"", {"scan", "project", "crawl", "export", "Exit status"}},
      {"scan",
       {"--program-folder", "--keyword", "--correlation", "--remove-filter", "--extract-filter",
        "--save", "--stop-number", "Exit status"}},
      {"project", {"--program-folder", "--search", "Exit status"}},
      {"export", {"--program-folder", "--format", "--output", "first_seen", "Exit status"}},
      {"crawl",
       {"--program-folder", "--search", "--stop-number", "--correlation", "--proxy",
        "--search-base", "Ctrl-C", "Exit status"}},
  };
  for (const auto& [command, words] : cases) {
    SCOPED_TRACE(command.toStdString());
    const CliRun run =
        RunCli(command.isEmpty() ? QStringList{"--help"} : QStringList{command, "--help"});
    EXPECT_EQ(run.status, 0);
    for (const QString& word : words) EXPECT_TRUE(run.out.contains(word)) << word.toStdString();
  }
}

TEST(CliTest, VersionNamesTheProduct) {
  const CliRun run = RunCli({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Orvast Tolvane 3.0\n");
  EXPECT_EQ(run.err, "");
}

// ---------------------------------------------------------------------------------------------
// project

TEST(CliProjectTest, PrintsThePreparedProject) {
  const std::pair<QStringList, QString> cases[] = {
      {{"https://WWW.Flowers.Test/"},
       R"({"text":"www.flowers.test","SearchMode":false,"SearchURL":"http://www.flowers.test","SearchWords":"","DataFile":"data/flowers_test.dat","ReportFile":"report/flowers_test.rpt","messages":[],"AddressCount":0,"pending":{"A":0,"B":0,"C":0,"D":0,"E":0,"M":1,"F":0,"G":0,"H":0,"I":0,"J":0}})"},
      {{"--search", "1", "picture_xx"},
       R"({"text":"picture","SearchMode":true,"SearchURL":"http://search.test/search?hl=fr&q=picture&btnG=Google+Search&num=100&start=0","SearchWords":"picture","DataFile":"data/picture_fr.dat","ReportFile":"report/picture_fr.rpt","messages":["We will delete any lettes behind \"_\", except \"_en\",\"_fr\",\"_de\",\"_it\",\"_es\",\"_ja\""],"AddressCount":0,"pending":{"A":0,"B":0,"C":0,"D":0,"E":0,"M":0,"F":0,"G":0,"H":0,"I":0,"J":0}})"},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QTemporaryDir folder;
    const CliRun run = RunCli(QStringList{"project", "--program-folder", folder.path()} + args);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.OutLines(), QStringList{expected});
    // The start-up's work on the folder, and no more: the project is not registered.
    EXPECT_EQ(Entries(folder.path()), (QStringList{"data", "report", "Tolvane.ini"}));
    EXPECT_FALSE(ReadFile(folder.filePath("Tolvane.ini")).contains("Project1"));
  }
}

TEST(CliProjectTest, CountsWhatTheProjectFilesHold) {
  QTemporaryDir folder;
  ASSERT_TRUE(QDir(folder.path()).mkdir("data"));
  ASSERT_TRUE(QDir(folder.path()).mkdir("report"));
  ASSERT_TRUE(WriteFile(folder.filePath("data/roses_de.dat"),
                        "Orvast Tolvane, http://www.tolvane.example\r\n[A]\r\nhttp://a.test/1\r\n"
                        "http://a.test/2\r\n[B]\r\n[C]\r\n[D]\r\n[E]\r\n[M]\r\nhttp://b.test\r\n"
                        "[F]\r\n[G]\r\n[H]\r\n[I]\r\n[J]\r\n"));
  ASSERT_TRUE(
      WriteFile(folder.filePath("report/roses_de.rpt"),
                "Orvast Tolvane, http://www.tolvane.example\r\n\r\nx@a.test\r\ny@b.test\r\n"));
  const CliRun run = RunCli({"project", "--program-folder", folder.path(), "roses_DE"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(
      R"("AddressCount":2,"pending":{"A":2,"B":0,"C":0,"D":0,"E":0,"M":1,"F":0,"G":0,"H":0,"I":0,"J":0}})"))
      << run.out.toStdString();
}

// ---------------------------------------------------------------------------------------------
// crawl

class CliCrawlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(web.Start()); }
  QStringList Crawl(const QStringList& more) {
    return QStringList{
               "crawl",         "--program-folder",  folder.path(), "--proxy", web.ProxyAddress(),
               "--search-base", "http://search.test"} +
           more;
  }

  QTemporaryDir folder;
  fixture::FixtureWeb web;
};

TEST_F(CliCrawlTest, PrintsNewRowsAsFoundThenTheEndAndStoresNoRunOption) {
  web.SetSearchResults("flowers", {{"http://www.a.test/"}});
  web.AddPage("www.a.test", "/", "<p>a@a.test</p><a href=\"/more.html\">more</a>");
  web.AddPage("www.a.test", "/more.html", "<p>more@a.test</p><p>old@a.test</p>");
  // A report from an earlier run: its row is loaded and counted, not printed again.
  ASSERT_TRUE(QDir(folder.path()).mkdir("report"));
  ASSERT_TRUE(WriteFile(folder.filePath("report/flowers_fr.rpt"),
                        "Orvast Tolvane, http://www.tolvane.example\r\n\r\nold@a.test\r\n"));

  const CliRun run =
      RunCli(Crawl({"--search", "1", "--stop-number", "50", "--correlation", "0", "flowers"}));
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(
      run.OutLines(),
      (QStringList{
          R"({"row":2,"address":"a@a.test","url":"http://www.a.test","title":"","marked":false})",
          R"({"row":3,"address":"more@a.test","url":"http://www.a.test/more.html","title":"","marked":false})",
          R"({"end":"All links have been parsed !","AddressCount":3,"ScanCount":2})"}));
  EXPECT_TRUE(run.err.contains("Completed analysis ..."));
  EXPECT_EQ(
      web.RequestCount("search.test", "/search?hl=fr&q=flowers&btnG=Google+Search&num=100&start=0"),
      1);

  const QByteArray report = ReadFile(folder.filePath("report/flowers_fr.rpt"));
  EXPECT_TRUE(report.contains("old@a.test\r\na@a.test\r\nmore@a.test\r\n")) << report.data();
  EXPECT_FALSE(QFile::exists(folder.filePath("data/flowers_fr.dat")));
  const QByteArray ini = ReadFile(folder.filePath("Tolvane.ini"));
  for (const char* stored : {"Project1=flowers_fr", "ProjectNum=1", "Search=0", "Correlation=1",
                             "StopNumber=99999", "NeverUpgrade=0"}) {
    EXPECT_TRUE(ini.contains(stored)) << stored << "\n" << ini.data();
  }
}

TEST_F(CliCrawlTest, CtrlCActsAsTheStopButton) {
  web.SetSearchResults(
      "tulips", {{"http://www.one.test/", "http://www.two.test/", "http://www.three.test/"}});
  fixture::Route stall;
  stall.stall = true;
  web.SetRoute("www.one.test", "/", stall);
  const CliRun run = RunCli(Crawl({"tulips"}), [&](QProcess& process) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return web.RequestCount("www.one.test", "/") > 0; }, 30000));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  });
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.OutLines(),
            QStringList{R"({"end":"You press the stop button !","AddressCount":0,"ScanCount":0})"});
  const QByteArray data = ReadFile(folder.filePath("data/tulips_en.dat"));
  EXPECT_TRUE(data.contains("[M]\r\nhttp://www.two.test\r\nhttp://www.three.test\r\n[F]"))
      << data.data();
}

TEST_F(CliCrawlTest, TodayATypedAddressThatCannotBeReadEndsWithWhyAndStatusOne) {
  web.AddPage("www.there.test", "/", "<p>there@there.test</p>");
  struct Case {
    const char* typed;
    int status;
    const char* end;
  };
  const Case cases[] = {
      {"https://www.nowhere.test/", 1,
       R"({"end":"Cannot read https://www.nowhere.test/: unknown host","AddressCount":0,"ScanCount":0,"Disallowed":0})"},
      {"http://www.there.test/", 0,
       R"({"end":"All links have been parsed !","AddressCount":1,"ScanCount":1,"Disallowed":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const CliRun run = RunCli(Crawl({"--web", "today", c.typed}));
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    ASSERT_FALSE(run.OutLines().isEmpty());
    EXPECT_EQ(run.OutLines().back(), c.end);
  }
}

TEST_F(CliCrawlTest, RefusesToStartWithStatusOne) {
  // No project text.
  CliRun run = RunCli(Crawl({""}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.contains("Please enter keyword or URL !")) << run.err.toStdString();

  // The folder is held by another copy of the program.
  QLockFile lock(folder.filePath("Tolvane.lock"));
  ASSERT_TRUE(lock.tryLock(0));
  run = RunCli(Crawl({"www.a.test"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.ErrLines().size(), 1);
  EXPECT_TRUE(run.err.contains("in use")) << run.err.toStdString();
  EXPECT_TRUE(web.RequestLog().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// the program folder

TEST(CliProgramFolderTest, IsMadeWhenMissingWithItsParents) {
  QTemporaryDir scratch;
  const QString folder = scratch.filePath("new/deeper/demo");
  const CliRun run = RunCli({"project", "--program-folder", folder, "flowers"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(Entries(folder), (QStringList{"data", "report", "Tolvane.ini"}));
}

TEST(CliProgramFolderTest, SaysWhyItCannotBeMade) {
  QTemporaryDir scratch;
  const QString file = scratch.filePath("a-file");
  ASSERT_TRUE(WriteFile(file, "keep me"));
  const std::pair<QStringList, QString> cases[] = {
      {{"project", "--program-folder", file, "flowers"},
       "tolvane-cli project: The program folder " + file + " is a file, not a folder"},
      {{"crawl", "--program-folder", file, "flowers"},
       "tolvane-cli crawl: The program folder " + file + " is a file, not a folder"},
      {{"crawl", "--program-folder", file + "/below", "flowers"},
       "tolvane-cli crawl: Cannot create the program folder " + file + "/below: Not a directory"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message + "\n");
  }
  EXPECT_EQ(ReadFile(file), "keep me");
}

// ---------------------------------------------------------------------------------------------
// export

// The rows of a CSV file as Python's csv module reads it (UTF-8, strict).
QList<QStringList> PythonCsvRows(const QString& path) {
  QProcess python;
  python.start(QStringLiteral(TOLVANE_PYTHON),
               {"-c",
                "import csv, json, sys\n"
                "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
                "    print(json.dumps(list(csv.reader(f))))\n",
                path});
  QList<QStringList> rows;
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    ADD_FAILURE() << python.readAllStandardError().toStdString();
    return rows;
  }
  for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
    QStringList fields;
    for (const QJsonValue& field : row.toArray()) fields << field.toString();
    rows << fields;
  }
  return rows;
}

TEST_F(CliCrawlTest, ExportGivesTheCrawledRowsToCsvAndJsonLines) {
  web.SetSearchResults("flowers", {{"http://www.a.test/"}});
  web.AddPage("www.a.test", "/",
              "<html><head><title>Caf\xe9, \"Gr\xc3\xbcne\" Wiese</title></head><body>"
              "<p>a@a.test</p><input value=\"form@a.test\"><a href=\"/more.html\">more</a>"
              "</body></html>");
  web.AddPage("www.a.test", "/more.html",
              "<title>more, more</title><p>more@a.test</p><p>M\xc3\xbcller@a.test</p>");
  // Only an all-information report (Export=1) keeps each address's page and title.
  ASSERT_TRUE(WriteFile(folder.filePath("Tolvane.ini"),
                        "[Software\\Tolvane\\Project]\r\nProjectNum=0\r\nNeverUpgrade=0\r\n"
                        "Search=0\r\nSave=2\r\nCorrelation=1\r\nStopNumber=99999\r\nExport=1\r\n"
                        "RemoveFilter=0\r\nExtractFilter=0\r\n"));
  const CliRun crawl = RunCli(Crawl({"flowers"}));
  ASSERT_EQ(crawl.status, 0) << crawl.err.toStdString();
  // A project made before the results store existed: the export reads its report.
  for (const char* store : {"Results.sqlite", "Results.sqlite-wal", "Results.sqlite-shm"}) {
    QFile::remove(folder.filePath(store));
  }

  // What the crawl printed, as the rows a reader of the report gets back: the report leaves
  // marked rows out.
  QList<QStringList> expected{{"address", "url", "title", "found", "marked", "first_seen"}};
  bool saw_marked = false;
  for (const QString& line : crawl.OutLines()) {
    const QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
    if (!row.contains("row")) continue;
    if (row["marked"].toBool()) {
      saw_marked = true;
      continue;
    }
    expected << QStringList{
        row["address"].toString(), row["url"].toString(), row["title"].toString(), "", "false", ""};
  }
  ASSERT_TRUE(saw_marked) << crawl.out.toStdString();
  ASSERT_GE(expected.size(), 4) << crawl.out.toStdString();
  // The page scan turns letters beyond ASCII into blanks; commas and quotes stay.
  EXPECT_EQ(expected[1][2], "Caf , \"Gr  ne\" Wiese");
  EXPECT_EQ(expected[1][1], "http://www.a.test");

  const QString csv = folder.filePath("flowers.csv");
  CliRun run = RunCli({"export", "--program-folder", folder.path(), "flowers_en", "--output", csv});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  EXPECT_EQ(run.OutLines(), QStringList{QString(R"({"exported":%1,"format":"csv","output":"%2"})")
                                            .arg(expected.size() - 1)
                                            .arg(csv)});
  EXPECT_EQ(PythonCsvRows(csv), expected);

  // To stdout, by format name; JSON Lines hold the same texts.
  run = RunCli({"export", "--program-folder", folder.path(), "--format", "jsonl", "flowers_en"});
  ASSERT_EQ(run.status, 0) << run.err.toStdString();
  QList<QStringList> from_json{expected.front()};
  for (const QString& line : run.OutLines()) {
    const QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
    EXPECT_TRUE(row["found"].isNull());
    EXPECT_TRUE(row["first_seen"].isNull());
    from_json << QStringList{row["address"].toString(),
                             row["url"].toString(),
                             row["title"].toString(),
                             "",
                             row["marked"].toBool() ? "true" : "false",
                             ""};
  }
  EXPECT_EQ(from_json, expected);

  // The export never takes the place of the project's own files.
  const QString report = folder.filePath("report/flowers_en.rpt");
  const QByteArray before = ReadFile(report);
  run = RunCli({"export", "--program-folder", folder.path(), "--format", "csv", "flowers_en",
                "--output", report});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.contains("report file")) << run.err.toStdString();
  EXPECT_EQ(ReadFile(report), before);

  // A project without results.
  run = RunCli({"export", "--program-folder", folder.path(), "--format", "csv", "tulips_en"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.contains("no results for tulips_en")) << run.err.toStdString();
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// A search service asked through --search-service, its key from the environment: the crawl
// finds the sites of its results; when the service fails, the end says which and why and the
// exit status is 1. The key shows nowhere.
TEST_F(CliCrawlTest, SearchServicesCrawlTheirResultsOrEndWithWhyAndStatusOne) {
  const QByteArray key = "cli-secret-key-0123456789";
  qputenv("TOLVANE_SEARCH_KEY", key);
  web.SetSearchResults("flowers", {{"http://www.a.test/"}});
  web.AddPage("www.a.test", "/", "<p>a@a.test</p>");
  struct Case {
    const char* service;
    QString failing_path;  // empty: the service answers
    fixture::Route failure;
    int status;
    QString end;
  };
  const std::vector<Case> cases = {
      {"searxng", {}, {}, 0, "All links have been parsed !"},
      {"brave", {}, {}, 0, "All links have been parsed !"},
      {"mojeek", {}, {}, 0, "All links have been parsed !"},
      {"brave", fixture::kBravePath, fixture::BraveKeyRefused(), 1,
       "Brave Search: the key was refused (HTTP 401)"},
      {"mojeek", fixture::kMojeekPath, fixture::MojeekError("ERROR: Invalid API key"), 1,
       "Mojeek: ERROR: Invalid API key"},
      {"searxng", fixture::kSearxngPath, fixture::SearxngJsonDisabled(), 1,
       "SearXNG: the instance does not answer in JSON (HTTP 403)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end.toStdString() + " " + c.service);
    if (c.failing_path.isEmpty()) {
      web.RemoveRoute("search.test", fixture::kBravePath);
      web.RemoveRoute("search.test", "/search");
    } else {
      web.SetRoute("search.test", c.failing_path, c.failure);
    }
    QDir(folder.path()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    // The service's base is the test web's search host.
    const CliRun run = RunCli(Crawl({"--web", "today", "--search-service", c.service, "flowers"}));
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    ASSERT_FALSE(run.OutLines().isEmpty()) << run.err.toStdString();
    EXPECT_TRUE(run.OutLines().last().contains("\"end\":\"" + c.end)) << run.out.toStdString();
    if (c.status == 0) {
      EXPECT_TRUE(run.out.contains("a@a.test"));
    } else {
      EXPECT_TRUE(run.err.contains(c.end)) << run.err.toStdString();
    }
    EXPECT_FALSE(run.out.contains(key));
    EXPECT_FALSE(run.err.contains(key));
    EXPECT_FALSE(ReadFile(folder.filePath("Tolvane.ini")).contains(key));
  }
  qunsetenv("TOLVANE_SEARCH_KEY");
}

TEST(CliTest, SearchServiceIsOneOfTheFourAndTheHelpNamesTheKeysVariable) {
  const CliRun bad = RunCli({"crawl", "--search-service", "google", "flowers"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "tolvane-cli crawl: --search-service takes searxng, brave, mojeek or "
            "classic, not google (tolvane-cli crawl --help)\n");
  const CliRun help = RunCli({"crawl", "--help"});
  EXPECT_TRUE(help.out.contains("--search-service")) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("TOLVANE_SEARCH_KEY"));
}

}  // namespace
}  // namespace tolvane
