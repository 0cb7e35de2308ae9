// Hit objects built from a model's collision entries in a real hit world: placed on their bones,
// found by rays as parts of their entity, and kept on their bones as the entity and its pose move.
#include <gtest/gtest.h>

#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/CollisionComponents.h"
#include "PhysicsWorldFixture.h"

namespace Game_Entity_HitCollision_test {
namespace {

// A pure translation: axis 3 of the matrix holds the position, with 1 as its last component.
Matrix4 At(const Vec3& p) {
  Matrix4 m = Matrix4::Identity();
  m.SetAxis(3, p, 1.0f);
  return m;
}

// A cube entry with the same half extent on all three axes. `at` is in model space even when a
// bone is named, as the turret entries show: they give (0, 3, 0), the place where the bone is
// bound. A null bone means the entry names none.
CollisionShapeRecord BoxEntry(const Vec3& at, f32 half, u32 usage, const char* bone, u32 filter = 0) {
  CollisionShapeRecord r{};
  r.m_rotation = Quat::Identity();
  r.m_position = at;
  r.m_type = kCollisionBox;
  r.m_usage = usage;
  r.m_filterMask = filter;
  r.m_boneName = bone;
  r.m_materialName = "";
  r.m_params.m_floats[0] = r.m_params.m_floats[1] = r.m_params.m_floats[2] = half;
  return r;
}

// One bit per bone index, the form in which UpdateDirtyBones is told which bones have moved.
BoneSet Mask(std::initializer_list<u32> bones) {
  BoneSet s;
  for (u32 b : bones) s.Set(b);
  return s;
}

// A tank at (10, 0, 0) whose model has a root and a turret bone bound at (0, 3, 0) in model space.
class HitCollisionTest : public PhysicsWorldFixture {
 protected:
  // Bone names, inverse bind matrices and pose matrices are parallel lists: index 0 is the root
  // and index 1 the turret. They must be filled in the same order.
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    hits = HitObjects::CreateWorld();
    model.name = NameTable::Intern(StringView("models/tank"));
    model.boneNames.PushBack(NameTable::Intern(StringView("root")));
    model.boneNames.PushBack(NameTable::Intern(StringView("turret")));
    model.inverseBind.PushBack(Matrix4::Identity());
    // The inverse of the turret's bind position. A point at model (0, 3, 0) becomes (0, 0, 0)
    // relative to the bone, and the pose matrix below brings it back to (0, 3, 0), so the unmoved
    // pose leaves entries where they were defined.
    model.inverseBind.PushBack(At(Vec3(0, -3, 0)));
    pose.model = &model;
    pose.bones.PushBack(Matrix4::Identity());
    pose.bones.PushBack(At(Vec3(0, 3, 0)));
    tank = Entity("tank", Vec3(10, 0, 0));
    tank->m_renderModel = &model;
    tank->m_pose = &pose;
  }
  // The order matters: the hit objects go while both the tank and the hit world exist, then the
  // tank lets go of the model and pose that belong to this fixture. The hit world itself is
  // destroyed last.
  void TearDown() override {
    for (EngineEntity* e : {tank})
      if (e) {
        HitCollision::Destroy(e);
        e->m_renderModel = nullptr;
        e->m_pose = nullptr;
      }
    PhysicsWorldFixture::TearDown();
    HitObjects::DestroyWorld(hits);
  }
  // The object a ray along z at (x, y) hits first, or null.
  CollisionObject* RayAt(f32 x, f32 y) { return HitObjects::RayClosest(hits, Vec3(x, y, -20), Vec3(x, y, 20), 1); }
  // The index counts the objects that were made, not the entries passed to Create, and these
  // differ when entries are skipped. The tank must already have its hit collision record.
  CollisionObject* Object(u32 i) { return tank->GetHitCollision()->entries[i].object; }

  HitCollisionWorld* hits = nullptr;
  RenderModel model;
  ModelPose pose;
  EngineEntity* tank = nullptr;
};

TEST_F(HitCollisionTest, EntriesBecomeHitObjectsOnTheirBonesThatRaysTraceToTheEntity) {
  // The boxes sit at heights 1, 3 and 6, far enough apart for a ray at one height to meet one box
  // only. The third names a bone the model lacks, so it is reported and skipped, and two objects
  // are made.
  const CollisionShapeRecord entries[] = {
      BoxEntry(Vec3(0, 1, 0), 0.5f, kCollisionUsageHitCollision, nullptr, 1),
      BoxEntry(Vec3(0, 3, 0), 0.5f, kCollisionUsageHitCollision, "turret", 2),
      BoxEntry(Vec3(0, 6, 0), 0.5f, kCollisionUsageHitCollision, "antenna"),
  };
  TestLog log;
  ASSERT_EQ(HitCollision::Create(tank, hits, entries, 3, HitCollision::kSelectHitGroup, -1), 2u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "HitCollision in model 'models/tank' attached to invalid bone 'antenna'."));
  const HitCollisionComponent* c = tank->GetHitCollision();
  ASSERT_EQ(c->entries.Size(), 2u);
  // An entry without a bone name is tied to bone 0, so it moves with the root.
  EXPECT_EQ(c->entries[0].bone, 0);
  EXPECT_EQ(c->entries[1].bone, 1);
  // The filter masks 1 and 2 given in the entries come back as separate flags on the objects.
  EXPECT_EQ(HitObjects::Flags(Object(0)), HitCollision::kObjectFlagShapeBit0);
  EXPECT_EQ(HitObjects::Flags(Object(1)), HitCollision::kObjectFlagShapeBit1);

