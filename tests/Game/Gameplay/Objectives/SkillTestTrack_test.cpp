// The skill-test track over fake checkpoints: a full run through three points (staged start, task line
// 0/3 to 3/3 with the final description, finish and its message, back to idle), a track without
// intermediate points, a second player blocked at a start in use, a level without a finish, the
// settings' lists and their fallbacks, the debug line choice and a refused slot.
#include "Game/Gameplay/Objectives/SkillTestTrack.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Entity/EntityWorldFixture.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/GameEntity/SkillTestCheckpointOps.h"
#include "GameShared/ServerObject/UserProfileDirectory.h"

extern "C" {
#include <lua.h>
}

namespace Game_Gameplay_Objectives_SkillTestTrack_test {
namespace {

struct Point {
  i32 type = 0;
  u8 states[32] = {};
};
// The hooks below are lambdas without captures, so they reach the fake world through these
// globals. SetUp resets them because they outlive each test.
std::vector<EngineEntity*> g_points;
std::map<const EngineEntity*, Point> g_state;
std::map<u32, EngineEntity*> g_cars;
bool g_areaFree = true;
std::vector<std::string> g_messages;
std::vector<std::string> g_events;

class SkillTrack : public EntityWorldFixture {
 protected:
  // The track is created after the world, the console variables and the HUD state. The hooks are
  // installed last, so every test begins with no points, no cars and a free teleport area.
  void SetUp() override {
    EntityWorldFixture::SetUp();
    CVarRegistry::Init();
    GameplayHudState::Create();
    SkillTestTrackGameplay::Create();
    // As the rules' start reads them: the reader's own keys for every text and list.
    SkillTestTrackGameplay::Get()->ReadSettings(nullptr);
    g_points.clear();
    g_state.clear();
    g_cars.clear();
    g_messages.clear();
    g_events.clear();
    g_areaFree = true;
    // Times passed to At are absolute and build on this base, so 100.25 means a quarter of a
    // second after the start.
    g_FrameTimer.gameTime = 100.0;
    SkillTestCheckpointOps& ops = SkillTestCheckpoints();
    ops.count = [] { return static_cast<u32>(g_points.size()); };
    ops.at = [](u32 i) { return g_points[i]; };
    ops.type = [](const EngineEntity& p) { return g_state[&p].type; };
    ops.playerState = [](const EngineEntity& p, u32 slot) { return g_state[&p].states[slot]; };
    // The final flag is ignored, since the fake keeps only the state itself.
    ops.setPlayerState = [](EngineEntity& p, u32 slot, u8 s, bool) { g_state[&p].states[slot] = s; };
    ops.isTeleportAreaFree = [](const EngineEntity&, const EngineEntity&) { return g_areaFree; };
    ops.getTeleportTransform = [](const EngineEntity&, const EngineEntity&, Transform* out) {
      *out = Transform::Identity();
      return true;
    };
    SkillTestTrackServices& sv = GetSkillTestTrackServices();
    sv.playerInGame = [](u32 slot) { return g_cars.count(slot) != 0; };
    // The count test comes first because operator[] on a map would insert a null car for an empty
    // slot, and playerInGame would then report that slot as occupied.
    sv.playerCar = [](u32 slot) { return g_cars.count(slot) ? g_cars[slot] : nullptr; };
    sv.localPlayerSlot = [] { return 0; };
    // The placing, holding, fading and camera hooks write to one shared list, so a test can check
    // their order across different services.
    sv.placeCar = [](EngineEntity&, const Transform&) { g_events.push_back("place"); };
    sv.holdCar = [](EngineEntity&, bool held) { g_events.push_back(held ? "hold" : "release"); };
    sv.fade = [](bool toBlack, f32) { g_events.push_back(toBlack ? "fade out" : "fade in"); };
    sv.resetCamera = [] { g_events.push_back("camera"); };
    sv.characterMessage = [](const char* text, const char*, const char*, f32, const char* speaker) {
      g_messages.push_back(std::string(speaker) + ": " + text);
    };
  }
  // The hook tables are global, so they are put back to their defaults to keep these lambdas out
  // of later tests. The console variable is reset for the same reason, as one test changes it. The
  // track goes before the HUD state, the reverse of their creation.
  void TearDown() override {
    SkillTestCheckpoints() = SkillTestCheckpointOps{};
    GetSkillTestTrackServices() = SkillTestTrackServices{};
    GameUI_Hud_CharacterMsgRandom.SetInt(0);
    SkillTestTrackGameplay::Destroy();
    GameplayHudState::Destroy();
    EntityWorldFixture::TearDown();
  }
  // The order of calls matters: the hooks list points in this order, and a run opens the
  // intermediate checkpoints in the same order.
  EngineEntity* AddPoint(i32 type) {
    EngineEntity* e = Create("point");
    g_points.push_back(e);
    g_state[e].type = type;
    return e;
  }
  // Links car and slot both ways. The index component lets a slot be found from the car entity,
  // which is what the activation and touch calls are given, and g_cars answers the playerCar hook.
  EngineEntity* AddCar(u32 slot) {
    EngineEntity* car = Create("car");
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    g_cars[slot] = car;
    return car;
  }
  static SkillTestTrackGameplay& Track() { return *SkillTestTrackGameplay::Get(); }
  // Sets the clock and then runs exactly one update. Stages that depend on time move on during an
  // update, so a test must step through them rather than jump to the last time.
  static void At(f64 t) {
    g_FrameTimer.gameTime = t;
    Track().Update();
  }
  static u8 S(const EngineEntity* p, u32 slot = 0) { return g_state[p].states[slot]; }
  // Looks the task up by the id in the current settings, so it keeps working when that id is
  // changed. Null means that the player has no skill-test task.
  static const HudTask* TaskOf(u32 slot) {
    for (const HudTask& t : GameplayHudState::Get()->Tasks(slot))
      if (t.id == Track().GetSettings().hudTaskId) return &t;
    return nullptr;
  }
};

TEST_F(SkillTrack, AFullRunThroughThreePoints) {
  EngineEntity* start = AddPoint(kSkillTestStart);
  EngineEntity* cps[3] = {AddPoint(kSkillTestCheckpoint), AddPoint(kSkillTestCheckpoint),
                          AddPoint(kSkillTestCheckpoint)};
  EngineEntity* finish = AddPoint(kSkillTestFinish);
  EngineEntity* car = AddCar(0);
  Track().Init(nullptr);
  Track().StartTrack();
  ASSERT_TRUE(Track().Active());
  EXPECT_EQ(Track().PointCount(), 3);
  EXPECT_EQ(S(start), 1);
  EXPECT_EQ(S(finish), 0);

  Track().OnStartCheckpointActivated(car, *start);
  // Activation takes effect at once, without an update: the run enters SetUp and the start closes
  // for this player, so it can't be activated again.
  EXPECT_EQ(Track().Run(0).state, SkillTestRunState::SetUp);
  EXPECT_EQ(S(start), 0);
  At(100.0);
  // The default set-up time is 0.25 seconds, so the run turns Dark on this update and not on the
  // one at 100.0.
  At(100.25);
  EXPECT_EQ(Track().Run(0).state, SkillTestRunState::Dark);
  // A run doesn't count as active while the screen is dark. It does from Ready on, before the car
  // is released.
  EXPECT_FALSE(Track().IsRunActive(0));
  At(100.75);
  EXPECT_EQ(Track().Run(0).state, SkillTestRunState::Ready);
  EXPECT_TRUE(Track().IsRunActive(0));
  At(101.0);
  ASSERT_EQ(Track().Run(0).state, SkillTestRunState::Running);
  // The order is the point here: the car is moved and held after the fade to black begins and
  // before the picture returns, and it is released last.
  EXPECT_EQ(g_events, (std::vector<std::string>{"fade out", "place", "hold", "camera", "fade in", "release"}));
  EXPECT_EQ(S(start), 2);
  // Only the first checkpoint opens when the run starts. The finish stays closed while points
  // remain.
  EXPECT_EQ(S(cps[0]), 1);
  EXPECT_EQ(S(finish), 0);

  // Four rounds for three points: each round updates and reads the task before touching the next
  // checkpoint. The first therefore sees 0/3 at 101.0, and the last sees 3/3 at 104.0 and touches
  // nothing.
  for (i32 passed = 0; passed <= 3; ++passed) {
    At(101.0 + passed);
    const HudTask* task = TaskOf(0);
    ASSERT_NE(task, nullptr) << passed;
    EXPECT_EQ(task->param1, passed);
    EXPECT_EQ(task->param2, 3);
    EXPECT_STREQ(task->desc.c_str(), passed == 3 ? "SKILL_TEST_TASK_FINAL_PART_DESC" : "SKILL_TEST_TASK_DESC");
    // The finish opens only after the last point.
    EXPECT_EQ(S(finish), passed == 3 ? 1 : 0) << passed;
    if (passed < 3) Track().OnCheckpointTouched(*cps[passed], car);
  }
  // The clock still stands at 104.0, and the touch alone moves the run to Finish before any
  // update.
  Track().OnCheckpointTouched(*finish, car);
  EXPECT_EQ(Track().Run(0).state, SkillTestRunState::Finish);
  EXPECT_EQ(S(finish), 2);
  EXPECT_EQ(S(start), 0);
  At(104.5);
  EXPECT_EQ(TaskOf(0), nullptr);  // the task goes with the run
  // Only the start and the finish speak; the three checkpoints in between add no message. "No
  // name" is the speaker used when no owner's profile is known.
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], "No name: SKILL_TEST_START_MESSAGE");
  EXPECT_EQ(g_messages[1], "No name: SKILL_TEST_FINISH_MESSAGE");
  At(109.5);
  EXPECT_EQ(Track().Run(0).state, SkillTestRunState::Idle);
  // The start is ready again, so the same player can begin another run.
  EXPECT_EQ(S(start), 1);
}

