// A drone carrier's look ahead: the shot lets its drone out and ends once a wall lies within its
// speed times "predictive_ray_cast_time", and flies on while the way is clear.
#include <gtest/gtest.h>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Projectile/AreaGroundScene.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

namespace Game_Projectile_DroneCarrier_test {
namespace {

// Thinks a scripted carrier shot once against a single wall, then checks a drone counter and
// whether the shot was removed. The fixture swaps a global spawn hook for the counter and sets the
// global clock; teardown puts the hooks back and zeroes the clock.
class DroneCarrierTest : public AreaGroundScene {
 protected:
  void SetUp() override {
    AreaGroundScene::SetUp();
    ASSERT_EQ(Run("Def = { carrier = { need_predictive_ray_cast = true, predictive_ray_cast_time = 0.5 } }"), "ok");
    AddScriptDefs(L, defs, {"carrier"}, &Projectile::s_class);
    kept = GetProjectileFeedback();
    s_drones = 0;
    GetProjectileFeedback().spawnQuadrocopter = [](Projectile&) { ++s_drones; };
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    GetProjectileFeedback() = kept;
    ProjectileList::Clear();
    AreaGroundScene::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  ProjectileFeedback kept;
  // Static because the spawn hook captures nothing and so has no fixture to reach.
  static inline int s_drones = 0;
};

TEST_F(DroneCarrierTest, TheDroneIsLetOutWhenAWallLiesWithinTheLookAhead) {
  struct Case {
    f32 wallZ;
    bool released;
    const char* what;
  } cases[] = {
      {-30.0f, true, "a wall 30 m ahead, within 100 m/s x 0.5 s"},
      {-80.0f, false, "a wall 80 m ahead, beyond the look ahead"},
  };
  for (const Case& c : cases) {
    // Without this the 30 m wall would still stand in the 80 m case.
    for (RigidObject* o : bodies) o->Destroy();
    bodies.clear();
    s_drones = 0;
    Box(Vec3(0, 0, c.wallZ), Vec3(10, 10, 1));
    Projectile* p = AsProjectile(Make("carrier", Projectile::s_class, Vec3(0, 2, 0)));
    ASSERT_NE(p, nullptr) << c.what;
    // The script sets no speed, and the cases count on this one: 100 x 0.5 = 50 m, between the two
    // walls.
    ASSERT_EQ(p->params.projectile_speed, 100.0f);
    // A 0.01 s step covers about 1 m, so a release comes from the look ahead, not from reaching
    // the wall.
    g_FrameTimer.gameTime += 0.01;
    g_FrameTimer.gameDelta = 0.01f;
    p->Think();
    EXPECT_EQ(s_drones, c.released ? 1 : 0) << c.what;
    EXPECT_EQ(p->IsRemoved(), c.released) << c.what;
    if (!p->IsRemoved()) p->Remove();
  }
}

}  // namespace
}  // namespace Game_Projectile_DroneCarrier_test
