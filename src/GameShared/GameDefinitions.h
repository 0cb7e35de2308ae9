// What the settings checks and lookups ask of the game data definitions (items, hold rules, rewards and
// the named definitions that rewards and schedules refer to). The definitions are loaded by the game data code, which
// installs its view here at start; until then the set is empty and every name is unknown.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"

inline constexpr i32 kItemRarityNone = 7;

// Kinds of named definitions that settings refer to.
enum class DefKind : u8 { Bundle, Avatar, Banner, Stamp, Hangar, FactoryBlueprint, Craftsman, Queue };

struct ItemDefInfo {
  SharedString name;
  bool tradeable = false;
  u32 gameModules = 0;  // bit n: game module n
  SharedString holdRule;
  i32 rarity = kItemRarityNone;  // 0..6: BASE, COMMON, RARE, VERY_RARE, EPIC, LEGENDARY, EXOTIC
  SharedString uiPartFilter;
  bool fusionToken = false;
};

// How long goods stay held before the market takes them.
struct AuctionGoodsHoldDef {
  SharedString name;
  i32 minTime = 0;  // seconds
  i32 maxTime = 0;
  bool alwaysHold = false;
};

class GameDefinitions {
 public:
  virtual const ItemDefInfo* FindItem(const SharedString& name) const = 0;
  virtual const AuctionGoodsHoldDef* FindHoldDef(const SharedString& name) const = 0;
  // The hold the definitions name as the default for goods without a rule of their own.
  virtual const AuctionGoodsHoldDef* DefaultHoldDef() const = 0;
  // Whether a definition of this kind has this name.
  virtual bool HasDef(DefKind kind, const SharedString& name) const = 0;
  // An item stack a reward may give: the name is an item definition and the qualifier suits it.
  virtual bool IsValidItemStack(const ItemRef& item) const = 0;
  // The craftsman a recipe belongs to; null for a name that is no recipe.
  virtual const SharedString* RecipeCraftsman(const SharedString& recipe) const = 0;
  // Whether a mission of this name exists, and whether it is on when no schedule says otherwise.
  virtual bool FindMission(const SharedString& name, bool& enabledByDefault) const = 0;
  // Whether a player can come to own the item at all.
  virtual bool CanAcquire(const SharedString& item) const = 0;
  // The reward definitions' own check of a reward: its messages go to errors, each naming the context.
  virtual bool CheckReward(const RewardDesc& reward, const char* context, String& errors) const = 0;

  // The installed definitions, or an empty set.
  static const GameDefinitions& Get();
  // Null restores the empty set. The caller keeps the object alive while installed.
  static void Install(const GameDefinitions* definitions);

 protected:
  ~GameDefinitions() = default;
};