// With no points to pass, no touch could ever open the finish, so it has to open as soon as the
// run is Running.
TEST_F(SkillTrack, WithoutPointsTheFinishIsReadyAtTheStart) {
  EngineEntity* start = AddPoint(kSkillTestStart);
  EngineEntity* finish = AddPoint(kSkillTestFinish);
  EngineEntity* car = AddCar(0);
  Track().StartTrack();
  Track().OnStartCheckpointActivated(car, *start);
  // One update for each stage: SetUp to Dark, Dark to Ready, Ready to Running.
  for (f64 t : {100.25, 100.75, 101.0}) At(t);
  ASSERT_EQ(Track().Run(0).state, SkillTestRunState::Running);
  EXPECT_EQ(S(finish), 1);
}

// The first player's activation occupies the start although that run has only reached SetUp. The
// second player is refused through their own slot, and the first player's run isn't touched by the
// refusal.
TEST_F(SkillTrack, ASecondPlayerAtAStartInUseIsBlockedThenGetsItBack) {
  EngineEntity* start = AddPoint(kSkillTestStart);
  AddPoint(kSkillTestFinish);
  EngineEntity* first = AddCar(0);
  EngineEntity* second = AddCar(1);
  Track().StartTrack();
  Track().OnStartCheckpointActivated(first, *start);
  Track().OnStartCheckpointActivated(second, *start);
  EXPECT_EQ(Track().Run(1).state, SkillTestRunState::Block);
  EXPECT_EQ(S(start, 1), 0);
  // Half a second isn't enough to end the block, whereas by 105.0 it has run out and the start is
  // ready for slot 1 again.
  At(100.5);
  EXPECT_EQ(Track().Run(1).state, SkillTestRunState::Block);
  At(105.0);
  EXPECT_EQ(Track().Run(1).state, SkillTestRunState::Idle);
  EXPECT_EQ(S(start, 1), 1);
  // A start whose teleport area is taken is refused too.
  g_areaFree = false;
  Track().OnStartCheckpointActivated(second, *start);
  EXPECT_EQ(Track().Run(1).state, SkillTestRunState::Block);
}

