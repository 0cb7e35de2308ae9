/*
 * Checks the bookkeeping that gives shots, hits, kills and activations to weapon and module
 * families. A family is first obtained by name or module kind; a class binding or a resolver then
 * ties entities to it, and the damage code finds the family through the entity or the shot id.
 * Names, bindings, resolvers and counts are shared state behind free functions, so the fixture
 * clears them around each test. The tests go from the naming rules through the counters and the
 * lookup order to real damage requests.
 */
#include "Game/Entity/FamilyTally.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "DamageFixture.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"

namespace Game_Entity_FamilyTally_test {
namespace {
using namespace FamilyTally;

class TallyTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    ResetAll();
  }
  void TearDown() override {
    // The tally is cleared while the damage fixture still stands, so no binding or resolver set by
    // this test reaches the next one.
    ResetAll();
    DamageFixture::TearDown();
  }
};

TEST_F(TallyTest, FamiliesAreNamedOnceAndModuleKindsStandApart) {
  // Asking for a name registers it the first time and finds it afterwards, so the order of these
  // calls settles the order of the listing checked below: Laser first, Saw second.
  const Family gun = WeaponFamily("Laser");
  EXPECT_EQ(WeaponFamily("Laser"), gun);
  const Family saw = WeaponFamily("Saw");
  EXPECT_NE(saw, gun);
  EXPECT_STREQ(Name(gun), "Laser");
  EXPECT_EQ(WeaponFamily(""), kNoFamily);
  EXPECT_EQ(WeaponFamily(nullptr), kNoFamily);
  EXPECT_FALSE(IsModule(gun));
  const Family shield = ModuleFamily(ModuleKind::Shield);
  EXPECT_TRUE(IsModule(shield));
  EXPECT_STREQ(Name(shield), "Shield");
  EXPECT_STREQ(Name(ModuleFamily(ModuleKind::Coupler)), "Coupler");
  EXPECT_STREQ(Name(ModuleFamily(ModuleKind::Jetpack)), "Jetpack");
  EXPECT_STREQ(Name(ModuleFamily(ModuleKind::Dash)), "Dash");
  EXPECT_STREQ(Name(ModuleFamily(ModuleKind::Rotor)), "Rotor");
  EXPECT_EQ(ModuleFamily(ModuleKind::Count), kNoFamily);
  EXPECT_STREQ(Name(kNoFamily), "");
  EXPECT_STREQ(Name(Family(kMaxWeaponFamilies - 1)), "") << "a weapon index not yet registered is unknown";
  // The listing: the two weapon families, then every module kind.
  ASSERT_EQ(FamilyCount(), 2u + kModuleKinds);
  EXPECT_EQ(FamilyAt(0), gun);
  EXPECT_EQ(FamilyAt(1), saw);
  EXPECT_EQ(FamilyAt(2), ModuleFamily(ModuleKind::Skill));
  EXPECT_EQ(FamilyAt(2 + kModuleKinds - 1), ModuleFamily(ModuleKind::Rotor));
  EXPECT_EQ(FamilyAt(2 + kModuleKinds), kNoFamily);
  // The weapon room is bounded; a full room refuses new names and keeps the old ones.
  char name[16];
  // Laser and Saw hold the first two places, so the loop starts at 2. Each new name takes the next
  // free index as its family value: "F2" becomes Family(2), and so on until the room is full.
  for (u32 i = 2; i < kMaxWeaponFamilies; ++i) {
    std::snprintf(name, sizeof name, "F%u", i);
    EXPECT_EQ(WeaponFamily(name), Family(i));
  }
  EXPECT_EQ(WeaponFamily("OneTooMany"), kNoFamily);
  EXPECT_EQ(WeaponFamily("Saw"), saw);
}

