// The game module's console variables read back through the console (found without regard to case,
// type, default text, flags and range), their change callbacks through recording hooks, and the
// commands: gamepad bindings round the store and the bindings file, the map-bound choice, the entity
// fade and the view line of cam_copy.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Platform/Input.h"
#include "Game/CVarRegisterCheck.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GamepadLayouts.h"

namespace Game_Entity_GameModuleConsole_test {
namespace {

// The console is shared by the tests of the process, so it is set up by whichever test comes first
// and left alone afterwards. The string list is emptied before Init. Calling this again costs only
// the check, which is why both the tests and RunCommand can call it freely.
void EnsureConsole() {
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

// Splits the line into arguments, looks the command up by the first of them and calls its handler
// directly, so the effects are there as soon as this returns. An unknown command is a fatal
// failure, but ASSERT in a helper only leaves the helper: the calling test runs on, with the
// handler not called.
void RunCommand(const char* line) {
  EnsureConsole();
  CmdArgs args{StringView(line)};
  const CmdRecord* record = CmdSystem::FindCommand(args.Arg(0));
  ASSERT_NE(record, nullptr) << line;
  record->handler(args);
}

using Expected = ExpectedCVar;

// The columns are name, type, default text, flags, whether there is a range, and its lowest and
// highest value. A row marked false carries 0, 0, which are no bounds:
// Game.CopterResetTargetTimeout has them and still defaults to 1. With a range of 0 to 4, as
// car_gamepadLayout has, a 9 is stored as 4. The callback fixture walks this table as well to put
// values back, so each name here must be registered.
const Expected kVariables[] = {
    {"cl_ignoreNonFriends", CVAR_INT, "0", 0x80, false, 0, 0},
    {"car_gamepadLayout", CVAR_INT, "3", 0x880, true, 0, 4},
    {"helicopter_gamepadLayout", CVAR_INT, "2", 0x880, true, 0, 3},
    {"Helicopter.GamepadLayoutSync", CVAR_INT, "0", 0x880, true, 0, 1},
    {"car_disableFriendlyHarpoon", CVAR_INT, "0", 0x880, true, 0, 1},
    {"car_disableFriendlyLiftingJack", CVAR_INT, "0", 0x880, true, 0, 1},
    {"car_inverseLegRearSteering", CVAR_INT, "0", 0x880, true, 0, 1},
    {"car_gampadSteerNonlinearity", CVAR_FLOAT, "2", 0x880, true, 0.5, 5},
    {"car_enableRelativeCamStrafe", CVAR_INT, "1", 0, true, 0, 1},
    {"SniperScope.ActivatedByHold", CVAR_INT, "0", 0x880, true, 0, 1},
    {"SniperScope.ScrollToggle", CVAR_INT, "1", 0x880, true, 0, 1},
    {"SniperScope.KBMDoubleClickZoom", CVAR_INT, "0", 0x880, true, 0, 1},
    {"cl_afterQuickMsgWndStickDelay", CVAR_FLOAT, "0.3", 0x4, true, 0, 3},
    {"Car.Controller.CamerasYawToSteerMode", CVAR_INT, "1", 0x880, true, 0, 1},
    {"Car.Controller.ReverseVisionModeInverseControls", CVAR_INT, "0", 0x880, true, 0, 1},
    {"Car.Controller.SwapStrafeAndSteerEnable", CVAR_INT, "1", 0x880, true, 0, 1},
    {"sv_weaponDynAngle", CVAR_INT, "1", 0, true, 0, 1},
    {"sv_weaponDynAngleTraceLimit", CVAR_INT, "25", 0, true, 1, INT_MAX},
    {"sv_weaponAi", CVAR_INT, "1", 0x20, true, 0, 2},
    {"sv_weaponAimPosSnap", CVAR_INT, "1", 0, true, 0, 1},
    {"Weapon.Recoil.DebugDraw", CVAR_INT, "0", 0, true, 0, 1},
    {"Weapon.Recoil.FlyBreaker.Chance.Start", CVAR_FLOAT, "0.05", 0, true, 0, 1},
    {"Weapon.Recoil.FlyBreaker.Chance.End", CVAR_FLOAT, "0.4", 0, true, 0, 1},
    {"Weapon.Recoil.FlyBreaker.Chance.Duration", CVAR_FLOAT, "3", 0, true, 0, FLT_MAX},
    {"Weapon.Recoil.FlyBreaker.ImpulseCoef.Min", CVAR_FLOAT, "0", 0, true, 0, FLT_MAX},
    {"Weapon.Recoil.FlyBreaker.ImpulseCoef.Max", CVAR_FLOAT, "0.4", 0, true, 0, FLT_MAX},
    {"Weapon.Recoil.FlyBreaker.SigmaOverride", CVAR_FLOAT, "0.3", 0, true, 0, FLT_MAX},
    {"Weapon.AimIgnoreBreakable", CVAR_INT, "1", 0, true, 0, 1},
    {"Weapon.Spread.DegreeDependenceMultiplierOnSpeed", CVAR_FLOAT, "1.6", 0, true, 0.5, 5},
    {"Game.CopterResetTargetTimeout", CVAR_FLOAT, "1", 0, false, 0, 0},
    {"Game.CopterLoSCacheTimeout", CVAR_FLOAT, "0.5", 0, false, 0, 0},
    {"Game.VisualizeOverlaps", CVAR_INT, "0", 0, true, 0, 1},
    {"CarCamera.FirstPersonView.InterpolationDuration", CVAR_FLOAT, "1", 0, true, 0, FLT_MAX},
    {"cl_interpTimeCruiseMissile", CVAR_FLOAT, "0.1", 0, false, 0, 0},
    {"Net.Snapshot.ReliableTimeout", CVAR_FLOAT, "3", 0, true, 0, 10},
    {"Net.Snapshot.SvUpdateRate", CVAR_INT, "16", 0, true, 10, 60},
    {"Net.Snapshot.ClUpdateRate", CVAR_INT, "60", 0, true, 10, 60},
    {"Net.Snapshot.SvUpdateMaxClientsPerFrame", CVAR_INT, "16", 0, false, 0, 0},
    {"Net.Snapshot.SvUpdateMinRate", CVAR_INT, "16", 0, false, 0, 0},
    {"Net.Snapshot.SplitSnapshotSize", CVAR_INT, "1500", 0, true, 50, 1500},
    {"Net.Snapshot.ReliableNotAckedChannel", CVAR_INT, "45", 0, false, 0, 0},
    {"Net.Snapshot.DisconnectAfterNoAckedControls", CVAR_INT, "900", 0, false, 0, 0},
    {"cl_controllPrediction", CVAR_INT, "2", 0, false, 0, 0},
    {"sv_allowClientAutomatization", CVAR_INT, "0", 0x2020, true, 0, 1},
    {"Net.JitterBuffer", CVAR_INT, "0", 0, true, 0, 7},
    {"net_svSyncClientCamera", CVAR_INT, "0", 0, true, 0, 1},
    {"ClientCamera.SyncSpectatorCamera", CVAR_INT, "0", 0, true, 0, 1},
    {"cl_sentencesDebug", CVAR_INT, "0", 0, true, 0, 1},
    {"cl_sentencesForceVoice", CVAR_INT, "0", 0, false, 0, 0},
    {"cl_sentences", CVAR_INT, "1", 0x880, true, 0, 1},
    {"cl_sentenceLang", CVAR_STRING, "", 0x880, false, 0, 0},
    {"cl_sentencesMasterEvent", CVAR_STRING, "event:/vo/master", 0, false, 0, 0},
    {"cl_sentencesRadiofx", CVAR_INT, "0", 0, true, 0, 1},
    {"highlights_enable", CVAR_INT, "0", 0x80, true, 0, 1},
    {"cl_debrisQuality", CVAR_INT, "2", 0x80, true, 0, 3},
    {"cl_shellsQuality", CVAR_INT, "1", 0x80, true, 0, 2},
    {"s_combineDistCoef", CVAR_FLOAT, "0.5", 0, true, 0, 1},
    {"s_combineTime", CVAR_FLOAT, "0.3", 0, true, 0, 1},
    {"Feedback.Dualsense.Debug", CVAR_INT, "0", 0, true, 0, 1},
    {"Feedback.Dualsense.CollisionsVolume", CVAR_FLOAT, "1", 0x880, true, 0, 1},
    {"Feedback.Dualsense.ExplosionsVolume", CVAR_FLOAT, "1", 0x880, true, 0, 1},
    {"Feedback.Dualsense.HitsVolume", CVAR_FLOAT, "1", 0x880, true, 0, 1},
    {"Feedback.Dualsense.MovementPermanent", CVAR_INT, "0", 0x880, true, 0, 1},
    {"Car.ProjectileLoopSound.MaxSounds", CVAR_INT, "2", 0, true, 1, 64},
    {"Car.ProjectileLoopSound.DurationSec", CVAR_FLOAT, "1", 0, true, 0, 60},
    {"Car.ProjectileLoopSound.SquashDistance", CVAR_FLOAT, "10", 0, true, 0, 60},
    {"cl_nearBlastDistance", CVAR_FLOAT, "4", 0, false, 0, 0},
    {"cl_weaponRumble", CVAR_INT, "1", 0x880, true, 0, 1},
    {"Game.ImpactDecals.DebugDraw", CVAR_INT, "0", 0, true, 0, 1},
    {"Game.Skidmarks.Debug", CVAR_INT, "0", 0, true, 0, 1},
    {"Game.Skidmarks.TransitionDistance", CVAR_FLOAT, "2", 0, false, 0, 0},
    {"Game.Skidmarks.MinLength", CVAR_FLOAT, "1", 0, false, 0, 0},
    {"Game.Skidmarks.PrecisionSwitchDist", CVAR_FLOAT, "1", 0, false, 0, 0},
    {"Game.Skidmarks.LongPrecision", CVAR_FLOAT, "0.03", 0, false, 0, 0},
    {"Game.Skidmarks.ShortPrecision", CVAR_FLOAT, "0.1", 0, false, 0, 0},
    {"car_skidmarks", CVAR_INT, "1", 0x80, true, 0, 2},
    {"Car.DetachVelocitySettings", CVAR_INT, "0", 0, true, 0, 1},
    {"CarPart.DrawOptimizations", CVAR_INT, "1", 0, true, 0, 1},
    {"CarPart.ShadowsDrawDistance", CVAR_FLOAT, "40", 0, false, 0, 0},
    {"CarPart.UnimportantShadowsDrawDistance", CVAR_FLOAT, "20", 0, false, 0, 0},
    {"CarPart.SizeThreshold", CVAR_FLOAT, "1.2", 0, false, 0, 0},
    {"car_collisionIgnoring", CVAR_INT, "1", 0, true, 0, 1},
    {"car_mobHealthCoef", CVAR_FLOAT, "1", 0x2000, true, 0.01, FLT_MAX},
    {"car_mobDamageCoef", CVAR_FLOAT, "1", 0x2000, true, 0.01, FLT_MAX},
    {"editor_previewCars", CVAR_INT, "1", 0x880, true, 0, 1},
    {"editor_showCMass", CVAR_INT, "0", 0x880, true, 0, 1},
    {"editor_visitorGreetingDistance", CVAR_FLOAT, "40", 0, false, 0, 0},
    {"editor_visitorGreetingTime", CVAR_FLOAT, "3", 0, false, 0, 0},
    {"Game.TestDrive.CheckAllAssets", CVAR_INT, "0", 0, true, 0, 1},
    {"GameUI.Hud.CharacterMsgRandom", CVAR_INT, "0", 0, true, 0, INT_MAX},
    {"cam_quadrocopterTrancparencyRadius", CVAR_FLOAT, "13", 0, false, 0, 0},
    {"Game.QuadrocopterInterpMaxPos", CVAR_FLOAT, "12", 0, false, 0, 0},
    {"AI.CopterDebug", CVAR_INT, "0", 0, true, 0, 1},
    {"Weapon.SonicEmitter.OpennessMapTraceLimitTotal", CVAR_INT, "32", 0, true, 8, 512},
    {"Weapon.SonicEmitter.OpennessMapTraceLimitLocal", CVAR_INT, "16", 0, true, 8, 512},
    {"cl_hudColorEnemy", CVAR_COLOR, "255 0 0 255", 0x880, false, 0, 0},
    {"cl_hudColorEnemy2", CVAR_COLOR, "255 0 0 255", 0x880, false, 0, 0},
    {"cl_hudColorAlly", CVAR_COLOR, "87 171 255 255", 0x880, false, 0, 0},
    {"cl_hudColorParty", CVAR_COLOR, "80 209 2 255", 0x880, false, 0, 0},
    {"cl_hudColorPveBase", CVAR_COLOR, "255 150 0 255", 0x880, false, 0, 0},
    {"cl_hudColorMobCommon", CVAR_COLOR, "255 0 0 255", 0x880, false, 0, 0},
    {"cl_hudColorMobOfficer", CVAR_COLOR, "160 77 255 255", 0x880, false, 0, 0},
    {"cl_hudColorMobBoss", CVAR_COLOR, "255 191 0 255", 0x880, false, 0, 0},
    {"cl_hudColorTeam1", CVAR_COLOR, "87 171 255 255", 0x880, false, 0, 0},
    {"cl_hudColorTeam2", CVAR_COLOR, "255 0 0 255", 0x880, false, 0, 0},
    {"cl_hudAimColor", CVAR_COLOR, "255 255 255 255", 0x880, false, 0, 0},
    {"cl_hudColorCarEditorOrange", CVAR_COLOR, "255 102 0 255", 0x880, false, 0, 0},
    {"cl_hudColorCarEditorGreen", CVAR_COLOR, "165 203 0 255", 0x880, false, 0, 0},
    {"cl_chatFilter", CVAR_INT, "1", 0x880, false, 0, 0},
    {"sv_autoReportBattleAfk", CVAR_INT, "1", 0x2000, true, 0, 1},
    {"sv_battleMusicDistance", CVAR_FLOAT, "100", 0x2000, false, 0, 0},
    {"sv_battleMusicTurnOffDistance", CVAR_FLOAT, "220", 0x2000, false, 0, 0},
    {"Race.SizeLimits.Width", CVAR_FLOAT, "8", 0x2000, false, 0, 0},
    {"Race.SizeLimits.Depth", CVAR_FLOAT, "12", 0x2000, false, 0, 0},
    {"Gameplay.FindSpawnSpot.Race.Near", CVAR_INT, "0", 0x2000, true, 0, 1},
    {"Nav3d.SweepSetbackCoef", CVAR_FLOAT, "0", 0, false, 0, 0},
    {"Game.VisibilityCache.BoxFattenCoef", CVAR_FLOAT, "0.3", 0, true, 0, 1},
    {"Game.VisibilityCache.IgnoreCache", CVAR_INT, "0", 0, true, 0, 1},
    {"voicechat_gameplayRestriction", CVAR_INT, "1", 0, true, 0, 1},
    {"voicechat_loopback", CVAR_INT, "0", 0, true, 0, 1},
    {"voicechat_vbr", CVAR_INT, "1", 0, true, 0, 1},
    {"voicechat_dtx", CVAR_INT, "1", 0, true, 0, 1},
    {"voicechat_recordDeviceGuid", CVAR_STRING, "", 0x80, false, 0, 0},
    {"VoiceChat.MaxProximity", CVAR_FLOAT, "100", 0, true, 0, FLT_MAX},
    {"VoiceChat.MinProximity", CVAR_FLOAT, "10", 0, true, 0, FLT_MAX},
    {"cl_debugExplosions", CVAR_INT, "0", 0, true, 0, 2},
    {"proj_bigBlastAngle", CVAR_FLOAT, "8.53", 0, true, -40, 40},
    {"Game.Projectile.AutoaimMode", CVAR_INT, "0", 0x2000, true, 0, 1},
    {"Game.Projectile.GlobalAutoaimCorrection", CVAR_FLOAT, "1", 0x2000, true, 0.0001f, FLT_MAX},
    {"cinematic_fadeDuration", CVAR_FLOAT, "1", 0, false, 0, 0},
    {"Feedback.Dualsense.CollisionWithAllies", CVAR_INT, "1", 0x880, true, 0, 1},
    {"gameui_hudBigMap", CVAR_INT, "0", 0, true, 0, 1},
    {"Game.VisualizeSweeps", CVAR_INT, "0", 0, true, 0, 1},
};

// Two checks that complement each other. The rows compare what was registered with what is
// expected here, while the registry's own mismatch list names variables whose default text does
// not come back the same after being read as a value.
TEST(GameModuleVariables, EveryVariableHasItsTypeDefaultFlagsAndRange) {
  EnsureConsole();
  for (const Expected& e : kVariables) CheckCVarRow(e);
  // This list comes from the registry and not from the table, so it can also report a variable
  // that has no row. ADD_FAILURE does not stop the test, so one run names each mismatch.
  for (u32 i = 0; i < CVarRegistry::MismatchCount(); ++i)
    ADD_FAILURE() << "default of " << CVarRegistry::Mismatch(i).variable->Name() << " reads back as "
                  << CVarRegistry::Mismatch(i).canonicalText.c_str();
}

// Turns the calls the module makes through its hooks into short texts in one list, so a test can
// compare both what was called and in which order. The lambdas capture nothing, so the list and
// the two switches have to be static, and the fixture must reset them before each test.
struct Recorder {
  static inline std::vector<std::string> events;
  static inline bool online = false;
  static inline bool analytics = true;
  static GameModuleConsoleHooks Hooks() {
    GameModuleConsoleHooks h;
    // Reads the switch at the moment of the call, so a test can go online halfway through without
    // installing the hooks again.
    h.isOnline = [] { return online; };
    h.sendIgnoreNonFriends = [](bool ignore) { events.push_back(ignore ? "ignore:1" : "ignore:0"); };
    h.analyticsEnabled = [] { return analytics; };
    // Name and value are joined into one text: a car layout of 1 is recorded as
    // gamepad_layout=car_relative.
    h.sendSettingsAnalytics = [](const char* e, const char* v) { events.push_back(std::string(e) + "=" + v); };
    h.clearSkidmarks = [] { events.push_back("skidmarks:clear"); };
    // The cast to a whole number keeps std::to_string from adding decimals; without it the text
    // would end in .000000 and the comparison in the skidmark test would fail.
    h.setSkidmarkDrawDistance = [](f32 d) { events.push_back("skidmarks:" + std::to_string(static_cast<i64>(d))); };
    h.clearImpactDecals = [] { events.push_back("decals:clear"); };
    h.hudColorsChanged = [](CVar*) { events.push_back("hud"); };
    h.chatFilterChanged = [] { events.push_back("chat"); };
    return h;
  }
};

// Surrounds each test with recording hooks and default values. Console variables outlive a test,
// so a value left behind would change what the next test starts from.
class GameModuleCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureConsole();
    // The recorder is cleared before its hooks go in, so the list holds only what the test itself
    // sets off.
    Recorder::events.clear();
    Recorder::online = false;
    Recorder::analytics = true;
    SetGameModuleConsoleHooks(Recorder::Hooks());
  }
  void TearDown() override {
    // The hooks have to be emptied before the variables are reset: a reset changes values too, and
    // the callbacks it sets off should no longer reach the recorder.
    SetGameModuleConsoleHooks(GameModuleConsoleHooks{});
    // Resets the whole table, not just the variables the tests touch, so a new test needs no
    // clean-up of its own. The result of Find is used unchecked, which relies on each row naming a
    // registered variable.
    for (const Expected& e : kVariables) CVar::Find(StringView(e.name))->ResetToDefault();
  }
};

// Follows a text through clamping, storing and reporting. SetString succeeds even for a number out
// of range, because the number is pulled to the nearest bound: 9 becomes 4 for the car and 7
// becomes 3 for the helicopter, and the reported name belongs to the stored value.
TEST_F(GameModuleCallbacks, GamepadLayoutsReportTheirNamesAndStayInRange) {
  // The order of the rows matters. The car layout goes from its default 3 to 1, 4, 0 and 4, the
  // helicopter layout from 2 to 1 and 3, so each row is a real change from the value before it.
  struct Case {
    CVar* variable;
    const char* text;
    const char* stored;
    const char* event;  // null: nothing reported
  } cases[] = {
      {&car_gamepadLayout, "1", "1", "gamepad_layout=car_relative"},
      {&car_gamepadLayout, "4", "4", "gamepad_layout=race_2"},
      {&car_gamepadLayout, "0", "0", nullptr},                  // "disable" is not reported
      {&car_gamepadLayout, "9", "4", "gamepad_layout=race_2"},  // clamped before the callback sees it
      {&helicopter_gamepadLayout, "1", "1", "gamepad_helicopter_layout=camera_relative"},
      {&helicopter_gamepadLayout, "7", "3", "gamepad_helicopter_layout=race_2"},
  };
  for (const Case& c : cases) {
    Recorder::events.clear();
    EXPECT_TRUE(c.variable->SetString(StringView(c.text))) << c.variable->Name() << " " << c.text;
    EXPECT_STREQ(c.variable->GetString(), c.stored) << c.variable->Name() << " " << c.text;
    if (c.event) {
      // Fatal on purpose: the next line reads element 0, which does not exist if nothing was
      // reported.
      ASSERT_EQ(Recorder::events.size(), 1u) << c.text;
      EXPECT_EQ(Recorder::events[0], c.event);
    } else {
      EXPECT_TRUE(Recorder::events.empty()) << c.text;
    }
  }
  // The layout stands at 4 from the rows above, so setting 2 is a real change to a layout with a
  // name. The silence that follows can therefore only come from analytics being off.
  Recorder::analytics = false;
  Recorder::events.clear();
  car_gamepadLayout.SetInt(2);
  EXPECT_TRUE(Recorder::events.empty());
}

// The helicopter layout is the car layout less one, but at least 1: car 3 gives 2 and car 4 gives
// 3, while 0, 1 and 2 all give 1. The sync variable remembers that this has been done, so a later
// choice by the player is not overwritten.
TEST_F(GameModuleCallbacks, HelicopterLayoutIsDerivedOnceFromTheCarLayout) {
  struct Case {
    i32 car, helicopter;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}};
  for (const Case& c : cases) {
    // The flag has to go back to 0 in each round, since the derivation sets it to 1 and would do
    // nothing the next time. The helicopter layout starts from 0, which no row expects, so a
    // derivation that did not run cannot pass by accident.
    Helicopter_GamepadLayoutSync.SetInt(0);
    helicopter_gamepadLayout.SetInt(0);
    car_gamepadLayout.SetInt(c.car);
    DeriveHelicopterGamepadLayout();
    EXPECT_EQ(helicopter_gamepadLayout.Int(), c.helicopter) << "car " << c.car;
    EXPECT_EQ(Helicopter_GamepadLayoutSync.Int(), 1);
  }
  // The flag is still 1 from the last round. Car layout 4 would derive 3, so finding the
  // helicopter layout still at 1 shows that nothing was derived.
  car_gamepadLayout.SetInt(4);
  helicopter_gamepadLayout.SetInt(1);
  DeriveHelicopterGamepadLayout();  // already synchronised: nothing changes
  EXPECT_EQ(helicopter_gamepadLayout.Int(), 1);
}

