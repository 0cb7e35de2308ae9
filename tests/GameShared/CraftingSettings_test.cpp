// Crafting availability: unavailable recipes and their periods, new recipes and craftsman craft times,
// checked from fixture files against a few craft definitions.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/CraftingSettings.h"
#include "SettingsTestSupport.h"

namespace GameShared_CraftingSettings_test {
namespace {

using namespace settingstest;

// Two craftsmen share the recipes between them, so the checks can tell a recipe that does not
// exist from one that belongs to somebody else.
class CraftingSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    defs.AddDef(DefKind::Craftsman, "smith");
    defs.AddDef(DefKind::Craftsman, "tailor");
    for (const char* r : {"recipe_a", "recipe_b", "recipe_c", "recipe_d"}) defs.AddRecipe(r, "smith");
    defs.AddRecipe("recipe_t", "tailor");
    defs.AddRecipe("recipe_x", "tailor");
    // No craftsman called nobody is defined, so this recipe exists but is in no craftsman's list.
    // The unavailable recipe check reports it just like a name that is unknown.
    defs.AddRecipe("orphan", "nobody");
  }
  FakeGameDefinitions defs;
};

// A new recipe must belong to the craftsman it is listed under: recipe_x is defined, but for the
// tailor, so the smith's entry is refused. A negative override such as -2 is an error, while the
// valid file holds an override of 0, which the last test reads back.
TEST_F(CraftingSettingsTest, Checks) {
  const FixtureCase cases[] = {
      {"unavailable_recipe", "unavailable_recipe.json", true, ""},
      {"unavailable_recipe", "unavailable_recipe_bad.json", false,
       "One of the recipe names are empty.\n"
       "Not found recipe 'nope' in craftsman's recipes.\n"
       "Not found recipe 'orphan' in craftsman's recipes.\n"
       "Wrong time period in 'recipe_a' recipe.\n"
       "Wrong time interval in 'recipe_b' recipe.\n"
       "Wrong time period in 'recipe_b' recipe.\n"},
      {"unavailable_recipe", "unavailable_recipe_reasons.json", false,
       "Invalid unavailabilityReason in 'recipe_b' (allowed only english symbols and digits).\n"
       "unavailabilityReason in 'recipe_c' is not empty.\n"
       "Invalid unavailabilityReason in 'recipe_d' (allowed only english symbols and digits).\n"
       "Wrong time interval in 'recipe_d' recipe.\n"},
      {"new_recipes_data", "new_recipes_data.json", true, ""},
      // A fault anywhere skips the time checks of the entries after it.
      {"new_recipes_data", "new_recipes_data_bad.json", false,
       "There is no craftsman with def 'nobody'.\n"
       "There is no recipe with def 'recipe_x' in craftsman 'smith'.\n"},
      {"new_recipes_data", "new_recipes_data_times.json", false, "Wrong time interval in craftsman 'tailor'.\n"},
      {"craftsman_config", "craftsman_config.json", true, ""},
      {"craftsman_config", "craftsman_config_bad.json", false,
       "smith: invalid value for overrideRecipeTime: '-2'.\n"
       "Invalid craftsman name 'ghost'.\n"},
  };
  CheckFixtures(cases);
}

// A JSON object names each recipe once; entries of one recipe come from code that builds the list.
TEST_F(CraftingSettingsTest, DuplicateEntries) {
  // The first entry of a recipe is accepted and each later one is reported, so three entries give
  // two lines.
  UnavailableRecipeContainer list;
  for (int i = 0; i < 3; ++i) {
    UnavailableRecipeEntry& e = list.entries.EmplaceBack();
    e.recipe = SharedString("recipe_a");
    e.availableStart = 1717200000000;
  }
  String errors;
  EXPECT_FALSE(list.Validate(errors));
  EXPECT_STREQ(errors.c_str(),
               "Duplicate entry with recipe 'recipe_a'.\n"
               "Duplicate entry with recipe 'recipe_a'.\n");
}

