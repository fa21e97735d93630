// The program folder of the desktop program: made when missing, with its parents, and named
// with the reason when it cannot be.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/desktop_harness.h"
#include "support/fake_fetcher.h"

namespace tolvane {
namespace {

using testing::Desktop;

TEST(ProgramFolder, AMissingFolderIsMadeAndTheWindowOpens) {
  QTemporaryDir scratch;
  const QString folder = scratch.filePath("first/start");
  Desktop desktop(folder, std::make_unique<FakeFetcher>());
  ASSERT_EQ(desktop.Start(), DesktopProgram::Outcome::kShown) << desktop.program->StartUpError();
  EXPECT_TRUE(QFileInfo(folder + "/report").isDir());
  EXPECT_TRUE(QFileInfo(folder + "/Tolvane.ini").isFile());
}

TEST(ProgramFolder, WhatStandsInTheWayIsNamed) {
  QTemporaryDir scratch;
  const QString file = scratch.filePath("a-file");
  {
    QFile blocker(file);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  const std::pair<QString, std::string> cases[] = {
      {file, "The program folder " + file.toStdString() + " is a file, not a folder"},
      {file + "/below",
       "Cannot create the program folder " + file.toStdString() + "/below: Not a directory"},
  };
  for (const auto& [folder, error] : cases) {
    SCOPED_TRACE(folder.toStdString());
    Desktop desktop(folder, std::make_unique<FakeFetcher>());
    EXPECT_EQ(desktop.Start(), DesktopProgram::Outcome::kFailed);
    EXPECT_EQ(desktop.program->StartUpError(), error);
    EXPECT_EQ(desktop.messages(), std::vector<std::string>{DesktopProgram::kSevereError});
  }
  EXPECT_TRUE(QFileInfo(file).isFile());
}

}  // namespace
}  // namespace tolvane
