// The physics step's entity list: the world's pre- and post-physics passes reach every listed entity
// with the step's arguments, an entity may leave the list (or take others out) during a pass, and a
// `DvBaseEntity` with "limit_angular_speed" on a dynamic body is listed and held to
// `car_maxAngularSpeed` by the step until its body goes.
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"

#include <gtest/gtest.h>

#include "Engine/Entity/EntityIdTable.h"

#include <memory>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "PhysicsPassSetup.h"

namespace Game_Entity_EntityPhysicsPrePostUpdate_test {
struct Call {
  EntityHandle entity;
  bool pre;
  f32 dt;
  u32 step, threads;
};
std::vector<Call> g_calls;

// Records its passes; may leave the list, or take another entity out of it, when its pass comes.
class PassRecorder : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void OnPrePhysicsUpdate(f32 dt, u32 step, u32 threads) override {
    g_calls.push_back({Handle(), true, dt, step, threads});
    if (leaveOnPre) EntityPhysicsPrePostUpdateComponent::Remove(this);
    if (EngineEntity* other = EntityIdTable::Get(unlistOnPre)) EntityPhysicsPrePostUpdateComponent::Remove(other);
  }
  void OnPostPhysicsUpdate(f32 dt, u32 step, u32 threads) override {
    g_calls.push_back({Handle(), false, dt, step, threads});
  }
  bool leaveOnPre = false;
  EntityHandle unlistOnPre = kNoEntityHandle;
};
DURN_RTTI_CLASS(PassRecorder, BaseEntity);

namespace {

class PhysicsPass : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    EntityPhysicsPrePostUpdateComponentType::Register();
    PhysicsWorldFixture::SetUp();
    // The fixture's bare world again, with the list's system this time.
    world.Shutdown();
    world.Init(nullptr, &setup);
    Rtti::RegisterClass(&PassRecorder::s_class);
    Rtti::RegisterClass(&DvBaseEntity::s_class);
    recorderDef.classRecord = &PassRecorder::s_class;
    recorderDef.nameId = NameTable::Intern(StringView("pass_recorder"));
    g_calls.clear();
  }
  void TearDown() override {
    world.Container().ForEachLive([](EngineEntity* e) {
      if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->ReleasePhysics();
    });
    BaseEntity::SetBodyMaker(nullptr);
    if (ownsScripts) ScriptSystem::Shutdown();
    car_maxAngularSpeed.ResetToDefault();
    PhysicsWorldFixture::TearDown();
  }
  PassRecorder* Recorder() {
    auto* e = static_cast<PassRecorder*>(world.Container().CreateEntity(
        &recorderDef, PassRecorder::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(e, nullptr);
    return e;
  }
  std::vector<EntityHandle> Called(bool pre) const {
    std::vector<EntityHandle> out;
    for (const Call& c : g_calls)
      if (c.pre == pre) out.push_back(c.entity);
    return out;
  }

  PhysicsPassSetup setup;
  EntityDef recorderDef;
  bool ownsScripts = false;
};

TEST_F(PhysicsPass, BothPassesReachEveryListedEntityWithTheStepsArguments) {
  PassRecorder* a = Recorder();
  PassRecorder* b = Recorder();
  PassRecorder* unlisted = Recorder();
  ASSERT_TRUE(a && b && unlisted);
  EntityPhysicsPrePostUpdateComponent::Add(a);
  EntityPhysicsPrePostUpdateComponent::Add(b);
  EntityPhysicsPrePostUpdateComponent::Add(a);  // once only
  EXPECT_TRUE(EntityPhysicsPrePostUpdateComponent::IsListed(a));
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(unlisted));

  world.RunPrePhysics(1.0f / 30.0f, 7, 4);
  world.RunPostPhysics(1.0f / 30.0f, 7, 0);
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(Called(true), (std::vector<EntityHandle>{a->Handle(), b->Handle()}));
  EXPECT_EQ(Called(false), (std::vector<EntityHandle>{a->Handle(), b->Handle()}));
  for (const Call& c : g_calls) {
    EXPECT_FLOAT_EQ(c.dt, 1.0f / 30.0f);
    EXPECT_EQ(c.step, 7u);
    EXPECT_EQ(c.threads, c.pre ? 4u : 0u);
  }

  // A deleted entity leaves the list with its other components.
  b->Remove();
  world.Container().SweepPendingDeletes();
  g_calls.clear();
  world.RunPrePhysics(1.0f / 30.0f, 8, 1);
  EXPECT_EQ(Called(true), (std::vector<EntityHandle>{a->Handle()}));
}