TEST_F(TallyTest, CountsGoToKnownFamiliesOnlyAndResetKeepsTheBindings) {
  const Family gun = WeaponFamily("Gun");
  const Family drone = ModuleFamily(ModuleKind::Drone);
  CountShot(gun), CountShot(gun), CountHit(gun), CountKill(gun), MarkCarried(gun);
  CountActivation(drone), CountKill(drone);
  // Three sorts of unknown family: the none value, the weapon index right after the only
  // registered one, and the first value past the whole range. Counting for them must be dropped,
  // and reading them must give zeros.
  for (Family f : {kNoFamily, Family(gun + 1), Family(kMaxFamilies)}) {
    CountShot(f), CountHit(f), CountKill(f), CountActivation(f), MarkCarried(f);
    EXPECT_EQ(Of(f).shots + Of(f).hits + Of(f).kills + Of(f).activations, 0u) << f;
    EXPECT_FALSE(Of(f).carried) << f;
  }
  EXPECT_EQ(Of(gun).shots, 2u);
  EXPECT_EQ(Of(gun).hits, 1u);
  EXPECT_EQ(Of(gun).kills, 1u);
  EXPECT_TRUE(Of(gun).carried);
  EXPECT_EQ(Of(drone).activations, 1u);
  EXPECT_EQ(Of(drone).kills, 1u);
  EXPECT_FALSE(Of(drone).carried);
  // The binding is made before ResetCounts, so the checks after it show that only the numbers go,
  // while the name and the class binding stay.
  ASSERT_TRUE(BindClass(&BaseEntity::s_class, gun));
  BaseEntity* shooter = Fighter("shooter");
  ResetCounts();
  EXPECT_EQ(Of(gun).shots, 0u);
  EXPECT_FALSE(Of(gun).carried);
  EXPECT_EQ(WeaponFamily("Gun"), gun);
  EXPECT_EQ(FamilyOf(shooter), gun);
}

// A resolver is a plain function without a context argument, so its answer is set through these
// two globals. They outlive a test, and each test that sets g_resolvable puts it back to null.
Family g_resolved = kNoFamily;
const EngineEntity* g_resolvable = nullptr;
Family ResolveOne(const EngineEntity& e) { return &e == g_resolvable ? g_resolved : kNoFamily; }

TEST_F(TallyTest, AnEntityTakesItsNearestBoundClassUnlessAResolverNamesAnother) {
  const Family gun = WeaponFamily("Gun"), mortar = WeaponFamily("Mortar");
  BaseEntity* plain = Fighter("plain");
  AuraEntity* aura = Aura(1, 1.0f);
  EXPECT_EQ(FamilyOf(plain), kNoFamily);
  EXPECT_EQ(FamilyOf(nullptr), kNoFamily);
  EXPECT_FALSE(BindClass(&BaseEntity::s_class, kNoFamily));
  EXPECT_FALSE(BindClass(nullptr, gun));
  ASSERT_TRUE(BindClass(&BaseEntity::s_class, gun));
  EXPECT_EQ(FamilyOf(plain), gun);
  // The lookup climbs from AuraEntity to BaseEntity, the nearest class with a binding. Once
  // AuraEntity is bound itself, the climb ends there.
  EXPECT_EQ(FamilyOf(aura), gun) << "a derived class without a binding of its own takes its ancestor's";
  ASSERT_TRUE(BindClass(&AuraEntity::s_class, ModuleFamily(ModuleKind::Aura)));
  EXPECT_EQ(FamilyOf(aura), ModuleFamily(ModuleKind::Aura));
  EXPECT_EQ(ClassFamily(&AuraEntity::s_class), ModuleFamily(ModuleKind::Aura));
  ASSERT_TRUE(BindClass(&BaseEntity::s_class, mortar));  // a new binding replaces the old
  EXPECT_EQ(FamilyOf(plain), mortar);
  // A resolver speaks first; its silence leaves the class bindings.
  g_resolvable = plain;
  g_resolved = gun;
  ASSERT_TRUE(AddResolver(&ResolveOne));
  ASSERT_TRUE(AddResolver(&ResolveOne));  // installed once
  EXPECT_EQ(FamilyOf(plain), gun);
  // ResolveOne answers kNoFamily for an entity other than g_resolvable, so this one falls through
  // to the class binding, which is mortar by now.
  EXPECT_EQ(FamilyOf(Fighter("other")), mortar);
  g_resolved = kNoFamily;
  EXPECT_EQ(FamilyOf(plain), mortar);
  g_resolvable = nullptr;
}

