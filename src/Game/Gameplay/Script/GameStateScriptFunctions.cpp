// The script functions that tell a level's scripts in which role the level runs, who plays and with
// which settings it was started, the game mode and module, and two file helpers; and the server's
// setters of a player's control. Apart from the setters (server only) each answers from the state of
// the process that runs it; those without arguments ignore any.
#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Config/AppVersion.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Objectives/GameModeNames.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/UI/GameUi.h"
#include "GameShared/ServerObject/SOGameModule.h"

namespace {
// A motor strength for the rumble queue: into [0, 1], NaN as 0 (the queue refuses anything outside).
f32 ScriptRumbleStrength(f32 v) {
  if (!(v > 0.0f)) return 0.0f;
  return v < 1.0f ? v : 1.0f;
}
}  // namespace

namespace GameScript {

// The source value the scripts' rumbles carry (the normal and the cinematic playback channels).
constexpr u32 kScriptRumbleChannels = 3;

i32 AddGamepadRumble(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(4, &status)) return status;
  for (i32 i = 0; i < 4; ++i)
    if (!a.CheckArg(i, ScriptValueType::Number, &status)) return status;
  for (i32 i = 4; i < 7; ++i)
    if (!a.CheckOptionalArg(i, ScriptValueType::Number, &status)) return status;
  GamepadRumble::Record record;
  record.time = a.GetFloat(0);
  record.decreasingTime = a.GetFloat(1);
  record.leftEngine = ScriptRumbleStrength(a.GetFloat(2));
  record.rightEngine = ScriptRumbleStrength(a.GetFloat(3));
  record.leftTrigger = a.Has(4) ? ScriptRumbleStrength(a.GetFloat(4)) : 0.0f;
  record.rightTrigger = a.Has(5) ? ScriptRumbleStrength(a.GetFloat(5)) : 0.0f;
  const i64 channel = a.Has(6) ? a.GetInt(6) : 1;
  // A channel beyond 32 bits cannot name one of the queue's merge ids: it saturates.
  const i32 mergeId = channel > INT32_MAX ? INT32_MAX : channel < INT32_MIN ? INT32_MIN : static_cast<i32>(channel);
  if (GamepadRumble* rumble = GamepadRumble::Get()) rumble->Add(record, kScriptRumbleChannels, mergeId, false);
  return 0;
}

i32 GetAppVersion(ScriptArgs& a) {
  a.PushString(AppVersion::Text());
  return 0;
}

i32 GetAppBuildMark(ScriptArgs& a) {
  a.PushString(AppVersion::BuildMark());
  return 0;
}


i32 Game_IsServer(ScriptArgs& a) {
  a.PushBool(GameLogic::IsHost());
  return 0;
}

i32 Game_IsClient(ScriptArgs& a) {
  a.PushBool(GameLogic::IsClient());
  return 0;
}

// No local client slot (a dedicated server), or a local slot without a player.
i32 Game_IsObserverMode(ScriptArgs& a) {
  const i32 slot = GameLogic::LocalPlayerSlot();
  a.PushBool(slot < 0 || slot >= static_cast<i32>(PlayerTable::kSlots) || PlayerTable::IsEmpty(static_cast<u32>(slot)));
  return 0;
}

i32 Game_LocalClientNum(ScriptArgs& a) {
  const u32 slot = static_cast<u32>(GameLogic::LocalPlayerSlot());
  a.PushInt(slot < PlayerTable::kSlots ? static_cast<i64>(slot) : -1);
  return 0;
}

i32 GetLevelName(ScriptArgs& a) {
  a.PushString(GameLogic::LevelName());
  return 0;
}

// Both unsigned: a preset of -1 (the level's own) reads as 4294967295.
i32 GetEnvSettingPreset(ScriptArgs& a) {
  a.PushInt(static_cast<u32>(GameLogic::CurrentRequest().envSettingPreset));
  return 0;
}

i32 GetGameplayRandomSeed(ScriptArgs& a) {
  a.PushInt(GameLogic::CurrentRequest().gameplayRandomSeed);
  return 0;
}

