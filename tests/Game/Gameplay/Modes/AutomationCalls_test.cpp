// Client automation requests: the message reads back with its parameters, the server refuses every
// request while its own setting is 0 whatever the client did, a short message is dropped, and the
// script call returns before its arguments while the client setting is 0.
#include "Game/Gameplay/Modes/AutomationCalls.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/GameModuleConsole.h"

namespace Game_Gameplay_Modes_AutomationCalls_test {
namespace {

// Drives the automation calls without a network: the tests build a request in a BitStream and hand
// it straight to the reader or the server handler, or run the Lua call inside a script chunk. The
// setting and the accepted count outlive a test, so TearDown puts the setting back to 0 and the
// count is compared with its earlier value.
class Automation : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override {
    sv_allowClientAutomatization.SetInt(0);
    ScriptSystem::Shutdown();
  }
  // Leaves m ready to read: the Lua chunk must assign the global params, which is fetched as a
  // table and written, and the read position then skips the first 8 bits. A null lua sends no
  // table.
  static void Request(BitStream& m, const char* name, const char* lua) {
    ScriptTable t;
    if (lua) {
      EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(lua, StringView("test"), true));
      ScriptSystem::Get()->Globals().GetTable("params", t);
    }
    EXPECT_TRUE(AutomationCalls::WriteRequest(m, name, lua ? &t : nullptr));
    m.readOffset = 8;
  }
};

TEST_F(Automation, TheServerChecksItsOwnSetting) {
  BitStream m;
  Request(m, "give_money", "params = { amount = 500, who = 'me' }");
  String name;
  ScriptTable params;
  bool has = false;
  ASSERT_TRUE(AutomationCalls::ReadRequest(m, name, params, has));
  EXPECT_STREQ(name.c_str(), "give_money");
  ASSERT_TRUE(has);
  i32 amount = 0;
  EXPECT_TRUE(params.GetInt("amount", amount));
  EXPECT_EQ(amount, 500);

  const u32 before = AutomationCalls::AcceptedCount();
  {
    TestLog log;
    BitStream r;
    Request(r, "give_money", nullptr);
    AutomationCalls::OnServerRequest(3, r);
    EXPECT_TRUE(log.Has(LOG_WARNING, "Automation request from client 3 refused: sv_allowClientAutomatization is 0"));
    EXPECT_EQ(AutomationCalls::AcceptedCount(), before);
  }
  sv_allowClientAutomatization.SetInt(1);
  BitStream ok;
  Request(ok, "give_money", nullptr);
  AutomationCalls::OnServerRequest(3, ok);
  EXPECT_EQ(AutomationCalls::AcceptedCount(), before + 1);

  TestLog log;
  BitStream cut;
  Request(cut, "give_money", "params = { amount = 500 }");
  // Leaves 32 bits after the skipped 8, four bytes where give_money has ten characters. The
  // setting is still 1, so only the cut can stop this request.
  cut.bitsUsed = 8 + 8 * 4;  // inside the name
  AutomationCalls::OnServerRequest(3, cut);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Automation request from client 3: a malformed message, dropped"));
  EXPECT_EQ(AutomationCalls::AcceptedCount(), before + 1);
}

TEST_F(Automation, TheScriptCallWaitsForTheClientSetting) {
  // pcall turns a script error into text in __r, so the chunk itself succeeds either way and the
  // caller compares "ok" or the error message.
  auto call = [](const char* code) {
    const std::string chunk = std::string("local ok, e = pcall(function() ") + code +
                              " end); __r = ok and 'ok' or tostring(e)";
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("test"), false));
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("__r", r);
    return std::string(r ? r : "");
  };
  EXPECT_EQ(call("CL_WantAutomatization()"), "ok");
  sv_allowClientAutomatization.SetInt(1);
  EXPECT_EQ(call("CL_WantAutomatization()"), "Not enough arguments: 1 expected, but got just 0");
  // The message counts arguments from 0: 'x' is #0 and 5 is #1, where a table is required.
  EXPECT_EQ(call("CL_WantAutomatization('x', 5)"), "Bad #1 argument type: table expected");
  EXPECT_EQ(call("CL_WantAutomatization('x', {})"), "ok") << "no network client: nothing sent";
}

}  // namespace
}  // namespace Game_Gameplay_Modes_AutomationCalls_test
