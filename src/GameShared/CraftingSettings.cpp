/*
 * Holds three independent crafting storages, each with its own loading, saving and checking:
 * recipes available in time windows, recipes marked as new, and craft time overrides per
 * craftsman. The checks resolve recipe and craftsman names through GameDefinitions, so the
 * definitions must be in place before Validate runs. Lookups scan the lists and take the first
 * match. UnavailableRecipe::Find is the shortcut that goes through the live storage instead of a
 * given container.
 */
#include "GameShared/CraftingSettings.h"

#include "Core/Text/StaticString.h"
#include "GameShared/DataStorage.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

// Shown on the craft window as a key into the texts: ASCII letters and digits only.
bool IsPlainReason(const SharedString& reason) {
  // The test goes byte by byte, so a letter outside ASCII fails on its first byte. An empty reason
  // passes, but the caller tests only reasons that are not empty.
  for (u32 i = 0; i < reason.Length(); ++i) {
    const char c = reason.c_str()[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// With a null craftsman, the recipe may belong to any craftsman that has a definition. With a
// name, it must belong to that craftsman, whose own definition is not looked up here because the
// caller has already done so.
bool IsCraftsmanRecipe(const SharedString& recipe, const SharedString* craftsman) {
  const SharedString* owner = GameDefinitions::Get().RecipeCraftsman(recipe);
  if (!owner) return false;
  return craftsman ? *owner == *craftsman : GameDefinitions::Get().HasDef(DefKind::Craftsman, *owner);
}

void CheckPeriods(const UnavailableRecipeEntry& e, String& errors) {
  const i64 d = e.availableDuration;
  const i64 c = e.availableCooldown;
  // Duration and cooldown go together: both zero means one plain window, and only one of them set
  // is an error.
  bool wrong = (d == 0) != (c == 0);
  if (d != 0 && c != 0) {
    // A set end must fall exactly at the end of an available period.
    const i64 period = (d + c) * 1000;
    // Periods are counted from the start, so a start is required. With start 1000000, duration 60
    // and cooldown 40, a period is 100000 ms. An end at 1160000 gives 1160000 + 40000 - 1000000 =
    // 200000, two whole periods, and passes; an end at 1200000 leaves 40000 over and fails. The
    // period == 0 test must come before the remainder: a duration of 60 with a cooldown of -60
    // would otherwise divide by zero.
    wrong = e.availableStart == 0 ||
            (e.availableEnd != 0 && (period == 0 || (e.availableEnd + c * 1000 - e.availableStart) % period != 0));
  }
  if (wrong) errors.AppendFormat("Wrong time period in '%s' recipe.\n", e.recipe.c_str());
}

}  // namespace

// ---- unavailable recipes

const UnavailableRecipeEntry* UnavailableRecipeContainer::Find(const SharedString& recipe) const {
  // The result points into entries, so it is valid only while that vector stays unchanged.
  for (const UnavailableRecipeEntry& e : entries)
    if (e.recipe == recipe) return &e;
  return nullptr;
}

bool UnavailableRecipeContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (u32 i = 0; i < entries.Size(); ++i) {
    const UnavailableRecipeEntry& e = entries[i];
    const char* name = e.recipe.c_str();
    if (e.recipe.Empty()) {
      errors.Append("One of the recipe names are empty.\n");
      // An unnamed or unknown recipe gets one message and no further checks.
      continue;
    }
    if (!IsCraftsmanRecipe(e.recipe, nullptr)) {
      errors.AppendFormat("Not found recipe '%s' in craftsman's recipes.\n", name);
      continue;
    }
    // Looks only forward and stops at the first repeat, so three entries of one recipe give two
    // messages.
    for (u32 j = i + 1; j < entries.Size(); ++j)
      if (entries[j].recipe == e.recipe) {
        errors.AppendFormat("Duplicate entry with recipe '%s'.\n", name);
        break;
      }
    // A reason is accepted only together with showTemporaryUnavailable.
    if (!e.unavailabilityReason.Empty()) {
      if (!e.showTemporaryUnavailable)
        errors.AppendFormat("unavailabilityReason in '%s' is not empty.\n", name);
      else if (!IsPlainReason(e.unavailabilityReason))
        errors.AppendFormat("Invalid unavailabilityReason in '%s' (allowed only english symbols and digits).\n", name);
    }
    // One bound is enough: a start alone leaves the end open, and an end alone is compared with a
    // start of 0. An end equal to the start is refused, since the window would be empty.
    if ((e.availableStart == 0 && e.availableEnd == 0) || (e.availableEnd != 0 && e.availableEnd <= e.availableStart))
      errors.AppendFormat("Wrong time interval in '%s' recipe.\n", name);
    CheckPeriods(e, errors);
  }
  return errors.Length() == before;
}

void UnavailableRecipeContainer::ReadFromDict(const Dict& in) {
  // Cleared before the lookup, so settings without this object leave no recipes behind.
  entries.Clear();
  const Dict* all =
      Settings::Find(in, "unavailableRecipe") ? Settings::Find(in, "unavailableRecipe")->AsDict() : nullptr;
  if (!all) return;
  entries.Reserve(all->Count());
  for (u32 i = 0; i < all->Count(); ++i) {
    UnavailableRecipeEntry& e = entries.EmplaceBack();
    e.recipe = all->KeyAt(i);
    const Dict* o = all->ValueAt(i).AsDict();
    // The entry is already added, so a value that is not an object leaves a recipe with zero
    // times, which the interval check in Validate refuses.
    if (!o) continue;
    e.availableStart = Settings::ReadIsoTime(*o, "availableStart");
    e.availableEnd = Settings::ReadIsoTime(*o, "availableEnd");
    e.availableDuration = Settings::ReadLong(*o, "availableDuration");
    e.availableCooldown = Settings::ReadLong(*o, "availableCooldown");
    e.showTemporaryUnavailable = Settings::ReadFlag(*o, "showTemporaryUnavailable");
    e.unavailabilityReason = Settings::ReadName(*o, "unavailabilityReason");
  }
}

void UnavailableRecipeContainer::WriteToDict(Dict& out) const {
  Dict& all = Settings::WriteNested(out, "unavailableRecipe");
  all.Clear();
  for (const UnavailableRecipeEntry& e : entries) {
    Dict& o = Settings::WriteNested(all, e.recipe.c_str());
    o.Clear();  // a later entry of the same recipe replaces the earlier one
    // Members at their default value are left out, which keeps the saved object short.
    if (e.availableStart != 0) Settings::WriteTimestamp(o, "availableStart", e.availableStart);
    if (e.availableEnd != 0) Settings::WriteTimestamp(o, "availableEnd", e.availableEnd);
    if (e.availableDuration != 0) Settings::WriteInt(o, "availableDuration", e.availableDuration);
    if (e.availableCooldown != 0) Settings::WriteInt(o, "availableCooldown", e.availableCooldown);
    if (e.showTemporaryUnavailable) Settings::WriteFlag(o, "showTemporaryUnavailable", true);
    if (!e.unavailabilityReason.Empty()) Settings::WriteName(o, "unavailabilityReason", e.unavailabilityReason);
  }
}

namespace UnavailableRecipe {

const UnavailableRecipeEntry* Find(const SharedString& recipe) {
  const auto* list = LiveStorage<UnavailableRecipeContainer>("unavailable_recipe");
  // Null has two meanings here: the storage is not live, or the recipe has no entry in it.
  return list ? list->Find(recipe) : nullptr;
}

}  // namespace UnavailableRecipe

// ---- new recipes

bool NewRecipesDataContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (const NewRecipeData& n : newRecipesData) {
    if (!GameDefinitions::Get().HasDef(DefKind::Craftsman, n.craftsmanDef)) {
      errors.AppendFormat("There is no craftsman with def '%s'.\n", n.craftsmanDef.c_str());
      continue;
    }
    // Only the first recipe that does not belong to the craftsman is reported; the rest of that
    // list is not examined.
    bool recipesOk = true;
    for (const SharedString& r : n.recipeDef)
      if (!IsCraftsmanRecipe(r, &n.craftsmanDef)) {
        errors.AppendFormat("There is no recipe with def '%s' in craftsman '%s'.\n", r.c_str(), n.craftsmanDef.c_str());
        recipesOk = false;
        break;
      }
    // The interval is looked at only while this call has added no message, so an error in one
    // record also holds back the interval checks of later records.
    if (!recipesOk || errors.Length() != before) continue;
    const TimeInterval& t = n.timeInterval;
    // The start must come strictly before the end.
    if (t.start >= t.end || (t.start == 0 && t.end == 0))
      errors.AppendFormat("Wrong time interval in craftsman '%s'.\n", n.craftsmanDef.c_str());
  }
  return errors.Length() == before;
}

void NewRecipesDataContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "newRecipesData", newRecipesData, [](NewRecipeData& n, const Dict& o) {
    n.craftsmanDef = Settings::ReadName(o, "craftsmanDef");
    Settings::ReadNameList(o, "recipeDef", n.recipeDef);
    n.timeInterval.ReadFromDict(Settings::Nested(o, "timeInterval"));
  });
}

void NewRecipesDataContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "newRecipesData", newRecipesData, [](const NewRecipeData& n, Dict& o) {
    Settings::WriteName(o, "craftsmanDef", n.craftsmanDef);
    Settings::WriteNameList(o, "recipeDef", n.recipeDef);
    n.timeInterval.WriteToDict(Settings::WriteNested(o, "timeInterval"));
  });
}

// ---- craftsmen

i64 CraftsmanConfigContainer::CraftTime(const SharedString& craftsman, i64 recipeTime) const {
  // An override of 0 counts as a real time: for a recipe of 3600 it returns 0, while -1 returns
  // 3600. A craftsman who is not listed also keeps the recipe's own time.
  for (const CraftsmanConfig& c : craftsmen)
    if (c.name == craftsman) return c.overrideRecipeTime >= 0 ? c.overrideRecipeTime : recipeTime;
  return recipeTime;
}

bool CraftsmanConfigContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (const CraftsmanConfig& c : craftsmen) {
    if (!GameDefinitions::Get().HasDef(DefKind::Craftsman, c.name))
      errors.AppendFormat("Invalid craftsman name '%s'.\n", c.name.c_str());
    // Only -1 is accepted as the mark for no override, although CraftTime would treat any negative
    // number that way.
    if (c.overrideRecipeTime < -1)
      errors.AppendFormat("%s: invalid value for overrideRecipeTime: '%lld'.\n", c.name.c_str(),
                          static_cast<long long>(c.overrideRecipeTime));
  }
  return errors.Length() == before;
}

void CraftsmanConfigContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "craftsmen", craftsmen, [](CraftsmanConfig& c, const Dict& o) {
    c.name = Settings::ReadName(o, "name");
    // The explicit default matters: if a missing key were read as 0, every recipe of this
    // craftsman would take no time.
    c.overrideRecipeTime = Settings::ReadLong(o, "overrideRecipeTime", -1);
  });
}

void CraftsmanConfigContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "craftsmen", craftsmen, [](const CraftsmanConfig& c, Dict& o) {
    Settings::WriteName(o, "name", c.name);
    // Written even when it is -1, so the saved record shows that there is no override.
    Settings::WriteInt(o, "overrideRecipeTime", c.overrideRecipeTime);
  });
}
