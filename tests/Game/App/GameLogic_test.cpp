#include "Game/App/GameLogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Players/PlayerPhases.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Services/NavLandscapeServices.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Engine/Landscape/LandscapeExtent.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/Services/GateServices.h"
#include "Game/App/WorldSystems.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/WorldEntities/WorldEntitySystems.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Entity/BlueprintRequestGate.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Combat/ProjectileEvents.h"
#include "Game/Network/GameMessages.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "LevelTestSupport.h"

namespace Game_App_GameLogic_test {
namespace {
std::vector<std::string>& Steps() {
  static std::vector<std::string> steps;
  return steps;
}

const PropertyRow kRows[] = {
    {"Poke", PropertyRow::kActionRow, [](EngineEntity*, const ActionCallContext&) { Steps().push_back("action"); }}};
const PropertyTable kTable = {kRows, 1, nullptr};

class LogicEntity : public EngineEntity {
 public:
  static ClassDescriptor s_class;
  const PropertyTable* GetPropertyTable() const override { return &kTable; }
  void Think() override { Steps().push_back("think"); }
  void OnTriggerEnter(EngineEntity*) override { Steps().push_back("contact"); }
};

class StageSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  void Update(const WorldSystemContext& c) override { Steps().push_back("phase" + std::to_string(c.phase)); }
};

// Records the per-frame storage update between the think pass and phase 1.
class FrameStorage : public ComponentStorage {
 public:
  void Remove(EngineEntity*) override {}
  void DropAll() override {}
  void Update(f32) override { Steps().push_back("storages"); }
  bool Has(const EngineEntity*) const override { return false; }
};
}  // namespace
DURN_RTTI_CLASS(LogicEntity, EngineEntity);
DURN_RTTI_CLASS(StageSystem, EntityWorldSystem);
namespace {

// Records the behaviour trees' step of the update.
struct StepScheduler final : BehaviorScheduler {
  bool SetBehavior(const char*, EngineEntity&, const ScriptTable*) override { return false; }
  void ClearBehavior(EngineEntity&) override {}
  void RemoveEntity(EngineEntity&) override {}
  bool HasRecord(u32) const override { return false; }
  DvCharacterBehaviorController* CharacterController(u32) override { return nullptr; }
  bool SetBlackboardValue(EngineEntity&, const char*, lua_State*, int) override { return false; }
  bool PushBlackboardValue(EngineEntity&, const char*, lua_State*) override { return false; }
  void ProcessQueue() override { Steps().push_back("queue"); }
  void RunScheduled() override { Steps().push_back("trees"); }
};

struct LogicSetup : WorldSetup {
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) override {
    auto* s = static_cast<StageSystem*>(Rtti::Factory<StageSystem>());
    s->m_stages.PushBack({0, 1, 0});
    s->m_stages.PushBack({0, 0, 0});
    systems.PushBack(s);
  }
};

