// The hangar's greeter in a running level: the greeting after the player arrives and the silence after
// it, a greeting dropped when the player steps out before it, the answer on use with the nickname put
// in (markup escaped), and what its definition gives (lists, colours, a greeter that is not there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/App/GameLogic.h"
#include "Game/App/HangarVisitors.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/UI/QuietGameUi.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"
#include "Game/Fakes/QuietUserObjects.h"
#include "LevelTestSupport.h"

namespace Game_App_HangarGreeter_test {
namespace {

// Runs a small level with greeters in it and reads what they say from a recording HUD. The fixture
// writes the definitions and the scene, starts the level, and then installs the HUD and the user
// services as fakes. A test enters the hangar with one greeter, moves the player, lets frames pass
// and looks at the messages recorded so far. The fakes are members of the fixture and are
// installed by pointer, so they must be taken out again before it goes away.
struct Shown {
  std::string text, title, icon, colorName;
  f32 time;
  u32 color;
};
struct RecordingHud final : QuietGameUi {
  std::vector<Shown> shown;
  void ShowCharacterMsg(const char* text, const char* title, const char* icon, const char*, f32 time, u32 color,
                        const char* colorName, const char*, bool, const char*, bool) override {
    // The values follow the order of Shown's fields, not that of the parameters. The texts are
    // copied into strings, so they stay readable after the call.
    shown.push_back({text, title, icon, colorName, time, color});
  }
};

struct NamedUser final : QuietKepUser {
  const char* nickname = "";
  const char* Nickname() const override { return nickname; }
};
// Supplies the nickname through its user; there are no blueprints, and saving one answers with
// UNIMPLEMENTED. The slot settings are a member because they are returned by reference.
struct UserServices final : DurnvaleVesnorService {
  NamedUser user;
  BlueprintSlotSettings settings;
  UserBlueprintsObject* GetUserBlueprints() override { return nullptr; }
  KepUserObject* GetKepUser() override { return &user; }
  const BlueprintSlotSettings& SlotSettings() override { return settings; }
  ResultFuture SaveUserBlueprint(u64, const BlueprintSlotRef&, StringView, const CarDesign&) override {
    return MakeResultFuture(ErrorCode::UNIMPLEMENTED);
  }
};

class HangarGreeterTest : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    // The files are written before the game logic starts and the level loads. Mechanic greets
    // without delay, at up to 10 from it, then rests for 5. Slowpoke may wait up to 30 and carries
    // an unreadable colour and a negative show time. Quiet has a mixed list and a text where a
    // list belongs.
    Put("gamedata/def/main.lua",
        "Def = { Crate = { class = 'BaseEntity' },\n"
        "  Mechanic = { class = 'BaseEntity', hello_distance = 10, hello_delay_max = 0, hello_cooldown = 5,\n"
        "    message_show_time = 4, greetener_name = 'npc_mechanic', greetener_ui_icon = 'icon_mechanic',\n"
        "    hello_messages = { 'hello_1', 'hello_2' }, use_messages = { '$myname$ is back' },\n"
        "    hello_message_color = '#FF0000' },\n"
        "  Slowpoke = { class = 'BaseEntity', hello_delay_max = 30, hello_messages = { 'hi' },\n"
        "    hello_message_color = 'no colour', message_show_time = -1 },\n"
        "  Quiet = { class = 'BaseEntity', hello_messages = { 'first', '', 5.1, 'a' }, use_messages = 'none' } }");
    // All entities share one position, so the x given to PlaceAt later is the player's distance
    // from the greeter.
    Put("levels/maps/garage/scene.mxml",
        "<EntityContainer>"
        "<Entity Def=\"Mechanic\" Name=\"mechanic\" Guid=\"6c1f0a52-0001-4e7b-8d33-2a9c5e7f0001\" PosHex=\"0 0 0\"/>"
        "<Entity Def=\"Slowpoke\" Name=\"slowpoke\" Guid=\"6c1f0a52-0001-4e7b-8d33-2a9c5e7f0002\" PosHex=\"0 0 0\"/>"
        "<Entity Def=\"Quiet\" Name=\"quiet\" Guid=\"6c1f0a52-0001-4e7b-8d33-2a9c5e7f0003\" PosHex=\"0 0 0\"/>"
        "<Entity Def=\"Crate\" Name=\"player\" Guid=\"6c1f0a52-0001-4e7b-8d33-2a9c5e7f0004\" PosHex=\"0 0 0\"/>"
        "</EntityContainer>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/garage");
    GameUi::Set(&hud);
    DurnvaleVesnorService::Install(&services);
    player = Named("player");
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(GameLogic::LocalPlayerSlot(), 0);
    // Makes the crate the local player's entity, so that moving it counts as the player arriving
    // or leaving.
    PlayerControl::SV_SetPlayerControlledEntity(0, player);
  }
  void TearDown() override {
    // The greeter is stopped while the level, the HUD and the services are still there; they are
    // removed after it.
    HangarVisitors::Current().OnLevelStopped();
    hangar_greeterName.SetString("");
    DurnvaleVesnorService::Install(nullptr);
    GameUi::Set(nullptr);
    PlayerControl::Reset();
    GameLogicLevelTest::TearDown();
  }
  void PlaceAt(f32 x) {
    // Starts from the current transform, so only the position changes.
    Transform t = player->GetTransform();
    t.position = Vec3{x, 0, 0, 0};
    player->SetTransform(t);
  }
  // The hangar starts with that greeter.
  HangarGreeter& Enter(const char* greeter) {
    // The name has to be set first, because the hangar's start picks its greeter by it.
    hangar_greeterName.SetString(greeter);
    HangarVisitors::Current().OnHangarStarted();
    return HangarVisitors::Current().Greeter();
  }
  RecordingHud hud;
  UserServices services;
  EngineEntity* player = nullptr;
};

