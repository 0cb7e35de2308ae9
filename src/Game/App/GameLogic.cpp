#include "Game/Entity/FamilyTally.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Entity/SharedEmitterSounds.h"
#include "Game/Entity/LineOfSight.h"
#include "Game/App/UserObjectCalls.h"
#include "Game/App/HangarVisitors.h"
#include "Game/App/BattleBackEndLinks.h"
#include "Game/Gameplay/Modes/CarAllyOutline.h"
#include "Game/App/BreakableServices.h"
#include "Game/App/GameLogic.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/App/CarRemoteCallAnswers.h"
#include "GameShared/GameDataDefs.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
#include "Game/Gameplay/Modes/ModePresentation.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/App/BattleScriptEvents.h"
#include "Game/Gameplay/Modes/CarControlSetup.h"
#include "Game/CarParts/Hooks/CarWorldLinks.h"
#include "Game/CarParts/Hooks/CarCabinPerkAnswers.h"
#include "Game/CarParts/Hooks/CarSoundGroupAnswers.h"
#include "Game/CarParts/Hooks/CarUseAnswers.h"
#include "Game/CarParts/Hooks/CarPartDeathAnswers.h"
#include "Game/CarParts/Hooks/CarSpellAnswers.h"
#include "Game/CarParts/Hooks/PartPerkPresentation.h"
#include "Game/CarParts/Hooks/CarViewAnswers.h"
#include "Game/CarParts/Hooks/CarPerkNumbers.h"
#include "Game/CarParts/Hooks/ItemTags.h"
#include "Game/App/BehaviorEditorWindow.h"
#include "Game/App/CarPhysicsSettingsWindow.h"
#include "Game/App/GameEventHeatmaps.h"
#include "Game/Gameplay/Modes/BotAppearance.h"
#include "Game/Gameplay/Rules/QuestObserver.h"
#include "Game/Gameplay/Rules/DepartedPlayers.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Modes/SpawnSpotServices.h"
#include "Game/Gameplay/Modes/MobFightAreaLink.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Containers/HashMap.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/GameIdentity.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Core/Memory/RecyclingAllocator.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Durnvale/EntitiesSquadBehaviorNodes.h"
#include "Game/App/BattleCommands.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Control/CombinedSounds.h"
#include "Game/Control/DualsenseFeedback.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Control/GamepadRumbleEvents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Control/ScriptFadeLogic.h"
#include "Game/Gameplay/Modes/HudColors.h"
#include "Game/App/GameplayDefs.h"
#include "Game/Gameplay/Modes/AutomationCalls.h"
#include "Game/Gameplay/Modes/CharacterMsgCalls.h"
#include "Game/Gameplay/Modes/HudStateCalls.h"
#include "Game/Gameplay/Modes/StripeCalls.h"
#include "Game/Gameplay/Modes/MarkerCalls.h"
#include "Game/Gameplay/Rules/SkillTrackCalls.h"
#include "Game/Control/CarControlFrame.h"
#include "Game/Control/ControlContext.h"
#include "Game/Editor/Designs/PlayerNetStats.h"
#include "Game/Control/ClientCameras.h"
#include "Game/Control/InputCommands.h"
#include "Game/Control/CarController.h"
#include "Game/Durnvale/Character/CharacterInputCommands.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Network/UiGameRpc.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/PhysicsQueryDispatcher.h"
#include "Engine/Physics/ContactReports.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/App/CameraFrame.h"
#include "Game/CarParts/Hooks/GamePhysicsCallbacks.h"
#include "Game/Control/CarCamera.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/DecalSplinePlacement.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Engine/Renderer/StreamingAtlasStorage.h"
#include "Engine/Sound/Soundscape.h"
#include "Game/Entity/Animation/EntityAnimationSystem.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/Gameplay/Modes/CharacterSentences.h"
#include "Game/App/EntityDefs.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Modes/LevelClasses.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/App/LevelAssets.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/App/ProjectileStartup.h"
#include "Game/App/WeaponHooks.h"
#include "Game/Projectile/InstantShot.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/SpreadingArea.h"
#include "Game/Gameplay/Script/ScriptSentences.h"
#include "Game/Projectile/StickyBomb.h"
#include "Game/Projectile/Tracer.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/LandMine.h"
#include "Game/Projectile/PhysicMine.h"
#include "Game/Projectile/ProjectileBallistic.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/App/NetworkTraffic.h"
#include "Game/Network/ClientViews.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/App/LevelListeners.h"
#include "Game/App/LocationNotifications.h"
#include "Game/App/LoadingScreen.h"
#include "Game/App/MapLoaderSteps.h"
#include "Game/App/WorldEntityServices.h"
#include "Game/App/WorldSystems.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/BlueprintRequestGate.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/Players/PlayerPhases.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPrecache.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Weapons/WeaponPerkAnswers.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/CarCameraCorrections.h"
#include "Game/Car/LegsAnimationController.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Car/PartsRenderingComponent.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/GameEntity/SplineSoundLinks.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Control/Camera.h"
#include "Game/GameEntity/ContactDetector.h"
#include "Game/GameEntity/Geyser.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/AssetLoaderWatcher.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/EngineKindRecords.h"
#include "Game/Entity/GameModuleStartup.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Modules/ShotTraceFilters.h"
#include "Game/Weapons/WeaponHeat.h"
#include "Game/Weapons/WeaponTally.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/GameEntity/WaterLoadTextureComponent.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Durnvale/Character/ReplicaBodyCorrection.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Engine/Physics/CarPhysicsSettings.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"
#include "Game/GameEntity/CollisionGroups.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/GameEntity/PhysJointEntity.h"
#include "Game/GameEntity/SceneEntitiesLoader.h"
#include "Game/Control/ImpactSoundQueue.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Projectile/ProjectileShell.h"
#include "Game/Projectile/ShotRoom.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/WorldEntities/ViewEffects.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/WorldEntities/AttachedBeam.h"
#include "Game/WorldEntities/EntityMovers.h"
#include "Game/WorldEntities/ImpactDecalScene.h"
#include "Game/WorldEntities/ImpactDecals.h"
#include "Game/WorldEntities/SkidMarks.h"
#include "Game/WorldEntities/NavMeshModifier.h"
#include "Game/WorldEntities/Services/CharacterJumpServices.h"
#include "Game/WorldEntities/Services/MoverServices.h"
#include "Game/WorldEntities/WorldEntityClasses.h"
#include "Game/UI/GameUi.h"
#include "GameShared/DataStorage.h"
#include "Core/Logging/Logger.h"
#include "Core/Utils/Highlights/HighlightsRecorder.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerFeedback.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Modules/MuzzleFlash.h"
#include "Game/Skills/RecentEffects.h"
#include "Game/Modules/CarModules.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/WorldEntities/Services/AttractionBodies.h"
#include "Game/CarParts/Decorations/DecorationServices.h"
#include "Game/App/DecorationServicesSetup.h"
#include "Game/CarParts/Hooks/EditorAnalyticsSetup.h"
#include "Game/CarParts/Hooks/CarPowerItemsSetup.h"
#include "Game/CarParts/Leviathan/LeviathanCore.h"
#include "Game/CarParts/Garage/RankedEventSkins.h"
#include "Game/CarParts/Presets/TyrePresets.h"
#include "Game/Skills/PhysicsCarSkillComponent.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Skills/Rope.h"
#include "Game/Weapons/CabinSaw.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/WorldEntities/WorldEntitySystems.h"
#include "Net/NetLog.h"
#include "GameShared/BackEndServiceClient.h"
#include "GameShared/ServerObject/UserProfileDirectory.h"

// The bot controller's set-up hooks of the rules (CarAiSetup.cpp).
void InstallCarAiRules();
void RemoveCarAiRules();
void InstallHeatServices();
void RemoveHeatServices();

namespace {
struct LogicState {
  // The screen fades scripts start, one record a player.
  ScriptFadeLogic scriptFades;
  GameLogicState state = GAMELOGIC_UNINITIALIZED;
  bool levelActive = false;
  bool levelSettled = false;
  // The settled level's own rigid bodies (its props' with them), and its joints.
  u32 levelBodies = 0;
  u32 levelJoints = 0;
  bool anyLevelStarted = false;
  // The rules whose battle was cleaned up already (their clean-up runs once, whichever end comes).
  const GameplayRules* cleanedRules = nullptr;
  bool defsReloadPending = false;
  u32 deferredEntityState = DEFERRED_IDLE;
  u32 spawned = 0;
  u32 immediateRead = 0;
  u32 deferredRead = 0;
  SceneEntitiesLoader scene;
  GameWorldSetup worldSetup;
  std::unique_ptr<GameEntityServices> gameEntities;  // the main world's
  std::unique_ptr<EntityAnimationSystem> animation;  // the main world's
  std::unique_ptr<ShellPools> shells;                // the main world's pooled cases
  std::unique_ptr<BehaviorTreeScheduler> behaviors;  // the level's behaviour trees, installed while it runs
  Scene* ownedScene = nullptr;            // made by Init when no scene was given
  HitCollisionWorld* hitWorld = nullptr;  // the main world's hit objects, with the physics module
  std::unique_ptr<EntitiesMoversManager> movers;
  // The level's physics world (none when the physics module is not started) and the body maker every
  // BaseEntity builds its bodies through.
  std::unique_ptr<WorldBodyMaker> bodyMaker;
  // The physics world's user record, through which its ray queries find the world.
  PhysicsQueryWorld queries;
  // The main world's impact decals and the scene they are drawn in, made with the world systems.
  SceneDecalServices* decalScene = nullptr;
  ImpactDecalManager* impactDecals = nullptr;
};

// What the level's bodies are made with: the game's start-up values.
constexpr PhysicsWorldDesc kLevelPhysics{1.0f / 30.0f, 9.8f, 0.8f};
constexpr u32 kBodyGroup = 0;
constexpr u32 kBodyLayers = 1;

LogicState& L() {
  static LogicState s;
  return s;
}
// What the level's questions answer (GameSession.h).
GameSessionState& S() { return GameLogic::Session(); }

ContactCollector* s_contacts = nullptr;  // set in place of the game logic's own
std::unique_ptr<ContactCollector> s_ownContacts;

// The world-state objects of the running game (the movers' records), which the snapshots carry.
SnapshotStaticObjects s_staticObjects;

// The movers run on the game clock. A client follows the server's rotation steps; a change is marked
// in the world-state table, which counts it only where the level is replicated from here.
struct GameMoverServices final : MoverServices {
  f64 NowSeconds() override { return g_FrameTimer.gameTime; }
  bool HasAuthority() override { return !S().isClient; }
  void MarkChanged() override {
    if (EntitiesMoversManager* movers = L().movers.get()) s_staticObjects.MarkDirty(movers);
  }
};
GameMoverServices s_moverServices;

// The world's sub-step records in the collector's terms. A body's owner is the entity that made it;
// each body is described once per frame, and the descriptions live until the frame's dispatch has
// read the events that point at them.
class ContactFeed {
 public:
  void Feed(ContactCollector& collector, const PhysicsWorld* world, const SensorContact* sensors, u32 sensorCount,
            const PairContact* pairs, u32 pairCount, const PointContact* points, u32 pointCount, u32 subStep) {
    if (m_points.Capacity() == 0) {
      // Room for a busy battle's contacts from the first step: the lists would otherwise double at
      // each new high all battle long, as wrecks pile up beside the living cars (they still grow past).
      m_overlaps.Reserve(256);
      m_manifolds.Reserve(512);
      m_points.Reserve(2048);
      m_bodyIndex.Reserve(512);
    }
    if (world) KeepRoom(collector, *world);
    m_overlaps.Clear();
    m_manifolds.Clear();
    m_points.Clear();
    for (u32 i = 0; i < sensorCount; ++i) {
      const ReportedObject* a = Describe(sensors[i].a);
      const ReportedObject* b = Describe(sensors[i].b);
      if (a && b) m_overlaps.PushBack(OverlapPairReport{a, b});
    }
    for (u32 i = 0; i < pairCount; ++i) {
      const PairContact& pair = pairs[i];
      const ReportedObject* a = Describe(pair.a);
      const ReportedObject* b = Describe(pair.b);
      if (!a || !b || pair.endPoint > pointCount || pair.firstPoint > pair.endPoint) continue;
      const u32 first = m_points.Size();
      f32 impulse = 0.0f;
      // Passed as the world gives it, out of the second body: the collector moves the point back along
      // it by the distance onto the first body, and each side's normal then points from that side's
      // body towards the other, as the entities' collision handlers read it.
      for (u32 k = pair.firstPoint; k < pair.endPoint; ++k) {
        m_points.PushBack(ContactPointReport{points[k].positionOnB, points[k].normalOnB, points[k].distance});
        impulse += points[k].appliedImpulse;
      }
      // The normal impulse the solver gave the pair, as the change of their approach speed (rotation
      // left out): what a landing body's sound is measured by once it has come to rest.
      const f32 closing = impulse * (InverseMass(pair.a) + InverseMass(pair.b));
      m_manifolds.PushBack(
          ContactManifoldReport{a, b, first, m_points.Size() - first, std::isfinite(closing) ? closing : 0.0f});
    }
    PhysicsStepReport report;
    report.pairs = m_overlaps.Data();
    report.pairCount = m_overlaps.Size();
    report.manifolds = m_manifolds.Data();
    report.manifoldCount = m_manifolds.Size();
    report.points = m_points.Data();
    report.pointCount = m_points.Size();
    report.step = subStep;
    collector.TrackOverlaps(report);
    collector.TrackContacts(report);
  }
  // The world keeps room for twice its most bodies; the descriptions (each body once a frame), the
  // reports and the collector's pairs keep room for what that many bodies touch, so a new high of
  // contacts within it (wrecks piling up) takes no heap block. Past it they grow as before.
  void KeepRoom(ContactCollector& collector, const PhysicsWorld& world) {
    const u32 touching = world.TouchingPairRoom();
    collector.KeepRoomFor(touching, PhysicsWorld::kMaxSubSteps);
    const u32 bodies = world.BodyRoom();
    if (bodies <= m_bodyRoom) return;
    m_bodyIndex.Reserve(bodies);
    m_bodyChunks.reserve((bodies + kBodyChunk - 1) / kBodyChunk);
    while (m_bodyChunks.size() * kBodyChunk < bodies) m_bodyChunks.push_back(std::make_unique<Body[]>(kBodyChunk));
    m_overlaps.Reserve(touching);
    m_manifolds.Reserve(touching);
    m_points.Reserve(touching * kPointsPerManifold);
    m_bodyRoom = bodies;
  }
  // After the dispatch: nothing points at the descriptions any more. Their storage stays for the next
  // frame, so a frame's contacts allocate nothing once the busiest frame has been seen.
  void EndFrame() {
    m_bodyIndex.Clear();
    m_bodyCount = 0;
  }

