// Start-up and shut-down of the desktop program: its folders, one copy per program folder,
// the severe error, the load sequence, and the end that saves nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "projects/project_files.h"
#include "support/desktop_harness.h"
#include "support/fake_fetcher.h"
#include "support/recording_view.h"

namespace tolvane::testing {
namespace {

constexpr int kProcessTimeoutMs = 60000;

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Folder() const { return dir_.path(); }
  std::unique_ptr<Desktop> MakeDesktop() {
    return std::make_unique<Desktop>(Folder(), std::make_unique<FakeFetcher>());
  }
  // The desktop program copied into the program folder, as a portable copy would sit there.
  QString CopyProgramIntoFolder() {
    const QString copy = Folder() + "/tolvane";
    EXPECT_TRUE(QFile::copy(TOLVANE_DESKTOP_EXE, copy));
    return copy;
  }
  static QProcessEnvironment ChildEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    return env;
  }

  QTemporaryDir dir_;
};

TEST_F(StartUpTest, AStartWithTheFoldersMissingCreatesThemAndOpensAnEmptyWindow) {
  auto d = MakeDesktop();
  ASSERT_EQ(d->Start(), DesktopProgram::Outcome::kShown);
  EXPECT_TRUE(QFileInfo(Folder() + "/data").isDir());
  EXPECT_TRUE(QFileInfo(Folder() + "/report").isDir());
  EXPECT_TRUE(QDir(Folder() + "/data").isEmpty());
  EXPECT_TRUE(d->window().isVisible());
  EXPECT_EQ(d->window().windowTitle(), "Orvast Tolvane");
  EXPECT_TRUE(d->messages().empty());
  EXPECT_EQ(d->cmbURL()->count(), 0);
  EXPECT_TRUE(d->cmbURL()->currentText().isEmpty());
  EXPECT_FALSE(d->Button("cmdDelete")->isEnabled());
  EXPECT_FALSE(d->Button("cmdExtract")->isEnabled());
  EXPECT_EQ(d->Panel(1), "Waiting ...");
  EXPECT_EQ(d->Panel(2), "0 Address");
  EXPECT_EQ(d->Panel(3), "Scan 0");
  EXPECT_EQ(d->Panel(4), "0 Kbps");
  EXPECT_EQ(d->Find<QLineEdit>("txtSearch")->text(), "en");
  EXPECT_TRUE(d->tray().tmrAlarm.isActive());
  EXPECT_FALSE(d->tray().tmrExtract.isActive());
}

TEST_F(StartUpTest, StoredProjectsOpenOnTheFirstWithItsResults) {
  SeedSettings(Folder(), {"www.roses.test", "flowers_de"});
  {
    // A report for the first project, written the way a crawl writes it.
    QDir(Folder()).mkpath("report");
    CrawlState state;
    Settings settings;
    RecordingView view;
    state.ReportFile = (Folder() + "/report/roses_test.rpt").toStdString();
    state.Addresses.Append({"http://www.roses.test/", "anna@roses.test", "Roses", false});
    state.Addresses.Append({"http://www.roses.test/team.html", "ben@roses.test", "Team", false});
    state.AddressCount = 2;
    ASSERT_TRUE(ProjectFiles(state, settings).WriteReport());
  }
  RegistryStore(Folder() + "/Tolvane.ini").SetRegValue("Software\\Tolvane\\Project", "Search", "2");
  auto d = MakeDesktop();
  ASSERT_EQ(d->Start(), DesktopProgram::Outcome::kShown);
  EXPECT_EQ(d->cmbURL()->currentText(), "www.roses.test");
  EXPECT_EQ(d->cmbURL()->count(), 2);
  ASSERT_EQ(d->lstMail()->topLevelItemCount(), 2);
  EXPECT_EQ(d->lstMail()->topLevelItem(1)->text(1), "ben@roses.test");
  EXPECT_EQ(d->Panel(1), "Waiting ...");
  EXPECT_EQ(d->Panel(2), "2 Address");
  EXPECT_TRUE(d->Button("cmdDelete")->isEnabled());
  EXPECT_TRUE(d->Button("cmdExport")->isEnabled());
  EXPECT_FALSE(d->Button("cmdExtract")->isEnabled());
  EXPECT_EQ(d->Find<QLineEdit>("txtSearch")->text(), "de");
}

TEST_F(StartUpTest, APlainFileWhereTheDataFolderShouldBeIsASevereError) {
  QFile data(Folder() + "/data");
  ASSERT_TRUE(data.open(QIODevice::WriteOnly));
  data.close();
  auto d = MakeDesktop();
  EXPECT_EQ(d->Start(), DesktopProgram::Outcome::kFailed);
  EXPECT_EQ(d->messages(), std::vector<std::string>{"Severe error has occured !"});
  EXPECT_FALSE(d->window().isVisible());
  EXPECT_TRUE(QFileInfo(Folder() + "/data").isFile());
}

TEST_F(StartUpTest, ASecondStartInTheSameFolderEndsSilentlyWithoutAWindow) {
  const QString program = CopyProgramIntoFolder();
  auto first = MakeDesktop();
  ASSERT_EQ(first->Start(), DesktopProgram::Outcome::kShown);

  QProcess second;
  second.setProcessEnvironment(ChildEnvironment());
  second.start(program, {});
  ASSERT_TRUE(second.waitForFinished(kProcessTimeoutMs)) << "the second copy kept running";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(first->window().isVisible());

  // Once the first copy has gone, the folder is free again.
  first.reset();
  auto third = MakeDesktop();
  EXPECT_EQ(third->Start(), DesktopProgram::Outcome::kShown);
}

TEST_F(StartUpTest, ClosingTheWindowDuringACrawlEndsTheProcessAtOnceSavingNothing) {
  QProcess driver;
  driver.setProcessEnvironment(ChildEnvironment());
  driver.start(UI_DRIVER_EXE, {"close-during-crawl", Folder()});
  ASSERT_TRUE(driver.waitForFinished(kProcessTimeoutMs)) << "closing did not end the process";
  const QString out = QString::fromLocal8Bit(driver.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(driver.readAllStandardError());
  ASSERT_TRUE(out.contains("crawl running")) << out.toStdString() << err.toStdString();
  EXPECT_FALSE(out.contains("still alive")) << out.toStdString();
  EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(driver.exitCode(), 0);
  EXPECT_TRUE(QDir(Folder() + "/data").isEmpty());
  EXPECT_TRUE(QDir(Folder() + "/report").isEmpty());

  // The lock of a copy that ended on the spot does not keep the next start out.
  auto next = MakeDesktop();
  EXPECT_EQ(next->Start(), DesktopProgram::Outcome::kShown);
}

}  // namespace
}  // namespace tolvane::testing
