// The console variables and commands of the game module (weapons, cameras, level logic, car parts,
// networking, sound, effects, HUD colours, gamepad layouts): one static definition each, registered
// before main. Readers in other modules find a variable by name (`CVar::Find`) or through the
// declarations below, and read its value with the type given here.
//
// Change callbacks: `car_gamepadLayout` refuses 5 and above and `helicopter_gamepadLayout` 4 and above
// (after range clamping), and report the layout's analytics name to the game services; `car_skidmarks`
// clears the skid marks at 0 and otherwise applies the draw distance n³ × 2500; the thirteen HUD colours
// share one callback that re-applies the HUD colours; `cl_chatFilter` marks the chat filter for
// re-application; `cl_ignoreNonFriends` sends its request while online. Each of these reaches its
// module through `GameModuleConsoleHooks`; a missing hook means that module is not running, and the
// change is accepted as is.
//
// Commands: the four `gamepadBinds_*` commands act on the gamepad layout store; the other eight reach
// their owners through the same hooks and answer as below when the owner is absent.
//
// Main thread only; the callbacks run inside the setter.
#pragma once
#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"

struct GameModuleConsoleHooks {
  // Game services (online state, analytics, user-settings requests).
  bool (*isOnline)() = nullptr;
  void (*sendIgnoreNonFriends)(bool ignore) = nullptr;
  bool (*analyticsEnabled)() = nullptr;
  void (*sendSettingsAnalytics)(const char* event, const char* value) = nullptr;
  // Skid marks and impact decals.
  void (*clearSkidmarks)() = nullptr;
  void (*setSkidmarkDrawDistance)(f32 distanceSquared) = nullptr;
  void (*clearImpactDecals)() = nullptr;
  // HUD colours and chat.
  void (*hudColorsChanged)(CVar* variable) = nullptr;  // the colour variable that changed
  void (*chatFilterChanged)() = nullptr;
  // The active camera for `cam_copy`; false when there is none.
  struct CameraView {
    const char* map = "";
    i32 envSettingPreset = -1;  // -1: none set
    u32 festivalMask = 0;       // bit i: festival i is active
    f32 pos[3]{}, dir[3]{}, up[3]{}, worldUp[3]{0, 0, 1};
  };
  bool (*activeCamera)(CameraView& out) = nullptr;
  // The `cam_fly` completion: the level names, then a named level's environment presets (the level
  // list belongs to the battle commands).
  void (*completeCamFly)(CmdCompletionRequest& request) = nullptr;
  // Server time, milliseconds since 1970; false when the online services have no time yet.
  bool (*serverTimeMs)(u64& out) = nullptr;
  // Registered map bounds, in registration order.
  u32 (*mapBoundCount)() = nullptr;
  f32 (*mapBoundExtent)(u32 index) = nullptr;
  i32 (*findMapBound)(StringView nameOrId) = nullptr;  // index among the registered ones, -1 for none
  i32 (*activeMapBound)() = nullptr;                   // -1 for none
  void (*setActiveMapBound)(i32 index) = nullptr;
  // The auto-remove list: false when the entity id names no entity.
  bool (*fadeRemoveEntity)(u32 entityId, i32 fade) = nullptr;
};
void SetGameModuleConsoleHooks(const GameModuleConsoleHooks& hooks);

// The helicopter layout derived once from the car layout (the game UI runs it): with the sync flag 0,
// car layout v > 2 gives v − 1, else 1; both through the setters, then the flag is set to 1.
void DeriveHelicopterGamepadLayout();
// Draw distance of skid-mark level n ≥ 1 (n³ × 2500); 0 for level 0.
f32 SkidmarkDrawDistance(i32 level);
// Where `gamepadBinds_save` and `gamepadBinds_load` keep the bindings (set by the application).
void SetGamepadBindingsPath(StringView path);
// The bindings file of a user folder: "user_gamepad_bindings" + "_dev" in a developer run + ".json".
void GamepadBindingsFilePath(StringView userFolder, bool developerRun, String& out);
// The game start: the bindings file of the user folder becomes the commands' file and is loaded
// (the defaults stay when it is absent or does not parse).
void StartGamepadBindings(StringView userFolder, bool developerRun);
// The JSON object of the user's bindings: {mode: {layout: {slot: action}}} for every override.
void WriteGamepadBindings(String& out);
// Clears the overrides and applies those of the JSON text; false (bindings left cleared) when it does
// not parse. Unknown names are reported and skipped.
bool ApplyGamepadBindings(StringView json, StringView source);