 private:
  struct Body {
    PhysicsObjectOwner owner;
    ReportedObject object;
  };
  static f32 InverseMass(const RigidObject* body) { return body && body->body ? body->body->getInvMass() : 0.0f; }
  // Null for a body no entity owns.
  const ReportedObject* Describe(const RigidObject* body) {
    if (!body || !body->owner) return nullptr;
    auto [entry, added] = m_bodyIndex.FindOrInsert(body);
    if (added) entry->value = NewBody();
    Body& d = BodyAt(entry->value);
    // Taken afresh: a record freed and made again at the same place may belong to another entity now.
    d.owner.entityHandle = static_cast<const EngineEntity*>(body->owner)->Handle();
    d.object.owner = &d.owner;
    d.object.collisionFlags = body->secondaryFlags;
    d.object.mass = body->GetMass();
    return &d.object;
  }

  // Descriptions are handed out by address while the frame's reports are built, so they live in chunks
  // that never move; the index finds a body's description again within the frame.
  static constexpr u32 kBodyChunk = 64;
  u32 NewBody() {
    const u32 i = m_bodyCount++;
    if (i / kBodyChunk >= m_bodyChunks.size()) m_bodyChunks.push_back(std::make_unique<Body[]>(kBodyChunk));
    BodyAt(i) = Body{};
    return i;
  }
  Body& BodyAt(u32 i) { return m_bodyChunks[i / kBodyChunk][i % kBodyChunk]; }

  // The most points a touching pair's manifold holds.
  static constexpr u32 kPointsPerManifold = 4;
  HashMap<const RigidObject*, u32> m_bodyIndex;
  u32 m_bodyRoom = 0;
  std::vector<std::unique_ptr<Body[]>> m_bodyChunks;
  u32 m_bodyCount = 0;
  Vector<OverlapPairReport> m_overlaps;
  Vector<ContactManifoldReport> m_manifolds;
  Vector<ContactPointReport> m_points;
};
ContactFeed s_contactFeed;

// The collector the frame dispatches: the game logic's own unless one was set in its place.
ContactCollector* ActiveContacts();

// Around each sub-step of the level's world: the movers, the world systems' physics passes (the
// entities listed for them among them), then the cars' and the characters' own steps (their systems
// run them in parallel when there are many), each with the sub-step's length.
struct GamePhysicsListener final : PhysicsStepListener {
  GamePhysicsCallbacks callbacks;
  void OnPreStep(u32 threads, u32 step) override {
    callbacks.PreStep(threads);
    LogicState& s = L();
    if (EntitiesMoversManager* movers = s.movers.get()) movers->OnPhysicsPreStep();
    if (!S().world || !S().physics) return;
    const f32 dt = S().physics->FixedStep();
    if (PhysicsCarSkillSystem* skills = PhysicsCarSkillSystem::Of(S().world)) skills->PhysicsUpdate(dt);
    // The world's pre-step listeners: the entities listed for work around the step among them.
    S().world->RunPrePhysics(dt, step, threads);
    if (CarUpdateSystem* cars = S().world->FindSystem<CarUpdateSystem>()) cars->PreStep(dt);
    if (DvCharacterUpdateSystem* characters = DvCharacterUpdateSystem::Of(S().world)) characters->PreStep(dt);
  }
  // Debris and shells do not answer vehicles in the world's own response: they are pushed here.
  void OnPostStep(u32 step) override {
    // The pickups the pair filter found on the workers, now that the collision phase is over.
    callbacks.ApplyPendingPairs();
    // The car camera's fixed-step history comes first, as the camera reads this step's motion.
    if (CarCamera* camera = CameraFrame::GetCarCamera()) camera->FixedStepUpdate();
    LogicState& s = L();
    if (S().world && S().physics) {
      const f32 dt = S().physics->FixedStep();
      if (CarUpdateSystem* cars = S().world->FindSystem<CarUpdateSystem>()) cars->PostStep(dt);
      S().world->RunPostPhysics(dt, step, 0);
      if (DvCharacterUpdateSystem* characters = DvCharacterUpdateSystem::Of(S().world)) characters->PostStep(dt);
    }
    if (s.gameEntities)
      s.gameEntities->fades.ResolveDebrisContacts(S().world, s.gameEntities->impactSounds, s.gameEntities->materials);
  }
  bool FilterPair(RigidObject* a, RigidObject* b) override { return callbacks.FilterPair(a, b, -1); }
  bool FilterQueryContact(RigidObject* a, RigidObject* b, u32 threadIndex) override {
    return callbacks.FilterPair(a, b, static_cast<i32>(threadIndex));
  }
  void OnContacts(const SensorContact* sensors, u32 sensorCount, const PairContact* pairs, u32 pairCount,
                  const PointContact* points, u32 pointCount, u32 subStep) override {
    if (ContactCollector* contacts = ActiveContacts())
      s_contactFeed.Feed(*contacts, S().physics, sensors, sensorCount, pairs, pairCount, points, pointCount, subStep);
  }
};
GamePhysicsListener s_physicsListener;

// Simulated entities take their bodies' frames; kinematic ones are driven by their own frames instead.
void FollowSimulatedBodies(PhysicsWorld& physics) {
  for (u32 slot = 0; slot < physics.SlotCount(); ++slot) {
    RigidObject* body = physics.SlotObject(slot);
    if (!body->owner || (body->flags & (kObjectKinematic | kObjectDestroyed))) continue;
    auto* entity = static_cast<EngineEntity*>(body->owner);
    if (!entity->HasComponent(RigidObjectComponent::s_typeId) || entity->GetRigidObject()->mainBody != body) continue;
    // A soft body hands over its particles; the entity itself stays where it is.
    if (entity->IsA(SoftBodyEntity::s_class))
      entity->SyncFromPhysics(body);
    else
      SyncEntityFromBody(entity);
  }
}

// After every step of the level's world (the frame's physics job): the entities stand where their
// bodies went.
struct SimulatedBodyFollower final : PhysicsInterpolationListener {
  void OnInterpolate(f32) override {
    if (PhysicsWorld* physics = S().physics) FollowSimulatedBodies(*physics);
  }
};
SimulatedBodyFollower s_bodyFollower;

// A new manager, published to the level scripts (withdrawn by the old one's destruction first).
void CreateMovers(LogicState& s) {
  s_staticObjects.Unregister(s.movers.get());
  s.movers.reset();
  s.movers = std::make_unique<EntitiesMoversManager>(S().world, &s_moverServices);
  s_staticObjects.Register(s.movers.get());  // the id the old manager had
  if (ScriptSystem::Get()) s.movers->Publish();
}

ContactCollector* ActiveContacts() { return s_contacts ? s_contacts : s_ownContacts.get(); }

constexpr const char* kStateNames[] = {"UNINITIALIZED", "NOMAP", "LOAD", "ACTIVE", "RESET"};

GameLogic::FrameTrace s_frameTrace = nullptr;
void Trace(const char* step) {
  if (s_frameTrace) s_frameTrace(step);
}

// The level's props are placed as their models arrive, in the physics contexts of the level.
void StreamLevelProps(LogicState& s) {
  if (S().mainScene) S().mainScene->Props().Stream(S().physics, &s.queries);
}

// Humans who hold their slot (reserved or in game) keep it reserved for the next level without their
// car; every other record (bots, empty records, players who left) is cleared by the player manager.
void ResetPlayerRecords() {
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    CORE_CHECK(r.state <= PlayerTable::PLAYER_LEFT);
    if (!r.bot && (r.state == PlayerTable::PLAYER_RESERVED || r.state == PlayerTable::PLAYER_ACTIVE)) {
      r.carDesign = 0;
      r.state = PlayerTable::PLAYER_RESERVED;
      r.entity = kNoEntityHandle;
      r.levelValues[0] = r.levelValues[1] = 0;
    } else {
      PlayerManager::ClearPlayer(slot);
    }
  }
}

// Every scene entity spawned and the props streamed: the level has settled (once).
// Once the level's entities are all there: linked spline sounds without a cue take their first machine's.
void OnLevelSettled(LogicState& s) {
  if (S().physics) {
    s.levelBodies = S().physics->Bodies();
    s.levelJoints = S().physics->Joints();
  }
  if (S().world && S().world->HasContainer()) SplineSoundLinks::InitCueNames(S().world->Container());
}

void SettleWhenDone(LogicState& s) {
  const bool spawned = s.deferredEntityState == DEFERRED_IDLE || s.deferredEntityState == DEFERRED_ALL_SPAWNED;
  if (!spawned || (S().mainScene && !S().mainScene->Props().StreamingComplete())) return;
  s.levelSettled = true;
  if (S().mainScene) S().mainScene->CountSettledLevel();
  OnLevelSettled(s);
}

// The room the battle's bodies need, from the bounds the data gives: the settled level's, one car for
// every player slot (a car is one body), and the drones the launchers alive bound (counted as cars
// spawn; KeepLaunchedEntityRoom makes the shots' and drones' lists and physics records then). A shell
// makes a body only when it can be shot down, which is rare enough to be left to the world's own
// doubling. A spawn that raises the bound has the room made by the next step, not when a drone first
// passes it mid-battle. Wrecks and parts past it still grow the room as before. The joints likewise:
// the level's, and a drone's flight motor for each drone (its only joint).
void KeepRoomForTheBattle(LogicState& s) {
  if (!s.levelSettled || !S().physics) return;
  const u32 drones = shotroom::CountedDrones();
  S().physics->ExpectBodies(s.levelBodies + PlayerTable::kSlots + drones);
  S().physics->ExpectJoints(s.levelJoints + drones);
}