// One frame of the game logic runs its steps in order; the application frame's part then sweeps and
// dispatches the contacts.
TEST(GameLogic, FrameStepsRunInOrder) {
  Steps().clear();
  EntitySystem::Init();
  Rtti::RegisterClass(&LogicEntity::s_class);
  Rtti::RegisterClass(&StageSystem::s_class);
  // The game logic's own world starts before the recording kind exists: only this test's world has it.
  ASSERT_TRUE(GameLogic::Init());
  static u32 frameKindId = ComponentKind::kUnregistered;
  static ComponentKind frameKind = {ComponentKind::kUnregistered,
                                    0,
                                    true,
                                    false,
                                    [](IAllocator*, EntityWorld*) -> ComponentStorage* { return new FrameStorage(); },
                                    &frameKindId,
                                    "GameLogicTestStorage"};
  ComponentKinds::Register(&frameKind);
  LogicSetup setup;
  EntityWorld world;
  world.Init(nullptr, &setup);
  EntityDef def;
  def.classRecord = &LogicEntity::s_class;
  def.nameId = NameTable::Intern(StringView("logic_def"));
  EngineEntity* a = world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  EngineEntity* b = world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  a->SetThinkEnabled(true);
  world.Container().Events().Push(kNoEntityHandle, kNoEntityHandle, a->Handle(), 0.0f, "Poke", "");
  ContactCollector contacts(&world);
  PhysicsObjectOwner oa{a->Handle()}, ob{b->Handle()};
  ReportedObject ca{&oa, 0}, cb{&ob, 0};
  OverlapPairReport pair{&ca, &cb};
  PhysicsStepReport report;
  report.pairs = &pair;
  report.pairCount = 1;
  report.step = 1;
  contacts.TrackOverlaps(report);
  GameLogic::SetContactCollector(&contacts);

  StepScheduler scheduler;
  BehaviorScheduler* schedulerBefore = BehaviorScheduler::Get();
  BehaviorScheduler::Set(&scheduler);
  ASSERT_NE(PlayerPhaseTable::Get(), nullptr);
  PlayerPhase& phase = PlayerPhaseTable::Get()->At(3);
  phase.phase = 3;
  phase.endTime = g_FrameTimer.gameTime;
  // A blueprint request waiting for its turn, whose time has come.
  static i64 gateNow = 100000;
  BlueprintRequestGate gate([] { return gateNow; });
  BlueprintRequestGate::Set(&gate);
  std::vector<ResultFuture> tickets;
  for (int i = 0; i < 5; ++i) tickets.push_back(gate.Acquire());
  ASSERT_EQ(gate.Waiting(), 1u);
  gateNow += 50;
  // The steps of the frame's services, and a release the frame has come for.
  GameLogic::SetFrameTrace([](const char* step) { Steps().push_back(step); });
  // The projectiles' start-up made the throttle (their recent blast lights live in it).
  (NearEffectThrottle::Exists() ? *NearEffectThrottle::Get() : NearEffectThrottle::Create()).Add(0, {Vec3(), 1, 1e9});
  GameLogic::DeferRelease(
      GameLogic::DEFERRED_RELEASE_ASSET, nullptr, [](void*) { Steps().push_back("release"); },
      g_FrameTimer.frameCounter + 1);

  // Without an active level the frame leaves the world alone.
  GameLogic::Update(0.016f);
  EXPECT_TRUE(Steps().empty());
  EXPECT_EQ(phase.phase, 3) << "the phase table waits for an active level";
  EXPECT_EQ(gate.Waiting(), 1u) << "so does the request";
  GameLogic::SetLevelActive(true);
  ++g_FrameTimer.frameCounter;
  GameLogic::Update(0.016f);
  // The per-frame storages come after the second phase of the world systems, the trees after both;
  // the markers' clean-up after the think pass; decal strips take the placements the workers finished
  // after the impact decals.
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "PropStreaming", "Cinematics", "action", "DeferredReleases", "release", "phase0", "think",
                         "SoundCueLists", "SharedEmitterSounds", "phase1", "storages", "CombatLog", "TimedEntries", "CustomHudMarkers",
                         "WorkingEntitySounds",
                         "TimedBreaks", "NearEffectThrottle", "NavigationTileCache", "queue", "trees", "queue",
                         "HighlightsRecorder", "DecalSplinePlacements", "DualsenseFeedback"}));
  GameLogic::SetFrameTrace(nullptr);
  NearEffectThrottle::Destroy();
  EXPECT_EQ(phase.phase, 0) << "a server advances the phase table";
  EXPECT_EQ(tickets[4].Code(), ErrorCode::OK) << "the update lets the waiting request go";
  BlueprintRequestGate::Set(nullptr);
  BehaviorScheduler::Set(schedulerBefore);
  PlayerPhaseTable::Get()->ClearAll(true, nullptr);
  GameLogic::SetLevelActive(false);
  Steps().clear();
  const EntityHandle gone = b->Handle();
  b->Remove();
  GameLogic::OnFrame();
  EXPECT_EQ(EntityIdTable::Get(gone), nullptr) << "swept";
  EXPECT_EQ(Steps(), (std::vector<std::string>{"contact"})) << "the entity still alive hears its contact";
  GameLogic::SetContactCollector(nullptr);
  GameLogic::Shutdown();
  world.Shutdown();
  ComponentKinds::ResetForTest();
  EntitySystem::Shutdown();
  RegisterEngineModule();  // the engine's kinds again, for tests after this one
}
}  // namespace

