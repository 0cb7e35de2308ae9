/*
 * Exercises how HealthComponent turns a damage request into lost health, passed-on damage and
 * deaths, then the code around it: redirection, shot tracking, network state, healing, listeners
 * and log text. Tests build entities in the fixture's world, write component fields directly and
 * fire requests through ComputeDamage, ApplyDamage or ApplyDamageToEntity. Game rules are replaced
 * by small functions hung on Gameplay(), which answer from or count into globals at namespace
 * scope. Those globals outlive a single test, so each test has to set or reset the ones it reads
 * before it sends damage.
 */
#include "Game/Entity/HealthComponent.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/DamageSources.h"

#include <cmath>
#include <map>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "DamageFixture.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageMultiplier.h"

namespace Game_Entity_HealthComponent_test {
namespace {

// Keyed by entity address, so entries must go when their entities do: a new entity at a reused
// address would inherit the old perk.
std::map<const EngineEntity*, AbsorberPerk> g_perks;
f32 g_levelScale = 1.0f;
int g_deaths = 0;

// Stands in for the absorber perk lookup. An entity without an entry returns false and leaves *out
// as it was.
bool PerkOf(EngineEntity* part, AbsorberPerk* out) {
  auto it = g_perks.find(part);
  if (it == g_perks.end()) return false;
  *out = it->second;
  return true;
}
// Ignores both entities, so a case can force any factor, including 0 and negative ones, without
// setting up levels.
f32 LevelScale(EngineEntity*, EngineEntity*) { return g_levelScale; }
void CountDeath(EngineEntity*, const DamageInfo&, f32) { ++g_deaths; }

// One row of the damage table: target, request and expected outcome. The input defaults describe a
// plain hit of 100 on 1000 health with nothing scaling it, so a row names only what differs. The
// expected values default to 0, so a row that leaves the target alive must state healthAfter. Rows
// use designated initialisers, which must follow declaration order, so moving a field here can
// stop the table compiling.
struct DamageCase {
  const char* name;
  // the target
  f32 health = 1000.0f;
  // Share of the damage removed. With resistBonus b of 0 or more it becomes resist x (1 + b),
  // capped: 0.6 x 2 = 1.2 is held at 0.95, leaving 5 of 100. A negative bonus divides by 1 + |b|:
  // 0.6 / 2 = 0.3 leaves 70.
  f32 directResist = 0.0f;
  // Share handed on as rest instead of being taken: 0.5 of 100 gives amount 50 and rest 50. A
  // DMG_COLLISION request skips it unless DMG_PIERCING_TRANSITION is set too.
  f32 transmission = 0.0f;
  // Makes directResist count only for requests carrying DMG_HIGH_CAR_RESIST; a plain request then
  // lands in full.
  bool highResistant = false;
  // Keeps one point of health. With 30 health and a request of 100, 29 is taken but rest is 100 -
  // 30 = 70, so the kept point is not passed on and the two sum to 99.
  bool cannotDie = false;
  // When false nothing is taken and rest is 0 as well, unlike a dead target, which hands the whole
  // request on.
  bool damageable = true;
  // Matters only together with friendly: both set leave 20 of 100, while a friend without this
  // flag is hit in full.
  bool friendlyFireResist = false;
  bool friendly = false;
  bool dead = false;
  // Takes nothing and passes nothing on, so rest stays 0. DMG_SUICIDE gets through.
  bool invulnerable = false;
  // Armour 1 divides the damage by 1 + 1, giving 50 of 100; armour -1 doubles it to 200.
  f32 armor = 0.0f;
  // Positive heat multiplies the damage by 1 + heat, so 0.4 gives 140. Negative heat weakens the
  // defences instead: at -0.4, armour 1 becomes 0.6 and resistance 0.5 becomes 0.3, so 100 / 1.6 x
  // 0.7 = 43.75.
  f32 heat = 0.0f;
  f32 weakPointCoef = 1.0f;
  // Each entry becomes one aura, and they multiply rather than add: 1.2 x 1.5 = 1.8, so 100
  // becomes 180.
  std::vector<f32> vulnerabilities;
  // Each entry becomes one absorbing part. The shares are averaged, not summed: (0.2 + 0.4) / 2 =
  // 0.3 puts 30 of 100 into absorbed and leaves 70.
  std::vector<f32> absorberShares;
  // Factor returned by the LevelScale hook. The 0 and -1 rows guard the rest calculation: rest
  // must stay finite at 0 and must not grow at -1, where amount is -50 yet health does not rise.
  f32 levelScale = 1.0f;
  // the request
  f32 amount = 100.0f;
  u32 flags = DMG_DIRECT;
  f32 resistBonus = 0.0f;
  // Combined with the target's transmission and the multiplier below: 0.4 x (1 + 1) x 0.5 = 0.4,
  // so 40 passes on and 60 is taken.
  f32 transmissionBonus = 0.0f;
  f32 transmissionMul = 1.0f;
  bool ignoreResist = false;
  // what comes out
  f32 outAmount = 0.0f;
  // The part of outAmount that health could cover: 50 against 30 health gives 30 here and 20 in
  // rest. It is not limited from below, so a negative amount shows up unchanged.
  f32 healthDamage = 0.0f;
  // Checked twice, as restDamage of the computed result and as the return value of ApplyDamage, so
  // the two have to agree.
  f32 rest = 0.0f;
  f32 absorbed = 0.0f;
  // Health after ApplyDamage, not after ComputeDamage.
  f32 healthAfter = 0.0f;
  // Means this request caused the death. A row that starts dead keeps it false, because no further
  // death may be reported.
  bool killed = false;
};

// The table is a function-local static, so it is built once on first use and the returned
// reference stays valid for the walk in DamageTable.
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
  // The base set-up runs first, so nothing it does can undo the hooks installed below. Clearing
  // the globals keeps perks, deaths and level scale of an earlier test out of this one.
  void SetUp() override {
    DamageFixture::SetUp();
    g_perks.clear();
    g_deaths = 0;
    g_levelScale = 1.0f;
    Gameplay().absorberPerk = &PerkOf;
    Gameplay().levelScale = &LevelScale;
  }
};

// Runs each row twice on the same target: ComputeDamage first for the predicted figures, then
// ApplyDamage for the real effect. This also shows that computing changes nothing, since
// healthAfter is counted from the row's starting health.
TEST_F(HealthTest, DamageTable) {
  for (const DamageCase& c : Cases()) {
    // Adds the row's name to failure messages; without it a failed check would not tell which row
    // it belongs to.
    SCOPED_TRACE(c.name);
    BaseEntity* target = Fighter("target", 1, c.health);
    BaseEntity* attacker = Fighter("attacker", 2);
    // Teams 1 and 2 are those of target and attacker. A relationship of 0 makes them friends for
    // the friendly fire rows, 2 does not.
    relations.SetRelationship(1, 2, c.friendly ? 0 : 2);
    HealthComponent* h = Health(target);
    h->resists.directResist = c.directResist;
    h->resists.damageTransmission = c.transmission;
    h->resists.highResistant = c.highResistant;
    h->resists.cannotDie = c.cannotDie;
    h->resists.armor = c.armor;
    h->resists.weakPointCoef = c.weakPointCoef;
    // The target is new in each row, so the listener is added once per row and a single death
    // counts as one.
    h->diedListeners.Add(&CountDeath);
    if (!c.damageable) target->m_setupFlags &= static_cast<u8>(~kEntityDamageable);
    if (c.friendlyFireResist) target->m_setupFlags |= kEntityFriendlyFireResist;
    if (c.dead) target->m_stateFlags |= ENTITY_DEAD;
    // The component is added only for rows with heat, so the other rows also cover a target that
    // has none.
    if (c.heat != 0.0f) {
      CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(target);
      // Current and target value are set together, so the row's heat applies at once with nothing
      // left to approach.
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
      // The perk is registered under the part's address and the part is listed by handle on the
      // target. Both are needed: the list finds the part, PerkOf supplies its share.
      g_perks[part] = AbsorberPerk{DamageAbsorptionComponent::kAbsorbingPerkKind, false, share, false};
      DamageAbsorptionComponent::GetOrAdd(target)->absorbers.PushBack(part->Handle());
    }
    // Set per row, because the hook reads the global at the moment damage is computed.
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

    // The same request is used again, so the outcome may differ from the computed one only if
    // ApplyDamage treats it differently.
    const f32 returned = h->ApplyDamage(request);
    EXPECT_NEAR(returned, c.rest, 1e-3f);
    EXPECT_NEAR(h->Health(), c.healthAfter, 1e-3f);
    EXPECT_EQ(g_deaths, c.killed ? 1 : 0);
    // The dead flag has to be set by the kill itself or still be there from the set-up; a survivor
    // must not carry it.
    EXPECT_EQ((target->m_stateFlags & ENTITY_DEAD) != 0, c.killed || c.dead);

    // Each case starts over.
    world.Container().Clear();
    // The entities behind these keys were just cleared from the world, and the next row may get
    // the same addresses.
    g_perks.clear();
  }
}

}  // namespace