void RunStage(u32 list, f32 dt) {
  for (EntityWorld* w : EntityWorld::All()) w->RunStage(list, dt);
}

// Creates the scene's immediate entities into the main world; without a world they stay uncreated.
void SpawnImmediate(SceneEntitiesLoader& scene) {
  EntityWorld* world = S().world;
  for (const SceneEntityEntry& e : scene.ImmediateEntries()) {
    if (!e.def || !world || !world->HasContainer()) continue;
    if (SpawnSceneEntity(world->Container(), e)) ++L().spawned;
  }
  scene.FinishImmediate();
}

void ReadLevelFile(LevelContentHash& hash, const char* name) {
  const FilePath path = FilePath::Join(S().currentRequest.mapPath.View(), name);
  u8* data = nullptr;
  u64 size = 0;
  if (FileSystem::ReadWholeFile(path.View(), &data, &size) && size <= 0xFFFFFFFFu)
    hash.Update(data, static_cast<u32>(size));
  else
    hash.Update(nullptr, 0);
  if (data) GlobalHeap::Free(data);
}
}  // namespace

u32 GameLogic::ComputeLevelContentHash(const u32* landscapeStamp) {
  LevelContentHash hash;
  bool fed = false;
  if (landscapeStamp) {
    const u8 b[4] = {u8(*landscapeStamp), u8(*landscapeStamp >> 8), u8(*landscapeStamp >> 16),
                     u8(*landscapeStamp >> 24)};
    hash.Update(b, 4);
    fed = true;
  }
  if (!S().currentRequest.mapPath.Empty()) {
    for (const char* name : {"scene.mxml", "scene_generated.mxml", "props.mxml", "props_generated.mxml"})
      ReadLevelFile(hash, name);
    fed = true;
  }
  return fed ? hash.Final() : 0;
}

// ---- module ----

namespace {
// The game module's console commands that reach this layer's objects: the map bounds and the
// auto-remove list of the entity's own world.
void InstallConsoleHooks() {
  GameModuleConsoleHooks hooks;
  FillMapBoundConsoleHooks(hooks);
  // cam_copy: the main view's current camera over the level as it was started (the world is y-up).
  hooks.activeCamera = [](GameModuleConsoleHooks::CameraView& v) {
    const Camera* camera = CurrentCamera();
    if (!camera || !GameLogic::IsInitialised()) return false;
    const LevelLoadRequest& level = GameLogic::CurrentRequest();
    v.map = level.mapPath.c_str();
    v.envSettingPreset = level.envSettingPreset;
    v.festivalMask = 0;
    for (const u32 festival : level.festivals)
      if (festival < 32) v.festivalMask |= 1u << festival;
    const Vec3 d = camera->target - camera->position;
    const Vec3 dir = d.LengthSq() > 1e-12f ? d.Normalized() : Vec3();
    const auto put = [](f32* out, const Vec3& from) {
      out[0] = from.x;
      out[1] = from.y;
      out[2] = from.z;
    };
    put(v.pos, camera->position);
    put(v.dir, dir);
    put(v.up, camera->up);
    put(v.worldUp, Vec3(0.0f, 1.0f, 0.0f));
    return true;
  };
  hooks.completeCamFly = [](CmdCompletionRequest& request) {
    BattleCommands::CompleteLevelPresets(request, MapEnvSettingDefs());
  };
  hooks.clearSkidmarks = [] {
    if (SkidMarks* marks = GameLogic::SkidMarkStore()) marks->Clear();
  };
  hooks.setSkidmarkDrawDistance = [](f32) {
    if (SkidMarks* marks = GameLogic::SkidMarkStore()) marks->OnQualityChanged(car_skidmarks.Int());
  };
  hooks.hudColorsChanged = &HudColors::OnVariableChanged;
  hooks.clearImpactDecals = [] {
    if (ImpactDecalManager* decals = GameLogic::ImpactDecals()) decals->Clear();
  };
  hooks.fadeRemoveEntity = [](u32 handle, i32 fade) {
    EngineEntity* e = EntityIdTable::Get(handle);
    GameEntityServices* services = e && e->IsA(BaseEntity::s_class) ? FindGameEntityServices(e->World()) : nullptr;
    if (!services) return false;
    services->fades.Add(e, static_cast<u32>(fade), -1.0f, -1.0f);
    return true;
  };
  SetGameModuleConsoleHooks(hooks);
}

// Jump pads throw characters on foot through the characters' own replicated jump.
class CharacterJumps final : public CharacterJumpServices {
 public:
  bool Jump(EngineEntity* entity, const Vec3& velocity) override {
    DvCharacter* character = AsCharacter(entity);
    if (!character || !character->Controller()) return false;
    character->InvokeJump(velocity);
    return true;
  }
};
CharacterJumps s_characterJumps;

// The level's scripts hear of every character spawned where the game decides (not on a client).
void InstallCharacterHooks() {
  CharacterJumpServices::Install(&s_characterJumps);
  CharacterHooks().spawned = [](EngineEntity* character) {
    GameEvents* events = GameEvents::Get();
    ScriptSystem* scripts = ScriptSystem::Get();
    if (!events || !scripts || EngineFlags::IsBattleClient()) return;
    const ScriptTable params = ScriptTable::CreateTable(scripts->State());
    params.SetNumber("id", static_cast<double>(character->Handle()));
    events->QueueEvent("SV_OnDvCharacterSpawned", params);
  };
  // ---- characters on foot: the car side of a contact (the characters' block) ----
  // A car (or a part of one) that touches a character pushes it, and hurts it when it comes fast.
  CharacterHooks().carHit = [](EngineEntity* other, CarHitInfo* out) {
    Car* car = GetOwnerCar(other);
    if (!car || car->IsRemoved()) return false;
    out->car = car;
    out->velocity = car->GetLinearVelocity();
    out->forward = car->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
    out->mass = car->GetMass();
    out->body = car->Vehicle() ? car->Vehicle()->body : nullptr;
    return true;
  };
  // ---- end of the characters' block ----
}

// The local player as the game logic knows it, and each slot's entity as the player records hold it.
i32 LocalSlotHook() { return GameLogic::LocalPlayerSlot(); }
// A slot of the player table that someone holds, and its relationship group (-1 outside the table).
bool PlayerInUseHook(i32 slot) {
  return slot >= 0 && slot < static_cast<i32>(PlayerTable::kSlots) &&
         PlayerTable::At(static_cast<u32>(slot)).state != PlayerTable::PLAYER_EMPTY;
}
i32 PlayerGroupHook(i32 slot) {
  return slot >= 0 && slot < static_cast<i32>(PlayerTable::kSlots)
             ? PlayerTable::At(static_cast<u32>(slot)).relationshipGroup
             : -1;
}
EngineEntity* PlayerEntityHook(i32 slot) {
  return slot >= 0 && slot < static_cast<i32>(PlayerControl::kSlots)
             ? PlayerControl::GetPlayerEntity(static_cast<u32>(slot))
             : nullptr;
}
// What an observer sees: the visibility cache of its world, with answers up to half a second old.
constexpr f32 kSightAnswerAge = 0.5f;
u32 LineOfSightHook(const EngineEntity* observer, const EngineEntity* target) {
  GameEntityServices* services = observer ? FindGameEntityServices(observer->World()) : nullptr;
  if (!services) return kLineOfSightNoCache;
  if (!target) return VisibilityBlocked;
  return services->visibility.CheckVisible(observer->Handle(), target->Handle(), kSightAnswerAge,
                                           g_FrameTimer.gameTime);
}
// The main scene's views that rendered this frame, measured from their cameras.
f32 NearestMainViewDistanceSq(const Vec3& position) {
  Scene* scene = S().mainScene;
  return scene ? scene->GetMinDistanceSqToActiveViews(position) : std::numeric_limits<f32>::infinity();
}

// An invulnerability aura frees its car: every rope of the car's world that holds it lets go (from the
// last, as a released rope leaves the list).
void ReleaseRopesHoldingCar(Car& car) {
  const EntityWorld* world = car.World();
  for (u32 i = Rope::Count(world); i-- > 0;) {
    Rope* rope = Rope::At(world, static_cast<i32>(i));
    if (rope && !rope->IsRemoved() && rope->IsAttachedTo(car)) Rope::Release(*rope, false, false);
  }
}

// The car think's sound classes: the squared distance from the listener, measured in the sound
// world's scale and brought back (without a sound system every car counts as heard; it plays nothing).
f32 CarListenerDistanceSq(const Vec3& position) {
  const SoundSystem* sound = SoundSystem::Get();
  if (!sound) return 0.0f;
  const f32 k = Sound_HackDistanceScale.Float() > 0.0f ? Sound_HackDistanceScale.Float() : 1.0f;
  const Vec3 d = position * k - sound->ListenerPosition();
  return Dot(d, d) / (k * k);
}

// What the entity core asks of the running game that this module answers: the rules' existence, the
// program's kind, the definitions, the use of an object posted to the level's scripts.
bool RulesExistHook() { return CurrentGameplayRules() != nullptr; }
bool DedicatedServerHook() { return CurrentProgramKind() == PROGRAM_KIND_DEDICATED_SERVER; }
bool GameEntitiesActiveHook() { return GameLogic::GameEntitiesActive(); }
bool EntityDefExistsHook(u32 defName) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs && defs->Find(defName) != nullptr;
}
void PostEntityUsedHook(EntityHandle object, EntityHandle user, i32 playerSlot) {
  GameEvents* events = GameEvents::Get();
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!events || !scripts) return;
  const ScriptTable params = ScriptTable::CreateTable(scripts->State());
  params.SetNumber("objectId", static_cast<double>(object));
  params.SetNumber("userId", static_cast<double>(user));
  params.SetNumber("playerIdx", static_cast<double>(playerSlot));
  events->QueueEvent("SV_OnEntityUsed", params);
}

// The slot whose player controls the entity, -1 for none.
i32 ControllingPlayerHook(const EngineEntity* entity) {
  if (!entity) return -1;
  for (u32 slot = 0; slot < PlayerControl::kSlots; ++slot)
    if (PlayerControl::GetPlayerEntity(slot) == entity) return static_cast<i32>(slot);
  return -1;
}

// The player records say who is in game (active or gone during the battle) and who is a bot.
bool PlayerInGameHook(u32 slot) {
  if (slot >= PlayerTable::kSlots) return false;
  const u32 state = PlayerTable::At(slot).state;
  return state == PlayerTable::PLAYER_ACTIVE || state == PlayerTable::PLAYER_LEFT;
}
bool PlayerIsBotHook(i32 slot) {
  if (slot < 0 || slot >= static_cast<i32>(PlayerTable::kSlots)) return false;
  const PlayerTable::Record& r = PlayerTable::At(static_cast<u32>(slot));
  return r.bot && r.state != PlayerTable::PLAYER_EMPTY;
}