namespace {
// Finds the one test definition by name.
// The scene's entities are spawned into the main world with the load; unknown definitions fail the
// load and spawn nothing; a reload spawns the scene again in place of the old entities, not beside them.
TEST(GameLogic, TheSceneIsSpawnedOnceEvenAcrossReloads) {
  EntitySystem::Init();
  Rtti::RegisterClass(&LogicEntity::s_class);
  EntityDefEntry entries[2];
  entries[0].classRecord = &LogicEntity::s_class;
  entries[0].nameId = NameTable::Intern(StringView("logic_def"));
  // Every level has its collision entity beside what the scene places.
  entries[1].classRecord = &EngineEntity::s_class;
  entries[1].nameId = NameTable::Intern(StringView("SceneCollisionEntity"));
  EntityDefTable table;
  table.AddDefinitions(entries, 2);
  EntityDefTable* before = EntityDefTable::Get();
  EntityDefTable::Install(&table);
  TempDir dir;
  dir.Put("data/levels/maps/spawn/scene.mxml",
          "<EntityContainer>"
          "<Entity Def=\"logic_def\" Name=\"one\" PosHex=\"0 0 0\" Guid=\"00000000-0000-0000-0000-000000000001\"/>"
          "<Entity Def=\"missing_def\" Name=\"lost\" Guid=\"00000000-0000-0000-0000-000000000002\"/>"
          "<Entity Def=\"logic_def\" Name=\"two\" PosHex=\"0 0 0\" Guid=\"00000000-0000-0000-0000-000000000003\"/>"
          "</EntityContainer>");
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  ASSERT_TRUE(GameLogic::Init());
  ASSERT_NE(GameLogic::MainWorld(), nullptr);
  EntityWorld& world = *GameLogic::MainWorld();
  LevelLoadRequest request;
  request.mapPath = "levels/maps/spawn";
  LogLines log;
  EXPECT_FALSE(GameLogic::LoadLevel(request)) << "an unknown definition fails the load";
  // The level has no stored ground mesh either.
  EXPECT_EQ(log.Errors(), (std::vector<std::string>{"EntityContainer::ReadEntity: Unknown EntityDef: 'missing_def'",
                                                    "Failed to load navmesh."}));
  EXPECT_EQ(GameLogic::SpawnedEntityCount(), 2u);
  EXPECT_EQ(world.Container().LiveCount(), 3u) << "the two and the collision entity";
  GameLogic::ResetLevel(true);
  SweepPendingDeletes();
  request.reload = true;
  LogLines reloadLog;
  GameLogic::LoadLevel(request);
  SweepPendingDeletes();
  EXPECT_EQ(GameLogic::SpawnedEntityCount(), 2u) << "the old entities do not block the new ones";
  EXPECT_EQ(reloadLog.Errors(), (std::vector<std::string>{"EntityContainer::ReadEntity: Unknown EntityDef: 'missing_def'",
                                                          "Failed to load navmesh."}))
      << "only the unknown definition and the ground mesh again";
  EXPECT_EQ(world.Container().LiveCount(), 3u);
  GameLogic::ResetLevel(false);
  SweepPendingDeletes();
  EXPECT_EQ(world.Container().LiveCount(), 0u);
  GameLogic::Shutdown();
  FileSystem::UnmountAll();
  EntityDefTable::Install(before);
  EntitySystem::Shutdown();
  RegisterEngineModule();
}

// A breakable's timed break waits while a cinematic holds the world; afterwards the due entries leave
// the list (a gone entity with them) and a later one waits for its time. The frame's navigation step
// keeps an obstacle waiting while the level has no ground mesh, without an error.
TEST(GameLogic, TimedBreaksWaitForAHoldingCinematicAndObstaclesWaitForAMesh) {
  EntitySystem::Init();
  Rtti::RegisterClass(&LogicEntity::s_class);
  ASSERT_TRUE(GameLogic::Init());
  EntityDef def;
  def.classRecord = &LogicEntity::s_class;
  def.nameId = NameTable::Intern(StringView("logic_def"));
  EntityContainer& container = GameLogic::MainWorld()->Container();
  EngineEntity* early = container.CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                               Transform::Identity(), 0, nullptr, false);
  EngineEntity* gone = container.CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(),
                                              0, nullptr, false);
  const f64 now = g_FrameTimer.gameTime;
  Vector<BreakableManager::TimedBreak>& breaks = BreakableManager::Get()->TimedBreaks();
  breaks.PushBack({early->Handle(), now});
  breaks.PushBack({gone->Handle(), now + 1e9});
  breaks.PushBack({early->Handle(), now + 1e9});
  gone->Remove();
  SweepPendingDeletes();
  CinematicManager::Get()->SetHoldsWorld(true);
  NavigationSystem& navigation = *NavigationSystem::Get();
  navigation.QueueObstacle(500);
  GameLogic::SetLevelActive(true);

  LogLines log;
  GameLogic::Update(0.016f);
  EXPECT_EQ(breaks.Size(), 3u) << "held by the cinematic";
  CinematicManager::Get()->SetHoldsWorld(false);
  GameLogic::Update(0.016f);
  ASSERT_EQ(breaks.Size(), 1u) << "the due break and the gone entity's went";
  EXPECT_EQ(breaks[0].dueSeconds, now + 1e9);
  EXPECT_FALSE(log.Has("UpdateTileCache: Couldn't process awaiting obstacles.", LOG_ERROR));
  EXPECT_EQ(navigation.AwaitingObstacleCount(), 1u) << "no ground mesh yet: the obstacle waits for one";

  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  EntitySystem::Shutdown();
  RegisterEngineModule();
}

