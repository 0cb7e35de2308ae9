/*
 * Collision shape records become physics bodies in two steps, and both are checked here.
 * `PlanPhysicsBodies` first sorts the records into shapes for the main body and groups per bone,
 * and makes no bodies. `CreateEntityBodies` then passes the finished plan to a maker and stores
 * what it returns in the entity's `RigidObjectComponent`, until `DestroyEntityBodies` empties that
 * again. A bone is named in the records but is an index from the plan onwards. The planning tests
 * need only a fake skeleton, while the body tests also run an entity world.
 */
#include "Game/Entity/PhysicsCreation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/ShapeDesc.h"
#include "FakePhysics.h"

namespace Game_Entity_PhysicsCreation_test {
namespace {

// A skeleton of three bones whose rest height equals their index: root at 0, arm at 1, leg at 2. A
// shape's planned height therefore tells which bone's pose was used. An unknown name gives -1.
class FakeBones : public ModelBones {
 public:
  std::vector<std::string> names{"root", "arm", "leg"};
  i32 FindBone(StringView name) const override {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == std::string(name.ptr, name.len)) return static_cast<i32>(i);
    return -1;
  }
  Quat RestRotation(i32) const override { return Quat::Identity(); }
  Vec3 RestPosition(i32 bone) const override { return Vec3(0.0f, static_cast<f32>(bone), 0.0f); }
};

using fakephysics::RecordingMaker;

// Every shape sits at (1, 0, 0) without rotation, so any other planned position comes from the
// bone. A null bone name puts the shape on the main body.
CollisionShapeRecord Shape(u32 type, const char* bone, const char* material = "") {
  CollisionShapeRecord s;
  s.m_type = type;
  s.m_boneName = bone;
  s.m_materialName = material;
  s.m_rotation = Quat::Identity();
  s.m_position = Vec3(1.0f, 0.0f, 0.0f);
  return s;
}

TEST(PhysicsPlan, BoneGroupsInFirstUseOrderAndSharedBones) {
  FakeBones bones;
  const CollisionShapeRecord shapes[] = {Shape(kShapeBox, "leg"), Shape(kShapeSphere, "arm"), Shape(kShapeBox, "leg"),
                                         Shape(kShapeCapsule, nullptr)};
  PhysicsPlan plan;
  ASSERT_TRUE(PlanPhysicsBodies(shapes, 4, StringView("car.model"), SolidDesc{}, nullptr, &bones, plan));
  // Groups follow the first use of a bone in the records, not the skeleton's order. Leg (2) is
  // used by shape 0 and arm (1) by shape 1, so leg comes first, and shape 2 joins the leg's
  // existing group.
  ASSERT_EQ(plan.boneBodies.Size(), 2u);
  EXPECT_EQ(plan.boneBodies[0].bone, 2);
  EXPECT_EQ(plan.boneBodies[0].shapes.Size(), 2u);
  EXPECT_EQ(plan.boneBodies[1].bone, 1);
  // Poses move into the bone's frame.
  EXPECT_EQ(plan.boneBodies[0].shapes[0].position.y, 2.0f);
  // The leg rests at (0, 2, 0) and the shape at (1, 0, 0), which together give (1, 2, 0).
  EXPECT_EQ(plan.boneBodies[0].shapes[0].position.x, 1.0f);
  ASSERT_EQ(plan.mainShapes.Size(), 1u);
  // `shape` is the index into the input records: the capsule is the only main shape but was record
  // 3.
  EXPECT_EQ(plan.mainShapes[0].shape, 3u);

  const CollisionShapeRecord allBones[] = {Shape(kShapeBox, "arm"), Shape(kShapeBox, "root")};
  // The plan object is used a second time and its old contents are replaced. Shapes that all hang
  // on bones are accepted, which leaves the main list empty.
  ASSERT_TRUE(PlanPhysicsBodies(allBones, 2, StringView("m"), SolidDesc{}, nullptr, &bones, plan));
  EXPECT_TRUE(plan.mainShapes.Empty());
  EXPECT_EQ(plan.boneBodies.Size(), 2u);
}

TEST(PhysicsPlan, ShapesTheBodiesCannotTakeAbortEverything) {
  FakeBones bones;
  struct Case {
    std::vector<CollisionShapeRecord> shapes;
    const char* error;
  };
  // A null error marks a case that must succeed. A heightfield is accepted as the first main shape
  // but not as a later one, and a triangle mesh is refused on a bone.
  const Case cases[] = {
      {{Shape(kShapeHeightfield, nullptr), Shape(kShapeBox, nullptr)}, nullptr},
      {{Shape(kShapeBox, nullptr), Shape(kShapeHeightfield, nullptr)},
       "Incorrect collision type for compound static object in model 'm'!"},
      {{Shape(kShapeBox, "arm"), Shape(kShapeTriangleMesh, "arm")},
       "Incorrect collision type for dynamic object in model 'm'!"},
      {{Shape(kShapeBox, "tail")},
       "MultibodyPhysics is attached to bone 'tail', but there is no such bone in model 'm'."},
      {{}, "Incorrect collision model! Collision model should contains at least 1 collision shape!"},
  };
  for (const Case& c : cases) {
    // The log is new for each case, so a message from an earlier case cannot satisfy this one.
    TestLog log;
    PhysicsPlan plan;
    const bool ok = PlanPhysicsBodies(c.shapes.data(), static_cast<u32>(c.shapes.size()), StringView("m"), SolidDesc{},
                                      nullptr, &bones, plan);
    EXPECT_EQ(ok, c.error == nullptr) << (c.error ? c.error : "heightfield first");
    if (c.error) {
      EXPECT_TRUE(log.Has(LOG_ERROR, c.error)) << c.error;
      // A failure leaves no partial plan, even where a valid box came before the shape that was
      // refused.
      EXPECT_TRUE(plan.mainShapes.Empty());
      EXPECT_TRUE(plan.boneBodies.Empty());
    }
  }
  // Without a skeleton every bone-attached shape aborts.
  TestLog log;
  PhysicsPlan plan;
  const CollisionShapeRecord boned[] = {Shape(kShapeBox, "arm")};
  EXPECT_FALSE(PlanPhysicsBodies(boned, 1, StringView("m"), SolidDesc{}, nullptr, nullptr, plan));
}

// Once the description names a material, the shapes' own names are not looked up:
// "no_such_material" causes no error, and both shapes get material 3.
TEST(PhysicsPlan, TheDescriptionsMaterialWinsOverTheShapes) {
  const CollisionShapeRecord shapes[] = {Shape(kShapeBox, nullptr, "no_such_material"), Shape(kShapeBox, nullptr)};
  SolidDesc desc;
  desc.material = 3;
  TestLog log;
  PhysicsPlan plan;
  ASSERT_TRUE(PlanPhysicsBodies(shapes, 2, StringView("m"), desc, nullptr, nullptr, plan));
  EXPECT_EQ(plan.mainShapes[0].material, 3);
  EXPECT_EQ(plan.mainShapes[1].material, 3);
  EXPECT_EQ(log.Count(LOG_ERROR, ""), 0);
}

// The definition is a member, so it outlives the world whose entities refer to it. Shutdown runs
// in the reverse order of setup.
class EntityBodies : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    def.classRecord = &EngineEntity::s_class;
    def.nameId = NameTable::Intern(StringView("bodies_def"));
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EntityDef def;
  EntityWorld world;
};

