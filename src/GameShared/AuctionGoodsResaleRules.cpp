/*
 * Moves the resale rules between their dictionary form and memory and checks them as a whole.
 * Reading takes the values as they come; Validate is the step that judges them, gathering a
 * message for each problem instead of stopping at the first. Goods travel as text, through the
 * same pair of conversions in both directions.
 */
#include "GameShared/AuctionGoodsResaleRules.h"

#include "GameShared/Durnvale/AuctionGoodsText.h"
#include "GameShared/SettingsFields.h"

namespace {

// A NaN is not within.
bool InUnitRange(f32 v) { return v >= 0.0f && v <= 1.0f; }

}  // namespace

void AuctionGoodsResaleRule::ReadFromDict(const Dict& in) {
  // The outcome of the parse is not looked at here; goods that name neither an item nor a valid
  // resource batch are reported by Validate.
  AuctionGoodsFromText(Settings::ReadText(in, "goods").View(), goods);
  restrictionPeriod = Settings::ReadLong(in, "restrictionPeriod");
  restrictionPriceCoef = Settings::ReadReal(in, "restrictionPriceCoef");
}

void AuctionGoodsResaleRule::WriteToDict(Dict& out) const {
  String text;
  AuctionGoodsToText(goods, text);
  Settings::WriteText(out, "goods", text.View());
  Settings::WriteInt(out, "restrictionPeriod", restrictionPeriod);
  Settings::WriteReal(out, "restrictionPriceCoef", restrictionPriceCoef);
}

void AuctionGoodsResaleRules::ReadFromDict(const Dict& in) {
  defaultRestrictionPeriod = Settings::ReadLong(in, "defaultRestrictionPeriod");
  defaultRestrictionPriceCoef = Settings::ReadReal(in, "defaultRestrictionPriceCoef");
  Settings::ReadRecordList(in, "rules", rules);
}

void AuctionGoodsResaleRules::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "defaultRestrictionPeriod", defaultRestrictionPeriod);
  Settings::WriteReal(out, "defaultRestrictionPriceCoef", defaultRestrictionPriceCoef);
  Settings::WriteRecordList(out, "rules", rules);
}

bool AuctionGoodsResaleRules::Validate(String& errors) const {
  bool ok = true;
  if (defaultRestrictionPeriod < 0) {
    errors.Append("AuctionGoodsResaleRules: Invalid restriction period for default rule.\n");
    ok = false;
  }
  // At 0 the resale floor is the full purchase price, at 1 it is zero; a larger coefficient would
  // make the floor negative.
  if (!InUnitRange(defaultRestrictionPriceCoef)) {
    errors.Append("AuctionGoodsResaleRules: Invalid restriction price coefficient for default rule.\n");
    ok = false;
  }
  for (u32 i = 0; i < rules.Size(); ++i) {
    const AuctionGoodsResaleRule& rule = rules[i];
    String text;
    // Built before the checks because the messages below name the rule by this text.
    AuctionGoodsToText(rule.goods, text);
    if (rule.goods.item.name.Empty() && !IsValidResourceBatch(rule.goods)) {
      errors.AppendFormat("AuctionGoodsResaleRules: Invalid goods for rule at index '%u'.\n", i);
      ok = false;
    } else {
      // Starting at i + 1 compares each pair once and never a rule with itself. Three rules for
      // the same goods give three messages: two from the first and one from the second.
      for (u32 j = i + 1; j < rules.Size(); ++j)
        if (SameGoods(rules[j].goods, rule.goods)) {
          errors.AppendFormat("AuctionGoodsResaleRules: there are duplicates for goods: '%s'.\n", text.c_str());
          ok = false;
        }
    }
    // Period and coefficient are checked even when the goods were refused, so one pass shows all
    // the trouble of a rule. A period of 0 is accepted.
    if (rule.restrictionPeriod < 0) {
      errors.AppendFormat("AuctionGoodsResaleRules: Invalid restriction period for goods: '%s'.\n", text.c_str());
      ok = false;
    }
    if (!InUnitRange(rule.restrictionPriceCoef)) {
      errors.AppendFormat("AuctionGoodsResaleRules: Invalid restriction price coefficient for goods: '%s'.\n",
                          text.c_str());
      ok = false;
    }
  }
  return ok;
}