  // The tank stands at x = 10 and the box reaches from 0.5 to 1.5 in height, so this ray passes
  // through its middle.
  EXPECT_EQ(RayAt(10, 1), Object(0));
  EXPECT_EQ(RayAt(10, 3), Object(1));
  EXPECT_EQ(RayAt(10, 6), nullptr);
  EXPECT_EQ(static_cast<EngineEntity*>(Physics::ResolveHitOwner(Object(1), nullptr).owner), tank);

  // The turret turns away along x: only its dirty bone moves it.
  pose.bones[1] = At(Vec3(4, 3, 0));
  // The turret's matrix has changed, but only the root is marked, so the object stays at its old
  // place until its own bone is passed below.
  HitCollision::UpdateDirtyBones(tank, Mask({0}));
  EXPECT_EQ(RayAt(10, 3), Object(1));
  HitCollision::UpdateDirtyBones(tank, Mask({1}));
  EXPECT_EQ(RayAt(10, 3), nullptr);
  // The bone moved by 4 along x, which puts the object at 10 + 4 = 14.
  EXPECT_EQ(RayAt(14, 3), Object(1));

  // The entity moves: both follow.
  Transform t = tank->GetTransform();
  t.position = Vec3(-10, 0, 0);
  // Writing the field directly tells nobody about the move, so the objects stay behind until
  // UpdateTransforms is called.
  tank->m_transform = t;
  HitCollision::UpdateTransforms(tank);
  EXPECT_EQ(RayAt(-10, 1), Object(0));
  // The turret keeps its offset of 4 from the pose, so it is now at -10 + 4 = -6.
  EXPECT_EQ(RayAt(-6, 3), Object(1));
  EXPECT_EQ(RayAt(14, 3), nullptr);

  // Placing or moving the entity re-places them on its own.
  t.position = Vec3(20, 0, 0);
  // SetTransform, and MoveTransform below, carry the objects along themselves; no separate update
  // is called after either.
  ASSERT_TRUE(tank->SetTransform(t));
  EXPECT_EQ(RayAt(20, 1), Object(0));
  EXPECT_EQ(RayAt(-10, 1), nullptr);
  t.position = Vec3(30, 0, 0);
  ASSERT_TRUE(tank->MoveTransform(t));
  EXPECT_EQ(RayAt(30, 1), Object(0));
}

TEST_F(HitCollisionTest, HitObjectsTakeTheEntitysLayerMaskAsItChanges) {
  const CollisionShapeRecord entries[] = {
      BoxEntry(Vec3(0, 1, 0), 0.5f, kCollisionUsageHitCollision, nullptr),
      BoxEntry(Vec3(0, 3, 0), 0.5f, kCollisionUsageHitCollision, "turret"),
  };
  // The mask is set before Create so that the new objects can take it over.
  tank->m_layerMask = 1;
  ASSERT_EQ(HitCollision::Create(tank, hits, entries, 2, HitCollision::kSelectHitGroup, -1), 2u);
  EXPECT_EQ(HitObjects::LayerMask(Object(0)), 1u) << "made with the entity's mask";
  // Like RayAt at the tank's x, but with a choice of layers. A ray finds an object only if their
  // masks share a bit.
  auto rayOn = [&](f32 y, u32 layers) {
    return HitObjects::RayClosest(hits, Vec3(10, y, -20), Vec3(10, y, 20), layers);
  };
  // The ray's mask 2 and the object's mask 1 have no bit in common.
  EXPECT_EQ(rayOn(1, 2), nullptr);

  // The cinematic layer only: game-view rays pass through, cinematic ones find both objects.
  tank->SetLayerMask(2);
  // Objects that already exist follow the change; they need not be created again.
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(HitObjects::LayerMask(Object(i)), 2u) << i;
  EXPECT_EQ(rayOn(1, 1), nullptr);
  EXPECT_EQ(rayOn(1, 2), Object(0));
  EXPECT_EQ(rayOn(3, 2), Object(1));
  // 3 holds both bits, so the game-view ray with mask 1 finds the turret's object again.
  tank->SetLayerMask(3);
  EXPECT_EQ(rayOn(3, 1), Object(1));
}

