/*
 * Turns the scripts' item entries into a sorted table and answers lookups by name or index from
 * it. A load fills the subtype table first, then the items that resolve against it, installs the
 * result as the game definitions, and only then reads the tables that depend on it. One heap
 * object, reached through Loaded(), is shared by load, check and unload and refilled in place by a
 * repeated load. Faulty entries are still loaded; the separate check pass logs and counts them.
 */
#include "GameShared/GameDataDefs.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"
#include "GameShared/CarHeroDef.h"
#include "GameShared/FuseItemCollectionLootTable.h"
#include "GameShared/HudAimColors.h"
#include "GameShared/ItemSubtypeSettings.h"
#include "GameShared/LeviathanSkillTable.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOGameModule.h"

namespace {
// The type number is the position here plus one, which leaves 0 for unknown text: "consumable"
// stands seventh, so it is 7. Reordering or inserting entries would break the constants below and
// the ranges in MayTrade.
const char* const kItemTypes[] = {"major_car_part", "unlock_car_part", "dye",        "wheel_cover",
                                  "decal",          "chest",           "consumable", "resource_pack",
                                  "money_pack",     "placeholder_car_part", "mockery"};
constexpr i32 kMajorCarPart = 1, kUnlockCarPart = 2, kConsumable = 7;

bool IsPart(i32 type) { return type == kMajorCarPart || type == kUnlockCarPart; }
// Types 1 and 3 to 7 may be traded.
bool MayTrade(i32 type) { return type == kMajorCarPart || (type >= 3 && type <= kConsumable); }

// Never returns null, so callers may dereference the result or compare it without a test; an
// absent key and an empty text look the same.
const char* Text(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  return t.GetString(key, text) && text ? text : "";
}
SharedString Name(const ScriptTable& t, const char* key) {
  const char* text = Text(t, key);
  return *text ? SharedString(text) : SharedString();
}

// The modules of a list of names split at ";", "," or "|": bit n for module n (names past the last
// module add nothing).
u32 ModuleMask(const char* list) {
  u32 mask = 0;
  for (const char* p = list; p && *p;) {
    const char* end = p;
    while (*end && *end != ';' && *end != ',' && *end != '|') ++end;
    if (end > p) {
      const i32 m = static_cast<i32>(
          EGameModule_FromString(StringView(p, static_cast<u32>(end - p)), EGameModule::Num));
      // Unknown names come back as Num and fail this range test, which also keeps the mask within
      // its three low bits.
      if (m >= 0 && m <= 2) mask |= 1u << m;
    }
    // Steps over one separator but stays on the terminator, which ends the loop. Doubled
    // separators give an empty piece, skipped by the length test above.
    p = *end ? end + 1 : end;
  }
  return mask;
}
// Without either key an item belongs to module 0 only; an exclusion alone starts from every module.
u32 GameModules(const ScriptTable& t) {
  const u32 in = ModuleMask(Text(t, "game_modules"));
  const u32 out = ModuleMask(Text(t, "game_modules_exclude"));
  const bool excludes = *Text(t, "game_modules_exclude") != 0;
  // Excluding only module 1 gives out = 2, base = 7 and a result of 5, modules 0 and 2. An
  // exclusion list with no known name leaves out at 0, so the base falls back to 1. A module in
  // both lists is excluded, and the result can be 0.
  const u32 base = in != 0 ? in : (excludes && out != 0 ? 7u : 1u);
  return base & ~out;
}

// Returns a reference to the pointer itself, so that load and unload can assign it.
GameDataDefs*& Loaded() {
  static GameDataDefs* s_defs = nullptr;
  return s_defs;
}
}  // namespace

i32 ItemTypeFromText(const char* text) {
  if (!text) return 0;
  for (i32 i = 0; i < static_cast<i32>(sizeof(kItemTypes) / sizeof(kItemTypes[0])); ++i)
    if (std::strcmp(text, kItemTypes[i]) == 0) return i + 1;
  return 0;
}

i32 ItemRarityFromText(const char* text) {
  if (!text || !*text) return kItemRarityNone;
  for (i32 i = 0; i < kItemRarityNone; ++i)
    if (std::strcmp(text, ItemRarityName(i)) == 0) return i;
  return kItemRarityNone;
}