// The plain distances are 2500 and 20000 for levels 1 and 2, but the hook is handed the square.
// Level 0 calls the clearing hook instead of setting a distance of zero.
TEST_F(GameModuleCallbacks, SkidmarkLevelClearsOrSetsTheSquaredDistance) {
  EXPECT_FLOAT_EQ(SkidmarkDrawDistance(1), 2500.0f);
  EXPECT_FLOAT_EQ(SkidmarkDrawDistance(2), 20000.0f);
  EXPECT_FLOAT_EQ(SkidmarkDrawDistance(0), 0.0f);
  // The default level is 1, so both calls change the value and give one event each. The square,
  // 400000000, is 390625 times 1024 and so fits an f32 exactly, which makes comparing it as text
  // sound.
  car_skidmarks.SetInt(0);
  car_skidmarks.SetInt(2);
  ASSERT_EQ(Recorder::events.size(), 2u);
  EXPECT_EQ(Recorder::events[0], "skidmarks:clear");
  EXPECT_EQ(Recorder::events[1], "skidmarks:400000000");  // 20000²
}

// One list collects the events of three different callbacks, so the final comparison also proves
// their order and that the offline change added nothing.
TEST_F(GameModuleCallbacks, ColoursChatAndFriendsReachTheirModules) {
  ASSERT_TRUE(cl_hudColorAlly.SetString(StringView("1 2 3 4")));
  EXPECT_STREQ(cl_hudColorAlly.GetString(), "1 2 3 4");
  cl_chatFilter.SetInt(0);
  cl_ignoreNonFriends.SetInt(1);  // offline: no request
  Recorder::online = true;
  // The value is already 1 from the offline call, so a different number is used to make another
  // change. This variable has no range and 5 is not clamped, but the hook takes a bool, so the
  // event reads ignore:1.
  cl_ignoreNonFriends.SetInt(5);
  const std::vector<std::string> expected = {"hud", "chat", "ignore:1"};
  EXPECT_EQ(Recorder::events, expected);
}

