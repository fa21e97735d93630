// The main window driven as the user drives it: typing, clicking, crawling the local test web.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include "crawl/engine.h"
#include "projects/project_files.h"
#include "projects/projects.h"
#include "support/desktop_harness.h"
#include "support/fake_fetcher.h"
#include "support/recording_view.h"
#include "tests/fixtureweb/fixture_web.h"
#include "tests/fixtureweb/sample_web.h"

namespace tolvane::testing {
namespace {

using fixture::FixtureWeb;

// Upper bound for a whole crawl. qWaitFor returns as soon as its condition holds, so just a crawl
// that never reports back costs the full two minutes.
constexpr int kCrawlTimeoutMs = 120000;

std::string Text(const QString& s) { return s.toStdString(); }

// Compares whole texts, so a message that merely contains the wanted words does not count.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ASSERT_TRUE needs a void function and leaves just this helper when it fails. The calling test
// runs on with the failure recorded. The QFile destructor flushes and closes the file, so the
// bytes are on disk once this returns.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Keeps the order shown in the box, so comparing the result checks the order of the projects as
// well as their names.
std::vector<std::string> ComboItems(QComboBox* combo) {
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(Text(combo->itemText(i)));
  return items;
}

// The upgrade read the first alarm tick starts, as the fake read service saw it.
std::string WaitForUpgradeRead(FakeFetcher& fetcher) {
  // Stays empty when no upgrade read appears within ten seconds. The wait's own result is dropped,
  // so an empty key is the one sign of a timeout.
  std::string key;
  (void)QTest::qWaitFor(
      [&] {
        // The whole list is scanned on each poll and a later match overwrites an earlier one, so
        // the newest read whose key begins with 'U' is returned. The empty() test guards the look
        // at the first character.
        for (const auto& s : fetcher.started) {
          if (!s.key.empty() && s.key[0] == 'U') key = s.key;
        }
        return !key.empty();
      },
      10000);
  return key;
}

// Runs one desktop per test over a temporary folder. A test calls one of the two starters first;
// the other helpers go through desktop_ and would dereference null before that.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Folder() const { return dir_.path(); }

  // A desktop over the fake read service, so the test decides when the upgrade check ends.
  Desktop& StartWithFakeFetcher(bool tray_available = true, QString folder = {}) {
    auto fetcher = std::make_unique<FakeFetcher>();
    // The raw pointer is taken before the move below, which leaves the unique_ptr empty.
    fetcher_ = fetcher.get();
    desktop_ = std::make_unique<Desktop>(folder.isEmpty() ? Folder() : folder, std::move(fetcher),
                                         tray_available);
    EXPECT_EQ(desktop_->Start(), DesktopProgram::Outcome::kShown);
    return *desktop_;
  }
  // A desktop reading the local test web through its proxy, upgrade check skipped.
  Desktop& StartOnWeb(FixtureWeb& web, std::vector<std::string> projects = {}) {
    // The settings are written before the desktop is built, so that it finds them on starting. The
    // web has to be running by now, because the address of its proxy goes into them.
    SeedSettings(Folder(), projects, web.ProxyAddress().toStdString(), 1);
    desktop_ = std::make_unique<Desktop>(Folder());
    EXPECT_EQ(desktop_->Start(), DesktopProgram::Outcome::kShown);
    return *desktop_;
  }
  // Typing alone may not open the button: it also needs the upgrade check to have ended, so the
  // wait covers both. A timeout is recorded here but does not stop the calling test.
  void TypeProjectAndWaitForExtract(const char* text) {
    QTest::keyClicks(desktop_->cmbURL(), text);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return desktop_->Button("cmdExtract")->isEnabled(); }, 10000));
  }
  // Looks through every message recorded so far, so one that arrived before the call satisfies it
  // at once.
  bool WaitForMessage(const std::string& text) {
    return QTest::qWaitFor([&] { return Contains(desktop_->messages(), text); }, kCrawlTimeoutMs);
  }

  QTemporaryDir dir_;
  // Borrowed from desktop_, which owns the fetcher: valid just as long as that desktop lives, and
  // null after StartOnWeb.
  FakeFetcher* fetcher_ = nullptr;
  // Declared after dir_ and so destroyed before it: the program is gone when its folder is
  // removed.
  std::unique_ptr<Desktop> desktop_;
};

