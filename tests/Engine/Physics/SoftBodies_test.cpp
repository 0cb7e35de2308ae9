/*
 * Builds soft bodies from a four-node square through PhysicsObjectInterface and checks the outcome
 * directly in Bullet's btSoftBody. The fixture makes a fresh world for each test and hands a
 * created body to Keep, so a test that destroys the body itself also calls Forget. The interface
 * takes and returns masses while Bullet stores inverse masses, which is why a pinned node shows as
 * 0 on both sides. Stepping tests read m_x, the current node position, and m_q, the one before the
 * last step.
 */
#include <BulletSoftBody/btSoftBody.h>
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Physics/PhysicsObjectInterface.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_SoftBodies_test {
using namespace physics_test;
namespace poi = PhysicsObjectInterface;

namespace {

// A unit square of four nodes in the XZ plane, two faces, two links along two edges.
const Vec3 kSquare[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
// Three indices a face: 0-1-2 and 0-2-3 share the diagonal 0-2. The counts given to CreateSoftBody
// are numbers of indices, so two faces are passed as 6.
const u32 kSquareFaces[] = {0, 1, 2, 0, 2, 3};
// Two indices a link, giving 0-1 and 1-2. Node 3 is in no link, which matters in the falling test.
const u32 kSquareLinks[] = {0, 1, 1, 2};

class SoftBodyTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 60.0f, 10.0f, 0.8f});
  }
  // Places the square in group 3 with m_owner as its owner. Creation can give null, so only a real
  // object goes to Keep and the callers assert before they use the result.
  RigidObject* Square(const Pose& pose, const u32* bending = nullptr, u32 bendingCount = 0,
                      const Material* material = nullptr) {
    RigidObject* o = poi::CreateSoftBody(m_world, pose, kSquare, 4, kSquareFaces, 6, kSquareLinks, 4, bending,
                                         bendingCount, 3, &m_owner, material);
    if (o) Keep(o);
    return o;
  }
  PhysicsWorld* m_world = nullptr;
  // Only its address is used, to recognise the owner again in o->owner.
  int m_owner = 0;
};

TEST_F(SoftBodyTest, AMeshBecomesASoftBodyListedByItsWorld) {
  // One pair along the diagonal. It is added after the two given links, so it becomes m_links[2].
  const u32 bending[] = {0, 2};
  RigidObject* o = Square(At(2, 3, 4), bending, 2);
  ASSERT_NE(o, nullptr);
  btSoftBody* soft = o->softBody;
  ASSERT_NE(soft, nullptr);
  EXPECT_EQ(soft->m_nodes.size(), 4);
  EXPECT_EQ(soft->m_faces.size(), 2);
  ASSERT_EQ(soft->m_links.size(), 3);
  // Rest lengths are the distances of the nodes as given: two unit edges and the diagonal.
  EXPECT_NEAR(soft->m_links[0].m_rl, 1.0f, 1e-6f);
  EXPECT_NEAR(soft->m_links[1].m_rl, 1.0f, 1e-6f);
  EXPECT_NEAR(soft->m_links[2].m_rl, std::sqrt(2.0f), 1e-6f);
  EXPECT_FLOAT_EQ(soft->m_links[0].m_material->m_kLST, soft->m_materials[0]->m_kLST);
  // The bending link has a material of its own with linear stiffness 0.4, while the given links
  // have the stiffness of the body's first material.
  EXPECT_FLOAT_EQ(soft->m_links[2].m_material->m_kLST, 0.4f);
  EXPECT_NE(soft->m_links[2].m_material, soft->m_materials[0]);
  // The pose moves the nodes and becomes the body's transform.
  EXPECT_EQ(soft->m_nodes[2].m_x, btVector3(3, 3, 5));
  EXPECT_EQ(soft->getWorldTransform().getOrigin(), btVector3(2, 3, 4));
  // No mass has been set yet, so each node has mass 1 and therefore inverse mass 1.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(soft->m_nodes[i].m_im, 1.0f);

  EXPECT_FLOAT_EQ(soft->getCollisionShape()->getMargin(), 0.05f);
  EXPECT_EQ(Physics::ShapeMaterial(soft->getCollisionShape()), Physics::DefaultMaterial());
  EXPECT_EQ(soft->getUserPointer(), o);
  EXPECT_EQ(o->owner, &m_owner);
  EXPECT_EQ(o->Group(), 3u);
  EXPECT_EQ(o->CollisionObject(), static_cast<btCollisionObject*>(soft));
  EXPECT_EQ(o->world, m_world);
  EXPECT_EQ(m_world->Dynamics()->getSoftBodyArray().size(), 1);

  const poi::SoftBodyList list = poi::GetSoftBodyObjects(m_world);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.objects[0], o);
  EXPECT_FALSE(poi::HasGhost(o));
  // The per-object switches reach the soft body as its physics object.
  poi::DisableDeactivation(o);
  EXPECT_EQ(soft->getActivationState(), DISABLE_DEACTIVATION);
  poi::SetCcdMotionThreshold(o, 0.3f);
  EXPECT_FLOAT_EQ(soft->getCcdMotionThreshold(), 0.3f);
}

