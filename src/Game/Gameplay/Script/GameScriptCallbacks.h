// The callbacks of the game's script functions, one group per file, for the registration tables
// (GameScriptFunctions.cpp). Each checks its own arguments by the tables' conventions.
#pragma once
#include "Core/Base/Types.h"

#include "Game/Control/ScriptFadeLogic.h"

class CarSpawning;
struct ScriptArgs;

namespace GameScript {
// True on a network client, logged as "<function>: forbidden on clients": the server-only functions
// stop there with no value.
bool ForbiddenOnClient(const char* function);
// The car spawning service, or null logged as "<function>: no car spawning in this program".
CarSpawning* CarSpawningFor(const char* function);

// The car services over the car entity (CarScriptServices.cpp), with the world's entity services.
void InstallCarServices();
void RemoveCarServices();

// Roles, players and level settings (GameStateScriptFunctions.cpp).
i32 AddGamepadRumble(ScriptArgs& args);
i32 GetAppVersion(ScriptArgs& args);
i32 GetAppBuildMark(ScriptArgs& args);
i32 Game_IsServer(ScriptArgs& args);
i32 Game_IsClient(ScriptArgs& args);
i32 Game_IsObserverMode(ScriptArgs& args);
i32 Game_LocalClientNum(ScriptArgs& args);
i32 GetLevelName(ScriptArgs& args);
i32 GetEnvSettingPreset(ScriptArgs& args);
i32 GetFestivals(ScriptArgs& args);
i32 GetGameplayRandomSeed(ScriptArgs& args);
i32 GetFileNameUnified(ScriptArgs& args);
i32 FileExists(ScriptArgs& args);
i32 GetPlayersNum(ScriptArgs& args);
i32 GetAllPlayersInfo(ScriptArgs& args);
i32 GetPlayerInfo(ScriptArgs& args);
i32 GetSpectatorTargetIdx(ScriptArgs& args);
i32 IsLastInputWasFromGamepad(ScriptArgs& args);
i32 Game_GetGameMode(ScriptArgs& args);
i32 CL_IsPlayerInQueue(ScriptArgs& args);
i32 GetCurrentGameModule(ScriptArgs& args);
i32 GetGameplayFlagsForPlayer(ScriptArgs& args);
i32 SV_SetAiControlForPlayer(ScriptArgs& args);
i32 SV_SetPlayerControlledEntity(ScriptArgs& args);
// The game-mode name of a mode ("" for none and for a value past the table).
const char* GameModeName(u32 mode);
// Car movement playback (CarMovementScriptFunctions.cpp).
i32 SV_CarMovement_StartPlay(ScriptArgs& args);
i32 SV_CarMovement_IsPlaying(ScriptArgs& args);
i32 SV_CarMovement_GetRecordTime(ScriptArgs& args);
i32 SV_CarMovement_GetRecordDuration(ScriptArgs& args);
i32 SV_CarMovement_GetRecordPlaySpeed(ScriptArgs& args);
i32 SV_CarMovement_GetStartPosDir(ScriptArgs& args);
i32 SV_CarMovement_GetEndPosDir(ScriptArgs& args);
i32 SV_Cinematic_GetCarsEndPosDir(ScriptArgs& args);
// Auras, perks and deployed entities (AuraPerkScriptFunctions.cpp).
i32 GetAppliedAuras(ScriptArgs& args);
i32 GetHoldAuras(ScriptArgs& args);
i32 GetAppliedAuraBySpellName(ScriptArgs& args);
i32 GetHoldAuraBySpellName(ScriptArgs& args);
i32 SV_SetPerkStack(ScriptArgs& args);
i32 SV_SetPerkValue(ScriptArgs& args);
i32 IsDeployedEntity(ScriptArgs& args);
// Player inventories and resources (InventoryScriptFunctions.cpp).
i32 SV_AddItemToPlayerInventory(ScriptArgs& args);
i32 SV_RemoveItemFromPlayerInventory(ScriptArgs& args);
i32 SV_ChangePlayerResources(ScriptArgs& args);
i32 SV_GetPlayerInventory(ScriptArgs& args);
i32 SV_GetPlayerResources(ScriptArgs& args);
// Custom HUD markers (MarkerScriptFunctions.cpp).
i32 SV_CustomHudMarkerSetAtPos(ScriptArgs& args);
i32 SV_CustomHudMarkerSetAtEntity(ScriptArgs& args);
i32 SV_CustomHudMarkerRemoveById(ScriptArgs& args);
i32 SV_CustomHudMarkerRemoveByEntity(ScriptArgs& args);
i32 SV_CustomHudMarkerRemoveAll(ScriptArgs& args);
// The HUD: tasks, titles, layouts, marks, progress, hints and character messages (HudScriptFunctions.cpp).
i32 SV_HudTaskShow(ScriptArgs& args);
i32 SV_HudTaskClear(ScriptArgs& args);
i32 SV_HudTaskUpdate(ScriptArgs& args);
i32 SV_HudSetTitleLayout(ScriptArgs& args);
i32 SV_HudSetMainTitle(ScriptArgs& args);
i32 SV_HudUpdateMainTitle(ScriptArgs& args);
i32 SV_HudSetSubTitle(ScriptArgs& args);
i32 SV_HudUpdateSubTitle(ScriptArgs& args);
i32 SV_HudSetArcadeLayout(ScriptArgs& args);
i32 SV_HudSetWagonsLayout(ScriptArgs& args);
i32 SV_HudSetMobaLayout(ScriptArgs& args);
i32 SV_HudSetVipPlayer(ScriptArgs& args);
i32 SV_HudSetLeader(ScriptArgs& args);
i32 SV_HudSetLeaderIcons(ScriptArgs& args);
i32 SV_HudSetStaticTeams(ScriptArgs& args);
i32 HudShowCharacterMsg(ScriptArgs& args);
i32 HudClearCharacterMsgQueue(ScriptArgs& args);
i32 ShowTutorialControlWnd(ScriptArgs& args);
i32 UiSetBrawlMode(ScriptArgs& args);
i32 SV_HudShowBossProgress(ScriptArgs& args);
i32 SV_HudUpdateBossProgress(ScriptArgs& args);
i32 SV_HudHideBossProgress(ScriptArgs& args);
i32 SV_HudShowUltimateProgress(ScriptArgs& args);
i32 SV_HudUpdateUltimateProgress(ScriptArgs& args);
i32 SV_HudHideUltimateProgress(ScriptArgs& args);
i32 SV_HudShowCustomProgress(ScriptArgs& args);
i32 SV_HudUpdateCustomProgress(ScriptArgs& args);
i32 SV_HudHideCustomProgress(ScriptArgs& args);
i32 SV_HudShowSurveillanceProgress(ScriptArgs& args);
i32 SV_HudHideSurveillanceProgress(ScriptArgs& args);
i32 SV_HudShowThreatAlert(ScriptArgs& args);
i32 SV_HudShowTaskRestartTimer(ScriptArgs& args);
i32 SV_HudSetGameHint(ScriptArgs& args);
i32 SV_HudHideGameHint(ScriptArgs& args);
i32 SV_HudSetGameplayDesc(ScriptArgs& args);
i32 SV_HudSetItemCount(ScriptArgs& args);
// Map bounds and the HUD map (HudScriptFunctions.cpp).
i32 SV_SetMapBound(ScriptArgs& args);
i32 SV_ResetMapBoundToDefault(ScriptArgs& args);
i32 SV_HudHighlightArea(ScriptArgs& args);
i32 SV_HudClearHighlightAreas(ScriptArgs& args);
i32 SV_HudSetTracking(ScriptArgs& args);
i32 SV_HudClearTrackingList(ScriptArgs& args);
// Quest and stripe progress (QuestScriptFunctions.cpp).
i32 SV_OnExplorationEventComplete(ScriptArgs& args);
i32 SV_QuestScriptEvent(ScriptArgs& args);
i32 SV_StripeScriptEvent(ScriptArgs& args);
// Requests of the far side (BackendScriptFunctions.cpp).
i32 CL_WantAutomatization(ScriptArgs& args);
// Definition lookups (DefinitionScriptFunctions.cpp).
i32 GetHudTypeDefIco(ScriptArgs& args);
i32 GetFactionLevelRequiredExperience(ScriptArgs& args);
i32 GetAvatarDefUiIcon(ScriptArgs& args);
// Screen fades (ScreenFadeScriptFunctions.cpp); the listener fades the local player's window.
i32 ScreenFade(ScriptArgs& args);
// The tutorial hints by name (UiHintScriptFunctions.cpp); an unknown name fails the call.
i32 ShowUiHint(ScriptArgs& args);
i32 CloseUiHint(ScriptArgs& args);
i32 GetCurrentUiHint(ScriptArgs& args);
ScriptFadeLogic::Listener& ScriptFadeListener();
// Level start (LevelStartScriptFunctions.cpp).
i32 StartGame(ScriptArgs& args);
// Canvas, projections, mouse and cursor (ScreenScriptFunctions.cpp).
i32 GetCanvasWidth(ScriptArgs& args);
i32 GetCanvasHeight(ScriptArgs& args);
i32 ProjectPointToScreen(ScriptArgs& args);
i32 ProjectPointToScreenClamped(ScriptArgs& args);
i32 IsCursorHidden(ScriptArgs& args);
i32 GetCameraMouseDir(ScriptArgs& args);
i32 GetMouseCursorPos(ScriptArgs& args);
// Entity search, creation and rays (EntityQueryScriptFunctions.cpp).
i32 IsRayIntersectEntity(ScriptArgs& args);
i32 TraceLine(ScriptArgs& args);
i32 GetAllEntitiesByClass(ScriptArgs& args);
i32 GetAllEntitiesByEntityDef(ScriptArgs& args);
i32 GetAllEntitiesByPrefix(ScriptArgs& args);
i32 GetAllEntitiesByClassAndPrefix(ScriptArgs& args);
i32 FindEntity(ScriptArgs& args);
i32 FindNetworkEntity(ScriptArgs& args);
i32 FindEntityByName(ScriptArgs& args);
i32 SpawnEntity(ScriptArgs& args);
i32 GenerateUniqueName(ScriptArgs& args);
// Sounds, effects and wind (SoundEffectScriptFunctions.cpp).
i32 PlayAmbientSound(ScriptArgs& args);
i32 PlaySoundSpectatable(ScriptArgs& args);
i32 PlaySound3D(ScriptArgs& args);
i32 PlaySound2D(ScriptArgs& args);
i32 EmitEffect(ScriptArgs& args);
i32 Scene_SetWindState(ScriptArgs& args);
// The clients' side of the sound and effect messages (168 to 171): each client plays what the server
// sent. Installed with the battle network at start-up; null handlers again after Remove.
void InstallSoundEffectMessages();
// What the sound and effect functions did in this process: calls that played or emitted here, and
// the server's messages a client carried out.
struct SoundEffectFigures {
  u64 sounds = 0;
  u64 effects = 0;
  u64 soundMessages = 0;
  u64 effectMessages = 0;
};
const SoundEffectFigures& GetSoundEffectFigures();
void RemoveSoundEffectMessages();
// Navigation meshes (NavMeshScriptFunctions.cpp).
i32 NavMesh_GetAvailableNavMeshes(ScriptArgs& args);
i32 NavMesh_FindPlaceForRespawn(ScriptArgs& args);
i32 NavMesh_FindPlaceToDropCargo(ScriptArgs& args);
i32 NavMesh_GetDistance(ScriptArgs& args);
i32 NavMesh_FindNearestPoint(ScriptArgs& args);
i32 NavMesh_FindTilesCentersOnArc(ScriptArgs& args);
i32 NavMesh3d_IsPosOnNavMesh(ScriptArgs& args);
i32 NavMesh3d_FindNearestPoint(ScriptArgs& args);
i32 NavMesh3d_IsBuildRunning(ScriptArgs& args);
// Dyes and calcination (DyeCalcinationScriptFunctions.cpp).
i32 GetEntityDye(ScriptArgs& args);
// The combat log's free text from a server script.
i32 SV_CombatLog(ScriptArgs& args);
i32 SV_LogMessage(ScriptArgs& args);
i32 SetEntityDye(ScriptArgs& args);
i32 GetCalcination(ScriptArgs& args);
i32 GetDecalcination(ScriptArgs& args);
i32 IncCalcination(ScriptArgs& args);
i32 SetCalcinationParams(ScriptArgs& args);
// Player cars (PlayerCarScriptFunctions.cpp).
i32 CL_GetPlayerCar(ScriptArgs& args);
i32 GetAllPlayersCar(ScriptArgs& args);
// Exploration back-end requests (ExplorationScriptFunctions.cpp).
i32 DS_GiveExplorationReward(ScriptArgs& args);
i32 DS_TransferToNewInstance(ScriptArgs& args);
i32 DS_GetAvailableAdventure(ScriptArgs& args);
i32 DS_GetMemorableAdventure(ScriptArgs& args);
i32 DS_GetRewardLimits(ScriptArgs& args);
i32 DS_CompleteAdventure(ScriptArgs& args);
i32 DS_AddAchievementProgress(ScriptArgs& args);
i32 DS_IncExplorationStatistic(ScriptArgs& args);
i32 DS_ExplorationAnalytics(ScriptArgs& args);
i32 CL_GiveRewardForHangarRace(ScriptArgs& args);
// Spell casts, script bullets, spawn-area spots (SpellBulletScriptFunctions.cpp).
i32 SV_SpellCast(ScriptArgs& args);
i32 SpawnSpot_FindRandomPos(ScriptArgs& args);
i32 FireBullets(ScriptArgs& args);
i32 SV_SpawnPlayerCarDesign(ScriptArgs& args);
i32 SV_SpawnPlayerDvCharacter(ScriptArgs& args);
i32 SV_SpawnPlayerCarWithSockets(ScriptArgs& args);
// Cars of no player (NonPlayerCarScriptFunctions.cpp).
i32 SV_SpawnCarDesign(ScriptArgs& args);
i32 SV_SpawnMob(ScriptArgs& args);
i32 SV_SpawnWagon(ScriptArgs& args);
i32 SV_SpawnCarWithSockets(ScriptArgs& args);
i32 GetCarDesignFromFile(ScriptArgs& args);
}  // namespace GameScript
