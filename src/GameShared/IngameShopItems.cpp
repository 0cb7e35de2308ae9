/*
 * Converts store items between settings dictionaries and records, validates them and finds them by
 * id. Currencies, categories and platforms are names in the settings but indices in memory,
 * translated through the name tables below. An unknown name becomes the index just past its table,
 * so reading doesn't fail on it. Validation has no result flag of its own: a check fails by adding
 * text to the error string.
 */
#include "GameShared/IngameShopItems.h"

#include "GameShared/DataStorage.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/ServerObject/SOGameModule.h"
#include "GameShared/SettingsFields.h"

namespace {

// The order must follow EIngameCurrency, because the index is the enum value. The length matters
// as well: with three names, an unknown or absent one yields 3, which is kIngameCurrencyNone. A
// new currency therefore needs a new name here and a new value for kIngameCurrencyNone.
const char* const kCurrencies[] = {"Money", "Crystals", "ExpiringCrystals"};
// In the order of IngameShopItemDisplayCategory; an unknown name reads as 8, the enum's Num.
const char* const kCategories[] = {"KIT",
                                   "GOLD_PACK",
                                   "APPEARANCE",
                                   "PREMIUM",
                                   "CRYSTALS",
                                   "BATTLE_PASS",
                                   "GAME_MODULE_CLASSIC_KIT",
                                   "GAME_MODULE_CLASSIC_BATTLE_PASS"};
// In the order of ShopItemPlatform; an unknown name reads as 12, the enum's Num.
const char* const kPlatforms[] = {"BRAMOR",
                                  "BRAMOR2",
                                  "PS4_US",
                                  "PS4_EU",
                                  "PS4_JP",
                                  "XBOX_ONE",
                                  "RU_CONSOLE",
                                  "LANDING",
                                  "QUORRIN",
                                  "INGAME_STORE",
                                  "INGAME_JAPAN_STORE",
                                  "INGAME_CONSOLE_RUSSIAN_STORE"};

// The index of a name, exact bytes; N for a value that is no text or names none.
template <size_t N>
i32 IndexOf(const char* const (&names)[N], const DictValue* v) {
  if (!v || !v->IsString()) return i32(N);
  for (size_t i = 0; i < N; ++i)
    if (v->AsStringView() == StringView(names[i])) return i32(i);
  return i32(N);
}

template <size_t N>
const char* NameOf(const char* const (&names)[N], i32 v) {
  // The range test covers the N that IndexOf returns for an unknown name, which would otherwise
  // read past the table.
  return v >= 0 && size_t(v) < N ? names[v] : "";
}

// Replaces the old contents, so an absent key leaves an empty list. Unknown names are kept as N
// rather than dropped. With `single`, a value that is no array counts as a list of one; without
// it, such a value is ignored.
template <size_t N>
void ReadNames(const Dict& d, const char* key, const char* const (&names)[N], Vector<i32>& out, bool single) {
  out.Clear();
  const DictValue* v = Settings::Find(d, key);
  if (!v) return;
  if (const DictArray* array = v->AsArray()) {
    for (const DictValue& e : *array) out.PushBack(IndexOf(names, &e));
  } else if (single) {
    out.PushBack(IndexOf(names, v));
  }
}

template <size_t N>
void WriteNames(Dict& d, const char* key, const char* const (&names)[N], const Vector<i32>& values) {
  // Writes an array in every case, so a category that was read from a lone string comes back as an
  // array of one.
  DictArray& array = Settings::WriteArray(d, key, values.Size());
  for (i32 v : values) array.Append().SetString(NameOf(names, v));
}

void ReadIcons(const Dict& d, const char* key, IngameShopItemAnimatedIcons& out) {
  const Dict& o = Settings::Nested(d, key);
  out.fg = Settings::ReadName(o, "fg");
  out.bg = Settings::ReadName(o, "bg");
  out.fx = Settings::ReadName(o, "fx");
}

void WriteIcons(Dict& d, const char* key, const IngameShopItemAnimatedIcons& icons) {
  // No object is written under the key when all three names are empty.
  if (icons.Empty()) return;
  Dict& o = Settings::WriteNested(d, key);
  Settings::WriteName(o, "fg", icons.fg);
  Settings::WriteName(o, "bg", icons.bg);
  Settings::WriteName(o, "fx", icons.fx);
}

void ReadContent(IngameShopItemContent& c, const Dict& o) {
  const DictValue* module = Settings::Find(o, "gameModule");
  // An absent module means module 0, while a given one is looked up by its text with
  // EGameModule::Num as the fallback.
  c.gameModule =
      module ? i32(EGameModule_FromString(StringView(Settings::ValueText(*module).c_str()), EGameModule::Num)) : 0;
  SOCodec<RewardDesc>::FromDict(c.rewardDesc, o, "rewardDesc");
}

bool HasMoney(const RewardDesc& r) { return Settings::ReadLong(r.data, "money") != 0; }

// One bound other than 0 is enough. A start of 100 with an end of 0 thus counts as set and then
// fails the order check, while 0, 0 skips it.
bool IsSet(const TimeInterval& t) { return t.start != 0 || t.end != 0; }

// Returns nothing: Validate sees a failure only by the growth of `errors`, so a new check must
// append a message to have an effect.
void CheckItem(const IngameShopItemContainer& all, const IngameShopItem& item, String& errors) {
  const char* id = item.id.c_str();
  bool appearance = false;
  for (i32 c : item.displayCategory) appearance = appearance || c == IngameShopItemDisplayCategory::APPEARANCE;
  if (appearance && item.subCategory.Length() == 0)
    errors.AppendFormat("Empty subCategory '%s' with IngameShopItemDisplayCategory::APPEARANCE.\n", id);
  if (item.basePrice < 0) errors.AppendFormat("BasePrice should be non-negative for '%s'.\n", id);
  // The discount price must be strictly below the base price, so 100 against 100 is an error. With
  // a base price of 0 only the sign is checked.
  if (item.discountPrice < 0 || (item.basePrice != 0 && item.discountPrice >= item.basePrice))
    errors.AppendFormat("DiscountPrice is more than basePrice for '%s'.\n", id);
  if (item.discountPercent < 0 || item.discountPercent > 100)
    errors.AppendFormat("DiscountPercent should be from 0 to 100 for '%s'.\n", id);
  if (IsSet(item.availabilityTime) && item.availabilityTime.start >= item.availabilityTime.end)
    errors.AppendFormat("AvailableTime error for '%s'.\n", id);
  if (IsSet(item.discountTime) && item.discountTime.start >= item.discountTime.end)
    errors.AppendFormat("DiscountTime error for '%s'.\n", id);
  // False for an unset interval and also for a reversed one, which has been reported above.
  const bool timed = item.discountTime.start < item.discountTime.end;
  // Discount price and percent go together: either one, or a discount period, requires both. A
  // price of 0 counts as not set, so a discount can't bring an item down to nothing.
  if ((timed || item.discountPercent != 0) && item.discountPrice == 0)
    errors.AppendFormat("Discount price should be set for '%s'.\n", id);
  if ((timed || item.discountPrice != 0) && item.discountPercent == 0)
    errors.AppendFormat("Discount percent should be set for '%s'.\n", id);
  if (item.discountPrice != 0 || item.discountPercent != 0) {
    // The percent shown must match the prices to within half a point; prices reach 2^63, hence 128 bits.
    const __int128 d = (100 - static_cast<__int128>(item.discountPercent)) * item.basePrice -
                       static_cast<__int128>(100) * item.discountPrice;
    // Compares without dividing, so nothing is rounded. Base 300 and discount price 200 with 33
    // percent give d = 67 * 300 - 100 * 200 = 100, and 200 is not above 300, so it passes. With 34
    // percent d is -200, and 400 is above 300, an error. Exactly half a point off still passes.
    if (2 * (d < 0 ? -d : d) > item.basePrice)
      errors.AppendFormat("Calculated discount percent is different from provided '%s'.\n", id);
  }
  String context;
  context.AppendFormat("IngameShopItem.%s", id);
  for (const IngameShopItemContent& c : item.content) {
    if (c.rewardDesc.IsEmpty()) errors.AppendFormat("There is nothing in content '%s'.\n", id);
    if (item.priceCurrency == IC_MONEY && HasMoney(c.rewardDesc))
      errors.AppendFormat("Trying to create ingame item that costs Money and contains Money '%s'.\n", id);
    // The context carries the item's id into the reward check, which knows only the reward.
    GameDefinitions::Get().CheckReward(c.rewardDesc, context.c_str(), errors);
  }
  // The name is in the currency table, so it reads without trouble and is turned down only here.
  if (item.priceCurrency == IC_EXPIRING_CRYSTALS)
    errors.AppendFormat("Use simple 'Crystals' in %s. It will be converted to expiring by settings.\n", id);
  if (item.priceCurrency == kIngameCurrencyNone && item.basePrice != 0)
    errors.AppendFormat("Price is not zero but currency is empty '%s'.\n", id);
  // The count includes the item itself, hence the test for more than one. Two items with the same
  // id are each reported once.
  u32 same = 0;
  for (const IngameShopItem& other : all.items) same += other.id == item.id ? 1 : 0;
  if (same > 1) errors.AppendFormat("Multiple time definition for IngameShopItem '%s'", id);
}

}  // namespace

