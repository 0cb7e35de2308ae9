/*
 * Defines the console variables of the application, level loading, navigation meshes, debug views
 * and the garage editor, and links three editor settings to their effects. One callback rewrites
 * two other variables, which it finds by name. The other two pass the new value to the garage
 * editor through a set of function pointers, and only while the editor reports itself active. All
 * three return true, so a setting is accepted even when nobody can act on it yet.
 */
#include "Game/Config/GameModuleVariables.h"

#include <cfloat>

#include "Game/Config/VariableFlags.h"

namespace {
// Starts with all pointers null, and as a constant, so callbacks that run before the editor has
// installed its hooks find nothing to call.
GarageEditorHooks g_editor;

// Asks the editor anew on each call. A missing isActive counts as inactive, which keeps the other
// hooks from being called even if they are set.
bool EditorActive() { return g_editor.isActive && g_editor.isActive(); }

// Values set by hand are not remembered: a minimum of 0.6 becomes 1 when this is switched off and
// 0.5, its default, when it is switched on again.
bool OnOccupiedSpeedCoeffEnabled(CVar* variable, void*) {
  // These texts must match the console names in the definitions below. A mismatch would still
  // compile, and that factor would merely be skipped.
  CVar* factors[2] = {CVar::Find(StringView("editor_camOccupiedSpeedMinK")),
                      CVar::Find(StringView("editor_camOccupiedSpeedMaxK"))};
  for (CVar* factor : factors) {
    if (!factor) continue;
    // The variable has no bounds, so any value other than 0, even -1, counts as on.
    if (variable->Int() != 0)
      factor->ResetToDefault();
    else
      factor->SetFloat(1.0f);
  }
  return true;
}

// While the editor is inactive the layout is only stored in the variable. Nothing here passes it
// on later, so an editor that opens afterwards has to read it for itself.
bool OnGamepadLayout(CVar* variable, void*) {
  if (EditorActive() && g_editor.applyGamepadLayout) g_editor.applyGamepadLayout(variable->Int());
  return true;
}

bool OnSuddenEffects(CVar* variable, void*) {
  if (!EditorActive()) return true;
  // The braces matter: without them the else would belong to the inner if, and a non-zero value
  // with no request hook would call the stop hook.
  if (variable->Int() != 0) {
    if (g_editor.requestSuddenEffects) g_editor.requestSuddenEffects();
  } else if (g_editor.stopSuddenEffects) {
    g_editor.stopSuddenEffects();
  }
  return true;
}
}  // namespace

// Copies the whole set, so the caller's structure need not outlive the call. An empty
// GarageEditorHooks removes all hooks at once. Current settings are not sent to the new hooks.
void SetGarageEditorHooks(const GarageEditorHooks& hooks) { g_editor = hooks; }

