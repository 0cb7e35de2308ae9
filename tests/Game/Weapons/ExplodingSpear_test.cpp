// The exploding spear: its keys, clamps and blast types; a forced blast (the collision death near the
// tip) deals the blast at the tip and either re-arms after the cooldown or spends the part; only an
// enemy sets the proximity trigger off; the record carries the re-arm time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include <utility>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_ExplodingSpear_test {
namespace {

// Builds ExplodingSpear parts from the Lua definitions below and checks the blasts, cooldowns and
// events they produce. The fixture writes these definitions beside the shared car ones, starts the
// yard, sets the clock to 100 and puts a recording blast service in place. A test then makes cars
// and spears, sets a spear off through TryDetonate, EmitDeathBlow or Think, and reads what
// m_blasts holds. Hooks, car item services and the clock are global state, so a test that changes
// a hook relies on TearDown or on its own last lines to put it back.
const char* const kSpearDefs = R"(
Def.Spear = { class = "ExplodingSpear", detonation_radius = 3, blast_damage = 50, blast_radius = 40,
  cumulative_blast_depth = 0.001, blast_type = "shrapnel", shooting_cooldown = 2 }
Def.OnceSpear = { class = "ExplodingSpear", detonation_radius = 3, blast_damage = 20, blast_type = "nails",
  leviathan_damage_coef = 2.5 }
Def.DullSpear = { class = "ExplodingSpear", blast_damage = 20, shooting_cooldown = 1 }
Def.PerkSpear = { class = "ExplodingSpear", detonation_radius = 3, blast_damage = 50, blast_radius = 6,
  perk = "SpearWide", shooting_cooldown = 2 }
Def.HardSpear = { class = "ExplodingSpear", detonation_radius = 3, blast_damage = 50, perk = "SpearHard", shooting_cooldown = 2 }
Def.SoftSpear = { class = "ExplodingSpear", detonation_radius = 3, blast_damage = 50, perk = "SpearSoft", shooting_cooldown = 2 }
Def.Lamp = { class = "PointLight" }
)";

// The test perk's blast multipliers.
bool FakePerkNumber(const DamageItems::ItemRef& item, const char* key, f32* out) {
  // The item's qualifier names the perk. A zero qualifier leaves name null, which the first test
  // skips and the second turns into a refusal.
  const char* name = item.qualifier ? NameTable::GetText(item.qualifier) : nullptr;
  // The damage multiplier parameter of two more perks: one that adds, one that divides.
  if (name && std::strcmp(key, "damage_mul") == 0 && (std::strcmp(name, "SpearHard") == 0 || std::strcmp(name, "SpearSoft") == 0)) {
    *out = std::strcmp(name, "SpearHard") == 0 ? 1.0f : -3.0f;
    return true;
  }
  // A refused perk or key returns false and leaves out unwritten.
  if (!name || std::strcmp(name, "SpearWide") != 0) return false;
  // The values cover both halves of the multiplier rule: a sum of +1 multiplies by 2, -1 divides
  // by 2, and +0.5 multiplies by 1.5.
  if (std::strcmp(key, "blast_radius_mul") == 0) *out = 1.0f;
  else if (std::strcmp(key, "blast_damage_mul") == 0) *out = -1.0f;
  else if (std::strcmp(key, "cumulative_blast_depth_mul") == 0) *out = 0.5f;
  else return false;
  return true;
}

// Keeps a copy of each damage request and harms nothing, so any health a spear loses in these
// tests does not come from its own recorded blast. Impulse requests are dropped and cannot be
// asserted on.
struct RecordingBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { blasts.push_back(p); }
  std::vector<BlastDamageParams> blasts;
};

