// [SECTION] hooks and change callbacks
// [SECTION] the variables, by group
// [SECTION] gamepad bindings: file form and commands
// [SECTION] the other commands
#include "Game/Entity/GameModuleConsole.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/Utils/Misc/ClipboardText.h"
#include "Game/Entity/Festivals.h"
#include "Game/Entity/GamepadLayouts.h"

namespace {
// Both flags together mark a player's own preference. A variable given CVAR_ARCHIVE alone, such as
// car_skidmarks or cl_debrisQuality, carries no service sync flag.
constexpr u32 kUserSetting = CVAR_ARCHIVE | CVAR_SERVICE_SYNC;  // 0x880
constexpr u32 kStoredOnly = 0x2000;                             // carried for the console system

// Every use tests the hook first, so callbacks and commands may run before
// SetGameModuleConsoleHooks and then simply do less. It stands above the variables because objects
// in one source file are constructed in order: a callback run while a variable is being
// constructed finds this one ready.
GameModuleConsoleHooks g_hooks;
// Empty until SetGamepadBindingsPath. While it is empty, loading leaves the default bindings and
// saving only logs a warning.
String g_bindingsPath;

// Indexed by the value of car_gamepadLayout, so the order is part of the stored setting. A new
// name also needs the limit in OnCarGamepadLayout, the count passed to ReportLayout and the
// variable's maximum raised.
const char* const kCarLayoutNames[] = {"disable", "car_relative", "camera_relative", "race", "race_2"};
// There is no car_relative here, so the shared names sit one lower than in the car list: "race" is
// 3 for cars and 2 for helicopters. DeriveHelicopterGamepadLayout depends on that shift.
const char* const kHelicopterLayoutNames[] = {"disable", "camera_relative", "race", "race_2"};

// Value 0 ("disable") is not reported, nor is a value past the list. The value must not be
// negative; the variables' ranges start at 0. Car value 3, for example, sends "race".
void ReportLayout(const char* event, i32 value, const char* const* names, i32 count) {
  if (value == 0 || value >= count || !g_hooks.analyticsEnabled || !g_hooks.sendSettingsAnalytics) return;
  // Asked at each change, so switching analytics on or off takes effect without setting the hooks
  // again.
  if (g_hooks.analyticsEnabled()) g_hooks.sendSettingsAnalytics(event, names[value]);
}

// Returning false refuses the new value. The check comes before the report, so a refused layout is
// never sent to analytics.
bool OnCarGamepadLayout(CVar* v, void*) {
  if (v->Int() >= 5) return false;
  ReportLayout("gamepad_layout", v->Int(), kCarLayoutNames, 5);
  return true;
}

bool OnHelicopterGamepadLayout(CVar* v, void*) {
  if (v->Int() >= 4) return false;
  ReportLayout("gamepad_helicopter_layout", v->Int(), kHelicopterLayoutNames, 4);
  return true;
}

// The new value is accepted in any case; it is only passed on when the game is online at the
// moment of the change.
bool OnIgnoreNonFriends(CVar* v, void*) {
  if (g_hooks.isOnline && g_hooks.isOnline() && g_hooks.sendIgnoreNonFriends)
    g_hooks.sendIgnoreNonFriends(v->Int() != 0);
  return true;
}

// Level 0 removes the marks already made and leaves the draw distance as it was. Any other level
// sets the distance and keeps the existing marks.
bool OnSkidmarks(CVar* v, void*) {
  if (v->Int() == 0) {
    if (g_hooks.clearSkidmarks) g_hooks.clearSkidmarks();
  } else if (g_hooks.setSkidmarkDrawDistance) {
    const f32 d = SkidmarkDrawDistance(v->Int());
    // The hook takes the squared distance: level 1 gives 2500 and passes 6250000, level 2 gives
    // 20000 and passes 400000000.
    g_hooks.setSkidmarkDrawDistance(d * d);
  }
  return true;
}

// One callback serves all the HUD colours, so the variable itself is handed on to tell the hook
// which one changed.
bool OnHudColor(CVar* v, void*) {
  if (g_hooks.hudColorsChanged) g_hooks.hudColorsChanged(v);
  return true;
}

bool OnChatFilter(CVar*, void*) {
  if (g_hooks.chatFilterChanged) g_hooks.chatFilterChanged();
  return true;
}
}  // namespace

// Replaces the whole set: a hook left empty in the new set is switched off even if it was set
// before. Changes made to variables earlier are not replayed, so the owner of a hook must read the
// current values itself.
void SetGameModuleConsoleHooks(const GameModuleConsoleHooks& hooks) { g_hooks = hooks; }

// The distance grows with the cube of the level: 0 for level 0 or below, 2500 for 1, 2500 * 8 =
// 20000 for 2. The result is not squared; OnSkidmarks does that.
f32 SkidmarkDrawDistance(i32 level) {
  if (level <= 0) return 0.0f;
  const f32 n = static_cast<f32>(level);
  return n * n * n * 2500.0f;
}

// ---- [SECTION] the variables, by group

