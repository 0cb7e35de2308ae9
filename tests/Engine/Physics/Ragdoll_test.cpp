/*
 * Builds ragdolls through BuildRagdoll and checks the bodies, joints, masses and error messages
 * that come out. A test writes shapes and joints into a collision chunk, loads that as the model,
 * points the fake bone source at it and passes both to the builder with a Lua definition table.
 * The two chain tests then step a Bullet world until the doll has come to rest and measure it
 * there. Refused builds are judged by their logged error, by a body count of 0 and by an unchanged
 * number of live rigid objects. Joints name bodies by the order in which the shapes were added,
 * while the finished doll lists its bodies by bone.
 */
#include "Engine/Physics/Ragdoll.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CollisionChunkWriter.h"
#include "CollisionTestModel.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "PhysicsTestLog.h"
#include "ScriptDefinitions.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_Ragdoll_test {
using namespace physics_test;

namespace {

// The translation sits in the fourth row, so vectors multiply from the left and a product of
// matrices applies its leftmost factor first.
Matrix4 Translate(const Vec3& t) { return Matrix4(Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(t, 1)); }
// A positive angle turns x toward y: the first row, the image of the x axis, is (cos a, sin a, 0).
Matrix4 TurnZ(f32 a) {
  return Matrix4(Vec4(std::cos(a), std::sin(a), 0, 0), Vec4(-std::sin(a), std::cos(a), 0, 0), Vec4(0, 0, 1, 0),
                 Vec4(0, 0, 0, 1));
}

// A model entity: bones by name with their bind positions; the pose is the bind pose turned about z
// and lifted, and a bone may be shrunk to 0.01 (hidden).
struct FakeSource final : RagdollSource {
  struct Bone {
    std::string name;
    i32 index;
    Vec3 bind;
    bool hidden = false;
  };
  std::vector<Bone> bones;
  const CollisionModel* model = nullptr;
  PhysicsWorld* world = nullptr;
  f32 tilt = 0.0f;
  Vec3 lift{0, 3, 0};

  // Searches by the bone's own index, not by its place in the vector, so indices may have gaps.
  // BindMatrix and PoseMatrix dereference the result unchecked, so they must be given an index
  // that FindBone returned.
  const Bone* Find(i32 index) const {
    for (const Bone& b : bones)
      if (b.index == index) return &b;
    return nullptr;
  }
  // Returns the stored index, or -1 for an unknown name. The names must match exactly.
  i32 FindBone(const char* name) const override {
    for (const Bone& b : bones)
      if (b.name == name) return b.index;
    return -1;
  }
  Matrix4 BindMatrix(i32 bone) const override { return Translate(Find(bone)->bind); }
  Matrix4 PoseMatrix(i32 bone) const override {
    const Bone* b = Find(bone);
    // Reads left to right: out to the bind position, turn about the world origin, then lift. With
    // a tilt of 0.4 the pelvis bound at (0, 1, 0) turns to about (-0.39, 0.92, 0) and ends near y
    // 3.92, so the whole chain leans as one piece and keeps its bone distances.
    Matrix4 m = Translate(b->bind) * TurnZ(tilt) * Translate(lift);
    // Shrinks just the three axes. The translation in row 3 stays, so a hidden bone is
    // recognisable by its scale and not by its place.
    if (b->hidden)
      for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) m.m[r][c] *= 0.01f;
    return m;
  }
  const CollisionModel* Model() const override { return model; }
  const char* ModelName() const override { return "test_doll"; }
  const char* DefinitionName() const override { return "test_def"; }
  Vec3 Scale() const override { return Vec3::One(); }
  u32 UserValue() const override { return 1; }
  PhysicsWorld* World() const override { return world; }
};

// The position is in the same space as the bind positions: the chain's head sphere is given at y
// 2.2, exactly where the head bone is bound. A sphere needs one parameter, its radius.
test::ChunkShape Sphere(const char* bone, const Vec3& at, f32 radius) {
  test::ChunkShape s;
  s.m_type = kCollisionSphere;
  s.m_bone = bone;
  s.m_position = at;
  s.m_params[0] = radius;
  return s;
}

