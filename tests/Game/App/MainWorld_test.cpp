// The main entity world of the game logic: built at start-up on its scene with the game's systems,
// filled by a level's scene file, emptied when the level stops, gone at shutdown; and the frame calls
// that reach the game module's services.
#include <gtest/gtest.h>

#include <cfloat>
#include <iterator>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/StreamingAtlasStorage.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Skills/MagneticEmitters.h"
#include "Game/Skills/StealthDetection.h"
#include "Game/Skills/PhysicsCarSkillComponent.h"
#include "Game/GameEntity/CinematicCommands.h"
#include "Game/GameEntity/ColorRemapSystem.h"
#include "Game/GameEntity/FadeInEffect.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Entity/AssetLoaderWatcher.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "Game/WorldEntities/WarningVolume.h"
#include "Game/WorldEntities/Services/SceneFadeServices.h"
#include "Core/Console/CVar.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Core/Containers/NameTable.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "LevelTestSupport.h"

namespace Game_App_MainWorld_test {
namespace {
class MainWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    CoreStartup();
    EntitySystem::Init();
    // The repository's demo data, as the program runs over it.
    ASSERT_TRUE(FileSystem::Mount(StringView(DURN_DATA_DIR)));
    ASSERT_TRUE(ScriptSystem::Create());
    m_scenesBefore = Scene::LiveSceneCount();
    ASSERT_TRUE(GameLogic::Init());
  }
  void TearDown() override {
    GameLogic::Shutdown();
    ScriptSystem::Shutdown();
    FileSystem::UnmountAll();
    ResetAllEntities();
    EntitySystem::Shutdown();
  }
  static LevelLoadRequest MainMenu() {
    LevelLoadRequest request;
    request.mapPath = "levels/maps/mainmenu";
    return request;
  }
  u32 m_scenesBefore = 0;
};

TEST_F(MainWorld, StartUpBuildsTheWorldOnItsSceneWithTheGameSystems) {
  EntityWorld* world = GameLogic::MainWorld();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->GetState(), EntityWorld::STATE_RUNNING);
  ASSERT_EQ(EntityWorld::All().Size(), 1u);
  EXPECT_EQ(EntityWorld::All()[0], world);
  ASSERT_NE(GameLogic::MainScene(), nullptr);
  EXPECT_EQ(world->GetScene(), GameLogic::MainScene());
  EXPECT_EQ(Scene::LiveSceneCount(), m_scenesBefore + 1);
  // One storage per kind, the game's kinds among them.
  EXPECT_EQ(world->Storages().all.Size(), ComponentKinds::Count());
  ASSERT_NE(AutoSuicideComponent::s_typeId, ComponentKind::kUnregistered);
  EXPECT_NE(world->Storage(AutoSuicideComponent::s_typeId), nullptr);
  // The content module's systems (the colour remaps and the cinematic player before the physics
  // corrections), the navigation mesh of a game world and its route manager, then the game's own in
  // their fixed order.
  const ClassDescriptor* const order[] = {
      &ColorRemapSystem::s_class, &CinematicSystem::s_class, &ClientPhysicsCorrectionSystem::s_class,
      &EntityPhysicsPrePostUpdateSystem::s_class,
      &NavMesh3d::s_class,        &Nav3dManager::s_class,
      &FadeInEffectSystem::s_class,            &AutoSuicideSystem::s_class,   &CarUpdateSystem::s_class,
      &WarningVolumeSystem::s_class,           &PhysicsCarSkillSystem::s_class, &DvCharacterUpdateSystem::s_class, &UsableObjectsSystem::s_class,
      &MagneticEntitySystem::s_class, &ElectricPoleSystem::s_class, &StealthDetectionSystem::s_class};
  ASSERT_EQ(world->Systems().Size(), std::size(order));
  for (u32 i = 0; i < std::size(order); ++i)
    EXPECT_EQ(world->Systems()[i]->GetClass(), order[i]) << i << ": " << world->Systems()[i]->GetClass()->Name();
  // Stage 0 phase 1: the timed suicides and the fades, then the rest (the physics skills, the magnets,
  // the electric poles and the stealth detectors last).
  EXPECT_EQ(world->StageList(EntityWorld::STAGE0_PHASE1).Size(), 7u);
  EXPECT_EQ(world->StageList(EntityWorld::STAGE0_PHASE0).Size(), 6u);  // the cinematic player among them
  // Stage 1: the listed entities' pre-physics pass (order 0), the corrections (order 2), the cars
  // (order 10); stage 2: the cars' post-step (order -10) before the listed entities' post-physics pass.
  ASSERT_EQ(world->StageList(EntityWorld::STAGE1).Size(), 3u);
  EXPECT_EQ(world->StageList(EntityWorld::STAGE1)[0]->GetClass(), &EntityPhysicsPrePostUpdateSystem::s_class);
  EXPECT_EQ(world->StageList(EntityWorld::STAGE1)[1]->GetClass(), &ClientPhysicsCorrectionSystem::s_class);
  ASSERT_EQ(world->StageList(EntityWorld::STAGE2).Size(), 2u);
  EXPECT_EQ(world->StageList(EntityWorld::STAGE2)[0]->GetClass(), &CarUpdateSystem::s_class);
  EXPECT_EQ(world->StageList(EntityWorld::STAGE2)[1]->GetClass(), &EntityPhysicsPrePostUpdateSystem::s_class);

  // A UI model view's world gets the same systems without the navigation mesh and its manager.
  {
    GameWorldSetup setup;
    EntityWorld view;
    view.SetKind(EntityWorld::KIND_MODEL_VIEW);
    view.Init(nullptr, &setup);
    ASSERT_EQ(view.Systems().Size(), std::size(order) - 2);
    for (u32 i = 0, k = 0; i < std::size(order); ++i) {
      if (order[i] == &NavMesh3d::s_class || order[i] == &Nav3dManager::s_class) continue;
      EXPECT_EQ(view.Systems()[k++]->GetClass(), order[i]) << i;
    }
    view.Shutdown();
  }

  GameLogic::Shutdown();
  EXPECT_EQ(GameLogic::MainWorld(), nullptr);
  EXPECT_TRUE(EntityWorld::All().Empty());
  EXPECT_EQ(Scene::LiveSceneCount(), m_scenesBefore);
  EXPECT_TRUE(GameLogic::Init()) << "a new start builds a new world";
  EXPECT_EQ(EntityWorld::All().Size(), 1u);
}

