/*
 * Checks the one-time move of the user's files from the old documents folder to the game's user
 * folder. The fixture points the environment into a temporary folder and recomputes the user paths
 * before reading them, so the real home folder is not touched. Each test then fills the old folder
 * or leaves it out, runs the migration and looks at both places and at the marker file.
 */
#include "Core/FileSystem/LegacyUserFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/FileSystem/UserFolders.h"
#include "Core/FileSystem/TempDir.h"

namespace Core_FileSystem_LegacyUserFolder_test {
namespace {

// Points HOME and the game user folder into a temporary folder for the test's duration.
class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* h = std::getenv("HOME");
    // Copied at once, because the pointer from getenv may become invalid when setenv changes the
    // variable.
    m_oldHome = h ? h : "";
    setenv("HOME", m_dir.path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("DURNVALE_USER_DIR", (m_dir / "game").c_str(), 1);
    // The paths depend on the variables set above, so they are recomputed before the two getters
    // are called.
    Platform::InitUserPaths();
    m_legacy = Platform_GetLegacyUserDir().c_str();
    m_game = Platform_GetGameUserDir().c_str();
  }
  void TearDown() override {
    unsetenv("DURNVALE_USER_DIR");
    setenv("HOME", m_oldHome.c_str(), 1);
    // Recomputes the paths from the restored environment, so later code in this process does not
    // keep using the deleted folder.
    Platform::InitUserPaths();
  }
  TempDir m_dir;
  std::string m_oldHome, m_legacy, m_game;
};

TEST_F(MigrationTest, MovesTheOldFolderOnceWithoutOverwriting) {
  ASSERT_EQ(m_legacy, m_dir / "Documents/My Games/Durnvale");
  m_dir.Put("Documents/My Games/Durnvale/config.cfg", "old config");
  m_dir.Put("Documents/My Games/Durnvale/replays/a.rep", "replay a");
  m_dir.Put("Documents/My Games/Durnvale/windows.xml", "old windows");
  m_dir.Put("game/windows.xml", "new windows");
  m_dir.Put("game/replays/b.rep", "replay b");

  Platform::MigrateLegacyUserFolder();

  EXPECT_EQ(TempDir::Read(m_game + "/config.cfg"), "old config");
  EXPECT_EQ(TempDir::Read(m_game + "/replays/a.rep"), "replay a");  // folders of one name merge
  EXPECT_EQ(TempDir::Read(m_game + "/replays/b.rep"), "replay b");
  EXPECT_EQ(TempDir::Read(m_game + "/windows.xml"), "new windows");  // never overwritten
  EXPECT_EQ(TempDir::Read(m_legacy + "/windows.xml"), "old windows");
  EXPECT_FALSE(PathExists(SV(m_legacy + "/config.cfg")));
  EXPECT_TRUE(PathExists(SV(m_game + "/" + Platform::kLegacyMigrationMarkerName)));

  // Once done, a later start moves nothing, even when the old folder has new files.
  m_dir.Put("Documents/My Games/Durnvale/late.txt", "late");
  Platform::MigrateLegacyUserFolder();
  EXPECT_FALSE(PathExists(SV(m_game + "/late.txt")));
  EXPECT_EQ(TempDir::Read(m_legacy + "/late.txt"), "late");
}

TEST_F(MigrationTest, WithoutAnOldFolderOnlyTheMarkerIsWritten) {
  Platform::MigrateLegacyUserFolder();
  EXPECT_TRUE(PathExists(SV(m_game + "/" + Platform::kLegacyMigrationMarkerName)));
  EXPECT_FALSE(PathExists(SV(m_legacy)));
}

TEST_F(MigrationTest, AnEmptiedOldFolderIsRemoved) {
  // Here nothing has to stay behind. In the first test a conflicting windows.xml remains, and with
  // it the old folder.
  m_dir.Put("Documents/My Games/Durnvale/only.txt", "x");
  Platform::MigrateLegacyUserFolder();
  EXPECT_EQ(TempDir::Read(m_game + "/only.txt"), "x");
  EXPECT_FALSE(PathExists(SV(m_legacy)));
}

}  // namespace
}  // namespace Core_FileSystem_LegacyUserFolder_test