namespace {

// Damage to a redirected entity is worked out with that entity's own resistance and then lands on
// the other one. Also covers the links that are refused: one that closes a loop and one into
// another world.
TEST_F(HealthTest, RedirectionSendsTheWholeRequestAndRefusesCycles) {
  BaseEntity* shield = Fighter("shield", 1, 100);
  BaseEntity* carrier = Fighter("carrier", 1, 100);
  BaseEntity* attacker = Fighter("attacker", 2);
  Health(shield)->resists.directResist = 0.5f;
  ASSERT_TRUE(SetRedirectDamage(shield, carrier));
  DamageInfo request(attacker, attacker, 150, DMG_DIRECT);
  // The carrier takes the computed request unscaled: 150 x 0.5 = 75 of its 100, nothing passes on.
  EXPECT_FLOAT_EQ(HealthComponent::ApplyDamageToEntity(shield, request), 0.0f);
  EXPECT_FLOAT_EQ(Health(shield)->Health(), 100.0f);
  EXPECT_FLOAT_EQ(Health(carrier)->Health(), 25.0f);

  TestLog log;
  // The link from shield to carrier still stands, so the reverse link would close a loop. It is
  // refused with an error and the carrier keeps no target.
  EXPECT_FALSE(SetRedirectDamage(carrier, shield));
  EXPECT_TRUE(log.Has(LOG_ERROR, "would make a cycle"));
  EXPECT_EQ(GetRedirectDamageTarget(carrier), nullptr);
  EntityWorld other;
  other.Init(nullptr, nullptr);
  EngineEntity* stranger = other.Container().CreateEntity(&baseDef, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                          Transform::Identity(), 0, nullptr, false);
  // A second world supplies an otherwise ordinary entity, so the only ground for refusing it is
  // the world it lives in.
  EXPECT_FALSE(SetRedirectDamage(carrier, stranger));
  EXPECT_TRUE(log.Has(LOG_ERROR, "in another world"));
  other.Shutdown();
  // A null target removes the link and counts as success.
  EXPECT_TRUE(SetRedirectDamage(shield, nullptr));
  EXPECT_EQ(GetRedirectDamageTarget(shield), nullptr);
}

// A target class that bounces every request to the other entity, as a script could set up.
EngineEntity* g_bounce[2];
// Writes the redirect into the result while the damage is being computed, so it bypasses
// SetRedirectDamage and the cycle check made there.
void Bounce(EngineEntity* owner, const DamageInfo&, DamageInfo& result, DamageTargetState&) {
  result.redirectTarget = owner == g_bounce[0] ? g_bounce[1] : g_bounce[0];
}

// The cycle check of SetRedirectDamage cannot see a loop built by a hook, so the depth cap has to
// end it. The request is then dropped: one error, no health lost on either side and nothing handed
// back as rest.
TEST_F(HealthTest, ARedirectionLoopStopsAtTheDepthCap) {
  g_bounce[0] = Fighter("a", 1, 100);
  g_bounce[1] = Fighter("b", 1, 100);
  BaseEntity* attacker = Fighter("attacker", 2);
  Gameplay().damageTargetClass = &Bounce;
  TestLog log;
  DamageInfo request(attacker, attacker, 10, DMG_DIRECT);
  EXPECT_FLOAT_EQ(HealthComponent::ApplyDamageToEntity(g_bounce[0], request), 0.0f);
  EXPECT_EQ(log.Count(LOG_ERROR, "redirection deeper than 3"), 1);
  EXPECT_FLOAT_EQ(Health(g_bounce[0])->Health(), 100.0f);
  EXPECT_FLOAT_EQ(Health(g_bounce[1])->Health(), 100.0f);
  // Start at -1 so that the zeros expected below prove the preview wrote both outputs.
  f32 rest = -1, taken = -1;
  HealthComponent::PreviewDamageToEntity(g_bounce[0], request, &rest, &taken);
  // The log still holds the error from the applied request, so the preview adds exactly one more.
  EXPECT_EQ(log.Count(LOG_ERROR, "redirection deeper than 3"), 2);
  EXPECT_FLOAT_EQ(rest, 0.0f);
  EXPECT_FLOAT_EQ(taken, 0.0f);
}

bool g_cars[4];
EngineEntity* g_carEntities[4];
// The first slot holding the entity decides; an entity in no slot is not a car.
bool IsCarHook(const EngineEntity* e) {
  for (int i = 0; i < 4; ++i)
    if (g_carEntities[i] == e) return g_cars[i];
  return false;
}

// Two marks from the same car, worth 0.2 and 0.5, give a multiplier of 1 + 0.5 = 1.5. Adding them
// would give 1.7 and multiplying them 1.8.
TEST_F(HealthTest, MarksOfTheAttackerCarCountOnceTheLargest) {
  BaseEntity* target = Fighter("target", 1, 1000);
  BaseEntity* car = Fighter("car", 2);
  BaseEntity* walker = Fighter("walker", 2);
  g_carEntities[0] = car;
  g_cars[0] = true;
  Gameplay().isCar = &IsCarHook;
  AuraHolderComponent* holder = Holder(target);
  for (f32 bonus : {0.2f, 0.5f}) {
    AuraEntity* mark = Aura(kAuraOwnMark, 1);
    mark->m_perStackBonus = bonus;
    mark->m_auraOwner = car->Handle();
    // Goes straight into the holder's list instead of through AddAura, so both marks are present
    // whatever AddAura would do with a second one.
    holder->attachedAuras.PushBack(mark->Handle());
  }
  DamageInfo request(car, car, 100, DMG_DIRECT);
  DamageInfo result;
  Health(target)->ComputeDamage(request, result);
  EXPECT_FLOAT_EQ(result.multiplier, 1.5f);
  // Not from a car: no mark counts.
  DamageInfo plain(walker, walker, 100, DMG_DIRECT);
  Health(target)->ComputeDamage(plain, result);
  EXPECT_FLOAT_EQ(result.multiplier, 1.0f);
  // Without aura bonuses.
  request.flags |= DMG_NO_AURA_BONUS;
  Health(target)->ComputeDamage(request, result);
  EXPECT_FLOAT_EQ(result.multiplier, 1.0f);
  g_carEntities[0] = nullptr;
}

u32 g_hits = 0;
void CountHit(i32, const DamageItems::ItemRef&) { ++g_hits; }
bool RulesExist() { return true; }

// Three victims of shot 77 raise the hit count once: the first damage sets the entry's hit flag,
// and later damage with the same id finds it set. An id that was never registered logs an error
// and counts nothing.
TEST_F(HealthTest, AShotCountsOneHitHoweverManyEntitiesItDamages) {
  g_hits = 0;
  Gameplay().rulesExist = &RulesExist;
  Gameplay().countShotHit = &CountHit;
  BaseEntity* shooter = Fighter("shooter", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(shooter, 4));
  // The shot must be known to the tracker before any damage names its id, otherwise the error path
  // below is taken.
  WeaponShotTracker::Add(77);
  for (int i = 0; i < 3; ++i) {
    BaseEntity* victim = Fighter("victim", 1, 100);
    DamageInfo request(shooter, shooter, 10, DMG_BLAST);
    // The item name is given on the request itself; the stray request further down has none, hence
    // the empty damageSource in its message.
    request.source.item.name = NameTable::Intern(StringView("cannon"));
    request.shotId = 77;
    HealthComponent::ApplyDamageToEntity(victim, request);
  }
  EXPECT_EQ(g_hits, 1u);
  EXPECT_TRUE(WeaponShotTracker::Find(77)->hit);
  TestLog log;
  BaseEntity* victim = Fighter("victim", 1, 100);
  DamageInfo stray(shooter, shooter, 10, DMG_BLAST);
  stray.shotId = 78;
  HealthComponent::ApplyDamageToEntity(victim, stray);
  EXPECT_TRUE(
      log.Has(LOG_ERROR, "WeaponShotTracker::OnDamage can't find entry for 'fighter' damageSource '' shotId 78."));
  EXPECT_EQ(g_hits, 1u);
}

// The battle's figures count hits per player slot whether or not rules run.
TEST_F(HealthTest, PlayerHitsCountEachDamagingShotOnceWithoutRules) {
  WeaponShotTracker::ClearPlayerHits();
  // With no rules hook the item hit counter is out of play, and the per-slot figures must still
  // grow.
  Gameplay().rulesExist = nullptr;
  BaseEntity* shooter = Fighter("shooter", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(shooter, 4));
  BaseEntity* turret = Fighter("turret", 2);  // no player slot
  struct Shot {
    BaseEntity* from;
    u32 id;
    i32 damage;
    u32 victims;
  };
  const Shot shots[] = {
      {shooter, 90, 10, 3},  // one hit however many it damages
      {shooter, 91, 10, 1},
      {shooter, 92, 0, 2},   // no health damage: no hit
      {turret, 93, 10, 1},   // nobody's shot
  };
  for (const Shot& shot : shots) {
    WeaponShotTracker::Add(shot.id);
    for (u32 v = 0; v < shot.victims; ++v) {
      DamageInfo request(shot.from, shot.from, shot.damage, DMG_BLAST);
      request.shotId = shot.id;
      // Each damage goes to a new victim with 100 health, so no hit is lost to a target that is
      // already dead.
      HealthComponent::ApplyDamageToEntity(Fighter("victim", 1, 100), request);
    }
  }
  // Shots 90 and 91 count. Shot 90 damages three victims but adds one, 92 does no damage and 93
  // comes from an entity without a slot.
  EXPECT_EQ(WeaponShotTracker::PlayerHits(4), 2u);
  // Includes slots -1 and 32 next to ordinary ones; they read as 0.
  for (i32 slot : {-1, 0, 5, 31, 32}) EXPECT_EQ(WeaponShotTracker::PlayerHits(slot), 0u) << slot;
  WeaponShotTracker::ClearPlayerHits();
  EXPECT_EQ(WeaponShotTracker::PlayerHits(4), 0u);
}

std::vector<std::pair<i32, u32>> g_fired;  // slot, item name
void CountFired(i32 slot, const DamageItems::ItemRef& item) { g_fired.push_back({slot, item.name}); }
bool IsBot(i32 slot) { return slot == 6; }

// Four shooters separate the conditions for counting a fired shot: a player slot, not a bot, and
// an item. Only the human meets all three, yet each shot gets an id.
TEST_F(HealthTest, RegisteredShotsGetFreshIdsAndCountForHumanShootersWithAnItem) {
  g_fired.clear();
  Gameplay().rulesExist = &RulesExist;
  Gameplay().countShotFired = &CountFired;
  Gameplay().playerIsBot = &IsBot;
  const u32 cannon = NameTable::Intern(StringView("cannon"));
  DamageSource source;
  source.item.name = cannon;
  BaseEntity* human = Fighter("human", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(human, 4));
  DamageSourceComponent::SetDamageSource(human, source);
  BaseEntity* bot = Fighter("bot", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(bot, 6));
  DamageSourceComponent::SetDamageSource(bot, source);
  BaseEntity* turret = Fighter("turret", 2);  // no player slot
  DamageSourceComponent::SetDamageSource(turret, source);
  BaseEntity* bare = Fighter("bare", 2);  // a slot, but no item
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(bare, 5));

