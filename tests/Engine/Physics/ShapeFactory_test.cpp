/*
 * Builds Bullet shapes from descriptions and checks type, size, margin, material, sharing and
 * release. Primitives are tested singly, in lists and across threads; meshes and hulls come from a
 * small collision model built in memory, whose reference count shows which shapes still use it.
 * The later tests put a scaled mesh through Bullet's contact code and through two ray tests, to
 * show where the scale takes effect. Shapes go back through Physics::ReleaseShape, and a model has
 * to outlive the shapes made from it.
 */
#include "Engine/Physics/ShapeFactory.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/BlockHullShape.h"
#include "Engine/Physics/BulletTestMath.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsTestLog.h"
#include "Engine/Physics/ScaledMeshShape.h"
#include "Engine/Physics/ShapeDesc.h"

namespace Engine_Physics_ShapeFactory_test {
namespace {

using test::Xyz;

using test::ChunkShape;
using test::CollisionChunkWriter;

// Shapes must return through ReleaseShape instead of a plain delete, because primitives are taken
// from the pool of the thread that built them.
struct ShapeDeleter {
  void operator()(btCollisionShape* s) const { Physics::ReleaseShape(s); }
};
using ShapePtr = std::unique_ptr<btCollisionShape, ShapeDeleter>;

using test::ModelPtr;

// Fills every size field so that one helper serves all primitive kinds; the kind decides which
// fields count. Leaving out b gives height 0, which only suits kinds without a height, such as the
// sphere and the box.
ShapeDesc Desc(u32 kind, f32 a, f32 b = 0) {
  ShapeDesc d;
  d.m_kind = kind;
  d.m_radius = a;
  d.m_height = b;
  d.m_halfExtents = Vec3(a, a, a);
  d.m_material = Physics::DefaultMaterial();
  return d;
}

TEST(ShapeFactory, PrimitivesCarryTheirSizesAndMaterial) {
  Material steel;
  ShapeDesc cylinder = Desc(kShapeCylinder, 0.5f, 3.0f);
  cylinder.m_material = &steel;
  ShapePtr c(Physics::CreateShape(cylinder));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->getShapeType(), CYLINDER_SHAPE_PROXYTYPE);
  // Bullet stores a cylinder as half extents, so height 3 becomes 1.5 on y and radius 0.5 appears
  // on x and z.
  const btVector3 half = static_cast<btCylinderShape*>(c.get())->getHalfExtentsWithMargin();
  EXPECT_FLOAT_EQ(half.x(), 0.5f);
  EXPECT_FLOAT_EQ(half.y(), 1.5f);
  EXPECT_FLOAT_EQ(half.z(), 0.5f);
  EXPECT_EQ(static_cast<btCylinderShape*>(c.get())->getUpAxis(), 1);
  EXPECT_EQ(Physics::ShapeMaterial(c.get()), &steel);

  struct Case {
    u32 kind;
    int bulletType;
  };
  const Case cases[] = {{kShapeSphere, SPHERE_SHAPE_PROXYTYPE},
                        {kShapeBox, BOX_SHAPE_PROXYTYPE},
                        {kShapeCone, CONE_SHAPE_PROXYTYPE},
                        {kShapeCapsule, CAPSULE_SHAPE_PROXYTYPE}};
  for (const Case& k : cases) {
    ShapePtr s(Physics::CreateShape(Desc(k.kind, 1.0f, 2.0f)));
    ASSERT_TRUE(s) << k.kind;
    EXPECT_EQ(s->getShapeType(), k.bulletType);
    EXPECT_EQ(Physics::ShapeMaterial(s.get()), Physics::DefaultMaterial());
  }
  ShapePtr box(Physics::CreateShape(Desc(kShapeBox, 1.0f)));
  // 0.04 is Bullet's default margin, which the box is expected to keep.
  EXPECT_FLOAT_EQ(box->getMargin(), 0.04f);

