/*
 * Reads, checks and writes the auction's lists of forbidden goods, hold times and resale limits,
 * and works out how long goods are held and the lowest price they may be resold for. ReadFromDict
 * stores what it finds without judging it, Validate then appends a line of text for each problem,
 * and the lookups use the stored lists without checking them again. Resale rules keep their goods
 * as text in the settings, so ParseAuctionGoodsText and AuctionGoodsText must agree on one format.
 * Names and hold rules are resolved through GameDefinitions, so its definitions have to be in
 * place before Validate or GetHoldRule is called.
 */
#include "GameShared/AuctionSettings.h"

#include <cmath>

#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

constexpr StringView kResourcePrefix("res:");

// Sold only in the first game module: an item of another module has no market.
bool IsTradeableItem(const ItemDefInfo& item) { return item.tradeable && (item.gameModules & 1u) != 0; }

// A name of the arbiter lists or of a hold item: an item definition, else a resource.
void CheckGoodsName(const SharedString& name, String& errors) {
  // An item definition wins over a resource of the same name and ends the check even when it is
  // not tradeable, so a name adds at most one message.
  if (const ItemDefInfo* item = GameDefinitions::Get().FindItem(name)) {
    if (!IsTradeableItem(*item)) errors.AppendFormat("item '%s' is not tradeable\n", name.c_str());
    return;
  }
  const u8 kind = ResourceTypeByName(StringView(name.c_str(), name.Length()));
  if (kind == Goods::kResourceNone)
    errors.AppendFormat("unknown item def or resource '%s'\n", name.c_str());
  else if (!IsTradeableResourceKind(kind))
    errors.AppendFormat("resource '%s' is not tradeable\n", name.c_str());
}

bool CoefInRange(f32 c) { return c >= 0.0f && c <= 1.0f; }  // false for NaN

}  // namespace

i32 AuctionBatchUnits(i32 pack) {
  static constexpr i32 units[] = {10, 100, 1000};
  // The range test guards the table: an index outside 0 to 2 gives 0 units instead of reading past
  // the array.
  return pack >= 0 && pack < 3 ? units[pack] : 0;
}

// Works as an allow list: 6, 8 to 11 and 14 are left out on purpose of the cases, and a kind added
// later stays untradeable until it gets a case here.
bool IsTradeableResourceKind(u32 kind) {
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 12:
    case 13:
    case 15: return true;
    default: return false;
  }
}

AuctionGoods ParseAuctionGoodsText(StringView text) {
  AuctionGoods goods;
  // The prefix alone decides the form: a text such as "res:X:100" splits into name "X" and size
  // "100", which gives pack 1. Once the prefix matches, the text is never tried as an item
  // reference.
  if (text.len >= kResourcePrefix.len && text.Sub(0, kResourcePrefix.len) == kResourcePrefix) {
    const StringView rest = text.Sub(kResourcePrefix.len);
    u32 colon = 0;
    while (colon < rest.len && rest[colon] != ':') ++colon;
    goods.resourceType = ResourceTypeByName(rest.Sub(0, colon));
    const StringView size = colon < rest.len ? rest.Sub(colon + 1) : StringView();
    // Sizes are compared as text, so "0100" or a missing size matches no batch and goods.pack
    // keeps its initial value.
    for (i32 i = 0; i < 3; ++i) {
      char digits[8];
      const int n = std::snprintf(digits, sizeof digits, "%d", AuctionBatchUnits(i));
      if (size == StringView(digits, u32(n))) goods.pack = i;
    }
    return goods;
  }
  // An empty text is no item (and the item parser is not given a view without characters).
  if (text.len == 0 || !goods.item.Parse(text)) goods.item = ItemRef();
  return goods;
}

// An item name takes precedence over a resource type, so goods carrying both are written as the
// item.
void AuctionGoodsText(const AuctionGoods& goods, String& out) {
  if (goods.item.name.Empty() && goods.resourceType != Goods::kResourceNone) {
    out.Assign(kResourcePrefix);
    out.Append(ResourceTypeName(goods.resourceType));
    out.Append(":");
    // A pack outside 0 to 2 leaves the text ending in the colon, which parses back to no batch
    // rather than to a wrong one.
    if (goods.pack >= 0 && goods.pack < 3) out.AppendFormat("%d", AuctionBatchUnits(goods.pack));
    return;
  }
  goods.item.ToString(out);
}

// The batch is part of the identity: 10 and 100 units of one resource are different goods, and so
// are two items that differ only in qualifier or time. A resale rule therefore covers exactly one
// such variant.
bool SameAuctionGoods(const AuctionGoods& a, const AuctionGoods& b) {
  return a.resourceType == b.resourceType && a.pack == b.pack && a.item.name == b.item.name &&
         a.item.qualifier == b.item.qualifier && a.item.time == b.item.time && a.item.absolute == b.item.absolute;
}

