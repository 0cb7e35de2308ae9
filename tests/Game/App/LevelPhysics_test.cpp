// The level's physics world in the game logic: made at start with the body maker every entity builds
// through, stepped once a frame by the frame's physics job, its contacts dispatched to the entities by the
// next frame, and taken down after the entities at shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/App/FrameJobs.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/TimedDebugShapes.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/Scene.h"
#include "Game/WorldEntities/AttachedBeam.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Game/App/WorldEntityServices.h"
#include "Game/WorldEntities/ImpactDecals.h"
#include "Game/WorldEntities/ProjectileLoopSounds.h"
#include "Game/WorldEntities/SkidMarks.h"
#include "Game/Car/Services/SkidMarkManager.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/LineOfSight.h"
#include "Game/WorldEntities/Services/AmbientSoundServices.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/PhysJointEntity.h"
#include "Game/WorldEntities/TriggerVolume.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/Network/GameMessages.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SplineSoundLinks.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Entity/EntityIdTable.h"
#include <btBulletDynamicsCommon.h>
#include "LevelTestSupport.h"

namespace Game_App_LevelPhysics_test {
namespace {
// A trigger volume that writes down who enters and leaves it.
class WatchedVolume : public TriggerVolume {
 public:
  static ClassDescriptor s_class;
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  void OnTriggerEnter(EngineEntity* other) override { Log().push_back("enter " + Name(other)); }
  void OnTriggerLeave(EngineEntity* other) override { Log().push_back("leave " + Name(other)); }

 private:
  static std::string Name(const EngineEntity* e) { return e ? std::string(e->GetName().sv()) : "?"; }
};

// A crate that writes down its collisions: the state and the normal of its own side.
class WatchedCrate : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  struct Hit {
    i32 state;
    EntityHandle other;
    Vec3 normal;
  };
  static std::vector<Hit>& Hits() {
    static std::vector<Hit> hits;
    return hits;
  }
  void OnCollision(const ContactEvent& event, u32 side, u32 otherSide) override {
    Hits().push_back(Hit{event.state, otherSide ? event.second : event.first, event.data.sides[side].normal});
  }
};
}  // namespace
DURN_RTTI_CLASS(WatchedVolume, TriggerVolume);
DURN_RTTI_CLASS(WatchedCrate, BaseEntity);

namespace {
const char* const kDefs = R"(Def = {
  Crate = { class = "WatchedCrate", physics = { solid_type = 2, dynamic = true, mass = 20 },
            burn = { loop_sound = "hiss", loop_sound_duration = 0.5 } },
  Floor = { class = "Clip" },
  NewDecal = { class = "DecalEntity" },
  Zone = { class = "WatchedVolume", path_type = "Area" },
  Joint = { class = "PhysSphericalJointEntity" },
  Wall = { class = "Clip", block_los = true },
  ModelCrate = { class = "BaseEntity", model = "models/crate", physics = { solid_type = 2, dynamic = true, mass = 20 } },
  Spinner = { class = "DvBaseEntity", limit_angular_speed = true,
              physics = { solid_type = 2, dynamic = true, mass = 20 } },
  FreeSpinner = { class = "DvBaseEntity", physics = { solid_type = 2, dynamic = true, mass = 20 } },
  Belt = { class = "SplineSound" },
  Grinder = { class = "Shredder", work_sound = "grind" },
  AnimatedEntity = { class = "AnimatedEntity" },
  Spot = { class = "SpawnSpot" },
  Mine = { class = "LandMine" },
  Pine = { class = "Breakable", fall_object = { model = "models/pine_fall", ttl = 90 } },
})";

// A floor 40 wide whose top is at 0; the crate starts 8 above it.
const char* const kFloorAndCrate =
    "<Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0001-4b2d-8e11-3c5f9d2a0001\" PosHex=\"0 bf000000 0\" "
    "ScaleHex=\"42200000 3f800000 42200000\"/>"
    "<Entity Def=\"Crate\" Name=\"crate\" Guid=\"7a3e0c41-0002-4b2d-8e11-3c5f9d2a0002\" PosHex=\"0 41000000 0\"/>";

// A square area 6 wide round the crate's fall line, from 1 below the floor's top to 3 above it.
const char* const kZone =
    "<Entity Def=\"Zone\" Name=\"zone\" Guid=\"7a3e0c41-0003-4b2d-8e11-3c5f9d2a0003\" PosHex=\"0 0 0\" "
    "surface=\"3\" bottom=\"1\" fadeGroup=\"Important\" "
    "PointsCount=\"4\" Points=\"c0400000 0 c0400000 bf800000 bf800000 40400000 0 c0400000 bf800000 bf800000 "
    "40400000 0 40400000 bf800000 bf800000 c0400000 0 40400000 bf800000 bf800000\"/>"
    // A wall far off, of another clip type.
    "<Entity Def=\"Floor\" Name=\"wall\" Guid=\"7a3e0c41-0004-4b2d-8e11-3c5f9d2a0004\" PosHex=\"42c80000 0 0\" "
    "clip_type=\"2\"/>";

class LevelPhysics : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/yard/scene.mxml", std::string("<EntityContainer>") + kFloorAndCrate + "</EntityContainer>");
    // The crate hangs by a joint at its centre that holds it to the world; a second joint names no entity.
    Put("levels/maps/hanging/scene.mxml",
        std::string("<EntityContainer>") + kFloorAndCrate +
            "<Entity Def=\"Joint\" Name=\"pin\" Guid=\"7a3e0c41-0005-4b2d-8e11-3c5f9d2a0005\" "
            "PosHex=\"0 41000000 0\" entity0=\"7a3e0c41-0002-4b2d-8e11-3c5f9d2a0002\"/></EntityContainer>");
    Put("levels/maps/loose/scene.mxml",
        std::string("<EntityContainer>") + kFloorAndCrate +
            "<Entity Def=\"Joint\" Name=\"loose\" Guid=\"7a3e0c41-0006-4b2d-8e11-3c5f9d2a0006\" "
            "PosHex=\"0 41000000 0\"/></EntityContainer>");
    Put("levels/maps/zone/scene.mxml",
        std::string("<EntityContainer>") + kFloorAndCrate + kZone + "</EntityContainer>");
    // A spline sound without a cue of its own and a shredder linked to it.
    Put("levels/maps/belt/scene.mxml",
        std::string("<EntityContainer>") + kFloorAndCrate +
            "<Entity Def=\"Belt\" Name=\"belt\" Guid=\"7a3e0c41-0007-4b2d-8e11-3c5f9d2a0007\" PosHex=\"0 0 0\" "
            "cueName=\"@\"/>"
            "<Entity Def=\"Grinder\" Name=\"grinder\" Guid=\"7a3e0c41-0008-4b2d-8e11-3c5f9d2a0008\" "
            "PosHex=\"42c80000 0 0\" splineSound=\"7a3e0c41-0007-4b2d-8e11-3c5f9d2a0007\"/></EntityContainer>");
    Put("levels/maps/grove/scene.mxml",
        std::string("<EntityContainer>") + kFloorAndCrate +
            "<Entity Def=\"Pine\" Name=\"pine\" Guid=\"7a3e0c41-0009-4b2d-8e11-3c5f9d2a0009\" "
            "PosHex=\"40a00000 0 0\"/></EntityContainer>");
    Rtti::RegisterClass(&WatchedVolume::s_class);
    Rtti::RegisterClass(&WatchedCrate::s_class);
    WatchedVolume::Log().clear();
    WatchedCrate::Hits().clear();
    ASSERT_TRUE(GameLogic::Init());
  }
  static RigidObject* Body(EngineEntity* e) {
    return e->HasComponent(RigidObjectComponent::s_typeId) ? e->GetRigidObject()->mainBody : nullptr;
  }
};

