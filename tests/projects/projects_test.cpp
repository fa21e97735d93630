/*
 * Checks how text in the project box becomes a project: whether it is an address or a keyword
 * search, which data and report files it names, and what is then loaded, listed, picked, deleted
 * or exported. The tests drive the code through ProjectWorld: Type() fills the box and prepares
 * the project, and the checks read the crawl state, the recording view, the settings and the bytes
 * on disk. Order matters, because preparing drops the addresses and links of the project before,
 * so rows a test wants to keep are added after Type(). The web mode is classic unless a test
 * changes it.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QTest>
#include <optional>

#include "project_world.h"

namespace tolvane {
namespace {

constexpr char kSuffixMessage[] =
    R"(We will delete any lettes behind "_", except "_en","_fr","_de","_it","_es","_ja")";

// The words go in as they are, without encoding, so a caller passes them already joined:
// SearchAt("fr", "picture+search") gives "...search?hl=fr&q=picture+search&btnG=...".
std::string SearchAt(const std::string& code, const std::string& words) {
  return "http://search.test/search?hl=" + code + "&q=" + words +
         "&btnG=Google+Search&num=100&start=0";
}

// GoogleTest builds a new fixture for each TEST_F, so a test starts with its own folder, store and
// state. Cases looped over inside one test share them and have to reset what they touch.
class ProjectsTest : public ::testing::Test, public ProjectWorld {};

TEST_F(ProjectsTest, TodayTypedAddressesKeepTheirSchemeHostPortAndPath) {
  settings.Web = WebMode::kToday;
  struct Case {
    std::string typed;
    bool keyword;
    std::string search_url;  // for an address project
    std::string name;        // of both files
  } cases[] = {
      {"https://www.httpsnow.test", false, "https://www.httpsnow.test/", "httpsnow_test"},
      {" HTTP://Shop.Test:8080/en/Contact?x=1#top ", false, "http://shop.test:8080/en/Contact?x=1",
       "shop_test_8080"},
      {"apexonly.test", false, "apexonly.test/", "apexonly_test"},
      {"WWW.A.test/team", false, "www.a.test/team", "a_test"},
      {"picture search", true, "", "picture_search_en"},
      {"e.g. flowers", true, "", "e.g._flowers_en"},
      {"ftp://files.test/", true, "", "ftp___files.test__en"},
      {"../../x", true, "", "______x_en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: " + c.typed);
    // Search picks the language suffix of keyword projects; 0 gives the "_en" expected in the
    // table.
    settings.Search = 0;
    Type(c.typed);
    EXPECT_EQ(state.SearchMode, c.keyword);
    // Keyword rows leave search_url blank in the table because this test does not check it for
    // them.
    if (!c.keyword) {
      EXPECT_EQ(state.SearchURL, c.search_url);
    }
    EXPECT_EQ(state.DataFile, Data(c.name + ".dat"));
    EXPECT_EQ(state.ReportFile, Report(c.name + ".rpt"));
  }
}

// Classic mode rewrites the box as well as naming the files. A known suffix in the text wins over
// the Search setting ("picture search_DE" with 1 gives "_de"), an unknown one is cut off with a
// message, and a Search value of 9 falls back to "en". For an address only the host names the
// files, so "../../x" is cut at its first slash and ".." becomes "__".
TEST_F(ProjectsTest, TypedTextsNameTheirProjectAndFiles) {
  struct Case {
    std::string typed;
    int64_t search;
    std::string text;  // the project box after preparing
    bool keyword;
    std::string search_url;
    std::optional<std::string> words;  // keyword projects only
    std::string name;                  // of both files, without ".dat" / ".rpt"
    bool message = false;
  } cases[] = {
      {"HTTPS://WWW.Flowers.Test/",
       0,
       "www.flowers.test",
       false,
       "http://www.flowers.test",
       {},
       "flowers_test"},
      {"Https://Flowers.Test/",
       0,
       "flowers.test",
       false,
       "http://www.flowers.test",
       {},
       "flowers_test"},
      {"Www.Flowers.Test/Roses/Red.html",
       0,
       "Www.Flowers.Test/Roses/Red.html",
       false,
       "http://Www.Flowers.Test/Roses/Red.html",
       {},
       "Flowers_Test"},
      {"  flowers.test/  ",
       0,
       "flowers.test",
       false,
       "http://www.flowers.test",
       {},
       "flowers_test"},
      {"picture search", 1, "picture search", true, SearchAt("fr", "picture+search"),
       "picture+search", "picture_search_fr"},
      {"picture search_DE", 1, "picture search_DE", true, SearchAt("de", "picture+search"),
       "picture+search", "picture_search_de"},
      {"picture_xx", 0, "picture", true, SearchAt("en", "picture"), "picture", "picture_en", true},
      {"picture_xx", 3, "picture", true, SearchAt("it", "picture"), "picture", "picture_it", true},
      {"pic/_xx", 0, "pic", true, SearchAt("en", "pic"), "pic", "pic_en", true},
      {"picture", 9, "picture", true, SearchAt("en", "picture"), "picture", "picture_en"},
      {"roses+tulips lilies", 0, "roses+tulips lilies", true, SearchAt("en", "roses+tulips+lilies"),
       "roses+tulips+lilies", "roses_tulips_lilies_en"},
      {"e.g. flowers", 0, "e.g. flowers", false, "http://www.e.g. flowers", {}, "e_g_ flowers"},
      {"www.HTTPwatch.Test", 0, "www.watch.test", false, "http://www.watch.test", {}, "watch_test"},
      // Taking "http" out of "hthttptp" leaves "http", which goes too.
      {"hthttptp://a.test", 0, "a.test", false, "http://www.a.test", {}, "a_test"},
      {"", 0, "", true, SearchAt("en", ""), "", "_en"},
      // Texts that must not name files outside the data and report folders.
      {"../../x", 0, "../../x", false, "http://www.../../x", {}, "__"},
      {"/tmp/x", 0, "/tmp/x", true, SearchAt("en", "/tmp/x"), "/tmp/x", "_tmp_x_en"},
      {"a/b\\c", 0, "a/b\\c", true, SearchAt("en", "a/b\\c"), "a/b\\c", "a_b_c_en"},
      {"what?*<>|\"", 0, "what?*<>|\"", true, SearchAt("en", "what?*<>|\""), "what?*<>|\"",
       "what_______en"},
      {"tab\there", 0, "tab\there", true, SearchAt("en", "tab\there"), "tab\there", "tab_here_en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: " + c.typed);
    // The view collects messages across cases, so an earlier suffix warning would otherwise be
    // counted again.
    view.messages.clear();
    settings.Search = c.search;
    // A marker value: an address project must leave SearchWords alone, and the check below expects
    // this text wherever the table has no words.
    state.SearchWords = "unchanged";
    Type(c.typed);
    EXPECT_EQ(view.combo_text, c.text);
    EXPECT_EQ(state.SearchMode, c.keyword);
    EXPECT_EQ(state.SearchURL, c.search_url);
    EXPECT_EQ(state.SearchWords, c.words.value_or("unchanged"));
    EXPECT_EQ(state.DataFile, Data(c.name + ".dat"));
    EXPECT_EQ(state.ReportFile, Report(c.name + ".rpt"));
    EXPECT_EQ(view.messages,
              c.message ? std::vector<std::string>{kSuffixMessage} : std::vector<std::string>{});

    // The files land in their folders under exactly that name.
    state.AddressCount = 1;
    // Added after Type(), which empties the list, so that the data file and the report have a row
    // to write.
    state.Addresses.Append({"http://www.a.test/", "ann@a.test", "A", false});
    ASSERT_TRUE(files.SaveDataFile());
    ASSERT_TRUE(files.WriteReport());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Data(c.name + ".dat"))).isFile());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Report(c.name + ".rpt"))).isFile());
    // Lists the whole folder, hidden entries included, so a file under an unexpected name shows up
    // as an extra entry. One written outside the folder shows as a missing entry instead.
    QDirIterator all(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    QStringList entries;
    while (all.hasNext()) entries << QDir(folder).relativeFilePath(all.next());
    // The iterator promises no order. The sort is case-sensitive, which puts "Tolvane.ini" before
    // "data".
    entries.sort();
    EXPECT_EQ(entries,
              QStringList({"Tolvane.ini", "data", QString::fromStdString("data/" + c.name + ".dat"),
                           "report", QString::fromStdString("report/" + c.name + ".rpt")}));
    // Several cases share a name, three of them "flowers_test", so a file left here would be
    // loaded by a later case and listed among its entries.
    QFile::remove(QString::fromStdString(state.DataFile));
    QFile::remove(QString::fromStdString(state.ReportFile));
  }
}

// Preparing reads both files: links come from the sections of the data file, addresses from the
// report.
TEST_F(ProjectsTest, PreparingLoadsTheProjectsFiles) {
  // Only [A] and [M] hold a link, so the counts below show where each section goes: [A] to
  // ExpandLinks(1), [M] to MainLinks().
  WriteBytes(Data("flowers_en.dat"), Lines({Banner(), "[A]", "http://www.a.test/1", "[B]", "[C]",
                                            "[D]", "[E]", "[M]", "http://www.m.test/"}));
  // A report is the banner, an empty line, then one address per line; the two addresses here give
  // the AddressCount of 2.
  WriteBytes(Report("flowers_en.rpt"), Lines({Banner(), "", "ann@a.test", "bob@b.test"}));
  // Left over from the project before: all of it goes.
  state.Addresses.Append({"http://old/", "old@old.test", "", false});
  state.AddressCount = 1;
  state.ExpandLinks(4).Append({"http://old/", 1});
  view.lines.push_back({1, {}});

  Type("flowers");
  EXPECT_EQ(state.ExpandLinks(1).Count(), 1);
  ASSERT_EQ(state.MainLinks().Count(), 1);
  EXPECT_EQ(state.MainLinks()[0].Link, "http://www.m.test/");
  EXPECT_EQ(state.ExpandLinks(4).Count(), 0);
  EXPECT_EQ(state.AddressCount, 2);
  // The old line is gone and numbering starts again at 1, so the second address has number 2.
  ASSERT_EQ(view.lines.size(), 2u);
  EXPECT_EQ(view.lines[1].number, 2);
  EXPECT_EQ(view.lines[1].row.Address, "bob@b.test");
  // Results to export, files to delete, and no crawl before the upgrade check is over.
  EXPECT_EQ(view.EventsSince(CrawlEvent::kProjectOpening),
            (std::vector<CrawlEvent>{CrawlEvent::kProjectOpening, CrawlEvent::kResultsKept}));
  EXPECT_TRUE(view.project_deletable);
  EXPECT_EQ(view.Panel(1), "Load data finished ");
  EXPECT_EQ(view.Panel(2), "2 Address");
  EXPECT_EQ(view.Panel(3), "Scan 0");
  EXPECT_TRUE(state.ProjectReady);

  // The same project opened once more: with the upgrade check over, preparing ends in kReady and
  // panel 1 shows the ready text instead of the load result.
  state.UpgradeDone = true;
  Type("flowers");
  EXPECT_EQ(view.LastEvent(), CrawlEvent::kReady);
  EXPECT_EQ(view.Panel(1), "Ready now !");
}

// An address project without an accepted data file starts from its own address; a keyword project
// starts with no main links. An accepted file decides alone, even when its [M] section is empty,
// so the fourth case gets no start address. Delete is enabled whenever the file exists, accepted
// or not.
TEST_F(ProjectsTest, WithoutAnAcceptedDataFileOnlyAnAddressProjectGetsItsStart) {
  struct Case {
    std::string typed;
    std::optional<std::string> data_file;  // bytes of flowers_test.dat / flowers_en.dat
    std::vector<std::string> main_links;
    bool delete_enabled;
  } cases[] = {
      {"flowers", {}, {}, false},
      {"flowers.test", {}, {"http://www.flowers.test"}, false},
      {"flowers.test",
       Lines({"Not our banner", "[M]", "http://www.x.test"}),
       {"http://www.flowers.test"},
       true},
      {"flowers.test",
       Lines(
           {Banner(), "[A]", "[B]", "[C]", "[D]", "[E]", "[M]", "[F]", "[G]", "[H]", "[I]", "[J]"}),
       {},
       true},
      {"flowers", Lines({Banner(), "[M]", "http://www.x.test"}), {"http://www.x.test"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed + " " + c.data_file.value_or("(none)"));
    const std::string path = Data(c.typed == "flowers" ? "flowers_en.dat" : "flowers_test.dat");
    // Cases share the two file names, so the file of the case before has to go before this one is
    // set up.
    QFile::remove(QString::fromStdString(path));
    if (c.data_file) WriteBytes(path, *c.data_file);
    Type(c.typed);
    std::vector<std::string> main;
    for (int64_t i = 0; i < state.MainLinks().Count(); ++i) {
      main.push_back(state.MainLinks()[i].Link);
    }
    EXPECT_EQ(main, c.main_links);
    EXPECT_EQ(view.project_deletable, c.delete_enabled);
    const std::vector<CrawlEvent> since = view.EventsSince(CrawlEvent::kProjectOpening);
    // No case has a report, so there are no results to keep, even where a data file was loaded.
    EXPECT_EQ(std::count(since.begin(), since.end(), CrawlEvent::kResultsKept), 0);
    // A refused file is neither deleted nor rewritten.
    if (c.data_file) {
      EXPECT_EQ(ReadBytes(path), *c.data_file);
    }
  }
}

// A folder at the file's path makes opening fail even for a user whom file permissions would not
// stop. The error goes to panel 1, and the project still becomes ready with its start address.
TEST_F(ProjectsTest, AnUnreadableDataFileIsShownNotPassedOver) {
  QDir(folder).mkpath("data/flowers_test.dat");  // a folder where the file should be
  Type("flowers.test");
  EXPECT_NE(view.Panel(1).find("Could not read " + Data("flowers_test.dat")), std::string::npos)
      << view.Panel(1);
  ASSERT_EQ(state.MainLinks().Count(), 1);
  EXPECT_TRUE(state.ProjectReady);
}

// "picture" is listed as "picture_en", while an address gets no suffix. New names go to the front,
// so registering the address moves "picture_en" from Project1 to Project2 in the store.
TEST_F(ProjectsTest, RegisteringAddsTheLanguageSuffixOnce) {
  settings.Search = 0;
  Type("picture");
  projects.RegisterProject();
  EXPECT_EQ(settings.ProjectList, std::vector<std::string>{"picture_en"});
  EXPECT_EQ(settings.ProjectNum, 1);
  EXPECT_EQ(Stored("ProjectNum"), "1");
  EXPECT_EQ(Stored("Project1"), "picture_en");
  EXPECT_EQ(view.combo_items, std::vector<std::string>{"picture_en"});
  EXPECT_EQ(view.combo_text, "picture_en");
  EXPECT_EQ(state.DataFile, Data("picture_en.dat"));
  EXPECT_TRUE(view.project_deletable);

  Type("www.flowers.test");
  projects.RegisterProject();
  EXPECT_EQ(settings.ProjectList, (std::vector<std::string>{"www.flowers.test", "picture_en"}));
  EXPECT_EQ(Stored("Project1"), "www.flowers.test");
  EXPECT_EQ(Stored("Project2"), "picture_en");

  // A name already in the list changes neither the list nor the store.
  const std::string stored = ReadBytes(registry.FilePath().toStdString());
  Type("picture");
  projects.RegisterProject();
  EXPECT_EQ(settings.ProjectList, (std::vector<std::string>{"www.flowers.test", "picture_en"}));
  EXPECT_EQ(ReadBytes(registry.FilePath().toStdString()), stored);
}

TEST_F(ProjectsTest, PickingTheThirdOfThreeMovesItToTheFront) {
  // Registering puts each name in front, so this order leaves "a_en" first and "c_en" third. The
  // names already carry a suffix, and none is added twice.
  for (const char* name : {"c_en", "b_en", "a_en"}) {
    Type(name);
    projects.RegisterProject();
  }
  ASSERT_EQ(settings.ProjectList, (std::vector<std::string>{"a_en", "b_en", "c_en"}));
  const std::string stored = ReadBytes(registry.FilePath().toStdString());

  view.combo_text = "c_en";
  projects.PickProject("c_en");
  // The picked name moves and the others keep their order; swapping first and third would give c,
  // b, a instead.
  const std::vector<std::string> order = {"c_en", "a_en", "b_en"};
  EXPECT_EQ(settings.ProjectList, order);
  EXPECT_EQ(view.combo_items, order);
  EXPECT_TRUE(projects.TextTimerActive());
  view.combo_text = "";  // the list was refilled under the box
  // qWaitFor runs the event loop, without which the timer could not fire. The timer puts the
  // picked name back into the box, and the project is prepared by the time the wait ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.combo_text == "c_en"; }, 5000));
  EXPECT_FALSE(projects.TextTimerActive());
  EXPECT_EQ(state.DataFile, Data("c_en.dat"));
  // The new order is for this run; the store learns it with its next rewrite.
  EXPECT_EQ(ReadBytes(registry.FilePath().toStdString()), stored);
}

// After Yes the box shows the first project left, or nothing when the list is empty. A name
// missing from the list still loses its files, while the list stays as it was.
TEST_F(ProjectsTest, DeletingAsksThenRemovesFilesAndEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    std::string shown;  // the project box when Delete is pressed
    bool answer;
    std::vector<std::string> list_after;
    std::string box_after;
    bool delete_enabled;
  } cases[] = {
      {"answered No", {"a_en", "b_en"}, "a_en", false, {"a_en", "b_en"}, "a_en", true},
      {"the first of two", {"a_en", "b_en"}, "a_en", true, {"b_en"}, "b_en", true},
      {"the only project", {"a_en"}, "a_en", true, {}, "", false},
      {"a name not in the list", {"a_en"}, "zz_en", true, {"a_en"}, "a_en", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.ProjectList = c.list;
    settings.ProjectNum = static_cast<int64_t>(c.list.size());
    // Brings the store in line with the list set by hand, so the later checks compare against a
    // known start.
    ASSERT_TRUE(store.RewriteKey());
    settings.StopNumber = 4242;  // in memory only, until the key is rewritten
    // The first Type() sets the file paths that the two saves below write to; the second one opens
    // the project with those files present.
    Type(c.shown);
    state.Addresses.Append({"http://www.a.test/", "ann@a.test", "A", false});
    state.AddressCount = 1;
    ASSERT_TRUE(files.SaveDataFile());
    ASSERT_TRUE(files.WriteReport());
    Type(c.shown);  // now with its files
    // Copied because a deletion brings up another project, and state may then hold that project's
    // paths.
    const std::string data_file = state.DataFile, report_file = state.ReportFile;
    const std::string stored = ReadBytes(registry.FilePath().toStdString());
    view.questions.clear();
    // The scripted reply to the one question DeleteProject() asks.
    view.answers = {c.answer};

    projects.DeleteProject();
    EXPECT_EQ(view.questions, std::vector<std::string>{"Are you sure to delete it ?"});
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(data_file)), !c.answer);
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(report_file)), !c.answer);
    EXPECT_EQ(settings.ProjectList, c.list_after);
    EXPECT_EQ(view.combo_text, c.box_after);
    EXPECT_EQ(view.project_deletable, c.delete_enabled);
    if (!c.answer) {
      // After No the settings file must be unchanged byte for byte.
      EXPECT_EQ(ReadBytes(registry.FilePath().toStdString()), stored);
    } else {
      EXPECT_EQ(view.combo_items, c.list_after);
      EXPECT_EQ(Stored("ProjectNum"), std::to_string(c.list_after.size()));
      EXPECT_EQ(Stored("Project1"), c.list_after.empty() ? "" : c.list_after[0]);
      EXPECT_EQ(Stored("StopNumber"), "4242");
    }
    // With no project left, no address lines of the deleted one may stay on view.
    if (c.list_after.empty()) {
      EXPECT_TRUE(view.lines.empty());
    }
    // After No the files are still there and would be found by the next case, which uses the same
    // name. After Yes there is nothing left to remove, and the calls do no harm.
    QFile::remove(QString::fromStdString(data_file));
    QFile::remove(QString::fromStdString(report_file));
  }
}

TEST_F(ProjectsTest, AFileThatCannotBeDeletedKeepsTheProjectListed) {
  Type("a_en");
  projects.RegisterProject();
  // mkpath makes a folder named like the report with another folder inside, so removing it as a
  // file fails.
  QDir(folder).mkpath("report/a_en.rpt/inside");  // a folder is no file to delete
  projects.DeleteProject();
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("Could not delete " + Report("a_en.rpt")), std::string::npos);
  // The entry stays in the list and in the store, so the project can still be picked and its
  // deletion tried again.
  EXPECT_EQ(settings.ProjectList, std::vector<std::string>{"a_en"});
  EXPECT_EQ(Stored("Project1"), "a_en");
}

// Without addresses the button only shows a message: no report is written and the opener is not
// called. With one address it writes the report and hands that path to the opener.
TEST_F(ProjectsTest, ReportButtonWritesAndOpensOrSaysThereIsNothing) {
  Type("flowers");
  projects.ExportReport();
  EXPECT_EQ(view.messages, std::vector<std::string>{"No eMail address found"});
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(state.ReportFile)));
  EXPECT_TRUE(opened.empty());

  state.Addresses.Append({"http://www.a.test/", "ann@a.test", "A", false});
  state.AddressCount = 1;
  projects.ExportReport();
  EXPECT_EQ(ReadBytes(state.ReportFile), Lines({Banner(), "", "ann@a.test"}));
  EXPECT_EQ(opened, std::vector<std::string>{state.ReportFile});
  // Still the one message from the first press; a successful export adds none.
  EXPECT_EQ(view.messages.size(), 1u);
}

}  // namespace
}  // namespace tolvane
