// The level content's component storages: their kinds, growth, dumps and values.
#include "Game/GameEntity/LevelComponents.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "Engine/Entity/EntityTestSupport.h"

namespace Game_GameEntity_LevelComponents_test {
namespace {

// The tests put their entities in contentWorld, a second world beside the one the base fixture
// provides. A world gets its storages from the component kinds known when it is initialised, so
// the order of the steps in SetUp matters.
class LevelComponents : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    // Must come before Init. A world initialised first would have no storages for these kinds, and
    // StorageOf would find nothing for the entities made in it.
    RegisterLevelComponentStorages();
    contentWorld.Init(nullptr, nullptr);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the content world is shut down while the base fixture is still
    // standing.
    contentWorld.Shutdown();
    EntityFixture::TearDown();
  }
  // Names the world explicitly, because the storages reached through an entity are those of the
  // world it lives in.
  entitytest::TestEntity* Make(const std::string& name) { return Create(name.c_str(), Guid(), nullptr, &contentWorld); }

  EntityWorld contentWorld;
};

// Uses 33 records because that is the smallest count to need a second chunk: 32 fill the first,
// and the next one, in slot 32, raises the capacity from 32 to 64 and the page count to 2.
TEST_F(LevelComponents, DenseStoragesGrowByTheirChunkAndDumpTheirPages) {
  entitytest::TestEntity* first = Make("member_0");
  auto* squad = EntitiesSquadMemberComponentType::StorageOf(first);
  ASSERT_NE(squad, nullptr);
  {
    // The block ends this capture before the next one starts, so the dump of the empty storage and
    // that of the full one are judged apart.
    TestLog log;
    squad->Dump();
    EXPECT_TRUE(log.Has(LOG_INFO, "End dumping EntitiesSquadMemberComponent. total components 0. pageCount 0."))
        << "an empty storage holds no page";
  }
  std::vector<entitytest::TestEntity*> members{first};
  for (int i = 1; i < 33; ++i) members.push_back(Make("member_" + std::to_string(i)));
  // GetOrAdd creates the record on the first call and returns it, so the value can be written
  // straight through the result.
  for (entitytest::TestEntity* e : members) EntitiesSquadMemberComponentType::GetOrAdd(e)->formationOffset = {1, 0, 2};
  EXPECT_EQ(squad->Records().Capacity(), 64u) << "33 records: grown twice by 32";
  TestLog log;
  squad->Dump();
  // Matched only up to the id, since its value depends on the registration and is not fixed here.
  EXPECT_TRUE(log.Has(LOG_INFO, "*************************** Dumping EntitiesSquadMemberComponent (id:"));
  EXPECT_TRUE(log.Has(LOG_INFO, "Slot 32; entity "));
  EXPECT_TRUE(log.Has(LOG_INFO, "End dumping EntitiesSquadMemberComponent. total components 33. pageCount 2."));
  for (entitytest::TestEntity* e : members) EntitiesSquadMemberComponentType::Remove(e);
  EXPECT_FALSE(first->HasComponent(EntitiesSquadMemberComponent::s_typeId));
}