// 1. Social setting and vehicle controls.
CVar cl_ignoreNonFriends("cl_ignoreNonFriends", CVAR_INT, "0", CVAR_ARCHIVE, OnIgnoreNonFriends);
// The default is given as text, followed by the lowest and highest value, the flags and the
// callback. The default 3 is "race" in kCarLayoutNames, and the helicopter default 2 below is the
// same layout in its own list.
CVar car_gamepadLayout("car_gamepadLayout", "3", 0, 4, kUserSetting, OnCarGamepadLayout);
CVar helicopter_gamepadLayout("helicopter_gamepadLayout", "2", 0, 3, kUserSetting, OnHelicopterGamepadLayout);
// A marker rather than a choice: 0 until DeriveHelicopterGamepadLayout has run once, then 1. It is
// archived with the layouts, so that a helicopter layout picked later is not derived again from
// the car's.
CVar Helicopter_GamepadLayoutSync("Helicopter.GamepadLayoutSync", "0", 0, 1, kUserSetting);
CVar car_disableFriendlyHarpoon("car_disableFriendlyHarpoon", "0", 0, 1, kUserSetting);
CVar car_disableFriendlyLiftingJack("car_disableFriendlyLiftingJack", "0", 0, 1, kUserSetting);
CVar car_inverseLegRearSteering("car_inverseLegRearSteering", "0", 0, 1, kUserSetting);
CVar car_gampadSteerNonlinearity("car_gampadSteerNonlinearity", "2", 0.5f, 5.0f, kUserSetting);
CVar car_enableRelativeCamStrafe("car_enableRelativeCamStrafe", "1", 0, 1);
CVar SniperScope_ActivatedByHold("SniperScope.ActivatedByHold", "0", 0, 1, kUserSetting);
CVar SniperScope_ScrollToggle("SniperScope.ScrollToggle", "1", 0, 1, kUserSetting);
CVar SniperScope_KBMDoubleClickZoom("SniperScope.KBMDoubleClickZoom", "0", 0, 1, kUserSetting);
CVar cl_afterQuickMsgWndStickDelay("cl_afterQuickMsgWndStickDelay", "0.3", 0.0f, 3.0f, CVAR_SETA);
CVar Car_Controller_CamerasYawToSteerMode("Car.Controller.CamerasYawToSteerMode", "1", 0, 1, kUserSetting);
CVar Car_Controller_ReverseVisionModeInverseControls("Car.Controller.ReverseVisionModeInverseControls", "0", 0, 1,
                                                     kUserSetting);
CVar Car_Controller_SwapStrafeAndSteerEnable("Car.Controller.SwapStrafeAndSteerEnable", "1", 0, 1, kUserSetting);

// 2. Weapons.
CVar sv_weaponDynAngle("sv_weaponDynAngle", "1", 0, 1);
// INT_MAX as the maximum leaves the upper end open while the lower limit still holds; FLT_MAX does
// the same for the fractional variables below.
CVar sv_weaponDynAngleTraceLimit("sv_weaponDynAngleTraceLimit", "25", 1, INT_MAX);
CVar sv_weaponAi("sv_weaponAi", "1", 0, 2, CVAR_SYNCED);
CVar sv_weaponAimPosSnap("sv_weaponAimPosSnap", "1", 0, 1);
CVar Weapon_Recoil_DebugDraw("Weapon.Recoil.DebugDraw", "0", 0, 1);
CVar Weapon_Recoil_FlyBreaker_Chance_Start("Weapon.Recoil.FlyBreaker.Chance.Start", "0.05", 0.0f, 1.0f);
CVar Weapon_Recoil_FlyBreaker_Chance_End("Weapon.Recoil.FlyBreaker.Chance.End", "0.4", 0.0f, 1.0f);
CVar Weapon_Recoil_FlyBreaker_Chance_Duration("Weapon.Recoil.FlyBreaker.Chance.Duration", "3", 0.0f, FLT_MAX);
CVar Weapon_Recoil_FlyBreaker_ImpulseCoef_Min("Weapon.Recoil.FlyBreaker.ImpulseCoef.Min", "0", 0.0f, FLT_MAX);
CVar Weapon_Recoil_FlyBreaker_ImpulseCoef_Max("Weapon.Recoil.FlyBreaker.ImpulseCoef.Max", "0.4", 0.0f, FLT_MAX);
CVar Weapon_Recoil_FlyBreaker_SigmaOverride("Weapon.Recoil.FlyBreaker.SigmaOverride", "0.3", 0.0f, FLT_MAX);
CVar Weapon_AimIgnoreBreakable("Weapon.AimIgnoreBreakable", "1", 0, 1);
CVar Weapon_Spread_DegreeDependenceMultiplierOnSpeed("Weapon.Spread.DegreeDependenceMultiplierOnSpeed", "1.6", 0.5f,
                                                     5.0f);

// 3. Copters, overlap queries, cameras and missiles.
CVar Game_CopterResetTargetTimeout("Game.CopterResetTargetTimeout", CVAR_FLOAT, "1");
CVar Game_CopterLoSCacheTimeout("Game.CopterLoSCacheTimeout", CVAR_FLOAT, "0.5");
CVar Game_VisualizeOverlaps("Game.VisualizeOverlaps", "0", 0, 1);
CVar CarCamera_FirstPersonView_InterpolationDuration("CarCamera.FirstPersonView.InterpolationDuration", "1", 0.0f,
                                                     FLT_MAX);
CVar cl_interpTimeCruiseMissile("cl_interpTimeCruiseMissile", CVAR_FLOAT, "0.1");

// 4. Network snapshots, prediction and camera sync.
CVar Net_Snapshot_ReliableTimeout("Net.Snapshot.ReliableTimeout", "3", 0.0f, 10.0f);
CVar Net_Snapshot_SvUpdateRate("Net.Snapshot.SvUpdateRate", "16", 10, 60);
CVar Net_Snapshot_ClUpdateRate("Net.Snapshot.ClUpdateRate", "60", 10, 60);
CVar Net_Snapshot_SvUpdateMaxClientsPerFrame("Net.Snapshot.SvUpdateMaxClientsPerFrame", CVAR_INT, "16");
CVar Net_Snapshot_SvUpdateMinRate("Net.Snapshot.SvUpdateMinRate", CVAR_INT, "16");
// The default is also the maximum, so the size can only be lowered, down to 50.
CVar Net_Snapshot_SplitSnapshotSize("Net.Snapshot.SplitSnapshotSize", "1500", 50, 1500);
CVar Net_Snapshot_ReliableNotAckedChannel("Net.Snapshot.ReliableNotAckedChannel", CVAR_INT, "45");
CVar Net_Snapshot_DisconnectAfterNoAckedControls("Net.Snapshot.DisconnectAfterNoAckedControls", CVAR_INT, "900");
CVar cl_controllPrediction("cl_controllPrediction", CVAR_INT, "2");
CVar sv_allowClientAutomatization("sv_allowClientAutomatization", "0", 0, 1, kStoredOnly | CVAR_SYNCED);
CVar Net_JitterBuffer("Net.JitterBuffer", "0", 0, 7);
CVar net_svSyncClientCamera("net_svSyncClientCamera", "0", 0, 1);
CVar ClientCamera_SyncSpectatorCamera("ClientCamera.SyncSpectatorCamera", "0", 0, 1);