TEST_F(EntityBodies, BodiesPerBoneInPlanOrderAndRefusedOnesSkipped) {
  EngineEntity* e = world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  FakeBones bones;
  const CollisionShapeRecord shapes[] = {Shape(kShapeBox, nullptr), Shape(kShapeBox, "leg"), Shape(kShapeBox, "arm"),
                                         Shape(kShapeBox, "root")};
  PhysicsPlan plan;
  ASSERT_TRUE(PlanPhysicsBodies(shapes, 4, StringView("m"), SolidDesc{}, nullptr, &bones, plan));
  RecordingMaker maker;
  // Requests are counted from 0: main body 0, leg 1, arm 2, root 3.
  maker.refuse = {2};  // the arm's body
  SolidDesc desc;
  desc.mass = 25.0f;
  CreateEntityBodies(e, plan, desc, maker);
  // The log holds requests, so the refused arm still appears. A shape on bone 0 gets a body of its
  // own and is not merged into the main one.
  EXPECT_EQ(maker.log, (std::vector<std::string>{"main:1", "bone2:1:m25", "bone1:1:m25", "bone0:1:m25"}));
  RigidObjectComponent* c = e->GetRigidObject();
  ASSERT_NE(c->mainBody, nullptr);
  ASSERT_EQ(c->boneBodies.Size(), 2u);
  // The refused body leaves no gap: the root moves up behind the leg, so a position in this list
  // is not a position in the plan.
  EXPECT_EQ(c->boneBodies[0].bone, 2);
  EXPECT_EQ(c->boneBodies[1].bone, 0);
  DestroyEntityBodies(e, maker);
  EXPECT_FALSE(c->HasBodies());
  // Four requests and three destructions make 7, since the arm never had a body to destroy.
  EXPECT_EQ(maker.log.size(), 7u);
  // The empty component takes bodies again.
  CreateEntityBodies(e, plan, desc, maker);
  EXPECT_TRUE(c->HasBodies());
  // The maker is local to this test and is gone before `TearDown` runs, so the bodies have to be
  // handed back to it here.
  DestroyEntityBodies(e, maker);
}

}  // namespace
}  // namespace Game_Entity_PhysicsCreation_test