  g_FrameTimer.gameTime = 50.0;
  // Placed two below the wrap of a 32-bit id: the next shot gets 0xFFFFFFFF, and the one after
  // skips 0 and gets 1.
  WeaponShotTracker::SetLastShotId(0xFFFFFFFEu);
  const u32 first = WeaponShotTracker::RegisterShot(human, 2.5f);
  EXPECT_EQ(first, 0xFFFFFFFFu);
  EXPECT_EQ(WeaponShotTracker::RegisterShot(bot, 1.0f), 1u) << "0 is never handed out";
  EXPECT_EQ(WeaponShotTracker::RegisterShot(turret, 1.0f), 2u);
  EXPECT_EQ(WeaponShotTracker::RegisterShot(bare, 1.0f), 3u);
  ASSERT_NE(WeaponShotTracker::Find(first), nullptr);
  // Expiry is the game time at registration plus the lifetime: 50 + 2.5 = 52.5.
  EXPECT_DOUBLE_EQ(WeaponShotTracker::Find(first)->expiry, 52.5);
  EXPECT_FALSE(WeaponShotTracker::Find(first)->hit);
  // The shooter without an item is left out of the count, but its shot is still tracked, so its
  // damage can be matched.
  ASSERT_NE(WeaponShotTracker::Find(3), nullptr);
  EXPECT_EQ(g_fired, (std::vector<std::pair<i32, u32>>{{4, cannon}}));