// The button needs two events, a prepared project and an ended upgrade check, and they can come in
// either order. Each pass of the loop takes one order and checks that the first event alone leaves
// the button shut.
TEST_F(MainWindowTest, ExtractOpensOnlyOnceProjectIsReadyAndUpgradeCheckHasEnded) {
  for (const bool typed_first : {true, false}) {
    SCOPED_TRACE(typed_first ? "typed before the check ended" : "check ended before typing");
    // A folder for each pass, so that nothing the first desktop stored can be found by the second.
    QTemporaryDir fresh;
    Desktop& d = StartWithFakeFetcher(true, fresh.path());
    QPushButton* extract = d.Button("cmdExtract");
    EXPECT_FALSE(extract->isEnabled());

    // Typed words give a keyword search: "picture search" is joined with a plus for the query and
    // with an underscore, plus the language code, for the file name.
    auto type = [&] {
      QTest::keyClicks(d.cmbURL(), "picture search");
      const CrawlState& state = d.app().state();
      EXPECT_TRUE(state.ProjectReady);
      EXPECT_TRUE(state.SearchMode);
      EXPECT_EQ(state.SearchWords, "picture+search");
      EXPECT_TRUE(QString::fromStdString(state.DataFile).endsWith("/data/picture_search_en.dat"));
    };
    if (typed_first) {
      type();
      EXPECT_FALSE(extract->isEnabled());
    }
    const std::string upgrade = WaitForUpgradeRead(*fetcher_);
    ASSERT_FALSE(upgrade.empty()) << "tmrAlarm never started the upgrade check";
    // The check has started but not ended, so the button is still shut even when a project is
    // ready.
    EXPECT_FALSE(extract->isEnabled());
    // A failed check counts as an ended one. The button is read straight afterwards with no wait:
    // in the first pass it opens at once, in the second it waits for the typing.
    fetcher_->Fail(upgrade);
    EXPECT_EQ(extract->isEnabled(), typed_first);
    if (!typed_first) type();
    EXPECT_TRUE(extract->isEnabled());
    EXPECT_EQ(Text(d.Panel(1)), "Ready now !");
    // Ends the desktop while its folder still exists, since `fresh` is removed at the end of this
    // pass. It also keeps the old desktop from living on while the next one is built.
    desktop_.reset();
  }
}

// Each change of the text prepares a project and may replace the text with its normalised form.
// The test covers one change at a time by pasting, then the same rule applied key by key.
TEST_F(MainWindowTest, EveryTypedChangePreparesTheProjectAndWritesTheNormalisedTextBack) {
  Desktop& d = StartWithFakeFetcher();
  QLineEdit* edit = d.cmbURL()->lineEdit();
  QTest::keyClicks(d.cmbURL(), "picture search");
  ASSERT_TRUE(d.app().state().SearchMode);

  // Pasted at once, a whole address loses its scheme, colon, slashes and capitals.
  QGuiApplication::clipboard()->setText("HTTPS://www.Flowers.test/");
  // With everything selected, the paste replaces the old text in a single change instead of adding
  // to it.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  // A reference, not a copy: the checks further down read the state as it is after the later
  // pastes and keys.
  const CrawlState& state = d.app().state();
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "www.flowers.test");
  EXPECT_FALSE(state.SearchMode);
  EXPECT_EQ(state.SearchURL, "http://www.flowers.test");
  ASSERT_EQ(state.MainLinks().Count(), 1);
  EXPECT_TRUE(QString::fromStdString(state.DataFile).endsWith("/data/flowers_test.dat"));

  // The text written back does not prepare the project a second time: the project's data
  // file is read once, one load-animation step per line, as when the text needs no change.
  {
    // The file is written from a separate state through ProjectFiles, so it has the format the
    // program reads while the running desktop's own state stays untouched.
    CrawlState saved;
    Settings settings;
    RecordingView view;
    saved.DataFile = (Folder() + "/data/roses_test.dat").toStdString();
    for (int i = 0; i < 12; ++i) {
      saved.ExpandLinks(1).Append({"http://www.roses.test/p" + std::to_string(i) + ".html", 2});
    }
    ASSERT_TRUE(ProjectFiles(saved, settings).SaveDataFile());
  }
  // The load counter starts again after 61 steps, so the difference is taken modulo 61. Going from
  // 50 to 3 gives (3 - 50 + 61) % 61 = 14 steps. The result holds for loads shorter than 61 steps,
  // which a file of twelve links keeps to.
  auto load_steps_of_pasting = [&](const char* text) {
    const int64_t before = d.window().LoadTicks();
    QGuiApplication::clipboard()->setText(text);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(d.cmbURL()->currentText()), "www.roses.test");
    return (d.window().LoadTicks() - before + 61) % 61;
  };
  const int64_t plain = load_steps_of_pasting("www.roses.test");
  // Without this, two pastes that loaded nothing would compare equal and prove nothing.
  EXPECT_GT(plain, 0);
  // This text has to be normalised and written back. Were the written text prepared again, the
  // file would be read twice and the steps would double.
  EXPECT_EQ(load_steps_of_pasting("HTTP://www.roses.test/"), plain);
  // Still twelve after two loads: the second replaces the links of the first and does not add to
  // them.
  EXPECT_EQ(state.lists[1].Count(), 12);

  // Typed key by key, the text is prepared after every key: the fourth letter of "http"
  // already makes the letters vanish.
  edit->clear();
  // The leading x shows that "http" is removed wherever it stands, not just at the start. After
  // the "p" the text is "xhttp", which leaves "x", and that becomes a keyword project.
  QTest::keyClicks(d.cmbURL(), "xhtt");
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "xhtt");
  QTest::keyClicks(d.cmbURL(), "p");
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "x");
  EXPECT_TRUE(QString::fromStdString(state.DataFile).endsWith("/data/x_en.dat"));
}

