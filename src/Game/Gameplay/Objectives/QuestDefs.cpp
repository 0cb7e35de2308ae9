/*
 * Turns the script table `Quest` into quest records and serves them by name. LoadDefs empties the
 * store, then passes each string-keyed subtable to ReadDef, whose helpers turn texts into indexes
 * and bit masks. Loading goes on past bad data: an unknown type, rarity or subtype becomes a
 * marker value, which CheckData logs and counts once the records are in. The records sit in one
 * shared vector without a lock, so a pointer from Find holds only until the next load, clear or
 * append.
 */
#include "Game/Gameplay/Objectives/QuestDefs.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Objectives/GameModeNames.h"

namespace QuestDefs {
namespace {
std::vector<QuestDef>& Table() {
  // Built on the first call, so callers don't depend on the order in which static objects are
  // initialized.
  static std::vector<QuestDef> s_defs;
  return s_defs;
}
// `mode` must stay below 32, the width of the mask; a larger shift is undefined.
constexpr u32 Bit(u32 mode) { return 1u << mode; }
}  // namespace

// Assault 1, Conquer 2, Domination 3, Race 9, TeamPvp 10, FreeForAll 11, FieldBattle 14, random-design
// deathmatch 16, BomberAssault 17, TeamDeathmatch 18, BombPlanting 19, TeamChange 20, PvpArena 21 and
// the two standoffs 22, 23.
u32 AllPvpModes() {
  u32 m = 0;
  // Mode n is bit n: Assault (1) gives 0x2 and Race (9) gives 0x200.
  for (u32 mode : {1u, 2u, 3u, 9u, 10u, 11u, 14u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) m |= Bit(mode);
  return m;
}
// Pve 4, Pve_Leviathan 5, Pve_TowerDefense 7, Mission_Script 8, Exploration 12, Dronepocalypse 15.
u32 AllPveModes() {
  u32 m = 0;
  for (u32 mode : {4u, 5u, 7u, 8u, 12u, 15u}) m |= Bit(mode);
  return m;
}

const QuestDef* Find(const SharedString& name) {
  // The newest record of a name wins.
  const std::vector<QuestDef>& table = Table();
  // The test comes before the decrement, so the body sees size - 1 down to 0 and an empty table
  // runs no pass, though the index is unsigned.
  for (size_t i = table.size(); i-- > 0;)
    if (table[i].name == name) return &table[i];
  return nullptr;
}

void Add(const QuestDef& def) {
  for (QuestDef& d : Table())
    if (d.name == def.name) {
      // Overwriting in place keeps the record's position and address, so pointers from Find stay
      // valid and now show the new values; the append below may move the whole table.
      d = def;
      return;
    }
  Table().push_back(def);
}

void Clear() { Table().clear(); }

u32 Count() { return static_cast<u32>(Table().size()); }

namespace {
// The condition types by their text form; 52 for any other name.
constexpr const char* kTypeNames[] = {"WIN",
                                      "WIN_AND_ALIVE",
                                      "GAME_COMPLETE",
                                      "GAME_ATTEND",
                                      "KILL_MOB",
                                      "KILL_PLAYER",
                                      "DETACH_PARTS",
                                      "DETACH_PARTS_PER_BATTLE",
                                      "DAMAGE_DONE",
                                      "DAMAGE_DONE_MOB",
                                      "POINT_CAPTURE",
                                      "MULTY_POINT_CAPTURE",
                                      "PRIZE_PLACE",
                                      "EXPLORATION_EVENT",
                                      "SCRIPT_EVENT",
                                      "DAILY_ADVENTURE_COMPLETE",
                                      "SCORE_HUNTER",
                                      "USE_BOMB",
                                      "GET_COLLECTABLE_RANDOM_ENTITY",
                                      "GET_SCORE",
                                      "GET_FACTION_EXP",
                                      "UNIVERSAL_RATING",
                                      "BASE_FACTION_LEVEL",
                                      "ADVANCED_FACTION_LEVEL",
                                      "GEAR_LEVEL",
                                      "SELL_GOODS",
                                      "BUY_GOODS",
                                      "TRADE_GOODS",
                                      "CRAFT",
                                      "SELL_SCRAP",
                                      "DAILY_COMPLETE",
                                      "LOGIN",
                                      "EXHIBITION_PUT",
                                      "CAR_APPLY_DYE",
                                      "CAR_CHANGE_WEAPON_GROUP",
                                      "CAR_LOAD_FACTION_BLUEPRINT",
                                      "USER_BLUEPRINT_SAVE",
                                      "EARN_STRIPES",
                                      "VISITORS_HORN",
                                      "VISITORS_KILL",
                                      "VISITORS_HORN_OR_KILL",
                                      "SPEND_RESOURCES",
                                      "SPEND_CURRENCY",
                                      "GET_RESOURCES",
                                      "GET_CURRENCY",
                                      "GET_BATTLE_PASS_LEVEL",
                                      "LIKE",
                                      "BRAWL_LIKE",
                                      "EXHIBITION_LIKE",
                                      "JOIN_CLAN",
                                      "SALVAGE_OR_DESTROY_ITEM",
                                      "GET_COLLECTABLE"};
// A name's position is its type number, so the order matters as much as the count checked here:
// ReadDef tests for 2 and 12, and CheckData splits the types after 20 (GET_FACTION_EXP). A name
// inserted in the middle would shift them.
static_assert(sizeof(kTypeNames) / sizeof(kTypeNames[0]) == kUnknownType, "52 condition types");

// Seven names, indexes 0 to 6; ReadDef uses 7 for a name not in the list, here and for the
// rarities. A name added to either list needs that 7 changed too.
constexpr const char* kFactionNames[] = {"Base",     "Frenzied",   "Traders",     "Scavengers",
                                         "Military", "Scientists", "Firestarters"};
constexpr const char* kRarityNames[] = {"BASE", "COMMON", "RARE", "VERY_RARE", "EPIC", "LEGENDARY", "EXOTIC"};
// The index is the bit number: durnvale 1, classic 2, extraction 4, so 7 is all three.
constexpr const char* kModuleNames[] = {"durnvale", "classic", "extraction"};
constexpr const char* kBlueprintTypeNames[] = {"Car", "Leviathan", "Helicopter"};

template <size_t N>
i32 IndexOf(const char* const (&names)[N], StringView text, i32 unknown) {
  // The first match wins; `unknown` has to lie outside 0 to N - 1 or callers can't tell a miss
  // from a hit.
  for (size_t i = 0; i < N; ++i)
    if (text == StringView(names[i])) return static_cast<i32>(i);
  return unknown;
}

// One string (or number) or a list of strings, each handed to `take`.
template <class Take>
void EachText(const ScriptTable& t, const char* key, Take take) {
  const ScriptValueType type = t.GetFieldType(key);
  // The field's type decides the form, so a list is never read as a single text; list entries that
  // give no text are skipped without ending the walk.
  if (type == ScriptValueType::Table) {
    ScriptTable list;
    if (!t.GetTable(key, list)) return;
    const i32 n = list.Length();
    for (i32 i = 0; i < n; ++i) {
      const char* text = nullptr;
      if (list.GetStringAt(i, text) && text) take(StringView(text));
    }
    return;
  }
  const char* text = nullptr;
  if (t.GetString(key, text) && text) take(StringView(text));
}

// Splits `text` at any of `separators`; runs of separators give no empty tokens and a quoted token is
// kept whole. At most 32 tokens from at most 512 characters.
template <class Take>
void EachToken(StringView text, const char* separators, Take take) {
  // The cut falls at a fixed length, so a token that crosses character 512 is handed on shortened.
  const u32 length = std::min<u32>(text.size(), 512);
  const char* s = text.data();
  u32 tokens = 0;
  for (u32 i = 0; i < length && tokens < 32;) {
    // strchr also finds the terminator of `separators`, so a zero byte in the text separates
    // tokens as well.
    if (std::strchr(separators, s[i])) {
      ++i;
      continue;
    }
    u32 begin = i, end = i;
    // A quote counts only at the start of a token. With \";\" as separator, `a;;\"b;c\"` gives `a`
    // and `b;c`; a missing closing quote lets the token run to the end of the text.
    if (s[i] == '"') {
      begin = ++i;
      while (i < length && s[i] != '"') ++i;
      end = i;
      // Steps over the closing quote, which would otherwise open another quoted token.
      if (i < length) ++i;
    } else {
      while (i < length && !std::strchr(separators, s[i])) ++i;
      end = i;
    }
    // Only `\"\"` gets here empty; it is dropped and doesn't count towards the 32.
    if (end > begin) {
      take(StringView(s + begin, end - begin));
      ++tokens;
    }
  }
}

u32 ModeMask(StringView text) {
  u32 mask = 0;
  EachToken(text, ";", [&](StringView token) {
    // The two group words stand for fixed masks, not built from AllPveModes or AllPvpModes, so a
    // change to those functions doesn't reach quest texts. Groups and single modes can be mixed,
    // as their bits are joined. A token numbered 0 sets bit 0, which CheckData reports for types 0
    // to 20.
    if (token == StringView("all_pve"))
      mask |= 0x30B0u;
    else if (token == StringView("all_pvp"))
      mask |= 0xFFCE0Eu;
    else
      mask |= 1u << static_cast<i32>(GameModeNumber(token));
  });
  return mask;
}

u32 ModuleMask(const ScriptTable& t, const char* key) {
  u32 mask = 0;
  const char* text = nullptr;
  if (!t.GetString(key, text) || !text) return 0;
  EachToken(StringView(text), ";,|", [&](StringView token) {
    const i32 module = IndexOf(kModuleNames, token, -1);
    // Unknown module names are dropped without a mark, so a text holding no known name gives 0,
    // the same as a missing field.
    if (module >= 0) mask |= 1u << module;
  });
  return mask;
}

std::vector<u32> Subtypes(const ScriptTable& t, const char* key, const QuestDefs::Lookups& lookups) {
  std::vector<u32> out;
  EachText(t, key, [&](StringView name) {
    const i32 index = lookups.subtypeIndex ? lookups.subtypeIndex(name) : -1;
    // An unknown name, or a missing lookup, still adds a 0 entry, so that CheckData can report it
    // instead of the list silently getting shorter.
    out.push_back(index > 0 ? static_cast<u32>(index) : 0u);
  });
  return out;
}

u64 Tags(const ScriptTable& t, const char* key, const QuestDefs::Lookups& lookups) {
  u64 mask = 0;
  ScriptTable list;
  // Only a list counts here; unlike Subtypes, a single string gives no tags.
  if (t.GetFieldType(key) != ScriptValueType::Table || !t.GetTable(key, list)) return 0;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    const char* name = nullptr;
    if (list.GetStringAt(i, name) && name && lookups.tagBit) mask |= lookups.tagBit(StringView(name));
  }
  return mask;
}

i32 BlueprintTypes(const ScriptTable& t, const char* key) {
  ScriptTable list;
  // A missing field, or one that isn't a list, means all three types.
  if (t.GetFieldType(key) != ScriptValueType::Table || !t.GetTable(key, list)) return 7;
  i32 mask = 0;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    const char* name = nullptr;
    const i32 type = list.GetStringAt(i, name) && name ? IndexOf(kBlueprintTypeNames, StringView(name), -1) : -1;
    if (type < 0) return 7;  // the first unknown name stands for all three
    // Car and Helicopter give 1 | 4 = 5; an empty list gives 0, not 7.
    mask |= 1 << type;
  }
  return mask;
}

// Reads one record from its script table. The lookups turn subtype and tag names into numbers and
// may be unset; the fields that depend on them then hold zeros.
QuestDef ReadDef(const char* name, const ScriptTable& t, const QuestDefs::Lookups& lookups) {
  QuestDef d;
  d.usedSubtypes = Subtypes(t, "used_subtype", lookups);
  d.equippedSubtypes = Subtypes(t, "equipped_subtype", lookups);
  d.unequippedSubtypes = Subtypes(t, "unequipped_subtype", lookups);
  d.killedSubtypes = Subtypes(t, "killed_subtype", lookups);
  d.bonusSubtypes = Subtypes(t, "bonus_subtype", lookups);
  t.GetFloat("bonus_subtype_progress_mul", d.bonusSubtypeProgressMul);
  d.killedTags = Tags(t, "killed_tags", lookups);
  d.equippedTags = Tags(t, "equipped_tags", lookups);
  d.unequippedTags = Tags(t, "unequipped_tags", lookups);
  d.usedTags = Tags(t, "used_tags", lookups);
  d.name = SharedString(StringView(name));
  const char* text = nullptr;
  d.type = t.GetString("type", text) && text ? QuestDefs::TypeFromString(StringView(text)) : QuestDefs::kUnknownType;
  t.GetInt("value", d.value);
  const bool placeType = d.type == 2 || d.type == 12;  // GAME_COMPLETE, PRIZE_PLACE
  // The default goes in before the read. A script value for the two place types is raised to at
  // least 1, so -3 becomes 1; for other types a 0 stays and CheckData reports it.
  d.subValue = placeType ? 4 : 1;
  if (t.GetInt("sub_value", d.subValue) && placeType) d.subValue = std::max(d.subValue, 1);
  t.GetBool("require_party", d.requireParty);
  // A result below 7 means the faction is listed; any other name is stored as an empty text.
  if (t.GetString("faction_to_track", text) && text)
    d.factionToTrack = SharedString(StringView(IndexOf(kFactionNames, StringView(text), 7) < 7 ? text : ""));
  EachText(t, "require_mission", [&](StringView mission) { d.requireMission.push_back(SharedString(mission)); });
  t.GetInt("min_difficulty", d.minDifficulty);
  if (t.GetString("ranked_event", text) && text) d.rankedEvent = SharedString(StringView(text));
  t.GetInt("ranked_event_min_rating", d.rankedEventMinRating);
  // An unlisted rarity becomes 7, the value CheckData looks for.
  if (t.GetString("used_rarity", text) && text) d.usedRarity = IndexOf(kRarityNames, StringView(text), 7);
  t.GetInt("mob_rarity", d.mobRarity);
  if (t.GetString("botlist", text) && text) d.botlist = SharedString(StringView(text));
  if (t.GetString("gamemodes", text) && text) d.gameModes = ModeMask(StringView(text));
  const u32 exclude = ModuleMask(t, "game_modules_exclude"), include = ModuleMask(t, "game_modules");
  // With neither field the quest belongs to durnvale alone (1). Excluding classic alone starts
  // from all three: 7 & ~2 = 5. A given list replaces these starting values, and exclusion still
  // applies last: classic and extraction without classic is 6 & ~2 = 4.
  d.gameModules = (include ? include : exclude ? 7u : 1u) & ~exclude;
  if (t.GetString("script_event", text) && text) d.scriptEvent = SharedString(StringView(text));
  ScriptTable flags;
  if (t.GetFieldType("flags") == ScriptValueType::Table && t.GetTable("flags", flags))
    flags.GetBool("only_brawl", d.onlyBrawl);
  d.playerBlueprintTypes = BlueprintTypes(t, "player_blueprint_types");
  d.targetBlueprintTypes = BlueprintTypes(t, "target_blueprint_types");
  return d;
}
}  // namespace

