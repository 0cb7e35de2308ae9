/*
 * Builds, resets and tears down the systems that live as long as the game logic, in three fixed
 * orders run by CreateWorldSystems, ResetWorldSystems and DestroyWorldSystems. Creation runs in
 * core, game and late stages and destruction takes the stages back to front, while a reset keeps
 * the objects and empties them for the next level. One WorldSystems record holds what is owned
 * here; the other systems sit behind their own Get and Create calls or a global. Step announces
 * each name before its work, so a trace sees the order as it happens. The same record holds the
 * deferred releases, which DeferRelease queues and RunDeferredReleases lets go once their frame is
 * reached.
 */
#include "Game/Entity/SharedEmitterSounds.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/App/WorldSystems.h"

#include <memory>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/Vector.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/Highlights/HighlightsRecorder.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/App/NavigationLevel.h"
#include "Game/App/EditorCommands.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarEffectsSettings.h"
#include "Game/Car/CarPartDetach.h"
#include "Game/WorldEntities/Services/CarPartSystems.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/App/BattleScriptEvents.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Gameplay/Objectives/CheckpointEntity.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/PhysicsStatePrediction.h"
#include "Game/Control/CombinedSounds.h"
#include "Game/Control/DualsenseFeedback.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Control/PlayerFeedback.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Players/PlayerPhases.h"
#include "Game/Gameplay/Modes/ImpactDecalRules.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Players/UserRecordListener.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Editor/CarEditorUndo.h"
#include "Game/Entity/EntityCoreSystems.h"
#include "Game/Entity/GameMaterialPhysicsTable.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/CablePath.h"
#include "Game/GameEntity/CrackingEntity.h"
#include "Game/GameEntity/FadeInEffect.h"
#include "Game/GameEntity/GameEntitySystems.h"
#include "Game/GameEntity/Touchable.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/WorldEntities/AttachedBeam.h"
#include "Game/WorldEntities/EntityMovers.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/ImpactDecalScene.h"
#include "Game/WorldEntities/ImpactDecals.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/WorldEntities/NavMeshModifier.h"
#include "Game/WorldEntities/WorldEntitySystems.h"
#include "Core/Containers/VectorFilter.h"

// [SECTION] state: the game logic's own lists and the tables made here
// [SECTION] relationship table and game materials
// [SECTION] the three orders