// The spook's view: the current camera's frustum, and a clear line from that camera to the spook's
// world centre (query 14, the spook left out).
bool SpookHasViewHook() { return CurrentCamera() != nullptr; }
void SpookWorldBox(const EngineEntity& e, Vec3& lo, Vec3& hi) {
  const Transform& t = e.GetTransform();
  for (u32 corner = 0; corner < 8; ++corner) {
    const Vec3 local((corner & 1) ? e.m_localBoundsMax.x : e.m_localBoundsMin.x,
                     (corner & 2) ? e.m_localBoundsMax.y : e.m_localBoundsMin.y,
                     (corner & 4) ? e.m_localBoundsMax.z : e.m_localBoundsMin.z);
    const Vec3 p = t.TransformPoint(local);
    lo = corner == 0 ? p : Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = corner == 0 ? p : Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
}
bool SpookInViewHook(const EngineEntity& spook) {
  const Camera* camera = CurrentCamera();
  if (!camera) return false;
  Vec3 lo, hi;
  SpookWorldBox(spook, lo, hi);
  return BoxInCameraView(*camera, lo, hi);
}
class SkipOneFilter final : public TraceFilter {
 public:
  explicit SkipOneFilter(const EngineEntity& skip) : m_skip(&skip) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    return (resolved ? resolved : owner) == m_skip;
  }

 private:
  const EngineEntity* m_skip;
};
bool SpookLineClearHook(const EngineEntity& spook) {
  const Camera* camera = CurrentCamera();
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  if (!camera || !queries) return true;
  Vec3 lo, hi;
  SpookWorldBox(spook, lo, hi);
  SkipOneFilter filter(spook);
  return !Physics::TraceLineAny(*queries, camera->position, (lo + hi) * 0.5f, &filter, 14u, spook.m_layerMask);
}

// A player's car lost a cargo item with its cargo: the rules hear of it.
void ItemLostHook(i32 player, const DamageItems::ItemRef& item) {
  if (GameplayRules* rules = CurrentGameplayRules()) rules->SV_OnCargoKilled(player, item.name);
}

// What the server knows of a client's view: the camera its control states carry (where it is, where it
// looks, whom it follows). Unknown until a camera has come from that client.
const ClientViewRecord* ClientViewHook(i32 slot) {
  static ClientViewRecord views[PlayerTable::kSlots];
  if (slot < 0 || slot >= static_cast<i32>(PlayerTable::kSlots)) return nullptr;
  const ClientCameraRecord& camera = ClientCameras::Current().At(static_cast<u32>(slot));
  if (camera.receiveTime <= 0.0 || camera.viewDirection.LengthSq() == 0.0f) return nullptr;
  ClientViewRecord& view = views[slot];
  view.playerIndex = slot;
  view.cameraPosition = camera.position;
  view.cameraForward = camera.viewDirection;
  view.followedSlot = camera.targetSlot;
  view.followsPlayer = camera.targetSlot != slot;
  const EngineEntity* followed = PlayerEntityHook(camera.targetSlot);
  view.followedEntity = followed ? static_cast<u32>(followed->Handle()) : 0xFFFFFFFFu;
  return &view;
}
void InstallPlayerHooks() {
  GameLogic::SetPlayerInGameQuery(&PlayerInGameHook);
  PlayerSlots::SetBotQuery(&PlayerIsBotHook);
  GameplayHooks& hooks = Gameplay();
  hooks.localPlayerSlot = &LocalSlotHook;
  hooks.playerEntity = &PlayerEntityHook;
  hooks.playerInUse = &PlayerInUseHook;
  hooks.playerGroup = &PlayerGroupHook;
  hooks.playerIsObserver = [](i32 slot) {
    const Rules::RulesServices& rules = Rules::RulesExternal();
    return slot >= 0 && rules.isObserver && rules.isObserver(static_cast<u32>(slot));
  };
  hooks.lineOfSight = &LineOfSightHook;
  hooks.rulesExist = &RulesExistHook;
  hooks.dedicatedServer = &DedicatedServerHook;
  hooks.gameEntitiesActive = &GameEntitiesActiveHook;
  hooks.entityDefExists = &EntityDefExistsHook;
  hooks.postEntityUsed = &PostEntityUsedHook;
  hooks.controllingPlayer = &ControllingPlayerHook;
  hooks.playerIsBot = &PlayerIsBotHook;
  hooks.itemLost = &ItemLostHook;
  SpookViewHooks& spook = SpookView();
  spook.hasView = &SpookHasViewHook;
  spook.inView = &SpookInViewHook;
  spook.lineClear = &SpookLineClearHook;
  // The view of the client being written (`current`, by which far cars' updates are held back) stays
  // off for now: with it the duel's drivers hit about a fifth of their shots instead of two fifths.
  ClientViews().viewOf = &ClientViewHook;
}
// Only what this module installed: a test's own answers stay.
template <typename Slot, typename Fn>
void RemoveHook(Slot& slot, Fn* fn) {
  if (slot == fn) slot = nullptr;
}
void RemovePlayerHooks() {
  GameLogic::SetPlayerInGameQuery(nullptr);
  PlayerSlots::SetBotQuery(nullptr);
  GameplayHooks& hooks = Gameplay();
  RemoveHook(hooks.localPlayerSlot, &LocalSlotHook);
  RemoveHook(hooks.playerEntity, &PlayerEntityHook);
  RemoveHook(hooks.playerInUse, &PlayerInUseHook);
  RemoveHook(hooks.playerGroup, &PlayerGroupHook);
  RemoveHook(hooks.lineOfSight, &LineOfSightHook);
  RemoveHook(hooks.rulesExist, &RulesExistHook);
  RemoveHook(hooks.dedicatedServer, &DedicatedServerHook);
  RemoveHook(hooks.gameEntitiesActive, &GameEntitiesActiveHook);
  RemoveHook(hooks.entityDefExists, &EntityDefExistsHook);
  RemoveHook(hooks.postEntityUsed, &PostEntityUsedHook);
  RemoveHook(hooks.controllingPlayer, &ControllingPlayerHook);
  RemoveHook(hooks.playerIsBot, &PlayerIsBotHook);
  RemoveHook(hooks.itemLost, &ItemLostHook);
  SpookViewHooks& spook = SpookView();
  RemoveHook(spook.hasView, &SpookHasViewHook);
  RemoveHook(spook.inView, &SpookInViewHook);
  RemoveHook(spook.lineClear, &SpookLineClearHook);
  RemoveHook(ClientViews().viewOf, &ClientViewHook);
}
}  // namespace

namespace {
// Sticky bombs are made and blown many times a battle, and a car is made again at every respawn, on
// the server and on every client that sees them: a freed object's block serves the next one of its
// class, so that steady play takes no heap block for them.
constexpr u32 kKeptStickyBombBlocks = 64;
constinit RecyclingAllocator s_stickyBombBlocks(kKeptStickyBombBlocks);
constexpr u32 kKeptCarBlocks = 32;
constinit RecyclingAllocator s_carBlocks(kKeptCarBlocks);
// Mines and burning or frost areas stay a while, so their live count rises as a battle's fire does:
// blocks for that many are made at start, so that a new high in play takes none from the heap.
constexpr u32 kMinesAhead = 64;
constexpr u32 kAreasAhead = 32;
constexpr u32 kEffectsAhead = 512;

// The level's behaviour scheduler: made and installed at the level's start (unless another one is
// installed), with the Lua node definitions read again; a battle client's scripts leave the trees alone.
void StartLevelBehaviors(LogicState& s) {
  if (!s.behaviors && !BehaviorScheduler::Get()) {
    s.behaviors = std::make_unique<BehaviorTreeScheduler>();
    BehaviorScheduler::Set(s.behaviors.get());
  }
  if (!s.behaviors) return;
  s.behaviors->SetScriptsDisabled(S().isClient);
  s.behaviors->LoadLuaNodesInternal();
}

// The level's end: every entity has removed its behaviour; the trees go with the scheduler.
void EndLevelBehaviors(LogicState& s) {
  if (!s.behaviors) return;
  s.behaviors->ShutdownLevel();
  if (BehaviorScheduler::Get() == s.behaviors.get()) BehaviorScheduler::Set(nullptr);
  s.behaviors.reset();
}

// The vehicle solver's steering smoothing from the game data, and its probe settings.
void LoadVehicleSolverSettings() {
  CarPhysicsSettings::Load();
  VehicleSolverSettings& probes = VehicleSolverSettings::Global();
  probes.hitMask = 0x20008007u;
  probes.supportMask = 0x1050Fu;
  probes.layerWord = 7u;
  probes.waterMask = 0x8000u;
  probes.minSupportNormalY = 0.5f;
}
}  // namespace

