// Sticky bombs: the timer and its modifier, periodic hits on the carrier and the blast that shrinks
// with each hit dealt, a bomb that could not stick or sits on a friend hurting nobody, and a bomb
// shot down going without a blast.
#include "Game/Projectile/StickyBomb.h"
#include "Game/Projectile/ShotTally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Projectile/AreaGroundScene.h"
#include "Game/Projectile/ProjectileFixture.h"

namespace Game_Projectile_StickyBomb_test {
namespace {

// RecordingBlasts appends here instead of hurting anyone, so a test can read how many explosions
// there were and with what parameters. StickyBombTest::SetUp empties it, and tests with several
// phases empty it again between them.
std::vector<BlastDamageParams> g_blasts;
// Launcher handles passed to the refundDefusedBomb hook. A timer explosion must leave it empty,
// while a bomb shot down or set off by its carrier's death adds one entry.
std::vector<EntityHandle> g_refunds;
// No blast takes health while this is installed, so health lost in these tests comes from the
// periodic hits or from damage a test applies itself.
struct RecordingBlasts final : BlastServices {
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { g_blasts.push_back(p); }
};

// Each entry isolates one behaviour. "ticking" has no bomb_timer, so nothing but its hits or a
// direct Explode ends it; "odd" holds values that must fall back; "forever" asks for the timer
// with an endless aura; "crowd" names one spell with an aura on many targets and one that
// findSpell does not know.
constexpr const char* kDefs = R"(
Def = {
  timed = { bomb_timer = 4, blast_radius = 5 },
  shootable = { bomb_timer = 4, blast_radius = 5, damageable = true },
  ticking = { periodic_damage = 10, periodic_damage_timeout = 1, max_periodic_damage_targets = 4,
              periodic_damage_type = "FLAME", blast_radius = 2 },
  odd = { periodic_damage_type = "acid", periodic_damage_timeout = -3, periodic_damage = -1 },
  target = {},
  spelled = { spell = "frost", cast_type = "Periodic", period_duration = 2, spell2 = "shock",
              cast_type2 = "Bomb_timer", bomb_timer = 5 },
  kept = { spell = "frost", cast_type = "Sometimes" },
  forever = { spell = "endless", cast_type = "Bomb_timer" },
  crowd = { spell = "storm", spell2 = "nothing_such" },
  humming = { unique_work_sound = "hum", glow_anim_ttl = 2 },
}
)";

// Spells by name: a fake spell table whose auras the test makes itself.
struct FakeSpell {
  const char* name;
  // In seconds; 0 means an aura that never ends, which is what "endless" relies on.
  f32 auraDuration;
  bool many;
};
// The order matters: entry i here describes g_spellDefs[i], and FakeOf depends on the two arrays
// having the same length and order.
const FakeSpell kSpells[] = {{"frost", 10.0f, false}, {"shock", 0.05f, false}, {"endless", 0.0f, false},
                             {"storm", 10.0f, true}};
// The bomb is handed addresses of these definitions. Their contents stay at the defaults, since
// the name, duration and target rule come from kSpells through the hooks.
SpellDef g_spellDefs[std::size(kSpells)];
const SpellDef* SpellAt(u32 i) { return &g_spellDefs[i]; }
// Turns a definition's address back into its table index: &g_spellDefs[1] minus the array start is
// 1, which gives "shock". It is valid only for definitions that lie in g_spellDefs.
const FakeSpell& FakeOf(const SpellDef& s) { return kSpells[&s - g_spellDefs]; }
// One call of the castHitSpell hook. The aura is held by handle, so a test can look it up after
// the bomb has changed its duration.
struct Cast {
  const char* spell;
  EngineEntity* caster;
  EngineEntity* target;
  f64 at;
  EntityHandle aura;
};
std::vector<Cast> g_casts;
// The hook lambdas capture nothing, so the one that creates auras reaches the fixture's world
// through this pointer, which SetUp sets for each test.
EntityWorld* g_world = nullptr;
EntityDef g_auraDef;

class StickyBombTest : public ProjectileEntityFixture {
 protected:
  // The base SetUp runs first because the Lua state, the definitions and the world are used below.
  // StickyBomb's class record is registered before its definitions are added with it.
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Rtti::RegisterClass(&StickyBomb::s_class);
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"timed", "shootable", "ticking", "odd", "spelled", "kept", "forever", "crowd", "humming"}, &StickyBomb::s_class);
    // Bomb() uses group 2 by default and most targets are group 1, so a bomb normally sits on an
    // enemy. A test makes a friend by giving both the same group.
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Install(&relations);
    BlastServices::Set(&blasts);
    g_blasts.clear();
    g_refunds.clear();
    ProjectileEvents().refundDefusedBomb = [](EntityHandle launcher) { g_refunds.push_back(launcher); };
    // Times in the tests are absolute and count from this value, so a 4 s timer ends at 104.
    // Starting above zero also keeps a running timer distinct from a BombTime of 0, which means no
    // timer.
    g_FrameTimer.gameTime = 100.0;
    g_casts.clear();
    g_world = &world;
    Rtti::RegisterClass(&AuraEntity::s_class);
    g_auraDef.classRecord = &AuraEntity::s_class;
    g_auraDef.nameId = NameTable::Intern(StringView("aura"));
    ProjectileFeedback& f = GetProjectileFeedback();
    // Null for an unknown name is what makes the "nothing_such" entry of "crowd" drop out.
    f.findSpell = [](const char* name) -> const SpellDef* {
      for (u32 i = 0; i < std::size(kSpells); ++i)
        if (std::strcmp(kSpells[i].name, name) == 0) return SpellAt(i);
      return nullptr;
    };
    f.spellAura = [](const SpellDef& spell, f32* duration, bool* many) {
      *duration = FakeOf(spell).auraDuration;
      *many = FakeOf(spell).many;
      return true;
    };
    // Creates a real aura entity with the duration from the table. The bomb may change that
    // duration afterwards, which is why the tests read it from the entity: "frost" is created with
    // 10 s and ends up with the 2 s period.
    f.castHitSpell = [](EngineEntity& caster, EntityHandle, const SpellDef& spell, EngineEntity* target, const Vec3&,
                        f32) -> AuraEntity* {
      auto* aura = static_cast<AuraEntity*>(g_world->Container().CreateEntity(
          &g_auraDef, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
      aura->m_duration = FakeOf(spell).auraDuration;
      aura->m_endTime = g_FrameTimer.gameTime + aura->m_duration;
      g_casts.push_back({FakeOf(spell).name, &caster, target, g_FrameTimer.gameTime, aura->Handle()});
      return aura;
    };
  }
  // Network ids are cleared before anything is removed, and the entities are removed while the
  // hooks and services are still installed, because a bomb may use them as it goes. The tables are
  // reset after that, so the next test starts without these lambdas.
  void TearDown() override {
    // The test's network ids were numbers only: nothing registered them.
    for (EntityHandle h : made)
      if (EngineEntity* e = EntityIdTable::Get(h)) e->m_networkId = kNoNetworkId;
    // A bomb that exploded or was shot down is already marked removed, so it is passed over here.
    for (EntityHandle h : made)
      if (EngineEntity* e = EntityIdTable::Get(h); e && !e->IsRemoved()) e->Remove();
    ProjectileEvents() = ProjectileEventHookTable{};
    GetProjectileFeedback() = ProjectileFeedback{};
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    g_FrameTimer.gameTime = 0.0;
    ScriptEntityFixture::TearDown();
  }
  // Returns a bomb that is not attached yet. The values a shot would bring are set by hand: a
  // plain periodic multiplier and a blast of 100, so an expected blast damage reads as a
  // percentage. The handle goes into made for TearDown.
  StickyBomb* Bomb(const char* def, i32 group = 2) {
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EngineEntity* e = world.Container().CreateEntity(d, StickyBomb::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(StickyBomb::s_class));
    auto* b = static_cast<StickyBomb*>(e);
    b->SetRelationshipGroup(group);
    b->periodicDamageMultiplier = 1.0f;
    b->blast.damage = 100.0f;
    made.push_back(b->Handle());
    return b;
  }
  // A damageable carrier with 1000 health, enough to outlive the periodic hits. Passing
  // kNoNetworkId makes a target that a bomb cannot stick to. The id is just a number on the
  // entity, so two entities may share one when a test plays both server and client.
  BaseEntity* Target(i32 group, u32 networkId) {
    targetDef.classRecord = &BaseEntity::s_class;
    targetDef.nameId = NameTable::Intern(StringView("target"));
    auto* e = static_cast<BaseEntity*>(world.Container().CreateEntity(&targetDef, BaseEntity::s_class, Guid(), 0, 3,
                                                                      nullptr, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(e, nullptr);
    e->SetRelationshipGroup(group);
    e->m_setupFlags |= kEntityDamageable;
    e->m_networkId = networkId;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.health = h->resists.maxHealth = 1000.0f;
    made.push_back(e->Handle());
    return e;
  }
  // Moves the clock and thinks once, with no frames in between, so a long jump makes a single
  // Think deal with all that fell due. A removed bomb is left alone, which lets loops run past its
  // end.
  void RunTo(f64 time, StickyBomb* b) {
    g_FrameTimer.gameTime = time;
    if (!b->IsRemoved()) b->Think();
  }
  RecordingBlasts blasts;
  RelationshipTable relations;
  EntityDef targetDef;
  std::vector<EntityHandle> made;
};

TEST_F(StickyBombTest, TheTimerIsScaledByItsModifierAndABombWithoutOneHasNone) {
  struct Case {
    f32 modifier;
    f64 bombTime;
  };
  // The definition's timer is 4 s: a modifier of 1 doubles it to 8 s and -1 halves it to 2 s, so a
  // negative modifier shortens the time without reaching zero or the past.
  for (const Case c : {Case{0.0f, 104.0}, Case{1.0f, 108.0}, Case{-1.0f, 102.0}}) {
    StickyBomb* b = Bomb("timed");
    b->Attach(Target(1, 10), 0, c.modifier);
    EXPECT_DOUBLE_EQ(b->BombTime(), c.bombTime) << c.modifier;
  }
  StickyBomb* none = Bomb("ticking");
  // "ticking" has no bomb_timer, so the time stays 0 and does not become 100, which would set the
  // bomb off at once.
  none->Attach(Target(1, 11), 0, 0.0f);
  EXPECT_EQ(none->BombTime(), 0.0);
}

// The definition's spells as the bomb keeps them: a wrong cast type is Attach, an endless aura is not
// left for the timer, an aura on many targets is not kept, an unknown spell is no entry.
TEST_F(StickyBombTest, TheDefinitionsSpellsAreCheckedAsTheyAreRead) {
  const struct {
    const char* def;
    std::vector<std::pair<const char*, u32>> spells;
  } cases[] = {
      {"spelled", {{"frost", StickyBomb::kCastPeriodic}, {"shock", StickyBomb::kCastBombTimer}}},
      {"kept", {{"frost", StickyBomb::kCastAttach}}},
      {"forever", {{"endless", StickyBomb::kCastAttach}}},
      {"crowd", {}},
      {"timed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.def);
    StickyBomb* b = Bomb(c.def);
    // Fatal on a mismatch, because the loop below indexes the expected list by the bomb's own
    // count.
    ASSERT_EQ(b->SpellCount(), c.spells.size());
    for (u32 i = 0; i < b->SpellCount(); ++i) {
      EXPECT_STREQ(FakeOf(*b->Spell(i).spell).name, c.spells[i].first);
      EXPECT_EQ(b->Spell(i).castType, c.spells[i].second);
    }
  }
}

// The clock runs from 100 with a 2 s period and a 5 s timer: "frost" is cast at 100, at 102 and
// for the period due at 104, and "shock" at 105.
TEST_F(StickyBombTest, TheSpellsGoOnTheCarrierOnAttachEveryPeriodAndAtTheTimer) {
  BaseEntity* car = Target(1, 30);
  StickyBomb* b = Bomb("spelled");
  b->Attach(car, 0, 0.0f);
  ASSERT_EQ(g_casts.size(), 1u) << "the periodic spell on attach; the timer's waits";
  EXPECT_STREQ(g_casts[0].spell, "frost");
  EXPECT_EQ(g_casts[0].caster, b);
  EXPECT_EQ(g_casts[0].target, car);
  auto* first = static_cast<AuraEntity*>(EntityIdTable::Get(g_casts[0].aura));
  EXPECT_EQ(first->m_duration, 2.0f) << "a periodic aura lasts one period";
  EXPECT_DOUBLE_EQ(first->m_endTime, 102.0);
  RunTo(101.9, b);
  EXPECT_EQ(g_casts.size(), 1u);
  RunTo(102.0, b);
  ASSERT_EQ(g_casts.size(), 2u);
  EXPECT_STREQ(g_casts[1].spell, "frost");
  // The jump from 102 to 105 skips the period at 104. One Think has to catch it up first and then
  // handle the timer, so the casts grow from two to four with "shock" last.
  RunTo(105.0, b);
  ASSERT_EQ(g_casts.size(), 4u) << "the period at 104, then the timer's spell";
  EXPECT_STREQ(g_casts[3].spell, "shock");
  auto* timer = static_cast<AuraEntity*>(EntityIdTable::Get(g_casts[3].aura));
  // The fake spell gives 0.05 s, so the bomb has raised it to the minimum.
  EXPECT_FLOAT_EQ(timer->m_duration, 0.1f) << "the timer's aura lasts at least 0.1 s";
  EXPECT_TRUE(b->IsRemoved()) << "and the bomb explodes";

  // An Attach aura is kept by the bomb and ends with it; a bomb that did not stick casts nothing.
  g_casts.clear();
  StickyBomb* keeper = Bomb("kept");
  keeper->Attach(Target(1, 31), 0, 0.0f);
  ASSERT_EQ(g_casts.size(), 1u);
  EngineEntity* kept = EntityIdTable::Get(g_casts[0].aura);
  ASSERT_NE(kept, nullptr);
  keeper->Remove();
  EXPECT_TRUE(kept->IsRemoved());
  g_casts.clear();
  // The target has no network id, so the bomb does not stick, and even the periodic spell that is
  // normally cast on attach stays away.
  Bomb("spelled")->Attach(Target(1, kNoNetworkId), 0, 0.0f);
  EXPECT_TRUE(g_casts.empty());
}

// The cues the bomb starts and stops, by handle.
struct CueRecorder final : HitPresentationServices {
  std::vector<std::pair<i32, u32>> started;
  std::vector<i32> stopped;
  std::vector<EntityHandle> followed;
  std::vector<std::pair<i32, f32>> damageable;
  // Notes whom the sound follows, then goes through StartCue so both ways of starting share one
  // list and one run of handles.
  i32 StartCueOn(u32 layer, u32 cue, const Vec3& at, EntityHandle follow) override {
    followed.push_back(follow);
    return StartCue(layer, cue, at);
  }
  // Other parameters are dropped, so the list shows just the changes of "damageable", the latest
  // at the back.
  void SetCueParameter(i32 handle, u32 name, f32 value) override {
    if (name == NameTable::Intern(StringView("damageable"))) damageable.push_back({handle, value});
  }
  // Handles count up from 1 in the order of starting, which is why the test can expect handle 1
  // for the first sound.
  i32 StartCue(u32, u32 cue, const Vec3&) override {
    started.push_back({static_cast<i32>(started.size()) + 1, cue});
    return started.back().first;
  }
  void StopCue(i32 handle) override { stopped.push_back(handle); }
  // A cue counts as alive until it is stopped. The bomb asks this before starting its sound again,
  // so an answer of false here would show up as a second start.
  bool CueAlive(i32 handle) const override {
    return std::find(stopped.begin(), stopped.end(), handle) == stopped.end();
  }
};

TEST_F(StickyBombTest, TheUniqueWorkSoundPlaysWhileTheBombHasACarrierAndItsGlowFades) {
  CueRecorder cues;
  HitPresentationServices::Install(&cues);
  BaseEntity* car = Target(1, 40);
  StickyBomb* b = Bomb("humming");
  b->Attach(car, 0, 0.0f);
  // Two frames on purpose: the second one must find the sound still alive and leave it, or the
  // list would hold two starts.
  RunTo(100.1, b);
  RunTo(100.2, b);
  ASSERT_EQ(cues.started.size(), 1u) << "started once and kept while it plays";
  EXPECT_EQ(cues.started[0].second, NameTable::Intern(StringView("hum")));
  EXPECT_EQ(cues.followed, std::vector<EntityHandle>{car->Handle()}) << "the sound rides with its carrier";
  ASSERT_FALSE(cues.damageable.empty());
  EXPECT_EQ(cues.damageable.back(), (std::pair<i32, f32>{1, 1.0f})) << "it can hurt the enemy it sits on";
  EXPECT_NE(GlowAnimComponentType::Get(b), nullptr) << "the glow fades in (a model shows it)";
  b->SetRelationshipGroup(1);  // a friend now: it no longer hurts, it stays
  RunTo(100.25, b);
  EXPECT_EQ(cues.damageable.back(), (std::pair<i32, f32>{1, 0.0f})) << "nor can it hurt a friend";
  // The carrier gone, the sound stops.
  car->m_networkId = kNoNetworkId;
  car->Remove();
  RunTo(100.3, b);
  EXPECT_EQ(cues.stopped, std::vector<i32>{1});

  // A bomb that did not stick plays no unique sound; one without a glow time gets no glow.
  StickyBomb* loose = Bomb("humming");
  loose->Attach(Target(1, kNoNetworkId), 0, 0.0f);
  RunTo(100.4, loose);
  EXPECT_EQ(cues.started.size(), 1u);
  StickyBomb* plain = Bomb("timed");
  RunTo(100.5, plain);
  EXPECT_EQ(GlowAnimComponentType::Get(plain), nullptr);
  // The recorder is a local of this test, so its pointer must be withdrawn before the function
  // returns. TearDown removes the remaining bombs after that.
  HitPresentationServices::Install(nullptr);
}

// The definition's radius of 5 grows by the modifier of 0.5 to 5 x 1.5 = 7.5. No periodic hit was
// dealt, so the damage stays at the full 100. The extra flag is added to the blast's own damage
// type and does not replace it.
TEST_F(StickyBombTest, TheTimerExplodesTheBombWithItsWholeBlastWhereItSits) {
  BaseEntity* car = Target(1, 20);
  StickyBomb* b = Bomb("timed");
  b->blast.radiusModifier = 0.5f;
  b->blast.extraFlags = StickyBomb::kExtraBlastFlag;
  // With a launcher that cannot be found, the blast record must name the bomb's owner, which the
  // next line makes the carrier so the handle can be recognised.
  b->launcher = 777;  // no longer resolves: the owner is credited
  b->SetOwner(car->Handle());
  b->Attach(car, 0, 0.0f);
  ASSERT_TRUE(b->Stuck());
  EXPECT_EQ(b->Parent(), car);
  EXPECT_EQ(b->RelationshipGroup(), 2) << "the carrier's side does not spread to the bomb";
  RunTo(103.9, b);
  EXPECT_TRUE(g_blasts.empty());
  RunTo(104.0, b);
  ASSERT_EQ(g_blasts.size(), 1u);
  EXPECT_EQ(g_blasts[0].damage, 100.0f);
  EXPECT_EQ(g_blasts[0].radius, 7.5f);
  EXPECT_EQ(g_blasts[0].damageType, 4u | StickyBomb::kExtraBlastFlag);
  EXPECT_EQ(g_blasts[0].weaponHandle, car->Handle());
  EXPECT_TRUE(b->IsRemoved());
  EXPECT_TRUE(g_refunds.empty()) << "an explosion gives no cooldown back";
}

// The blast share is the part of max_periodic_damage_targets not yet used: after two hits of four
// it is 1 - 2/4 = 0.5, so a blast of 100 becomes 50. At four hits it is 0 and no blast is sent.
TEST_F(StickyBombTest, PeriodicHitsWearTheCarrierAndShrinkTheBlastUntilNoneIsLeft) {
  BaseEntity* car = Target(1, 30);
  StickyBomb* b = Bomb("ticking");
  EXPECT_EQ(b->PeriodicKind(), 16u) << "the kind is read without regard to case";
  b->Attach(car, 0, 0.0f);
  // The tally keeps counting across tests, so the checks compare the growth since this point and
  // not the total.
  const u32 tallied = ShotActionTally().bombPeriodicHits;
  RunTo(100.5, b);
  EXPECT_EQ(HealthComponent::GetHealth(car), 1000.0f) << "not before the first timeout";
  RunTo(101.0, b);
  RunTo(102.0, b);
  EXPECT_EQ(b->PeriodicHits(), 2u);
  EXPECT_EQ(ShotActionTally().bombPeriodicHits - tallied, 2u) << "the summary counts each hit";
  EXPECT_LT(HealthComponent::GetHealth(car), 1000.0f);
  EXPECT_FLOAT_EQ(b->BlastShare(), 0.5f);
  // Called directly because "ticking" has no timer that would set it off halfway through its hits.
  b->Explode();
  ASSERT_EQ(g_blasts.size(), 1u);
  EXPECT_EQ(g_blasts[0].damage, 50.0f) << "two of four hits dealt: half the blast";

  // All four hits dealt: the bomb goes with its death effect alone.
  g_blasts.clear();
  // The clock goes back before the second bomb is attached, so its four timeouts fall at 101, 102,
  // 103 and 104.
  g_FrameTimer.gameTime = 100.0;
  StickyBomb* worn = Bomb("ticking");
  worn->Attach(Target(1, 31), 0, 0.0f);
  for (f64 t = 101.0; t <= 104.0; t += 1.0) RunTo(t, worn);
  EXPECT_EQ(worn->PeriodicHits(), 4u);
  EXPECT_TRUE(worn->Exploded());
  EXPECT_TRUE(worn->IsRemoved());
  EXPECT_TRUE(g_blasts.empty());
}

// The shot's leviathan multiplier: a leviathan carrier takes its periodic hits times it, any other
// carrier the plain amount, and the blast record carries it for the blast's own leviathan rule.
EntityHandle g_leviathan = kNoEntityHandle;
TEST_F(StickyBombTest, ALeviathanCarrierTakesTheShotsLeviathanMultiplier) {
  // The hook captures nothing and compares against g_leviathan, so the test chooses the leviathan
  // by changing that handle. The test itself puts the hook back to null at its end.
  GetDamagingAreaServices().isLeviathan = [](EngineEntity& e) { return e.Handle() == g_leviathan; };
  BaseEntity* plainCar = Target(1, 40);
  BaseEntity* bigCar = Target(1, 41);
  g_leviathan = bigCar->Handle();
  StickyBomb* onPlain = Bomb("ticking");
  StickyBomb* onBig = Bomb("ticking");
  for (StickyBomb* b : {onPlain, onBig}) b->leviathanDamageMultiplier = 3.0f;
  onPlain->Attach(plainCar, 0, 0.0f);
  onBig->Attach(bigCar, 0, 0.0f);
  RunTo(101.0, onPlain);
  RunTo(101.0, onBig);
  const f32 plainLoss = 1000.0f - HealthComponent::GetHealth(plainCar);
  const f32 bigLoss = 1000.0f - HealthComponent::GetHealth(bigCar);
  ASSERT_GT(plainLoss, 0.0f);
  // A ratio is compared, not a fixed amount: both carriers go through the same health rules, so
  // what remains between them is the multiplier of 3.
  EXPECT_FLOAT_EQ(bigLoss, 3.0f * plainLoss);
  onBig->Explode();
  ASSERT_EQ(g_blasts.size(), 1u);
  EXPECT_EQ(g_blasts[0].leviathanCoef, 3.0f);
  // A multiplier of 0 spares a leviathan the periodic hits altogether.
  StickyBomb* spared = Bomb("ticking");
  BaseEntity* other = Target(1, 42);
  g_leviathan = other->Handle();
  spared->leviathanDamageMultiplier = 0.0f;
  spared->Attach(other, 0, 0.0f);
  // At 102 a hit is overdue, so unchanged health shows that 0 is taken as a real multiplier and
  // not as an unset value.
  RunTo(102.0, spared);
  EXPECT_EQ(HealthComponent::GetHealth(other), 1000.0f);
  GetDamagingAreaServices().isLeviathan = nullptr;
  g_leviathan = kNoEntityHandle;
}

TEST_F(StickyBombTest, ABombOnAFriendOrStuckToNothingHurtsNobodyButItsTimerRuns) {
  BaseEntity* friendCar = Target(2, 40);
  StickyBomb* onFriend = Bomb("ticking");
  onFriend->Attach(friendCar, 0, 0.0f);
  // Three timeouts pass without a hit. The count staying at 0 matters too, because each counted
  // hit would shrink the blast.
  for (f64 t = 101.0; t <= 103.0; t += 1.0) RunTo(t, onFriend);
  EXPECT_EQ(onFriend->PeriodicHits(), 0u);
  EXPECT_EQ(HealthComponent::GetHealth(friendCar), 1000.0f);

  g_FrameTimer.gameTime = 100.0;
  BaseEntity* unnetworked = Target(1, kNoNetworkId);
  StickyBomb* loose = Bomb("timed");
  loose->Attach(unnetworked, 0, 0.0f);
  EXPECT_FALSE(loose->Stuck());
  // A bomb that did not stick names itself as its carrier and has no parent. The replica has to
  // accept the same state, which is tested further down.
  EXPECT_EQ(loose->Carrier(), loose->Handle());
  EXPECT_EQ(loose->Parent(), nullptr);
  RunTo(104.0, loose);
  EXPECT_EQ(g_blasts.size(), 1u) << "the timer still runs";
}

// Two ways for a bomb to end early. The carrier's death sends a blast and also gives the cooldown
// back; shooting the bomb gives the cooldown back with no blast. Both differ from the timer, which
// sends a blast and no refund.
TEST_F(StickyBombTest, TheCarriersDeathSetsItOffAndABombShotDownIsDefused) {
  BaseEntity* car = Target(1, 50);
  StickyBomb* b = Bomb("timed");
  b->launcher = 4242;
  b->Attach(car, 0, 0.0f);
  BaseEntity* shooter = Target(2, 60);
  // 5000 against 1000 health kills the carrier in one hit, and the bomb has to react within that
  // call, since no Think follows before the checks.
  DamageInfo kill(shooter, shooter, 5000.0f, 2u);
  HealthComponent::ApplyDamageToEntity(car, kill);
  EXPECT_EQ(g_blasts.size(), 1u);
  EXPECT_TRUE(b->IsRemoved());
  ASSERT_EQ(g_refunds.size(), 1u) << "the carrier died before the bomb went off";
  EXPECT_EQ(g_refunds[0], 4242u);

  g_blasts.clear();
  g_refunds.clear();
  StickyBomb* shot = Bomb("shootable");
  shot->launcher = 4343;
  EXPECT_NE(shot->m_setupFlags & kEntityDamageable, 0) << "its definition makes it a target";
  HealthComponent* h = HealthComponentType::GetOrAdd(shot);
  // Its definition makes the bomb damageable but gives no health, so it gets 10 here and the
  // single hit of 50 destroys it.
  h->resists.health = h->resists.maxHealth = 10.0f;
  shot->Attach(Target(1, 51), 0, 0.0f);
  const u32 downBefore = ShotActionTally().bombsShotDown;
  DamageInfo hit(shooter, shooter, 50.0f, 2u);
  HealthComponent::ApplyDamageToEntity(shot, hit);
  EXPECT_TRUE(shot->IsRemoved());
  EXPECT_EQ(ShotActionTally().bombsShotDown - downBefore, 1u);
  EXPECT_TRUE(g_blasts.empty());
  ASSERT_EQ(g_refunds.size(), 1u);
  EXPECT_EQ(g_refunds[0], 4343u);
}

// The negative timeout and damage of "odd" are raised to 0, and the unknown kind leaves the
// default of 2 in place.
TEST_F(StickyBombTest, BadPeriodicValuesFallBack) {
  StickyBomb* b = Bomb("odd");
  EXPECT_EQ(b->PeriodicKind(), 2u) << "an unknown kind keeps direct";
  EXPECT_EQ(b->PeriodicTimeout(), 0.0f);
  EXPECT_EQ(b->PeriodicDamage(), 0.0f);
  // Case is ignored but the whole name must match: "sawx" is not taken for "saw". The lookup
  // answers 0 for an unknown name, and the definition's reader then keeps its default.
  EXPECT_EQ(StickyBomb::PeriodicKindFromName("Saw"), 128u);
  EXPECT_EQ(StickyBomb::PeriodicKindFromName("sawx"), 0u);
}

// The client world's entities by the server's network ids.
std::map<u32, EngineEntity*>* g_ids = nullptr;
// A plain function with the signature of the snapshot's lookup, so it reaches the test's map
// through g_ids. That pointer must be set before a replica reads a state, and is cleared before
// the map goes out of scope.
EngineEntity* Resolve(void*, u32 id) {
  auto it = g_ids->find(id);
  return it == g_ids->end() ? nullptr : it->second;
}

// Server and client bombs live in one world under the same network id, each with a carrier
// numbered 700. The map leads that id to the client's carrier, so a replica that picked the
// server's entity would fail the handle check.
TEST_F(StickyBombTest, AStuckBombsReplicaMatchesItThroughLoss) {
  using namespace RelNetTest;
  std::map<u32, EngineEntity*> ids;
  g_ids = &ids;
  BaseEntity* carS = Target(1, 700);
  BaseEntity* carC = Target(1, 700);
  ids[700] = carC;
  StickyBomb* server = Bomb("timed", 2);
  server->m_networkId = 310;
  server->Attach(carS, 0, 0.5f);  // a timer of 4 s x 1.5
  ASSERT_TRUE(server->Stuck());
  StickyBomb* client = Bomb("timed", 0);
  client->m_networkId = 310;
  // From here on the bomb takes its state from snapshots. The flag is cleared at the end of the
  // test, before TearDown removes the bomb.
  client->m_stateFlags |= ENTITY_REPLICA;

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  // One packet in five is lost on the way, so the replica must cope with gaps between snapshots.
  rates.drop = 0.20;
  LossRelay relay(PortOf(*serverPeer), rates, 4751);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID clientGuid = clientPeer->GetMyGuid();
  constexpr u8 kSnapshot = MessageId::FirstUserId;

  u32 read = 0;
  // Ends as soon as a snapshot was read and the carrier is known. Even all 60 frames of 0.05 s
  // reach only 103, before the timer's 106, so the server's bomb cannot explode during the
  // exchange.
  for (u32 frame = 1; frame <= 60 && !(read > 0 && client->Carrier() == carC->Handle()); ++frame) {
    g_FrameTimer.gameTime += 0.05;
    server->Think();
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    server->WriteNetState(SnapshotContext(), w);
    // Lost snapshots are not sent again. Each frame writes the state anew and the client reads
    // each packet on its own, so a single arrival is enough to bring the replica up to date.
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced,
                     1, PeerTarget(clientGuid), false);
    // The result is not used: a dropped packet just lets the wait run out, and the next frame
    // sends another.
    WaitFor(
        [&] {
          bool got = false;
          while (PeerPacket* p = clientPeer->Receive()) {
            // Connection messages can arrive on the same peer, so packets with another first byte
            // are not parsed. They are still released below.
            if (p->length > 1 && p->data[0] == kSnapshot) {
              ::BitStream in(p->data, p->length);
              // Skips the 8 bits of the message id that the sender wrote ahead of the state.
              in.readOffset = 8;
              ::BitStream c;
              BitStreamDelta r(nullptr, &c, nullptr, &in);
              SnapshotContext context;
              // Both sides share one clock here, so the timer needs no shift. The next test covers
              // clocks that differ.
              context.serverTime = g_FrameTimer.gameTime;
              context.lookup.find = &Resolve;
              EXPECT_TRUE(client->ReadNetState(context, r));
              ++read;
              got = true;
            }
            clientPeer->ReleasePacket(p);
          }
          return got;
        },
        40);
    client->Think();
  }
  ASSERT_GT(read, 0u);
  EXPECT_EQ(client->RelationshipGroup(), 2);
  EXPECT_EQ(client->Carrier(), carC->Handle()) << "the carrier is the client's own entity of that id";
  EXPECT_EQ(client->CarrierNetworkId(), 700u);
  EXPECT_NEAR(client->BombTime(), server->BombTime(), 1e-4);
  EXPECT_NEAR(server->BombTime(), 106.0, 1e-9);
  EXPECT_TRUE(g_blasts.empty()) << "a replica never explodes";
  client->m_stateFlags &= ~ENTITY_REPLICA;
  g_ids = nullptr;
}

// A timer is converted by its distance from the sender's time: 520 at a server time of 500 leaves
// 20 s, which is 120 on a local clock of 100. A time of 0 means no timer and must stay 0 instead
// of being shifted to -400.
TEST_F(StickyBombTest, TheReplicaTakesTheTimerInItsOwnClockAndRefusesBrokenStates) {
  struct Case {
    const char* what;
    i32 group;
    f32 bombTime;
    u32 carrier;
    bool taken;
  };
  const Case cases[] = {
      {"a timer in the sender's clock", 3, 520.0f, 0xFFFFFFFFu, true},
      {"no timer", 3, 0.0f, 0xFFFFFFFFu, true},
      {"the bomb as its own carrier", 3, 0.0f, 320, true},
      {"a carrier not in this world", 3, 0.0f, 9999, true},
      {"a group beyond the table", 65, 520.0f, 0xFFFFFFFFu, false},
      {"a timer that is not a number", 3, std::numeric_limits<f32>::quiet_NaN(), 0xFFFFFFFFu, false},
      {"an endless timer", 3, std::numeric_limits<f32>::infinity(), 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StickyBomb* b = Bomb("timed", 1);
    b->m_networkId = 320;
    b->m_stateFlags |= ENTITY_REPLICA;
    ::BitStream bits, copy;
    {
      BitStreamDelta w(nullptr, &copy, &bits, nullptr);
      // The qualified call writes just the base part, which the reader expects first. The bomb's
      // own record then follows from hand-made values, including ones a real bomb would not send.
      b->BaseEntity::WriteNetState(SnapshotContext(), w);
      StickyBombNetRecord r;
      r.relationshipGroup = c.group;
      r.bombTime = c.bombTime;
      r.carrierNetworkId = c.carrier;
      WriteStickyBombNetRecord(w, r);
    }
    ::BitStream c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &bits);
    SnapshotContext context;
    context.serverTime = 500.0;  // the sender's clock is 400 s ahead of ours
    EXPECT_EQ(b->ReadNetState(context, r), c.taken);
    if (c.taken) {
      EXPECT_EQ(b->RelationshipGroup(), c.group);
      EXPECT_DOUBLE_EQ(b->BombTime(), c.bombTime != 0.0f ? 120.0 : 0.0);
      EXPECT_EQ(b->CarrierNetworkId(), c.carrier);
      // No lookup is installed in this context, so the bomb recognises its own id 320 by itself.
      // The unknown id 9999 gives no handle, but the number is kept and the state is still
      // accepted.
      const EntityHandle carrier = c.carrier == 320 ? b->Handle() : kNoEntityHandle;
      EXPECT_EQ(b->Carrier(), carrier);
    } else {
      // One bad field refuses the whole record: the group stays at the 1 given by Bomb() even in
      // the rows where the group itself was valid and only the timer was broken.
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(b->RelationshipGroup(), 1) << "what was held stays";
      EXPECT_EQ(b->BombTime(), 0.0);
    }
    b->m_stateFlags &= ~ENTITY_REPLICA;
  }
}

// The aura each spell entry keeps up travels as its network id: the replica names its own entity of
// that id, and none once the sender's aura is gone.
TEST_F(StickyBombTest, TheReplicaKnowsTheAurasTheBombKeepsUp) {
  std::map<u32, EngineEntity*> ids;
  g_ids = &ids;
  BaseEntity* carS = Target(1, 710);
  BaseEntity* carC = Target(1, 710);
  ids[710] = carC;
  StickyBomb* server = Bomb("kept", 2);
  server->m_networkId = 330;
  server->Attach(carS, 0, 0.0f);
  ASSERT_EQ(server->SpellCount(), 1u);
  EngineEntity* auraS = EntityIdTable::Get(server->Spell(0).aura);
  ASSERT_NE(auraS, nullptr) << "an Attach cast keeps its aura";
  auraS->m_networkId = 720;
  // The aura came from the cast hook and not from Bomb() or Target(), so it has to be added by
  // hand for TearDown to clear its network id.
  made.push_back(auraS->Handle());
  // A plain entity is enough on the client's side, because the replica stores the handle that the
  // lookup returns for id 720.
  BaseEntity* auraC = Target(0, 720);
  ids[720] = auraC;
  StickyBomb* client = Bomb("kept", 0);
  client->m_networkId = 330;
  client->m_stateFlags |= ENTITY_REPLICA;
  // Writes one state and reads it back directly, with no network between. There is no message byte
  // in front, so a correct reader ends exactly at the last bit.
  auto send = [&] {
    ::BitStream bits, copy;
    {
      BitStreamDelta w(nullptr, &copy, &bits, nullptr);
      server->WriteNetState(SnapshotContext(), w);
    }
    ::BitStream c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &bits);
    SnapshotContext context;
    context.serverTime = g_FrameTimer.gameTime;
    context.lookup.find = &Resolve;
    EXPECT_TRUE(client->ReadNetState(context, r));
    EXPECT_EQ(bits.BitsLeftToRead(), 0u) << "the reader takes what the writer wrote";
  };
  send();
  EXPECT_EQ(client->Spell(0).aura, auraC->Handle());
  EXPECT_EQ(client->Carrier(), carC->Handle());
  // Cleared before the removal, since the id was set as a bare number and never registered.
  auraS->m_networkId = kNoNetworkId;
  auraS->Remove();
  send();
  EXPECT_EQ(client->Spell(0).aura, kNoEntityHandle);
  client->m_stateFlags &= ~ENTITY_REPLICA;
  g_ids = nullptr;
}

// Vec3(x, y, z) for the tables written in Lua.
int LuaVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L,
                              Vec3(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2)),
                                   static_cast<f32>(luaL_checknumber(L, 3))));
  return 1;
}