void ReadTimeIntervalUnder(const Dict& d, const char* key, TimeInterval& out) {
  out.ReadFromDict(Settings::Nested(d, key));
}

void IngameShopItem::ReadFromDict(const Dict& in) {
  id = Settings::ReadName(in, "id");
  // Goes through IndexOf directly, so a missing currency ends up as kIngameCurrencyNone, which
  // CheckItem accepts only with a base price of 0.
  priceCurrency = IndexOf(kCurrencies, Settings::Find(in, "priceCurrency"));
  basePrice = Settings::ReadLong(in, "basePrice");
  discountPrice = Settings::ReadLong(in, "discountPrice");
  discountPercent = Settings::ReadInt(in, "discountPercent");
  ReadTimeIntervalUnder(in, "discountTime", discountTime);
  ReadTimeIntervalUnder(in, "availabilityTime", availabilityTime);
  multiPurchase = Settings::ReadFlag(in, "multiPurchase");
  hidden = Settings::ReadFlag(in, "hidden");
  uiName = Settings::ReadText(in, "uiName");
  uiDesc = Settings::ReadText(in, "uiDesc");
  // Categories may be a lone string or an array; platforms must be an array, and anything else
  // leaves that list empty.
  ReadNames(in, "displayCategory", kCategories, displayCategory, true);
  ReadNames(in, "platforms", kPlatforms, platforms, false);
  smallSprite = Settings::ReadText(in, "smallSprite");
  bigSprite = Settings::ReadText(in, "bigSprite");
  goldSprite = Settings::ReadText(in, "goldSprite");
  ReadIcons(in, "uiIconAnim2x2", uiIconAnim2x2);
  ReadIcons(in, "uiIconAnim2x1", uiIconAnim2x1);
  ReadIcons(in, "uiIconAnim1x1", uiIconAnim1x1);
  subCategory = Settings::ReadText(in, "subCategory");
  showContent = Settings::ReadFlag(in, "showContent");
  uiPriority = Settings::ReadInt(in, "uiPriority");
  Settings::ReadNameList(in, "equalShopItems", equalShopItems);
  const DictValue* c = Settings::Find(in, "content");
  if (const Dict* one = c ? c->AsDict() : nullptr) {
    // A single object is the content of the first game module, whatever it names.
    content.Clear();
    IngameShopItemContent& entry = content.EmplaceBack();
    ReadContent(entry, *one);
    // Has to follow ReadContent, which may have set the module from the object's own key.
    entry.gameModule = 0;
  } else {
    Settings::ReadRecordList(in, "content", content, ReadContent);
  }
}