  // Without rules nothing is counted, ids still advance.
  Gameplay().rulesExist = nullptr;
  EXPECT_EQ(WeaponShotTracker::RegisterShot(human, 1.0f), 4u);
  EXPECT_EQ(g_fired.size(), 1u);
  // The timer is global, so it goes back to 0 for the tests that follow.
  g_FrameTimer.gameTime = 0.0;
}

// A long battle registers shots without end: spent ones leave the list once their grace is over, while
// a live one, or one just spent, still takes its damage.
TEST_F(HealthTest, SpentShotsLeaveTheListWhileLiveOnesStay) {
  WeaponShotTracker::Clear();
  BaseEntity* shooter = Fighter("shooter", 2);
  g_FrameTimer.gameTime = 100.0;
  const u32 longLived = WeaponShotTracker::RegisterShot(shooter, 60.0f);
  u32 last = 0;
  // Registers ten times the first sweep size, so the list is bound to be swept several times along
  // the way.
  for (u32 i = 0; i < 10 * WeaponShotTracker::kFirstSweep; ++i) {
    last = WeaponShotTracker::RegisterShot(shooter, 1.0f);
    g_FrameTimer.gameTime += 0.1;  // ten shots a second
  }
  const f64 now = g_FrameTimer.gameTime;
  // Each shot lives 1 s plus the grace: about 60 of them can still be hit, and the sweep leaves at
  // most twice the kept ones before it sweeps again.
  EXPECT_LE(WeaponShotTracker::Count(), 4u * WeaponShotTracker::kFirstSweep);
  ASSERT_NE(WeaponShotTracker::Find(longLived), nullptr) << "alive until 160 s, now " << now;
  EXPECT_NE(WeaponShotTracker::Find(last), nullptr);
  // Ids here run in sequence, so longLived + 1 is the first short shot: fired at 100 s, spent at
  // 101 s, and past its 5 s grace at 106 s.
  EXPECT_EQ(WeaponShotTracker::Find(longLived + 1), nullptr) << "spent at 101 s, forgotten after 106 s";
  // One spent within the grace is still found by its damage.
  const u32 justSpent = last - 40;  // spent 3 s before the last shot
  EXPECT_NE(WeaponShotTracker::Find(justSpent), nullptr);
  WeaponShotTracker::Clear();
  EXPECT_EQ(WeaponShotTracker::Find(last), nullptr) << "a new battle knows none";
  g_FrameTimer.gameTime = 0.0;
}