// The bindings store and the file path are static state that the commands share, so both are put
// back after each test. Defaults are restored before the test as well, so it does not depend on
// what ran earlier in the process.
class GamepadBindCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureConsole();
    GamepadLayouts::ResetToDefaults();
  }
  void TearDown() override {
    GamepadLayouts::ResetToDefaults();
    SetGamepadBindingsPath(StringView(""));
  }
  // Captures all log levels, because the replies of the bind command go out at console level while
  // the file commands answer with warnings and errors. Being a member, it starts listening before
  // SetUp runs.
  LogCapture log{LOG_ALL};
};

// The four arguments are mode, layout, slot and action, all as numbers. Binding moves an action
// rather than copying it: after 0 0 4 1 the A key holds PrimaryFire, and the right trigger, which
// had it by default, holds None.
TEST_F(GamepadBindCommands, BindMovesAnActionAndRefusesWhatCannotBeBound) {
  const u32 car = 0, relativeCar = 0;
  const u32 keyA = static_cast<u32>(GamepadSlot::KeyA), keyRT = static_cast<u32>(GamepadSlot::KeyRT);
  RunCommand("gamepadBinds_bind 0 0 4 1");
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "Successfully binded"));
  EXPECT_EQ(GamepadLayouts::EffectiveAction(car, relativeCar, keyA), static_cast<i32>(GamepadAction::PrimaryFire));
  EXPECT_EQ(GamepadLayouts::EffectiveAction(car, relativeCar, keyRT), static_cast<i32>(GamepadAction::None));
  // Apart from the first, each line has one argument that is wrong and three that are acceptable,
  // so the refusal can be put down to that argument. The first is the very command that has just
  // succeeded, so it must stay behind that call.
  const char* refused[] = {
      "gamepadBinds_bind 0 0 4 1",   // already there
      "gamepadBinds_bind 4 0 0 1",   // no mode 4
      "gamepadBinds_bind 1 3 0 1",   // the helicopter has three layouts
      "gamepadBinds_bind 0 0 23 1",  // no slot 23
      "gamepadBinds_bind 0 0 0 93",  // no action 93
      "gamepadBinds_bind 0 0 -1 1", "gamepadBinds_bind 0 x 0 1",
  };
  for (const char* line : refused) {
    // Without this, the failure message of the line before would satisfy the check for this one.
    log.lines.clear();
    RunCommand(line);
    EXPECT_TRUE(log.Has(LOG_CONSOLE, "Failed to bind")) << line;
  }
  log.lines.clear();
  RunCommand("gamepadBinds_bind 0 0 4");  // fewer than four arguments: nothing at all
  EXPECT_TRUE(log.lines.empty());
  RunCommand("gamepadBinds_setToDefaults");
  EXPECT_EQ(GamepadLayouts::EffectiveAction(car, relativeCar, keyRT), static_cast<i32>(GamepadAction::PrimaryFire));
  // Going back to defaults empties the overrides instead of storing the default actions as
  // overrides. The save command depends on this, since it writes only what differs.
  EXPECT_FALSE(GamepadLayouts::HasOverrides());
}

