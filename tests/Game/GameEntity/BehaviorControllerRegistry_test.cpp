// The behaviour types: the squad's type sits in registry 2 by name and makes, copies and destroys its
// controller in the storage the behaviour system hands it; a registry holds its records in order,
// finds the first of a name (typed variants share one) and refuses a full table.
#include "Game/AI/BehaviorControllerRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/GameEntity/EntitiesSquad.h"
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_BehaviorControllerRegistry_test {
namespace {

// Hands out aligned room and keeps what the record passed for the object made there.
class TestStorage final : public BehaviorControllerStorage {
 public:
  ~TestStorage() {
    for (void* p : rooms) std::free(p);
  }
  void* Reserve(u32 size, u32 alignment, BehaviorCopyFn copyFn, BehaviorDestroyFn destroyFn) override {
    lastSize = size;
    lastAlignment = alignment;
    copy = copyFn;
    destroy = destroyFn;
    if (refuse) return nullptr;
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    std::memset(p, 0xCD, size);
    rooms.push_back(p);
    return p;
  }
  std::vector<void*> rooms;
  u32 lastSize = 0, lastAlignment = 0;
  BehaviorCopyFn copy = nullptr;
  BehaviorDestroyFn destroy = nullptr;
  bool refuse = false;
};

class BehaviorControllerRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    RegisterGameEntityClasses();
  }
};

TEST_F(BehaviorControllerRegistryTest, SquadTypeIsInRegistryTwoByNameOnce) {
  BehaviorControllerRegistry& reg = BehaviorControllerRegistry::Get(2);
  const u32 count = reg.Count();
  RegisterGameEntityClasses();  // a second start-up pass adds nothing
  EXPECT_EQ(reg.Count(), count);

  const BehaviorControllerRecord* r = reg.Find("EntitiesSquad");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r, &reg.At(static_cast<u32>(r - &reg.At(0))));
  EXPECT_STREQ(r->description, "Entities squad controller");
  EXPECT_EQ(r->type.entityClass, &EntitiesSquad::s_class);
  EXPECT_NE(r->type.id, 0u);
  EXPECT_EQ(r->type.id, EntitiesSquadBehaviorRecord().type.id);
  ASSERT_NE(r->entries, nullptr);
  EXPECT_EQ(r->entries->Capacity(), 9u);
  EXPECT_EQ(r->entries->Count(), 0u);
  ASSERT_NE(r->source, nullptr);
  EXPECT_EQ(r->sourceLength, std::strlen(r->source));
  EXPECT_NE(std::strstr(r->source, "EntitiesSquadBehaviorController"), nullptr);
  EXPECT_GT(r->line, 0u);

  // The other registries hold no squad type; names are matched whole.
  EXPECT_EQ(BehaviorControllerRegistry::Get(0).Find("EntitiesSquad"), nullptr);
  EXPECT_EQ(BehaviorControllerRegistry::Get(1).Find("EntitiesSquad"), nullptr);
  EXPECT_EQ(reg.Find("EntitiesSqua"), nullptr);
  EXPECT_EQ(reg.Find("EntitiesSquadX"), nullptr);
}

