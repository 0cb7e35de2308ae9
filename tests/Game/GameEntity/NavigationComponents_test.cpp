/*
 * Checks the components through which entities tell navigation about obstacles, road blocks and
 * doors. The fixture installs hooks that write into function-level statics, and the tests read
 * those records after adding or removing components to see what was reported. One test looks into
 * the dense storage itself, and the door test asks the world directly and reads no record.
 * Components sit on entities of the fixture's own world, so the hooks have to be in place before
 * the first add or remove a test wants recorded.
 */
#include "Game/GameEntity/NavigationComponents.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Core/Math/Quat.h"
#include "Engine/Entity/EntityTestSupport.h"

namespace Game_GameEntity_NavigationComponents_test {
namespace {

std::map<i32, bool>& SharedFlags() {
  static std::map<i32, bool> flags;
  return flags;
}
std::vector<EngineEntity*>& GoneObstacles() {
  static std::vector<EngineEntity*> gone;
  return gone;
}
std::vector<EngineEntity*>& AddedObstacles() {
  static std::vector<EngineEntity*> added;
  return added;
}

class NavigationComponents : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    RegisterNavigationComponentTypes();
    navWorld.Init(nullptr, nullptr);
    // The hook lambdas capture nothing and so cannot reach the fixture; they write to the statics
    // above instead.
    hooks.setRoadBlockShared = [](i32 index, bool shared) { SharedFlags()[index] = shared; };
    hooks.staticObstacleGone = [](EngineEntity* e) { GoneObstacles().push_back(e); };
    hooks.staticObstacleAdded = [](EngineEntity* e) { AddedObstacles().push_back(e); };
    NavigationHooks::Install(&hooks);
    // The statics outlive each fixture, so records left by an earlier test are dropped here.
    SharedFlags().clear();
    GoneObstacles().clear();
    AddedObstacles().clear();
  }
  void TearDown() override {
    // The installed pointer refers to a fixture member, so it is withdrawn before that member
    // dies. Doing it before the world shuts down also keeps the shutdown from being recorded.
    NavigationHooks::Install(nullptr);
    navWorld.Shutdown();
    EntityFixture::TearDown();
  }
  entitytest::TestEntity* Make(const char* name) { return Create(name, Guid(), nullptr, &navWorld); }

  EntityWorld navWorld;
  NavigationHooks hooks;
};

TEST_F(NavigationComponents, DenseStoreSwapRemovesAndDumpsItsPages) {
  std::vector<entitytest::TestEntity*> entities;
  for (int i = 0; i < 129; ++i) {
    entitytest::TestEntity* e = Make(("obstacle_" + std::to_string(i)).c_str());
    DynamicObstacleComponentType::GetOrAdd(e)->obstacle[0] = static_cast<u64>(i);
    entities.push_back(e);
  }
  // The 129 components spread over two pages, so the dump has to count across a page boundary.
  auto* storage = DynamicObstacleComponentType::StorageOf(entities[0]);
  ASSERT_NE(storage, nullptr);
  TestLog log;
  storage->Dump();
  EXPECT_TRUE(log.Has(LOG_INFO, "total components 129. pageCount 2."));
  // Removing the last only shrinks; removing another moves the last into its place.
  DynamicObstacleComponentType::Remove(entities[128]);
  EXPECT_EQ(storage->Count(), 128u);
  DynamicObstacleComponentType::Remove(entities[0]);
  EXPECT_FALSE(entities[0]->HasComponent(DynamicObstacleComponent::s_typeId));
  EXPECT_EQ(storage->Records()[0].entity, entities[127]);
  EXPECT_EQ(DynamicObstacleComponentType::Get(entities[127])->obstacle[0], 127u);
  EXPECT_EQ(DynamicObstacleComponentType::Get(entities[0]), nullptr);
  // Entities 0 and 128 have already lost theirs. The loop also takes entity 127, whose record now
  // sits in slot 0, so removal has to find it at its new place.
  for (int i = 1; i < 128; ++i) DynamicObstacleComponentType::Remove(entities[i]);
}

