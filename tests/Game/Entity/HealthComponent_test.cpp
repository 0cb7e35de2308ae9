#include "Game/Entity/HealthComponent.h"

#include <cmath>
#include <map>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "DamageFixture.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageMultiplier.h"

namespace {

std::map<const EngineEntity*, AbsorberPerk> g_perks;
f32 g_levelScale = 1.0f;
int g_deaths = 0;

bool PerkOf(EngineEntity* part, AbsorberPerk* out) {
  auto it = g_perks.find(part);
  if (it == g_perks.end()) return false;
  *out = it->second;
  return true;
}
f32 LevelScale(EngineEntity*, EngineEntity*) { return g_levelScale; }
void CountDeath(EngineEntity*, const DamageInfo&, f32) { ++g_deaths; }

struct DamageCase {
  const char* name;
  // the target
  f32 health = 1000.0f;
  f32 directResist = 0.0f;
  f32 transmission = 0.0f;
  bool highResistant = false;
  bool cannotDie = false;
  bool damageable = true;
  bool friendlyFireResist = false;
  bool friendly = false;
  bool dead = false;
  bool invulnerable = false;
  f32 armor = 0.0f;
  f32 heat = 0.0f;
  f32 weakPointCoef = 1.0f;
  std::vector<f32> vulnerabilities;
  std::vector<f32> absorberShares;
  f32 levelScale = 1.0f;
  // the request
  f32 amount = 100.0f;
  u32 flags = DMG_DIRECT;
  f32 resistBonus = 0.0f;
  f32 transmissionBonus = 0.0f;
  f32 transmissionMul = 1.0f;
  bool ignoreResist = false;
  // what comes out
  f32 outAmount = 0.0f;
  f32 healthDamage = 0.0f;
  f32 rest = 0.0f;
  f32 absorbed = 0.0f;
  f32 healthAfter = 0.0f;
  bool killed = false;
};

const std::vector<DamageCase>& Cases() {
  static const std::vector<DamageCase> cases = {
      {.name = "a resisted hit kills and passes on what health could not take",
       .health = 30,
       .directResist = 0.5f,
       .outAmount = 50,
       .healthDamage = 30,
       .rest = 20,
       .healthAfter = 0,
       .killed = true},
      {.name = "a dead target passes the whole request on",
       .health = 30,
       .dead = true,
       .outAmount = 0,
       .rest = 100,
       .healthAfter = 30},
      {.name = "a resist bonus stops at the fortifier cap",
       .directResist = 0.6f,
       .resistBonus = 1.0f,
       .outAmount = 5,
       .healthDamage = 5,
       .healthAfter = 995},
      {.name = "a negative resist bonus divides the resistance",
       .directResist = 0.6f,
       .resistBonus = -1.0f,
       .outAmount = 70,
       .healthDamage = 70,
       .healthAfter = 930},
      {.name = "a non-lethal hit leaves the last point",
       .health = 0.5f,
       .flags = DMG_DIRECT | DMG_NON_LETHAL,
       .outAmount = 0,
       .rest = 99.5f,
       .healthAfter = 0.5f},
      {.name = "friendly fire is resisted",
       .friendlyFireResist = true,
       .friendly = true,
       .outAmount = 20,
       .healthDamage = 20,
       .healthAfter = 980},
      {.name = "a friend without the resist flag hits fully",
       .friendly = true,
       .outAmount = 100,
       .healthDamage = 100,
       .healthAfter = 900},
      {.name = "armour 0 keeps the damage", .armor = 0, .outAmount = 100, .healthDamage = 100, .healthAfter = 900},
      {.name = "armour 1 halves the damage", .armor = 1, .outAmount = 50, .healthDamage = 50, .healthAfter = 950},
      {.name = "armour -1 doubles the damage", .armor = -1, .outAmount = 200, .healthDamage = 200, .healthAfter = 800},
      {.name = "cooling shrinks armour and resistance by its share",
       .directResist = 0.5f,
       .armor = 1,
       .heat = -0.4f,
       .outAmount = 43.75f,
       .healthDamage = 43.75f,
       .healthAfter = 956.25f},
      {.name = "heating raises the damage", .heat = 0.4f, .outAmount = 140, .healthDamage = 140, .healthAfter = 860},
      {.name = "vulnerability auras multiply",
       .vulnerabilities = {0.2f, 0.5f},
       .outAmount = 180,
       .healthDamage = 180,
       .healthAfter = 820},
      {.name = "a weak point hit takes the coefficient",
       .weakPointCoef = 2,
       .flags = DMG_DIRECT | DMG_WEAK_POINT,
       .outAmount = 200,
       .healthDamage = 200,
       .healthAfter = 800},
      {.name = "a weak point coefficient needs the flag",
       .weakPointCoef = 2,
       .outAmount = 100,
       .healthDamage = 100,
       .healthAfter = 900},
      {.name = "transmission passes a share on",
       .transmission = 0.5f,
       .outAmount = 50,
       .healthDamage = 50,
       .rest = 50,
       .healthAfter = 950},
      {.name = "collisions do not transmit",
       .transmission = 0.5f,
       .flags = DMG_COLLISION,
       .outAmount = 100,
       .healthDamage = 100,
       .healthAfter = 900},
      {.name = "a piercing transition transmits anyway",
       .transmission = 0.5f,
       .flags = DMG_COLLISION | DMG_PIERCING_TRANSITION,
       .outAmount = 50,
       .healthDamage = 50,
       .rest = 50,
       .healthAfter = 950},
      {.name = "a transmission bonus and multiplier scale the share",
       .transmission = 0.4f,
       .transmissionBonus = 1.0f,
       .transmissionMul = 0.5f,
       .outAmount = 60,
       .healthDamage = 60,
       .rest = 40,
       .healthAfter = 940},
      {.name = "absorbers take their average share",
       .absorberShares = {0.2f, 0.4f},
       .outAmount = 70,
       .healthDamage = 70,
       .absorbed = 30,
       .healthAfter = 930},
      {.name = "invulnerability swallows the request", .invulnerable = true, .outAmount = 0, .healthAfter = 1000},
      {.name = "a suicide passes invulnerability",
       .invulnerable = true,
       .flags = DMG_GENERIC | DMG_SUICIDE,
       .outAmount = 100,
       .healthDamage = 100,
       .healthAfter = 900},
      {.name = "an unscaled request is taken unchanged",
       .health = 30,
       .directResist = 0.5f,
       .armor = 1,
       .flags = DMG_DIRECT | DMG_IGNORE_DAMAGE_SCALE,
       .outAmount = 100,
       .healthDamage = 30,
       .rest = 70,
       .healthAfter = 0,
       .killed = true},
      {.name = "a high resistant target ignores plain requests",
       .directResist = 0.5f,
       .highResistant = true,
       .outAmount = 100,
       .healthDamage = 100,
       .healthAfter = 900},
      {.name = "a high resistant target resists flagged requests",
       .directResist = 0.5f,
       .highResistant = true,
       .flags = DMG_DIRECT | DMG_HIGH_CAR_RESIST,
       .outAmount = 50,
       .healthDamage = 50,
       .healthAfter = 950},
      {.name = "ignoring resistance",
       .directResist = 0.5f,
       .ignoreResist = true,
       .outAmount = 100,
       .healthDamage = 100,
       .healthAfter = 900},
      {.name = "a target that is not damageable takes nothing",
       .damageable = false,
       .outAmount = 0,
       .healthAfter = 1000},
      {.name = "an undying target keeps one point",
       .health = 30,
       .cannotDie = true,
       .outAmount = 29,
       .healthDamage = 29,
       .rest = 70,
       .healthAfter = 1},
      {.name = "a zero multiplier on empty health gives a finite rest",
       .health = 0,
       .transmission = 0.5f,
       .levelScale = 0,
       .outAmount = 0,
       .rest = 50,
       .healthAfter = 0},
      {.name = "a negative multiplier does not inflate the rest",
       .health = 30,
       .transmission = 0.5f,
       .levelScale = -1,
       .outAmount = -50,
       .healthDamage = -50,
       .rest = 50,
       .healthAfter = 30},
  };
  return cases;
}

class HealthTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    g_perks.clear();
    g_deaths = 0;
    g_levelScale = 1.0f;
    Gameplay().absorberPerk = &PerkOf;
    Gameplay().levelScale = &LevelScale;
  }
};