// Parent and child are shape numbers in the order of adding, not bone indices. Frame A sits on the
// child's origin as seen from the parent. Frame B keeps the zero position from the initialiser,
// which is the child's own origin, so the two anchors coincide in the bind pose.
JointDesc ConeJoint(u8 parent, u8 child, const Vec3& childInParent) {
  JointDesc d{};
  // The cone's axis is the frame's x: a quarter turn about z points it up the chain.
  d.m_frameARotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 1.5707964f);
  d.m_frameAPosition = childInParent;
  // Equal rotations on both sides make the bind pose the joint's zero, without swing or twist,
  // because the bind matrices hold no rotation.
  d.m_frameBRotation = d.m_frameARotation;
  d.m_kind = kJointConeTwist;
  d.m_parentBody = parent;
  d.m_childBody = child;
  // The first limit is the twist, the next two are the swings. The settling test measures against
  // the same 0.3 and 0.5.
  d.m_limits[0] = 0.3f;
  d.m_limits[1] = 0.5f;
  d.m_limits[2] = 0.5f;
  return d;
}

class RagdollTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    // The script system has to exist before a definition table can be made, and the source needs
    // the world before the first build.
    ASSERT_TRUE(ScriptSystem::Create());
    m_world = MakeWorld();
    m_source.world = m_world;
    // An upright chain with 0.6 between neighbours. That distance comes back as the joint offset
    // in ChainModel and in the expected hinge frame.
    m_source.bones = {{"pelvis", 0, Vec3(0, 1, 0)}, {"spine", 1, Vec3(0, 1.6f, 0)}, {"head", 2, Vec3(0, 2.2f, 0)}};
  }
  // Releases in the reverse order of use: the doll before the model it was built from, and the
  // script table before the script system that owns it. The base fixture goes last.
  void TearDown() override {
    m_doll.Destroy();
    m_definition.Release();
    Physics::EndFrame();
    m_model.reset();
    ScriptSystem::Shutdown();
    PhysicsFixture::TearDown();
  }
  ScriptTable Definition(const char* lua) { return test::Definition(lua); }
  // Head, pelvis, spine in that order (not by bone), chained pelvis → spine → head by the model's joints.
  void ChainModel(std::vector<JointDesc> joints = {}) {
    test::CollisionChunkWriter w;
    w.AddShape(Sphere("head", Vec3(0, 2.2f, 0), 0.25f));
    w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.25f));
    w.AddShape(Sphere("spine", Vec3(0, 1.6f, 0), 0.25f));
    // Shape numbers are head 0, pelvis 1, spine 2, so the joints (1, 2) and (2, 0) mean pelvis to
    // spine and spine to head. An empty list stands for this default, so a model without joints
    // has to be written by hand and passed to Load.
    if (joints.empty()) joints = {ConeJoint(1, 2, Vec3(0, 0.6f, 0)), ConeJoint(2, 0, Vec3(0, 0.6f, 0))};
    for (const JointDesc& j : joints) w.AddJoint(&j);
    Load(w);
  }
  // Replaces the previous model, so a doll built from that one must be destroyed first. The source
  // holds a plain pointer, which is why it is set again after each load. A failed assertion leaves
  // this function but not the test that called it.
  void Load(test::CollisionChunkWriter& w) {
    m_model = test::LoadModel(w.Build(21), "test_doll");
    ASSERT_NE(m_model, nullptr);
    m_source.model = m_model.get();
  }
  // Makes an empty definition only when the test has not set one, so a table assigned to
  // m_definition beforehand is the one used. With the empty table the joints come from the model.
  bool Build(const SolidDesc& solid = SolidDesc{-1, 60.0f, 0.1f, 0.1f}) {
    if (!m_definition.IsValid()) m_definition = Definition("{}");
    return BuildRagdoll(m_source, m_definition, solid, Physics::DefaultMaterial(), m_doll);
  }

  PhysicsWorld* m_world = nullptr;
  FakeSource m_source;
  test::ModelPtr m_model;
  ScriptTable m_definition;
  RagdollPhysics m_doll;
};