TEST_F(MainWindowTest, ExtractWithAnEmptyTextAsksForAKeywordOrAddress) {
  Desktop& d = StartWithFakeFetcher();
  // The upgrade check is ended first, so that the typing alone decides when the button opens.
  fetcher_->Fail(WaitForUpgradeRead(*fetcher_));
  QTest::keyClicks(d.cmbURL(), "a");
  // The first key opened the button and emptying the box does not shut it again, which is how a
  // user can press Extract with no text.
  QTest::keyClick(d.cmbURL(), Qt::Key_Backspace);
  ASSERT_TRUE(d.Button("cmdExtract")->isEnabled());
  QTest::mouseClick(d.Button("cmdExtract"), Qt::LeftButton);
  // Comparing the whole list also shows that no second message followed. The checks below show
  // that no crawl started and that no project was stored.
  EXPECT_EQ(d.messages(), std::vector<std::string>{"Please enter keyword or URL !"});
  EXPECT_EQ(Text(d.Button("cmdExtract")->text()), "&Extract");
  EXPECT_TRUE(d.app().settings().ProjectList.empty());
  EXPECT_FALSE(d.tray().tmrExtract.isActive());
}

TEST_F(MainWindowTest, WholeCrawlFillsTheListRowByRowAndGivesTheButtonsBack) {
  FixtureWeb web;
  fixture::AddSampleWeb(web);
  ASSERT_TRUE(web.Start());
  Desktop& d = StartOnWeb(web);
  TypeProjectAndWaitForExtract("flowers");

  QTreeWidget* list = d.lstMail();
  QAction* exit = d.tray().Menu().findChild<QAction*>("mnuExit");
  ASSERT_NE(exit, nullptr);
  // Filled in while the crawl runs, because the finished list no longer tells in what order, or
  // when, its rows arrived.
  int rows_while_running = 0;
  bool one_at_a_time = true;
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                   [&](const QModelIndex&, int first, int last) {
                     // A single row has first == last, and a row added at the end has the index
                     // count - 1: the fourth row arrives as 3, 3 with a count of 4.
                     one_at_a_time =
                         one_at_a_time && first == last && first == list->topLevelItemCount() - 1;
                     if (d.app().state().ExtractRunning) ++rows_while_running;
                     // While a crawl runs the user cannot leave by the menu.
                     if (exit->isEnabled()) one_at_a_time = false;
                   });

  // The checks that follow read the window with no wait in between, so the buttons must change
  // within the click itself.
  QTest::mouseClick(d.Button("cmdExtract"), Qt::LeftButton);
  EXPECT_EQ(Text(d.Button("cmdExtract")->text()), "&Stop");
  EXPECT_TRUE(d.Button("cmdExtract")->isEnabled());
  for (const char* name : {"cmdExport", "cmdDelete", "cmdOption"}) {
    EXPECT_FALSE(d.Button(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(d.cmbURL()->isEnabled());
  EXPECT_FALSE(exit->isEnabled());
  EXPECT_TRUE(d.tray().tmrExtract.isActive());
  EXPECT_TRUE(d.Panel(1).startsWith("Started to extract email address process at "));

  ASSERT_TRUE(WaitForMessage("All links have been parsed !")) << Text(d.Panel(1));
  // Having seen the message does not prove that the run is over, so the flag gets its own wait
  // before the final state is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d.app().state().ExtractRunning; }, 10000));

  const CrawlState& state = d.app().state();
  // Keeps the row-by-row comparison below from passing on an empty or nearly empty list.
  ASSERT_GT(state.AddressCount, 5);
  EXPECT_TRUE(one_at_a_time);
  // More than one row came while the crawl was still running, so the list is not filled in one go
  // at the end.
  EXPECT_GT(rows_while_running, 1);
  ASSERT_EQ(list->topLevelItemCount(), state.AddressCount);
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* line = list->topLevelItem(i);
    const AddressItem& row = state.Addresses[i];
    // The first column counts from one while the index counts from zero: row 0 shows "1".
    EXPECT_EQ(line->text(0), QString::number(i + 1));
    EXPECT_EQ(Text(line->text(1)), row.Address);
    EXPECT_EQ(Text(line->text(2)), row.URL);
    EXPECT_EQ(Text(line->text(3)), row.Title);
  }
  EXPECT_EQ(d.Panel(2), QString("%1 Address").arg(state.AddressCount));
  EXPECT_TRUE(d.Panel(3).startsWith("Scan "));
  EXPECT_NE(d.Panel(3), "Scan 0");
  EXPECT_TRUE(d.Panel(1).startsWith("Extract process ended at "));

  EXPECT_EQ(Text(d.Button("cmdExtract")->text()), "&Extract");
  for (const char* name : {"cmdExtract", "cmdExport", "cmdDelete", "cmdOption"}) {
    EXPECT_TRUE(d.Button(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(d.cmbURL()->isEnabled());
  EXPECT_TRUE(exit->isEnabled());
  // The crawl replaces the typed "flowers" with the project's name, which carries the language
  // code and is also the name of the report file.
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "flowers_en");
  EXPECT_EQ(ComboItems(d.cmbURL()), std::vector<std::string>{"flowers_en"});
  EXPECT_TRUE(QFile::exists(Folder() + "/report/flowers_en.rpt"));
}

TEST_F(MainWindowTest, StopEndsTheCrawlWithTheStopMessage) {
  FixtureWeb web;
  fixture::AddSampleWeb(web);
  // Slow answers keep the crawl alive long enough for the second click. Without them it could
  // finish by itself before Stop is pressed.
  web.SetBaseLatency(1500);
  ASSERT_TRUE(web.Start());
  Desktop& d = StartOnWeb(web);
  TypeProjectAndWaitForExtract("www.flowers.test");
  QPushButton* extract = d.Button("cmdExtract");
  QTest::mouseClick(extract, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return d.app().state().ExtractRunning; }, 10000));

  // The same button now stops the crawl. Its caption goes back at once, but it stays shut until
  // the crawl has really ended, so a new one cannot begin while the old one winds down.
  QTest::mouseClick(extract, Qt::LeftButton);
  EXPECT_EQ(Text(extract->text()), "&Extract");
  EXPECT_FALSE(extract->isEnabled());
  ASSERT_TRUE(WaitForMessage("You press the stop button !"));
  // The stop message stands alone: a stopped crawl does not also claim that all links were parsed.
  EXPECT_EQ(d.messages(), std::vector<std::string>{"You press the stop button !"});
  EXPECT_TRUE(extract->isEnabled());
  EXPECT_FALSE(d.app().state().ExtractRunning);
  EXPECT_TRUE(d.cmbURL()->isEnabled());
}

TEST_F(MainWindowTest, AMarkedRowShowsItsAddressInRed) {
  FixtureWeb web;
  // The start page offers its address in a mailto link and leads to the second page, which holds
  // an address just in a hidden form field. That second one is the address expected to be marked.
  web.AddPage("www.marked.test", "/",
              "<html><head><title>Marked</title></head><body>"
              "<a href=\"mailto:shop@marked.test\">write to us</a> "
              "<a href=\"/form.html\">order form</a></body></html>");
  web.AddPage("www.marked.test", "/form.html",
              "<html><head><title>Form</title></head><body><form>"
              "<input type=\"hidden\" name=\"to\" value=\"desk@marked.test\">"
              "</form></body></html>");
  ASSERT_TRUE(web.Start());
  Desktop& d = StartOnWeb(web);
  TypeProjectAndWaitForExtract("www.marked.test");
  QTest::mouseClick(d.Button("cmdExtract"), Qt::LeftButton);
  ASSERT_TRUE(WaitForMessage("All links have been parsed !"));

  QTreeWidget* list = d.lstMail();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  // The colour belongs to the address column alone, so the URL column of the marked row is checked
  // as well.
  const QColor red(255, 0, 0);
  const QTreeWidgetItem* plain = list->topLevelItem(0);
  const QTreeWidgetItem* marked = list->topLevelItem(1);
  EXPECT_EQ(plain->text(1), "shop@marked.test");
  EXPECT_NE(plain->foreground(1).color(), red);
  EXPECT_EQ(marked->text(1), "desk@marked.test");
  EXPECT_EQ(marked->foreground(1).color(), red);
  EXPECT_NE(marked->foreground(2).color(), red);
}

TEST_F(MainWindowTest, DeleteAsksFirstAndObeysTheAnswer) {
  SeedSettings(Folder(), {"alpha_en", "beta_en"}, {}, 1);
  QDir(Folder()).mkpath("data");
  QDir(Folder()).mkpath("report");
  for (const char* name : {"alpha_en", "beta_en"}) {
    // What these files hold does not matter to the test, just whether they are still there.
    WriteFile(Folder() + "/data/" + name + ".dat", "not ours\r\n");
    WriteFile(Folder() + "/report/" + name + ".rpt", "not ours\r\n");
  }
  Desktop& d = StartWithFakeFetcher();
  ASSERT_EQ(Text(d.cmbURL()->currentText()), "alpha_en");
  QPushButton* del = d.Button("cmdDelete");
  ASSERT_TRUE(del->isEnabled());

  // One answer is prepared for each click. Here it is No, and both the file and the project list
  // must survive.
  d.boxes.answers = {false};
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(d.messages(), std::vector<std::string>{"Are you sure to delete it ?"});
  EXPECT_TRUE(QFile::exists(Folder() + "/data/alpha_en.dat"));
  EXPECT_EQ(d.app().settings().ProjectList, (std::vector<std::string>{"alpha_en", "beta_en"}));

  d.boxes.answers = {true};
  QTest::mouseClick(del, Qt::LeftButton);
  // One more question than before, so each click asks exactly once.
  EXPECT_EQ(d.messages().size(), 2u);
  EXPECT_FALSE(QFile::exists(Folder() + "/data/alpha_en.dat"));
  EXPECT_FALSE(QFile::exists(Folder() + "/report/alpha_en.rpt"));
  EXPECT_TRUE(QFile::exists(Folder() + "/data/beta_en.dat"));
  EXPECT_EQ(d.app().settings().ProjectList, std::vector<std::string>{"beta_en"});
  // With alpha_en gone, the next project moves up into the box, and the shorter list is stored at
  // once, as the ProjectNum check below shows.
  EXPECT_EQ(ComboItems(d.cmbURL()), std::vector<std::string>{"beta_en"});
  EXPECT_EQ(Text(d.cmbURL()->currentText()), "beta_en");
  EXPECT_EQ(d.app().registry().GetRegValue("Software\\Tolvane\\Project", "ProjectNum"), "1");
  // Still open because a project is left to delete.
  EXPECT_TRUE(del->isEnabled());
}

TEST_F(MainWindowTest, ReportAndDeleteLetGoOfTheFocusBeforeActing) {
  SeedSettings(Folder(), {"alpha_en"}, {}, 1);
  QDir(Folder()).mkpath("data");
  QDir(Folder()).mkpath("report");
  WriteFile(Folder() + "/data/alpha_en.dat", "not ours\r\n");
  WriteFile(Folder() + "/report/alpha_en.rpt", "not ours\r\n");
  Desktop& d = StartWithFakeFetcher();
  d.window().activateWindow();
  // A widget reports focus just while its window is active, so the focus checks below would fail
  // without this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window()));
  for (const char* name : {"cmdExport", "cmdDelete"}) {
    SCOPED_TRACE(name);
    QPushButton* button = d.Button(name);
    ASSERT_TRUE(button->isEnabled());
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);  // Delete is answered No: nothing changes
    EXPECT_FALSE(button->hasFocus());
    // The button is still enabled, so it gave the focus away and did not lose it by being shut.
    EXPECT_TRUE(button->isEnabled());
  }
  EXPECT_EQ(d.messages(),
            (std::vector<std::string>{"No eMail address found", "Are you sure to delete it ?"}));
}