// Holds the recorder together with the saved blast service and car item table, which lets a test
// overwrite the globals freely and still leave the next one its usual state.
class SpearTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSpearDefs);
    StartYard();
    // Cooldown ends are absolute game times: a blast at 100 with a 2 s cooldown ends at 102, so a
    // test that adds 2.5 has passed it.
    g_FrameTimer.gameTime = 100.0;
    // Saved because m_blasts dies with the fixture, and the global pointer must not outlive it.
    m_previous = BlastServices::Get();
    BlastServices::Set(&m_blasts);
    // Both relations are entered from group 1's side, so the spear's own car has to be in group 1
    // for them to count.
    RelationshipTable* rel = RelationshipTable::Get();
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    rel->SetRelationship(1, 3, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_items = CarItems();
  }
  void TearDown() override {
    CarItems() = m_items;
    BlastServices::Set(m_previous);
    // Drops the hooks a test installed. One of them writes through a pointer to a counter local to
    // its test, which is gone by now.
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  // Makes a spear 2.5 m ahead of the origin, since forward is -z. A null car leaves it loose, for
  // tests that read definition values without a car. A wrong class yields null, so callers assert
  // on the result before using it.
  ExplodingSpear* Spear(const char* def, Car* car) {
    EngineEntity* e = Make(def, At(Vec3(0, 1, -2.5f)), nullptr);
    EXPECT_TRUE(e && e->IsA(ExplodingSpear::s_class));
    if (!e || !e->IsA(ExplodingSpear::s_class)) return nullptr;
    if (car) {
      EXPECT_TRUE(car->AddPart(e));
    }
    return static_cast<ExplodingSpear*>(e);
  }
  // A collision hit at the given point. The amount of 1000 is far from any blast damage defined
  // above, so a blast of 50 shows that the spear uses its own figure and not the hit's.
  DamageInfo Collision(const Vec3& at) {
    DamageInfo d;
    d.flags = DMG_COLLISION;
    d.position = at;
    d.amount = 1000.0f;
    return d;
  }
  RecordingBlasts m_blasts;
  BlastServices* m_previous = nullptr;
  CarItemServices m_items;
};

TEST_F(SpearTest, PerksElectroStacksAndTheCarsRadiusShapeTheBlast) {
  // Installed before the spear is made, because its blast values are already scaled by the perk
  // when Spear returns.
  CarItems().perkNumber = &FakePerkNumber;
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* spear = Spear("PerkSpear", car);
  ASSERT_TRUE(car && spear);
  // 6 x (1 + 1) = 12, which the clamp brings down to 10.
  EXPECT_FLOAT_EQ(spear->blastRadius, 10.0f) << "6 doubled by the perk is held at 10";
  EXPECT_FLOAT_EQ(spear->blastDamage, 25.0f) << "a negative sum divides: 50 / (1 + 1)";
  EXPECT_FLOAT_EQ(spear->cumulativeBlastDepth, 1.5f);
  // This definition lives on the stack while the spear only points to it, hence the reset at the
  // end of the test.
  PerkDef electro;
  electro.mechanics = PerkMechanic::ELECTRO;
  electro.perk_damage_mul = 0.5f;
  spear->perk.def = &electro;
  // Stacks are counted at the detonation: 1 + 2 x 0.5 = 2, and the 25 left by the first perk
  // becomes 50.
  spear->perk.stack = 2;
  // The car's value is a sum added to one, so the clamped 10 becomes 10 x 1.5 = 15.
  car->m_params.blastRadiusMul = 0.5f;
  ASSERT_TRUE(spear->TryDetonate(true));
  ASSERT_EQ(m_blasts.blasts.size(), 1u);
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].damage, 50.0f) << "two stacks at 0.5 double the damage";
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].leviathanCoef, 1.0f) << "no key: leviathans take what others take";
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].radius, 15.0f) << "the car's radius multiplier widens past the part's clamp";
  // The spear lives on until the fixture is torn down, after electro has gone out of scope.
  spear->perk.def = nullptr;
}

TEST_F(SpearTest, TheReArmCallRunsHereAndIsHeardByItsHandler) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* spear = Spear("Spear", car);
  ASSERT_TRUE(car && spear);
  // Static so that a lambda without captures can reach it, and zeroed by hand because a static
  // keeps its value if the test is repeated.
  static int s_heard = 0;
  s_heard = 0;
  GetWeaponServices().spearCooldownEnded = [](ExplodingSpear&) { ++s_heard; };
  // The handler is found by its call name and run directly, so no network connection takes part.
  RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("UpdateCooldownSound"));
  ASSERT_TRUE(cell && cell->handler) << "installed with the weapon classes";
  RpcCall call;
  call.target = spear;
  cell->handler(call);
  EXPECT_EQ(s_heard, 1);
  call.target = car;  // not a spear: nothing runs
  cell->handler(call);
  EXPECT_EQ(s_heard, 1);
  // Without a networked battle the re-arm still plays on this machine.
  spear->AnnounceCooldownEnd();
  EXPECT_EQ(s_heard, 2);
}