// The level's traces see its hit boxes: the query record the physics world carries holds the level's
// hit world beside the bodies.
TEST_F(LevelPhysics, TheLevelsTracesFindItsHitBoxes) {
  PhysicsWorld* physics = GameLogic::LevelPhysics();
  ASSERT_NE(physics, nullptr);
  HitCollisionWorld* hits = GameLogic::GameEntities()->hitWorld;
  ASSERT_NE(hits, nullptr);
  PhysicsQueryWorld* queries = static_cast<PhysicsQueryWorld*>(physics->UserPointer());
  ASSERT_NE(queries, nullptr);
  EXPECT_EQ(queries->hitWorld, static_cast<HitWorldRays*>(hits));
  const Pose at{Vec3(0, 0, 0), Quat::Identity()};
  const i32 layers = 1;  // the hit object's layer mask
  CollisionObject* box =
      Physics::CreateHitSphere(hits, 1.0f, at, Vec3(1, 1, 1), Pose{Vec3(), Quat::Identity()}, layers, nullptr);
  ASSERT_NE(box, nullptr);
  TraceHit hit;
  queries->RayCastClosest(Vec3(0, 5, 0), Vec3(0, -5, 0), hit, nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(hit.hitObject, box);
  EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
  box->Destroy();
}

// The game logic's update leaves the world alone; the frame's job steps it, once a frame: 30 frames of
// 1/60 s are 15 sub-steps of 1/30 s (stepped by both, they were 30, and the crate fell twice as fast).
TEST_F(LevelPhysics, TheWorldIsSteppedOnceAFrameByThePhysicsJob) {
  PhysicsWorld* physics = GameLogic::LevelPhysics();
  ASSERT_NE(physics, nullptr);
  EXPECT_TRUE(Physics::IsFrameWorld(physics));
  // The frame keeps the level's hit world up beside it.
  ASSERT_NE(GameLogic::GameEntities()->hitWorld, nullptr);
  EXPECT_TRUE(Physics::IsFrameHitWorld(GameLogic::GameEntities()->hitWorld));
  Start("levels/maps/yard");
  EngineEntity* crate = Named("crate");
  ASSERT_NE(crate, nullptr);
  const u32 before = physics->SubStepCounter();
  for (u32 i = 0; i < 30; ++i) {
    g_FrameTimer.gameTime += 1.0 / 60.0;
    GameLogic::Update(1.0f / 60.0f);
    GameLogic::OnFrame();
  }
  EXPECT_EQ(physics->SubStepCounter(), before);
  EXPECT_FLOAT_EQ(crate->GetTransform().position.y, 8.0f) << "the game logic alone moves no body";
  Frames(30, true);
  EXPECT_EQ(physics->SubStepCounter() - before, 15u);
  // Half a second of free fall from rest: 1.225 down, give or take the sub-steps' integration.
  EXPECT_NEAR(crate->GetTransform().position.y, 8.0f - 1.225f, 0.15f);
  // A paused frame (no game time) holds the world still.
  const Vec3 held = crate->GetTransform().position;
  PreparePhysicsStepJob(0.0f).Run();
  EXPECT_EQ(physics->SubStepCounter() - before, 15u);
  EXPECT_FLOAT_EQ(crate->GetTransform().position.y, held.y);
}

// The level's physics step reaches the world's entity list: an object whose definition limits its
// angular speed is held to car_maxAngularSpeed by the next step, one without the key spins on.
TEST_F(LevelPhysics, TheStepHoldsALimitedObjectsSpinAndLeavesTheOthers) {
  Put("levels/maps/spin/scene.mxml",
      std::string("<EntityContainer>") +
          "<Entity Def=\"Spinner\" Name=\"limited\" Guid=\"7a3e0c41-0007-4b2d-8e11-3c5f9d2a0007\" "
          "PosHex=\"0 41000000 0\"/>"
          "<Entity Def=\"FreeSpinner\" Name=\"free\" Guid=\"7a3e0c41-0008-4b2d-8e11-3c5f9d2a0008\" "
          "PosHex=\"41200000 41000000 0\"/></EntityContainer>");
  Start("levels/maps/spin");
  EngineEntity* limited = Named("limited");
  EngineEntity* free = Named("free");
  ASSERT_TRUE(limited && free);
  ASSERT_TRUE(Body(limited) && Body(free));
  const f32 cap = CVar::Find(StringView("car_maxAngularSpeed"))->Float();
  for (EngineEntity* e : {limited, free}) e->SetAngularVelocity(Vec3(0, 0, 3.0f * cap));
  Frames(2, true);  // one step of 1/30 s
  EXPECT_NEAR(limited->GetAngularVelocity().Length(), cap, 0.05f * cap);
  EXPECT_GT(free->GetAngularVelocity().Length(), 2.0f * cap) << "without the key nothing holds it";
}

TEST_F(LevelPhysics, ACrateFallsOntoTheFloorAndRestsThroughTheFrameAlone) {
  PhysicsWorld* physics = GameLogic::LevelPhysics();
  ASSERT_NE(physics, nullptr);
  EXPECT_FLOAT_EQ(physics->FixedStep(), 1.0f / 30.0f);
  EXPECT_FLOAT_EQ(physics->Gravity().y(), -9.8f);
  EXPECT_FLOAT_EQ(physics->ContactErrorReduction(), 0.8f);
  EXPECT_EQ(physics->Listener(), GameLogic::PhysicsListener());
  EXPECT_NE(BaseEntity::BodyMaker(), nullptr);
  EXPECT_EQ(BaseEntity::BodyMaker()->World(), physics);

  Start("levels/maps/yard");
  EngineEntity* crate = Named("crate");
  EngineEntity* floor = Named("floor");
  ASSERT_TRUE(crate && floor);
  ASSERT_NE(Body(crate), nullptr) << "the level's entities got bodies in the level's world";
  ASSERT_NE(Body(floor), nullptr);
  EXPECT_EQ(Body(crate)->world, physics);

  Frames(30, false);
  const f32 falling = crate->GetTransform().position.y;
  EXPECT_LT(falling, 7.0f) << "half a second of the frame moves the entity with its body";
  EXPECT_GT(falling, 1.5f);
  Frames(150, false);
  EXPECT_NEAR(crate->GetTransform().position.y, 1.0f, 0.05f) << "resting on the floor";
  const f32 rest = crate->GetTransform().position.y;
  Frames(30, false);
  EXPECT_NEAR(crate->GetTransform().position.y, rest, 1e-3f);
  EXPECT_NEAR(crate->GetTransform().position.x, 0.0f, 1e-3f);
}

TEST_F(LevelPhysics, TheWorldHoldsStillWhileThePhysicsUpdateIsOff) {
  Start("levels/maps/yard");
  EngineEntity* crate = Named("crate");
  ASSERT_NE(crate, nullptr);
  CVar* update = CVar::Find("cl_physicsUpdate");
  ASSERT_NE(update, nullptr);
  update->SetInt(0);
  Frames(30, false);
  EXPECT_FLOAT_EQ(crate->GetTransform().position.y, 8.0f);
  update->SetInt(1);
  Frames(30, false);
  EXPECT_LT(crate->GetTransform().position.y, 7.0f);
}

// What the radar sees through is the game logic's visibility cache over the level's bodies: a wall
// that blocks sight between two crates hides one from the other, an open line is clear.
TEST_F(LevelPhysics, TheSightTestIsTheVisibilityCacheOverTheLevelsBodies) {
  Put("levels/maps/sight/scene.mxml",
      "<EntityContainer><Entity Def=\"Wall\" Name=\"wall\" Guid=\"7a3e0c41-0001-4b2d-8e11-3c5f9d2a0001\" "
      "PosHex=\"0 bf000000 0\" ScaleHex=\"42200000 3f800000 42200000\"/>"
      "<Entity Def=\"Crate\" Name=\"crate\" Guid=\"7a3e0c41-0002-4b2d-8e11-3c5f9d2a0002\" PosHex=\"0 41000000 0\"/>"
      "<Entity Def=\"Crate\" Name=\"beside\" Guid=\"7a3e0c41-0003-4b2d-8e11-3c5f9d2a0003\" "
      "PosHex=\"41200000 41000000 0\"/>"
      "<Entity Def=\"Crate\" Name=\"below\" Guid=\"7a3e0c41-0004-4b2d-8e11-3c5f9d2a0004\" PosHex=\"0 c1000000 0\"/>"
      "</EntityContainer>");
  Start("levels/maps/sight");
  EngineEntity* crate = Named("crate");
  EngineEntity* beside = Named("beside");
  EngineEntity* below = Named("below");
  ASSERT_TRUE(crate && beside && below);
  const GameplayHooks& hooks = Gameplay();
  ASSERT_NE(hooks.lineOfSight, nullptr);
  EXPECT_EQ(hooks.lineOfSight(crate, beside), 0u);
  EXPECT_NE(hooks.lineOfSight(crate, below), 0u) << "the wall is between them";
  EXPECT_GE(GameLogic::GameEntities()->visibility.Find(crate->Handle(), below->Handle()), 0) << "kept in the cache";
  // No observer's world to ask: no answer, which the behaviours' sight query tells from "hidden".
  EXPECT_EQ(hooks.lineOfSight(nullptr, beside), kLineOfSightNoCache);
}

// A crate despawned in mid-fall while a view of the main scene looks on from near by leaves a copy
// that falls on from where it was, with its speed, and comes to rest on the floor: the game logic
// measures the views of its scene, and the copy of a dynamic body gets a body of its own.
TEST_F(LevelPhysics, ACrateDespawnedInMidFallLeavesACopyThatFallsOn) {
  entitytest::FakeModelManager models;
  models.Add("models/crate", 1, 0);
  Put("levels/maps/drop/scene.mxml",
      "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0001-4b2d-8e11-3c5f9d2a0001\" "
      "PosHex=\"0 bf000000 0\" ScaleHex=\"42200000 3f800000 42200000\"/>"
      "<Entity Def=\"ModelCrate\" Name=\"crate\" Guid=\"7a3e0c41-0002-4b2d-8e11-3c5f9d2a0002\" "
      "PosHex=\"0 41000000 0\"/>"
      "<Entity Def=\"ModelCrate\" Name=\"unseen\" Guid=\"7a3e0c41-0003-4b2d-8e11-3c5f9d2a0003\" "
      "PosHex=\"41200000 41000000 0\"/></EntityContainer>");
  Start("levels/maps/drop");
  auto* crate = static_cast<BaseEntity*>(Named("crate"));
  auto* unseen = static_cast<BaseEntity*>(Named("unseen"));
  ASSERT_TRUE(crate && unseen);
  ASSERT_NE(crate->m_renderModel, nullptr);
  Frames(30, false);
  const Vec3 where = crate->GetTransform().position;
  const btVector3 speed = Body(crate)->body->getLinearVelocity();
  ASSERT_LT(speed.y(), -2.0f) << "falling";

  GameEntityServices* services = GameLogic::GameEntities();
  EntityDespawn(*unseen, false);
  EXPECT_EQ(services->fades.Count(), 0u) << "no view rendered near it, and it was never drawn";

  Scene* scene = GameLogic::MainScene();
  SceneView* view = scene->CreateView({});
  const Vec4 planes[6] = {};
  view->SetCamera(where + Vec3(0, 0, 20), planes, Aabb{});
  view->MarkRendered(scene->FrameNumber());
  EntityDespawn(*crate, false);
  ASSERT_EQ(services->fades.Count(), 1u) << "a view 20 away";
  auto* copy = static_cast<BaseEntity*>(EntityIdTable::Get(services->fades.At(0).entity));
  ASSERT_NE(copy, nullptr);
  RigidObject* body = Body(copy);
  ASSERT_NE(body, nullptr) << "the copy of a dynamic body has a body";
  ASSERT_NE(body->body, nullptr);
  EXPECT_FALSE(body->body->isStaticOrKinematicObject());
  EXPECT_NEAR(body->body->getLinearVelocity().y(), speed.y(), 0.3f) << "with the crate's speed";
  EXPECT_EQ(body->Group(), 20u);
  const f32 start = copy->GetTransform().position.y;
  const EntityHandle handle = copy->Handle();
  // The despawned crate and its body leave with the frame's deletion sweep; the copy, unseen, fades
  // out within a tenth of a second.
  Frames(4, true);
  copy = static_cast<BaseEntity*>(EntityIdTable::Get(handle));
  ASSERT_NE(copy, nullptr);
  EXPECT_LT(copy->GetTransform().position.y, start - 0.1f) << "it falls on";
  view->ReleaseNow();
}

// A level entity's body comes from the game logic's maker and lives in its world: shutdown takes the
// entities down first, then the world, and leaves no maker for entities made later.
TEST_F(LevelPhysics, ShutdownTakesTheEntitiesThenTheWorldAndTheMakerAway) {
  Start("levels/maps/yard");
  ASSERT_NE(Named("crate"), nullptr);
  ASSERT_GT(GameLogic::LevelPhysics()->SlotCount(), 0u);
  GameLogic::SetLevelActive(false);
  PhysicsWorld* old = GameLogic::LevelPhysics();
  const HitCollisionWorld* oldHits = GameLogic::GameEntities()->hitWorld;
  ASSERT_TRUE(GameLogic::Shutdown());
  EXPECT_FALSE(Physics::IsFrameWorld(old)) << "the frame no longer steps the destroyed world";
  EXPECT_FALSE(Physics::IsFrameHitWorld(oldHits));
  EXPECT_EQ(GameLogic::LevelPhysics(), nullptr);
  EXPECT_EQ(BaseEntity::BodyMaker(), nullptr);
  EXPECT_EQ(GameLogic::Contacts(), nullptr);
  // A second start makes a fresh world.
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(GameLogic::LevelPhysics(), nullptr);
  EXPECT_EQ(GameLogic::LevelPhysics()->SlotCount(), 0u);
}

// The keys a class takes through SetAttribute reach it from the level file once the entity is made;
// what Spawn reads itself (the placement, the fade group's name, the path) is not handed over again.
TEST_F(LevelPhysics, ThePlacementsOwnKeysReachTheEntitiesTheLoaderSpawns) {
  Start("levels/maps/zone");
  auto* zone = static_cast<TriggerVolume*>(Named("zone"));
  ASSERT_TRUE(zone && zone->IsA(TriggerVolume::s_class));
  EXPECT_FLOAT_EQ(zone->Surface(), 3.0f);
  EXPECT_FLOAT_EQ(zone->Bottom(), 1.0f);
  EXPECT_FLOAT_EQ(zone->BottomHeight(), -1.0f);
  EXPECT_FLOAT_EQ(zone->TopHeight(), 3.0f);
  EXPECT_EQ(zone->Path().Count(), 4u) << "the path is read once";
  PropertyValue group;
  ASSERT_TRUE(zone->GetAttribute("fadeGroup", group));
  EXPECT_EQ(group.Int(), 3) << "\"Important\" by its name, not read again as a number";
  // The wall's clip type from the file puts its body in that type's group; the floor keeps the default.
  EngineEntity* wall = Named("wall");
  ASSERT_TRUE(wall && wall->IsA(Clip::s_class));
  EXPECT_EQ(static_cast<Clip*>(wall)->m_clipType, 2);
  ASSERT_NE(Body(wall), nullptr);
  EXPECT_EQ(Body(wall)->Group(), 10u);
  EXPECT_EQ(static_cast<Clip*>(Named("floor"))->m_clipType, 3);
}

// The joints the scene declares are made once the level's entities stand: a crate pinned at its centre
// stays where it hangs. A joint that names no entity fails the load, which still ends active.
TEST_F(LevelPhysics, TheLevelsJointsJoinTheBodiesTheyName) {
  Start("levels/maps/hanging");
  auto* pin = static_cast<PhysJointEntity_Base*>(Named("pin"));
  ASSERT_TRUE(pin && pin->IsA(PhysSphericalJointEntity::s_class));
  EXPECT_NE(pin->m_joint, nullptr);
  Frames(60, false);
  EXPECT_NEAR(Named("crate")->GetTransform().position.y, 8.0f, 0.1f) << "held by the joint";
  GameLogic::SetLevelActive(false);
  ASSERT_TRUE(GameLogic::ResetLevel(false));

  LogLines log;
  LevelLoadRequest request;
  request.mapPath = "levels/maps/loose";
  EXPECT_FALSE(GameLogic::LoadLevel(request));
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_ACTIVE);
  EXPECT_TRUE(log.Has("PhysJointManager: Failed create joint 'loose'! No entities attached!", LOG_ERROR));
  EXPECT_TRUE(log.Has("PhysJointManager::CreateJoints failed", LOG_ERROR));
}

