#include "GameShared/CraftingSettings.h"

#include "GameShared/Durnvale/CraftsmanDefs.h"

namespace {

// Not both 0, and the start before the end.
bool GoodWindow(const TimeInterval& t) { return !(t.start == 0 && t.end == 0) && t.start < t.end; }

}  // namespace

void NewRecipeData::ReadFromDict(const Dict& in) {
  craftsmanDef = Settings::ReadName(in, "craftsmanDef");
  Settings::ReadNameList(in, "recipeDef", recipeDef);
  timeInterval.ReadFromDict(Settings::Nested(in, "timeInterval"));
}

void NewRecipeData::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "craftsmanDef", craftsmanDef);
  Settings::WriteNameList(out, "recipeDef", recipeDef);
  timeInterval.WriteToDict(Settings::WriteNested(out, "timeInterval"));
}

bool NewRecipesDataContainer::Validate(String& errors) const {
  bool ok = true;
  for (const NewRecipeData& entry : newRecipesData) {
    const CraftsmanDefInfo* craftsman = CraftsmanDefs::Find(entry.craftsmanDef);
    if (!craftsman) {
      errors.AppendFormat("There is no craftsman with def '%s'.\n", entry.craftsmanDef.c_str());
      ok = false;
      continue;
    }
    bool recipesOk = true;
    for (const SharedString& recipe : entry.recipeDef)
      if (!craftsman->HasRecipe(recipe)) {
        errors.AppendFormat("There is no recipe with def '%s' in craftsman '%s'.\n", recipe.c_str(),
                            entry.craftsmanDef.c_str());
        recipesOk = ok = false;
        break;
      }
    if (recipesOk && ok && !GoodWindow(entry.timeInterval)) {
      errors.AppendFormat("Wrong time interval in craftsman '%s'.\n", entry.craftsmanDef.c_str());
      ok = false;
    }
  }
  return ok;
}

void CraftsmanConfig::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  overrideRecipeTime =
      Settings::Find(in, "overrideRecipeTime") ? Settings::ReadLong(in, "overrideRecipeTime") : kNoOverride;
}

void CraftsmanConfig::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteInt(out, "overrideRecipeTime", overrideRecipeTime);
}

bool CraftsmanConfigContainer::Validate(String& errors) const {
  bool ok = true;
  for (const CraftsmanConfig& c : craftsmen) {
    if (!CraftsmanDefs::Find(c.name)) {
      errors.AppendFormat("Invalid craftsman name '%s'.\n", c.name.c_str());
      ok = false;
    }
    if (c.overrideRecipeTime < CraftsmanConfig::kNoOverride) {
      errors.AppendFormat("%s: invalid value for overrideRecipeTime: '%lld'.\n", c.name.c_str(),
                          static_cast<long long>(c.overrideRecipeTime));
      ok = false;
    }
  }
  return ok;
}

void HangarVisitorReward::ReadFromDict(const Dict& in) {
  rewardList.ReadFromDict(Settings::Nested(in, "rewardList"));
  weight = Settings::ReadInt(in, "weight", 1);
}

void HangarVisitorReward::WriteToDict(Dict& out) const {
  rewardList.WriteToDict(Settings::WriteNested(out, "rewardList"));
  Settings::WriteInt(out, "weight", weight);
}

void HangarVisitorData::ReadFromDict(const Dict& in) {
  visitorDef = Settings::ReadName(in, "visitorDef");
  needCompletedAdventure = Settings::ReadName(in, "needCompletedAdventure");
  timeInterval.ReadFromDict(Settings::Nested(in, "timeInterval"));
  weight = Settings::ReadInt(in, "weight");
  Settings::ReadRecordList(in, "rewards", rewards);
}

void HangarVisitorData::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "visitorDef", visitorDef);
  Settings::WriteName(out, "needCompletedAdventure", needCompletedAdventure);
  timeInterval.WriteToDict(Settings::WriteNested(out, "timeInterval"));
  Settings::WriteInt(out, "weight", weight);
  Settings::WriteRecordList(out, "rewards", rewards);
}

bool HangarVisitorDataContainer::Validate(String& errors) const {
  bool ok = true;
  for (const HangarVisitorData& v : hangarVisitorsData) {
    if (v.visitorDef.Empty()) {
      errors.Append("One of the visitor def name are empty.\n");
      ok = false;
      continue;
    }
    if (v.visitorDef.View() != StringView(kAlwaysVisitor) && !GoodWindow(v.timeInterval)) {
      errors.AppendFormat("Wrong time interval in '%s'.\n", v.visitorDef.c_str());
      ok = false;
    }
  }
  return ok;
}