bool GameLogic::Init(Scene* scene) {
  LogicState& s = L();
  if (S().initialised) return true;
  S().initialised = true;
  s.state = GAMELOGIC_NOMAP;
  s.scriptFades = ScriptFadeLogic();
  ScriptFadeLogic::Install(&s.scriptFades);
  SplineSoundLinks::Reset();
  // The game's component kinds follow the engine's; both registrations are once per process.
  RegisterEngineModule();
  // The level's classes and component types first, so that their ids lead the game's.
  RegisterLevelClassesAndComponents();
  RegisterGameTypes();
  RegisterNavigationComponentTypes();
  RegisterProjectileComponentTypes();
  RegisterClientPhysicsCorrection();
  // After the client's correction among the content's systems: the physics step's own lists.
  AddGameWorldSystemClass(&EntityPhysicsPrePostUpdateSystem::s_class, GameWorldSystemPlace::Content);
  InstallReplicaBodyCorrection();
  // The classes levels place, so that their definitions resolve and their placements spawn.
  RegisterWorldEntityClasses();
  RegisterDvCharacterClasses();
  RegisterEntitiesSquadBehaviorNodes();
  Car::s_class.allocator = &s_carBlocks;
  Rtti::RegisterClass(&Car::s_class);
  RegisterCarPrecache();
  // The worlds list their cars and spawn spots apart: the car scans, the spot search and the scripts'
  // class queries walk those lists.
  AddGameWorldListClass(&Car::s_class);
  AddGameWorldListClass(&SpawnSpot::s_class);
  // And what the bots' target choice walks by kind: land mines, saws, sticky bombs, every projectile.
  for (const ClassDescriptor* cls : {&LandMine::s_class, &ChainSaw::s_class, &StickyBomb::s_class, &Projectile::s_class})
    AddGameWorldListClass(cls);
  // Turrets and quadrocopters, which a broodmother hero counts.
  AddGameWorldListClass(&Turret::s_class);
  AddGameWorldListClass(&Quadrocopter::s_class);
  // The damaging areas of both families, which a car's status sounds ask.
  AddGameWorldListClass(&DamagingArea::s_class);
  AddGameWorldListClass(&SpreadingArea::s_class);
  Rtti::RegisterClass(&CarPart::s_class);
  Rtti::RegisterClass(&HelicoptersPropeller::s_class);
  RegisterWeaponClasses();
  InstallWeaponHooks();
  InstallCharacterAimBeamTrace();
  MuzzleFlashes::InstallCharacterWeapons();
  InstallCharacterWeaponHeat();
  InstallProjectileShotFilter();
  PartSocketsComponentType::Register();
  CarPartCoverComponentType::Register();
  TrackAnimComponentType::Register();
  PartsEffectsLogicComponentType::Register();
  PartsRenderingComponentType::Register();
  InstallPartsRendering();
  RankedEventSkinComponentType::Register();
  CarCameraCorrectionsType::Register();
  RegisterCarModuleClasses();
  RegisterCarPartPerkCalls();
  InstallCarPartPerkAnswers();
  // The harpoon's rope: the weapons release and read it, a timed-out rope of a harpoon gun tells it.
  GetWeaponServices().releaseRope = &Rope::Release;
  GetWeaponServices().ropeState = &Rope::State;
  Rope::s_hooks.ttlExpired = [](EngineEntity& source, Rope& rope) {
    if (source.IsA(HarpoonGun::s_class)) static_cast<HarpoonGun&>(source).OnRopeTimedOut(rope);
  };
  CarAuraRopes().releaseRopes = &ReleaseRopesHoldingCar;
  // The decorations join the part activation the modules installed.
  RegisterDecorationParts();
  InstallDecorationServices();
  InstallEditorAnalytics();
  RegisterLeviathanCore();
  MultiPartComponentType::Register();
  LegsAnimationControllerComponentType::Register();
  SubEntitiesComponentType::Register();
  WeldGraphComponentType::Register();
  RegisterPowerComponents();
  InstallCarPowerItems();
  RegisterPerkComponents();
  RegisterPerkExplodeComponents();
  InstallWeaponPerkAnswers();
  Rtti::RegisterClass(&EntitiesMoversManager::s_class);
  Rtti::RegisterClass(&ProjectileShell::s_class);
  Rtti::RegisterClass(&Projectile::s_class);
  PrecacheHandlerTable::Register(Projectile::s_class, &Projectile::Precache);
  Rtti::RegisterClass(&ProjectileBallistic::s_class);
  Rtti::RegisterClass(&Mine::s_class);
  Rtti::RegisterClass(&LandMine::s_class);
  Rtti::RegisterClass(&PhysicMine::s_class);
  Rtti::RegisterClass(&Tracer::s_class);
  PrecacheHandlerTable::Register(Tracer::s_class, &Tracer::CollectResources);
  Rtti::RegisterClass(&LaserBeam::s_class);
  StickyBomb::s_class.allocator = &s_stickyBombBlocks;
  Rtti::RegisterClass(&StickyBomb::s_class);
  Rtti::KeepRoom(StickyBomb::s_class, kKeptStickyBombBlocks);
  StickyBomb::List::Reserve(kKeptStickyBombBlocks);
  Rtti::KeepRoom(PhysicMine::s_class, kMinesAhead);
  Rtti::KeepRoom(BurningArea::s_class, kAreasAhead);
  Rtti::KeepRoom(FrostArea::s_class, kAreasAhead);
  PrecacheHandlerTable::Register(StickyBomb::s_class, &CollectStickyBombResources);
  Rtti::RegisterClass(&DamagingArea::s_class);
  PrecacheHandlerTable::Register(DamagingArea::s_class, &DamagingArea::CollectResources);
  Rtti::RegisterClass(&BurningArea::s_class);
  Rtti::RegisterClass(&FrostArea::s_class);
  Rtti::RegisterClass(&SpreadingArea::s_class);
  Rtti::RegisterClass(&SpreadingFireArea::s_class);
  Rtti::RegisterClass(&SpreadingFrostArea::s_class);
  // The battle levels' rules, chosen by their gameplay type.
  RegisterBattleRulesClasses();
  // The collectables' step first: the character's chains over it once, whatever the restarts.
  InstallCollectableDamageStep();
  InstallCharacterDamageStep();
  InstallCharacterCarExit();
  InstallEngineKindRecords();
  // The remote-call indexes resolve the classes registered above.
  StartGameModule();
  // The car's input commands act on the local player's controller.
  InputCommands::SetLocalSlotQuery(&GameLogic::LocalPlayerSlot);
  // The battle's level and entity commands, then the input commands.
  BattleCommands::RegisterBattleCommands();
  InputCommands::RegisterInputCommands();
  CharacterInputCommands::Register();
  CarControlServices().isReplayPlaying = &GameLogic::IsReplay;
  // A client's horn reaches the server's rules (the mission hears it at its next flush).
  CarControlServices().playerHonked = [](u32 slot) {
    if (GameplayRules* rules = CurrentGameplayRules()) rules->OnCarHorn(static_cast<i32>(slot));
  };
  CarControlServices().pingMs = [] { return GNetworkSystem ? GNetworkSystem->Ping() : 0.0f; };
  InstallCarControlServices();
  SetCharacterReplayQuery(&GameLogic::IsReplay);
  // The inventory windows' calls reach the server's rules (or run here for the local player).
  UiGameRpc::SetLocalPlayerQuery(&GameLogic::LocalPlayerSlot);
  UiGameRpc::Start();
  if (!scene) scene = s.ownedScene = new Scene("GameScene", Scene::CreationParams{});
  S().mainScene = scene;
  // Every kind is registered by now: the world gets one storage for each.
  S().world = new EntityWorld();
  S().world->Init(scene, &s.worldSetup);
  // The world-state objects made with the systems (the relations) register in it.
  SnapshotStaticObjects::Install(&s_staticObjects);
  CreateWorldSystems();
  // The script fades travel to each player's own client, which fades its overlay.
  s_staticObjects.Register(&s.scriptFades);
  // The HUD state tells the game UI and sends its one-shot calls through this program.
  HudStateCalls::Install();
  // Character messages reach the local HUD; the car's clearing call empties its queue.
  CharacterMsgCalls::Install();
  // A dying car's slot forgets its entity on the clients.
  CarRemoteCallAnswers::Install();
  // Client automation requests, refused unless this server allows them itself.
  AutomationCalls::Install();
  // The exploration functions' and the blueprint downloads' requests of the user objects in the back end.
  UserObjectCalls::Install();
  // Stripe credits reach the combat log, the clients and the local player's profile through this program.
  StripeCalls::Install();
  // The marker store's program hooks and its messages 200 and 201; the definitions it numbers by.
  MarkerCalls::Install();
  // The skill-test track's players, cars, fade, camera and messages in this program.
  SkillTrackCalls::Install();
  CarHeroSounds::Install();
  CarWorldLinks::Install();
  // The 32 client cameras, sent to the clients that may see them.
  ClientCameras::Current().ResetAll();
  ClientCameras::Current().Register(s_staticObjects);
  ScriptFadeLogic::SetClientListener(&GameScript::ScriptFadeListener());
  ScriptFadeLogic::SetLocalSlotQuery(&GameLogic::LocalPlayerSlot);
  // The snapshots carry the main world's systems and create the server's entities in it.
  if (SnapshotManager* snapshots = SnapshotManager::Get()) {
    snapshots->SetWorld(S().world);
    snapshots->RegisterWorldSystems(*S().world);
    // The perk machines' state rides in the entities' component record.
    ReplicatePerkComponents(*snapshots);
    // So do the electric poles' state and links.
    ElectricPoles::Replicate(*snapshots);
  }
  s.decalScene = WorldDecalScene();
  s.impactDecals = WorldImpactDecals();
  AttachedBeamEntity::SetScriptWorld(S().world, &GameLogic::IsClient);
  CreateMovers(s);
  LoadCollisionGroupMasks(Physics::GroupMasks());
  LoadVehicleSolverSettings();
  InstallGameEntityHooks();
  MarkerCalls::InstallSpawnRule();
  NavMeshModifier::InstallSpawnRule();
  Gameplay().remoteView = [] { return GameLogic::IsClient() || GameLogic::IsReplay(); };
  s.gameEntities = std::make_unique<GameEntityServices>(EntityDefTable::Get());
  S().gameEntities = s.gameEntities.get();
  s.animation = std::make_unique<EntityAnimationSystem>(EntityAnimationSystem::DefaultWorkerCount());
  s.gameEntities->animation = s.animation.get();
  // Decals, skid marks and fading copies are kept near the views the main scene renders.
  s.gameEntities->nearestViewDistanceSq = &NearestMainViewDistanceSq;
  if (const GameMaterialManager* materials = GameMaterials()) {
    s.gameEntities->impactSounds.RebuildKnownSounds(*materials);
    BlowEffectServices blow = BlowEffects::Services();
    blow.materials = materials;
    BlowEffects::SetServices(blow);
    s.gameEntities->materials = materials;  // what contacts sound and show
  }
  if (FileSystem::Exists(StringView(AutoRemoveList::kSettingsPath))) s.gameEntities->fades.LoadSettings();
  // The world's calls to clients (despawns, launch and mine effects, ambient sounds) and the rules'
  // state announcement leave through the named-call send, which sends only while a server runs.
  s.gameEntities->sendToClients = [](void*, const BitStream& message) {
    NamedCallSend::ToClients(message, kNetNoClient, true);
  };
  RulesHooks().sendToClients = [](const BitStream& message) { NamedCallSend::ToClients(message, kNetNoClient, true); };
  // Pooled cases park when they fade out, to be taken back by the next case of their kind.
  s.shells = std::make_unique<ShellPools>();
  InstallShellParking(s.gameEntities->fades);
  // The weapons eject their cases into these pools.
  GetWeaponServices().spawnShell = [](Weapon& weapon, u32 shellDef, const Transform& at, const Vec3& velocity,
                                      bool fromLocalPlayer) {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs ? defs->Find(shellDef) : nullptr;
    ShellPools* pools = Shells();
    GameEntityServices* entities = GameEntities();
    if (!def || !pools || !entities || !weapon.World()) return;
    SpawnProjectileShell(*pools, entities->fades, def, *weapon.World(), weapon.m_layerMask, at, velocity,
                         fromLocalPlayer);
  };
  // Drones eject theirs into the same pools.
  GetQuadrocopterServices().spawnShell = [](Quadrocopter& drone, u32 shellDef, const Transform& at, const Vec3& velocity) {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs ? defs->Find(shellDef) : nullptr;
    ShellPools* pools = Shells();
    GameEntityServices* entities = GameEntities();
    if (!def || !pools || !entities || !drone.World()) return;
    SpawnProjectileShell(*pools, entities->fades, def, *drone.World(), drone.m_layerMask, at, velocity, false);
  };
  // Drones out of sight of their target fly the world's 3D routes, searched at once.
  GetQuadrocopterServices().findPath = [](Quadrocopter& drone, const Vec3& from, const Vec3& to, const Vec3&,
                                          NavRoute& path) {
    Nav3dManager* nav = Nav3dManager::Of(drone.World());
    if (!nav || !nav->Mesh()) return false;
    const bool had = nav->Component(drone.Handle()) != nullptr;
    Nav3dComponent* c = had ? nav->Component(drone.Handle()) : nav->AddComponent(&drone);
    if (!c) return false;
    c->SearchNow(from, to, path);
    if (!had) nav->RemoveComponent(drone.Handle());
    return true;
  };
  // An on-foot weapon ejects its cases into the same pools; the throw is the bone's up axis.
  DvCharacterWeapon::SetShellSpawner([](DvCharacterWeapon& weapon, const EntityDef& shell, const Transform& at,
                                        const Vec3& direction, bool ownedLocally) {
    ShellPools* pools = Shells();
    GameEntityServices* entities = GameEntities();
    if (!pools || !entities || !weapon.World()) return;
    SpawnProjectileShell(*pools, entities->fades, &shell, *weapon.World(), weapon.m_layerMask, at, direction,
                         ownedLocally);
  });
  InstallProjectileServices();
  // The weapons' sounds are their car's part sounds; a stop ends the key's one-shot and its loop.
  GetWeaponServices().playPartSound = [](Car& car, Weapon& weapon, const char* key) {
    car.PlayPartSound(&weapon, key, nullptr, false);
  };
  GetWeaponServices().playPartLoop = [](Car& car, Weapon& weapon, const char* key) {
    car.StartPartLoop(&weapon, key, false, 0.0f, 0);
  };
  GetWeaponServices().playVariantLoop = [](Car& car, Weapon& weapon, const char* key, bool perkVariant, f32 heat) {
    car.StartPartLoop(&weapon, key, perkVariant, heat, 0);
  };
  GetWeaponServices().partSoundParam = [](Car& car, Weapon& weapon, const char* key, const char* param, f32 value) {
    const i32 cue = car.FindPartSoundCue(&weapon, key);
    if (SoundSystem* sound = SoundSystem::Get(); sound && cue >= 0 && param)
      sound->SetParamValue(cue, NameTable::Intern(param), value);
  };
  GetWeaponServices().stopPartLoop = [](Car& car, Weapon& weapon, const char* key) {
    car.StopPartSound(&weapon, key);
    car.StopPartLoop(&weapon, key);
  };
  // A turret's turn sound is a loop of its car (the own car's variant for the viewed car) whose two
  // parameters say whether it turns sideways and up or down.
  GetWeaponServices().turnSound = [](Weapon& weapon, Car* car, bool play, bool, bool horizontal, bool vertical) {
    if (!car) return;
    if (!play) {
      car->StopPartLoop(&weapon, "turn_sound");
      return;
    }
    const i32 cue = car->StartPartLoop(&weapon, "turn_sound", false, 0.0f, 0);
    if (SoundSystem* sound = SoundSystem::Get(); sound && cue >= 0) {
      sound->SetParamValue(cue, NameTable::Intern("turret_horizontal"), horizontal ? 1.0f : 0.0f);
      sound->SetParamValue(cue, NameTable::Intern("turret_vertical"), vertical ? 1.0f : 0.0f);
    }
  };
  AttachGameEntityServices(S().world, s.gameEntities.get());
  // The level's one physics world, after the materials and the group masks it is made with. A process
  // without the physics module makes no bodies.
  if (Physics::IsStarted()) {
    S().physics = Physics::CreateWorld(kLevelPhysics, &s_physicsListener);
    // The running gear's contact queries run on the game thread and the workers, each from a pool of
    // its thread's own: filled at level load, not at a worker's first query in the battle (a couple
    // of indices spare for the threads that take one first, such as a debug drawer's).
    Physics::QueryDispatcher().FillShards((g_taskGraph ? g_taskGraph->WorkerCount() : 0) + 3);
    // The query layer reads the user pointer as this record (an entity world there was read as one).
    s.queries = PhysicsQueryWorld{};
    s.queries.physicsWorld = S().physics;
    S().physics->SetUserPointer(&s.queries);
    S().physics->AddInterpolationListener(&s_bodyFollower);
    Physics::RegisterFrameWorld(S().physics);
    s.bodyMaker = std::make_unique<WorldBodyMaker>(S().physics, kBodyGroup, kBodyLayers);
    BaseEntity::SetBodyMaker(s.bodyMaker.get());
    s.hitWorld = HitObjects::CreateWorld();
    s.gameEntities->hitWorld = s.hitWorld;
    // Sight rays meet the level's bodies.
    s.gameEntities->sight.SetPhysics(S().physics);
    // The level's traces see the hit boxes beside the bodies.
    s.queries.hitWorld = s.hitWorld;
    Physics::RegisterFrameHitWorld(s.hitWorld);
  }
  s_ownContacts = std::make_unique<ContactCollector>(S().world);
  InstallWorldEntityServices(S().world, S().physics ? &s.queries : nullptr);
  InstallConsoleHooks();
  InstallCharacterHooks();
  InstallPlayerHooks();
  InstallBattleRulesHooks();
  SpawnSpotServices::Install();
  ObjectiveServices::Install();
  ModePresentation::Install();
  BattleBackEndLinks::Install();
  MobFightAreaLink::Install();
  GameEventHeatmaps::Install();
  BotAppearance::Install();
  DepartedPlayers::Install();
  QuestObserver::Install();
  BattleScriptEvents::Install();
  // Voice lines with their script tables, and the car and kill answers of those tables.
  ScriptSentences::Install();
  InstallCarHooks();
  // The think's sound classes measure from the listener.
  CarThink().listenerDistanceSq = &CarListenerDistanceSq;
  CarAllyOutline::Install();
  CarPerkNumbers::Install();
  // The item tags of the definitions answer the tag readers (parts, weapons, projectiles, spells).
  ItemTags::Install();
  CarCabinPerkAnswers::Install();
  CarUseAnswers::Install();
  CarSoundGroupAnswers::Install();
  CarSpellAnswers::Install();
  CarPartDeathAnswers::Install();
  PartPerkPresentation::Install();
  CarViewAnswers::Install();
  InstallCabinSaw();
  GameplayRules_Kep::InstallQuickMsgRelay();
  GameplayRules_Kep::InstallBombSiteHooks();
  GameplayRules_Kep::InstallCrashCarHooks();
  GameplayRules_Kep::InstallShotCounting();
  GameplayRules_Kep::InstallShieldScoring();
  InstallAttractionPhysics();
  // The cars' sounds ask whose view this is and where its camera stands.
  CarPresentation().viewedPlayerSlot = [] { return static_cast<i32>(GetViewedPlayerSlot()); };
  CarPresentation().mainCameraPosition = [](Vec3* out) {
    *out = LocalViewState().position;
    return true;
  };
  InstallCarAiRules();
  InstallHeatServices();
  // A heavy foot put down near the viewer shakes the car camera as a blast there would.
  CarPresentation().cameraQuake = [](const Vec3& at, f32 impulse, f32 reach, f32 duration) {
    if (CarCamera* camera = CameraFrame::GetCarCamera()) camera->AddExplosionShake(at, impulse, reach, duration);
  };
  // The legs' step marks are impact decals: a plain one near a viewer, or a vertical leg's sized by its
  // foot.
  CarPresentation().stepDecal = [](const Vec3& at, const Vec3& normal, const ScriptTable& desc, const Matrix4* foot,
                                   const Vec3* size) {
    ImpactDecalManager* decals = ImpactDecals();
    if (!decals) return;
    if (foot && size)
      decals->CreateDecal(3u, at, normal, desc, nullptr, foot, *size);
    else
      decals->SpawnNearViewers(3u, at, normal, desc);
  };
  // The car scripts name bot behaviours by the rules' enumeration.
  CarScriptOps().parseBotBehavior = [](const char* text) { return Rules::ParseBotBehavior(StringView(text ? text : "")); };
  // A brawl part is cooling down while its weapon's shot cooldown runs.
  CarScriptOps().partCoolingDown = [](const CarPart& part) {
    const Weapon* w = AsWeapon(const_cast<CarPart*>(&part));
    return w && w->IsCoolingDown();
  };
  InstallLocationNotifications();
  ScriptSystem* scripts = ScriptSystem::Get();
  // Without a script system there is neither AI start-up nor a definitions table to read.
  if (scripts && (!scripts->ExecFile("scripts/ai/main.lua") || !LoadEntityDefs())) {
    Shutdown();
    return false;
  }
  // The gameplay definition set follows the entity definitions: its files load on the workers, its
  // script tables here; the level needs it, so the start waits for it, then checks it and adds its
  // names to the definitions' digest. The friction presets are checked against the surface types.
  // The check loads the mob definitions' designs: the design assets are ready before it.
  CarDesignAssetManager::Init();
  GameplayDefs::LoadAll();
  GameplayDefs::WaitUntilLoaded();
  LoadCarPartPresets();
  GameplayDefs::CheckData();
  FinishDefsDigest();
  // The service settings read the definitions: they come after them, every storage before any default
  // (only a back end reads the secret settings file).
  RegisterDataStorages();
  DataStorage::CreateAll();
  DataStorage::LoadDefaults(CurrentProgramKind() == PROGRAM_KIND_BACK_END);
  // Decal strips lay their decals through the program's placement queue.
  static DecalSplinePlacementQueue s_decalPlacements;
  DecalSplineQueue::Install(&s_decalPlacements);
  // The environment presets each map allows, read off the main thread and published when complete.
  ReloadEnvSettings();
  return true;
}