// The sensors of a trigger volume report the crate falling into it; the frame's dispatch tells the
// volume once, and keeps the crate's overlap and touch lists, while the crate rests inside.
TEST_F(LevelPhysics, ATriggerVolumeSeesAFallingCrateEnter) {
  Start("levels/maps/zone");
  EngineEntity* crate = Named("crate");
  EngineEntity* zone = Named("zone");
  ASSERT_TRUE(crate && zone && zone->IsA(TriggerVolume::s_class));
  ASSERT_FALSE(static_cast<TriggerVolume*>(zone)->Sensors().Empty()) << "the file's heights made the sensors";

  Frames(20, true);
  EXPECT_TRUE(WatchedVolume::Log().empty()) << "still above the volume";
  Frames(160, true);
  EXPECT_NEAR(crate->GetTransform().position.y, 1.0f, 0.05f);
  EXPECT_EQ(WatchedVolume::Log(), (std::vector<std::string>{"enter crate"}));
  const auto& overlapping = crate->GetRigidObject()->overlapping;
  ASSERT_EQ(overlapping.Size(), 1u);
  EXPECT_EQ(overlapping[0], zone->Handle());
  // The floor it rests on is a touch, not an overlap.
  const auto& touching = crate->GetRigidObject()->touching;
  ASSERT_EQ(touching.Size(), 1u);
  EXPECT_EQ(touching[0], Named("floor")->Handle());
  // The crate heard its landing begin and go on, with its side's normal pointing from it to the floor.
  const std::vector<WatchedCrate::Hit>& hits = WatchedCrate::Hits();
  ASSERT_GE(hits.size(), 2u);
  EXPECT_EQ(hits.front().state, ContactRecord::BEGIN);
  EXPECT_EQ(hits.back().state, ContactRecord::STAY);
  for (const WatchedCrate::Hit& h : hits) EXPECT_EQ(h.other, Named("floor")->Handle());
  EXPECT_NEAR(hits.back().normal.y, -1.0f, 1e-3f);

  // Lifted out of it, the crate leaves.
  Transform t = crate->GetTransform();
  t.position.y = 10.0f;
  ASSERT_TRUE(crate->SetTransform(t));
  // A sub-step every other frame, and its records reach the entities in the next frame's dispatch.
  Frames(3, true);
  EXPECT_EQ(WatchedVolume::Log(), (std::vector<std::string>{"enter crate", "leave crate"}));
  EXPECT_TRUE(crate->GetRigidObject()->overlapping.Empty());
}