// ---- arbiter

bool AuctionArbiterConfig::Validate(String& errors) const {
  // The buffer may already hold messages of earlier checks, so success means that nothing was
  // added, not that it is empty.
  const u32 before = errors.Length();
  for (const SharedString& name : forbidBuy) CheckGoodsName(name, errors);
  for (const SharedString& name : forbidSell) CheckGoodsName(name, errors);
  return errors.Length() == before;
}

void AuctionArbiterConfig::ReadFromDict(const Dict& in) {
  Settings::ReadNameList(in, "forbidBuy", forbidBuy);
  Settings::ReadNameList(in, "forbidSell", forbidSell);
}

void AuctionArbiterConfig::WriteToDict(Dict& out) const {
  Settings::WriteNameList(out, "forbidBuy", forbidBuy);
  Settings::WriteNameList(out, "forbidSell", forbidSell);
}

// ---- holds

const AuctionGoodsHoldItem* AuctionGoodsHold::FindItem(const AuctionGoods& goods) const {
  // Hold entries name a resource without its batch and an item without qualifier or time, so one
  // entry covers all those variants. The pointer returned goes stale when itemsHold changes.
  const SharedString key =
      goods.IsTradeableResource() ? SharedString(ResourceTypeName(goods.resourceType)) : goods.item.name;
  for (const AuctionGoodsHoldItem& item : itemsHold)
    if (item.def == key) return &item;
  return nullptr;
}

// The most specific source wins: the goods' own entry, then the rule named by the item definition,
// then the default hold definition.
AuctionHoldRule AuctionGoodsHold::GetHoldRule(const AuctionGoods& goods) const {
  const GameDefinitions& defs = GameDefinitions::Get();
  auto fromDef = [](const AuctionGoodsHoldDef& d) {
    return AuctionHoldRule{d.name, d.minTime, d.maxTime, d.alwaysHold};
  };
  if (const AuctionGoodsHoldItem* item = FindItem(goods)) {
    if (!item->holdRule.Empty())
      if (const AuctionGoodsHoldDef* d = defs.FindHoldDef(item->holdRule)) return fromDef(*d);
    // Reached when the entry names no rule or one that has no definition; the entry's own times
    // then apply, under an empty rule name.
    return AuctionHoldRule{SharedString(), item->minTime, item->maxTime, item->alwaysHold};
  }
  if (const ItemDefInfo* item = defs.FindItem(goods.item.name); item && !item->holdRule.Empty())
    if (const AuctionGoodsHoldDef* d = defs.FindHoldDef(item->holdRule)) return fromDef(*d);
  // Resources stop here with a zero hold, so the default definition below applies only to other
  // goods.
  if (goods.IsTradeableResource()) return AuctionHoldRule{};
  const AuctionGoodsHoldDef* fallback = defs.DefaultHoldDef();
  return fallback ? fromDef(*fallback) : AuctionHoldRule{};
}

bool AuctionGoodsHold::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (u32 i = 0; i < itemsHold.Size(); ++i) {
    const AuctionGoodsHoldItem& item = itemsHold[i];
    CheckGoodsName(item.def, errors);
    // Looking only at earlier entries reports each duplicate pair once.
    for (u32 j = 0; j < i; ++j)
      if (itemsHold[j].def == item.def)
        errors.AppendFormat("duplicate goods '%s' at index %d and %d\n", item.def.c_str(), i32(i), i32(j));
    if (u32(item.minTime) > u32(item.maxTime))
      errors.AppendFormat("item[%d]. minTime(%d) must be not grater then maxTime(%d)\n", i32(i), item.minTime,
                          item.maxTime);
  }
  return errors.Length() == before;
}

void AuctionGoodsHold::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "itemsHold", itemsHold, [](AuctionGoodsHoldItem& item, const Dict& o) {
    item.def = Settings::ReadName(o, "def");
    item.minTime = Settings::ReadInt(o, "minTime");
    item.maxTime = Settings::ReadInt(o, "maxTime");
    item.holdRule = Settings::ReadName(o, "holdRule");
    item.alwaysHold = Settings::ReadFlag(o, "alwaysHold");
  });
}

