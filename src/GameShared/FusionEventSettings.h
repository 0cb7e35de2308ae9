// Item fusion changed while weekend events run: erase events that let a player undo an item's fusion
// for a price in fusion tokens, fusion events that give items another fusion cost, and what fusing a
// collection of items takes: a loot table and a price per collection, replaced while an event runs.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/UserRoles.h"

struct ItemDefInfo;

inline constexpr i32 kAnyRarity = 7;

struct FusionEraseEventEntry {
  i32 rarity = kAnyRarity;
  u64 subtypeMask = 0;        // bit n: subtype n; none set accepts every subtype
  Vector<SharedString> defs;  // base definitions; empty accepts every item
  SharedString fusionToken;
  i32 fusionTokenCount = 0;

  bool Accepts(const ItemDefInfo& item) const;
  bool Check(String& errors) const;
  static bool Overlaps(const FusionEraseEventEntry& a, const FusionEraseEventEntry& b);
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct FusionEraseEvent {
  SharedString event;
  Vector<FusionEraseEventEntry> entries;
  static bool Overlaps(const FusionEraseEvent& a, const FusionEraseEvent& b);
};

class FusionEraseEventContainer final : public PersistableData {
 public:
  Vector<FusionEraseEvent> events;

  // The entry that lets this item (name and fusion qualifier) be erased now, or null.
  const FusionEraseEventEntry* FindEntry(const ItemRef& item, i64 nowMs) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct FusionItemCount {
  SharedString def;
  i32 count = 0;
};

struct FusionEventEntry {
  SharedString def;  // the base definition whose fusion this redefines
  Vector<FusionItemCount> fuseItems;
};

struct FusionEvent {
  SharedString event;
  Vector<FusionEventEntry> entries;
};

struct FuseCost {
  SharedString event;  // empty: the default cost
  Vector<FusionItemCount> items;
};

class FusionEventConfig final : public PersistableData {
 public:
  Vector<FusionEvent> fusionEvents;

  FuseCost GetFuseItems(const ItemRef& item, i64 nowMs) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

// The price of one collection fusion: money, then one count per resource type (0..22).
struct FusionCost {
  static constexpr u32 kCount = 24;
  i32 counts[kCount] = {};
  // "money" and each resource type name, 0 when absent.
  void ReadFromDict(const Dict& in);
  // "money" always, the resources whose counts are above 0.
  void WriteToDict(Dict& out) const;
  // Every count is 0 or below.
  bool IsZero() const;
};

struct CollectionSettings {
  SharedString collection;
  SharedString lootTable;  // a fusion loot table
  FusionCost cost;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct CollectionFusionEvent {
  SharedString event;  // a weekend event turns it on by naming it
  CollectionSettings data;
};

// The collections, by their names; kCollectionNone for any other name.
enum CollectionKind : i32 { kDyeCollection = 0, kDecorumCollection = 1, kDecalCollection = 2, kCollectionNone = 3 };
i32 GetCollectionKind(const SharedString& name);

class CollectionFusionEventConfig final : public PersistableData {
 public:
  static constexpr u32 kDefaults = 3;
  CollectionSettings defaultCollectionData[kDefaults];
  Vector<CollectionFusionEvent> collectionFusionEvent;

  // What fusing this collection takes now: the data of the first fusion event of the collection that a
  // running weekend event turns on, else the last default of that collection; null for neither.
  const CollectionSettings* FindCollectionSettings(const SharedString& collection, i64 nowMs) const;
  const CollectionFusionEvent* FindEvent(const SharedString& event) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  // The first three "defaultCollectionData" elements fill the defaults, the rest are reset.
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
