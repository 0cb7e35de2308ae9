// The world systems' create, reset and destroy orders, and the level reset's edge cases: car assets of
// occupied and empty player slots, rumbles and the pads they stop, the user record listener's event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Input/Gamepads.h"
#include "Game/WorldEntities/Services/BreakableModels.h"
#include "Game/GameEntity/CrackingEntity.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/App/WorldSystems.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerFeedback.h"
#include "Game/Players/PlayerPhases.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Players/UserRecordListener.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Editor/CarEditorUndo.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/SnapshotManager.h"
#include "LevelTestSupport.h"

namespace Game_App_WorldSystemsOrder_test {
namespace {
// One list for the whole process, built on first use. Record is handed over as a plain function
// without any context, so it needs a place it can reach by itself.
std::vector<std::string>& Trace() {
  static std::vector<std::string> steps;
  return steps;
}
void Record(const char* step) { Trace().push_back(step); }

// The systems by themselves, without the game logic around them.
class WorldSystemsOrder : public ::testing::Test {
 protected:
  // The command system may still be up from an earlier test in the same process, so it is started
  // only when needed. The trace is emptied before the hook goes in, so steps of an earlier test
  // cannot mix with this one's.
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    CoreStartup();
    Trace().clear();
    GameLogic::SetWorldSystemsTrace(&Record);
  }
  // The hook goes first so that the clean-up is not recorded. The destroy call also runs after
  // tests that have already destroyed the systems themselves, so it has to tolerate being called
  // with nothing left to destroy.
  void TearDown() override {
    GameLogic::SetWorldSystemsTrace(nullptr);
    GameLogic::DestroyWorldSystems();
    PlayerTable::Clear();
  }
  // Swapping hands over the steps and leaves the trace empty, so each comparison sees just the
  // steps since the last Take.
  static std::vector<std::string> Take() {
    std::vector<std::string> steps;
    steps.swap(Trace());
    return steps;
  }
};
}  // namespace

