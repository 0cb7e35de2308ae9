// The game's own view of its game data: the item subtypes and the item definitions (the entries of the
// scripts' `Def` that carry an `item_type`), read at start-up and installed as the game definitions
// that the settings checks, the hero restrictions, the mode modifiers and the battle's item readers
// ask. Tables this view does not hold yet (holds, hangars, missions, rewards and the rest) answer as
// the empty set does. Main thread only; readers use it after the load.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/ItemSubtype.h"

class ScriptTable;

// Item types by their `item_type` text ("major_car_part" 1 ... "mockery" 11); 0 for any other text.
i32 ItemTypeFromText(const char* text);
// "BASE" 0 ... "EXOTIC" 6; kItemRarityNone for any other text or none.
i32 ItemRarityFromText(const char* text);

class GameDataDefs final : public GameDefinitions {
 public:
  ItemSubtype& Subtypes() { return m_subtypes; }
  const ItemSubtype& Subtypes() const { return m_subtypes; }
  // Builds the item table from the entries of `def` that are tables holding `item_type`, in the shared
  // string order of their names (so every process with the same data agrees on each item's index);
  // subtypes resolve against the subtype table, which therefore loads first.
  void LoadItems(const ScriptTable& def);
  // Logs each fault of the subtype and item tables; the number of faults.
  u32 CheckData() const;
  void Clear();

  const ItemDefInfo* FindItem(const SharedString& name) const override;
  u32 ItemCount() const override { return m_items.Size(); }
  const ItemDefInfo& ItemAt(u32 index) const override;
  i32 SubtypeIndex(StringView name) const override { return m_subtypes.FindByName(name); }
  const char* SubtypeName(i32 index) const override;
  // An item that the table holds; its qualifier is not judged here.
  bool IsValidItemStack(const ItemRef& item) const override;
  bool CanAcquire(const SharedString& item) const override { return FindItem(item) != nullptr; }

  const AuctionGoodsHoldDef* FindHoldDef(const SharedString&) const override { return nullptr; }
  const AuctionGoodsHoldDef* DefaultHoldDef() const override { return nullptr; }
  // Of the named definitions only the fusion loot tables are held.
  bool HasDef(DefKind kind, const SharedString& name) const override;
  const SharedString* RecipeCraftsman(const SharedString&) const override { return nullptr; }
  bool FindMission(const SharedString&, bool&) const override { return false; }
  bool FusionPresetHas(const SharedString&, const SharedString*) const override { return false; }
  i32 FusionItemCount() const override { return 0; }
  bool RankedEventLeague(const SharedString&, i32, i32, i32, u32&) const override { return false; }
  const Vector<MapEnvPreset>* MapEnvPresets(const SharedString&) const override { return nullptr; }
  u32 HangarCount() const override { return 0; }
  const HangarDef& HangarAt(u32 index) const override;
  u32 SalvagePresetCount() const override { return 0; }
  const SalvagePresetDef& SalvagePresetAt(u32 index) const override;
  bool CheckReward(const RewardDesc&, const char*, String&) const override { return true; }

 private:
  ItemSubtype m_subtypes;
  Vector<ItemDefInfo> m_items;    // in `SharedString::LessByHash` order
  Vector<f32> m_powerRequire;     // per item, for the check pass
};

// The game logic's load of its game data, after the definition script has run: the item subtypes
// (from their file), the item definitions and the car heroes (from `globals`, the scripts' table of
// globals), installed as the game definitions. A later call reloads everything from scratch.
void LoadGameDataDefs(const ScriptTable& globals);
// The check pass over what the last load read; false when it found a fault (each one logged).
bool CheckGameDataDefs();
// Uninstalls and empties the loaded tables (the heroes too).
void UnloadGameDataDefs();
// The loaded view; null before the first load and after an unload.
const GameDataDefs* LoadedGameDataDefs();
