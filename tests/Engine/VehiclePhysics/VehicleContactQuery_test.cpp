// The running gear's contact query against convex, compound (child by child, without the heap) and mesh
// objects, the pair it skips when the thread's manifolds cannot hold it, the sphere query over a
// compound's children, and the world ray query slot.
#include "Engine/VehiclePhysics/VehicleContactQuery.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsQueryDispatcher.h"
#include "Engine/Physics/QueryContacts.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_VehicleContactQuery_test {
using namespace vehicle_test;

namespace vehiclecontactquery_test {

struct Lists {
  Vector<const btCollisionObject*> objects;
  Vector<btVector3> points;
  Vector<btVector3> normals;
  Vector<f32> depths;
  VehicleInternal::SideContactLists Out() {
    VehicleInternal::SideContactLists out;
    out.objects = &objects;
    out.points = &points;
    out.normals = &normals;
    out.depths = &depths;
    return out;
  }
};

class VehicleContactQueryTest : public VehicleFixture {
 protected:
  // A static object of `shape` (owned by the object) standing at `at`.
  RigidObject* Static(btCollisionShape* shape, const Pose& at) {
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    return Keep(Physics::CreateRigidObject(m_world, at, Vec3::One(), Pose{}, shape, 0, 1, 0.0f, 0.0f, 0.0f));
  }
  const btCollisionObject* Own() { return static_cast<VehiclePhysics*>(m_car)->RigidBody(); }
  void SetUp() override {
    VehicleFixture::SetUp();
    m_car = MakeBody(At(60, 5, 60));
  }
  IVehiclePhysics* m_car = nullptr;
};

TEST_F(VehicleContactQueryTest, ConvexAndCompoundObjectsGiveThePointOnThemAndTheNormalTowardsTheQuery) {
  // A sphere sunk 0.1 m into the top of a 1 m box, alone or as a compound's child: a compound pair
  // comes from the algorithm with the query as its second body, and must read the same.
  for (const bool compound : {false, true}) {
    SCOPED_TRACE(compound);
    btCollisionShape* shape = new btBoxShape(btVector3(1, 1, 1));
    if (compound) {
      Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
      btCompoundShape* c = new btCompoundShape();
      c->addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 0.5f, 0)), shape);
      shape = c;
    }
    RigidObject* block = Static(shape, At(10, compound ? 0.5f : 1.0f, 0));
    btSphereShape sphere(0.5f);
    btCollisionObject query;
    query.setCollisionShape(&sphere);
    query.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(10.2f, 2.4f, 0.1f)));
    Lists lists;
    VehicleContactQuery contacts(m_world, Own(), &query, ~0u, ~0u, lists.Out());
    EXPECT_EQ(1, contacts.CollideWithObject(block->body));
    ASSERT_EQ(1u, lists.objects.Size());
    EXPECT_EQ(block->body, lists.objects[0]);
    EXPECT_NEAR(1.0f, lists.normals[0].y(), 1e-4f);
    EXPECT_NEAR(2.0f, lists.points[0].y(), 1e-3f);
    EXPECT_NEAR(10.2f, lists.points[0].x(), 1e-3f);
    EXPECT_NEAR(-0.1f, lists.depths[0], 1e-3f);
  }
}

TEST_F(VehicleContactQueryTest, ACompoundIsTestedChildByChildWithoutTouchingTheHeap) {
  // Two boxes under a cylinder (the second inside a nested compound) and a third far off: one point
  // on each box the cylinder sinks into, each naming the compound's object; every manifold goes back
  // to the pool, and a query once warmed up allocates nothing (a probe runs every tick).
  auto box = [] {
    btBoxShape* b = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
    Physics::SetShapeMaterial(b, Physics::DefaultMaterial());
    return b;
  };
  btCompoundShape* top = new btCompoundShape();
  btCompoundShape* nested = new btCompoundShape();
  nested->addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(0.6f, 0, 0)), box());
  top->addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(-0.6f, 0, 0)), box());
  top->addChildShape(btTransform::getIdentity(), nested);
  top->addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 0, 6)), box());
  RigidObject* pile = Static(top, At(20, 0.5f, 0));
  btCylinderShapeX cylinder(btVector3(1.5f, 0.3f, 0.3f));
  btCollisionObject query;
  query.setCollisionShape(&cylinder);
  query.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(20, 1.25f, 0)));
  Lists lists;
  VehicleContactQuery contacts(m_world, Own(), &query, ~0u, ~0u, lists.Out());
  u64 allocations = 0;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    // What the step does with the touches the probes recorded.
    Physics::ApplyQueryContacts(m_world);
    lists.objects.Clear();
    lists.points.Clear();
    lists.normals.Clear();
    lists.depths.Clear();
    const u64 before = GlobalMemoryHeap::Totals().allocCount;
    EXPECT_EQ(1, contacts.CollideWithObject(pile->body));
    allocations = GlobalMemoryHeap::Totals().allocCount - before;
    ASSERT_EQ(2u, lists.objects.Size());
    f32 xs[2];
    for (u32 i = 0; i < 2; ++i) {
      EXPECT_EQ(pile->body, lists.objects[i]);
      EXPECT_NEAR(1.0f, lists.normals[i].y(), 1e-3f);
      EXPECT_NEAR(-0.05f, lists.depths[i], 1e-3f);
      xs[i] = lists.points[i].x();
    }
    EXPECT_LT(std::min(xs[0], xs[1]), 20.0f);
    EXPECT_GT(std::max(xs[0], xs[1]), 20.0f);
    EXPECT_EQ(256u, Physics::QueryDispatcher().FreeManifolds());
  }
  EXPECT_EQ(0u, allocations) << "a warmed-up query";
}

