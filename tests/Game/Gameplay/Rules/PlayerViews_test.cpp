// The local camera's view state, the per-slot camera records and the viewed slot.
#include "Game/Gameplay/Rules/PlayerViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/GameIdentity.h"
#include "Core/Platform/SystemInfo.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Input/FakeGamepadPads.h"
#include "Engine/Input/Gamepads.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Game/App/BattleCommands.h"
#include "Game/App/CameraFrame.h"
#include "Game/App/GameLogic.h"
#include "Game/Control/CarCamera.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/Camera.h"
#include "Game/Control/CameraControllers.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/EntityHandleCallbackList.h"
#include "Game/UI/GameUi.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_PlayerViews_test {
namespace {
class PlayerViews : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    Put("levels/maps/room/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    m_kind = ProgramKind;
    m_camera.SetPosition(Vec3(1, 2, 3));
    m_camera.SetTarget(Vec3(1, 2, 13));
    SetCurrentCamera(&m_camera);
  }
  void TearDown() override {
    SetCurrentCamera(nullptr);
    GameLogic::SetPlayerInGameQuery(nullptr);
    ProgramKind = m_kind;
    GameLogic::Shutdown();
    DataFolderTest::TearDown();
  }
  static void Load(i32 kind) {
    LevelLoadRequest request;
    request.mapPath = "levels/maps/room";
    request.kind = kind;
    ASSERT_TRUE(GameLogic::LoadLevel(request));
  }
  Camera m_camera;
  u32 m_kind = 0;
};
}  // namespace

TEST_F(PlayerViews, TheViewStateFollowsTheCurrentCameraIntoTheLocalSlot) {
  Load(LevelLoadRequest::KIND_SINGLE);
  ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0);
  GameLogic::UpdateLocalCarCamera(2.5);
  const PlayerCameraRecord& view = GameLogic::LocalViewState();
  EXPECT_EQ(view.position, Vec3(1, 2, 3));
  EXPECT_EQ(view.direction, Vec3(0, 0, 1));
  EXPECT_EQ(view.slot, 0u);
  EXPECT_EQ(view.time, 2.5);
  EXPECT_FALSE(view.ownCamera);
  EXPECT_EQ(GameLogic::CameraRecord(0).position, Vec3(1, 2, 3)) << "the local slot's record is the view state";
  EXPECT_EQ(GameLogic::CameraRecord(0).time, 2.5);

  // The reset puts every record back to rest.
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(GameLogic::CameraRecord(0).position, Vec3());
  EXPECT_EQ(GameLogic::CameraRecord(0).direction, Vec3(0, 0, -1));
  EXPECT_EQ(GameLogic::CameraRecord(0).time, 0.0);
  EXPECT_EQ(GameLogic::LocalViewState().time, 0.0);
}

// |position| of 32768 or more: the view state's position becomes zero every frame, logged on the
// client program kind only.
TEST_F(PlayerViews, AFarCameraIsLoggedOnTheClientAndSetToZero) {
  Load(LevelLoadRequest::KIND_SINGLE);
  m_camera.SetPosition(Vec3(40000, 0, 0));
  m_camera.SetTarget(Vec3(40000, 0, 10));
  const struct {
    u32 kind;
    size_t lines;
  } table[] = {{PROGRAM_KIND_CLIENT, 2}, {PROGRAM_KIND_DEDICATED_SERVER, 0}};
  for (const auto& t : table) {
    ProgramKind = t.kind;
    LogLines log;
    GameLogic::UpdateLocalCarCamera(1.0);
    GameLogic::UpdateLocalCarCamera(2.0);
    EXPECT_EQ(
        log.Count("carCamera.pos = 40000.000000, 0.000000, 0.000000, carCamera.dir = 0.000000, 0.000000, 1.000000"),
        t.lines)
        << t.kind;
    EXPECT_EQ(GameLogic::LocalViewState().position, Vec3()) << t.kind;
  }
  // Just inside the limit the position stays.
  m_camera.SetPosition(Vec3(32767, 0, 0));
  m_camera.SetTarget(Vec3(32767, 0, 10));
  GameLogic::UpdateLocalCarCamera(3.0);
  EXPECT_EQ(GameLogic::LocalViewState().position, Vec3(32767, 0, 0));
}