TEST_F(LevelComponents, PagedStoragesDumpPlacesFromDeltaZero) {
  std::vector<entitytest::TestEntity*> entities;
  for (int i = 0; i < 3; ++i) {
    entities.push_back(Make("preview_" + std::to_string(i)));
    CarDesignPreviewComponentType::GetOrAdd(entities.back());
    DvAggroStatusComponentType::GetOrAdd(entities.back())->status = static_cast<u32>(i);
  }
  // Any of the three entities would do: they share one world and so one storage for each kind.
  auto* previews = CarDesignPreviewComponentType::StorageOf(entities[0]);
  ASSERT_NE(previews, nullptr);
  EXPECT_STREQ(previews->Pool().Name(), "EntityComponent/CarDesignPreviewComponent");
  EXPECT_STREQ(DvAggroStatusComponentType::StorageOf(entities[0])->Pool().Name(),
               "EntityComponent/DvAggroStatusComponent");
  TestLog log;
  previews->Dump();
  int slotLines = 0;
  for (const auto& line : log.Lines()) {
    // rfind with position 0 finds a match at the start only, so this is a prefix test; it skips
    // the heading and the closing line of the dump.
    if (line.second.rfind("Slot ", 0) != 0) continue;
    ++slotLines;
    // Only the first slot has a delta known in advance. Those of later slots depend on where the
    // pool placed the records, so they are not compared.
    if (line.second.rfind("Slot 0; addr 0x", 0) == 0) {
      EXPECT_NE(line.second.find("; deltaAddr 0; entity "), std::string::npos) << "the first slot has no previous";
    }
  }
  // The delta check above runs only for a matching line. Without this count, a dump that wrote no
  // slot lines would pass.
  EXPECT_EQ(slotLines, 3);
  EXPECT_TRUE(log.Has(LOG_INFO, "End dumping CarDesignPreviewComponent. total components 3. pageCount 1."));
  for (entitytest::TestEntity* e : entities) {
    CarDesignPreviewComponentType::Remove(e);
    DvAggroStatusComponentType::Remove(e);
  }
}

// The cinematic and networked-physics storages: their pools' names and page sizes, their map
// reservations, and the removal that fills a hole with the last record.
template <class Type>
void CheckPhysicsStateStorage(const std::vector<entitytest::TestEntity*>& entities, const char* name, u64 pageBytes,
                              u32 reserved) {
  // Several kinds run through the same checks, so the trace adds the kind's name to a failure
  // message raised in here.
  SCOPED_TRACE(name);
  using Record = std::remove_pointer_t<decltype(Type::Get(nullptr))>;
  auto* storage = Type::StorageOf(entities[0]);
  ASSERT_NE(storage, nullptr);
  {
    TestLog log;
    storage->Dump();
    EXPECT_EQ(log.Count(LOG_INFO, "Slot "), 0) << "an empty storage dumps its two frame lines only";
    EXPECT_TRUE(log.Has(LOG_INFO, std::string("End dumping ") + name + ". total components 0."));
  }
  EXPECT_EQ(std::string(storage->Pool().Name()), std::string("EntityComponent/") + name);
  EXPECT_EQ(storage->Pool().BlockSize(), pageBytes);
  EXPECT_EQ(storage->GrowthChunk(), reserved);
  // Added in order to an empty storage, entities 0, 1 and 2 hold slots 0, 1 and 2. The removals
  // below rely on these positions.
  for (entitytest::TestEntity* e : entities) Type::GetOrAdd(e);
  Record* last = Type::Get(entities[2]);
  Type::Remove(entities[2]);  // the last slot: nothing moves
  EXPECT_EQ(storage->Records()[1], Type::Get(entities[1]));
  Type::GetOrAdd(entities[2]);
  // Read again after the removal and the new add: the earlier pointer belonged to a record that is
  // gone and must not be compared.
  last = Type::Get(entities[2]);
  Type::Remove(entities[0]);  // the first: the last record takes its slot
  // Records() holds pointers, so filling the hole moves a pointer and not the record: [r0, r1, r2]
  // becomes [r2, r1]. That is why an address taken before the removal still compares equal.
  EXPECT_EQ(storage->Records()[0], last);
  EXPECT_EQ(Type::Get(entities[2]), last) << "the map follows the moved record";
  EXPECT_EQ(Type::Get(entities[0]), nullptr);
  EXPECT_FALSE(entities[0]->HasComponent(Record::s_typeId));
  Type::Remove(entities[0]);  // an entity without one: nothing happens
  // Entity 0 has no record by now, so the loop also passes over an entity with nothing to remove.
  // It must end at zero, with the entities bare again for the next kind.
  for (entitytest::TestEntity* e : entities) Type::Remove(e);
  EXPECT_EQ(storage->Count(), 0u);
}