TEST_F(SkillTrack, WithoutAFinishEveryStartIsBlocked) {
  EngineEntity* start = AddPoint(kSkillTestStart);
  EngineEntity* car = AddCar(0);
  Track().StartTrack();
  Track().OnStartCheckpointActivated(car, *start);
  EXPECT_EQ(Track().Run(0).state, SkillTestRunState::Block);
  // The clock hasn't moved since the activation; one update is enough to deliver the message that
  // explains the refusal.
  At(100.0);
  EXPECT_EQ(g_messages, (std::vector<std::string>{"No name: SKILL_TEST_NO_FINISH_MESSAGE"}));
  // A start activated in a state that is not ready is only reported.
  At(105.0);
  // The block has ended by now and the start is ready again. Writing the fake state directly
  // closes it without the track's knowledge, which produces the mismatch to be reported.
  g_state[start].states[0] = 0;
  TestLog log;
  Track().OnStartCheckpointActivated(car, *start);
  EXPECT_TRUE(log.Has(LOG_WARNING, "SkillTestCheckpoint is activated in the wrong state: 0"));
  // Unlike a refusal for a missing finish, a wrong state doesn't block the player: the run stays
  // Idle.
  EXPECT_EQ(Track().Run(0).state, SkillTestRunState::Idle);
}

