// The script rules' questions to the mission script, the per-player value columns and the replicated
// script state. Every query falls back to a neutral answer when the script has no answer; a script
// number that is not finite or does not fit is no answer (the failure line).
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/GameplayHooks.h"

namespace kep_script_queries {
// The number on the stack top truncated toward zero into [lo, hi]: numbers and numeric strings.
bool TopInteger(lua_State* L, f64 lo, f64 hi, f64* out) {
  if (!lua_isnumber(L, -1)) return false;
  const f64 v = std::trunc(static_cast<f64>(lua_tonumber(L, -1)));
  if (!std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The mission's answer as a 32-bit integer; 0 with `failure` logged when the function exists but
// fails or answers something else, 0 quietly when it is missing.
i32 IntegerAnswer(GameplayRules_KepScript& rules, const char* function, i32 argument, const char* failure) {
  const ScriptTable& mission = rules.GetMissionTable();
  if (mission.GetFieldType(function) != ScriptValueType::Function) return 0;
  if (rules.CallMissionForResult(function, {argument})) {
    lua_State* L = mission.State();
    f64 v = 0.0;
    const bool ok = TopInteger(L, -2147483648.0, 2147483647.0, &v);
    lua_pop(L, 1);
    if (ok) return static_cast<i32>(v);
  }
  CORE_LOG(LOG_ERROR, failure, argument);
  return 0;
}

// A number field of the table at its full precision (a time of 0.7 s is 7 tenths, a value past 2^24
// stays exact); false for a missing field or one that is no number.
bool NumberField(const ScriptTable& table, const char* key, f64* out) {
  lua_State* L = table.State();
  if (!L || !table.IsTable()) return false;
  table.Push(L);
  lua_getfield(L, -1, key);
  const bool isNumber = lua_type(L, -1) == LUA_TNUMBER;
  if (isNumber) *out = static_cast<f64>(lua_tonumber(L, -1));
  lua_pop(L, 2);
  return isNumber;
}

// The mission's table answer of `function`, converted; false when there is none.
bool TableAnswer(GameplayRules_KepScript& rules, const char* function, Dict& out, bool* converted) {
  if (!rules.CallMissionForResult(function)) return false;
  lua_State* L = rules.GetMissionTable().State();
  const bool isTable = lua_type(L, -1) == LUA_TTABLE;
  if (isTable) {
    const ScriptTable table = ScriptTable::FromStack(L, -1);
    *converted = table.ToDict(out);
  }
  lua_pop(L, 1);
  return isTable;
}
}  // namespace kep_script_queries

using namespace kep_script_queries;

// ---- [queries] ----

void GameplayRules_KepScript::GetIngameStats(Dict& out) const {
  out.Clear();
  bool converted = false;
  auto& self = const_cast<GameplayRules_KepScript&>(*this);  // a script call changes no rules state
  if (TableAnswer(self, "GetIngameStats", out, &converted) && !converted)
    CORE_LOG(LOG_ERROR, "GameplayRules::GetIngameStats() failed.");
}

void GameplayRules_KepScript::GetIngameEvents(Dict& out) {
  out.Clear();
  GameplayRules_Kep::GetIngameEvents(out);
  Dict mission;
  bool converted = false;
  if (TableAnswer(*this, "GetIngameEvents", mission, &converted) && converted)
    out.GetOrAddDict("MissionScript").Assign(mission);
}

u32 GameplayRules_KepScript::GetValueForNewYearLeaderboard(i32 player, bool* isPlainValue) {
  if (!CallMissionForResult("GetNewYearLeaderboardValue", {player})) return 0;
  lua_State* L = m_mission.State();
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    return 0;
  }
  const ScriptTable answer = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  u32 result = 0;
  bool ok = false;
  f64 value = 0.0;
  i32 wave = 0;
  f64 time = 0.0;
  if (NumberField(answer, "value", &value)) {
    if (std::isfinite(value) && value >= 0.0 && value <= 4294967295.0) {
      result = static_cast<u32>(value);
      ok = true;
      if (isPlainValue) *isPlainValue = true;
    }
  } else if (answer.GetInt("wave", wave) && NumberField(answer, "time", &time)) {
    // Tenths of a second; a time that is no finite number counts as out of range.
    const f64 tenths = std::isfinite(time) ? std::trunc(time * 10.0) : -1.0;
    if (wave < 0 || wave > 99) {
      CORE_LOG(LOG_ERROR, "Leaderboard_PackNYScore: Wave '%d' is out of range(0-99)!", wave);
    } else if (!(tenths >= 0.0 && tenths <= 99999.0)) {
      const i32 shown = tenths >= -2147483648.0 && tenths <= 2147483647.0 ? static_cast<i32>(tenths) : -1;
      CORE_LOG(LOG_ERROR, "Leaderboard_PackNYScore: resultDeciSeconds '%d' is out of range(0-99999)!", shown);
    } else {
      result = static_cast<u32>(wave) * 100000u + static_cast<u32>(tenths);
      ok = true;
    }
  }
  if (!ok) CORE_LOG(LOG_ERROR, "GameplayRules::GetValueForNewYearLeaderboard() failed.");
  return ok ? result : 0;
}

i32 GameplayRules_KepScript::GetTeamScore(i32 team) {
  if (gameplayType == Rules::MODE_TEAM_PVP && m_mission.GetFieldType("GetTeamScore") == ScriptValueType::Function) {
    if (CallMissionForResult("GetTeamScore", {team})) {
      f64 v = 0.0;
      const bool ok = TopInteger(m_mission.State(), -2147483648.0, 2147483647.0, &v);
      lua_pop(m_mission.State(), 1);
      if (ok) return static_cast<i32>(v);
    }
    CORE_LOG(LOG_ERROR, "GameplayRules::GetTeamScore(%d) failed.", team);
  }
  // The battle's own count; TeamPvp keeps none.
  if (gameplayType == Rules::MODE_TEAM_PVP || team < 0 || team >= static_cast<i32>(kTeams)) return 0;
  return teamScore[team];
}

i32 GameplayRules_KepScript::GetPlayerScore(i32 player) {
  if (gameplayType != Rules::MODE_TEAM_PVP) return 0;
  return IntegerAnswer(*this, "GetPlayerScore", player, "GameplayRules::GetPlayerScore(%d) failed.");
}

i32 GameplayRules_KepScript::GetPveLeviathanRating(i32 player) {
  if (gameplayType != Rules::MODE_PVE_LEVIATHAN) return 0;
  return IntegerAnswer(*this, "GetPveLeviathanRating", player, "GameplayRules::GetPveLeviathanRating(%d) failed.");
}

bool GameplayRules_KepScript::IsDisunitedTeamPvp() {
  if (gameplayType != Rules::MODE_TEAM_PVP) return false;
  if (m_mission.GetFieldType("IsDisunitedTeamPvp") != ScriptValueType::Function) return false;
  if (CallMissionForResult("IsDisunitedTeamPvp")) {
    lua_State* L = m_mission.State();
    const bool isBool = lua_type(L, -1) == LUA_TBOOLEAN;
    const bool value = isBool && lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (isBool) return value;
  }
  CORE_LOG(LOG_ERROR, "GameplayRules::IsDisunitedTeamPvp failed.");
  return false;
}

// ---- [columns] ----

i32 GameplayRules_KepScript::GetPlayerValue(u32 player, u32 column) const {
  return player < kSlots && column < KepScript::kMaxValueColumns ? m_values[player][column] : 0;
}

i32 GameplayRules_KepScript::GetMaxPlayerValue(u32 player, u32 column) const {
  return player < kSlots && column < KepScript::kMaxValueColumns ? m_maxValues[player][column] : 0;
}

const char* GameplayRules_KepScript::GetPlayerValueName(u32 column) const {
  return column < KepScript::kMaxValueColumns ? m_valueNames[column].c_str() : "";
}

bool GameplayRules_KepScript::SetPlayerValue(i32 player, i32 column, i32 value) {
  if (player < 0 || player >= static_cast<i32>(kSlots) || column < 0 || column >= m_valueCount) return false;
  m_values[player][column] = value;
  return true;
}

bool GameplayRules_KepScript::SetMaxPlayerValue(i32 player, i32 column, i32 value) {
  if (player < 0 || player >= static_cast<i32>(kSlots) || column < 0 || column >= m_valueCount) return false;
  m_maxValues[player][column] = value;
  return true;
}

// ---- [timers] ----

f32 GameplayRules_KepScript::GetLocalStageTimer() const {
  const GameplayHooks& hooks = Gameplay();
  i32 slot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  if (slot < 0 || slot >= static_cast<i32>(StageTimers::kPlayers))
    slot = Rules::RulesExternal().observedPlayer ? Rules::RulesExternal().observedPlayer() : -1;
  if (slot < 0 || slot >= static_cast<i32>(StageTimers::kPlayers)) return 0.0f;
  return static_cast<f32>(m_timers.At(static_cast<u32>(slot)).Shown(g_FrameTimer.gameTime));
}

// ---- [net] ----

void GameplayRules_KepScript::WriteNetState(u32 clientSlot, BitStreamDelta& out) {
  GameplayRules_Kep::WriteNetState(clientSlot, out);
  WriteScriptState(clientSlot, out);
}

void GameplayRules_KepScript::ReadNetState(BitStreamDelta& in, f64 serverClock, f64 localNow) {
  const GameplayHooks& hooks = Gameplay();
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  if (!ReadNetStateFor(local, in, serverClock, localNow)) return;
  ReadScriptState(local, in, serverClock, localNow);
}

void GameplayRules_KepScript::WriteScriptState(u32 clientSlot, BitStreamDelta& out) {
  // The focus goes as its network id + 1: an entity known here only by its handle has no meaning on
  // the client, so it goes as none (0).
  const EngineEntity* focus = GetCameraFocusEntity();
  out.WriteVarUInt32(focus && focus->NetworkId() != kNoNetworkId ? focus->NetworkId() + 1 : 0);
  m_timers.Write(clientSlot, out);
  ScriptTable sync;
  if (m_mission.IsValid()) m_mission.GetTable("net_sync", sync);
  out.WriteScriptTable(sync);
  out.WriteU8Sticky(static_cast<u8>(m_valueCount));
  for (u32 p = 0; p < kSlots; ++p)
    for (i32 c = 0; c < m_valueCount; ++c) {
      out.WriteUInt32(static_cast<u32>(m_values[p][c]));
      out.WriteUInt32(static_cast<u32>(m_maxValues[p][c]));
    }
}

void GameplayRules_KepScript::ReadScriptState(i32 localSlot, BitStreamDelta& in, f64 serverClock, f64 localNow) {
  const u32 focus = in.ReadVarUInt32();
  StageTimers timers = m_timers;
  timers.Read(localSlot, in, serverClock, localNow);
  ScriptTable sync;
  const bool syncRead = in.ReadScriptTable(sync);
  const u8 count = in.ReadU8Sticky();
  if (in.failed || !syncRead) {
    CORE_LOG(LOG_ERROR, "GameplayRules_KepScript::ReadNetState: the script state could not be read; nothing applied");
    return;
  }
  // The column count sizes what follows: more than the table holds is a broken record, refused.
  if (count > KepScript::kMaxValueColumns) {
    CORE_LOG(LOG_ERROR, "GameplayRules_KepScript::ReadNetState: %u value columns (at most %u); record refused",
             static_cast<u32>(count), KepScript::kMaxValueColumns);
    in.failed = true;
    return;
  }
  i32 values[kSlots][KepScript::kMaxValueColumns] = {};
  i32 maxValues[kSlots][KepScript::kMaxValueColumns] = {};
  for (u32 p = 0; p < kSlots; ++p)
    for (u32 c = 0; c < count; ++c) {
      values[p][c] = static_cast<i32>(in.ReadUInt32());
      maxValues[p][c] = static_cast<i32>(in.ReadUInt32());
    }
  if (in.failed) {
    CORE_LOG(LOG_ERROR, "GameplayRules_KepScript::ReadNetState: the value columns could not be read; nothing applied");
    return;
  }
  cameraFocus = focus == 0 ? Game::kNoEntityReference
                           : Game::EntityReference{0, EntityList::LevelSerial(), static_cast<i32>(focus - 1)};
  m_timers = timers;
  if (m_mission.IsValid()) m_mission.SetTable("net_sync", sync);
  m_valueCount = count;
  for (u32 p = 0; p < kSlots; ++p)
    for (u32 c = 0; c < KepScript::kMaxValueColumns; ++c) {
      m_values[p][c] = values[p][c];
      m_maxValues[p][c] = maxValues[p][c];
    }
}