// The program's start (the game logic over the repository's data, as the run script starts it) fills
// the slots whose services it owns, and its shutdown empties them again.
TEST_F(MainWorld, TheStartInstallsTheHooksItsServicesAnswer) {
  const GameplayHooks& hooks = Gameplay();
  const struct {
    const char* name;
    bool installed;
  } slots[] = {
      {"Gameplay().localPlayerSlot", hooks.localPlayerSlot != nullptr},
      {"Gameplay().playerEntity", hooks.playerEntity != nullptr},
      {"Gameplay().lineOfSight", hooks.lineOfSight != nullptr},
      {"Gameplay().rulesExist", hooks.rulesExist != nullptr},
      {"Gameplay().dedicatedServer", hooks.dedicatedServer != nullptr},
      {"Gameplay().entityDefExists", hooks.entityDefExists != nullptr},
      {"Gameplay().postEntityUsed", hooks.postEntityUsed != nullptr},
      {"Gameplay().controllingPlayer", hooks.controllingPlayer != nullptr},
      {"Gameplay().remoteView", hooks.remoteView != nullptr},
      {"CharacterHooks().spawned", CharacterHooks().spawned != nullptr},
      {"CharacterHooks().carHit", CharacterHooks().carHit != nullptr},
      {"GameEntityServices::nearestViewDistanceSq", GameLogic::GameEntities()->nearestViewDistanceSq != nullptr},
      {"SnapshotStaticObjects", SnapshotStaticObjects::Get() != nullptr},
      {"the relations in the world-state objects",
       SnapshotStaticObjects::Get() &&
           SnapshotStaticObjects::Get()->IdOf(RelationshipTable::Get()) != SnapshotStaticObjects::kNone},
  };
  for (const auto& slot : slots) EXPECT_TRUE(slot.installed) << slot.name;
  // The answers are the running game's.
  EXPECT_FALSE(hooks.dedicatedServer());
  EXPECT_FALSE(hooks.rulesExist()) << "no level, no rules";
  EXPECT_FALSE(hooks.entityDefExists(NameTable::Intern(StringView("no_such_definition"))));
  EXPECT_EQ(GameLogic::GameEntities()->nearestViewDistanceSq(Vec3(0, 0, 0)), FLT_MAX) << "no view has rendered";
  // The controlling player of an entity is the slot that controls it.
  {
    EntityDef def;
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("driven_def"));
    EngineEntity* driven = GameLogic::MainWorld()->Container().CreateEntity(
        &def, BaseEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
    ASSERT_NE(driven, nullptr);
    EXPECT_EQ(hooks.controllingPlayer(driven), -1);
    PlayerControl::SV_SetPlayerControlledEntity(5, driven);
    EXPECT_EQ(hooks.controllingPlayer(driven), 5);
    // An entity that is no car (nor part of one) gives a character no car contact.
    CarHitInfo contact;
    ASSERT_NE(CharacterHooks().carHit, nullptr);
    EXPECT_FALSE(CharacterHooks().carHit(driven, &contact));
    EXPECT_EQ(contact.car, nullptr);
    PlayerControl::SV_SetPlayerControlledEntity(5, nullptr);
    driven->Remove();
    GameLogic::OnFrame();
  }
  // Who is in game is the player records' answer.
  EXPECT_FALSE(GameLogic::IsPlayerInGame(3));
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  EXPECT_TRUE(GameLogic::IsPlayerInGame(3));
  PlayerTable::At(3).bot = true;
  EXPECT_TRUE(PlayerSlots::IsBot(3)) << "and who is a bot";
  PlayerTable::At(3).state = PlayerTable::PLAYER_EMPTY;
  PlayerTable::At(3).bot = false;
  EXPECT_FALSE(PlayerSlots::IsBot(3));

  GameLogic::Shutdown();
  EXPECT_EQ(hooks.lineOfSight, nullptr);
  EXPECT_EQ(hooks.rulesExist, nullptr);
  EXPECT_EQ(hooks.postEntityUsed, nullptr);
  EXPECT_EQ(SnapshotStaticObjects::Get(), nullptr);
}