// After a high of live shots, a later steady fire that keeps fewer shots live or within their grace
// never takes a larger list: a push that would grow it forgets the spent ones first, and those still
// within the grace are kept.
TEST_F(HealthTest, TheShotListGrowsOnlyPastItsLiveHighAndKeepsTheGrace) {
  WeaponShotTracker::Clear();
  BaseEntity* shooter = Fighter("shooter", 2);
  g_FrameTimer.gameTime = 200.0;
  // Registered without moving the clock, so none can be forgotten and the list has to make room
  // for all 400.
  for (u32 i = 0; i < 400; ++i) WeaponShotTracker::RegisterShot(shooter, 1.0f);  // the high: 400 at once
  // Ten seconds exceed the 1 s lifetime plus 5 s grace, so each of the 400 may now be dropped.
  g_FrameTimer.gameTime += 10.0;  // all spent past their grace
  // Thirty shots a second, each live 5 s and kept 5 s more: about 300 at a time, under the high.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  u32 last = 0;
  for (u32 i = 0; i < 30 * 60; ++i) {
    last = WeaponShotTracker::RegisterShot(shooter, 5.0f);
    g_FrameTimer.gameTime += 1.0 / 30.0;
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  // The shot fired 9.6 s before the last one is 4.6 s into its grace: its damage must still find it.
  const u32 inGrace = last - 288;
  ASSERT_NE(WeaponShotTracker::Find(inGrace), nullptr);
  EXPECT_LT(WeaponShotTracker::Find(inGrace)->expiry, g_FrameTimer.gameTime) << "spent";
  // A sweep must keep the whole run of shots since then, not just its oldest one.
  for (u32 id = inGrace; id <= last; ++id) EXPECT_NE(WeaponShotTracker::Find(id), nullptr) << id;
  WeaponShotTracker::Clear();
  g_FrameTimer.gameTime = 0.0;
}

// The state is the maximum as a 32-bit float followed by health as a 16-bit fraction of it, 48
// bits in all. The reader needs no earlier state: the copy starts at 1 of 1 and ends at the
// sender's values.
TEST_F(HealthTest, HealthNetStateRoundTripsInFortyEightBits) {
  BaseEntity* e = Fighter("e", 1, 1000);
  Health(e)->resists.health = 250;
  BitStream out;
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  Health(e)->WriteNetState(writer);
  ASSERT_EQ(out.bitsUsed, 48u);
  BaseEntity* copy = Fighter("copy", 1, 1);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(Health(copy)->ReadNetState(reader));
  EXPECT_FLOAT_EQ(Health(copy)->MaxHealth(), 1000.0f);
  // 250 / 1000 x 65535 = 16383.75 is sent as 16384. Multiplying by 65537 repeats the 16 bits in
  // both halves of a 32-bit value, so 65535 becomes 0xFFFFFFFF and full health reads back as full.
  // Here the result is about 250.004.
  EXPECT_FLOAT_EQ(Health(copy)->Health(), static_cast<f32>(16384u * 65537u) * 0x1p-32f * 1000.0f);
  EXPECT_NEAR(Health(copy)->Health(), 250.0f, 0.01f);

  // A maximum not above 0 sends health 0.
  struct Quantised {
    f32 health, maximum;
    u16 q;
  };
  // The fraction is held between 0 and 1 before it is sent: health -1 of 10 gives 0, and 20 of 10
  // gives 65535 instead of overflowing 16 bits.
  for (const Quantised& c : {Quantised{5, 0, 0}, Quantised{5, -3, 0}, Quantised{-1, 10, 0}, Quantised{20, 10, 65535},
                             Quantised{1000, 1000, 65535}}) {
    Health(e)->resists.health = c.health;
    Health(e)->resists.maxHealth = c.maximum;
    BitStream s;
    BitStreamDelta w(nullptr, nullptr, &s, nullptr);
    Health(e)->WriteNetState(w);
    // Skips the maximum, which comes first in the stream, to reach the 16-bit fraction.
    s.ReadFloat();
    EXPECT_EQ(s.ReadU16Value(), c.q) << c.health << "/" << c.maximum;
  }
}

// A negative, NaN or infinite maximum marks the stream as failed and logs one error. Both health
// values stay at 80, so nothing is stored until the input has been checked.
TEST_F(HealthTest, ABadMaximumFromTheNetworkFailsTheStreamAndKeepsTheHealth) {
  BaseEntity* e = Fighter("e", 1, 80);
  TestLog log;
  for (f32 bad : {-1.0f, std::nanf(""), INFINITY}) {
    BitStream out;
    out.WriteFloat(bad);
    out.WriteU16(100);
    BitStream in(out.data, out.BytesUsed());
    BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
    EXPECT_FALSE(Health(e)->ReadNetState(reader));
    EXPECT_TRUE(reader.failed);
    EXPECT_FLOAT_EQ(Health(e)->Health(), 80.0f);
    EXPECT_FLOAT_EQ(Health(e)->MaxHealth(), 80.0f);
  }
  EXPECT_EQ(log.Count(LOG_ERROR, "HealthComponent::ReadNetState: invalid maximum health"), 3);
  // Cut short after the maximum.
  BitStream out;
  out.WriteFloat(500.0f);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  // The maximum of 500 is valid but the health after it is missing. The maximum still stays at 80,
  // so the pair is taken over together or not at all.
  EXPECT_FALSE(Health(e)->ReadNetState(reader));
  EXPECT_FLOAT_EQ(Health(e)->MaxHealth(), 80.0f);
}

// A kill goes through the normal damage path and reaches both listener lists once. After that a
// second kill is silent, and late damage comes back whole as rest.
TEST_F(HealthTest, KillDiesOnceAndADeadEntityHearsNothingMore) {
  BaseEntity* e = Fighter("e", 1, 60);
  // Static because the listener below captures nothing, and set to 0 separately so that a repeated
  // run of the test starts fresh.
  static int damaged;
  damaged = 0;
  g_deaths = 0;
  Health(e)->damagedListeners.Add([](EngineEntity*, const DamageInfo& r, f32) {
    ++damaged;
    EXPECT_EQ(r.flags, kDamageKillFlags);
  });
  Health(e)->diedListeners.Add(&CountDeath);
  HealthComponent::Kill(e);
  EXPECT_EQ(g_deaths, 1);
  EXPECT_EQ(damaged, 1);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(e), 0.0f);
  HealthComponent::Kill(e);
  BaseEntity* attacker = Fighter("attacker", 2);
  DamageInfo late(attacker, attacker, 30, DMG_DIRECT);
  EXPECT_FLOAT_EQ(HealthComponent::ApplyDamageToEntity(e, late), 30.0f);
  EXPECT_EQ(g_deaths, 1);
  EXPECT_EQ(damaged, 1);
}