TEST_F(MainWindowTest, PickingTheThirdOfThreeProjectsMovesItFirst) {
  SeedSettings(Folder(), {"www.alpha.test", "www.beta.test", "www.gamma.test"}, {}, 1);
  Desktop& d = StartWithFakeFetcher();
  QComboBox* combo = d.cmbURL();
  ASSERT_EQ(ComboItems(combo),
            (std::vector<std::string>{"www.alpha.test", "www.beta.test", "www.gamma.test"}));

  // Typing an entry's name is no pick, Enter or not.
  d.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window()));
  combo->setFocus();
  // Clearing first makes the typed name the whole text, equal to an entry of the list. Even so,
  // neither Enter nor the matching name may start the timer or reorder the projects.
  combo->lineEdit()->clear();
  QTest::keyClicks(combo, "www.beta.test");
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_FALSE(d.app().projects().TextTimerActive());
  EXPECT_EQ(d.app().settings().ProjectList,
            (std::vector<std::string>{"www.alpha.test", "www.beta.test", "www.gamma.test"}));

  combo->showPopup();
  QAbstractItemView* popup = combo->view();
  // The rows have usable positions just once the popup is on screen, and the click below aims at
  // the third row's rectangle.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->window()));
  const QRect third = popup->visualRect(popup->model()->index(2, 0));
  QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, third.center());

  // The picked project moves to the front and the others keep their order: alpha, beta, gamma
  // becomes gamma, alpha, beta.
  const std::vector<std::string> picked_first{"www.gamma.test", "www.alpha.test", "www.beta.test"};
  EXPECT_EQ(d.app().settings().ProjectList, picked_first);
  EXPECT_EQ(ComboItems(combo), picked_first);
  // The list is already reordered while this timer runs. The text and the project are checked
  // after it has fired, since the pick is completed by then.
  ASSERT_TRUE(d.app().projects().TextTimerActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d.app().projects().TextTimerActive(); }, 5000));
  EXPECT_EQ(Text(combo->currentText()), "www.gamma.test");
  EXPECT_TRUE(QString::fromStdString(d.app().state().DataFile).endsWith("/gamma_test.dat"));
  // The new order lives in memory until the list is next stored.
  EXPECT_EQ(d.app().registry().GetRegValue("Software\\Tolvane\\Project", "Project1"),
            "www.alpha.test");
}

