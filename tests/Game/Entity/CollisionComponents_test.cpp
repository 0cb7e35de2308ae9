/*
 * Checks how a compound body shared by several entities keeps track of which shape belongs to
 * whom. Shapes are added under an owner's handle, and each accepted one gets an entry holding its
 * object, owner and flags, with the object's user index pointing back to that entry. Removing one
 * owner's shapes closes the gaps, so the indices of the remaining objects must be renewed. A fake
 * body stands in for the physics side and records what it is told to destroy.
 */
#include "Game/Entity/CollisionComponents.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

// Defined at global scope because the CompoundBody interface names this type; one inside the test
// namespace would be a different type.
struct CollisionObject {
  u32 shape;
  i32 userIndex = -1;
};

namespace Game_Entity_CollisionComponents_test {
namespace {

// Makes an object per shape (refusing shape 99) and records each destroy call.
class FakeCompound : public CompoundBody {
 public:
  // One inner list per call, so a call with no objects still leaves a trace.
  std::vector<std::vector<u32>> destroyCalls;
  // Objects made here are freed in DestroyObjects, so each one must be handed back exactly once.
  CollisionObject* AddShape(u32 shape) override { return shape == 99 ? nullptr : new CollisionObject{shape}; }
  void DestroyObjects(CollisionObject* const* objects, u32 count) override {
    std::vector<u32> shapes;
    for (u32 i = 0; i < count; ++i) {
      shapes.push_back(objects[i]->shape);
      delete objects[i];
    }
    destroyCalls.push_back(shapes);
  }
  void SetUserIndex(CollisionObject* o, i32 index) override { o->userIndex = index; }
  i32 UserIndex(const CollisionObject* o) const override { return o->userIndex; }
};

class Compound : public testing::Test {
 protected:
  // The world comes up last because it needs the class registry and entity system; TearDown goes
  // in the reverse order.
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    def.classRecord = &EngineEntity::s_class;
    def.nameId = NameTable::Intern(StringView("compound_def"));
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* Create() {
    return world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0,
                                          nullptr, false);
  }
  EntityDef def;
  EntityWorld world;
};

TEST_F(Compound, RemovingAPartKeepsTheOthersAndTheirIndices) {
  EngineEntity* a = Create();
  EngineEntity* b = Create();
  FakeCompound body;
  CompoundCollisionComponent c;
  c.body = &body;
  // The second number of each pair ends up in the entry's flags: 1 sets bit 0, 2 sets bit 1 and 3
  // sets both.
  const CompoundShape partA[] = {{1, 1}, {2, 0}};
  const CompoundShape partB[] = {{10, 2}, {99, 0}, {11, 3}};
  const CompoundShape partA2[] = {{3, 0}};
  CompoundCollision::AddShapes(c, a->Handle(), partA, 2, 0);
  CompoundCollision::AddShapes(c, b->Handle(), partB, 3, 0);
  // Adding to the first owner again leaves its entries at 0, 1 and 4, on both sides of the other
  // owner's 2 and 3, so removal has to close gaps.
  CompoundCollision::AddShapes(c, a->Handle(), partA2, 1, 0);
  ASSERT_EQ(c.entries.Size(), 5u);  // shape 99 was refused
  EXPECT_EQ(c.entries[0].flags, CompoundCollisionComponent::kFlagShapeBit0);
  EXPECT_EQ(c.entries[2].flags, CompoundCollisionComponent::kFlagShapeBit1);
  EXPECT_EQ(c.entries[3].flags,
            CompoundCollisionComponent::kFlagShapeBit0 | CompoundCollisionComponent::kFlagShapeBit1);
  EXPECT_EQ(CompoundCollision::GetOwnerEntity(c, c.entries[3].object), b);

  CompoundCollision::RemoveShapes(c, a->Handle());
  ASSERT_EQ(body.destroyCalls.size(), 1u);
  EXPECT_EQ(body.destroyCalls[0].size(), 3u);
  ASSERT_EQ(c.entries.Size(), 2u);
  for (u32 i = 0; i < c.entries.Size(); ++i) {
    EXPECT_EQ(c.entries[i].owner, b->Handle());
    // The survivors sat at 2 and 3 and must now carry 0 and 1; a stale index would lead the owner
    // lookup to the wrong entry.
    EXPECT_EQ(c.entries[i].object->userIndex, static_cast<i32>(i));
    EXPECT_EQ(CompoundCollision::GetOwnerEntity(c, c.entries[i].object), b);
  }
  // An owner without entries still makes one (empty) destroy call.
  CompoundCollision::RemoveShapes(c, a->Handle());
  ASSERT_EQ(body.destroyCalls.size(), 2u);
  EXPECT_TRUE(body.destroyCalls[1].empty());
  // A part that is gone no longer answers.
  CollisionObject* kept = c.entries[0].object;
  b->Remove();
  // The entry still exists at this point; the lookup gives null because the owner's handle no
  // longer leads to an entity.
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(CompoundCollision::GetOwnerEntity(c, kept), nullptr);
  // Removal matches on the stored handle, so it works even after the entity has been deleted.
  CompoundCollision::RemoveShapes(c, c.entries[0].owner);
  EXPECT_TRUE(c.entries.Empty());
}

}  // namespace
}  // namespace Game_Entity_CollisionComponents_test
