// Giveaways, hidden items, new recipes, craftsman overrides and hangar visitors: reading rules, round
// trips and checks.
#include <gtest/gtest.h>

#include "GameShared/CraftingSettings.h"
#include "GameShared/Durnvale/CraftsmanDefs.h"
#include "GameShared/Durnvale/ItemDefs.h"
#include "GameShared/Giveaway.h"
#include "GameShared/HiddenKepItemContainer.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace {

using namespace settingstest;

// Exercises five settings documents in three ways: round trips driven by a description of their
// keys, direct reads of incomplete or mistyped input, and whole-document checks with exact report
// texts. The descriptions nest by address, so an inner record must outlive the roundtrip::Check
// call that uses it; this interval is shared by three of the documents. Item and craftsman
// definitions are global state, which the last test sets before the checks that consult it and
// clears afterwards.
const roundtrip::Record kInterval = {{"start", roundtrip::TIMESTAMP}, {"end", roundtrip::TIMESTAMP}};

TEST(RewardSettings, RoundTrips) {
  const roundtrip::Record entry = {
      {"langcode", roundtrip::TEXT}, {"header", roundtrip::TEXT}, {"text", roundtrip::TEXT}};
  const roundtrip::Record localized = {{"localizationEntries", roundtrip::LIST, &entry}};
  const roundtrip::Record condition = {{"field", roundtrip::ENUM, nullptr, {"uid", "ah_buys"}},
                                       {"op", roundtrip::ENUM, nullptr, {"<", "contains_any"}},
                                       {"value", roundtrip::RAW}};
  // The module names include "Num", the text written for a module that was not recognised, so that
  // this value has to survive a round trip like the real modules.
  roundtrip::Check<Giveaway>({{"timeInterval", roundtrip::NESTED, &kInterval},
                              {"gameModule", roundtrip::ENUM, nullptr, {"durnvale", "classic", "extraction", "Num"}},
                              {"attachments", roundtrip::RAW},
                              {"localizedSet", roundtrip::NESTED, &localized},
                              {"conditions", roundtrip::LIST, &condition},
                              {"giveMissing", roundtrip::FLAG},
                              {"showInRewardWnd", roundtrip::FLAG}});
  roundtrip::Check<HiddenKepItemContainer>({{"items", roundtrip::TEXTS}, {"autobuildItems", roundtrip::TEXTS}});
  const roundtrip::Record recipe = {{"craftsmanDef", roundtrip::NAME},
                                    {"recipeDef", roundtrip::TEXTS},
                                    {"timeInterval", roundtrip::NESTED, &kInterval}};
  roundtrip::Check<NewRecipesDataContainer>({{"newRecipesData", roundtrip::LIST, &recipe}});
  const roundtrip::Record craftsman = {{"name", roundtrip::NAME}, {"overrideRecipeTime", roundtrip::LONG}};
  roundtrip::Check<CraftsmanConfigContainer>({{"craftsmen", roundtrip::LIST, &craftsman}});
  const roundtrip::Record reward = {{"rewardList", roundtrip::RAW}, {"weight", roundtrip::INT}};
  const roundtrip::Record visitor = {{"visitorDef", roundtrip::NAME},
                                     {"needCompletedAdventure", roundtrip::NAME},
                                     {"timeInterval", roundtrip::NESTED, &kInterval},
                                     {"weight", roundtrip::INT},
                                     {"rewards", roundtrip::LIST, &reward}};
  roundtrip::Check<HangarVisitorDataContainer>({{"hangarVisitorsData", roundtrip::LIST, &visitor}});
}

TEST(RewardSettings, ReadingRules) {
  struct ModuleCase {
    const char* doc;
    i32 module;
  } modules[] = {
      {R"({"gameModule":"classic"})", 1}, {R"({"gameModule":"Classic"})", 3}, {R"({"gameModule":1})", 3}, {"{}", 3}};
  // Only the exact lower-case text selects a module. "Classic", the number 1 and a missing key all
  // end as 3, which the writer turns into "Num", so a number is not taken as a module index.
  for (const ModuleCase& c : modules) {
    Giveaway g;
    g.ReadFromDict(FromJson(c.doc));
    EXPECT_EQ(g.gameModule, c.module) << c.doc;
  }
  Giveaway g;
  g.ReadFromDict(FromJson("{}"));
  Dict out;
  g.WriteToDict(out);
  // An empty giveaway still writes its full set of keys, with unset times as empty text and flags
  // as 0.
  EXPECT_EQ(Json(out),
            R"({"timeInterval":{"start":"","end":""},"gameModule":"Num","attachments":{},)"
            R"("localizedSet":{"localizationEntries":[]},"conditions":[],"giveMissing":0,"showInRewardWnd":0})");

  CraftsmanConfigContainer craftsmen;
  // A missing time and a null one differ: without the key the default -1 stays, while null is read
  // as a number and gives 0. Both values are written out, so the difference survives saving.
  craftsmen.ReadFromDict(FromJson(R"({"craftsmen":[{"name":"smith"},{"name":"mech","overrideRecipeTime":null}]})"));
  EXPECT_EQ(craftsmen.craftsmen[0].overrideRecipeTime, -1);
  EXPECT_EQ(craftsmen.craftsmen[1].overrideRecipeTime, 0);
  out = Dict();
  craftsmen.WriteToDict(out);
  EXPECT_EQ(Json(out),
            R"({"craftsmen":[{"name":"smith","overrideRecipeTime":-1},{"name":"mech","overrideRecipeTime":0}]})");

  HangarVisitorDataContainer visitors;
  // A reward that is not an object still takes a place in the list, with the same default weight
  // of 1 as an empty one. The visitor's own weight defaults to 0.
  visitors.ReadFromDict(FromJson(R"({"hangarVisitorsData":[{"rewards":[{},5]}]})"));
  EXPECT_EQ(visitors.hangarVisitorsData[0].weight, 0);
  EXPECT_EQ(visitors.hangarVisitorsData[0].rewards[0].weight, 1);
  EXPECT_EQ(visitors.hangarVisitorsData[0].rewards[1].weight, 1);

  NewRecipesDataContainer recipes;
  // A single text is not accepted in place of a list, so the recipe names stay empty.
  recipes.ReadFromDict(FromJson(R"({"newRecipesData":[{"recipeDef":"r"}]})"));
  EXPECT_TRUE(recipes.newRecipesData[0].recipeDef.Empty());
}