// One file is taken through its whole life: saved empty, saved with changes, loaded back, loaded
// with an unknown action, loaded broken, and saved to a place that cannot be written. Each step
// builds on the store and path the steps before it left.
TEST_F(GamepadBindCommands, SaveAndLoadRoundTheBindingsFile) {
  TempDir dir;
  const std::string path = dir / "user_gamepad_bindings";
  SetGamepadBindingsPath(StringView(path.c_str()));
  RunCommand("gamepadBinds_save");
  // With no overrides the file is an empty object, not a list of the defaults.
  EXPECT_EQ(TempDir::Read(path), "{}");

  // Bind and SetOverride differ in what ends up in the file. Moving Horn to the A key also empties
  // the slot it came from, so two entries appear, KeyLeft as None and KeyA as Horn. The override
  // of the right stick appears as a single entry.
  GamepadLayouts::Bind(0, 2, static_cast<u32>(GamepadSlot::KeyA), static_cast<u32>(GamepadAction::Horn));
  GamepadLayouts::SetOverride(3, 0, static_cast<u32>(GamepadSlot::StickRight),
                              static_cast<u32>(GamepadAction::CameraMove));
  RunCommand("gamepadBinds_save");
  // Modes hold layouts and layouts hold pairs of slot and action, all written by name and not by
  // number. The whole text is compared, so the order of entries and the lack of spaces are part of
  // what is fixed here.
  EXPECT_EQ(TempDir::Read(path),
            "{\"CarController\":{\"Race1\":{\"KeyLeft\":\"None\",\"KeyA\":\"Horn\"}},"
            "\"Decorating\":{\"FreeCam\":{\"StickRight\":\"CameraMove\"}}}");
  // Wiping the store between saving and loading makes sure that the actions found afterwards come
  // from the file.
  RunCommand("gamepadBinds_setToDefaults");
  RunCommand("gamepadBinds_load");
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 2, static_cast<u32>(GamepadSlot::KeyA)),
            static_cast<i32>(GamepadAction::Horn));
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 2, static_cast<u32>(GamepadSlot::KeyLeft)),
            static_cast<i32>(GamepadAction::None));
  EXPECT_EQ(GamepadLayouts::EffectiveAction(3, 0, static_cast<u32>(GamepadSlot::StickRight)),
            static_cast<i32>(GamepadAction::CameraMove));

  // One bad entry does not spoil the file. Teleport is no known action, so KeyA falls back to its
  // default, Use, even though it was Horn before the load, while the KeyB entry next to it still
  // takes effect.
  dir.Put("user_gamepad_bindings", "{\"CarController\":{\"Race1\":{\"KeyA\":\"Teleport\",\"KeyB\":\"Horn\"}}}");
  RunCommand("gamepadBinds_load");
  EXPECT_TRUE(log.Has(LOG_WARNING, "Failed to find 'Teleport' command to bind for 'KeyA'. Setting to default"));
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 2, static_cast<u32>(GamepadSlot::KeyA)),
            static_cast<i32>(GamepadAction::Use));
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 2, static_cast<u32>(GamepadSlot::KeyB)),
            static_cast<i32>(GamepadAction::Horn));

  // The text breaks off after the colon, so it cannot be parsed at all. The overrides of the
  // previous load are dropped too, leaving plain defaults rather than a mixture of old and new.
  dir.Put("user_gamepad_bindings", "{\"CarController\":");
  RunCommand("gamepadBinds_load");
  EXPECT_TRUE(log.Has(LOG_ERROR, "GamepadBindings: invalid '" + path + "'."));
  EXPECT_FALSE(GamepadLayouts::HasOverrides());

  // Files cannot be created under /proc, not even by root, so the failure to open the file does
  // not depend on who runs the test.
  SetGamepadBindingsPath(StringView("/proc/no-such-place/bindings"));
  RunCommand("gamepadBinds_save");
  EXPECT_TRUE(log.Has(LOG_WARNING, "Failed to create file for saving gamepad bindings."));
}