// One window size to ask for, the size the window must settle on, and the positions and widths
// expected there, in pixels.
struct Layout {
  QSize asked, got;
  int combo_width, buttons_left, option_top, list_width, list_height, text_column, panel1;
};

TEST_F(MainWindowTest, LayoutFollowsTheWindowSizeAndKeepsTheSmallestSize) {
  Desktop& d = StartWithFakeFetcher();
  frmExtract& w = d.window();
  // Widths and positions follow the window one to one. From 602 to 800 the window gains 198, so
  // the box goes from 441 to 639 and the buttons from 504 to 702, while each of the three text
  // columns gains a third, 147 to 213. The last case shows that width and height are limited
  // separately: 590 becomes 602 but 700 stays.
  const Layout cases[] = {
      {{602, 402}, {602, 402}, 441, 504, 310, 489, 305, 147, 270},
      {{500, 300}, {602, 402}, 441, 504, 310, 489, 305, 147, 270},
      {{800, 600}, {800, 600}, 639, 702, 508, 687, 503, 213, 468},
      {{590, 700}, {602, 700}, 441, 504, 608, 489, 603, 147, 270},
  };
  // The rules work on the outer size, frame included, as the sizes here are.
  const QSize frame = w.frameGeometry().size() - w.size();
  for (const Layout& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.asked.width() << "x" << c.asked.height());
    // resize() sets the size without the frame, so the frame is taken off the outer size asked
    // for.
    w.resize(c.asked - frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry().size() == c.got; }, 5000))
        << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    EXPECT_EQ(d.cmbURL()->geometry(), QRect(8, 8, c.combo_width, 21));
    EXPECT_EQ(d.Find<QLineEdit>("txtSearch")->geometry(), QRect(c.buttons_left - 48, 8, 41, 19));
    EXPECT_EQ(d.Button("cmdExtract")->geometry(), QRect(c.buttons_left, 8, 87, 21));
    EXPECT_EQ(d.Button("cmdExport")->geometry(), QRect(c.buttons_left, 32, 87, 25));
    EXPECT_EQ(d.Button("cmdDelete")->geometry(), QRect(c.buttons_left, 60, 87, 21));
    EXPECT_EQ(d.Button("cmdHide")->geometry(), QRect(c.buttons_left, 84, 87, 25));
    EXPECT_EQ(d.Button("cmdOption")->geometry(), QRect(c.buttons_left, c.option_top, 87, 25));
    EXPECT_EQ(d.lstMail()->geometry(), QRect(8, 32, c.list_width, c.list_height));
    EXPECT_EQ(d.lstMail()->columnWidth(0), 40);
    for (int column = 1; column < 4; ++column) {
      EXPECT_EQ(d.lstMail()->columnWidth(column), c.text_column) << column;
    }
    EXPECT_EQ(d.Find<QLabel>("stsExtractPanel1")->width(), c.panel1);
  }

  // A minimised window is left as it is.
  w.resize(QSize(800, 600) - frame);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry().size() == QSize(800, 600); }, 5000));
  w.showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMinimized(); }, 5000));
  // Had the layout followed, the box would now be 700 - 161 = 539 wide. It must keep the 639 of
  // the 800 pixel window, and the short wait gives a late resize time to show itself.
  w.resize(QSize(700, 500) - frame);
  QTest::qWait(50);
  EXPECT_EQ(d.cmbURL()->width(), 639);
  EXPECT_EQ(d.lstMail()->size(), QSize(687, 503));
}

