// The desktop program on today's web as a newcomer meets it: typing a keyword, the first
// start, the reasons a crawl ends with, the result rows, the report and the help.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "crawl/engine.h"
#include "projects/projects.h"
#include "support/desktop_harness.h"
#include "support/fake_fetcher.h"
#include "ui/frm_help.h"
#include "ui/frm_option.h"
#include "ui/link_label.h"

namespace tolvane::testing {
namespace {

// Upper limit in milliseconds for waiting on a read or on the end of a crawl. The wait ends as
// soon as its condition holds, so the full ten seconds pass only when a test is about to fail.
constexpr int kWaitMs = 10000;

std::string Text(const QString& s) { return s.toStdString(); }

// Each test gets its own folder, desktop and fetcher. Start must come first, because the other
// helpers use the pointers it fills. Tests that read messages or panel 1 after a crawl answer the
// upgrade check beforehand, so that its read is out of the way.
class TodaysWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // A program folder set to today's web (and to `service`, when named), started over the
  // fake read service.
  Desktop& Start(const char* service = nullptr) {
    // The settings go into the ini file before the desktop is built over the same folder, so they
    // are already there when it starts.
    RegistryStore registry(dir_.path() + "/Tolvane.ini");
    registry.SetRegValue(std::string(kAdvancedKey), "Web", "today");
    if (service != nullptr) {
      registry.SetRegValue(std::string(kAdvancedKey), "SearchService", service);
    }
    auto fetcher = std::make_unique<FakeFetcher>();
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. It
    // doesn't own the fetcher and must not be used once the desktop has let it go.
    fetcher_ = fetcher.get();
    desktop_ = std::make_unique<Desktop>(dir_.path(), std::move(fetcher));
    // An ASSERT can't stand here: it returns without a value, and this method returns a reference.
    // The test therefore goes on even when the start fails.
    EXPECT_EQ(desktop_->Start(), DesktopProgram::Outcome::kShown);
    return *desktop_;
  }

  // The first read started whose key begins with `letter`, once there is one.
  std::string WaitForRead(char letter) {
    // Stays empty if the wait times out, which is why callers check the result before using it as
    // a key.
    std::string key;
    (void)QTest::qWaitFor(
        [&] {
          for (const auto& s : fetcher_->started) {
            // The in_flight test passes over reads already answered or cancelled. The loop doesn't
            // stop at a match, so when several reads fit in one pass the latest started wins.
            if (!s.key.empty() && s.key[0] == letter && fetcher_->in_flight.count(s.key)) {
              key = s.key;
            }
          }
          // robots.txt answers "nothing forbidden" whenever it is asked.
          for (const auto& s : std::vector<FakeFetcher::Started>(fetcher_->started)) {
            // The loop runs over a copy because Deliver can lead the program to start further
            // reads, and growing the list while iterating over it would invalidate the iterators.
            if (s.key[0] == 'B' && fetcher_->in_flight.count(s.key)) fetcher_->Deliver(s.key, "");
          }
          return !key.empty();
        },
        kWaitMs);
    return key;
  }

  // The upgrade check fails as an unreachable home page makes it fail.
  void FailUpgradeCheck() {
    const std::string upgrade = WaitForRead('U');
    // A failed ASSERT leaves only this helper, not the test that called it. The same holds for the
    // one in TypeAndExtract.
    ASSERT_FALSE(upgrade.empty());
    fetcher_->Progress(upgrade, FetchStatus::kFailed);
    FetchResult failed;
    failed.error = "unknown host";
    fetcher_->Answer(upgrade, failed);
  }

  // Focus changes reach only the active window.
  bool Activate() {
    desktop_->window().activateWindow();
    return QTest::qWaitForWindowActive(&desktop_->window());
  }

  void TypeAndExtract(const char* text) {
    // The keys are sent straight to the box, so this works without Activate, unlike the tests that
    // depend on focus moving.
    QTest::keyClicks(desktop_->cmbURL(), text);
    ASSERT_TRUE(desktop_->Button("cmdExtract")->isEnabled());
    QTest::mouseClick(desktop_->Button("cmdExtract"), Qt::LeftButton);
  }

  bool WaitForEnd() {
    // Also true when no crawl has begun, so the crawl must have been started before this is
    // called. False means the time ran out.
    return QTest::qWaitFor([&] { return !desktop_->app().engine().Running(); }, kWaitMs);
  }

  QStringList Tooltips() {
    QStringList tips;
    for (int n = 1; n <= 4; ++n) {
      // Panel 1 comes first in the list, so front() is its tooltip. The temporary byte array
      // behind constData lives until the end of the full expression, long enough for Find.
      tips << desktop_->Find<QLabel>(QString("stsExtractPanel%1").arg(n).toLatin1().constData())
                  ->toolTip();
    }
    return tips;
  }