namespace {
// The battle's own clean-up where it was decided, while its world and services still stand; once
// for each rules object.
void CleanUpBattle(LogicState& s) {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules || S().isClient || s.cleanedRules == rules) return;
  s.cleanedRules = rules;
  rules->SV_OnCleanupGameplay();
}
}  // namespace

bool GameLogic::Shutdown() {
  LogicState& s = L();
  if (!S().initialised) return true;
  CleanUpBattle(s);
  s.state = GAMELOGIC_RESET;
  ScriptFadeLogic::Install(nullptr);
  HudStateCalls::Uninstall();
  CarRemoteCallAnswers::Remove();
  CharacterMsgCalls::Uninstall();
  AutomationCalls::Uninstall();
  MobFightAreaLink::Remove();
  StripeCalls::Uninstall();
  MarkerCalls::Uninstall();
  SkillTrackCalls::Uninstall();
  UserProfileDirectory::Global().Clear();
  ClearEnvSettings();
  DataStorage::DestroyAll();
  DestroyGameplayRules();
  s.cleanedRules = nullptr;
  GameEventHeatmapsCollector::Get().Reset();
  ReleaseDefCaches();
  ReleaseStaticCollision();
  // Entities point into the definitions and the relationship table: they go first.
  if (s.impactDecals) s.impactDecals->Clear();
  // The cinematic editor's preview and document end with the level, before its entities go.
  if (CinematicEditorRuntime* editor = CinematicEditorRuntime::Get()) {
    editor->Editor().SetWorld(S().world);
    editor->Editor().ResetDocument();
    editor->Editor().SetWorld(nullptr);
  }
  s.queries.sceneCollisionEntity = nullptr;  // it goes with the level's entities
  ResetAllEntities();
  EndLevelBehaviors(s);
  SweepPendingDeletes();
  SetGameModuleConsoleHooks(GameModuleConsoleHooks{});
  CharacterJumpServices::Install(nullptr);
  RemoveLocationNotifications();
  AttachGameEntityServices(S().world, nullptr);
  BlowEffects::SetServices(BlowEffectServices{});
  BlowEffects::SetPlayer(nullptr);
  S().gameEntities = nullptr;
  s.gameEntities.reset();
  s.animation.reset();
  s.shells.reset();
  RemovePlayerHooks();
  RemoveBattleRulesHooks();
  RemoveCabinSaw();
  CarViewAnswers::Remove();
  CarSpellAnswers::Remove();
  CarPartDeathAnswers::Remove();
  PartPerkPresentation::Remove();
  CarCabinPerkAnswers::Remove();
  CarUseAnswers::Remove();
  CarSoundGroupAnswers::Remove();
  CarPerkNumbers::Remove();
  CarAllyOutline::Remove();
  if (CarThink().listenerDistanceSq == &CarListenerDistanceSq) CarThink().listenerDistanceSq = nullptr;
  RemoveCarHooks();
  CarStealthLogic::Remove();
  CarStealthLogic::ClearAll();
  // The bots' answers go with the cars; the weapons' AI keys read from the definitions are dropped.
  RemoveCarAiRules();
  RemoveHeatServices();
  RemoveCarControlServices();
  GameplayRules_Kep::RemoveBombSiteHooks();
  GameplayRules_Kep::RemoveShieldScoring();
  RemoveProjectileServices();
  // The battle's shots go with it.
  WeaponShotTracker::Clear();
  FamilyTally::ResetCounts();
  ModuleEffects::Reset();
  ResetWeaponActionTally();
  WorldEntityTally::ResetCounts();
  // The view's effects are entities of the world that goes.
  GlobalViewEffects().Reset();
  CarPartsTally::Reset();
  S().localPlayerSlot = -1;
  s_staticObjects.Unregister(s.movers.get());
  s_staticObjects.Unregister(&s.scriptFades);
  ClientCameras::Current().Unregister(s_staticObjects);
  s.movers.reset();
  DestroyWorldSystems();
  if (SnapshotStaticObjects::Get() == &s_staticObjects) SnapshotStaticObjects::Install(nullptr);
  s_staticObjects.SetReplicating(false);
  s.impactDecals = nullptr;
  s.decalScene = nullptr;
  AttachedBeamEntity::SetScriptWorld(nullptr);
  RemoveWorldEntityServices();
  s_contactFeed.EndFrame();
  s_ownContacts.reset();
  S().world->Shutdown();
  delete S().world;
  S().world = nullptr;
  // The cars that rode the heroes and held the items are gone with the world.
  UnloadGameDataDefs();
  // The designs its cars and modules asked for go with them, failed loads too: a later start reads
  // those files afresh.
  BattleScriptEvents::ReleaseHeldDesigns();
  // The players' shield statistics end with the battle.
  ResetShieldStripes();
  CarDesignAssetManager::Collect();
  // The entities took their bodies out of the world with them.
  if (BaseEntity::BodyMaker() == s.bodyMaker.get()) BaseEntity::SetBodyMaker(nullptr);
  s.bodyMaker.reset();
  if (S().physics) {
    Physics::UnregisterFrameWorld(S().physics);
    S().physics->RemoveInterpolationListener(&s_bodyFollower);
    Physics::EndFrame();
    Physics::DestroyWorld(S().physics);
    S().physics = nullptr;
    s.queries = PhysicsQueryWorld{};
  }
  // Its objects went with the entities.
  if (s.hitWorld) {
    Physics::UnregisterFrameHitWorld(s.hitWorld);
    HitObjects::DestroyWorld(s.hitWorld);
  }
  s.hitWorld = nullptr;
  // The world's entities have left the scene with it.
  delete s.ownedScene;
  s.ownedScene = nullptr;
  S().mainScene = nullptr;
  StopGameModule();
  // The entities that named the set's records are gone: the set empties (a load still running ends first).
  GameplayDefs::ResetAll();
  S().initialised = false;
  s.state = GAMELOGIC_UNINITIALIZED;
  // A new start of the module has started no level yet: no kind, no local player.
  S().isHost = S().isClient = S().isReplay = S().isNetworked = S().isMainMenu = false;
  EngineFlags::SetBattleClient(false);
  S().localPlayerSlot = -1;
  PlayerTable::Clear();
  S().viewedPlayerSlot = 0;
  // Nor any view: the last level's camera, follow and view records would be read as the next one's.
  ResetPlayerViews();
  s.anyLevelStarted = false;
  s.defsReloadPending = false;
  S().gameEntitiesActive = true;
  s.levelActive = false;
  s.levelSettled = false;
  s.deferredEntityState = DEFERRED_IDLE;
  ClearLevelLoadRequest(S().currentRequest);
  S().levelName.Clear();
  s.scene.Reset();
  ResetMapLoaderSteps();
  ReleaseAllLevelAssets();
  ResetNetworkTraffic();
  PlayerNetStats::ResetAll();
  return true;
}