TEST_F(MainWindowTest, DoubleClickOpensTheSelectedLinesPageAndAPressOnNoLineClearsTheSelection) {
  Desktop& d = StartWithFakeFetcher();
  frmExtract& w = d.window();
  // The lines are put straight into the window, so no crawl is needed to have something to click.
  for (int i = 1; i <= 3; ++i) {
    w.AddResultLine(i, AddressItem{"http://www.flowers.test/page" + std::to_string(i) + ".html",
                                   "mail" + std::to_string(i) + "@flowers.test", "Page", false});
  }
  QTreeWidget* list = d.lstMail();
  QWidget* area = list->viewport();
  const QPoint second = list->visualItemRect(list->topLevelItem(1)).center();
  // Forty pixels under the last line, where the list is empty.
  const QPoint below(second.x(), list->visualItemRect(list->topLevelItem(2)).bottom() + 40);

  QTest::mouseClick(area, Qt::LeftButton, {}, second);
  QTest::mouseDClick(area, Qt::LeftButton, {}, second);
  QTest::qWait(20);
  EXPECT_EQ(d.opened, std::vector<std::string>{"http://www.flowers.test/page2.html"});
  ASSERT_EQ(list->selectedItems().size(), 1);

  QTest::mousePress(area, Qt::LeftButton, {}, below);
  QTest::mouseRelease(area, Qt::LeftButton, {}, below);
  QTest::qWait(20);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  // With the selection cleared there is no line to open, so the count of opened pages stays at
  // one.
  QTest::mouseDClick(area, Qt::LeftButton, {}, below);
  QTest::qWait(20);
  EXPECT_EQ(d.opened.size(), 1u);
}