TEST_F(HangarGreeterTest, GreetsOnArrivalThenKeepsSilentForItsCooldown) {
  HangarGreeter& g = Enter("mechanic");
  ASSERT_NE(g.Greeter(), kNoEntityHandle);
  PlaceAt(50);
  Frames(30, false);
  EXPECT_TRUE(hud.shown.empty()) << "too far";
  PlaceAt(6);
  // The first frame in range only draws the time of the greeting. Even with a largest delay of 0
  // it is said in the frame after that.
  Frames(1, false);
  EXPECT_TRUE(hud.shown.empty()) << "scheduled, not yet said";
  Frames(1, false);
  ASSERT_EQ(hud.shown.size(), 1u) << "no delay: the next frame after arrival";
  const Shown first = hud.shown[0];
  EXPECT_TRUE(first.text == "hello_1" || first.text == "hello_2") << "a key without text shows itself: " << first.text;
  EXPECT_EQ(first.title, "npc_mechanic");
  EXPECT_EQ(first.icon, "icon_mechanic");
  EXPECT_FLOAT_EQ(first.time, 4.0f);
  // The definition's '#FF0000' has no alpha; full alpha is put in front of it.
  EXPECT_EQ(first.color, 0xFFFF0000u);
  EXPECT_EQ(first.colorName, "0xffff0000");
  // At 60 frames a second this is 4 seconds, inside the cooldown of 5. The 2 seconds added below
  // pass its end, and the player is still in range for a second greeting.
  Frames(60 * 4, false);
  EXPECT_EQ(hud.shown.size(), 1u) << "silent for the cooldown";
  Frames(60 * 2, false);
  ASSERT_EQ(hud.shown.size(), 2u);
  EXPECT_NE(hud.shown[1].text, first.text) << "never the same line twice in a row";
}

TEST_F(HangarGreeterTest, SteppingOutBeforeTheGreetingDropsIt) {
  HangarGreeter& g = Enter("slowpoke");
  ASSERT_NE(g.Greeter(), kNoEntityHandle);
  PlaceAt(5);
  Frames(1, false);
  // A time above 0 means that a greeting is pending, and 0 means that none is.
  ASSERT_GT(g.HelloAt(), 0.0) << "scheduled";
  // Kept aside, because the greeter sets its own value back to 0 when it drops the greeting.
  const f64 at = g.HelloAt();
  PlaceAt(200);
  // Until the drawn time the greeter waits; then it finds him gone and drops the greeting.
  while (g_FrameTimer.gameTime < at + 0.1) Frames(1, false);
  EXPECT_EQ(g.HelloAt(), 0.0);
  EXPECT_TRUE(hud.shown.empty());
  // A greeter whose show time is not above 0 is refused by the HUD.
  LogLines log;
  // Coming back schedules a new greeting, so the drop did not silence the greeter. This time the
  // player stays, and the greeting gets as far as the HUD call, where the show time of -1 stops
  // it.
  PlaceAt(5);
  Frames(1, false);
  const f64 again = g.HelloAt();
  while (g_FrameTimer.gameTime < again + 0.1) Frames(1, false);
  EXPECT_TRUE(hud.shown.empty());
  EXPECT_TRUE(log.Has("Wrong arguments in HudShowCharacterMsg!", LOG_ERROR));
}

