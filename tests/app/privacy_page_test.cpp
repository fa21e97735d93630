// The options dialog's Privacy page as the user meets it: an address added there leaves the
// window, the results store and the report file at once, its list is kept as hashes, and a
// file of entries with one bad line imports nothing. Export... writes the store's columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>

#include "analysis/page_scan.h"
#include "projects/projects.h"
#include "store/store_writer.h"
#include "store/suppression.h"
#include "support/desktop_harness.h"
#include "support/fake_fetcher.h"
#include "ui/frm_option.h"

namespace tolvane {
namespace {

using testing::Desktop;

class PrivacyPage : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = std::make_unique<Desktop>(folder.path(), std::make_unique<FakeFetcher>());
    ASSERT_EQ(desktop->Start(), DesktopProgram::Outcome::kShown);
    // A crawl of www.a.test has shown, stored and reported two addresses.
    desktop->cmbURL()->setEditText("www.a.test");
    desktop->app().projects().PrepareProject();
    CrawlState& state = desktop->app().state();
    const std::vector<FoundAddress> found = {{"gone@a.test", "text"}, {"kept@a.test", "mailto"}};
    for (const FoundAddress& address : found) {
      state.Addresses.Append({"http://www.a.test/", address.address, "A", false});
    }
    state.AddressCount = 2;
    desktop->window().SetEnabled(Control::cmdExport, true);
    StoreWriter writer(folder.path().toStdString(), true);
    writer.SetProject("a_test");
    writer.RecordPage("http://www.a.test/", "A", found, 2);
    ASSERT_TRUE(desktop->app().files().WriteReport());
  }

  // Opens the options dialog on its Privacy page and hands it to act before closing it.
  void OnPrivacyPage(const std::function<void(QWidget& dialog)>& act) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<frmOption*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      auto* tabs = dialog->findChild<QTabBar*>("tabOption");
      seen = tabs != nullptr && tabs->count() == 5 && tabs->tabText(4) == "&Privacy";
      if (seen) {
        tabs->setCurrentIndex(4);
        act(*dialog);
      }
      dialog->reject();
    });
    desktop->Button("cmdOption")->click();
    ASSERT_TRUE(seen);
  }

  static QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir folder, out;
  std::unique_ptr<Desktop> desktop;
};

TEST_F(PrivacyPage, AnAddressAddedLeavesTheWindowTheStoreAndTheReport) {
  QString said;
  OnPrivacyPage([&](QWidget& dialog) {
    dialog.findChild<QLineEdit*>("txtSuppress")->setText("Gone@A.test");
    dialog.findChild<QPushButton*>("cmdSuppressAdd")->click();
    said = dialog.findChild<QLabel*>("lblSuppressed")->text();
  });
  EXPECT_EQ(said,
            "Suppressed: 1 rows of the window, 1 rows of the results store and 1 report files "
            "held it");
  const CrawlState& state = desktop->app().state();
  ASSERT_EQ(state.Addresses.size(), 1);
  EXPECT_EQ(state.Addresses[0].Address, "kept@a.test");
  EXPECT_EQ(state.AddressCount, 1);
  EXPECT_TRUE(desktop->app().suppressed().Matches("gone@a.test"));
  const QByteArray report = Read(QString::fromStdString(state.ReportFile));
  EXPECT_FALSE(report.contains("gone@a.test")) << report.data();
  EXPECT_TRUE(report.contains("kept@a.test"));
  const QByteArray list = Read(desktop->app().SuppressedPath());
  EXPECT_FALSE(list.contains("gone")) << list.data();
  EXPECT_TRUE(list.contains(QByteArray::fromStdString(SuppressionList::HashOf("gone@a.test"))));

  // Export... now writes the store's rows, every column filled.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->selectFile(out.filePath("rows.csv"));
    static_cast<QDialog*>(dialog)->accept();
  });
  desktop->Button("cmdExportFile")->click();
  const QList<QByteArray> lines = Read(out.filePath("rows.csv")).split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0],
            "address,url,title,found,marked,first_seen,context,last_seen,pages,projects\r");
  EXPECT_TRUE(lines[1].startsWith("kept@a.test,http://www.a.test/,A,mailto,false,20"))
      << lines[1].data();
  EXPECT_EQ(lines.size(), 3);
}

TEST_F(PrivacyPage, AFileWithABadLineImportsNothingAndSaysWhichLine) {
  const QString file = out.filePath("people.txt");
  {
    QFile list(file);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("gone@a.test\nno address here\n");
  }
  QString said;
  OnPrivacyPage([&](QWidget& dialog) {
    QTimer::singleShot(0, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (chooser == nullptr) return;
      chooser->selectFile(file);
      static_cast<QDialog*>(chooser)->accept();
    });
    dialog.findChild<QPushButton*>("cmdSuppressImport")->click();
    said = dialog.findChild<QLabel*>("lblSuppressed")->text();
  });
  EXPECT_EQ(said, "Line 2 of " + file + " is no address or @domain; nothing was imported");
  EXPECT_TRUE(desktop->app().suppressed().Empty());
  EXPECT_EQ(desktop->app().state().Addresses.size(), 2);
}

}  // namespace
}  // namespace tolvane
