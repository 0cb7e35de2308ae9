// Sticking shots: where a saw lands (lying on the ground, or stuck along the shot with the tilt of
// shallow hits), and a sticky bomb that cannot stick blasting at once with its definition's radius.
#include "Game/Combat/StickingShots.h"

#include <gtest/gtest.h>

#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Weapons/Weapon.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "Core/Math/Quat.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/ProjectileFixture.h"
#include "Game/Projectile/StickyBomb.h"

namespace Game_Combat_StickingShots_test {
namespace {

// Compares component by component with a tolerance of 1e-4, so a failure shows which axis is off.
// It uses EXPECT, not ASSERT, so the checks after it still run, and `what` tells calls in the same
// test apart.
void ExpectNear(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST(SawPlacement, ALyingSawTakesTheSurfaceAsItsUpAndSinksByItsCoefficient) {
  // For a lying saw the coefficient alone is the distance sunk: y goes from 0 to -0.25. The depth
  // of 2 plays no part, since multiplying by it, as for a stuck saw, would give -0.5.
  const Transform t = StickingShots::PlaceSaw(Quat::Identity(), Vec3(5, 0, 5), Vec3(0, 1, 0), 0.25f, 2.0f, false,
                                              0.0f, 0.0f);
  ExpectNear(t.rotation.Rotate(Vec3(0, 1, 0, 0)), Vec3(0, 1, 0), "up");
  ExpectNear(t.rotation.Rotate(Vec3(1, 0, 0, 0)), Vec3(1, 0, 0), "side");
  ExpectNear(t.position, Vec3(5, -0.25f, 5), "sunk along the normal");
}

TEST(SawPlacement, AStuckSawFollowsTheShotLineTiltedMoreWhenShallow) {
  // A shot 30 degrees below the horizon along -z.
  const Quat q = Quat::FromAxisAngle(Vec3(1, 0, 0, 0), -0.5235988f);
  // Turning +z by -30 degrees about x gives (0, 0.5, 0.866), which points back out of the surface
  // towards the shooter. The assert pins the sign of the rotation first, because the expectations
  // below rest on it.
  const Vec3 back = q.Rotate(Vec3(0, 0, 1, 0));
  ASSERT_NEAR(back.y, 0.5f, 1e-4f);
  const Transform plain = StickingShots::PlaceSaw(q, Vec3(), Vec3(0, 1, 0), 0.5f, 2.0f, true, 0.0f, 0.0f);
  const Vec3 z = plain.rotation.Rotate(Vec3(0, 0, 1, 0));
  ExpectNear(z, back, "without the angle keys the saw lies along the shot line");
  // A stuck saw sinks by 0.5 * 2 = 1 unit, against the back axis and not against the surface
  // normal.
  ExpectNear(plain.position, -back * 1.0f, "sunk by coefficient times depth");
  // Reference 60 degrees, extra 20: 30 + (1 - 30/60) * 20 = 40 degrees above the surface.
  const Transform tilted = StickingShots::PlaceSaw(q, Vec3(), Vec3(0, 1, 0), 0.0f, 2.0f, true, 20.0f, 60.0f);
  const Vec3 a = tilted.rotation.Rotate(Vec3(0, 0, 1, 0));
  // The back axis has unit length and the surface is level, so the arcsine of its y is the angle
  // above the surface. The factor turns radians into degrees.
  EXPECT_NEAR(std::asin(a.y) * 57.29578f, 40.0f, 0.01f);
}

// A stuck saw that would cut into other geometry looks along the shot and sinks along it, whatever the
// surface: its back axis is the shot's back axis.
TEST(SawPlacement, AStuckSawThatWouldOverlapIsSetAlongTheShot) {
  const Quat q = Quat::FromAxisAngle(Vec3(1, 0, 0, 0), -0.5235988f);
  const Vec3 back = q.Rotate(Vec3(0, 0, 1, 0));
  // No surface normal is passed here. The saw moves 0.5 * 2 = 1 unit along the shot, from (1, 2,
  // 3) to about (1, 1.5, 2.134).
  const Transform t = StickingShots::PlaceSawAlongShot(q, Vec3(1, 2, 3), 0.5f, 2.0f);
  ExpectNear(t.rotation.Rotate(Vec3(0, 0, 1, 0)), back, "back axis");
  ExpectNear(t.rotation.Rotate(Vec3(0, 0, -1, 0)), -back, "looking along the shot");
  ExpectNear(t.position, Vec3(1, 2, 3) - back * 1.0f, "sunk by coefficient times depth along the shot");
  EXPECT_TRUE(t.rotation.IsUnit());
}

// These lists live outside the fixture because the presentBlast hook is a lambda without captures
// and cannot reach fixture members. SetUp empties both, so counts start from zero in each test.
std::vector<BlastDamageParams> g_blasts;
std::vector<HitGeometry> g_presented;
// Stands in for the game's blast services: impulses are dropped and damage requests are kept for
// inspection, so a blast in these tests hurts nothing.
struct RecordingBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { g_blasts.push_back(p); }
};

// Script table that SetUp runs before definitions are added from it by name. In both two-spell
// bombs the expected winner sits in spell2, so code that simply took the first aura would fail.
// The spell "unknown" is absent from kSpells, so its lookup gives null.
constexpr const char* kDefs = R"(
Def = {
  bomb_shell = {},
  sticky = { blast_radius = 6, blast_impulse_to_breakable = 3, bomb_timer = 2, health = 40, damageable = true },
  car = {},
  gun = {},
  quiet_gun = { hud_need_show_sticky_bomb_aura_progress = false },
  two_auras = { spell = "short", spell2 = "long" },
  endless_aura = { spell = "long", spell2 = "endless" },
  no_aura = { spell = "unknown" },
}
)";

// Attach-cast spells whose auras the test makes, each with its duration (0: endless).
struct FakeSpell {
  const char* name;
  f32 duration;
};
const FakeSpell kSpells[] = {{"short", 3.0f}, {"long", 8.0f}, {"endless", 0.0f}};
// Runs parallel to kSpells: entry i stands for spell i. The hooks use only the address of an
// entry, subtracting the array start to get back the index and so the duration. Keep both arrays
// the same length and order.
SpellDef g_spellDefs[std::size(kSpells)];
// Set by the aura test so that its castHitSpell hook, which captures nothing, can create entities
// in the fixture's world.
EntityWorld* g_world = nullptr;
EntityDef g_auraDef;

class StickyBombTest : public ProjectileEntityFixture {
 protected:
  // The base SetUp comes first, since the script state and the definitions used here come from it.
  // The script must also have run before AddScriptDefs looks its names up.
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    ASSERT_EQ(Run(kDefs), "ok");
    Rtti::RegisterClass(&StickyBomb::s_class);
    AddScriptDefs(L, defs, {"bomb_shell"}, &Projectile::s_class);
    AddScriptDefs(L, defs, {"sticky"}, &StickyBomb::s_class);
    Rtti::RegisterClass(&Car::s_class);
    AddScriptDefs(L, defs, {"car"}, &Car::s_class);
    BlastServices::Set(&blasts);
    g_blasts.clear();
    g_presented.clear();
    ProjectileEvents().presentBlast = [](u32, const HitEvent&, const HitGeometry& g) {
      g_presented.push_back(g);
      return true;
    };
  }
  void TearDown() override {
    // The feedback and event tables are shared beyond one test, so they are replaced with fresh
    // ones to drop the lambdas installed here. The blast services are unset because `blasts` is a
    // member and dies with the fixture.
    GetProjectileFeedback() = ProjectileFeedback{};
    ProjectileEvents() = ProjectileEventHookTable{};
    BlastServices::Set(nullptr);
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
  }
  RecordingBlasts blasts;
};