// The last step: the input layer's gamepad flag reaches the local player's record, and the network's
// player manager hears of each change once.
TEST_F(PlayerViews, TheLocalPlayersGamepadFlagIsStoredAndToldOncePerChange) {
  FakeGamepadPads pads;
  pads.xPlugged[0] = true;
  static std::vector<std::string> s_told;
  s_told.clear();
  GamepadPads::Install(&pads);
  PlayerTable::Clear();
  PlayerManager::SetGamepadFlagListener(
      [](u32 slot, bool on) { s_told.push_back(std::to_string(slot) + (on ? " pad" : " keys")); });
  Gamepads& input = Gamepads::Get();
  input.Reset();
  input.CheckXInputPads(0.0);
  Load(LevelLoadRequest::KIND_SINGLE);
  ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0);

  const struct {
    bool padInput;  // the pad gives input this frame
    bool keyAfter;  // then a key is pressed
    bool recorded;  // what the record holds afterwards
  } frames[] = {
      {false, false, false}, {true, false, true}, {true, false, true}, {false, true, false}, {true, false, true}};
  f64 t = 0.0;
  for (const auto& f : frames) {
    t += 0.02;
    pads.x[0].buttons = f.padInput ? XInputPadData::BUTTON_A : 0;
    input.PollGamepads(t);
    if (f.keyAfter) input.NoteKeyboardOrMouseInput();
    GameLogic::UpdateLocalCarCamera(t);
    EXPECT_EQ(PlayerTable::At(0).usesGamepad, f.recorded) << t;
  }
  EXPECT_EQ(s_told, (std::vector<std::string>{"0 pad", "0 keys", "0 pad"})) << "only the changes";

  PlayerManager::SetGamepadFlagListener(nullptr);
  PlayerTable::Clear();
  input.Reset();
  GamepadPads::Install(nullptr);
}

TEST_F(PlayerViews, TheViewedSlotNeedsItsPlayerInGame) {
  Load(LevelLoadRequest::KIND_SINGLE);
  GameLogic::SetViewedPlayerSlot(5);
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 0u) << "no player table: the local slot";
  GameLogic::SetPlayerInGameQuery([](u32 slot) { return slot == 5; });
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 5u);
  GameLogic::UpdateLocalCarCamera(1.0);
  EXPECT_EQ(GameLogic::LocalViewState().slot, 5u);
  GameLogic::SetViewedPlayerSlot(6);
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 0u);
}

TEST_F(PlayerViews, WithoutALocalPlayerNothingIsTaken) {
  Load(LevelLoadRequest::KIND_REPLAY);
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  Load(LevelLoadRequest::KIND_REPLAY);
  EXPECT_TRUE(GameLogic::HasNoLocalPlayer()) << "a replay has no local player";
  GameLogic::UpdateLocalCarCamera(1.0);
  EXPECT_EQ(GameLogic::LocalViewState().time, 0.0);
  EXPECT_EQ(GameLogic::LocalViewState().position, Vec3());
}

// A new start of the game logic begins with every view at rest, not with the last level's.
TEST_F(PlayerViews, AShutdownPutsTheViewsBackToRest) {
  Load(LevelLoadRequest::KIND_SINGLE);
  GameLogic::UpdateLocalCarCamera(2.5);
  GameLogic::FollowRecord(3).switched = true;
  ASSERT_EQ(GameLogic::CameraRecord(0).time, 2.5);
  ASSERT_TRUE(GameLogic::Shutdown());
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_EQ(GameLogic::LocalViewState().time, 0.0);
  EXPECT_EQ(GameLogic::LocalViewState().position, Vec3());
  EXPECT_EQ(GameLogic::CameraRecord(0).time, 0.0);
  EXPECT_EQ(GameLogic::CameraRecord(0).position, Vec3());
  EXPECT_FALSE(GameLogic::FollowRecord(3).switched);
}

// Nor does a new start inherit the last level's client side: entities made before the next level are
// local ones.
TEST_F(PlayerViews, AShutdownAfterAWatchedLevelLeavesNoBattleClient) {
  Load(LevelLoadRequest::KIND_REPLAY);
  ASSERT_TRUE(EngineFlags::IsBattleClient());
  ASSERT_TRUE(GameLogic::Shutdown());
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_FALSE(EngineFlags::IsBattleClient());
}

// The local slot counts only while its player record holds a player: an emptied record is no local
// player, and the view state is not taken.
TEST_F(PlayerViews, AnEmptyLocalPlayerRecordIsNoLocalPlayer) {
  Load(LevelLoadRequest::KIND_SINGLE);
  ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0);
  EXPECT_FALSE(GameLogic::HasNoLocalPlayer()) << "the offline game's local player took slot 0";
  PlayerManager::ClearPlayer(0);
  EXPECT_TRUE(GameLogic::HasNoLocalPlayer());
  GameLogic::UpdateLocalCarCamera(4.0);
  EXPECT_EQ(GameLogic::LocalViewState().time, 0.0);
}