  test::PhysicsLog log;
  // An invalid description gives a null shape and a logged message, so callers have to test the
  // result.
  EXPECT_FALSE(Physics::CreateShape(Desc(kShapeSphere, -1.0f)));
  EXPECT_EQ(log.Errors("Sphere shape radius must be > 0."), 1);
}

// Primitives come from each building thread's own pool and go back from another thread.
TEST(ShapeFactory, ThreadsBuildPrimitivesThatAnyThreadReleases) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  const u32 kinds[] = {kShapeSphere, kShapeBox, kShapeCylinder, kShapeCone, kShapeCapsule};
  std::vector<btCollisionShape*> built[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. Each thread appends only to its
    // own built[t], so the vectors need no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        built[t].push_back(Physics::CreateShape(Desc(kinds[i % 5], 0.25f + 0.01f * static_cast<f32>(t), 1.0f)));
    });
  }
  // The vectors may be read only after all the builders have finished.
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      btCollisionShape* s = built[t][static_cast<size_t>(i)];
      ASSERT_NE(s, nullptr);
      // Bullet's SIMD vectors need 16-byte alignment, so pooled memory has to provide it too.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 16, 0u);
      // The same as one built here from the same description.
      ShapePtr same(Physics::CreateShape(Desc(kinds[i % 5], 0.25f + 0.01f * static_cast<f32>(t), 1.0f)));
      btVector3 mn, mx, sameMin, sameMax;
      s->getAabb(btTransform::getIdentity(), mn, mx);
      same->getAabb(btTransform::getIdentity(), sameMin, sameMax);
      EXPECT_EQ(s->getShapeType(), same->getShapeType());
      // The bounds can be compared exactly, since both shapes come from the same description
      // through the same arithmetic. The size depends on the thread (0.25 for t = 0, 0.28 for t =
      // 3), so a shape overwritten by another thread's would show.
      EXPECT_EQ(mx, sameMax) << kinds[i % 5];
      EXPECT_EQ(mn, sameMin) << kinds[i % 5];
      EXPECT_EQ(Physics::ShapeMaterial(s), Physics::DefaultMaterial());
    }
  }
  // Half released here, half on a thread that built none of them.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach / 2; ++i) Physics::ReleaseShape(built[t][static_cast<size_t>(i)]);
  // This thread has built nothing, so each release here hands back memory that belongs to a
  // different thread.
  std::thread other([&] {
    for (int t = 0; t < kThreads; ++t)
      for (int i = kEach / 2; i < kEach; ++i) Physics::ReleaseShape(built[t][static_cast<size_t>(i)]);
  });
  other.join();
}

TEST(ShapeFactory, ListsGiveOneShapeOrACompoundOfTheValidOnes) {
  // An empty list gives a compound without children, not null.
  ShapePtr empty(Physics::CreateShapeFromList(nullptr, 0));
  ASSERT_TRUE(empty && empty->isCompound());
  EXPECT_EQ(static_cast<btCompoundShape*>(empty.get())->getNumChildShapes(), 0);

  ShapeDesc one = Desc(kShapeSphere, 1.0f);
  // A lone sphere has no place for a local pose, so this offset is not part of the returned shape.
  one.m_position = Vec3(5, 0, 0);
  ShapePtr single(Physics::CreateShapeFromList(&one, 1));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->getShapeType(), SPHERE_SHAPE_PROXYTYPE) << "one description gives the shape itself";

  // The middle sphere has radius 0 and is left out with one logged error. The children therefore
  // close up: child 1 is three[2], the rotated box.
  ShapeDesc three[3] = {Desc(kShapeSphere, 1.0f), Desc(kShapeSphere, 0.0f), Desc(kShapeBox, 0.5f)};
  three[0].m_position = Vec3(1, 0, 0);
  three[2].m_position = Vec3(0, 0, 3);
  three[2].m_rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.0f);
  test::PhysicsLog log;
  ShapePtr compound(Physics::CreateShapeFromList(three, 3));
  EXPECT_EQ(log.ErrorCount(), 1);
  ASSERT_TRUE(compound && compound->isCompound());
  auto* c = static_cast<btCompoundShape*>(compound.get());
  ASSERT_EQ(c->getNumChildShapes(), 2);
  EXPECT_EQ(Xyz(c->getChildTransform(0).getOrigin()), Xyz(btVector3(1, 0, 0)));
  EXPECT_EQ(Xyz(c->getChildTransform(1).getOrigin()), Xyz(btVector3(0, 0, 3)));
  EXPECT_NEAR(c->getChildTransform(1).getRotation().getAngle(), 1.0f, 1e-5f);
  EXPECT_EQ(c->getChildShape(1)->getShapeType(), BOX_SHAPE_PROXYTYPE);
}