// A bomb with a box hurts what its box meets in the level, not its carrier alone.
class StickyBombBoxTest : public AreaGroundScene {
 protected:
  // Vec3 must be registered in Lua before the definitions run, because the tables call it while
  // they are being built.
  void SetUp() override {
    AreaGroundScene::SetUp();
    Rtti::RegisterClass(&StickyBomb::s_class);
    lua_register(L, "Vec3", &LuaVec3);
    ASSERT_EQ(Run("Def = { boxed = { periodic_damage = 10, periodic_damage_timeout = 1,"
                  " periodic_damage_box_size = Vec3(4, 2, 4) }, thing = {},"
                  " burrowing = { penetration_speed = 1, max_stopping_penetration_dist = 0.2,"
                  " penetration_box_size = Vec3(0.1, 0.1, 0.1) } }"),
              "ok");
    AddScriptDefs(L, defs, {"boxed", "burrowing"}, &StickyBomb::s_class);
    AddScriptDefs(L, defs, {"thing"}, &BaseEntity::s_class);
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Install(&relations);
    BlastServices::Set(&blasts);
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    for (EntityHandle h : numbered)
      if (EngineEntity* e = EntityIdTable::Get(h)) e->m_networkId = kNoNetworkId;
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    g_FrameTimer.gameTime = 0.0;
    // The burrowing test sets a frame length, so it is put back together with the clock.
    g_FrameTimer.gameDelta = 0.0f;
    AreaGroundScene::TearDown();
  }
  // Places an entity with 1000 health. Without a body it exists for attaching but a box in the
  // level cannot meet it; without damageable it can be met but must not be hurt.
  BaseEntity* Thing(const Vec3& at, i32 group, bool damageable, bool body) {
    auto* e = static_cast<BaseEntity*>(Make("thing", BaseEntity::s_class, at));
    e->SetRelationshipGroup(group);
    if (damageable) e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    h->resists.health = h->resists.maxHealth = 1000.0f;
    if (body) {
      // Bullet takes half extents, so this is a cube 0.6 wide that reaches 0.3 from its centre.
      btBoxShape* shape = new btBoxShape(btVector3(0.3f, 0.3f, 0.3f));
      Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
      RigidObject* o = Physics::CreateRigidObject(physics, Pose{at, Quat::Identity()}, Vec3::One(), Pose{}, shape, 0, 1,
                                                  0.0f, 0.0f, 0.0f);
      // Leads from the body a box meets back to the entity that should take the damage.
      o->owner = e;
      bodies.push_back(o);
    }
    return e;
  }
  static f32 Taken(EngineEntity* e) { return 1000.0f - HealthComponent::GetHealth(e); }
  RecordingBlasts blasts;
  RelationshipTable relations;
  std::vector<EntityHandle> numbered;
};