// The game start reads the player's file from the user folder (the developer run has a file of its
// own), and the commands save to and load from that file afterwards.
TEST_F(GamepadBindCommands, TheGameStartLoadsTheUserFoldersFile) {
  // Both files exist in each round and bind the A key to different actions. Reading the wrong one
  // would give Suicide where Horn is expected, so the test shows which file was picked and not
  // merely that one was read.
  struct Case {
    bool developer;
    const char* file;
    const char* other;
  } cases[] = {{false, "user_gamepad_bindings.json", "user_gamepad_bindings_dev.json"},
               {true, "user_gamepad_bindings_dev.json", "user_gamepad_bindings.json"}};
  const u32 keyA = static_cast<u32>(GamepadSlot::KeyA);
  for (const Case& c : cases) {
    TempDir dir;
    dir.Put(c.file, "{\"CarController\":{\"Race1\":{\"KeyA\":\"Horn\"}}}");
    dir.Put(c.other, "{\"CarController\":{\"Race1\":{\"KeyA\":\"Suicide\"}}}");
    // This override is in a mode neither file mentions. It has to be back at Use after the load,
    // which proves that loading replaces the store instead of merging into it.
    GamepadLayouts::Bind(1, 0, keyA, static_cast<u32>(GamepadAction::Horn));  // gone after the load
    StartGamepadBindings(StringView(dir.path().c_str()), c.developer);
    EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 2, keyA), static_cast<i32>(GamepadAction::Horn)) << c.file;
    EXPECT_EQ(GamepadLayouts::EffectiveAction(1, 0, keyA), static_cast<i32>(GamepadAction::Use)) << c.file;
    // No path is set here: the save has to use the one the start chose. An emptied store turns the
    // picked file into {}, while the other must keep its text untouched.
    RunCommand("gamepadBinds_setToDefaults");
    RunCommand("gamepadBinds_save");
    EXPECT_EQ(TempDir::Read(dir / c.file), "{}") << c.file;
    EXPECT_EQ(TempDir::Read(dir / c.other), "{\"CarController\":{\"Race1\":{\"KeyA\":\"Suicide\"}}}");
  }
  // No file yet (a first start): the defaults, and nothing is reported.
  TempDir empty;
  // Clears what the rounds above logged, so that the last check looks only at the start with an
  // empty folder.
  log.lines.clear();
  StartGamepadBindings(StringView(empty.path().c_str()), false);
  EXPECT_FALSE(GamepadLayouts::HasOverrides());
  EXPECT_FALSE(log.Has(LOG_WARNING, "")) << "a missing file is no fault";
}