// The tilt of 0.4 starts the chain off balance, so it has to topple and the joints are really
// loaded before the limits are measured.
TEST_F(RagdollTest, AChainSettlesOnThePlaneWithItsJointsInsideTheirLimits) {
  Ground(m_world);
  m_source.tilt = 0.4f;
  ChainModel();
  ASSERT_TRUE(Build());
  ASSERT_EQ(m_doll.count, 3u);
  // By bone: pelvis, spine, head; parents keep the creation numbers (head 0, pelvis 1, spine 2).
  EXPECT_EQ(m_doll.boneIndex[0], 0);
  EXPECT_EQ(m_doll.boneIndex[1], 1);
  EXPECT_EQ(m_doll.boneIndex[2], 2);
  EXPECT_EQ(m_doll.bodies[0].joint, nullptr);
  EXPECT_EQ(m_doll.bodies[1].parentBody, 1);
  EXPECT_EQ(m_doll.bodies[2].parentBody, 2);
  for (u32 i = 0; i < 3; ++i) {
    const btRigidBody* b = m_doll.bodies[i].body->body;
    EXPECT_FLOAT_EQ(b->getLinearSleepingThreshold(), 1.6f);
    EXPECT_FLOAT_EQ(b->getAngularSleepingThreshold(), 2.5f);
    // Ragdoll bodies fall with 1.7 times the normal gravity, about -16.66.
    EXPECT_NEAR(b->getGravity().y(), -9.8f * 1.7f, 1e-4f);
    EXPECT_EQ(m_doll.bodies[i].body->Group(), 7u);
  }

  // Ten simulated seconds, enough for the fall and for the bodies to calm down.
  for (int i = 0; i < 300; ++i) m_world->Step(1.0f / 30.0f);

  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const btRigidBody* b = m_doll.bodies[i].body->body;
    EXPECT_LT(b->getLinearVelocity().length(), 0.05f);
    // Accepts a body that is asleep as well as one that is about to sleep, since Bullet has a
    // separate state for each.
    EXPECT_NE(b->getActivationState(), ACTIVE_TAG);
    const f32 y = b->getWorldTransform().getOrigin().y();
    // A resting sphere of radius 0.25 has its centre near 0.25, so 0.2 allows for a little
    // penetration. A chain still standing would hold its head near 1.45 and fail the upper bound.
    EXPECT_GT(y, 0.2f);  // on the plane, not through it
    EXPECT_LT(y, 1.0f);  // lying down
  }
  // Starts at 1 because body 0, the pelvis, is the root and has no joint.
  for (u32 i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const btConeTwistConstraint* c = static_cast<const btConeTwistConstraint*>(m_doll.bodies[i].joint->constraint);
    // Brings both joint frames into world space. The distance between their origins is how far the
    // joint has been pulled apart, and the angle between their x axes is the swing, as x is the
    // cone's axis.
    const btTransform a = c->getRigidBodyA().getWorldTransform() * c->getAFrame();
    const btTransform b = c->getRigidBodyB().getWorldTransform() * c->getBFrame();
    EXPECT_LT((a.getOrigin() - b.getOrigin()).length(), 0.05f);
    const f32 swing = a.getBasis().getColumn(0).angle(b.getBasis().getColumn(0));
    EXPECT_LE(swing, 0.5f + 0.05f);
    btConeTwistConstraint* mc = const_cast<btConeTwistConstraint*>(c);
    EXPECT_LE(std::fabs(mc->getTwistAngle()), 0.3f + 0.05f);
  }
}

// Same fall with hinges named by the definition, which take the place of the model's cone joints.
// Both limit ranges are lopsided, so a swapped sign or a swapped pair of bounds would show in the
// measured angle.
TEST_F(RagdollTest, ADefinitionHingeChainSettlesWithinItsLimits) {
  Ground(m_world);
  m_source.tilt = 0.6f;
  ChainModel();
  m_definition = Definition(
      "{ ragdoll_constraint = {"
      "  { parent_body = 'pelvis', child_body = 'spine', type = 'hinge', twist_limit_low = -0.2,"
      "    twist_limit_high = 0.4 },"
      "  { parent_body = 'spine', child_body = 'head', type = 'hinge', twist_limit_low = -0.3,"
      "    twist_limit_high = 0.1 } } }");
  ASSERT_TRUE(Build());
  ASSERT_EQ(m_doll.count, 3u);
  for (int i = 0; i < 300; ++i) m_world->Step(1.0f / 30.0f);
  // Indexed by body. Row 0 is a filler for the pelvis, which the loop leaves before it touches a
  // joint.
  const f32 limits[3][2] = {{0, 0}, {-0.2f, 0.4f}, {-0.3f, 0.1f}};
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const btRigidBody* b = m_doll.bodies[i].body->body;
    EXPECT_LT(b->getLinearVelocity().length(), 0.05f);
    EXPECT_GT(b->getWorldTransform().getOrigin().y(), 0.2f);
    if (i == 0) continue;
    btHingeConstraint* h = static_cast<btHingeConstraint*>(m_doll.bodies[i].joint->constraint);
    const btTransform a = h->getRigidBodyA().getWorldTransform() * h->getAFrame();
    const btTransform c = h->getRigidBodyB().getWorldTransform() * h->getBFrame();
    EXPECT_LT((a.getOrigin() - c.getOrigin()).length(), 0.05f);
    const f32 angle = h->getHingeAngle();
    EXPECT_GE(angle, limits[i][0] - 0.05f);
    EXPECT_LE(angle, limits[i][1] + 0.05f);
  }
}