i32 TypeFromString(StringView text) { return IndexOf(kTypeNames, text, kUnknownType); }

// The range check lets CheckData pass 52 here and get an empty text instead of reading past the
// array.
const char* TypeToString(i32 type) { return type >= 0 && type < kUnknownType ? kTypeNames[type] : ""; }

void LoadDefs(const ScriptTable& globals, const Lookups& lookups) {
  // Comes before the lookup, so a script without a `Quest` table leaves no records rather than the
  // old ones.
  Clear();
  ScriptTable quests;
  if (!globals.GetTable("Quest", quests)) return;
  ScriptTableIterator it(quests);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    // Entries with a key that isn't a string or a value that isn't a table are passed over without
    // a log line.
    if (!it.GetKeyString(key) || !key || it.GetValueType() != ScriptValueType::Table) continue;
    Table().push_back(ReadDef(key, it.GetValueTable(), lookups));
  }
  it.End();
}

u32 CheckData() {
  u32 faults = 0;
  for (const QuestDef& d : Table()) {
    const char* name = d.name.c_str();
    auto fault = [&](const char* what) {
      CORE_LOG(LOG_ERROR, "QuestDef: '%s'. %s", name, what);
      ++faults;
    };
    // Compares addresses, so `d` has to be a reference into the table. Find returns the last
    // record of a name, so three records sharing one give two faults, for the earlier two.
    if (Find(d.name) != &d) fault("Duplicate name.");
    if (d.type == kUnknownType) fault("Unknown quest type.");
    if (d.value == 0) fault("Invalid max value.");
    if (d.subValue == 0) fault("Invalid sub value.");
    for (const std::vector<u32>* list :
         {&d.equippedSubtypes, &d.unequippedSubtypes, &d.usedSubtypes, &d.killedSubtypes, &d.bonusSubtypes}) {
      // Sixteen entries still pass; the seventeenth makes the fault, once per list.
      if (list->size() > 16) fault("Too many subtypes.");
      for (u32 subtype : *list)
        if (subtype == 0) fault("Invalid subtype.");
    }
    // Each filled list among the three is a fault of its own; killed subtypes may stand beside the
    // bonus ones.
    if (!d.bonusSubtypes.empty())
      for (const std::vector<u32>* list : {&d.equippedSubtypes, &d.unequippedSubtypes, &d.usedSubtypes})
        if (!list->empty()) fault("has incompatible lists defined with 'bonus_subtype'.");
    if (d.usedRarity == 7) fault("Invalid used_rarity.");
    // Types 0 to 20 need at least one game mode and later types must have none. The unknown type
    // 52 falls in the second group, so with modes set it gives two faults.
    if (d.type >= 0 && d.type <= 20) {
      if (d.gameModes == 0) {
        // Logged directly because the message also needs the type's text, which `fault` can't
        // take; the count must then be raised by hand.
        CORE_LOG(LOG_ERROR, "QuestDef: '%s'. Empty gamemodes for type '%s'.", name, TypeToString(d.type));
        ++faults;
      } else if (d.gameModes & 1u) {
        fault("Invalid gamemodes.");
      }
    } else if (d.type > 20 && d.gameModes != 0) {
      CORE_LOG(LOG_ERROR, "QuestDef: '%s'. Invalid gamemodes for type '%s'.", name, TypeToString(d.type));
      ++faults;
    }
  }
  return faults;
}
}  // namespace QuestDefs
