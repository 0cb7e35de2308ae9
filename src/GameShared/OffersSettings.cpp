/*
 * Loads, stores and checks two lists, the in-game offers and the giveaways. The checks compare
 * them with the shop items and game definitions, so their outcome depends on what those hold at
 * the time of the call. Each check appends a message and carries on, so one pass can report
 * several problems. The Validate methods of both lists then judge success by whether the error
 * text grew.
 */
#include "GameShared/OffersSettings.h"

#include <algorithm>

#include "Core/Text/StaticString.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/IngameShopItems.h"
#include "GameShared/ServerObject/SOGameModule.h"
#include "GameShared/SettingsFields.h"

namespace {

// Compares plain ASCII ranges, so accented letters do not count and the locale has no influence.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void CheckOffer(const IngameOfferDesc& o, String& errors) {
  const char* name = o.name.c_str();
  // The group is optional: an empty one passes, and any other must have the form of a definition
  // name.
  if (!o.activationGroup.Empty() &&
      !IsDefinitionName(StringView(o.activationGroup.c_str(), o.activationGroup.Length())))
    errors.AppendFormat("invalid group for '%s'.\n", o.activationGroup.c_str());
  if (!o.availabilityTime.IsWindow()) errors.AppendFormat("invalid availabilityTime for '%s'.\n", name);
  if (o.ingameShopItem.Empty()) errors.AppendFormat("empty ingame shop item for '%s'.\n", name);
  const IngameShopItem* item = IngameShopItems::FindItem(o.ingameShopItem);
  if (!item) {
    errors.AppendFormat("there is no shopItem '%s' for offer '%s'.\n", o.ingameShopItem.c_str(), name);
  } else if (item->basePrice != 0) {
    // Reached when the item has a price other than 0, which none of the three kinds of offer below
    // may have. The flags are tested one by one, so an offer with two of them set gets two
    // messages.
    const char* id = o.ingameShopItem.c_str();
    if (o.isGift) errors.AppendFormat("shopItem '%s' is not free but offer '%s' set as gift.\n", id, name);
    if (o.isReturnOffer)
      errors.AppendFormat("shopItem '%s' is not free but offer '%s' set as return offer.\n", id, name);
    if (o.isTempBlueprintOffer)
      errors.AppendFormat("shopItem '%s' is not free but offer '%s' set as temp blueprint offer.\n", id, name);
  }
  if (o.duration < 1) errors.AppendFormat("duration must be greater than 0 '%s'.\n", name);
  for (const Condition& c : o.activationConditions) CheckCondition(c, name, errors);
}

void CheckNames(const Dict& reward, const char* key, DefKind kind, const char* what, const char* start,
                String& errors) {
  const DictValue* v = Settings::Find(reward, key);
  // The list is optional, so a missing key or a value that is not an array passes. The kind
  // decides which definitions are searched, while what only fills in the message.
  const DictArray* names = v ? v->AsArray() : nullptr;
  if (!names) return;
  for (const DictValue& n : *names) {
    const String text = Settings::ValueText(n);
    if (!GameDefinitions::Get().HasDef(kind, SharedString(text.c_str())))
      errors.AppendFormat("giveaway (start %s) has invalid %s name '%s'\n", start, what, text.c_str());
  }
}

void CheckAmount(const Dict& reward, const char* key, const char* message, const char* start, String& errors) {
  // The message serves as the format string, so each caller must pass one that takes a string and
  // then a %lld, in that order; the cast makes the amount fit it. Zero passes, only negative
  // amounts are reported.
  const i64 amount = Settings::ReadLong(reward, key);
  if (amount < 0) errors.AppendFormat(message, start, static_cast<long long>(amount));
}

