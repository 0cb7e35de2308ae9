#include "Engine/Entity/EntityIdTable.h"

#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityIdTable_test {
namespace {

class EntityIdTableTest : public EntityFixture {};

TEST_F(EntityIdTableTest, FreshTableResolvesNothing) {
  EXPECT_EQ(EntityIdTable::Get(0), nullptr);
  EXPECT_EQ(EntityIdTable::Get(kNoEntityHandle), nullptr);
  EXPECT_EQ(EntityIdTable::FreeCount(), 1u);
  EXPECT_EQ(EntityIdTable::Generation(0), 1u);
}

// Freed slots wait in a FIFO list and come back only once more than 10,240 wait; slot 0 (free from the
// start with generation 1) is the oldest of them.
TEST_F(EntityIdTableTest, ReuseStartsAboveTheThresholdOldestFirst) {
  TestEntity e;
  std::vector<EntityHandle> handles;
  for (u32 i = 0; i < 10240; ++i) handles.push_back(EntityIdTable::Allocate(&e));
  EXPECT_EQ(EntityHandleIndex(handles.front()), 1u) << "slot 0 is not reused while few wait";
  EXPECT_EQ(EntityHandleIndex(handles.back()), 10240u);
  // 10,239 releases: 10,240 wait, still not enough for reuse.
  for (u32 i = 0; i < 10239; ++i) EntityIdTable::Free(EntityHandleIndex(handles[i]));
  EXPECT_EQ(EntityIdTable::FreeCount(), 10240u);
  const EntityHandle appended = EntityIdTable::Allocate(&e);
  EXPECT_EQ(EntityHandleIndex(appended), 10241u);
  EntityIdTable::Free(EntityHandleIndex(appended));  // 10,241 wait now
  struct Expect {
    u32 index, generation;
  };
  const Expect order[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
  for (const Expect& x : order) {
    const EntityHandle h = EntityIdTable::Allocate(&e);
    EXPECT_EQ(EntityHandleIndex(h), x.index);
    EXPECT_EQ(EntityHandleGeneration(h), x.generation);
    EXPECT_EQ(EntityIdTable::Get(h), &e);
    EntityIdTable::Free(EntityHandleIndex(h));  // keep 10,241 waiting
  }
  EXPECT_EQ(EntityIdTable::Allocate(&e), 0x01000000u | 4u) << "slot 4, the next oldest";
}

TEST_F(EntityIdTableTest, StaleHandlesStopResolvingAndGenerationsWrap) {
  TestEntity e;
  const EntityHandle h = EntityIdTable::Allocate(&e);
  const u32 index = EntityHandleIndex(h);
  EntityIdTable::Free(index);
  EXPECT_EQ(EntityIdTable::Get(h), nullptr);
  EXPECT_EQ(EntityIdTable::Get((1u << 24) | index), nullptr) << "the new generation is not alive yet";
  // Cycle every slot through the free list until slot `index` has been released 256 times in all:
  // its generation is back where it started and the very first handle matches again.
  std::vector<EntityHandle> fill;
  for (u32 i = 0; i < EntityIdTable::kReuseThreshold; ++i) fill.push_back(EntityIdTable::Allocate(&e));
  for (EntityHandle f : fill) EntityIdTable::Free(EntityHandleIndex(f));
  u32 releases = 1;
  while (releases < 256) {
    const EntityHandle x = EntityIdTable::Allocate(&e);
    if (EntityHandleIndex(x) == index) {
      EXPECT_EQ(EntityHandleGeneration(x), releases & 0xFF);
      ++releases;
    }
    EntityIdTable::Free(EntityHandleIndex(x));
  }
  EXPECT_EQ(EntityIdTable::Generation(index), 0u);
  EntityHandle back;
  do back = EntityIdTable::Allocate(&e);
  while (EntityHandleIndex(back) != index && (EntityIdTable::Free(EntityHandleIndex(back)), true));
  EXPECT_EQ(back, h);
  EXPECT_EQ(EntityIdTable::Get(h), &e);
}

// Lookups need no bounds test: a handle whose index lies past the appended slots (in the page being
// filled, in pages not appended, anywhere up to the last index a handle can hold) reads a zero word,
// and a zero word matches no generation, 0 included. So does every handle once the table is shut down.
TEST_F(EntityIdTableTest, HandlesPastTheAppendedSlotsResolveNothing) {
  TestEntity e;
  for (u32 i = 0; i < 3; ++i) EntityIdTable::Allocate(&e);
  const u32 count = EntityIdTable::SlotCount();
  const u32 indices[] = {count,    count + 1, EntityIdTable::kPageSlots - 1, EntityIdTable::kPageSlots,
                         262143,   262144,    EntityIdTable::kMaxSlots - 1,  EntityIdTable::kMaxSlots,
                         0xFFFFFE, 0xFFFFFF};
  const u32 generations[] = {0, 1, 0x7F, 0x80, 0xFF};
  auto expectNothing = [&](const char* when) {
    for (u32 index : indices) {
      for (u32 generation : generations) {
        const EntityHandle h = (generation << 24) | index;
        EXPECT_EQ(EntityIdTable::Get(h), nullptr) << when << " index " << index << " generation " << generation;
        EXPECT_EQ(EntityIdTable::GetAs(h, EngineEntity::s_class), nullptr) << when << " index " << index;
      }
      EXPECT_EQ(EntityIdTable::EntityAt(index), nullptr) << when << " index " << index;
    }
  };
  expectNothing("live table");
  const EntityHandle live = EntityIdTable::Allocate(&e);
  ASSERT_EQ(EntityIdTable::Get(live), &e);
  EntityIdTable::Shutdown();
  EXPECT_EQ(EntityIdTable::Get(live), nullptr) << "a handle of the ended session";
  for (u32 generation : generations) EXPECT_EQ(EntityIdTable::Get((generation << 24) | 1), nullptr);
  expectNothing("after shutdown");
  EntityIdTable::Init();
  EXPECT_EQ(EntityIdTable::Get(live), nullptr) << "nor in the next one";
  expectNothing("next session");
}

TEST_F(EntityIdTableTest, GetAsFollowsTheClassChain) {
  DerivedEntity derived;
  derived.SetClass(&DerivedEntity::s_class);
  SiblingEntity sibling;
  sibling.SetClass(&SiblingEntity::s_class);
  const EntityHandle hd = EntityIdTable::Allocate(&derived);
  const EntityHandle hs = EntityIdTable::Allocate(&sibling);
  const EntityHandle hnull = EntityIdTable::Allocate(nullptr);
  EXPECT_EQ(EntityIdTable::GetAs(hd, TestEntity::s_class), &derived);
  EXPECT_EQ(EntityIdTable::GetAs(hd, EngineEntity::s_class), &derived);
  EXPECT_EQ(EntityIdTable::GetAs(hs, TestEntity::s_class), nullptr);
  EXPECT_EQ(EntityIdTable::GetAs(hnull, EngineEntity::s_class), nullptr);
  EXPECT_EQ(EntityIdTable::GetAs<TestEntity>(hd), &derived);
}

TEST_F(EntityIdTableTest, EveryLookupCounts) {
  TestEntity e;
  const EntityHandle h = EntityIdTable::Allocate(&e);
  EntityIdTable::ResetLookups();
  EntityIdTable::Get(h);
  EntityIdTable::Get(kNoEntityHandle);
  EntityIdTable::GetAs(h, SiblingEntity::s_class);
  EntityIdTable::GetAs(0x00FFFFFEu, EngineEntity::s_class);
  EXPECT_EQ(EntityIdTable::Lookups(), 4u);
}

// At the slot limit an allocation fails with the message even though slots wait, as long as no more
// than 10,240 wait; nothing changes. (The limit is lowered here; the real one is 16,766,976.)
TEST_F(EntityIdTableTest, FullTableFailsWithoutChange) {
  EXPECT_EQ(EntityIdTable::kMaxSlots, 16766976u);
  EXPECT_EQ(EntityIdTable::kMaxSlots, (1u << 24) - 10240u);
  TestEntity e;
  EntityIdTable::SetSlotLimitForTest(3000);
  while (EntityIdTable::SlotCount() < 3000) EntityIdTable::Allocate(&e);
  EntityIdTable::Free(5);
  const u32 freeBefore = EntityIdTable::FreeCount(), slotsBefore = EntityIdTable::SlotCount();
  LogCapture log;
  EXPECT_EQ(EntityIdTable::Allocate(&e), kNoEntityHandle);
  EntityIdTable::SetSlotLimitForTest(EntityIdTable::kMaxSlots);
  EXPECT_TRUE(log.Has(LOG_ERROR, "EntityIdTable: Reached maximum number of allowed Handle."));
  EXPECT_EQ(EntityIdTable::FreeCount(), freeBefore);
  EXPECT_EQ(EntityIdTable::SlotCount(), slotsBefore);
  EXPECT_EQ(EntityIdTable::PageCount(), 2u) << "pages of 2,048 slots";
}

// A slot word keeps the entity's address in 48 bits beside its generation and state: the whole
// address comes back, free links of neighbouring slots do not leak into it, and an address that does
// not fit traps rather than resolving to another object.
TEST_F(EntityIdTableTest, SlotWordsKeepWholeAddresses) {
  alignas(16) static unsigned char storage[4][sizeof(TestEntity)];
  struct Case {
    uintptr_t address;
  } const cases[] = {{reinterpret_cast<uintptr_t>(storage[0])},
                     {reinterpret_cast<uintptr_t>(storage[3])},
                     {(uintptr_t(1) << 47) - 16},
                     {uintptr_t(0x7FFF12345670)}};
  std::vector<EntityHandle> handles;
  for (const Case& c : cases) handles.push_back(EntityIdTable::Allocate(reinterpret_cast<EngineEntity*>(c.address)));
  EntityIdTable::Free(EntityHandleIndex(handles[1]));  // a free neighbour holds links, not an address
  for (u32 i = 0; i < handles.size(); ++i) {
    if (i == 1) continue;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(EntityIdTable::Get(handles[i])), cases[i].address) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(EntityIdTable::EntityAt(EntityHandleIndex(handles[i]))), cases[i].address);
  }
  EXPECT_EQ(EntityIdTable::Get(handles[1]), nullptr);
  EXPECT_EQ(EntityIdTable::EntityAt(EntityHandleIndex(handles[1])), nullptr);
  EXPECT_EQ(EntityIdTable::Get(handles[0] ^ 0x01000000u), nullptr) << "another generation";
  EXPECT_TRAP(EntityIdTable::Allocate(reinterpret_cast<EngineEntity*>(uintptr_t(1) << 48)));
}

}  // namespace
}  // namespace Engine_Entity_EntityIdTable_test

}  // namespace entitytest