namespace {
constexpr const char* kRelationshipGlobal = "RelationshipTable";
// Comes to 512 entries, reserved up front for each of the two release lists.
constexpr u32 kDeferredListRoom = 8 * 1024 / 16;
constexpr u32 kScratchBytes = 24 * 1024;
constexpr u32 kClientSampleRoom = 200;
// Sizes the per-slot sample buffers and bounds the reset's walk over the car design slots, so the
// two must stay in step.
constexpr u32 kPlayerSlots = 32;

// ---- [SECTION] state ----

struct WorldSystems {
  // Set after the last creation step and cleared after the last destruction step. A release
  // deferred while the systems are still being created therefore runs at once.
  bool created = false;
  // Owned here but a raw pointer, because the class registry makes the object and Rtti::Destroy
  // has to end it.
  RelationshipTable* relationships = nullptr;
  // The world-state table the relations were registered in (none installed at their creation: none).
  SnapshotStaticObjects* relationsObjects = nullptr;
  // The script state the table was published to: a state made since then never saw it.
  u32 publishedGeneration = 0;
  // True only if the script system accepted the name, so a name that somebody else holds is never
  // withdrawn from here.
  bool published = false;
  // Stays empty when a definition table was already installed; that one belongs to whoever
  // installed it.
  std::unique_ptr<EntityDefTable> defs;
  std::unique_ptr<GameEvents> events;
  // Empty when the physics module already had a material table at creation; then neither this nor
  // the table below is made.
  std::unique_ptr<GameMaterialManager> materials;
  // Built over the manager above, so it is dropped before it.
  std::unique_ptr<GameMaterialPhysicsTable> materialTable;
  // The physics module's start the physics materials were made in: a later start freed them already.
  u32 physicsStart = 0;
  // The frame's deferred releases (render objects, then asset references).
  struct DeferredRelease {
    void* object;
    GameLogic::DeferredReleaseFn release;
    // First frame whose run may release the object: the entry is due as soon as the run's frame is
    // equal or later.
    u32 frame;
  };
  // Indexed by DeferredReleaseKind; the walks over both lists go in index order.
  Vector<DeferredRelease> deferredReleases[2];
  Vector<u8> scratch;
  // The client's per-frame samples and the per-slot sample buffers.
  Vector<u32> clientSamples;
  Vector<u32> slotSamples[kPlayerSlots];
  bool sampling = false;
  // The main world's impact decals and the scene they are drawn in (none without a main world).
  std::unique_ptr<SceneDecalServices> decalScene;
  // Built with a reference to the scene above: made after it and dropped before it.
  std::unique_ptr<ImpactDecalManager> impactDecals;
};

// The record is made on first use and outlives the systems, so the queries below can be asked
// before creation and after destruction.
WorldSystems& W() {
  static WorldSystems s;
  return s;
}

// Kept apart from the record because it is set independently of creation; null means no tracing.
GameLogic::WorldSystemsTrace s_trace = nullptr;

// Releases the entries due by `frame` (all of them with `all`), keeping the order of the rest. A release
// may defer another object: it waits for the next run.
void ReleaseDeferred(Vector<WorldSystems::DeferredRelease>& list, u32 frame, bool all) {
  // Due entries are copied out and called only after the filter has finished. A release that
  // defers something pushes into the same list, which must not happen while it is being walked.
  // For frame 10 and entries due at 9, 12 and 10, the entries 9 and 10 are released in that order
  // and 12 stays.
  Vector<WorldSystems::DeferredRelease> due;
  KeepIf(list, [&](const WorldSystems::DeferredRelease& d) {
    if (all || d.frame <= frame) due.PushBack(d);
    return !all && d.frame > frame;
  });
  for (const WorldSystems::DeferredRelease& d : due) d.release(d.object);
}

void ReleaseAllDeferred(WorldSystems& w) {
  // The frame of 0 has no effect here, as the last argument makes every entry due. The lists run
  // one after the other, so an asset reference deferred by a render object's release still goes in
  // the same pass.
  for (Vector<WorldSystems::DeferredRelease>& list : w.deferredReleases) ReleaseDeferred(list, 0, true);
}

void Step(const char* name) {
  if (s_trace) s_trace(name);
}

// Built on the first call and shared by the stop and the release of the group at destruction.
const SharedString& MainVoiceGroup() {
  static const SharedString s_group(VoiceLineGroup::kMainGroup);
  return s_group;
}

// ---- [SECTION] relationship table and game materials ----

void CreateRelationshipTable(WorldSystems& w) {
  // A second table would leave two owners behind one global, so both our pointer and the installed
  // one must be empty.
  CORE_CHECK(w.relationships == nullptr && RelationshipTable::Get() == nullptr);
  // The class has to be registered before it is asked to create an instance.
  Rtti::RegisterClass(&RelationshipTable::s_class);
  RttiBase* obj = RelationshipTable::s_class.Create();
  CORE_CHECK(obj != nullptr);
  w.relationships = static_cast<RelationshipTable*>(obj);
  RelationshipTable::Install(w.relationships);
  // The relations travel in the snapshots as one world-state object.
  w.relationsObjects = SnapshotStaticObjects::Get();
  // If the table gives no id, the pointer is dropped again, so that destruction does not
  // unregister an object that was never registered.
  if (w.relationsObjects && w.relationsObjects->Register(w.relationships) == SnapshotStaticObjects::kNone)
    w.relationsObjects = nullptr;
  if (ScriptSystem* scripts = ScriptSystem::Get()) {
    w.published = scripts->PublishNamedObject(StringView(kRelationshipGlobal), w.relationships);
    if (!w.published) CORE_LOG(LOG_ERROR, "GameLogic: the script name '%s' is already taken", kRelationshipGlobal);
    // Recorded even when publishing failed; the published flag is what decides about the
    // withdrawal.
    w.publishedGeneration = ScriptSystem::Generation();
  }
}

// Takes the table out of every place that can reach it (script name, global, snapshot table)
// before the object itself is destroyed.
void DestroyRelationshipTable(WorldSystems& w) {
  CORE_CHECK(w.relationships != nullptr);
  ScriptSystem* scripts = ScriptSystem::Get();
  // If the name was published in generation 3 and the script state has since been made anew as
  // generation 4, the withdrawal is skipped.
  if (w.published && scripts && ScriptSystem::Generation() == w.publishedGeneration)
    scripts->WithdrawNamedObject(StringView(kRelationshipGlobal));
  w.published = false;
  // Only our own table is uninstalled; another one put in its place stays.
  if (RelationshipTable::Get() == w.relationships) RelationshipTable::Install(nullptr);
  if (w.relationsObjects) w.relationsObjects->Unregister(w.relationships);
  w.relationsObjects = nullptr;
  Rtti::Destroy(w.relationships);
  w.relationships = nullptr;
}

// The game's material list, read by the physics module through the table. A table registered
// beforehand is kept and left to its owner.
void CreateGameMaterials(WorldSystems& w) {
  // Returning here leaves the manager empty, which is how the destruction and the reload know that
  // the materials are not ours.
  if (Physics::GameMaterials()) return;
  w.materials = std::make_unique<GameMaterialManager>();
  const StringView path(GameMaterialManager::kScriptPath);
  // Reading the list needs both a script system and the file. Without either, the manager stays
  // empty but is still put behind a table, so the physics module has one to ask.
  if (ScriptSystem::Get() && FileSystem::Exists(path)) {
    w.materials->Load(path);
    // Physics materials can only be made in a running physics module; without one the list is
    // loaded and nothing is recorded for the destruction to free.
    if (Physics::IsStarted()) {
      Physics::CreateMaterial(*w.materials);
      w.physicsStart = Physics::StartCount();
    }
  } else {
    CORE_LOG(LOG_WARNING, "GameLogic: no game materials ('%s'); every shape takes the default physics material",
             GameMaterialManager::kScriptPath);
  }
  w.materialTable = std::make_unique<GameMaterialPhysicsTable>(*w.materials);
  Physics::SetGameMaterials(w.materialTable.get());
}

void DestroyGameMaterials(WorldSystems& w) {
  // Nothing was made here, so the registered table is left to its owner.
  if (!w.materials) return;
  // The physics module must let go of the table before it is deleted below, but a table that
  // replaced ours is not touched.
  if (Physics::GameMaterials() == w.materialTable.get()) Physics::SetGameMaterials(nullptr);
  // The physics materials are freed only in the same physics start that made them. Made in start 1
  // and destroyed in start 2, they went with the first shutdown, and freeing them again would be a
  // double release.
  if (w.materials->PhysicsMaterialsCreated() && Physics::IsStarted() && Physics::StartCount() == w.physicsStart)
    Physics::DestroyMaterials(*w.materials);
  w.materialTable.reset();
  w.materials.reset();
}

void CreateDefinitionTable(WorldSystems& w) {
  // A table installed beforehand is used as it is, and the empty pointer then tells the
  // destruction to leave it alone.
  if (EntityDefTable::Get()) return;
  w.defs = std::make_unique<EntityDefTable>();
  EntityDefTable::Install(w.defs.get());
}

void DestroyDefinitionTable(WorldSystems& w) {
  if (!w.defs) return;
  // The global is cleared before the table is freed, and only if it still points to ours.
  if (EntityDefTable::Get() == w.defs.get()) EntityDefTable::Install(nullptr);
  w.defs.reset();
}

// The cinematic manager tells the game logic when a cinematic starts and ends.
void OnCinematic(bool) {}
// The voice lines' group object reports every line it starts.
void OnVoiceLine(const SharedString&) {}

// ---- [SECTION] the three orders ----

// Steps 1-8: scripts, replication, renderer registry, release lists, relations, definitions, navigation.
// Entity classes whose records read nothing of the client they go to: every client's build shares
// the one plain form a frame of each (a breakable field of a map rests in one write, not 32).
void ShareClientFreeRecords() {
  // Add a class here only if its record is the same for every receiver. One that depends on the
  // client would reach the others with the wrong content, since they all get the one shared form.
  SnapshotManager::ShareRecordsOf(Breakable::s_class);
  SnapshotManager::ShareRecordsOf(Touchable::s_class);
  SnapshotManager::ShareRecordsOf(CablePath::s_class);
  SnapshotManager::ShareRecordsOf(GateEntity::s_class);
  SnapshotManager::ShareRecordsOf(AttachedBeamEntity::s_class);
  SnapshotManager::ShareRecordsOf(CheckpointEntity::s_class);
  SnapshotManager::ShareRecordsOf(DvCharacter::s_class);
}

void CreateCoreSystems(WorldSystems& w) {
  Step("GameEvents");
  // The events come first here and go last in the destruction, so they are there for the whole
  // life of the other systems.
  w.events = std::make_unique<GameEvents>();
  GameEvents::Install(w.events.get());
  // The game materials are read before anything the definitions name.
  Step("GameMaterials");
  CreateGameMaterials(w);
  Step("SnapshotManager");
  SnapshotManager::Create().InstallListeners();
  ShareClientFreeRecords();
  Step("EntityRenderRegistry");
  EntityRenderRegistry::Create().RegisterWithRenderer();
  Step("DeferredReleaseLists");
  for (Vector<WorldSystems::DeferredRelease>& list : w.deferredReleases) {
    list.Reserve(kDeferredListRoom);
    list.Clear();
  }
  Step("RelationshipTable");
  CreateRelationshipTable(w);
  Step("EntityDefTable");
  CreateDefinitionTable(w);
  Step("NavRoadBlockManager");
  NavRoadBlockManager::Create();
  Step("NavigationSystem");
  NavigationSystem::Create();
  // Installed once the navigation system exists, and uninstalled before it is destroyed.
  NavigationLevel::Install();
  Step("NavigationModifiers");
  NavMeshModifier::StartGameLogic();
}

// Steps 9-18: recorders, entity lists, cinematics, gameplay state, the editor, the player's senses.
void CreateGameSystems(WorldSystems& w) {
  Step("GameplayHighlightsRecorder");
  GameplayHighlightsRecorder::Create();
  Step("ImpactDecalManager");
  // Without a main world that has a container there is nothing to hold decals; both pointers stay
  // null and users of WorldImpactDecals must expect that.
  if (EntityWorld* world = GameLogic::MainWorld(); world && world->HasContainer()) {
    w.decalScene = std::make_unique<SceneDecalServices>(*world);
    w.impactDecals = std::make_unique<ImpactDecalManager>(world->Container(), *w.decalScene);
  }
  ImpactDecalManager::SetRules({&CanPlaceImpactDecal, &FindImpactDecalBone});
  // The materials' hit decals go to the main world's impact decals.
  MaterialEffects::SetDecalPlacer([](const MaterialDecal& d) {
    ImpactDecalManager* decals = GameLogic::WorldImpactDecals();
    return decals && decals->PlaceMaterialDecal(d);
  });
  Step("EntityAnimationEffects");
  EntityAnimationEffects::Create();
  Step("SoundChannelList");
  SoundChannelList::Create();
  Step("JointEntityList");
  JointEntityList::Create();
  // The entity lists the destruction frees beside the joint list.
  PendingEntityList::Create();
  WorkingEntitySounds::Create();
  EntityNameIndexes::Create();
  Step("BreakableManager");
  BreakableManager::Create();
  Step("ScratchList");
  w.scratch.Reserve(kScratchBytes);
  // A log made earlier is kept with its entries. The destruction ends the log whoever made it.
  if (!CombatLog::Exists()) {
    Step("CombatLog");
    CombatLog::Create();
  }
  Step("CinematicNetState");
  CinematicNetState::Create();
  // The players' cinematic stops reach the rules and the scripts' "SV_OnCinematicStop".
  CinematicNetState::SetStopListener(&BattleScriptEvents::QueueCinematicStop);
  Step("CinematicManager");
  CinematicManager::Create(&OnCinematic);
  // The camera paths the cinematics fly, read again at every level start.
  if (!CameraAnimations::Exists()) CameraAnimations::Create();
  // Lets script precaching reach the cinematic sequences; the destruction takes the hook back only
  // if it is still this function.
  ScriptPrecacheHooks().cinematic = &PrecacheCinematicSequence;
  Step("CinematicEditorRuntime");
  CinematicEditorRuntime::Create();
  Step("TimedEntryList");
  TimedEntryList::Create();
  Step("GameplayHudState");
  GameplayHudState::Create();
  // The HUD state travels as world-state object 35 on server and client alike.
  if (SnapshotStaticObjects* table = SnapshotStaticObjects::Get())
    table->RegisterAt(GameplayHudState::Get(), GameplayHudState::kStaticObjectId);
  Step("PhysicsStatePrediction");
  PhysicsStatePrediction::Create();
  Step("CarEffectsSettings");
  Car::LoadEffectsSettings();
  Step("CarEditorNameLists");
  CarEditor::Get().CreateNameLists();
  Step("CarEditorSettings");
  CarEditor::Get().LoadSettings();
  InstallCarEditorHooks();
  Step("CarEditorUndoStacks");
  CarEditorUndoStacks::Create();
  Step("DamagingAreaManager");
  AreaWorkEffects::Create();
  Step("SkillTestTrackGameplay");
  SkillTestTrackGameplay::Create();
  Step("SentenceSystem");
  SentenceSystem::Create();
  Step("CustomHudMarkers");
  CustomHudMarkers::Create();
  // Server and client register in the same order, so both give the store the same world-state id.
  if (SnapshotStaticObjects* table = SnapshotStaticObjects::Get()) table->Register(CustomHudMarkers::Get());
  Step("CharacterSentenceSet");
  CharacterSentenceSet::Create(SharedString());
  Step("PlayerPhaseTable");
  PlayerPhaseTable::Create();
  Step("GamepadFeedback");
  // Feedback starts switched on; the level reset, which resets it, has to switch it on again.
  GamepadFeedback::Create().SetActive(true);
  DualsenseFeedbackPlayer::Create().enabled = true;
  GamepadRumble::Create();
  CombinedSoundList::Create();
  RumbleSystem::Create();
}

// Steps 19-24: the user record, recorders and designs, voice lines, settings, cue lists, behaviours.
void CreateLateSystems(WorldSystems& w) {
  Step("UserRecordListener");
  // A failed subscription is logged and creation goes on: the listener exists but was not
  // subscribed to the event.
  if (!UserRecordListener::Create().Register())
    CORE_LOG(LOG_ERROR, "GameLogic: the user record listener could not subscribe to event %u",
             UserRecordListener::kEventType);
  Step("CarMovementRecorder");
  CarMovementRecorder::Create();
  Step("CarDesignManager");
  CarDesignManager::Create();
  Step("VoiceLineGroup");
  VoiceLineGroup::Create(&OnVoiceLine);
  Step("DetachVelocitySettings");
  DetachVelocitySettings::Create().Load();
  Step("MoverActions");
  MoverActions::Create();
  Step("SoundCueLists");
  SoundCueLists::Create();
  Step("SharedEmitterSounds");
  // Owned through the global pointer alone, so the destruction has to delete it by hand and clear
  // the pointer.
  SetSharedEmitterSounds(new SharedEmitterSoundList());
  Step("EntityMoverList");
  EntityMoverList::Create();
  Step("BehaviorScheduler");
  // The scheduler is not made here and may be missing; if there is one, it starts out inactive.
  if (BehaviorScheduler* scheduler = BehaviorScheduler::Get()) scheduler->SetActive(false);
  Step("CrackingModelAssetManager");
  // The service is given a pointer into the manager, so the destruction uninstalls it before the
  // manager goes.
  CrackingAssetService::Install(&CrackingModelAssetManager::Create().Assets());
  CrackingNetwork crackingNetwork;
  // Reads the global at each call, so the answer follows a network system that starts or ends
  // after this point.
  crackingNetwork.gameRuns = [] { return GNetworkSystem && GNetworkSystem->IsActive(); };
  crackingNetwork.serverSends = &NamedCallSend::ServerSends;
  // Flags 0: unreliable sequenced, as the other level content calls.
  crackingNetwork.toClients = [](const BitStream& message) { NamedCallSend::ToClients(message, 32, false); };
  CrackingEntity::InstallNetwork(crackingNetwork);
  FadeInEffect::Network fadeNetwork;
  fadeNetwork.serverSends = &NamedCallSend::ServerSends;
  fadeNetwork.toClients = [](const BitStream& message) { NamedCallSend::ToClients(message, 32, false); };
  FadeInEffect::InstallNetwork(fadeNetwork);
  Step("EntityRelationshipGroups");
  EntityRelationshipGroups::Create();
  Step("ClientSamples");
  w.clientSamples.Reserve(kClientSampleRoom);
  // Opens sampling only once the sample list has its room; ClientSamplingEnabled reports this
  // flag.
  w.sampling = true;
}

// Steps 1-7 of the destruction.
void DestroyLateSystems(WorldSystems& w) {
  Step("ClientSamples");
  w.clientSamples.Clear();
  // Sampling is switched off before the slot buffers are freed.
  w.sampling = false;
  for (Vector<u32>& samples : w.slotSamples) samples.Free();
  Step("UiGameRpc");
  UiGameRpc::Shutdown();
  Step("EntityNameIndexes");
  if (EntityNameIndexes* indexes = EntityNameIndexes::Get()) indexes->Invalidate();
  EntityNameIndexes::Destroy();
  Step("DevToolRuntime");
  DevToolRuntime::Destroy();
  Step("BehaviorScheduler");
  // Only stops the trees; the scheduler itself is not ended here, just as it was not created here.
  if (BehaviorScheduler* scheduler = BehaviorScheduler::Get()) scheduler->StopTrees();
  Step("CrackingModelAssetManager");
  // The service and the entity's network calls are taken away first, so nothing reaches the asset
  // manager through them once it is destroyed.
  CrackingAssetService::Install(nullptr);
  CrackingEntity::InstallNetwork(CrackingNetwork{});
  CrackingModelAssetManager::Destroy();
  Step("VoiceLineGroup");
  if (VoiceLineGroup* voices = VoiceLineGroup::Get()) {
    // The lines are stopped before their group is released, and both need the group object that is
    // destroyed right after.
    voices->StopGroup(MainVoiceGroup(), 1);
    voices->ReleaseGroup(MainVoiceGroup());
  }
  VoiceLineGroup::Destroy();
  Step("CarDesignManager");
  CarDesignManager::Destroy();
  Step("CarMovementRecorder");
  // Its playback ends with it: nothing would stop it later.
  if (CarMovementRecorder* recorder = CarMovementRecorder::Get()) recorder->StopPlayback();
  CarMovementRecorder::Destroy();
  Step("UserRecordListener");
  // Unsubscribed first: the dispatcher must not keep a listener that is gone.
  if (UserRecordListener* listener = UserRecordListener::Get()) listener->Unregister();
  UserRecordListener::Destroy();
  Step("SentenceSystem");
  SentenceSystem::Destroy();
  Step("CharacterSentenceSet");
  CharacterSentenceSet::Destroy();
  Step("PlayerPhaseTable");
  PlayerPhaseTable::Destroy();
  Step("SkillTestTrackGameplay");
  SkillTestTrackGameplay::Destroy();
  Step("DamagingAreaManager");
  AreaWorkEffects::Destroy();
  Step("CarEditorUndoStacks");
  CarEditorUndoStacks::Destroy();
  Step("CarEditorSettings");
  // The hooks go before the settings and name lists they were installed after.
  RemoveCarEditorHooks();
  CarEditor::Get().ReleaseSettings();
  CarEditor::Get().DestroyNameLists();
  UiGameRpc::Reset();
}

// Steps 8-12.
void DestroyGameSystems(WorldSystems& w) {
  Step("PhysicsStatePrediction");
  // The prediction needs its own shutdown before the object is destroyed; the null test covers the
  // case that it is already gone.
  if (PhysicsStatePrediction* prediction = PhysicsStatePrediction::Get()) {
    prediction->ShrinkSpawnList();
    prediction->Shutdown();
  }
  PhysicsStatePrediction::Destroy();
  Step("GameplayHudState");
  if (GameplayHudState* hud = GameplayHudState::Get()) {
    hud->Reset();
    // Unregistered while the object still exists, so the world-state table is not left with a
    // pointer to a destroyed HUD state.
    if (SnapshotStaticObjects* table = SnapshotStaticObjects::Get()) table->Unregister(hud);
  }
  GameplayHudState::Destroy();
  Step("TimedEntryList");
  TimedEntryList::Destroy();
  Step("CustomHudMarkers");
  // Same rule as for the HUD state: out of the world-state table first, then destroyed.
  if (SnapshotStaticObjects* table = SnapshotStaticObjects::Get()) table->Unregister(CustomHudMarkers::Get());
  CustomHudMarkers::Destroy();
  Step("GamepadFeedback");
  if (GamepadFeedback* feedback = GamepadFeedback::Get()) feedback->Reset();
  GamepadFeedback::Destroy();
  if (DualsenseFeedbackPlayer* haptics = DualsenseFeedbackPlayer::Get()) haptics->Reset();
  DualsenseFeedbackPlayer::Destroy();
  GamepadRumble::Destroy();
  CombinedSoundList::Destroy();
  RumbleSystem::Destroy();
  Step("CinematicEditorRuntime");
  CinematicEditorRuntime::Destroy();
  Step("CinematicManager");
  if (ScriptPrecacheHooks().cinematic == &PrecacheCinematicSequence) ScriptPrecacheHooks().cinematic = nullptr;
  CinematicManager::Destroy();
  if (CameraAnimations::Exists()) CameraAnimations::Destroy();
  Step("CinematicNetState");
  // Cut before the state is destroyed, so no further stop is queued to the scripts while the
  // systems go down.
  CinematicNetState::SetStopListener(nullptr);
  CinematicNetState::Destroy();
  Step("CombatLog");
  if (CombatLog* log = CombatLog::Get()) log->Clear();
  CombatLog::Destroy();
  Step("MoverActions");
  MoverActions::Destroy();
  Step("ScratchList");
  w.scratch.Free();
  Step("EntityMoverList");
  if (EntityMoverList* movers = EntityMoverList::Get()) movers->RemoveAllFromTheEnd();
  EntityMoverList::Destroy();
  Step("WorkingEntitySounds");
  WorkingEntitySounds::Destroy();
  Step("SoundCueLists");
  SoundCueLists::Destroy();
  Step("SharedEmitterSounds");
  if (SharedEmitterSoundList* shared = GetSharedEmitterSounds()) {
    // The sounds are stopped while the list still knows them; deleting comes after.
    shared->StopAll();
    delete shared;
    SetSharedEmitterSounds(nullptr);
  }
  Step("PendingEntityList");
  // A precondition on the caller: the entities must have left this list before the systems are
  // destroyed, as nothing here finishes them.
  if (PendingEntityList* pending = PendingEntityList::Get()) CORE_CHECK(pending->Entities().Empty());
  PendingEntityList::Destroy();
  Step("BreakableManager");
  BreakableManager::Destroy();
  Step("JointEntityList");
  JointEntityList::Destroy();
  Step("SoundChannelList");
  if (SoundChannelList* channels = SoundChannelList::Get()) channels->Stop();
  SoundChannelList::Destroy();
  Step("ImpactDecalManager");
  // The materials' effects lose their way to the decals first, then the manager goes, then the
  // scene it was built on.
  MaterialEffects::SetDecalPlacer(nullptr);
  w.impactDecals.reset();
  w.decalScene.reset();
  ImpactDecalManager::SetRules({});
  Step("GameplayHighlightsRecorder");
  GameplayHighlightsRecorder::Destroy();
}

// Steps 13-16, then what the order does not name but was made above.
void DestroyCoreSystems(WorldSystems& w) {
  Step("NavigationModifiers");
  NavMeshModifier::EndGameLogic();
  Step("NavigationSystem");
  // The reverse of the creation: the level's part is uninstalled while the navigation system still
  // exists.
  NavigationLevel::Uninstall();
  NavigationSystem::Destroy();
  Step("NavRoadBlockManager");
  NavRoadBlockManager::Destroy();
  Step("EntityDefTable");
  DestroyDefinitionTable(w);
  Step("RelationshipTable");
  DestroyRelationshipTable(w);
  Step("DeferredReleaseLists");
  // Nothing is lost with the lists: what waits is released now.
  ReleaseAllDeferred(w);
  for (Vector<WorldSystems::DeferredRelease>& list : w.deferredReleases) list.Free();
  Step("EntityRenderRegistry");
  if (EntityRenderRegistry* registry = EntityRenderRegistry::Get()) {
    // The renderer must stop calling into the registry before its components are released and the
    // registry itself goes.
    registry->UnregisterFromRenderer();
    registry->ReleaseComponents();
  }
  EntityRenderRegistry::Destroy();
  Step("DvEntityScriptState");
  DvEntityScriptState::Destroy();
  Step("SnapshotManager");
  // Comes after the relations, the HUD state and the markers have taken themselves out of the
  // world-state table.
  SnapshotManager::Destroy();
  // Made with the systems, so gone with them: a second creation would find them still there.
  Step("EntityAnimationEffects");
  EntityAnimationEffects::Destroy();
  Step("EntityRelationshipGroups");
  EntityRelationshipGroups::Destroy();
  Step("CarEffectsSettings");
  CarEffectsSettings::Destroy();
  Step("DetachVelocitySettings");
  DetachVelocitySettings::Destroy();
  Step("GameMaterials");
  DestroyGameMaterials(w);
  // Last: destroying the events ends their handlers.
  Step("GameEvents");
  // Destroying the events from inside one of their own handlers would pull the object away under
  // the running update, so that is ruled out here.
  if (w.events) CORE_CHECK(!w.events->InUpdate());
  GameEvents::Install(nullptr);
  w.events.reset();
}

// Reset steps 1-9.
void ResetGameplayState(WorldSystems& w) {
  Step("ImpactDecalManager");
  // Null when there was no main world at creation.
  if (w.impactDecals) w.impactDecals->Clear();
  Step("NearEffectThrottle");
  if (NearEffectThrottle* throttle = NearEffectThrottle::Get()) throttle->Reset();
  Step("DeferredReleaseLists");
  ReleaseAllDeferred(w);
  Step("CinematicManager");
  // Resets the running state only; the loaded sequences are unloaded later, in the second half of
  // the reset.
  if (CinematicManager* cinematics = CinematicManager::Get()) cinematics->Reset();
  Step("CarEditor");
  CarEditor& editor = CarEditor::Get();
  editor.Reset();
  editor.ClearSuddenEffects();
  // The two name lists are emptied only while the editor's global flag is set; otherwise they
  // survive the level change.
  if (CarEditor::GlobalFlag()) {
    Step("CarEditorNameLists");
    editor.NameList(0).Clear();
    editor.NameList(1).Clear();
  }
  Step("TimedEntryList");
  if (TimedEntryList* timed = TimedEntryList::Get()) timed->Empty();
  Step("GameplayHudState");
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->Reset();
  Step("UiGameRpc");
  UiGameRpc::Reset();
  Step("DamagingAreaManager");
  if (AreaWorkEffects* areas = AreaWorkEffects::Get()) areas->Reset();
  Step("SkillTestTrackGameplay");
  // The track resets differently for a client, so the role is passed in and must be valid at the
  // time of the reset.
  if (SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get()) track->Reset(GameLogic::IsClient());
  Step("SentenceSystem");
  if (SentenceSystem* sentences = SentenceSystem::Get()) sentences->Reset();
  Step("CustomHudMarkers");
  if (CustomHudMarkers* markers = CustomHudMarkers::Get()) markers->Reset();
  Step("PlayerPhaseTable");
  if (PlayerPhaseTable* phases = PlayerPhaseTable::Get())
    phases->ClearAll(GameLogic::IsHost(), PlayerPhaseTable::InstalledNotice());
}

// Reset steps 10-21.
void ResetPlayersAndLists(WorldSystems& w) {
  Step("GamepadFeedback");
  if (GamepadFeedback* feedback = GamepadFeedback::Get()) {
    feedback->Reset();
    // Needed after the reset so that the next level begins with feedback switched on, as after
    // creation.
    feedback->SetActive(true);
  }
  Step("UserRecordListener");
  if (UserRecordListener* listener = UserRecordListener::Get()) listener->Reset();
  Step("CarMovementRecorder");
  if (CarMovementRecorder* recorder = CarMovementRecorder::Get()) recorder->Reset();
  Step("CinematicSequences");
  if (CinematicManager* cinematics = CinematicManager::Get()) cinematics->UnloadAll();
  Step("CombatLog");
  if (CombatLog* log = CombatLog::Get()) log->Clear();
  Step("LogicEntityMover");
  if (EntitiesMoversManager* movers = GameLogic::Movers()) movers->Reset();
  Step("SnapshotManager");
  if (SnapshotManager* snapshots = SnapshotManager::Get()) {
    // The shared world-state objects are reset before the per-client state is dropped below.
    snapshots->ResetStaticObjects();
    snapshots->DestroyStoredCarDesigns();
    // Every client's channels and histories go with the level; a client is served again when it
    // reports the next level ready.
    snapshots->ResetAll();
  }
  Step("CarAssets");
  if (CarDesignManager* designs = CarDesignManager::Get()) {
    const CVar* resetAll = CVar::Find(StringView("AssetWatcher.ResetCarAssets"));
    // If the variable does not exist, this is false and only empty slots are released. With
    // players in slots 0 and 3, that frees the other 30 slots; with a value other than 0, all 32
    // go.
    const bool all = resetAll && resetAll->Int() != 0;
    for (u32 slot = 0; slot < kPlayerSlots; ++slot)
      if (all || PlayerTable::IsEmpty(slot)) designs->ReleaseSlot(slot);
  }
  Step("CarMovementRecorderStop");
  if (CarMovementRecorder* recorder = CarMovementRecorder::Get()) recorder->Stop();
  // The game's physics callback object: the contact pairs it remembers belong to the old level.
  Step("PhysicsContacts");
  if (ContactCollector* contacts = GameLogic::Contacts()) contacts->Clear();
  Step("SoundCueLists");
  if (SoundCueLists* cues = SoundCueLists::Get()) cues->EmptyAll();
  Step("SharedEmitterSounds");
  if (SharedEmitterSoundList* shared = GetSharedEmitterSounds()) shared->StopAll();
  Step("RelationshipTable");
  // Used without a null test: creation always makes the table, and the reset requires the systems
  // to be created.
  w.relationships->Reset();
  Step("Rumbles");
  if (GamepadFeedback* feedback = GamepadFeedback::Get()) feedback->RemoveTransientRumbles();
  if (GamepadRumble* rumble = GamepadRumble::Get()) rumble->RemoveTransient();
  if (DualsenseFeedbackPlayer* haptics = DualsenseFeedbackPlayer::Get()) {
    haptics->Reset();
    // Set again after the reset, as at creation.
    haptics->enabled = true;
  }
  Step("BehaviorScheduler");
  if (BehaviorScheduler* scheduler = BehaviorScheduler::Get()) scheduler->ResetRunningTrees();
  Step("SoundChannelList");
  if (SoundChannelList* channels = SoundChannelList::Get()) channels->Stop();
  Step("UserBlueprintCache");
  if (UserBlueprintCache* blueprints = UserBlueprintCache::Get()) blueprints->ResetPendingSlots();
  Step("NavRoadBlockManager");
  if (NavRoadBlockManager* blocks = NavRoadBlockManager::Get()) blocks->Reset();
  Step("NavigationSystem");
  if (NavigationSystem* navigation = NavigationSystem::Get()) {
    navigation->Reset(false);
  }
  Step("ScratchList");
  // Whoever uses the scratch buffer has to leave it empty; content at a reset means a user is
  // still in the middle of its work.
  CORE_CHECK(w.scratch.Empty());
  GameLogic::ResetGameEntitiesActive();
  // Last: the players' view and camera records.
  Step("PlayerViews");
  GameLogic::ResetPlayerViews();
}
}  // namespace

