// The user configuration file: what is read back, what a reset rule does to an old file, what is
// written, and how read failures of the legacy copy are answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/App/UserConfig.h"
#include "Rend/RenderDevice.h"

namespace Engine_App_UserConfig_test {
namespace {

// CVAR_ARCHIVE is what marks a variable as a user setting. Test.NotUser lacks it, so loading must
// ignore its stored value and saving must leave it out.
CVar test_user("Test.UserSetting", CVAR_INT, "3", CVAR_ARCHIVE);
CVar test_userText("Test.UserText", CVAR_STRING, "plain", CVAR_ARCHIVE);
CVar test_notUser("Test.NotUser", CVAR_INT, "4");
CVar s_dynamicRangeMode("s_dynamicRangeMode", CVAR_INT, "2", CVAR_ARCHIVE);
CVar MainView_MSAA("MainView.MSAA", CVAR_INT, "0", CVAR_ARCHIVE);
CVar MainView_TAA("MainView.TAA", CVAR_INT, "0", CVAR_ARCHIVE);
// The default 9 is none of the values the occlusion translation is expected to give (0, 3 or
// 2147483647), so reading 9 afterwards means the setting was left alone.
CVar MainView_SSAO("MainView.SSAO", CVAR_INT, "9", CVAR_ARCHIVE);
CVar g_ssaoType("g_ssaoType", CVAR_INT, "0", CVAR_ARCHIVE);
CVar g_ssaoPreset("g_ssaoPreset", CVAR_INT, "0", CVAR_ARCHIVE);

// Each test works in a temporary folder that holds the user folder, the home folder and the
// mounted game data at once. The table tests also call TearDown and SetUp by hand between rows, so
// both must be repeatable within one test.
class UserConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    // SetUp runs many times in one process and TearDown leaves the command system up, so it is
    // initialised only when that has not happened yet.
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    // Both variables are set before InitUserPaths, so the folders it works out lie under m_dir,
    // where PutUserFile and UserFile look.
    setenv("DURNVALE_USER_DIR", (m_dir / "user").c_str(), 1);
    setenv("HOME", (m_dir / "home").c_str(), 1);
    Platform::InitUserPaths();
    FilePath::CreateDirectories(Platform_GetGameUserDir());
    ASSERT_TRUE(FileSystem::Mount(m_dir.path().c_str()));
    ASSERT_TRUE(ScriptSystem::Create());
    UserConfig::ResetForTests();
    // The variables live for the whole process, so values from an earlier test would show through.
    // The modified flag is cleared after the reset because saving writes only flagged settings by
    // default; a leftover flag would put extra elements into the file.
    for (CVar* v : {&test_user, &test_userText, &test_notUser, &s_dynamicRangeMode, &r_vsync, &MainView_MSAA,
                    &MainView_TAA, &MainView_SSAO, &g_ssaoType, &g_ssaoPreset}) {
      v->ResetToDefault();
      v->ClearFlags(CVAR_MODIFIED);
    }
  }
  void TearDown() override {
    ScriptSystem::Shutdown();
    FileSystem::UnmountAll();
    // A test's provider can point at a local of that test, so it must be removed before the next
    // one runs.
    SetMessageBoxProvider(nullptr, nullptr);
    UserConfig::ResetForTests();
  }
  void PutRules(const std::string& lua) { m_dir.Put("gamedata/user_bindings.lua", lua); }
  void PutUserFile(const std::string& xml) { m_dir.Put("user/user_config.xml", xml); }
  std::string UserFile() { return TempDir::Read(m_dir / "user/user_config.xml"); }

  TempDir m_dir;
};

TEST_F(UserConfigTest, StoredValuesApplyOnlyToRegisteredUserSettings) {
  PutRules("");
  PutUserFile(
      "<UserConfig><CVars>"
      "<Test.UserSetting val='7'/><Test.UserText val=''/><Test.NotUser val='8'/><Test.Unknown val='1'/>"
      "</CVars></UserConfig>");
  UserConfig::LoadUserConfig();
  EXPECT_EQ(test_user.Int(), 7);
  EXPECT_STREQ(test_userText.GetString(), "plain") << "an empty val is skipped";
  EXPECT_EQ(test_notUser.Int(), 4) << "not a user setting";
  EXPECT_TRUE(test_user.HasFlag(CVAR_MODIFIED)) << "the string setter marks what the file set";
  EXPECT_EQ(UserConfig::CurrentSettingsVersion(), 0) << "no rules table: the file's (absent) version";
}

