// Item fusion changed while weekend events run: erase events that let a player undo an item's fusion
// for a price in fusion tokens, and fusion events that give items another fusion cost.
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
