// Road blocks from the level's road-block components: a block takes the road within the entity's
// reach (half its scaled box diagonal without "road_block_radius"), clearing unblocks every road and
// forgets every component's segment, and a reload puts the blocks back in component order.
#include <gtest/gtest.h>

#include "Engine/Entity/EntityTestSupport.h"
#include "Game/AI/Navigation/RoadSystem.h"
#include "Game/App/RoadCommands.h"
#include "Game/GameEntity/NavigationComponents.h"

namespace Game_App_RoadBlocks_test {
namespace roadblocks_test {
namespace {
class RoadBlocks : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    RegisterNavigationComponentTypes();
    world.Init(nullptr, nullptr);
    // Two roads: 0..100 along x at z = 0, and one at z = 40.
    const Vec4 points[] = {Vec4(0, 0, 0, 0), Vec4(50, 0, 0, 0), Vec4(100, 0, 0, 0), Vec4(0, 0, 40, 0), Vec4(100, 0, 40, 0)};
    RoadSegment s0, s1;
    s0.first = 0;
    s0.last = 2;
    s0.startNode = 0;
    s0.endNode = 1;
    s1.first = 3;
    s1.last = 4;
    s1.startNode = 2;
    s1.endNode = 3;
    const RoadSegment segments[] = {s0, s1};
    const Vec4 nodes[] = {points[0], points[2], points[3], points[4]};
    ASSERT_TRUE(roads.SetNetwork(points, 5, segments, 2, nodes, 4));
  }
  void TearDown() override {
    world.Shutdown();
    EntityFixture::TearDown();
  }
  EngineEntity* Block(const char* name, const Vec3& at) {
    entitytest::TestEntity* e = Create(name, Guid(), nullptr, &world);
    Transform t = e->GetTransform();
    t.position = at;
    e->SetTransform(t);
    e->m_localBoundsMin = Vec3(-3, -3, -3);
    e->m_localBoundsMax = Vec3(3, 3, 3);  // half diagonal 5.2 m
    RoadBlockComponentType::GetOrAdd(e);
    return e;
  }
  EntityWorld world;
  RoadSystem roads;
};
}  // namespace

TEST_F(RoadBlocks, BlocksClearAndReload) {
  EngineEntity* near = Block("near", Vec3(50, 0, 2));
  EngineEntity* far = Block("far", Vec3(50, 0, 20));  // 20 m from either road
  EXPECT_EQ(AddRoadBlock(roads, *near), 0);
  EXPECT_EQ(RoadBlockComponentType::Get(near)->roadBlock, 0);
  EXPECT_EQ(AddRoadBlock(roads, *far), -1);
  EXPECT_EQ(roads.Revision(), 1);
  ClearRoadBlocks(roads, world);
  EXPECT_EQ(roads.Segments()[0].blocked, 0);
  EXPECT_EQ(RoadBlockComponentType::Get(near)->roadBlock, -1);
  EXPECT_EQ(roads.Revision(), 2);
  // The reload: the clear, the block it finds, and one more.
  ReloadRoadBlocks(roads, world);
  EXPECT_EQ(roads.Segments()[0].blocked, 1);
  EXPECT_EQ(RoadBlockComponentType::Get(near)->roadBlock, 0);
  EXPECT_EQ(RoadBlockComponentType::Get(far)->roadBlock, -1);
  EXPECT_EQ(roads.Revision(), 5);
  // An entity without a road-block component changes nothing.
  entitytest::TestEntity* plain = Create("plain", Guid(), nullptr, &world);
  EXPECT_EQ(AddRoadBlock(roads, *plain), -1);
  EXPECT_EQ(roads.Revision(), 5);
}

}  // namespace roadblocks_test
}  // namespace Game_App_RoadBlocks_test