TEST_F(VehicleContactQueryTest, TheBroadphaseFormTestsWhatItsBoxReachesButNeverTheVehiclesOwnBody) {
  // A car sunk into the ground and a sphere that cuts both the ground and its chassis.
  IVehiclePhysics* sunk = MakeBody(At(80, -0.8f, 80));
  const btCollisionObject* own = static_cast<VehiclePhysics*>(sunk)->RigidBody();
  btSphereShape sphere(0.5f);
  btCollisionObject query;
  query.setCollisionShape(&sphere);
  query.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(80, 0.3f, 81)));
  btVector3 mn, mx;
  sphere.getAabb(query.getWorldTransform(), mn, mx);
  struct Case {
    u32 groupMask;
    bool groundFound;
  } cases[] = {{~0u, true}, {0u, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groupMask);
    Lists lists;
    VehicleContactQuery contacts(m_world, own, &query, c.groupMask, ~0u, lists.Out());
    m_world->Broadphase()->aabbTest(mn, mx, contacts);
    for (u32 i = 0; i < lists.objects.Size(); ++i) EXPECT_NE(own, lists.objects[i]);
    EXPECT_EQ(c.groundFound, !lists.objects.Empty());
    if (c.groundFound) {
      EXPECT_EQ(m_ground->body, lists.objects[0]);
      EXPECT_NEAR(-0.2f, lists.depths[0], 1e-3f);
    }
  }
}

TEST_F(VehicleContactQueryTest, AShapeRestingOnAMeshTriangleHasDepthZeroOnTheTrianglesPlane) {
  auto mesh = std::make_unique<btTriangleMesh>();
  // Two triangles of a 10 m square at y = 0, both facing up.
  mesh->addTriangle(btVector3(-5, 0, -5), btVector3(-5, 0, 5), btVector3(5, 0, 5));
  mesh->addTriangle(btVector3(-5, 0, -5), btVector3(5, 0, 5), btVector3(5, 0, -5));
  RigidObject* floor = Static(new btBvhTriangleMeshShape(mesh.get(), true), At(20, 3, 0));
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  btCollisionObject query;
  query.setCollisionShape(&box);
  // Over the first triangle only, well away from the second.
  query.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(17, 3.5f, 3)));
  Lists lists;
  VehicleContactQuery contacts(m_world, Own(), &query, ~0u, ~0u, lists.Out());
  EXPECT_EQ(1, contacts.CollideWithObject(floor->body));
  ASSERT_EQ(1u, lists.objects.Size());
  EXPECT_EQ(floor->body, lists.objects[0]);
  EXPECT_NEAR(0.0f, lists.depths[0], 1e-5f);
  EXPECT_NEAR(3.0f, lists.points[0].y(), 1e-5f);
  EXPECT_NEAR(1.0f, lists.normals[0].y(), 1e-6f);
  // Sunk 0.2 m it is 0.2 deep; lifted 0.2 m clear of both margins it finds nothing.
  for (const f32 lift : {-0.2f, 0.2f}) {
    Lists more;
    query.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(17, 3.5f + lift, 3)));
    VehicleContactQuery again(m_world, Own(), &query, ~0u, ~0u, more.Out());
    again.CollideWithObject(floor->body);
    if (lift < 0.0f) {
      ASSERT_EQ(1u, more.depths.Size());
      EXPECT_NEAR(lift, more.depths[0], 1e-5f);
      EXPECT_NEAR(3.0f, more.points[0].y(), 1e-5f);
    } else {
      EXPECT_TRUE(more.depths.Empty());
    }
  }
  for (RigidObject* o : m_objects) o->Destroy();
  m_objects.clear();
  Physics::EndFrame();
}

