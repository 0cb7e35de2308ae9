// The register of the console variables of the application itself, level loading, logs, replays,
// screenshots, navigation meshes, debug views, the garage editor and the behaviour editor. Each is a
// static definition registered before main.
//
// `cl_keepLogs` is read-only for the console (set, seta, toggle, incVar); the command line's `--cvar`
// still sets it. Change callbacks of the garage editor's variables: `editor_camOccupiedSpeedCoeffEnabled`
// switched on puts `editor_camOccupiedSpeedMinK` and `editor_camOccupiedSpeedMaxK` back to their
// defaults (without announcing them), switched off sets both to 1; `editor_gamepadLayout` and
// `editor_enableSuddenEffects` go to the garage editor through its hooks when it is active.
#pragma once
#include "Core/Console/CVar.h"

// What the garage editor gives the register's callbacks; every member may be null (no editor).
struct GarageEditorHooks {
  bool (*isActive)() = nullptr;
  void (*applyGamepadLayout)(i32 layout) = nullptr;
  void (*requestSuddenEffects)() = nullptr;
  void (*stopSuddenEffects)() = nullptr;
};
void SetGarageEditorHooks(const GarageEditorHooks& hooks);

extern CVar cl_showLoadingScreen;
extern CVar cl_skipStartupLogos;
extern CVar cl_keepLogs;
extern CVar GameApp_ShowVideoOptionsPresetsDebugWindow;
extern CVar cl_physicsUpdate;
extern CVar Client_DisableWorkerThreads;
extern CVar Entity_Debug_DrawObstacle;
extern CVar dbg_logMemory;
extern CVar Engine_ReportMemoryUsage;
extern CVar Game_Debug_ReportLoadLevelParams;
extern CVar Game_ForceReloadDefs;
extern CVar Game_PreserveHangarAssets;
extern CVar Game_HoldAssetRefAfterLevelLoad;
extern CVar AI_NavMesh_AutoGenerate;
extern CVar AI_NavMesh_LoadFromLocalCache;
extern CVar NavMesh3d_UseBlockingGeneration;
extern CVar NavMesh3d_AutoGenerate;
extern CVar NavMesh3d_LoadFromLocalCache;
extern CVar NavMesh3d_ServerCacheDir;
extern CVar sv_forceReplayRecord;
extern CVar sv_logGameplayStatistic;
extern CVar replay_upload;
extern CVar replay_ignoreVersionCheck;
extern CVar cl_screenshotsNearby;
extern CVar g_showScreenshotWindow;
extern CVar ModelManager_RemoveOnRelease;
extern CVar g_showAreaEffects;
extern CVar Game_Car_ScreenEffects_Debug;
extern CVar Game_CarEditor_TransparencyMode;
extern CVar editor_joySens;
extern CVar editor_mouseInvertY;
extern CVar editor_mouseSens;
extern CVar editor_camSpeed;
extern CVar editor_camOccupiedSpeedMinK;
extern CVar editor_camOccupiedSpeedMaxK;
extern CVar editor_camOccupiedSpeedCoeffEnabled;
extern CVar editor_camDebug;
extern CVar editor_arDraw;
extern CVar editor_testRotation;
extern CVar editor_autoBuildLogVerbosity;
extern CVar editor_autoBuildForcedBlueprint;
extern CVar editor_orbitCameraMinDist;
extern CVar editor_orbitCameraConstAimY;
extern CVar editor_orbitCameraLag;
extern CVar editor_decorationCameraSpeed;
extern CVar editor_decorationCameraSpeedUp;
extern CVar editor_decorationWeldGround;
extern CVar editor_nonFocusAlpha;
extern CVar editor_gamepadLayout;
extern CVar editor_enableSuddenEffects;
extern CVar AI_Editor_IgnoreCloseWarning;
