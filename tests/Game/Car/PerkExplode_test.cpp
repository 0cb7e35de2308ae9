// A perk's explosion: what its definition makes of the blast and the zone, the radii limits of the
// modifier pass, who arms the zone (enemies, never friends or the owner's own car), and the blast an
// armed component fires through its car and then forgets.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/BlastDamage.h"

namespace Game_Car_PerkExplode_test {
namespace perkexplode_test {

using car_test::CarFixture;

const char* const kExplodeDefs = R"(
Def.Bare = { class = "CarPart", physics = { mass = 50 } }
Def.FlatBox = { class = "CarPart", physics = { mass = 50 }, perk_explode_params = { blast_type = "shrapnel",
  blast_damage = 200, blast_radius = 25, blast_owner_vulnerability = -1, leviathan_damage_coef = -2,
  detonation_box = vec(2, 0, 2) } }
Def.OddType = { class = "CarPart", perk_explode_params = { blast_type = "napalm", detonation_box = vec(2, 4, 6) } }
Def.NumberType = { class = "CarPart", perk_explode_params = { blast_type = 1, blast_radius = 0 } }
Def.Plain = { class = "CarPart", perk_explode_params = { blast_radius = 3 } }
Def.BlastCar = { class = "Car", physics = { material = "Default", mass = 1500 }, perk_explode_params = { blast_radius = 25 } }
Def.Sphere = { class = "CarPart", physics = { mass = 50 }, perk_explode_params = { blast_type = "cumulative",
  blast_damage = 100, blast_radius = 4, blast_impulse = 7, blast_shrapnel_count = 3, cumulative_blast_depth = 2,
  detonation_radius = 3, detonation_box = vec(40, 40, 40) } }
)";

int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(lua_tonumber(L, 1)), static_cast<f32>(lua_tonumber(L, 2)),
                                      static_cast<f32>(lua_tonumber(L, 3))));
  return 1;
}

struct RecordedBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { damages.push_back(p); }
  std::vector<BlastDamageParams> damages;
};

class PerkExplode : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kExplodeDefs);
    // The definitions write three floats as vec(x, y, z).
    ASSERT_NE(ScriptSystem::GetState(), nullptr);
    lua_register(ScriptSystem::GetState(), "vec", &MakeVec3);
    StartYard();
  }
  PerkExplodeComponent* Of(const char* def) {
    EngineEntity* part = Make(def, At(Vec3()), nullptr);
    return part ? PerkExplodeComponent::Find(part) : nullptr;
  }
  // A car at `at` whose cabin carries the `def` part, its physics made.
  std::pair<Car*, CarPart*> CarWith(const char* def, const Vec3& at, i32 group) {
    Car* car = MakeCar(at, false, false);
    CarPart* part = car ? AsCarPart(Make(def, At(at + Vec3(0, 1.0f, 0)), nullptr)) : nullptr;
    if (!part) return {nullptr, nullptr};
    EXPECT_TRUE(car->AddPart(part));
    InitPhysics(car);
    car->SetRelationshipGroup(group);
    return {car, part};
  }
};

