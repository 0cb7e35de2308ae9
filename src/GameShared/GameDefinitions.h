// What the settings checks and lookups ask of the game data definitions (items, hold rules, rewards and
// the named definitions that rewards and schedules refer to). The definitions are loaded by the game data code, which
// installs its view here at start; until then the set is empty and every name is unknown.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"

inline constexpr i32 kItemRarityNone = 7;
// "BASE", "COMMON", "RARE", "VERY_RARE", "EPIC", "LEGENDARY", "EXOTIC" for 0..6, else "".
const char* ItemRarityName(i32 rarity);

// Kinds of named definitions that settings refer to.
enum class DefKind : u8 {
  Bundle,
  Avatar,
  Banner,
  Stamp,
  Hangar,
  FactoryBlueprint,
  Craftsman,
  Queue,
  FusionToken,
  Map,
  FusionLootTable,
  QuestChain,
  SingleSlotGameplay,  // an entry of the single-slot gameplay settings
};

struct ItemDefInfo {
  SharedString name;
  bool tradeable = false;
  u32 gameModules = 0;  // bit n: game module n
  SharedString holdRule;
  i32 rarity = kItemRarityNone;  // 0..6: BASE, COMMON, RARE, VERY_RARE, EPIC, LEGENDARY, EXOTIC
  SharedString uiPartFilter;
  bool fusionToken = false;
  SharedString baseDef;       // the item this one is a variant of; its own name for a base item
  i32 subtype = 0;            // index into the item subtype table
  SharedString fusionPreset;  // empty: the item does not fuse
  i32 itemType = 0;           // the definition's item type; type 2 items are never counted by group
  u32 inventoryKind = 0;      // the inventory kind whose list holds the item (kind 2 has a list of its own)
};

// A gameplay definition: its game module and how its teams are made up.
struct GameplayDefInfo {
  SharedString name;
  i32 gameModule = 0;
  i32 teamSetup = 3;      // its game mode's team setup: 0 versus teams, 1 co-op against bots, 2 PvE, 3 other
  bool coopVsAi = false;  // the game mode's co-op-versus-bots flag
  bool ratingOrderFlag = false;  // clear: score lists rank by rating
};

// A queue definition: its game module and the blueprint types it takes.
struct QueueDefInfo {
  SharedString name;
  i32 gameModule = 0;
  u32 carDesignSlotTypes = 0;  // bit n: blueprint type n; two or more make a queue of mixed types
};

// A battle pass definition: its game module and whether any of its rewards gives temporary items.
struct BattlePassDefInfo {
  SharedString name;
  i32 gameModule = 0;
  bool rewardTemporaryItems = false;
};

// Quest slot types (Durnvale::EQuestSlotType) that settings count slots of.
enum QuestSlotType : i32 { QST_EVENT = 0, QST_DAILY = 4, QST_WEEKLY = 5, QST_CLAN_SEASON = 11 };

// The release state of a gameplay on a map.
enum MapGameplayState : i32 { MGS_UNKNOWN = 0, MGS_IN_DEVELOPMENT = 1, MGS_RELEASED = 2 };

// A map of the map-gameplay table with the gameplays it offers, in their order.
struct MapGameplayDef {
  struct Entry {
    SharedString gameplay;
    i32 state = MGS_UNKNOWN;
  };
  SharedString map;
  Vector<Entry> gameplays;
  // The state of the first entry naming the gameplay; false when none does.
  bool StateOf(const SharedString& gameplay, i32& state) const {
    for (const Entry& e : gameplays)
      if (e.gameplay == gameplay) {
        state = e.state;
        return true;
      }
    return false;
  }
};

// An environment preset (weather) of a map.
struct MapEnvPreset {
  i32 id = 0;
  bool enabled = false;
  bool excluded = false;
  i32 mode = 0;  // 1: only during the listed festivals, 2: always
  Vector<i32> festivals;
};

