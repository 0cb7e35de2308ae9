// A mission script on the level road: the level's "event_handlers.lua" hears the start, spawns a mob,
// and the mob's spawn event (dispatched at once, to the handlers in registration order) sets a HUD
// title, a custom marker and a screen fade through the program's own services; a handler whose call
// of a bound function raises is logged and the next one still runs.
#include <gtest/gtest.h>

#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Control/ScriptFadeLogic.h"
#include "Game/Entity/GameRpc.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Script_ScriptRoad_test {
namespace {

i32 TestAt(ScriptArgs& a) {
  a.PushVec3({a.GetFloat(0), a.GetFloat(1), a.GetFloat(2), 0});
  return 0;
}

class ScriptRoad : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    if (!Car::s_class.IsRegistered()) Rtti::RegisterClass(&Car::s_class);
    if (!CarPart::s_class.IsRegistered()) Rtti::RegisterClass(&CarPart::s_class);
    Put("gamedata/def/main.lua",
        "Def = { Rig = { class = 'Car' } } MobDef = { Grunt = { blueprint = { 'designs/grunt.xml' } } }");
    Put("designs/grunt.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'/></CarDesign>");
    Put("gamedata/custom_hud_markers.xml",
        "<CustomHudMarkers><Marker name='Attention' markerType='attention' targetType='coordinates' "
        "duration='8'/><Marker name='AttackCar' markerType='attack' targetType='entity' duration='15'/>"
        "</CustomHudMarkers>");
    Put("levels/maps/raid/scene.mxml", "<EntityContainer/>");
    Put("levels/maps/raid/event_handlers.lua",
        "heard = ''\n"
        "Sys_RegisterGameEventsHandler('mission', {\n"
        "  SV_OnStartLevel = function(self) SV_SpawnMob('Grunt', TestAt(5, 0, 5)) end,\n"
        "  SV_OnMobCarSpawned = function(self, p)\n"
        "    heard = heard .. 'mission:' .. p.mobDefName .. ';'\n"
        "    SV_HudSetMainTitle('ui_title_' .. p.mobDefName, 1, 2, 0)\n"
        "    marker = SV_CustomHudMarkerSetAtPos(TestAt(5, 0, 5), 'Attention', -1)\n"
        "    fade = ScreenFade({ playerIdx = 0, fadeTime = 0.5, hideTime = 1, color = '255 0 0' })\n"
        "  end })\n"
        "Sys_RegisterGameEventsHandler('broken', {\n"
        "  SV_OnMobCarSpawned = function(self, p) SV_HudSetSubTitle(p.mobDefName, 'not a number') end })\n"
        "Sys_RegisterGameEventsHandler('after', {\n"
        "  SV_OnMobCarSpawned = function(self, p) heard = heard .. 'after:' .. tostring(FindEntity(p.carId) ~= nil) end })\n");
    ASSERT_TRUE(GameLogic::Init());
    CustomHudMarkers::LoadDefs();
    static const ScriptFunctionDesc at = {"TestAt", "", "", &TestAt};
    ScriptSystem::Get()->RegisterFunction(at);
    PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  }
  void TearDown() override {
    PlayerControl::Reset();
    PlayerTable::Clear();
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    GameLogicLevelTest::TearDown();
  }
  static std::string Global(const char* name) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    const std::string out = text ? text : "nil";
    lua_pop(L, 1);
    return out;
  }
};

TEST_F(ScriptRoad, AStartedLevelsScriptSpawnsAMobWhoseEventDrivesTheHud) {
  GameAppBase app;
  LogLines log;
  app.LoadLevel(LevelRequest("levels/maps/raid"));
  ASSERT_TRUE(GameLogic::LevelActive());

  // The mob, named after its definition, where the script put it.
  EngineEntity* mob = GameLogic::MainWorld()->Container().FindFirstByName(StringView("Grunt1"));
  ASSERT_NE(mob, nullptr);
  ASSERT_TRUE(mob->IsA(Car::s_class));
  EXPECT_FLOAT_EQ(mob->GetTransform().position.x, 5.0f);

  // Every handler heard it at once, in registration order; the failing one was logged between them
  // and its call changed nothing.
  EXPECT_EQ(Global("heard"), "mission:Grunt;after:true");
  bool brokenLogged = false;
  for (const std::string& e : log.Errors())
    brokenLogged |= e.find("Bad #1 argument type: float expected") != std::string::npos;
  EXPECT_TRUE(brokenLogged);

  // What the event's handler set, in the services the clients' snapshots read.
  ASSERT_NE(GameplayHudState::Get(), nullptr);
  const HudPlayerState& hud = GameplayHudState::Get()->Player(0);
  EXPECT_TRUE(hud.titleSet);
  EXPECT_STREQ(hud.mainTitle.c_str(), "ui_title_Grunt");
  EXPECT_EQ(hud.mainParam1, 1);
  EXPECT_EQ(hud.mainParam2, 2);
  EXPECT_EQ(hud.subTitle.Length(), 0u);
  EXPECT_NE(Global("marker"), "4294967295") << "the marker was set";
  ASSERT_NE(CustomHudMarkers::Get(), nullptr);
  EXPECT_EQ(CustomHudMarkers::Get()->SystemCount(), 1u);
  EXPECT_EQ(Global("fade"), "1") << "the first fade of player 0";
  ASSERT_NE(ScriptFadeLogic::Get(), nullptr);
  EXPECT_EQ(ScriptFadeLogic::Get()->At(0).state, 1u) << "fading in";
  app.StopLevel(false);
}

// A mob car can carry a mark: the mission's mark on the mob it just spawned reaches the store with the
// mob as its target (it was refused as an invalid entity, cars having nothing to carry a mark).
TEST_F(ScriptRoad, AMobsSpawnEventMarksTheMob) {
  Put("levels/maps/marked/scene.mxml", "<EntityContainer/>");
  Put("levels/maps/marked/event_handlers.lua",
      "Sys_RegisterGameEventsHandler('marks', {\n"
      "  SV_OnStartLevel = function(self) SV_SpawnMob('Grunt', TestAt(5, 0, 5)) end,\n"
      "  SV_OnMobCarSpawned = function(self, p) mark = SV_CustomHudMarkerSetAtEntity(p.carId, 'AttackCar', -1) end })\n");
  // Two teams to mark for: a team mode's rules.
  InstallGameplayDefHooks();
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = { raid = { gamemode = 'TeamPvp' } }",
                                                  StringView("test"), true));
  GameAppBase app;
  LogLines log;
  app.LoadLevel(LevelRequest("levels/maps/marked", "raid"));
  ASSERT_TRUE(GameLogic::LevelActive());
  EngineEntity* mob = GameLogic::MainWorld()->Container().FindFirstByName(StringView("Grunt1"));
  ASSERT_NE(mob, nullptr);
  EXPECT_FALSE(log.Has("CustomHudMarkers::SetSystemMakerInternal(): invalid entity", LOG_ERROR));
  std::string errors;
  for (const std::string& e : log.Errors()) errors += e + "\n";
  EXPECT_NE(Global("mark"), "4294967295") << errors;
  ASSERT_NE(CustomHudMarkers::Get(), nullptr);
  ASSERT_EQ(CustomHudMarkers::Get()->SystemCount(), 1u);
  EXPECT_EQ(Game::ResolveEntityReference(CustomHudMarkers::Get()->System(0).target), mob);
  app.StopLevel(false);
  RemoveGameplayDefHooks();
}

}  // namespace
}  // namespace Game_Gameplay_Script_ScriptRoad_test