  // Members are destroyed in reverse order: the desktop goes first, and the folder it works in is
  // removed last.
  QTemporaryDir dir_;
  FakeFetcher* fetcher_ = nullptr;
  std::unique_ptr<Desktop> desktop_;
};

TEST_F(TodaysWindow, AKeywordTypedKeyByKeyKeepsItsBlankAndIsSearchedForWhole) {
  Desktop& d = Start();
  FailUpgradeCheck();
  ASSERT_TRUE(Activate());
  d.cmbURL()->setFocus();
  QTest::keyClicks(d.cmbURL(), "red roses");
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "red roses");
  // The same two words take several forms: "red roses" in the box, "red+roses" in the state,
  // "red%20roses" in the request, "red roses_en" as the project and "red_roses_en.dat" as its
  // file.
  EXPECT_EQ(d.app().state().SearchWords, "red+roses");

  // A blank left at the end is tidied away once the focus leaves the box, not before.
  QTest::keyClick(d.cmbURL(), Qt::Key_Space);
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "red roses ");
  d.Button("cmdOption")->setFocus();
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "red roses");

  QTest::mouseClick(d.Button("cmdExtract"), Qt::LeftButton);
  const std::string search = WaitForRead('G');
  ASSERT_FALSE(search.empty());
  EXPECT_NE(search.find("q=red%20roses"), std::string::npos) << search;
  EXPECT_EQ(d.app().settings().ProjectList, std::vector<std::string>{"red roses_en"});
  EXPECT_TRUE(QFileInfo(QString::fromStdString(d.app().state().DataFile)).fileName() ==
              "red_roses_en.dat");
}

TEST_F(TodaysWindow, AnUnreachableHomePageAtTheFirstStartLeavesNoErrorAndTheHintFits) {
  Desktop& d = Start();
  FailUpgradeCheck();
  // Lets the event loop run a little longer, so that a message or panel text arriving late would
  // still be caught below.
  QTest::qWait(50);
  EXPECT_EQ(Text(d.Panel(1)), "Waiting ...");
  EXPECT_TRUE(d.messages().empty());

  // The hint stands in the empty box, whole, and the focus leaves panel 1 alone.
  QLineEdit* edit = d.cmbURL()->lineEdit();
  ASSERT_TRUE(Activate());
  d.Button("cmdOption")->setFocus();
  d.cmbURL()->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  EXPECT_EQ(Text(d.Panel(1)), "Waiting ...");
  EXPECT_EQ(edit->placeholderText(), frmExtract::kTodayHint);
  // The hint's width in the box's own font must leave 4 pixels to spare, or its end would be cut
  // off.
  EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(edit->placeholderText()),
            edit->contentsRect().width() - 4);

  // The list reaches down to the status bar: no empty band between them.
  const QWidget* list = d.lstMail();
  const int bar_top = d.window().statusBar()->geometry().top();
  EXPECT_LE(bar_top - list->geometry().bottom(), 10);
}

TEST_F(TodaysWindow, AnUpgradeCheckAskedForFromTheMenuSaysItCouldNotReachItsServer) {
  Desktop& d = Start();
  FailUpgradeCheck();
  QAction* check = d.tray().Menu().findChild<QAction*>("mnuCheckUpgrade");
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(d.tray().Menu().actions().contains(check));
  // Counted first so that the next check proves the trigger started exactly one read, and that
  // back() is that read and not the one from the start.
  const size_t before = fetcher_->started.size();
  check->trigger();
  ASSERT_EQ(fetcher_->started.size(), before + 1);
  const std::string key = fetcher_->started.back().key;
  // The key is the letter U followed by the address, so substr(1) below gives the address the
  // message must quote.
  EXPECT_EQ(key, "U" + d.app().settings().HomePage + "/Tolvane/upgrade.htm");
  FetchResult failed;
  failed.error = "unknown host";
  fetcher_->Answer(key, failed);
  EXPECT_EQ(d.messages(),
            std::vector<std::string>{"The check for a newer release could not reach its server (" +
                                     key.substr(1) + "): unknown host."});
  EXPECT_EQ(Text(d.Panel(1)), "Waiting ...");
}

