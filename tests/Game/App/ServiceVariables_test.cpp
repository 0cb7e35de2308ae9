// The battle modules' variables as the console sees them: limits clamp, a read-only one refuses the
// console, and the commands kept for old configuration files are accepted and change nothing.
#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Game/App/ChatStatus.h"

namespace Game_App_ServiceVariables_test {
namespace {

TEST(ServiceVariables, LimitsDefaultsAndTheReadOnlyName) {
  CVarRegistry::Init();
  struct Case {
    const char* name;
    const char* set;
    const char* expect;
  } cases[] = {
      {"net_gamePort", "0", "1"},
      {"net_gamePort", "70000", "65535"},
      {"sv_maxClients", "40", "32"},
      {"GameEventHeatmaps.CollectionEnabled", "5", "1"},
      {"DSServices.QZNetRelay.Labels", "{region=EU}", "{region=EU}"},
  };
  for (const Case& k : cases) {
    CVar* v = CVar::Find(k.name);
    ASSERT_NE(v, nullptr) << k.name;
    const std::string before = v->GetString();
    v->SetString(k.set);
    EXPECT_STREQ(v->GetString(), k.expect) << k.name << " = " << k.set;
    v->SetString(before.c_str());
  }
  EXPECT_STREQ(CVar::Find("vesnorsvc_authDumpFileName")->GetString(), "auth.json");
  EXPECT_STREQ(CVar::Find("user_afkKickDelay")->GetString(), "900");
  EXPECT_TRUE(CVar::Find("net_allowCheats")->HasFlag(CVAR_SYNCED));

  ASSERT_TRUE(CVar::Find("dummyMenu_currentName")->HasFlag(CVAR_READONLY));
  CmdSystem::ExecuteLine("set dummyMenu_currentName changed");
  EXPECT_STREQ(CVar::Find("dummyMenu_currentName")->GetString(), "");
}

// The client metrics' collector address reaches the metrics sender; clearing it keeps the sender's.
TEST(ServiceVariables, TheClientMetricsAddressReachesTheSender) {
  CVarRegistry::Init();
  CVar* statsd = CVar::Find("statsd_addr");
  CVar* metrics = CVar::Find("ClientMetrics.StatsdAddr");
  ASSERT_TRUE(statsd && metrics);
  const std::string before = statsd->GetString();
  metrics->SetString("127.0.0.1:9125");
  EXPECT_STREQ(statsd->GetString(), "127.0.0.1:9125");
  metrics->SetString("");
  EXPECT_STREQ(statsd->GetString(), "127.0.0.1:9125");
  statsd->SetString(before.c_str());
}

TEST(ServiceVariables, OldCommandsAreAcceptedAndDoNothing) {
  CVarRegistry::Init();  // each test may run in a process of its own
  if (!CmdSystem::FindCommand("dummyMenu_load")) CmdSystem::BuildCommandTable();
  EXPECT_NE(CmdSystem::FindCommand("dummyMenu_load"), nullptr);
  EXPECT_NE(CmdSystem::FindCommand("Client.LogGamePerformance"), nullptr);
  ASSERT_NE(CVar::Find("dummyMenu"), nullptr);
  const std::string menu = CVar::Find("dummyMenu")->GetString();
  EXPECT_TRUE(CmdSystem::ExecuteLine("dummyMenu_load"));
  EXPECT_TRUE(CmdSystem::ExecuteLine("Client.LogGamePerformance"));
  EXPECT_EQ(CVar::Find("dummyMenu")->GetString(), menu);
}

// chat_status asks the chat client for its state; without one it says so.
TEST(ServiceVariables, ChatStatusAsksTheChatClient) {
  CVarRegistry::Init();
  if (!CmdSystem::FindCommand("chat_status")) CmdSystem::BuildCommandTable();
  static int printed = 0;
  ChatStatus::SetPrinter([] { ++printed; });
  EXPECT_TRUE(CmdSystem::ExecuteLine("chat_status"));
  EXPECT_EQ(printed, 1);
  ChatStatus::SetPrinter(nullptr);
  EXPECT_TRUE(CmdSystem::ExecuteLine("chat_status"));
  EXPECT_EQ(printed, 1);
}

}  // namespace

namespace {
TEST(ServiceVariables, DefaultsAreWrittenInTheirCanonicalForm) {
  CVarRegistry::Init();
  for (u32 i = 0; i < CVarRegistry::MismatchCount(); ++i) {
    const char* name = CVarRegistry::Mismatch(i).variable->Name();
    for (const char* ours : {"ds_frameTimeAlertValue", "Localize.KeysReporterInterval", "net_gamePort",
                             "sv_maxClients", "net_allowCheats", "sv_sendErrorsToClients"})
      EXPECT_STRNE(name, ours);
  }
}
}  // namespace
}  // namespace Game_App_ServiceVariables_test