// 5. Voice lines.
CVar cl_sentencesDebug("cl_sentencesDebug", "0", 0, 1);
CVar cl_sentencesForceVoice("cl_sentencesForceVoice", CVAR_INT, "0");
CVar cl_sentences("cl_sentences", "1", 0, 1, kUserSetting);
CVar cl_sentenceLang("cl_sentenceLang", CVAR_STRING, "", kUserSetting);
CVar cl_sentencesMasterEvent("cl_sentencesMasterEvent", CVAR_STRING, "event:/vo/master");
CVar cl_sentencesRadiofx("cl_sentencesRadiofx", "0", 0, 1);

// 6. Effects quality and highlights (the highlights callback comes from the game application).
CVar highlights_enable("highlights_enable", "0", 0, 1, CVAR_ARCHIVE);
CVar cl_debrisQuality("cl_debrisQuality", "2", 0, 3, CVAR_ARCHIVE);
CVar cl_shellsQuality("cl_shellsQuality", "1", 0, 2, CVAR_ARCHIVE);

// 7. Sound and haptics.
CVar s_combineDistCoef("s_combineDistCoef", "0.5", 0.0f, 1.0f);
CVar s_combineTime("s_combineTime", "0.3", 0.0f, 1.0f);
CVar Feedback_Dualsense_Debug("Feedback.Dualsense.Debug", "0", 0, 1);
CVar Feedback_Dualsense_CollisionsVolume("Feedback.Dualsense.CollisionsVolume", "1", 0.0f, 1.0f, kUserSetting);
CVar Feedback_Dualsense_ExplosionsVolume("Feedback.Dualsense.ExplosionsVolume", "1", 0.0f, 1.0f, kUserSetting);
CVar Feedback_Dualsense_HitsVolume("Feedback.Dualsense.HitsVolume", "1", 0.0f, 1.0f, kUserSetting);
CVar Feedback_Dualsense_MovementPermanent("Feedback.Dualsense.MovementPermanent", "0", 0, 1, kUserSetting);
// The haptics sound system's switch and volumes, as the pad feedback player reads them.
CVar Sound_Dualsense_RumblesEnable("Sound.Dualsense.RumblesEnable", "1", 0, 1);
CVar Sound_Dualsense_MovementRumblesVolume("Sound.Dualsense.MovementRumblesVolume", "1", 0.0f, 1.0f);
CVar Sound_Dualsense_WeaponVolume("Sound.Dualsense.WeaponVolume", "1", 0.0f, 1.0f);
CVar Sound_Dualsense_UiVolume("Sound.Dualsense.UiVolume", "1", 0.0f, 1.0f);
CVar Car_ProjectileLoopSound_MaxSounds("Car.ProjectileLoopSound.MaxSounds", "2", 1, 64);
CVar Car_ProjectileLoopSound_DurationSec("Car.ProjectileLoopSound.DurationSec", "1", 0.0f, 60.0f);
CVar Car_ProjectileLoopSound_SquashDistance("Car.ProjectileLoopSound.SquashDistance", "10", 0.0f, 60.0f);
// Since the comparison is with squared distances, the default 4 reaches 2 units, and doubling the
// reach to 4 units takes a value of 16.
CVar cl_nearBlastDistance("cl_nearBlastDistance", CVAR_FLOAT, "4");  // compared with squared distances
CVar cl_weaponRumble("cl_weaponRumble", "1", 0, 1, kUserSetting);
CVar cl_rumble("cl_rumble", "1", 0, 1, kUserSetting);            // the rumble queue's master switch
// A higher number means weaker rumble, and even 2 does not silence the motors; that is what
// cl_rumble is for.
CVar cl_rumbleForce("cl_rumbleForce", "1", 0, 2, kUserSetting);  // 0, 1, 2: motors at 1.0, 0.6, 0.2

// 8. Decals and skid marks.
CVar Game_ImpactDecals_DebugDraw("Game.ImpactDecals.DebugDraw", "0", 0, 1);
CVar Game_Skidmarks_Debug("Game.Skidmarks.Debug", "0", 0, 1);
CVar Game_UsableObjects_Debug("Game.UsableObjects.Debug", "0", 0, 1);
CVar Game_Skidmarks_TransitionDistance("Game.Skidmarks.TransitionDistance", CVAR_FLOAT, "2");
CVar Game_Skidmarks_MinLength("Game.Skidmarks.MinLength", CVAR_FLOAT, "1");
CVar Game_Skidmarks_PrecisionSwitchDist("Game.Skidmarks.PrecisionSwitchDist", CVAR_FLOAT, "1");
CVar Game_Skidmarks_LongPrecision("Game.Skidmarks.LongPrecision", CVAR_FLOAT, "0.03");
CVar Game_Skidmarks_ShortPrecision("Game.Skidmarks.ShortPrecision", CVAR_FLOAT, "0.1");
CVar car_skidmarks("car_skidmarks", "1", 0, 2, CVAR_ARCHIVE, OnSkidmarks);