// A character on foot takes the view transform of its slot's character view record, unless its view
// is locked.
TEST_F(PlayerViews, TheFollowedCharacterTakesTheViewUnlessItsViewIsLocked) {
  if (!DvCharacter::s_class.IsRegistered()) Rtti::RegisterClass(&DvCharacter::s_class);
  Load(LevelLoadRequest::KIND_SINGLE);
  EntityDef def;
  def.classRecord = &DvCharacter::s_class;
  def.nameId = NameTable::Intern(StringView("viewed_character"));
  EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(&def, DvCharacter::s_class, Guid(), 0, 3, nullptr,
                                                                     Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(e, nullptr);
  DvCharacter* character = AsCharacter(e);
  ASSERT_NE(character, nullptr);
  PlayerControl::SV_SetPlayerControlledEntity(3, e);
  Matrix4 view = Matrix4::Identity();
  view.m[3][0] = 7.0f;
  GameLogic::FollowRecord(3).characterView = view;
  for (const bool locked : {true, false}) {
    character->viewFlags = locked ? DvCharacter::kViewLocked : 0;
    GameLogic::UpdatePlayerViews();
    EXPECT_EQ(GameLogic::FollowRecord(3).character, e->Handle());
    EXPECT_EQ(character->viewTransform.m[3][0], locked ? 0.0f : 7.0f) << "locked " << locked;
  }
  PlayerControl::Reset();
}

// The cameras that follow the player and the main view's anchor take the entity of the local slot.
TEST_F(PlayerViews, TheLocalPlayerEntityIsTheOneTheLocalSlotControls) {
  Load(LevelLoadRequest::KIND_SINGLE);
  ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0);
  EXPECT_EQ(GameLogic::LocalPlayerEntity(), nullptr);
  EntityDef def;
  def.classRecord = &EngineEntity::s_class;
  def.nameId = NameTable::Intern(StringView("player_view_def"));
  EntityContainer& container = GameLogic::MainWorld()->Container();
  EngineEntity* mine = container.CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(),
                                              0, nullptr, false);
  EngineEntity* theirs = container.CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                Transform::Identity(), 0, nullptr, false);
  ASSERT_TRUE(mine && theirs);
  PlayerControl::SV_SetPlayerControlledEntity(3, theirs);
  EXPECT_EQ(GameLogic::LocalPlayerEntity(), nullptr) << "another slot's entity is not the local player's";
  PlayerControl::SV_SetPlayerControlledEntity(0, mine);
  EXPECT_EQ(GameLogic::LocalPlayerEntity(), mine);
  PlayerControl::SV_SetPlayerControlledEntity(0, nullptr);
  EXPECT_EQ(GameLogic::LocalPlayerEntity(), nullptr);
  PlayerControl::Reset();
}

namespace {
// What the game logic tells the game UI, in order.
struct RecordingUi final : GameUi {
  std::vector<std::string> calls;
  bool takeCycle = false;
  void SetLevelActive(bool active) override { calls.push_back(active ? "active" : "inactive"); }
  void OnResetLevelBegin(bool reload) override {
    calls.push_back(std::string("reset ") + (reload ? "reload " : "") + GameLogic::GetStateName(GameLogic::GetState()));
  }
  void OnDefsReloaded() override { calls.push_back("defs"); }
  void OnViewedPlayerChanged() override {
    calls.push_back("viewed " + std::to_string(GameLogic::RequestedViewedPlayerSlot()));
  }
  bool TakeCycleViewedPlayer(bool forward) override {
    calls.push_back(forward ? "cycle forward" : "cycle back");
    return takeCycle;
  }
};

struct HoldingCarCamera final : CameraController {
  bool holds = true;
  const Camera* own = nullptr;
  bool HoldsView() const override { return holds; }
  const Camera* OwnCamera() const override { return own; }
};

std::vector<u32>& Asked() {
  static std::vector<u32> asked;
  return asked;
}
std::vector<u32>& InGame() {
  static std::vector<u32> slots;
  return slots;
}
bool RecordedInGame(u32 slot) {
  Asked().push_back(slot);
  return std::find(InGame().begin(), InGame().end(), slot) != InGame().end();
}

class ViewedPlayer : public PlayerViews {
 protected:
  void SetUp() override {
    PlayerViews::SetUp();
    GameUi::Set(&m_ui);
    Asked().clear();
    InGame().clear();
    GameLogic::SetPlayerInGameQuery(&RecordedInGame);
  }
  void TearDown() override {
    GameUi::Set(nullptr);
    CameraControllers::SetCarCamera(nullptr);
    CameraControllers::SetPlayerCamera(nullptr);
    GameLogic::ViewedPlayerCallbacks().Clear();
    PlayerViews::TearDown();
  }
  RecordingUi m_ui;
};
}  // namespace

