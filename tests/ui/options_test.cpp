/*
 * Drives the options dialog through its named widgets and checks what reaches the settings in
 * memory, the registry store, the filter file and the message boxes. The fixture owns these
 * objects and hands them to each dialog it opens, so a test prepares them first, opens the dialog,
 * acts on it and reads the same objects afterwards. In the classic web mode the simple settings
 * are stored as they change, while the filter words and the web page wait for OK. In today's mode
 * every page waits for OK, so a test that needs it sets the mode before opening. The tidying of
 * filter text is also tested without a dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "config/registry_store.h"
#include "config/settings.h"
#include "crawl/curl_fetcher.h"
#include "filters/filter_set.h"
#include "support/answering_message_boxes.h"
#include "support/recording_view.h"
#include "ui/frm_option.h"

namespace tolvane {
namespace {

// Members are built in the order they are declared and destroyed in reverse, and several of them
// use the ones above, so their order matters.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // Gives the stored values a known start, which the tests compare against.
    settings_store.StoreDefaults();
    // The classic web's dialog stores each setting as it changes, as these tests describe;
    // today's saves its pages together (the tests that say so choose today's web).
    settings.Web = WebMode::kClassic;
  }
  // The dialog works on the fixture's own settings, filters and boxes, so its effects are read
  // from there. The caller owns the dialog, and letting the pointer go destroys it, which lets a
  // test open a second one afresh.
  std::unique_ptr<frmOption> Open() {
    auto dialog = std::make_unique<frmOption>(
        frmOption::Context{settings, settings_store, filters, view, boxes,
                           folder.filePath("ExtractFilter.dat"), &reader, project_words});
    dialog->show();
    return dialog;
  }
  std::string Stored(const char* name) const {
    return registry.GetRegValue(std::string(kSettingsKey), name);
  }
  // The advanced values live under a key of their own. One that was never stored reads as empty,
  // which tests use to show that nothing was saved.
  std::string StoredAdvanced(const char* name) const {
    return registry.GetRegValue(std::string(kAdvancedKey), name);
  }
  QString WriteFile(const char* name, const QByteArray& bytes) const {
    const QString path = folder.filePath(name);
    QFile f(path);
    // Comparing the written length with the size catches a partial write as well as a failed one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << name;
    return path;
  }
  QByteArray FilterFile() const {
    QFile f(folder.filePath("ExtractFilter.dat"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }
  template <typename W>
  static W* Find(frmOption& d, const char* name) {
    W* w = d.findChild<W*>(name);
    // A function that returns a value cannot use ASSERT, so a missing widget is recorded as a
    // failure and null goes back to the caller.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // First, because the store's file lies in it: it outlives everything that may still write there.
  QTemporaryDir folder;
  RegistryStore registry{folder.filePath("Tolvane.ini")};
  Settings settings;
  SettingsStore settings_store{registry, settings};
  FilterSet filters;
  RecordingView view;
  AnsweringMessageBoxes boxes;
  CurlFetcher reader{FetchOptions{}};  // the program's read service, for the Search tab's Test
  std::string project_words;
};

TEST_F(Options, OpeningWithStopNumberZeroSaysTheRangeAndStores100) {
  // Set behind the dialog's back, so the value is met while the dialog loads. The correction must
  // reach the field, the setting and the store alike.
  settings.StopNumber = 0;
  auto dialog = Open();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{frmOption::kNumberRange});
  auto* stop = Find<QLineEdit>(*dialog, "txtStopNumber");
  EXPECT_EQ(stop->text(), "100");
  EXPECT_EQ(settings.StopNumber, 100);
  EXPECT_EQ(Stored("StopNumber"), "100");
}

TEST_F(Options, ClearingTheStopNumberPutsBack100Selected) {
  auto dialog = Open();
  auto* stop = Find<QLineEdit>(*dialog, "txtStopNumber");
  EXPECT_EQ(stop->text(), "99999");
  EXPECT_TRUE(boxes.texts.empty());
  stop->setFocus();
  stop->selectAll();
  // Deleting the selected text leaves the field empty, which counts as a text without a number.
  QTest::keyClick(stop, Qt::Key_Delete);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{frmOption::kEnterNumbers});
  EXPECT_EQ(stop->text(), "100");
  EXPECT_EQ(stop->selectedText(), "100");
  EXPECT_EQ(Stored("StopNumber"), "100");
  // Selected whole: the next keystroke replaces it.
  QTest::keyClick(stop, Qt::Key_7);
  EXPECT_EQ(stop->text(), "7");
  EXPECT_EQ(Stored("StopNumber"), "7");
  // Still the one message from the deletion: "7" was accepted silently.
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(Options, EveryStopNumberTextIsCheckedAsItIsTyped) {
  // A refused text gives a message and falls back to 100. An accepted one is stored as a whole
  // number.
  struct Case {
    const char* typed;
    const char* message;  // nullptr: none
    int64_t stored;
  };
  const Case cases[] = {
      {" 250 ", nullptr, 250},
      {"10000", nullptr, 10000},  // above the 9999 the message names: accepted
      {"2.5", nullptr, 2},        // rounded half to even
      {"0", frmOption::kNumberRange, 100},
      {"-3", frmOption::kNumberRange, 100},
      {"0.4", frmOption::kNumberRange, 100},          // would round to 0
      {"99999999999", frmOption::kNumberRange, 100},  // beyond what the store reads back
      {"12x", frmOption::kEnterNumbers, 100},
      {"1.2.3", frmOption::kEnterNumbers, 100},
  };
  auto dialog = Open();
  auto* stop = Find<QLineEdit>(*dialog, "txtStopNumber");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    boxes.texts.clear();
    // Changing the text is enough to have it checked; neither Enter nor leaving the field is
    // needed.
    stop->setText(c.typed);
    EXPECT_EQ(boxes.texts,
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(settings.StopNumber, c.stored);
    EXPECT_EQ(Stored("StopNumber"), std::to_string(c.stored));
    // An accepted text is left exactly as typed: " 250 " keeps its spaces and "2.5" its fraction,
    // though 250 and 2 are stored. A refused one is replaced by 100.
    EXPECT_EQ(stop->text(), c.message ? QString("100") : QString(c.typed));
  }
}

TEST_F(Options, TickingAFilterWarnsButOpeningWithItOnDoesNot) {
  for (const char* name : {"chkRemoveFilter", "chkExtractFilter"}) {
    SCOPED_TRACE(name);
    const bool remove = std::string(name) == "chkRemoveFilter";
    // A reference to the setting under test, so that one body serves both boxes and sees what the
    // dialog writes.
    int64_t& setting = remove ? settings.RemoveFilter : settings.ExtractFilter;
    const char* value = remove ? "RemoveFilter" : "ExtractFilter";
    setting = 0;
    boxes.texts.clear();
    {
      // This dialog lives just inside the block. The one opened after it has to load the ticked
      // state from the setting.
      auto dialog = Open();
      auto* box = Find<QCheckBox>(*dialog, name);
      EXPECT_TRUE(boxes.texts.empty());
      QTest::mouseClick(box, Qt::LeftButton);
      EXPECT_EQ(boxes.texts, std::vector<std::string>{frmOption::kFilterWarning});
      EXPECT_EQ(setting, 1);
      EXPECT_EQ(Stored(value), "1");
    }
    boxes.texts.clear();
    auto dialog = Open();
    auto* box = Find<QCheckBox>(*dialog, name);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(boxes.texts.empty());
    QTest::mouseClick(box, Qt::LeftButton);  // unticking says nothing
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(setting, 0);
    EXPECT_EQ(Stored(value), "0");
  }
}

TEST_F(Options, OkTidiesBothBoxesSavesTheFileAndCompiles) {
  auto dialog = Open();
  auto* remove = Find<QPlainTextEdit>(*dialog, "txtRemoveFilter");
  auto* extract = Find<QPlainTextEdit>(*dialog, "txtExtractFilter");
  // A repeated word and an empty line: b keeps its first place, and the words stay in the order
  // typed instead of being sorted.
  remove->setPlainText("b\na\nb\n\nc");
  // Both spellings become the same word once the spaces around them are cut, so one remains.
  extract->setPlainText("  web*master \n\nweb*master\n  info");
  QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);

  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(remove->toPlainText(), "b\na\nc");
  EXPECT_EQ(extract->toPlainText(), "web*master\ninfo");
  EXPECT_EQ(filters.RemoveWords, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(filters.ExtractWords, (std::vector<std::string>{"web*master", "info"}));
  // Each word becomes a group and the groups are joined as alternatives. A star becomes a run of
  // any characters, which may be empty; that is why "web*master" matches "webmaster" below.
  EXPECT_EQ(filters.RemovePattern, "(b)|(a)|(c)");
  EXPECT_EQ(filters.ExtractPattern, "(web[\\s\\S]*master)|(info)");
  EXPECT_TRUE(filters.ExtractMatches("webmaster@flowers.test"));
  // The file has a heading, an empty line and then one tagged line per word, the remove words
  // before the extract words, each line ending in CR LF.
  EXPECT_EQ(FilterFile(),
            "Orvast Tolvane, " + QByteArray::fromStdString(settings.HomePage) +
                "\r\n\r\n<r>b</r>\r\n<r>a</r>\r\n<r>c</r>\r\n<e>web*master</e>\r\n<e>info</e>\r\n");
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(Options, ClosingWithoutOkKeepsTheOldWordsAndTheSettingsAlreadyStored) {
  filters.RemoveWords = {"old"};
  filters.Compile();
  auto dialog = Open();
  EXPECT_EQ(Find<QPlainTextEdit>(*dialog, "txtRemoveFilter")->toPlainText(), "old");
  Find<QPlainTextEdit>(*dialog, "txtRemoveFilter")->setPlainText("new");
  Find<QPlainTextEdit>(*dialog, "txtExtractFilter")->setPlainText("other");
  // Emitted by hand, because Qt raises activated for a user's choice and not when code changes the
  // index. In the classic mode this is stored at once, so it survives the closing, unlike the
  // words above.
  emit Find<QComboBox>(*dialog, "cmbSearch")->activated(1);
  dialog->close();

  EXPECT_EQ(filters.RemoveWords, std::vector<std::string>{"old"});
  EXPECT_TRUE(filters.ExtractWords.empty());
  EXPECT_EQ(filters.RemovePattern, "(old)");
  EXPECT_EQ(FilterFile(), "<none>");
  EXPECT_EQ(settings.Search, 1);
  EXPECT_EQ(Stored("Search"), "1");
}

TEST_F(Options, ChoosingALanguageSaysSoEveryTimeAndWritesItsCode) {
  auto dialog = Open();
  EXPECT_TRUE(boxes.texts.empty());  // the load shows the language without choosing it
  auto* search = Find<QComboBox>(*dialog, "cmbSearch");
  const char* languages[] = {"English", "French", "German", "Italian", "Spanish", "Japanese"};
  const char* codes[] = {"en", "fr", "de", "it", "es", "ja"};
  // Visits every language and then goes back to one used before, so the code must follow each
  // choice and not just the first.
  for (int i : {0, 1, 2, 3, 4, 5, 2}) {
    boxes.texts.clear();
    emit search->activated(i);
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{std::string("Please use ") + languages[i] + " to search !"});
    // The main window is told the code, while the store keeps the position in the list.
    EXPECT_EQ(view.search_code, codes[i]);
    EXPECT_EQ(Stored("Search"), std::to_string(i));
  }
  boxes.texts.clear();
  emit search->activated(2);  // the same language again: said again
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(Options, AFilterWordThatCannotBeCompiledIsNamedAndTheDialogStaysOpen) {
  filters.RemoveWords = {"old"};
  filters.Compile();
  auto dialog = Open();
  // The open bracket makes the second word an invalid pattern. The good word beside it is not kept
  // either: the old words stay and no file is written.
  Find<QPlainTextEdit>(*dialog, "txtRemoveFilter")->setPlainText("good\n(unbalanced");
  QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("\"(unbalanced\""), std::string::npos) << boxes.texts[0];
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(filters.RemoveWords, std::vector<std::string>{"old"});
  EXPECT_EQ(FilterFile(), "<none>");
}

TEST_F(Options, TheLoadShowsEverySettingAndTheTabsShowTheirPage) {
  // Prepared before opening, so the widgets must take these values while the dialog loads.
  settings.Search = 2;
  settings.Save = 7;  // not an item: the design text stays
  settings.Correlation = 0;
  settings.Export = 1;
  filters.ExtractWords = {"sales", "info"};
  auto dialog = Open();
  EXPECT_EQ(dialog->windowTitle(), "Option");
  EXPECT_EQ(Find<QComboBox>(*dialog, "cmbSearch")->currentText(), "German");
  EXPECT_EQ(Find<QComboBox>(*dialog, "cmbSave")->currentText(), "100");
  // The box shows the setting reversed: 0 is ticked, and unticking it below stores 1.
  EXPECT_TRUE(Find<QCheckBox>(*dialog, "chkCorrelation")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(*dialog, "optAllInfo")->isChecked());
  EXPECT_EQ(Find<QPlainTextEdit>(*dialog, "txtExtractFilter")->toPlainText(), "sales\ninfo");
  EXPECT_TRUE(dialog->OptionLoaded());
  EXPECT_TRUE(boxes.texts.empty());

  QTest::mouseClick(Find<QCheckBox>(*dialog, "chkCorrelation"), Qt::LeftButton);
  EXPECT_EQ(Stored("Correlation"), "1");
  QTest::mouseClick(Find<QRadioButton>(*dialog, "optEmailAddress"), Qt::LeftButton);
  EXPECT_EQ(Stored("Export"), "0");
  emit Find<QComboBox>(*dialog, "cmbSave")->activated(0);
  EXPECT_EQ(Stored("Save"), "0");

  auto* tabs = Find<QTabBar>(*dialog, "tabOption");
  EXPECT_EQ(tabs->tabText(0), "&Search");
  EXPECT_EQ(tabs->tabText(2), "&Filter");
  EXPECT_TRUE(Find<QFrame>(*dialog, "picSearch")->isVisible());
  // Changing the tab shows its own frame and hides the others, checked here for the third tab.
  tabs->setCurrentIndex(2);
  EXPECT_FALSE(Find<QFrame>(*dialog, "picSearch")->isVisible());
  EXPECT_FALSE(Find<QFrame>(*dialog, "picExport")->isVisible());
  EXPECT_TRUE(Find<QFrame>(*dialog, "picFilter")->isVisible());
}

// The certificate of a throwaway authority whose private key was discarded at once: it can
// make nothing trusted.
constexpr char kAuthorityPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBqjCCAU+gAwIBAgIUIestZdZJz3zfMUCFrcpN+9VdUCQwCgYIKoZIzj0EAwIw\n"
    "KTEnMCUGA1UEAwweVG9sdmFuZSBvcHRpb25zIHRlc3QgYXV0aG9yaXR5MCAXDTI2\n"
    "MTIxNjE3NDQzNVoYDzIxMjYxMTIyMTc0NDM1WjApMScwJQYDVQQDDB5Ub2x2YW5l\n"
    "IG9wdGlvbnMgdGVzdCBhdXRob3JpdHkwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNC\n"
    "AARDE9A0SE/QzKCxOsaW/XBVxy+E/wlmFECWSAtaooNGUsy+HEabBIGFrk6PNsw6\n"
    "GCdiEgEGqYjMBV3VU0NJPTNOo1MwUTAdBgNVHQ4EFgQUNoJmtOtgwIRgChzr9N0L\n"
    "e0UDv64wHwYDVR0jBBgwFoAUNoJmtOtgwIRgChzr9N0Le0UDv64wDwYDVR0TAQH/\n"
    "BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEAsTtvywDyHLC/zeuTICkhaDj1aLH1\n"
    "L0yL01nCLK3WefcCIQDf6bT9zd6MMrPK6Hpwtntvi0reoxd/geYM1Yybdcoi3w==\n"
    "-----END CERTIFICATE-----\n";

TEST_F(Options, TheWebPageIsStoredWithTheAdvancedSettingsOnOk) {
  settings.Web = WebMode::kToday;
  const QString pem = WriteFile("authority.pem", kAuthorityPem);
  auto dialog = Open();
  auto* tabs = Find<QTabBar>(*dialog, "tabOption");
  tabs->setCurrentIndex(3);
  EXPECT_EQ(tabs->tabText(3), "&Web");
  EXPECT_TRUE(Find<QFrame>(*dialog, "picWeb")->isVisible());
  EXPECT_FALSE(Find<QFrame>(*dialog, "picSearch")->isVisible());

  auto* web = Find<QComboBox>(*dialog, "cmbWeb");
  auto* depth = Find<QSpinBox>(*dialog, "spnMaxLinkDepth");
  auto* certificates = Find<QLineEdit>(*dialog, "txtTrustedCertificates");
  auto* robots = Find<QCheckBox>(*dialog, "chkObeyRobots");
  // With nothing stored, the page starts on today's web with that web's own depth of 2.
  EXPECT_EQ(web->currentData().toString(), "today");
  EXPECT_EQ(depth->value(), 2);
  EXPECT_TRUE(robots->isChecked());

  web->setCurrentIndex(web->findData("classic"));
  EXPECT_EQ(depth->value(), 1);  // unchanged, the depth follows the web
  depth->setFocus();
  // Three steps up from 1 make 4, which from then on is a depth chosen by the user.
  for (int i = 0; i < 3; ++i) QTest::keyClick(depth, Qt::Key_Up);
  QTest::keyClicks(certificates, pem);
  QTest::mouseClick(robots, Qt::LeftButton);
  // Nothing of the page reaches the settings before "&OK".
  EXPECT_EQ(settings.Web, WebMode::kToday);
  EXPECT_EQ(StoredAdvanced("Web"), "");

  // OK carries the page over as a whole, into the store and into the settings in memory alike.
  QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(StoredAdvanced("Web"), "classic");
  EXPECT_EQ(StoredAdvanced("MaxLinkDepth"), "4");
  EXPECT_EQ(StoredAdvanced("TrustedCertificates"), pem.toStdString());
  EXPECT_EQ(StoredAdvanced("ObeyRobots"), "0");
  EXPECT_EQ(settings.Web, WebMode::kClassic);
  EXPECT_EQ(settings.MaxLinkDepth, 4);
  EXPECT_EQ(settings.ObeyRobots, 0);
}

TEST_F(Options, TheWebPageShowsTheStoredValuesAndOkKeepsThem) {
  const std::string pem = WriteFile("authority.pem", kAuthorityPem).toStdString();
  // The first four fields are what the store holds before loading. The others are what the page
  // must show and what OK must leave behind.
  struct Case {
    const char* web;
    const char* depth;
    std::string certificates;
    const char* robots;
    const char* shown_web;
    int shown_depth;
    const char* kept_depth;  // what "&OK" leaves stored
    bool robots_ticked;
  };
  const Case cases[] = {
      {"classic", "", pem, "0", "classic", 1, "", false},
      {"", "3", "", "1", "today", 3, "3", true},           // absent web: today
      {"TODAY", "9", "", "1", "today", 2, "", true},       // out of range: the web's own depth
      {"classic", "2", "", "1", "classic", 2, "2", true},  // a stored depth is kept as set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.web) + " " + c.depth);
    boxes.texts.clear();
    const std::string key(kAdvancedKey);
    registry.SetRegValue(key, "Web", c.web);
    registry.SetRegValue(key, "MaxLinkDepth", c.depth);
    registry.SetRegValue(key, "TrustedCertificates", c.certificates);
    registry.SetRegValue(key, "ObeyRobots", c.robots);
    // Needed before opening, because the dialog shows the settings in memory and not the store.
    settings_store.LoadAdvanced();

    auto dialog = Open();
    EXPECT_EQ(Find<QComboBox>(*dialog, "cmbWeb")->currentData().toString(), c.shown_web);
    EXPECT_EQ(Find<QSpinBox>(*dialog, "spnMaxLinkDepth")->value(), c.shown_depth);
    EXPECT_EQ(Find<QLineEdit>(*dialog, "txtTrustedCertificates")->text().toStdString(),
              c.certificates);
    EXPECT_EQ(Find<QCheckBox>(*dialog, "chkObeyRobots")->isChecked(), c.robots_ticked);

    QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{});
    // The web is written back in its normal form, so an absent value and "TODAY" both become
    // "today".
    EXPECT_EQ(StoredAdvanced("Web"), c.shown_web);
    // A depth that merely follows the web is stored as empty, so it can go on following. In the
    // third case the 9 is out of range, the page shows 2, and OK clears the stored value.
    EXPECT_EQ(StoredAdvanced("MaxLinkDepth"), c.kept_depth);
    EXPECT_EQ(StoredAdvanced("TrustedCertificates"), c.certificates);
    EXPECT_EQ(StoredAdvanced("ObeyRobots"), c.robots_ticked ? "1" : "0");
  }
}

TEST_F(Options, AChosenDepthStaysWhateverTheWebUntilDefaultGivesItBack) {
  auto dialog = Open();
  auto* web = Find<QComboBox>(*dialog, "cmbWeb");
  auto* depth = Find<QSpinBox>(*dialog, "spnMaxLinkDepth");
  auto* standard = Find<QPushButton>(*dialog, "cmdDefaultDepth");
  // Open just while a chosen depth is set, since there is otherwise nothing to give back.
  EXPECT_FALSE(standard->isEnabled());
  depth->setValue(3);
  EXPECT_TRUE(standard->isEnabled());
  web->setCurrentIndex(web->findData("classic"));
  // The chosen 3 outlasts the change of web, whose own depth would be 1.
  EXPECT_EQ(depth->value(), 3);
  QTest::mouseClick(standard, Qt::LeftButton);
  // Default returns to the depth of the web now selected, and the depth follows the web again: the
  // switch to today's web below makes it 2.
  EXPECT_EQ(depth->value(), 1);
  EXPECT_FALSE(standard->isEnabled());
  web->setCurrentIndex(web->findData("today"));
  EXPECT_EQ(depth->value(), 2);
  QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
  // No value at all, rather than a stored 2, is what marks the depth as following the web.
  EXPECT_EQ(settings.MaxLinkDepth, std::nullopt);
  EXPECT_EQ(StoredAdvanced("MaxLinkDepth"), "");
}

TEST_F(Options, ACertificateFileWithoutACertificateKeepsTheDialogOpenAndSavesNothing) {
  const QString missing = folder.filePath("missing.pem");
  const QString not_pem = WriteFile("notes.pem", "not a certificate\n");
  // One path leads to no file, the other to a file that holds no certificate. Both must be refused
  // in the same way.
  for (const QString& path : {missing, not_pem}) {
    SCOPED_TRACE(path.toStdString());
    boxes.texts.clear();
    auto dialog = Open();
    // A valid change on another page, there to show that the refused certificate holds it back
    // too.
    Find<QPlainTextEdit>(*dialog, "txtRemoveFilter")->setPlainText("spam");
    Find<QLineEdit>(*dialog, "txtTrustedCertificates")->setText(path);
    QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The message names the path, so the user can tell which file was refused.
    EXPECT_NE(boxes.texts[0].find(path.toStdString()), std::string::npos) << boxes.texts[0];
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(FilterFile(), "<none>");
    EXPECT_TRUE(filters.RemoveWords.empty());
    EXPECT_EQ(StoredAdvanced("TrustedCertificates"), "");
    EXPECT_EQ(settings.TrustedCertificates, "");
  }
}

TEST_F(Options, BrowseTakesTheCertificateFileChosen) {
  const QString pem = WriteFile("authority.pem", kAuthorityPem);
  auto dialog = Open();
  bool seen = false;
  // Queued before the click, which blocks while the chooser is open; the timer then fires inside
  // the chooser's event loop.
  QTimer::singleShot(0, [&] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr) return;
    seen = chooser->objectName() == "dlgTrustedCertificates";
    chooser->selectFile(pem);
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
    // chooser's own version still runs.
    static_cast<QDialog*>(chooser)->accept();
  });
  QTest::mouseClick(Find<QPushButton>(*dialog, "cmdBrowseCertificates"), Qt::LeftButton);
  // Stays false if no file chooser was up when the timer fired, or if it had another name.
  EXPECT_TRUE(seen);
  EXPECT_EQ(Find<QLineEdit>(*dialog, "txtTrustedCertificates")->text(),
            QDir::toNativeSeparators(pem));
}

// Lines are trimmed, empty ones dropped and later repeats removed, with CR LF read as a plain line
// end. " x", "x " and "  x" are therefore one word, while "Info" and "info" are two.
TEST(FilterBox, TidyingKeepsTheFirstOfEachWordInOrder) {
  struct Case {
    const char* text;
    const char* tidied;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  one word  ", "one word"},
      {"b\na\nb\n\nc", "b\na\nc"},
      {" x\nx \n  x", "x"},
      {"Info\ninfo", "Info\ninfo"},  // letter case counts
      {"a\r\nb\r\na", "a\nb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TidyFilterBox(c.text), c.tidied) << c.text;
  }
  EXPECT_EQ(FilterBoxWords("b\na\nc"), (std::vector<std::string>{"b", "a", "c"}));
  // An empty box gives no words, not a single empty one.
  EXPECT_TRUE(FilterBoxWords("").empty());
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Today's Search tab: the service, its base and its key wait for "&OK" like every page; the
// key goes to the settings file (no keyring in a test) readable by its owner alone, with a
// warning, and is never shown again in full; Test asks the service for a page and says what
// came back.
TEST_F(Options, TodaysSearchServiceIsKeptOnOkAndTheKeyStaysSecret) {
  settings.Web = WebMode::kToday;
  auto dialog = Open();
  auto* service = Find<QComboBox>(*dialog, "cmbSearchService");
  auto* base = Find<QLineEdit>(*dialog, "txtSearchBase");
  auto* key = Find<QLineEdit>(*dialog, "txtSearchKey");
  auto* test = Find<QPushButton>(*dialog, "cmdTestSearch");
  // Find records a missing widget but returns null, so this stops the test before one is
  // dereferenced.
  ASSERT_TRUE(service && base && key && test);
  EXPECT_EQ(service->currentData().toString(), "searxng");
  // The key field is shut for the service shown at first and opens once Brave is chosen.
  EXPECT_FALSE(key->isEnabled());
  EXPECT_EQ(base->placeholderText(), "http://127.0.0.1:8888");

  service->setCurrentIndex(service->findData("brave"));
  // Setting the index from code does not raise activated, so the user's choice is completed by
  // hand. The same goes for editingFinished after setText below.
  emit service->activated(service->currentIndex());
  ASSERT_TRUE(key->isEnabled());

  const std::string secret = "BSA-options-key-0123456789";
  key->setText(QString::fromStdString(secret));
  emit key->editingFinished();
  // The key is taken out of the field as soon as it is entered. The placeholder gives just its
  // last four characters.
  EXPECT_TRUE(key->text().isEmpty());
  EXPECT_EQ(key->placeholderText(), "key ********6789");

  // A base that is no web address is refused and the one before kept.
  base->setText("ftp://x");
  emit base->editingFinished();
  // Empty, because no base had been entered before the refused one.
  EXPECT_EQ(base->text(), "");
  base->setText("http://127.0.0.1:1/");
  emit base->editingFinished();
  // The entries are held by the dialog alone. The test request below uses them although nothing
  // has been stored or put into the settings.
  EXPECT_EQ(StoredAdvanced("SearchService"), "");
  EXPECT_EQ(settings.BraveKey, "");

  boxes.texts.clear();
  test->click();
  // The answer arrives later through the event loop, so the click alone leaves the list of
  // messages empty.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.empty(); }, 30000));
  // Searching backwards from position 0 can match just at the start, which makes this a test of
  // the prefix.
  EXPECT_EQ(boxes.texts[0].rfind("Brave Search: cannot be reached", 0), 0u) << boxes.texts[0];
  // No message may repeat the key, not even one that reports a failure.
  for (const std::string& text : boxes.texts) EXPECT_EQ(text.find(secret), std::string::npos);

  boxes.texts.clear();
  QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(StoredAdvanced("SearchService"), "brave");
  // The slash at the end of the typed base has been dropped.
  EXPECT_EQ(StoredAdvanced("BraveBase"), "http://127.0.0.1:1");
  EXPECT_EQ(settings.BraveKey, secret);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("readable by you alone"), std::string::npos);
  // The mask covers the permission bits of the group and of all others; the owner's bits lie
  // outside it.
  EXPECT_EQ(QFile::permissions(folder.filePath("Tolvane.ini")) & 0x0077, 0);
}

// Today's dialog: every page waits for "&OK"; Esc leaves the settings, the stored values, the
// filter file and the main window's language as they were, and a page that cannot be kept
// keeps every other page from being saved too.
TEST_F(Options, TodaysPagesAreSavedOrDiscardedTogether) {
  settings.Web = WebMode::kToday;
  // A full copy, so the values after Esc are compared with the real starting ones and not with
  // assumed defaults.
  const Settings before = settings;
  const std::vector<std::string> names = {"Search", "Save",         "Correlation",  "StopNumber",
                                          "Export", "RemoveFilter", "ExtractFilter"};
  std::vector<std::string> stored_before;
  for (const std::string& name : names) stored_before.push_back(Stored(name.c_str()));
  // A known starting language, so that its return after Esc can be seen.
  view.search_code = "en";

  // Touches the search, save, export, filter and web settings in one go, so that a page saved on
  // its own would be noticed.
  auto change_every_page = [&](frmOption& dialog) {
    emit Find<QComboBox>(dialog, "cmbSearch")->activated(2);
    emit Find<QComboBox>(dialog, "cmbSave")->activated(0);
    QTest::mouseClick(Find<QCheckBox>(dialog, "chkCorrelation"), Qt::LeftButton);
    Find<QLineEdit>(dialog, "txtStopNumber")->setText("250");
    QTest::mouseClick(Find<QRadioButton>(dialog, "optAllInfo"), Qt::LeftButton);
    QTest::mouseClick(Find<QCheckBox>(dialog, "chkRemoveFilter"), Qt::LeftButton);
    Find<QPlainTextEdit>(dialog, "txtRemoveFilter")->setPlainText("spam");
    Find<QSpinBox>(dialog, "spnMaxLinkDepth")->setValue(4);
    auto* service = Find<QComboBox>(dialog, "cmbSearchService");
    service->setCurrentIndex(service->findData("mojeek"));
    emit service->activated(service->currentIndex());
  };
  // Looks at the store, the filter file and the compiled words. The settings in memory are
  // compared separately after Esc.
  auto nothing_saved = [&] {
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(Stored(names[i].c_str()), stored_before[i]) << names[i];
    }
    EXPECT_EQ(StoredAdvanced("MaxLinkDepth"), "");
    EXPECT_EQ(StoredAdvanced("SearchService"), "");
    EXPECT_EQ(FilterFile(), "<none>");
    EXPECT_TRUE(filters.RemoveWords.empty());
  };

  {
    SCOPED_TRACE("Esc");
    auto dialog = Open();
    change_every_page(*dialog);
    // The language reaches the main window at once, before OK, which is why Esc has to put the old
    // one back.
    EXPECT_EQ(view.search_code, "de");
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    nothing_saved();
    EXPECT_EQ(settings.Search, before.Search);
    EXPECT_EQ(settings.StopNumber, before.StopNumber);
    EXPECT_EQ(settings.Export, before.Export);
    EXPECT_EQ(settings.RemoveFilter, before.RemoveFilter);
    EXPECT_EQ(settings.SearchService, before.SearchService);
    EXPECT_EQ(view.search_code, "en");
  }
  {
    SCOPED_TRACE("a certificate file that holds none");
    auto dialog = Open();
    change_every_page(*dialog);
    // The changes above may have raised messages of their own. Clearing them leaves just what OK
    // says.
    boxes.texts.clear();
    Find<QLineEdit>(*dialog, "txtTrustedCertificates")->setText(folder.filePath("missing.pem"));
    QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("nothing was saved"), std::string::npos) << boxes.texts[0];
    EXPECT_TRUE(dialog->isVisible());
    nothing_saved();
    // Closes the dialog that OK left open, so the last block begins with nothing saved.
    dialog->reject();
  }
  {
    SCOPED_TRACE("OK");
    // Opened over settings that two abandoned dialogs have left alone, so everything stored below
    // comes from this OK.
    auto dialog = Open();
    change_every_page(*dialog);
    boxes.texts.clear();
    QTest::mouseClick(Find<QPushButton>(*dialog, "cmdOK"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Stored("Search"), "2");
    EXPECT_EQ(Stored("Save"), "0");
    EXPECT_EQ(Stored("StopNumber"), "250");
    EXPECT_EQ(Stored("Export"), "1");
    EXPECT_EQ(Stored("RemoveFilter"), "1");
    EXPECT_EQ(StoredAdvanced("MaxLinkDepth"), "4");
    EXPECT_EQ(StoredAdvanced("SearchService"), "mojeek");
    EXPECT_EQ(filters.RemoveWords, std::vector<std::string>{"spam"});
  }
}

TEST_F(Options, TheClassicSearchTabHasNoService) {
  settings.Web = WebMode::kClassic;
  auto dialog = Open();
  // Uses findChild directly, because Find would count the missing widget as a failure.
  EXPECT_EQ(dialog->findChild<QComboBox*>("cmbSearchService"), nullptr);
}

}  // namespace
}  // namespace tolvane
