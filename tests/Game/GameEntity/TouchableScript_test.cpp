// The trigger class's script methods from Lua: activate, deactivate and the active flag.
#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/GameEntity/Touchable.h"

namespace Game_GameEntity_TouchableScript_test {
namespace touchablescript_test {

class TouchableScript : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &Touchable::s_class}) Rtti::RegisterClass(cd);
    def = MakeDef(Touchable::s_class, "trigger_def");
  }
  void TearDown() override {
    // A failed ASSERT can end the test before trigger is set, hence the null test. The entity is
    // removed while its world and the Lua state it was pushed into both still exist.
    if (trigger && !trigger->IsRemoved()) trigger->Remove();
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntityFixture::TearDown();
  }
  EntityDef def;
  Touchable* trigger = nullptr;
};

TEST_F(TouchableScript, ActivateDeactivateAndIsActive) {
  EngineEntity* e = world.Container().CreateEntity(&def, Touchable::s_class, entitytest::MakeGuid(3), entitytest::Name("t"), 3,
                                                   nullptr, Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  ASSERT_NE(e, nullptr);
  trigger = static_cast<Touchable*>(e);
  ScriptSystem* sys = ScriptSystem::Get();
  sys->PushObject(trigger);
  lua_setglobal(ScriptSystem::GetState(), "trigger");
  // Both answers are stored as globals by one chunk. Switching off first and on second means that
  // an IsActive returning a constant would fail one of the two checks below.
  ASSERT_TRUE(sys->RunScriptChunk("trigger:Deactivate() off = trigger:IsActive() trigger:Activate() on = trigger:IsActive()",
                                  StringView("touchable"), true));
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "off");
  lua_getglobal(L, "on");
  // "off" was pushed first, so it lies at -2 with "on" above it. Lua also reads nil as false, so
  // the chunk's own success is asserted before this check.
  EXPECT_FALSE(lua_toboolean(L, -2));
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 2);
  // The C++ field has to agree with what the script was told.
  EXPECT_TRUE(trigger->m_active);
}

}  // namespace touchablescript_test
}  // namespace Game_GameEntity_TouchableScript_test