void CheckAttachments(const RewardDesc& attachments, const char* start, String& errors) {
  const GameDefinitions& defs = GameDefinitions::Get();
  // The reward is tested in its dictionary form, key by key, so a key that is not named in this
  // function goes unreported.
  const Dict& reward = attachments.data;
  const DictValue* v = Settings::Find(reward, "items");
  if (const DictArray* items = v ? v->AsArray() : nullptr)
    for (const DictValue& e : *items) {
      const Dict* o = e.AsDict();
      static const Dict empty;
      const Dict& entry = o ? *o : empty;
      const String text = Settings::ReadText(entry, "item");
      ItemRef item;
      // Starts over with a blank reference when parsing fails, so nothing a failed parse left
      // behind reaches the checks below.
      if (text.Length() == 0 || !item.Parse(text.View())) item = ItemRef();
      if (!defs.IsValidItemStack(item))
        errors.AppendFormat("giveaway (start %s) has invalid game item '%s'\n", start, text.c_str());
      const i32 count = Settings::ReadInt(entry, "count");
      if (count == 0) errors.AppendFormat("giveaway (start %s) has invalid item amount %d'\n", start, count);
      if (!defs.CanAcquire(item.name))
        errors.AppendFormat("giveaway (start %s) has item, than cannot be acquired by player '%s'\n", start,
                            text.c_str());
    }
  v = Settings::Find(reward, "bundles");
  if (const DictArray* bundles = v ? v->AsArray() : nullptr)
    for (const DictValue& e : *bundles) {
      const Dict* o = e.AsDict();
      static const Dict empty;
      const Dict& entry = o ? *o : empty;
      const SharedString name = Settings::ReadName(entry, "name");
      if (!defs.HasDef(DefKind::Bundle, name))
        errors.AppendFormat("giveaway (start %s) has invalid bundle name '%s'\n", start, name.c_str());
      const i32 count = Settings::ReadInt(entry, "count");
      if (count == 0) errors.AppendFormat("giveaway (start %s) has invalid bundle amount %d'\n", start, count);
    }
  CheckNames(reward, "avatars", DefKind::Avatar, "avatar", start, errors);
  CheckNames(reward, "banners", DefKind::Banner, "banner", start, errors);
  CheckNames(reward, "stamps", DefKind::Stamp, "stamp", start, errors);
  CheckNames(reward, "hangars", DefKind::Hangar, "hangar", start, errors);
  CheckNames(reward, "blueprintUnlock", DefKind::FactoryBlueprint, "blueprint", start, errors);
  CheckAmount(reward, "money", "giveaway (start %s) has invalid money Attachment '%lld'\n", start, errors);
  CheckAmount(reward, "crystals", "giveaway (start %s) has invalid crystal Attachment '%lld'\n", start, errors);
  CheckAmount(reward, "premiumTime", "giveaway (start %s) has invalid premium time Attachment '%lld'\n", start, errors);
  CheckAmount(reward, "auctionAccessTime", "giveaway (start %s) has invaild auction access time Attachment '%lld'\n",
              start, errors);
  const Dict& resources = Settings::Nested(reward, "resource");
  // Goes by the names of kinds 0 to 22 and not by the keys present, so a key that matches none of
  // them is not reported. A new kind needs a higher limit here to be checked.
  for (u32 kind = 0; kind < 23; ++kind)
    CheckAmount(resources, ResourceTypeName(kind), "giveaway (start %s) has invalid item amount '%lld'\n", start,
                errors);
}

}  // namespace

bool IsDefinitionName(StringView name) {
  // Allows 1 to 64 characters, starting with a letter: sale_2 passes, while 2sale and big-sale
  // fail. The length is tested first because an empty view has no character 0 to read.
  if (name.len == 0 || name.len > 64 || !IsLetter(name[0])) return false;
  for (u32 i = 1; i < name.len; ++i) {
    const char c = name[i];
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// ---- offers

void IngameOfferDesc::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  ingameShopItem = Settings::ReadName(in, "ingameShopItem");
  ReadTimeIntervalUnder(in, "availabilityTime", availabilityTime);
  activationGroup = Settings::ReadName(in, "activationGroup");
  activationPeriod = Settings::ReadLong(in, "activationPeriod");
  oneTime = Settings::ReadFlag(in, "oneTime");
  duration = Settings::ReadLong(in, "duration");
  ReadConditionList(in, "activationConditions", activationConditions);
  uiName = Settings::ReadText(in, "uiName");
  uiDesc = Settings::ReadText(in, "uiDesc");
  isGift = Settings::ReadFlag(in, "isGift");
  isReturnOffer = Settings::ReadFlag(in, "isReturnOffer");
  isTempBlueprintOffer = Settings::ReadFlag(in, "isTempBlueprintOffer");
}

// Uses the same keys as ReadFromDict. A field added to only one of the two would be lost when
// settings are written and read back.
void IngameOfferDesc::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteName(out, "ingameShopItem", ingameShopItem);
  availabilityTime.WriteToDict(Settings::WriteNested(out, "availabilityTime"));
  Settings::WriteName(out, "activationGroup", activationGroup);
  Settings::WriteInt(out, "activationPeriod", activationPeriod);
  Settings::WriteFlag(out, "oneTime", oneTime);
  Settings::WriteInt(out, "duration", duration);
  WriteConditionList(out, "activationConditions", activationConditions);
  Settings::WriteText(out, "uiName", uiName.View());
  Settings::WriteText(out, "uiDesc", uiDesc.View());
  Settings::WriteFlag(out, "isGift", isGift);
  Settings::WriteFlag(out, "isReturnOffer", isReturnOffer);
  Settings::WriteFlag(out, "isTempBlueprintOffer", isTempBlueprintOffer);
}

