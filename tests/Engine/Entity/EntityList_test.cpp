#include "Engine/Entity/EntityList.h"

#include <cstdlib>

#include "Core/GameIdentity.h"
#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityList_test {
namespace {

// A networked world: the container hands out network ids only while a network system is set.
class EntityListTest : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    world.SetNetworkSystem(&m_fakeNetwork);
    netDef = MakeDef(TestEntity::s_class, "net_def", 1);
  }
  TestEntity* Net(bool level = false, const u32* id = nullptr, u32 flags = 0) {
    return Create(nullptr, Guid(), &netDef, nullptr, flags, id, level);
  }
  int m_fakeNetwork = 0;
  EntityDef netDef;
};

TEST_F(EntityListTest, ServerCountsEachListFrom1024And1025) {
  std::vector<u32> ordinary, level;
  for (int i = 0; i < 3; ++i) {
    ordinary.push_back(Net(false)->NetworkId());
    level.push_back(Net(true)->NetworkId());
  }
  EXPECT_EQ(ordinary, (std::vector<u32>{1024, 1026, 1028}));
  EXPECT_EQ(level, (std::vector<u32>{1025, 1027, 1029}));
  EXPECT_EQ(EntityList::Count(), 6u);
  for (u32 id : ordinary) EXPECT_EQ(EntityList::GetByNetworkId(id)->NetworkId(), id);
  EXPECT_EQ(EntityList::GetByNetworkId(1030), nullptr);
  EXPECT_EQ(EntityList::GetByNetworkId(0xFFFFFFFFu), nullptr);
}

TEST_F(EntityListTest, NoIdWithoutNetworkOrForCinematicOnlyOrWhenAskedNot) {
  EXPECT_EQ(Net(false, nullptr, ENTITY_CREATE_NO_NETWORK_ID)->NetworkId(), kNoNetworkId);
  EXPECT_EQ(
      world.Container()
          .CreateEntity(&netDef, TestEntity::s_class, Guid(), 0, 2, nullptr, Transform::Identity(), 0, nullptr, false)
          ->NetworkId(),
      kNoNetworkId);
  EXPECT_EQ(Create()->NetworkId(), kNoNetworkId) << "definition not replicated";
  world.SetNetworkSystem(nullptr);
  EXPECT_EQ(Net()->NetworkId(), kNoNetworkId);
}

// Ids keep counting past the 21 addressing bits: the slot is id & 0x1FFFFF and only the whole id finds it.
TEST_F(EntityListTest, IdsAboveTheSlotBitsNeedTheWholeId) {
  EntityList::SetCounterForTest(0, 0x100000);  // the next id is 0x200000, slot 0
  TestEntity* e = Net();
  EXPECT_EQ(e->NetworkId(), 0x200000u);
  EXPECT_EQ(EntityList::GetByNetworkId(0x200000), e);
  EXPECT_EQ(EntityList::GetByNetworkId(0), nullptr);
  EntityList::SetCounterForTest(0, 0x100000 + 5000);  // slot 10,000 on page 0
  EXPECT_EQ(EntityList::GetByNetworkId(Net()->NetworkId()) != nullptr, true);
}

// The counter of list 1 would produce 0xFFFFFFFF, which means none: that id is skipped.
TEST_F(EntityListTest, TheReservedIdIsNeverHandedOut) {
  EntityList::SetCounterForTest(1, 0x7FFFFFFF);
  TestEntity* e = Net(true);
  EXPECT_NE(e->NetworkId(), kNoNetworkId);
  EXPECT_EQ(e->NetworkId(), 1u) << "the counter wrapped to 0x80000000: id 1";
  EXPECT_EQ(EntityList::GetByNetworkId(e->NetworkId()), e);
}

TEST_F(EntityListTest, ClientRegistersGivenIdsAndNumbersLevelEntitiesItself) {
  EngineFlags::SetBattleClient(true);
  const u32 given = 40000;  // page 2, not made yet
  EXPECT_EQ(EntityList::PageCount(), 1u);
  TestEntity* replica = Net(false, &given);
  EXPECT_EQ(replica->NetworkId(), given);
  EXPECT_TRUE(replica->IsReplica());
  EXPECT_EQ(EntityList::PageCount(), 3u);
  TestEntity* level = Net(true);
  EXPECT_EQ(level->NetworkId(), 1025u);
  EXPECT_TRUE(level->IsReplica());
  LogCapture log;
  TestEntity* clash = Net(false, &given);
  EXPECT_EQ(clash->NetworkId(), kNoNetworkId);
  EXPECT_TRUE(log.Has(LOG_ERROR, "EntityList::AddForceId: adding entity with id '40000' but it's already used"));
  EXPECT_TRUE(EntityList::RemovedLevelIds().Empty());
  level->Remove();
  EXPECT_TRUE(EntityList::RemovedLevelIds().Empty()) << "clients keep no removed-id list";
}

