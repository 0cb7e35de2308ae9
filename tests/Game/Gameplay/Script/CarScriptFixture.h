// A running level with the script system and a recording car spawning service, for the tests of
// the car script functions.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "../../App/LevelTestSupport.h"
#include "RecordingCarSpawning.h"

namespace carscript {
// Drives car script functions from Lua and lets a test check results, errors and the spawn
// requests made. SetUp starts a level, then swaps in the fixture's own spawning object; TearDown
// undoes this. Call and Int wrap an expression in a chunk and bring its outcome back through Lua
// globals, which Global reads as objects. TestVec3 lets those expressions build a vector from
// three numbers.
inline i32 TestVec3(ScriptArgs& a) {
  a.PushVec3({a.GetFloat(0), a.GetFloat(1), a.GetFloat(2), 0});
  return 0;
}

class CarScriptTest : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    if (!Car::s_class.IsRegistered()) Rtti::RegisterClass(&Car::s_class);
    Put("gamedata/def/main.lua", "Def = { Crate = { class = \"BaseEntity\" }, Walker = { class = \"BaseEntity\" }, "
                                 "Hiker = { class = \"DvCharacter\" } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    // Must follow Start: starting a level installs the program's own car spawning, which would
    // otherwise take the recorder's place.
    CarSpawning::Install(&m_spawning);
    static const ScriptFunctionDesc vec3 = {"TestVec3", "", "", &TestVec3};
    ScriptSystem::Get()->RegisterFunction(vec3);
  }
  void TearDown() override {
    // The service points at a member of this fixture, so it is detached before the fixture is
    // destroyed.
    CarSpawning::Install(nullptr);
    PlayerControl::Reset();
    PlayerTable::Clear();
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    GameLogicLevelTest::TearDown();
  }
  // "ok" or the error value of the protected call; the call's first result goes to the global `r`.
  static std::string Call(const std::string& call) {
    // The assignment to `r` happens only if the call returns, so after an error `r` still holds
    // the earlier result.
    const std::string code = "local ok, e = pcall(function() r = " + call + " end); __r = ok and 'ok' or tostring(e)";
    if (!ScriptSystem::Get()->RunScriptChunk(code.c_str(), StringView("test"), false)) return "chunk failed";
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("__r", r);
    return r ? r : "";
  }
  // The call logged no error, or exactly one that begins with `error`.
  static void ExpectOnlyError(const LogLines& log, const char* error, const std::string& call) {
    const std::vector<std::string> errors = log.Errors();
    if (!error) {
      EXPECT_TRUE(errors.empty()) << call << ": " << (errors.empty() ? "" : errors[0]);
      return;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(errors.size(), 1u) << call;
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(errors[0].rfind(error, 0), 0u) << call << ": " << errors[0];
  }
  static bool Lua(const char* code) { return ScriptSystem::Get()->RunScriptChunk(code, StringView("test"), true); }
  static RttiBase* Global(const char* name) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, name);
    RttiBase* obj = ScriptSystem::ToObject(L, -1);
    // lua_getglobal pushes one value even for an unset name, so one pop restores the stack.
    lua_pop(L, 1);
    return obj;
  }
  EngineEntity* Crate() {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView("Crate")));
    return GameLogic::MainWorld()->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                            Transform::Identity(), 0, nullptr, false);
  }
  static i32 Int(const char* expr) {
    // Int("#t") runs `__n = #t`, so expr must be an expression, not a statement.
    const std::string code = std::string("__n = ") + expr;
    Lua(code.c_str());
    i32 n = -1;
    ScriptSystem::Get()->Globals().GetInt("__n", n);
    return n;
  }

  RecordingCarSpawning m_spawning;
};

}  // namespace carscript
