/*
 * Binds a level's script table to the rules' lifecycle. ParseGameplayDef runs the level's script
 * and keeps a reference to the table it leaves behind; the event overrides then go through Call,
 * which skips a table from another Lua state. Network state bypasses Call: writer and reader move
 * one table field straight to and from the stream, after the base rules' part.
 */
#include "Game/Gameplay/Modes/GameplayRules_MissionScript.h"

#include <cstdio>
#include <cstring>

#include <lua.hpp>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/PrecacheHandlers.h"

DURN_RTTI_CLASS(GameplayRules_MissionScript, GameplayRules);

GameplayRules_MissionScript::~GameplayRules_MissionScript() { m_mission.Release(); }

void GameplayRules_MissionScript::ParseGameplayDef() {
  // Dropping the old table first means an early return below leaves Call with nothing to run.
  m_mission.Release();
  m_started = false;
  if (EngineFlags::EditorMode()) return;
  ScriptSystem* script = ScriptSystem::Get();
  lua_State* L = script ? script->State() : nullptr;
  if (!L) return;
  // A file that sets no `Mission` must not find the last level's.
  lua_pushnil(L);
  lua_setglobal(L, "Mission");
  const char* folder = MapPath();
  const size_t n = std::strlen(folder);
  const bool closed = n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\');
  char path[320];
  // snprintf returns the length it needed, so a result of 320 or more means a cut path: a
  // 308-character folder plus "/" plus 11 characters needs 320 and is refused.
  if (std::snprintf(path, sizeof path, "%s%smission.lua", folder, closed ? "" : "/") >= static_cast<int>(sizeof path)) {
    CORE_LOG(LOG_ERROR, "GameplayRules_MissionScript: the level folder '%s' is too long", folder);
    return;
  }
  if (!script->ExecFile(StringView(path))) return;
  lua_getglobal(L, "Mission");
  m_mission = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  if (!m_mission.IsTable()) {
    m_mission.Release();
    CORE_LOG(LOG_WARNING, "Failed to acquire global script table 'Mission'!");
    return;
  }
  Call("OnInit");
}

void GameplayRules_MissionScript::Call(const char* name, const f64* number) {
  if (!m_mission.IsValid() || m_mission.State() != ScriptSystem::GetState()) return;
  if (!m_mission.BeginMethodCall(name)) return;
  if (number) lua_pushnumber(m_mission.State(), *number);
  m_mission.FinishMethodCall(number ? 1 : 0, 0);
}

void GameplayRules_MissionScript::Precache(PreservedAssetSet& collector) {
  GameplayRules::Precache(collector);
  Dict scratch;
  // The context holds the address of a local, so it must be popped before this method returns.
  PrecacheContextStack::Push(&collector, &scratch);
  Call("OnPrecache");
  PrecacheContextStack::Pop();
}

void GameplayRules_MissionScript::OnStart() {
  GameplayRules::OnStart();
  if (m_started) return;
  m_started = true;
  Call("OnStart");
}

void GameplayRules_MissionScript::UpdateMode(f32 dt) {
  const f64 step = dt;
  Call("OnUpdate", &step);
}

void GameplayRules_MissionScript::OnPlayerAdded(u32 slot) {
  const f64 s = slot;
  Call("OnAddPlayer", &s);
}

void GameplayRules_MissionScript::OnPlayerRemoved(u32 slot) {
  const f64 s = slot;
  Call("OnRemovePlayer", &s);
}

void GameplayRules_MissionScript::WriteNetState(u32 clientSlot, BitStreamDelta& stream) {
  GameplayRules::WriteNetState(clientSlot, stream);
  ScriptTable sync;
  if (m_mission.IsValid()) m_mission.GetTable("net_sync", sync);
  // Written even when no table was found, because the reader expects a table here each time.
  stream.WriteScriptTable(sync);
}

void GameplayRules_MissionScript::ReadNetState(BitStreamDelta& stream, f64 serverClock, f64 localNow) {
  GameplayRules::ReadNetState(stream, serverClock, localNow);
  if (stream.failed) return;
  ScriptTable sync;
  // A failed read leaves the previous "net_sync" in place.
  if (!stream.ReadScriptTable(sync)) return;
  if (m_mission.IsValid()) m_mission.SetTable("net_sync", sync);
}