TEST_F(EntityListTest, ClientSpawningAnUnnumberedNetworkEntityTraps) {
  EngineFlags::SetBattleClient(true);
  EXPECT_TRAP(Net(false));
}

TEST_F(EntityListTest, ServerRemembersRemovedLevelIdsAndSwapRemoveKeepsTheDenseList) {
  TestEntity* a = Net(true);
  TestEntity* b = Net(false);
  TestEntity* c = Net(true);
  const u32 idA = a->NetworkId(), idB = b->NetworkId(), idC = c->NetworkId();
  a->Remove();  // the first dense entry: the last takes its place
  EXPECT_EQ(a->NetworkId(), kNoNetworkId);
  EXPECT_EQ(EntityList::GetByNetworkId(idA), nullptr);
  ASSERT_EQ(EntityList::RemovedLevelIds().Size(), 1u);
  EXPECT_EQ(EntityList::RemovedLevelIds()[0], idA);
  ASSERT_EQ(EntityList::Count(), 2u);
  EXPECT_EQ(EntityList::GetByDenseIndex(0), c);
  EXPECT_EQ(EntityList::GetByDenseIndex(1), b);
  c->Remove();  // now the last dense entry
  EXPECT_EQ(EntityList::Count(), 1u);
  EXPECT_EQ(EntityList::GetByDenseIndex(0), b);
  EXPECT_EQ(EntityList::GetByNetworkId(idB), b);
  EXPECT_EQ(EntityList::GetByNetworkId(idC), nullptr);
  EXPECT_TRAP(EntityList::GetByDenseIndex(1));
}

TEST_F(EntityListTest, DumpListsEveryEntity) {
  Net();
  Net(true);
  LogCapture log;
  EntityList::DumpNetworkObjects();
  EXPECT_TRUE(log.Has(LOG_INFO, "Networked objects count: 2"));
  EXPECT_EQ(log.Count(LOG_INFO, "Type: 'TestEntity'"), 2);
  EXPECT_TRUE(log.Has(LOG_INFO, ", netId = 1025"));
  EXPECT_TRUE(log.Has(LOG_INFO, " Total network 2"));
}

// A level reset removes every entity of every world, releases their handles, wipes the ids and
// starts the counters again.
TEST_F(EntityListTest, ResetAllEntitiesWipesEverything) {
  EntityWorld view;
  view.Init(nullptr, nullptr);
  view.SetNetworkSystem(&m_fakeNetwork);
  TestEntity* a = Net();
  TestEntity* b = Create(nullptr, Guid(), &netDef, &view);
  const EntityHandle ha = a->Handle(), hb = b->Handle();
  const u32 ida = a->NetworkId(), idb = b->NetworkId();
  const u32 serial = EntityList::LevelSerial();
  ResetAllEntities();
  EXPECT_EQ(EntityIdTable::Get(ha), nullptr);
  EXPECT_EQ(EntityIdTable::Get(hb), nullptr);
  EXPECT_EQ(EntityIdTable::Generation(EntityHandleIndex(ha)), 1u);
  EXPECT_EQ(EntityList::GetByNetworkId(ida), nullptr);
  EXPECT_EQ(EntityList::GetByNetworkId(idb), nullptr);
  EXPECT_EQ(EntityList::Count(), 0u);
  EXPECT_NE(EntityList::LevelSerial(), serial);
  EXPECT_EQ(Net()->NetworkId(), 1024u);
  view.Shutdown();
}

}  // namespace
}  // namespace Engine_Entity_EntityList_test

}  // namespace entitytest

namespace Engine_Entity_EntityList_test {
namespace {

// Before any level sets it, the process is no battle client, even in the client program: its local
// games hand out their own network ids. Run in a fresh process so that no earlier test has set it.
TEST(EngineFlagsDeathTest, NoProcessIsABattleClientBeforeALevelMakesItOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (u32 kind : {0u, 1u, 3u}) {
    EXPECT_EXIT(
        {
          FillGameIdentity(kind, "Durnvale");
          std::_Exit(EngineFlags::IsBattleClient() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << kind;
  }
}

}  // namespace
}  // namespace Engine_Entity_EntityList_test