TEST_F(TodaysWindow, ACrawlEndedByAnUntrustedCertificateKeepsWhyAndWhereToMendIt) {
  Desktop& d = Start();
  FailUpgradeCheck();
  TypeAndExtract("https://www.flowers.test/");
  const std::string page = WaitForRead('M');
  ASSERT_FALSE(page.empty());
  FetchResult failed;
  failed.error = "the certificate is not trusted";
  fetcher_->Answer(page, failed);
  ASSERT_TRUE(WaitForEnd());

  const std::string reason =
      "Cannot read https://www.flowers.test/: the certificate is not trusted";
  // The message carries the bare reason, while panel 1 adds where in the options to mend it.
  EXPECT_EQ(d.messages(), std::vector<std::string>{reason});
  EXPECT_EQ(Text(d.Panel(1)), reason + " (the options' Web page, Trusted certificates)");
  for (const QString& tip : Tooltips()) EXPECT_EQ(tip, d.Panel(1));
}

TEST_F(TodaysWindow, ASearchThatFindsNothingSaysSo) {
  Desktop& d = Start();
  FailUpgradeCheck();
  TypeAndExtract("blue tulips");
  const std::string search = WaitForRead('G');
  ASSERT_FALSE(search.empty());
  fetcher_->Deliver(search, R"({"query": "blue tulips", "results": []})");
  ASSERT_TRUE(WaitForEnd());

  ASSERT_EQ(d.messages().size(), 1u);
  // rfind with position 0 matches only at the very start, so this is a prefix test; the rest of
  // the wording is left open.
  EXPECT_EQ(d.messages()[0].rfind("The search service returned no results for \"blue tulips\"", 0),
            0u)
      << d.messages()[0];
  EXPECT_EQ(Text(d.Panel(1)), d.messages()[0]);
  EXPECT_EQ(Tooltips().front(), d.Panel(1));
}

TEST_F(TodaysWindow, RowsSayHowTheyWereFoundAndWhyARowIsRed) {
  Desktop& d = Start();
  struct Case {
    AddressItem row;
    const char* tip;
  };
  const Case cases[] = {
      {{"https://www.flowers.test/", "anna@flowers.test", "Flowers", false, "mailto"},
       "Found: mailto"},
      {{"https://www.flowers.test/form", "desk@flowers.test", "Form", true, "tag"},
       "Found: tag\nShown in red: the page's only address, found inside a tag rather than in "
       "its text. The report leaves it out."},
      {{"https://www.flowers.test/old", "ben@flowers.test", "Old", false, ""}, ""},  // read back
  };
  // Line numbers passed in count from 1, while topLevelItem below counts from 0: row 1 is item 0.
  for (int i = 0; i < 3; ++i) d.window().AddResultLine(i + 1, cases[i].row);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].row.Address);
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(Text(d.lstMail()->topLevelItem(i)->toolTip(column)), cases[i].tip);
    }
  }
}

TEST_F(TodaysWindow, ReportWithoutAnEditorSaysSoWholeAndOffersTheFolder) {
  Desktop& d = Start();
  d.editor_available = false;
  CrawlState& state = d.app().state();
  state.ReportFile = (dir_.path() + "/report/roses.rpt").toStdString();
  // The state is filled by hand with one address, so the report can be exported without running a
  // crawl.
  state.Addresses.Append({"https://www.roses.test/", "anna@roses.test", "Roses", false});
  state.AddressCount = 1;
  for (const bool open_folder : {false, true}) {
    SCOPED_TRACE(open_folder);
    d.messages().clear();
    d.files_opened.clear();
    // The single answer given to the question: false declines the folder, true opens it. Both
    // rounds share one desktop, hence the clearing above.
    d.boxes.answers = {open_folder};
    d.app().projects().ExportReport();
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0], "The report was written to " + state.ReportFile +
                                   ", but no text editor could be started to show it.\r\n"
                                   "Open its folder " +
                                   (dir_.path() + "/report").toStdString() + " ?");
    // The report file is recorded as opened in both rounds, since the attempt comes before the
    // question. The folder follows only after a yes.
    std::vector<QString> opened{QString::fromStdString(state.ReportFile)};
    if (open_folder) opened.push_back(dir_.path() + "/report");
    EXPECT_EQ(d.files_opened, opened);
  }
}

TEST_F(TodaysWindow, HelpsLinkOpensTheManualAtHand) {
  Desktop& d = Start();
  QAction* help = d.tray().Menu().findChild<QAction*>("mnuHelp");
  ASSERT_NE(help, nullptr);
  // Queued before the trigger, because the modal help window holds trigger() until it closes. The
  // timer fires inside that window's own event loop.
  QTimer::singleShot(0, [&] {
    auto* window = dynamic_cast<frmHelp*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window->findChild<LinkLabel*>("lblHelp"), Qt::LeftButton);
    // Without this a window still open would keep trigger() from returning, and the test would
    // hang.
    if (window->isVisible()) window->close();
  });
  help->trigger();
  // The tests run from the build tree, whose source tree holds the README.
  ASSERT_EQ(d.opened.size(), 1u);
  EXPECT_TRUE(QString::fromStdString(d.opened[0]).endsWith("/README.md")) << d.opened[0];
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(d.opened[0])));
}

}  // namespace
}  // namespace tolvane::testing