TEST(ShapeFactory, ReleasingACompoundOfCompoundsReleasesEveryLeaf) {
  // The sanitizer build reports a leaf that is not freed, or one freed twice.
  ShapeDesc two[2] = {Desc(kShapeSphere, 1.0f), Desc(kShapeBox, 1.0f)};
  // Three inner compounds with two leaves each and one loose sphere make seven leaves at two
  // depths, all to be released by the single call on the outer shape.
  auto* outer = new btCompoundShape(true);
  for (int i = 0; i < 3; ++i) {
    outer->addChildShape(btTransform::getIdentity(), Physics::CreateShapeFromList(two, 2));
  }
  outer->addChildShape(btTransform::getIdentity(), Physics::CreateShape(two[0]));
  Physics::ReleaseShape(outer);
  // Null is accepted and does nothing.
  Physics::ReleaseShape(nullptr);
}

// A mesh block with the triangle (0,0,0), (1,0,0), (0,0,1) and a hull block of a unit cube.
struct GeometryModel {
  ModelPtr m_model;
  // The order of the AddShape calls fixes the record numbers the tests use: 0 is the mesh, 1 the
  // hull.
  GeometryModel() {
    CollisionChunkWriter w;
    ChunkShape mesh;
    mesh.m_type = kCollisionTriangleMesh;
    mesh.m_block = w.AddMesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}, {0, 1, 2}, true);
    w.AddShape(mesh);
    ChunkShape hull;
    hull.m_type = kCollisionConvexHull;
    std::vector<Vec3> cube;
    // The low three bits of i choose the signs of x, y and z, so i = 5 gives (1, -1, 1) and the
    // loop visits all eight corners.
    for (int i = 0; i < 8; ++i) cube.push_back(Vec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
    hull.m_block = w.AddHull(cube, {0, 1, 2});
    w.AddShape(hull);
    const std::vector<u8> chunk = w.Build(21);
    m_model = test::LoadModel(chunk, "geo");
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
    // stops here.
    CORE_CHECK(m_model);
  }
  // The scale is set after FromRecord, which would otherwise reset it. Shapes built from the
  // result point into the model, so this object must be declared before them and so destroyed
  // after them.
  ShapeDesc Desc(u32 record, Vec3 scale) const {
    ShapeDesc d;
    ShapeDesc::FromRecord(&d, m_model->Shape(record), nullptr, nullptr, 0);
    d.m_scale = scale;
    return d;
  }
};

// Copies the three vertices, because the array Bullet passes is only good during the call.
struct Collect : btTriangleCallback {
  std::vector<std::array<btVector3, 3>> m_triangles;
  void processTriangle(btVector3* t, int, int) override { m_triangles.push_back({t[0], t[1], t[2]}); }
};