// 9. Cars and parts.
CVar Car_DetachVelocitySettings("Car.DetachVelocitySettings", "0", 0, 1);
CVar CarPart_DrawOptimizations("CarPart.DrawOptimizations", "1", 0, 1);
CVar CarPart_ShadowsDrawDistance("CarPart.ShadowsDrawDistance", CVAR_FLOAT, "40");
CVar CarPart_UnimportantShadowsDrawDistance("CarPart.UnimportantShadowsDrawDistance", CVAR_FLOAT, "20");
CVar CarPart_SizeThreshold("CarPart.SizeThreshold", CVAR_FLOAT, "1.2");
CVar car_collisionIgnoring("car_collisionIgnoring", "1", 0, 1);
CVar car_mobHealthCoef("car_mobHealthCoef", "1", 0.01f, FLT_MAX, kStoredOnly);
CVar car_mobDamageCoef("car_mobDamageCoef", "1", 0.01f, FLT_MAX, kStoredOnly);

// 10. Garage, test drive and character messages.
CVar editor_previewCars("editor_previewCars", "1", 0, 1, kUserSetting);
CVar editor_showCMass("editor_showCMass", "0", 0, 1, kUserSetting);
CVar editor_visitorGreetingDistance("editor_visitorGreetingDistance", CVAR_FLOAT, "40");
CVar editor_visitorGreetingTime("editor_visitorGreetingTime", CVAR_FLOAT, "3");
CVar Game_TestDrive_CheckAllAssets("Game.TestDrive.CheckAllAssets", "0", 0, 1);
CVar GameUI_Hud_CharacterMsgRandom("GameUI.Hud.CharacterMsgRandom", "0", 0, INT_MAX);

// 11. Drones and emitters.
CVar cam_quadrocopterTrancparencyRadius("cam_quadrocopterTrancparencyRadius", CVAR_FLOAT, "13");
CVar Game_QuadrocopterInterpMaxPos("Game.QuadrocopterInterpMaxPos", CVAR_FLOAT, "12");
CVar AI_CopterDebug("AI.CopterDebug", "0", 0, 1);
CVar Weapon_SonicEmitter_OpennessMapTraceLimitTotal("Weapon.SonicEmitter.OpennessMapTraceLimitTotal", "32", 8, 512);
CVar Weapon_SonicEmitter_OpennessMapTraceLimitLocal("Weapon.SonicEmitter.OpennessMapTraceLimitLocal", "16", 8, 512);

// 12. HUD colours and chat.
CVar cl_hudColorEnemy("cl_hudColorEnemy", CVAR_COLOR, "255 0 0 255", kUserSetting, OnHudColor);
CVar cl_hudColorEnemy2("cl_hudColorEnemy2", CVAR_COLOR, "255 0 0 255", kUserSetting, OnHudColor);
CVar cl_hudColorAlly("cl_hudColorAlly", CVAR_COLOR, "87 171 255 255", kUserSetting, OnHudColor);
CVar cl_hudColorParty("cl_hudColorParty", CVAR_COLOR, "80 209 2 255", kUserSetting, OnHudColor);
CVar cl_hudColorPveBase("cl_hudColorPveBase", CVAR_COLOR, "255 150 0 255", kUserSetting, OnHudColor);
CVar cl_hudColorMobCommon("cl_hudColorMobCommon", CVAR_COLOR, "255 0 0 255", kUserSetting, OnHudColor);
CVar cl_hudColorMobOfficer("cl_hudColorMobOfficer", CVAR_COLOR, "160 77 255 255", kUserSetting, OnHudColor);
CVar cl_hudColorMobBoss("cl_hudColorMobBoss", CVAR_COLOR, "255 191 0 255", kUserSetting, OnHudColor);
CVar cl_hudColorTeam1("cl_hudColorTeam1", CVAR_COLOR, "87 171 255 255", kUserSetting, OnHudColor);
CVar cl_hudColorTeam2("cl_hudColorTeam2", CVAR_COLOR, "255 0 0 255", kUserSetting, OnHudColor);
CVar cl_hudAimColor("cl_hudAimColor", CVAR_COLOR, "255 255 255 255", kUserSetting, OnHudColor);
CVar cl_hudColorCarEditorOrange("cl_hudColorCarEditorOrange", CVAR_COLOR, "255 102 0 255", kUserSetting, OnHudColor);
CVar cl_hudColorCarEditorGreen("cl_hudColorCarEditorGreen", CVAR_COLOR, "165 203 0 255", kUserSetting, OnHudColor);
CVar cl_chatFilter("cl_chatFilter", CVAR_INT, "1", kUserSetting, OnChatFilter);