// A stored value is dropped when the file's version is below the entry's reset_in_version. With no
// version in the file, 0 < 1 resets and 0 < 0 keeps the 7. With custom=true the stored value is
// converted instead of replaced by the default: s_dynamicRangeMode 0 expects 1 although its
// default is 2.
TEST_F(UserConfigTest, ResetRulesDiscardValuesOlderThanTheirVersion) {
  struct Case {
    const char* rules;
    const char* file;
    CVar* variable;
    const char* expected;
  };
  const Case cases[] = {
      // No version in the file counts as 0: an entry from version 1 resets, to its value or the default.
      {"['Test.UserSetting']={reset_in_version=1}", "<Test.UserSetting val='7'/>", &test_user, "3"},
      {"['Test.UserSetting']={reset_in_version=1, value=5}", "<Test.UserSetting val='7'/>", &test_user, "5"},
      {"['Test.UserText']={reset_in_version=1, value='fresh'}", "<Test.UserText val='old'/>", &test_userText, "fresh"},
      // An entry from version 0, or none, keeps the stored value.
      {"['Test.UserSetting']={reset_in_version=0}", "<Test.UserSetting val='7'/>", &test_user, "7"},
      {"", "<Test.UserSetting val='7'/>", &test_user, "7"},
      // The two built-in conversions.
      {"s_dynamicRangeMode={reset_in_version=1, custom=true}", "<s_dynamicRangeMode val='0'/>", &s_dynamicRangeMode,
       "1"},
      {"s_dynamicRangeMode={reset_in_version=1, custom=true}", "<s_dynamicRangeMode val='3'/>", &s_dynamicRangeMode,
       "2"},
      {"r_vsync={reset_in_version=1, custom=true}", "<r_vsync val='1'/>", &r_vsync, "3"},
      {"r_vsync={reset_in_version=1, custom=true}", "<r_vsync val='2'/>", &r_vsync, "0"},
  };
  for (const Case& c : cases) {
    // The framework sets the fixture up once per test, so each row does it again to start from
    // defaults and a fresh UserConfig state.
    TearDown();
    SetUp();
    // For the row without rules this gives a table that ends in a comma after CURRENT_VERSION = 4,
    // which Lua accepts.
    PutRules(std::string("CvarsAutoReset = { CURRENT_VERSION = 4, ") + c.rules + " }");
    PutUserFile(std::string("<UserConfig><CVars>") + c.file + "</CVars></UserConfig>");
    UserConfig::LoadUserConfig();
    EXPECT_STREQ(c.variable->GetString(), c.expected) << c.rules << " " << c.file;
    EXPECT_EQ(UserConfig::CurrentSettingsVersion(), 4);
  }
}

TEST_F(UserConfigTest, AntiAliasingAndOcclusionSettingsAreTranslated) {
  struct Case {
    const char* file;
    // Expected values after loading. MSAA ends at 0 in each row: a stored 4 is turned into TAA 1
    // and not kept.
    i32 taa, msaa, ssao;
  };
  const Case cases[] = {
      {"<MainView.MSAA val='4'/><MainView.TAA val='0'/>", 1, 0, 9},  // MSAA on turns into TAA; TAA's own is ignored
      {"<MainView.MSAA val='0'/><MainView.TAA val='1'/>", 1, 0, 9},
      {"<MainView.MSAA val='0'/><MainView.TAA val='0'/>", 0, 0, 9},
      {"<g_ssaoType val='0'/><g_ssaoPreset val='2'/>", 0, 0, 0},
      {"<g_ssaoType val='1'/><g_ssaoPreset val='2'/>", 0, 0, 3},
      {"<g_ssaoPreset val='2'/>", 0, 0, 9},  // only one of the two: SSAO stays
      {"<g_ssaoType val='1'/><g_ssaoPreset val='99999999999'/>", 0, 0, 2147483647},  // no wrap past the top
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    PutRules("");
    PutUserFile(std::string("<UserConfig><CVars>") + c.file + "</CVars></UserConfig>");
    UserConfig::LoadUserConfig();
    EXPECT_EQ(MainView_TAA.Int(), c.taa) << c.file;
    EXPECT_EQ(MainView_MSAA.Int(), c.msaa) << c.file;
    EXPECT_EQ(MainView_SSAO.Int(), c.ssao) << c.file;
  }
}

TEST_F(UserConfigTest, SaveWritesModifiedUserSettingsAndTheVersion) {
  // This switch is not among the variables SetUp resets, so the test puts it back to 1 itself.
  CVar* onlyModified = CVar::Find("cfg_saveOnlyModification");
  ASSERT_NE(onlyModified, nullptr);
  PutRules("CvarsAutoReset = { CURRENT_VERSION = 2 }");
  UserConfig::InitUserSettings();
  test_user.SetString("11");
  UserConfig::SaveUserConfig();
  std::string text = UserFile();
  EXPECT_NE(text.find("<?xml"), std::string::npos);
  EXPECT_NE(text.find("<CVars version=\"2\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<Test.UserSetting val=\"11\" />"), std::string::npos) << text;
  EXPECT_EQ(text.find("Test.UserText"), std::string::npos) << "unchanged settings are left out";
  EXPECT_EQ(text.find("Test.NotUser"), std::string::npos);

  // With the switch off, unmodified settings are written too, at their current values.
  // CVAR_ARCHIVE still decides, so Test.NotUser stays out.
  onlyModified->SetInt(0);
  UserConfig::SaveUserConfig();
  text = UserFile();
  EXPECT_NE(text.find("<Test.UserText val=\"plain\" />"), std::string::npos) << text;
  EXPECT_EQ(text.find("Test.NotUser"), std::string::npos);
  onlyModified->SetInt(1);

  // A written file reads back.
  test_user.SetString("3");
  // The setting was just put to 3, so an 11 now can only have come from the file.
  UserConfig::LoadUserConfig();
  EXPECT_EQ(test_user.Int(), 11);
}

