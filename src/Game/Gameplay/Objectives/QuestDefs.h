// Quest definitions as the battle server's quest observer reads them: the type, the battle
// conditions (game modules, game modes, difficulty, party, bot list, mission, ranked event, faction),
// the design conditions (equipped, unequipped and bonus subtypes and tags, blueprint types) and the
// progress values. The game data definitions fill the table when they load; a battle only reads it.
// Game-mode masks hold bit m for game mode m ("all_pve" and "all_pvp" are already expanded).
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Types/SharedString.h"
#include "Core/Base/StringView.h"

class ScriptTable;

struct QuestDef {
  SharedString name;
  i32 type = 0;
  u32 gameModules = 1;  // mask of module indices (default: module 0 only), "game_modules_exclude" removed
  u32 gameModes = 0;
  bool requireParty = false;
  SharedString botlist;
  i32 minDifficulty = 0;
  bool onlyBrawl = false;
  std::vector<SharedString> requireMission;
  SharedString rankedEvent;
  i32 rankedEventMinRating = 0;
  SharedString factionToTrack;
  std::vector<u32> usedSubtypes, killedSubtypes;
  u64 killedTags = 0, usedTags = 0;
  i32 usedRarity = 0;
  i32 mobRarity = -1;
  i32 value = 0;  // the target value
  i32 subValue = 0;
  i32 playerBlueprintTypes = -1;
  i32 targetBlueprintTypes = -1;
  std::vector<u32> equippedSubtypes, unequippedSubtypes, bonusSubtypes;
  u64 equippedTags = 0, unequippedTags = 0;
  f32 bonusSubtypeProgressMul = 0.0f;
  SharedString scriptEvent;  // script-event quests: the level script's event name
};

namespace QuestDefs {
// The mode sets of "all_pvp" and "all_pve".
u32 AllPvpModes();
u32 AllPveModes();
const QuestDef* Find(const SharedString& name);
// The loader's entry: adds or replaces the definition of that name.
void Add(const QuestDef& def);
void Clear();
u32 Count();

// The condition types' text form: 52 for an unknown name, "" for a value outside 0..51.
constexpr i32 kUnknownType = 52;
i32 TypeFromString(StringView text);
const char* TypeToString(i32 type);
// What the loader asks of the other definition tables: an item subtype's number (-1 unknown) and an item
// tag's bit (the tag table's invalid-tag bit for an unknown tag).
struct Lookups {
  i32 (*subtypeIndex)(StringView name) = nullptr;
  u64 (*tagBit)(StringView name) = nullptr;
};
// Empties the table and fills it from the global Lua table `Quest` (one entry per quest, keyed by its
// name); no table leaves it empty.
void LoadDefs(const ScriptTable& globals, const Lookups& lookups);
// The late checks: every fault an ERROR naming the quest; the records stay. Gives the number of faults.
u32 CheckData();
}  // namespace QuestDefs
