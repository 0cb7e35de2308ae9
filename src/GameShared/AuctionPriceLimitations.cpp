#include "GameShared/AuctionPriceLimitations.h"

#include "GameShared/Durnvale/AuctionGoodsText.h"
#include "GameShared/SettingsFields.h"

namespace {

constexpr const char* kRarities[] = {"BASE", "COMMON", "RARE", "VERY_RARE", "EPIC", "LEGENDARY", "EXOTIC"};
constexpr const char* kPartFilters[] = {"1_Cabin",       "2_Weapons", "3_Hardware", "4_Movement",       "5_Structure",
                                        "6_Decor",       "7_Dye",     "8_Resource", "9_Attractions",    "10_Blocks",
                                        "11_Decoration", "12_Break",  "13_Green",   "14_ResourceDecor", "All"};

template <size_t N>
bool Listed(const SharedString& name, const char* const (&names)[N]) {
  for (const char* n : names)
    if (name.View() == StringView(n)) return true;
  return false;
}

bool InHalfOpenUnit(f32 v) { return v > 0.0f && v <= 1.0f; }

}  // namespace

void AuctionPriceLimitationsPack::ReadFromDict(const Dict& in) {
  enabled = Settings::ReadFlag(in, "enabled");
  priceAveragingSlope = Settings::ReadReal(in, "priceAveragingSlope");
  priceRangeWidthCf = Settings::ReadReal(in, "priceRangeWidthCf");
  priceAveragingSlopeMax = Settings::ReadReal(in, "priceAveragingSlopeMax");
  priceRangeWidthCfMax = Settings::ReadReal(in, "priceRangeWidthCfMax");
  priceBorderModA = Settings::ReadReal(in, "priceBorderModA");
  priceBorderModB = Settings::ReadReal(in, "priceBorderModB");
  maxSellBuySpread = Settings::ReadReal(in, "maxSellBuySpread");
  requires2step = Settings::ReadFlag(in, "requires2step");
  avgPriceLimiterCooldown = Settings::ReadInt(in, "avgPriceLimiterCooldown");
}

void AuctionPriceLimitationsPack::WriteToDict(Dict& out) const {
  Settings::WriteFlag(out, "enabled", enabled);
  Settings::WriteReal(out, "priceAveragingSlope", priceAveragingSlope);
  Settings::WriteReal(out, "priceRangeWidthCf", priceRangeWidthCf);
  Settings::WriteReal(out, "priceAveragingSlopeMax", priceAveragingSlopeMax);
  Settings::WriteReal(out, "priceRangeWidthCfMax", priceRangeWidthCfMax);
  Settings::WriteReal(out, "priceBorderModA", priceBorderModA);
  Settings::WriteReal(out, "priceBorderModB", priceBorderModB);
  Settings::WriteReal(out, "maxSellBuySpread", maxSellBuySpread);
  Settings::WriteFlag(out, "requires2step", requires2step);
  Settings::WriteInt(out, "avgPriceLimiterCooldown", avgPriceLimiterCooldown);
}

bool AuctionPriceLimitationsPack::Check(String& errors) const {
  bool ok = true;
  if (!InHalfOpenUnit(priceAveragingSlope)) {
    errors.AppendFormat("priceAveragingSlope should be in (0.0, 1.0] range, not %.2f\n", double(priceAveragingSlope));
    ok = false;
  }
  if (priceAveragingSlopeMax != 0 && (priceAveragingSlopeMax < priceAveragingSlope || priceAveragingSlopeMax > 1)) {
    errors.AppendFormat("priceAveragingSlopeMax should be in (priceAveragingSlope, 1.0] range, not %.2f\n",
                        double(priceAveragingSlopeMax));
    ok = false;
  }
  if (!InHalfOpenUnit(priceRangeWidthCf)) {
    errors.AppendFormat("priceRangeWidthCf should be in (0.0, 1.0] range, not %.2f\n", double(priceRangeWidthCf));
    ok = false;
  }
  if (priceRangeWidthCfMax != 0 && (priceRangeWidthCfMax < priceRangeWidthCf || priceRangeWidthCfMax > 1)) {
    errors.AppendFormat("priceRangeWidthCfMax should be in (priceRangeWidthCf, 1.0] range, not %.2f\n",
                        double(priceRangeWidthCfMax));
    ok = false;
  }
  if (!(maxSellBuySpread > 0)) {
    errors.AppendFormat("maxSellBuySpread should be > 0, not %.2f\n", double(maxSellBuySpread));
    ok = false;
  }
  return ok;
}