TEST_F(MainWindowTest, FocusShowsTheHintAndLoadingAnimatesEveryTwentyLines) {
  Desktop& d = StartWithFakeFetcher();
  d.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d.window()));
  const std::string hint = "Enter URL as \"www.flowers.test\" or Keyword as \"picture search\"";
  // The focus is parked elsewhere first, so that the box really receives it and shows the hint.
  d.Button("cmdHide")->setFocus();
  d.cmbURL()->setFocus();
  EXPECT_EQ(Text(d.Panel(1)), hint);
  // A click into the box's text is a way in too.
  d.Button("cmdHide")->setFocus();
  // Overwrites the hint, so that finding it again proves the click put it there.
  d.window().SetPanel(1, "Waiting ...");
  QTest::mouseClick(d.cmbURL()->lineEdit(), Qt::LeftButton);
  EXPECT_EQ(Text(d.Panel(1)), hint);

  // From a fresh count: lines 21, 41 and 61 change the text, then it starts again.
  frmExtract& w = d.window();
  ASSERT_EQ(w.LoadTicks(), 0);
  std::vector<std::pair<int, std::string>> changes;
  w.SetPanel(1, "start");
  std::string last = "start";
  for (int line = 1; line <= 122; ++line) {
    w.LoadAnimation();
    // The panel is reset after every change, so the next text is noticed even if it equals the one
    // before.
    if (Text(d.Panel(1)) != last) {
      last = Text(d.Panel(1));
      changes.emplace_back(line, last);
      w.SetPanel(1, "start");
      last = "start";
    }
  }
  // The count has a period of 61 calls, so the second round repeats the first 61 later: 21 + 61 =
  // 82, 41 + 61 = 102, 61 + 61 = 122.
  const std::vector<std::pair<int, std::string>> expected{
      {21, "Load data .."}, {41, "Load data ...."},  {61, "Load data ......"},
      {82, "Load data .."}, {102, "Load data ...."}, {122, "Load data ......"}};
  EXPECT_EQ(changes, expected);
}

