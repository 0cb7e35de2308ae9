/*
 * Exercises ground links from the search for a landing point through corner checks to what the
 * mesh builders and the debug view receive. Fake ground and mesh objects answer from switches that
 * a test flips between calls to Think, and they record the queries, so a test sees both the result
 * and whether the link asked again. Think is called by hand here. It has to run before the
 * connections or the drawing are compared, because it is the step that replaces the far end with
 * the ground below it and marks the corners as verified.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

namespace Game_WorldEntities_NavigationHelper_test {
namespace {

// The tolerance of 1e-4 absorbs the rounding that a quarter turn given as 1.5707964 leaves in the
// coordinates.
void ExpectNear(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Ground at a fixed height where `hits` is set; remembers every ray.
struct FakeGround final : NavLinkGround {
  struct Ray {
    Vec3 from, to;
    u32 collisionMask, layerMask;
  };
  std::vector<Ray> rays;
  bool hits = false;
  f32 height = -2.0f;
  // A hit lies straight below the ray's start at `height`, without a check that the ray reaches
  // that far. A miss leaves `hit` untouched, so the caller must go by the return value.
  bool TraceGround(const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask, Vec3& hit) override {
    rays.push_back({from, to, collisionMask, layerMask});
    if (!hits) return false;
    hit = Vec3(from.x, height, from.z);
    return true;
  }
};

// A ground mesh whose nearest-point answers are switched by the test; counts the corner queries.
struct FakeMesh final : NavMesh {
  bool onMesh = false;
  int nearestCalls = 0;
  bool FindOffMeshConnection(const Vec4&, const Vec4&, f32, Vec4&, Vec4&) override { return false; }
  // The query point is echoed into `found` even when the answer is false, so the switch alone
  // decides whether a corner lies on the mesh.
  bool FindNearestPoint(const Vec4& point, const Vec3&, Vec4& found) override {
    ++nearestCalls;
    found = point;
    return onMesh;
  }
};

// Keeps arrows and lines in the order drawn, but only the last box. The box corners are stored
// after the world transform, so tests compare them in world space.
struct Drawing final : DebugDrawView {
  struct Line {
    Vec3 from, to;
    u32 argb;
  };
  std::vector<Line> arrows;
  std::vector<Line> lines;
  std::vector<Vec3> boxCorners;
  u32 boxColour = 0;
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
  void AddArrow(const Vec3& from, const Vec3& to, u32 argb) override { arrows.push_back({from, to, argb}); }
  void AddOrientedBox(const Matrix4& world, const Vec3& localMin, const Vec3& localMax, u32 argb) override {
    boxColour = argb;
    boxCorners = {world.TransformPoint(localMin), world.TransformPoint(localMax)};
  }
};

// Both fakes are members of the fixture and are handed out as plain pointers through static
// setters, so those pointers must be cleared before the fixture goes.
class NavigationHelperTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    NavMeshFloodSourceComponentType::Register();
    EntityWorldFixture::SetUp();
    Rtti::RegisterClass(&NavigationHelper::s_class);
    Rtti::RegisterClass(&AirNavigationHelper::s_class);
    NavigationHelper::SetGround(&ground);
    SetGroundNavMesh(&mesh);
  }
  // Runs even when an ASSERT has ended the test early, so neither a fake nor the editing mode set
  // by one test reaches the next.
  void TearDown() override {
    NavigationHelper::SetGround(nullptr);
    SetGroundNavMesh(nullptr);
    EngineFlags::SetEditorMode(false);
    EntityWorldFixture::TearDown();
  }
  // Yaw is in radians about +y; at zero the link points along world -z.
  NavigationHelper* MakeLink(const Vec3& position, const Vec3& scale, f32 yaw = 0.0f) {
    Transform t = Transform::Identity();
    t.position = position;
    t.scale = scale;
    t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), yaw);
    return static_cast<NavigationHelper*>(Make("link", NavigationHelper::s_class, t));
  }
  FakeGround ground;
  FakeMesh mesh;
};

TEST_F(NavigationHelperTest, TheLandingPointIsTheGroundBelowTheFarEndOrTheFarEndUntilGroundIsFound) {
  NavigationHelper* link = MakeLink(Vec3(5, 1, 0), Vec3(1, 1, 1));
  ASSERT_NE(link, nullptr);
  EXPECT_FALSE(link->IsThinkEnabled()) << "outside the level-editing mode links never think";
  ExpectNear(link->StartPoint(), Vec3(5, 1, 0), "start");
  ExpectNear(link->FarPoint(), Vec3(5, 1, -20), "far end 20 along local -z");
  EXPECT_FLOAT_EQ(link->HalfWidth(), 4.0f);

  link->Think();
  ASSERT_EQ(ground.rays.size(), 1u);
  // Both ends are measured from the far end's height of 1: 1 + 15 = 16 and 1 - 50 = -49.
  ExpectNear(ground.rays[0].from, Vec3(5, 16, -20), "15 above the far end");
  ExpectNear(ground.rays[0].to, Vec3(5, -49, -20), "50 below it");
  EXPECT_EQ(ground.rays[0].collisionMask, 6u);
  EXPECT_EQ(ground.rays[0].layerMask, 3u);
  EXPECT_FALSE(link->m_isPoint2Valid);
  // The point is filled in even while the flag is false, so the flag, not the point, tells whether
  // ground was found.
  ExpectNear(link->m_point2.Xyz(), Vec3(5, 1, -20), "no ground: the far end itself");
  link->Think();
  EXPECT_EQ(ground.rays.size(), 2u) << "cast again every frame";

  ground.hits = true;
  link->Think();
  EXPECT_TRUE(link->m_isPoint2Valid);
  ExpectNear(link->m_point2.Xyz(), Vec3(5, -2, -20), "the hit");
  link->Think();
  EXPECT_EQ(ground.rays.size(), 3u) << "a found landing point is kept";

  // A transform change looks again; the far end follows the turn and the scale.
  Transform t = link->GetTransform();
  // The quarter turn takes local -z to -x. The z scale of 0.5 shortens the reach from 20 to 10,
  // giving 5 - 10 = -5, and the x scale of 2 widens the half width from 4 to 8.
  t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  t.scale = Vec3(2, 1, 0.5f);
  ASSERT_TRUE(link->SetTransform(t));
  EXPECT_FALSE(link->m_isPoint2Valid);
  ExpectNear(link->FarPoint(), Vec3(-5, 1, 0), "10 along the turned -z");
  EXPECT_FLOAT_EQ(link->HalfWidth(), 8.0f);
  link->Think();
  EXPECT_EQ(ground.rays.size(), 4u);
  ExpectNear(link->m_point2.Xyz(), Vec3(-5, -2, 0), "the ground under the new far end");
}

TEST_F(NavigationHelperTest, CornersAreCheckedUntilTheyLieOnTheMeshAndANarrowLinkNeedsNoCornerTest) {
  // Switched on before the links are made; the link made with the mode off in the landing point
  // test does not think.
  EngineFlags::SetEditorMode(true);
  NavigationHelper* wide = MakeLink(Vec3(0, 0, 0), Vec3(1, 1, 1));
  // An x scale of 0.25 brings the half width of 4 down to 1, the width at which the corner test is
  // skipped.
  NavigationHelper* narrow = MakeLink(Vec3(30, 0, 0), Vec3(0.25f, 1, 1));
  EXPECT_TRUE(wide->IsThinkEnabled());
  EXPECT_FLOAT_EQ(narrow->HalfWidth(), 1.0f);

  narrow->Think();
  EXPECT_TRUE(narrow->CornersVerified());
  EXPECT_EQ(mesh.nearestCalls, 0) << "a half width of 1 asks the mesh nothing";

  wide->Think();
  EXPECT_FALSE(wide->CornersVerified());
  // The fake refuses the first corner, so a count of 2 also shows that the second is asked after a
  // failure.
  EXPECT_EQ(mesh.nearestCalls, 2) << "both corners";
  wide->Think();
  EXPECT_EQ(mesh.nearestCalls, 4) << "checked again next frame";
  mesh.onMesh = true;
  wide->Think();
  EXPECT_TRUE(wide->CornersVerified());
  wide->Think();
  EXPECT_EQ(mesh.nearestCalls, 6) << "verified corners are not checked again";

  // A handled property resets both; an unknown name changes nothing.
  ground.hits = true;
  // Finds ground so that both flags are set before the property calls; otherwise the resets below
  // would prove nothing.
  wide->Think();
  ASSERT_TRUE(wide->m_isPoint2Valid);
  EXPECT_FALSE(wide->SetAttribute(StringView("no_such_property"), StringView("1")));
  EXPECT_TRUE(wide->m_isPoint2Valid && wide->CornersVerified());
  EXPECT_TRUE(wide->SetAttribute(StringView("second_point"), StringView("1 2 3 0")));
  EXPECT_FALSE(wide->m_isPoint2Valid);
  EXPECT_FALSE(wide->CornersVerified());

  // Without a ground mesh nothing is verified.
  SetGroundNavMesh(nullptr);
  // The fake would still answer true, so it is the absent mesh alone that keeps the corners
  // unverified.
  wide->Think();
  EXPECT_FALSE(wide->CornersVerified());
}

TEST_F(NavigationHelperTest, TheBuildersGetTwoConnectionsPerGroundLinkOneAirLinkEachAndTheFloodSeeds) {
  ground.hits = true;
  NavigationHelper* link = MakeLink(Vec3(0, 3, 0), Vec3(1, 1, 1));
  // Settles the landing point at (0, -2, -20) first; without it the connections would not end on
  // the ground.
  link->Think();
  Transform at = Transform::Identity();
  at.position = Vec3(7, 8, 9);
  Make("air", AirNavigationHelper::s_class, at);

  Vector<NavOffMeshConnection> ground_;
  NavMeshBuildInputs::GroundConnections(ground_);
  ASSERT_EQ(ground_.Size(), 2u);
  ExpectNear(ground_[0].start, Vec3(0, 3, 0), "out: start");
  ExpectNear(ground_[0].end, Vec3(0, -2, -20), "out: landing point");
  // The way out is as wide as the link's half width, while the way back has radius 1 and is told
  // apart by flag 1.
  EXPECT_FLOAT_EQ(ground_[0].radius, 4.0f);
  EXPECT_EQ(ground_[0].area, 0u);
  EXPECT_EQ(ground_[0].flags, 0u);
  ExpectNear(ground_[1].start, Vec3(0, -2, -20), "back: landing point");
  ExpectNear(ground_[1].end, Vec3(0, 3, 0), "back: start");
  EXPECT_FLOAT_EQ(ground_[1].radius, 1.0f);
  EXPECT_EQ(ground_[1].area, 0u);
  EXPECT_EQ(ground_[1].flags, 1u);
  Vector<NavOffMeshConnection> air;
  NavMeshBuildInputs::AirConnections(air);
  ASSERT_EQ(air.Size(), 1u);
  ExpectNear(air[0].start, Vec3(7, 8, 9), "air start");

  Aabb area;
  EXPECT_FALSE(NavMeshBuildInputs::GroundBuildArea(area)) << "no bound: the builder takes the landscape";

  // Seeds: the generator, and the flood sources in the level-editing mode only.
  Transform g = Transform::Identity();
  g.position = Vec3(1, 2, 3);
  // Made after the connections were counted, since it has the same class as the link. The plain
  // link gives no seed, so the name is what marks this one.
  Make("NavMesh_Generator", NavigationHelper::s_class, g);
  Transform s = Transform::Identity();
  s.position = Vec3(-4, 0, 6);
  EngineEntity* source = Make("source", AirNavigationHelper::s_class, s);
  ASSERT_NE(NavMeshFloodSourceComponentType::GetOrAdd(source), nullptr);
  Vector<Vec3> seeds;
  NavMeshBuildInputs::FloodSeeds(world, seeds);
  ASSERT_EQ(seeds.Size(), 1u);
  ExpectNear(seeds[0], Vec3(1, 2, 3), "the generator");
  EngineFlags::SetEditorMode(true);
  seeds.Clear();
  NavMeshBuildInputs::FloodSeeds(world, seeds);
  ASSERT_EQ(seeds.Size(), 2u);
  ExpectNear(seeds[1], Vec3(-4, 0, 6), "the flood source");
  NavMeshFloodSourceComponentType::Remove(source);
  seeds.Clear();
  // The second removal finds no component left and must do no harm; the generator is then the one
  // seed remaining, even in the editing mode.
  NavMeshFloodSourceComponentType::Remove(source);
  NavMeshBuildInputs::FloodSeeds(world, seeds);
  EXPECT_EQ(seeds.Size(), 1u);
}

TEST_F(NavigationHelperTest, DrawingShowsThreeArcsAndTheStartBoxInAColourThatCyclesUntilVerified) {
  ground.hits = true;
  ground.height = 0.0f;
  NavigationHelper* link = MakeLink(Vec3(0, 0, 0), Vec3(1, 1, 1));
  link->Think();  // landing point (0, 0, -20); corners not on the mesh
  Drawing d;
  // Half-way through the half-second cycle: t = 0.5.
  link->Draw(d, 10.25);
  // Three arcs, each of two arrows: one up to the apex and one down to the landing point.
  ASSERT_EQ(d.arrows.size(), 6u);
  // At t = 0 the colour is alpha 170 with 0, 255, 255. By t = 0.5 alpha has risen to 212 and red
  // to 127, while green and blue have fallen to 127.
  const u32 cycling = 212u << 24 | 127u << 16 | 127u << 8 | 127u;
  for (const auto& a : d.arrows) EXPECT_EQ(a.argb, cycling);
  // The centre arc peaks above the midpoint by 20² × 0.00253125 + 3.
  ExpectNear(d.arrows[0].from, Vec3(0, 0, 0), "centre from");
  // For a leg of 20 this is 1.0125 + 3 = 4.0125 above the midpoint at z = -10.
  ExpectNear(d.arrows[0].to, Vec3(0, 20 * 20 * 0.00253125f + 3, -10), "centre apex");
  ExpectNear(d.arrows[1].to, Vec3(0, 0, -20), "centre to");
  // The side arcs are offset by the half width across the link.
  EXPECT_NEAR(std::fabs(d.arrows[2].from.x), 4.0f, 1e-4f);
  // Checks that the side arcs lie on opposite sides without fixing which is drawn first.
  EXPECT_NEAR(d.arrows[2].from.x, -d.arrows[4].from.x, 1e-4f);
  // The box follows the cycling colour but keeps its own alpha of 0x7f.
  EXPECT_EQ(d.boxColour, (cycling & 0x00ffffffu) | 0x7f000000u);
  ASSERT_EQ(d.boxCorners.size(), 2u);
  EXPECT_NEAR(std::fabs(d.boxCorners[0].x), 4.0f, 1e-4f);
  EXPECT_NEAR(d.boxCorners[0].y, -0.5f, 1e-4f);
  EXPECT_NEAR(std::fabs(d.boxCorners[0].z), 0.5f, 1e-4f);

  Drawing start;
  link->Draw(start, 10.0);  // t = 0
  EXPECT_EQ(start.arrows[0].argb, 170u << 24 | 0u << 16 | 255u << 8 | 255u);

  mesh.onMesh = true;
  link->Think();
  Drawing done;
  link->Draw(done, 10.25);
  // Drawn at the same time as the first picture, so the changed colour comes from the verified
  // corners and not from the clock.
  EXPECT_EQ(done.arrows[0].argb, NavigationHelper::kVerifiedColour);
  EXPECT_EQ(done.boxColour, 0x7f00ffffu);
}
}  // namespace
}  // namespace Game_WorldEntities_NavigationHelper_test