// ---- Application, loading, logs, replays, navigation and debugging; garage editor and behaviour editor.
CVar cl_showLoadingScreen("cl_showLoadingScreen", "1", 0, 1, 0);
CVar cl_skipStartupLogos("cl_skipStartupLogos", "2", 0, 2, CVAR_SETA | CVAR_ARCHIVE);
CVar cl_keepLogs("cl_keepLogs", CVAR_INT, "10", CVAR_READONLY);
CVar GameApp_ShowVideoOptionsPresetsDebugWindow("GameApp.ShowVideoOptionsPresetsDebugWindow", "0", 0, 1, 0);
CVar cl_physicsUpdate("cl_physicsUpdate", "1", 0, 1, 0);
CVar Client_DisableWorkerThreads("Client.DisableWorkerThreads", "0", 0, 1, 0);
CVar Entity_Debug_DrawObstacle("Entity.Debug.DrawObstacle", "0", 0, 1, 0);
CVar dbg_logMemory("dbg_logMemory", CVAR_INT, "0", 0);
CVar Engine_ReportMemoryUsage("Engine.ReportMemoryUsage", "0", 0, 1, 0);
CVar Game_Debug_ReportLoadLevelParams("Game.Debug.ReportLoadLevelParams", "0", 0, 1, CVAR_SETA);
CVar Game_ForceReloadDefs("Game.ForceReloadDefs", "0", 0, 1, 0);
CVar Game_PreserveHangarAssets("Game.PreserveHangarAssets", "1", 0, 1, 0);
CVar Game_HoldAssetRefAfterLevelLoad("Game.HoldAssetRefAfterLevelLoad", "1", 0, 1, 0);
CVar AI_NavMesh_AutoGenerate("AI.NavMesh.AutoGenerate", "1", 0, 1, 0);
CVar AI_NavMesh_LoadFromLocalCache("AI.NavMesh.LoadFromLocalCache", "1", 0, 1, 0);
CVar NavMesh3d_UseBlockingGeneration("NavMesh3d.UseBlockingGeneration", "1", 0, 1, 0);
CVar NavMesh3d_AutoGenerate("NavMesh3d.AutoGenerate", "1", 0, 1, 0);
CVar NavMesh3d_LoadFromLocalCache("NavMesh3d.LoadFromLocalCache", "1", 0, 1, 0);
CVar NavMesh3d_ServerCacheDir("NavMesh3d.ServerCacheDir", CVAR_STRING, "", kCVarServerSetting);
CVar sv_forceReplayRecord("sv_forceReplayRecord", "0", 0, 1, kCVarServerSetting);
// The flag, not the sv_ prefix, makes a server setting: this one has flags 0, unlike
// sv_forceReplayRecord above it.
CVar sv_logGameplayStatistic("sv_logGameplayStatistic", "1", 0, 1, 0);
CVar replay_upload("replay_upload", "0", 0, 1, kCVarServerSetting);
CVar replay_ignoreVersionCheck("replay_ignoreVersionCheck", "0", 0, 1, 0);
CVar cl_screenshotsNearby("cl_screenshotsNearby", "0", 0, 1, CVAR_SETA);
CVar g_showScreenshotWindow("g_showScreenshotWindow", "0", 0, 1, 0);
CVar ModelManager_RemoveOnRelease("ModelManager.RemoveOnRelease", "0", 0, 1, 0);
CVar g_showAreaEffects("g_showAreaEffects", "1", 0, 1, 0);
CVar Game_Car_ScreenEffects_Debug("Game.Car.ScreenEffects.Debug", "0", 0, 1, 0);
CVar Game_CarEditor_TransparencyMode("Game.CarEditor.TransparencyMode", "1", 0, 2, 0);
CVar editor_joySens("editor_joySens", "1", 0.1f, 10.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
CVar editor_mouseInvertY("editor_mouseInvertY", "0", 0, 1, CVAR_ARCHIVE);
CVar editor_mouseSens("editor_mouseSens", "1", 0.1f, 10.0f, CVAR_ARCHIVE);
CVar editor_camSpeed("editor_camSpeed", "1", 0.1f, 5.0f, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);
// The defaults of this and the next variable are what OnOccupiedSpeedCoeffEnabled restores, so
// changing them here also changes what switching on does.
CVar editor_camOccupiedSpeedMinK("editor_camOccupiedSpeedMinK", CVAR_FLOAT, "0.5", 0);
CVar editor_camOccupiedSpeedMaxK("editor_camOccupiedSpeedMaxK", CVAR_FLOAT, "0.7", 0);
CVar editor_camOccupiedSpeedCoeffEnabled("editor_camOccupiedSpeedCoeffEnabled", CVAR_INT, "1",
                                         CVAR_ARCHIVE | CVAR_SERVICE_SYNC, OnOccupiedSpeedCoeffEnabled);
CVar editor_camDebug("editor_camDebug", "0", 0, 1, 0);
CVar editor_arDraw("editor_arDraw", "1", 0, 2, 0);
CVar editor_testRotation("editor_testRotation", "1", 0, 1, 0);
CVar editor_autoBuildLogVerbosity("editor_autoBuildLogVerbosity", "1", 0, 3, 0);
CVar editor_autoBuildForcedBlueprint("editor_autoBuildForcedBlueprint", CVAR_INT, "-1", 0);
CVar editor_orbitCameraMinDist("editor_orbitCameraMinDist", CVAR_INT, "2", 0);
CVar editor_orbitCameraConstAimY("editor_orbitCameraConstAimY", CVAR_INT, "0", 0);
CVar editor_orbitCameraLag("editor_orbitCameraLag", "0.15", 0.0f, 1.0f, 0);
CVar editor_decorationCameraSpeed("editor_decorationCameraSpeed", "3", 1.0f, 20.0f, 0);
CVar editor_decorationCameraSpeedUp("editor_decorationCameraSpeedUp", "3", 1.0f, 10.0f, 0);
CVar editor_decorationWeldGround("editor_decorationWeldGround", "1", 0, 1, 0);
CVar editor_nonFocusAlpha("editor_nonFocusAlpha", "0.5", 0.0f, 1.0f, 0);
// The bounds limit the layout to 0 to 4 here; OnGamepadLayout hands the number on without a check
// of its own.
CVar editor_gamepadLayout("editor_gamepadLayout", "0", 0, 4, CVAR_ARCHIVE | CVAR_SERVICE_SYNC, OnGamepadLayout);
CVar editor_enableSuddenEffects("editor_enableSuddenEffects", "1", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC,
                                OnSuddenEffects);
CVar AI_Editor_IgnoreCloseWarning("AI.Editor.IgnoreCloseWarning", "0", 0, 1, 0);
