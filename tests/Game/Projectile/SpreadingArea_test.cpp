// Spreading areas over real ground: the cluster grows one sphere per step to seven, follows the floor,
// stops at a wall, leaves a gap over a drop and starts its outward rays below a low ceiling; a
// replica builds the same cluster from the replicated count; a target in two spheres is ticked once;
// the net state a peer sends is refused out of range.
#include "Game/Projectile/SpreadingArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Projectile/AreaGroundScene.h"
#include "Game/Projectile/ShotTally.h"

namespace Game_Projectile_SpreadingArea_test {
namespace {

// The record as a peer would send it, read back; `ok` tells whether the reader took it.
SpreadingAreaNetRecord RoundTrip(const SpreadingAreaNetRecord& r, bool* ok) {
  // The stream sits in a different constructor slot for each direction: the writer takes it third,
  // the reader fourth, with a separate copy stream second.
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  WriteSpreadingAreaNetRecord(w, r);
  BitStream in(out.data, out.BytesUsed());
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  SpreadingAreaNetRecord back;
  *ok = ReadSpreadingAreaNetRecord(rd, back);
  // The return value and the reader's failed flag must agree, so each caller of this helper also
  // checks that a refused record marks its reader as failed.
  EXPECT_EQ(*ok, !rd.failed);
  return back;
}

// Areas run on a hand-driven clock: a test moves the global frame timer and calls Think itself, so
// growth, ticks and expiry fall on exact times.
class SpreadingAreaTest : public AreaGroundScene {
 protected:
  void SetUp() override {
    AreaGroundScene::SetUp();
    // "spread" grows a step a second and lives 20 s. "fast" names neither time, so it grows on
    // each Think even when the clock stands still, and it has no expiry.
    ASSERT_EQ(Run("Def = { spread = { damage = 100, height = 2, spread_time = 1, life_time = 20,"
                  " raycast_start_height = 2 }, fast = { damage = 100, height = 2 }, victim = {} }"),
              "ok");
    Rtti::RegisterClass(&SpreadingArea::s_class);
    Rtti::RegisterClass(&SpreadingFireArea::s_class);
    AddScriptDefs(L, defs, {"spread", "fast"}, &SpreadingFireArea::s_class);
    AddScriptDefs(L, defs, {"victim"}, &BaseEntity::s_class);
    // The expiry times expected further down count from this 10 s start.
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    AreaGroundScene::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  SpreadingArea* Area(const char* def) { return static_cast<SpreadingArea*>(Make(def, SpreadingFireArea::s_class)); }
  // Time and delta are set before Think, so the area acts on the time at the end of the frame.
  static void Step(SpreadingArea* a, f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    a->Think();
  }
  // Grows the area to its end: seven steps a second apart.
  static void GrowAll(SpreadingArea* a) {
    // The first sphere needs no time to pass, so this call places it and the six one-second steps
    // place the other six. That holds for "spread", whose step is 1 s.
    a->Think();
    for (int i = 0; i < 6; ++i) Step(a, 1.0f);
  }
};

TEST_F(SpreadingAreaTest, OneSphereAtOnceAndAllSevenAfterSixSecondsOnOpenGround) {
  // The second vector is the half size, so the top of this box, the floor, lies at y = -1 + 1 = 0.
  Box(Vec3(0, -1, 0), Vec3(30, 1, 30));
  ResetShotActionTally();
  SpreadingArea* a = Area("spread");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->DamageKindFlags(), 0x410u);
  a->Think();
  ASSERT_EQ(a->SpreadPoints().Size(), 1u) << "the first sphere at once";
  for (u32 second = 1; second <= 6; ++second) {
    // Each second is split in halves: at 10.5 s there is still one sphere, at 11 s there are two.
    // A step taken too early fails the first check, one too late the second.
    Step(a, 0.5f);
    EXPECT_EQ(a->SpreadPoints().Size(), second) << "no step before its time";
    Step(a, 0.5f);
    EXPECT_EQ(a->SpreadPoints().Size(), second + 1) << second << " s";
  }
  // An eighth step's worth of time, to show that the count holds at seven instead of running on.
  Step(a, 1.0f);
  EXPECT_EQ(a->spreadCount, 7u);
  EXPECT_EQ(a->SpreadPoints().Size(), 7u) << "seven at most";
  EXPECT_EQ(ShotActionTally().spreadingAreas, 1u);
  EXPECT_EQ(ShotActionTally().spreadPoints, 7u) << "the battle's tally counts each sphere placed, once";
  // Each outer sphere lies twice the radius out in its direction, on the floor.
  const Vec3 dirs[6] = {Vec3(1, 0, 0),
                        Vec3(-1, 0, 0),
                        Vec3(0.5f, 0, 0.8660254f),
                        Vec3(-0.5f, 0, -0.8660254f),
                        Vec3(-0.5f, 0, 0.8660254f),
                        Vec3(0.5f, 0, -0.8660254f)};
  // Point 0 is the centre, so point i belongs to direction i - 1. With radius 2 the offset is 4 m:
  // point 3 lies at x = 4 * 0.5 = 2 and z = 4 * 0.866 = 3.46.
  for (u32 i = 1; i < 7; ++i) {
    const Vec3 p = a->SpreadPoints()[i].position;
    EXPECT_NEAR(p.x, 4.0f * dirs[i - 1].x, 1e-3f) << i;
    EXPECT_NEAR(p.z, 4.0f * dirs[i - 1].z, 1e-3f) << i;
    EXPECT_NEAR(p.y, 0.0f, 1e-3f) << i;
  }
  // Every sphere shows a ground effect of the area's kind and size; removal ends them all.
  ASSERT_EQ(spots.size(), 7u);
  for (const Spot& s : spots) {
    EXPECT_EQ(s.area, a);
    EXPECT_FLOAT_EQ(s.radius, 2.0f);
    EXPECT_EQ(s.kind, 1);
    EXPECT_FLOAT_EQ(s.size, 1.0f);
  }
  a->Remove();
  EXPECT_EQ(removed.size(), 7u);
  EXPECT_TRUE(a->IsRemoved());
}

struct DebugShapes {
  std::vector<std::pair<Vec3, f32>> spheres;
  std::vector<std::string> texts;
  std::vector<u32> arrows;
};
// Global because the drawing hooks below are lambdas without captures and have nowhere else to
// record to.
DebugShapes g_debug;

// With cl_debugWeapons every sphere shows its reach and label, and each growth ray its arrow in red;
// without it nothing is drawn.
TEST_F(SpreadingAreaTest, DebugWeaponsShowsEverySphereAndTheGrowthRays) {
  Box(Vec3(0, -1, 0), Vec3(30, 1, 30));
  CVar* debugWeapons = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debugWeapons, nullptr);
  ProjectileFeedback& f = GetProjectileFeedback();
  // A copy of the whole hook table, since `f` refers to the shared one and the hooks are replaced
  // in place.
  const ProjectileFeedback kept = f;
  f.debugTimedSphere = [](const Vec3& c, f32 r, u32, f32) { g_debug.spheres.push_back({c, r}); };
  f.debugTimedText = [](const Vec3&, u32, const char* text, f32) { g_debug.texts.emplace_back(text); };
  f.debugTimedArrow = [](const Vec3&, const Vec3&, u32 argb, f32) { g_debug.arrows.push_back(argb); };
  g_debug = {};
  SpreadingArea* a = Area("spread");
  ASSERT_NE(a, nullptr);
  a->Think();
  // This Think has placed the first sphere with the variable still off, so silence here means the
  // drawing is held back, not that there was nothing to draw.
  EXPECT_TRUE(g_debug.spheres.empty() && g_debug.texts.empty() && g_debug.arrows.empty());
  debugWeapons->SetInt(1);
  Step(a, 1.0f);  // the second sphere: three rays, then both spheres drawn
  debugWeapons->ResetToDefault();
  // Hooks and variable are put back before the checks that follow, as a failed ASSERT leaves the
  // test at once.
  f = kept;
  ASSERT_EQ(a->SpreadPoints().Size(), 2u);
  EXPECT_EQ(g_debug.arrows, (std::vector<u32>{0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u}));
  ASSERT_EQ(g_debug.spheres.size(), 2u);
  EXPECT_FLOAT_EQ(g_debug.spheres[1].second, a->EffectiveRadius());
  // Shapes are drawn in the order of the spread points, so index 1 is the sphere just grown, drawn
  // where it was placed.
  EXPECT_NEAR(g_debug.spheres[1].first.x, a->SpreadPoints()[1].position.x, 1e-4f);
  ASSERT_EQ(g_debug.texts.size(), 2u);
  EXPECT_EQ(g_debug.texts[0], "Damage/Radius: 100.00/2.00");
}

TEST_F(SpreadingAreaTest, TheClusterStopsAtWallsGapsOverDropsAndStaysUnderALowCeiling) {
  // Each case builds its own ground. `points` is the number of spheres expected, and the two flags
  // turn on a check that none lies past the obstacle on that side.
  struct Case {
    const char* what;
    void (*build)(AreaGroundScene&);
    u32 points;
    bool noneBeyondPlusX, noneBeyondMinusX;
  } cases[] = {
      {"a wall at +x",
       [](AreaGroundScene& s) {
         // The wall fills x from 3.0 to 3.5 and z from -3 to 3. It cuts off only the sphere due at
         // x = 4; the diagonal ones at x = 2, z = 3.46 and -3.46 pass beside it, which leaves six.
         s.Box(Vec3(0, -1, 0), Vec3(30, 1, 30));
         s.Box(Vec3(3.25f, 2, 0), Vec3(0.25f, 3, 3));
       },
       6, true, false},
      {"a drop at -x", [](AreaGroundScene& s) { s.Box(Vec3(8.5f, -1, 0), Vec3(11.5f, 1, 30)); }, 6, false, true},
      {"a low ceiling",
       [](AreaGroundScene& s) {
         s.Box(Vec3(0, -1, 0), Vec3(30, 1, 30));
         // The slab spans y from 0.6 to 1.0, below the definition's ray start height of 2. Rays
         // begun at that height would land on its top at y = 1 instead of on the floor.
         s.Box(Vec3(0, 0.8f, 0), Vec3(30, 0.2f, 30));
       },
       7, false, false},
  };
  for (const Case& c : cases) {
    // The last case's ground has to go before the next is built, or its wall would still block.
    // The list is cleared right after, since it holds pointers to the destroyed bodies.
    for (RigidObject* o : bodies) o->Destroy();
    bodies.clear();
    spots.clear();
    c.build(*this);
    SpreadingArea* a = Area("spread");
    ASSERT_NE(a, nullptr) << c.what;
    GrowAll(a);
    EXPECT_EQ(a->placedCount, 7u) << c.what << ": a step that places nothing still counts";
    EXPECT_EQ(a->SpreadPoints().Size(), c.points) << c.what;
    for (const SpreadingArea::SpreadPoint& p : a->SpreadPoints()) {
      if (c.noneBeyondPlusX) {
        EXPECT_LT(p.position.x, 3.0f) << c.what;
      }
      // For the drop, the floor box spans x from -3 to 20: the sphere due at x = -4 has no ground
      // under it, while those at x = -2 still do.
      if (c.noneBeyondMinusX) {
        EXPECT_GT(p.position.x, -3.0f) << c.what;
      }
      EXPECT_NEAR(p.position.y, 0.0f, 1e-3f) << c.what << ": on the floor, never on the ceiling's top";
    }
    a->Remove();
  }
}

TEST_F(SpreadingAreaTest, AReplicaBuildsTheSameClusterFromTheReplicatedCount) {
  Box(Vec3(0, -1, 0), Vec3(30, 1, 30));
  // A wall blocks the step towards -x, so the count of steps alone does not give the cluster: the
  // replica has to find the same gap with its own rays.
  Box(Vec3(-3.25f, 2, 0), Vec3(0.25f, 3, 3));
  SpreadingArea* server = Area("spread");
  GrowAll(server);
  SpreadingAreaNetRecord r;
  // Only the step count is carried over; positions are not part of what the replica is given.
  r.spreadCount = server->spreadCount;
  bool ok = false;
  const SpreadingAreaNetRecord back = RoundTrip(r, &ok);
  ASSERT_TRUE(ok);

  SpreadingArea* client = Area("spread");
  // Set before the first Think, so that the area never acts as its own authority.
  client->m_stateFlags |= ENTITY_REPLICA;
  client->spreadCount = back.spreadCount;
  const u32 serverPoints = ShotActionTally().spreadPoints;
  // Ten frames make 0.1 s in all, far short of the 1 s between steps, so the spheres can only come
  // from the count and not from the clock.
  for (int i = 0; i < 10; ++i) Step(client, 0.01f);
  EXPECT_EQ(client->spreadCount, 7u) << "a replica never counts steps itself";
  EXPECT_EQ(ShotActionTally().spreadPoints, serverPoints) << "a replica's spheres are the server's, counted there";
  ASSERT_EQ(client->SpreadPoints().Size(), server->SpreadPoints().Size());
  for (u32 i = 0; i < client->SpreadPoints().Size(); ++i) {
    EXPECT_NEAR(client->SpreadPoints()[i].position.x, server->SpreadPoints()[i].position.x, 1e-5f) << i;
    EXPECT_NEAR(client->SpreadPoints()[i].position.z, server->SpreadPoints()[i].position.z, 1e-5f) << i;
  }
  client->m_stateFlags &= ~ENTITY_REPLICA;
}

TEST_F(SpreadingAreaTest, ATargetInTwoSpheresIsTickedOnceAndLosesItsCooldownWhenItLeaves) {
  Box(Vec3(0, -1, 0), Vec3(30, 1, 30));
  SpreadingArea* a = Area("fast");
  a->Think();
  a->Think();
  ASSERT_EQ(a->SpreadPoints().Size(), 2u);  // the centre and the one at +4 m
  // Midway between the spheres at x = 0 and x = 4, so that a body with a half size of 0.3 reaches
  // into both.
  EngineEntity* victim = Make("victim", BaseEntity::s_class, Vec3(2, 0.5f, 0));
  victim->m_setupFlags |= kEntityDamageable;
  HealthComponent* h = HealthComponentType::GetOrAdd(victim);
  // Far more health than the 150 this test takes, so the victim outlives it.
  h->resists.maxHealth = h->resists.health = 1000.0f;
  auto place = [&] {
    btBoxShape* shape = new btBoxShape(btVector3(0.3f, 0.3f, 0.3f));
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    RigidObject* o = Physics::CreateRigidObject(physics, Pose{Vec3(2, 0.5f, 0), Quat::Identity()}, Vec3::One(), Pose{},
                                                shape, 0, 1, 0.0f, 0.0f, 0.0f);
    // The owner ties the body to the victim, whose health is what the test reads.
    o->owner = victim;
    return o;
  };
  auto taken = [&] { return h->resists.maxHealth - h->resists.health; };
  RigidObject* body = place();
  // Reset after the set-up, so that the ticks counted at the end are only those dealt from here
  // on.
  ResetShotActionTally();
  // Frames of 1/8 s, which add up without rounding: ticks 0.5 s apart, half the damage per second each.
  Step(a, 0.125f);
  // One tick deals 100 damage a second * 0.5 s = 50; a hit from each sphere would have taken 100.
  EXPECT_FLOAT_EQ(taken(), 50.0f) << "once, though two spheres hold it";
  for (int i = 0; i < 3; ++i) Step(a, 0.125f);
  EXPECT_FLOAT_EQ(taken(), 50.0f);
  // The first tick fell at 10.125 s, so the next is due at 10.625 s, which is this frame. The
  // three frames before it end at 10.5 s and deal nothing.
  Step(a, 0.125f);
  EXPECT_FLOAT_EQ(taken(), 100.0f);
  ASSERT_EQ(a->Targets().Size(), 1u);
  // Out of every sphere for a frame: back in, it is ticked at once.
  body->Destroy();
  Step(a, 0.125f);
  EXPECT_EQ(a->Targets().Size(), 0u);
  body = place();
  // This is 10.875 s, only 0.25 s after the last tick. A cooldown kept from before would still
  // block it, so the damage shows that it went with the target.
  Step(a, 0.125f);
  EXPECT_FLOAT_EQ(taken(), 150.0f);
  EXPECT_EQ(ShotActionTally().spreadTicks, 3u) << "one a tick dealt, not one a sphere";
  body->Destroy();
  a->Remove();
}

TEST_F(SpreadingAreaTest, TheLifeTimeEndsTheAreaAndWithoutOneItStays) {
  SpreadingArea* timed = Area("spread");
  SpreadingArea* forever = Area("fast");
  // The clock stands at 10 s and the definition gives 20 s of life.
  EXPECT_DOUBLE_EQ(timed->expiryTime, 30.0);
  timed->ExtendLifeTime(5.0f);
  EXPECT_DOUBLE_EQ(timed->expiryTime, 35.0);
  forever->ExtendLifeTime(5.0f);
  // Zero means no expiry. Adding the 5 s to it would give an expiry of 5, already past on this
  // clock, and end the area.
  EXPECT_DOUBLE_EQ(forever->expiryTime, 0.0) << "an area without a life time gains none";
  // Exactly the expiry time, so the area must end when the clock reaches it, not only once it has
  // passed.
  g_FrameTimer.gameTime = 35.0;
  timed->Think();
  forever->Think();
  EXPECT_TRUE(timed->IsRemoved());
  EXPECT_FALSE(forever->IsRemoved());
}

TEST(SpreadingAreaNetState, APeersRecordIsRefusedOutOfRangeAndItsScalesHeld) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // `taken` says whether the reader accepts the record. The held values are the scales expected
  // afterwards and matter only for accepted records.
  struct Case {
    u32 count;
    i32 player, group;
    f32 damageScale, radiusScale;
    bool taken;
    f32 heldDamage, heldRadius;
    const char* what;
  } cases[] = {
      {3, 3, 2, 1.5f, 2.0f, true, 1.5f, 2.0f, "plain"},
      {7, -1, 0, 0.0f, 1.0f, true, 0.0f, 1.0f, "all steps, no player"},
      {0, 31, 64, 1.0f, 1.0f, true, 1.0f, 1.0f, "the last player and group"},
      {1, 32, 1, 1.0f, 1.0f, false, 0, 0, "a player beyond the game"},
      {1, 1, 65, 1.0f, 1.0f, false, 0, 0, "a group beyond the table"},
      {1, 1, 1, nan, 1.0f, false, 0, 0, "a NaN damage scale"},
      {1, 1, 1, 1.0f, std::numeric_limits<f32>::infinity(), false, 0, 0, "an endless radius"},
      {2, 1, 1, -4.0f, 1e9f, true, 0.0f, DamagingArea::kMaxScale, "scales held to their range"},
  };
  for (const Case& c : cases) {
    SpreadingAreaNetRecord r;
    r.spreadCount = c.count;
    r.colourVariant = true;
    r.playerIndex = c.player;
    r.relationshipGroup = c.group;
    r.damageScale = c.damageScale;
    r.radiusScale = c.radiusScale;
    bool ok = false;
    const SpreadingAreaNetRecord back = RoundTrip(r, &ok);
    EXPECT_EQ(ok, c.taken) << c.what;
    if (!ok) continue;
    EXPECT_EQ(back.spreadCount, c.count) << c.what;
    EXPECT_TRUE(back.colourVariant) << c.what;
    EXPECT_EQ(back.playerIndex, c.player) << c.what;
    EXPECT_EQ(back.relationshipGroup, c.group) << c.what;
    // Compared exactly: a scale in range must arrive unrounded, while -4 is held to 0 and 1e9 to
    // the largest scale.
    EXPECT_EQ(back.damageScale, c.heldDamage) << c.what;
    EXPECT_EQ(back.radiusScale, c.heldRadius) << c.what;
  }
}


