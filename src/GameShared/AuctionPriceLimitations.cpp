/*
 * Chooses the price limits that apply to some goods and turns them, with the average prices, into
 * the lowest and highest price allowed. GetLimitations picks a pack from the global, per-type and
 * per-item settings, and the caller hands that pack to the static GetPriceCorridor. The remaining
 * code loads, stores and validates the settings; the corridor code does not check a pack again, so
 * Validate should have passed before the settings are used.
 */
#include "GameShared/AuctionPriceLimitations.h"

#include <cmath>
#include <limits>

#include "Core/Console/CVar.h"
#include "Core/Time/Clock.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

const char* const kUiPartFilters[] = {"1_Cabin",       "2_Weapons", "3_Hardware", "4_Movement",       "5_Structure",
                                      "6_Decor",       "7_Dye",     "8_Resource", "9_Attractions",    "10_Blocks",
                                      "11_Decoration", "12_Break",  "13_Green",   "14_ResourceDecor", "All"};

// The array size is deduced, so a name added to the table needs no count elsewhere. The match is
// exact, including case.
template <size_t N>
bool Listed(const char* const (&names)[N], const SharedString& name) {
  for (const char* n : names)
    if (StringView(n) == StringView(name.c_str(), name.Length())) return true;
  return false;
}

// The fallback applies when no variable of that name is registered.
i64 VariableOr(const char* name, i64 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? i64(v->Int()) : fallback;
}

// One divided by the 86400000 milliseconds of a day.
constexpr f64 kMsToDays = 1.1574074074074074e-8;

}  // namespace

// Success means that this call added no text, so `errors` may already hold messages from earlier
// checks.
bool AuctionPriceLimitationsPack::Check(String& errors) const {
  const u32 before = errors.Length();
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused as
  // well.
  if (!(priceAveragingSlope > 0.0f && priceAveragingSlope <= 1.0f))
    errors.AppendFormat("priceAveragingSlope should be in (0.0, 1.0] range, not %.2f\n", f64(priceAveragingSlope));
  // A maximum of 0 means that none is set and skips the test. With a slope of 0.2, a maximum of 0
  // or 0.2 passes while 0.1 fails.
  if (priceAveragingSlopeMax != 0.0f && (priceAveragingSlopeMax < priceAveragingSlope || priceAveragingSlopeMax > 1.0f))
    errors.AppendFormat("priceAveragingSlopeMax should be in (priceAveragingSlope, 1.0] range, not %.2f\n",
                        f64(priceAveragingSlopeMax));
  if (!(priceRangeWidthCf > 0.0f && priceRangeWidthCf <= 1.0f))
    errors.AppendFormat("priceRangeWidthCf should be in (0.0, 1.0] range, not %.2f\n", f64(priceRangeWidthCf));
  if (priceRangeWidthCfMax != 0.0f && (priceRangeWidthCfMax < priceRangeWidthCf || priceRangeWidthCfMax > 1.0f))
    errors.AppendFormat("priceRangeWidthCfMax should be in (priceRangeWidthCf, 1.0] range, not %.2f\n",
                        f64(priceRangeWidthCfMax));
  if (!(maxSellBuySpread > 0.0f))
    errors.AppendFormat("maxSellBuySpread should be > 0, not %.2f\n", f64(maxSellBuySpread));
  return errors.Length() == before;
}

// The keys must stay equal to those in WriteToDict, or a value is lost when settings are saved and
// loaded again.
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

// The most specific setting wins: the answer starts as the global pack, a matching type entry
// replaces it, and a matching item entry replaces that. The loops do not stop at a match, so the
// last matching entry counts. The reference points into this object and must not outlive it or a
// new read of the settings.
const AuctionPriceLimitationsPack& AuctionPriceLimitations::GetLimitations(const AuctionGoods& goods) const {
  String text;
  if (goods.IsItem() || goods.IsTradeableResource()) AuctionGoodsText(goods, text);
  const SharedString name(text.c_str());
  const AuctionPriceLimitationsPack* answer = &globalLimitations;
  // Type entries are considered only when the name is an item definition; other goods can get an
  // item-specific pack or the global one.
  if (const ItemDefInfo* item = GameDefinitions::Get().FindItem(name)) {
    const SharedString rarity(ItemRarityName(item->rarity));
    for (const AuctionPriceLimitations_ByType& t : typeSpecificSettings)
      if (t.rarity == rarity && t.uiPartFilter == item->uiPartFilter) answer = &t.limitations;
  }
  for (const AuctionPriceLimitations_ByDef& d : itemSpecificSettings)
    if (d.def == name) answer = &d.limitations;
  return *answer;
}