// A small model of the map's bounds, where a bound is known by its place in the extents list. The
// lambdas capture nothing, so the state is static and tests have to set it before they use it. The
// entity fade hook borrows the active field to leave a trace of its call.
struct MapBounds {
  static inline std::vector<f32> extents;
  static inline i32 active = -1;
  static GameModuleConsoleHooks Hooks() {
    GameModuleConsoleHooks h;
    h.mapBoundCount = [] { return static_cast<u32>(extents.size()); };
    h.mapBoundExtent = [](u32 i) { return extents[i]; };
    // A bound's name is its index as one digit: with four extents, "0" to "3" are found and
    // anything else gives -1. Names of two digits are never found, so lists should stay below ten
    // entries.
    h.findMapBound = [](StringView name) -> i32 {
      if (name.len == 1 && name.ptr[0] >= '0' && name.ptr[0] < '0' + static_cast<char>(extents.size()))
        return name.ptr[0] - '0';
      return -1;
    };
    h.activeMapBound = [] { return active; };
    h.setActiveMapBound = [](i32 i) { active = i; };
    // Entity 77 is the only one that exists. The fade is recorded as 1000 plus its number, so even
    // fade 0 leaves 1000 and cannot be confused with the -1 that means the hook changed nothing.
    h.fadeRemoveEntity = [](u32 id, i32 fade) {
      if (id != 77) return false;
      active = 1000 + fade;
      return true;
    };
    return h;
  }
};