// 13. Rules, navigation, visibility, voice, projectiles and cinematics: kept here until the code that
// reads them (the rules, the voice transport, the projectiles' aim, the cinematics) takes them over.
CVar sv_autoReportBattleAfk("sv_autoReportBattleAfk", "1", 0, 1, kStoredOnly);
CVar sv_battleMusicDistance("sv_battleMusicDistance", CVAR_FLOAT, "100", kStoredOnly);
CVar sv_battleMusicTurnOffDistance("sv_battleMusicTurnOffDistance", CVAR_FLOAT, "220", kStoredOnly);
CVar Race_SizeLimits_Width("Race.SizeLimits.Width", CVAR_FLOAT, "8", kStoredOnly);
CVar Race_SizeLimits_Depth("Race.SizeLimits.Depth", CVAR_FLOAT, "12", kStoredOnly);
CVar Gameplay_FindSpawnSpot_Race_Near("Gameplay.FindSpawnSpot.Race.Near", "0", 0, 1, kStoredOnly);
CVar Nav3d_SweepSetbackCoef("Nav3d.SweepSetbackCoef", CVAR_FLOAT, "0");
CVar Game_VisibilityCache_BoxFattenCoef("Game.VisibilityCache.BoxFattenCoef", "0.3", 0.0f, 1.0f);
CVar Game_VisibilityCache_IgnoreCache("Game.VisibilityCache.IgnoreCache", "0", 0, 1);
CVar voicechat_gameplayRestriction("voicechat_gameplayRestriction", "1", 0, 1);
CVar voicechat_loopback("voicechat_loopback", "0", 0, 1);
CVar voicechat_vbr("voicechat_vbr", "1", 0, 1);
CVar voicechat_dtx("voicechat_dtx", "1", 0, 1);
CVar voicechat_recordDeviceGuid("voicechat_recordDeviceGuid", CVAR_STRING, "", CVAR_ARCHIVE);
CVar VoiceChat_MaxProximity("VoiceChat.MaxProximity", "100", 0.0f, FLT_MAX);
CVar VoiceChat_MinProximity("VoiceChat.MinProximity", "10", 0.0f, FLT_MAX);
CVar cl_debugExplosions("cl_debugExplosions", "0", 0, 2);
CVar proj_bigBlastAngle("proj_bigBlastAngle", "8.53", -40.0f, 40.0f);
CVar Game_Projectile_AutoaimMode("Game.Projectile.AutoaimMode", "0", 0, 1, kStoredOnly);
CVar Game_Projectile_GlobalAutoaimCorrection("Game.Projectile.GlobalAutoaimCorrection", "1", 0.0001f, FLT_MAX,
                                             kStoredOnly);
CVar cinematic_fadeDuration("cinematic_fadeDuration", CVAR_FLOAT, "1");
CVar Feedback_Dualsense_CollisionWithAllies("Feedback.Dualsense.CollisionWithAllies", "1", 0, 1, kUserSetting);
// The HUD's big map: the car controller puts it back to its smallest form when a car context starts.
CVar gameui_hudBigMap("gameui_hudBigMap", "0", 0, 1);
CVar Game_VisualizeSweeps("Game.VisualizeSweeps", "0", 0, 1);

// Gives the helicopter the layout matching the car's, once per stored profile. Car 3 ("race")
// becomes 2 and car 4 ("race_2") becomes 3, the same names one place lower. Car 0, 1 and 2 all
// become 1 ("camera_relative"), so a disabled car layout does not disable the helicopter's. Call
// it after the stored settings have been read; before that it would derive from the car's default.
void DeriveHelicopterGamepadLayout() {
  if (Helicopter_GamepadLayoutSync.Int() != 0) return;
  const i32 car = car_gamepadLayout.Int();
  helicopter_gamepadLayout.SetInt(car > 2 ? car - 1 : 1);  // clamped by the setter; a refusal keeps the old one
  // Set whether or not the layout was accepted, so the derivation is not tried again on the next
  // run.
  Helicopter_GamepadLayoutSync.SetInt(1);
}

// ---- [SECTION] gamepad bindings: file form and commands

void SetGamepadBindingsPath(StringView path) {
  // The text is copied, so the caller's path need not live on. Nothing is loaded here;
  // LoadGamepadBindings has to follow.
  g_bindingsPath.Clear();
  g_bindingsPath.Append(path);
}

// Developer runs get a file name of their own and so do not overwrite the bindings of a normal
// run. An empty folder gives the bare file name. The folder must not be a view into the output
// string, which is cleared first.
void GamepadBindingsFilePath(StringView userFolder, bool developerRun, String& out) {
  out.Clear();
  out.Append(userFolder);
  // The length test comes first because an empty string has no last character to look at. Either
  // kind of slash counts as an ending, so a folder that already ends in one does not get a second.
  if (out.Length() && out.c_str()[out.Length() - 1] != '/' && out.c_str()[out.Length() - 1] != '\\')
    out.Append(StringView("/"));
  out.Append(StringView(developerRun ? "user_gamepad_bindings_dev.json" : "user_gamepad_bindings.json"));
}

// Writes the form ApplyGamepadBindings reads: mode, layout, then slot and action, as in
// {"mode":{"layout":{"slot":"action"}}}. Only slots with a user override are written, so the rest
// follow the defaults, and no overrides at all give {}. Names go in without escaping and must hold
// no quotes or backslashes.
void WriteGamepadBindings(String& out) {
  out.Clear();
  out.Append(StringView("{"));
  bool firstMode = true;
  for (u32 m = 0; m < kGamepadModeCount; ++m) {
    bool modeOpen = false;
    for (u32 l = 0; l < GamepadLayouts::LayoutCount(m); ++l) {
      bool layoutOpen = false;
      for (u32 s = 0; s < kGamepadSlotCount; ++s) {
        const GamepadLayoutRecord& r = GamepadLayouts::Record(m, l, s);
        if (!r.useUser) continue;
        // Braces are opened only at the first override found inside them, so a mode or layout
        // without any leaves no empty object. The comma between modes depends on firstMode, which
        // lives across the whole loop.
        if (!modeOpen) {
          out.AppendFormat("%s\"%s\":{", firstMode ? "" : ",", GamepadLayouts::ModeName(m));
          firstMode = false;
          modeOpen = true;
        } else if (!layoutOpen) {
          // The mode is open but this layout is not: an earlier layout of the same mode has been
          // written and closed, and the comma separates the two.
          out.Append(StringView(","));
        }
        if (!layoutOpen) {
          out.AppendFormat("\"%s\":{", GamepadLayouts::LayoutName(m, l));
          layoutOpen = true;
        } else {
          // The layout is already open, so this slot follows another one. For the first slot of a
          // layout this branch is skipped, which keeps a comma from following the opening brace.
          out.Append(StringView(","));
        }
        // The name can be null, and a null pointer must not reach a %s, so such an action is
        // written as "None".
        const char* action = GamepadLayouts::ActionName(static_cast<u32>(r.userAction));
        out.AppendFormat("\"%s\":\"%s\"", GamepadLayouts::SlotName(s), action ? action : "None");
      }
      if (layoutOpen) out.Append(StringView("}"));
    }
    if (modeOpen) out.Append(StringView("}"));
  }
  out.Append(StringView("}"));
}

