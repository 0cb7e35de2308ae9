// The land mine: its dud chance, its blast with the mine's damage scale and its own id as the weapon,
// the explosion when destroyed by damage, the health scale, the depth of nested explosions and the
// registry of live mines.
#include "Game/Projectile/LandMine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/DamageInfo.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/ShotTally.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_LandMine_test {
namespace {

// Sets off land mines made from script definitions and checks the blasts they ask for, not the
// harm those do. The fixture installs a recorder as the blast service, so an explosion ends as an
// entry in its list, and a test can hook onBlast to act in the middle of one. The service pointer,
// the clock, the shot tally, the death hook and the mine registry are global, so tests reset them,
// put them back or compare against a count taken first.
struct RecordingBlasts final : BlastServices {
  std::vector<BlastDamageParams> blasts;
  std::function<void()> onBlast;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override {
    blasts.push_back(p);
    // The record is stored before the callback runs, so a nested explosion's blast is listed after
    // the one that set it off.
    if (onBlast) onBlast();
  }
};

class LandMineTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Rtti::RegisterClass(&LandMine::s_class);
    // A fail_ratio of 0 or 1 takes the chance out of the dud roll. "mine" leaves out
    // no_inherit_relationship on purpose: the attachment test uses it as the case without the key.
    ASSERT_EQ(Run("Def = { mine = { blast_damage = 100, blast_radius = 5, fail_ratio = 0 },"
                  " dud = { blast_damage = 100, blast_radius = 5, fail_ratio = 1 },"
                  " own = { blast_damage = 100, blast_radius = 5, no_inherit_relationship = true },"
                  " shared = { blast_damage = 100, blast_radius = 5, no_inherit_relationship = false } }"),
              "ok");
    AddScriptDefs(L, defs, {"mine", "dud", "own", "shared"}, &LandMine::s_class);
    BlastServices::Set(&blasts);
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    // The service is a static pointer to a member of this fixture, so it must be cleared before
    // the fixture is destroyed.
    BlastServices::Set(nullptr);
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
  }
  LandMine* Make(const char* def, f32 health = 0.0f) {
    Transform t = Transform::Identity();
    t.position = Vec3(1, 2, 3);
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    LandMine* m = AsLandMine(
        world.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    EXPECT_NE(m, nullptr);
    // With the default health of 0 no health component is added here. Otherwise the mine starts at
    // full health and is flagged damageable by hand, since these definitions give no health.
    if (m && health > 0.0f) {
      HealthComponent* h = HealthComponentType::GetOrAdd(m);
      h->resists.maxHealth = h->resists.health = health;
      m->m_setupFlags |= kEntityDamageable;
    }
    return m;
  }
  RecordingBlasts blasts;
};

TEST_F(LandMineTest, ExplodesOnceWithItsDamageScaleOrAsADud) {
  // The tally outlives a test, and the exact counts at the end hold only from a fresh start.
  ResetShotActionTally();
  LandMine* m = Make("mine");
  m->SetWeaponDamageScale(0.5f);
  m->Explode();
  ASSERT_EQ(blasts.blasts.size(), 1u);
  // 100 from the definition times the scale of 0.5. The radius is not scaled and stays 5.
  EXPECT_EQ(blasts.blasts[0].damage, 50.0f);
  EXPECT_EQ(blasts.blasts[0].radius, 5.0f);
  EXPECT_EQ(blasts.blasts[0].weaponHandle, m->Handle());
  EXPECT_NEAR(blasts.blasts[0].position.y, 2.2f, 1e-5f);  // 0.2 m above the mine
  EXPECT_TRUE(m->IsRemoved());
  m->Explode();
  EXPECT_EQ(blasts.blasts.size(), 1u) << "once per mine";
  Make("dud")->Explode();
  EXPECT_EQ(blasts.blasts.size(), 1u) << "fail_ratio 1: every mine a dud";
  // The summary counts one blast and one dud: the second call on the spent mine counts nothing.
  EXPECT_EQ(ShotActionTally().landMineBlasts, 1u);
  EXPECT_EQ(ShotActionTally().landMineDuds, 1u);
  LandMine* scaled = Make("mine");
  // A negative scale is stored as 0, not as its absolute value.
  scaled->SetWeaponDamageScale(-3.0f);
  EXPECT_EQ(scaled->damageScale, 0.0f);
}

TEST_F(LandMineTest, DestroyedByDamageItExplodesAtOnce) {
  LandMine* m = Make("mine", 40.0f);
  HealthComponent* h = HealthComponentType::GetOrAdd(m);
  // 100 points against 40 health destroy the mine in one hit. The blast must be recorded by the
  // time ApplyDamage returns, as no frame is run in between.
  DamageInfo d(m, m, 100.0f, DamageTypes::kDirect);
  h->ApplyDamage(d);
  EXPECT_EQ(blasts.blasts.size(), 1u);
  EXPECT_TRUE(m->exploded);
  // Detonated by its fuse it damages itself by its full health the same way.
  LandMine* fused = Make("mine", 40.0f);
  fused->DetonateNow();
  EXPECT_EQ(blasts.blasts.size(), 2u);
  EXPECT_TRUE(fused->IsRemoved());
}