// A set end must fall at the end of an available period.
TEST_F(CraftingSettingsTest, RepeatingPeriods) {
  constexpr i64 kStart = 1717200000000;
  constexpr i64 kHour = 3600000;
  // Start and end are in milliseconds, duration and cooldown in seconds. 3600 and 82800 make a
  // cycle of one day, with the recipe available in its first hour. An end at 1 or 25 hours closes
  // the first or second period and passes; 2 hours falls in the cooldown and fails. An end of 0
  // means no end. Duration and cooldown must be given together or both be 0.
  const struct {
    i64 end, duration, cooldown;
    bool ok;
  } cases[] = {
      {0, 3600, 82800, true},
      {kStart + kHour, 3600, 82800, true},
      {kStart + 25 * kHour, 3600, 82800, true},
      {kStart + 2 * kHour, 3600, 82800, false},
      {0, 3600, 0, false},
      {0, 0, 82800, false},
      {0, 0, 0, true},
  };
  for (const auto& c : cases) {
    // A new list for each case keeps entries from piling up, which would raise the duplicate error
    // instead of the period errors.
    UnavailableRecipeContainer list;
    UnavailableRecipeEntry& e = list.entries.EmplaceBack();
    e.recipe = SharedString("recipe_a");
    e.availableStart = kStart;
    e.availableEnd = c.end;
    e.availableDuration = c.duration;
    e.availableCooldown = c.cooldown;
    String errors;
    EXPECT_EQ(list.Validate(errors), c.ok) << c.end << " " << c.duration << " " << c.cooldown << errors.c_str();
  }
}

TEST_F(CraftingSettingsTest, ReadsWritesAndLooksUp) {
  // The static lookups below read the live storage, so the fixture has to be loaded first and a
  // failure here must stop the test.
  ASSERT_TRUE(
      DataStorage::SetData(PersistableDataTypeOf("unavailable_recipe"), ReadFixture("unavailable_recipe.json"), 1));
  const UnavailableRecipeEntry* b = UnavailableRecipe::Find(SharedString("recipe_b"));
  ASSERT_NE(b, nullptr);
  // One hour after the start of 2024-06-01T00:00:00Z.
  EXPECT_EQ(b->availableEnd, 1717203600000);
  EXPECT_EQ(b->unavailabilityReason, SharedString("Season2"));
  // recipe_t is a defined recipe, but the file does not list it. Null means no restriction is
  // recorded, not that the recipe is unknown.
  EXPECT_EQ(UnavailableRecipe::Find(SharedString("recipe_t")), nullptr);
  UnavailableRecipeContainer list;
  list.ReadFromDict(ReadFixture("unavailable_recipe.json"));
  // The written form is keyed by recipe, so two entries fall onto one key. The later one's
  // duration of 7200 wins, while recipe_a keeps its first place in the output.
  list.entries.PushBack(list.entries[0]);  // a second entry of one recipe: the later one is written
  list.entries.Back().availableDuration = 7200;
  Dict out;
  list.WriteToDict(out);
  // Fields that are zero or empty are left out, so recipe_d is written with its start time alone.
  EXPECT_EQ(
      Json(out),
      R"({"unavailableRecipe":{"recipe_a":{"availableStart":"2024-06-01T00:00:00Z","availableDuration":7200,)"
      R"("availableCooldown":82800},"recipe_b":{"availableStart":"2024-06-01T00:00:00Z",)"
      R"("availableEnd":"2024-06-01T01:00:00Z","availableDuration":3600,"availableCooldown":82800,)"
      R"("showTemporaryUnavailable":1,"unavailabilityReason":"Season2"},"recipe_c":{)"
      R"("availableStart":"2024-06-01T00:00:00Z","availableEnd":"2024-06-02T01:00:00Z",)"
      R"("availableDuration":3600,"availableCooldown":82800},"recipe_d":{"availableStart":"2024-06-01T00:00:00Z"}}})");

  CraftsmanConfigContainer craftsmen;
  craftsmen.ReadFromDict(ReadFixture("craftsman_config.json"));
  // An override of 0 is a real value and replaces the 600 seconds passed in; it does not mean that
  // none is set.
  EXPECT_EQ(craftsmen.CraftTime(SharedString("smith"), 600), 0);
  EXPECT_EQ(craftsmen.CraftTime(SharedString("tailor"), 600), 600);  // absent: no override
  // A craftsman the config does not know gets the time passed in, the same as one without an
  // override.
  EXPECT_EQ(craftsmen.CraftTime(SharedString("nobody"), 600), 600);
}

}  // namespace
}  // namespace GameShared_CraftingSettings_test