// Loose spears are used here, so no car multiplier mixes with the values from the definitions.
TEST_F(SpearTest, KeysClampsAndBlastTypes) {
  ExplodingSpear* spear = Spear("Spear", nullptr);
  ASSERT_TRUE(spear);
  EXPECT_EQ(spear->blastType, 1);
  // The definition asks for 40, above the limit of 10, and for a depth of 0.001, below the limit
  // of 0.01.
  EXPECT_FLOAT_EQ(spear->blastRadius, 10.0f) << "clamped to the top";
  EXPECT_FLOAT_EQ(spear->cumulativeBlastDepth, 0.01f) << "clamped to the bottom";
  // This and the next three values have no key in the definition, so they are the defaults.
  EXPECT_FLOAT_EQ(spear->cumulativeBlastRadius, 1.0f);
  EXPECT_EQ(spear->shrapnelCount, 10);
  EXPECT_FLOAT_EQ(spear->blastOriginOffset, 0.2f);
  EXPECT_FLOAT_EQ(spear->blastCoefAtMaxDist, 0.1f);
  EXPECT_TRUE(spear->IsThinkEnabled());
  EXPECT_TRUE(spear->HasDamageType(DMG_BLAST));
  EXPECT_FALSE(spear->HasDamageType(DMG_COLLISION));
  ExplodingSpear* once = Spear("OnceSpear", nullptr);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->blastType, 3) << "an unknown text is left for the blast to refuse";
  ExplodingSpear* dull = Spear("DullSpear", nullptr);
  ASSERT_TRUE(dull);
  EXPECT_FALSE(dull->IsThinkEnabled()) << "no radius: no proximity trigger";
  // Null text and unknown text differ: null gives 0, while "nails" above gives 3.
  EXPECT_EQ(SpearBlastType(nullptr), 0);
  EXPECT_EQ(SpearBlastType("cumulative"), 2);
}

TEST_F(SpearTest, CollisionDeathNearTheTipBlowsAndReArms) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* spear = Spear("Spear", car);
  ASSERT_TRUE(car && spear);
  // Distances are taken from the tip, not from the spear's origin, so the hits below are placed
  // relative to it.
  const Vec3 tip = spear->TipPosition();
  // 5 m from the tip is outside the detonation radius of 3; the second hit, at 1 m, is inside it.
  spear->EmitDeathBlow(*car, Collision(tip + Vec3(5, 0, 0)));
  EXPECT_TRUE(m_blasts.blasts.empty()) << "a collision outside the radius leaves the tip alone";
  spear->EmitDeathBlow(*car, Collision(tip + Vec3(1, 0, 0)));
  ASSERT_EQ(m_blasts.blasts.size(), 1u);
  const BlastDamageParams& b = m_blasts.blasts[0];
  EXPECT_EQ(b.type, 1);
  EXPECT_FLOAT_EQ(b.damage, 50.0f);
  EXPECT_FLOAT_EQ(b.radius, 10.0f);
  EXPECT_EQ(b.damageType, static_cast<u32>(DMG_BLAST));
  // The blast belongs to the car that carries the spear, not to the spear itself.
  EXPECT_EQ(b.owner, car->Handle());
  EXPECT_LT((b.position - tip).Length(), 1e-4f);
  EXPECT_TRUE(spear->IsCoolingDown());
  EXPECT_FLOAT_EQ(spear->GetCooldownRemaining(), 2.0f);
  EXPECT_FALSE(spear->IsRemoved()) << "a spear with a cooldown re-arms";
  // Forcing a blast does not get round the cooldown.
  EXPECT_FALSE(spear->TryDetonate(true)) << "nothing while cooling down";

  int ended = 0;
  // The lambda cannot capture ended, so it reaches the counter through this static pointer.
  static int* s_ended = nullptr;
  s_ended = &ended;
  GetWeaponServices().spearCooldownEnded = [](ExplodingSpear&) { ++*s_ended; };
  // 102.5 is past the cooldown's end at 102. The end is noticed in Think, not when the clock
  // moves.
  g_FrameTimer.gameTime += 2.5;
  spear->Think();
  EXPECT_FALSE(spear->IsCoolingDown());
  EXPECT_EQ(ended, 1) << "the cooldown's end is announced once";
  spear->Think();
  EXPECT_EQ(ended, 1);
}