// Create, reset and destroy are run in turn and each trace is compared with its whole list. The
// comparison is exact: a step that is added, dropped, renamed or moved fails the test until the
// list follows.
TEST_F(WorldSystemsOrder, CreateResetAndDestroyRunInTheirOrders) {
  GameLogic::CreateWorldSystems();
  const std::vector<std::string> create = {"GameEvents",
                                           "GameMaterials",
                                           "SnapshotManager",
                                           "EntityRenderRegistry",
                                           "DeferredReleaseLists",
                                           "RelationshipTable",
                                           "EntityDefTable",
                                           "NavRoadBlockManager",
                                           "NavigationSystem",
                                           "NavigationModifiers",
                                           "GameplayHighlightsRecorder",
                                           "ImpactDecalManager",
                                           "EntityAnimationEffects",
                                           "SoundChannelList",
                                           "JointEntityList",
                                           "BreakableManager",
                                           "ScratchList",
                                           "CombatLog",
                                           "CinematicNetState",
                                           "CinematicManager",
                                           "CinematicEditorRuntime",
                                           "TimedEntryList",
                                           "GameplayHudState",
                                           "PhysicsStatePrediction",
                                           "CarEffectsSettings",
                                           "CarEditorNameLists",
                                           "CarEditorSettings",
                                           "CarEditorUndoStacks",
                                           "DamagingAreaManager",
                                           "SkillTestTrackGameplay",
                                           "SentenceSystem",
                                           "CustomHudMarkers",
                                           "CharacterSentenceSet",
                                           "PlayerPhaseTable",
                                           "GamepadFeedback",
                                           "UserRecordListener",
                                           "CarMovementRecorder",
                                           "CarDesignManager",
                                           "VoiceLineGroup",
                                           "DetachVelocitySettings",
                                           "MoverActions",
                                           "SoundCueLists",
                                           "SharedEmitterSounds",
                                           "EntityMoverList",
                                           "BehaviorScheduler",
                                           "CrackingModelAssetManager",
                                           "EntityRelationshipGroups",
                                           "ClientSamples"};
  EXPECT_EQ(Take(), create);
  EXPECT_TRUE(GameLogic::WorldSystemsCreated());
  EXPECT_TRUE(CarEditorUndoStacks::Exists());
  EXPECT_TRUE(GameLogic::ClientSamplingEnabled());
  // The cracking objects find the descriptions and the network through what the start-up installs.
  EXPECT_EQ(CrackingAssetService::Get(), &GlobalSystem<CrackingModelAssetManager>::Get()->Assets());
  EXPECT_NE(CrackingEntity::Network().toClients, nullptr);

  GameLogic::ResetWorldSystems();
  // A reset is not a second creation: it visits only some of the systems, in an order of its own,
  // and has steps that the creation lacks, such as CarAssets, PhysicsContacts and Rumbles. The
  // movement recorder shows up twice, first under its own name and later as
  // CarMovementRecorderStop.
  const std::vector<std::string> reset = {"ImpactDecalManager",
                                          "NearEffectThrottle",
                                          "DeferredReleaseLists",
                                          "CinematicManager",
                                          "CarEditor",
                                          "TimedEntryList",
                                          "GameplayHudState",
                                          "UiGameRpc",
                                          "DamagingAreaManager",
                                          "SkillTestTrackGameplay",
                                          "SentenceSystem",
                                          "CustomHudMarkers",
                                          "PlayerPhaseTable",
                                          "GamepadFeedback",
                                          "UserRecordListener",
                                          "CarMovementRecorder",
                                          "CinematicSequences",
                                          "CombatLog",
                                          "LogicEntityMover",
                                          "SnapshotManager",
                                          "CarAssets",
                                          "CarMovementRecorderStop",
                                          "PhysicsContacts",
                                          "SoundCueLists",
                                          "SharedEmitterSounds",
                                          "RelationshipTable",
                                          "Rumbles",
                                          "BehaviorScheduler",
                                          "SoundChannelList",
                                          "UserBlueprintCache",
                                          "NavRoadBlockManager",
                                          "NavigationSystem",
                                          "ScratchList",
                                          "PlayerViews"};
  EXPECT_EQ(Take(), reset);

  GameLogic::DestroyWorldSystems();
  // Close to the creation order backwards but not its mirror, so it cannot be derived from the
  // first list. BehaviorScheduler precedes CrackingModelAssetManager in both, for instance, and
  // steps such as EntityNameIndexes and PendingEntityList have no counterpart in the creation.
  // GameEvents is created first and goes last.
  const std::vector<std::string> destroy = {"ClientSamples",
                                            "UiGameRpc",
                                            "EntityNameIndexes",
                                            "DevToolRuntime",
                                            "BehaviorScheduler",
                                            "CrackingModelAssetManager",
                                            "VoiceLineGroup",
                                            "CarDesignManager",
                                            "CarMovementRecorder",
                                            "UserRecordListener",
                                            "SentenceSystem",
                                            "CharacterSentenceSet",
                                            "PlayerPhaseTable",
                                            "SkillTestTrackGameplay",
                                            "DamagingAreaManager",
                                            "CarEditorUndoStacks",
                                            "CarEditorSettings",
                                            "PhysicsStatePrediction",
                                            "GameplayHudState",
                                            "TimedEntryList",
                                            "CustomHudMarkers",
                                            "GamepadFeedback",
                                            "CinematicEditorRuntime",
                                            "CinematicManager",
                                            "CinematicNetState",
                                            "CombatLog",
                                            "MoverActions",
                                            "ScratchList",
                                            "EntityMoverList",
                                            "WorkingEntitySounds",
                                            "SoundCueLists",
                                            "SharedEmitterSounds",
                                            "PendingEntityList",
                                            "BreakableManager",
                                            "JointEntityList",
                                            "SoundChannelList",
                                            "ImpactDecalManager",
                                            "GameplayHighlightsRecorder",
                                            "NavigationModifiers",
                                            "NavigationSystem",
                                            "NavRoadBlockManager",
                                            "EntityDefTable",
                                            "RelationshipTable",
                                            "DeferredReleaseLists",
                                            "EntityRenderRegistry",
                                            "DvEntityScriptState",
                                            "SnapshotManager",
                                            "EntityAnimationEffects",
                                            "EntityRelationshipGroups",
                                            "CarEffectsSettings",
                                            "DetachVelocitySettings",
                                            "GameMaterials",
                                            "GameEvents"};
  EXPECT_EQ(Take(), destroy);
  EXPECT_FALSE(GameLogic::WorldSystemsCreated());
  EXPECT_FALSE(GameLogic::ClientSamplingEnabled());
  for (bool exists : {SnapshotManager::Exists(), CombatLog::Exists(), GamepadFeedback::Exists(),
                      CarDesignManager::Exists(), UserRecordListener::Exists(), AreaWorkEffects::Exists(),
                      CarEditorUndoStacks::Exists()})
    EXPECT_FALSE(exists) << "every pointer is null again";
  // These are reached through Get or a hook table instead of Exists, so they are checked one by
  // one. The last two undo what was seen installed after the creation: the cracking asset service
  // and the network hook.
  EXPECT_EQ(GameEvents::Get(), nullptr);
  EXPECT_EQ(RelationshipTable::Get(), nullptr);
  EXPECT_EQ(CrackingAssetService::Get(), nullptr);
  EXPECT_EQ(CrackingEntity::Network().toClients, nullptr);
}

