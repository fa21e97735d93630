// The options dialog, the about and help windows, the upgrade dialog and the traffic display
// as the desktop program opens them: from the Option button, the tray menu, the upgrade page
// and the tray's sampling timer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "support/desktop_harness.h"
#include "support/fake_fetcher.h"
#include "ui/frm_help.h"
#include "ui/frm_option.h"
#include "ui/link_label.h"
#include "upgrade/frm_dialog.h"

namespace tolvane {
namespace {

using testing::Desktop;

// Starts the whole desktop program on a temporary folder with a fake fetcher, then works its
// buttons, menus and timers as a user would and checks settings, files and windows afterwards.
// Modal windows go through WithModal, because the call that opens one does not return until it
// closes. The upgrade dialog is modeless and is reached by delivering a page to the request that
// UpgradeKey waits for.
class DesktopWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    auto owned = std::make_unique<FakeFetcher>();
    // The program takes over the fetcher, so this plain pointer is kept for the tests and is good
    // only as long as desktop lives.
    fetcher = owned.get();
    desktop = std::make_unique<Desktop>(folder.path(), std::move(owned));
    ASSERT_EQ(desktop->Start(), DesktopProgram::Outcome::kShown);
  }
  // Runs `inside` once the modal window that `open` brings up is showing.
  template <typename W>
  void WithModal(const std::function<void()>& open, const std::function<void(W&)>& inside) {
    bool seen = false;
    // Queued before open() runs, since open() blocks in the window's own event loop and the timer
    // fires inside that loop.
    QTimer::singleShot(0, [&] {
      auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      // Set only after the modal window has proved to be a W. The ASSERT above leaves just this
      // lambda, so the check after open() is what reports it to the test.
      seen = true;
      inside(*w);
      // A window that inside has left open is closed here, or open() would not return.
      if (w->isVisible()) w->close();
    });
    open();
    EXPECT_TRUE(seen);
  }
  // Gives the key of the first started request that begins with "U", waiting up to ten seconds for
  // one. The wait's own result is ignored: the second loop decides, and an empty string means none
  // came.
  std::string UpgradeKey() {
    (void)QTest::qWaitFor(
        [&] {
          for (const auto& s : fetcher->started) {
            if (s.key.rfind("U", 0) == 0) return true;
          }
          return false;
        },
        10000);
    for (const auto& s : fetcher->started) {
      if (s.key.rfind("U", 0) == 0) return s.key;
    }
    return {};
  }

  QTemporaryDir folder;
  FakeFetcher* fetcher = nullptr;
  // Declared after folder, so the program is destroyed before its folder is removed.
  std::unique_ptr<Desktop> desktop;
};

TEST_F(DesktopWiring, TheOptionButtonOpensTheOptionsOverTheProgramsOwnState) {
  WithModal<frmOption>(
      [&] { QTest::mouseClick(desktop->Button("cmdOption"), Qt::LeftButton); },
      [&](frmOption& options) {
        // Emitted by hand because a combo box sends activated for a user's choice, not for an
        // index set in code. Entry 2 must end up as Search 2 and "de".
        emit options.findChild<QComboBox*>("cmbSearch")->activated(2);
        // The same word on two lines must be kept once.
        options.findChild<QPlainTextEdit*>("txtRemoveFilter")->setPlainText("spam\nspam");
        QTest::mouseClick(options.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
      });
  EXPECT_EQ(desktop->Find<QLineEdit>("txtSearch")->text(), "de");
  EXPECT_EQ(desktop->messages(), std::vector<std::string>{"Please use German to search !"});
  EXPECT_EQ(desktop->app().settings().Search, 2);
  EXPECT_EQ(desktop->app().filters().RemoveWords, std::vector<std::string>{"spam"});
  QFile file(desktop->app().FilterFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is opened without text mode, so the \r\n around the entry are compared as stored.
  EXPECT_TRUE(file.readAll().contains("\r\n<r>spam</r>\r\n"));
}

TEST_F(DesktopWiring, TheTrayMenuOpensHelpWhoseLinkOpensTheHomePage) {
  QAction* help = desktop->tray().Menu().findChild<QAction*>("mnuHelp");
  ASSERT_NE(help, nullptr);
  WithModal<frmHelp>([&] { help->trigger(); },
                     [&](frmHelp& window) {
                       QTest::mouseClick(window.findChild<LinkLabel*>("lblHelp"), Qt::LeftButton);
                       // The click on the link has to close the window by itself, before WithModal
                       // would.
                       EXPECT_FALSE(window.isVisible());
                     });
  EXPECT_EQ(desktop->opened, std::vector<std::string>{desktop->app().settings().HomePage});
}

TEST_F(DesktopWiring, ANewerReleaseOnTheUpgradePageOpensTheUpgradeDialog) {
  const std::string key = UpgradeKey();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(key, "U" + desktop->app().settings().HomePage + "/Tolvane/upgrade.htm");
  // The page's body is just a version number and a line end; the dialog must exist as soon as it
  // is delivered.
  fetcher->Deliver(key, "3.1\r\n");
  auto* dialog = desktop->window().findChild<frmDialog*>("frmDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_TRUE(desktop->app().state().UpgradeDone);
  QTest::mouseClick(dialog->findChild<QRadioButton*>("optUpgrade_1"), Qt::LeftButton);
  QTest::mouseClick(dialog->findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  EXPECT_EQ(desktop->app().settings().NeverUpgrade, 1);
  EXPECT_TRUE(desktop->ends.empty());
}

TEST_F(DesktopWiring, TheSampleTimerWritesTheRateIntoPanelFour) {
  EXPECT_TRUE(desktop->tray().tmrFlux.isActive());
  EXPECT_EQ(desktop->tray().tmrFlux.interval(), 500);
  EXPECT_FALSE(desktop->tray().tmrFormatFlux.isActive());  // nothing for it to do
  // Emptied first, so any text found there afterwards was written by the timer. Five seconds leave
  // room for ten samples at 500 ms.
  desktop->window().SetPanel(4, "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop->Panel(4).isEmpty(); }, 5000));
  EXPECT_TRUE(QRegularExpression("^\\d+ Kbps$").match(desktop->Panel(4)).hasMatch())
      << desktop->Panel(4).toStdString();
}

}  // namespace
}  // namespace tolvane