// The names of the level's festivals in the order its start put them; an empty table for none.
i32 GetFestivals(ScriptArgs& a) {
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  int n = 0;
  for (u32 festival : GameLogic::CurrentRequest().festivals) {
    const char* name = FestivalName(festival);
    if (!name || !name[0]) continue;  // a value outside the table has no name
    lua_pushstring(L, name);
    lua_rawseti(L, -2, ++n);
  }
  return 0;
}

// Backslashes become forward slashes; a name past 260 characters is cut.
i32 GetFileNameUnified(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  FilePath path(a.GetString(0));
  char* text = path.Data();
  for (u32 i = 0; i < path.Length(); ++i)
    if (text[i] == '\\') text[i] = '/';
  a.PushString(path.View());
  return 0;
}

i32 FileExists(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  lua_State* L = a.L;
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  a.PushBool(FileSystem::Exists(StringView(text, static_cast<u32>(length))));
  return 0;
}

// Reserved, in game and left all count.
i32 GetPlayersNum(ScriptArgs& a) {
  u32 n = 0;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) n += PlayerTable::IsEmpty(slot) ? 0 : 1;
  a.PushInt(n);
  return 0;
}

}  // namespace GameScript

// ==== game mode, module, queue, player flags and control ====

namespace {

// The player setters act on the server for slots 0..31 only; anything else is refused with an ERROR
// (the player control treats it as a broken invariant).
bool RefusedPlayerSetter(const char* function, i64 slot) {
  if (GameScript::ForbiddenOnClient(function)) return true;
  if (slot >= 0 && slot < static_cast<i64>(PlayerTable::kSlots)) return false;
  CORE_LOG(LOG_ERROR, "%s: invalid player idx %lld", function, static_cast<long long>(slot));
  return true;
}
}  // namespace

namespace GameScript {

const char* GameModeName(u32 mode) { return mode < kGameModeCount ? kGameModeNames[mode] : ""; }

i32 Game_GetGameMode(ScriptArgs& a) {
  const GameplayRules* rules = CurrentGameplayRules();
  a.PushString(GameModeName(rules ? rules->GameMode() : 0));
  return 0;
}

i32 CL_IsPlayerInQueue(ScriptArgs& a) {
  const GameUi* ui = GameUi::Get();
  a.PushBool(ui && ui->IsPlayerInQueue());
  return 0;
}

// Nil for a module without a name.
i32 GetCurrentGameModule(ScriptArgs& a) {
  const GameUi* ui = GameUi::Get();
  a.PushString(EGameModuleInfo().NameOf(ui ? ui->CurrentGameModule() : 0));
  return 0;
}

// The index is read as unsigned: a negative one is out of range too.
i32 GetGameplayFlagsForPlayer(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  // Compared before it narrows: 4294967296 + 1 is no player 1.
  const i64 index = a.GetInt(0);
  if (index < 0 || index >= static_cast<i64>(PlayerTable::kSlots)) {
    CORE_LOG(LOG_ERROR, "GetGameplayFlagsForPlayer: playerIdx out of range: %lld", static_cast<long long>(index));
    return -1;  // no message: the binding raises the last argument
  }
  const u32 slot = static_cast<u32>(index);
  lua_State* L = a.L;
  const std::vector<String>& flags = PlayerTable::At(slot).flags;
  lua_createtable(L, static_cast<int>(flags.size()), 0);
  for (size_t i = 0; i < flags.size(); ++i) {
    a.PushString(flags[i].View());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 0;
}

i32 SV_SetAiControlForPlayer(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::Boolean, &status))
    return status;
  const i64 slot = a.GetInt(0);
  const bool set = a.GetBool(1);
  if (RefusedPlayerSetter("SV_SetAiControlForPlayer", slot)) return 0;
  if (PlayerControl::IsAiControlled(static_cast<u32>(slot)) != set)
    PlayerControl::SV_SetAiControlForPlayer(static_cast<u32>(slot), set);
  return 0;
}

