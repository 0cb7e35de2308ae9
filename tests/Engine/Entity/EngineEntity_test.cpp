/*
 * Checks the base entity: its defaults and descriptions, component bits, parent and child links,
 * transform rules, removal, and the storages that hold its component records. Most tests create
 * entities through the fixture's world and read the public fields directly. Some put entities on
 * the stack and must set or undo by hand what the world would otherwise handle. Network hooks and
 * the debug view resolver are process-wide, so a test that installs one clears it before it ends.
 */
#include "Engine/Entity/EngineEntity.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Renderer/DebugDrawView.h"

#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_EngineEntity_test {
namespace {

class EngineEntityTest : public EntityFixture {};

struct LineRecorder final : DebugDrawView {
  struct Line {
    Vec3 from, to;
    u32 argb;
  };
  std::vector<Line> lines;
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
};
// The resolver lambda captures nothing, so it reaches the recorder through this global. It points
// at a local of one test and is cleared before that test returns.
LineRecorder* g_recorder = nullptr;
// Only the address matters: it stands for a view that the resolver recognises.
int g_viewTag = 0;

TEST_F(EngineEntityTest, DebugInfoDrawsTheLocalBoxInTheWorldMatrix) {
  LineRecorder recorder;
  g_recorder = &recorder;
  DebugDrawView::InstallResolver([](void* view) -> DebugDrawView* { return view == &g_viewTag ? g_recorder : nullptr; });
  TestEntity* e = Create();
  e->m_localBoundsMin = Vec3{-1.0f, 0.0f, -2.0f};
  e->m_localBoundsMax = Vec3{1.0f, 3.0f, 2.0f};
  Transform t = Transform::Identity();
  t.position = Vec3{10.0f, 0.0f, 0.0f};
  // With x from -1 to 1 in local space and the entity at x = 10, the drawn box must span 9 to 11,
  // while y and z keep their local ranges.
  e->SetTransform(t);
  e->DebugInfo(nullptr);  // no view: nothing
  e->DebugInfo(&g_viewTag);
  // A box has twelve edges, each drawn once.
  ASSERT_EQ(recorder.lines.size(), 12u);
  // The limits start inside out, so the first point replaces both.
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const LineRecorder::Line& l : recorder.lines) {
    EXPECT_EQ(l.argb, 0xFFFF00FFu);
    for (const Vec3& p : {l.from, l.to}) {
      lo = Vec3{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
      hi = Vec3{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    // Every edge runs along one axis.
    const int changed = (l.from.x != l.to.x) + (l.from.y != l.to.y) + (l.from.z != l.to.z);
    EXPECT_EQ(changed, 1);
  }
  EXPECT_FLOAT_EQ(lo.x, 9.0f);
  EXPECT_FLOAT_EQ(hi.x, 11.0f);
  EXPECT_FLOAT_EQ(hi.y, 3.0f);
  EXPECT_FLOAT_EQ(lo.z, -2.0f);
  // The recorder is about to leave scope, so nothing may resolve to it any more.
  DebugDrawView::InstallResolver(nullptr);
  g_recorder = nullptr;
}

TEST_F(EngineEntityTest, ConstructionDefaults) {
  g_FrameTimer.frameCounter = 77;
  TestEntity e;
  // Raw numbers are compared on purpose here: a flag bit that moves or a default that changes
  // fails the test.
  EXPECT_EQ(e.m_stateFlags, 0x88);
  EXPECT_EQ(e.m_sceneFlags, 0xB0);
  EXPECT_EQ(e.m_setupFlags, 0x01);
  EXPECT_EQ(e.m_cinematicFlags, 0);
  // The last think frame starts one behind the current counter, 77 - 1 = 76, so a new entity does
  // not look as if it had already thought in this frame.
  EXPECT_EQ(e.m_lastThinkFrame, 76);
  EXPECT_EQ(e.m_handle, kNoEntityHandle);
  EXPECT_EQ(e.m_networkId, kNoNetworkId);
  EXPECT_EQ(e.m_layerMask, 3u);
  EXPECT_EQ(e.m_reservedInt, 1);
  EXPECT_EQ(e.m_pendingBoneIndex, -1);
  EXPECT_EQ(e.ScriptRef(), RttiBase::kNoScriptRef);
}

TEST_F(EngineEntityTest, NamesAndDescriptions) {
  TestEntity* unnamed = Create();
  TestEntity* named = Create("gate");
  // Without a name of its own, an entity answers with its definition's name.
  EXPECT_EQ(unnamed->GetName(), StringView("test_def"));
  StaticString512_t text;
  // The handle is printed as a signed number, and the name part is left out when the entity has
  // none.
  EXPECT_STREQ(unnamed->Describe(text),
               ("Type: 'TestEntity', id: " + std::to_string(static_cast<i32>(unnamed->Handle())) + ", def = 'test_def'")
                   .c_str());
  EXPECT_STREQ(named->Describe(text), ("Type: 'TestEntity', id: " + std::to_string(static_cast<i32>(named->Handle())) +
                                       ", def = 'test_def', name = 'gate'")
                                          .c_str());
  // Only the field is written, with no entry in the network id lookup, so it is put back before
  // the entity is torn down.
  named->m_networkId = 1026;
  EXPECT_NE(std::string(named->Describe(text)).find("def = 'test_def', netId = 1026, name = 'gate'"),
            std::string::npos);
  named->m_networkId = kNoNetworkId;
}

TEST_F(EngineEntityTest, ComponentBitsStopAt128) {
  TestEntity e;
  // Both ends of the valid range are set, 0 and 127, and 64 checks that a bit between them is not
  // touched.
  e.SetComponentBit(0, true);
  e.SetComponentBit(127, true);
  EXPECT_TRUE(e.HasComponent(0));
  EXPECT_TRUE(e.HasComponent(127));
  EXPECT_FALSE(e.HasComponent(64));
  // Ids past the last bit answer false instead of reading outside the bit set.
  EXPECT_FALSE(e.HasComponent(128));
  EXPECT_FALSE(e.HasComponent(0xFFFFFFFFu));
}

// Removing a parent detaches and removes its children first; on a client a replicated child that the
// network layer says replicates stays alive.
TEST_F(EngineEntityTest, RemoveTakesTheChildrenAlong) {
  TestEntity* parent = Create("parent");
  TestEntity* child = Create("child");
  TestEntity* grandchild = Create("grandchild");
  parent->AttachChild(child);
  child->AttachChild(grandchild);
  // One call on the root must reach the grandchild through the child, and it must also leave the
  // links cut.
  parent->Remove();
  EXPECT_TRUE(child->IsRemoved());
  EXPECT_TRUE(grandchild->IsRemoved());
  EXPECT_EQ(child->Parent(), nullptr);
  EXPECT_EQ(parent->ChildCount(), 0);
  // Removed entities stay readable until this sweep, which is why the checks above may still use
  // their pointers.
  SweepPendingDeletes();
  EXPECT_EQ(world.Container().LiveCount(), 0u);

  EngineFlags::SetBattleClient(true);
  int network = 0;
  // The address of a plain int serves as the network system: the test needs only a pointer that is
  // not null.
  world.SetNetworkSystem(&network);
  const EntityDef netDef = MakeDef(TestEntity::s_class, "net_def", 1);
  const u32 ids[] = {5000, 5002};
  TestEntity* vehicle = Create("vehicle", Guid(), &netDef, nullptr, 0, &ids[0]);
  TestEntity* turret = Create("turret", Guid(), &netDef, nullptr, 0, &ids[1]);
  TestEntity* decal = Create("decal");
  ASSERT_TRUE(vehicle->AttachChild(turret));
  ASSERT_TRUE(vehicle->AttachChild(decal));
  // The hook says yes for every entity, so the decal, which has no network id, shows that the
  // answer alone does not spare a child.
  EngineEntity::s_networkHooks.replicates = [](EngineEntity*) { return true; };
  vehicle->Remove();
  EngineEntity::s_networkHooks.replicates = nullptr;
  EXPECT_FALSE(turret->IsRemoved()) << "the server removes it";
  EXPECT_EQ(turret->Parent(), nullptr);
  EXPECT_TRUE(decal->IsRemoved());
  // The vehicle's id stops resolving at once, before any sweep, while the surviving turret can
  // still be found under its own.
  EXPECT_EQ(EntityList::GetByNetworkId(5000), nullptr);
  EXPECT_EQ(EntityList::GetByNetworkId(5002), turret);
}

TEST_F(EngineEntityTest, MovingAParentCarriesTheHierarchy) {
  TestEntity* parent = Create("p");
  TestEntity* child = Create("c");
  TestEntity* grandchild = Create("g");
  Transform local;
  local.position = Vec3(1, 0, 0);
  child->SetLocalTransform(local);
  grandchild->SetLocalTransform(local);
  EXPECT_EQ(child->GetTransform().position.x, 0.0f) << "no parent: only the relative transform changes";
  parent->AttachChild(child);
  child->AttachChild(grandchild);
  // The offsets add up along the chain: 10 + 1 = 11 for the child and 11 + 1 = 12 for the
  // grandchild.
  ASSERT_TRUE(parent->SetPos(Vec3(10, 5, 0)));
  EXPECT_FLOAT_EQ(child->GetTransform().position.x, 11.0f);
  EXPECT_FLOAT_EQ(grandchild->GetTransform().position.x, 12.0f);
  EXPECT_FLOAT_EQ(grandchild->GetTransform().position.y, 5.0f);
  // Detaching keeps the world position, so the parent's return to zero no longer moves the child
  // from 11.
  parent->DetachChild(child);
  parent->SetPos(Vec3(0, 0, 0));
  EXPECT_FLOAT_EQ(child->GetTransform().position.x, 11.0f) << "a detached child stays where it was";
}

// An attach that would make a cycle, cross worlds or give a networked child a parent without id is
// refused and changes nothing.
TEST_F(EngineEntityTest, AttachRefusesCyclesAndForeignWorlds) {
  EntityWorld other;
  other.Init(nullptr, nullptr);
  TestEntity* a = Create("a");
  TestEntity* b = Create("b");
  TestEntity* c = Create("c");
  TestEntity* stranger = Create("stranger", Guid(), nullptr, &other);
  ASSERT_TRUE(a->AttachChild(b));
  ASSERT_TRUE(b->AttachChild(c));
  LogCapture log;
  struct Case {
    EngineEntity* parent;
    EngineEntity* child;
    const char* message;
  };
  // With the chain a, b, c, the first three rows try to make a the child of itself, of its
  // grandchild and of its direct child. Each would close a loop.
  const Case cases[] = {
      {a, a, "refusing to attach"},      {c, a, "refusing to attach"},   {b, a, "refusing to attach"},
      {a, stranger, "of another world"}, {a, nullptr, "no child given"},
  };
  for (const Case& k : cases) {
    EXPECT_FALSE(k.parent->AttachChild(k.child)) << k.message;
    EXPECT_TRUE(log.Has(LOG_ERROR, k.message));
  }
  // The refusals must leave the chain as it was built, with a still the root and holding one
  // child.
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(c->Parent(), b);
  EXPECT_EQ(a->ChildCount(), 1);
  c->m_networkId = 7000;  // a number only: the refusal happens before anything reads it
  // Here c has a network id and its parent b has none. The refusal comes even though c is already
  // attached to b.
  EXPECT_FALSE(b->AttachChild(c));
  EXPECT_TRUE(log.Has(LOG_FATAL, "AttachChildInternal: Cannot attach net-sync entity to non net-sync."));
  c->m_networkId = kNoNetworkId;
  // Moving the root still ends.
  EXPECT_TRUE(a->SetPos(Vec3(1, 2, 3)));
  EXPECT_FLOAT_EQ(c->GetTransform().position.z, 3.0f);
  // Only a direct child can be detached, and c is a's grandchild.
  EXPECT_FALSE(a->DetachChild(c));
  EXPECT_TRUE(log.Has(LOG_ERROR, "DetachChild: the entity to detach is not a child"));
  // The second world is a local, so it is shut down before it leaves scope.
  other.Shutdown();
}

TEST_F(EngineEntityTest, AttachToAMissingBoneFallsBackToBoneZero) {
  TestEntity* parent = Create("tank");
  TestEntity* child = Create("flag");
  LogCapture log;
  // A bad bone index is reported as an error but does not fail the attach: the child ends up on
  // bone 0.
  EXPECT_TRUE(parent->AttachChild(child, 5));
  EXPECT_TRUE(log.Has(LOG_ERROR, "tank(test_def): trying to attach child 'flag' to invalid bone"));
  EXPECT_EQ(child->ParentBone(), 0);
}

TEST_F(EngineEntityTest, TransformValidityRules) {
  TestEntity* e = Create("e");
  // 1.01f itself rounds to 1.00999999: the first float above 1.01 is the first length refused.
  const f32 r1009 = 1.009f, r101 = std::nextafter(1.01f, 2.0f);
  struct Case {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
    bool valid;
  };
  // A rotation may be slightly off unit length: 1.009 passes, the first float above 1.01 does not.
  // Each scale axis may be negative, but its size must lie within 1e-6 to 1e6 with both ends
  // allowed. Positions must be numbers and have a w of zero, which the last row breaks.
  const Case cases[] = {
      {Vec3(1, 2, 3), Quat(0, 0, 0, 1), Vec3(1, 1, 1), true},
      {Vec3(0, 0, 0), Quat(0, 0, 0, r1009), Vec3(1, 1, 1), true},
      {Vec3(0, 0, 0), Quat(0, 0, 0, r101), Vec3(1, 1, 1), false},
      {Vec3(0, 0, 0), Quat(0, 0, 0, 1), Vec3(0.5f, -2, 1), true},
      {Vec3(0, 0, 0), Quat(0, 0, 0, 1), Vec3(1e-7f, 1, 1), false},
      {Vec3(0, 0, 0), Quat(0, 0, 0, 1), Vec3(1, 1.1e6f, 1), false},
      {Vec3(0, 0, 0), Quat(0, 0, 0, 1), Vec3(1e6f, 1e-6f, 1), true},
      {Vec3(NAN, 0, 0), Quat(0, 0, 0, 1), Vec3(1, 1, 1), false},
      {Vec3(0, 0, 0, 1), Quat(0, 0, 0, 1), Vec3(1, 1, 1), false},
  };
  for (const Case& c : cases) {
    // The entity is reused across rows, so a refused row is compared with what the last accepted
    // one left behind.
    const Transform before = e->GetTransform();
    LogCapture log;
    EXPECT_EQ(e->SetPosRotScale(c.position, c.rotation, c.scale), c.valid) << c.scale.x << " " << c.rotation.w;
    if (!c.valid) {
      EXPECT_EQ(e->GetTransform().position.x, before.position.x) << "refused values are not stored";
      EXPECT_TRUE(log.Has(LOG_ERROR, "invalid transform"));
    }
  }
}

// OnTransformChanged hears the previous transform after a placement and the new one after a motion.
TEST_F(EngineEntityTest, TransformHooksSeePreviousOrNew) {
  struct Watcher : TestEntity {
    void OnTransformChanged(bool moved, const Transform& t) override {
      lastMoved = moved;
      seenX = t.position.x;
    }
    bool lastMoved = false;
    f32 seenX = -1;
  } w;
  // The entity starts at 0 and is placed at 3, and the hook sees 0, the value being replaced.
  w.SetPos(Vec3(3, 0, 0));
  EXPECT_FALSE(w.lastMoved);
  EXPECT_EQ(w.seenX, 0.0f);
  // MovePos takes a target and not an offset: from 3 the entity ends at 7, and the hook sees that
  // 7.
  w.MovePos(Vec3(7, 0, 0));
  EXPECT_TRUE(w.lastMoved);
  EXPECT_EQ(w.seenX, 7.0f);
}

TEST_F(EngineEntityTest, DirectionSettersResetTheScale) {
  TestEntity* e = Create("e");
  ASSERT_TRUE(e->SetPosRotScale(Vec3(0, 0, 0), Quat(0, 0, 0, 1), Vec3(2, 2, 2)));
  ASSERT_TRUE(e->SetPos(Vec3(1, 0, 0)));
  EXPECT_EQ(e->GetTransform().scale.x, 2.0f) << "SetPos keeps the scale";
  // A direction defines a whole new orientation, and the scale of 2 goes back to 1 with it.
  ASSERT_TRUE(e->SetPosDir(Vec3(1, 2, 3), Vec3(0, 0, 1)));
  EXPECT_EQ(e->GetTransform().scale.x, 1.0f);
  EXPECT_EQ(e->GetTransform().position.z, 3.0f);
  EXPECT_TRUE(e->GetTransform().rotation.IsUnit());
  // The scale is made 2 again so that the reset by SetPosUpDir can be seen on its own.
  e->SetPosRotScale(Vec3(0, 0, 0), Quat(0, 0, 0, 1), Vec3(2, 2, 2));
  ASSERT_TRUE(e->SetPosUpDir(Vec3(0, 0, 0), Vec3(0, 1, 0)));
  EXPECT_EQ(e->GetTransform().scale.y, 1.0f);
  EXPECT_TRUE(e->GetTransform().rotation.IsUnit());
  // Along (1, 1, 1)/sqrt(3) the first side axis vanishes and the fallback one is used.
  const f32 k = 0.57735026f;
  ASSERT_TRUE(e->SetPosUpDir(Vec3(0, 0, 0), Vec3(k, k, k)));
  EXPECT_TRUE(e->GetTransform().rotation.IsUnit());
  LogCapture log;
  // Lengths 2 and 0.5 are both refused: the setters do not normalise the direction for the caller.
  EXPECT_FALSE(e->SetPosDir(Vec3(0, 0, 0), Vec3(0, 0, 2)));
  EXPECT_FALSE(e->SetPosUpDir(Vec3(0, 0, 0), Vec3(0, 0.5f, 0)));
  EXPECT_TRUE(log.Has(LOG_ERROR, "is not of unit length"));
}

TEST_F(EngineEntityTest, HierarchyTransformAndDeltaReachTheChildren) {
  struct DeltaEntity : TestEntity {
    void ApplyDelta(const Matrix4& m) override {
      got = m;
      ++calls;
    }
    Matrix4 got;
    int calls = 0;
  };
  TestEntity* parent = Create("p");
  DeltaEntity child;
  // This child is built on the stack and belongs to no world, and attaching across worlds is
  // refused, so it is given the parent's world by hand.
  child.m_world = &world;
  parent->AttachChild(&child);
  Transform t;
  t.position = Vec3(5, 0, 0);
  ASSERT_TRUE(parent->SetTransformHierarchy(t));
  EXPECT_EQ(child.GetTransform().position.x, 5.0f);
  parent->ApplyDelta(Matrix4::Identity());
  EXPECT_EQ(child.calls, 1);
  // The matrix is compared with a small tolerance, as it may pick up rounding on its way to the
  // child.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(child.got.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
  // The child dies with this scope, so the parent must let go of it first.
  parent->DetachChild(&child);
}

TEST_F(EngineEntityTest, ARemovedEntityCannotThinkAgain) {
  TestEntity* e = Create("e");
  e->Remove();
  // Enabling after removal is ignored both in the entity's flag and in the container's thinking
  // set. The handle can still be used for the second check because no sweep has run.
  e->SetThinkEnabled(true);
  EXPECT_FALSE(e->IsThinkEnabled());
  EXPECT_FALSE(world.Container().IsThinking(EntityHandleIndex(e->Handle())));
}

}  // namespace
}  // namespace Engine_Entity_EngineEntity_test

}  // namespace entitytest