f32 g_healed = 0;
void Healed(EngineEntity*, f32 amount) { g_healed += amount; }

// Also covers scaling the maximum, and what the static getters answer for an entity without the
// component.
TEST_F(HealthTest, HealsStopAtTheMaximumAndReportWhatTheyAdded) {
  BaseEntity* e = Fighter("e", 1, 100);
  BaseEntity* medic = Fighter("medic", 1);
  Health(e)->resists.health = 70;
  Health(e)->reportToRules = true;
  Gameplay().rulesExist = &RulesExist;
  Gameplay().rulesHeal = &Healed;
  g_healed = 0;
  // The third value is 0 here and 1 in the next heal; with 0 the 50 points add nothing.
  HealthComponent::HealEntity(e, HealInfo{medic, 50, 0});
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(e), 70.0f);
  HealthComponent::HealEntity(e, HealInfo{medic, 50, 1});
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(e), 100.0f);
  // The rules hear 100 - 70 = 30, what was really added, not the 50 offered.
  EXPECT_FLOAT_EQ(g_healed, 30.0f);
  // Scaling keeps the fraction.
  Health(e)->resists.health = 50;
  // Returns the fraction it kept: 50 / 100 = 0.5, so a maximum of 200 gives health 100.
  EXPECT_FLOAT_EQ(Health(e)->ScaleMaxHealth(2.0f), 0.5f);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(e), 200.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(e), 100.0f);
  // With a maximum of 0 there is no fraction to keep, and the call must return 0 instead of
  // dividing.
  Health(e)->resists.maxHealth = 0;
  EXPECT_FLOAT_EQ(Health(e)->ScaleMaxHealth(2.0f), 0.0f);
  // Defaults without a component.
  BaseEntity* bare = Fighter("bare");
  // Without the component the fraction reads as 1 while health reads as 0, so a caller must not
  // derive one from the other.
  HealthComponentType::Remove(bare);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealthFraction(bare), 1.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(bare), 0.0f);
  EXPECT_EQ(HealthComponent::GetResists(bare), nullptr);
}