// What the game logic gives the world entities: rays in the level's world through the record its
// queries read, the route to the clients, the item form, and the world scripts make beams in.
TEST_F(LevelPhysics, WorldEntitiesGetTheirAnswersFromTheRunningGame) {
  Start("levels/maps/yard");
  PhysicsWorld* physics = GameLogic::LevelPhysics();
  ASSERT_NE(physics, nullptr);
  const auto* queries = static_cast<const PhysicsQueryWorld*>(physics->UserPointer());
  ASSERT_NE(queries, nullptr);
  EXPECT_EQ(queries->physicsWorld, physics) << "the query layer reads the user pointer as its record";
  EXPECT_EQ(AttachedBeamEntity::ScriptWorld(), GameLogic::MainWorld());

  AmbientSoundServices* sound = AmbientSoundServices::Get();
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->IsClient());
  EXPECT_TRUE(sound->RayTestAny(Vec3(3, 20, 3), Vec3(3, -5, 3), 0xDFFFFFFFu, 0xFFFFFFFFu)) << "through the floor";
  EXPECT_FALSE(sound->RayTestAny(Vec3(3, 20, 3), Vec3(3, 10, 3), 0xDFFFFFFFu, 0xFFFFFFFFu)) << "above everything";
  EXPECT_FALSE(sound->RayTestAny(Vec3(3, 20, 3), Vec3(3, -5, 3), 0xDFFFFFFFu, 0u)) << "no layer";

  // The named call goes by the main world's route to every client of a running server, reliable:
  // message 164, the call's hash, the name. Without a server nothing leaves.
  sound->SendPlayAmbientSoundByName(StringView("nowhere"));
  FakeNetworkSystem net;
  sound->SendPlayAmbientSoundByName(StringView("waterfall"));
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, -1);
  EXPECT_EQ(net.sent[0].reliability, static_cast<u32>(kNetReliableOrdered));
  BitStream sent(net.sent[0].bytes.data(), static_cast<u32>(net.sent[0].bytes.size()));
  EXPECT_EQ(sent.ReadU8Value(), 164);
  EXPECT_EQ(sent.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("PlayAmbientSoundByName")));
  String name;
  ASSERT_TRUE(sent.ReadString(name));
  EXPECT_EQ(std::string(name.c_str()), "waterfall");

  // Items in the server objects' form: text and a round trip.
  ItemRefServices* items = ItemRefServices::Installed();
  ASSERT_NE(items, nullptr);
  DamageItems::ItemRef gun;
  gun.name = NameTable::Intern(StringView("gun"));
  gun.qualifier = NameTable::Intern(StringView("gold"));
  gun.value = 60;
  StaticString512_t text;
  items->ToString(gun, text);
  EXPECT_STREQ(text.c_str(), "gun:gold:60");
  BitStream out;
  items->Write(gun, out);
  BitStream in(out.data, out.BytesUsed());
  DamageItems::ItemRef back;
  items->Read(back, in);
  EXPECT_TRUE(in.m_allReadOk);
  EXPECT_EQ(back, gun);

  GameLogic::SetLevelActive(false);
  ASSERT_TRUE(GameLogic::Shutdown());
  EXPECT_EQ(AmbientSoundServices::Get(), nullptr);
  EXPECT_EQ(ItemRefServices::Installed(), nullptr);
  EXPECT_EQ(AttachedBeamEntity::ScriptWorld(), nullptr);
}