TEST_F(SpearTest, SingleUseSpearIsSpentByItsBlast) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* spear = Spear("OnceSpear", car);
  ASSERT_TRUE(car && spear);
  // The spear is given damageable health here so that its destruction can be read back as health
  // at zero or below.
  spear->m_setupFlags |= kEntityDamageable;
  HealthComponentType::GetOrAdd(spear);
  HealthComponent::SetMaxHealth(spear, 100.0f);
  HealthComponent::SetHealth(spear, 100.0f);
  EXPECT_TRUE(spear->TryDetonate(true));
  ASSERT_EQ(m_blasts.blasts.size(), 1u);
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].leviathanCoef, 2.5f) << "the spear's leviathan factor goes with its blast";
  EXPECT_FALSE(spear->IsCoolingDown());
  // Being flagged dead, removed or taken off the car each count as spent; the test does not tie
  // the spear to one of them.
  EXPECT_TRUE((spear->m_stateFlags & ENTITY_DEAD) != 0 || spear->IsRemoved() || !car->HasPart(spear))
      << "no cooldown: the first blast destroys the part";
  EXPECT_LE(HealthComponent::GetHealth(spear), 0.0f);
}

TEST_F(SpearTest, OnlyAnEnemySetsItOff) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = MakeCar(Vec3(0, 0.3f, -6), false, false);
  Car* friendly = MakeCar(Vec3(0, 0.3f, 6), false, false);
  ASSERT_TRUE(car && enemy && friendly);
  // Groups are what IsSpearTarget decides by here; neither distance nor physics is set up for this
  // test.
  ASSERT_TRUE(car->SetRelationshipGroup(1) && enemy->SetRelationshipGroup(2) && friendly->SetRelationshipGroup(3));
  ExplodingSpear* spear = Spear("Spear", car);
  ASSERT_TRUE(spear);
  EXPECT_TRUE(IsSpearTarget(*car, enemy));
  EXPECT_TRUE(IsSpearTarget(*car, enemy->PartAt(0))) << "a part stands for its car";
  EXPECT_FALSE(IsSpearTarget(*car, friendly));
  EXPECT_FALSE(IsSpearTarget(*car, friendly->PartAt(0)));
  EXPECT_FALSE(IsSpearTarget(*car, car));
  EXPECT_FALSE(IsSpearTarget(*car, spear)) << "its own part";
  EXPECT_FALSE(IsSpearTarget(*car, nullptr));
}

// The proximity trigger meets cars as they stand in the level: a bot's body in group 8, a player's in
// group 16, found through their parts' hit boxes. An enemy near the tip sets the spear off on its think; a
// friend as near, or an enemy beyond the radius, does not; nor does a spear already destroyed.
TEST_F(SpearTest, AnEnemyCarNearTheTipSetsItOffOnItsThink) {
  static const EngineEntity* s_player = nullptr;
  Gameplay().controllingPlayer = [](const EngineEntity* e) { return e && e == s_player ? 0 : -1; };
  struct Case {
    const char* what;
    bool player;
    u32 relationshipGroup;
    // The spear sits at 2.5 m, so 6 m puts the other car's middle 3.5 m past it, close enough for
    // its parts to come within the radius of 3. At 14 m the gap is 11.5 m.
    f32 distance;  // from the spear's car to the other car's middle, straight ahead
    bool destroyed;
    bool blasts;
  } cases[] = {
      {"a bot's car in reach", false, 2, 6.0f, false, true},
      {"a player's car in reach", true, 2, 6.0f, false, true},
      {"a friend in reach", false, 3, 6.0f, false, false},
      {"an enemy beyond the radius", false, 2, 14.0f, false, false},
      {"a destroyed spear, an enemy in reach", false, 2, 6.0f, true, false},
  };
  for (u32 i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    // Cars of earlier cases stay in the level, so each case gets its own lane 40 m from the last,
    // out of reach of the others.
    const f32 x = 40.0f * static_cast<f32>(i);
    Car* car = MakeCar(Vec3(x, 0.3f, 0), false, false);
    Car* other = MakeCar(Vec3(x, 0.3f, -c.distance), false, false);
    ASSERT_TRUE(car && other) << c.what;
    // Set before InitPhysics, since the body's group is checked right after it and depends on
    // whether the car is a player's.
    s_player = c.player ? other : nullptr;
    InitPhysics(other);
    ASSERT_TRUE(other->GetRigidObject() && other->GetRigidObject()->mainBody) << c.what;
    EXPECT_EQ(other->GetRigidObject()->mainBody->Group(), c.player ? 16u : 8u) << c.what;
    ASSERT_TRUE(car->SetRelationshipGroup(1) && other->SetRelationshipGroup(c.relationshipGroup)) << c.what;
    EngineEntity* e = Make("Spear", At(Vec3(x, 1, -2.5f)), nullptr);
    ASSERT_TRUE(e && e->IsA(ExplodingSpear::s_class) && car->AddPart(e)) << c.what;
    auto* spear = static_cast<ExplodingSpear*>(e);
    // The cars' first thinks put their parts' hit boxes in.
    car->Think();
    other->Think();
    // Flagged only after both cars have thought, so this case differs from the first one in
    // nothing but the dead flag.
    if (c.destroyed) spear->m_stateFlags |= ENTITY_DEAD;
    // Cleared just before the spear's think, so the count belongs to that one call.
    m_blasts.blasts.clear();
    spear->Think();
    ASSERT_EQ(m_blasts.blasts.size(), c.blasts ? 1u : 0u) << c.what;
    EXPECT_EQ(spear->IsCoolingDown(), c.blasts) << c.what;
    if (c.blasts) {
      EXPECT_LT((m_blasts.blasts[0].position - spear->TipPosition()).Length(), 1e-4f) << c.what;
    }
  }
  // The spear fixture's TearDown does not reset the gameplay hooks.
  Gameplay().controllingPlayer = nullptr;
}