// The pass's list of handles keeps its room across steps: a new high of listed entities (a wave of
// mines) reaches them all without a heap block.
TEST_F(PhysicsPass, ANewHighOfListedEntitiesTakesNoHeapBlockInThePasses) {
  std::vector<PassRecorder*> listed;
  auto list = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      PassRecorder* r = Recorder();
      ASSERT_NE(r, nullptr);
      EntityPhysicsPrePostUpdateComponent::Add(r);
      listed.push_back(r);
    }
  };
  list(2);
  world.RunPrePhysics(1.0f / 30.0f, 1, 1);
  world.RunPostPhysics(1.0f / 30.0f, 1, 1);
  list(300);
  g_calls.clear();
  g_calls.reserve(2 * listed.size());
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  world.RunPrePhysics(1.0f / 30.0f, 2, 1);
  world.RunPostPhysics(1.0f / 30.0f, 2, 1);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  std::vector<EntityHandle> all;
  for (PassRecorder* r : listed) all.push_back(r->Handle());
  EXPECT_EQ(Called(true), all);
  EXPECT_EQ(Called(false), all);
}

// Shots that come and go fill the id table with freed slots before it hands any out again: the pass's
// list had its room for that from its first step, so the table's new pages take no block there.
TEST_F(PhysicsPass, TheIdTableFillingWithShotsThatCameAndWentTakesNoBlockInThePasses) {
  PassRecorder* r = Recorder();
  ASSERT_NE(r, nullptr);
  EntityPhysicsPrePostUpdateComponent::Add(r);
  world.RunPrePhysics(1.0f / 30.0f, 1, 1);
  const u32 pages = EntityIdTable::PageCount();
  alignas(16) static unsigned char stand[64];
  std::vector<EntityHandle> round;
  for (u32 made = 0; made < EntityIdTable::kReuseThreshold + 3 * EntityIdTable::kPageSlots; made += 256) {
    round.clear();
    for (u32 i = 0; i < 256; ++i) round.push_back(EntityIdTable::Allocate(reinterpret_cast<EngineEntity*>(stand)));
    for (EntityHandle h : round) EntityIdTable::Free(EntityHandleIndex(h));
  }
  ASSERT_GT(EntityIdTable::PageCount(), pages) << "the table grew";
  g_calls.clear();
  g_calls.reserve(8);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  world.RunPrePhysics(1.0f / 30.0f, 2, 1);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(Called(true), (std::vector<EntityHandle>{r->Handle()}));
}

// Room kept ahead for entities to come beside those listed (a launcher's drones): listing them up to
// there takes no heap block, the ones listed before stay listed and reached, and less room than the
// list has changes nothing.
TEST_F(PhysicsPass, RoomKeptAheadTakesANewHighOfListedEntitiesWithoutABlock) {
  std::vector<PassRecorder*> listed;
  for (u32 i = 0; i < 301; ++i) listed.push_back(Recorder());
  for (u32 i = 0; i < 5; ++i) EntityPhysicsPrePostUpdateComponent::Add(listed[i]);
  EntityPhysicsPrePostUpdateComponent::KeepRoomFor(world, 296);
  const u32 room = EntityPhysicsPrePostUpdateComponent::Room(world);
  EXPECT_EQ(room, 384u) << "five listed and 296 to come, in whole chunks of 128";
  EntityPhysicsPrePostUpdateComponent::KeepRoomFor(world, 10);
  EXPECT_EQ(EntityPhysicsPrePostUpdateComponent::Room(world), room);
  for (u32 i = 0; i < 5; ++i) EXPECT_TRUE(EntityPhysicsPrePostUpdateComponent::IsListed(listed[i]));
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 5; i < 301; ++i) EntityPhysicsPrePostUpdateComponent::Add(listed[i]);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  world.RunPrePhysics(1.0f / 30.0f, 1, 1);
  std::vector<EntityHandle> all;
  for (PassRecorder* r : listed) all.push_back(r->Handle());
  EXPECT_EQ(Called(true), all);
}