// The log is made before the systems are. The creation must then leave it in place, which shows in
// the unchanged address, and must not record a CombatLog step, since the step stands for a log it
// made itself.
TEST_F(WorldSystemsOrder, ACombatLogThatAlreadyExistsIsKept) {
  CombatLog& mine = CombatLog::Create();
  GameLogic::CreateWorldSystems();
  EXPECT_EQ(CombatLog::Get(), &mine);
  for (const std::string& step : Take()) EXPECT_NE(step, "CombatLog");
}

// NextGlobalId hands out the current id and moves on, so two calls give 0 and 1. PeekGlobalId
// reads without using up an id; after the second creation it gives 0 where a counter that had
// survived would give 2.
TEST_F(WorldSystemsOrder, TheSnapshotIdsStartAgainWithEveryCreation) {
  GameLogic::CreateWorldSystems();
  EXPECT_EQ(SnapshotManager::NextGlobalId(), 0u);
  EXPECT_EQ(SnapshotManager::NextGlobalId(), 1u);
  GameLogic::DestroyWorldSystems();
  GameLogic::CreateWorldSystems();
  EXPECT_EQ(SnapshotManager::PeekGlobalId(), 0u);
}

// The user record listener hears event 25 only while the systems exist.
TEST_F(WorldSystemsOrder, TheUserRecordListenerHearsItsEventWhileTheSystemsExist) {
  GameLogic::CreateWorldSystems();
  UserRecordListener* listener = UserRecordListener::Get();
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(EventDispatcher::Instance().IsSubscribed(listener, UserRecordListener::kEventType));
  EventDispatcher::Instance().Dispatch(Event(UserRecordListener::kEventType));
  EXPECT_EQ(listener->Changes(), 1u);
  // Gives the reset something to clear: without this text the check that it is empty afterwards
  // would hold even if the reset did nothing.
  listener->Text(0) = "nick";
  GameLogic::ResetWorldSystems();
  EXPECT_EQ(listener->Changes(), 0u);
  EXPECT_TRUE(listener->Text(0).Empty());
  // The mask is read while the listener is still subscribed. After the destruction the listener
  // pointer must not be used, so the test compares the event's mask before and after instead of
  // asking about the listener again.
  const u64 before = EventDispatcher::Instance().ListenerMask(UserRecordListener::kEventType);
  GameLogic::DestroyWorldSystems();
  EXPECT_NE(EventDispatcher::Instance().ListenerMask(UserRecordListener::kEventType), before)
      << "unsubscribed before it went";
  EventDispatcher::Instance().Dispatch(Event(UserRecordListener::kEventType));  // reaches nothing that is gone
}

// Slot 3 is active, slot 4 reserved and slot 5 left empty, and each gets one asset. With the
// variable at 0 the reset empties slot 5 only; with it at 1 all three lose their assets.
TEST_F(WorldSystemsOrder, ALevelResetReleasesTheCarAssetsOfEmptySlotsOnly) {
  CVar* resetAll = CVar::Find(StringView("AssetWatcher.ResetCarAssets"));
  ASSERT_NE(resetAll, nullptr);
  for (i32 all : {0, 1}) {
    ASSERT_TRUE(resetAll->SetInt(all));
    GameLogic::CreateWorldSystems();
    CarDesignManager* designs = CarDesignManager::Get();
    PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(4).state = PlayerTable::PLAYER_RESERVED;
    for (u32 slot : {3u, 4u, 5u}) designs->Group(slot, 1).PushBack(SharedString("models/cars/hull"));
    GameLogic::ResetWorldSystems();
    EXPECT_EQ(designs->SlotHoldsAssets(3), all == 0) << "an occupied slot keeps its assets unless all are reset";
    EXPECT_EQ(designs->SlotHoldsAssets(4), all == 0) << "a reserved slot is not empty";
    EXPECT_FALSE(designs->SlotHoldsAssets(5)) << "an empty slot lets them go";
    GameLogic::DestroyWorldSystems();
    // The table is not part of what DestroyWorldSystems is relied on to clear, so the two slot
    // states are wiped here and the second round sets them afresh.
    PlayerTable::Clear();
  }
  resetAll->ResetToDefault();
}