TEST_F(MainWindowTest, HideGoesToTheTrayAndTheMenuBringsTheWindowBack) {
  Desktop& d = StartWithFakeFetcher();
  QMenu& menu = d.tray().Menu();
  QAction* show = menu.findChild<QAction*>("mnuExtractor");
  QStringList captions;
  for (QAction* a : menu.actions()) captions << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(captions, (QStringList{"&Orvast Tolvane", "-", "&Help", "A&bout...", "E&xit"}));
  EXPECT_EQ(d.tray().Icon().contextMenu(), &menu);
  // The entry that brings the window back is shut while the window is visible. trigger() does
  // nothing on a disabled action, so it has to be open again before it is used below.
  ASSERT_FALSE(show->isEnabled());

  QTest::mouseClick(d.Button("cmdHide"), Qt::LeftButton);
  EXPECT_FALSE(d.window().isVisible());
  EXPECT_TRUE(show->isEnabled());
  // The left button and a double click on the icon do nothing.
  emit d.tray().Icon().activated(QSystemTrayIcon::Trigger);
  emit d.tray().Icon().activated(QSystemTrayIcon::DoubleClick);
  QTest::qWait(20);
  EXPECT_FALSE(d.window().isVisible());

  show->trigger();
  EXPECT_TRUE(d.window().isVisible());
  EXPECT_FALSE(show->isEnabled());

  menu.findChild<QAction*>("mnuExit")->trigger();
  // The end of the program is recorded here with its exit code instead of ending the test.
  EXPECT_EQ(d.ends, std::vector<int>{0});
  EXPECT_FALSE(d.tray().Icon().isVisible());
}

TEST_F(MainWindowTest, WithoutANotificationAreaTheWindowCannotBeHidden) {
  Desktop& d = StartWithFakeFetcher(/*tray_available=*/false);
  QPushButton* hide = d.Button("cmdHide");
  EXPECT_FALSE(hide->isEnabled());
  // Even a direct request to open the button is refused. Hidden without an icon, the window would
  // have no way back.
  d.window().SetEnabled(Control::cmdHide, true);
  EXPECT_FALSE(hide->isEnabled());
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_TRUE(d.window().isVisible());
}

}  // namespace
}  // namespace tolvane::testing