// An object that is not a `BaseEntity`, or one already destroyed, leaves the player without one.
i32 SV_SetPlayerControlledEntity(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Number, &status) ||
      !a.CheckArg(1, ScriptValueType::Object, &status))
    return status;
  const i64 slot = a.GetInt(0);
  auto* entity = static_cast<EngineEntity*>(a.TryGetObject(1, BaseEntity::s_class));
  if (RefusedPlayerSetter("SV_SetPlayerControlledEntity", slot)) return 0;
  PlayerControl::SV_SetPlayerControlledEntity(static_cast<u32>(slot), entity);
  return 0;
}

}  // namespace GameScript

// ==== player records, spectating, input ====

namespace {
constexpr u32 kFirstGamepadKind = 2;
constexpr u32 kLastGamepadKind = 6;

void PushU64Field(lua_State* L, const char* key, u64 v) {
  ScriptValueAccess::PushU64(L, v);
  lua_setfield(L, -2, key);
}

// The slot's table: status, names, team, ids, the current entity's id (-1 for none).
void PushPlayerTable(lua_State* L, u32 slot) {
  const PlayerTable::Record& r = PlayerTable::At(slot);
  lua_createtable(L, 0, 11);
  lua_pushnumber(L, slot);
  lua_setfield(L, -2, "playerId");
  lua_pushnumber(L, r.state);
  lua_setfield(L, -2, "status");
  if (r.name.Length() > 0) {
    lua_pushlstring(L, r.name.c_str(), r.name.Length());
    lua_setfield(L, -2, "nickName");
  }
  lua_pushboolean(L, r.bot);
  lua_setfield(L, -2, "isBot");
  lua_pushnumber(L, r.relationshipGroup);
  lua_setfield(L, -2, "team");
  PushU64Field(L, "uid", r.uid);
  PushU64Field(L, "partyId", r.partyId);
  PushU64Field(L, "clanId", r.clanId);
  const EngineEntity* entity = PlayerControl::GetPlayerEntity(slot);
  lua_pushnumber(L, entity ? static_cast<lua_Number>(entity->Handle()) : -1.0);
  lua_setfield(L, -2, "entityId");
  lua_pushlstring(L, r.avatar.c_str(), r.avatar.View().len);
  lua_setfield(L, -2, "avatar");
  lua_pushnumber(L, r.userLevel);
  lua_setfield(L, -2, "userLevel");
}
}  // namespace

namespace GameScript {

// Nil, not an empty table, when no slot is taken.
i32 GetAllPlayersInfo(ScriptArgs& a) {
  lua_State* L = a.L;
  int n = 0;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    if (PlayerTable::IsEmpty(slot)) continue;
    if (n == 0) lua_createtable(L, 0, 0);
    PushPlayerTable(L, slot);
    lua_rawseti(L, -2, ++n);
  }
  return 0;
}

// Any status: a free slot gives its empty fields.
i32 GetPlayerInfo(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Number, &status)) return status;
  const i64 slot = a.GetInt(0);
  if (slot < 0 || slot >= static_cast<i64>(PlayerTable::kSlots)) {
    CORE_LOG(LOG_ERROR, "GetPlayerInfo(): invalid player idx: %d", static_cast<int>(slot < INT32_MIN ? INT32_MIN : (slot > INT32_MAX ? INT32_MAX : slot)));
    return 0;
  }
  PushPlayerTable(a.L, static_cast<u32>(slot));
  return 0;
}

i32 GetSpectatorTargetIdx(ScriptArgs& a) {
  a.PushInt(GameLogic::GetViewedPlayerSlot());
  return 0;
}

i32 IsLastInputWasFromGamepad(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  const GameUi* ui = GameUi::Get();
  const u32 kind = ui ? ui->InputDeviceKind() : 0;
  a.PushBool(kind >= kFirstGamepadKind && kind <= kLastGamepadKind);
  return 0;
}

}  // namespace GameScript
