// Crafting and hangar visitors: recipes a craftsman announces as new for a while, per-craftsman
// overrides of the crafting time, and the visitors that may appear in a player's hangar with their
// weights and rewards.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/Durnvale/RewardDesc.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/SettingsFields.h"

struct NewRecipeData {
  SharedString craftsmanDef;
  Vector<SharedString> recipeDef;
  TimeInterval timeInterval;  // when the recipes count as new
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class NewRecipesDataContainer final : public PersistableData {
 public:
  Vector<NewRecipeData> newRecipesData;

  bool Load() override { return false; }
  // An entry whose craftsman or recipes are unknown is not checked further; the windows are checked
  // only while no fault has been found.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override { Settings::ReadRecordList(in, "newRecipesData", newRecipesData); }
  void WriteToDict(Dict& out) const override { Settings::WriteRecordList(out, "newRecipesData", newRecipesData); }
};

struct CraftsmanConfig {
  static constexpr i64 kNoOverride = -1;
  SharedString name;
  i64 overrideRecipeTime = kNoOverride;  // replaces the recipes' own crafting time
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class CraftsmanConfigContainer final : public PersistableData {
 public:
  Vector<CraftsmanConfig> craftsmen;

  bool Load() override { return false; }
  // Known craftsmen; an override is -1 (none) or a time of at least 0.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override { Settings::ReadRecordList(in, "craftsmen", craftsmen); }
  void WriteToDict(Dict& out) const override { Settings::WriteRecordList(out, "craftsmen", craftsmen); }
};

struct HangarVisitorReward {
  RewardDesc rewardList;
  i32 weight = 1;  // among the visitor's rewards
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct HangarVisitorData {
  SharedString visitorDef;
  SharedString needCompletedAdventure;
  TimeInterval timeInterval;  // when the visitor can appear
  i32 weight = 0;             // in the random choice
  Vector<HangarVisitorReward> rewards;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class HangarVisitorDataContainer final : public PersistableData {
 public:
  // The one visitor that needs no time window.
  static constexpr const char* kAlwaysVisitor = "Friends";
  Vector<HangarVisitorData> hangarVisitorsData;

  bool Load() override { return false; }  // the defaults pass reads its file
  // A named visitor with a window (but the always visitor); the rewards' own check belongs to the
  // reward definitions.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override { Settings::ReadRecordList(in, "hangarVisitorsData", hangarVisitorsData); }
  void WriteToDict(Dict& out) const override {
    Settings::WriteRecordList(out, "hangarVisitorsData", hangarVisitorsData);
  }
};
