// What players are offered or given outside the shop list: personal offers of a shop item to players
// who meet conditions, and giveaways of rewards within a time window.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/SettingsConditions.h"

struct IngameOfferDesc {
  SharedString name;
  SharedString ingameShopItem;
  TimeInterval availabilityTime;
  SharedString activationGroup;  // one active offer per group
  i64 activationPeriod = 0;      // seconds
  bool oneTime = false;
  i64 duration = 0;  // seconds after activation
  Vector<Condition> activationConditions;
  String uiName;
  String uiDesc;
  bool isGift = false;
  bool isReturnOffer = false;
  bool isTempBlueprintOffer = false;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class IngameOffers final : public PersistableData {
 public:
  Vector<IngameOfferDesc> offers;

  bool Load() override { return false; }
  // Shop items are looked up in the live shop storage; without one, every item is missing.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct Giveaway {
  TimeInterval timeInterval;
  i32 gameModule = 3;  // none
  RewardDesc attachments;
  LocalizedMessageSet localizedSet;
  Vector<Condition> conditions;
  bool giveMissing = false;
  bool showInRewardWnd = false;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class GiveawayContainer final : public PersistableData {
 public:
  Vector<Giveaway> items;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

// A definition name: 1 to 64 characters, an ASCII letter first, then letters, digits or "_".
bool IsDefinitionName(StringView name);