// Of the extents 10, 30, 30 and 5, the largest appears at 1 and 2, and the reset takes 1. Bound 3
// is active at first, so the result cannot be a leftover.
TEST(GameModuleCommands, MapBoundResetPicksTheLargestAndTheEarlierOfEqualOnes) {
  EnsureConsole();
  SetGameModuleConsoleHooks(MapBounds::Hooks());
  MapBounds::extents = {10.0f, 30.0f, 30.0f, 5.0f};
  MapBounds::active = 3;
  RunCommand("mapBound_reset");
  EXPECT_EQ(MapBounds::active, 1);
  RunCommand("mapBound_set 2");
  EXPECT_EQ(MapBounds::active, 2);
  // The lookup gives -1 for this name, but the command must not pass that on: the bound chosen
  // before stays active.
  RunCommand("mapBound_set nowhere");
  EXPECT_EQ(MapBounds::active, 2);
  // With no bounds there is nothing to choose, and the reset reports that as -1 instead of keeping
  // an index into a list that is now empty.
  MapBounds::extents.clear();
  RunCommand("mapBound_reset");
  EXPECT_EQ(MapBounds::active, -1);
  SetGameModuleConsoleHooks(GameModuleConsoleHooks{});
}

// The entity number may be decimal, hexadecimal or octal: 0x4D and 0115 are both 77. Fade names
// joined by a bar are combined as bits, so FadeDissolveShell, which is 4, together with
// FadeDissolveBurn gives 5. One unknown part turns the whole fade into 0. A result of 7 is
// refused, since the fade rows end at 6.
TEST(GameModuleCommands, EntityFadeRemoveTakesAFadeNameOrPrintsItsUsage) {
  EnsureConsole();
  SetGameModuleConsoleHooks(MapBounds::Hooks());
  LogCapture log;
  // Added means the hook accepted the entity. Usage covers both a missing id and an id the hook
  // does not know. Refused means an error was logged and the hook was not reached.
  enum Outcome { kAdded, kUsage, kRefused };
  struct Case {
    const char* line;
    Outcome outcome;
    i32 fade;
  } cases[] = {
      {"Debug.EntityFadeRemove 77 FadeDissolveShell", kAdded, 4},
      {"Debug.EntityFadeRemove 77", kAdded, 0},
      {"Debug.EntityFadeRemove 77 Sparkles", kAdded, 0},  // an unknown fade counts as fade 0
      {"Debug.EntityFadeRemove 0x4D FadeDissolveBurn|FadeDissolveShell", kAdded, 5},
      {"Debug.EntityFadeRemove 0115 FadeDissolveShell|Sparkles", kAdded, 0},            // octal 77; a bad part: fade 0
      {"Debug.EntityFadeRemove 77 FadeDissolveBurnWeapon|FadeDithering", kRefused, 7},  // no row 7
      {"Debug.EntityFadeRemove 77 FadeNum", kRefused, 7},
      {"Debug.EntityFadeRemove 78", kUsage, 0},
      {"Debug.EntityFadeRemove", kUsage, 0},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    // An earlier row may have left a value such as 1004 here, which would hide a hook call that is
    // missing now.
    MapBounds::active = -1;
    RunCommand(c.line);
    // Both messages are compared with the outcome in each row, so a message that appears when it
    // should not fails the test just like one that is missing.
    EXPECT_EQ(log.Has(LOG_CONSOLE, "usage: Debug.EntityFadeRemove <entityId> [fadeType]"), c.outcome == kUsage)
        << c.line;
    EXPECT_EQ(log.Has(LOG_ERROR, "fade type " + std::to_string(c.fade) + " names no fade row"), c.outcome == kRefused)
        << c.line;
    EXPECT_EQ(MapBounds::active, c.outcome == kAdded ? 1000 + c.fade : -1) << c.line;
  }
  SetGameModuleConsoleHooks(GameModuleConsoleHooks{});
}