// The text replaces all overrides instead of adding to them: everything goes back to the defaults
// first, so invalid JSON also leaves the defaults. True means only that the JSON could be parsed;
// entries with unknown names are passed over. The source is used for the log message alone.
bool ApplyGamepadBindings(StringView json, StringView source) {
  GamepadLayouts::ResetToDefaults();
  Dict root;
  if (!ParseJSONToDict(json, root)) {
    CORE_LOG(LOG_ERROR, "GamepadBindings: invalid '%.*s'.", static_cast<int>(source.len), source.ptr);
    return false;
  }
  for (const auto& modeEntry : root) {
    const i32 mode = GamepadLayouts::FindMode(StringView(modeEntry.key.c_str()));
    const Dict* layouts = modeEntry.value.AsDict();
    // An unknown mode, or one whose value is no table, is skipped without a message and the rest
    // of the file still counts. Layouts are treated the same way below.
    if (mode < 0 || !layouts) continue;
    for (const auto& layoutEntry : *layouts) {
      const i32 layout = GamepadLayouts::FindLayout(static_cast<u32>(mode), StringView(layoutEntry.key.c_str()));
      const Dict* slots = layoutEntry.value.AsDict();
      if (layout < 0 || !slots) continue;
      for (const auto& slotEntry : *slots) {
        const i32 slot = GamepadLayouts::FindSlot(StringView(slotEntry.key.c_str()));
        if (slot < 0) continue;
        // A value that is not text is looked up as an empty name, so it takes the same path as any
        // other action name.
        const StringView actionName = slotEntry.value.IsString() ? slotEntry.value.AsStringView() : StringView();
        const i32 action = GamepadLayouts::FindAction(actionName);
        if (action < 0) {
          CORE_LOG(LOG_WARNING, "Failed to find '%.*s' command to bind for '%s'. Setting to default",
                   static_cast<int>(actionName.len), actionName.ptr, GamepadLayouts::SlotName(static_cast<u32>(slot)));
          // The reset at the top already put this slot at its default, so skipping the entry is
          // enough to give what the message says.
          continue;
        }
        // The negative results of the four lookups have been ruled out by now, so the casts keep
        // the indices as they are.
        GamepadLayouts::SetOverride(static_cast<u32>(mode), static_cast<u32>(layout), static_cast<u32>(slot),
                                    static_cast<u32>(action));
      }
    }
  }
  return true;
}