// A machine linked to a spline sound: the loaded level gives the spline sound the machine's work sound,
// and each update hands the local player's working machine's sound to the spline's cue, whose "active"
// falls again 0.1 s after the machine stops.
TEST_F(LevelPhysics, LinkedSplineSoundsTakeTheirMachinesSoundInTheRunningLevel) {
  FakeSoundSystem sound;
  CVar* camMode = CVar::Find("cam_mode");
  ASSERT_NE(camMode, nullptr);
  camMode->SetInt(0);
  Start("levels/maps/belt");
  auto* belt = static_cast<SplineSound*>(Named("belt"));
  EngineEntity* grinder = Named("grinder");
  ASSERT_TRUE(belt && grinder);
  ASSERT_TRUE(belt->IsA(SplineSound::s_class));
  EXPECT_EQ(std::string(belt->m_cueName.c_str()), "grind");
  const i32 cue = belt->CueInstance();
  ASSERT_TRUE(sound.IsLive(cue)) << "the cue starts when the name arrives";

  struct Machine final : SplineSoundMachine {
    bool IsWorking() const override { return working; }
    u32 AffectedSlots() const override { return slots; }
    bool working = true;
    u32 slots = 0;
  } machine;
  GameLogic::SetClientLocalPlayerSlot(2);
  machine.slots = 1u << 2;
  SplineSoundLinks::Register(belt->m_guid, grinder->Handle(), &machine);
  const u32 active = NameTable::Intern(StringView("active"));
  Frames(1, false);
  EXPECT_EQ(sound.Live(cue)->params[active], 1.0f);
  machine.working = false;
  Frames(3, false);
  EXPECT_EQ(sound.Live(cue)->params[active], 1.0f) << "held for 0.1 s after the last heard update";
  Frames(6, false);
  EXPECT_EQ(sound.Live(cue)->params[active], 0.0f);
  SplineSoundLinks::Unregister(grinder->Handle());
  GameLogic::SetClientLocalPlayerSlot(-1);
}