void AuctionGoodsHold::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "itemsHold", itemsHold, [](const AuctionGoodsHoldItem& item, Dict& o) {
    Settings::WriteName(o, "def", item.def);
    // Fields at their default are left out, so the round trip depends on the readers returning 0,
    // false or an empty name for an absent key.
    if (item.minTime != 0) Settings::WriteInt(o, "minTime", item.minTime);
    if (item.maxTime != 0) Settings::WriteInt(o, "maxTime", item.maxTime);
    if (!item.holdRule.Empty()) Settings::WriteName(o, "holdRule", item.holdRule);
    if (item.alwaysHold) Settings::WriteFlag(o, "alwaysHold", true);
  });
}

// ---- resale

AuctionResaleRestriction AuctionGoodsResaleRules::GetRestriction(const AuctionGoods& goods, i64 price,
                                                                 i64 timeMs) const {
  i64 period = defaultRestrictionPeriod;
  f32 coef = defaultRestrictionPriceCoef;
  // The first matching rule replaces both defaults together; a rule cannot override only the
  // period or only the coefficient.
  for (const AuctionGoodsResaleRule& r : rules)
    if (SameAuctionGoods(r.goods, goods)) {
      period = r.restrictionPeriod;
      coef = r.restrictionPriceCoef;
      break;
    }
  AuctionResaleRestriction out;
  // The period is in seconds and the time in milliseconds: a period of 3600 adds 3600000.
  out.restrictedUntil = timeMs + period * 1000;
  // The coefficient is the discount allowed on resale, rounded up in favour of the higher price:
  // 10 at 0.25 gives 7.5, so the minimum is 8. A coefficient of 0 demands the full price.
  const f32 least = std::ceil((1.0f - coef) * f32(price));
  // The comparison is false for NaN and negative results as well, so a coefficient that is out of
  // range ends in 0 and NaN is never cast to an integer.
  out.minPrice = least > 0.0f ? i64(least) : 0;
  return out;
}

bool AuctionGoodsResaleRules::Validate(String& errors) const {
  const u32 before = errors.Length();
  if (defaultRestrictionPeriod < 0)
    errors.Append("AuctionGoodsResaleRules: Invalid restriction period for default rule.\n");
  if (!CoefInRange(defaultRestrictionPriceCoef))
    errors.Append("AuctionGoodsResaleRules: Invalid restriction price coefficient for default rule.\n");
  String text;
  for (u32 i = 0; i < rules.Size(); ++i) {
    const AuctionGoodsResaleRule& r = rules[i];
    AuctionGoodsText(r.goods, text);
    // Unusable goods skip the duplicate search, as several of them can parse to the same empty
    // goods and would be reported as duplicates too.
    if (r.goods.item.name.Empty() && !r.goods.IsTradeableResource()) {
      errors.AppendFormat("AuctionGoodsResaleRules: Invalid goods for rule at index '%u'.\n", i);
    } else {
      for (u32 j = i + 1; j < rules.Size(); ++j)
        if (SameAuctionGoods(rules[j].goods, r.goods))
          errors.AppendFormat("AuctionGoodsResaleRules: there are duplicates for goods: '%s'.\n", text.c_str());
    }
    if (r.restrictionPeriod < 0)
      errors.AppendFormat("AuctionGoodsResaleRules: Invalid restriction period for goods: '%s'.\n", text.c_str());
    if (!CoefInRange(r.restrictionPriceCoef))
      errors.AppendFormat("AuctionGoodsResaleRules: Invalid restriction price coefficient for goods: '%s'.\n",
                          text.c_str());
  }
  return errors.Length() == before;
}

void AuctionGoodsResaleRules::ReadFromDict(const Dict& in) {
  defaultRestrictionPeriod = Settings::ReadLong(in, "defaultRestrictionPeriod");
  defaultRestrictionPriceCoef = Settings::ReadReal(in, "defaultRestrictionPriceCoef");
  Settings::ReadRecordList(in, "rules", rules, [](AuctionGoodsResaleRule& r, const Dict& o) {
    const String goods = Settings::ReadText(o, "goods");
    r.goods = ParseAuctionGoodsText(goods.View());
    r.restrictionPeriod = Settings::ReadLong(o, "restrictionPeriod");
    r.restrictionPriceCoef = Settings::ReadReal(o, "restrictionPriceCoef");
  });
}

void AuctionGoodsResaleRules::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "defaultRestrictionPeriod", defaultRestrictionPeriod);
  Settings::WriteReal(out, "defaultRestrictionPriceCoef", defaultRestrictionPriceCoef);
  Settings::WriteRecordList(out, "rules", rules, [](const AuctionGoodsResaleRule& r, Dict& o) {
    String goods;
    AuctionGoodsText(r.goods, goods);
    Settings::WriteText(o, "goods", goods.View());
    Settings::WriteInt(o, "restrictionPeriod", r.restrictionPeriod);
    Settings::WriteReal(o, "restrictionPriceCoef", r.restrictionPriceCoef);
  });
}
