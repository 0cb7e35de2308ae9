// Bounds on the prices players may ask and bid: a corridor around a moving average price, for all goods,
// by item rarity and part filter, and for single goods, with the averages new goods start from.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

struct AuctionPriceLimitationsPack {
  bool enabled = false;
  f32 priceAveragingSlope = 0;     // slope of the moving average
  f32 priceRangeWidthCf = 0;       // corridor width around the average
  f32 priceAveragingSlopeMax = 0;  // 0: priceAveragingSlope
  f32 priceRangeWidthCfMax = 0;    // 0: priceRangeWidthCf
  f32 priceBorderModA = 0;
  f32 priceBorderModB = 0;
  f32 maxSellBuySpread = 0;
  bool requires2step = false;       // not traded at all by a user without two-step verification
  i32 avgPriceLimiterCooldown = 0;  // seconds
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
  // Appends one message per value out of its range.
  bool Check(String& errors) const;
};

struct AuctionPriceLimitations_ByType {
  SharedString rarity;
  SharedString uiPartFilter;
  AuctionPriceLimitationsPack limitations;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct AuctionPriceLimitations_ByDef {
  SharedString def;  // an item definition name or "res:" + kind + ":" + pack units
  AuctionPriceLimitationsPack limitations;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class AuctionPriceLimitations final : public PersistableData {
 public:
  AuctionPriceLimitationsPack globalLimitations;
  Vector<AuctionPriceLimitations_ByType> typeSpecificSettings;
  Vector<AuctionPriceLimitations_ByDef> itemSpecificSettings;
  i64 defaultAvgSellPrice = 0;
  i64 defaultAvgBuyPrice = 0;

  bool Load() override { return false; }
  // Names, goods and duplicates are checked throughout; after the first fault the packs of later
  // entries are not.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