// Another owner's profile arrives after Init: it names the speaker then; an answer for an owner the
// track no longer waits for (a new Init, or a track that went) changes nothing and reaches nobody.
TEST_F(SkillTrack, TheOwnersProfileNamesTheSpeakerWhenItArrives) {
  // Static so that the lambda below can read it without a capture. Changing it between calls to
  // Init acts as the level naming another owner.
  static u64 s_owner = 0;
  SkillTestTrackServices& sv = GetSkillTestTrackServices();
  sv.hangarOwnerUid = [] { return s_owner; };
  // Knows two avatar names and returns null for others. "Default" is the one asked for while no
  // profile has arrived.
  sv.avatarIcon = [](const char* name) -> const char* {
    return std::string(name) == "Fox" ? "icons/fox" : std::string(name) == "Default" ? "icons/default" : nullptr;
  };
  UserProfileDirectory& profiles = UserProfileDirectory::Global();
  s_owner = 42;
  Track().Init(nullptr);
  s_owner = 43;
  Track().Init(nullptr);  // the level now names another owner
  EXPECT_STREQ(Track().OwnerName().c_str(), "No name");
  // The answer for 42 comes after the second Init has moved on to 43, so it must not rename the
  // speaker.
  profiles.Publish(42, "Former", "Fox");
  EXPECT_STREQ(Track().OwnerName().c_str(), "No name") << "no longer the owner";
  profiles.Publish(43, "Keeper", "Fox");
  EXPECT_STREQ(Track().OwnerName().c_str(), "Keeper");
  EXPECT_STREQ(Track().OwnerAvatarIcon().c_str(), "icons/fox");

  s_owner = 44;
  Track().Init(nullptr);
  // A new Init also drops the previous owner's picture: the icon falls back to the default until
  // the profile of 44 arrives.
  EXPECT_STREQ(Track().OwnerAvatarIcon().c_str(), "icons/default");
  // Destroys the track while its request for 44 is still open, so the following publish would
  // reach a dead object if the request outlived it. A new track is then created for the last check
  // and for TearDown.
  SkillTestTrackGameplay::Destroy();
  profiles.Publish(44, "Late", "");  // the track that asked is gone
  SkillTestTrackGameplay::Create();
  EXPECT_STREQ(Track().OwnerName().c_str(), "No name");
  // The directory is global, and profiles left in it would be visible to later tests.
  profiles.Clear();
}