// The damage road: a shot counts for its shooter's family, its first damaging hit counts once however
// many it damages, contact damage of a live part counts a hit, and a car's kill goes to the family of
// the shot or part that dealt it.
TEST_F(TallyTest, TheDamageRoadCountsShotsHitsAndTheKillersFamily) {
  const Family gun = WeaponFamily("Gun"), saw = WeaponFamily("Saw");
  BaseEntity* gunner = Fighter("gunner", 2);
  BaseEntity* sawPart = Fighter("saw", 2);
  g_resolvable = sawPart;
  g_resolved = saw;
  ASSERT_TRUE(AddResolver(&ResolveOne));
  ASSERT_TRUE(BindClass(&BaseEntity::s_class, gun));
  // Registering a shot is what counts it. The gunner gets gun from its class binding, as the
  // resolver knows only sawPart.
  const u32 shot = WeaponShotTracker::RegisterShot(gunner, 5.0f);
  const u32 miss = WeaponShotTracker::RegisterShot(gunner, 5.0f);
  EXPECT_EQ(Of(gun).shots, 2u);
  EXPECT_EQ(Of(saw).shots, 0u);
  // Three fresh victims are damaged under one shot id, as by one blast, and together they add a
  // single hit.
  for (int i = 0; i < 3; ++i) {
    DamageInfo request(gunner, gunner, 10, DMG_BLAST);
    request.shotId = shot;
    HealthComponent::ApplyDamageToEntity(Fighter("victim", 1), request);
  }
  // This request has a shot id of its own but deals 0 damage, so the hits of gun stay at 1 and do
  // not become 2.
  DamageInfo harmless(gunner, gunner, 0, DMG_DIRECT);
  harmless.shotId = miss;
  HealthComponent::ApplyDamageToEntity(Fighter("victim", 1), harmless);
  EXPECT_EQ(Of(gun).hits, 1u);
  // No shot id is set on this request, so nothing joins its uses together: two applications count
  // two hits, for the inflictor's family.
  DamageInfo cut(sawPart, sawPart, 10, DMG_SAW);
  HealthComponent::ApplyDamageToEntity(Fighter("victim", 1), cut);
  HealthComponent::ApplyDamageToEntity(Fighter("victim", 1), cut);
  EXPECT_EQ(Of(saw).hits, 2u);
  EXPECT_EQ(Of(gun).hits, 1u) << "a shot that hits again counts no second hit";
  // A dead part's own blast is no hit of its family.
  sawPart->m_stateFlags |= ENTITY_DEAD;
  HealthComponent::ApplyDamageToEntity(Fighter("victim", 1), cut);
  EXPECT_EQ(Of(saw).hits, 2u);
  // The killer: the shot's family while the tracker keeps it, else the inflictor's.
  DamageInfo kill(nullptr, nullptr, 10, DMG_BLAST);
  kill.shotId = shot;
  EXPECT_EQ(KillerFamily(kill), gun);
  kill.shotId = 0;
  kill.inflictor = sawPart;
  EXPECT_EQ(KillerFamily(kill), saw);
  kill.inflictor = nullptr;
  EXPECT_EQ(KillerFamily(kill), kNoFamily);
  // The tracker holds no such shot and the inflictor is null, so both sources fail and no family
  // is named.
  kill.shotId = 12345;  // forgotten
  EXPECT_EQ(KillerFamily(kill), kNoFamily);
  g_resolvable = nullptr;
}
}  // namespace
}  // namespace Game_Entity_FamilyTally_test