TEST_F(MainWorld, TheMainMenuSpawnsIntoTheWorldAndLeavesItAtStop) {
  EntityWorld* world = GameLogic::MainWorld();
  ASSERT_NE(world, nullptr);
  LogLines log;
  EXPECT_TRUE(GameLogic::LoadLevel(MainMenu()));
  EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
  const u32 declared = GameLogic::ImmediateEntityCount() + GameLogic::DeferredEntityCount();
  EXPECT_EQ(declared, 3u);
  EXPECT_EQ(GameLogic::SpawnedEntityCount(), declared);
  EXPECT_EQ(world->Container().LiveCount(), declared + 1) << "and the level's collision entity";
  EngineEntity* camera = world->Container().FindFirstByName(StringView("MenuCamera"));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->World(), world);
  const EntityHandle handle = camera->Handle();
  EXPECT_EQ(EntityIdTable::Get(handle), camera);

  // Stopping the level takes its entities out; the world stays for the next level.
  EXPECT_TRUE(GameLogic::ResetLevel(false));
  SweepPendingDeletes();
  EXPECT_EQ(world->Container().LiveCount(), 0u);
  EXPECT_EQ(EntityIdTable::Get(handle), nullptr);
  EXPECT_EQ(GameLogic::MainWorld(), world);
  EXPECT_EQ(world->GetState(), EntityWorld::STATE_RUNNING);
}

// The serial the remote calls put into entity references follows the level that is loading.
TEST_F(MainWorld, EachLoadTakesTheCurrentLevelSerial) {
  GameLogic::LoadLevel(MainMenu());
  const u32 first = GameRpcManager::LevelSerial();
  EXPECT_EQ(first, EntityList::LevelSerial());
  GameLogic::ResetLevel(false);
  GameLogic::LoadLevel(MainMenu());
  EXPECT_NE(GameRpcManager::LevelSerial(), first);
  EXPECT_EQ(GameRpcManager::LevelSerial(), EntityList::LevelSerial());
}

// The start-up installs the entities' scene fade with the renderer's important-group share; the stop
// takes it out.
TEST_F(MainWorld, TheStartInstallsTheScenesFadeOfImportantGroups) {
  GameLogic::LoadLevel(MainMenu());
  SceneFadeServices* fade = SceneFadeServices::Get();
  ASSERT_NE(fade, nullptr);
  CVar* share = CVar::Find("Engine.Scene.ImportantFadeGroupPercentage");
  ASSERT_NE(share, nullptr);
  EXPECT_FLOAT_EQ(fade->ImportantFadeGroupPercentage(), 0.016f);
  ASSERT_TRUE(share->SetFloat(0.032f));
  EXPECT_FLOAT_EQ(fade->ImportantFadeGroupPercentage(), 0.032f) << "the share follows the console";
  share->SetFloat(0.016f);
  GameLogic::Shutdown();
  EXPECT_EQ(SceneFadeServices::Get(), nullptr);
}