namespace tolvane::testing {
namespace {

// Runs `inside` once the options dialog the Option button brings up is showing.
void WithOptions(Desktop& d, const std::function<void(frmOption&)>& inside) {
  // Stays false if no options dialog came up, since the ASSERT in the lambda leaves only the
  // lambda. The check after the click then fails the test.
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<frmOption*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seen = true;
    inside(*dialog);
    // The click below returns only once the dialog is closed, so one that `inside` left open is
    // dismissed here. That blocking also keeps the captured references valid.
    if (dialog->isVisible()) dialog->reject();
  });
  QTest::mouseClick(d.Button("cmdOption"), Qt::LeftButton);
  EXPECT_TRUE(seen);
}

TEST_F(TodaysWindow, TheSearchTabsTestSaysWhatACrawlSaysOfAKeyedServiceWithoutItsKey) {
  Desktop& d = Start("mojeek");
  FailUpgradeCheck();
  TypeAndExtract("red roses");
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(d.messages().size(), 1u);
  // What the crawl said becomes the expected text for the dialog's test button, so the two can't
  // drift apart unnoticed.
  const std::string crawl_said = d.messages()[0];
  EXPECT_EQ(crawl_said.rfind("Mojeek: no key is set", 0), 0u) << crawl_said;
  // Where to mend it is in the message already, and so in panel 1.
  EXPECT_EQ(Text(d.Panel(1)), crawl_said);

  d.messages().clear();
  const size_t reads = fetcher_->started.size();
  WithOptions(d,
              [&](frmOption& dialog) { dialog.findChild<QPushButton*>("cmdTestSearch")->click(); });
  EXPECT_EQ(d.messages(), std::vector<std::string>{crawl_said});
  EXPECT_EQ(fetcher_->started.size(), reads);  // refused before asking, as the crawl does
}

TEST_F(TodaysWindow, TheSearchTabsTestAsksForTheProjectsWordsAndCanBeCancelled) {
  Desktop& d = Start();
  FailUpgradeCheck();
  QTest::keyClicks(d.cmbURL(), "red roses");
  WithOptions(d, [&](frmOption& dialog) {
    auto* test = dialog.findChild<QPushButton*>("cmdTestSearch");
    auto* status = dialog.findChild<QLabel*>("lblTestSearch");
    for (const char* label : {"lblSearchService", "lblSearchBase", "lblSearchKey"}) {
      EXPECT_NE(dialog.findChild<QLabel*>(label), nullptr) << label;
    }
    test->click();
    ASSERT_FALSE(fetcher_->started.empty());
    // A copy, not a reference: the second click on the button starts another read, and the list
    // may move its elements as it grows.
    const FakeFetcher::Started asked = fetcher_->started.back();
    EXPECT_EQ(asked.key[0], 'G');
    EXPECT_NE(asked.url.find("q=red%20roses"), std::string::npos) << asked.url;
    // Waiting shows, and Cancel ends the wait: the read goes, nothing is said.
    EXPECT_EQ(test->text(), "&Cancel");
    EXPECT_TRUE(status->text().startsWith("Waiting for SearXNG")) << Text(status->text());
    test->click();
    EXPECT_EQ(fetcher_->cancelled.back(), asked.key);
    EXPECT_EQ(test->text(), "&Test");
    EXPECT_TRUE(d.messages().empty());

    // Asked again, the answer is judged as a crawl judges it, and never reaches the crawl.
    test->click();
    // The second test has its own read, now last in the list. Two results in the answer give "2
    // results", and the first address is quoted.
    fetcher_->Deliver(
        fetcher_->started.back().key,
        R"({"results": [{"url": "https://www.roses.test/"}, {"url": "https://b.test/"}]})");
    EXPECT_EQ(d.messages(),
              std::vector<std::string>{"SearXNG answered \"red roses\" with 2 results; the first: "
                                       "https://www.roses.test/"});
    EXPECT_EQ(Text(status->text()), d.messages()[0]);
  });
  EXPECT_FALSE(d.app().engine().Running());
  // The two addresses delivered above would show up here if the dialog's answer had leaked into
  // the crawl's links.
  EXPECT_EQ(d.app().state().MainLinks().Count(), 0);
}

}  // namespace
}  // namespace tolvane::testing
