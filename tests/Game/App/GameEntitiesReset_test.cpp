// The game-entities reset between rounds: entities go back to what their level gives them before the
// scripts hear "SV_OnGameEntitiesReset".
#include <gtest/gtest.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/Containers/NameTable.h"
#include "Core/Guid.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/GameEntity/Touchable.h"

namespace Game_App_GameEntitiesReset_test {
namespace {

// RecordTrigger is a plain function with no access to the fixture, so the test hands it the
// trigger through this static. TearDown clears it before the world shuts down.
Touchable* s_watched = nullptr;
std::vector<bool> s_seenActive;

// What the script's handler saw of the watched trigger.
i32 RecordTrigger(ScriptArgs&) {
  // Dereferenced without a null check, so s_watched must be set before the event queue runs. Each
  // call adds one entry, so the vector's length also counts the handler's runs.
  s_seenActive.push_back(s_watched->m_active);
  return 0;
}

class GameEntitiesReset : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ClassRegistry::Reset();
    EntitySystem::Init();
    world.Init(nullptr, nullptr);
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Touchable::s_class);
    ASSERT_TRUE(ScriptSystem::Create());
    GameEvents::Install(&events);
    static const ScriptFunctionDesc record = {"Test_RecordTrigger", "void Test_RecordTrigger()", "", &RecordTrigger};
    ScriptSystem::Get()->RegisterFunction(record);
    touchDef.classRecord = &Touchable::s_class;
    touchDef.nameId = NameTable::Intern(StringView("touch_def"));
    // The vector is static and outlives a fixture, so entries from an earlier test would otherwise
    // remain.
    s_seenActive.clear();
  }
  void TearDown() override {
    s_watched = nullptr;
    GameEvents::Install(nullptr);
    events.DropAll();
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
  }
  // The attribute is set only after creation, so the explicit reset is what applies it: Make(true)
  // returns an inactive trigger, Make(false) an active one.
  Touchable* Make(bool startDisabled) {
    EngineEntity* e = world.Container().CreateEntity(&touchDef, Touchable::s_class, NextGuid(),
                                                     NameTable::Intern(StringView("trigger")), 3, nullptr, Transform(),
                                                     0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(Touchable::s_class));
    Touchable* t = static_cast<Touchable*>(e);
    t->SetAttribute("start_disabled", startDisabled ? "true" : "false");
    t->ResetToInitialState();
    return t;
  }
  Guid NextGuid() {
    Guid g;
    // The counter is raised first, so the calls give 1, 2, 3 and so on; being a u8, it wraps to 0
    // after 255.
    g.bytes[0] = ++seed;
    return g;
  }
  EntityWorld world;
  GameEvents events;
  EntityDef touchDef;
  u8 seed = 0;
};

TEST_F(GameEntitiesReset, EntitiesReturnToTheirLevelStateBeforeTheScriptsHearIt) {
  Touchable* closed = Make(true);
  Touchable* open = Make(false);
  // Both triggers are moved away from their start state, so a reset that did nothing would fail
  // the checks below.
  closed->Activate();
  open->Deactivate();
  s_watched = closed;
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "Sys_RegisterGameEventsHandler('round', { SV_OnGameEntitiesReset = function(self) Test_RecordTrigger() end })",
      StringView("test"), true));

  ResetGameEntities(nullptr);
  EXPECT_FALSE(closed->m_active);
  EXPECT_TRUE(open->m_active);
  EXPECT_TRUE(s_seenActive.empty()) << "the event waits for the update";
  EXPECT_EQ(events.PendingCount(), 1u);
  // The handler runs on the reset entities, so what it switches stays switched.
  events.ProcessQueue();
  // One entry means one run, and false means it came after the reset: before it, the activated
  // trigger would have recorded true.
  EXPECT_EQ(s_seenActive, std::vector<bool>{false});
}

}  // namespace
}  // namespace Game_App_GameEntitiesReset_test
