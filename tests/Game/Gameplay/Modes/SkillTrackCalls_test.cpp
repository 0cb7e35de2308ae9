// The skill-test track in the running game logic: the level's game entities start it, the frame
// advances a player's run through its staged start (the car placed and held, the screen faded and back)
// to the finish, the UI hears each state and shows the owner's messages, and deactivation stops it.
#include "Game/Gameplay/Rules/SkillTrackCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelTestSupport.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/SkillTestTrack.h"
#include "Game/Control/PlayerControl.h"
#include "Game/UI/GameUi.h"
#include "Game/UI/QuietGameUi.h"
#include "Game/WorldEntities/SkillTestCheckpoint.h"
#include "GameShared/Durnvale/ProgressionDefs.h"

namespace Game_Gameplay_Modes_SkillTrackCalls_test {
namespace {

struct RecordingUi : QuietGameUi {
  void FadeScreen(bool toBlack, f32 seconds) override { fades.push_back(toBlack ? seconds : -seconds); }
  void EndScreenFade() override { ++fadeEnds; }
  void OnSkillTestChanged() override { ++changes; }
  void ShowCharacterMsg(const char* text, const char*, const char*, const char*, f32 time, u32, const char*,
                        const char* userName, bool, const char*, bool fromScript) override {
    texts.push_back(text);
    speakers.push_back(userName);
    times.push_back(time);
    scripted = scripted || fromScript;
  }
  std::vector<f32> fades;  // positive: to black over that long; negative: back
  int fadeEnds = 0;
  int changes = 0;
  std::vector<std::string> texts, speakers;
  std::vector<f32> times;
  bool scripted = false;
};

class SkillTrackCallsTest : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua",
        "Def = { Racer = { class = \"Car\" },"
        " StartPoint = { class = \"SkillTestCheckpoint\", checkpoint_type = \"start\" },"
        " Gate = { class = \"SkillTestCheckpoint\", checkpoint_type = \"checkpoint\" },"
        " FinishPoint = { class = \"SkillTestCheckpoint\", checkpoint_type = \"finish\" } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    before = GameUi::Get();
    GameUi::Set(&ui);
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  void TearDown() override {
    PlayerControl::Reset();
    PlayerTable::Clear();
    GameLogicLevelTest::TearDown();
    GameUi::Set(before);
  }
  EngineEntity* Make(const char* defName, const Vec3& at) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(StringView(defName)));
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    Transform t = Transform::Identity();
    t.position = at;
    return GameLogic::MainWorld()->Container().CreateEntity(d, *d->classRecord, Guid{}, 0, 3, nullptr, t,
                                                            ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
                                                            nullptr, false);
  }
  // Frames until the game clock has moved on by `seconds`.
  static void Run(f64 seconds) {
    const f64 until = g_FrameTimer.gameTime + seconds;
    while (g_FrameTimer.gameTime < until) Frames(1, false);
  }
  RecordingUi ui;
  GameUi* before = nullptr;
};

