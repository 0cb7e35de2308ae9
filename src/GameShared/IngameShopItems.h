// The goods of the in-game store: price and currency, discount, when and on which store platforms they
// are sold, how they are shown and what the buyer receives.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/UserRoles.h"

enum EIngameCurrency : i32 { IC_MONEY = 0, IC_CRYSTALS = 1, IC_EXPIRING_CRYSTALS = 2, kIngameCurrencyNone = 3 };

namespace IngameShopItemDisplayCategory {
enum Type : i32 {
  KIT = 0,
  GOLD_PACK,
  APPEARANCE,
  PREMIUM,
  CRYSTALS,
  BATTLE_PASS,
  GAME_MODULE_CLASSIC_KIT,
  GAME_MODULE_CLASSIC_BATTLE_PASS,
  Num
};
}

namespace ShopItemPlatform {
enum EType : i32 {
  BRAMOR = 0,
  BRAMOR2,
  PS4_US,
  PS4_EU,
  PS4_JP,
  XBOX_ONE,
  RU_CONSOLE,
  LANDING,
  QUORRIN,
  INGAME_STORE,
  INGAME_JAPAN_STORE,
  INGAME_CONSOLE_RUSSIAN_STORE,
  Num
};
}

// Names of animation resources; empty for none.
struct IngameShopItemAnimatedIcons {
  SharedString fg;
  SharedString bg;
  SharedString fx;
  bool Empty() const { return fg.Empty() && bg.Empty() && fx.Empty(); }
};

struct IngameShopItemContent {
  i32 gameModule = 0;
  RewardDesc rewardDesc;
};

struct IngameShopItem {
  SharedString id;
  i32 priceCurrency = kIngameCurrencyNone;
  i64 basePrice = 0;
  i64 discountPrice = 0;
  i32 discountPercent = 0;
  TimeInterval discountTime;      // both 0: no limit
  TimeInterval availabilityTime;  // both 0: no limit
  bool multiPurchase = false;
  bool hidden = false;  // only given through offers
  String uiName;
  String uiDesc;
  Vector<i32> displayCategory;
  Vector<i32> platforms;
  String smallSprite;
  String bigSprite;
  String goldSprite;
  IngameShopItemAnimatedIcons uiIconAnim2x2;
  IngameShopItemAnimatedIcons uiIconAnim2x1;
  IngameShopItemAnimatedIcons uiIconAnim1x1;
  String subCategory;
  bool showContent = false;
  i32 uiPriority = 0;
  Vector<SharedString> equalShopItems;
  Vector<IngameShopItemContent> content;

  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class IngameShopItemContainer final : public PersistableData {
 public:
  Vector<IngameShopItem> items;

  const IngameShopItem* FindItem(const SharedString& id) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

namespace IngameShopItems {
// The item of the live storage with this id, or null (also when the storage does not exist).
const IngameShopItem* FindItem(const SharedString& id);
}  // namespace IngameShopItems

// Reads a {"start", "end"} object under the key; anything else reads as 0, 0.
void ReadTimeIntervalUnder(const Dict& d, const char* key, TimeInterval& out);
