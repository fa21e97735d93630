// The start-up's work on the program folder: folders, filter file, settings, the lock.
#include "app/application.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/fake_clock.h"
#include "support/fake_connectivity.h"
#include "support/recording_view.h"

namespace tolvane {
namespace {

// Each test builds a program folder in a temporary directory, runs Application::StartUp on it and
// checks the result, the error text and what is then on disk. WriteFile puts the starting files
// there and returns false on a failed open or a short write; the file is closed when it returns,
// before any start-up reads it.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Declared ahead of the Application objects in each test, so these outlive the programs that are
// given them.
struct Parts {
  RecordingView view;
  FakeClock clock;
  FakeConnectivity connectivity;
};

TEST(ApplicationTest, StartUpPreparesTheFolderOnceAndLoadsItLater) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("data"));
  ASSERT_TRUE(WriteFile(dir.filePath("data/ExtractFilter.dat"),
                        "Orvast Tolvane, http://www.tolvane.example\r\n\r\n<r>spam</r>\r\n"));
  Parts parts;
  std::string error;
  {
    // The inner block sets how long the first program lives; the later start must come after its
    // end.
    Application app(dir.path(), parts.view, parts.clock, parts.connectivity);
    ASSERT_EQ(app.StartUp(&error), Application::StartUpResult::kReady) << error;
    EXPECT_TRUE(QFileInfo(dir.filePath("report")).isDir());
    EXPECT_EQ(app.filters().RemoveWords, std::vector<std::string>{"spam"});
    // The test wrote no settings file, so these are the values of a first start.
    EXPECT_EQ(app.settings().Save, 2);
    EXPECT_EQ(app.settings().StopNumber, 99999);

    // A second copy on the same folder is refused while the first runs.
    Application second(dir.path(), parts.view, parts.clock, parts.connectivity);
    EXPECT_EQ(second.StartUp(&error), Application::StartUpResult::kInUse);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    app.settings().StopNumber = 250;
    // Stores this one setting by name; the later start must see 250 here and still 2 for Save.
    ASSERT_TRUE(app.settings_store().StoreOne("StopNumber"));
  }
  // The first copy has ended: its lock goes with it, and what it stored is loaded.
  Application later(dir.path(), parts.view, parts.clock, parts.connectivity);
  ASSERT_EQ(later.StartUp(&error), Application::StartUpResult::kReady) << error;
  EXPECT_EQ(later.settings().StopNumber, 250);
  EXPECT_EQ(later.settings().Save, 2);
}

TEST(ApplicationTest, AFileWhereAFolderBelongsFailsTheStart) {
  // Either name taken by a plain file must stop the start, and before a settings file is created.
  for (const char* name : {"data", "report"}) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(name), "not a folder"));
    Parts parts;
    Application app(dir.path(), parts.view, parts.clock, parts.connectivity);
    std::string error;
    EXPECT_EQ(app.StartUp(&error), Application::StartUpResult::kFailed);
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    EXPECT_FALSE(QFile::exists(dir.filePath("Tolvane.ini")));
  }
}

}  // namespace
}  // namespace tolvane