namespace {
// The pads' layer: what was sent where.
struct RecordingPads final : GamepadPads {
  PlayStationPad ps;
  bool connected[4] = {};
  u32 pressed = 4;  // the pad whose A button is down (4: none)
  std::vector<std::string> sent;
  PlayStationPad ActivePlayStationPad() const override { return ps; }
  // Calls are kept as text, so a case can compare what was sent and its order in one go. A stop
  // sent to the PlayStation pad reads "ps 0 0", and one sent to the XInput pad at index 2 reads
  // "x2 0 0".
  void SendPlayStationVibration(u8 l, u8 r) override {
    sent.push_back("ps " + std::to_string(l) + " " + std::to_string(r));
  }
  void XInputSetVibration(u32 i, u16 l, u16 r) override {
    sent.push_back("x" + std::to_string(i) + " " + std::to_string(l) + " " + std::to_string(r));
  }
  // The output is cleared on every read, so a button from an earlier read cannot linger. The
  // button and the connection are independent here: a pad can report its A button down and still
  // return false as disconnected.
  bool XInputRead(u32 i, XInputPadData& out) override {
    out = XInputPadData{};
    if (i == pressed) out.buttons = XInputPadData::BUTTON_A;
    return connected[i];
  }
};
}  // namespace

// Each case sets up rumbles and pads, runs one level reset and compares the calls sent and the
// rumbles left. In the first, a transient rumble with pad 2 connected gives one "x2 0 0" and no
// rumble left; in the third, the persistent rumble survives and nothing is sent.
TEST_F(WorldSystemsOrder, ALevelResetStopsThePadsWhenNoPersistentRumbleRemains) {
  RecordingPads pads;
  GamepadPads::Install(&pads);
  GamepadFeedback::Rumble transient{1, 0.5f, false}, persistent{2, 0.8f, true};
  // The two pads differ only in their last two values, which is what separates the case that gets
  // a zero vibration from the case that gets none. The last case changes the first value alone.
  GamepadPads::PlayStationPad connectedPs{true, true, 0, 0};
  GamepadPads::PlayStationPad quietPs{true, true, 1, 2};
  const struct {
    std::vector<GamepadFeedback::Rumble> rumbles;
    GamepadPads::PlayStationPad ps;
    u32 index;
    bool connected;
    std::vector<std::string> sent;
    u32 left;
    const char* why;
  } cases[] = {
      {{transient}, {}, 2, true, {"x2 0 0"}, 0, "a connected pad gets a zero vibration"},
      {{transient, transient}, {}, 1, false, {}, 0, "a disconnected pad is left alone"},
      {{transient, persistent}, {}, 0, true, {}, 1, "a persistent rumble keeps the pads vibrating"},
      {{}, connectedPs, 3, false, {"ps 0 0"}, 0, "the PlayStation pad first"},
      {{transient}, quietPs, 0, true, {"x0 0 0"}, 0, "not the PlayStation pad in state 1 with output mode 2"},
      {{}, {false, true, 0, 0}, 0, false, {}, 0, "a PlayStation pad without a handle"},
  };
  for (const auto& c : cases) {
    GameLogic::CreateWorldSystems();
    GamepadFeedback* feedback = GamepadFeedback::Get();
    for (const GamepadFeedback::Rumble& r : c.rumbles) feedback->Rumbles().PushBack(r);
    pads.ps = c.ps;
    // The connections outlive a round, so all four are switched off before the case's own pad is
    // set; otherwise pad 2 of the first case would stay connected in the later ones.
    for (bool& on : pads.connected) on = false;
    pads.connected[c.index] = c.connected;
    // The poll makes the pad that gives input the active one.
    Gamepads& input = Gamepads::Get();
    // The input object is shared by the whole process, so it is reset to drop the pad that the
    // previous case made active.
    input.Reset();
    input.CheckXInputPads(0.0);
    pads.pressed = c.index;
    input.PollGamepads(0.01);
    // The button is down for that one poll only; 4 matches no pad index. The sent list is then
    // cleared, so that whatever the set-up caused is not taken for the work of the reset.
    pads.pressed = 4;
    pads.sent.clear();
    GameLogic::ResetWorldSystems();
    EXPECT_EQ(pads.sent, c.sent) << c.why;
    EXPECT_EQ(feedback->Rumbles().Size(), c.left) << c.why;
    EXPECT_TRUE(feedback->Active()) << "marked active again";
    GameLogic::DestroyWorldSystems();
  }
  // The recording pads live on this function's stack and were installed by address, so they are
  // taken out before the function returns.
  Gamepads::Get().Reset();
  GamepadPads::Install(nullptr);
}