TEST_F(StickyBombBoxTest, TheBoxHurtsTheDamageableEnemiesItMeets) {
  // The carrier has no body, so the box around the bomb cannot meet it and it must lose nothing,
  // although the bomb sits on it.
  BaseEntity* carrier = Thing(Vec3(0, 5, 0), 1, true, false);
  carrier->m_networkId = 801;
  numbered.push_back(carrier->Handle());
  auto* bomb = static_cast<StickyBomb*>(Make("boxed", StickyBomb::s_class, Vec3(0, 5, 0)));
  ASSERT_NE(bomb, nullptr);
  bomb->SetRelationshipGroup(2);
  bomb->periodicDamageMultiplier = 1.0f;
  bomb->Attach(carrier, 0, 0.0f);
  ASSERT_TRUE(bomb->Stuck());

  struct Case {
    const char* what;
    Vec3 at;
    i32 group;
    bool damageable;
    bool nobodysFriend;
    bool hit;
  };
  // The box of 4 x 2 x 4 is centred on the bomb and reaches 2 along x and z. A body at 1.5 begins
  // at 1.2 and is inside; one at 4.0 begins at 3.7 and is outside.
  const Case cases[] = {
      {"an enemy in the box", Vec3(1.5f, 5, 0), 1, true, false, true},
      {"an enemy beyond the box", Vec3(4.0f, 5, 0), 1, true, false, false},
      {"a friend of the bomb in the box", Vec3(0, 5, 1.5f), 2, true, false, false},
      {"an enemy that cannot be hurt", Vec3(0, 5, -1.5f), 1, false, false, false},
      {"a friend marked nobody's friend", Vec3(-1.5f, 5, 0), 2, true, true, true},
  };
  std::vector<BaseEntity*> things;
  for (const Case& c : cases) {
    things.push_back(Thing(c.at, c.group, c.damageable, true));
    if (c.nobodysFriend) things.back()->m_setupFlags |= kEntityFriendlyFireResist;
  }

  g_FrameTimer.gameTime = 101.0;
  bomb->Think();
  // The friend's own health rules soften what reaches it; it was met all the same.
  for (size_t i = 0; i < things.size(); ++i) EXPECT_EQ(Taken(things[i]) > 0.0f, cases[i].hit) << cases[i].what;
  // The full 10 is taken once, although the bomb also met other bodies in the same frame.
  EXPECT_EQ(Taken(things[0]), 10.0f);
  EXPECT_EQ(Taken(carrier), 0.0f) << "the carrier is hurt only when the box meets it";
  g_FrameTimer.gameTime = 101.5;
  bomb->Think();
  EXPECT_EQ(Taken(things[0]), 10.0f) << "the timeout holds";
  g_FrameTimer.gameTime = 102.0;
  bomb->Think();
  EXPECT_EQ(Taken(things[0]), 20.0f);
}