struct HangarMapDef {
  SharedString map;
  i32 presetId = -1;
};

struct HangarDef {
  SharedString name;
  Vector<HangarMapDef> maps;
  Vector<i32> festivals;  // festivals during which this hangar replaces the player's own
};

// How long goods stay held before the market takes them.
struct AuctionGoodsHoldDef {
  SharedString name;
  i32 minTime = 0;  // seconds
  i32 maxTime = 0;
  bool alwaysHold = false;
};

// A salvage preset: what taking an item apart gives.
struct SalvagePresetDef {
  SharedString name;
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
  // The item subtype table: the index of a name (-1 for none) and the name of an index ("" for none).
  virtual i32 SubtypeIndex(StringView name) const = 0;
  virtual const char* SubtypeName(i32 index) const = 0;
  // Whether a fusion preset exists, and whether it lists this qualifier.
  virtual bool FusionPresetHas(const SharedString& preset, const SharedString* qualifier) const = 0;
  // The items a fusion takes by default (the game data constant fusion_item_count).
  virtual i32 FusionItemCount() const = 0;
  // The league a ranked event computes from three rating values; false when no ranked event has the name.
  virtual bool RankedEventLeague(const SharedString& event, i32 a, i32 b, i32 c, u32& league) const = 0;
  // The item definitions, in definition order.
  virtual u32 ItemCount() const = 0;
  virtual const ItemDefInfo& ItemAt(u32 index) const = 0;
  // The environment presets of a map; null when the map has no environment settings.
  virtual const Vector<MapEnvPreset>* MapEnvPresets(const SharedString& map) const = 0;
  // The hangar definitions, in their order.
  virtual u32 HangarCount() const = 0;
  virtual const HangarDef& HangarAt(u32 index) const = 0;
  // The salvage presets, in their order.
  virtual u32 SalvagePresetCount() const = 0;
  virtual const SalvagePresetDef& SalvagePresetAt(u32 index) const = 0;
  // Whether a player can come to own the item at all.
  virtual bool CanAcquire(const SharedString& item) const = 0;
  // The reward definitions' own check of a reward: its messages go to errors, each naming the context.
  virtual bool CheckReward(const RewardDesc& reward, const char* context, String& errors) const = 0;
  // The ranked event a stamp definition is given for ("ranked_event_name"); empty for none.
  virtual SharedString StampRankedEvent(const SharedString& stamp) const {
    (void)stamp;
    return SharedString();
  }

  // Gameplays, queues and the map-gameplay table; an empty set knows none of them.
  virtual const GameplayDefInfo* FindGameplay(const SharedString&) const { return nullptr; }
  // A queue definition; null when no queue has the name. Its name is also a named definition of
  // DefKind::Queue.
  virtual const QueueDefInfo* FindQueue(const SharedString&) const { return nullptr; }
  virtual u32 MapGameplayCount() const { return 0; }
  virtual const MapGameplayDef& MapGameplayAt(u32 index) const;
  virtual const BattlePassDefInfo* FindBattlePass(const SharedString&) const { return nullptr; }
  // The number of quests of a periodic quest preset; false when no preset has the name.
  virtual bool PeriodicPresetQuestCount(const SharedString&, u32&) const { return false; }
  // The slots of a type in the user's quest slot layout (in the clan's for QST_CLAN_SEASON).
  virtual u32 QuestSlotCount(i32) const { return 0; }
  // The first map-gameplay record of the map; null when the table has none.
  const MapGameplayDef* FindMapGameplays(const SharedString& map) const;

  // The installed definitions, or an empty set.
  static const GameDefinitions& Get();
  // Whether the definitions have loaded (installed their view); checks that cannot judge without them
  // refuse content until then.
  static bool IsLoaded();
  // Null restores the empty set. The caller keeps the object alive while installed.
  static void Install(const GameDefinitions* definitions);

 protected:
  ~GameDefinitions() = default;
};
