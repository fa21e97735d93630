/*
 * Drives the upgrade dialog with simulated mouse clicks over default settings kept in a temporary
 * folder. Two callbacks stand in for starting a program and for ending this one: the first records
 * the program and its arguments, the second counts its calls, so no process is launched. The tests
 * find child widgets by their object names, click them, and then compare the recorded calls, the
 * settings in memory and the values in the registry store.
 */
#include "upgrade/frm_dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "config/registry_store.h"
#include "config/settings.h"
#include "upgrade/upgrade_check.h"

namespace tolvane {
namespace {

struct Started {
  QString program;
  QStringList arguments;
};

class UpgradeDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    store.StoreDefaults();
    dialog = new frmDialog(settings, ReleaseDownloadAddress("http://www.tolvane.example"),
                           "/opt/tolvane/tolvane-upgrade",
                           {[this](const QString& p, const QStringList& a) {
                              started.push_back({p, a});
                              return true;
                            },
                            [this] { ++ended; }});
    dialog->show();
  }
  // After OK the dialog may already have deleted itself; the QPointer is then null, and deleting
  // null does nothing.
  void TearDown() override { delete dialog.data(); }
  QRadioButton* Option(int i) {
    return dialog->findChild<QRadioButton*>(QString("optUpgrade_%1").arg(i));
  }

  // Members are built in this order and destroyed in reverse, so folder must stand before
  // registry, and registry and settings before store.
  QTemporaryDir folder;
  RegistryStore registry{folder.filePath("Tolvane.ini")};
  Settings settings;
  SettingsStore store{registry, settings};
  QPointer<frmDialog> dialog;
  std::vector<Started> started;
  int ended = 0;
};

TEST_F(UpgradeDialog, ShowsItsControlsWithUpgradeNowChosen) {
  EXPECT_EQ(dialog->windowTitle(), "Orvast Tolvane 3.0 Upgrade");
  EXPECT_FALSE(dialog->isModal());
  auto* label = dialog->findChild<QLabel*>("lblVersion");
  EXPECT_EQ(label->text(), "New Version published");
  EXPECT_EQ(label->x(), (dialog->width() - label->width()) / 2);
  EXPECT_EQ(Option(0)->text(), "Upgrade now");
  EXPECT_EQ(Option(1)->text(), "Upgrade next time");
  EXPECT_TRUE(Option(0)->isChecked());
  EXPECT_EQ(dialog->findChild<QPushButton*>("cmdOK")->text(), "&OK");
}

TEST_F(UpgradeDialog, UpgradeNowStartsTheUpdaterWithTheReleaseAndEndsTheProgram) {
  QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "/opt/tolvane/tolvane-upgrade");
  EXPECT_EQ(started[0].arguments,
            (QStringList{"--wait-pid", QString::number(QCoreApplication::applicationPid()),
                         "--message-box", "http://www.tolvane.example/Tolvane/_Tolvane.tar"}));
  EXPECT_EQ(ended, 1);
}

TEST_F(UpgradeDialog, UpgradeNextTimeSkipsTheCheckForThisRunOnly) {
  QTest::mouseClick(Option(1), Qt::LeftButton);
  QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(ended, 0);
  // The choice is held in memory alone: 1 here, while the stored value stays "0".
  EXPECT_EQ(settings.NeverUpgrade, 1);
  EXPECT_EQ(registry.GetRegValue(std::string(kSettingsKey), "NeverUpgrade"), "0");
  // Deferred deletion waits for an event that no event loop is running to deliver, so it is sent
  // by hand before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());  // closed and gone
  // The next rewrite of the key (adding a project) stores "0" all the same.
  store.RewriteKey();
  EXPECT_EQ(registry.GetRegValue(std::string(kSettingsKey), "NeverUpgrade"), "0");
}

TEST_F(UpgradeDialog, AClickedOptionHandsTheFocusOn) {
  dialog->activateWindow();
  // A widget reports the focus only while its window is active, so the click has to wait for that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  QTest::mouseClick(Option(1), Qt::LeftButton);
  EXPECT_TRUE(dialog->findChild<QLineEdit*>("txtDumb")->hasFocus());
}

}  // namespace
}  // namespace tolvane