void GameLogic::CreateWorldSystems() {
  WorldSystems& w = W();
  // Creating twice without a destruction between would overwrite live systems.
  CORE_CHECK(!w.created);
  CreateCoreSystems(w);
  CreateGameSystems(w);
  CreateLateSystems(w);
  // Set last, so a reset or a destruction cannot take half-made systems for complete ones.
  w.created = true;
}

void GameLogic::DestroyWorldSystems() {
  WorldSystems& w = W();
  // Destroying what was never created, or a second time, does nothing; a reset in that state fails
  // its check instead.
  if (!w.created) return;
  DestroyLateSystems(w);
  DestroyGameSystems(w);
  DestroyCoreSystems(w);
  w.created = false;
}

void GameLogic::ResetWorldSystems() {
  WorldSystems& w = W();
  CORE_CHECK(w.created);
  // Must run first: among other things it resets the cinematics before the second half unloads
  // their sequences.
  ResetGameplayState(w);
  ResetPlayersAndLists(w);
}

void GameLogic::DeferRelease(DeferredReleaseKind kind, void* object, DeferredReleaseFn release, u32 frame) {
  // The kind is used as an index into the two lists, and the function is called later without a
  // null test, so both are checked at the door.
  CORE_CHECK(release != nullptr && kind <= DEFERRED_RELEASE_ASSET);
  WorldSystems& w = W();
  // Without the systems nobody would be sure to run the lists, so the object is released right
  // away. The caller must not use it after this call.
  if (!w.created) {
    release(object);
    return;
  }
  // An object deferred to frame 100 stays through RunDeferredReleases(99) and is released by
  // RunDeferredReleases(100), or earlier if a reset or the destruction empties the lists.
  w.deferredReleases[kind].PushBack(WorldSystems::DeferredRelease{object, release, frame});
}