void IngameShopItem::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "id", id);
  Settings::WriteText(out, "priceCurrency", StringView(NameOf(kCurrencies, priceCurrency)));
  Settings::WriteInt(out, "basePrice", basePrice);
  Settings::WriteInt(out, "discountPrice", discountPrice);
  Settings::WriteInt(out, "discountPercent", discountPercent);
  discountTime.WriteToDict(Settings::WriteNested(out, "discountTime"));
  availabilityTime.WriteToDict(Settings::WriteNested(out, "availabilityTime"));
  Settings::WriteFlag(out, "multiPurchase", multiPurchase);
  Settings::WriteFlag(out, "hidden", hidden);
  Settings::WriteText(out, "uiName", uiName.View());
  Settings::WriteText(out, "uiDesc", uiDesc.View());
  WriteNames(out, "displayCategory", kCategories, displayCategory);
  WriteNames(out, "platforms", kPlatforms, platforms);
  Settings::WriteText(out, "smallSprite", smallSprite.View());
  Settings::WriteText(out, "bigSprite", bigSprite.View());
  Settings::WriteText(out, "goldSprite", goldSprite.View());
  WriteIcons(out, "uiIconAnim2x2", uiIconAnim2x2);
  WriteIcons(out, "uiIconAnim2x1", uiIconAnim2x1);
  WriteIcons(out, "uiIconAnim1x1", uiIconAnim1x1);
  Settings::WriteText(out, "subCategory", subCategory.View());
  Settings::WriteFlag(out, "showContent", showContent);
  Settings::WriteInt(out, "uiPriority", uiPriority);
  Settings::WriteNameList(out, "equalShopItems", equalShopItems);
  // Written as a list even if the content was read from a single object, so the next load takes
  // the list branch and reads the module by name.
  Settings::WriteRecordList(out, "content", content, [](const IngameShopItemContent& c, Dict& o) {
    Settings::WriteText(o, "gameModule", StringView(EGameModule_ToString(c.gameModule)));
    SOCodec<RewardDesc>::ToDict(c.rewardDesc, o, "rewardDesc");
  });
}

// A linear search in which the first match wins. The pointer leads into `items`, so changing that
// vector can leave it dangling.
const IngameShopItem* IngameShopItemContainer::FindItem(const SharedString& id) const {
  for (const IngameShopItem& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

bool IngameShopItemContainer::Validate(String& errors) const {
  // Only text added from here on counts, so messages the caller had already gathered don't make
  // this container fail.
  const u32 before = errors.Length();
  for (const IngameShopItem& item : items) CheckItem(*this, item, errors);
  return errors.Length() == before;
}

void IngameShopItemContainer::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "items", items); }

void IngameShopItemContainer::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "items", items); }

namespace IngameShopItems {

const IngameShopItem* FindItem(const SharedString& id) {
  // The storage is looked up anew on each call, so nothing is cached here.
  const auto* shop = LiveStorage<IngameShopItemContainer>("ingame_shop_items");
  return shop ? shop->FindItem(id) : nullptr;
}

}  // namespace IngameShopItems