// 1. Social setting and vehicle controls.
extern CVar cl_ignoreNonFriends;
extern CVar car_gamepadLayout;
extern CVar helicopter_gamepadLayout;
extern CVar Helicopter_GamepadLayoutSync;
extern CVar car_disableFriendlyHarpoon;
extern CVar car_disableFriendlyLiftingJack;
extern CVar car_inverseLegRearSteering;
extern CVar car_gampadSteerNonlinearity;
extern CVar car_enableRelativeCamStrafe;
extern CVar SniperScope_ActivatedByHold;
extern CVar SniperScope_ScrollToggle;
extern CVar SniperScope_KBMDoubleClickZoom;
extern CVar cl_afterQuickMsgWndStickDelay;
extern CVar Car_Controller_CamerasYawToSteerMode;
extern CVar Car_Controller_ReverseVisionModeInverseControls;
extern CVar Car_Controller_SwapStrafeAndSteerEnable;
// 2. Weapons.
extern CVar sv_weaponDynAngle;
extern CVar sv_weaponDynAngleTraceLimit;
extern CVar sv_weaponAi;
extern CVar sv_weaponAimPosSnap;
extern CVar Weapon_Recoil_DebugDraw;
extern CVar Weapon_Recoil_FlyBreaker_Chance_Start;
extern CVar Weapon_Recoil_FlyBreaker_Chance_End;
extern CVar Weapon_Recoil_FlyBreaker_Chance_Duration;
extern CVar Weapon_Recoil_FlyBreaker_ImpulseCoef_Min;
extern CVar Weapon_Recoil_FlyBreaker_ImpulseCoef_Max;
extern CVar Weapon_Recoil_FlyBreaker_SigmaOverride;
extern CVar Weapon_AimIgnoreBreakable;
extern CVar Weapon_Spread_DegreeDependenceMultiplierOnSpeed;
// 3. Copters, overlap queries, cameras and missiles.
extern CVar Game_CopterResetTargetTimeout;
extern CVar Game_CopterLoSCacheTimeout;
extern CVar Game_VisualizeOverlaps;
extern CVar CarCamera_FirstPersonView_InterpolationDuration;
extern CVar cl_interpTimeCruiseMissile;
// 4. Network snapshots, prediction and camera sync.
extern CVar Net_Snapshot_ReliableTimeout;
extern CVar Net_Snapshot_SvUpdateRate;
extern CVar Net_Snapshot_ClUpdateRate;
extern CVar Net_Snapshot_SvUpdateMaxClientsPerFrame;
extern CVar Net_Snapshot_SvUpdateMinRate;
extern CVar Net_Snapshot_SplitSnapshotSize;
extern CVar Net_Snapshot_ReliableNotAckedChannel;
extern CVar Net_Snapshot_DisconnectAfterNoAckedControls;
extern CVar cl_controllPrediction;
extern CVar sv_allowClientAutomatization;
extern CVar Net_JitterBuffer;
extern CVar net_svSyncClientCamera;
extern CVar ClientCamera_SyncSpectatorCamera;
// 5. Voice lines.
extern CVar cl_sentencesDebug;
extern CVar cl_sentencesForceVoice;
extern CVar cl_sentences;
extern CVar cl_sentenceLang;
extern CVar cl_sentencesMasterEvent;
extern CVar cl_sentencesRadiofx;
// 6. Effects quality and highlights.
extern CVar highlights_enable;
extern CVar cl_debrisQuality;
extern CVar cl_shellsQuality;
// 7. Sound and haptics.
extern CVar s_combineDistCoef;
extern CVar s_combineTime;
extern CVar Feedback_Dualsense_Debug;
extern CVar Feedback_Dualsense_CollisionsVolume;
extern CVar Feedback_Dualsense_ExplosionsVolume;
extern CVar Feedback_Dualsense_HitsVolume;
extern CVar Feedback_Dualsense_MovementPermanent;
extern CVar Sound_Dualsense_RumblesEnable;
extern CVar Sound_Dualsense_MovementRumblesVolume;
extern CVar Sound_Dualsense_WeaponVolume;
extern CVar Sound_Dualsense_UiVolume;
extern CVar Car_ProjectileLoopSound_MaxSounds;
extern CVar Car_ProjectileLoopSound_DurationSec;
extern CVar Car_ProjectileLoopSound_SquashDistance;
extern CVar cl_nearBlastDistance;
extern CVar cl_weaponRumble;
extern CVar cl_rumble;
extern CVar cl_rumbleForce;
// 8. Decals and skid marks.
extern CVar Game_ImpactDecals_DebugDraw;
extern CVar Game_Skidmarks_Debug;
extern CVar Game_UsableObjects_Debug;  // the usable objects draw their debug views
extern CVar Game_Skidmarks_TransitionDistance;
extern CVar Game_Skidmarks_MinLength;
extern CVar Game_Skidmarks_PrecisionSwitchDist;
extern CVar Game_Skidmarks_LongPrecision;
extern CVar Game_Skidmarks_ShortPrecision;
extern CVar car_skidmarks;
// 9. Cars and parts.
extern CVar Car_DetachVelocitySettings;
extern CVar CarPart_DrawOptimizations;
extern CVar CarPart_ShadowsDrawDistance;
extern CVar CarPart_UnimportantShadowsDrawDistance;
extern CVar CarPart_SizeThreshold;
extern CVar car_collisionIgnoring;
extern CVar car_mobHealthCoef;
extern CVar car_mobDamageCoef;
// 10. Garage, test drive and character messages.
extern CVar editor_previewCars;
extern CVar editor_showCMass;
extern CVar editor_visitorGreetingDistance;
extern CVar editor_visitorGreetingTime;
extern CVar Game_TestDrive_CheckAllAssets;
extern CVar GameUI_Hud_CharacterMsgRandom;
// 11. Drones and emitters.
extern CVar cam_quadrocopterTrancparencyRadius;
extern CVar Game_QuadrocopterInterpMaxPos;
extern CVar AI_CopterDebug;
extern CVar Weapon_SonicEmitter_OpennessMapTraceLimitTotal;
extern CVar Weapon_SonicEmitter_OpennessMapTraceLimitLocal;
// 12. HUD colours and chat.
extern CVar cl_hudColorEnemy;
extern CVar cl_hudColorEnemy2;
extern CVar cl_hudColorAlly;
extern CVar cl_hudColorParty;
extern CVar cl_hudColorPveBase;
extern CVar cl_hudColorMobCommon;
extern CVar cl_hudColorMobOfficer;
extern CVar cl_hudColorMobBoss;
extern CVar cl_hudColorTeam1;
extern CVar cl_hudColorTeam2;
extern CVar cl_hudAimColor;
extern CVar cl_hudColorCarEditorOrange;
extern CVar cl_hudColorCarEditorGreen;
extern CVar cl_chatFilter;
