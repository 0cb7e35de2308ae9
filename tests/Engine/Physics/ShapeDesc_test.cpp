/*
 * Tests the description that shapes are built from: its validation, its scaling, its filling from
 * a collision record, and how the materials of the built shapes combine on a Bullet object.
 * Validation is checked by result and by logged message, so changing a limit, a message or the
 * order of the checks shows up here. The material test works on live Bullet shapes and follows
 * values from each child shape up to the collision object.
 */
#include "Engine/Physics/ShapeDesc.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsTestLog.h"

namespace Engine_Physics_ShapeDesc_test {
namespace {

// The other fields keep their defaults, which must pass validation by themselves: the unit sphere
// case expects no error.
ShapeDesc Sphere(f32 r) {
  ShapeDesc d;
  d.m_kind = kShapeSphere;
  d.m_radius = r;
  return d;
}

// Static storage keeps the address good for as long as a description holds it. The heightfield
// cases need only a non-null geometry here to get as far as their scale checks.
const CollisionHeightfieldGeometry* FakeHeightfield() {
  static CollisionHeightfieldGeometry g;
  return &g;
}

TEST(ShapeDesc, ValidationReportsTheFirstProblemWithItsMessage) {
  static const Vec3 cloud[4] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  static Material material;
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // Each case starts from a valid unit sphere and applies its edit at once, so the expected
  // message comes from what the edit changed.
  auto make = [](std::function<void(ShapeDesc&)> edit) {
    ShapeDesc d = Sphere(1.0f);
    edit(d);
    return d;
  };
  // Material and geometry are filled in, which leaves the three scales as the only thing that can
  // fail.
  auto heightfield = [&](f32 h, f32 row, f32 column) {
    return make([=](ShapeDesc& d) {
      d.m_kind = kShapeHeightfield;
      d.m_material = &material;
      d.m_heightfield = FakeHeightfield();
      d.m_heightScale = h;
      d.m_rowScale = row;
      d.m_columnScale = column;
    });
  };
  auto cylinderLike = [&](u32 kind, f32 r, f32 h) {
    return make([=](ShapeDesc& d) {
      d.m_kind = kind;
      d.m_radius = r;
      d.m_height = h;
    });
  };
  // The array holds four points and n must not exceed that. Four is also the smallest count
  // accepted, so passing 3 gives the failing case.
  auto pointCloud = [&](u32 n, Vec3 scale) {
    return make([=](ShapeDesc& d) {
      d.m_kind = kShapeConvexCloud;
      d.m_points = cloud;
      d.m_pointCount = n;
      d.m_scale = scale;
    });
  };
  struct Case {
    const char* what;
    ShapeDesc desc;
    const char* message;  // null: valid
  };
  // Limits are probed from both sides: a rotation of length 1.009 passes while 1.0101 and 0.9899
  // fail, a height scale of 0.000005 passes while 0.0000049 fails, and a row scale of 0.001 passes
  // while 0.0009 fails. NaN must be refused as well, which a plain "value <= 0" test would let
  // through because every ordered comparison with NaN is false.
  const Case cases[] = {
      {"unit sphere", Sphere(1.0f), nullptr},
      {"rotation of length 1.009", make([](ShapeDesc& d) { d.m_rotation = Quat(0, 0, 0, 1.009f); }), nullptr},
      // 1.01 itself rounds to 1.00999999 in single precision, just inside the tolerance.
      {"rotation of length 1.0101", make([](ShapeDesc& d) { d.m_rotation = Quat(0, 0, 0, 1.0101f); }),
       "Invalid shape local pose."},
      {"rotation of length 0.9899", make([](ShapeDesc& d) { d.m_rotation = Quat(0, 0.9899f, 0, 0); }),
       "Invalid shape local pose."},
      {"rotation with a NaN", make([=](ShapeDesc& d) { d.m_rotation = Quat(nan, 0, 0, 1); }),
       "Invalid shape local pose."},
      {"position w of 1", make([](ShapeDesc& d) { d.m_position = Vec3(0, 0, 0, 1); }), "Invalid shape local pose."},
      {"mass share 0", make([](ShapeDesc& d) { d.m_massShare = 0; }), "Shape mass distribution must be > 0."},
      {"heightfield without materials", make([](ShapeDesc& d) { d.m_kind = kShapeHeightfield; }),
       "Invalid shape material(s)."},
      {"kind 9", make([](ShapeDesc& d) { d.m_kind = 9; }), "Unknown shape type 9."},
      {"sphere radius 0", Sphere(0), "Sphere shape radius must be > 0."},
      {"sphere radius infinite", Sphere(std::numeric_limits<f32>::infinity()), "Sphere shape radius must be > 0."},
      {"box with a flat side", make([](ShapeDesc& d) { d.m_kind = kShapeBox, d.m_halfExtents = Vec3(1, 0, 1); }),
       "Box shape half extents must be > 0."},
      {"cylinder 0 by 0: the radius only", cylinderLike(kShapeCylinder, 0, 0), "Cylinder radius must be > 0."},
      {"cylinder height 0", cylinderLike(kShapeCylinder, 1, 0), "Cylinder height must be > 0."},
      {"cone radius 0", cylinderLike(kShapeCone, 0, 1), "Cone radius must be > 0."},
      {"cone height NaN", cylinderLike(kShapeCone, 1, nan), "Cone height must be > 0."},
      {"capsule radius 0", cylinderLike(kShapeCapsule, 0, 1), "Capsule radius must be > 0."},
      {"capsule height 0", cylinderLike(kShapeCapsule, 1, 0), "Capsule height must be > 0."},
      {"mesh without geometry", make([](ShapeDesc& d) { d.m_kind = kShapeTriangleMesh; }), "Empty geometry shape."},
      {"hull without geometry", make([](ShapeDesc& d) { d.m_kind = kShapeConvexHull; }), "Empty geometry shape."},
      {"point cloud of 3", pointCloud(3, Vec3(1, 1, 1)), "Invalid convex cloud shape."},
      {"point cloud of 4", pointCloud(4, Vec3(1, 1, 1)), nullptr},
      {"mirrored point cloud", pointCloud(4, Vec3(1, -1, 1)), "Invalid convex cloud scale."},
      {"point cloud scale 1e-7", pointCloud(4, Vec3(1, 1e-7f, 1)), "Invalid convex cloud scale."},
      {"height scale 0.000005", heightfield(0.000005f, 1, 1), nullptr},
      {"height scale 0.0000049", heightfield(0.0000049f, 1, 1), "Invalid heightfield heightScale."},
      {"row scale 0.001", heightfield(0.01f, 0.001f, 1), nullptr},
      {"row scale 0.0009", heightfield(0.01f, 0.0009f, 1), "Invalid heightfield rowScale."},
      {"column scale NaN", heightfield(0.01f, 1, nan), "Invalid heightfield columnScale."},
      {"heightfield without geometry",
       make([&](ShapeDesc& d) { d.m_kind = kShapeHeightfield, d.m_material = &material; }),
       "Empty heightfield geometry."},
  };
  for (const Case& c : cases) {
    // A new log for each case keeps the messages of earlier cases out of its counts.
    test::PhysicsLog log;
    EXPECT_EQ(ShapeDesc::IsValid(c.desc), c.message == nullptr) << c.what;
    if (c.message) {
      EXPECT_EQ(log.ErrorCount(), 1) << c.what << ": one line, the first problem only";
      EXPECT_EQ(log.Errors(c.message), 1) << c.what;
    } else {
      EXPECT_EQ(log.ErrorCount(), 0) << c.what;
    }
  }
}

TEST(ShapeDesc, MirroredHullScaleIsValidButAMirroredCloudIsNot) {
  static CollisionHullGeometry hull;
  ShapeDesc d;
  d.m_kind = kShapeConvexHull;
  d.m_hull = &hull;
  d.m_scale = Vec3(1, -1, 1);
  test::PhysicsLog log;
  EXPECT_TRUE(ShapeDesc::IsValid(d));
  // The sign is free for a hull but the magnitude is not: 1e7 is refused, while -1 passed above.
  d.m_scale = Vec3(1, 1e7f, 1);
  EXPECT_FALSE(ShapeDesc::IsValid(d));
  EXPECT_EQ(log.Errors("Invalid geometry scale."), 1);
}

TEST(ShapeDesc, ScaleTakesMagnitudesForSizesAndSignsForGeometry) {
  ShapeDesc capsule;
  capsule.m_kind = kShapeCapsule;
  capsule.m_radius = 0.5f;
  capsule.m_height = 2.0f;
  capsule.m_position = Vec3(1, 1, 1);
  // Sizes use magnitudes: the radius goes from 0.5 to 1 by the 2 of x, and the height from 2 to 6
  // by y. The position is multiplied with its signs, so x becomes -2.
  ShapeDesc::Scale(&capsule, Vec3(-2, 3, 1));
  EXPECT_EQ(capsule.m_radius, 1.0f);
  EXPECT_EQ(capsule.m_height, 6.0f);
  EXPECT_EQ(capsule.m_position, Vec3(-2, 3, 1));

  ShapeDesc box;
  box.m_kind = kShapeBox;
  box.m_halfExtents = Vec3(1, 2, 3);
  // Half extents must stay positive, so (1, 2, 3) is multiplied by (1, 2, 0.5) and gives (1, 4,
  // 1.5).
  ShapeDesc::Scale(&box, Vec3(-1, 2, -0.5f));
  EXPECT_EQ(box.m_halfExtents, Vec3(1, 4, 1.5f));

  ShapeDesc hull;
  hull.m_kind = kShapeConvexHull;
  // Geometry keeps the sign, because a negative factor mirrors the points and validation accepts
  // that for hulls.
  ShapeDesc::Scale(&hull, Vec3(-1, 2, 1));
  EXPECT_EQ(hull.m_scale, Vec3(-1, 2, 1));

  ShapeDesc hf;
  hf.m_kind = kShapeHeightfield;
  hf.m_heightScale = 0.1f, hf.m_rowScale = 2.0f, hf.m_columnScale = 3.0f;
  // A heightfield keeps its own height and row scales, whatever factor is passed.
  ShapeDesc::Scale(&hf, Vec3(5, 5, 5));
  EXPECT_EQ(hf.m_rowScale, 2.0f);
  EXPECT_EQ(hf.m_heightScale, 0.1f);
}

TEST(ShapeDesc, FromRecordTakesTheDefaultMaterialExceptForHeightfields) {
  CollisionShapeRecord r{};
  r.m_type = kCollisionCapsule;
  r.m_rotation = Quat::Identity();
  r.m_position = Vec3(1, 2, 3);
  // For a capsule the first float is the radius and the second the height.
  r.m_params.m_floats[0] = 0.3f;
  r.m_params.m_floats[1] = 1.5f;
  ShapeDesc d;
  ShapeDesc::FromRecord(&d, r, nullptr, nullptr, 0);
  EXPECT_EQ(d.m_kind, kShapeCapsule);
  EXPECT_EQ(d.m_radius, 0.3f);
  EXPECT_EQ(d.m_height, 1.5f);
  EXPECT_EQ(d.m_massShare, 1.0f);
  EXPECT_EQ(d.m_material, Physics::DefaultMaterial());
  EXPECT_EQ(d.m_position, Vec3(1, 2, 3));

  r.m_type = kCollisionHeightfield;
  r.m_params = {};
  r.m_params.m_heightfield.m_heightScale = 0.01f;
  r.m_params.m_heightfield.m_rowScale = 2.0f;
  r.m_params.m_heightfield.m_columnScale = 4.0f;
  // The same description is filled again on purpose. It still holds the default material from the
  // capsule, so the null expected below shows that the call clears it.
  ShapeDesc::FromRecord(&d, r, nullptr, nullptr, 0);
  EXPECT_EQ(d.m_kind, kShapeHeightfield);
  EXPECT_EQ(d.m_material, nullptr) << "a heightfield keeps no single material";
  EXPECT_EQ(d.m_columnScale, 4.0f);

  r.m_type = kCollisionConvexHull;
  r.m_params = {};
  r.m_params.m_hull.m_slot0 = 7;
  r.m_params.m_hull.m_slot1 = 9;
  ShapeDesc::FromRecord(&d, r, nullptr, nullptr, 0);
  EXPECT_EQ(d.m_kind, kShapeConvexHull);
  EXPECT_EQ(d.m_slots[0], 7u);
  EXPECT_EQ(d.m_slots[1], 9u);
  EXPECT_EQ(d.m_scale, Vec3(1, 1, 1));
}

TEST(ShapeDesc, CombinedMaterialTakesTheLargestOfEachValue) {
  Material a, b;
  // Neither material wins as a whole: friction 0.7 comes from b, while rolling friction 0.1 and
  // restitution 0.3 come from a.
  a.friction = 0.2f, a.rollingFriction = 0.1f, a.restitution = 0.3f;
  b.friction = 0.7f, b.rollingFriction = 0.05f, b.restitution = 0.1f;
  btSphereShape s1(1), s2(1);
  Physics::SetShapeMaterial(&s1, &a);
  Physics::SetShapeMaterial(&s2, &b);
  btCompoundShape compound;
  // Bullet's compound does not own its children, so shapes on the stack can be added here.
  compound.addChildShape(btTransform::getIdentity(), &s1);
  compound.addChildShape(btTransform::getIdentity(), &s2);
  btCollisionObject object;
  object.setCollisionShape(&compound);
  const int revision = object.getUpdateRevisionInternal();
  Physics::UpdateCombinedMaterial(&object);
  EXPECT_FLOAT_EQ(object.getFriction(), 0.7f);
  EXPECT_FLOAT_EQ(object.getRollingFriction(), 0.1f);
  EXPECT_FLOAT_EQ(object.getRestitution(), 0.3f);
  // Bullet raises the revision once in each of the setters for friction, rolling friction and
  // restitution, so one update adds exactly 3.
  EXPECT_EQ(object.getUpdateRevisionInternal(), revision + 3);

  btCompoundShape empty;
  btCollisionObject bare;
  // With no child to take values from, the result is 0 and must overwrite this 0.9.
  bare.setFriction(0.9f);
  bare.setCollisionShape(&empty);
  Physics::UpdateCombinedMaterial(&bare);
  EXPECT_EQ(bare.getFriction(), 0.0f);
  EXPECT_EQ(bare.getRestitution(), 0.0f);
  EXPECT_EQ(bare.getRollingFriction(), 0.0f);

  // Setting one material reaches every child and the object.
  Physics::SetObjectMaterial(&object, &a);
  // Friction falls from 0.7 to 0.2 because no child carries b any longer. The revision is 6 above
  // the start: the object's three values were set just once more.
  EXPECT_EQ(Physics::ShapeMaterial(&s2), &a);
  EXPECT_FLOAT_EQ(object.getFriction(), 0.2f);
  EXPECT_FLOAT_EQ(object.getRestitution(), 0.3f);
  EXPECT_EQ(object.getUpdateRevisionInternal(), revision + 6);
}

}  // namespace
}  // namespace Engine_Physics_ShapeDesc_test