TEST_F(SkillTrackCallsTest, TheGameEntitiesStartTheTrackAndTheFrameRunsAPlayersRunToTheFinish) {
  SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get();
  ASSERT_NE(track, nullptr);
  EngineEntity* start = Make("StartPoint", Vec3(10, 0, 5));
  EngineEntity* gate = Make("Gate", Vec3(30, 0, 5));
  EngineEntity* finish = Make("FinishPoint", Vec3(50, 0, 5));
  EngineEntity* racer = Make("Racer", Vec3(0, 0, 0));
  ASSERT_TRUE(start && gate && finish && racer);
  ASSERT_TRUE(start->IsA(SkillTestCheckpoint::s_class));
  ASSERT_TRUE(racer->IsA(Car::s_class));
  Car* car = static_cast<Car*>(racer);
  ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0) << "a local game: this process plays slot 0";
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerControl::SV_SetPlayerControlledEntity(0, car);
  track->Init(nullptr);  // no settings table: every list takes its default key

  GameLogic::SetGameEntitiesActive(true);
  ASSERT_TRUE(track->Active());
  EXPECT_EQ(track->PointCount(), 1);
  auto& s = static_cast<SkillTestCheckpoint&>(*start);
  EXPECT_EQ(s.PlayerState(0), SkillTestCheckpoint::kReady);

  track->OnStartCheckpointActivated(car, *start);
  EXPECT_EQ(track->Run(0).state, SkillTestRunState::SetUp);
  Frames(1, false);
  ASSERT_EQ(ui.fades.size(), 1u);
  EXPECT_FLOAT_EQ(ui.fades[0], 0.25f) << "to black over the set-up";
  // Past the set-up: the car stands at the start, held.
  Run(0.3);
  EXPECT_EQ(track->Run(0).state, SkillTestRunState::Dark);
  EXPECT_NEAR(car->GetTransform().position.x, 10.0f, 1e-3f);
  EXPECT_NEAR(car->GetTransform().position.z, 5.0f, 1e-3f);
  EXPECT_TRUE(car->m_frozen);
  // Dark, then ready: the screen comes back and the run starts with the car let go.
  Run(0.8);
  EXPECT_EQ(track->Run(0).state, SkillTestRunState::Running);
  EXPECT_FALSE(car->m_frozen);
  ASSERT_EQ(ui.fades.size(), 2u);
  EXPECT_FLOAT_EQ(ui.fades[1], -0.25f);
  ASSERT_EQ(ui.texts.size(), 1u);
  EXPECT_EQ(ui.texts[0], "SKILL_TEST_START_MESSAGE");
  EXPECT_EQ(ui.speakers[0], "No name") << "not one's own hangar: the owner is not known";
  EXPECT_FLOAT_EQ(ui.times[0], 5.0f);
  EXPECT_FALSE(ui.scripted);

  // The local game keeps the run's task line: 0 of 1 point, then 1 of 1 with the final part's text.
  const GameplayHudState* hud = GameplayHudState::Get();
  ASSERT_NE(hud, nullptr);
  auto task = [&]() -> const HudTask* {
    for (const HudTask& t : hud->Tasks(0))
      if (t.id == track->GetSettings().hudTaskId) return &t;
    return nullptr;
  };
  ASSERT_NE(task(), nullptr);
  EXPECT_EQ(task()->param1, 0);
  EXPECT_EQ(task()->param2, 1);
  EXPECT_STREQ(task()->desc.c_str(), "SKILL_TEST_TASK_DESC");
  track->OnCheckpointTouched(*gate, car);
  EXPECT_EQ(static_cast<SkillTestCheckpoint&>(*finish).PlayerState(0), SkillTestCheckpoint::kReady);
  Frames(1, false);
  ASSERT_NE(task(), nullptr);
  EXPECT_EQ(task()->param1, 1);
  EXPECT_STREQ(task()->desc.c_str(), "SKILL_TEST_TASK_FINAL_PART_DESC");
  track->OnCheckpointTouched(*finish, car);
  EXPECT_EQ(track->Run(0).state, SkillTestRunState::Finish);
  Frames(1, false);
  ASSERT_EQ(ui.texts.size(), 2u);
  EXPECT_EQ(ui.texts[1], "SKILL_TEST_FINISH_MESSAGE");
  EXPECT_EQ(ui.changes, 5) << "set-up, dark, ready, running, finish";
  EXPECT_EQ(task(), nullptr) << "the finished run's task line goes";

  GameLogic::SetGameEntitiesActive(false);
  EXPECT_FALSE(track->Active());
}