TEST_F(StickyBombTest, ABombThatCannotStickBlastsAtOnceWithItsDefinitionsRadius) {
  const EntityDef* d = defs.Find(NameTable::Intern(StringView("bomb_shell")));
  Projectile* p = AsProjectile(world.Container().CreateEntity(d, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                              Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(p, nullptr);
  p->params.deploy_blast_damage = 80.0f;
  p->params.damage_flags = 0x10000000u;
  RigidObject body;
  body.groupBit = 0x4000u;  // a body shots blast through
  SweepHit hit;
  hit.body = &body;
  hit.position = Vec3(1, 2, 3);
  // The direction has length 4 on purpose: the presented normal is expected to be (0, 0, 1), so it
  // must be reversed and normalised, not just negated.
  StickingShots::SpawnStickyBomb(*p, "sticky", hit, Vec3(0, 0, -4));
  ASSERT_EQ(g_blasts.size(), 1u);
  EXPECT_EQ(g_blasts[0].radius, 6.0f);
  EXPECT_EQ(g_blasts[0].damage, 80.0f);
  EXPECT_EQ(g_blasts[0].impulseToBreakable, 3.0f);
  // The damage type joins the base value 4 with the projectile's own flags, giving 0x10000004.
  EXPECT_EQ(g_blasts[0].damageType, 4u | 0x10000000u);
  ASSERT_EQ(g_presented.size(), 1u);
  ExpectNear(g_presented[0].normal, Vec3(0, 0, 1), "facing back along the shot");

  // An unknown bomb, or a plain body it could stick to, leaves no blast.
  StickingShots::SpawnStickyBomb(*p, "missing", hit, Vec3(0, 0, -1));
  // This body can be stuck to, but hit.entity was never set, so there is no entity for the bomb to
  // ride. The blast count must stay at the 1 from the first call.
  body.groupBit = 1u;
  StickingShots::SpawnStickyBomb(*p, "sticky", hit, Vec3(0, 0, -1));
  EXPECT_EQ(g_blasts.size(), 1u);
}

TEST_F(StickyBombTest, ABombThatSticksRidesTheHitEntityWithTheShotsBlastAndMultipliers) {
  const EntityDef* d = defs.Find(NameTable::Intern(StringView("bomb_shell")));
  Projectile* p = AsProjectile(world.Container().CreateEntity(d, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                              Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(p, nullptr);
  p->params.deploy_blast_damage = 60.0f;
  p->params.shot_blast_radius_mul = 1.0f;
  p->params.periodic_damage_scale = -2.0f;  // raised to 0
  p->params.sticky_bomb_timer_mul = 1.0f;
  p->shotTag = 9;
  // Built from the shell's definition but with class BaseEntity, so the target is a plain entity
  // and not another projectile.
  BaseEntity* target = static_cast<BaseEntity*>(world.Container().CreateEntity(
      d, BaseEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(target, nullptr);
  // The id is written by hand, so it is put back to kNoNetworkId before the target is removed at
  // the end.
  target->m_networkId = 77;
  RigidObject body;
  body.groupBit = 1u;
  SweepHit hit;
  hit.body = &body;
  hit.entity = target;
  hit.position = Vec3(1, 2, 3);
  StickingShots::SpawnStickyBomb(*p, "sticky", hit, Vec3(0, 0, -4));
  EXPECT_TRUE(g_blasts.empty());
  ASSERT_EQ(StickyBomb::All().Size(), 1u);
  StickyBomb* bomb = StickyBomb::All()[0];
  EXPECT_EQ(bomb->Parent(), target);
  EXPECT_EQ(bomb->blast.damage, 60.0f);
  EXPECT_EQ(bomb->blast.radiusModifier, 1.0f);
  EXPECT_EQ(bomb->periodicDamageMultiplier, 0.0f);
  EXPECT_EQ(bomb->shotTag, 9);
  EXPECT_NEAR(bomb->GetTransform().position.x, 1.0f, 1e-4f);
  // The definition's timer is 2, so a modifier of 1 gives 2 * (1 + 1) = 4. The frame clock is not
  // advanced by the test between spawn and check, so the times can be compared directly.
  EXPECT_DOUBLE_EQ(bomb->BombTime(), g_FrameTimer.gameTime + 4.0) << "a timer modifier of 1 doubles the timer";
  // Removed before the next spawn, so that the live count below speaks for the second call alone.
  bomb->Remove();

  // A surface a stuck shot may not stay on (lowest group bit 15, water) takes neither a bomb nor a blast.
  body.groupBit = 0x8000u | 0x10000u;
  StickingShots::SpawnStickyBomb(*p, "sticky", hit, Vec3(0, 0, -4));
  EXPECT_TRUE(g_blasts.empty());
  // Counts the bombs not yet removed instead of checking the list's size, because a removed bomb
  // may still be listed.
  u32 live = 0;
  for (StickyBomb* b : StickyBomb::All()) live += b->IsRemoved() ? 0u : 1u;
  EXPECT_EQ(live, 0u);
  target->m_networkId = kNoNetworkId;
  target->Remove();
}

// A car whose immunity perk is up (state 2) destroys a bomb as it arrives; in any other state the bomb
// sticks.
TEST_F(StickyBombTest, ACarsImmunityDestroysTheBombAsItArrives) {
  const EntityDef* shell = defs.Find(NameTable::Intern(StringView("bomb_shell")));
  Projectile* p = AsProjectile(world.Container().CreateEntity(shell, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                              Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(p, nullptr);
  Car* car = AsCar(world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("car"))), Car::s_class, Guid(),
                                                  0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(car, nullptr);
  car->m_networkId = 78;
  PerkDef immunity;
  immunity.mechanics = PerkMechanic::IMMUNITY;
  car->SetCabinPerk(&immunity);
  RigidObject body;
  body.groupBit = 1u;
  SweepHit hit;
  hit.body = &body;
  hit.entity = car;
  const struct {
    i32 state;
    bool sticks;
  } cases[] = {{2, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    // The perk state is written straight into the car, so each case starts from the wanted state
    // without playing the perk through.
    car->perk.stack = c.state;
    StickingShots::SpawnStickyBomb(*p, "sticky", hit, Vec3(0, 0, -1));
    ASSERT_FALSE(StickyBomb::All().Empty());
    // Takes the last entry, as the bomb of the earlier case may still be in the list. The list is
    // expected to be non-empty even for the immune car: the bomb is created first and destroyed on
    // arrival.
    StickyBomb* bomb = StickyBomb::All().Back();
    // Destruction may show as removal or as the dead flag, and either one counts as not sticking.
    EXPECT_EQ(bomb->IsRemoved() || (bomb->m_stateFlags & ENTITY_DEAD) != 0, !c.sticks);
    EXPECT_EQ(bomb->Parent() == car, c.sticks);
    EXPECT_TRUE(g_blasts.empty()) << "a destroyed bomb is defused, not blown";
    if (!bomb->IsRemoved()) bomb->Remove();
  }
  car->m_networkId = kNoNetworkId;
  // The perk is taken off while the local `immunity` still exists, before the car is removed.
  car->SetCabinPerk(nullptr);
  car->Remove();
}

// A launcher whose HUD follows its bombs' auras takes the longest-lasting live aura of a bomb that
// sticks (an endless one beats any timed one), none when the bomb keeps none up; a launcher that does
// not follow them is left alone.
TEST_F(StickyBombTest, TheLauncherFollowsTheLongestAuraOfItsStuckBomb) {
  Rtti::RegisterClass(&AuraEntity::s_class);
  g_auraDef.classRecord = &AuraEntity::s_class;
  g_auraDef.nameId = NameTable::Intern(StringView("aura"));
  g_world = &world;
  ProjectileFeedback& f = GetProjectileFeedback();
  f.findSpell = [](const char* name) -> const SpellDef* {
    for (u32 i = 0; i < std::size(kSpells); ++i)
      if (std::strcmp(kSpells[i].name, name) == 0) return &g_spellDefs[i];
    return nullptr;
  };
  f.spellAura = [](const SpellDef& spell, f32* duration, bool* many) {
    *duration = kSpells[&spell - g_spellDefs].duration;
    *many = false;
    return true;
  };
  // Plays the part of a cast by creating an aura entity and giving it the spell's duration. That
  // duration is how the checks below tell which aura the launcher picked.
  f.castHitSpell = [](EngineEntity&, EntityHandle, const SpellDef& spell, EngineEntity*, const Vec3&,
                      f32) -> AuraEntity* {
    auto* aura = static_cast<AuraEntity*>(g_world->Container().CreateEntity(
        &g_auraDef, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    aura->m_duration = kSpells[&spell - g_spellDefs].duration;
    return aura;
  };
  AddScriptDefs(L, defs, {"two_auras", "endless_aura", "no_aura"}, &StickyBomb::s_class);
  Rtti::RegisterClass(&Weapon::s_class);
  AddScriptDefs(L, defs, {"gun", "quiet_gun"}, &Weapon::s_class);
  const auto make = [&](const char* name, const ClassDescriptor& cls) {
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(name))), cls, Guid(), 0, 3, nullptr,
                                          Transform::Identity(), 0, nullptr, false);
  };
  Weapon* gun = AsWeapon(make("gun", Weapon::s_class));
  Weapon* quiet = AsWeapon(make("quiet_gun", Weapon::s_class));
  Projectile* p = AsProjectile(make("bomb_shell", Projectile::s_class));
  auto* target = static_cast<BaseEntity*>(make("bomb_shell", BaseEntity::s_class));
  ASSERT_TRUE(gun && quiet && p && target);
  // Confirms that the definition's key really switched following off; otherwise the last two
  // checks would not be testing a quiet launcher.
  ASSERT_FALSE(quiet->TracksStickyBombAura());
  target->m_networkId = 79;
  RigidObject body;
  body.groupBit = 1u;
  SweepHit hit;
  hit.body = &body;
  hit.entity = target;
  // Makes the given weapon the projectile's launcher, sticks a bomb and returns the aura that the
  // weapon now follows, or null. It checks with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  const auto stick = [&](Weapon* launcher, const char* bomb) -> EngineEntity* {
    p->weaponHandle = launcher->Handle();
    EXPECT_TRUE(StickingShots::PlaceStickyBomb(*p, bomb, hit, Vec3(0, 0, -1)));
    return Game::ResolveEntityReference(launcher->StickyBombAura());
  };
  // Null maps to -1, since 0 already means an endless aura.
  const auto duration = [](EngineEntity* e) { return e ? static_cast<AuraEntity*>(e)->m_duration : -1.0f; };
  EXPECT_EQ(duration(stick(gun, "two_auras")), 8.0f);
  // Here 8 competes with 0, and a plain numeric maximum would wrongly choose 8.
  EXPECT_EQ(duration(stick(gun, "endless_aura")), 0.0f);
  // The gun still follows the endless aura of the previous bomb at this point, so a null result
  // proves that the new bomb cleared it. The index of -1 shows that the handle itself was emptied
  // and does not merely fail to resolve.
  EXPECT_EQ(stick(gun, "no_aura"), nullptr);
  EXPECT_EQ(gun->StickyBombAura().index, -1);
  // Same bomb as in the first case, and the helper checks that it sticks, so only the launcher's
  // setting can explain the missing aura.
  EXPECT_EQ(stick(quiet, "two_auras"), nullptr);
  EXPECT_EQ(quiet->StickyBombAura().index, -1);
  // The bombs stuck above ride the target, so they are removed before it.
  for (StickyBomb* b : StickyBomb::All())
    if (!b->IsRemoved()) b->Remove();
  target->m_networkId = kNoNetworkId;
  target->Remove();
}

}  // namespace
}  // namespace Game_Combat_StickingShots_test
