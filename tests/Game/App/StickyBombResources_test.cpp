// What a level loads for a sticky bomb: the projectile's effects, its death effect, its work effect and
// its timer's cast effect; names left empty load nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/ProjectileStartup.h"
#include "Game/Entity/PrecacheHandlers.h"

extern "C" {
#include <lua.h>
}

namespace Game_App_StickyBombResources_test {
namespace {

// Runs the Lua table literal as the global __bomb, wraps that table for an EntityDef and lets
// CollectStickyBombResources fill a set. The effect ids come back as texts in alphabetical order,
// so the expected lists don't depend on the order inside the set.
std::vector<std::string> Effects(const char* lua) {
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk((std::string("__bomb = ") + lua).c_str(), StringView("=bomb"), true));
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "__bomb");
  const ScriptTable table = ScriptTable::FromStack(L, -1);
  // The global __bomb still refers to the table after this pop, so Lua can't collect it while def
  // points at its wrapper.
  lua_pop(L, 1);
  EntityDef def;
  def.nameId = NameTable::Intern(StringView("test_sticky_bomb"));
  def.scriptTable = &table;
  PreservedAssetSet set;
  CollectStickyBombResources(set, def, nullptr);
  std::vector<std::string> out;
  for (u32 id : set.effects) out.emplace_back(NameTable::GetText(id));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StickyBombResources, TheBombsOwnEffectsJoinTheProjectiles) {
  ASSERT_TRUE(ScriptSystem::Create());
  // Four effect names go in and the same four come out; the spell name that matches nothing adds
  // no effect of its own.
  EXPECT_EQ(Effects(R"({ hit_effect = "fx_hit", death_effect = "fx_death", work_effect = "fx_work",
                         bomb_timer_cast_effect = "fx_timer", spell = "no_such_spell" })"),
            (std::vector<std::string>{"fx_death", "fx_hit", "fx_timer", "fx_work"}));
  EXPECT_TRUE(Effects(R"({ work_effect = "", bomb_timer_cast_effect = "" })").empty());
  ScriptSystem::Shutdown();
}

}  // namespace
}  // namespace Game_App_StickyBombResources_test