// Doubling the radius gives eight times the volume, so 90 splits 1 to 8 into 10 and 80. With the
// uniform flag each of the two bodies gets 45, whatever its size.
TEST_F(RagdollTest, MassIsSharedByVolumeOrUniformly) {
  m_source.bones = {{"small", 0, Vec3(0, 1, 0)}, {"big", 1, Vec3(2, 1, 0)}};
  test::CollisionChunkWriter w;
  w.AddShape(Sphere("small", Vec3(0, 1, 0), 0.2f));
  w.AddShape(Sphere("big", Vec3(2, 1, 0), 0.4f));
  Load(w);
  ASSERT_TRUE(Build(SolidDesc{-1, 90.0f, 0.1f, 0.1f}));
  EXPECT_NEAR(m_doll.bodies[0].body->GetMass(), 10.0f, 1e-3f);
  EXPECT_NEAR(m_doll.bodies[1].body->GetMass(), 80.0f, 1e-3f);
  m_doll.Destroy();
  m_definition = Definition("{ ragdoll_uniform_mass = true }");
  ASSERT_TRUE(Build(SolidDesc{-1, 90.0f, 0.1f, 0.1f}));
  EXPECT_NEAR(m_doll.bodies[0].body->GetMass(), 45.0f, 1e-3f);
  EXPECT_NEAR(m_doll.bodies[1].body->GetMass(), 45.0f, 1e-3f);
}

// Entries that cannot be used do not stop the build: the unknown bone is reported once, and the
// bare number 7 leaves the two good joints standing. The type name is matched by exact case, so
// 'Hinge' does not give a hinge but a cone twist joint.
TEST_F(RagdollTest, DefinitionJointsReplaceTheModelsAndNameTheirKinds) {
  ChainModel();
  m_definition = Definition(
      "{ ragdoll_constraint = {"
      "  { parent_body = 'pelvis', child_body = 'spine', type = 'hinge', ypr = { x = 90, y = 0, z = 0 },"
      "    twist_limit_low = -0.2, twist_limit_high = 0.4 },"
      "  { parent_body = 'spine', child_body = 'head', type = 'Hinge', twist_limit = 0.25 },"
      "  { parent_body = 'nobody', child_body = 'head' },"
      "  7 } }");
  test::PhysicsLog log;
  ASSERT_TRUE(Build());
  EXPECT_EQ(log.Errors("RagdollCreateObjects: 'test_def' unknown parent_body 'nobody' or child_body 'head'"), 1);
  ASSERT_EQ(m_doll.count, 3u);
  const Joint* hinge = m_doll.bodies[1].joint;
  const Joint* cone = m_doll.bodies[2].joint;
  ASSERT_NE(hinge, nullptr);
  ASSERT_NE(cone, nullptr);
  EXPECT_EQ(hinge->constraint->getConstraintType(), HINGE_CONSTRAINT_TYPE);
  EXPECT_EQ(cone->constraint->getConstraintType(), CONETWIST_CONSTRAINT_TYPE);
  EXPECT_NEAR(static_cast<const btHingeConstraint*>(hinge->constraint)->getLowerLimit(), -0.2f, 1e-5f);
  EXPECT_NEAR(static_cast<const btConeTwistConstraint*>(cone->constraint)->getTwistSpan(), 0.25f, 1e-6f);
  // The hinge's frame on the child is the quarter turn about x; on the parent it sits at the child bone.
  const Pose b = Physics::GetJointFrameB(hinge);
  // The ypr angles are in degrees: 90 about x gives a quaternion with x and w both sin 45°,
  // 0.7071. The absolute values are compared because a quaternion and its negative are the same
  // rotation.
  EXPECT_NEAR(std::fabs(b.rotation.x), 0.70710677f, 1e-4f);
  EXPECT_NEAR(std::fabs(b.rotation.w), 0.70710677f, 1e-4f);
  EXPECT_NEAR(b.position.y, 0.0f, 1e-5f);
  const Pose a = Physics::GetJointFrameA(hinge);
  // The spine is bound at 1.6 and the pelvis at 1.0, which leaves 0.6 in the parent's frame.
  EXPECT_NEAR(a.position.y, 0.6f, 1e-5f);

  // Present but empty: no bone is named, so no body is made.
  m_doll.Destroy();
  // An empty list differs from a missing one: it still replaces the model's joints, and the build
  // succeeds with nothing in it.
  m_definition = Definition("{ ragdoll_constraint = {} }");
  ASSERT_TRUE(Build());
  EXPECT_EQ(m_doll.count, 0u);
}