// Cycling steps from the viewed slot through the others, modulo 32, to the first the rules accept.
TEST_F(ViewedPlayer, CyclingSelectsTheNextViewableSlotEitherWay) {
  Load(LevelLoadRequest::KIND_SINGLE);
  InGame() = {5, 9};
  const struct {
    bool forward;
    u32 expected;
  } table[] = {{true, 5}, {true, 9}, {true, 5}, {false, 9}, {false, 5}, {false, 9}};
  for (const auto& t : table) {
    GameLogic::CycleViewedPlayer(t.forward);
    EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), t.expected) << (t.forward ? "forward" : "back");
  }
}

// When the rules accept no slot, each of the 31 others is asked once, in order, and the view stays.
TEST_F(ViewedPlayer, CyclingWithoutAViewableSlotVisitsTheOthersOnceAndKeepsTheView) {
  Load(LevelLoadRequest::KIND_SINGLE);
  InGame() = {3};
  GameLogic::SetViewedPlayerSlot(3);
  for (bool forward : {true, false}) {
    InGame() = {3};
    GameLogic::SetViewedPlayerSlot(3);
    InGame() = {};  // slot 3 left: the view falls back to the local slot 0
    Asked().clear();
    m_ui.calls.clear();
    GameLogic::CycleViewedPlayer(forward);
    std::vector<u32> expected = {3};  // the viewed slot is asked for first
    for (u32 step = 1; step < 32; ++step) expected.push_back(forward ? step : 32 - step);
    EXPECT_EQ(Asked(), expected) << forward;
    EXPECT_EQ(GameLogic::RequestedViewedPlayerSlot(), 3u) << forward;
    EXPECT_EQ(m_ui.calls, std::vector<std::string>{forward ? "cycle forward" : "cycle back"}) << "no change told";
  }
}

// The car camera controller holding the view, the game UI taking the request and replay playback each
// keep the view where it is.
TEST_F(ViewedPlayer, CyclingIsRefusedWhileSomethingElseHoldsTheView) {
  Load(LevelLoadRequest::KIND_SINGLE);
  InGame() = {7};
  HoldingCarCamera car;
  CameraControllers::SetCarCamera(&car);
  GameLogic::CycleViewedPlayer(true);
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 0u) << "the car camera holds the view";
  EXPECT_TRUE(m_ui.calls.empty()) << "the UI is not even asked";
  car.holds = false;
  m_ui.takeCycle = true;
  GameLogic::CycleViewedPlayer(true);
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 0u) << "the UI took it";
  m_ui.takeCycle = false;
  GameLogic::CycleViewedPlayer(true);
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 7u);

  ASSERT_TRUE(GameLogic::ResetLevel(false));
  Load(LevelLoadRequest::KIND_REPLAY);
  GameLogic::CycleViewedPlayer(true);
  EXPECT_EQ(GameLogic::RequestedViewedPlayerSlot(), 0u) << "replay playback";
}

