/*
 * Reads, writes and checks the two name lists of the arbiter. Validation sends each name through
 * CheckTradeableName, which tries item definitions first and resource kinds second and appends one
 * message per refused name.
 */
#include "GameShared/AuctionArbiterConfig.h"

#include "GameShared/Durnvale/ItemDefs.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/SettingsFields.h"

namespace {

// Resource kinds 0-5, 7, 12, 13 and 15 are traded.
bool IsTradeableKind(u8 kind) { return kind <= 5 || kind == 7 || kind == 12 || kind == 13 || kind == 15; }

}  // namespace

bool CheckTradeableName(const SharedString& name, String& errors) {
  if (const ItemDefInfo* def = ItemDefs::Find(name)) {
    if (ItemDefs::IsTradeable(*def)) return true;
    errors.AppendFormat("item '%s' is not tradeable\n", name.c_str());
    return false;
  }
  // Reached only when no item definition has this name, so an item hides a resource kind of the
  // same name.
  const u8 kind = ResourceTypeByName(name.View());
  if (kind == AuctionGoods::kResourceNone) {
    errors.AppendFormat("unknown item def or resource '%s'\n", name.c_str());
    return false;
  }
  if (!IsTradeableKind(kind)) {
    errors.AppendFormat("resource '%s' is not tradeable\n", name.c_str());
    return false;
  }
  return true;
}

bool AuctionArbiterConfig::Validate(String& errors) const {
  bool ok = true;
  // The call stands left of `&& ok` on purpose: the other way round, the first bad name would
  // short-circuit the checks of the rest and their messages would be lost.
  for (const SharedString& name : forbidBuy) ok = CheckTradeableName(name, errors) && ok;
  for (const SharedString& name : forbidSell) ok = CheckTradeableName(name, errors) && ok;
  return ok;
}

void AuctionArbiterConfig::ReadFromDict(const Dict& in) {
  Settings::ReadNameList(in, "forbidBuy", forbidBuy);
  Settings::ReadNameList(in, "forbidSell", forbidSell);
}

void AuctionArbiterConfig::WriteToDict(Dict& out) const {
  Settings::WriteNameList(out, "forbidBuy", forbidBuy);
  Settings::WriteNameList(out, "forbidSell", forbidSell);
}