// The back end's clock the server-time command prints, in milliseconds since 1970.
u64 s_serverTime = 0;

// The view line leaves out what has nothing to say: a preset of -1, an empty festival mask and an
// up vector that follows from the direction. The two rows show the line with and without these
// parts.
TEST(GameModuleCommands, CamCopyWritesTheViewLineAndServerTimeItsStamp) {
  EnsureConsole();
  GameModuleConsoleHooks h;
  // Static because the camera hook captures nothing; the loop below flips it between two runs of
  // the same command.
  static bool tilted;
  h.activeCamera = [](GameModuleConsoleHooks::CameraView& v) {
    v.map = "levels/canyon";
    v.envSettingPreset = tilted ? -1 : 2;
    // Bits 1 and 7 become the names Halloween and ChinaNY2024, in bit order.
    v.festivalMask = tilted ? 0u : (1u << 1) | (1u << 7);
    v.pos[0] = 1.5f, v.pos[1] = -2, v.pos[2] = 3;
    // The right axis is the cross product of direction and up. For up (0, 0.3, 1) it is (1, 0, 0),
    // the same as with a plain upward axis, so the line needs no cameraUp. For up (0.01, 0, 1) it
    // is (1, 0, -0.01), so the roll would be lost without it.
    v.dir[0] = 0, v.dir[1] = 1, v.dir[2] = 0;
    // Tipped toward the view the right axis stays the world's; rolled about the view it does not.
    v.up[0] = tilted ? 0.01f : 0, v.up[1] = tilted ? 0 : 0.3f, v.up[2] = 1;
    return true;
  };
  // The last three digits are milliseconds: the raw number is printed in full, while the date
  // beside it stops at whole seconds.
  s_serverTime = 1700000000123ull;
  h.serverTimeMs = [](u64& ms) {
    ms = s_serverTime;
    return true;
  };
  SetGameModuleConsoleHooks(h);
  struct Case {
    bool tilt;
    const char* line;
  } cases[] = {
      {false,
       "StartGame({map='levels/canyon', cam_fly=true, envSettingPreset=2, festivals={'Halloween','ChinaNY2024',}, "
       "cameraPos=Vec3(1.5,-2,3), cameraDir=Vec3(0,1,0)})"},
      {true,
       "StartGame({map='levels/canyon', cam_fly=true, cameraPos=Vec3(1.5,-2,3), "
       "cameraDir=Vec3(0,1,0), cameraUp=Vec3(0.01,0,1)})"},
  };
  for (const Case& c : cases) {
    tilted = c.tilt;
    RunCommand("cam_copy");
    char text[512];
    // The text is compared by the length that was returned, so nothing depends on the buffer
    // ending in a zero.
    const u32 n = Clipboard::GetText(text, sizeof(text));
    EXPECT_EQ(std::string(text, n), c.line);
  }
  LogCapture log;
  RunCommand("vesnorsvc_serverTime");
  EXPECT_TRUE(log.Has(LOG_INFO, "Server time: 1700000000123. 2023-11-14T22:13:20Z"));
  // Zero is printed like any other time and gives the start of 1970, since it is the hook's return
  // value that tells whether a time is known.
  s_serverTime = 0;
  RunCommand("vesnorsvc_serverTime");
  EXPECT_TRUE(log.Has(LOG_INFO, "Server time: 0. 1970-01-01T00:00:00Z"));
  SetGameModuleConsoleHooks(GameModuleConsoleHooks{});
}

}  // namespace
}  // namespace Game_Entity_GameModuleConsole_test