// A missing version reads back as 0, so leaving the attribute out for version 0 loses nothing.
TEST_F(UserConfigTest, VersionZeroWritesNoVersionAttribute) {
  PutRules("");
  test_user.SetString("12");
  UserConfig::SaveUserConfig();
  EXPECT_NE(UserFile().find("<CVars>"), std::string::npos) << UserFile();
}

// Capturing takes the values of that moment, 21 here, and not the registered default 3; the later
// 30 is what restoring has to undo.
TEST_F(UserConfigTest, CapturedDefaultsRestoreByExactName) {
  PutRules("");
  test_user.SetString("21");
  UserConfig::CaptureUserSettingDefaults();
  test_user.SetString("30");
  EXPECT_FALSE(UserConfig::RestoreUserSettingDefault("test.usersetting")) << "byte-exact names";
  EXPECT_TRUE(UserConfig::RestoreUserSettingDefault("Test.UserSetting"));
  EXPECT_EQ(test_user.Int(), 21);
}

TEST_F(UserConfigTest, AnUnreadableLegacyFileAsksOnceAndCancelStopsLaterAsks) {
  PutRules("");
  // The legacy copy is a folder: reading it fails with an error other than "not found".
  const std::string legacy = std::string(Platform_GetLegacyUserDir().c_str()) + "/user_config.xml";
  FilePath::CreateDirectories(StringView(legacy.c_str()));
  struct Answers {
    int asked = 0;
    u32 answer = MESSAGE_BOX_ANSWER_RETRY;
  } answers;
  SetMessageBoxProvider(
      [](const MessageBoxRequest& r, void* user) -> u32 {
        auto* a = static_cast<Answers*>(user);
        EXPECT_EQ(r.buttons, static_cast<u32>(MESSAGE_BOX_RETRY_CANCEL));
        ++a->asked;
        // The first two asks answer Retry and the third Cancel: one ask for the first failure and
        // one after each failed retry.
        return a->asked < 3 ? u32(MESSAGE_BOX_ANSWER_RETRY) : u32(MESSAGE_BOX_ANSWER_CANCEL);
      },
      &answers);
  XmlDocument doc;
  EXPECT_EQ(UserConfig::ReadUserFileWithRetry(StringView(legacy.c_str()), doc), USER_FILE_DEFAULTS);
  EXPECT_EQ(answers.asked, 3) << "two retries, then Cancel";
  // The Cancel is remembered across calls: the folder is still unreadable, but this call goes to
  // the defaults without a question.
  EXPECT_EQ(UserConfig::ReadUserFileWithRetry(StringView(legacy.c_str()), doc), USER_FILE_DEFAULTS);
  EXPECT_EQ(answers.asked, 3) << "after Cancel nobody is asked again";
}

TEST_F(UserConfigTest, LegacyFileResults) {
  XmlDocument doc;
  EXPECT_EQ(UserConfig::ReadUserFileWithRetry(StringView((m_dir / "missing.xml").c_str()), doc), USER_FILE_NOT_FOUND);
  m_dir.Put("broken.xml", "<UserConfig><CVars>");
  EXPECT_EQ(UserConfig::ReadUserFileWithRetry(StringView((m_dir / "broken.xml").c_str()), doc), USER_FILE_PARSE_ERROR);
  m_dir.Put("good.xml", "<UserConfig/>");
  EXPECT_EQ(UserConfig::ReadUserFileWithRetry(StringView((m_dir / "good.xml").c_str()), doc), USER_FILE_READ);
  // With no file in the user folder, the legacy copy is read.
  PutRules("");
  const std::string legacy = std::string(Platform_GetLegacyUserDir().c_str());
  FilePath::CreateDirectories(StringView(legacy.c_str()));
  // Put takes a path relative to the temporary folder, so the folder's own path and the slash
  // after it are cut off: with /tmp/x, /tmp/x/a becomes a. This needs the legacy folder to lie
  // inside m_dir.
  m_dir.Put(legacy.substr(m_dir.path().size() + 1) + "/user_config.xml",
            "<UserConfig><CVars><Test.UserSetting val='41'/></CVars></UserConfig>");
  UserConfig::LoadUserConfig();
  EXPECT_EQ(test_user.Int(), 41);
}

}  // namespace
}  // namespace Engine_App_UserConfig_test
