// What a car reads of its definition besides its parts: the precache of the car class (registered at
// start-up: it walks the definition's keys and hands the spells and the deployer to the modules) and
// the special collision sounds.
#include <algorithm>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Game/Car/CarPrecache.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Car_CarDefinitionKeys_test {
namespace {

using car_test::CarFixture;

// Extends the shared car definitions with cars whose keys name effects, models, spells, a deployer
// and collision sounds, then checks two separate readers of them. The first test calls the
// precache on a definition directly, with no car spawned, and looks for the gathered names in the
// asset set. The second spawns a car for each definition and reads the fields the spawn filled.
// Both depend on SetUp having put the extended script in place before the yard starts.
class CarDefinitionKeys : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    // The entries go in just before the last closing brace of the shared text, so they become
    // members of the table that brace closes. Appended at the end, they would fall outside it.
    defs.insert(defs.rfind('}'), R"(
      LampEntity = { class = "BaseEntity", model = "models/perk_lamp" },
      PoleUnit = { class = "BaseEntity", is_electric_pole = true, deploy_effect = "fx_pole_deploy" },
      LoadedCar = { class = "Car", model = "models/loaded_car", perk_light_1 = "LampEntity", perk_light_2 = "NoSuchDef",
                    part_animated_model = { "models/blade_a", "", "models/blade_b" }, perk_light_model = "models/glow",
                    perk_explode_params = { blast_effect = "fx_perk_blast" }, physics_skill_work_fx = "fx_skill_work",
                    light_effects = { { effect = "fx_head", perk_effect = "fx_head_perk" }, { perk_effect = "" } },
                    activate_effect = "fx_activate", final_blast_effect = "fx_final", part_detach_effect = "fx_detach",
                    repair_flare_effect = "fx_repair", shield_emitter_fx = "fx_emitter", suicide_burn_effect = "fx_burn",
                    suicide_flare_effect = "fx_flare", vulnerability_effect = "fx_vulnerable",
                    spell_def = "spell_one", spell_def_2 = "spell_two", deploy_def = "PoleUnit",
                    deployment_mode = "manual", use_effect = "fx_use" },
      EmptyCar = { class = "Car", spell_def = "", deploy_def = "" },
      SpiderCar = { class = "Car", collision_sound = "spider_collision_sound", wreck_collision_sound = "car_collision_sound" },
      WreckSpider = { class = "Car", wreck_collision_sound = "spider_collision_sound" },
      LoudCar = { class = "Car", collision_sound = "SPIDER_collision_sound", wreck_collision_sound = "" },
    )");
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
  }
  // The set holds interned ids, not text, so the name is interned first and the match is exact,
  // case included.
  static bool Has(const std::vector<u32>& list, const char* name) {
    return std::find(list.begin(), list.end(), NameTable::Intern(name)) != list.end();
  }
  // Static because the recording lambda captures nothing and so can reach only static storage;
  // each use clears it first.
  static std::vector<std::string> s_spells;
};
std::vector<std::string> CarDefinitionKeys::s_spells;

TEST_F(CarDefinitionKeys, ACarDefinitionGathersItsKeysAssetsAndHandsItsSpellsAndDeployerOn) {
  CarPrecacheSteps& steps = CarPrecacheHooks();
  // The reference reaches the shared steps themselves, so this copy is what the end of the test
  // puts back.
  const CarPrecacheSteps saved = steps;
  ASSERT_NE(steps.deployer, nullptr) << "the modules install the deployer step at start-up";
  ASSERT_NE(steps.spell, nullptr);
  s_spells.clear();
  // Only the spell step is replaced. The deployer step stays as installed, because an effect it
  // gathers is expected below.
  steps.spell = [](PreservedAssetSet&, const char* name) { s_spells.push_back(name); };
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("LoadedCar"));
  ASSERT_NE(def, nullptr);
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *def, nullptr));
  // The game entity's own keys first, then the car's.
  EXPECT_TRUE(Has(set.models, "models/loaded_car"));
  EXPECT_TRUE(Has(set.effects, "fx_use"));
  // LoadedCar never names models/perk_lamp: it is the model of LampEntity, reached through
  // perk_light_1. The blades show that an empty name in the list does not stop the one after it.
  for (const char* model : {"models/perk_lamp", "models/blade_a", "models/blade_b", "models/glow"})
    EXPECT_TRUE(Has(set.models, model)) << model;
  // fx_pole_deploy is the deploy_effect of PoleUnit, which the car names only by deploy_def.
  for (const char* effect : {"fx_perk_blast", "fx_skill_work", "fx_head", "fx_head_perk", "fx_activate", "fx_final",
                             "fx_detach", "fx_repair", "fx_emitter", "fx_burn", "fx_flare", "fx_vulnerable",
                             "fx_pole_deploy"})
    EXPECT_TRUE(Has(set.effects, effect)) << effect;
  // Compares whole lists, so a swapped order, a repeat or an extra empty name would fail.
  EXPECT_EQ(s_spells, (std::vector<std::string>{"spell_one", "spell_two"}));
  // Empty keys give nothing to the modules.
  s_spells.clear();
  // A fresh set, since the first one already holds LoadedCar's names.
  PreservedAssetSet empty;
  const EntityDef* plain = EntityDefTable::Get()->Find(NameTable::Intern("EmptyCar"));
  ASSERT_NE(plain, nullptr);
  ASSERT_TRUE(PrecacheHandlerTable::Precache(empty, *plain, nullptr));
  EXPECT_TRUE(s_spells.empty());
  EXPECT_TRUE(empty.effects.empty());
  EXPECT_TRUE(empty.models.empty());
  steps = saved;
}

// The two names give 0 and 1, exactly as written; any other text is an error and 0; an absent key keeps
// the car's own 0. Every car spawns with its outline record (the far-ally outline and the spectator's
// colours switch it).
TEST_F(CarDefinitionKeys, SpawnReadsTheSpecialCollisionSoundsByNameAndGivesEveryCarItsOutline) {
  // LoudCar expects two errors: the capitals in one name and the empty text in the other are each
  // refused. SpiderCar's car_collision_sound is a valid name for 0 and logs nothing.
  struct Case {
    const char* def;
    u8 alive, wreck;
    size_t errors;
  } cases[] = {{"SpiderCar", 1, 0, 0}, {"WreckSpider", 0, 1, 0}, {"LoudCar", 0, 0, 2}, {"TestCar", 0, 0, 0}};
  for (const Case& c : cases) {
    // Made anew before each spawn, so it catches what the spawn logs and starts each case's count
    // at none.
    LogCapture log(LOG_ERROR);
    Car* car = AsCar(Make(c.def, At(Vec3(0, 0.3f, 0)), &m_chassis));
    ASSERT_NE(car, nullptr) << c.def;
    EXPECT_EQ(car->m_collisionSoundKind, c.alive) << c.def;
    EXPECT_EQ(car->m_wreckCollisionSoundKind, c.wreck) << c.def;
    const OutlineComponent* outline = OutlineComponentType::Get(car);
    ASSERT_NE(outline, nullptr) << c.def;
    EXPECT_EQ(outline->entity, car) << c.def;
    size_t errors = 0;
    // Each matching line adds one; filtering by the message keeps unrelated errors out of the
    // count.
    for (const auto& line : log.lines) errors += line.second.find("Unknown ESpecialCollisionSound: '") != std::string::npos;
    EXPECT_EQ(errors, c.errors) << c.def;
  }
}

}  // namespace
}  // namespace Game_Car_CarDefinitionKeys_test