TEST_F(RagdollTest, HiddenBonesMakeNoBodyAndModelJointsPastTheBodiesAreRefused) {
  // Skipping the spine closes the gap in the numbering: head stays 0 and pelvis stays 1. The 1.2
  // in the joint is the distance from pelvis to head, 2.2 less 1.0.
  m_source.bones[1].hidden = true;                  // spine
  ChainModel({ConeJoint(1, 0, Vec3(0, 1.2f, 0))});  // pelvis → head: numbers 0 and 1 of two bodies
  ASSERT_TRUE(Build());
  EXPECT_EQ(m_doll.count, 2u);
  m_doll.Destroy();
  // Deletions are deferred, so they are flushed before the live count is read. Otherwise the first
  // doll's objects would be part of the baseline.
  Physics::FlushDeletions();

  const u64 live = Physics::LiveRigidObjects();
  ChainModel();  // its joints name body 2, which the hidden spine never became
  test::PhysicsLog log;
  EXPECT_FALSE(Build());
  // Both joints name the absent body 2, yet one error is expected: the build gives up at the first
  // joint it cannot make, and the bodies made before it must go again.
  EXPECT_EQ(log.Errors("Error while creating ragdoll joint!"), 1);
  EXPECT_EQ(m_doll.count, 0u);
  Physics::FlushDeletions();
  EXPECT_EQ(Physics::LiveRigidObjects(), live);
}

