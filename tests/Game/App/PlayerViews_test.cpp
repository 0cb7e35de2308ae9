// The local camera's view state, the per-slot camera records and the viewed slot.
#include "Game/App/PlayerViews.h"

#include <gtest/gtest.h>

#include "Core/GameIdentity.h"
#include "Core/Platform/SystemInfo.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelLoadRequest.h"
#include "Game/Durnvale/Player/Camera.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "LevelTestSupport.h"

namespace {
// Checks how the current camera becomes the local view state and the record of the local player's
// slot. The fixture loads an empty level, makes its own camera current and calls
// UpdateLocalCarCamera, which takes position, direction, time and viewed slot into the state the
// tests read back. Game logic must be initialised and a level loaded before that call. The current
// camera, the program kind and the player query are global, so TearDown restores them.
class PlayerViews : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    Put("levels/maps/room/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    // The far-camera test overwrites this global, so its value is kept for TearDown.
    m_kind = ProgramKind;
    m_camera.SetPosition(Vec3(1, 2, 3));
    // The target is 10 units along +z from the position, which gives the unit direction (0, 0, 1)
    // the tests expect.
    m_camera.SetTarget(Vec3(1, 2, 13));
    SetCurrentCamera(&m_camera);
  }
  void TearDown() override {
    // The camera is a member of the fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    SetCurrentCamera(nullptr);
    GameLogic::SetPlayerInGameQuery(nullptr);
    ProgramKind = m_kind;
    GameLogic::Shutdown();
    DataFolderTest::TearDown();
  }
  // A failed assertion in here leaves only this helper; the calling test is marked as failed but
  // runs on.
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
  // At rest the direction is -z, the opposite of the fixture camera's, so a record that was not
  // reset cannot pass.
  EXPECT_EQ(GameLogic::CameraRecord(0).direction, Vec3(0, 0, -1));
  EXPECT_EQ(GameLogic::CameraRecord(0).time, 0.0);
  EXPECT_EQ(GameLogic::LocalViewState().time, 0.0);
}

// |position| of 32768 or more: the view state's position becomes zero every frame, logged on the
// client program kind only.
TEST_F(PlayerViews, AFarCameraIsLoggedOnTheClientAndSetToZero) {
  Load(LevelLoadRequest::KIND_SINGLE);
  m_camera.SetPosition(Vec3(40000, 0, 0));
  // Moved along with the position to keep the direction at (0, 0, 1), which the expected log line
  // contains.
  m_camera.SetTarget(Vec3(40000, 0, 10));
  const struct {
    u32 kind;
    size_t lines;
  } table[] = {{PROGRAM_KIND_CLIENT, 2}, {PROGRAM_KIND_DEDICATED_SERVER, 0}};
  // Two updates run per program kind and the client expects two lines, so the message is repeated
  // for each update rather than logged once.
  for (const auto& t : table) {
    ProgramKind = t.kind;
    // Created anew for each kind, so the server's count of 0 does not include the client's lines.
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
  // 32767 is below the 32768 limit, so the position passes through unchanged.
  GameLogic::UpdateLocalCarCamera(3.0);
  EXPECT_EQ(GameLogic::LocalViewState().position, Vec3(32767, 0, 0));
}

TEST_F(PlayerViews, TheViewedSlotNeedsItsPlayerInGame) {
  Load(LevelLoadRequest::KIND_SINGLE);
  GameLogic::SetViewedPlayerSlot(5);
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 0u) << "no player table: the local slot";
  GameLogic::SetPlayerInGameQuery([](u32 slot) { return slot == 5; });
  // The slot set earlier was remembered although it could not be used: it takes effect as soon as
  // the query confirms its player, without being set again.
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 5u);
  GameLogic::UpdateLocalCarCamera(1.0);
  // The view state carries the viewed slot, 5, even though the local slot is still 0.
  EXPECT_EQ(GameLogic::LocalViewState().slot, 5u);
  GameLogic::SetViewedPlayerSlot(6);
  // The query rejects slot 6, so the answer falls back to the local slot and not to the earlier 5.
  EXPECT_EQ(GameLogic::GetViewedPlayerSlot(), 0u);
}

TEST_F(PlayerViews, WithoutALocalPlayerNothingIsTaken) {
  Load(LevelLoadRequest::KIND_REPLAY);
  // The reset and second load check that a replay still has no local player when loaded again.
  ASSERT_TRUE(GameLogic::ResetLevel(false));
  Load(LevelLoadRequest::KIND_REPLAY);
  EXPECT_TRUE(GameLogic::HasNoLocalPlayer()) << "a replay has no local player";
  // The fixture's camera is current at (1, 2, 3), so the zero time and position below show that
  // the update took nothing from it.
  GameLogic::UpdateLocalCarCamera(1.0);
  EXPECT_EQ(GameLogic::LocalViewState().time, 0.0);
  EXPECT_EQ(GameLogic::LocalViewState().position, Vec3());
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
  // Slot 3 is given an entity while local slot 0 has none, so a lookup that ignored the slot would
  // return it here.
  PlayerControl::SV_SetPlayerControlledEntity(3, theirs);
  EXPECT_EQ(GameLogic::LocalPlayerEntity(), nullptr) << "another slot's entity is not the local player's";
  PlayerControl::SV_SetPlayerControlledEntity(0, mine);
  EXPECT_EQ(GameLogic::LocalPlayerEntity(), mine);
  // Assigning null releases the slot, and the lookup returns null again although the entity itself
  // was not removed.
  PlayerControl::SV_SetPlayerControlledEntity(0, nullptr);
  EXPECT_EQ(GameLogic::LocalPlayerEntity(), nullptr);
  // Slot 3 still has its entity assigned at this point, so the control state is reset before
  // TearDown shuts the game logic down.
  PlayerControl::Reset();
}
