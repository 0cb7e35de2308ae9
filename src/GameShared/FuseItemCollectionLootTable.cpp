/*
 * Loads the fusion loot tables from script globals into one process-wide state and checks their
 * entries against the item definitions. LoadJob fills the state that Find, Count and At read.
 * CheckData is a separate pass, because loading stores an item reference without asking whether
 * the item is defined. What Find and At return lasts until Clear or until a LoadJob replaces the
 * tables.
 */
#include "GameShared/FuseItemCollectionLootTable.h"

#include <memory>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "GameShared/GameDataDefs.h"
#include "GameShared/GameDefinitions.h"

namespace {
struct LootTables {
  // Owned one by one: a table's address stays while the list grows.
  std::vector<std::unique_ptr<FuseItemCollectionLootTable>> tables;
  u32 rarityWeights[FuseItemCollectionLootTable::kRarities] = {1, 1, 1, 1, 1, 1, 1};
  bool loaded = false;
  FuseItemCollectionLootTable::NameCheck nameCheck = nullptr;
};

LootTables& State() {
  static LootTables s_state;
  return s_state;
}

constexpr const char* kKind = "FuseItemCollectionLootTable";

bool NameAccepted(StringView name) {
  if (name.len == 0) return false;
  const FuseItemCollectionLootTable::NameCheck check = State().nameCheck;
  return !check || check(name, kKind);
}

// The item types a fusion may give: major_car_part, dye, wheel_cover, decal, chest, consumable,
// resource_pack and money_pack.
bool LootItemType(i32 type) { return type == 1 || (type >= 3 && type <= 9); }
}  // namespace

// Applies to names read afterwards, so it has to be set before LoadJob; tables already loaded are
// not judged again.
void FuseItemCollectionLootTable::SetNameCheck(NameCheck check) { State().nameCheck = check; }

void FuseItemCollectionLootTable::LoadJob(const ScriptTable& globals) {
  LootTables& s = State();
  // Set before anything is read, so that after a load with a missing script table Find still
  // passes its check and simply searches what there is.
  s.loaded = true;
  ScriptTable rarity;
  if (!globals.GetTable("FuseItemCollectionRarityWeight", rarity)) {
    CORE_LOG(LOG_ERROR, "FuseItemCollectionLootTable.  Failed to find global table 'FuseItemCollectionRarityWeight'");
    return;
  }
  for (u32 r = 0; r < kRarities; ++r) {
    u32 weight = 1;
    // A rarity the script does not list gets weight 1, not the weight left by an earlier load.
    s.rarityWeights[r] = rarity.GetUInt(ItemRarityName(static_cast<i32>(r)), weight) ? weight : 1;
  }
  s.tables.clear();
  ScriptTable loot;
  if (!globals.GetTable("FuseItemCollectionLootTable", loot)) {
    CORE_LOG(LOG_WARNING, "FuseItemCollectionLootTable. Failed to find global table 'FuseItemCollectionLootTable'");
    return;
  }
  ScriptTableIterator it(loot);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    // A value that is no table or a key that is no string is passed over without a message.
    if (it.GetValueLuaType() != LUA_TTABLE || !it.GetKeyString(key) || !key) continue;
    if (!NameAccepted(StringView(key))) continue;
    auto table = std::make_unique<FuseItemCollectionLootTable>();
    table->name = SharedString(key);
    const ScriptTable entries = it.GetValueTable();  // the walk below reads it while it lasts
    ScriptTableIterator inner(entries);
    for (bool entry = inner.Begin(); entry; entry = inner.Next()) {
      const char* text = nullptr;
      i64 weight = 0;
      // Drops just this entry when its key is no text or empty, or its weight is no integer; the
      // rest of the table still loads.
      if (!inner.GetKeyString(text) || !text || !*text || !inner.GetValueInt(weight)) continue;
      FuseLootEntry e;
      e.item.Parse(StringView(text));
      e.originWeight = static_cast<u32>(weight);
      // CheckData quotes this text in its messages, so a faulty entry can be found in the script
      // as written.
      e.text = String(text);
      table->entries.PushBack(std::move(e));
    }
    s.tables.push_back(std::move(table));
  }
}

// The rarity weights and the name check stay as they are, so a later LoadJob judges names by the
// same rule.
void FuseItemCollectionLootTable::Clear() {
  LootTables& s = State();
  s.tables.clear();
  s.tables.shrink_to_fit();
  s.loaded = false;
}

bool FuseItemCollectionLootTable::IsLoaded() { return State().loaded; }

const FuseItemCollectionLootTable* FuseItemCollectionLootTable::Find(const SharedString& name) {
  const LootTables& s = State();
  // Separates a lookup made too early, which fails here, from a name that no table has, which
  // gives null.
  CORE_CHECK(s.loaded);
  for (const auto& t : s.tables)
    if (t->name == name) return t.get();
  return nullptr;
}

u32 FuseItemCollectionLootTable::Count() { return static_cast<u32>(State().tables.size()); }

const FuseItemCollectionLootTable& FuseItemCollectionLootTable::At(u32 index) {
  CORE_CHECK(index < Count());
  return *State().tables[index];
}

u32 FuseItemCollectionLootTable::RarityWeight(u32 rarity) {
  CORE_CHECK(rarity < kRarities);
  return State().rarityWeights[rarity];
}

u32 FuseItemCollectionLootTable::CheckData(const GameDefinitions& defs) {
  u32 faults = 0;
  for (const auto& t : State().tables)
    for (const FuseLootEntry& e : t->entries) {
      // The two tests of an entry are independent, so one entry can add two to the count: once for
      // its definition or item type and once for the stack.
      const ItemDefInfo* item = defs.FindItem(e.item.name);
      if (!item || !LootItemType(item->itemType)) {
        CORE_LOG(LOG_ERROR, "FuseItemCollectionLootTable '%s'. unknown or invalid item def '%s'", t->name.c_str(),
                 e.text.c_str());
        ++faults;
      }
      if (!defs.IsValidItemStack(e.item)) {
        CORE_LOG(LOG_ERROR, "FuseItemCollectionLootTable '%s'. Invalid item '%s' for loot", t->name.c_str(),
                 e.text.c_str());
        ++faults;
      }
    }
  return faults;
}
