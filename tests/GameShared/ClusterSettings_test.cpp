// Cluster credentials and the console values handed to game clients.
#include "GameShared/ClusterSettings.h"

#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/TempDir.h"
#include "SettingsTestSupport.h"

namespace GameShared_ClusterSettings_test {
namespace {

using namespace settingstest;
using ClusterSettingsTest = StoragesTest;

// An empty credentials file is valid, and so is a remote config without its values. In the bad
// files each offending entry gets its own line, so one pass shows them together.
TEST_F(ClusterSettingsTest, FixtureChecks) {
  const FixtureCase cases[] = {
      {"kube_config", "kube_config.json", true, ""},
      {"kube_config", "kube_config_empty.json", true, ""},
      {"kube_config", "kube_config_bad.json", false,
       "Invalid url/token for cluster 'us-1'\nNon-unique creds for cluster 'eu-1'\n"},
      {"game_client_remote_config", "game_client_remote_config.json", true, ""},
      {"game_client_remote_config", "game_client_remote_config_missing.json", true, ""},
      {"game_client_remote_config", "game_client_remote_config_bad.json", false,
       "ui_lists: illegal value type. Allowed types are bool, number or string.\n"
       "ui_none: illegal value type. Allowed types are bool, number or string.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(ClusterSettingsTest, CredentialsStayOutOfLogs) {
  // The capture starts before the first load, so the search for tokens below covers both the
  // accepted and the refused document.
  LogCapture log;
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("kube_config"), ReadFixture("kube_config.json"), 4));
  // The cast has no runtime check: it relies on this key's instance being a KubeConfig.
  const auto* kube = static_cast<const KubeConfig*>(DataStorage::FindByKey("kube_config")->instance);
  const KubeClusterCreds* us = kube->Find(SharedString("us-1"));
  ASSERT_NE(us, nullptr);
  EXPECT_STREQ(us->token.c_str(), "test-token-b");
  EXPECT_STREQ(us->ns.c_str(), "battle");
  EXPECT_EQ(kube->Find(SharedString("ap-1")), nullptr);

  EXPECT_FALSE(DataStorage::SetData(PersistableDataTypeOf("kube_config"), ReadFixture("kube_config_bad.json"), 5));
  // kube still points at the live object. The refused document must leave its two clusters in
  // place instead of replacing them or clearing them.
  EXPECT_EQ(kube->Creds().Size(), 2u);
  for (const auto& line : log.lines) EXPECT_EQ(line.second.find("test-token"), std::string::npos) << line.second;
  Dict out;
  // Credentials are not handed to a peer either: the read is refused for this type.
  EXPECT_FALSE(DataStorage::ReadForPeer(PersistableDataTypeOf("kube_config"), out));

  // The written form reads back to the same entries.
  Dict written;
  kube->WriteToDict(written);
  KubeConfig copy;
  copy.ReadFromDict(written);
  // Has to be fatal, since the next line indexes the first entry.
  ASSERT_EQ(copy.Creds().Size(), 2u);
  EXPECT_STREQ(copy.Creds()[0].apiServerURL.c_str(), "https://10.20.0.1:6443");
}

// These variables live as long as the test program, so a value set in a test stays until something
// resets it.
CVar t_remoteAllowed("Test.Remote.Allowed", CVAR_INT, "0");
CVar t_remoteOther("Test.Remote.Other", CVAR_STRING, "keep");
CVar t_remoteCheat("Test.Remote.Cheat", CVAR_INT, "0", CVAR_CHEAT);
CVar t_remoteSecret("Test.Remote.Secret", CVAR_STRING, "", CVAR_SECRET | CVAR_READONLY);

TEST_F(ClusterSettingsTest, RemoteValuesObeyFlagsAndTheAllowList) {
  // The command system is shared by the process and another test may have started it already,
  // hence the check before Init.
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  GameClientRemoteConfig config;
  config.ReadFromDict(
      FromJson(R"({"cvars":{"Test.Remote.Allowed":7,"Test.Remote.Other":"changed","Test.Remote.Cheat":1,)"
               R"("Test.Remote.Secret":"stolen","Test.Remote.Missing":1}})"));
  Vector<String> allow;
  allow.PushBack(String("Test.Remote.Allowed"));
  allow.PushBack(String("Test.Remote.C*"));
  // Being on the list is not enough. The secret variable is named here in full and is still
  // refused, with the warning about protected variables checked below.
  allow.PushBack(String("Test.Remote.Secret"));
  LogCapture log;
  // The result counts the variables that were really set: five are offered and one is taken. A
  // refused or unknown name does not stop the others.
  EXPECT_EQ(config.Apply(allow), 1u);
  EXPECT_EQ(t_remoteAllowed.Int(), 7);
  EXPECT_STREQ(t_remoteOther.GetString(), "keep");
  EXPECT_EQ(t_remoteCheat.Int(), 0);
  EXPECT_STREQ(t_remoteSecret.GetString(), "");
  EXPECT_TRUE(log.Has(LOG_WARNING, "not allowed console variable 'Test.Remote.Other'"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "protected console variable 'Test.Remote.Secret'"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "unknown console variable 'Test.Remote.Missing'"));
  // Puts the default back so that 7 does not leak into whatever runs later in the process.
  t_remoteAllowed.ResetToDefault();
}

}  // namespace
}  // namespace GameShared_ClusterSettings_test