// "cl_toggleSpectatorTarget -1" moves the view up the slots, any other argument or none down;
// "cl_resetSpectatorTarget" brings a player-less free observer back to the own slot.
TEST_F(ViewedPlayer, TheSpectatorCommandsMoveTheViewAndBringItBack) {
  BattleCommands::RegisterBattleCommands();
  Load(LevelLoadRequest::KIND_SINGLE);
  InGame() = {5, 9};
  auto run = [](const char* line) {
    CmdArgs args{StringView(line)};
    const CmdRecord* r = CmdSystem::FindCommand(args.Arg(0));
    ASSERT_NE(r, nullptr) << line;
    r->handler(args);
  };
  const struct {
    const char* line;
    u32 expected;
  } table[] = {{"cl_toggleSpectatorTarget -1", 5},  {"cl_toggleSpectatorTarget -1", 9},
               {"cl_toggleSpectatorTarget 1", 5},   {"cl_toggleSpectatorTarget", 9},
               {"cl_toggleSpectatorTarget -1x", 5}, {"cl_toggleSpectatorTarget +1", 9}};
  for (const auto& t : table) {
    run(t.line);
    EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), t.expected) << t.line;
  }
  // Without the free observer the reset changes nothing.
  CameraFrame::StartCarCamera();
  run("cl_resetSpectatorTarget");
  EXPECT_EQ(GameLogic::RequestedViewedPlayerSlot(), 9u);
  CarCamera::SetDeveloperSwitch([] { return true; });
  CameraFrame::GetCarCamera()->SetFreeObserverMode(true);
  ASSERT_TRUE(CameraFrame::GetCarCamera()->FreeObserverMode());
  ASSERT_FALSE(GameLogic::HasNoLocalPlayer());
  run("cl_resetSpectatorTarget");
  EXPECT_EQ(GameLogic::RequestedViewedPlayerSlot(), 9u) << "the own slot has a player";
  const u32 state = PlayerTable::At(0).state;
  PlayerTable::At(0).state = PlayerTable::PLAYER_EMPTY;  // an observer
  run("cl_resetSpectatorTarget");
  EXPECT_EQ(GameLogic::RequestedViewedPlayerSlot(), 0u);
  PlayerTable::At(0).state = state;
  CarCamera::SetDeveloperSwitch(nullptr);
  CameraFrame::StopCarCamera();
}

// The viewed-player callbacks hear a change only; the game UI hears every request. A listener that is
// gone is skipped.
TEST_F(ViewedPlayer, ViewedPlayerCallbacksHearChangesAndTheUiEveryRequest) {
  Load(LevelLoadRequest::KIND_SINGLE);
  EntityDef def;
  // Callback lists reach game entities only.
  def.classRecord = &BaseEntity::s_class;
  def.nameId = NameTable::Intern(StringView("viewed_listener"));
  EntityContainer& container = GameLogic::MainWorld()->Container();
  EngineEntity* listener = container.CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                  Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(listener, nullptr);
  static int heard;
  heard = 0;
  GameLogic::ViewedPlayerCallbacks().Add(listener->Handle(), [](EngineEntity*) { ++heard; });
  m_ui.calls.clear();
  GameLogic::SetViewedPlayerSlot(4);
  GameLogic::SetViewedPlayerSlot(4);
  GameLogic::SetViewedPlayerSlot(6);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(m_ui.calls, (std::vector<std::string>{"viewed 4", "viewed 4", "viewed 6"}));
}

// The game UI hears the level-active flag first in every update, active or not, and a reset's begin
// before its state changes.
TEST_F(ViewedPlayer, TheGameUiHearsTheLevelStateEveryFrameAndTheResetBegin) {
  Load(LevelLoadRequest::KIND_SINGLE);
  GameLogic::Update(1.0f / 60.0f);
  GameLogic::SetLevelActive(true);
  GameLogic::Update(1.0f / 60.0f);
  ASSERT_TRUE(GameLogic::ResetLevel(true));
  EXPECT_FALSE(GameLogic::LevelActive());
  GameLogic::Update(1.0f / 60.0f);
  EXPECT_EQ(m_ui.calls, (std::vector<std::string>{"inactive", "active", "reset reload ACTIVE", "inactive"}));
  EXPECT_EQ(GameLogic::GetState(), GAMELOGIC_NOMAP);
}

// The player camera controller's own camera, current and active, is the view state's own camera.
TEST_F(ViewedPlayer, TheViewStateReportsThePlayerCamerasOwnCamera) {
  Load(LevelLoadRequest::KIND_SINGLE);
  HoldingCarCamera player;
  CameraControllers::SetPlayerCamera(&player);
  Camera other;
  const struct {
    const Camera* own;
    bool holds;
    bool ownCamera;
  } table[] = {{&m_camera, true, true}, {&m_camera, false, false}, {&other, true, false}, {nullptr, true, false}};
  for (const auto& t : table) {
    player.own = t.own;
    player.holds = t.holds;
    GameLogic::UpdateLocalCarCamera(1.0);
    EXPECT_EQ(GameLogic::LocalViewState().ownCamera, t.ownCamera) << t.holds;
  }
}