// First damage: the watcher runs, removes itself and adds a new listener, which has to wait; the
// removed entity is skipped. Calls is 1. Second damage: only the new listener is left and adds
// 100, giving 101.
TEST_F(HealthTest, ListenersMayChangeTheListWhileCalledAndDeadOnesAreSkipped) {
  BaseEntity* e = Fighter("e", 1, 100);
  BaseEntity* watcher = Fighter("watcher");
  BaseEntity* gone = Fighter("gone");
  static int calls;
  // Static so that the listener, which captures nothing and is passed as a plain function, can
  // reach the list it changes.
  static HealthComponent* health;
  calls = 0;
  health = Health(e);
  auto method = [](EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
    ++calls;
    // Drops itself and adds another: the walk of this call is not affected.
    health->damagedListeners.Remove(listener->Handle());
    health->damagedListeners.Add([](EngineEntity*, const DamageInfo&, f32) { calls += 100; });
  };
  health->damagedListeners.Add(watcher->Handle(), method);
  health->damagedListeners.Add(gone->Handle(), method);
  gone->Remove();
  // The sweep finishes the removal, so the handle left in the listener list no longer leads to an
  // entity.
  world.Container().SweepPendingDeletes();
  BaseEntity* attacker = Fighter("attacker", 2);
  HealthComponent::ApplyDamageToEntity(e, DamageInfo(attacker, attacker, 1, DMG_DIRECT));
  EXPECT_EQ(calls, 1);
  HealthComponent::ApplyDamageToEntity(e, DamageInfo(attacker, attacker, 1, DMG_DIRECT));
  EXPECT_EQ(calls, 101);
}

// The kind comes from the low eight bits. With several set only the lowest is named, and with none
// the text starts with <BAD TYPE>. Modifiers follow in a fixed order; the last case sets bits 8 to
// 26 and expects all 19 names.
TEST_F(HealthTest, TypeTextNamesTheLowestKindAndEveryModifier) {
  struct Case {
    u32 flags;
    const char* text;
  };
  const Case cases[] = {
      {0, "<BAD TYPE>"},
      {DMG_BLAST | DMG_FLAME, "DMG_BLAST"},
      {kDamageKillFlags, "DMG_GENERIC|IGNORE_DAMAGE_SCALE|SUICIDE"},
      {DMG_SAW | DMG_AOE | DMG_MELEE, "DMG_SAW|AOE|MELEE"},
      {0x7FFFF00u,
       "<BAD TYPE>|AOE|IGNORE_DAMAGE_SCALE|CONTINUOUS|SUICIDE|HUD_IMPORTANT|HUD_HIDDEN|INTRUDER|"
       "KICK_EXCESSIVE_BOT|PIERCING|SUICIDE_DESPAWN|HIGH_CAR_RESIST|CONTACT|PIERCING_TRANSITION|"
       "WITHOUT_TRANSMISSION|AI_WEAPON|WEAK_POINT|COPY_TO_OWNER|DIRECT_PIERCING|MELEE"},
  };
  for (const Case& c : cases) {
    // The caller supplies the buffer, which has to hold kDamageTypeTextSize characters.
    char text[kDamageTypeTextSize];
    EXPECT_STREQ(DamageTypeText(c.flags, text), c.text);
  }
}

