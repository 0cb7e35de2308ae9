// The effect zones: the area zone's box (faces included, the earlier zone first) and the camera's
// question, and the random zone's spawn intervals.
#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Game/WorldEntities/EffectZones.h"
#include "Game/WorldEntities/ViewEffects.h"
#include "WorldEntitiesTestSupport.h"

namespace Game_WorldEntities_EffectZones_test {
namespace {
// Zones are made through Box or Make after SetUp has registered the classes. The tests then ask
// the zones directly for answers, with no frames run.
class EffectZonesTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&PathObject::s_class);
    Rtti::RegisterClass(&AreaEffectZone::s_class);
    Rtti::RegisterClass(&RandomEffectZone::s_class);
  }
  // The local bounds are -1..1, so `scale` is the half-width of the box in the world: scale 2 at x
  // = 10 covers 8..12.
  AreaEffectZone* Box(const char* name, const Vec3& at, f32 scale, const char* effect) {
    Transform t = Transform::Identity();
    t.position = at;
    t.scale = Vec3(scale, scale, scale);
    AreaEffectZone* z = static_cast<AreaEffectZone*>(Make(name, AreaEffectZone::s_class, t));
    EXPECT_NE(z, nullptr);
    z->m_localBoundsMin = Vec3(-1, -1, -1);
    z->m_localBoundsMax = Vec3(1, 1, 1);
    z->m_areaEffect = String(effect);
    return z;
  }
};

// The boxes overlap: in x the first covers 8..12 and the second 9..13, and both cover -2..2 in y
// and z. At x = 12 both hold the point and the zone made first is the answer.
TEST_F(EffectZonesTest, ABoxHoldsItsFacesAndTheEarlierZoneWins) {
  AreaEffectZone* first = Box("first", Vec3(10, 0, 0), 2.0f, "dust");
  AreaEffectZone* second = Box("second", Vec3(11, 0, 0), 2.0f, "smoke");
  second->m_screenEffect = String("blur");
  second->m_turnOffGlobalEffect = true;
  struct Case {
    Vec3 p;
    const AreaEffectZone* zone;
  } cases[] = {
      {Vec3(12, 0, 0), first},    // on the first's face (scale 2)
      {Vec3(12.01f, 0, 0), second},
      {Vec3(13, 2, -2), second},  // the second's corner
      {Vec3(13.01f, 0, 0), nullptr},
      {Vec3(10, 2.01f, 0), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(AreaEffectZone::FindAt(&world, c.p), c.zone) << c.p.x << " " << c.p.y;
  EffectZonesAt at;
  EffectZones::ZonesAt(&world, Vec3(12.5f, 0, 0), &at);
  EXPECT_EQ(at.areaEffect, NameTable::Intern(StringView("smoke")));
  EXPECT_EQ(at.screenEffect, NameTable::Intern(StringView("blur")));
  EXPECT_TRUE(at.turnOffGlobalEffect);
  EXPECT_EQ(at.randomZoneEffect, 0u);
  // The same result struct is passed again, so this also checks that a point outside the zones
  // clears what the last call filled in.
  EffectZones::ZonesAt(&world, Vec3(100, 0, 0), &at);
  EXPECT_EQ(at.areaEffect, 0u);
  EXPECT_FALSE(at.turnOffGlobalEffect);
}

TEST_F(EffectZonesTest, TheRandomZonesIntervalsKeepTheirFloorAndRange) {
  RandomEffectZone* z = static_cast<RandomEffectZone*>(Make("rain", RandomEffectZone::s_class));
  ASSERT_NE(z, nullptr);
  // The period is half the 0.1 s floor and has no variation, so each draw must give the floor
  // itself.
  z->m_spawnPeriod = 0.05f;
  z->m_spawnPeriodVariation = 0.0f;
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(z->NextInterval(), 0.1, 1e-6);
  z->m_spawnPeriod = 10.0f;
  z->m_spawnPeriodVariation = 1.0f;
  // The range is 9..11. The last two checks ask for draws within 0.1 of either end, each a
  // twentieth of the range, so evenly spread draws land there about 100 times in 2000.
  f64 lo = 1e9, hi = 0.0;
  for (int i = 0; i < 2000; ++i) {
    const f64 v = z->NextInterval();
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, 9.0);
  EXPECT_LT(hi, 11.0);
  EXPECT_LT(lo, 9.1);
  EXPECT_GT(hi, 10.9);
  // Without an effect nothing spawns and the time stays.
  z->nextSpawnTime = 0.0;
  // A nextSpawnTime of 0 would be due at once, so an unchanged value shows that Think stopped at
  // the empty effect name.
  z->m_effectName = String();
  z->Think();
  EXPECT_EQ(z->nextSpawnTime, 0.0);
}
}  // namespace
}  // namespace Game_WorldEntities_EffectZones_test
