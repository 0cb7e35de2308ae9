// Tracers: the visual speed's limits, the short shot's instant beam in place of a flight, a flight from
// the muzzle to the hit point, the pool of 32 default tracers and the unpooled 33rd, and the shot
// shorter than the tracer's body.
#include "Game/Projectile/Tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_Tracer_test {
namespace {

constexpr const char* kDefs = R"(
Def = {
  Tracer = { tracer_speed = 400 },
  crawler = { tracer_speed = 10 },
  racer = { tracer_speed = 5000 },
  odd = { tracer_speed = 0/0 },
  beamed = { tracer_beam = "trail_beam", perk_tracer_beam = "perk_beam" },
  plainperk = { tracer_beam = "trail_beam", perk_tracer_beam = "" },
  nokey = { tracer_beam = "trail_beam" },
  loaded = { effect = "fx_flight", tracer_short_beam = "fx_short", hit_effect = "fx_hit",
             perk_tracer_instant_beam = "fx_perk_instant", laser_tracer_instant_beam = "", sound = "not_an_effect" },
  BeamEffectEntity = {},
}
)";

class TracerTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Rtti::RegisterClass(&Tracer::s_class);
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"Tracer", "crawler", "racer", "odd", "beamed", "plainperk", "nokey", "loaded"}, &Tracer::s_class);
    Rtti::RegisterClass(&BeamEffectEntity::s_class);
    AddScriptDefs(L, defs, {"BeamEffectEntity"}, &BeamEffectEntity::s_class);
    Tracer::CacheDefaultDef();
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
  }
  void TearDown() override {
    Tracer::ClearPool();
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  const EntityDef& Def(const char* name) { return *defs.Find(NameTable::Intern(StringView(name))); }
  Tracer* Shot(f32 length, const char* def = "Tracer") {
    return SpawnTracer(world, 3, Vec3(0, 1, 0), Vec3(0, 1, -length), Def(def), false);
  }
  static void Advance(Tracer* t, f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    t->Think();
  }
};

TEST_F(TracerTest, TheVisualSpeedIsHeldBetweenFiftyAndTwoThousand) {
  EXPECT_EQ(TracerSpeed(Def("Tracer")), 400.0f);
  EXPECT_EQ(TracerSpeed(Def("crawler")), 50.0f);
  EXPECT_EQ(TracerSpeed(Def("racer")), 2000.0f);
  EXPECT_EQ(TracerSpeed(Def("odd")), 400.0f) << "a value that is not a number takes the default";
}

TEST_F(TracerTest, AShotTooShortForOneAndAHalfFramesDrawsNoFlyingTracer) {
  EXPECT_EQ(Shot(5.0f), nullptr) << "0.0125 s at 400 m/s";
  Tracer* t = Shot(20.0f);
  ASSERT_NE(t, nullptr) << "0.05 s flies";
  EXPECT_TRUE(t->flying);
  EXPECT_EQ(Tracer::PoolCount(), 1u);
}

TEST_F(TracerTest, ATracerFliesFromAheadOfTheMuzzleToTheHitAndIsThenFreeAgain) {
  Tracer* t = Shot(42.0f);
  ASSERT_NE(t, nullptr);
  // The body (2 m by the default bounds) starts ahead of the muzzle.
  EXPECT_NEAR(t->startPosition.z, -2.0f, 1e-4f);
  EXPECT_NEAR(t->velocity.z, -400.0f, 1e-3f);
  EXPECT_NEAR(t->flightDuration, 0.1f, 1e-4f);
  // The flight ends a frame early (1/60 s), so the tracer runs that far ahead.
  Advance(t, 0.05);
  EXPECT_NEAR(t->GetTransform().position.z, -2.0f - 400.0f * (0.05f + 1.0f / 60.0f), 0.05f);
  Advance(t, 0.1);
  EXPECT_FALSE(t->flying) << "a pooled tracer is hidden and free after its flight";
  EXPECT_FALSE(t->IsRemoved());
  EXPECT_EQ(Shot(42.0f), t) << "the free tracer is taken again";
}

TEST_F(TracerTest, TheThirtyThirdDefaultTracerIsMadeForItsFlightAlone) {
  std::vector<Tracer*> flying;
  for (u32 i = 0; i < Tracer::kPoolSize; ++i) flying.push_back(Shot(100.0f));
  EXPECT_EQ(Tracer::PoolCount(), Tracer::kPoolSize);
  Tracer* extra = Shot(100.0f);
  ASSERT_NE(extra, nullptr);
  EXPECT_FALSE(extra->InPool());
  Advance(extra, 1.0);
  EXPECT_TRUE(extra->IsRemoved()) << "an unpooled tracer removes itself after its flight";
  // Another definition is never pooled either.
  Tracer* other = Shot(100.0f, "crawler");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->InPool());
}

TEST_F(TracerTest, AShotShorterThanTheTracersBodyShowsNone) {
  g_FrameTimer.gameDelta = 0.001f;
  EXPECT_EQ(Shot(1.5f), nullptr);
  ASSERT_EQ(Tracer::PoolCount(), 1u) << "the pooled tracer stays for later shots";
  EXPECT_FALSE(Tracer::PoolAt(0)->flying);
  EXPECT_EQ(Shot(1.5f, "crawler"), nullptr) << "an unpooled one goes at once";
}

}  // namespace
}  // namespace Game_Projectile_Tracer_test

namespace Game_Projectile_Tracer_test {
namespace {
// The perk's beam replaces the trailing beam whenever the definition names the key: named empty, the
// perk shot trails none.
TEST_F(TracerTest, APerkShotTrailsThePerkBeamWheneverTheKeyIsThere) {
  const struct {
    const char* def;
    bool perk;
    bool beam;
  } cases[] = {{"beamed", false, true}, {"beamed", true, true}, {"plainperk", true, false},
               {"plainperk", false, true}, {"nokey", true, true}};
  f32 x = 0.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.def << (c.perk ? " perk" : ""));
    x += 5.0f;
    Tracer* t = SpawnTracer(world, 3, Vec3(x, 1, 0), Vec3(x, 1, -100), Def(c.def), c.perk);
    ASSERT_NE(t, nullptr);
    EngineEntity* b = EntityIdTable::Get(t->beam);
    EXPECT_EQ(b != nullptr && b->IsA(BeamEffectEntity::s_class), c.beam);
  }
}
// A level with a tracer definition loads the effects it names under the tracer's keys, empty names and
// other keys left out.
TEST_F(TracerTest, ALevelLoadsTheEffectsATracerDefinitionNames) {
  PreservedAssetSet set;
  Tracer::CollectResources(set, Def("loaded"), nullptr);
  std::vector<std::string> effects;
  for (u32 id : set.effects) effects.emplace_back(NameTable::GetText(id));
  std::sort(effects.begin(), effects.end());
  EXPECT_EQ(effects, (std::vector<std::string>{"fx_flight", "fx_hit", "fx_perk_instant", "fx_short"}));
  PreservedAssetSet none;
  Tracer::CollectResources(none, Def("crawler"), nullptr);
  EXPECT_TRUE(none.effects.empty());
}

}  // namespace
}  // namespace Game_Projectile_Tracer_test
