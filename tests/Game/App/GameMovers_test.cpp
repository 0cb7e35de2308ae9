// The entity movers of the running game: made at start-up and published to the level scripts, moved
// by the game-logic frame, driving kinematic bodies from the game's physics listener, and emptied by a
// level reset.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/App/FrameJobs.h"
#include "Game/App/GameLogic.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/GameEntity/KinematicTrigger.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/WorldEntities/EntityMovers.h"
#include "LevelTestSupport.h"

namespace Game_App_GameMovers_test {
namespace {

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class GameMovers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    CoreStartup();
    CVarRegistry::Init();
    Physics::Init();
    EntitySystem::Init();
    ASSERT_TRUE(FileSystem::Mount(StringView(DURN_DATA_DIR)));
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(GameLogic::Init());
    GameLogic::SetLevelActive(true);
    g_FrameTimer.gameTime = 50.0;
  }
  void TearDown() override {
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    maker.reset();
    Physics::EndFrame();
    if (physics) Physics::DestroyWorld(physics);
    ScriptSystem::Shutdown();
    FileSystem::UnmountAll();
    ResetAllEntities();
    EntitySystem::Shutdown();
    Physics::Shutdown();
    g_FrameTimer.gameTime = 0.0;
  }

  // The level's physics world, made with the game's listener; entities made after it get bodies.
  void StartPhysics() {
    physics = Physics::CreateWorld(PhysicsWorldDesc{}, GameLogic::PhysicsListener());
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
  }