// The owner's name and avatar: unknown outside a hangar (the "Default" avatar's icon), the local
// player's own in his hangar.
TEST_F(SkillTrackCallsTest, InOnesOwnHangarTheOwnerIsTheLocalPlayerWithHisAvatar) {
  AvatarDefs& avatars = AvatarDefs::Global();
  avatars.Clear();
  avatars.Append(AvatarDef{SharedString("Fox"), NameTable::Intern(StringView("icons/fox"))});
  avatars.Append(AvatarDef{SharedString("Default"), NameTable::Intern(StringView("icons/default"))});
  auto seat = [] {
    PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(0).name.Assign(StringView("Rider"));
    PlayerTable::At(0).avatar = String("Fox");
  };
  seat();
  SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get();
  ASSERT_NE(track, nullptr);
  track->Init(nullptr);
  EXPECT_STREQ(track->OwnerName().c_str(), "No name");
  EXPECT_STREQ(track->OwnerAvatarIcon().c_str(), "icons/default");

  GameLogic::SetLevelActive(false);
  LevelLoadRequest hangar;
  hangar.mapPath = "levels/maps/yard";
  hangar.extra.SetBool("is_hangar", true);
  ASSERT_TRUE(GameLogic::LoadLevel(hangar));
  GameLogic::SetLevelActive(true);
  seat();
  track = SkillTestTrackGameplay::Get();
  ASSERT_NE(track, nullptr);
  track->Init(nullptr);
  EXPECT_STREQ(track->OwnerName().c_str(), "Rider");
  EXPECT_STREQ(track->OwnerAvatarIcon().c_str(), "icons/fox");
  avatars.Clear();
}

// In another user's hangar the level names the owner; his name and avatar show once the process has
// met him (here: he enters the game), at once when it already has.
TEST_F(SkillTrackCallsTest, InAnotherUsersHangarTheOwnerShowsOnceHeIsKnown) {
  AvatarDefs& avatars = AvatarDefs::Global();
  avatars.Clear();
  avatars.Append(AvatarDef{SharedString("Fox"), NameTable::Intern(StringView("icons/fox"))});
  avatars.Append(AvatarDef{SharedString("Default"), NameTable::Intern(StringView("icons/default"))});
  GameLogic::SetLevelActive(false);
  LevelLoadRequest visit;
  visit.mapPath = "levels/maps/yard";
  visit.extra.SetString(SharedStringKey("hangarOwnerUid"), "42@eu");
  ASSERT_TRUE(GameLogic::LoadLevel(visit));
  GameLogic::SetLevelActive(true);
  SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get();
  ASSERT_NE(track, nullptr);
  track->Init(nullptr);
  EXPECT_STREQ(track->OwnerName().c_str(), "No name") << "not met yet";
  EXPECT_STREQ(track->OwnerAvatarIcon().c_str(), "icons/default");

  PlayerTable::Record& owner = PlayerTable::At(3);
  owner.name.Assign(StringView("Keeper"));
  owner.uid = 42;
  owner.avatar = String("Fox");
  PlayerManager::SV_PlayerEnterGame(3, false);
  EXPECT_STREQ(track->OwnerName().c_str(), "Keeper");
  EXPECT_STREQ(track->OwnerAvatarIcon().c_str(), "icons/fox");

  // Known from the start: the next Init has him at once; an owner with an avatar that has no icon
  // shows the "Default" one.
  PlayerTable::Record& again = PlayerTable::At(4);  // he comes back in another seat
  again.name.Assign(StringView("Keeper"));
  again.uid = 42;
  again.avatar = String("Nothing");
  PlayerManager::SV_PlayerEnterGame(4, false);
  track->Init(nullptr);
  EXPECT_STREQ(track->OwnerName().c_str(), "Keeper");
  EXPECT_STREQ(track->OwnerAvatarIcon().c_str(), "icons/default");
  avatars.Clear();
}

TEST(SkillTrackCallsOwnerUid, TheNumberBeforeAnOptionalAtSign) {
  struct Case {
    const char* text;
    u64 uid;
  } cases[] = {
      {"42", 42},  {"42@eu", 42}, {"18446744073709551615", ~0ull}, {"18446744073709551616", 0},
      {"", 0},     {"@eu", 0},    {"4x2", 0},                      {"-3", 0},
      {"7@a@b", 7}, {" 5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SkillTrackCalls::ParseOwnerUid(StringView(c.text)), c.uid) << c.text;
}
}  // namespace
}  // namespace Game_Gameplay_Modes_SkillTrackCalls_test