TEST_F(LevelComponents, CinematicAndPhysicsStateStoragesKeepTheirPagesAndFillHolesFromTheEnd) {
  // SetUp has already initialised contentWorld, before these kinds were registered, so this test
  // cannot use it and makes a world of its own.
  RegisterPhysicsStateComponentTypes();
  RegisterCinematicEntityComponentType();
  // A world made after the kinds are known has their storages.
  EntityWorld world;
  world.Init(nullptr, nullptr);
  std::vector<entitytest::TestEntity*> entities;
  for (int i = 0; i < 3; ++i) entities.push_back(Create(("body_" + std::to_string(i)).c_str(), Guid(), nullptr, &world));
  // The last two arguments are the expected page size in bytes and the growth chunk in records,
  // here 16384 and 26. One set of entities serves the four calls, since each call removes what it
  // added.
  CheckPhysicsStateStorage<CinematicEntityComponentType>(entities, "CinematicEntityComponent", 16 * 1024, 26);
  CheckPhysicsStateStorage<PhysicsEntityNetStatePredictionComponentType>(
      entities, "PhysicsEntityNetStatePredictionComponent", 128 * 1024, 128);
  CheckPhysicsStateStorage<PhysicsEntityNetStateExtrapolationComponentType>(
      entities, "PhysicsEntityNetStateExtrapolationComponent", 128 * 1024, 128);
  CheckPhysicsStateStorage<PhysicsStateHistoryComponentType>(entities, "PhysicsStateHistoryComponent", 128 * 1024,
                                                             1024);
  // This world is local to the test, so TearDown does not shut it down.
  world.Shutdown();
}

TEST_F(LevelComponents, ResettingDetectionValuesZeroesThemAndOthersKeepTheirs) {
  entitytest::TestEntity* a = Make("target_a");
  entitytest::TestEntity* b = Make("target_b");
  // The value needs 48 bits, so a reset that zeroed only the lower 32 would leave 0xFFFF0000 in
  // the upper part and fail below.
  StealthDetectionTargetComponentType::GetOrAdd(a)->value = 0xFFFFFFFFFFFFull;
  StealthDetectionTargetComponentType::GetOrAdd(b)->value = 7;
  DvAggroStatusComponentType::GetOrAdd(a)->status = 3;
  // The reset acts on the whole storage: it is reached through entity a, yet the value of b must
  // become zero too.
  StealthDetectionTargetComponentType::StorageOf(a)->ResetValues();
  DvAggroStatusComponentType::StorageOf(a)->ResetValues();
  EXPECT_EQ(StealthDetectionTargetComponentType::Get(a)->value, 0u);
  EXPECT_EQ(StealthDetectionTargetComponentType::Get(b)->value, 0u);
  // Resetting walks the records, and the storage must not stay marked as iterating once the walk
  // is over.
  EXPECT_FALSE(StealthDetectionTargetComponentType::StorageOf(a)->IsIterating());
  EXPECT_EQ(DvAggroStatusComponentType::Get(a)->status, 3u) << "a kind without a rest state keeps its values";
  StealthDetectionTargetComponentType::Remove(a);
  StealthDetectionTargetComponentType::Remove(b);
  DvAggroStatusComponentType::Remove(a);
}

// The tolerance applies to each axis by itself: 1.0009 and 0.9991 are off by 0.0009 and pass,
// 1.002 is off by 0.002 and fails. A mirrored axis (-1) and an even scale of 2 fail as well, so
// neither the sign nor uniformity is what counts.
TEST(CarDesignPreviewComponent, UnitScaleAllowsAThousandthOnEveryAxis) {
  struct Case {
    Vec3 scale;
    bool unit;
  } cases[] = {
      {{1.0f, 1.0f, 1.0f}, true},      {{1.0009f, 1.0f, 0.9991f}, true}, {{1.002f, 1.0f, 1.0f}, false},
      {{1.0f, 0.998f, 1.0f}, false},   {{1.0f, 1.0f, -1.0f}, false},     {{2.0f, 2.0f, 2.0f}, false},
  };
  for (const Case& c : cases) {
    CarDesignPreviewComponent record;
    record.scale = c.scale;
    EXPECT_EQ(record.IsUnitScale(), c.unit) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
  }
}

}  // namespace
}  // namespace Game_GameEntity_LevelComponents_test