namespace gamelogic_navtest {
f32 s_heights[17 * 17];
bool s_haveField = false;
bool HeightField(HeightFieldTerrain* out) {
  if (!s_haveField) return false;
  *out = HeightFieldTerrain{1, 1, 2.0f, -1.0f, 3.0f, s_heights};
  return true;
}
bool Extent(LandscapeExtent* out) {
  *out = LandscapeExtent{1, 1, 2.0f, -1.0f, 3.0f};
  return true;
}
}  // namespace gamelogic_navtest

// The world's start-up gives the gates and the ground navigation mesh their services: a gate that
// changes waits to be added again with its current boxes, and the mesh reads the landscape's height
// field and load state through the level it is built for. Shutdown takes both out.
TEST(GameLogic, GatesAndTheLandscapeReachTheGroundNavigationMesh) {
  EntitySystem::Init();
  ASSERT_TRUE(GameLogic::Init());
  GateServices* gates = GateServices::Get();
  ASSERT_NE(gates, nullptr);
  EXPECT_EQ(gates->PlayerEntity(0), nullptr) << "nobody controls slot 0";
  EXPECT_EQ(gates->PlayerEntity(40), nullptr) << "past the slots";
  NavigationSystem& navigation = *NavigationSystem::Get();
  GateEntity gate;
  gates->RefreshObstacles(gate);
  gates->RefreshObstacles(gate);
  ASSERT_EQ(navigation.AwaitingObstacleCount(), 1u);
  EXPECT_EQ(navigation.AwaitingObstacles()[0], gate.Handle());

  ASSERT_NE(NavLandscapeServices::Get(), nullptr);
  NavLevelSource* level = navigation.LevelSource();
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Terrain(), nullptr) << "no landscape query";
  EXPECT_FALSE(level->LandscapeLoaded());
  LandscapeQueries::heightField = &gamelogic_navtest::HeightField;
  LandscapeQueries::extent = &gamelogic_navtest::Extent;
  EXPECT_EQ(level->Terrain(), nullptr) << "the query answers no field";
  gamelogic_navtest::s_haveField = true;
  const NavTerrain* terrain = level->Terrain();
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(terrain->sectorsX, 1);
  EXPECT_EQ(terrain->sectorsZ, 1);
  EXPECT_EQ(terrain->spacing, 2.0f);
  EXPECT_EQ(terrain->maxHeight, 3.0f);
  EXPECT_EQ(terrain->heights, gamelogic_navtest::s_heights);
  EXPECT_TRUE(level->LandscapeLoaded());
  LandscapeQueries::heightField = nullptr;
  LandscapeQueries::extent = nullptr;
  gamelogic_navtest::s_haveField = false;

  GameLogic::Shutdown();
  EXPECT_EQ(GateServices::Get(), nullptr);
  EXPECT_EQ(NavLandscapeServices::Get(), nullptr);
  EntitySystem::Shutdown();
  RegisterEngineModule();
}