TEST_F(WorldSystemsOrder, ALevelResetStopsTheAreaWorkEffectsAndStartsTheirIdsAgain) {
  // Static so that the stop hook, which captures nothing, can reach it. It therefore keeps its
  // contents between runs of the test and has to be cleared by hand.
  static std::vector<EntityHandle> stopped;
  stopped.clear();
  AreaWorkEffects::Hooks hooks;
  // The effect handle is the owner plus 1000, so a stopped handle tells which spot it belonged to:
  // owners 100 to 139 give effects 1100 to 1139.
  hooks.createEffect = [](EntityHandle owner, const Vec3&, const Quat&, const Vec4&, f32) { return owner + 1000; };
  hooks.effectName = [](EntityHandle) { return 7u; };
  hooks.stopEffect = [](EntityHandle effect) { stopped.push_back(effect); };
  AreaWorkEffects::SetHooks(hooks);
  GameLogic::CreateWorldSystems();
  AreaWorkEffects* areas = AreaWorkEffects::Get();
  // Forty spots far apart: each keeps an effect of its own.
  for (u32 i = 0; i < 40; ++i) areas->Add(100 + i, Vec3(f32(i) * 50.0f, 0, 0), Quat::Identity(), 2.0f, 1, false, 0.0f);
  // This spot lies 1 unit from the first one, whereas the others stand 50 apart, and it ends up in
  // the hidden list. It therefore has no effect of its own, which is why the reset stops 40
  // effects for 41 spots.
  areas->Add(100, Vec3(1, 0, 0), Quat::Identity(), 2.0f, 1, false, 0.0f);
  ASSERT_EQ(areas->Hidden().Size(), 1u);
  GameLogic::ResetWorldSystems();
  ASSERT_EQ(stopped.size(), 40u) << "every visible spot's effect, none for the hidden one";
  // The first and last handles also pin down the order: the effects are stopped in the order their
  // spots were added.
  EXPECT_EQ(stopped.front(), 1100);
  EXPECT_EQ(stopped.back(), 1139);
  EXPECT_TRUE(areas->Visible().Empty());
  EXPECT_TRUE(areas->Hidden().Empty());
  EXPECT_EQ(areas->Visible().Capacity(), AreaWorkEffects::kListRoom) << "the room a busy level grew is given back";
  EXPECT_EQ(areas->NextId(), 0u);
  // The hooks are emptied only after the systems are gone, so the destruction still runs with the
  // hooks that the effects were made with.
  GameLogic::DestroyWorldSystems();
  AreaWorkEffects::SetHooks({});
}