// An unusable list entry is skipped, and a list with nothing usable left is replaced by its one
// default key with an error. Single values that are absent keep their defaults.
TEST_F(SkillTrack, SettingsListsFallBackToTheirDefaultKey) {
  ASSERT_TRUE(ScriptSystem::Create());
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "S = { start_messages = { '', 7, {}, 'HELLO' }, finish_messages = { '', '' }, hud_task_id = 12,"
      " dark_state_duration = 2, nickname_color = 'teal' }",
      StringView("settings"), true));
  lua_State* L = ScriptSystem::GetState();
  // Pushes the table, wraps it and pops it again, leaving the Lua stack as it was. The wrapper is
  // still used after the pop, and it is released before the script system shuts down.
  lua_getglobal(L, "S");
  ScriptTable table = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  {
    TestLog log;
    Track().Init(&table);
    EXPECT_TRUE(log.Has(LOG_ERROR, "SkillTestTrackGameplay: no valid 'finish_messages' are given"));
    EXPECT_FALSE(log.Has(LOG_ERROR, "no valid 'start_messages'"));
  }
  const SkillTestTrackGameplay::Settings& s = Track().GetSettings();
  // Of the four entries the empty string and the nested table are dropped. The number 7 is kept as
  // text, and the order of the rest is preserved.
  ASSERT_EQ(s.startMessages.Size(), 2u);
  EXPECT_STREQ(s.startMessages[0].c_str(), "7");
  EXPECT_STREQ(s.startMessages[1].c_str(), "HELLO");
  ASSERT_EQ(s.finishMessages.Size(), 1u);
  EXPECT_STREQ(s.finishMessages[0].c_str(), "SKILL_TEST_FINISH_MESSAGE");
  EXPECT_EQ(s.hudTaskId, 12);
  EXPECT_FLOAT_EQ(s.darkDuration, 2.0f);
  EXPECT_FLOAT_EQ(s.setUpDuration, 0.25f);
  // The colour name in the script isn't accepted, so the nickname stays opaque white.
  EXPECT_EQ(s.nicknameColor, 0xFFFFFFFFu);
  {
    TestLog log;
    // Without a table argument the settings come from a named global. The chunk defined only S, so
    // that lookup fails and the lists fall back too. The new log scope keeps the messages of the
    // first Init out of these checks.
    Track().Init(nullptr);
    EXPECT_TRUE(log.Has(LOG_ERROR, "can't get global table 'SkillTestTrackGameplaySettings'."));
    EXPECT_TRUE(log.Has(LOG_ERROR, "no valid 'start_messages' are given"));
  }
  table.Release();
  ScriptSystem::Shutdown();
}

TEST_F(SkillTrack, TheDebugLineChoiceAndARefusedSlot) {
  EngineEntity* start = AddPoint(kSkillTestStart);
  AddPoint(kSkillTestFinish);
  EngineEntity* car = AddCar(0);
  Track().StartTrack();
  GameUI_Hud_CharacterMsgRandom.SetInt(2);
  Track().OnStartCheckpointActivated(car, *start);
  // Stops at Ready, so that the log and the saved random state are in place before the update that
  // starts the run and speaks the message.
  for (f64 t : {100.25, 100.75}) At(t);
  TestLog log;
  const u32 before = SharedRandom::State();
  At(101.0);
  EXPECT_TRUE(log.Has(LOG_WARNING, "DEBUG MSG: Line is missing! Get Random line."));
  EXPECT_TRUE(log.Has(LOG_INFO, "DEBUG MSG: Line 1, key: SKILL_TEST_START_MESSAGE"));
  // The fallback draws from the shared random generator, so its state must have changed.
  EXPECT_NE(SharedRandom::State(), before);
  // Slots are checked, not trusted.
  Track().StopRun(-1);
  // 32 is the first number past the last slot, 31, and -1 lies just below the first. Both are
  // refused with an error that names the call and the number.
  Track().BlockRun(32);
  EXPECT_TRUE(log.Has(LOG_ERROR, "SkillTestTrackGameplay::StopRun(-1): no such player slot"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "SkillTestTrackGameplay::BlockRun(32): no such player slot"));
  EXPECT_FALSE(Track().IsRunActive(40));
}

}  // namespace
}  // namespace Game_Gameplay_Objectives_SkillTestTrack_test