// The whole name must match apart from case: "blasts" is no kind. Unknown, empty and null names
// give 0.
TEST_F(HealthTest, KindNamesAreFoundWithoutRegardToCase) {
  const struct {
    const char* name;
    u32 kind;
  } cases[] = {{"Blast", DMG_BLAST}, {"generic", DMG_GENERIC}, {"SAW", DMG_SAW}, {"frost", DMG_FROST},
               {"blasts", 0},        {"", 0},                  {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(DamageInfo::KindFromName(c.name), c.kind) << (c.name ? c.name : "null");
}

// The same damage is applied with the variable off and then on. The first hit leaves no line but
// still takes 10, which is why the logged one goes from 90 to 80.
TEST_F(HealthTest, TheDebugVariableLogsEveryAppliedDamage) {
  BaseEntity* e = Fighter("victim", 1, 100);
  BaseEntity* attacker = Fighter("gunner", 2);
  TestLog log;
  HealthComponent::ApplyDamageToEntity(e, DamageInfo(attacker, attacker, 10, DMG_DIRECT));
  EXPECT_EQ(log.Count(LOG_INFO, "Damage to  ["), 0);
  HealthVariables::debugDamage.SetInt(1);
  HealthComponent::ApplyDamageToEntity(e, DamageInfo(attacker, attacker, 10, DMG_DIRECT | DMG_AOE));
  const std::string expected = "'victim': inflictor [" + std::to_string(attacker->Handle()) + "]'gunner', attacker [" +
                               std::to_string(attacker->Handle()) +
                               "]'gunner', item '', health 90.0, damage 10.000 -> health 80.0, restDamage 0.000, type "
                               "'DMG_DIRECT|AOE'";
  EXPECT_TRUE(log.Has(LOG_INFO, expected));
  EXPECT_TRUE(log.Has(LOG_INFO, "Damage to  [" + std::to_string(e->Handle()) + "]'victim'"));
}

// The definition carries no health, and the damageable flag is set after creation, so InitFromDef
// is called by hand to see both. It warns and falls back to 100 for health and maximum.
TEST_F(HealthTest, ADamageableDefinitionWithoutHealthGetsOneHundred) {
  EntityDef def;
  def.classRecord = &BaseEntity::s_class;
  def.nameId = NameTable::Intern(StringView("hollow"));
  EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  e->m_setupFlags |= kEntityDamageable;
  TestLog log;
  HealthComponent* h = HealthComponentType::GetOrAdd(e);
  h->InitFromDef();
  EXPECT_TRUE(log.Has(LOG_WARNING,
                      "hollow: entity is defined damageable, but 'health' property is 0.0f! health is set to 100"));
  EXPECT_FLOAT_EQ(h->Health(), 100.0f);
  EXPECT_FLOAT_EQ(h->MaxHealth(), 100.0f);
  EXPECT_FLOAT_EQ(h->resists.weakPointCoef, 1.0f);
}

}  // namespace

namespace {

f32 ItemPerk(const EngineEntity*, const DamageInfo&) { return 1.5f; }
f32 WeaponTarget(const EngineEntity*) { return 2.0f; }
// Returns a factor and also writes a state byte, which has to arrive in the result as carState.
f32 CarPerk(const EngineEntity*, u8* state) {
  *state = 9;
  return 1.25f;
}
EngineEntity* g_hitCar = nullptr;
// Names the hit car through the target state while damage is computed, which gives the car perk
// hook an entity to work on.
void CarClass(EngineEntity* owner, const DamageInfo&, DamageInfo&, DamageTargetState& state) { state.car = g_hitCar; }

// The three hooks multiply to 1.5 x 2 x 1.25 = 3.75, so a request of 10 becomes 37.5. With
// DMG_IGNORE_DAMAGE_SCALE the multiplier stays 1 and the amount stays 10, although the hooks are
// still installed.
TEST_F(HealthTest, PerkAndAbilityFactorsMultiplyUnlessTheRequestIsUnscaled) {
  BaseEntity* target = Fighter("target", 1, 1000);
  BaseEntity* attacker = Fighter("attacker", 2);
  g_hitCar = target;
  Gameplay().itemPerkFactor = &ItemPerk;
  Gameplay().weaponTargetFactor = &WeaponTarget;
  Gameplay().carPerkFactor = &CarPerk;
  Gameplay().damageTargetClass = &CarClass;
  DamageInfo result;
  Health(target)->ComputeDamage(DamageInfo(attacker, attacker, 10, DMG_DIRECT), result);
  EXPECT_FLOAT_EQ(result.multiplier, 1.5f * 2.0f * 1.25f);
  EXPECT_EQ(result.carState, 9);
  EXPECT_FLOAT_EQ(result.amount, 37.5f);
  Health(target)->ComputeDamage(DamageInfo(attacker, attacker, 10, DMG_DIRECT | DMG_IGNORE_DAMAGE_SCALE), result);
  EXPECT_FLOAT_EQ(result.multiplier, 1.0f);
  EXPECT_FLOAT_EQ(result.amount, 10.0f);
  g_hitCar = nullptr;
}

}  // namespace
}  // namespace Game_Entity_HealthComponent_test