TEST_F(PerkExplode, DefinitionKeysAndTheirFallbacks) {
  EXPECT_EQ(Of("Bare"), nullptr);
  const CVar* breakable = CVar::Find(StringView("breakable_defaultBlastImpulse"));
  const f32 breakableDefault = breakable ? breakable->Float() : 0.0f;
  struct Case {
    const char* def;
    i32 type;
    Vec3 boxMax;
  };
  const Case cases[] = {
      {"FlatBox", 1, Vec3(0.5f, 0.5f, 0.5f)},  // a flat box is a unit cube on the bone
      {"OddType", 3, Vec3(1.0f, 2.0f, 3.0f)},
      {"NumberType", 3, Vec3(0.5f, 0.5f, 0.5f)},
      {"Plain", 0, Vec3(0.5f, 0.5f, 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    const PerkExplodeComponent* e = Of(c.def);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->armed);
    EXPECT_EQ(e->blastType, c.type);
    EXPECT_EQ(e->damageKind, 4);
    EXPECT_EQ(e->bone, 0);  // no model: the root
    EXPECT_FLOAT_EQ(e->detonationBoxMax.x, c.boxMax.x);
    EXPECT_FLOAT_EQ(e->detonationBoxMax.y, c.boxMax.y);
    EXPECT_FLOAT_EQ(e->detonationBoxMax.z, c.boxMax.z);
    EXPECT_FLOAT_EQ(e->detonationBoxMin.y, -c.boxMax.y);
    EXPECT_EQ(e->shrapnelCount, 10);
    EXPECT_FLOAT_EQ(e->impulseToBreakable, breakableDefault);
  }
  // Records move when the array grows: each is read before the next part is made.
  const PerkExplodeComponent* flat = Of("FlatBox");
  ASSERT_NE(flat, nullptr);
  EXPECT_FLOAT_EQ(flat->ownerVulnerability, 0.0f);
  EXPECT_FLOAT_EQ(flat->leviathanDamageCoef, 0.0f);
  EXPECT_FLOAT_EQ(flat->blastDamage, 200.0f);
  const PerkExplodeComponent* plain = Of("Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_FLOAT_EQ(plain->ownerVulnerability, 1.0f);
  EXPECT_FLOAT_EQ(plain->leviathanDamageCoef, 1.0f);
  EXPECT_FLOAT_EQ(plain->cumulativeInitialReduceCoef, 1.0f);
}

TEST_F(PerkExplode, ModifierPassKeepsTheRadiiWithinTheirLimits) {
  struct Case {
    const char* def;
    f32 radius, cumulativeRadius, cumulativeDepth;
  };
  const Case cases[] = {
      {"FlatBox", 10.0f, 1.0f, 1.0f},    // 25 is too wide; absent cumulative values count as 1
      {"NumberType", 0.01f, 1.0f, 1.0f},  // 0 is too narrow
      {"Sphere", 4.0f, 1.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    EngineEntity* part = Make(c.def, At(Vec3()), nullptr);
    ASSERT_NE(part, nullptr);
    PerkExplodeComponent* e = PerkExplodeComponent::Find(part);
    ASSERT_NE(e, nullptr);
    e->ApplyModifiers(*part->Def()->scriptTable, nullptr, nullptr);
    EXPECT_FLOAT_EQ(e->blastRadius, c.radius);
    EXPECT_FLOAT_EQ(e->cumulativeRadius, c.cumulativeRadius);
    EXPECT_FLOAT_EQ(e->cumulativeDepth, c.cumulativeDepth);
  }
}

// A car's own explosion takes the modifier pass with its parts' refresh.
TEST_F(PerkExplode, ACarsOwnExplosionTakesTheModifierPassWithItsParts) {
  Car* car = AsCar(Make("BlastCar", At(Vec3(0, 0.3f, 0)), nullptr));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  PerkExplodeComponent* e = PerkExplodeComponent::Find(car);
  ASSERT_NE(e, nullptr);
  EXPECT_FLOAT_EQ(e->blastRadius, 25.0f) << "as read";
  car->RefreshParts(false);
  EXPECT_FLOAT_EQ(e->blastRadius, 10.0f);
  EXPECT_FLOAT_EQ(e->cumulativeDepth, 1.0f);
}

TEST_F(PerkExplode, OnlyAnEnemyInsideTheSphereArmsIt) {
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  auto [car, part] = CarWith("Sphere", Vec3(0, 0.3f, 0), 1);
  ASSERT_TRUE(car && part);
  PerkExplodeComponent* e = PerkExplodeComponent::Find(part);
  ASSERT_NE(e, nullptr);
  // Its own car's parts fill the sphere, and the 40 m box is not used beside a sphere.
  EXPECT_FALSE(e->CheckDetonation());
  Car* ally = MakeCar(Vec3(2.5f, 0.3f, 0), false, true);
  ASSERT_NE(ally, nullptr);
  ally->SetRelationshipGroup(1);
  Car* far = MakeCar(Vec3(15, 0.3f, 0), false, true);
  ASSERT_NE(far, nullptr);
  far->SetRelationshipGroup(2);
  // The cars' first thinks put their parts' hit boxes in.
  for (Car* c : {car, ally, far}) c->Think();
  e = PerkExplodeComponent::Find(part);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->CheckDetonation());
  EXPECT_FALSE(e->armed);
  ally->SetRelationshipGroup(2);
  EXPECT_TRUE(e->CheckDetonation());
  EXPECT_TRUE(e->armed);
  // Armed stays armed without asking again, even with the enemy gone over to the owner's side.
  ally->SetRelationshipGroup(1);
  EXPECT_TRUE(e->CheckDetonation());
}

TEST_F(PerkExplode, AnArmedBlastGoesOutOnceThroughItsCar) {
  RecordedBlasts blasts;
  BlastServices::Set(&blasts);
  auto [car, part] = CarWith("Sphere", Vec3(0, 0.3f, 0), 1);
  ASSERT_TRUE(car && part);
  PerkExplodeComponent* e = PerkExplodeComponent::Find(part);
  ASSERT_NE(e, nullptr);
  ExplodeCarPerkComponents(*car);
  EXPECT_TRUE(blasts.damages.empty());  // not armed
  e->armed = true;
  ExplodeCarPerkComponents(*car);
  ASSERT_EQ(blasts.damages.size(), 1u);
  EXPECT_FALSE(e->armed);
  const BlastDamageParams& b = blasts.damages[0];
  const f32 m = car->GetDamageMul(4u, Car::DamageMulOptions{});
  EXPECT_FLOAT_EQ(b.damage, m * 100.0f);
  EXPECT_FLOAT_EQ(b.radius, (1.0f + car->GetBlastRadiusBonus()) * e->blastRadius);
  EXPECT_EQ(b.type, 2);
  EXPECT_EQ(b.shrapnelCount, 3u);
  EXPECT_EQ(b.source, car);
  EXPECT_EQ(b.creditedSource, car->Handle());
  EXPECT_EQ(b.owner, part->Handle());
  EXPECT_FLOAT_EQ(b.originOffset, 0.2f);
  EXPECT_FLOAT_EQ(b.falloffDistance, 0.2f);
  EXPECT_FLOAT_EQ(b.coefAtMaxDist, 0.1f);
  EXPECT_NEAR(b.position.y, part->GetTransform().position.y, 1e-4f);
  ExplodeCarPerkComponents(*car);
  EXPECT_EQ(blasts.damages.size(), 1u);
  // The welded neighbours' spot boost scales the part's blast by the multiplier rule.
  for (const f32 boost : {0.5f, -1.0f}) {
    part->m_spotBoost = boost;
    e->armed = true;
    ExplodeCarPerkComponents(*car);
    ASSERT_FALSE(blasts.damages.empty());
    EXPECT_FLOAT_EQ(blasts.damages.back().damage, m * 100.0f * (boost >= 0.0f ? 1.0f + boost : 1.0f / (1.0f - boost)));
  }
  part->m_spotBoost = 0.0f;
  const size_t sent = blasts.damages.size();
  // A part without a car keeps its charge until it has one.
  PerkExplodeComponent* loose = Of("Sphere");
  ASSERT_NE(loose, nullptr);
  loose->armed = true;
  loose->Explode();
  EXPECT_TRUE(loose->armed);
  EXPECT_EQ(blasts.damages.size(), sent);
  BlastServices::Set(nullptr);
}

// The battle's tally: a component counts as carried once however often its part is set up again, and
// as acted once per blast that went out (none for an unarmed pass or a part without a car).
TEST_F(PerkExplode, TheTallyCountsEachComponentOnceAndEachBlast) {
  RecordedBlasts blasts;
  BlastServices::Set(&blasts);
  CarPartsTally::Reset();
  auto [car, part] = CarWith("Sphere", Vec3(0, 0.3f, 0), 1);
  ASSERT_TRUE(car && part);
  const CarPartsTally::Counts& counts = CarPartsTally::Of(CarPartsTally::Kind::PerkExplode);
  EXPECT_EQ(counts.carried, 1u);
  ASSERT_TRUE(part->Def() && part->Def()->scriptTable);
  EXPECT_EQ(PerkExplodeComponent::TryInit(*part->Def()->scriptTable, *part), PerkExplodeComponent::Find(part));
  EXPECT_EQ(counts.carried, 1u);
  ExplodeCarPerkComponents(*car);
  EXPECT_EQ(counts.acted, 0u);
  PerkExplodeComponent::Find(part)->armed = true;
  ExplodeCarPerkComponents(*car);
  ExplodeCarPerkComponents(*car);
  EXPECT_EQ(counts.acted, 1u);
  PerkExplodeComponent* loose = Of("Sphere");
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(counts.carried, 2u);
  loose->armed = true;
  loose->Explode();
  EXPECT_EQ(counts.acted, 1u);
  EXPECT_EQ(blasts.damages.size(), 1u);
  EXPECT_STREQ(CarPartsTally::Name(CarPartsTally::Kind::PerkExplode), "perkExplode");
  CarPartsTally::Reset();
  BlastServices::Set(nullptr);
}

}  // namespace perkexplode_test
}  // namespace Game_Car_PerkExplode_test