TEST(RewardSettings, Checks) {
  Vector<ItemDefInfo> items;
  items.PushBack(ItemDefInfo{SharedString("gun"), true, 1});
  ItemDefs::Set(items);
  // 'gun' is the one defined item and passes silently. The null and the number 7 are both read as
  // empty names, so they are reported as empty rather than as unknown, and the report goes through
  // 'items' before 'autobuildItems'.
  EXPECT_EQ(CheckDoc<HiddenKepItemContainer>(FromJson(R"({"items":["gun","a",null],"autobuildItems":["",7]})")),
            std::make_pair(false, std::string("HiddenKepItem: Couldn't find def: `a` in ZeVuzed ('items' list).\n"
                                              "HiddenKepItem: Empty def ('items' list).\n"
                                              "HiddenKepItem: Empty def ('autobuildItems' list).\n"
                                              "HiddenKepItem: Empty def ('autobuildItems' list).\n")));
  ItemDefs::Clear();

  Vector<CraftsmanDefInfo> craftsmen;
  craftsmen.Resize(2);
  craftsmen[0].name = SharedString("smith");
  craftsmen[0].recipes.PushBack(SharedString("sword"));
  craftsmen[1].name = SharedString("mech");
  craftsmen[1].recipes.PushBack(SharedString("engine"));
  CraftsmanDefs::Set(craftsmen);
  const char* window = R"("timeInterval":{"start":"2024-01-01T00:00:00Z","end":"2024-02-01T00:00:00Z"})";
  EXPECT_TRUE(CheckDoc<NewRecipesDataContainer>(
                  FromJson((std::string(R"({"newRecipesData":[{"craftsmanDef":"smith","recipeDef":["sword"],)") +
                            window + "}]}")
                               .c_str()))
                  .first);
  // A recipe of another craftsman is reported and the window of that entry is not checked; once a fault
  // was found, no later window is.
  EXPECT_EQ(CheckDoc<NewRecipesDataContainer>(FromJson(R"({"newRecipesData":[{"craftsmanDef":"baker"},
      {"craftsmanDef":"smith","recipeDef":["engine"]},{"craftsmanDef":"mech"}]})")),
            std::make_pair(false, std::string("There is no craftsman with def 'baker'.\n"
                                              "There is no recipe with def 'engine' in craftsman 'smith'.\n")));
  // This is the last entry of the document above, now on its own. Its missing window is reported
  // here, which shows that the earlier faults had suppressed it there. A missing recipe list is no
  // fault.
  EXPECT_EQ(CheckDoc<NewRecipesDataContainer>(FromJson(R"({"newRecipesData":[{"craftsmanDef":"mech"}]})")),
            std::make_pair(false, std::string("Wrong time interval in craftsman 'mech'.\n")));
  // The value -1 is accepted as the default, while -2 is refused. For 'baker' the name is what
  // fails, as 30 is a valid time.
  EXPECT_EQ(CheckDoc<CraftsmanConfigContainer>(FromJson(R"({"craftsmen":[{"name":"smith","overrideRecipeTime":-2},
      {"name":"mech","overrideRecipeTime":-1},{"name":"baker","overrideRecipeTime":30}]})")),
            std::make_pair(false, std::string("smith: invalid value for overrideRecipeTime: '-2'.\n"
                                              "Invalid craftsman name 'baker'.\n")));
  CraftsmanDefs::Clear();

  // 'Friends' has no window and is still accepted, whereas 'Trader' is reported for the same
  // omission. The entry with just a weight is reported for its empty name and not for its window,
  // and 'Guest' passes with both. Unlike the recipe check, this one goes on reporting after the
  // first fault.
  EXPECT_EQ(
      CheckDoc<HangarVisitorDataContainer>(FromJson((std::string(R"({"hangarVisitorsData":[{"visitorDef":"Friends"},
      {"visitorDef":"Trader"},{"weight":3},{"visitorDef":"Guest",)") +
                                                     window + "}]}")
                                                        .c_str())),
      std::make_pair(false, std::string("Wrong time interval in 'Trader'.\nOne of the visitor def name are empty.\n")));
}

}  // namespace
