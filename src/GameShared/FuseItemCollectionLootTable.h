// The fusion loot tables: what fusing a collection of items can give, each result with its origin
// weight, read from the scripts' global tables "FuseItemCollectionLootTable" (table name → {item
// reference text → weight}) and "FuseItemCollectionRarityWeight" (rarity name → weight). The game data
// load runs the load job after the item definitions; the collection fusion settings name a table by
// its name. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"

class GameDefinitions;
class ScriptTable;

struct FuseLootEntry {
  ItemRef item;
  u32 originWeight = 0;
  String text;  // the reference as the script wrote it
};

class FuseItemCollectionLootTable {
 public:
  static constexpr u32 kRarities = 7;  // BASE ... EXOTIC

  SharedString name;
  Vector<FuseLootEntry> entries;

  // Judges a table name (empty, too long or badly formed names are logged and refused); without one,
  // only an empty name is refused. The entity layer gives its definition-name rule.
  using NameCheck = bool (*)(StringView name, const char* kind);
  static void SetNameCheck(NameCheck check);

  // The load job: sets the loaded flag, reads the rarity weights (a missing table is an ERROR and keeps
  // the loot tables as they were), then replaces the loot tables (a missing table is a WARNING and
  // leaves none).
  static void LoadJob(const ScriptTable& globals);
  // No tables, not loaded.
  static void Clear();
  static bool IsLoaded();
  // The table of that name, or null; the load job must have run (a broken invariant otherwise).
  static const FuseItemCollectionLootTable* Find(const SharedString& name);
  static u32 Count();
  static const FuseItemCollectionLootTable& At(u32 index);
  static u32 RarityWeight(u32 rarity);
  // The cross-definition checks of every entry against the item definitions, each fault logged at
  // ERROR; the number of faults.
  static u32 CheckData(const GameDefinitions& defs);
};