  EngineEntity* Make(const ClassDescriptor& cls, const char* name, const Vec3& at, const XmlNode* node = nullptr,
                     u32 physicsFlags = 0) {
    defs.emplace_back();
    EntityDef& d = defs.back();
    d.classRecord = const_cast<ClassDescriptor*>(&cls);
    d.nameId = Name(name);
    if (physicsFlags) {
      d.solidType = 2;
      d.physicsFlags = physicsFlags;
      d.mass = 10.0f;
    }
    Transform t = Transform::Identity();
    t.position = at;
    Guid guid;
    guid.bytes[0] = ++seed;
    EngineEntity* e =
        GameLogic::MainWorld()->Container().CreateEntity(&d, cls, guid, Name(name), 3, node, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    return e;
  }
  EngineEntity* Path() {
    const std::string text =
        "<Level><Entity name=\"path\" PointsCount=\"2\" Points=\"0 0 0 bf800000 bf800000 41200000 0 0 bf800000 "
        "bf800000\"/></Level>";
    docs.push_back(std::make_unique<XmlDocument>());
    EXPECT_TRUE(docs.back()->LoadBuffer(text.data(), text.size()));
    const XmlNode node = docs.back()->DocumentElement().FirstChildElement();
    EngineEntity* e = Make(PathObject::s_class, "path", Vec3(), &node);
    EXPECT_TRUE(e && e->IsA(PathObject::s_class));
    return e;
  }
  static void SetGlobal(const char* name, EngineEntity* e) {
    ScriptSystem::Get()->PushObject(e);
    lua_setglobal(ScriptSystem::GetState(), name);
  }
  static bool Run(const char* chunk) { return ScriptSystem::Get()->RunScriptChunk(chunk, StringView("test"), true); }
  static void Frame(f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    GameLogic::Update(static_cast<f32>(seconds));
  }

  PhysicsWorld* physics = nullptr;
  std::unique_ptr<WorldBodyMaker> maker;
  std::deque<EntityDef> defs;
  std::vector<std::unique_ptr<XmlDocument>> docs;
  u8 seed = 0;
};

TEST_F(GameMovers, LevelScriptsMoveAnObjectThatTheFrameCarriesAlong) {
  EntitiesMoversManager* movers = GameLogic::Movers();
  ASSERT_NE(movers, nullptr);
  EngineEntity* box = Make(BaseEntity::s_class, "box", Vec3(3, 4, 5));
  SetGlobal("mover_box", box);
  SetGlobal("mover_path", Path());
  ASSERT_TRUE(Run("LogicEntityMover:ActionStartMove(mover_box, mover_path, '', 1.0, false)"));
  ASSERT_NE(movers->Find(box), nullptr);
  EXPECT_FLOAT_EQ(box->GetTransform().position.x, 0.0f) << "a new run starts at the first point";

  Frame(0.25);
  EXPECT_NEAR(box->GetTransform().position.x, 2.5f, 1e-4f);
  Frame(0.5);
  EXPECT_NEAR(box->GetTransform().position.x, 7.5f, 1e-4f);
  // No frame runs while the level is not active.
  GameLogic::SetLevelActive(false);
  g_FrameTimer.gameTime += 0.1;
  GameLogic::Update(0.1f);
  EXPECT_NEAR(box->GetTransform().position.x, 7.5f, 1e-4f);
}

// The records named the old level's entities: a reset empties the manager, which the scripts still reach.
TEST_F(GameMovers, AResetLeavesAnEmptyManagerUnderTheScriptName) {
  EngineEntity* box = Make(BaseEntity::s_class, "box", Vec3());
  SetGlobal("mover_box", box);
  SetGlobal("mover_path", Path());
  ASSERT_TRUE(Run("LogicEntityMover:ActionStartMove(mover_box, mover_path, '', 1.0, false)"));
  ASSERT_EQ(GameLogic::Movers()->Records().size(), 1u);

  EntitiesMoversManager* before = GameLogic::Movers();
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EntitiesMoversManager* fresh = GameLogic::Movers();
  ASSERT_EQ(fresh, before) << "the manager lives with the world systems";
  EXPECT_TRUE(fresh->Records().empty());
  GameLogic::SetLevelActive(true);
  EngineEntity* crate = Make(BaseEntity::s_class, "crate", Vec3());
  SetGlobal("mover_box", crate);
  SetGlobal("mover_path", Path());
  ASSERT_TRUE(Run("LogicEntityMover:ActionStartMove(mover_box, mover_path, '', 2.0, false)"));
  EXPECT_NE(fresh->Find(crate), nullptr) << "the script global is the new manager";
}

// A kinematic platform is driven through its body before each physics sub-step: the game's listener
// reaches the movers, and the frame then puts the entity where the body went.
TEST_F(GameMovers, ThePhysicsListenerDrivesKinematicBodies) {
  StartPhysics();
  EngineEntity* platform = Make(BaseEntity::s_class, "platform", Vec3(), nullptr, ENTITY_PHYSICS_KINEMATIC);
  ASSERT_NE(platform->GetRigidObject(), nullptr);
  RigidObject* body = platform->GetRigidObject()->mainBody;
  ASSERT_TRUE(body && body->body);
  SetGlobal("mover_box", platform);
  SetGlobal("mover_path", Path());
  ASSERT_TRUE(Run("LogicEntityMover:ActionStartMove(mover_box, mover_path, '', 1.0, false)"));
  ASSERT_EQ(GameLogic::Movers()->Find(platform)->kinematic, 1);

  g_FrameTimer.gameTime += 0.5;
  physics->Step(1.0f / 30.0f);
  EXPECT_NEAR(body->motionState.world.getOrigin().x(), 5.0f, 1e-3f);
  GameLogic::Update(0.0f);
  EXPECT_NEAR(platform->GetTransform().position.x, 5.0f, 1e-3f);
}

// The platform's trigger is a touch-only body of the level's physics world: the frame's contact
// dispatch puts what stands on the platform into the trigger's list, and each sub-step then carries it
// by the platform's displacement. A crate beside the path is not touched and stays.
TEST_F(GameMovers, APlatformCarriesWhatItsTriggerFindsOnTheLevelsPhysics) {
  ASSERT_NE(GameLogic::LevelPhysics(), nullptr);
  lua_State* L = ScriptSystem::GetState();
  ScriptValueAccess::PushVec3(L, Vec3(1, 2, 1));
  lua_setglobal(L, "trigger_scale");
  ScriptValueAccess::PushVec3(L, Vec3(0, 0.5f, 0));
  lua_setglobal(L, "trigger_offset");
  ASSERT_TRUE(Run("TriggerDef = { volume_scale = trigger_scale, volume_offset = trigger_offset }"));
  lua_getglobal(L, "TriggerDef");
  EntityDefEntry entry;
  entry.nameId = Name("platform_trigger");
  entry.classRecord = &KinematicTrigger::s_class;
  entry.table = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  EntityDefTable::Get()->AddDefinitions(&entry, 1);

  EngineEntity* platform = Make(BaseEntity::s_class, "platform", Vec3(), nullptr, ENTITY_PHYSICS_KINEMATIC);
  EngineEntity* rider = Make(BaseEntity::s_class, "rider", Vec3(0, 2.5f, 0), nullptr, ENTITY_PHYSICS_DYNAMIC);
  EngineEntity* crate = Make(BaseEntity::s_class, "crate", Vec3(5, 2.5f, 6), nullptr, ENTITY_PHYSICS_DYNAMIC);
  Make(BaseEntity::s_class, "ground", Vec3(5, 0, 6), nullptr, ENTITY_PHYSICS_STATIC);
  SetGlobal("mover_box", platform);
  SetGlobal("mover_path", Path());
  ASSERT_TRUE(Run("LogicEntityMover:ActionStartMove(mover_box, mover_path, 'platform_trigger', 2.0, false)"));
  ASSERT_TRUE(Run("LogicEntityMover:ActionStopMove(mover_box)"));
  const MoverRecord* record = GameLogic::Movers()->Find(platform);
  ASSERT_NE(record, nullptr);
  EngineEntity* found = EntitiesMoversManager::Resolve(record->trigger);
  ASSERT_TRUE(found && found->IsA(KinematicTrigger::s_class));
  auto* trigger = static_cast<KinematicTrigger*>(found);

  // The application frame's order: the game logic, its dispatch, then the physics job.
  auto frame = [] {
    Frame(1.0 / 30.0);
    GameLogic::OnFrame();
    PreparePhysicsStepJob(1.0f / 30.0f).Run();
  };
  auto x = [](EngineEntity* e) { return e->GetRigidObject()->mainBody->motionState.world.getOrigin().x(); };
  for (int i = 0; i < 20; ++i) frame();  // the rider settles on the standing platform
  ASSERT_EQ(trigger->Touching().size(), 1u);
  EXPECT_EQ(trigger->Touching()[0], rider->Handle());

  ASSERT_TRUE(Run("LogicEntityMover:ActionStartMove(mover_box, mover_path, '', 2.0, false)"));
  for (int i = 0; i < 61; ++i) frame();  // the entity takes its body's pose one frame later
  EXPECT_NEAR(platform->GetTransform().position.x, 10.0f, 1e-3f);
  EXPECT_NEAR(x(rider), 10.0f, 0.3f);  // friction alone leaves it metres behind
  EXPECT_NEAR(rider->GetTransform().position.y, 2.0f, 0.1f);
  EXPECT_NEAR(x(crate), 5.0f, 0.05f);
}

// The movers are a world-state object of the running game: registered in the game's table, marked
// changed there by a start where the level is replicated from here (and nowhere else); a reset keeps
// the manager under its id.
TEST_F(GameMovers, TheMoversAreMarkedInTheWorldStateTable) {
  SnapshotStaticObjects* table = SnapshotStaticObjects::Get();
  ASSERT_NE(table, nullptr);
  const u32 id = table->IdOf(GameLogic::Movers());
  ASSERT_NE(id, SnapshotStaticObjects::kNone);
  EngineEntity* box = Make(BaseEntity::s_class, "box", Vec3());
  SetGlobal("mover_box", box);
  SetGlobal("mover_path", Path());
  ASSERT_FALSE(table->Replicating()) << "no level is replicated from here";
  ASSERT_TRUE(Run("LogicEntityMover:ActionStartMove(mover_box, mover_path, '', 1.0, false)"));
  EXPECT_FALSE(table->IsDirty(id));
  table->SetReplicating(true);
  ASSERT_TRUE(Run("LogicEntityMover:ActionStopMove(mover_box)"));
  EXPECT_TRUE(table->IsDirty(id));
  table->ClearDirty(id);
  Frame(0.1);  // a stopped mover changes nothing
  EXPECT_FALSE(table->IsDirty(id));
  table->SetReplicating(false);

  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(table->Find(id), GameLogic::Movers());
}

}  // namespace
}  // namespace Game_App_GameMovers_test
