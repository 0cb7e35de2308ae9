// What the shop and the game-module selection show: the shop's timed releases, marks, tile blocks and
// ordered top lists per section (ShopItemsConfig), when and for which account tags each game module is
// visible (GameModulesContainer), and the picture record of a news-feed entry.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/SettingsFields.h"

// Timed releases keep their times as the text they came as.
struct ReleaseListRec {
  SharedString name;
  String startTime;
  String endTime;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// Tile sizes: "2x2" 0, "2x1" 1, "1x1" 2; any other text is no size.
enum ShopSlotSize : i32 { SLOT_2X2 = 0, SLOT_2X1 = 1, SLOT_1X1 = 2, kShopSlotSizeNone = 3 };

struct RecommendedItem {
  i32 x = 0;  // column
  i32 y = 0;  // row
  i32 sizeType = kShopSlotSizeNone;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// The first slots of one shop window: its tiles under "items".
struct RecommendedBlock {
  Vector<RecommendedItem> items;
  void ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "items", items); }
  void WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "items", items); }
};

class ShopItemsConfig final : public PersistableData {
 public:
  Vector<ReleaseListRec> releaseList;
  Vector<SharedString> newMarks;
  Vector<SharedString> recommendedMarks;  // the players' choice
  Vector<SharedString> newsList;
  Vector<RecommendedBlock> kitsBlocks;
  Vector<RecommendedBlock> appearanceBlocks;
  Vector<RecommendedBlock> crystalsBlocks;
  Vector<RecommendedBlock> goldPacksBlocks;
  Vector<RecommendedBlock> premiumBlocks;
  Vector<RecommendedBlock> gameModuleClassicBlocks;
  Vector<SharedString> kitsTopList;  // in order: may replace recommended items already bought
  Vector<SharedString> appearanceTopList;
  Vector<SharedString> crystalsTopList;
  Vector<SharedString> goldPacksTopList;
  Vector<SharedString> premiumTopList;
  Vector<SharedString> gameModuleClassicTopList;
  Vector<SharedString> commonTopMostList;        // at the very top of the shop windows
  Vector<SharedString> revealFutureContentList;  // avatars and banners shown before the goods' date
  Vector<SharedString> deprecatedList;           // no longer shown as sources of avatars and emblems
  Vector<SharedString> quorrinEventList;         // a click leads to the events page

  bool Load() override { return false; }
  // Names listed twice and empty or intersecting tile blocks.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct GameModuleConfig {
  i32 name = 3;  // an EGameModule; a name that is not registered reads 3
  Vector<String> visibleTags;
  TimeInterval visibleTime;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class GameModulesContainer final : public PersistableData {
 public:
  Vector<GameModuleConfig> gameModules;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override { Settings::ReadRecordList(in, "gameModules", gameModules); }
  void WriteToDict(Dict& out) const override { Settings::WriteRecordList(out, "gameModules", gameModules); }
};

struct NewsFeedPicture {
  i64 id = 0;
  String imgUrl;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};