// The level's breakables in the running game: a destruction on the server goes to the clients as
// message 172 and drops the fall object onto the fade list; the game messages hand 172 from the server
// to the breakables, and from a client only when its hit lies near the breakable.
TEST_F(LevelPhysics, BreakablesTalkThroughTheGameMessagesAndDropTheirFallObject) {
  FakeNetworkSystem net;
  LevelLoadRequest host;
  host.mapPath = "levels/maps/grove";
  host.kind = LevelLoadRequest::KIND_HOST;  // the level's replicated entities take network ids
  ASSERT_TRUE(GameLogic::LoadLevel(host));
  GameLogic::SetLevelActive(true);
  auto* pine = static_cast<Breakable*>(Named("pine"));
  ASSERT_NE(pine, nullptr);
  ASSERT_TRUE(pine->IsA(Breakable::s_class));
  ASSERT_NE(pine->NetworkId(), kNoNetworkId);
  AutoRemoveList& fades = GameLogic::GameEntities()->fades;
  const u32 fading = fades.Count();

  BreakableHit hit;
  hit.position = pine->GetTransform().position;
  hit.direction = Vec3(1, 0, 0);
  pine->Destroy(-1, hit);
  EXPECT_TRUE(pine->IsDestroyed());
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].bytes[0], kMsgDestroyBreakable);
  EXPECT_EQ(net.sent[0].client, -1) << "to every client";
  ASSERT_EQ(fades.Count(), fading + 1) << "the fall object fades away";
  const AutoRemoveList::Entry& fall = fades.At(fades.Count() - 1);
  EngineEntity* fallObject = EntityIdTable::Get(fall.entity);
  ASSERT_NE(fallObject, nullptr);
  EXPECT_TRUE(fallObject->IsA(AnimatedEntity::s_class));
  EXPECT_EQ(fall.fadeType, static_cast<u32>(AutoRemoveList::FadeDithering));
  EXPECT_FLOAT_EQ(fall.removeRemaining, 30.0f) << "a ttl of 90 is held to 30 s";

  // The server's message on a client's side (here the same game) breaks the restored breakable.
  Breakable::RestoreAll();
  ASSERT_FALSE(pine->IsDestroyed());
  {
    BitStream message(net.sent[0].bytes.data(), static_cast<u32>(net.sent[0].bytes.size()));
    // The restore counted a new life: a message of the old one is stale for the authority.
    EXPECT_TRUE(GameMessages::CL_OnMsg(message));
    EXPECT_FALSE(pine->IsDestroyed());
  }
  // A client's request: near the breakable it is taken and passed on to the others; far off it is not.
  net.sent.clear();
  struct Request {
    Vec3 at;
    bool taken;
  } requests[] = {{pine->GetTransform().position + Vec3(400, 0, 0), false}, {pine->GetTransform().position, true}};
  for (const Request& r : requests) {
    BitStream message;
    BreakableHit claim;
    claim.position = r.at;
    WriteDestroyBreakableMessage(message, pine->NetworkId(), pine->RestoreCounter(), claim);
    BitStream in(message.data, message.BytesUsed());
    EXPECT_TRUE(GameMessages::SV_OnMsg(3, in));
    EXPECT_EQ(pine->IsDestroyed(), r.taken);
  }
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].excepted, 3u) << "the sender already broke its own";
}

// The game's worlds keep their spawn spots in a list of their own, which the spot search and the
// scripts' class queries read; classes without such a list give none.
TEST_F(LevelPhysics, TheWorldListsItsSpawnSpotsApart) {
  Put("levels/maps/spots/scene.mxml",
      std::string("<EntityContainer>") + kFloorAndCrate +
          "<Entity Def=\"Spot\" Name=\"spot_a\" Guid=\"7a3e0c41-000b-4b2d-8e11-3c5f9d2a000b\" PosHex=\"40a00000 0 0\"/>"
          "<Entity Def=\"Spot\" Name=\"spot_b\" Guid=\"7a3e0c41-000c-4b2d-8e11-3c5f9d2a000c\" PosHex=\"c0a00000 0 0\"/>"
          "<Entity Def=\"Mine\" Name=\"mine\" Guid=\"7a3e0c41-000d-4b2d-8e11-3c5f9d2a000d\" PosHex=\"0 0 40a00000\"/>"
          "</EntityContainer>");
  Start("levels/maps/spots");
  EntityContainer& container = GameLogic::MainWorld()->Container();
  const Vector<EngineEntity*>* spots = container.GetEntitiesOfClass(SpawnSpot::s_class);
  ASSERT_NE(spots, nullptr);
  EXPECT_EQ(spots->Size(), 2u);
  const Vector<EngineEntity*>* cars = container.GetEntitiesOfClass(Car::s_class);
  ASSERT_NE(cars, nullptr);
  EXPECT_EQ(cars->Size(), 0u);
  EXPECT_EQ(container.GetEntitiesOfClass(WatchedCrate::s_class), nullptr);
  // The bots' target choice walks the mines by kind through those lists.
  ASSERT_NE(TargetKinds().forEachOfKind, nullptr);
  std::vector<EngineEntity*> seen;
  TargetKinds().forEachOfKind(
      GameLogic::MainWorld(), kPriorityLandMine,
      [](EngineEntity* e, void* out) {
        static_cast<std::vector<EngineEntity*>*>(out)->push_back(e);
        return true;
      },
      &seen);
  EXPECT_EQ(seen, std::vector<EngineEntity*>{Named("mine")});
  seen.clear();
  TargetKinds().forEachOfKind(
      GameLogic::MainWorld(), kPrioritySaw,
      [](EngineEntity* e, void* out) {
        static_cast<std::vector<EngineEntity*>*>(out)->push_back(e);
        return true;
      },
      &seen);
  EXPECT_TRUE(seen.empty());
  Named("spot_a")->Remove();
  EXPECT_EQ(spots->Size(), 2u) << "a removed spot stays listed until the sweep";
  container.SweepPendingDeletes();
  EXPECT_EQ(spots->Size(), 1u);
}