// Where the car stands against the world's areas decides its status bits.
TEST_F(SpreadingAreaTest, ACarInAFireOrFrostAreaOfEitherFamilyGetsItsStatusBit) {
  Box(Vec3(0, -1, 0), Vec3(60, 1, 60));
  // These are added to the table that SetUp filled, so "spread" and "victim" stay available.
  ASSERT_EQ(Run("Def.cold = { radius = 3 } Def.plain = { radius = 3 } Def.hot = { radius = 3 }"), "ok");
  Rtti::RegisterClass(&DamagingArea::s_class);
  Rtti::RegisterClass(&BurningArea::s_class);
  Rtti::RegisterClass(&FrostArea::s_class);
  // The three definitions all have the same radius; it is the class each is registered with that
  // makes the area frost, plain or fire.
  AddScriptDefs(L, defs, {"cold"}, &FrostArea::s_class);
  AddScriptDefs(L, defs, {"plain"}, &DamagingArea::s_class);
  AddScriptDefs(L, defs, {"hot"}, &BurningArea::s_class);
  SpreadingArea* spread = Area("spread");
  ASSERT_NE(spread, nullptr);
  GrowAll(spread);
  auto* cold = static_cast<DamagingArea*>(Make("cold", FrostArea::s_class, Vec3(0, 0, 20)));
  auto* plain = static_cast<DamagingArea*>(Make("plain", DamagingArea::s_class, Vec3(20, 0, 0)));
  auto* hot = static_cast<DamagingArea*>(Make("hot", BurningArea::s_class, Vec3(40, 0, 40)));
  ASSERT_TRUE(cold && plain && hot);
  EngineEntity* car = Make("victim", BaseEntity::s_class);
  Vector<EngineEntity*> damaging;
  damaging.PushBack(cold);
  damaging.PushBack(plain);
  damaging.PushBack(hot);
  Vector<EngineEntity*> spreading;
  spreading.PushBack(spread);

  struct Case {
    Vec3 at;
    u32 bits;
    const char* what;
  };
  const Case cases[] = {
      {Vec3(0, 0, 0), 4u, "the first sphere of the spreading fire"},
      {Vec3(5.5f, 0, 0), 4u, "an outer sphere"},
      {Vec3(0, 0, 9), 0u, "between them"},
      {Vec3(0, 0, 22), 8u, "the frost area"},
      {Vec3(0, 0, 23.5f), 0u, "just beyond it"},
      {Vec3(20, 0, 1), 0u, "a plain area gives no status"},
  };
  for (const Case& c : cases) {
    Transform t = Transform::Identity();
    t.position = c.at;
    car->SetTransform(t);
    // Fire gives 4 and frost 8. At x = 5.5 the car is 1.5 m from the outer sphere at x = 4, within
    // its radius of 2. At z = 22 it is 2 m from the frost area's centre, within 3, and at z = 23.5
    // it is 3.5 m away.
    EXPECT_EQ(AreaStatusBitsOf(*car, &damaging, &spreading), c.bits) << c.what;
  }
  EXPECT_EQ(AreaStatusBitsOf(*car, nullptr, nullptr), 0u) << "a world without area lists";

  // Far from the fire area's centre but listed by its authority (a part's body reaches in): burning.
  Transform t = Transform::Identity();
  t.position = Vec3(0, 0, 22);
  car->SetTransform(t);
  // The car is put on the fire area's target list by hand, between the calls that open and close a
  // round of touches. It stands about 44 m from that area's centre, so distance alone would never
  // give the fire bit.
  hot->BeginTouches(0.1f);
  hot->TouchTarget(car, 0);
  hot->EndTouches();
  EXPECT_EQ(AreaStatusBitsOf(*car, &damaging, &spreading), 12u) << "frost by place, fire by the target list";
  // Removed areas give nothing.
  hot->Remove();
  cold->Remove();
  // Both lists still hold the removed areas and the car still stands where the frost was, so the
  // removed state alone must silence them.
  EXPECT_EQ(AreaStatusBitsOf(*car, &damaging, &spreading), 0u);
}
}  // namespace
}  // namespace Game_Projectile_SpreadingArea_test