bool IngameOffers::Validate(String& errors) const {
  // Remembering the length lets the caller collect messages from several checks in one text
  // without earlier ones failing this one.
  const u32 before = errors.Length();
  for (const IngameOfferDesc& o : offers) CheckOffer(o, errors);
  return errors.Length() == before;
}

void IngameOffers::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "offers", offers); }

void IngameOffers::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "offers", offers); }

// ---- giveaways

void Giveaway::ReadFromDict(const Dict& in) {
  ReadTimeIntervalUnder(in, "timeInterval", timeInterval);
  const DictValue* module = Settings::Find(in, "gameModule");
  // A missing key and an unknown name both give Num, which is also passed as the conversion's
  // fallback. The text is a temporary that lives until the end of this statement, so the view of
  // it must not be kept for later.
  gameModule = i32(module ? EGameModule_FromString(StringView(Settings::ValueText(*module).c_str()), EGameModule::Num)
                          : EGameModule::Num);
  SOCodec<RewardDesc>::FromDict(attachments, in, "attachments");
  localizedSet.ReadFrom(in, "localizedSet");
  ReadConditionList(in, "conditions", conditions);
  giveMissing = Settings::ReadFlag(in, "giveMissing");
  showInRewardWnd = Settings::ReadFlag(in, "showInRewardWnd");
}

void Giveaway::WriteToDict(Dict& out) const {
  timeInterval.WriteToDict(Settings::WriteNested(out, "timeInterval"));
  Settings::WriteText(out, "gameModule", StringView(EGameModule_ToString(gameModule)));
  SOCodec<RewardDesc>::ToDict(attachments, out, "attachments");
  localizedSet.WriteToDict(Settings::WriteNested(out, "localizedSet"));
  WriteConditionList(out, "conditions", conditions);
  Settings::WriteFlag(out, "giveMissing", giveMissing);
  Settings::WriteFlag(out, "showInRewardWnd", showInRewardWnd);
}

bool GiveawayContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  Vector<i64> starts;
  for (u32 n = 0; n < items.Size(); ++n) {
    const Giveaway& g = items[n];
    // The start time identifies the giveaway in most messages below, so it is formatted before the
    // checks run.
    StaticString32_t start;
    FormatIsoDateTime(start, g.timeInterval.start, false);
    if (!g.timeInterval.IsWindow()) errors.AppendFormat("giveaway [ %u ] has invalid time interval\n", n);
    // The search needs starts in order, and inserting at the position it finds keeps it so: with
    // 10 and 30 stored, 20 goes to index 1. A second 20 then finds the first, is reported and is
    // not stored again. Only start times are compared, so two giveaways with different ends still
    // clash.
    i64* at = std::lower_bound(starts.begin(), starts.end(), g.timeInterval.start);
    if (at != starts.end() && *at == g.timeInterval.start)
      errors.AppendFormat("giveaway [ %u ] has duplicated start time '%s'\n", n, start.c_str());
    else
      starts.Insert(u32(at - starts.begin()), g.timeInterval.start);
    CheckAttachments(g.attachments, start.c_str(), errors);
    if (!g.localizedSet.IsValid())
      errors.AppendFormat("giveaway (start %s) has invalid localization (empty 'en' text?)\n", start.c_str());
    StaticString64_t context;
    // Fills the place that the offer's name takes in CheckOffer, so that a condition's message can
    // be traced to its giveaway.
    context.Format("giveaway (start %s)", start.c_str());
    for (const Condition& c : g.conditions) CheckCondition(c, context.c_str(), errors);
  }
  return errors.Length() == before;
}

void GiveawayContainer::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "items", items); }

void GiveawayContainer::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "items", items); }