#include "Engine/Entity/EngineComponents.h"

namespace entitytest {
namespace Engine_Entity_EngineEntity_test {
namespace {

TEST_F(EngineEntityTest, ComponentAccessorsGoThroughTheWorldsStorages) {
  TestEntity* e = Create("e");
  // Asking for the sound emitter does not create one. That takes GetOrCreateSoundEmitter, which
  // then keeps returning the same record.
  EXPECT_EQ(e->GetSoundEmitter(), nullptr);
  SoundEmitter* sound = e->GetOrCreateSoundEmitter();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(e->GetOrCreateSoundEmitter(), sound);
  EXPECT_EQ(e->GetSoundEmitter(), sound);
  EXPECT_TRUE(e->HasComponent(SoundEmitter::s_typeId));
  // Unlike the sound getter, this one creates the record on first use and keeps a pointer to it in
  // the entity.
  RigidObjectComponent* rigid = e->GetRigidObject();
  ASSERT_NE(rigid, nullptr);
  EXPECT_EQ(e->m_rigidObject, rigid);
  // Records stay where they are while others come and go.
  for (int i = 0; i < 100; ++i) Create()->GetRigidObject();
  EXPECT_EQ(e->GetRigidObject(), rigid);
  // The record is removed behind the entity's back, through the storage, which must then clear
  // both the cached pointer and the component bit.
  world.Storage(RigidObjectComponent::s_typeId)->Remove(e);
  EXPECT_EQ(e->m_rigidObject, nullptr) << "the cache goes with the record";
  EXPECT_FALSE(e->HasComponent(RigidObjectComponent::s_typeId));
}

// A replicated kind asks for a network update only for a live, authoritative, networked entity.
TEST_F(EngineEntityTest, ReplicatedComponentsRequestSyncOnlyWhereItCounts) {
  // The hook lambda captures nothing, so the counter is static. It is set to zero here because a
  // static keeps its value if the test runs again in the same process.
  static int requests;
  requests = 0;
  EngineEntity::s_networkHooks.requestSync = [](EngineEntity*, u32) { ++requests; };
  u32 typeId = 5;
  RecordComponentStorage<SoundEmitter> storage(&typeId, true);
  struct Case {
    u32 networkId;
    u8 extraFlags;
    int expected;
  };
  // The first row meets all the conditions. The others each break one: no network id, a replica,
  // an entity already removed.
  const Case cases[] = {{1024, 0, 1}, {kNoNetworkId, 0, 0}, {1026, ENTITY_REPLICA, 0}, {1028, ENTITY_REMOVED, 0}};
  for (const Case& c : cases) {
    TestEntity* e = Create();
    e->m_networkId = c.networkId;
    e->m_stateFlags |= c.extraFlags;
    requests = 0;
    storage.Create(e);
    EXPECT_EQ(requests, c.expected) << c.networkId << " " << int(c.extraFlags);
    // The storage must be empty when it is destroyed, so each round takes its record out again and
    // restores the id.
    storage.Remove(e);
    e->m_networkId = kNoNetworkId;
  }
  EngineEntity::s_networkHooks.requestSync = nullptr;
}

// Removal moves the last record into the freed slot; pooled records keep their places, and the
// dump reports them with their distance from the previous slot's record.
TEST_F(EngineEntityTest, PooledStorageKeepsDenseSlotsInItsPool) {
  u32 typeId = 9;
  // Allocated with new because the test controls when it is destroyed, first while it holds
  // records and then when it is empty.
  auto* storage = new RecordComponentStorage<AnimationComponent>(&typeId, false, ComponentPoolOf<AnimationComponent>());
  ASSERT_NE(storage->Pool(), nullptr);
  EXPECT_STREQ(storage->Pool()->Name(), "EntityComponent/AnimationComponent");
  EXPECT_EQ(storage->Pool()->BlockSize(), 128u * 1024u);
  TestEntity* a = Create();
  TestEntity* b = Create();
  TestEntity* c = Create();
  AnimationComponent* ra = storage->Create(a);
  AnimationComponent* rb = storage->Create(b);
  AnimationComponent* rc = storage->Create(c);
  EXPECT_EQ(storage->Create(b), rb) << "one record per entity";
  // The count is exact, so it holds only if no other record is live in this pool.
  EXPECT_EQ(storage->Pool()->LiveCount(), 3u);
  rc->state = 7;
  // The slots go from a, b, c to c, b: the last entry fills the hole. Only the slot entry changes,
  // so the pointer to c's record stays good.
  storage->Remove(a);
  EXPECT_FALSE(a->HasComponent(typeId));
  EXPECT_EQ(storage->Find(a), nullptr);
  EXPECT_EQ(storage->Find(c), rc) << "the last record moved, not copied";
  EXPECT_EQ(storage->Find(c)->state, 7u);
  std::vector<EngineEntity*> order;
  storage->ForEach([&](EntityHandle h, AnimationComponent*) { order.push_back(EntityIdTable::Get(h)); });
  // Iteration follows the slots and not the order of creation, so callers cannot rely on the
  // latter after a removal.
  EXPECT_EQ(order, (std::vector<EngineEntity*>{c, b}));
  EXPECT_EQ(storage->Pool()->LiveCount(), 2u);
  (void)ra;

  LogCapture log;
  storage->Dump();
  EXPECT_TRUE(log.Has(LOG_INFO, "Slot 0; addr 0x"));
  EXPECT_TRUE(log.Has(LOG_INFO, "deltaAddr -1;")) << "b's record sits one slot before c's in the pool";
  EXPECT_TRUE(log.Has(LOG_INFO, "total components 2. pageCount 1."));

  // A storage that still holds records is not destroyed; emptied, it is.
  EXPECT_TRAP(delete storage);
  // Dropping everything also clears the component bit on each entity and gives the records back to
  // the pool.
  storage->DropAll();
  EXPECT_FALSE(b->HasComponent(typeId));
  EXPECT_EQ(storage->Pool()->LiveCount(), 0u);
  delete storage;
}

// Records removed in any order leave every other one found under its own entity: the record moved
// into a freed slot is found there, the removed entity nowhere.
TEST_F(EngineEntityTest, RecordStorageRemovalInAnyOrderKeepsTheOthersFound) {
  u32 typeId = 9;
  RecordComponentStorage<AnimationComponent> storage(&typeId, false, ComponentPoolOf<AnimationComponent>());
  std::vector<TestEntity*> es;
  for (u32 i = 0; i < 120; ++i) {
    es.push_back(Create());
    // Each record carries its entity's index, so a lookup that lands on a neighbour's record can
    // be told from a right one.
    storage.Create(es.back())->state = i;
  }
  std::vector<u32> order(es.size());
  for (u32 i = 0; i < order.size(); ++i) order[i] = i;
  // A fixed seed keeps the order the same from run to run, so a failure can be repeated.
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  std::vector<bool> present(es.size(), true);
  for (u32 n = 0; n < order.size(); ++n) {
    storage.Remove(es[order[n]]);
    storage.Remove(es[order[n]]);  // finds nothing the second time
    present[order[n]] = false;
    // After round n, n + 1 records are gone: 119 are left after the first round and none after the
    // last. The repeated Remove must not lower the count again.
    ASSERT_EQ(storage.Size(), order.size() - n - 1);
    // Every entity is checked after every removal, since a wrong index left by a move may show
    // only on an entity that was not involved.
    for (u32 i = 0; i < es.size(); ++i) {
      AnimationComponent* r = storage.Find(es[i]);
      ASSERT_EQ(r != nullptr, present[i]) << "entity " << i << " after removing " << order[n];
      ASSERT_EQ(es[i]->HasComponent(typeId), present[i]) << i;
      if (r) {
        ASSERT_EQ(r->state, i);
      }
    }
  }
}

}  // namespace
}  // namespace Engine_Entity_EngineEntity_test

}  // namespace entitytest
