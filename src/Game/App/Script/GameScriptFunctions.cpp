/*
 * Publishes the game's script functions as two static tables, each row holding a name, a
 * signature, a help text and the callback that does the work. Most callbacks are defined
 * elsewhere; the few small ones here cover the server RPC call, entries that do nothing and
 * entries that only check a string. Two link objects hand the tables over during static
 * initialisation, before main runs. Beside each table stands a list of names in a fixed order, and
 * four accessors give out the tables and lists with their lengths. The guard that keeps server
 * functions off clients lives here too, shared by callbacks in other files.
 */
#include "Game/App/Script/GameScriptFunctions.h"

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/App/Script/GameScriptCallbacks.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Game/WorldEntities/AttachedBeam.h"

namespace {

// Entries kept for the scripts that call them, which have no work in this program: every call
// succeeds and yields nothing, whatever its arguments.
i32 ScriptNoOp(ScriptArgs&) { return 0; }

// `ServerLuaRpcEx(clientNum, path, ...)`: the call goes to one ready client (0..31) or to all; a
// missing client number or path is the script's error; on anything but a server nothing is sent.
i32 ScriptServerLuaRpc(ScriptArgs& a) {
  // A lower bound and not an exact count, because everything after the path is passed on as
  // parameters of the remote function. The number in the message is the 1-based position of the
  // first missing argument: a call with nothing reports 1, and a call with only the client number
  // reports 2. This test comes before the type checks, so a call that is too short gets this
  // message and not one about a wrong type.
  if (a.Count() < 2) return a.Fail("invalid argument index '%d'", a.Count() + 1);
  // Filled in by whichever check below fails and then returned unchanged, so the script system
  // gets the result of that check and not one made up here.
  i32 status = 0;
  // The indices here count from 0, unlike the position reported above. The || stops at the first
  // failure, so when both arguments have the wrong type only the client number is reported. Both
  // reads further down rely on this test: GetNumber(0) and GetString(1) run only once the types
  // are known to match.
  if (!a.CheckArg(0, ScriptValueType::Number, &status) || !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  // Kept as a floating-point number until its range is known. Converting an f64 that does not fit
  // an i32 is undefined behaviour in C++, so a script passing 1e20 must be caught before the cast
  // and not after it.
  const f64 client = a.GetNumber(0);
  // Whatever lies outside the range becomes -1, the value that stands for all clients. The cast
  // drops the fraction: 5 gives 5 and 31.9 gives 31, while 32, -0.5 and -1 all give -1. A NaN
  // fails both comparisons and gives -1 as well. A script that computes a wrong client number
  // therefore reaches everyone and gets no error, which matters when the message is meant for one
  // player.
  const i32 clientNum = client >= 0.0 && client < 32.0 ? i32(client) : -1;
  // The pointer is null while no battle network is installed, and the else branch then logs the
  // path that was not sent. The 3 is the Lua stack position of the first extra argument: positions
  // count from 1, and the client number and path take 1 and 2. With five arguments the values at
  // 3, 4 and 5 are the parameters. With just two, Count() is 2, which is below 3, so there are
  // none. If another fixed argument is ever added in front, this number and the minimum count
  // above must change together.
  if (BattleNetworkSystem* net = BattleNetworkSystem::Installed())
    net->SV_SendLuaRpc(clientNum, a.GetString(1), a.L, 3, a.Count());
  else
    CORE_LOG(LOG_ERROR, "ServerLuaRpcEx: no battle network; '%s' not sent", a.GetString(1));
  // Zero results go back to the script whether or not a network was there to take the message. A
  // script cannot learn from this call that nothing was sent; the log line is the only trace.
  return 0;
}

// `Profiler_Message` and `LocalizeString`: one string, no result.
i32 ScriptTakeString(ScriptArgs& a) {
  // Starts at 0 and is written by a failing check below. This function differs from ScriptNoOp
  // only in these checks: ScriptNoOp accepts whatever it is given, while the rows that use this
  // one still turn a bad call into a script error.
  i32 status = 0;
  // The count is tested first, and the || keeps the type test from running when it fails, so
  // argument 0 is looked at only after the count was accepted. RecordScriptText in the combat log
  // file uses the same pair of checks for its one string.
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  return 0;
}

// Names only, with no callbacks, given out by FirstTableOrder. At present it matches kFirst name
// for name and in the same sequence, 66 of each, so entry 0 is AddGamepadRumble and entry 65 is
// GenerateUniqueName in both. Nothing in the build compares the two arrays: a function added,
// renamed or moved in one has to be changed in the other by hand. The match is by spelling, so
// upper and lower case and underscores count.
constexpr const char* kFirstOrder[] = {
    "AddGamepadRumble", "GetSpectatorTargetIdx", "StartGame", "ServerLuaRpcEx", "ClientLuaRpcEx", "Game_IsServer",
    "Game_IsClient", "Game_IsObserverMode", "Game_LocalClientNum", "GetLevelName", "GetEnvSettingPreset",
    "GetFestivals", "GetGameplayRandomSeed", "GetFileNameUnified", "FileExists", "WriteStringToFile",
    "ReadStringFromFile", "GetAllPlayersInfo", "GetPlayerInfo", "GetPlayersNum", "DrawDebugText", "DrawDebugLine",
    "DrawDebugSphere", "GetCanvasWidth", "GetCanvasHeight", "IsRayIntersectEntity", "TraceLine", "TraceMouse",
    "TraceEntityAabb", "GetCameraMouseDir", "GetMouseCursorPos", "IsCursorHidden", "ProjectPointToScreen",
    "ProjectPointToScreenClamped", "GetAppVersion", "GetAppBuildMark", "ParseXmlFile", "ParseJsonFile",
    "GetAllEntitiesByClass", "GetAllEntitiesByEntityDef", "GetAllEntitiesByPrefix", "GetAllEntitiesByClassAndPrefix",
    "Profiler_Message", "IsLastInputWasFromGamepad", "LocalizeString", "PlayAmbientSound", "PlaySoundSpectatable",
    "PlaySound3D", "PlaySound2D", "CreateAttachedBeam", "EmitEffect", "NavMesh_GetAvailableNavMeshes",
    "NavMesh_FindPlaceForRespawn", "NavMesh_FindPlaceToDropCargo", "NavMesh_GetDistance", "NavMesh_FindNearestPoint",
    "NavMesh_FindTilesCentersOnArc", "NavMesh3d_IsPosOnNavMesh", "NavMesh3d_FindNearestPoint",
    "NavMesh3d_IsBuildRunning", "Scene_SetWindState", "FindEntity", "FindNetworkEntity", "FindEntityByName",
    "SpawnEntity", "GenerateUniqueName"};
// Stops the build when a name is lost or added without the number being changed on purpose. It
// also catches a forgotten comma: C++ joins neighbouring string literals, so "StartGame"
// "ServerLuaRpcEx" without the comma would become the single name StartGameServerLuaRpcEx and the
// count would drop to 65. Two names swapped, or one misspelt, still pass. The length of kFirst is
// not tested here, so raising this number says nothing about whether the new function has a row.
static_assert(sizeof kFirstOrder / sizeof kFirstOrder[0] == 66);

// Unlike the first pair, this list is longer than its table: 115 names against 105 rows in
// kSecond. The ten names without a row are the nine that begin with DS_ and
// CL_GiveRewardForHangarRace. The names that do have a row come in the same sequence in both, but
// their positions drift apart after the gaps. SV_LogMessage is at index 34 in both,
// SV_OnExplorationEventComplete is at 44 here and 35 in the table, and SV_HudTaskShow is at 49
// here and 39 there. Pair the two by name and not by index.
constexpr const char* kSecondOrder[] = {
    "CL_GetPlayerCar", "SV_SpawnPlayerCarDesign", "SV_SpawnCarDesign", "SV_SpawnMob", "SV_SpawnWagon",
    "SV_SpawnPlayerDvCharacter", "SV_SpawnCarWithSockets", "SV_SpawnPlayerCarWithSockets", "GetEntityDye",
    "SetEntityDye", "GetCalcination", "GetDecalcination", "IncCalcination", "SetCalcinationParams",
    "GetCarDesignFromFile", "GetAllPlayersCar", "SV_SpellCast", "SpawnSpot_FindRandomPos", "FireBullets",
    "SV_CarMovement_StartPlay", "SV_CarMovement_IsPlaying", "SV_CarMovement_GetRecordTime",
    "SV_CarMovement_GetRecordDuration", "SV_CarMovement_GetRecordPlaySpeed", "SV_CarMovement_GetStartPosDir",
    "SV_CarMovement_GetEndPosDir", "SV_Cinematic_GetCarsEndPosDir", "SV_SetMapBound", "SV_ResetMapBoundToDefault",
    "SV_HudHighlightArea", "SV_HudClearHighlightAreas", "SV_HudSetTracking", "SV_HudClearTrackingList",
    "SV_CombatLog", "SV_LogMessage", "DS_GiveExplorationReward", "DS_TransferToNewInstance",
    "DS_GetAvailableAdventure", "DS_GetMemorableAdventure", "DS_GetRewardLimits", "DS_CompleteAdventure",
    "DS_AddAchievementProgress", "DS_IncExplorationStatistic", "DS_ExplorationAnalytics",
    "SV_OnExplorationEventComplete", "SV_QuestScriptEvent", "SV_StripeScriptEvent", "CL_WantAutomatization",
    "CL_GiveRewardForHangarRace", "SV_HudTaskShow", "SV_HudTaskClear", "SV_HudTaskUpdate", "SV_HudSetTitleLayout",
    "SV_HudSetMainTitle", "SV_HudUpdateMainTitle", "SV_HudSetSubTitle", "SV_HudUpdateSubTitle",
    "SV_HudSetArcadeLayout", "SV_HudSetWagonsLayout", "SV_HudSetMobaLayout", "SV_HudSetVipPlayer", "SV_HudSetLeader",
    "SV_HudSetLeaderIcons", "SV_HudSetStaticTeams", "HudShowCharacterMsg", "HudClearCharacterMsgQueue",
    "ShowTutorialControlWnd", "ShowUiHint", "CloseUiHint", "GetCurrentUiHint", "UiSetBrawlMode",
    "SV_HudShowBossProgress", "SV_HudUpdateBossProgress", "SV_HudHideBossProgress", "SV_HudShowUltimateProgress",
    "SV_HudUpdateUltimateProgress", "SV_HudHideUltimateProgress", "SV_HudShowCustomProgress",
    "SV_HudUpdateCustomProgress", "SV_HudHideCustomProgress", "SV_HudShowSurveillanceProgress",
    "SV_HudHideSurveillanceProgress", "SV_HudShowThreatAlert", "SV_HudShowTaskRestartTimer", "SV_HudSetGameHint",
    "SV_HudHideGameHint", "SV_HudSetGameplayDesc", "SV_HudSetItemCount", "SV_CustomHudMarkerSetAtPos",
    "SV_CustomHudMarkerSetAtEntity", "SV_CustomHudMarkerRemoveById", "SV_CustomHudMarkerRemoveByEntity",
    "SV_CustomHudMarkerRemoveAll", "ScreenFade", "GetAppliedAuras", "GetHoldAuras", "GetAppliedAuraBySpellName",
    "GetHoldAuraBySpellName", "SV_SetPerkStack", "SV_SetPerkValue", "GetGameplayFlagsForPlayer", "Game_GetGameMode",
    "CL_IsPlayerInQueue", "IsDeployedEntity", "GetHudTypeDefIco", "GetFactionLevelRequiredExperience",
    "GetAvatarDefUiIcon", "SV_SetAiControlForPlayer", "SV_SetPlayerControlledEntity", "SV_AddItemToPlayerInventory",
    "SV_RemoveItemFromPlayerInventory", "SV_ChangePlayerResources", "SV_GetPlayerInventory", "SV_GetPlayerResources",
    "GetCurrentGameModule"};
// Counts the names and not the rows, so it holds although kSecond is ten entries shorter. Giving
// one of the ten names its row leaves this number alone; adding a wholly new function raises it by
// one and needs both a name above and a row below. As with the first list, a missing comma between
// two names shows up here as 114.
static_assert(sizeof kSecondOrder / sizeof kSecondOrder[0] == 115);

// First table, in order.
const ScriptFunctionDesc kFirst[] = {
    {"AddGamepadRumble",
     "void AddGamepadRumble( float time, float decreasingTime, float leftEngine, float rightEngine, [float "
     "leftTrigger], [float rightTrigger], [int32_t channelId] --[[default 1]])",
     "Add rumble to gamepad", &GameScript::AddGamepadRumble},
    {"GetSpectatorTargetIdx", "uint32_t GetSpectatorTargetIdx()", "return spectate target racer idx",
     &GameScript::GetSpectatorTargetIdx},
    {"StartGame",
     "bool StartGame(table params --[[{ map='tower', gameplay='Assault', envSettingPreset=577994, festivals={'TANKS'}, "
     "\t\textra={...}, cameraDir=Vec3(0,0,0), cameraPos=Vec3(0,0,0), cameraUp=Vec3(0,0,0)}]] )",
     "Start game on specified level with specified gameplay and parameters. map - required parameter.",
     &GameScript::StartGame},
    {"ServerLuaRpcEx", "void ServerLuaRpcEx( int clientNum, string globalFuncName, any ... --[[funcParams if required]] )",
     "execute RPC on given client", &ScriptServerLuaRpc},
    {"ClientLuaRpcEx", "void ClientLuaRpcEx( string globalFuncName, any ... --[[funcParams if required]] )",
     "execute RPC on server", &ScriptNoOp},
    {"Game_IsServer", "bool Game_IsServer()", "return true if current level was launched as multiplayer host",
     &GameScript::Game_IsServer},
    {"Game_IsClient", "bool Game_IsClient()", "return true if current level was launched as multiplayer client",
     &GameScript::Game_IsClient},
    {"Game_IsObserverMode", "bool Game_IsObserverMode()",
     "return true if local client is observer or it is dedicated server", &GameScript::Game_IsObserverMode},
    {"Game_LocalClientNum", "int Game_LocalClientNum()",
     "return local client num (always == 0 for singleplayer or multiplayer host; always > 0 for mp client; -1 for no "
     "local client)",
     &GameScript::Game_LocalClientNum},
    {"GetLevelName", "string GetLevelName()", "Return current level name", &GameScript::GetLevelName},
    {"GetEnvSettingPreset", "uint GetEnvSettingPreset()", "Return current environment setting preset id.",
     &GameScript::GetEnvSettingPreset},
    {"GetFestivals", "table GetFestivals()", "Return current festivals.", &GameScript::GetFestivals},
    {"GetGameplayRandomSeed", "uint GetGameplayRandomSeed()", "Return gameplay random seed for client.",
     &GameScript::GetGameplayRandomSeed},
    {"GetFileNameUnified", "string GetFileNameUnified( string fileName )", "Unify file name",
     &GameScript::GetFileNameUnified},
    {"FileExists", "bool FileExists( string filePath )", "Detect if specified file ixists", &GameScript::FileExists},
    {"WriteStringToFile", "void WriteStringToFile( string filePath, string str)",
     "Open/create a file and write the string into it", &ScriptNoOp},
    {"ReadStringFromFile", "string ReadStringFromFile( string filePath )",
     "Open the file and read data from it into a string", &ScriptNoOp},
    {"GetAllPlayersInfo", "table GetAllPlayersInfo()", "Returns information about all active players",
     &GameScript::GetAllPlayersInfo},
    {"GetPlayerInfo", "table GetPlayerInfo( int playerIdx )",
     "Returns information about connected player with specified index", &GameScript::GetPlayerInfo},
    {"GetPlayersNum", "uint GetPlayersNum()",
     "Returns count of players in game with statuses: 'active', 'reserved' or 'left'.", &GameScript::GetPlayersNum},
    {"DrawDebugText", "void DrawDebugText( int size, float x, float y, string text)",
     "draw debug text on screen (x, y - screen coordinates), size = [0;2]", &ScriptNoOp},
    {"DrawDebugLine", "void DrawDebugLine( Vec3 point1, Vec3 point2, int color, [bool zBuffer], [float timeToDraw] )",
     "draw debug line in 3d", &ScriptNoOp},
    {"DrawDebugSphere",
     "void DrawDebugSphere( Vec3 center, float radius, int color, [bool nurb], [bool zBuffer], [float timeToDraw] )",
     "draw debug sphere in 3d", &ScriptNoOp},
    {"GetCanvasWidth", "float GetCanvasWidth()", "Return Canvas::GetWidth()", &GameScript::GetCanvasWidth},
    {"GetCanvasHeight", "float GetCanvasHeight()", "Return Canvas::Height()", &GameScript::GetCanvasHeight},
    {"IsRayIntersectEntity",
     "bool, float distance IsRayIntersectEntity( Vec3 start, Vec3 dir, float maxDist, EntityId entityId )",
     "return true if specified entity intersect Entity bounds and distance to intersection",
     &GameScript::IsRayIntersectEntity},
    {"TraceLine", "[BaseEntity*, Vec3 point, Vec3 normal] TraceLine(Vec3 start, Vec3 endPos, [bool onlyStatic] )",
     "do physic TraceLine", &GameScript::TraceLine},
    {"TraceMouse", "entity TraceMouse()", "Return trace result from camera to mouse pos", &ScriptNoOp},
    {"TraceEntityAabb", "bool, Vec3 intersectPoint, Vec3 camPos TraceEntityAabb( BaseEntity* entity )",
     "Return trace result from camera to entity aabb", &ScriptNoOp},
    {"GetCameraMouseDir", "Vec3 GetCameraMouseDir()", "return mouse direction from camera pos",
     &GameScript::GetCameraMouseDir},
    {"GetMouseCursorPos", "Vec2 GetMouseCursorPos()", "return mouse cursor position (in window space)",
     &GameScript::GetMouseCursorPos},
    {"IsCursorHidden", "bool IsCursorHidden()", "", &GameScript::IsCursorHidden},
    {"ProjectPointToScreen", "float x, float y, float z ProjectPointToScreen( Vec3 worldPoint )",
     "Project point from world space to screen.", &GameScript::ProjectPointToScreen},
    {"ProjectPointToScreenClamped",
     "float x, float y ProjectPointToScreenClamped( Vec3 worlsPos, Vec2 topLeft, Vec2 botRight )",
     "Project point to 2D screen and clamps position to the edges.", &GameScript::ProjectPointToScreenClamped},
    {"GetAppVersion", "string GetAppVersion()", "", &GameScript::GetAppVersion},
    {"GetAppBuildMark", "string GetAppBuildMark()", "", &GameScript::GetAppBuildMark},
    {"ParseXmlFile", "table ParseXmlFile( string filename )", "", &ScriptNoOp},
    {"ParseJsonFile", "table ParseJsonFile( string filename )", "", &ScriptNoOp},
    {"GetAllEntitiesByClass", "ScriptArray<BaseEntity*> GetAllEntitiesByClass( string className )",
     "return array of entities of specified class", &GameScript::GetAllEntitiesByClass},
    {"GetAllEntitiesByEntityDef", "ScriptArray<BaseEntity*> GetAllEntitiesByEntityDef(string def)",
     "return array of entities of specified EntityDef", &GameScript::GetAllEntitiesByEntityDef},
    {"GetAllEntitiesByPrefix", "ScriptArray<BaseEntity*> GetAllEntitiesByPrefix( string prefix, [string className] )",
     "return array of entities with name starting from prefix (and specified class)",
     &GameScript::GetAllEntitiesByPrefix},
    {"GetAllEntitiesByClassAndPrefix",
     "ScriptArray<EngineEntity*> GetAllEntitiesByClassAndPrefix( string class, string prefix )",
     "returns array of entities with specific type (only works for certain types) and with name starting from "
     "prefix.",
     &GameScript::GetAllEntitiesByClassAndPrefix},
    {"Profiler_Message", "void Profiler_Message(string message)", "sends message to profiler.", &ScriptTakeString},
    {"IsLastInputWasFromGamepad", "bool IsLastInputWasFromGamepad()", "Return true if last input was from gamepad",
     &GameScript::IsLastInputWasFromGamepad},
    {"LocalizeString", "string LocalizeString( string strId )", "return localized in current language",
     &ScriptTakeString},
    {"PlayAmbientSound", "void PlayAmbientSound( string objName )", "Start ambient sound by name",
     &GameScript::PlayAmbientSound},
    {"PlaySoundSpectatable", "void PlaySoundSpectatable( string soundName, Vec3 pos, BaseEntity* entity )",
     "Play spectatable sound for entity by sound name.", &GameScript::PlaySoundSpectatable},
    {"PlaySound3D", "void PlaySound3D( string soundName, Vec3 pos )", "Play 3d-sound by name", &GameScript::PlaySound3D},
    {"PlaySound2D", "void PlaySound2D( string soundName )", "Play 2d-sound by name", &GameScript::PlaySound2D},
    {"CreateAttachedBeam",
     "[BaseEntity*] CreateAttachedBeam(string beamDefName, Vec3 startPos, [BaseEntity* startEntity], [string "
     "startEntityBone], Vec3 endPos, [BaseEntity* endEntity], [string endEntityBone])",
     "Create beam effect in world position or attached to 2 entities with local offset on a specified bone (empty "
     "string - attach to rootBone).",
     &AttachedBeamEntity::CreateFromScript},
    {"EmitEffect", "void EmitEffect( string effect, Vec3 pos, Vec3 normal )", "Emit effect in world position.",
     &GameScript::EmitEffect},
    {"NavMesh_GetAvailableNavMeshes", "string NavMesh_GetAvailableNavMeshes()", "returns all available navmeshes",
     &GameScript::NavMesh_GetAvailableNavMeshes},
    {"NavMesh_FindPlaceForRespawn", "Vec3 NavMesh_FindPlaceForRespawn( Vec3 desiredPos )",
     "can return nil if NavMesh invalid", &GameScript::NavMesh_FindPlaceForRespawn},
    {"NavMesh_FindPlaceToDropCargo", "Vec3 NavMesh_FindPlaceToDropCargo( Vec3 desiredPos )",
     "can return nil if NavMesh invalid", &GameScript::NavMesh_FindPlaceToDropCargo},
    {"NavMesh_GetDistance", "float NavMesh_GetDistance( Vec3 from, Vec3 to )", "can return nil if NavMesh invalid",
     &GameScript::NavMesh_GetDistance},
    {"NavMesh_FindNearestPoint",
     "Vec3 NavMesh_FindNearestPoint(table params --[[{ Vec3 pos, Vec3 extents = Vec3(50, 1000, 50), table<string> "
     "includeArea, table<string> excludeArea }]])",
     "can return nil if NavMesh invalid", &GameScript::NavMesh_FindNearestPoint},
    {"NavMesh_FindTilesCentersOnArc",
     "table NavMesh_FindTilesCentersOnArc(table params --[[{ Vec3 pos, Vec3 dir, float radius, float angle}]], "
     "String navMeshType)",
     "Returns a table with an array of points on a given arc. Points is guaranteed to be in the area of \xe2\x80\x8b\xe2\x80\x8bpresence "
     "of navmesh.",
     &GameScript::NavMesh_FindTilesCentersOnArc},
    {"NavMesh3d_IsPosOnNavMesh", "bool NavMesh3d_IsPosOnNavMesh( Vec3 pos )", "Return true if point is on NavMesh3d.",
     &GameScript::NavMesh3d_IsPosOnNavMesh},
    {"NavMesh3d_FindNearestPoint", "Vec3 NavMesh3d_FindNearestPoint( Vec3 pos )", "can return nil if NavMesh3d invalid",
     &GameScript::NavMesh3d_FindNearestPoint},
    {"NavMesh3d_IsBuildRunning", "Vec3 NavMesh3d_IsBuildRunning()", "returns true if NavMesh3d build is running",
     &GameScript::NavMesh3d_IsBuildRunning},
    {"Scene_SetWindState", "void Scene_SetWindState(bool enable, [float force], [Vec3 direction])",
     "force in range [0.0-1.0]", &GameScript::Scene_SetWindState},
    {"FindEntity", "EngineEntity* FindEntity(EntityId)", "Find entity by id.", &GameScript::FindEntity},
    {"FindNetworkEntity", "EngineEntity* FindNetworkEntity(NetworkEntity)", "Find entity by network id.",
     &GameScript::FindNetworkEntity},
    {"FindEntityByName", "EngineEntity* FindEntityByName(entityName)", "Find entity by name.",
     &GameScript::FindEntityByName},
    {"SpawnEntity", "EngineEntity* SpawnEntity(defName, entityName)", "create new entity by EntityDef.",
     &GameScript::SpawnEntity},
    {"GenerateUniqueName", "string GenerateUniqueName(baseName)", "Generate unique entity name using partial one.",
     &GameScript::GenerateUniqueName},
};

// Second table, in order.
const ScriptFunctionDesc kSecond[] = {
    {"CL_GetPlayerCar", "Car* CL_GetPlayerCar( [playerIdx] )", "return car ptr of local player or of specified player",
     &GameScript::CL_GetPlayerCar},
    {"SV_SpawnPlayerCarDesign", "Car* SV_SpawnPlayerCarDesign( playerIdx, [designFileName], [pos], [dir], [scale] )",
     "Spawn Car for specified player (remove his previous car", &GameScript::SV_SpawnPlayerCarDesign},
    {"SV_SpawnCarDesign", "Car* SV_SpawnCarDesign( designFileName, name, [pos], [dir], [scale], [createPhys])",
     "spawn a non player's car from design file", &GameScript::SV_SpawnCarDesign},
    {"SV_SpawnMob", "Car* SV_SpawnMob( mobDefName, [pos], [dir], [relation], [scale], [createPhys])",
     "spawn a non player's car from MobDef description", &GameScript::SV_SpawnMob},
    {"SV_SpawnWagon", "Car* SV_SpawnWagon( parentCar, designFileName, [damageable], [createStaticPhysics] )",
     "Connect wagon to parentCar.", &GameScript::SV_SpawnWagon},
    {"SV_SpawnPlayerDvCharacter", "DvCharacter* SV_SpawnPlayerDvCharacter( playerIdx, defName, [pos], [dir], [scale] )",
     "Spawn DvCharacter for specified player (remove his previous entity", &GameScript::SV_SpawnPlayerDvCharacter},
    {"SV_SpawnCarWithSockets", "Car* SV_SpawnCarWithSockets( designTable, name, [pos], [dir], [scale], [createPhys])",
     "Spawn car with sockets", &GameScript::SV_SpawnCarWithSockets},
    {"SV_SpawnPlayerCarWithSockets",
     "Car* SV_SpawnPlayerCarWithSockets( playerIdx, [designTable], [pos], [dir], [scale] )",
     "Spawn Car with sockets for specified player (remove his previous car", &GameScript::SV_SpawnPlayerCarWithSockets},
    {"GetEntityDye", "string GetEntityDye( obj entity )", "Get dye def name.", &GameScript::GetEntityDye},
    {"SetEntityDye", "void SetEntityDye( obj entity, string dyeDef )", "Set dye def name.", &GameScript::SetEntityDye},
    {"GetCalcination", "float GetCalcination( obj entity )", "Get entity calcination", &GameScript::GetCalcination},
    {"GetDecalcination", "float GetDecalcination( obj entity )", "Get entity decalcination",
     &GameScript::GetDecalcination},
    {"IncCalcination", "void IncCalcination( table, float value )", "Inc entities calcination",
     &GameScript::IncCalcination},
    {"SetCalcinationParams", "void SetCalcinationParams( table, float default, float min, float max)",
     "Set entities calcination params", &GameScript::SetCalcinationParams},
    {"GetCarDesignFromFile", "table GetCarDesignFromFile( filename )", "get car design parsed from specified file",
     &GameScript::GetCarDesignFromFile},
    {"GetAllPlayersCar", "ScriptArray<Car*> GetAllPlayersCar()", "return array of all players car",
     &GameScript::GetAllPlayersCar},
    {"SV_SpellCast",
     "[SpellAuraEntity*] SV_SpellCast( string spellDefName, BaseEntity* inflictor, EntityId targetEntityId, Vec3 "
     "origin, [EntityId casterId] )",
     "", &GameScript::SV_SpellCast},
    {"SpawnSpot_FindRandomPos", "Vec3 SpawnSpot_FindRandomPos(SpawnSpot*, Car*)",
     "Return random position in spawn area for specified car.", &GameScript::SpawnSpot_FindRandomPos},
    {"FireBullets",
     "void FireBullets( string projectileDefName, BaseEntity* inflictor, Vec3 start, any targetIDs, bool "
     "ignoreOtherEntities )",
     "fire instant bullet", &GameScript::FireBullets},
    {"SV_CarMovement_StartPlay", "bool SV_CarMovement_StartPlay( obj entity, string recordName )",
     "Start playing record for entity (return false if record doesn't exist)", &GameScript::SV_CarMovement_StartPlay},
    {"SV_CarMovement_IsPlaying", "bool SV_CarMovement_IsPlaying( obj entity )",
     "Return true if entity is controlled by manager", &GameScript::SV_CarMovement_IsPlaying},
    {"SV_CarMovement_GetRecordTime", "float SV_CarMovement_GetRecordTime( obj entity )",
     "Return elapsed time for record that running with that entity.", &GameScript::SV_CarMovement_GetRecordTime},
    {"SV_CarMovement_GetRecordDuration", "float SV_CarMovement_GetRecordDuration( obj entity )",
     "Return duration for record that running with that entity.", &GameScript::SV_CarMovement_GetRecordDuration},
    {"SV_CarMovement_GetRecordPlaySpeed", "float SV_CarMovement_GetRecordPlaySpeed( obj entity )",
     "Return playSpeed for record that running with that entity.", &GameScript::SV_CarMovement_GetRecordPlaySpeed},
    {"SV_CarMovement_GetStartPosDir", "Vec3 SV_CarMovement_GetStartPosDir( string recordName )",
     "Return car position and direction at first frame.", &GameScript::SV_CarMovement_GetStartPosDir},
    {"SV_CarMovement_GetEndPosDir", "Vec3 SV_CarMovement_GetEndPosDir( string recordName )",
     "Return car position and direction at last frame.", &GameScript::SV_CarMovement_GetEndPosDir},
    {"SV_Cinematic_GetCarsEndPosDir", "table<string, table> SV_Cinematic_GetCarsEndPosDir( string cinematicName )",
     "Return array with tags, designs, poses and dirs for all cars at the end of cinematic. Returned table key is "
     "carTag and value is a table {pos, dir, design}",
     &GameScript::SV_Cinematic_GetCarsEndPosDir},
    {"SV_SetMapBound", "void SV_SetMapBound( obj Entity )", "Set mapBound and applicable minimap texture for clients.",
     &GameScript::SV_SetMapBound},
    {"SV_ResetMapBoundToDefault", "void SV_ResetMapBoundToDefault( void )",
     "Set mapBound and applicable minimap texture to defaults", &GameScript::SV_ResetMapBoundToDefault},
    {"SV_HudHighlightArea", "void SV_HudHighlightArea( playerIdx, areaName, [color] )",
     "Highlight area on HudMap for player.", &GameScript::SV_HudHighlightArea},
    {"SV_HudClearHighlightAreas", "void SV_HudClearHighlightAreas( playerIdx )",
     "Turn off highlight areas on HudMap for player.", &GameScript::SV_HudClearHighlightAreas},
    {"SV_HudSetTracking", "void SV_HudSetTracking( playerIdx, entity, [radius], [color] )",
     "Highlight area around entity on HudMap.", &GameScript::SV_HudSetTracking},
    {"SV_HudClearTrackingList", "void SV_HudClearTrackingList( playerIdx )",
     "Clear tracking entities list and turn off higlighting area around them.", &GameScript::SV_HudClearTrackingList},
    {"SV_CombatLog", "void SV_CombatLog( text )",
     "Report specified message to combatlog on server and client. Call on server.", &GameScript::SV_CombatLog},
    {"SV_LogMessage", "void SV_LogMessage( msg )", "Send message to clients' combat log.", &GameScript::SV_LogMessage},
    {"SV_OnExplorationEventComplete", "void SV_OnExplorationEventComplete( playerIdx )",
     "Increment exploration event quest progress.", &GameScript::SV_OnExplorationEventComplete},
    {"SV_QuestScriptEvent", "void SV_QuestScriptEvent( playerIdx, eventName, value )", "Increment quest progress.",
     &GameScript::SV_QuestScriptEvent},
    {"SV_StripeScriptEvent", "void SV_StripeScriptEvent( playerIdx, eventName [,value] )", "Increment stripe progress.",
     &GameScript::SV_StripeScriptEvent},
    {"CL_WantAutomatization", "void CL_WantAutomatization( strCheatName [,tParameters] )",
     "Send client request to use some cheat", &GameScript::CL_WantAutomatization},
    {"SV_HudTaskShow", "void SV_HudTaskShow( [dict], [playerIdx] )",
     "Add mission task description in hud window. dict fields:id,title,desc,ico,param1,param2,timer,user_cancel,type", &GameScript::SV_HudTaskShow},
    {"SV_HudTaskClear", "void SV_HudTaskClear( [taskId], [playerIdx] )",
     "Clear mission tasks in hud window", &GameScript::SV_HudTaskClear},
    {"SV_HudTaskUpdate", "void SV_HudTaskUpdate( [dict], [playerIdx] )",
     "Update mission task params. dict fields:id,param1,param2,timer", &GameScript::SV_HudTaskUpdate},
    {"SV_HudSetTitleLayout", "void SV_HudSetTitleLayout( [visible], [pveLayout], [playerIdx] )",
     "Set hud title visibility and layout type", &GameScript::SV_HudSetTitleLayout},
    {"SV_HudSetMainTitle", "void SV_HudSetMainTitle( [text], [param1], [param2], [playerIdx] )",
     "Set hud main title text", &GameScript::SV_HudSetMainTitle},
    {"SV_HudUpdateMainTitle", "void SV_HudUpdateMainTitle( [param1], [param2], [playerIdx] )",
     "Update hud main title text params", &GameScript::SV_HudUpdateMainTitle},
    {"SV_HudSetSubTitle", "void SV_HudSetSubTitle( [text], [playerIdx] )",
     "Set hud sub title text", &GameScript::SV_HudSetSubTitle},
    {"SV_HudUpdateSubTitle", "void SV_HudUpdateSubTitle( [param1], [param2], [playerIdx] )",
     "Update hud sub title text params", &GameScript::SV_HudUpdateSubTitle},
    {"SV_HudSetArcadeLayout", "void SV_HudSetArcadeLayout( [visible], [scoreTeam1], [scoreTeam2], [maxScore], [playerIdx])",
     "Show special widgets for ArcadeGameplay at top of screen", &GameScript::SV_HudSetArcadeLayout},
    {"SV_HudSetWagonsLayout", "void SV_HudSetWagonsLayout( [visible], [maxScore, score1, score2, controlPoints1, controlPoints2, dir1, dir2])",
     "Show special widgets for ArcadeGameplayWagons gameplay at top of screen", &GameScript::SV_HudSetWagonsLayout},
    {"SV_HudSetMobaLayout", "void SV_HudSetMobaLayout( [visible], [maxScore, score1, score2, controlPoints1, controlPoints2, towerVulnerable1, towerVulnerable2])",
     "Show special widgets for PvpMobaExMachina gameplay at top of screen", &GameScript::SV_HudSetMobaLayout},
    {"SV_HudSetVipPlayer", "void SV_HudSetVipPlayer( uint32_t playerIdx, [bool set] )",
     "Set player for special hud markers display", &GameScript::SV_HudSetVipPlayer},
    {"SV_HudSetLeader", "void SV_HudSetLeader( playerIdx, team )",
     "Set player to show special icons next to nickname. Team can be invalid, so it will be leader for all teams", &GameScript::SV_HudSetLeader},
    {"SV_HudSetLeaderIcons", "void SV_HudSetLeaderIcons( fullIcoName, halfIcoName )",
     "Icons to show next to leader's nickname", &GameScript::SV_HudSetLeaderIcons},
    {"SV_HudSetStaticTeams", "void SV_HudSetStaticTeams([team1], [team2])",
     "Set team relationship groups for static coloring in hud", &GameScript::SV_HudSetStaticTeams},
    {"HudShowCharacterMsg", "void HudShowCharacterMsg( dict )",
     "Show special character msg in hud.dict fields:text,title,ico,sound,time,color,playerIdx,username,force,voiceSentence", &GameScript::HudShowCharacterMsg},
    {"HudClearCharacterMsgQueue", "void HudClearCharacterMsgQueue()",
     "Clear character msg queue.", &GameScript::HudClearCharacterMsgQueue},
    {"ShowTutorialControlWnd", "void ShowTutorialControlWnd()",
     "Show tutorial control wnd", &GameScript::ShowTutorialControlWnd},
    {"ShowUiHint", "void ShowUiHint( string hintName )",
     "Show UI hint with name", &GameScript::ShowUiHint},
    {"CloseUiHint", "void CloseUiHint( string hintName )",
     "Close UI hint with name", &GameScript::CloseUiHint},
    {"GetCurrentUiHint", "string GetCurrentUiHint()",
     "Return current hint on screen", &GameScript::GetCurrentUiHint},
    {"UiSetBrawlMode", "void UiSetBrawlMode( bool brawlMode )",
     "Set hud window in brawl mode", &GameScript::UiSetBrawlMode},
    {"SV_HudShowBossProgress", "void SV_HudShowBossProgress( [dict], [playerIdx] )",
     "Show boss progress element in hud. dict fields:title,0<=value<=1,ico.", &GameScript::SV_HudShowBossProgress},
    {"SV_HudUpdateBossProgress", "void SV_HudUpdateBossProgress( [value], [playerIdx] )",
     "Update boss progress element in hud, 0<=value<=1", &GameScript::SV_HudUpdateBossProgress},
    {"SV_HudHideBossProgress", "void SV_HudHideBossProgress( [playerIdx] )",
     "Hide boss progress element in hud", &GameScript::SV_HudHideBossProgress},
    {"SV_HudShowUltimateProgress", "void SV_HudShowUltimateProgress( [dict], [playerIdx] )",
     "Show ultimate progress element in hud. dict fields:0<=value<=1, active=true|false.", &GameScript::SV_HudShowUltimateProgress},
    {"SV_HudUpdateUltimateProgress", "void SV_HudUpdateUltimateProgress( [dict], [playerIdx] )",
     "Update ultimate progress element in hud. dict fields:0<=value<=1, active=true|false", &GameScript::SV_HudUpdateUltimateProgress},
    {"SV_HudHideUltimateProgress", "void SV_HudHideUltimateProgress( [showAcitve], [playerIdx] )",
     "Hide ultimate progress element in hud. Param 'showActive' starts active animation before hiding.", &GameScript::SV_HudHideUltimateProgress},
    {"SV_HudShowCustomProgress", "void SV_HudShowCustomProgress( [dict], [playerIdx] )",
     "Show custom progress element in hud. dict fields:title(string),ico(string),template(string),positionId(int),percents(boolean),min(int),max(int),value(int)", &GameScript::SV_HudShowCustomProgress},
    {"SV_HudUpdateCustomProgress", "void SV_HudUpdateCustomProgress( [dict], [playerIdx] )",
     "Update custom progress element in hud. dict fields:value(int) (or without dict, just value)", &GameScript::SV_HudUpdateCustomProgress},
    {"SV_HudHideCustomProgress", "void SV_HudHideCustomProgress( [playerIdx] )",
     "Hide custom progress element in hud.", &GameScript::SV_HudHideCustomProgress},
    {"SV_HudShowSurveillanceProgress", "void SV_HudShowSurveillanceProgress( [value], [playerIdx] )",
     "Show surveillance progress element in hud. 0<=value<=1.", &GameScript::SV_HudShowSurveillanceProgress},
    {"SV_HudHideSurveillanceProgress", "void SV_HudHideSurveillanceProgress( [playerIdx] )",
     "Hide surveillance progress element in hud", &GameScript::SV_HudHideSurveillanceProgress},
    {"SV_HudShowThreatAlert", "void SV_HudShowThreatAlert( [vec3 list], [playerIdx] )",
     "Show threat alert for enemy positions", &GameScript::SV_HudShowThreatAlert},
    {"SV_HudShowTaskRestartTimer", "void SV_HudShowTaskRestartTimer( [time], [playerIdx] )",
     "Show mission restart timer.", &GameScript::SV_HudShowTaskRestartTimer},
    {"SV_HudSetGameHint", "void SV_HudSetGameHint( [dict], [playerIdx] )",
     "Show hint message in hud. dict fields:text,ico,param1,param2,highPriority(true/false)", &GameScript::SV_HudSetGameHint},
    {"SV_HudHideGameHint", "void SV_HudHideGameHint( [playerIdx] )",
     "Hide hint message in hud.", &GameScript::SV_HudHideGameHint},
    {"SV_HudSetGameplayDesc", "void SV_HudSetGameplayDesc( [dict], [playerIdx] )",
     "Set gameplay description for briefing/map. dict fields:title,desc", &GameScript::SV_HudSetGameplayDesc},
    {"SV_HudSetItemCount", "void SV_HudSetItemCount( [count], [playerIdx] )",
     "Set item count in hud.", &GameScript::SV_HudSetItemCount},
    {"SV_CustomHudMarkerSetAtPos", "uint SV_CustomHudMarkerSetAtPos(pos, markerDefName, team, [wantNotification])",
     "Set hud marker at pos (team=-1 - all teams); returns marker id", &GameScript::SV_CustomHudMarkerSetAtPos},
    {"SV_CustomHudMarkerSetAtEntity", "uint SV_CustomHudMarkerSetAtEntity(entityId, markerDefName, team, [wantNotification])",
     "Set hud marker at entity (team=-1 - all teams); returns marker id", &GameScript::SV_CustomHudMarkerSetAtEntity},
    {"SV_CustomHudMarkerRemoveById", "void SV_CustomHudMarkerRemoveById(markerId, team)",
     "Remove hud marker with specified marker id (team=-1 - all teams)", &GameScript::SV_CustomHudMarkerRemoveById},
    {"SV_CustomHudMarkerRemoveByEntity", "void SV_CustomHudMarkerRemoveByEntity(entityId, team)",
     "Remove hud marker from entity (team=-1 - all teams)", &GameScript::SV_CustomHudMarkerRemoveByEntity},
    {"SV_CustomHudMarkerRemoveAll", "void SV_CustomHudMarkerRemoveAll(team)",
     "Remove all hud markers for team (team=-1 - all teams)", &GameScript::SV_CustomHudMarkerRemoveAll},
    {"ScreenFade", "int ScreenFade( table params )", "Temp screen fade in for player", &GameScript::ScreenFade},
    {"GetAppliedAuras", "ScriptArray<SpellAuraEntity*> GetAppliedAuras(BaseEntity* entity)",
     "Get auras applied to the object.", &GameScript::GetAppliedAuras},
    {"GetHoldAuras", "ScriptArray<SpellAuraEntity*> GetHoldAuras(BaseEntity* entity)", "Get auras held by the object.",
     &GameScript::GetHoldAuras},
    {"GetAppliedAuraBySpellName",
     "[SpellAuraEntity*] GetAppliedAuraBySpellName(BaseEntity* entity, string spellName)",
     "Search for an aura applied to the object by spell name.", &GameScript::GetAppliedAuraBySpellName},
    {"GetHoldAuraBySpellName", "[SpellAuraEntity*] GetHoldAuraBySpellName(BaseEntity* entity, string spellName)",
     "Search for an aura held by the object by spell name.", &GameScript::GetHoldAuraBySpellName},
    {"SV_SetPerkStack", "void SV_SetPerkStack(BaseEntity* entity, int32_t stack)", "Set perk stack.",
     &GameScript::SV_SetPerkStack},
    {"SV_SetPerkValue", "void SV_SetPerkValue(BaseEntity* entity, float value)", "Set perk value.",
     &GameScript::SV_SetPerkValue},
    {"GetGameplayFlagsForPlayer", "table GetGameplayFlagsForPlayer(playerIdx)",
     "Return gameplay flags, that player has acquired from battle passes.", &GameScript::GetGameplayFlagsForPlayer},
    {"Game_GetGameMode", "string Game_GetGameMode()", "Return game mode of current level", &GameScript::Game_GetGameMode},
    {"CL_IsPlayerInQueue", "bool CL_IsPlayerInQueue", "Returns true if player is in queue; otherwise, false.",
     &GameScript::CL_IsPlayerInQueue},
    {"IsDeployedEntity", "bool IsDeployedEntity(entity*)", "Returns true if entity was deployed by other car.",
     &GameScript::IsDeployedEntity},
    {"GetHudTypeDefIco", "string GetHudTypeDefIco(string defName)", "Returns HudTypeDef[defName].hud_ico.",
     &GameScript::GetHudTypeDefIco},
    {"GetFactionLevelRequiredExperience", "int GetFactionLevelRequiredExperience(string factionName, int level)",
     "Returns required experience for specified faction's level.", &GameScript::GetFactionLevelRequiredExperience},
    {"GetAvatarDefUiIcon", "string GetAvatarDefUiIcon(string defName)", "Returns ui_icon by AvatarDef name.",
     &GameScript::GetAvatarDefUiIcon},
    {"SV_SetAiControlForPlayer", "void SV_SetAiControlForPlayer(uint32_t playerIdx, bool set)",
     "Set ai control for player entity.", &GameScript::SV_SetAiControlForPlayer},
    {"SV_SetPlayerControlledEntity", "void SV_SetPlayerControlledEntity(uint32_t playerIdx, BaseEntity* obj)",
     "Set controlled entity for player.", &GameScript::SV_SetPlayerControlledEntity},
    {"SV_AddItemToPlayerInventory", "bool SV_AddItemToPlayerInventory(uint32_t playerIdx, string defName)",
     "Add item to player entity inventory.", &GameScript::SV_AddItemToPlayerInventory},
    {"SV_RemoveItemFromPlayerInventory", "bool SV_RemoveItemFromPlayerInventory(uint32_t playerIdx, string defName)",
     "Remove item from player entity inventory.", &GameScript::SV_RemoveItemFromPlayerInventory},
    {"SV_ChangePlayerResources",
     "bool SV_ChangePlayerResources(uint32_t playerIdx, Resource::Type resource, int64_t delta)",
     "Change resources stored in player entity inventory.", &GameScript::SV_ChangePlayerResources},
    {"SV_GetPlayerInventory", "table SV_GetPlayerInventory(uint32_t playerIdx)",
     "Return player's gameplay inventory as table with a list def names.", &GameScript::SV_GetPlayerInventory},
    {"SV_GetPlayerResources", "table SV_GetPlayerResources(uint32_t playerIdx)",
     "Return player's gameplay resources as table.", &GameScript::SV_GetPlayerResources},
    {"GetCurrentGameModule", "string GetCurrentGameModule()", "Get current game module.",
     &GameScript::GetCurrentGameModule},
};

// Built for what its constructor does: no other code in this file refers to the object. It takes
// the address and length of the table, which live as long as the program, so the pointer cannot go
// stale. The length is worked out from the array, so a new row in kFirst is picked up without
// touching this line. Being a namespace-scope object, it is initialised in no fixed order relative
// to such objects in other source files, so their constructors must not count on the first table
// being linked already.
ScriptFunctionLink s_firstLink(kFirst, sizeof kFirst / sizeof kFirst[0]);
// Within one source file, objects like these are initialised from top to bottom, so the second
// table is always linked after the first. Swapping the two lines would swap that order. Both
// tables are defined above the links for the same reason: their rows are ready by the time a link
// is given the pointer.
ScriptFunctionLink s_secondLink(kSecond, sizeof kSecond / sizeof kSecond[0]);
}  // namespace

namespace GameScript {
// The guard for callbacks that may act only where the battle is run. True means the caller must
// stop, which reads the opposite way round from an "is allowed" test. RecordScriptText shows the
// intended use: it checks its arguments first, then calls this, and on true returns 0, so the
// script carries on with no result and no error. In that order a call with bad arguments is still
// reported as a script error on a client too. The caller passes its own script name, since this
// function cannot tell who called it.
bool ForbiddenOnClient(const char* function) {
  // The usual way out: nothing is logged and the caller goes on. The test is for being a client
  // and not for being a server, so a game that is neither passes as well.
  if (!GameLogic::IsClient()) return false;
  // Logged on each refused call, with no limit, so a script that calls a server function every
  // frame on a client fills the log at that rate. The name goes to a %s, so it has to be a real
  // zero-terminated string and not null. SV_CombatLog and SV_LogMessage share one helper and pass
  // different names, which is how this line tells them apart.
  CORE_LOG(LOG_ERROR, "%s: forbidden on clients", function);
  // Nothing is thrown or raised here. Refusing the work is left entirely to the caller, and a
  // callback that ignores this result would log the error and then act on the client all the same.
  return true;
}
}  // namespace GameScript

namespace GameScriptFunctions {
// Gives read access to the same rows that the first link object was built from, not to a copy. The
// count is written without a test, so the caller must pass a valid pointer even when it does not
// need the number. It is a count of rows and not of bytes: the size of the whole array divided by
// the size of one row, 66 at present.
const ScriptFunctionDesc* FirstTable(u32* count) {
  *count = sizeof kFirst / sizeof kFirst[0];
  // The array turns into a plain pointer here and its length is lost, which is why the count
  // travels separately. There is no empty row at the end to stop at, so a loop has to run from 0
  // to count - 1. The storage is static: callers may keep the pointer but must not free it.
  return kFirst;
}
// Follows the same contract as FirstTable, but its count, 105 now, is not the one SecondTableOrder
// gives. A caller that needs both must keep two separate counts: using the 115 of the order list
// as the bound for these rows would read ten entries past the end.
const ScriptFunctionDesc* SecondTable(u32* count) {
  *count = sizeof kSecond / sizeof kSecond[0];
  // The rows are const, so callers can read the names, texts and callbacks but cannot exchange a
  // callback at run time. To change what a script name does, edit its row in kSecond.
  return kSecond;
}
// The list holds bare names, so a caller that wants the callback for an entry has to look the name
// up among the rows of FirstTable. The count has to be a valid pointer here too, and is the 66
// that the static_assert next to the list pins down.
const char* const* FirstTableOrder(u32* count) {
  *count = sizeof kFirstOrder / sizeof kFirstOrder[0];
  // Both levels are const: neither the text of a name nor its place in the list can be changed
  // through this pointer. The names are string literals, so a caller may hold on to single entries
  // as well as to the list without copying them.
  return kFirstOrder;
}
// A caller looking up these names in SecondTable must be ready to find no row for some of them.
// DS_CompleteAdventure, for example, is in this list but not in the table, so a search that
// assumes a hit would run off the end of the rows.
const char* const* SecondTableOrder(u32* count) {
  *count = sizeof kSecondOrder / sizeof kSecondOrder[0];
  // Valid for indices 0 to 114, from CL_GetPlayerCar to GetCurrentGameModule. The last name shows
  // the offset once more: it is at 114 here and at 104 in the table, so the index found in this
  // list must not be used on the rows.
  return kSecondOrder;
}
}  // namespace GameScriptFunctions