TEST_F(NavigationComponents, RemovalsTellNavigationFirst) {
  entitytest::TestEntity* a = Make("block_a");
  entitytest::TestEntity* b = Make("block_b");
  entitytest::TestEntity* c = Make("block_c");
  RoadBlockComponentType::GetOrAdd(a)->roadBlock = 4;
  RoadBlockComponentType::GetOrAdd(b)->roadBlock = 4;
  RoadBlockComponentType::GetOrAdd(c)->roadBlock = -1;
  // Seeded by hand, so the false read after the second removal has to come from the hook and not
  // from the map's default value.
  SharedFlags()[4] = true;
  RoadBlockComponentType::Remove(a);
  EXPECT_TRUE(SharedFlags()[4]) << "block_b still shares road block 4";
  RoadBlockComponentType::Remove(b);
  EXPECT_FALSE(SharedFlags()[4]);
  RoadBlockComponentType::Remove(c);
  // Uses count, because indexing the map would itself insert the key. An index of -1 must reach no
  // hook at all.
  EXPECT_EQ(SharedFlags().count(-1), 0u);

  entitytest::TestEntity* rock = Make("rock");
  StaticObstacleComponentType::GetOrAdd(rock)->cells.PushBack(99);
  entitytest::TestEntity* wall = Make("wall");
  StaticObstacleComponentType::GetOrAdd(wall)->cells.PushBack(7);
  // The wall was added after the rock and must still own its cell list, with 7 in it, once the
  // rock's record is gone.
  StaticObstacleComponentType::Remove(rock);
  EXPECT_EQ(GoneObstacles(), std::vector<EngineEntity*>{rock});
  ASSERT_NE(StaticObstacleComponentType::Get(wall), nullptr);
  EXPECT_EQ(StaticObstacleComponentType::Get(wall)->cells[0], 7u);
  StaticObstacleComponentType::Remove(wall);
}

// A static obstacle is announced as it comes, once, so that its obstacles enter the mesh without
// waiting for the entity to change; a dynamic one is none of the mesh's business.
TEST_F(NavigationComponents, AStaticObstacleIsAnnouncedOnceAsItComes) {
  entitytest::TestEntity* gate = Make("gate");
  entitytest::TestEntity* car = Make("car");
  StaticObstacleComponentType::GetOrAdd(gate);
  StaticObstacleComponentType::GetOrAdd(gate);
  DynamicObstacleComponentType::GetOrAdd(car);
  EXPECT_EQ(AddedObstacles(), std::vector<EngineEntity*>{gate});
  StaticObstacleComponentType::Remove(gate);
  StaticObstacleComponentType::GetOrAdd(gate);
  EXPECT_EQ(AddedObstacles(), (std::vector<EngineEntity*>{gate, gate})) << "added again after its removal";
  StaticObstacleComponentType::Remove(gate);
  DynamicObstacleComponentType::Remove(car);
}

TEST_F(NavigationComponents, DoorsOverlapByTheirPlacedBounds) {
  entitytest::TestEntity* door = Make("door");
  Transform t = Transform::Identity();
  t.position = Vec3(10, 0, 0);
  // An eighth of a turn about z. The half width of 1, doubled by the scale, points along (1.41,
  // 1.41), so the door's end lies near (11.41, 1.41), while its half thickness is only 0.2.
  t.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 0.785398f);
  t.scale = Vec3(2, 2, 2);
  ASSERT_TRUE(door->SetTransform(t));
  door->m_localBoundsMin = Vec3(-1, -0.1f, -1);
  door->m_localBoundsMax = Vec3(1, 0.1f, 1);
  EXPECT_FALSE(NavDoorQuery::AnyOverlap(navWorld, Aabb{Vec3(9, -0.5f, -1), Vec3(11, 0.5f, 1)}))
      << "no door component yet";
  NavDoorComponentType::GetOrAdd(door);
  struct Case {
    Aabb box;
    bool overlaps;
  };
  // The third box lies about 1.8 from the centre across the door's thickness, yet inside the
  // upright box around the turned door, which reaches about 1.56 each way in x and y. Its false
  // therefore needs a test in the door's own axes.
  const Case cases[] = {
      {Aabb{Vec3(9.5f, -0.5f, -1), Vec3(10.5f, 0.5f, 1)}, true},       // around the centre
      {Aabb{Vec3(11.2f, 1.2f, 0), Vec3(11.4f, 1.4f, 0.5f)}, true},     // along the turned, doubled width
      {Aabb{Vec3(11.2f, -1.4f, 0), Vec3(11.4f, -1.2f, 0.5f)}, false},  // where the unturned door would reach
      {Aabb{Vec3(0, 0, 0), Vec3(1, 1, 1)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NavDoorQuery::AnyOverlap(navWorld, c.box), c.overlaps) << c.box.min.x;
  NavDoorComponentType::Remove(door);
}

}  // namespace
}  // namespace Game_GameEntity_NavigationComponents_test