TEST(ShapeFactory, ScaledMeshesShareTheBlockTreeAndScaleThemselves) {
  GeometryModel g;
  ShapePtr plain(Physics::CreateShape(g.Desc(0, Vec3(1, 1, 1))));
  ShapePtr doubled(Physics::CreateShape(g.Desc(0, Vec3(2, 2, 2))));
  ASSERT_TRUE(plain && doubled);
  auto* a = static_cast<ScaledMeshShape*>(plain.get());
  auto* b = static_cast<ScaledMeshShape*>(doubled.get());
  EXPECT_EQ(a->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
  // The scale belongs to each shape and not to the shared tree or mesh interface; otherwise making
  // the doubled shape would also change the plain one.
  EXPECT_EQ(a->getOptimizedBvh(), b->getOptimizedBvh()) << "one tree for the block";
  EXPECT_FALSE(a->getOwnsBvh());
  // Each live shape holds one reference to the model, which keeps the shared block in use.
  EXPECT_EQ(g.m_model->References(), 2u);
  btVector3 lo1, hi1, lo2, hi2;
  a->getAabb(btTransform::getIdentity(), lo1, hi1);
  b->getAabb(btTransform::getIdentity(), lo2, hi2);
  const btScalar m = a->getMargin();
  // The margin is added to the bounds after scaling and does not grow with them, so it is taken
  // off first: that leaves 1 for the plain shape and 2 for the doubled one.
  EXPECT_NEAR(hi2.x() - m, 2 * (hi1.x() - m), 1e-5f) << "twice the bounds";
  EXPECT_NEAR(hi1.x() - m, 1.0f, 1e-5f) << "the first shape is unaffected";
  EXPECT_EQ(Xyz(a->getLocalScaling()), Xyz(btVector3(1, 1, 1)));
  EXPECT_EQ(Xyz(a->getMeshInterface()->getScaling()), Xyz(btVector3(1, 1, 1))) << "the shared interface stays unscaled";

  struct Case {
    Vec3 scale;
    btVector3 lo, hi;
    bool found;
  };
  // The query boxes are in scaled space. At scale 2 the triangle spans x from 0 to 2, so 1.5 to
  // 1.9 meets it, while at scale 1 it ends at x = 1. The mirrored case spans -1 to 0; dividing its
  // box by -1 swaps the lower and upper x, so the walk has to put them back in order.
  const Case cases[] = {
      {Vec3(2, 1, 1), btVector3(1.5f, -0.1f, 0.0f), btVector3(1.9f, 0.1f, 0.05f), true},
      {Vec3(1, 1, 1), btVector3(1.5f, -0.1f, 0.0f), btVector3(1.9f, 0.1f, 0.05f), false},
      {Vec3(-1, 1, 1), btVector3(-0.9f, -0.1f, 0.0f), btVector3(-0.5f, 0.1f, 0.05f), true},
  };
  for (const Case& c : cases) {
    ShapePtr s(Physics::CreateShape(g.Desc(0, c.scale)));
    Collect got;
    static_cast<ScaledMeshShape*>(s.get())->processAllTriangles(&got, c.lo, c.hi);
    EXPECT_EQ(!got.m_triangles.empty(), c.found) << c.scale.x;
    if (c.found && c.scale.x == 2) {
      EXPECT_EQ(Xyz(got.m_triangles[0][0]), Xyz(btVector3(0, 0, 0)));
      EXPECT_EQ(Xyz(got.m_triangles[0][1]), Xyz(btVector3(2, 0, 0)));
      EXPECT_EQ(Xyz(got.m_triangles[0][2]), Xyz(btVector3(0, 0, 1)));
    }
  }
  // A ray through the scaled triangle at x = 1.5 (outside the unscaled one).
  struct RayCollect : btTriangleCallback {
    int m_n = 0;
    void processTriangle(btVector3*, int, int) override { ++m_n; }
  } ray;
  ShapePtr wide(Physics::CreateShape(g.Desc(0, Vec3(2, 1, 1))));
  // At x = 1.5 and z = 0.1 the ray meets the block's triangle at x = 0.75, and 0.75 + 0.1 is below
  // 1, so it passes inside the slanted edge.
  static_cast<ScaledMeshShape*>(wide.get())->performRaycast(&ray, btVector3(1.5f, 1, 0.1f), btVector3(1.5f, -1, 0.1f));
  EXPECT_EQ(ray.m_n, 1);
}

TEST(ShapeFactory, HullsViewTheBlockPointsInPlace) {
  GeometryModel g;
  const CollisionHullGeometry* block = g.m_model->Shape(1).m_params.m_hull.m_geometry;
  ShapePtr s(Physics::CreateShape(g.Desc(1, Vec3(1, 2, 1))));
  ASSERT_TRUE(s);
  auto* hull = static_cast<BlockHullShape*>(s.get());
  EXPECT_EQ(hull->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
  // Equal addresses show that the hull reads the block's own points, which is why it has to hold a
  // reference to the model.
  EXPECT_EQ(static_cast<const void*>(hull->getUnscaledPoints()), static_cast<const void*>(block->m_vertices))
      << "not copied";
  EXPECT_EQ(hull->getNumPoints(), 8);
  EXPECT_FLOAT_EQ(hull->getMargin(), 0.04f);
  // All components of the direction are positive, so the farthest corner is (1, 1, 1), and the y
  // scale of 2 makes it (1, 2, 1).
  const btVector3 support = hull->localGetSupportingVertexWithoutMargin(btVector3(0.1f, 1, 0.2f));
  EXPECT_EQ(Xyz(support), Xyz(btVector3(1, 2, 1))) << "supporting vertices carry the scale";
  EXPECT_EQ(g.m_model->References(), 1u);
  // Destroying the shape gives its reference back, so the count drops to 0.
  s.reset();
  EXPECT_EQ(g.m_model->References(), 0u);
  // A point cloud is copied.
  const Vec3 pts[4] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  ShapeDesc cloud;
  cloud.m_kind = kShapeConvexCloud;
  cloud.m_points = pts;
  cloud.m_pointCount = 4;
  cloud.m_scale = Vec3(3, 3, 3);
  ShapePtr c(Physics::CreateShape(cloud));
  ASSERT_TRUE(c);
  auto* ch = static_cast<btConvexHullShape*>(c.get());
  // Since the points were copied, the caller's array need not outlive the shape. Point 1 is (1, 0,
  // 0) and reads as (3, 0, 0) through the scale.
  EXPECT_NE(static_cast<const void*>(ch->getUnscaledPoints()), static_cast<const void*>(pts));
  EXPECT_EQ(Xyz(ch->getScaledPoint(1)), Xyz(btVector3(3, 0, 0)));
}

}  // namespace

namespace {

// Bullet's own convex–mesh contacts go through the scaled triangle walk: a box over the part of the
// triangle that only the scaled mesh covers touches it, and only there.
TEST(ShapeFactory, ContactsWithAScaledMeshUseItsScale) {
  GeometryModel g;
  for (f32 scale : {1.0f, 2.0f}) {
    ShapePtr mesh(Physics::CreateShape(g.Desc(0, Vec3(scale, 1, scale))));
    PhysicsCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btCollisionObject ground;
    ground.setCollisionShape(mesh.get());
    btBoxShape boxShape(btVector3(0.1f, 0.1f, 0.1f));
    btCollisionObject box;
    box.setCollisionShape(&boxShape);
    // The box covers x from 1.1 to 1.3 and z from 0.1 to 0.3, and crosses the plane y = 0. The
    // triangle's slanted edge is x + z = scale; the box centre has x + z = 1.4, which is outside
    // at scale 1 and inside at scale 2.
    box.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(1.2f, 0.05f, 0.2f)));
    world.addCollisionObject(&ground);
    world.addCollisionObject(&box);
    world.performDiscreteCollisionDetection();
    int contacts = 0;
    // Contacts are counted instead of manifolds, because Bullet can keep a manifold for a pair
    // whose bounds overlap but which does not touch.
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
      contacts += dispatcher.getManifoldByIndexInternal(i)->getNumContacts();
    EXPECT_EQ(contacts > 0, scale == 2.0f) << scale;
    // The objects are destroyed before the world, being declared after it, and the world's
    // destructor visits the objects still in it, so they have to be taken out first.
    world.removeCollisionObject(&box);
    world.removeCollisionObject(&ground);
  }
}

}  // namespace