TEST_F(HangarGreeterTest, AnswersOnUseWithTheNicknameEscaped) {
  HangarGreeter& g = Enter("mechanic");
  EngineEntity* mechanic = Named("mechanic");
  UsableComponent* usable = UsableComponentType::Get(mechanic);
  ASSERT_NE(usable, nullptr);
  // The greeter answers through this callback, so it must have been set when the hangar started.
  ASSERT_NE(usable->onUsed, nullptr);
  services.user.nickname = "Ni^ck@#|";
  PlaceAt(6);
  // The usable object's callback answers at once, whatever the schedule, and starts the silence.
  usable->onUsed(usable->onUsedContext, *mechanic, player->Handle());
  ASSERT_EQ(hud.shown.size(), 1u);
  // Each of ^, @, # and | gets a # in front: ^ becomes #^, @ becomes #@, # becomes ## and |
  // becomes #|. The result then takes the place of $myname$ in the line.
  EXPECT_EQ(hud.shown[0].text, "Ni#^ck#@###| is back");
  EXPECT_EQ(hud.shown[0].color, 0xFFFF00FFu) << "the answers' default colour";
  EXPECT_GT(g.SilentUntil(), g_FrameTimer.gameTime);
  // The player stands at 6, within the greeting distance of 10, so a greeting would be due by now.
  // Only the silence of 5 seconds that the answer started holds it back.
  Frames(60 * 4, false);
  EXPECT_EQ(hud.shown.size(), 1u) << "no greeting during the silence";
  // A list of one line repeats it.
  usable->onUsed(usable->onUsedContext, *mechanic, player->Handle());
  ASSERT_EQ(hud.shown.size(), 2u);
  EXPECT_EQ(hud.shown[1].text, hud.shown[0].text);
}

TEST_F(HangarGreeterTest, WhatTheDefinitionGives) {
  {
    LogLines log;
    HangarVisitors& v = HangarVisitors::Current();
    hangar_greeterName.SetString("nobody");
    v.OnHangarStarted();
    // An unknown name leaves no greeter and logs an error, unlike the hangar without a name at the
    // end of this test.
    EXPECT_EQ(v.Greeter().Greeter(), kNoEntityHandle);
    EXPECT_TRUE(log.Has("Can't find greetener entity 'nobody'", LOG_ERROR));
  }
  HangarGreeter& quiet = Enter("quiet");
  const auto& lines = quiet.Lines(HangarGreeter::kHello);
  // Of the four entries the second is left out, and the others keep their order.
  ASSERT_EQ(lines.Size(), 3u) << "empty texts are left out, numbers kept as their text";
  EXPECT_STREQ(lines[0].text, "first");
  EXPECT_STREQ(lines[1].text, "5.1");
  EXPECT_STREQ(lines[2].text, "a");
  EXPECT_TRUE(quiet.Lines(HangarGreeter::kUse).Empty()) << "a text is no list";
  EXPECT_EQ(quiet.Color(HangarGreeter::kHello), 0xFF00FFFFu) << "default: opaque cyan";
  EXPECT_EQ(quiet.Color(HangarGreeter::kUse), 0xFFFF00FFu) << "default: opaque magenta";
  // A colour that is given but cannot be read becomes opaque white. It does not fall back to the
  // cyan used when no colour is given.
  EXPECT_EQ(Enter("slowpoke").Color(HangarGreeter::kHello), 0xFFFFFFFFu) << "unreadable: none";
  // An empty name is a hangar without a greeter.
  EXPECT_TRUE(HangarVisitors::Current().Greeter().Init(StringView()));
  EXPECT_EQ(HangarVisitors::Current().Greeter().Greeter(), kNoEntityHandle);
}

}  // namespace
}  // namespace Game_App_HangarGreeter_test