TEST_F(VehicleContactQueryTest, APairTheThreadsManifoldsCannotHoldIsSkippedWhole) {
  // More children under the query than the thread's pool has manifolds.
  btCompoundShape* many = new btCompoundShape();
  const u32 children = 300;
  for (u32 i = 0; i < children; ++i) {
    btBoxShape* child = new btBoxShape(btVector3(0.2f, 0.2f, 0.2f));
    Physics::SetShapeMaterial(child, Physics::DefaultMaterial());
    many->addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 0.001f * static_cast<f32>(i), 0)), child);
  }
  RigidObject* pile = Static(many, At(-10, 1, 0));
  btSphereShape sphere(0.5f);
  btCollisionObject query;
  query.setCollisionShape(&sphere);
  query.setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(-10, 1.5f, 0)));
  Lists lists;
  VehicleContactQuery contacts(m_world, Own(), &query, ~0u, ~0u, lists.Out());
  EXPECT_FALSE(Physics::QueryDispatcher().ManifoldsAvailable(children));
  EXPECT_EQ(0, contacts.CollideWithObject(pile->body));
  EXPECT_TRUE(lists.objects.Empty());
  // Nothing was taken from the pool.
  EXPECT_EQ(256u, Physics::QueryDispatcher().FreeManifolds());
}

struct SpherePoints final : CompoundSphereResult {
  std::vector<int> children;
  std::vector<btVector3> points, normals;
  std::vector<f32> distances;
  void addContactPoint(int child, const btVector3& point, const btVector3& normal, btScalar distance) override {
    children.push_back(child);
    points.push_back(point);
    normals.push_back(normal);
    distances.push_back(distance);
  }
};

TEST_F(VehicleContactQueryTest, TheSphereQueryFindsOnlyTheChildrenUnderItsBoxWithOrWithoutTheTree) {
  btCompoundShape compound(true);
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  for (const f32 x : {-4.0f, 0.0f, 4.0f})
    compound.addChildShape(btTransform(btMatrix3x3::getIdentity(), btVector3(x, 0, 0)), &box);
  ASSERT_NE(nullptr, compound.getDynamicAabbTree());
  for (const bool tree : {true, false}) {
    SCOPED_TRACE(tree);
    const btDbvtNode* root = tree ? compound.getDynamicAabbTree()->m_root : nullptr;
    CompoundSphere near;
    near.centre = btVector3(4.6f, 0.1f, 0);
    near.radius = 0.3f;
    SpherePoints found;
    CompoundSphereQuery(compound, root, near, found);
    ASSERT_EQ(1u, found.children.size());
    EXPECT_EQ(2, found.children[0]);
    EXPECT_NEAR(4.5f, found.points[0].x(), 1e-3f);
    EXPECT_NEAR(1.0f, found.normals[0].x(), 1e-3f);
    EXPECT_NEAR(-0.2f, found.distances[0], 1e-3f);
    CompoundSphere far;
    far.centre = btVector3(2.0f, 3.0f, 0);
    far.radius = 0.5f;
    SpherePoints none;
    CompoundSphereQuery(compound, root, far, none);
    EXPECT_TRUE(none.children.empty());
  }
}

TEST_F(VehicleContactQueryTest, TheWorldRaySlotReachesTheGroundButNeverTheVehiclesOwnBody) {
  auto& vp = static_cast<VehiclePhysics&>(*m_car);
  VehicleRayCallback ray(vp.RigidBody());
  const btVector3 from(60, 20, 60), to(60, -5, 60);
  ray.Reset(from, to, ~0u, ~0u);
  m_car->QueryWorld(from, to, ray);
  ASSERT_GE(ray.HitCount(), 1u);
  for (u32 i = 0; i < ray.HitCount(); ++i) EXPECT_NE(vp.RigidBody(), ray.Object(i));
  EXPECT_EQ(m_ground->body, ray.Object(0));
  EXPECT_NEAR(0.0f, ray.Point(0).y(), 1e-3f);
}

}  // namespace vehiclecontactquery_test
}  // namespace Engine_VehiclePhysics_VehicleContactQuery_test