TEST_F(SpearTest, RecordCarriesTheReArmTimeOnTheLocalClock) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* server = Spear("Spear", car);
  ExplodingSpear* client = Spear("Spear", nullptr);
  ASSERT_TRUE(server && client);
  // The end is absolute on the server's clock: 1002 - 1000 leaves 2 s, which the reader adds to
  // its own 50 to get 52. Copying the number unchanged would leave the client waiting far too
  // long.
  server->cooldownEnd = 1002.0;
  client->m_stateFlags |= ENTITY_REPLICA;
  BitStream out, c;
  BitStreamDelta w(nullptr, &c, &out, nullptr);
  SnapshotContext context;
  context.clientSlot = 32;
  server->WriteNetState(context, w);
  BitStream in(out.data, out.BytesUsed()), c2;
  BitStreamDelta r(nullptr, &c2, nullptr, &in);
  SnapshotContext read;
  read.serverTime = 1000.0;
  // Changed between the write and the read, to stand for a client whose clock runs apart from the
  // server's.
  g_FrameTimer.gameTime = 50.0;
  ASSERT_TRUE(client->ReadNetState(read, r));
  EXPECT_NEAR(client->cooldownEnd, 52.0, 1e-3);
}

// The part's damage multiplier parameter (its perks' "damage_mul") scales the blast by the multiplier
// rule: +1 doubles it, -3 divides it by four.
TEST_F(SpearTest, ThePartsDamageMultiplierScalesTheBlast) {
  CarItems().perkNumber = &FakePerkNumber;
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* hard = Spear("HardSpear", car);
  ExplodingSpear* soft = Spear("SoftSpear", car);
  ASSERT_TRUE(car && hard && soft);
  // The car's own factor is measured when its hook is set and taken as 1 otherwise, so the
  // expected figures isolate the perk: 50 x 2 = 100 and 50 / (1 + 3) = 12.5.
  const f32 carFactor = GetWeaponServices().carDamageFactor ? GetWeaponServices().carDamageFactor(*car, DMG_BLAST) : 1.0f;
  ASSERT_TRUE(hard->TryDetonate(true));
  ASSERT_TRUE(soft->TryDetonate(true));
  ASSERT_EQ(m_blasts.blasts.size(), 2u);
  EXPECT_FLOAT_EQ(m_blasts.blasts[0].damage, 100.0f * carFactor);
  EXPECT_FLOAT_EQ(m_blasts.blasts[1].damage, 12.5f * carFactor);
}