TEST_F(HealthTest, DamageTable) {
  for (const DamageCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    BaseEntity* target = Fighter("target", 1, c.health);
    BaseEntity* attacker = Fighter("attacker", 2);
    relations.SetRelationship(1, 2, c.friendly ? 0 : 2);
    HealthComponent* h = Health(target);
    h->resists.directResist = c.directResist;
    h->resists.damageTransmission = c.transmission;
    h->resists.highResistant = c.highResistant;
    h->resists.cannotDie = c.cannotDie;
    h->resists.armor = c.armor;
    h->resists.weakPointCoef = c.weakPointCoef;
    h->diedListeners.Add(&CountDeath);
    if (!c.damageable) target->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
    if (c.friendlyFireResist) target->m_setupFlags |= kEntityFriendlyFireResist;
    if (c.dead) target->m_stateFlags |= ENTITY_DEAD;
    if (c.heat != 0.0f) {
      CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(target);
      heat->current = heat->target = c.heat;
    }
    for (f32 v : c.vulnerabilities) {
      ASSERT_TRUE(Holder(target)->AddAura(Aura(kAuraVulnerability, v)));
    }
    if (c.invulnerable) {
      ASSERT_TRUE(Holder(target)->AddAura(Aura(kAuraInvulnerable, 1)));
    }
    for (f32 share : c.absorberShares) {
      BaseEntity* part = Fighter("part");
      g_perks[part] = AbsorberPerk{DamageAbsorptionComponent::kAbsorbingPerkKind, false, share, false};
      DamageAbsorptionComponent::GetOrAdd(target)->absorbers.PushBack(part->Handle());
    }
    g_levelScale = c.levelScale;
    g_deaths = 0;

    DamageInfo request(attacker, attacker, c.amount, c.flags);
    request.resistBonus = c.resistBonus;
    request.transmissionBonus = c.transmissionBonus;
    request.transmissionMul = c.transmissionMul;
    request.ignoreResist = c.ignoreResist;
    DamageInfo result;
    h->ComputeDamage(request, result);
    EXPECT_NEAR(result.amount, c.outAmount, 1e-3f);
    EXPECT_NEAR(result.healthDamage, c.healthDamage, 1e-3f);
    EXPECT_NEAR(result.restDamage, c.rest, 1e-3f);
    EXPECT_NEAR(result.absorbedDamage, c.absorbed, 1e-3f);

    const f32 returned = h->ApplyDamage(request);
    EXPECT_NEAR(returned, c.rest, 1e-3f);
    EXPECT_NEAR(h->Health(), c.healthAfter, 1e-3f);
    EXPECT_EQ(g_deaths, c.killed ? 1 : 0);
    EXPECT_EQ((target->m_stateFlags & ENTITY_DEAD) != 0, c.killed || c.dead);

    // Each case starts over.
    world.Container().Clear();
    g_perks.clear();
  }
}

}  // namespace