// Without a tag of its kind a burrowing bomb goes in only its stopping distance; a bomb whose box no
// longer touches what it sits on falls out and goes off.
TEST_F(StickyBombBoxTest, ABurrowingBombGoesInItsStoppingDistanceAndFallsOutOfWhatItNoLongerTouches) {
  BaseEntity* carrier = Thing(Vec3(0, 5, 0), 1, true, true);
  carrier->m_networkId = 802;
  numbered.push_back(carrier->Handle());
  // The carrier's cube ends at z = 0.3, so a bomb at 0.25 starts in contact with it and does not
  // fall out on its first frame.
  auto* bomb = static_cast<StickyBomb*>(Make("burrowing", StickyBomb::s_class, Vec3(0, 5, 0.25f)));
  ASSERT_NE(bomb, nullptr);
  bomb->SetRelationshipGroup(2);
  bomb->blast.damage = 100.0f;
  bomb->Attach(carrier, 0, 0.0f);
  ASSERT_TRUE(bomb->Stuck());
  // Going in by the stopping distance does not count as penetrating, so this is false although the
  // bomb moves in the frames below.
  EXPECT_FALSE(bomb->Penetrating());
  // The step is speed times frame length, 1 x 0.1 = 0.1 a Think. From 0.25 that gives 0.15 and
  // then 0.05, where the allowed 0.2 is spent and the third frame moves nothing.
  g_FrameTimer.gameDelta = 0.1f;
  const f32 expected[] = {0.15f, 0.05f, 0.05f};  // 0.1 a frame, then the 0.2 m are used up
  for (f32 z : expected) {
    g_FrameTimer.gameTime += 0.1;
    bomb->Think();
    EXPECT_NEAR(bomb->GetTransform().position.z, z, 1e-4f);
  }
  EXPECT_EQ(bomb->RemainingStopDistance(), 0.0f);
  EXPECT_TRUE(g_blasts.empty());

  BaseEntity* ghost = Thing(Vec3(10, 5, 0), 1, true, false);  // nothing to touch
  ghost->m_networkId = 803;
  numbered.push_back(ghost->Handle());
  auto* loose = static_cast<StickyBomb*>(Make("burrowing", StickyBomb::s_class, Vec3(10, 5, 0)));
  loose->SetRelationshipGroup(2);
  loose->blast.damage = 100.0f;
  loose->Attach(ghost, 0, 0.0f);
  // One frame is enough for the box to find nothing. This definition has no bomb_timer, so the
  // blast can only come from falling out.
  g_FrameTimer.gameTime += 0.1;
  loose->Think();
  EXPECT_TRUE(loose->IsRemoved());
  ASSERT_EQ(g_blasts.size(), 1u) << "it fell out and went off";
}

}  // namespace
}  // namespace Game_Projectile_StickyBomb_test