// Except on clients every human slot follows the car its player controls (a new car marks the record
// switched) or its character on foot; bots are passed over. A client follows its own slot alone.
TEST_F(ViewedPlayer, PlayerViewsFollowTheEntitiesThePlayersControl) {
  if (!Car::s_class.IsRegistered()) Rtti::RegisterClass(&Car::s_class);
  Load(LevelLoadRequest::KIND_SINGLE);
  EntityDef carDef;
  carDef.classRecord = &Car::s_class;
  carDef.nameId = NameTable::Intern(StringView("followed_car"));
  EntityContainer& container = GameLogic::MainWorld()->Container();
  auto make = [&] {
    return container.CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr,
                                  false);
  };
  EngineEntity* first = make();
  EngineEntity* second = make();
  EngineEntity* botCar = make();
  ASSERT_TRUE(first && second && botCar);
  PlayerSlots::SetBotQuery([](i32 slot) { return slot == 2; });
  PlayerControl::SV_SetPlayerControlledEntity(1, first);
  PlayerControl::SV_SetPlayerControlledEntity(2, botCar);
  GameLogic::UpdatePlayerViews();
  EXPECT_EQ(GameLogic::FollowRecord(1).car, first->Handle());
  EXPECT_TRUE(GameLogic::FollowRecord(1).switched);
  EXPECT_EQ(GameLogic::FollowRecord(2).car, kNoEntityHandle) << "a bot";
  GameLogic::FollowRecord(1).switched = false;
  GameLogic::UpdatePlayerViews();
  EXPECT_FALSE(GameLogic::FollowRecord(1).switched) << "the same car";
  PlayerControl::SV_SetPlayerControlledEntity(1, second);
  GameLogic::UpdatePlayerViews();
  EXPECT_EQ(GameLogic::FollowRecord(1).car, second->Handle());
  EXPECT_TRUE(GameLogic::FollowRecord(1).switched);

  // The world-system reset puts every follow record back.
  PlayerControl::Reset();
  PlayerSlots::SetBotQuery(nullptr);
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  EXPECT_EQ(GameLogic::FollowRecord(1).car, kNoEntityHandle);
  EXPECT_FALSE(GameLogic::FollowRecord(1).switched);
}

// Which entities belong to the viewed player's car and to what a camera record follows: the car, what
// hangs under it, and (for a camera record) what the car hangs under.
TEST_F(ViewedPlayer, TheViewedCarItsChildrenAndWhatACameraRecordFollows) {
  if (!Car::s_class.IsRegistered()) Rtti::RegisterClass(&Car::s_class);
  Load(LevelLoadRequest::KIND_SINGLE);
  EntityDef def;
  def.classRecord = &Car::s_class;
  def.nameId = NameTable::Intern(StringView("viewed_car"));
  EntityContainer& container = GameLogic::MainWorld()->Container();
  auto make = [&] {
    return container.CreateEntity(&def, Car::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  };
  EngineEntity* platform = make();
  EngineEntity* car = make();
  EngineEntity* gun = make();
  EngineEntity* other = make();
  ASSERT_TRUE(platform && car && gun && other);
  ASSERT_TRUE(platform->AttachChild(car));
  ASSERT_TRUE(car->AttachChild(gun));
  InGame() = {4};
  GameLogic::SetViewedPlayerSlot(4);
  PlayerControl::SV_SetPlayerControlledEntity(4, car);
  GameLogic::CameraRecord(9).slot = 4;
  GameLogic::CameraRecord(10).slot = 40;  // no valid slot
  const struct {
    const char* what;
    EngineEntity* entity;
    bool viewed, carOrChild, inView9;
  } table[] = {
      {"the car", car, true, true, true},
      {"its gun", gun, false, true, true},
      {"what it stands on", platform, false, false, true},
      {"another car", other, false, false, false},
      {"none", nullptr, false, false, false},
  };
  for (const auto& t : table) {
    EXPECT_EQ(GameLogic::IsViewedPlayerEntity(t.entity), t.viewed) << t.what;
    EXPECT_EQ(GameLogic::IsViewedCarOrChild(t.entity), t.carOrChild) << t.what;
    EXPECT_EQ(GameLogic::IsInPlayerView(9, t.entity), t.inView9) << t.what;
    EXPECT_FALSE(GameLogic::IsInPlayerView(10, t.entity)) << t.what << ": a record without a valid slot";
    EXPECT_TRUE(GameLogic::IsInPlayerView(32, t.entity)) << t.what << ": past the player records";
  }
  GameLogic::CameraRecord(9).slot = 5;  // a player without a car
  EXPECT_FALSE(GameLogic::IsInPlayerView(9, car));
  PlayerControl::Reset();
}
}  // namespace Game_Gameplay_Rules_PlayerViews_test