// An entity that looks different to different players thinks again when the local player changes.
TEST_F(LevelPhysics, ALocalPlayerChangeWakesEntitiesThatDifferByPlayer) {
  Put("levels/maps/shrine/scene.mxml",
      std::string("<EntityContainer>") + kFloorAndCrate +
          "<Entity Def=\"FreeSpinner\" Name=\"shrine\" Guid=\"7a3e0c41-000a-4b2d-8e11-3c5f9d2a000a\" "
          "PosHex=\"40a00000 41000000 0\"/></EntityContainer>");
  Start("levels/maps/shrine");
  auto* shrine = static_cast<DvBaseEntity*>(Named("shrine"));
  ASSERT_TRUE(shrine && shrine->IsA(DvBaseEntity::s_class));
  ASSERT_TRUE(shrine->SetHiddenForPlayer(3, true));
  ASSERT_TRUE(shrine->m_inPlayerChangeList);
  shrine->SetThinkEnabled(false);
  GameLogic::SetClientLocalPlayerSlot(GameLogic::LocalPlayerSlot());
  EXPECT_FALSE(shrine->IsThinkEnabled()) << "the same slot again changes nothing";
  GameLogic::SetClientLocalPlayerSlot(3);
  EXPECT_TRUE(shrine->IsThinkEnabled());
  GameLogic::SetClientLocalPlayerSlot(-1);
}

// The blow effects' sounds probe the level from the sound service's listener, and their pushes are
// drawn for two seconds, while the game runs.
TEST_F(LevelPhysics, BlowEffectsProbeTheLevelAndKeepTheirPushShapes) {
  Start("levels/maps/yard");
  FakeSoundSystem sound;
  sound.listener = Vec3(3, 20, 3);
  // A wall in the group the sound rays test, between the listener and whatever is below it.
  Pose at;
  at.position = Vec3(0, 5, 0);
  at.rotation = Quat::Identity();
  RigidObject* wall = Physics::CreateBoxObject(GameLogic::LevelPhysics(), Vec3(20, 0.5f, 20), at, Vec3::One(), true,
                                               nullptr, 1, 1, Pose{Vec3(), Quat::Identity()});
  ASSERT_NE(wall, nullptr);
  CVar* enable = CVar::Find("Sound.EnableObstruction");
  ASSERT_NE(enable, nullptr);
  enable->SetInt(1);
  const BlowEffectServices& blow = BlowEffects::Services();
  ASSERT_NE(blow.obstruction, nullptr);
  ASSERT_NE(blow.occlusion, nullptr);
  EntityWorld& world = *GameLogic::MainWorld();
  EXPECT_FLOAT_EQ(blow.obstruction(world, Vec3(3, -6, 3), 1), 1.0f) << "every ray meets the wall";
  EXPECT_FLOAT_EQ(blow.occlusion(world, Vec3(3, -6, 3), 1), 1.0f);
  EXPECT_FLOAT_EQ(blow.obstruction(world, Vec3(3, 12, 3), 1), 0.0f) << "above the wall";
  EXPECT_FLOAT_EQ(blow.occlusion(world, Vec3(3, 12, 3), 1), 0.0f);
  EntityWorld other;
  EXPECT_FLOAT_EQ(blow.obstruction(other, Vec3(3, -6, 3), 1), 0.0f) << "another world has no level physics here";
  enable->SetInt(0);
  wall->Destroy();

  ASSERT_NE(blow.debugDraw, nullptr);
  TimedDebugShapes& shapes = GameLogic::DebugShapes();
  blow.debugDraw->AddArrow(Vec3(0, 1, 0), Vec3(0, 2, 0), 0xFFFF0000u);
  EXPECT_GT(shapes.Size(), 0u);
  Frames(60, false);
  EXPECT_GT(shapes.Size(), 0u) << "still there after a second";
  Frames(61, false);
  EXPECT_EQ(shapes.Size(), 0u) << "gone after two";

  GameLogic::SetLevelActive(false);
  ASSERT_TRUE(GameLogic::Shutdown());
  EXPECT_EQ(BlowEffects::Services().obstruction, nullptr);
  EXPECT_EQ(BlowEffects::Services().debugDraw, nullptr);
}

// After each step the level's listener lets the cars push the fading debris: here the floor, listed as
// the one car, stops a listed piece falling into it (a velocity change of its closing speed) and lifts
// it out.
EngineEntity* s_floorCar = nullptr;

TEST_F(LevelPhysics, AfterEachStepTheCarsPushTheFadingDebris) {
  Start("levels/maps/yard");
  EngineEntity* crate = Named("crate");
  s_floorCar = Named("floor");
  ASSERT_TRUE(crate && s_floorCar && Body(crate) && Body(s_floorCar));
  Gameplay().forEachCar = [](const EntityWorld* world, bool (*visit)(EngineEntity*, void*), void* context) {
    if (world == GameLogic::MainWorld()) visit(s_floorCar, context);
  };
  Gameplay().carPushesDebris = [](const EngineEntity*) { return true; };
  cl_debrisQuality.SetInt(2);
  RigidObject* piece = Body(crate);
  piece->SetCollisionGroup(6);
  GameLogic::GameEntities()->fades.Add(crate, AutoRemoveList::FadeDissolveDefault, -1.0f, -1.0f);
  // Sunk 0.2 into the floor's top, falling at 5 m/s.
  piece->SetPhysicsPose(Pose{Vec3(0, 0.8f, 0), Quat::Identity()}, false);
  piece->body->setLinearVelocity(btVector3(0, -5, 0));
  piece->body->setAngularVelocity(btVector3(0, 0, 0));
  GameLogic::PhysicsListener()->OnPostStep(0);
  EXPECT_NEAR(piece->body->getLinearVelocity().y(), 0.0f, 0.05f) << "no longer falls";
  EXPECT_NEAR(piece->body->getWorldTransform().getOrigin().y(), 1.0f, 0.02f) << "moved out of the floor";
  Gameplay() = GameplayHooks{};
  cl_debrisQuality.ResetToDefault();
  s_floorCar = nullptr;
}

// The main world's impact decals: drawn in the main scene, kept while viewers are near, emptied by a
// level reset and by the console's clear hook.
TEST_F(LevelPhysics, ImpactDecalsLiveInTheMainSceneAndGoWithTheLevel) {
  Start("levels/maps/yard");
  ImpactDecalManager* decals = GameLogic::ImpactDecals();
  ASSERT_NE(decals, nullptr);
  ASSERT_NE(GameLogic::DecalScene(), nullptr);
  DecalPresets::Set(3, DecalPresetSettings{});
  GameLogic::GameEntities()->nearestViewDistanceSq = [](const Vec3& p) { return p.LengthSq(); };
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("__decal = { preset = 3 }", StringView("=decal"), true));
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "__decal");
  const ScriptTable desc = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  DecalEntity* d = decals->CreateDecal(1, Vec3(2, 0, 2), Vec3(0, 1, 0), desc, nullptr, nullptr, Vec3(1, 1, 1));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->World(), GameLogic::MainWorld());
  EXPECT_TRUE(GameLogic::MainScene()->Decals().IsValidHandle(d->m_sceneItem));
  Frames(1, true);
  EXPECT_EQ(decals->Count(), 1u) << "the frame keeps a decal its viewer is near";
  CmdSystem::ExecuteLine("Game.ResetSkidmarkAndImpactDecals");
  EXPECT_EQ(decals->Count(), 0u);
  ASSERT_NE(decals->CreateDecal(1, Vec3(2, 0, 2), Vec3(0, 1, 0), desc, nullptr, nullptr, Vec3(1, 1, 1)), nullptr);
  GameLogic::SetLevelActive(false);
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(decals->Count(), 0u);
  GameLogic::GameEntities()->nearestViewDistanceSq = nullptr;
  DecalPresets::Clear();
}