void GameDataDefs::Clear() {
  m_items.Clear();
  m_powerRequire.Clear();
}

void GameDataDefs::LoadItems(const ScriptTable& def) {
  Clear();
  struct Entry {
    SharedString name;
    ScriptTable table;
  };
  // Entries are gathered first and built later, because script iteration order is not the table
  // order. Each keeps its script table for the second pass.
  std::vector<Entry> entries;
  ScriptTableIterator it(def);
  for (bool more = it.Begin(); more; more = it.Next()) {
    if (it.GetValueLuaType() != LUA_TTABLE) continue;
    // Lua can hand out a number as text, so the key's real type is tested before it is read as a
    // string.
    if (lua_type(def.State(), -1) != LUA_TSTRING) continue;  // the key copy: only named entries
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !key || !*key) continue;
    ScriptTable t = it.GetValueTable();
    if (!t.HasKey("item_type")) continue;
    entries.push_back(Entry{SharedString(key), std::move(t)});
  }
  // FindItem's binary search uses this same ordering; changing one without the other breaks
  // lookups.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return SharedString::LessByHash(a.name, b.name); });
  m_items.Reserve(static_cast<u32>(entries.size()));
  for (const Entry& e : entries) {
    const ScriptTable& t = e.table;
    ItemDefInfo item;
    item.name = e.name;
    item.itemType = ItemTypeFromText(Text(t, "item_type"));
    item.rarity = ItemRarityFromText(Text(t, "rarity"));
    item.uiPartFilter = Name(t, "ui_part_filter");
    item.gameModules = GameModules(t);
    item.baseDef = item.itemType == kMajorCarPart ? Name(t, "base_def") : SharedString();
    // baseDef is therefore never empty: items of other types, and major parts without the key, are
    // their own base.
    if (item.baseDef.Empty()) item.baseDef = item.name;
    f32 power = 0.0f;
    if (IsPart(item.itemType)) {
      // An unknown or missing subtype is "NONE".
      item.subtype = std::max(m_subtypes.FindByName(StringView(Text(t, "subtype"))), 0);
      i32 p = 0;
      if (t.GetInt("power_require", p)) power = static_cast<f32>(p);
    }
    if (MayTrade(item.itemType)) t.GetBool("tradeable", item.tradeable);
    // Depends on the tradeable flag read just above; a hold rule on an item that isn't tradeable
    // is ignored.
    if (item.tradeable) item.holdRule = Name(t, "hold_rule");
    if (item.itemType == kConsumable) t.GetBool("fusion_token", item.fusionToken);
    if (item.itemType == kMajorCarPart) item.fusionPreset = Name(t, "fusion");
    m_items.PushBack(std::move(item));
    // Pushed for every item, with 0 for those that aren't parts, so that one index serves both
    // arrays in CheckData.
    m_powerRequire.PushBack(power);
  }
  CORE_CHECK(m_items.Size() <= 9999);
}

const ItemDefInfo* GameDataDefs::FindItem(const SharedString& name) const {
  if (name.Empty()) return nullptr;
  const ItemDefInfo* end = m_items.begin() + m_items.Size();
  const ItemDefInfo* at = std::lower_bound(m_items.begin(), end, name, [](const ItemDefInfo& a, const SharedString& n) {
    return SharedString::LessByHash(a.name, n);
  });
  // The search yields the first entry not ordered before the name, which may be a different item
  // or the end, hence the equality test.
  return at != end && at->name == name ? at : nullptr;
}

const ItemDefInfo& GameDataDefs::ItemAt(u32 index) const {
  CORE_CHECK(index < m_items.Size());
  return m_items[index];
}

const char* GameDataDefs::SubtypeName(i32 index) const {
  // The sign is tested before the cast, since -1 would turn into a huge unsigned index.
  return index >= 0 && static_cast<u32>(index) < m_subtypes.Count() ? m_subtypes.GetByIndex(index) : "";
}

bool GameDataDefs::HasDef(DefKind kind, const SharedString& name) const {
  // Other kinds answer false at once, and the loot tables are searched only once loaded.
  return kind == DefKind::FusionLootTable && FuseItemCollectionLootTable::IsLoaded() &&
         FuseItemCollectionLootTable::Find(name) != nullptr;
}