TEST_F(SoftBodyTest, AGivenMaterialIsTheShapes) {
  Material* material = Physics::AllocMaterial();
  material->friction = 0.25f;
  RigidObject* o = Square(At(0, 0, 0), nullptr, 0, material);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Physics::ShapeMaterial(o->softBody->getCollisionShape()), material);
  // The shape points to the material, so the body is destroyed and the frame ended before the
  // material is freed. Forget keeps the fixture from handling the destroyed object again.
  o->Destroy();
  Forget(o);
  Physics::EndFrame();
  Physics::FreeMaterial(material);
}

TEST_F(SoftBodyTest, BadMeshesAreRefusedAndMakeNothing) {
  const Vec3 withNan[] = {{0, 0, 0}, {NAN, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  // Node 4 is one past the last, 3. The error text names the place in the index list, here 2, and
  // not the bad value.
  const u32 farFace[] = {0, 1, 4};
  const u32 farLink[] = {0, 7};
  struct Case {
    const char* name;
    const Vec3* positions;
    u32 count;
    const u32* faces;
    u32 faceCount;
    const u32* links;
    u32 linkCount;
    const u32* bending;
    u32 bendingCount;
    const char* error;
  } cases[] = {
      {"no nodes", kSquare, 0, nullptr, 0, nullptr, 0, nullptr, 0, "no nodes"},
      {"nan node", withNan, 4, kSquareFaces, 6, kSquareLinks, 4, nullptr, 0, "not finite"},
      {"face past the nodes", kSquare, 4, farFace, 3, kSquareLinks, 4, nullptr, 0, "face index 2"},
      {"link past the nodes", kSquare, 4, kSquareFaces, 6, farLink, 2, nullptr, 0, "link index 1"},
      {"bending link past the nodes", kSquare, 4, kSquareFaces, 6, kSquareLinks, 4, farLink, 2, "bending link"},
  };
  // Taken once before the loop, so an object left behind by a refused mesh shows up as a higher
  // count.
  const u64 live = Physics::LiveRigidObjects();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log for each case, so the expected count of 1 is not a running total.
    test::PhysicsLog log;
    RigidObject* o = poi::CreateSoftBody(m_world, At(0, 0, 0), c.positions, c.count, c.faces, c.faceCount, c.links,
                                         c.linkCount, c.bending, c.bendingCount, 0, nullptr, nullptr);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(log.Errors(c.error), 1);
    EXPECT_EQ(Physics::LiveRigidObjects(), live);
    EXPECT_EQ(poi::GetSoftBodyObjects(m_world).count, 0u);
  }
}

TEST_F(SoftBodyTest, NodeMassesPinResetAndReadBack) {
  RigidObject* o = Square(At(0, 0, 0));
  ASSERT_NE(o, nullptr);
  btSoftBody* soft = o->softBody;
  // Cleared by hand to prove that a mass change sets it again. Bullet then recomputes the link
  // constants, which depend on the inverse masses.
  soft->m_bUpdateRtCst = false;
  poi::SetSoftBodyNodeMass(o, 1, 0.0f);
  EXPECT_EQ(soft->m_nodes[1].m_im, 0.0f);
  EXPECT_TRUE(soft->m_bUpdateRtCst);
  // Mass 4 is stored as 1 / 4 = 0.25.
  poi::SetSoftBodyNodeMass(o, 2, 4.0f);
  EXPECT_FLOAT_EQ(soft->m_nodes[2].m_im, 0.25f);
  // A negative mass pins the node just as 0 does, instead of storing -0.5.
  poi::SetSoftBodyNodeMass(o, 3, -2.0f);
  EXPECT_EQ(soft->m_nodes[3].m_im, 0.0f);

  // Indices outside the nodes and masses that are not numbers change nothing.
  soft->m_bUpdateRtCst = false;
  poi::SetSoftBodyNodeMass(o, 4, 0.0f);
  poi::SetSoftBodyNodeMass(o, -1, 0.0f);
  {
    test::PhysicsLog log;
    poi::SetSoftBodyNodeMass(o, 0, NAN);
    EXPECT_EQ(log.Errors("SetSoftBodyNodeMass"), 1);
  }
  EXPECT_FALSE(soft->m_bUpdateRtCst);
  EXPECT_FLOAT_EQ(soft->m_nodes[0].m_im, 1.0f);

  Vector<Vec4> positions;
  Vector<f32> masses;
  // A leftover entry: the call must replace the contents, so the size below is 4 and not 5.
  positions.PushBack(Vec4(9, 9, 9, 9));
  poi::GetSoftBodyNodes(o, positions, &masses);
  ASSERT_EQ(positions.Size(), 4u);
  ASSERT_EQ(masses.Size(), 4u);
  EXPECT_EQ(positions[2], Vec4(1, 0, 1, 0));
  // Inverse masses 1, 0, 0.25 and 0 read back as masses; a pinned node gives 0 and not a division
  // by zero.
  const f32 expected[] = {1.0f, 0.0f, 4.0f, 0.0f};
  for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(masses[i], expected[i]) << i;

  poi::ResetSoftBodyNodeMasses(o);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(soft->m_nodes[i].m_im, 1.0f);
  EXPECT_TRUE(soft->m_bUpdateRtCst);

  // A rigid object has no nodes: the vectors are emptied and nothing else happens.
  RigidObject* box = Box(m_world, At(5, 5, 5), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  poi::GetSoftBodyNodes(box, positions, &masses);
  EXPECT_TRUE(positions.Empty());
  EXPECT_TRUE(masses.Empty());
  // There is no result to compare here; the calls only have to return on an object without a soft
  // body.
  poi::SetSoftBodyNodeMass(box, 0, 0.0f);
  poi::ResetSoftBodyNodeMasses(box);
}

TEST_F(SoftBodyTest, PinnedNodesHoldWhileTheRestFallsAndInterpolationBlendsTheLastStep) {
  RigidObject* o = Square(At(0, 5, 0));
  ASSERT_NE(o, nullptr);
  poi::SetSoftBodyNodeMass(o, 0, 0.0f);
  poi::SetSoftBodyNodeMass(o, 1, 0.0f);
  // Twenty steps are a third of a second. Nodes 0 and 1 are pinned, and node 3 falls freely
  // because no link ties it to them.
  for (int i = 0; i < 20; ++i) m_world->Step(1.0f / 60.0f);
  const btSoftBody* soft = o->softBody;
  EXPECT_FLOAT_EQ(soft->m_nodes[0].m_x.y(), 5.0f);
  EXPECT_FLOAT_EQ(soft->m_nodes[1].m_x.y(), 5.0f);
  EXPECT_LT(soft->m_nodes[3].m_x.y(), 4.9f);

  Vec4 out[4];
  // Factor 0 must give m_q and factor 1 must give m_x; w is 0 in the output.
  poi::GetInterpolatedSoftBodyNodes(o, 0.0f, out, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(out[i].y, soft->m_nodes[i].m_q.y()) << i;
    EXPECT_EQ(out[i].w, 0.0f);
  }
  poi::GetInterpolatedSoftBodyNodes(o, 1.0f, out, 4);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i].y, soft->m_nodes[i].m_x.y()) << i;
  // If both positions were equal, any factor would give the same answer and the midpoint check
  // below would prove nothing.
  EXPECT_NE(soft->m_nodes[3].m_q.y(), soft->m_nodes[3].m_x.y());
  poi::GetInterpolatedSoftBodyNodes(o, 0.5f, out, 4);
  EXPECT_NEAR(out[3].y, 0.5f * (soft->m_nodes[3].m_q.y() + soft->m_nodes[3].m_x.y()), 1e-5f);

  // A count other than the node count writes nothing.
  Vec4 sentinel[5];
  // Five slots, so that even the call with count 5 stays inside the array if it did write.
  for (Vec4& v : sentinel) v = Vec4(7, 7, 7, 7);
  poi::GetInterpolatedSoftBodyNodes(o, 1.0f, sentinel, 5);
  poi::GetInterpolatedSoftBodyNodes(o, 1.0f, sentinel, 3);
  poi::GetInterpolatedSoftBodyNodes(o, 1.0f, sentinel, 0);
  for (const Vec4& v : sentinel) EXPECT_EQ(v, Vec4(7, 7, 7, 7));
}