TEST_F(PhysicsPass, AnEntityMayLeaveOrUnlistAnotherDuringThePass) {
  PassRecorder* leaver = Recorder();
  PassRecorder* remover = Recorder();
  PassRecorder* target = Recorder();
  ASSERT_TRUE(leaver && remover && target);
  for (PassRecorder* e : {leaver, remover, target}) EntityPhysicsPrePostUpdateComponent::Add(e);
  leaver->leaveOnPre = true;
  remover->unlistOnPre = target->Handle();

  // The pass goes on over the entities listed when it began: no trap, every one called once.
  world.RunPrePhysics(1.0f / 30.0f, 1, 1);
  EXPECT_EQ(Called(true), (std::vector<EntityHandle>{leaver->Handle(), remover->Handle(), target->Handle()}));
  // After it, the list holds only the one that stayed.
  world.RunPostPhysics(1.0f / 30.0f, 1, 0);
  EXPECT_EQ(Called(false), (std::vector<EntityHandle>{remover->Handle()}));
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(leaver));
  EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(target));
}

TEST_F(PhysicsPass, LimitAngularSpeedListsADynamicBodyAndTheStepCapsIt) {
  ownsScripts = !ScriptSystem::Get() && ScriptSystem::Create();
  ASSERT_NE(ScriptSystem::GetState(), nullptr);
  WorldBodyMaker maker(physics, 0, 1);
  BaseEntity::SetBodyMaker(&maker);
  car_maxAngularSpeed.SetFloat(10.0f);

  struct Case {
    const char* name;
    u32 physicsFlags;
    bool key;  // "limit_angular_speed"
    bool listed;
  };
  const Case cases[] = {
      {"dynamic, limited", ENTITY_PHYSICS_DYNAMIC, true, true},
      {"dynamic, not limited", ENTITY_PHYSICS_DYNAMIC, false, false},
      // Bodies the solver does not move need no cap.
      {"static, limited", ENTITY_PHYSICS_STATIC, true, false},
      {"kinematic, limited", ENTITY_PHYSICS_KINEMATIC, true, false},
  };
  for (const Case& c : cases) {
    ScriptTable keys = ScriptTable::CreateTable(ScriptSystem::GetState());
    keys.SetBool("limit_angular_speed", c.key);
    EntityDef def;
    def.classRecord = &DvBaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("spinner"));
    def.solidType = static_cast<u32>(SolidKind::Box);
    def.physicsFlags = c.physicsFlags;
    def.mass = 5.0f;
    def.scriptTable = &keys;
    Transform t = Transform::Identity();
    t.position = Vec3(0, 5, 0);
    auto* e = static_cast<DvBaseEntity*>(
        world.Container().CreateEntity(&def, DvBaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    ASSERT_NE(e, nullptr) << c.name;
    e->ReleasePhysics();
    e->m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
    e->m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
    e->InitPhysics();
    ASSERT_NE(e->GetRigidObject()->mainBody, nullptr) << c.name;
    EXPECT_EQ(EntityPhysicsPrePostUpdateComponent::IsListed(e), c.listed) << c.name;

    if (c.listed) {
      e->SetAngularVelocity(Vec3(0, 30, 40));
      world.RunPrePhysics(1.0f / 30.0f, 0, 1);
      const Vec3 w = e->GetAngularVelocity();
      EXPECT_NEAR(w.Length(), 10.0f, 1e-3f) << c.name;
      EXPECT_NEAR(w.z / w.y, 40.0f / 30.0f, 1e-4f) << "scaled, not turned";
      // Without its body it leaves the list.
      e->ReleasePhysics();
      EXPECT_FALSE(EntityPhysicsPrePostUpdateComponent::IsListed(e)) << c.name;
    }
    e->ReleasePhysics();
    e->Remove();
    world.Container().SweepPendingDeletes();
    keys.Release();
  }
}

}  // namespace
}  // namespace Game_Entity_EntityPhysicsPrePostUpdate_test