namespace {
// Takes the whole text as a decimal number or fails: "12" gives 12, "12x" and an empty text fail.
// Twenty characters hold the longest i64, a minus sign and 19 digits. A number too large, such as
// twenty nines, is still accepted and comes out as the largest i64, so callers must check the
// range.
bool ParseInteger(StringView text, i64& out) {
  if (text.len == 0 || text.len > 20) return false;
  char buffer[24];
  // The text is copied because strtoll needs a terminating zero, which a StringView does not
  // promise.
  for (u32 i = 0; i < text.len; ++i) buffer[i] = text.ptr[i];
  buffer[text.len] = 0;
  char* end = nullptr;
  out = std::strtoll(buffer, &end, 10);
  return end == buffer + text.len;
}

// Out-of-range indices come from the console: they are refused like a binding that cannot be set.
void CmdGamepadBind(const CmdArgs& args) {
  // The count includes the command's own name, so this asks for four arguments: mode, layout, slot
  // and action. With fewer, nothing is printed; further ones are ignored.
  if (args.Count() < 5) return;
  i64 v[4];
  bool parsed = true;
  // The call stands left of the && so that all four arguments are parsed even after one fails. The
  // values are read only if every one succeeded.
  for (u32 i = 0; i < 4; ++i) parsed = ParseInteger(args.Arg(i + 1), v[i]) && parsed;
  // The check gets the full 64-bit values, before they are narrowed: 4294967296 would turn into 0
  // as a u32 and look like a valid index.
  if (parsed && GamepadLayouts::IsValidBinding(v[0], v[1], v[2], v[3]) &&
      GamepadLayouts::Bind(static_cast<u32>(v[0]), static_cast<u32>(v[1]), static_cast<u32>(v[2]),
                           static_cast<u32>(v[3]))) {
    ConsolePrint("Successfully binded");
  } else {
    ConsolePrint("Failed to bind");
  }
}

// Changes only the bindings in memory. The file keeps its overrides until gamepadBinds_save, and
// gamepadBinds_load brings them back.
void CmdGamepadDefaults(const CmdArgs&) { GamepadLayouts::ResetToDefaults(); }

// The one place here that writes the file: overrides made with gamepadBinds_bind are lost at the
// next load unless this command is run.
void CmdGamepadSave(const CmdArgs&) {
  String text;
  WriteGamepadBindings(text);
  if (g_bindingsPath.Length() == 0 || !FileSystem::WriteWholeFile(g_bindingsPath.View(), text.View()))
    CORE_LOG(LOG_WARNING, "Failed to create file for saving gamepad bindings.");
}

void LoadGamepadBindings() {
  // Done before the file is read, so an unset path or a file that cannot be read leaves the
  // defaults and not the bindings of the moment.
  GamepadLayouts::ResetToDefaults();
  u8* buffer = nullptr;
  u64 size = 0;
  if (g_bindingsPath.Length() == 0 || !FileSystem::ReadWholeFile(g_bindingsPath.View(), &buffer, &size)) return;
  ApplyGamepadBindings(StringView(reinterpret_cast<const char*>(buffer), static_cast<u32>(size)),
                       g_bindingsPath.View());
  // The buffer handed out by ReadWholeFile is released here, and only after ApplyGamepadBindings
  // has returned, because the text it parses is a view into that buffer.
  GlobalHeap::Free(buffer);
}

void CmdGamepadLoad(const CmdArgs&) { LoadGamepadBindings(); }

// ---- [SECTION] the other commands

void CmdCamCopy(const CmdArgs&) {
  GameModuleConsoleHooks::CameraView view;
  if (!g_hooks.activeCamera || !g_hooks.activeCamera(view)) return;
  String line;
  line.AppendFormat("StartGame({map='%s', cam_fly=true, ", view.map);
  // A negative preset means there is none to name, and the key is left out; 0 is a valid preset
  // and is written.
  if (view.envSettingPreset >= 0) line.AppendFormat("envSettingPreset=%d, ", view.envSettingPreset);
  if (view.festivalMask != 0) {
    line.Append(StringView("festivals={"));
    // Bit i of the mask stands for festival i, so a mask of 5 lists festivals 0 and 2. The comma
    // left after the last name is allowed in a Lua table.
    for (u32 i = 0; i < kFestivalCount; ++i)
      if (view.festivalMask & (1u << i)) line.AppendFormat("'%s',", FestivalName(i));
    line.Append(StringView("}, "));
  }
  line.AppendFormat("cameraPos=Vec3(%g,%g,%g), cameraDir=Vec3(%g,%g,%g)", view.pos[0], view.pos[1], view.pos[2],
                    view.dir[0], view.dir[1], view.dir[2]);
  // The camera's own right axis against the one the world's up gives it: only a roll about the view
  // needs the up vector in the line.
  const Vec3 dir(view.dir[0], view.dir[1], view.dir[2]);
  // When the up vector runs along the view, the cross product is close to zero and has no
  // direction; the length test keeps it from being normalised. The limit is on the squared length
  // and equals a length of 0.000001.
  const auto rightOf = [&dir](const f32* up) {
    const Vec3 r = Cross(Vec3(up[0], up[1], up[2]), dir);
    return r.LengthSq() > 1e-12f ? r.Normalized() : Vec3();
  };
  // Pitching or turning the camera leaves both right axes the same, so the difference is about
  // zero. A roll of one degree moves the axis by about 0.017, well over the 0.001 limit, and adds
  // cameraUp to the line.
  const Vec3 d = rightOf(view.up) - rightOf(view.worldUp);
  if (std::fabs(d.x) >= 0.001f || std::fabs(d.y) >= 0.001f || std::fabs(d.z) >= 0.001f)
    line.AppendFormat(", cameraUp=Vec3(%g,%g,%g)", view.up[0], view.up[1], view.up[2]);
  line.Append(StringView("})"));
  ClipboardText::SetText(line.View());
}

// Shared by cam_fly and Test.GameLayer, which are registered here for their completion lists; this
// handler does nothing with the arguments.
void CmdNoAction(const CmdArgs&) {}

// Offered by the level commands' owner; nothing while it is not running.
void CompleteCamFly(CmdCompletionRequest& request) {
  if (g_hooks.completeCamFly) g_hooks.completeCamFly(request);
}

void CompleteGameLayer(CmdCompletionRequest& request) {
  const char* const layers[] = {"auto", "Dynamic", "Cinematic", "All"};
  for (const char* layer : layers)
    if (!request.Report(layer)) return;
}

// The two hooks are tested apart, so one kind of mark is still cleared when the other has no
// owner.
void CmdResetDecals(const CmdArgs&) {
  if (g_hooks.clearImpactDecals) g_hooks.clearImpactDecals();
  if (g_hooks.clearSkidmarks) g_hooks.clearSkidmarks();
}

void CmdServerTime(const CmdArgs&) {
  u64 ms = 0;
  // A hook that is not set and one that returns false end the same way, with the warning and no
  // time printed.
  if (!g_hooks.serverTimeMs || !g_hooks.serverTimeMs(ms)) {
    CORE_LOG(LOG_WARNING, "vesnorsvc_serverTime: the online services have no server time");
    return;
  }
  // The division drops the milliseconds from the calendar form, while the log line also prints the
  // full count: 1500 gives "1500. 1970-01-01T00:00:01Z".
  const time_t seconds = static_cast<time_t>(ms / 1000);
  tm utc{};
  // The trailing Z promises UTC, so a local time conversion must not be used here. The _r form
  // fills the caller's own structure instead of a shared static one.
  gmtime_r(&seconds, &utc);
  // Whole seconds: the calendar form carries no fraction.
  const char* fraction = "";
  char stamp[48];
  // The structure counts years from 1900 and months from 0, hence the two additions.
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02dT%02d:%02d:%02d%sZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  CORE_LOG(LOG_INFO, "Server time: %lld. %s", static_cast<long long>(ms), stamp);
}

// The map bound commands call these five hooks without testing them again, so they need all of
// them set. A new hook used by those commands belongs in this test.
bool MapBoundsReady() {
  return g_hooks.mapBoundCount && g_hooks.mapBoundExtent && g_hooks.findMapBound && g_hooks.activeMapBound &&
         g_hooks.setActiveMapBound;
}

void CmdMapBoundSet(const CmdArgs& args) {
  if (args.Count() < 2 || !MapBoundsReady()) return;
  const i32 index = g_hooks.findMapBound(args.Arg(1));
  // An unknown name does nothing, and neither does the bound already in force, so the setter runs
  // only for a real change.
  if (index < 0 || index == g_hooks.activeMapBound()) return;
  g_hooks.setActiveMapBound(index);
}

// The largest extent wins; of equal ones the earlier registered.
void CmdMapBoundReset(const CmdArgs&) {
  if (!MapBoundsReady()) return;
  i32 best = -1;
  f32 bestExtent = 0.0f;
  const u32 count = g_hooks.mapBoundCount();
  for (u32 i = 0; i < count; ++i) {
    const f32 extent = g_hooks.mapBoundExtent(i);
    // The first bound is taken whatever its extent, even 0, and later ones must be strictly
    // larger: extents 50, 80, 80 choose index 1.
    if (best < 0 || extent > bestExtent) {
      best = static_cast<i32>(i);
      bestExtent = extent;
    }
  }
  // Called even when the chosen bound is already active. With no bounds registered it receives -1.
  g_hooks.setActiveMapBound(best);
}

// The reflected "Game::AutoRemoveList::EFade", several names joined with "|" combined; fade 0 for a text
// with any part that is no name.
i32 ParseFade(StringView text) {
  const TypeInfo* type = TypeRegistry::Global().FindByName(StringView("Game::AutoRemoveList::EFade"));
  const EnumInfo* e = type ? type->Enum() : nullptr;
  // Without the reflected enum no name can be resolved, and each text counts as fade 0.
  if (!e) return 0;
  i32 value = 0;
  u32 start = 0;
  // Runs one step past the end so that the last name is closed like those before a "|". For "A|B"
  // the parts end at 1 and 3. An empty part, as in "A||B", is looked up too.
  for (u32 i = 0; i <= text.len; ++i) {
    if (i < text.len && text.ptr[i] != '|') continue;
    const i32 index = e->FindIndex(StringView(text.ptr + start, i - start));
    // One unknown name discards the values gathered so far, so a misspelt part does not leave half
    // a combination.
    if (index < 0) return 0;
    value |= e->Entry(static_cast<u32>(index)).value;
    start = i + 1;
  }
  return value;
}

// The last fade row; combined names can give more, which no row describes.
constexpr i32 kLastFade = 6;

// Resolves the id and the fade first, then hands both to the hook. A fade past the last row is
// logged as an error and ends the command; a missing or bad id, no hook, or a hook that returns
// false prints the usage line.
void CmdEntityFadeRemove(const CmdArgs& args) {
  i64 id = -1;
  bool hasId = false;
  // At most 20 characters are taken, so the text and its terminating zero fit the buffer of 24.
  if (args.Count() >= 2 && args.Arg(1).len > 0 && args.Arg(1).len <= 20) {
    // Decimal, hexadecimal after "0x" or octal after a leading 0.
    char buffer[24];
    const StringView a = args.Arg(1);
    for (u32 i = 0; i < a.len; ++i) buffer[i] = a.ptr[i];
    buffer[a.len] = 0;
    char* end = nullptr;
    // Base 0 lets the prefix decide: "31" and "0x1F" both give 31, while "010" gives 8.
    id = std::strtoll(buffer, &end, 0);
    // The id must fit a u32 before it is cast below: -1 and 4294967296 are refused, and so is a
    // number too large for strtoll, which returns the largest i64.
    hasId = end == buffer + a.len && id >= 0 && id <= 0xFFFFFFFFll;
  }
  const i32 fade = args.Count() >= 3 ? ParseFade(args.Arg(2)) : 0;
  // Names are combined bit by bit, so values 3 and 4, for instance, would give 7, one past the
  // last row.
  if (fade > kLastFade) {
    CORE_LOG(LOG_ERROR, "Debug.EntityFadeRemove: fade type %d names no fade row", fade);
    return;
  }
  if (!hasId || !g_hooks.fadeRemoveEntity || !g_hooks.fadeRemoveEntity(static_cast<u32>(id), fade))
    ConsolePrint("usage: Debug.EntityFadeRemove <entityId> [fadeType]");
}

// These objects are here for what their constructors do; nothing below uses them by name. The
// handlers read g_hooks when they run, so the commands can exist before the hooks are set.
ConsoleCommand g_cmdBind("gamepadBinds_bind", CmdGamepadBind);
ConsoleCommand g_cmdDefaults("gamepadBinds_setToDefaults", CmdGamepadDefaults);
ConsoleCommand g_cmdSave("gamepadBinds_save", CmdGamepadSave);
ConsoleCommand g_cmdLoad("gamepadBinds_load", CmdGamepadLoad);
ConsoleCommand g_cmdCamCopy("cam_copy", CmdCamCopy);
ConsoleCommand g_cmdCamFly("cam_fly", CmdNoAction, CompleteCamFly);
ConsoleCommand g_cmdGameLayer("Test.GameLayer", CmdNoAction, CompleteGameLayer);
ConsoleCommand g_cmdResetDecals("Game.ResetSkidmarkAndImpactDecals", CmdResetDecals);
ConsoleCommand g_cmdServerTime("vesnorsvc_serverTime", CmdServerTime);
ConsoleCommand g_cmdMapBoundSet("mapBound_set", CmdMapBoundSet);
ConsoleCommand g_cmdMapBoundReset("mapBound_reset", CmdMapBoundReset);
ConsoleCommand g_cmdFadeRemove("Debug.EntityFadeRemove", CmdEntityFadeRemove);
}  // namespace

// The path is set before loading because LoadGamepadBindings reads it from g_bindingsPath, where
// it stays for the save and load commands. A second call replaces the bindings in memory, and
// overrides that were not saved are lost.
void StartGamepadBindings(StringView userFolder, bool developerRun) {
  String path;
  GamepadBindingsFilePath(userFolder, developerRun, path);
  SetGamepadBindingsPath(path.View());
  LoadGamepadBindings();
}
