#include "Game/Entity/ComponentStorages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

#define EXPECT_TRAP(stmt) EXPECT_EXIT(stmt, testing::KilledBySignal(SIGILL), "")

namespace Game_Entity_ComponentStorages_test {
namespace {

// A dump line: the fixed prefix, the pieces in order after it, and the closing semicolon.
bool LineMatches(const std::string& line, const std::string& prefix, std::vector<std::string> pieces) {
  if (line.rfind(prefix, 0) != 0 || line.back() != ';') return false;
  size_t at = prefix.size();
  for (const std::string& p : pieces) {
    at = line.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

std::vector<std::string>& CleanupLog() {
  static std::vector<std::string> log;
  return log;
}

struct PooledRecord {
  EngineEntity* entity;
  int value;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
struct InlineRecord {
  EngineEntity* entity;
  int value;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
struct SyncedRecord {
  EngineEntity* entity;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
// Adds to its own storage while the storage walks: a broken invariant.
struct WalkingRecord {
  EngineEntity* entity;
  void Update(f32);
  static u32 s_typeId;
  static ComponentKind s_kind;
};
// Its Cleanup removes its partner's record of the same kind: a broken invariant (the record being
// removed would move under its own removal).
struct PartnerRecord {
  EngineEntity* entity;
  EngineEntity* partner;
  void Cleanup();
  static u32 s_typeId;
  static ComponentKind s_kind;
};
// Kinds that fill the id range, so deletion order shows across both mask words.
template <int N>
struct Filler {
  EngineEntity* entity;
  void Cleanup() { CleanupLog().push_back(std::to_string(s_typeId)); }
  static u32 s_typeId;
  static ComponentKind s_kind;
};

using PooledType = ComponentType<PooledRecord, ComponentStorageKind::Pooled, 4>;
using InlineType = ComponentType<InlineRecord, ComponentStorageKind::Inline, 4>;
using SyncedType = ComponentType<SyncedRecord, ComponentStorageKind::Pooled, 64, false, true>;
using WalkingType = ComponentType<WalkingRecord, ComponentStorageKind::Inline, 8, true>;
using PartnerType = ComponentType<PartnerRecord, ComponentStorageKind::Inline, 8>;
template <int N>
using FillerType = ComponentType<Filler<N>, (N % 2) ? ComponentStorageKind::Inline : ComponentStorageKind::Pooled, 16>;

u32 PooledRecord::s_typeId = ComponentKind::kUnregistered;
ComponentKind PooledRecord::s_kind = PooledType::Describe("PooledRecord");
u32 InlineRecord::s_typeId = ComponentKind::kUnregistered;
ComponentKind InlineRecord::s_kind = InlineType::Describe("InlineRecord");
u32 SyncedRecord::s_typeId = ComponentKind::kUnregistered;
ComponentKind SyncedRecord::s_kind = SyncedType::Describe("SyncedRecord");
u32 WalkingRecord::s_typeId = ComponentKind::kUnregistered;
ComponentKind WalkingRecord::s_kind = WalkingType::Describe("WalkingRecord");
u32 PartnerRecord::s_typeId = ComponentKind::kUnregistered;
ComponentKind PartnerRecord::s_kind = PartnerType::Describe("PartnerRecord");
template <int N>
u32 Filler<N>::s_typeId = ComponentKind::kUnregistered;
template <int N>
ComponentKind Filler<N>::s_kind = FillerType<N>::Describe("Filler");

EngineEntity* g_joiner = nullptr;
void WalkingRecord::Update(f32) { WalkingType::GetOrAdd(g_joiner); }
void PartnerRecord::Cleanup() {
  if (partner) PartnerType::Remove(partner);
}

template <int... N>
void RegisterFillers(std::integer_sequence<int, N...>) {
  (FillerType<N>::Register(), ...);
}

std::vector<EngineEntity*>& SyncRequests() {
  static std::vector<EngineEntity*> v;
  return v;
}

class StorageFixture : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    PooledType::Register();
    InlineType::Register();
    SyncedType::Register();
    WalkingType::Register();
    RegisterFillers(std::make_integer_sequence<int, 64>{});
    PartnerType::Register();
    def.classRecord = &EngineEntity::s_class;
    def.nameId = NameTable::Intern(StringView("storage_def"));
    SyncRequests().clear();
    CleanupLog().clear();
    EngineEntity::s_networkHooks.requestSync = [](EngineEntity* e, u32) { SyncRequests().push_back(e); };
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    EngineEntity::s_networkHooks.requestSync = nullptr;
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* Create(const char* name) {
    return world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3,
                                          nullptr, Transform::Identity(), 0, nullptr, false);
  }
  template <class Type>
  typename Type::Storage& StorageOf() {
    return *static_cast<typename Type::Storage*>(world.Storage(Type::Storage::TypeIdOf()));
  }

  EntityDef def;
  EntityWorld world;
};

template <class Type>
class BothKinds : public StorageFixture {};
using Kinds = testing::Types<PooledType, InlineType>;
TYPED_TEST_SUITE(BothKinds, Kinds);

TYPED_TEST(BothKinds, AddFindRemoveKeepTheStorageDense) {
  using Type = TypeParam;
  std::vector<EngineEntity*> es;
  for (int i = 0; i < 5; ++i) es.push_back(this->Create(("e" + std::to_string(i)).c_str()));
  auto& s = this->template StorageOf<Type>();
  EXPECT_EQ(Type::Get(es[0]), nullptr);
  EXPECT_EQ(Type::Get(nullptr), nullptr);
  for (int i = 0; i < 5; ++i) Type::GetOrAdd(es[i])->value = i * 10;
  // The fifth grew the capacity past the first chunk; every record is found again with its value.
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(Type::Get(es[i]), nullptr);
    EXPECT_EQ(Type::Get(es[i])->value, i * 10);
    EXPECT_EQ(Type::Get(es[i])->entity, es[i]);
    EXPECT_TRUE(es[i]->HasComponent(Type::Storage::TypeIdOf()));
  }
  EXPECT_EQ(s.Count(), 5u);
  EXPECT_EQ(Type::GetOrAdd(es[2]), Type::Get(es[2]));
  EXPECT_EQ(s.Count(), 5u);

  // Removing from the middle moves the last into the gap.
  Type::Remove(es[1]);
  EXPECT_EQ(Type::Get(es[1]), nullptr);
  EXPECT_FALSE(es[1]->HasComponent(Type::Storage::TypeIdOf()));
  EXPECT_EQ(s.Count(), 4u);
  EXPECT_EQ(s.EntityAt(1), es[4]);
  EXPECT_EQ(s.EntityAt(0), es[0]);
  EXPECT_EQ(Type::Get(es[4])->value, 40);
  Type::Remove(es[1]);  // none: nothing happens
  EXPECT_EQ(s.Count(), 4u);

  for (int i : {0, 2, 3, 4}) Type::Remove(es[i]);
  EXPECT_EQ(s.Count(), 0u);
  for (EngineEntity* e : es) EXPECT_EQ(Type::Get(e), nullptr);
}

// Entities with a handle and one outside the handle table (none in a running world) are each found
// under their own record, also after removals move records; one without a record finds nothing.
TYPED_TEST(BothKinds, EntitiesWithAndWithoutHandlesAreFoundUnderTheirOwnRecords) {
  using Type = TypeParam;
  auto& s = this->template StorageOf<Type>();
  std::vector<EngineEntity*> es;
  for (int i = 0; i < 5000; ++i) es.push_back(this->Create(("h" + std::to_string(i)).c_str()));
  EngineEntity loose;
  ASSERT_EQ(loose.Handle(), kNoEntityHandle);
  for (size_t i = 0; i < es.size(); i += 2) s.Add(es[i])->value = static_cast<int>(i);
  s.Add(&loose)->value = -1;
  for (size_t i = 0; i < es.size(); ++i) {
    auto* found = s.Find(es[i]);
    if (i % 2) {
      EXPECT_EQ(found, nullptr) << i;
    } else {
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(found->value, static_cast<int>(i));
      EXPECT_EQ(found->entity, es[i]);
    }
  }
  ASSERT_NE(s.Find(&loose), nullptr);
  EXPECT_EQ(s.Find(&loose)->value, -1);
  s.Remove(es[0]);  // the last record (the loose one's) moves into slot 0
  EXPECT_EQ(s.Find(es[0]), nullptr);
  EXPECT_EQ(s.Find(&loose)->value, -1);
  s.Remove(&loose);
  EXPECT_EQ(s.Find(&loose), nullptr);
  for (size_t i = 2; i < es.size(); i += 2) s.Remove(es[i]);
  EXPECT_EQ(s.Count(), 0u);
}

TYPED_TEST(BothKinds, DumpListsTheSlotsInOrder) {
  using Type = TypeParam;
  EngineEntity* a = this->Create("alpha");
  EngineEntity* b = this->Create("beta");
  EngineEntity* c = this->Create("gamma");
  for (EngineEntity* e : {a, b, c}) Type::GetOrAdd(e);
  Type::Remove(a);
  TestLog log;
  this->template StorageOf<Type>().Dump();
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string name = Type::Storage::kPooled ? "PooledRecord" : "InlineRecord";
  const std::string id = std::to_string(Type::Storage::TypeIdOf());
  EXPECT_EQ(lines[0].second,
            "*************************** Dumping " + name + " (id:" + id + ") ********************************");
  EXPECT_EQ(lines[0].first, static_cast<u32>(LOG_INFO));
  if (Type::Storage::kPooled) {
    EXPECT_TRUE(LineMatches(lines[1].second, "Slot 0; addr 0x", {"; deltaAddr 0; entity ", "'gamma'"}))
        << lines[1].second;
    // Beta's record was the second of the page and gamma's the third: one slot back.
    EXPECT_TRUE(LineMatches(lines[2].second, "Slot 1; addr 0x", {"; deltaAddr -1; entity ", "'beta'"}))
        << lines[2].second;
    EXPECT_EQ(lines[3].second, "********** End dumping " + name + ". total components 2. pageCount 1. ***********");
  } else {
    EXPECT_TRUE(LineMatches(lines[1].second, "Slot 0; entity ", {"'gamma'"})) << lines[1].second;
    EXPECT_TRUE(LineMatches(lines[2].second, "Slot 1; entity ", {"'beta'"})) << lines[2].second;
    EXPECT_EQ(lines[3].second, "********** End dumping " + name + ". total components 2. pageCount 1. ***********");
  }
  Type::Remove(b);
  Type::Remove(c);
}

// Dropping a storage (level reset, world shutdown) leaves its owners without the kind, so a later
// add starts afresh instead of tripping over a bit with no record behind it.
TYPED_TEST(BothKinds, DropAllClearsTheOwnersBits) {
  using Type = TypeParam;
  const u32 id = Type::Storage::TypeIdOf();
  EngineEntity* a = this->Create("alpha");
  EngineEntity* b = this->Create("beta");
  Type::GetOrAdd(a)->value = 1;
  Type::GetOrAdd(b)->value = 2;
  this->template StorageOf<Type>().DropAll();
  EXPECT_EQ(this->template StorageOf<Type>().Count(), 0u);
  for (EngineEntity* e : {a, b}) {
    EXPECT_FALSE(e->HasComponent(id));
    EXPECT_EQ(Type::Get(e), nullptr);
  }
  EXPECT_EQ(Type::GetOrAdd(a)->value, 0) << "a fresh record";
  EXPECT_TRUE(a->HasComponent(id));
  Type::Remove(a);
}

// Growth doubles in whole chunks of K (4 here), and the map is reserved for the new capacity with it,
// so filling a large storage moves each record a bounded number of times.
TYPED_TEST(BothKinds, CapacityDoublesInWholeChunks) {
  using Type = TypeParam;
  auto& s = this->template StorageOf<Type>();
  struct Case {
    u32 records, capacity;
  };
  const Case cases[] = {{1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {33, 64}, {65, 128}};
  std::vector<EngineEntity*> es;
  for (const Case& c : cases) {
    while (es.size() < c.records) {
      es.push_back(this->Create(("c" + std::to_string(es.size())).c_str()));
      Type::GetOrAdd(es.back())->value = static_cast<int>(es.size());
    }
    EXPECT_EQ(s.Records().Capacity(), c.capacity) << c.records << " records";
    EXPECT_GE(u64(s.MapCapacity()) * 4 / 5, c.capacity) << c.records << " records";
  }
  for (u32 i = 0; i < es.size(); ++i) EXPECT_EQ(Type::Get(es[i])->value, static_cast<int>(i + 1));
  for (EngineEntity* e : es) Type::Remove(e);
}

// Removal in any order keeps every other record found under its own entity with its own value: the
// record moved into a freed slot is found there, the removed entity nowhere.
TYPED_TEST(BothKinds, RemovalInAnyOrderKeepsTheOthersFound) {
  using Type = TypeParam;
  const u32 id = Type::Storage::TypeIdOf();
  auto& s = this->template StorageOf<Type>();
  std::vector<EngineEntity*> es;
  for (int i = 0; i < 150; ++i) {
    es.push_back(this->Create(("r" + std::to_string(i)).c_str()));
    Type::GetOrAdd(es.back())->value = i;
  }
  std::vector<int> order(es.size());
  for (u32 i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  std::vector<bool> present(es.size(), true);
  for (u32 n = 0; n < order.size(); ++n) {
    const int gone = order[n];
    Type::Remove(es[gone]);
    Type::Remove(es[gone]);  // a second removal finds nothing and changes nothing
    present[gone] = false;
    ASSERT_EQ(s.Count(), order.size() - n - 1);
    for (u32 i = 0; i < es.size(); ++i) {
      auto* r = Type::Get(es[i]);
      ASSERT_EQ(r != nullptr, present[i]) << "entity " << i << " after removing " << gone;
      ASSERT_EQ(es[i]->HasComponent(id), present[i]) << i;
      // The kind's slot array holds exactly the live records, moved ones at their new place.
      ASSERT_EQ(EntityComponentSlots::Find(id, es[i]->Handle()), static_cast<void*>(r)) << i;
      if (r) {
        ASSERT_EQ(r->entity, es[i]);
        ASSERT_EQ(r->value, static_cast<int>(i));
      }
    }
  }
}

TEST_F(StorageFixture, InlineGrowthMovesRecordsAndPooledRecordsStay) {
  std::vector<EngineEntity*> es;
  for (int i = 0; i < 9; ++i) es.push_back(Create(("g" + std::to_string(i)).c_str()));
  std::vector<PooledRecord*> pooled;
  for (int i = 0; i < 4; ++i) pooled.push_back(PooledType::GetOrAdd(es[i]));
  auto& inl = StorageOf<InlineType>();
  for (int i = 0; i < 4; ++i) InlineType::GetOrAdd(es[i])->value = i;
  EXPECT_EQ(inl.Records().Capacity(), 4u);
  for (int i = 4; i < 9; ++i) {
    PooledType::GetOrAdd(es[i]);
    InlineType::GetOrAdd(es[i])->value = i;
  }
  EXPECT_EQ(inl.Records().Capacity(), 16u);  // doubled, in whole chunks of K
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(InlineType::Get(es[i])->value, i);
    EXPECT_EQ(EntityComponentSlots::Find(InlineRecord::s_typeId, es[i]->Handle()), InlineType::Get(es[i]));
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PooledType::Get(es[i]), pooled[i]);  // pooled records never move
  EXPECT_EQ(StorageOf<PooledType>().Pool().Name(), std::string("EntityComponent/PooledRecord"));
}

// A world's storages reserve their kinds' slot arrays when the world makes them, before any record, so
// that a kind's first record (a first drone mid-battle) takes no bookkeeping block for its array.
TEST_F(StorageFixture, AWorldsStoragesReserveTheirKindsSlotArraysWhenMade) {
  for (const u32 kind : {PooledRecord::s_typeId, InlineRecord::s_typeId, Filler<63>::s_typeId}) {
    ASSERT_LT(kind, kMaxComponentKinds);
    EXPECT_EQ(world.Storage(kind)->Count(), 0u);
    EXPECT_TRUE(EntityComponentSlots::Reserved(kind)) << kind;
  }
}

// Room kept ahead in the dense kind: the records already there move into it and stay found (their slot
// entries follow), a smaller or equal room changes nothing, and a new high up to the room takes no
// heap block. The room is made in whole chunks of K.
TEST_F(StorageFixture, DenseRoomMovesTheRecordsOnceAndANewHighWithinItTakesNoBlock) {
  auto& inl = StorageOf<InlineType>();
  std::vector<EngineEntity*> es;
  for (int i = 0; i < 40; ++i) es.push_back(Create(("k" + std::to_string(i)).c_str()));
  for (int i = 0; i < 3; ++i) InlineType::GetOrAdd(es[i])->value = i;
  ASSERT_EQ(inl.Room(), 4u);
  inl.KeepRoom(37);
  EXPECT_EQ(inl.Room(), 40u) << "whole chunks of 4";
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(InlineType::Get(es[i]), nullptr);
    EXPECT_EQ(InlineType::Get(es[i])->value, i);
    EXPECT_EQ(EntityComponentSlots::Find(InlineRecord::s_typeId, es[i]->Handle()), InlineType::Get(es[i]));
  }
  const InlineRecord* first = InlineType::Get(es[0]);
  inl.KeepRoom(10);
  inl.KeepRoom(40);
  EXPECT_EQ(InlineType::Get(es[0]), first) << "no smaller room, and the same room moves nothing";
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (int i = 3; i < 40; ++i) InlineType::GetOrAdd(es[i])->value = i;
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(InlineType::Get(es[0]), first);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(InlineType::Get(es[i])->value, i);
  InlineType::GetOrAdd(Create("past"));
  EXPECT_EQ(inl.Room(), 80u) << "past the room it grows as before";
}

// Room kept ahead in the pooled kind: a fresh storage's first records (its pool's first page, the
// order list and the map) take no heap block up to the room, the records come clean and stay where
// they are, past the room it grows as before, and the room goes with the pages at a drop.
TEST_F(StorageFixture, PooledRoomTakesTheFirstPageAheadAndGoesWithADrop) {
  auto& pooled = StorageOf<PooledType>();
  std::vector<EngineEntity*> es;
  for (int i = 0; i < 41; ++i) es.push_back(Create(("p" + std::to_string(i)).c_str()));
  ASSERT_EQ(pooled.Room(), 0u);
  pooled.KeepRoom(40);
  EXPECT_EQ(pooled.Room(), 40u);
  EXPECT_GE(pooled.Pool().BlockCount(), 1u) << "the pages come with the room";
  EXPECT_EQ(pooled.Count(), 0u) << "the slots taken were handed back";
  pooled.KeepRoom(10);
  EXPECT_EQ(pooled.Room(), 40u) << "never less than before";
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (int i = 0; i < 40; ++i) {
    PooledRecord* r = PooledType::GetOrAdd(es[i]);
    EXPECT_EQ(r->value, 0) << "a record comes clean";
    r->value = i + 1;
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  const PooledRecord* first = PooledType::Get(es[0]);
  PooledType::GetOrAdd(es[40])->value = 41;
  EXPECT_EQ(PooledType::Get(es[0]), first);
  for (int i = 0; i < 41; ++i) EXPECT_EQ(PooledType::Get(es[i])->value, i + 1);
  pooled.DropAll();
  EXPECT_EQ(pooled.Room(), 0u) << "the dropped pages took the room with them";
}

// An entity whose slot entry another owner of the handle index still holds (an earlier entity whose
// record has not gone yet) is found through the storage's map, before and after the other goes.
TYPED_TEST(BothKinds, AnEntityWhoseSlotEntryIsTakenIsFoundThroughTheMap) {
  using Type = TypeParam;
  const u32 id = Type::Storage::TypeIdOf();
  EngineEntity* first = this->Create("first");
  EngineEntity later;  // the same index under the next generation
  later.m_handle = first->Handle() + (1u << 24);
  later.m_world = &this->world;
  Type::GetOrAdd(first)->value = 1;
  Type::GetOrAdd(&later)->value = 2;
  EXPECT_EQ(EntityComponentSlots::Find(id, first->Handle()), static_cast<void*>(Type::Get(first)));
  EXPECT_EQ(EntityComponentSlots::Find(id, later.Handle()), nullptr);
  ASSERT_NE(Type::Get(&later), nullptr);
  EXPECT_EQ(Type::Get(&later)->value, 2);
  EXPECT_EQ(Type::Get(first)->value, 1);
  Type::Remove(first);
  EXPECT_EQ(Type::Get(first), nullptr);
  EXPECT_EQ(EntityComponentSlots::Find(id, first->Handle()), nullptr);
  ASSERT_NE(Type::Get(&later), nullptr);
  EXPECT_EQ(Type::Get(&later)->value, 2);
  Type::Remove(&later);
  EXPECT_EQ(Type::Get(&later), nullptr);
}

// Only a world's own storage enters records in the slot arrays, and only for its own entities: a
// storage the world does not own, or a world's storage given another world's entity, keeps them in
// its map, and each entity's lookup still finds the record of its own world.
TYPED_TEST(BothKinds, OnlyAWorldsOwnStorageEntersItsEntities) {
  using Type = TypeParam;
  const u32 id = Type::Storage::TypeIdOf();
  EntityWorld other;
  other.Init(nullptr, nullptr);
  EngineEntity* here = this->Create("here");
  EngineEntity* there = other.Container().CreateEntity(&this->def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, false);
  auto& mine = this->template StorageOf<Type>();
  auto& theirs = *static_cast<typename Type::Storage*>(other.Storage(id));
  typename Type::Storage standalone(4, false);

  standalone.Add(here)->value = 10;
  mine.Add(there)->value = 20;  // another world's entity in this world's storage
  EXPECT_EQ(EntityComponentSlots::Find(id, here->Handle()), nullptr);
  EXPECT_EQ(EntityComponentSlots::Find(id, there->Handle()), nullptr);
  EXPECT_EQ(Type::Get(here), nullptr);   // its world's storage has none
  EXPECT_EQ(Type::Get(there), nullptr);  // likewise
  EXPECT_EQ(standalone.Find(here)->value, 10);
  EXPECT_EQ(mine.Find(there)->value, 20);

  Type::GetOrAdd(here)->value = 11;
  Type::GetOrAdd(there)->value = 21;
  EXPECT_EQ(Type::Get(here)->value, 11);
  EXPECT_EQ(Type::Get(there)->value, 21);
  EXPECT_EQ(EntityComponentSlots::Find(id, there->Handle()), static_cast<void*>(theirs.Find(there)));
  // Each storage answers for its own records, whatever the shared arrays hold.
  EXPECT_EQ(standalone.Find(here)->value, 10);
  EXPECT_EQ(mine.Find(there)->value, 20);
  EXPECT_EQ(mine.Find(here)->value, 11);
  EXPECT_EQ(theirs.Find(there)->value, 21);

  standalone.Remove(here);
  mine.Remove(there);
  EXPECT_EQ(Type::Get(here)->value, 11);
  EXPECT_EQ(Type::Get(there)->value, 21);
  const EntityHandle thereHandle = there->Handle();
  other.Shutdown();
  EXPECT_EQ(EntityComponentSlots::Find(id, thereHandle), nullptr);  // the world's storages went
}

// Kinds whose ids differ by four share one of the entity's own entries: the first to claim it holds
// it, the other is found through its kind's array, and each lookup still gives its own kind's record
// (and none for a kind the entity lacks) before and after the holder goes.
TEST_F(StorageFixture, KindsSharingAnEntitysEntryEachFindTheirOwnRecord) {
  ASSERT_EQ(Filler<4>::s_typeId, Filler<0>::s_typeId + 4);
  EngineEntity* e = Create("shared");
  Filler<0>* a = FillerType<0>::GetOrAdd(e);
  Filler<4>* b = FillerType<4>::GetOrAdd(e);
  EXPECT_EQ(FillerType<0>::Get(e), a);
  EXPECT_EQ(FillerType<4>::Get(e), b);
  EXPECT_EQ(FillerType<8>::Get(e), nullptr);
  FillerType<0>::Remove(e);
  EXPECT_EQ(FillerType<0>::Get(e), nullptr);
  EXPECT_EQ(FillerType<4>::Get(e), b);
  Filler<8>* c = FillerType<8>::GetOrAdd(e);  // takes the freed entry
  EXPECT_EQ(FillerType<8>::Get(e), c);
  EXPECT_EQ(FillerType<4>::Get(e), b);
  FillerType<4>::Remove(e);
  FillerType<8>::Remove(e);
  EXPECT_EQ(FillerType<4>::Get(e), nullptr);
  EXPECT_EQ(FillerType<8>::Get(e), nullptr);
}

TEST_F(StorageFixture, PoolPagesFollowTheRecordSize) {
  struct Case {
    u64 size, page;
  };
  const Case cases[] = {{16, 16384},   {64, 16384},    {65, 32768},    {128, 32768},
                        {512, 131072}, {1024, 131072}, {70000, 262144}};
  for (const Case& c : cases) EXPECT_EQ(ComponentStorageDetail::PoolPageSize(c.size), c.page) << c.size;
}

TEST_F(StorageFixture, ReplicatedTypesAskForSyncOnlyForNetworkedEntities) {
  EngineEntity* local = Create("local");
  EngineEntity* networked = Create("networked");
  EngineEntity* replica = Create("replica");
  EngineEntity* removed = Create("removed");
  networked->m_networkId = 1024;
  replica->m_networkId = 1026;
  replica->m_stateFlags |= ENTITY_REPLICA;
  removed->m_networkId = 1028;
  removed->m_stateFlags |= ENTITY_REMOVED;
  SyncedType::GetOrAdd(replica);
  SyncedType::GetOrAdd(removed);
  SyncedType::GetOrAdd(local);
  EXPECT_TRUE(SyncRequests().empty());
  PooledType::GetOrAdd(networked);  // not replicated
  EXPECT_TRUE(SyncRequests().empty());
  SyncedType::GetOrAdd(networked);
  ASSERT_EQ(SyncRequests().size(), 1u);
  EXPECT_EQ(SyncRequests()[0], networked);
  SyncedType::Remove(networked);
  EXPECT_EQ(SyncRequests().size(), 2u);
  SyncedType::Remove(local);
  SyncedType::Remove(replica);
  SyncedType::Remove(removed);
  EXPECT_EQ(SyncRequests().size(), 2u);
  PooledType::Remove(networked);
  for (EngineEntity* e : {networked, replica, removed}) {
    e->m_networkId = kNoNetworkId;
    e->m_stateFlags &= static_cast<u8>(~(ENTITY_REPLICA | ENTITY_REMOVED));
  }
}

TEST_F(StorageFixture, DeletionRemovesComponentsInAscendingTypeOrder) {
  EngineEntity* e = Create("doomed");
  const u32 first = Filler<0>::s_typeId;
  // Added out of order; removal follows the type ids across both mask words.
  ASSERT_LT(Filler<1>::s_typeId, 64u);
  ASSERT_GE(Filler<60>::s_typeId, 64u);
  FillerType<60>::GetOrAdd(e);
  FillerType<1>::GetOrAdd(e);
  FillerType<30>::GetOrAdd(e);
  e->Remove();
  world.Container().SweepPendingDeletes();
  const std::vector<std::string> expected = {std::to_string(first + 1), std::to_string(first + 30),
                                             std::to_string(first + 60)};
  EXPECT_EQ(CleanupLog(), expected);
}

TEST_F(StorageFixture, ChangingAStorageWhileItWalksTraps) {
  EngineEntity* e = Create("walker");
  g_joiner = Create("joiner");
  WalkingType::GetOrAdd(e);
  auto& s = StorageOf<WalkingType>();
  EXPECT_TRAP(s.Update(0.016f));
  WalkingType::Remove(e);
}

TEST_F(StorageFixture, ACleanupThatChangesItsOwnStorageTraps) {
  EngineEntity* a = Create("a");
  EngineEntity* b = Create("b");
  EngineEntity* c = Create("c");
  PartnerType::GetOrAdd(a)->partner = b;
  PartnerType::GetOrAdd(b)->partner = nullptr;
  PartnerType::GetOrAdd(c)->partner = nullptr;
  EXPECT_TRAP(PartnerType::Remove(a));
  PartnerType::Get(a)->partner = nullptr;
  for (EngineEntity* e : {a, b, c}) PartnerType::Remove(e);
  EXPECT_EQ(StorageOf<PartnerType>().Count(), 0u);
}

}  // namespace
}  // namespace Game_Entity_ComponentStorages_test