TEST_F(RagdollTest, BrokenModelsAndSolidsAreRefusedAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    const char* message;
    // Each case spoils one thing: the shapes and joints in the writer, the bones in its copy of
    // the source, or the solid's values.
    void (*prepare)(test::CollisionChunkWriter& w, FakeSource& s, SolidDesc& solid);
  } cases[] = {
      {"33 bodies", "To many ragdoll bodies '33'. Maximum '32'!",
       [](test::CollisionChunkWriter& w, FakeSource&, SolidDesc&) {
         // One more than the limit, all on a known bone, so the number is the sole reason to
         // refuse. The last part of the test shows that exactly 32 pass.
         for (int i = 0; i < 33; ++i) w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
       }},
      {"33 joints", "To many ragdoll constraints '33'. Maximum '32'!",
       [](test::CollisionChunkWriter& w, FakeSource&, SolidDesc&) {
         w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
         const JointDesc j = ConeJoint(0, 0, Vec3(0, 0, 0));
         for (int i = 0; i < 33; ++i) w.AddJoint(&j);
       }},
      {"unknown bone", "Body 1 binded on invalid bone 'tail'! Such bone not exist! Check model test_doll!",
       [](test::CollisionChunkWriter& w, FakeSource&, SolidDesc&) {
         w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
         w.AddShape(Sphere("tail", Vec3(0, 1, 0), 0.2f));
       }},
      {"bone 300", "bones end at 255",
       [](test::CollisionChunkWriter& w, FakeSource& s, SolidDesc&) {
         s.bones.push_back({"far", 300, Vec3(0, 1, 0)});
         w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
         w.AddShape(Sphere("far", Vec3(0, 1, 0), 0.2f));
       }},
      {"no volume", "has no volume",
       [](test::CollisionChunkWriter& w, FakeSource&, SolidDesc&) {
         w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
         w.AddShape(Sphere("spine", Vec3(0, 1, 0), 0.0f));
       }},
      {"solid mass 0", "solid mass 0 is not above 0",
       [](test::CollisionChunkWriter& w, FakeSource&, SolidDesc& solid) {
         w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
         solid.mass = 0.0f;
       }},
      {"joint kind 2", "Error while creating ragdoll joint!",
       [](test::CollisionChunkWriter& w, FakeSource&, SolidDesc&) {
         w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
         w.AddShape(Sphere("spine", Vec3(0, 1.6f, 0), 0.2f));
         JointDesc j = ConeJoint(0, 1, Vec3(0, 0.6f, 0));
         // Bodies, frames and limits are valid here, so the refusal comes from the kind alone.
         j.m_kind = 2;
         w.AddJoint(&j);
       }},
      {"joint limit not finite", "Error while creating ragdoll joint!",
       [](test::CollisionChunkWriter& w, FakeSource&, SolidDesc&) {
         w.AddShape(Sphere("pelvis", Vec3(0, 1, 0), 0.2f));
         w.AddShape(Sphere("spine", Vec3(0, 1.6f, 0), 0.2f));
         JointDesc j = ConeJoint(0, 1, Vec3(0, 0.6f, 0));
         j.m_limits[1] = NAN;
         w.AddJoint(&j);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CollisionChunkWriter w;
    // A fresh copy for each case, so the bone added for "bone 300" does not reach the later ones.
    FakeSource source = m_source;
    SolidDesc solid{-1, 60.0f, 0.1f, 0.1f};
    c.prepare(w, source, solid);
    m_model = test::LoadModel(w.Build(21), "test_doll");
    ASSERT_NE(m_model, nullptr);
    source.model = m_model.get();
    // Taken after the model is loaded, so the comparison below covers just what the builder made.
    const u64 live = Physics::LiveRigidObjects();
    test::PhysicsLog log;
    if (!m_definition.IsValid()) m_definition = Definition("{}");
    EXPECT_FALSE(BuildRagdoll(source, m_definition, solid, Physics::DefaultMaterial(), m_doll));
    EXPECT_EQ(log.Errors(c.message), 1);
    EXPECT_EQ(m_doll.count, 0u);
    Physics::FlushDeletions();
    EXPECT_EQ(Physics::LiveRigidObjects(), live);
  }
  // 32 bodies on 32 bones are accepted.
  test::CollisionChunkWriter w;
  FakeSource source = m_source;
  source.bones.clear();
  for (int i = 0; i < 32; ++i) {
    const std::string name = "b" + std::to_string(i);
    // One unit apart with a radius of 0.2, so the spheres do not touch.
    source.bones.push_back({name, i, Vec3(i * 1.0f, 1, 0)});
    w.AddShape(Sphere(name.c_str(), Vec3(i * 1.0f, 1, 0), 0.2f));
  }
  m_model = test::LoadModel(w.Build(21), "test_doll");
  source.model = m_model.get();
  EXPECT_TRUE(BuildRagdoll(source, m_definition, SolidDesc{-1, 64.0f, 0.1f, 0.1f}, Physics::DefaultMaterial(), m_doll));
  EXPECT_EQ(m_doll.count, 32u);
}

// Traces the formulas: a sphere of radius 2 has 8 times 4/3 π, about 33.51. Box parameters are
// half extents, so 1, 2, 3 give 2 · 4 · 6 = 48. A capsule of radius 1 adds the full cylinder
// length 2 to its two caps, about 10.47. A triangle mesh has no formula and falls back to 1 with
// an error.
TEST(RagdollVolume, ShapeVolumesByType) {
  struct Case {
    u32 type;
    f32 params[3];
    f32 expect;
  } cases[] = {{kCollisionSphere, {2, 0, 0}, 8 * 4.1887903f},
               {kCollisionBox, {1, 2, 3}, 48},
               {kCollisionCapsule, {1, 2, 0}, (1.3333334f + 2) * 3.1415927f},
               {kCollisionTriangleMesh, {0, 0, 0}, 1.0f}};
  for (const Case& c : cases) {
    CollisionShapeRecord r;
    r.m_type = c.type;
    std::memcpy(r.m_params.m_floats, c.params, sizeof(c.params));
    test::PhysicsLog log;
    EXPECT_NEAR(RagdollShapeVolume(r), c.expect, 1e-4f) << c.type;
    // The comparison counts as 1 for the mesh and 0 for the other types, so it also checks that
    // those log nothing. The log is new in each round, which keeps the counts apart.
    EXPECT_EQ(log.Errors("Can't calculate shape volume for shape 4 for ragdoll"), c.type == kCollisionTriangleMesh);
  }
}

}  // namespace
}  // namespace Engine_Physics_Ragdoll_test