// Frames may be skipped: a run for a later frame also takes everything that became due before it.
void GameLogic::RunDeferredReleases(u32 frame) {
  WorldSystems& w = W();
  for (Vector<WorldSystems::DeferredRelease>& list : w.deferredReleases) ReleaseDeferred(list, frame, false);
}

u32 GameLogic::DeferredReleaseCount(DeferredReleaseKind kind) {
  CORE_CHECK(kind <= DEFERRED_RELEASE_ASSET);
  return W().deferredReleases[kind].Size();
}

bool GameLogic::WorldSystemsCreated() { return W().created; }
bool GameLogic::ClientSamplingEnabled() { return W().sampling; }
void GameLogic::SetWorldSystemsTrace(WorldSystemsTrace trace) { s_trace = trace; }

// Null before creation, after destruction, and while a material table registered by somebody else
// is in use.
const GameMaterialManager* GameLogic::GameMaterials() { return W().materials.get(); }

bool GameLogic::ReloadGameMaterials() {
  WorldSystems& w = W();
  // Reloads only a list that is ours and has been loaded, and only with a script system to read
  // it; otherwise the result is false and nothing changes.
  return w.materials && w.materials->IsLoaded() && ScriptSystem::Get() && w.materials->Reload();
}
// The pointer is good until the world systems are destroyed, so look it up each time instead of
// keeping it.
ImpactDecalManager* GameLogic::WorldImpactDecals() { return W().impactDecals.get(); }
SceneDecalServices* GameLogic::WorldDecalScene() { return W().decalScene.get(); }
