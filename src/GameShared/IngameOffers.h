// The special shop offers the back end may open for a user: which in-game shop item, when, for how long,
// how often and under which conditions.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/Condition.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/SettingsFields.h"

struct IngameOfferDesc {
  SharedString name;
  SharedString ingameShopItem;
  TimeInterval availabilityTime;  // when the offer can be activated
  SharedString activationGroup;   // one active offer per group; a period puts the whole group in cooldown
  i64 activationPeriod = 0;       // seconds after deactivation before it can be activated again
  bool oneTime = false;
  i64 duration = 0;  // seconds an activated offer lasts
  Vector<Condition> activationConditions;
  String uiName;
  String uiDesc;
  bool isGift = false;
  bool isReturnOffer = false;         // for a returning player
  bool isTempBlueprintOffer = false;  // with a temporary blueprint
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class IngameOffers final : public PersistableData {
 public:
  Vector<IngameOfferDesc> offers;

  // The base price of a live in-game shop item; the in-game shop items storage installs it. Without it
  // there are no shop items, and every offer names a missing one.
  static inline bool (*s_findShopItemPrice)(const SharedString& id, i64* basePrice) = nullptr;

  bool Load() override { return false; }
  // Every rule runs for every offer.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override { Settings::ReadRecordList(in, "offers", offers); }
  void WriteToDict(Dict& out) const override { Settings::WriteRecordList(out, "offers", offers); }
};