AuctionPriceCorridor AuctionPriceLimitations::GetPriceCorridor(const AuctionPriceLimitationsPack& pack, i64 avgSell,
                                                               i64 avgBuy, i64 lastDealTimeMs, i64 nowMs) {
  AuctionPriceCorridor c;
  // Without limits or without any average there is nothing to centre a corridor on, so the top is
  // left open and only the bounds from the console variables apply.
  if (!pack.enabled || (avgSell == 0 && avgBuy == 0)) {
    c.highest = std::numeric_limits<i64>::max();
  } else {
    f64 w = pack.priceRangeWidthCf;
    if (pack.priceRangeWidthCfMax != 0.0f) {
      f64 days = f64(nowMs - lastDealTimeMs) * kMsToDays;
      // The age of the last deal is held to 0-10 days; a deal stamped later than nowMs counts as
      // age 0.
      days = days < 0.0 ? 0.0 : days > 10.0 ? 10.0 : days;
      const f32 span = pack.priceRangeWidthCfMax - pack.priceRangeWidthCf;
      // The tanh term is shifted and halved into 0..1, so w runs from the base width toward the
      // maximum as days pass, given a positive priceBorderModA. With widths 0.25 and 0.75,
      // priceBorderModB 0 and a deal just made, tanh(0) = 0 and w = 0.25 + 0.5 * 0.5 = 0.5.
      w += (std::tanh(days * pack.priceBorderModA + pack.priceBorderModB) + 1.0) * 0.5 * f64(span);
    }
    const i64 low = avgSell < avgBuy ? avgSell : avgBuy;
    const i64 high = avgSell > avgBuy ? avgSell : avgBuy;
    // Only the lower edge uses the widened w; the upper edge keeps the base width. With averages
    // 1000 and 800, w = 0.5 and base width 0.25, the corridor is 800 - 400 = 400 to 1000 + 250 =
    // 1250.
    c.lowest = low - i64(std::trunc(f64(low) * w));
    c.highest = high + i64(std::trunc(f32(high) * pack.priceRangeWidthCf));
  }
  const i64 least = VariableOr("ah_minSellPrice", 2);
  const i64 most = VariableOr("ah_maxSellPrice", 9999999);
  if (c.lowest < least) c.lowest = least;
  if (c.highest > most) c.highest = most;
  // Has to come last, since the two clamps can cross. With both averages at 1 and the default
  // minimum of 2, highest is 1 and lowest is raised to 2, so highest follows to 2.
  if (c.highest < c.lowest) c.highest = c.lowest;
  return c;
}

AuctionPriceCorridor AuctionPriceLimitations::GetPriceCorridor(const AuctionPriceLimitationsPack& pack, i64 avgSell,
                                                               i64 avgBuy, i64 lastDealTimeMs) {
  // Relaxed order is enough, as only the time value itself is used.
  return GetPriceCorridor(pack, avgSell, avgBuy, lastDealTimeMs, ServerTimeMs.load(std::memory_order_relaxed));
}