// Deferred releases wait for their frame, each list in the order it was given; a reset releases what
// still waits, and so does a release asked for while the systems do not exist.
TEST(GameLogic, DeferredReleasesWaitForTheirFrameAndAResetLosesNothing) {
  static std::vector<std::string> released;
  released.clear();
  const auto release = [](void* object) { released.push_back(static_cast<const char*>(object)); };
  char render1[] = "render1", render2[] = "render2", asset1[] = "asset1", late[] = "late", outside[] = "outside";
  EntitySystem::Init();
  ASSERT_TRUE(GameLogic::Init());
  GameLogic::DeferRelease(GameLogic::DEFERRED_RELEASE_ASSET, asset1, release, 10);
  GameLogic::DeferRelease(GameLogic::DEFERRED_RELEASE_RENDER, render2, release, 11);
  GameLogic::DeferRelease(GameLogic::DEFERRED_RELEASE_RENDER, render1, release, 10);
  GameLogic::DeferRelease(GameLogic::DEFERRED_RELEASE_RENDER, late, release, 50);
  GameLogic::RunDeferredReleases(9);
  EXPECT_TRUE(released.empty());
  GameLogic::RunDeferredReleases(11);
  EXPECT_EQ(released, (std::vector<std::string>{"render2", "render1", "asset1"}));
  EXPECT_EQ(GameLogic::DeferredReleaseCount(GameLogic::DEFERRED_RELEASE_RENDER), 1u);
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(released.back(), "late") << "released by the reset";
  EXPECT_EQ(GameLogic::DeferredReleaseCount(GameLogic::DEFERRED_RELEASE_RENDER), 0u);
  GameLogic::Shutdown();
  GameLogic::DeferRelease(GameLogic::DEFERRED_RELEASE_ASSET, outside, release, 100);
  EXPECT_EQ(released.back(), "outside") << "no systems: released at once";
  EntitySystem::Shutdown();
  RegisterEngineModule();
}
}  // namespace
namespace gamelogic_reset_test {
// An open level: no bound, nothing in the way, one flood source.
struct OpenSky final : NavMeshLevel {
  bool Bound(Aabb&) override { return false; }
  bool Excluded(const Aabb&) override { return false; }
  bool Door(const Aabb&) override { return false; }
  void HelperPaths(Vector<Vector<Vec3>>&) override {}
  void FloodSources(Vector<Vec3>& out) override { out.PushBack(Vec3(0, 0, 0)); }
};
}  // namespace gamelogic_reset_test

// A level's end runs the main world's clear hooks: its 3D mesh is emptied for the next level.
TEST(GameLogic, ALevelsEndEmptiesTheMainWorldsFlyingMesh) {
  EntitySystem::Init();
  RegisterNavMesh3d();
  ASSERT_TRUE(GameLogic::Init());
  NavMesh3d* mesh = NavMesh3d::Of(GameLogic::MainWorld());
  ASSERT_NE(mesh, nullptr);
  gamelogic_reset_test::OpenSky level;
  mesh->SetLevel(&level);
  ASSERT_TRUE(mesh->GenerateBlocking(96.0f, false, nullptr));
  ASSERT_TRUE(mesh->IsReady());
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_FALSE(mesh->IsReady());
  EXPECT_TRUE(mesh->Sectors().Empty());
  mesh->SetLevel(nullptr);
  GameLogic::Shutdown();
  EntitySystem::Shutdown();
  RegisterEngineModule();
}
// The start-up reaches the projectiles' presentation: its services, the projectiles' event hooks and
// the client handlers of messages 180 to 183 come with the game logic and go with its shutdown.
bool Handled(u8 id) {
  BitStream m;
  m.WriteU8(id);
  m.WriteU16(0xFFFF);  // a def index no table holds: read and refused, or dropped unread
  m.Write64(0);
  return GameMessages::CL_OnMsg(m);
}

TEST(ProjectilePresentation, TheGameLogicInstallsAndRemovesTheEventsAndTheirMessages) {
  HitPresentationServices& before = HitPresentationServices::Get();
  EntitySystem::Init();
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_NE(&HitPresentationServices::Get(), &before) << "the running game's presentation";
  EXPECT_NE(ProjectileEvents().presentHit, nullptr);
  EXPECT_NE(ProjectileEvents().presentBlast, nullptr);
  EXPECT_NE(ProjectileEvents().stickOnHit, nullptr);
  EXPECT_TRUE(NearEffectThrottle::Exists()) << "where the recent blast lights are kept";
  for (u8 id : {HitEventMessage::kId, ImpactEventMessage::kId, StuckProjectileMessage::kId, DeploySoundMessage::kId})
    EXPECT_TRUE(Handled(id)) << int(id);
  GameLogic::Shutdown();
  EntitySystem::Shutdown();
  RegisterEngineModule();
  EXPECT_EQ(&HitPresentationServices::Get(), &before);
  EXPECT_EQ(ProjectileEvents().presentHit, nullptr);
  EXPECT_FALSE(NearEffectThrottle::Exists());
  for (u8 id : {HitEventMessage::kId, ImpactEventMessage::kId, StuckProjectileMessage::kId, DeploySoundMessage::kId})
    EXPECT_FALSE(Handled(id)) << int(id);
}

}  // namespace Game_App_GameLogic_test