TEST_F(BehaviorControllerRegistryTest, SquadControllerIsMadeCopiedAndDestroyedInTheStorage) {
  const BehaviorControllerRecord* r = BehaviorControllerRegistry::Get(2).Find("EntitiesSquad");
  ASSERT_NE(r, nullptr);
  TestStorage storage;
  auto* made = static_cast<RttiBase*>(r->create(storage));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<void*>(made), storage.rooms.back());
  EXPECT_EQ(r->type.entityClass, &EntitiesSquad::s_class);
  EXPECT_EQ(storage.lastSize, sizeof(EntitiesSquadBehaviorController));
  EXPECT_EQ(storage.lastAlignment, 16u);
  EXPECT_EQ(storage.destroy, r->destroy);
  ASSERT_NE(storage.copy, nullptr);
  EXPECT_EQ(made->GetClass(), &EntitiesSquadBehaviorController::s_class);

  // A controller in the middle of a move, with a script reference of its own.
  auto* squad = static_cast<EntitiesSquadBehaviorController*>(made);
  EXPECT_EQ(squad->moveState, EntitiesSquadBehaviorController::kIdle);
  EXPECT_TRUE(squad->path.Empty());
  squad->moveTarget = Vec3(4.0f, 0.0f, -9.0f);
  squad->moveState = EntitiesSquadBehaviorController::kPlan;
  NavPathPoint p;
  p.position = Vec3(1.0f, 2.0f, 3.0f);
  p.flags = NavPathPoint::kDestination;
  squad->path.PushBack(p);
  squad->path.PushBack(p);
  squad->SetScriptRef(5);

  void* room = storage.Reserve(storage.lastSize, storage.lastAlignment, storage.copy, storage.destroy);
  storage.copy(room, made);
  auto* copy = static_cast<EntitiesSquadBehaviorController*>(room);
  EXPECT_EQ(copy->GetClass(), &EntitiesSquadBehaviorController::s_class);
  EXPECT_EQ(copy->ScriptRef(), RttiBase::kNoScriptRef);
  EXPECT_EQ(copy->moveState, EntitiesSquadBehaviorController::kPlan);
  EXPECT_EQ(copy->moveTarget.z, -9.0f);
  ASSERT_EQ(copy->path.Size(), 2u);
  EXPECT_NE(copy->path.Data(), squad->path.Data());  // its own buffer
  EXPECT_EQ(copy->path[1].position.y, 2.0f);

  // Destroying in place frees the buffers (the sanitizer build reports a leak otherwise), drops the
  // script reference it holds and leaves the memory to its storage.
  static std::vector<i32> released;
  released.clear();
  void (*const previous)(i32) = RttiBase::s_releaseScriptRef;
  RttiBase::s_releaseScriptRef = [](i32 ref) { released.push_back(ref); };
  r->destroy(made);
  r->destroy(copy);
  RttiBase::s_releaseScriptRef = previous;
  EXPECT_EQ(released, std::vector<i32>{5});

  storage.refuse = true;
  EXPECT_EQ(r->create(storage), nullptr);
}

TEST(BehaviorControllerRegistryLocal, HoldsRecordsInOrderAndFindsTheFirstOfAName) {
  BehaviorControllerRegistry reg(4);
  EXPECT_EQ(reg.Count(), 0u);
  EXPECT_EQ(reg.Find("a"), nullptr);
  // Typed variants of one node: one name, told apart by the template value type.
  BehaviorControllerRecord a, aFloat, b;
  a.name = "a";
  a.line = 1;
  a.type.templateType = 0;
  aFloat.name = "a";
  aFloat.line = 2;
  aFloat.type.templateType = 1;
  b.name = "b";
  b.line = 3;
  b.type.id = 9;
  reg.Add(a);
  reg.Add(aFloat);
  reg.Add(b);
  ASSERT_EQ(reg.Count(), 3u);
  EXPECT_EQ(reg.Find("a")->line, 1u);
  EXPECT_EQ(reg.Find("a", 1)->line, 2u);
  EXPECT_EQ(reg.Find("a", 7), nullptr);
  EXPECT_EQ(reg.FindById(9)->line, 3u);
  reg.Add(a);  // a full table is the limit, not a repeated name
  EXPECT_DEATH(reg.Add(a), "");
  EXPECT_DEATH(reg.At(4), "");
  EXPECT_DEATH(BehaviorControllerRegistry::Get(3), "");
}

TEST(BehaviorControllerRegistryLocal, TheThreeRegistriesHaveTheirRoom) {
  EXPECT_EQ(BehaviorControllerRegistry::Get(0).Capacity(), 256u);
  EXPECT_EQ(BehaviorControllerRegistry::Get(1).Capacity(), 256u);
  EXPECT_EQ(BehaviorControllerRegistry::Get(2).Capacity(), 3u);
  EXPECT_EQ(&BehaviorControllerRegistry::Get(2), &BehaviorControllerRegistry::Get(2));
}

TEST(BehaviorControllerRegistryLocal, TypeIdsAreFreshAndParameterListsBounded) {
  const u16 first = BehaviorControllerRegistry::NextTypeId();
  const u16 second = BehaviorControllerRegistry::NextTypeId();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, static_cast<u16>(first + 1));

  BehaviorParameterEntry room[2];
  BehaviorParameterList list(room, 2);
  BehaviorParameterEntry speed, radius;
  speed.name = "speed";
  radius.name = "radius";
  radius.valueType = 1;
  radius.offset = 24;
  list.Append(speed);
  list.Append(radius);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_STREQ(list.At(1).name, "radius");
  EXPECT_EQ(list.At(1).valueType, 1u);
  EXPECT_EQ(list.At(1).offset, 24u);
  EXPECT_EQ(list.At(1).Access(), 0u);
  EXPECT_EQ(list.Find("speed"), &list.At(0));
  EXPECT_EQ(list.Find("spee"), nullptr);
  EXPECT_DEATH(list.Append(speed), "");
  EXPECT_DEATH(list.At(2), "");
}

}  // namespace
}  // namespace Game_GameEntity_BehaviorControllerRegistry_test
