// The export file as other programs read it: Python's csv module and a JSON parser must get back
// exactly the texts the results hold, whatever bytes a page put into them.
#include "projects/export.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace tolvane {
namespace {

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows of a CSV file as Python's csv module reads it (UTF-8, strict), as JSON.
QJsonArray PythonCsvRows(const QString& path) {
  QProcess python;
  python.start(QStringLiteral(TOLVANE_PYTHON),
               {"-c",
                "import csv, json, sys\n"
                "with open(sys.argv[1], newline='', encoding='utf-8', errors='strict') as f:\n"
                "    print(json.dumps(list(csv.reader(f))))\n",
                path});
  if (!python.waitForFinished(60000) || python.exitCode() != 0) {
    ADD_FAILURE() << python.readAllStandardError().toStdString();
    return {};
  }
  return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Bytes a page can put into a title: commas, quotes, line breaks of three kinds, letters in
// UTF-8 and a Latin-1 byte (0xE9) that is no UTF-8, a tab and a control character.
const std::string kHardTitle =
    "Caf\xe9, \"Gr\xc3\xbc"
    "ne\" Wiese\r\nzwei\nLines\rend,\t\x01.";
// ... and how they must come back.
const QString kHardTitleText =
    QString::fromUtf8("Café, \"Grüne\" Wiese\r\nzwei\nLines\rend,\t\x01.");

std::vector<AddressItem> HardRows() {
  return {
      {"http://www.a.test/x?y=1,2", "info@a.test", kHardTitle, false},
      {"", "plain@b.test", "", true},
      {"http://www.c.test/\"q\"", "c@c.test", "  blanks kept  ", false},
  };
}

TEST(ExportTest, CsvRoundTripsThroughPythonToTheSameTexts) {
  QTemporaryDir folder;
  const QString path = folder.filePath("out.csv");
  std::string error;
  int64_t last_done = -1, last_total = -1;
  ASSERT_TRUE(ExportToFile(path, ExportFormat::kCsv, HardRows(), &error,
                           [&](int64_t done, int64_t total) {
                             last_done = done;
                             last_total = total;
                           }))
      << error;
  EXPECT_EQ(last_done, 3);
  EXPECT_EQ(last_total, 3);

  const QByteArray bytes = ReadFile(path);
  EXPECT_TRUE(bytes.startsWith("address,url,title,found,marked,first_seen\r\n"));  // no BOM
  EXPECT_TRUE(bytes.endsWith("\r\n"));

  const QJsonArray rows = PythonCsvRows(path);
  const QJsonArray expected = {
      QJsonArray{"address", "url", "title", "found", "marked", "first_seen"},
      QJsonArray{"info@a.test", "http://www.a.test/x?y=1,2", kHardTitleText, "", "false", ""},
      QJsonArray{"plain@b.test", "", "", "", "true", ""},
      QJsonArray{"c@c.test", "http://www.c.test/\"q\"", "  blanks kept  ", "", "false", ""},
  };
  EXPECT_EQ(rows, expected) << QJsonDocument(rows).toJson().toStdString();
}

TEST(ExportTest, CsvFieldsAreQuotedOnlyWhereTheyMustBe) {
  const struct {
    std::string title;
    std::string field;
  } cases[] = {
      {"plain words", "plain words"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\nonly", "\"lf\nonly\""},
      {"", ""},
      {"caf\xe9", "caf\xc3\xa9"},  // a Latin-1 byte becomes its UTF-8 letter
      // Page text a spreadsheet would run as a formula stays text.
      {"=HYPERLINK(\"http://x.test\")", "\"'=HYPERLINK(\"\"http://x.test\"\")\""},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ExportRow row;
    row.address = "a@b.test";
    row.title = c.title;
    EXPECT_EQ(ExportLine(ExportFormat::kCsv, row), "a@b.test,," + c.field + ",,false,\r\n");
  }
}

TEST(ExportTest, JsonLinesHoldTheSameTextsAndNullWhereNotKnown) {
  QTemporaryDir folder;
  const QString path = folder.filePath("out.jsonl");
  std::string error;
  ASSERT_TRUE(ExportToFile(path, ExportFormat::kJsonLines, HardRows(), &error)) << error;
  const QList<QByteArray> lines = ReadFile(path).split('\n');
  ASSERT_EQ(lines.size(), 4);  // three rows, each ended by LF
  EXPECT_EQ(lines[3], "");
  QJsonParseError parse_error;
  const QJsonObject first = QJsonDocument::fromJson(lines[0], &parse_error).object();
  ASSERT_EQ(parse_error.error, QJsonParseError::NoError) << lines[0].toStdString();
  EXPECT_EQ(first.keys().size(), 6);
  EXPECT_EQ(first["address"].toString(), "info@a.test");
  EXPECT_EQ(first["title"].toString(), kHardTitleText);
  EXPECT_TRUE(first["found"].isNull());
  EXPECT_TRUE(first["first_seen"].isNull());
  EXPECT_EQ(first["marked"], QJsonValue(false));
  // The names stand in the order of the CSV columns.
  EXPECT_TRUE(lines[1].startsWith(
      R"({"address":"plain@b.test","url":"","title":"","found":null,"marked":true,"first_seen":null})"));

  // Known values are written as given.
  ExportRow known = ExportRowOf(HardRows()[1]);
  known.found = "mailto";
  known.first_seen = "2026-12-16T15:04:05Z";
  EXPECT_EQ(
      ExportLine(ExportFormat::kJsonLines, known),
      R"({"address":"plain@b.test","url":"","title":"","found":"mailto","marked":true,"first_seen":"2026-12-16T15:04:05Z"})"
      "\n");
  EXPECT_EQ(ExportLine(ExportFormat::kCsv, known),
            "plain@b.test,,,mailto,true,2026-12-16T15:04:05Z\r\n");
}

TEST(ExportTest, AFailedWriteNamesTheFileAndLeavesNothing) {
  QTemporaryDir folder;
  const QString blocker = folder.filePath("blocker");
  {
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old contents");
  }
  // A file where the export's folder should be: nothing can be written there.
  std::string error;
  EXPECT_FALSE(ExportToFile(blocker + "/out.csv", ExportFormat::kCsv, HardRows(), &error));
  EXPECT_NE(error.find("blocker/out.csv"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(blocker), "old contents");
}

TEST(ExportTest, ChoosesTheFormatByNameAndRefusesTheProjectsOwnFiles) {
  EXPECT_EQ(ExportFormatOfFile("/x/a.CSV"), ExportFormat::kCsv);
  EXPECT_EQ(ExportFormatOfFile("a.jsonl"), ExportFormat::kJsonLines);
  EXPECT_EQ(ExportFormatOfFile("a.ndjson"), ExportFormat::kJsonLines);
  EXPECT_EQ(ExportFormatOfFile("a.json"), ExportFormat::kJsonLines);
  EXPECT_EQ(ExportFormatOfFile("a.rpt"), std::nullopt);
  EXPECT_EQ(ExportFormatOfFile("csv"), std::nullopt);

  QTemporaryDir folder;
  CrawlState state;
  state.ReportFile = folder.filePath("report/flowers_en.rpt").toStdString();
  state.DataFile = folder.filePath("data/flowers_en.dat").toStdString();
  EXPECT_NE(ExportTargetProblem(folder.filePath("report/../report/flowers_en.rpt"), state), "");
  EXPECT_NE(ExportTargetProblem(folder.filePath("data/flowers_en.dat"), state), "");
  EXPECT_EQ(ExportTargetProblem(folder.filePath("report/flowers_en.csv"), state), "");
}

}  // namespace
}  // namespace tolvane