bool GameDataDefs::IsValidItemStack(const ItemRef& item) const { return FindItem(item.name) != nullptr; }

// HangarCount and SalvagePresetCount are 0, so no index is valid for these two and any call traps.
const HangarDef& GameDataDefs::HangarAt(u32) const { CORE_TRAP(); }
const SalvagePresetDef& GameDataDefs::SalvagePresetAt(u32) const { CORE_TRAP(); }

u32 GameDataDefs::CheckData() const {
  u32 faults = m_subtypes.CheckData();
  for (u32 i = 0; i < m_items.Size(); ++i) {
    const ItemDefInfo& item = m_items[i];
    const char* name = item.name.c_str();
    // Compares addresses, not names: when two entries share a name, the lookup can return only one
    // of them, and the other is reported.
    if (FindItem(item.name) != &item) {
      CORE_LOG(LOG_ERROR, "KepItemDef: Duplicate name '%s'.", name);
      ++faults;
    }
    if (item.itemType == 0) {
      CORE_LOG(LOG_ERROR, "KepItemDef '%s'. Invalid item_type.", name);
      ++faults;
    }
    if (m_powerRequire[i] < 0.0f) {
      CORE_LOG(LOG_ERROR, "KepItemDef '%s'. Invalid power_require.", name);
      ++faults;
    }
    if (item.rarity == kItemRarityNone) {
      CORE_LOG(LOG_ERROR, "KepItemDef '%s'. Invalid rarity.", name);
      ++faults;
    }
    // An item that is its own base needs no lookup; only a base_def naming another item must exist
    // in the table.
    if (!(item.baseDef == item.name) && !FindItem(item.baseDef)) {
      CORE_LOG(LOG_ERROR, "KepItemDef '%s'. Invalid base_def '%s'.", name, item.baseDef.c_str());
      ++faults;
    }
  }
  return faults;
}

void LoadGameDataDefs(const ScriptTable& globals) {
  GameDataDefs*& defs = Loaded();
  // Allocated once and kept across reloads, so a pointer installed earlier stays valid while its
  // contents are replaced.
  if (!defs) defs = new GameDataDefs();
  // Must precede LoadItems, which looks up each part's subtype in this table.
  defs->Subtypes().Load();
  ScriptTable def;
  if (globals.GetTable("Def", def))
    defs->LoadItems(def);
  else
    defs->Clear();
  // Data without a subtype file and without items (the tools' data) has nothing to judge items by: the
  // definitions another owner installed stay, and so does "not loaded", under which item names pass.
  if (defs->Subtypes().FromFile() || defs->ItemCount() > 0)
    GameDefinitions::Install(defs);
  else if (&GameDefinitions::Get() == defs)
    GameDefinitions::Install(nullptr);
  // The heroes' restrictions name subtypes, so they read after the table is installed.
  CarHeroDef::LoadDefs(globals);
  HudAimColors(globals);
  LeviathanSkillTable::Load(globals);
  // Gets the subtype table directly, so it doesn't depend on whether these definitions were
  // installed.
  ItemSubtypeSettings::Load(globals, defs->Subtypes());
  // The fusion loot tables name items, so they read with the game data that has items to name.
  if (&GameDefinitions::Get() == defs) FuseItemCollectionLootTable::LoadJob(globals);
}

bool CheckGameDataDefs() {
  // Nothing loaded counts as no fault.
  if (!Loaded()) return true;
  u32 faults = Loaded()->CheckData();
  // Same condition as in the load: the loot tables are judged only while these definitions are the
  // installed ones.
  if (&GameDefinitions::Get() == Loaded()) faults += FuseItemCollectionLootTable::CheckData(*Loaded());
  return faults == 0;
}

void UnloadGameDataDefs() {
  // Runs before the delete, so the installed pointer never refers to a freed object. Definitions
  // installed by another owner are left in place.
  if (&GameDefinitions::Get() == Loaded()) GameDefinitions::Install(nullptr);
  FuseItemCollectionLootTable::Clear();
  CarHeroDef::Clear();
  LeviathanSkillTable::Clear();
  ItemSubtypeSettings::Clear();
  delete Loaded();
  // With the pointer null again, the next load allocates a new object.
  Loaded() = nullptr;
}

const GameDataDefs* LoadedGameDataDefs() { return Loaded(); }
