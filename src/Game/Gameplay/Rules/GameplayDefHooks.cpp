/*
 * Looks up a gameplay's sub-table in the script globals and hands parts of it to the rules through
 * function pointers. FindEntry does the lookup for the four readers, which return false when it
 * finds nothing and otherwise fill their output, with empty text for a missing string. Installing
 * connects the readers and the storm check, and removing disconnects them.
 */
#include "Game/Gameplay/Rules/GameplayDefHooks.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Objectives/GameModeNames.h"
#include "Game/WorldEntities/SuddenDeathArea.h"

namespace {

// The gameplay's own table of `GameplayDef`.
bool FindEntry(StringView gameplay, ScriptTable& entry) {
  // Without a script system, a gameplay name or the global table there is no definition to find.
  ScriptSystem* scripts = ScriptSystem::Get();
  ScriptTable all;
  if (!scripts || gameplay.len == 0 || !scripts->Globals().GetTable("GameplayDef", all)) return false;
  char key[256];
  // The view carries a length, while the lookup gets a terminated key, so the name is copied. With
  // 256 bytes the longest name is 255 characters; a longer one counts as not found rather than
  // being cut to another gameplay's name.
  if (gameplay.len >= sizeof key) return false;
  std::memcpy(key, gameplay.ptr, gameplay.len);
  key[gameplay.len] = '\0';
  return all.GetTable(key, entry);
}

bool FindGameplayType(StringView gameplay, u32* type) {
  ScriptTable entry;
  if (!FindEntry(gameplay, entry)) return false;
  const char* mode = "";
  entry.GetString("gamemode", mode);
  *type = GameModeFromName(StringView(mode));
  // A missing "gamemode" leaves the empty text and gives 0 quietly; text that is present but
  // unknown is logged. The result is still true, because the definition itself exists.
  if (*type == 0 && mode[0] != '\0')
    CORE_LOG(LOG_ERROR, "GameplayDef.%.*s unknown gamemode '%s'", static_cast<int>(gameplay.len), gameplay.ptr, mode);
  return true;
}

bool FindDefClassText(StringView gameplay, StaticString<128>* text) {
  ScriptTable entry;
  if (!FindEntry(gameplay, entry)) return false;
  const char* className = "";
  entry.GetString("class", className);
  text->Assign(StringView(className));
  return true;
}

bool FindDefTable(StringView gameplay, ScriptTable* table) { return FindEntry(gameplay, *table); }

bool FindLoadingMusic(StringView gameplay, LoadingMusicEntry* music) {
  ScriptTable entry;
  if (!FindEntry(gameplay, entry)) return false;
  const char* playlist = nullptr;
  music->hasPlaylist = entry.GetString("loading_playlist", playlist);
  music->playlist.Assign(StringView(music->hasPlaylist ? playlist : ""));
  bool dynamic = false;
  // Needs both a readable key and the value true.
  music->dynamicPlayMode = entry.GetBool("dynamic_play_mode", dynamic) && dynamic;
  return true;
}
}  // namespace

u32 GameModeFromName(StringView name) { return GameModeNumber(name); }

// The storm areas advance and hurt without rules, outside a mode, or while the match is on.
bool RulesAllowStorm() {
  const GameplayRules* rules = CurrentGameplayRules();
  return !rules || rules->GameMode() == 0 || rules->BattleStateId() == GameplayRules::STATE_ACTIVE;
}

void InstallGameplayDefHooks() {
  SuddenDeathTick::s_rulesAllowMovement = &RulesAllowStorm;
  GameplayRulesHooks& hooks = RulesHooks();
  // A reader installed earlier by someone else is kept, unlike the storm check above, which is
  // replaced.
  if (!hooks.findGameplayType) hooks.findGameplayType = &FindGameplayType;
  if (!hooks.findDefClassText) hooks.findDefClassText = &FindDefClassText;
  if (!hooks.findDefTable) hooks.findDefTable = &FindDefTable;
  if (!hooks.findLoadingMusic) hooks.findLoadingMusic = &FindLoadingMusic;
}

void RemoveGameplayDefHooks() {
  // Compared with our own function first, so that a replacement installed later survives.
  if (SuddenDeathTick::s_rulesAllowMovement == &RulesAllowStorm) SuddenDeathTick::s_rulesAllowMovement = nullptr;
  GameplayRulesHooks& hooks = RulesHooks();
  if (hooks.findGameplayType == &FindGameplayType) hooks.findGameplayType = nullptr;
  if (hooks.findDefClassText == &FindDefClassText) hooks.findDefClassText = nullptr;
  if (hooks.findDefTable == &FindDefTable) hooks.findDefTable = nullptr;
  if (hooks.findLoadingMusic == &FindLoadingMusic) hooks.findLoadingMusic = nullptr;
}