TEST_F(SoftBodyTest, ASoftBodyLandsOnRigidGroundAndLeavesWithItsObject) {
  // The centre at y = -1 plus a half height of 1 puts the top at y = 0, which is 0.2 below the
  // square.
  Box(m_world, At(0, -1, 0), Vec3(5, 1, 5), 0.0f);
  RigidObject* o = Square(At(0, 0.2f, 0));
  ASSERT_NE(o, nullptr);
  for (int i = 0; i < 120; ++i) m_world->Step(1.0f / 60.0f);
  // It rests on the box top (y = 0) within the contact margins, where a free fall would be 10 m lower.
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(o->softBody->m_nodes[i].m_x.y(), -0.1f) << i;
    EXPECT_LT(o->softBody->m_nodes[i].m_x.y(), 0.05f) << i;
  }

  const u64 live = Physics::LiveRigidObjects();
  o->Destroy();
  Forget(o);
  // The world's lists must be empty straight after Destroy, whereas the live count is compared
  // only after EndFrame.
  EXPECT_EQ(poi::GetSoftBodyObjects(m_world).count, 0u);
  EXPECT_EQ(m_world->Dynamics()->getSoftBodyArray().size(), 0);
  Physics::EndFrame();
  EXPECT_EQ(Physics::LiveRigidObjects(), live - 1);
  // One more step without the body, since a pointer to it left in the world would be used here.
  m_world->Step(1.0f / 60.0f);
}

}  // namespace
}  // namespace Engine_Physics_SoftBodies_test