namespace {

// A contact on a triangle of a mesh names the mesh and the mesh's material.
TEST(ShapeFactory, ContactsOnAMeshNameTheMeshAndItsMaterial) {
  GeometryModel g;
  Material rubber;
  // Scale 4 puts the point under the ball, where x + z = 1, well inside the face; unscaled it
  // would lie right on the slanted edge.
  ShapeDesc d = g.Desc(0, Vec3(4, 1, 4));
  d.m_material = &rubber;
  ShapePtr mesh(Physics::CreateShape(d));
  btCollisionObject ground;
  ground.setCollisionShape(mesh.get());
  btSphereShape sphere(0.5f);
  btCollisionObject ball;
  ball.setCollisionShape(&sphere);
  ball.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.5f, 0.4f, 0.5f)));
  ClosestContactCallback cb(&ball);
  Physics::ContactPairTest(&ball, &ground, cb);
  ASSERT_TRUE(cb.m_hit);
  // The shape reported is the whole mesh, not a shape for the one triangle that was hit, so its
  // material can be found from it.
  EXPECT_EQ(cb.m_shape, mesh.get());
  EXPECT_EQ(cb.m_material, &rubber);
  // The centre is 0.4 above the face and the radius is 0.5, so the distance is 0.4 - 0.5 = -0.1;
  // negative means overlap.
  EXPECT_NEAR(cb.m_distance, -0.1f, 1e-3f);
}

}  // namespace