bool GameLogic::LoadLevel(const LevelLoadRequest& request) {
  LogicState& s = L();
  CORE_CHECK(S().initialised);
  // A level that follows another without a shutdown ends the previous battle first.
  CleanUpBattle(s);
  s.levelActive = false;
  s.state = GAMELOGIC_LOAD;
  CopyLevelLoadRequest(S().currentRequest, request);
  S().isHost = request.kind == LevelLoadRequest::KIND_HOST;
  S().isClient = request.kind == LevelLoadRequest::KIND_CLIENT || request.kind == LevelLoadRequest::KIND_REPLAY;
  EngineFlags::SetBattleClient(S().isClient);
  if (CombatLog* combat = CombatLog::Get()) combat->SetClientSide(S().isClient);
  S().isReplay = request.kind == LevelLoadRequest::KIND_REPLAY;
  S().isNetworked = request.kind == LevelLoadRequest::KIND_HOST || request.kind == LevelLoadRequest::KIND_CLIENT;
  s_staticObjects.SetReplicating(S().isNetworked && !S().isClient);
  // The level's replicated entities take network ids in a networked game and in a replay (whose
  // entities come with the ids it recorded); every other level is local.
  if (S().world) S().world->SetNetworkSystem(S().isNetworked || S().isReplay ? static_cast<void*>(GNetworkSystem) : nullptr);
  // Replays and a server without a playing host (a dedicated server) have no local player; the rest slot 0.
  const bool dedicated = GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer() &&
                         GNetworkSystem->IsDedicated();
  if (!S().noLevelContent && request.kind != LevelLoadRequest::KIND_CLIENT) {
    const bool local = !S().isReplay && !(S().isHost && dedicated);
    S().localPlayerSlot = local ? 0 : -1;
    if (local) PlayerManager::EnterLocalPlayer(0);
  }
  StartLevelBehaviors(s);
  PhysicsWorld::KeepQueryRoom();
  // Effects come with every shot, hit and blast: room for a busy moment's worth above what the level
  // holds, so that a new high in play takes no block (the effects' pool grows by whole pages).
  Rtti::KeepRoom(EffectEntity::s_class, kEffectsAhead);
  DepartedPlayers::Clear();
  // Entity references read from now on belong to this level.
  GameRpcManager::SetLevelSerial(EntityList::LevelSerial());
  S().levelName = LevelFileName(request.mapPath.View());
  // The level's cinematic sequences are read from its folder (its precache step may load them).
  if (CinematicManager* cinematics = CinematicManager::Get()) cinematics->SetMapFolder(request.mapPath.View());
  S().isMainMenu = IsMainMenuLevel(request);
  s.scene.Reset();
  s.spawned = 0;
  s.immediateRead = s.deferredRead = 0;
  s.levelSettled = false;
  s.deferredEntityState = DEFERRED_IDLE;

  bool result = true;
  // What the level will need: the rules, the level scripts, the scene's entities and the environment
  // add to it.
  PreservedAssetSet collector;
  if (CreateGameplayRules(S().levelName.View(), request)) {
    s.cleanedRules = nullptr;
    if (GameplayRules* rules = CurrentGameplayRules()) rules->Precache(collector);
    if (CVar* v = CVar::Find("Sound.HackDistanceScale")) v->SetFloat(LevelSoundDistanceScale(request));
    SetupLevelSentences(request);
    ApplyFestivalOverrides(request, collector);
  }
  if (!S().noLevelContent && !EngineFlags::EditorMode()) {
    if (ScriptSystem* scripts = ScriptSystem::Get()) {
      // Optional: a level without handlers is told only on the script console.
      const FilePath handlers = FilePath::Join(request.mapPath.View(), "event_handlers.lua");
      scripts->ExecFile(handlers.View(), ScriptSystem::kExecOptional);
    }
  }
  RunLevelPrecacheEvent(collector);
  if (!S().noLevelContent) {
    SceneLevelParams params;
    params.gameplay = request.gameplay.View();
    params.environment = request.envSettingPreset;
    params.festivals = request.festivals.data();
    params.festivalCount = static_cast<u32>(request.festivals.size());
    params.networked = S().isNetworked || S().isReplay;
    if (!s.scene.Load(request.mapPath.View(), EntityDefTable::Get(), collector, params, nullptr,
                      request.useHangarLoadOptimizer))
      result = false;
    s.immediateRead = static_cast<u32>(s.scene.ImmediateEntries().size());
    s.deferredRead = static_cast<u32>(s.scene.DeferredEntries().size());
    s.deferredEntityState = DEFERRED_SCENE_READ;
  }
  AddEnvironmentPresetKeys(request.envSettingPreset, collector);
  // Everything the level collected is held by the map loader's group.
  if (!S().noLevelContent) RequestMapLoaderAssets(collector);
  if (S().world && S().world->HasContainer()) {
    if (request.reload)
      SpawnSceneCollisionEntity(S().world->Container());
    else
      WaitForStaticCollision(S().mainScene, S().world->Container());
    // The level's queries name it as the owner of the scene's own collision (flagged objects).
    s.queries.sceneCollisionEntity = S().world->Container().Designated();
  }
  TickLoadingCallback();
  LevelListeners::NotifyLoaded(request);
  if (!S().noLevelContent) {
    CORE_CHECK(s.deferredEntityState == DEFERRED_SCENE_READ);
    SpawnImmediate(s.scene);
    s.deferredEntityState = static_cast<u32>(s.scene.State());
    StoreLevelEntityHash();
    // The level's map bounds are spawned: their HUD pictures are asked for, and the largest is active.
    MapBound::LoadHudMaps(S().levelName.View());
    for (EntityWorld* w : EntityWorld::All()) WaterLoadTextureComponent::ProcessLoaded(*w);
  }
  // The load has waited for the props' models (a first load does): they are placed with it.
  if (S().noLevelContent) {
    s.levelSettled = s.deferredEntityState == DEFERRED_IDLE || s.deferredEntityState == DEFERRED_ALL_SPAWNED;
    if (s.levelSettled) OnLevelSettled(s);
  } else {
    StreamLevelProps(s);
    SettleWhenDone(s);
  }
  if (GameplayRules* rules = CurrentGameplayRules()) {
    while (!rules->IsReady()) TickLoadingCallback();
  }
  Soundscape::LoadSoundscapes(request.mapPath.View());
  if (S().world && S().world->HasContainer()) ActivateLevelEntities(S().world->Container());
  // The battle's authority fills it with bots, a dedicated server (no local player) as well as a host.
  if (!S().noLevelContent && !S().isClient && !S().isReplay) {
    if (GameplayRules* rules = CurrentGameplayRules()) rules->AddBotPlayers();
  }
  S().viewedPlayerSlot = S().localPlayerSlot > 0 ? static_cast<u32>(S().localPlayerSlot) : 0;
  // The scene's joint entities join the bodies of the entities they name.
  if (S().world && S().world->HasContainer() && !PhysJointManager::CreateJoints(S().world->Container())) {
    CORE_LOG(LOG_ERROR, "PhysJointManager::CreateJoints failed");
    result = false;
  }
  // What rests at load sleeps from the first step.
  if (S().physics) S().physics->LetBodiesSleep();
  if (!S().noLevelContent && !S().isClient && !S().isMainMenu && S().world)
    LoadLevelNavigation(request.mapPath.View(), *S().world);
  s.state = GAMELOGIC_ACTIVE;
  return result;
}

bool GameLogic::ResetLevel(bool reload) {
  LogicState& s = L();
  CORE_CHECK(S().initialised);
  if (GameUi* ui = GameUi::Get()) ui->OnResetLevelBegin(reload);
  s.state = GAMELOGIC_RESET;
  s.levelActive = false;
  if (GameEvents* events = GameEvents::Get()) {
    events->CallEvent("OnResetLevel", ScriptTable());
    events->DropAll();  // queued events stay for whatever handlers the next level registers
  }
  if (CustomHudMarkers* markers = CustomHudMarkers::Get()) markers->Reset();
  // The script fades end with the level; a client's own fade window does not stay dark.
  s.scriptFades.ResetAll(S().isClient || S().isReplay ? &GameScript::ScriptFadeListener() : nullptr);
  ResetPlayerRecords();
  // The stripe state of the battle that ends; an unload frees the list's storage too.
  reload ? StripeList::ResetAll() : StripeList::Release();
  // The scene is read and spawned again by every load, a reload too: the old entities go either way.
  s.gameEntities->fades.Clear();
  s.shells->Clear();
  RecentEffects::Get().Clear();
  MuzzleFlashes::Clear();
  CarStealthLogic::ClearAll();
  ClearWorldEntityStores();
  // The cinematic editor's preview and document end with the level, before its entities go.
  if (CinematicEditorRuntime* editor = CinematicEditorRuntime::Get()) {
    editor->Editor().SetWorld(S().world);
    editor->Editor().ResetDocument();
    editor->Editor().SetWorld(nullptr);
  }
  s.queries.sceneCollisionEntity = nullptr;  // it goes with the level's entities
  ResetAllEntities();
  EndLevelBehaviors(s);
  s.spawned = 0;
  LevelListeners::NotifyReset(reload);
  ResetWorldSystems();
  PlayerNetStats::ResetAll();
  // The main world stays for the next level; its systems drop what they held of this one.
  if (S().world)
    for (EntityWorldSystem* system : S().world->Systems()) system->Reset();
  // A reload keeps the props' objects: the same props are read again.
  if (!reload) ReleaseStaticCollision();
  if (NetworkSystem* net = GNetworkSystem) net->ClearPendingObjects();
  S().viewedPlayerSlot = 0;
  s.state = GAMELOGIC_NOMAP;
  S().levelName.Clear();
  S().currentRequest.mapPath.Clear();
  MapLoaderAssetsOf().Clear();
  s.scene.Reset();
  s.deferredEntityState = DEFERRED_IDLE;
  CVar* force = CVar::Find("Game.ForceReloadDefs");
  const u32 kind = CurrentProgramKind();
  const bool reloadDefs =
      s.defsReloadPending || (s.anyLevelStarted && force && force->Int() != 0 && (kind == 1 || kind == 4));
  BackEndServiceClient* services = BackEndServiceClient::Get();
  if (!reloadDefs || !ScriptSystem::Get()) {
    if (services) services->RefreshDataStorages();
    return true;
  }
  s.defsReloadPending = false;
  ReloadGameMaterials();
  // A load still running finishes before the tables are read again.
  GameplayDefs::WaitUntilLoaded();
  if (!ReloadEntityDefs()) return false;
  GameplayDefs::LoadAll();
  GameplayDefs::WaitUntilLoaded();
  GameplayDefs::CheckData();
  FinishDefsDigest();
  if (services) services->RefreshDataStorages();
  if (GameUi* ui = GameUi::Get()) ui->OnDefsReloaded();
  return true;
}

