/*
 * Reads, writes and validates shop offers. Validation needs more than the offer itself: the item's
 * base price comes through the installed s_findShopItemPrice, and that price decides whether the
 * gift, return and temporary blueprint flags are allowed. Errors are gathered as text for all
 * offers, while a flag carries the overall result.
 */
#include "GameShared/IngameOffers.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// At most 64 characters: a letter, then letters, digits and underscores.
bool ValidDefName(StringView name) {
  // The length test must come first, since the first character of an empty name can't be read.
  // "a_1" passes, "1a" and "_a" don't.
  if (name.len == 0 || name.len > 64 || !IsLetter(name.ptr[0])) return false;
  for (u32 i = 1; i < name.len; ++i) {
    const char c = name.ptr[i];
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

}  // namespace

// Keys and value kinds here must match those in WriteToDict, or a field is lost when an offer is
// saved and loaded again.
void IngameOfferDesc::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  ingameShopItem = Settings::ReadName(in, "ingameShopItem");
  availabilityTime.ReadFromDict(Settings::Nested(in, "availabilityTime"));
  activationGroup = Settings::ReadName(in, "activationGroup");
  activationPeriod = Settings::ReadLong(in, "activationPeriod");
  oneTime = Settings::ReadFlag(in, "oneTime");
  duration = Settings::ReadLong(in, "duration");
  ReadConditions(in, "activationConditions", activationConditions);
  uiName = Settings::ReadText(in, "uiName");
  uiDesc = Settings::ReadText(in, "uiDesc");
  isGift = Settings::ReadFlag(in, "isGift");
  isReturnOffer = Settings::ReadFlag(in, "isReturnOffer");
  isTempBlueprintOffer = Settings::ReadFlag(in, "isTempBlueprintOffer");
}

void IngameOfferDesc::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteName(out, "ingameShopItem", ingameShopItem);
  availabilityTime.WriteToDict(Settings::WriteNested(out, "availabilityTime"));
  Settings::WriteName(out, "activationGroup", activationGroup);
  Settings::WriteInt(out, "activationPeriod", activationPeriod);
  Settings::WriteFlag(out, "oneTime", oneTime);
  Settings::WriteInt(out, "duration", duration);
  WriteConditions(out, "activationConditions", activationConditions);
  Settings::WriteText(out, "uiName", uiName.View());
  Settings::WriteText(out, "uiDesc", uiDesc.View());
  Settings::WriteFlag(out, "isGift", isGift);
  Settings::WriteFlag(out, "isReturnOffer", isReturnOffer);
  Settings::WriteFlag(out, "isTempBlueprintOffer", isTempBlueprintOffer);
}

bool IngameOffers::Validate(String& errors) const {
  bool ok = true;
  for (const IngameOfferDesc& offer : offers) {
    const char* name = offer.name.c_str();
    // The group is optional, so its form is checked only when one is given.
    if (!offer.activationGroup.Empty() && !ValidDefName(offer.activationGroup.View())) {
      errors.AppendFormat("invalid group for '%s'.\n", offer.activationGroup.c_str());
      ok = false;
    }
    const TimeInterval& window = offer.availabilityTime;
    // The start must lie strictly before the end: 100 to 200 passes, 100 to 100 fails. An unset
    // window of 0, 0 fails too, whereas for a shop item it means no limit.
    if (!(window.start < window.end) || (window.start == 0 && window.end == 0)) {
      errors.AppendFormat("invalid availabilityTime for '%s'.\n", name);
      ok = false;
    }
    if (offer.ingameShopItem.Empty()) {
      errors.AppendFormat("empty ingame shop item for '%s'.\n", name);
      ok = false;
    }
    i64 basePrice = 0;
    // The pointer is tested before the call, as it is null until installed. An empty item
    // reference also gets here, after its own message above.
    if (!s_findShopItemPrice || !s_findShopItemPrice(offer.ingameShopItem, &basePrice)) {
      errors.AppendFormat("there is no shopItem '%s' for offer '%s'.\n", offer.ingameShopItem.c_str(), name);
      ok = false;
    } else if (basePrice != 0) {
      // A price is fine for an ordinary offer; only the three flags require a free item. Each flag
      // set gets its own message.
      const char* item = offer.ingameShopItem.c_str();
      if (offer.isGift) errors.AppendFormat("shopItem '%s' is not free but offer '%s' set as gift.\n", item, name);
      if (offer.isReturnOffer)
        errors.AppendFormat("shopItem '%s' is not free but offer '%s' set as return offer.\n", item, name);
      if (offer.isTempBlueprintOffer)
        errors.AppendFormat("shopItem '%s' is not free but offer '%s' set as temp blueprint offer.\n", item, name);
      if (offer.isGift || offer.isReturnOffer || offer.isTempBlueprintOffer) ok = false;
    }
    if (offer.duration < 1) {
      errors.AppendFormat("duration must be greater than 0 '%s'.\n", name);
      ok = false;
    }
  }
  return ok;
}
