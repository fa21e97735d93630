/*
 * Checks how program settings travel between memory and an ini file in a temporary folder: the
 * defaults written on a first start, how stored text is read as numbers and words, and what a
 * rewrite leaves behind. Tests put raw text into the store, load it through a SettingsStore and
 * look at the Settings object it was given, or change that object, store it and read the raw text
 * back. Values live under two keys, the main one and the Advanced one, which are loaded and stored
 * by separate calls.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "config/registry_store.h"

namespace tolvane {
namespace {

// Gives each test its own folder, store and Settings, so nothing stored by one test reaches the
// next.
class SettingsTest : public ::testing::Test {
 protected:
  std::string Get(const std::string& name) {
    return store.GetRegValue(std::string(kSettingsKey), name);
  }
  void Put(const std::string& name, const std::string& value) {
    store.SetRegValue(std::string(kSettingsKey), name, value);
  }
  // Members are built in this order: the store's path comes from dir, and settings_store works on
  // the store and settings above it. Destruction runs in reverse, so the folder goes last.
  QTemporaryDir dir;
  RegistryStore store{dir.filePath("Tolvane.ini")};
  Settings settings;
  SettingsStore settings_store{store, settings};
};

TEST_F(SettingsTest, FirstStartStoresExactlyTheNineDefaults) {
  ASSERT_TRUE(settings_store.IsFirstStart());
  ASSERT_TRUE(settings_store.StoreDefaults());
  EXPECT_FALSE(settings_store.IsFirstStart());
  // The order matters as well as the values: the names found in the file are compared with this
  // list index by index.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ProjectNum", "0"}, {"NeverUpgrade", "0"}, {"Search", "0"},
      {"Save", "2"},       {"Correlation", "1"},  {"StopNumber", "99999"},
      {"Export", "0"},     {"RemoveFilter", "0"}, {"ExtractFilter", "0"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(Get(name), value) << name;
  // Exactly nine value lines under the key, in the stored order.
  QFile file(store.FilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  std::vector<std::string> names;
  for (const QByteArray& l : lines) {
    // The name is what stands before the first equals sign; lines without one, such as a section
    // header, are not counted.
    if (l.contains('=')) names.push_back(l.left(l.indexOf('=')).toStdString());
  }
  // An assertion that ends the test, because the loop below indexes expected by the number of
  // names found.
  ASSERT_EQ(names.size(), 9u);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], expected[i].first);
  // No load has run, so these values show that StoreDefaults fills the Settings object too.
  EXPECT_EQ(settings.Save, 2);
  EXPECT_EQ(settings.Correlation, 1);
  EXPECT_EQ(settings.StopNumber, 99999);
}

TEST_F(SettingsTest, EmptiedKeyLoadsEverySettingAsZero) {
  settings_store.StoreDefaults();
  store.DeleteRegKey(std::string(kSettingsKey));
  // Brings the key back with none of the known names in it, so each setting is missing while the
  // key itself exists.
  store.SetRegValue(std::string(kSettingsKey), "Unrelated", "1");
  Settings loaded;
  // A nonzero start shows that loading a missing value writes 0 and does not just leave the field
  // alone.
  loaded.StopNumber = 5;
  SettingsStore(store, loaded).LoadAll();
  EXPECT_EQ(loaded.StopNumber, 0);
  EXPECT_EQ(loaded.Save, 0);
  EXPECT_EQ(loaded.Correlation, 0);
  EXPECT_EQ(loaded.ProjectNum, 0);
  EXPECT_TRUE(loaded.ProjectList.empty());
}

TEST_F(SettingsTest, LoadReadsNumericPrefixes) {
  Put("StopNumber", "250abc");
  Put("Search", "letters");
  Put("Save", " 1\t");
  Put("Correlation", "70000");  // outside 16 bits: unchanged
  Put("ProjectNum", "two");
  Put("Project1", "never read");
  // Set beforehand to tell "unchanged" from the other outcomes: 70000 read as missing would give
  // 0, and cut to 16 bits would give 4464.
  settings.Correlation = 7;
  settings_store.LoadAll();
  EXPECT_EQ(settings.StopNumber, 250);
  EXPECT_EQ(settings.Search, 0);
  EXPECT_EQ(settings.Save, 1);
  EXPECT_EQ(settings.Correlation, 7);
  // "two" reads as 0 projects, so Project1 is not looked up although it is stored.
  EXPECT_TRUE(settings.ProjectList.empty());
}

TEST_F(SettingsTest, ProjectListAndLongNamesReadBackWhole) {
  const std::string long_name(300, 'k');
  Put("ProjectNum", "2");
  Put("Project1", long_name);
  Put("Project2", "flowers_en");
  settings_store.LoadAll();
  ASSERT_EQ(settings.ProjectList.size(), 2u);
  EXPECT_EQ(settings.ProjectList[0], long_name);
  EXPECT_EQ(settings.ProjectList[1], "flowers_en");
}

TEST_F(SettingsTest, RewriteStoresNeverUpgradeZeroAndListOrder) {
  settings_store.StoreDefaults();
  settings.NeverUpgrade = 1;
  // The second name holds an equals sign, a backslash and a line break, which would split or alter
  // a line of the file if written raw.
  settings.ProjectList = {"b_en", "a=b\\c\r\nd"};
  settings.ProjectNum = 2;
  settings.StopNumber = 42;
  ASSERT_TRUE(settings_store.RewriteKey());
  // The 1 set in memory is not what gets stored: a rewrite puts 0 here whatever the field holds.
  EXPECT_EQ(Get("NeverUpgrade"), "0");
  EXPECT_EQ(Get("ProjectNum"), "2");
  EXPECT_EQ(Get("Project1"), "b_en");
  EXPECT_EQ(Get("Project2"), "a=b\\c\r\nd");
  EXPECT_EQ(Get("StopNumber"), "42");
}

// A damaged store's project count cannot name more projects than the key holds values.
TEST_F(SettingsTest, AProjectCountBeyondTheStoredValuesIsCut) {
  Put("ProjectNum", "2147483647");
  Put("Project1", "flowers_en");
  Put("Search", "3");
  settings_store.LoadAll();
  // The count is lowered along with the list, so code that loops up to ProjectNum stays inside
  // ProjectList.
  EXPECT_EQ(static_cast<int64_t>(settings.ProjectList.size()), settings.ProjectNum);
  // The key holds three values in all, counting ProjectNum and Search, so three is the upper bound
  // although only one project is named.
  EXPECT_LE(settings.ProjectList.size(), 3u);
  ASSERT_FALSE(settings.ProjectList.empty());
  EXPECT_EQ(settings.ProjectList[0], "flowers_en");
  EXPECT_EQ(settings.Search, 3);
}

// White space is skipped even between digits, so " 1 2 3" gives 123. A fraction is rounded, halves
// to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text without a leading number is 0, while a
// number outside the given range gives no value at all.
TEST(NumericPrefixTest, Cases) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"250abc", 250},
      {" 1 2 3", 123},
      {"2.5", 2},
      {"3.5", 4},
      {"0.5", 0},
      {"1.5.2", 2},
      {"-7", -7},
      {"\n\t9", 9},
      {"32767", 32767},
      {"32768", std::nullopt},
      {"-32769", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadNumericPrefix(c.text, kInt16Min, kInt16Max), c.expected) << c.text;
  }
  // The same text would be refused with the 16-bit bounds; the range comes from the caller.
  EXPECT_EQ(ReadNumericPrefix("99999", kInt32Min, kInt32Max), 99999);
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// The Web switch: today unless the Advanced key says classic; an unknown word is not taken for
// classic, and a settings file holding only the Advanced key is still a first start whose
// Advanced values hold.
TEST_F(SettingsTest, WebModeIsTodayUnlessTheAdvancedKeySaysClassic) {
  const struct {
    const char* stored;  // nullptr: no value at all
    WebMode loaded;
  } cases[] = {{nullptr, WebMode::kToday},     {"today", WebMode::kToday},
               {"classic", WebMode::kClassic}, {"Classic", WebMode::kClassic},
               {"", WebMode::kToday},          {"classical", WebMode::kToday}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    store.DeleteRegKey(std::string(kAdvancedKey));
    if (c.stored) store.SetRegValue(std::string(kAdvancedKey), "Web", c.stored);
    Settings loaded;
    // Starts from the opposite mode, so the check passes only if loading really sets the field.
    loaded.Web = c.loaded == WebMode::kToday ? WebMode::kClassic : WebMode::kToday;
    SettingsStore(store, loaded).LoadAdvanced();
    EXPECT_EQ(loaded.Web, c.loaded);
  }
  EXPECT_TRUE(settings_store.IsFirstStart());
  ASSERT_TRUE(settings_store.StoreDefaults());
  settings_store.LoadAdvanced();
  EXPECT_EQ(settings.Web, WebMode::kToday);  // "classical" is no mode

  settings.Web = WebMode::kClassic;
  ASSERT_TRUE(settings_store.StoreAdvanced());
  EXPECT_EQ(store.GetRegValue(std::string(kAdvancedKey), "Web"), "classic");
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Render: absent or unknown means the machine's default (auto with the browser installed,
// never without); the machine's default is stored as nothing, so a browser installed later
// is used; the deadline and the memory cap stay within their bounds.
TEST_F(SettingsTest, RenderFollowsTheMachineUnlessChosen) {
  const RenderMode machine = DefaultRenderMode();
  // The expected mode depends on the computer running the test, so it is worked out here instead
  // of being fixed.
  EXPECT_EQ(machine, HeadlessBrowserPath().empty() ? RenderMode::kNever : RenderMode::kAuto);
  const struct {
    const char* stored;
    RenderMode loaded;
  } cases[] = {{nullptr, machine},
               {"never", RenderMode::kNever},
               {"ALWAYS", RenderMode::kAlways},
               {"auto", RenderMode::kAuto},
               {"sometimes", machine}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    store.DeleteRegKey(std::string(kAdvancedKey));
    if (c.stored) store.SetRegValue(std::string(kAdvancedKey), "Render", c.stored);
    store.SetRegValue(std::string(kAdvancedKey), "RenderDeadline", "0");
    // Within bounds, so it is kept as stored, unlike the deadline above.
    store.SetRegValue(std::string(kAdvancedKey), "RenderMemoryMiB", "512");
    Settings loaded;
    SettingsStore(store, loaded).LoadAdvanced();
    EXPECT_EQ(loaded.Render, c.loaded);
    EXPECT_EQ(loaded.RenderDeadline, 15);  // 0 s is no deadline a page can keep
    EXPECT_EQ(loaded.RenderMemoryMiB, 512);
  }
  settings.Render = machine;
  ASSERT_TRUE(settings_store.StoreAdvanced());
  EXPECT_EQ(store.GetRegValue(std::string(kAdvancedKey), "Render"), "");
  // The machine's default is either never or auto, so always differs from it on each computer and
  // has to be written out.
  settings.Render = RenderMode::kAlways;
  ASSERT_TRUE(settings_store.StoreAdvanced());
  EXPECT_EQ(store.GetRegValue(std::string(kAdvancedKey), "Render"), "always");
}

}  // namespace
}  // namespace tolvane