// The projectile loop sounds and the skid marks live with the game logic: the frame plays, moves and
// ends the loops through the sound service; the quality variable and a reset reach the skid marks.
TEST_F(LevelPhysics, TheLoopSoundsAndSkidMarksRunWithTheFrame) {
  FakeSoundSystem sound;
  Start("levels/maps/yard");
  ProjectileLoopSounds* loops = GameLogic::LoopSounds();
  SkidMarks* marks = GameLogic::SkidMarkStore();
  ASSERT_TRUE(loops && marks);
  EngineEntity* crate = Named("crate");
  ASSERT_NE(crate, nullptr);
  const EntityDef* def = crate->Def();
  ASSERT_NE(def, nullptr);

  loops->Play(Vec3(1, 0, 1), static_cast<i32>(def->index), "burn", crate->Handle());
  ASSERT_EQ(loops->Size(), 1u);
  const i32 cue = (*loops)[0].cue;
  FakeSoundSystem::Instance* hiss = sound.Live(cue);
  ASSERT_NE(hiss, nullptr);
  EXPECT_EQ(hiss->cue, NameTable::Intern(StringView("hiss")));
  loops->Play(Vec3(1, 0, 1), static_cast<i32>(def->index), "no_such_entry", kNoEntityHandle);
  EXPECT_EQ(loops->Size(), 1u) << "an entry the definition lacks plays nothing";

  // Stamped 8 below the crate's start: the loop keeps that offset while the crate falls. The frame's
  // update follows the place the last step left the crate at: five frames end on one without a step.
  Frames(5, false);
  ASSERT_LT(crate->GetTransform().position.y, 8.0f);
  EXPECT_NEAR(hiss->position.y, crate->GetTransform().position.y - 8.0f, 1e-4f);
  Frames(30, false);  // past the 0.5 s
  EXPECT_EQ(loops->Size(), 0u);
  EXPECT_EQ(hiss->state, CUE_INSTANCE_STOPPED);

  // The quality variable reaches the store through the console hooks; a reset empties it.
  const i32 strip = marks->StartStrip(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), SkidStripRequest{});
  ASSERT_GE(strip, 0);
  EXPECT_EQ(marks->StripCount(), 1u);
  car_skidmarks.SetInt(0);
  EXPECT_EQ(marks->StripCount(), 0u);
  car_skidmarks.SetInt(1);
  ASSERT_GE(marks->StartStrip(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), SkidStripRequest{}), 0);
  GameLogic::SetLevelActive(false);
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(marks->StripCount(), 0u);
}

// The cars' strips reach the main scene through the world's skid-mark store, measured by the preset's
// world size and its normal map's size: a preset the table lacks lays nothing.
TEST_F(LevelPhysics, ACarsSkidStripLaysSceneDecalsMeasuredByItsPreset) {
  Start("levels/maps/yard");
  SkidMarkManager* cars = GetSkidMarkManager();
  SkidMarks* store = GameLogic::SkidMarkStore();
  ASSERT_TRUE(cars && store);
  DecalContainer& decals = GameLogic::MainScene()->Decals();
  const SkidMarkPoint start{Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1)};
  EXPECT_EQ(cars->StartStrip(7, -1, 0.0f, GameLogic::MainWorld(), 1, kNoSkidStrip, start), kNoSkidStrip)
      << "no such preset";

  // Size 2 over a normal map twice as high as wide: one texture repeat is twice as long as the strip
  // is wide.
  DecalPresetSettings tall;
  tall.defaultSize = 2.0f;
  tall.rects[0] = Vec4(0, 0, 0.25f, 0.5f);
  DecalPresets::Set(7, tall);
  const u16 strip = cars->StartStrip(7, -1, 0.0f, GameLogic::MainWorld(), 1, kNoSkidStrip, start);
  ASSERT_NE(strip, kNoSkidStrip);
  auto point = [](f32 z) { return SkidMarkPoint{Vec3(0, 0, z), Vec3(0, 1, 0), Vec3(0, 0, -1)}; };
  EXPECT_EQ(cars->AddPoint(strip, point(-1.0f), 5.0f, 0.5f, false), strip);
  const SceneDecalHandle decal = store->Strip(strip).halves[0].decal;
  ASSERT_TRUE(decals.IsValidHandle(decal)) << "the first metre made the segment's decal";
  EXPECT_FLOAT_EQ(decals.Desc(decal).halfExtents[0], 0.25f);
  EXPECT_FLOAT_EQ(decals.Desc(decal).halfExtents[2], 0.5f);
  EXPECT_EQ(decals.Desc(decal).presetId, 7u);
  EXPECT_EQ(cars->AddPoint(strip, point(-4.0f), 5.0f, 0.5f, false), strip);
  EXPECT_FLOAT_EQ(decals.Desc(decal).shaderValueA, 4.0f) << "4 m of strip is 4 repeats of 1 m";
  EXPECT_FLOAT_EQ(decals.Desc(decal).position[2], -2.0f);
  // A straight strip splits once it is longer than ten repeats.
  EXPECT_EQ(cars->AddPoint(strip, point(-9.5f), 5.0f, 0.5f, false), strip);
  const u16 next = cars->AddPoint(strip, point(-10.5f), 5.0f, 0.5f, false);
  ASSERT_NE(next, kNoSkidStrip);
  EXPECT_NE(next, strip);
  EXPECT_EQ(cars->LinkedStrip(next), strip);
  cars->FinishStrip(next, 5.0f, false);
  EXPECT_EQ(store->StripCount(), 0u);
  EXPECT_EQ(store->FadingCount(), 2u) << "both segments fade";
  DecalPresets::Clear();
}
}  // namespace
}  // namespace Game_App_LevelPhysics_test