TEST_F(WorldSystemsOrder, ALevelResetClearsEveryPlayersPhaseAndTellsTheUi) {
  // Static because the notice captures nothing and has no other way to reach the list; cleared by
  // hand for the same reason as any list that outlives its test.
  static std::vector<u32> told;
  told.clear();
  PlayerPhaseTable::SetClearedNotice([](u32 slot) { told.push_back(slot); });
  GameLogic::CreateWorldSystems();
  PlayerPhaseTable* phases = PlayerPhaseTable::Get();
  // One slot in the middle and the last of the 32, so a loop that stops one short would leave slot
  // 31 set.
  phases->At(7).phase = 3;
  phases->At(31).phase = 1;
  GameLogic::ResetWorldSystems();
  EXPECT_EQ(phases->At(7).phase, 0u);
  EXPECT_EQ(phases->At(31).phase, 0u);
  EXPECT_TRUE(phases->Changed());
  // What is expected here depends on whether the test process counts as the host. The two direct
  // calls below pass that answer in as an argument, so both branches are covered either way.
  EXPECT_EQ(told.size(), GameLogic::IsHost() ? 0u : 32u) << "a game that is not the host tells the UI of every slot";
  told.clear();
  phases->ClearAll(true, PlayerPhaseTable::InstalledNotice());
  EXPECT_TRUE(told.empty()) << "the host's UI is not told";
  phases->ClearAll(false, PlayerPhaseTable::InstalledNotice());
  EXPECT_EQ(told.size(), 32u);
  // With 32 notices and 31 as the last one, the slots are reported up to the end of the table.
  EXPECT_EQ(told.back(), 31u);
  PlayerPhaseTable::SetClearedNotice(nullptr);
}

TEST_F(WorldSystemsOrder, TheGarageEditorIsResetWithTheLevel) {
  GameLogic::CreateWorldSystems();
  CarEditor& editor = CarEditor::Get();
  // Every part of the editor that the reset should clear is given some content first, so that each
  // check below can fail: mode, selection, undo step, asset group, pending effect and a name list.
  editor.SetMode(EDITOR_EDIT);
  editor.SelectedParts().PushBack(12);
  editor.PushUndo();
  editor.AddAssetGroup();
  editor.SetPendingSuddenEffect(1, SharedString("flash"), -1);
  editor.NameList(0).PushBack(SharedString("kept"));
  GameLogic::ResetWorldSystems();
  EXPECT_EQ(editor.Mode(), EDITOR_NONE);
  EXPECT_TRUE(editor.SelectedParts().Empty());
  EXPECT_EQ(editor.UndoDepth(), 0u);
  EXPECT_EQ(editor.AssetGroupCount(), 0u);
  EXPECT_TRUE(editor.PendingSuddenEffect(1).Empty());
  EXPECT_EQ(editor.NameList(0).Size(), 1u) << "the name lists stay without the editor's global flag";
  // A second reset with the flag set clears the name list that the first one kept. The flag is
  // static and so shared by later tests, which is why it is lowered directly after the reset,
  // before the check.
  CarEditor::SetGlobalFlag(true);
  GameLogic::ResetWorldSystems();
  CarEditor::SetGlobalFlag(false);
  EXPECT_TRUE(editor.NameList(0).Empty());
}

// The script functions of the game events exist once however often the systems are made.
TEST(WorldSystemsScripts, CreatingTheSystemsTwiceRegistersTheScriptFunctionsOnce) {
  CoreStartup();
  // The script system has to be up before the systems are made, because the creation registers its
  // functions there and the test later looks them up in that list.
  ASSERT_TRUE(ScriptSystem::Create());
  for (int round = 0; round < 2; ++round) {
    GameLogic::CreateWorldSystems();
    GameLogic::DestroyWorldSystems();
  }
  // The third creation, left standing for the checks. Registering anew each time would put each
  // name in the list three times, and the count below expects one.
  GameLogic::CreateWorldSystems();
  for (const char* name : {"Sys_RegisterGameEventsHandler", "Sys_UnregisterGameEventsHandler"}) {
    u32 found = 0;
    for (const ScriptSystem::RegisteredFunction& f : ScriptSystem::Get()->Functions())
      if (std::string(f.name) == name) ++found;
    EXPECT_EQ(found, 1u) << name;
  }
  EXPECT_TRUE(
      ScriptSystem::Get()->RunScriptChunk("Sys_RegisterGameEventsHandler('twice', {})", StringView("test"), true));
  // The function was registered during an earlier round, yet the handler lands in the GameEvents
  // that exists now. One that had held on to the object of its own round would leave this count at
  // 0.
  EXPECT_EQ(GameEvents::Get()->HandlerCount(), 1u);
  // The systems go while the script system is still there, the reverse of the order in which the
  // two were made.
  GameLogic::DestroyWorldSystems();
  ScriptSystem::Shutdown();
}
}  // namespace Game_App_WorldSystemsOrder_test
