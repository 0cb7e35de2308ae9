// A breakable in a world that keeps health components: damage that reaches it through its health (a
// shot, a blast) breaks it by the damage's kind, once.
#include "Game/GameEntity/Breakable.h"

#include <gtest/gtest.h>

#include "ContentFixture.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_BreakableHealth_test {
namespace {

// Stands in for the visible side of a break and only counts the calls.
struct CountingEffects : BreakableEffects {
  void SpawnFallObject(Breakable&, const Vec3&) override { ++falls; }
  void PlayBlowEffect(Breakable&, const BlowEffectRequest&) override { ++blows; }
  int falls = 0, blows = 0;
};

// Builds a world with a shooter and a fence definition. The effects are registered by pointer for
// the whole class, so TearDown takes them back before the fixture and its counter go.
class BreakableHealthTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    // Both classes are registered before the world starts and before any definition refers to
    // them.
    for (ClassDescriptor* cd : {&AnimatedEntity::s_class, &Breakable::s_class}) Rtti::RegisterClass(cd);
    StartWorld();
    Breakable::SetEffects(&effects);
    fenceDef = Def(Breakable::s_class, "fence_def");
    shooter = Victim("shooter", 1);
  }
  void TearDown() override {
    Breakable::SetEffects(nullptr);
    ContentFixture::TearDown();
  }
  Breakable* Fence(const char* name) { return static_cast<Breakable*>(Make(*fenceDef, name, Vec3(0, 0, 10))); }
  // A hit of 25 from the shooter, 1 unit in front of the fence at z = 10 and heading towards it;
  // only the flags differ between rows.
  DamageInfo Hit(u32 flags) const {
    DamageInfo d(shooter, shooter, 25.0f, flags);
    d.position = Vec3(0, 0, 9);
    d.direction = Vec3(0, 0, 1);
    return d;
  }

  CountingEffects effects;
  EntityDef* fenceDef = nullptr;
  BaseEntity* shooter = nullptr;
};

TEST_F(BreakableHealthTest, DamageThroughItsHealthBreaksItOnce) {
  struct Row {
    const char* name;
    u32 flags;
    bool blastResist;
    bool breaks;
  } rows[] = {
      {"shot", 0, false, true},
      {"blast", DMG_BLAST, false, true},
      {"blast_resisted", DMG_BLAST, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Breakable* fence = Fence(r.name);
    ASSERT_NE(fence, nullptr);
    fence->m_blastResist = r.blastResist;
    // Nothing here adds health to the fence: it has to come with the entity, or the damage below
    // would have no way in.
    ASSERT_NE(HealthComponentType::Get(fence), nullptr);
    effects.falls = effects.blows = 0;
    HealthComponent::ApplyDamageToEntity(fence, Hit(r.flags));
    EXPECT_EQ(fence->IsDestroyed(), r.breaks);
    // Which effect a break shows depends on the damage, so the sum is compared: above 0 if it
    // broke, and unchanged by the second hit.
    const int shown = effects.falls + effects.blows;
    EXPECT_EQ(shown > 0, r.breaks);
    // A second hit finds it broken already: no second break.
    HealthComponent::ApplyDamageToEntity(fence, Hit(r.flags));
    EXPECT_EQ(effects.falls + effects.blows, shown);
  }
}

}  // namespace
}  // namespace Game_GameEntity_BreakableHealth_test
