#include "Core/FileSystem/LegacyUserFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/FileSystem/UserFolders.h"
#include "Core/FileSystem/TempDir.h"

namespace {

// Points HOME and the game user folder into a temporary folder for the test's duration.
class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* h = std::getenv("HOME");
    oldHome_ = h ? h : "";
    setenv("HOME", dir_.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("DURNVALE_USER_DIR", (dir_ / "game").c_str(), 1);
    Platform::InitUserPaths();
    legacy_ = Platform_GetLegacyUserDir().c_str();
    game_ = Platform_GetGameUserDir().c_str();
  }
  void TearDown() override {
    unsetenv("DURNVALE_USER_DIR");
    setenv("HOME", oldHome_.c_str(), 1);
    Platform::InitUserPaths();
  }
  TempDir dir_;
  std::string oldHome_, legacy_, game_;
};

TEST_F(MigrationTest, MovesTheOldFolderOnceWithoutOverwriting) {
  ASSERT_EQ(legacy_, dir_ / "Documents/My Games/Durnvale");
  dir_.Put("Documents/My Games/Durnvale/config.cfg", "old config");
  dir_.Put("Documents/My Games/Durnvale/replays/a.rep", "replay a");
  dir_.Put("Documents/My Games/Durnvale/windows.xml", "old windows");
  dir_.Put("game/windows.xml", "new windows");
  dir_.Put("game/replays/b.rep", "replay b");

  Platform::MigrateLegacyUserFolder();

  EXPECT_EQ(TempDir::Read(game_ + "/config.cfg"), "old config");
  EXPECT_EQ(TempDir::Read(game_ + "/replays/a.rep"), "replay a");  // folders of one name merge
  EXPECT_EQ(TempDir::Read(game_ + "/replays/b.rep"), "replay b");
  EXPECT_EQ(TempDir::Read(game_ + "/windows.xml"), "new windows");  // never overwritten
  EXPECT_EQ(TempDir::Read(legacy_ + "/windows.xml"), "old windows");
  EXPECT_FALSE(PathExists(SV(legacy_ + "/config.cfg")));
  EXPECT_TRUE(PathExists(SV(game_ + "/" + Platform::kLegacyMigrationMarkerName)));

  // Once done, a later start moves nothing, even when the old folder has new files.
  dir_.Put("Documents/My Games/Durnvale/late.txt", "late");
  Platform::MigrateLegacyUserFolder();
  EXPECT_FALSE(PathExists(SV(game_ + "/late.txt")));
  EXPECT_EQ(TempDir::Read(legacy_ + "/late.txt"), "late");
}

TEST_F(MigrationTest, WithoutAnOldFolderOnlyTheMarkerIsWritten) {
  Platform::MigrateLegacyUserFolder();
  EXPECT_TRUE(PathExists(SV(game_ + "/" + Platform::kLegacyMigrationMarkerName)));
  EXPECT_FALSE(PathExists(SV(legacy_)));
}

TEST_F(MigrationTest, AnEmptiedOldFolderIsRemoved) {
  dir_.Put("Documents/My Games/Durnvale/only.txt", "x");
  Platform::MigrateLegacyUserFolder();
  EXPECT_EQ(TempDir::Read(game_ + "/only.txt"), "x");
  EXPECT_FALSE(PathExists(SV(legacy_)));
}

}  // namespace