namespace {

// Bullet's own ray test walks the unscaled mesh (its mesh ray walk is not virtual); the program's
// scaled-mesh ray test sees the scaled triangle.
TEST(ShapeFactory, RaysAgainstAScaledMeshSeeTheScale) {
  GeometryModel g;
  ShapePtr mesh(Physics::CreateShape(g.Desc(0, Vec3(2, 1, 1))));
  btCollisionObject ground;
  ground.setCollisionShape(mesh.get());
  const btTransform placed(btQuaternion::getIdentity(), btVector3(10, 0, 0));
  ground.setWorldTransform(placed);
  // With the mesh moved to x = 10 the ray runs at local x = 1.5, which only the scaled triangle
  // reaches. It goes from y = 1 to y = -1 and crosses the face halfway, hence the fraction of 0.5.
  const btVector3 from(11.5f, 1, 0.1f), to(11.5f, -1, 0.1f);
  struct Hit : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    // Both start at -1, so the zeros expected below must come from a reported hit. The override
    // reads m_localShapeInfo without a null test, so the ray test has to supply it with each hit.
    int m_part = -1, m_triangle = -1;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool world) override {
      m_part = r.m_localShapeInfo->m_shapePart;
      m_triangle = r.m_localShapeInfo->m_triangleIndex;
      return ClosestRayResultCallback::addSingleResult(r, world);
    }
  };
  Hit ours(from, to);
  Physics::ScaledMeshRayTest(static_cast<ScaledMeshShape*>(mesh.get()), from, to, &ground, placed, ours);
  ASSERT_TRUE(ours.hasHit());
  EXPECT_NEAR(ours.m_closestHitFraction, 0.5f, 1e-5f);
  // Only the axis is checked, since the normal's sign depends on which side counts as the front.
  EXPECT_NEAR(std::fabs(ours.m_hitNormalWorld.y()), 1.0f, 1e-5f);
  EXPECT_EQ(ours.m_part, 0);
  EXPECT_EQ(ours.m_triangle, 0);
  btCollisionWorld::ClosestRayResultCallback bullets(from, to);
  // Ray and transform are the same as before, so the miss comes from the scale alone: the unscaled
  // triangle ends at local x = 1, short of 1.5.
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                  btTransform(btQuaternion::getIdentity(), to), &ground, mesh.get(), placed, bullets);
  EXPECT_FALSE(bullets.hasHit()) << "why the query layer must not hand scaled meshes to Bullet";
}

}  // namespace
}  // namespace Engine_Physics_ShapeFactory_test
