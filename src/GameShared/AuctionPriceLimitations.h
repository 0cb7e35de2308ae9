// The limits that keep auction prices inside a corridor around each goods' average price: one pack for
// every goods, replaced for a class of items (rarity and UI part filter) and for single goods.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/AuctionSettings.h"

struct AuctionPriceLimitationsPack {
  bool enabled = false;
  f32 priceAveragingSlope = 0;
  f32 priceRangeWidthCf = 0;
  f32 priceAveragingSlopeMax = 0;  // 0: priceAveragingSlope
  f32 priceRangeWidthCfMax = 0;    // 0: priceRangeWidthCf
  f32 priceBorderModA = 0;
  f32 priceBorderModB = 0;
  f32 maxSellBuySpread = 0;
  bool requires2step = false;
  i32 avgPriceLimiterCooldown = 0;  // seconds

  bool Check(String& errors) const;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct AuctionPriceLimitations_ByType {
  SharedString rarity;
  SharedString uiPartFilter;
  AuctionPriceLimitationsPack limitations;
};

struct AuctionPriceLimitations_ByDef {
  SharedString def;  // an item definition, or "res:" + resource + ":" + 10, 100 or 1000
  AuctionPriceLimitationsPack limitations;
};

struct AuctionPriceCorridor {
  i64 lowest = 0;
  i64 highest = 0;
};

class AuctionPriceLimitations final : public PersistableData {
 public:
  AuctionPriceLimitationsPack globalLimitations;
  Vector<AuctionPriceLimitations_ByType> typeSpecificSettings;
  Vector<AuctionPriceLimitations_ByDef> itemSpecificSettings;
  i64 defaultAvgSellPrice = 0;
  i64 defaultAvgBuyPrice = 0;

  // The pack of one goods: by its own entry, else by its item class, else the global one.
  const AuctionPriceLimitationsPack& GetLimitations(const AuctionGoods& goods) const;
  // The prices a player may enter for goods with these averages and this last deal (milliseconds),
  // bounded by ah_minSellPrice and ah_maxSellPrice.
  static AuctionPriceCorridor GetPriceCorridor(const AuctionPriceLimitationsPack& pack, i64 avgSell, i64 avgBuy,
                                               i64 lastDealTimeMs, i64 nowMs);
  static AuctionPriceCorridor GetPriceCorridor(const AuctionPriceLimitationsPack& pack, i64 avgSell, i64 avgBuy,
                                               i64 lastDealTimeMs);

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
