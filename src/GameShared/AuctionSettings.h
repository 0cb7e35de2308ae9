// The auction house's trading rules: goods its arbiter never buys or sells, how long goods stay held
// before they reach the market, and for how long and below which price bought goods may not be resold.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/UserRoles.h"

// Goods as text: "res:" + resource name + ":" + 10, 100 or 1000 for a resource batch, otherwise an item
// reference. A "res:" text naming an unknown resource or another batch size gives resource goods that
// are no valid trade batch.
AuctionGoods ParseAuctionGoodsText(StringView text);
// The item reference text of item goods, the "res:" form of resource goods.
void AuctionGoodsText(const AuctionGoods& goods, String& out);
bool SameAuctionGoods(const AuctionGoods& a, const AuctionGoods& b);
// A resource that may be traded at all, in whatever batch.
bool IsTradeableResourceKind(u32 kind);
// Units of a batch index: 10, 100, 1000 for 0, 1, 2; 0 for any other.
i32 AuctionBatchUnits(i32 pack);

class AuctionArbiterConfig final : public PersistableData {
 public:
  Vector<SharedString> forbidBuy;   // would create money
  Vector<SharedString> forbidSell;  // would create items

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct AuctionGoodsHoldItem {
  SharedString def;  // an item definition or a resource name
  i32 minTime = 0;   // seconds
  i32 maxTime = 0;
  SharedString holdRule;
  bool alwaysHold = false;
};

struct AuctionHoldRule {
  SharedString name;
  i32 minTime = 0;
  i32 maxTime = 0;
  bool alwaysHold = false;
};

class AuctionGoodsHold final : public PersistableData {
 public:
  Vector<AuctionGoodsHoldItem> itemsHold;

  const AuctionGoodsHoldItem* FindItem(const AuctionGoods& goods) const;
  AuctionHoldRule GetHoldRule(const AuctionGoods& goods) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct AuctionGoodsResaleRule {
  AuctionGoods goods;
  i64 restrictionPeriod = 0;  // seconds
  f32 restrictionPriceCoef = 0;
};

struct AuctionResaleRestriction {
  i64 minPrice = 0;
  i64 restrictedUntil = 0;  // milliseconds since 1970
};

class AuctionGoodsResaleRules final : public PersistableData {
 public:
  i64 defaultRestrictionPeriod = 0;
  f32 defaultRestrictionPriceCoef = 0;
  Vector<AuctionGoodsResaleRule> rules;

  // For goods bought at this price at this time (milliseconds).
  AuctionResaleRestriction GetRestriction(const AuctionGoods& goods, i64 price, i64 timeMs) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