// The scripts hear of a mine destroyed by damage, with that damage, once.
std::vector<std::pair<EngineEntity*, EntityHandle>> g_deaths;
void RecordDeath(EngineEntity* victim, const DamageInfo& d) { g_deaths.emplace_back(victim, d.attackerHandle); }

TEST_F(LandMineTest, ADestroyedMineIsReportedToTheScriptsOnTheAuthority) {
  g_deaths.clear();
  Gameplay().scriptEntityDeath = &RecordDeath;
  LandMine* m = Make("mine", 40.0f);
  LandMine* attacker = Make("mine");
  // The attacker is a second mine, so the recorded handle can be told apart from the victim's own.
  HealthComponentType::GetOrAdd(m)->ApplyDamage(DamageInfo(attacker, attacker, 100.0f, DamageTypes::kDirect));
  ASSERT_EQ(g_deaths.size(), 1u);
  EXPECT_EQ(g_deaths[0].first, m);
  EXPECT_EQ(g_deaths[0].second, attacker->Handle());
  // The hook is global and would go on recording deaths in later tests if left set.
  Gameplay().scriptEntityDeath = nullptr;
}

TEST_F(LandMineTest, AHealthScaleKeepsTheHealthFraction) {
  LandMine* m = Make("mine", 100.0f);
  HealthComponent* h = HealthComponentType::GetOrAdd(m);
  h->resists.health = 50.0f;
  // Half health stays half: 50 of 100 becomes 100 of 200.
  m->SetHealthScale(2.0f);
  EXPECT_EQ(h->resists.maxHealth, 200.0f);
  EXPECT_EQ(h->resists.health, 100.0f);
  // The scale applies to the original maximum, not the current one: a scale of 1 brings 200 back
  // to 100, where compounding would leave it at 200.
  m->SetHealthScale(1.0f);
  EXPECT_EQ(h->resists.maxHealth, 100.0f);
}

TEST_F(LandMineTest, ExplosionsNestedFourDeepDealNoMoreDamage) {
  std::vector<LandMine*> chain;
  for (int i = 0; i < 5; ++i) chain.push_back(Make("mine"));
  // Starts at 1 because the test sets off chain[0] itself.
  size_t next = 1;
  blasts.onBlast = [&] {
    // Each blast sets off the next mine before its own call returns, so the depth grows by one per
    // mine. The index is advanced before the call, so the nested callback already sees the
    // following mine. Four blasts are recorded, and the fifth Explode is refused with the warning.
    if (next < chain.size()) chain[next++]->Explode();
  };
  LogCapture log;
  chain[0]->Explode();
  EXPECT_EQ(blasts.blasts.size(), 4u);
  EXPECT_TRUE(log.Has(LOG_WARNING, "LandMine::Explode() recursive call too deep. Explosion ignored."));
  for (LandMine* m : chain) EXPECT_TRUE(m->exploded) << "the fifth still counts as exploded and is removed";
}

// "no_inherit_relationship" decides whether a mine attached to something takes its group; without the
// key the entity keeps the flag it had.
TEST_F(LandMineTest, OnlyAMineThatInheritsTakesTheGroupOfWhatItIsAttachedTo) {
  struct Case {
    const char* def;
    bool independentBefore;
    bool keepsItsGroup;
  } cases[] = {{"own", false, true}, {"shared", true, false}, {"mine", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    LandMine* m = Make(c.def);
    ASSERT_NE(m, nullptr);
    if (c.independentBefore) {
      // "shared" starts with the flag set, so its false key has something to clear when Spawn
      // reads the definition's script table again. Without this the case would pass even if the
      // key were ignored.
      m->m_setupFlags |= ENTITY_SETUP_INDEPENDENT;
      m->Spawn(m->GetTransform(), m->Def()->scriptTable, nullptr);
    }
    ASSERT_TRUE(m->SetRelationshipGroup(3));
    LandMine* holder = Make("mine");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->SetRelationshipGroup(9));
    ASSERT_TRUE(holder->AttachChild(m));
    // The holder's group 9 differs from the mine's 3, so the result shows which one won.
    EXPECT_EQ(m->RelationshipGroup(), c.keepsItsGroup ? 3 : 9);
  }
}

TEST_F(LandMineTest, TheRegistryListsLiveMines) {
  // Counted relative to the start, so mines already listed do not matter.
  const u32 before = LandMineRegistry::Count();
  LandMine* m = Make("mine");
  EXPECT_EQ(LandMineRegistry::Count(), before + 1);
  bool listed = false;
  for (u32 i = 0; i < LandMineRegistry::Count(); ++i) listed = listed || LandMineRegistry::At(i) == m;
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace Game_Projectile_LandMine_test
