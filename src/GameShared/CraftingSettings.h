// Crafting adjusted without touching the craft definitions: recipes available only in time windows
// (optionally in repeating periods), recipes that count as new for a while, and craftsmen whose
// recipes all take one craft time.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/ServerObject/UserRoles.h"

struct UnavailableRecipeEntry {
  SharedString recipe;
  i64 availableStart = 0;     // milliseconds; 0: none
  i64 availableEnd = 0;       // 0: open end
  i64 availableDuration = 0;  // seconds available in each period
  i64 availableCooldown = 0;  // seconds unavailable between them
  bool showTemporaryUnavailable = false;
  SharedString unavailabilityReason;
};

class UnavailableRecipeContainer final : public PersistableData {
 public:
  Vector<UnavailableRecipeEntry> entries;

  const UnavailableRecipeEntry* Find(const SharedString& recipe) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct NewRecipeData {
  SharedString craftsmanDef;
  Vector<SharedString> recipeDef;
  TimeInterval timeInterval;
};

class NewRecipesDataContainer final : public PersistableData {
 public:
  Vector<NewRecipeData> newRecipesData;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct CraftsmanConfig {
  SharedString name;
  i64 overrideRecipeTime = -1;  // -1: the recipes keep their own times
};

class CraftsmanConfigContainer final : public PersistableData {
 public:
  Vector<CraftsmanConfig> craftsmen;

  // The craft time of a recipe of this craftsman whose own time is given.
  i64 CraftTime(const SharedString& craftsman, i64 recipeTime) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

namespace UnavailableRecipe {
// The entry of the live storage for the recipe, or null.
const UnavailableRecipeEntry* Find(const SharedString& recipe);
}  // namespace UnavailableRecipe
