// "Export..." as the user meets it: enabled with Report, a save dialog, the format by the chosen
// name's ending, and the whole results table, marked rows included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "support/desktop_harness.h"
#include "support/fake_fetcher.h"

namespace tolvane {
namespace {

using testing::Desktop;

// Drives the Export... button of a running desktop program and reads back the files it writes.
// Found fills the results table as a crawl would and enables Report, which must enable Export...
// too. ExportAs clicks the button and answers its save dialog, and Read fetches the bytes for
// comparison. Refusals are checked through the program's message boxes, successes through the text
// in panel 1.
class ExportButton : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_unique<Desktop>(folder.path(), std::make_unique<FakeFetcher>());
    ASSERT_EQ(desktop->Start(), DesktopProgram::Outcome::kShown);
    button = desktop->Button("cmdExportFile");
    ASSERT_NE(button, nullptr);
  }
  // What a crawl leaves: rows in the table, Report and Export... enabled.
  void Found(const std::vector<AddressItem>& rows) {
    CrawlState& state = desktop->app().state();
    // Rows are added to whatever the table already holds, and the count is then taken from the
    // table so that the two agree.
    for (const AddressItem& row : rows) state.Addresses.Append(row);
    state.AddressCount = state.Addresses.size();
    desktop->window().SetEnabled(Control::cmdExport, true);
  }
  // Clicks Export... and types name into its save dialog; false when no dialog came.
  bool ExportAs(const QString& name) {
    bool seen = false;
    // Queued before the click, because click() does not return while the save dialog is open.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      // Another file dialog would still be answered, but it makes ExportAs return false.
      seen = dialog->objectName() == "dlgExportFile";
      dialog->selectFile(name);
      static_cast<QDialog*>(dialog)->accept();  // public there, protected here
    });
    button->click();
    return seen;
  }
  static QByteArray Read(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, which matches none of the expected texts.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // The program's folder and the exported files are kept apart, so the exports start in an empty
  // directory.
  QTemporaryDir folder, out;
  std::unique_ptr<Desktop> desktop;
  QPushButton* button = nullptr;
};

TEST_F(ExportButton, IsEnabledExactlyWhenReportIs) {
  QPushButton* report = desktop->Button("cmdExport");
  EXPECT_EQ(button->isEnabled(), report->isEnabled());
  // Goes off, on and off again, so both directions of the change are seen.
  for (const bool enabled : {false, true, false}) {
    desktop->window().SetEnabled(Control::cmdExport, enabled);
    EXPECT_EQ(report->isEnabled(), enabled);
    EXPECT_EQ(button->isEnabled(), enabled);
  }
}

TEST_F(ExportButton, WritesTheFormatTheNameEndsIn) {
  // The title holds a comma and quotes to force escaping: CSV wraps it in quotes and doubles the
  // inner ones, JSON puts a backslash before them. The rows set neither found nor first_seen,
  // which come out empty in CSV and as null in JSON. The second row is marked and must still be
  // written.
  Found({{"http://www.a.test/", "a@a.test", "Shop, \"the\" best", false},
         {"http://www.a.test/", "form@a.test", "Shop, \"the\" best", true}});
  const struct {
    QString typed;
    QString written;
    QByteArray expected;
  } cases[] = {
      {"rows.csv", "rows.csv",
       "address,url,title,found,marked,first_seen\r\n"
       "a@a.test,http://www.a.test/,\"Shop, \"\"the\"\" best\",,false,\r\n"
       "form@a.test,http://www.a.test/,\"Shop, \"\"the\"\" best\",,true,\r\n"},
      // A name without an ending takes the CSV filter's.
      {"plain", "plain.csv",
       "address,url,title,found,marked,first_seen\r\n"
       "a@a.test,http://www.a.test/,\"Shop, \"\"the\"\" best\",,false,\r\n"
       "form@a.test,http://www.a.test/,\"Shop, \"\"the\"\" best\",,true,\r\n"},
      {"rows.JSONL", "rows.JSONL",
       R"({"address":"a@a.test","url":"http://www.a.test/","title":"Shop, \"the\" best","found":null,"marked":false,"first_seen":null})"
       "\n"
       R"({"address":"form@a.test","url":"http://www.a.test/","title":"Shop, \"the\" best","found":null,"marked":true,"first_seen":null})"
       "\n"},
  };
  // Each case writes a different name, so none meets a file left by an earlier one. The ending in
  // capitals must pick JSON Lines and stay as typed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    ASSERT_TRUE(ExportAs(out.filePath(c.typed)));
    EXPECT_EQ(Read(out.filePath(c.written)), c.expected);
    EXPECT_EQ(desktop->Panel(1), "Exported 2 addresses to " + out.filePath(c.written));
  }
  EXPECT_TRUE(desktop->messages().empty());
}

TEST_F(ExportButton, SaysWhyNothingWasWritten) {
  // Nothing found yet: as for Report.
  desktop->window().SetEnabled(Control::cmdExport, true);
  // Clicked without ExportAs because no dialog may come: the table is empty although the button is
  // enabled.
  button->click();
  ASSERT_EQ(desktop->messages().size(), 1u);
  EXPECT_EQ(desktop->messages().back(), "No eMail address found");

  Found({{"http://www.a.test/", "a@a.test", "", false}});
  ASSERT_TRUE(ExportAs(out.filePath("rows.txt")));
  // Messages add up over the test, so the second refusal makes two.
  ASSERT_EQ(desktop->messages().size(), 2u);
  EXPECT_EQ(desktop->messages().back(), "Name the file .csv for CSV or .jsonl for JSON Lines: " +
                                            out.filePath("rows.txt").toStdString());
  // The refusal must come before the file is created, leaving not even an empty one.
  EXPECT_FALSE(QFile::exists(out.filePath("rows.txt")));
}

}  // namespace
}  // namespace tolvane