void AuctionPriceLimitations_ByType::ReadFromDict(const Dict& in) {
  rarity = Settings::ReadName(in, "rarity");
  uiPartFilter = Settings::ReadName(in, "uiPartFilter");
  limitations.ReadFromDict(Settings::Nested(in, "limitations"));
}

void AuctionPriceLimitations_ByType::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "rarity", rarity);
  Settings::WriteName(out, "uiPartFilter", uiPartFilter);
  limitations.WriteToDict(Settings::WriteNested(out, "limitations"));
}

void AuctionPriceLimitations_ByDef::ReadFromDict(const Dict& in) {
  def = Settings::ReadName(in, "def");
  limitations.ReadFromDict(Settings::Nested(in, "limitations"));
}

void AuctionPriceLimitations_ByDef::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "def", def);
  limitations.WriteToDict(Settings::WriteNested(out, "limitations"));
}

void AuctionPriceLimitations::ReadFromDict(const Dict& in) {
  globalLimitations.ReadFromDict(Settings::Nested(in, "globalLimitations"));
  Settings::ReadRecordList(in, "typeSpecificSettings", typeSpecificSettings);
  Settings::ReadRecordList(in, "itemSpecificSettings", itemSpecificSettings);
  defaultAvgSellPrice = Settings::ReadLong(in, "defaultAvgSellPrice");
  defaultAvgBuyPrice = Settings::ReadLong(in, "defaultAvgBuyPrice");
}

void AuctionPriceLimitations::WriteToDict(Dict& out) const {
  globalLimitations.WriteToDict(Settings::WriteNested(out, "globalLimitations"));
  Settings::WriteRecordList(out, "typeSpecificSettings", typeSpecificSettings);
  Settings::WriteRecordList(out, "itemSpecificSettings", itemSpecificSettings);
  Settings::WriteInt(out, "defaultAvgSellPrice", defaultAvgSellPrice);
  Settings::WriteInt(out, "defaultAvgBuyPrice", defaultAvgBuyPrice);
}

bool AuctionPriceLimitations::Validate(String& errors) const {
  bool ok = globalLimitations.Check(errors);
  for (const AuctionPriceLimitations_ByType& entry : typeSpecificSettings) {
    if (!Listed(entry.rarity, kRarities)) {
      errors.AppendFormat("unknown rarity '%s'\n", entry.rarity.c_str());
      ok = false;
    }
    if (!Listed(entry.uiPartFilter, kPartFilters)) {
      errors.AppendFormat("unknown uiPartFilter '%s'\n", entry.uiPartFilter.c_str());
      ok = false;
    } else if (ok) {
      ok = entry.limitations.Check(errors);
    }
  }
  for (u32 i = 0; i < itemSpecificSettings.Size(); ++i) {
    const AuctionPriceLimitations_ByDef& entry = itemSpecificSettings[i];
    AuctionGoods goods;
    AuctionGoodsFromText(entry.def.View(), goods);
    if (goods.item.name.Empty() && !IsValidResourceBatch(goods)) {
      errors.AppendFormat("invalid goods '%s'\n", entry.def.c_str());
      ok = false;
    }
    for (u32 j = 0; j < i; ++j)
      if (itemSpecificSettings[j].def == entry.def) {
        errors.AppendFormat("duplicate goods '%s' at index %d and %d\n", entry.def.c_str(), i32(i), i32(j));
        ok = false;
      }
    if (ok) ok = entry.limitations.Check(errors);
  }
  if (defaultAvgSellPrice == 0 || defaultAvgBuyPrice == 0) {
    errors.Append("defaultAvgSellPrice/defaultAvgBuyPrice should be set\n");
    ok = false;
  }
  return ok;
}
