// The world systems the game logic creates, resets and destroys, and what scripts see of them.
#include "Game/App/WorldSystems.h"

#include <gtest/gtest.h>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/App/EntityDefs.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/GameEntity/SkillTestCheckpointOps.h"
#include "Game/GameEntity/SkillTestTrackService.h"
#include "LevelTestSupport.h"

namespace Game_App_WorldSystems_test {
namespace {
// SetUp stops short of GameLogic::Init, so that a test can first write level files or install a
// table of its own. TearDown shuts the game logic down even if the test has already done so or has
// left early on a failed ASSERT, so Shutdown has to bear being called twice.
class WorldSystemsTest : public DataFolderTest {
 protected:
  void SetUp() override {
    // The console's start binds the classes' script methods, as in the program.
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    DataFolderTest::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    Put("scripts/ai/main.lua", "");
    // Two definitions, alpha and beta: the tests that expect a count of 2 count these.
    Put("gamedata/def/main.lua", "Def = { alpha = {}, beta = {} }\n");
  }
  void TearDown() override {
    // The game logic goes before the script system, because its shutdown withdraws globals such as
    // RelationshipTable and needs a script system to withdraw them from.
    GameLogic::Shutdown();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // The tests rely on a false result when the chunk fails, so an assert inside the Lua text
  // becomes a failed expectation here.
  static bool Script(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("test"), false); }
};

TEST_F(WorldSystemsTest, StartUpHooksTheEntityCoreAndShutdownUndoesThem) {
  // A table left installed by an earlier test would be kept by Init, and the checks below would
  // then look at that one instead of the game logic's own.
  ASSERT_EQ(EntityDefTable::Get(), nullptr);
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_TRUE(GameLogic::WorldSystemsCreated());
  EXPECT_NE(PlayerIndexComponent::s_typeId, ComponentKind::kUnregistered);
  EXPECT_NE(WeaponGroupComponent::s_typeId, ComponentKind::kUnregistered);
  ASSERT_NE(EntityDefTable::Get(), nullptr) << "the game logic's own table";
  EXPECT_EQ(EntityDefTable::Get()->Count(), 2u) << "installed before the definitions load";

  RelationshipTable* table = RelationshipTable::Get();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(ScriptSystem::Get()->FindNamedObject(StringView("RelationshipTable")), table);
  // The script sets the pair as (3, 7) and the next line reads it as (7, 3), so this also checks
  // that a relation holds in both directions. The literal 2 has to match ERelationshipKind::Enemy.
  ASSERT_TRUE(Script("RelationshipTable:SetRelationship(3, 7, 2)"));
  EXPECT_EQ(table->GetRelationship(7, 3), static_cast<u8>(Game::ERelationshipKind::Enemy));

  // A level reset puts every pair back to neutral.
  EXPECT_TRUE(GameLogic::ResetLevel(false));
  // A reset rewrites the contents but keeps the object, so a pointer taken before it stays good
  // across resets, though not across Shutdown.
  EXPECT_EQ(RelationshipTable::Get(), table);
  EXPECT_EQ(table->GetRelationship(3, 7), static_cast<u8>(Game::ERelationshipKind::Neutral));

  GameLogic::Shutdown();
  EXPECT_FALSE(GameLogic::WorldSystemsCreated());
  EXPECT_EQ(RelationshipTable::Get(), nullptr);
  EXPECT_EQ(EntityDefTable::Get(), nullptr);
  // The script system is still running at this point. If the global stayed, scripts could reach a
  // table that no longer exists.
  EXPECT_TRUE(Script("assert(RelationshipTable == nil)")) << "the global is withdrawn";

  // A second start-up in the same process builds them again.
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(RelationshipTable::Get(), nullptr);
  // A pair that nobody has set in the new table answers 1, not the 2 the first run wrote.
  EXPECT_TRUE(Script("assert(RelationshipTable:GetRelationship(3, 7) == 1)"));
}

TEST_F(WorldSystemsTest, ADefinitionTableInstalledBeforeStartUpIsKept) {
  // The table lives on the stack while the installed pointer is global. It must be taken out at
  // the end of the body, since TearDown runs only after this object is gone.
  EntityDefTable mine;
  EntityDefTable::Install(&mine);
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_EQ(EntityDefTable::Get(), &mine);
  // Init does not replace the caller's table but still loads the definitions into it.
  EXPECT_EQ(mine.Count(), 2u);
  GameLogic::Shutdown();
  EXPECT_EQ(EntityDefTable::Get(), &mine) << "left to its owner";
  EntityDefTable::Install(nullptr);
}

// The physics module reads the game's materials while the systems exist.
TEST_F(WorldSystemsTest, TheGameMaterialsAreThePhysicsModulesMaterialTable) {
  Physics::Init();
  Put("gamedata/materials/main.lua",
      "Materials = { Default = { phys = { friction = 0.5 } }, ice = { phys = { friction = 0.05 } } }\n");
  // The default material is shared by the whole process and is expected to take the friction of
  // the Default entry. This copy puts its values back at the end, so later tests don't inherit
  // them.
  const Material before = *Physics::DefaultMaterial();
  ASSERT_EQ(Physics::GameMaterials(), nullptr);
  ASSERT_TRUE(GameLogic::Init());
  const GameMaterialTable* table = Physics::GameMaterials();
  ASSERT_NE(table, nullptr);
  ASSERT_NE(GameLogic::GameMaterials(), nullptr);
  const i32 ice = table->FindMaterial(NameTable::Intern(StringView("ice")));
  // A negative index means the name was not found, and the lines below use the index, so the test
  // stops here in that case.
  ASSERT_GE(ice, 0);
  EXPECT_EQ(Physics::GameMaterialPhysics(ice)->friction, 0.05f);
  // FindMaterial also answers -1 for a name it doesn't know, such as lava below, so a shape with
  // an unknown material ends up with the default one.
  EXPECT_EQ(Physics::GameMaterialPhysics(-1), Physics::DefaultMaterial()) << "the list's default";
  EXPECT_EQ(Physics::DefaultMaterial()->friction, 0.5f);
  EXPECT_EQ(table->FindMaterial(NameTable::Intern(StringView("lava"))), -1);

  GameLogic::Shutdown();
  EXPECT_EQ(Physics::GameMaterials(), nullptr);
  EXPECT_EQ(GameLogic::GameMaterials(), nullptr);
  // The index comes from the table that is now gone. With no table registered even a once valid
  // index falls back to the default material.
  EXPECT_EQ(Physics::GameMaterialPhysics(ice), Physics::DefaultMaterial());
  *Physics::DefaultMaterial() = before;
  Physics::Shutdown();
}

TEST_F(WorldSystemsTest, WithoutMaterialsEveryShapeTakesTheDefaultAndACallersTableIsKept) {
  // No materials file is written in this test, so the list the game logic builds has no ice in it.
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(Physics::GameMaterials(), nullptr) << "an empty list is still registered";
  EXPECT_EQ(Physics::GameMaterials()->FindMaterial(NameTable::Intern(StringView("ice"))), -1);
  EXPECT_EQ(Physics::GameMaterialPhysics(-1), Physics::DefaultMaterial());
  GameLogic::Shutdown();

  // The test compares only the address of this table; the fixed answers merely fill in the
  // interface.
  struct Mine final : GameMaterialTable {
    i32 FindMaterial(u32) const override { return 7; }
    i32 DefaultMaterialIndex() const override { return 7; }
    const Material* PhysicsMaterialOf(i32) const override { return nullptr; }
  } mine;
  Physics::SetGameMaterials(&mine);
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_EQ(Physics::GameMaterials(), &mine);
  GameLogic::Shutdown();
  EXPECT_EQ(Physics::GameMaterials(), &mine) << "left to its owner";
  // Unregistered by hand, because the object goes out of scope before TearDown runs.
  Physics::SetGameMaterials(nullptr);
}

// The level's handler script registers with the load; the load, the frame and the reset reach it.
TEST_F(WorldSystemsTest, TheLevelsHandlersHearTheLoadTheFrameAndTheReset) {
  // Each handler adds one letter to a Lua global, which outlives the handlers themselves. The
  // final text PUR therefore proves that precache, update and reset each ran exactly once and in
  // that order.
  Put("levels/maps/ev/event_handlers.lua",
      "trace = ''\n"
      "Sys_RegisterGameEventsHandler('level', {\n"
      "  OnPrecache = function() trace = trace .. 'P' end,\n"
      "  SV_OnUpdate = function(self, p) trace = trace .. 'U' end,\n"
      "  OnResetLevel = function() trace = trace .. 'R' end })\n");
  Put("levels/maps/ev/scene.mxml", "<EntityContainer/>");
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(GameEvents::Get(), nullptr);
  LevelLoadRequest request;
  request.mapPath = "levels/maps/ev";
  EXPECT_TRUE(GameLogic::LoadLevel(request));
  GameLogic::SetLevelActive(true);
  GameLogic::Update(0.016f);
  EXPECT_EQ(GameEvents::Get()->HandlerCount(), 1u);
  GameLogic::ResetLevel(false);
  EXPECT_EQ(GameEvents::Get()->HandlerCount(), 0u) << "a stopped level drops its handlers";
  // The trace is passed as the assert's message too, so a failure shows the order that really
  // occurred.
  EXPECT_TRUE(Script("assert(trace == 'PUR', trace)"));
  GameLogic::Shutdown();
  EXPECT_EQ(GameEvents::Get(), nullptr);
}

// The relations are a world-state object of the snapshots from the game logic's start: only a server
// (a host) marks a change or a level reset for sending.
TEST_F(WorldSystemsTest, TheServerMarksRelationChangesForTheSnapshots) {
  Put("levels/maps/rel/scene.mxml", "<EntityContainer/>");
  ASSERT_TRUE(GameLogic::Init());
  SnapshotStaticObjects* objects = SnapshotStaticObjects::Get();
  ASSERT_NE(objects, nullptr);
  RelationshipTable* table = RelationshipTable::Get();
  const u32 id = objects->IdOf(table);
  ASSERT_NE(id, SnapshotStaticObjects::kNone) << "registered at its creation";
  struct Case {
    i32 kind;
    bool dirty;
  } cases[] = {
      {LevelLoadRequest::KIND_SINGLE, false},
      {LevelLoadRequest::KIND_HOST, true},
      {LevelLoadRequest::KIND_CLIENT, false},
      {LevelLoadRequest::KIND_REPLAY, false},
  };
  // The mark is cleared before each of the two checks, so each sees one cause only: first the
  // change, then the reset. For KIND_HOST both checks find the mark set; for KIND_CLIENT both find
  // it clear, although the change itself succeeds.
  for (const Case& c : cases) {
    LevelLoadRequest request;
    request.mapPath = "levels/maps/rel";
    request.kind = c.kind;
    GameLogic::LoadLevel(request);
    objects->ClearDirty(id);
    // The reset that ends each round puts the pair back, so setting 0 is a real change again in
    // the next round.
    EXPECT_TRUE(table->SetRelationship(1, 2, 0));
    EXPECT_EQ(objects->IsDirty(id), c.dirty) << c.kind;
    objects->ClearDirty(id);
    GameLogic::ResetLevel(false);
    EXPECT_EQ(objects->IsDirty(id), c.dirty) << "the reset's, kind " << c.kind;
  }
  GameLogic::Shutdown();
  EXPECT_EQ(SnapshotStaticObjects::Get(), nullptr);
  ASSERT_TRUE(GameLogic::Init());
  // The snapshots know the table by its id, so the id has to come out the same although the table
  // is a new object.
  EXPECT_EQ(SnapshotStaticObjects::Get()->IdOf(RelationshipTable::Get()), id) << "a new start registers the new table";
}
// A level reset stops the skill-test track on every side.
// The skill test track starts with the values it holds before its table is read, is the checkpoints'
// track, and lets go of the callbacks it holds when one is replaced and when the game logic shuts down.
TEST_F(WorldSystemsTest, TheSkillTrackStartsWithItsDefaultsAndReleasesItsCallbacks) {
  ASSERT_TRUE(GameLogic::Init());
  SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get();
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(SkillTestTrackService::Get(), track);
  const SkillTestTrackGameplay::Settings& s = track->GetSettings();
  EXPECT_EQ(s.setUpDuration, 0.25f);
  EXPECT_EQ(s.readyDuration, 0.25f);
  EXPECT_EQ(s.darkDuration, 0.5f);
  EXPECT_EQ(s.finishDuration, 5.0f);
  EXPECT_EQ(s.blockDuration, 5.0f);
  EXPECT_EQ(s.startMessageDuration, 5.0f);
  EXPECT_EQ(s.hudTaskId, 0);
  EXPECT_EQ(s.nicknameColor, 0xff204080u);
  EXPECT_TRUE(s.blockMessage.Empty() && s.hudTaskIco.Empty() && s.startMessages.Empty());
  // Asking for a run that was never started gives an empty one instead of failing.
  EXPECT_EQ(track->Run(31).checkpoint, kNoEntityHandle);
  EXPECT_EQ(track->Run(31).pointsLeft, 0);
  // The reader puts its own keys and colour in for what its table leaves out.
  track->ReadSettings(nullptr);
  EXPECT_STREQ(track->GetSettings().blockMessage.c_str(), "SKILL_TEST_BLOCK_MESSAGE");
  // Only the top byte differs from the starting colour: F0 here against ff before the read. The
  // two defaults are separate values and are not to be merged.
  EXPECT_EQ(track->GetSettings().nicknameColor, 0xF0204080u);

  // Static, so that the counters are still there if the shutdown in TearDown is what releases a
  // callback. Static values also survive a repeated run, hence the reset on the next line.
  static int released[2];
  released[0] = released[1] = 0;
  auto release = [](void* user) { ++*static_cast<int*>(user); };
  track->SetCallback(2, {nullptr, release, &released[0]});
  // Replacing the callback releases the first one at once. The counters go from 0, 0 to 1, 0 here
  // and to 1, 1 at the shutdown, which must not release the first one again.
  track->SetCallback(2, {nullptr, release, &released[1]});
  EXPECT_EQ(released[0], 1);
  EXPECT_EQ(released[1], 0);
  track->SetCallback(4, {nullptr, nullptr, nullptr});  // an unset slot releases nothing
  GameLogic::Shutdown();
  EXPECT_EQ(released[0], 1);
  EXPECT_EQ(released[1], 1);
  EXPECT_EQ(SkillTestTrackService::Get(), nullptr);
}

TEST_F(WorldSystemsTest, AResetStopsTheSkillTrack) {
  Put("levels/maps/track/scene.mxml", "<EntityContainer/>");
  ASSERT_TRUE(GameLogic::Init());
  for (i32 kind : {LevelLoadRequest::KIND_SINGLE, LevelLoadRequest::KIND_CLIENT}) {
    LevelLoadRequest request;
    request.mapPath = "levels/maps/track";
    request.kind = kind;
    GameLogic::LoadLevel(request);
    SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get();
    ASSERT_NE(track, nullptr);
    // One (unresolvable) point is enough for the track to start.
    SkillTestCheckpoints().count = [] { return 1u; };
    SkillTestCheckpoints().at = [](u32) -> EngineEntity* { return nullptr; };
    track->StartTrack();
    // Without this check a track that never started would pass the one after the reset.
    EXPECT_TRUE(track->Active()) << kind;
    GameLogic::ResetLevel(false);
    EXPECT_FALSE(track->Active()) << kind;
    // The checkpoint operations are global, so the fakes are replaced by empty ones before the
    // next round or test.
    SkillTestCheckpoints() = SkillTestCheckpointOps{};
  }
}
}  // namespace
}  // namespace Game_App_WorldSystems_test