// The blast raises the explosion event at the tip: the part's definition, the car's group, the blast
// radius and impulse, facing back along the spear.
TEST_F(SpearTest, TheBlastRaisesItsExplosionEventAtTheTip) {
  // The event and its geometry arrive by reference, so copies are stored for the checks after the
  // detonation.
  static std::vector<std::pair<HitEvent, HitGeometry>> s_events;
  s_events.clear();
  auto previous = ProjectileEvents().presentBlast;
  ProjectileEvents().presentBlast = [](u32, const HitEvent& e, const HitGeometry& g) {
    s_events.emplace_back(e, g);
    return true;
  };
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* spear = Spear("Spear", car);
  ASSERT_TRUE(car && spear && car->SetRelationshipGroup(1));
  // The definition has no impulse key; a value set by hand shows that the event carries the
  // spear's field.
  spear->blastImpulse = 7.0f;
  ASSERT_TRUE(spear->TryDetonate(true));
  ProjectileEvents().presentBlast = previous;
  ASSERT_EQ(s_events.size(), 1u);
  const HitEvent& e = s_events[0].first;
  const HitGeometry& g = s_events[0].second;
  EXPECT_EQ(e.defIndex, spear->Def()->index);
  EXPECT_EQ(e.relationshipGroup, static_cast<u32>(spear->RelationshipGroup()));
  EXPECT_EQ(g.position, spear->TipPosition());
  EXPECT_FLOAT_EQ(g.radius, spear->blastRadius);
  EXPECT_FLOAT_EQ(g.impulse, 7.0f);
  // Forward is the spear's local -z, so its +z axis turned into the world points back along the
  // shaft.
  const Vec3 back = spear->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, 1.0f));
  EXPECT_NEAR(Dot(g.normal, back), 1.0f, 1e-5f);
}

// The lights below the spear go dark while it re-arms and come back with it.
TEST_F(SpearTest, ItsLightsAreOffWhileItReArms) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ExplodingSpear* spear = Spear("Spear", car);
  EngineEntity* lamp = Make("Lamp", At(Vec3(0, 1, -2.5f)), nullptr);
  ASSERT_TRUE(car && spear && lamp && lamp->IsA(LightEntity::s_class));
  ASSERT_TRUE(spear->AttachChild(lamp));
  LightEntity* light = static_cast<LightEntity*>(lamp);
  ASSERT_TRUE(light->m_isTurnedOn);
  ASSERT_TRUE(spear->TryDetonate(true));
  // The lights are checked after a Think on both sides of the cooldown, since that is the step
  // that brings them in line with it.
  spear->Think();
  EXPECT_FALSE(light->m_isTurnedOn) << "cooling down";
  g_FrameTimer.gameTime += 2.5;
  spear->Think();
  EXPECT_TRUE(light->m_isTurnedOn) << "armed again";
}

// Only a player's car feels its spear's blast; without a networked battle that player is here.
TEST_F(SpearTest, TheBlastFeedbackGoesOnlyToItsPlayersCar) {
  static Car* s_player = nullptr;
  static int s_felt = 0;
  s_felt = 0;
  GameplayHooks& hooks = Gameplay();
  auto previous = hooks.playerEntity;
  // Only slot 3 resolves to a player; every other slot gives null, so the bot's car matches none.
  hooks.playerEntity = [](i32 slot) -> EngineEntity* { return slot == 3 ? s_player : nullptr; };
  GetWeaponServices().spearBlastFeedback = [](ExplodingSpear&) { ++s_felt; };
  Car* bot = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* player = MakeCar(Vec3(0, 0.3f, 20), false, false);
  ASSERT_TRUE(bot && player);
  s_player = player;
  ExplodingSpear* botSpear = Spear("Spear", bot);
  ExplodingSpear* playerSpear = Spear("Spear", player);
  ASSERT_TRUE(botSpear && playerSpear);
  ASSERT_TRUE(botSpear->TryDetonate(true));
  EXPECT_EQ(s_felt, 0) << "a bot's car has no player to tell";
  ASSERT_TRUE(playerSpear->TryDetonate(true));
  EXPECT_EQ(s_felt, 1);
  // Restored by hand, because the spear fixture resets the weapon services but not the gameplay
  // hooks.
  hooks.playerEntity = previous;
  s_player = nullptr;
}

}  // namespace
}  // namespace Game_Weapons_ExplodingSpear_test