namespace {
// The player's car control: the local controller reads its input on a client (and a host), and a
// server drives every player's car with its controller's state.
void UpdateCarControl(const LogicState& s) {
  NetworkSystem* net = GNetworkSystem;
  const bool networked = net && net->IsActive();
  const bool server = networked ? net->IsServer() : !GameLogic::IsReplay();
  const bool client = networked && !net->IsServer() && net->IsConnected() && !GameLogic::IsReplay();
  const i32 local = GameLogic::LocalPlayerSlot();
  CarControlFrame::SetLocalSlot(local);
  // The input layer's context as this frame published it: the pad drives a car only in the car or
  // helicopter context, not under a menu, an overlay or the observer's camera.
  const u32 mode = ControlContext::Current();
  (void)s;
  CarControlFrame::Update(server, client, g_FrameTimer.realTime, g_FrameTimer.realDelta, &Gamepads::Get().State(),
                          mode);
  // On foot: the local character's input, and on a server every player's character state.
  UpdateCharacterControl(server, client, local, Gamepads::Get().IsGamepadActive() ? &Gamepads::Get().State() : nullptr);
}
}  // namespace

void GameLogic::Update(f32 dt) {
  LogicState& s = L();
  if (GameUi* ui = GameUi::Get()) ui->SetLevelActive(s.levelActive);
  if (!s.levelActive) return;
  CORE_CHECK(S().initialised);
  // The scene's later entities and the props, until both are done.
  if (!S().noLevelContent && !s.levelSettled) {
    Trace("PropStreaming");
    StreamLevelProps(s);
    EntityWorld* world = S().world && S().world->HasContainer() ? S().world : nullptr;
    s.spawned += s.scene.Update(world ? &world->Container() : nullptr, nullptr);
    s.deferredEntityState = static_cast<u32>(s.scene.State());
    SettleWhenDone(s);
    if (s.levelSettled) ReleaseLevelAssetRefs();
  }
  if (CinematicManager* cinematics = CinematicManager::Get()) {
    Trace("Cinematics");
    if (CinematicNetState* net = CinematicNetState::Get()) net->Update(*cinematics);
    cinematics->Update(dt);
  }
  // This frame's contacts are heard from where the listener stands now.
  ImpactSoundQueue::UpdateListener(s.gameEntities->impactSounds);
  DvBaseEntity::ProcessDeferredKills();
  ProcessActionEvents(dt);
  // Water waits for its textures: what has finished loading since the last update is drawn from now on.
  for (EntityWorld* w : EntityWorld::All()) WaterLoadTextureComponent::ProcessLoaded(*w);
  Trace("DeferredReleases");
  RunDeferredReleases(g_FrameTimer.frameCounter);
  AssetLoaderWatcher::Update();
  RunStage(EntityWorld::STAGE0_PHASE0, dt);
  EntityContainer::UpdateThinks(dt);
  // Parents have moved and changed their distances in the think pass: the children follow.
  EngineEntity::InheritViewDistances();
  s.gameEntities->fades.Update(dt);
  // The developer panels are drawn with the game logic's frame, into the UI context's frame when one is open.
  s.gameEntities->fades.DrawDeveloperPanel();
  CarPhysicsSettingsWindow::DrawDeveloperPanel();
  // Debug sessions whose instance has gone end; the documents' modified flags follow their files.
  BehaviorEditorWindow::Get().Update();
  // The impacts reported since the last update (the last physics step's and this think pass's).
  ImpactSoundQueue::Flush(s.gameEntities->impactSounds);
  if (CombinedSoundList* combined = CombinedSoundList::Get()) combined->Purge(g_FrameTimer.gameTime);
  if (SoundCueLists* cues = SoundCueLists::Get()) {
    Trace("SoundCueLists");
    cues->Update(SoundSystem::Get());
  }
  if (SharedEmitterSoundList* shared = GetSharedEmitterSounds()) {
    Trace("SharedEmitterSounds");
    shared->Update();
  }
  RunStage(EntityWorld::STAGE0_PHASE1, dt);
  // The animated entities take the poses this frame's updates moved their animations to.
  if (s.animation && S().world) s.animation->Update(*S().world);
  // The hangar's greeter watches the local player after this frame's thinks and moves.
  HangarVisitors::Current().Update();
  RecentEffects::Get().Update(g_FrameTimer.gameTime);
  MuzzleFlashes::Update(dt, g_FrameTimer.gameTime);
  for (EntityWorld* w : EntityWorld::All()) w->UpdateStorages(dt);
  if (CombatLog* combat = CombatLog::Get()) {
    Trace("CombatLog");
    combat->ExpireDamageEntries();
  }
  if (TimedEntryList* timed = TimedEntryList::Get()) {
    Trace("TimedEntries");
    timed->DropDue(g_FrameTimer.gameTime);
  }
  if (PlayerPhaseTable* phases = PlayerPhaseTable::Get(); phases && !S().isClient) phases->Update(g_FrameTimer.gameTime);
  // After the think pass: markers whose owner, target or time is gone end before the snapshot.
  if (CustomHudMarkers* markers = CustomHudMarkers::Get(); markers && !S().isClient) {
    Trace("CustomHudMarkers");
    markers->SV_Update();
  }
  s.movers->Update();
  if (WorkingEntitySounds* working = WorkingEntitySounds::Get()) {
    Trace("WorkingEntitySounds");
    DropEndedCues(working->Cues(), SoundSystem::Get());
  }
  // Blueprint requests waiting for their turn: at most one leaves per frame.
  if (BlueprintRequestGate* gate = BlueprintRequestGate::Get()) gate->Update();
  // Destructions a cinematic held back happen once it lets the world go.
  UpdateBreakables();
  // Timed breaks wait while a cinematic holds the world.
  const CinematicManager* cinematics = CinematicManager::Get();
  if (BreakableManager* breakables = BreakableManager::Get(); breakables && !(cinematics && cinematics->HoldsWorld())) {
    Trace("TimedBreaks");
    Vector<EngineEntity*> due;
    breakables->TakeDue(g_FrameTimer.gameTime, due);
    for (EngineEntity* e : due) {
      if (!e->IsA(Breakable::s_class)) continue;
      BreakableHit hit;
      hit.position = e->GetTransform().position;
      static_cast<Breakable*>(e)->Destroy(-1, hit);
    }
  }
  if (NearEffectThrottle* throttle = NearEffectThrottle::Get(); throttle && throttle->Active()) {
    Trace("NearEffectThrottle");
    throttle->Expire(g_FrameTimer.gameTime);
  }
  KeepRoomForTheBattle(s);
  NavMeshModifier::UpdateMoved(g_FrameTimer.gameTime);
  if (NavigationSystem* navigation = NavigationSystem::Get()) {
    Trace("NavigationTileCache");
    navigation->UpdateFrame();
  }
  if (BehaviorScheduler* behaviours = BehaviorScheduler::Get()) {
    behaviours->ProcessQueue();
    behaviours->RunScheduled();
    behaviours->ProcessQueue();
  }
  UpdateWorldEntityStores();
  if (SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get()) track->Update();
  if (GameplayHighlightsRecorder* highlights = GameplayHighlightsRecorder::Get()) {
    Trace("HighlightsRecorder");
    highlights->Update(g_FrameTimer.gameTime);
  }
  if (s.impactDecals) s.impactDecals->Update();
  // Decal strips whose placements the workers finished get their decals.
  if (DecalSplineQueue* placements = DecalSplineQueue::Get()) {
    Trace("DecalSplinePlacements");
    placements->Update();
  }
  if (GameplayRules* rules = CurrentGameplayRules()) rules->Update(dt);
  // The frame's rumble events become requests of the queue before it ages them.
  if (RumbleSystem* events = RumbleSystem::Get())
    for (u32 i = 0; i < events->EventCount(); ++i)
      if (events->EventAt(i).number < GamepadRumbleEvents::kNamedEvents)
        GamepadRumbleEvents::Play(events->EventAt(i).number, 1, events->EventAt(i).strength);
  if (GamepadRumble* rumble = GamepadRumble::Get()) rumble->Update(static_cast<f32>(g_FrameTimer.gameDelta));
  // The pad's haptics last: the frame's feedback requests, then the player's own step.
  if (DualsenseFeedbackPlayer* haptics = DualsenseFeedbackPlayer::Get()) {
    Trace("DualsenseFeedback");
    if (const RumbleSystem* frame = RumbleSystem::Get()) PlayRumbleSystemFrame(*frame, *haptics, g_FrameTimer.gameTime);
    haptics->Update(g_FrameTimer.gameTime);
  }
  if (RumbleSystem* rumble = RumbleSystem::Get()) rumble->EndFrame();
  if (ScriptFadeLogic* fades = ScriptFadeLogic::Get()) fades->Update(g_FrameTimer.gameTime, &GameScript::ScriptFadeListener());
  if (GameEvents* events = GameEvents::Get()) {
    // Handlers removed since the last update go before anything is delivered; events the per-frame
    // functions queue still arrive in this update.
    events->EraseRemoved();
    events->ProcessQueue();
    events->Update(dt, S().isClient && S().isNetworked);
    events->ProcessQueue();
  }
  // Designs nobody references any more go once a frame.
  CarDesignAssetManager::Collect();
  UpdateCarControl(s);
  UpdateNetworkTraffic(g_FrameTimer.realTime);
}

void GameLogic::OnFrame() {
  if (Scene* scene = S().mainScene) scene->Update(g_FrameTimer.gameDelta, g_FrameTimer.frameCounter);
  SweepPendingDeletes();
  if (ContactCollector* contacts = ActiveContacts()) contacts->Dispatch();
  s_contactFeed.EndFrame();
}

void GameLogic::SetContactCollector(ContactCollector* collector) { s_contacts = collector; }
void GameLogic::SetFrameTrace(FrameTrace trace) { s_frameTrace = trace; }
ContactCollector* GameLogic::Contacts() { return ActiveContacts(); }
EntitiesMoversManager* GameLogic::Movers() { return L().movers.get(); }
PhysicsStepListener* GameLogic::PhysicsListener() { return &s_physicsListener; }

const XmlDocument* GameLogic::SceneDocument(u32 slot) { return L().scene.Document(slot); }

// The console's requests to the renderer: reload the streamed atlas, rebuild the main scene's lighting
// (without a level world there is no main scene to rebuild).
static ConsoleCommand s_reloadBC3Atlas("Engine.ReloadBC3Atlas", [](const CmdArgs& args) {
  SceneRendererAtlasStorage().RequestReload(args.Count() > 1);
});
static ConsoleCommand s_updateMainSceneLighting("Engine.UpdateMainSceneLighting", [](const CmdArgs&) {
  if (Scene* scene = S().mainScene) scene->RequestLightingUpdate();
});
ShellPools* GameLogic::Shells() { return L().shells.get(); }
ImpactDecalManager* GameLogic::ImpactDecals() { return L().impactDecals; }
SceneDecalServices* GameLogic::DecalScene() { return L().decalScene; }
GameLogicState GameLogic::GetState() { return L().state; }
const char* GameLogic::GetStateName(u32 state) { return state < 5 ? kStateNames[state] : ""; }
bool GameLogic::LevelActive() { return L().levelActive; }
void GameLogic::SetLevelActive(bool active) {
  if (active) L().anyLevelStarted = true;
  L().levelActive = active;
}
bool GameLogic::LevelSettled() { return L().levelSettled; }
void GameLogic::SetClientLocalPlayerSlot(i32 slot) {
  CORE_CHECK(slot >= -1 && slot < static_cast<i32>(PlayerControl::kSlots));
  if (S().localPlayerSlot == slot) return;
  S().localPlayerSlot = slot;
  // Entities whose work effect, hiding or HUD mask differ by player think again for the new one.
  DvBaseEntity::RunPlayerChangeList();
}
u32 GameLogic::DeferredEntityState() { return L().deferredEntityState; }
u32 GameLogic::ImmediateEntityCount() { return L().immediateRead; }
u32 GameLogic::DeferredEntityCount() { return L().deferredRead; }
u32 GameLogic::SpawnedEntityCount() { return L().spawned; }