// The four entries differ in usage and bone: a hit entry, a shape entry, a hit entry on the
// turret, and one with another usage. The bone list of each case shows which were taken, and that
// their order is kept.
TEST_F(HitCollisionTest, SelectorsTakeTheirEntries) {
  const CollisionShapeRecord entries[] = {
      BoxEntry(Vec3(0, 1, 0), 0.2f, kCollisionUsageHitCollision, nullptr),
      BoxEntry(Vec3(0, 2, 0), 0.2f, kCollisionUsageShape, nullptr),
      BoxEntry(Vec3(0, 3, 0), 0.2f, kCollisionUsageHitCollision, "turret"),
      BoxEntry(Vec3(0, 4, 0), 0.2f, 7, nullptr),
  };
  // Selecting the hit group takes the first and third entries, giving bones 0 and 1. Selecting by
  // bone takes only the third, the one that names a bone. An unknown selector such as 42 acts like
  // the one for all entries.
  const struct {
    i32 selector;
    std::vector<i32> bones;  // of the objects made, in order
  } cases[] = {
      {HitCollision::kSelectHitGroup, {0, 1}},
      {HitCollision::kSelectShapeAndHit, {0, 0, 1}},
      {HitCollision::kSelectBoneEntries, {1}},
      {HitCollision::kSelectAll, {0, 0, 1, 0}},
      {42, {0, 0, 1, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.selector);
    EXPECT_EQ(HitCollision::Create(tank, hits, entries, 4, k.selector, -1), k.bones.size());
    const HitCollisionComponent* c = tank->GetHitCollision();
    ASSERT_EQ(c->entries.Size(), k.bones.size());
    for (u32 i = 0; i < c->entries.Size(); ++i) EXPECT_EQ(c->entries[i].bone, k.bones[i]);
    // Destroy empties the list but leaves the record on the tank, ready for the next case.
    HitCollision::Destroy(tank);
    EXPECT_TRUE(tank->GetHitCollision()->entries.Empty());
  }
}

TEST_F(HitCollisionTest, AGoneEntitysRecordServesTheNextOneCleanAndAFewEntriesStayInsideIt) {
  // A part's model: many shapes, a few of them on bones. Only those take room, which the record holds.
  const CollisionShapeRecord entries[] = {
      BoxEntry(Vec3(0, 1, 0), 0.2f, kCollisionUsageShape, nullptr),
      BoxEntry(Vec3(0, 2, 0), 0.2f, kCollisionUsageShape, nullptr),
      BoxEntry(Vec3(0, 3, 0), 0.2f, kCollisionUsageHitCollision, "turret"),
      BoxEntry(Vec3(0, 4, 0), 0.2f, kCollisionUsageShape, nullptr),
      BoxEntry(Vec3(0, 5, 0), 0.2f, kCollisionUsageShape, nullptr),
      BoxEntry(Vec3(0, 6, 0), 0.2f, kCollisionUsageShape, nullptr),
      BoxEntry(Vec3(0, 7, 0), 0.2f, kCollisionUsageHitCollision, "root"),
  };
  auto* storage = EngineStorageOf<HitCollisionComponent>(world);
  ASSERT_NE(storage, nullptr);
  ASSERT_NE(storage->Pool(), nullptr);
  // Two of the seven entries name a bone. Room is taken for those two only, which is why the list
  // stays inside the record.
  ASSERT_EQ(HitCollision::Create(tank, hits, entries, 7, HitCollision::kSelectBoneEntries, -1), 2u);
  HitCollisionComponent* first = tank->GetHitCollision();
  EXPECT_FALSE(first->entries.OnHeap());
  // A mark left in the record on purpose: if its place were reused without a reset, the next
  // entity would see the 5.
  first->state = 5;
  const u64 live = storage->Pool()->LiveCount();

  // The entity goes: its objects leave the hit world with the record, whose place the next entity takes.
  storage->Remove(tank);
  EXPECT_EQ(storage->Pool()->LiveCount(), live - 1);
  EXPECT_EQ(RayAt(10, 3), nullptr);
  // It stands where the tank stands, so the same rays can be used for its objects.
  EngineEntity* next = Entity("next", Vec3(10, 0, 0));
  next->m_renderModel = &model;
  next->m_pose = &pose;
  HitCollisionComponent* again = next->GetOrCreateHitCollision();
  // The same address shows that the pool handed out the freed place again.
  EXPECT_EQ(again, first);
  EXPECT_TRUE(again->entries.Empty());
  EXPECT_EQ(again->state, 0u);

  // The next entity's objects work as the first one's did, and more entries than the record holds grow.
  ASSERT_EQ(HitCollision::Create(next, hits, entries, 7, HitCollision::kSelectAll, -1), 7u);
  // Seven entries no longer fit inside the record, so the list moves to the heap. Rays and owner
  // lookup must work just as before.
  EXPECT_TRUE(again->entries.OnHeap());
  EXPECT_EQ(RayAt(10, 3), again->entries[2].object);
  EXPECT_EQ(RayAt(10, 6), again->entries[5].object);
  EXPECT_EQ(static_cast<EngineEntity*>(Physics::ResolveHitOwner(again->entries[2].object, nullptr).owner), next);
  // TearDown only takes care of the tank, so this entity has to drop its objects and its pointers
  // to the fixture's model and pose here.
  HitCollision::Destroy(next);
  next->m_renderModel = nullptr;
  next->m_pose = nullptr;
}

TEST_F(HitCollisionTest, BoneZeroFollowsAnEntityWithoutBonesAndTreeModelsScaleUniformly) {
  // The tree model has no bone names and no inverse bind matrices, and its pose holds a single
  // identity matrix. Bone 0 is then simply the entity's own transform.
  RenderModel tree;
  tree.name = NameTable::Intern(StringView("models/tree"));
  tree.hasTreeData = true;
  ModelPose one;
  one.model = &tree;
  one.bones.PushBack(Matrix4::Identity());
  EngineEntity* e = Entity("tree", Vec3(0, 0, 5));
  e->m_renderModel = &tree;
  e->m_pose = &one;
  Transform t = e->GetTransform();
  // An uneven scale, to show that a tree's objects take the 3 on all three axes instead of 1, 3
  // and 2.
  t.scale = Vec3(1, 3, 2);
  e->m_transform = t;
  const CollisionShapeRecord entry = BoxEntry(Vec3(0, 0, 0), 0.5f, kCollisionUsageHitCollision, nullptr);
  ASSERT_EQ(HitCollision::Create(e, hits, &entry, 1, HitCollision::kSelectHitGroup, -1), 1u);
  CollisionObject* o = e->GetHitCollision()->entries[0].object;
  const Vec3 scale = HitObjects::Scale(o);
  EXPECT_EQ(scale.x, 3.0f);
  EXPECT_EQ(scale.y, 3.0f);
  EXPECT_EQ(scale.z, 3.0f);
  t.position = Vec3(0, 0, -5);
  e->m_transform = t;
  HitCollision::UpdateTransforms(e);
  EXPECT_EQ(HitObjects::Position(o).z, -5.0f);
  // The model and pose are locals of this test, so the entity must let go of them before they end.
  HitCollision::Destroy(e);
  e->m_renderModel = nullptr;
  e->m_pose = nullptr;
}

TEST_F(HitCollisionTest, AMirroredBoneLeavesItsObjectInPlaceWithOneMessagePerModel) {
  const CollisionShapeRecord entry = BoxEntry(Vec3(0, 3, 0), 0.5f, kCollisionUsageHitCollision, "turret");
  ASSERT_EQ(HitCollision::Create(tank, hits, &entry, 1, HitCollision::kSelectHitGroup, -1), 1u);
  // Created after the objects, so it counts only what the updates below report.
  TestLog log;
  Matrix4 mirrored = At(Vec3(4, 3, 0));
  // Turning one axis round makes the matrix a reflection, which a rotation cannot express. The
  // bone also moves to x = 4, so an object that followed it would be found at 14 and not at 10.
  mirrored.SetAxis(0, Vec3(-1, 0, 0), 0.0f);
  pose.bones[1] = mirrored;
  HitCollision::UpdateDirtyBones(tank, Mask({1}));
  // The second update meets the same bad bone again but must not add a second message.
  HitCollision::UpdateDirtyBones(tank, Mask({1}));
  EXPECT_EQ(log.Count(LOG_ERROR, "mirrored or degenerate"), 1);
  EXPECT_EQ(RayAt(10, 3), Object(0));
  Matrix4 flat = At(Vec3(4, 3, 0));
  // An axis of length zero flattens the bone and leaves no rotation to read from it. The object
  // keeps its last good place here too.
  flat.SetAxis(2, Vec3(0, 0, 0), 0.0f);
  pose.bones[1] = flat;
  HitCollision::UpdateDirtyBones(tank, Mask({1}));
  EXPECT_EQ(RayAt(10, 3), Object(0));
}

}  // namespace
}  // namespace Game_Entity_HitCollision_test
