// Where an installed copy and a portable copy keep their files.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/system_services.h"

namespace tolvane {
namespace {

TEST(ProgramFolderTest, AProgramInBinBesideShareIsAnInstalledCopy) {
  QTemporaryDir root;
  for (const char* folder : {"usr/bin", "usr/share", "opt/tolvane/bin", "build/release/cli"}) {
    ASSERT_TRUE(QDir(root.path()).mkpath(folder));
  }
  const std::pair<const char*, bool> cases[] = {
      {"usr/bin", true},             // a package, under any root
      {"opt/tolvane/bin", false},    // no share folder beside it: a portable copy
      {"build/release/cli", false},  // a build tree
      {"usr", false},
  };
  for (const auto& [folder, installed] : cases) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(IsInstalledLayout(root.filePath(folder)), installed);
  }
}

TEST(ProgramFolderTest, TheDesktopProgramAndTheCommandLineShareOneUserFolder) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
  EXPECT_EQ(UserDataProgramFolder(), home.filePath("data/OrvastTolvane"));
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tolvane