bool AuctionPriceLimitations::Validate(String& errors) const {
  const u32 before = errors.Length();
  // True while this call has reported nothing. Packs of type and item entries are checked only in
  // that state, so after a first message names are still examined but further packs are not;
  // correcting one error can bring up new ones.
  auto clean = [&] { return errors.Length() == before; };
  globalLimitations.Check(errors);
  for (const AuctionPriceLimitations_ByType& t : typeSpecificSettings) {
    bool knownRarity = false;
    for (i32 r = 0; r < kItemRarityNone; ++r) knownRarity = knownRarity || t.rarity == SharedString(ItemRarityName(r));
    if (!knownRarity) errors.AppendFormat("unknown rarity '%s'\n", t.rarity.c_str());
    if (!Listed(kUiPartFilters, t.uiPartFilter))
      errors.AppendFormat("unknown uiPartFilter '%s'\n", t.uiPartFilter.c_str());
    else if (clean())
      t.limitations.Check(errors);
  }
  // Entries must parse to an item or a tradeable resource. Duplicates are found by comparing the
  // texts with earlier entries only, so each pair is reported once; GetLimitations would otherwise
  // let the later one win.
  for (u32 i = 0; i < itemSpecificSettings.Size(); ++i) {
    const AuctionPriceLimitations_ByDef& d = itemSpecificSettings[i];
    const AuctionGoods goods = ParseAuctionGoodsText(StringView(d.def.c_str(), d.def.Length()));
    if (goods.item.name.Empty() && !goods.IsTradeableResource())
      errors.AppendFormat("invalid goods '%s'\n", d.def.c_str());
    for (u32 j = 0; j < i; ++j)
      if (itemSpecificSettings[j].def == d.def)
        errors.AppendFormat("duplicate goods '%s' at index %d and %d\n", d.def.c_str(), i32(i), i32(j));
    if (clean()) d.limitations.Check(errors);
  }
  if (defaultAvgSellPrice == 0 || defaultAvgBuyPrice == 0)
    errors.Append("defaultAvgSellPrice/defaultAvgBuyPrice should be set\n");
  return clean();
}

void AuctionPriceLimitations::ReadFromDict(const Dict& in) {
  globalLimitations.ReadFromDict(Settings::Nested(in, "globalLimitations"));
  // The function given per record fills its name fields and passes the nested object on to the
  // pack's own reader. Unknown names are taken as they are and come to light in Validate.
  Settings::ReadRecordList(in, "typeSpecificSettings", typeSpecificSettings,
                           [](AuctionPriceLimitations_ByType& t, const Dict& o) {
                             t.rarity = Settings::ReadName(o, "rarity");
                             t.uiPartFilter = Settings::ReadName(o, "uiPartFilter");
                             t.limitations.ReadFromDict(Settings::Nested(o, "limitations"));
                           });
  Settings::ReadRecordList(in, "itemSpecificSettings", itemSpecificSettings,
                           [](AuctionPriceLimitations_ByDef& d, const Dict& o) {
                             d.def = Settings::ReadName(o, "def");
                             d.limitations.ReadFromDict(Settings::Nested(o, "limitations"));
                           });
  defaultAvgSellPrice = Settings::ReadLong(in, "defaultAvgSellPrice");
  defaultAvgBuyPrice = Settings::ReadLong(in, "defaultAvgBuyPrice");
}

// Mirrors ReadFromDict key for key, nesting included, so a change to one side needs the same
// change on the other.
void AuctionPriceLimitations::WriteToDict(Dict& out) const {
  globalLimitations.WriteToDict(Settings::WriteNested(out, "globalLimitations"));
  Settings::WriteRecordList(out, "typeSpecificSettings", typeSpecificSettings,
                            [](const AuctionPriceLimitations_ByType& t, Dict& o) {
                              Settings::WriteName(o, "rarity", t.rarity);
                              Settings::WriteName(o, "uiPartFilter", t.uiPartFilter);
                              t.limitations.WriteToDict(Settings::WriteNested(o, "limitations"));
                            });
  Settings::WriteRecordList(out, "itemSpecificSettings", itemSpecificSettings,
                            [](const AuctionPriceLimitations_ByDef& d, Dict& o) {
                              Settings::WriteName(o, "def", d.def);
                              d.limitations.WriteToDict(Settings::WriteNested(o, "limitations"));
                            });
  Settings::WriteInt(out, "defaultAvgSellPrice", defaultAvgSellPrice);
  Settings::WriteInt(out, "defaultAvgBuyPrice", defaultAvgBuyPrice);
}
