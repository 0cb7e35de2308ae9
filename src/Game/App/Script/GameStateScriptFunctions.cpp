// The script functions that tell a level's scripts in which role the level runs, who plays and with
// which settings it was started, and two file helpers. None is restricted to a role: each answers
// from the state of the process that runs it; those without arguments ignore any.
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelLoadRequest.h"
#include "Game/App/Script/GameScriptCallbacks.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"

namespace GameScript {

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