// A frame of an active level completes the asset waits, passes view distances down to the children,
// and the application frame's part updates the main scene.
TEST_F(MainWorld, TheFrameReachesTheWatcherTheViewDistancesAndTheScene) {
  ASSERT_TRUE(AssetLoaderWatcher::IsRunning()) << "started with the game logic";
  GameLogic::LoadLevel(MainMenu());
  EntityContainer& c = GameLogic::MainWorld()->Container();
  EngineEntity* parent = c.FindFirstByName(StringView("CarStand1"));
  EngineEntity* child = c.FindFirstByName(StringView("SunLight"));
  ASSERT_TRUE(parent && child);
  ASSERT_TRUE(parent->AttachChild(child));
  parent->SetViewDistance(55.0f);
  ASSERT_EQ(EngineEntity::PendingInheritCount(), 1u);
  i32 id = -1;
  Vector<String> assets;
  Future<i32> wait = AssetLoaderWatcher::Add(assets, 0, 0, &id);
  ASSERT_FALSE(wait.IsReady());

  GameLogic::Update(0.016f);
  EXPECT_FALSE(wait.IsReady()) << "nothing runs before the level is active";
  GameLogic::SetLevelActive(true);
  GameLogic::Update(0.016f);
  EXPECT_EQ(wait.Code(), ErrorCode::OK);
  EXPECT_EQ(EngineEntity::PendingInheritCount(), 0u);

  Scene* scene = GameLogic::MainScene();
  const f64 before = scene->SceneTime();
  g_FrameTimer.frameCounter += 3;
  g_FrameTimer.gameDelta = 0.25f;
  GameLogic::OnFrame();
  EXPECT_EQ(scene->FrameNumber(), g_FrameTimer.frameCounter);
  EXPECT_DOUBLE_EQ(scene->SceneTime() - before, 0.25);
  g_FrameTimer.gameDelta = 0.0f;

  // Shutdown fails the waits still pending.
  Future<i32> late = AssetLoaderWatcher::Add(assets, 0, 0, &id);
  GameLogic::Shutdown();
  EXPECT_EQ(late.Code(), ErrorCode::OPERATION_CANCELLED);
  EXPECT_FALSE(AssetLoaderWatcher::IsRunning());
}
}  // namespace

TEST_F(MainWorld, TheConsoleAsksTheMainSceneForNewLightingAndTheAtlasForAReload) {
  Scene* scene = GameLogic::MainScene();
  ASSERT_NE(scene, nullptr);
  const u32 before = scene->LightingUpdateCounter();
  CmdSystem::ExecuteLine("Engine.UpdateMainSceneLighting");
  CmdSystem::ExecuteLine("Engine.UpdateMainSceneLighting");
  EXPECT_EQ(scene->LightingUpdateCounter(), before + 2);

  StreamingAtlasedAssetStorage& atlas = SceneRendererAtlasStorage();
  bool second = true;
  atlas.TakeReloadRequest(&second);  // whatever an earlier test left
  CmdSystem::ExecuteLine("Engine.ReloadBC3Atlas");
  ASSERT_TRUE(atlas.TakeReloadRequest(&second));
  EXPECT_FALSE(second);
  EXPECT_FALSE(atlas.TakeReloadRequest(&second)) << "a request is taken once";
  // The flag an argument sets stays with the request until the reload takes it.
  CmdSystem::ExecuteLine("Engine.ReloadBC3Atlas now");
  CmdSystem::ExecuteLine("Engine.ReloadBC3Atlas");
  ASSERT_TRUE(atlas.TakeReloadRequest(&second));
  EXPECT_TRUE(second);

  GameLogic::Shutdown();
  CmdSystem::ExecuteLine("Engine.UpdateMainSceneLighting");  // no scene: nothing to reach
  EXPECT_EQ(GameLogic::MainScene(), nullptr);
  ASSERT_TRUE(GameLogic::Init());
}
}  // namespace Game_App_MainWorld_test
