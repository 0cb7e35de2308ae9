/*
 * Checks what a base entity adds to the engine's entity: relationship groups, AI thinking, layers,
 * solid shapes, replication channels, network state and callback lists. The fixture builds an
 * entity world with one definition for BaseEntity and one for the plain EngineEntity, which
 * provokes the neutral and skipped cases. The relationship table, the network hooks and the
 * physics correction are shared by the whole process: the fixture takes its table back, and the
 * tests that install hooks reset them before they end. The solid tests need no world, as they work
 * on a definition or on bounds alone.
 */
#include "Game/Entity/BaseEntity.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Entity_BaseEntity_test {
namespace {

class BaseEntityTest : public testing::Test {
 protected:
  void SetUp() override {
    // The registry is shared by the process, so classes left by an earlier test are dropped before
    // the entity system and BaseEntity register again.
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    baseDef.classRecord = &BaseEntity::s_class;
    baseDef.nameId = NameTable::Intern(StringView("base_def"));
    plainDef.classRecord = &EngineEntity::s_class;
    plainDef.nameId = NameTable::Intern(StringView("plain_def"));
    world.Init(nullptr, nullptr);
    // Installs a pointer to a member of this fixture, so TearDown must uninstall it before the
    // fixture is destroyed.
    RelationshipTable::Install(&table);
  }
  void TearDown() override {
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  // The cast holds because the class record passed along is BaseEntity's own; Make with plainDef
  // gives an object that must not be cast this way.
  BaseEntity* Base(const char* name) { return static_cast<BaseEntity*>(Make(name, baseDef, BaseEntity::s_class)); }
  EngineEntity* Make(const char* name, const EntityDef& def, const ClassDescriptor& cls) {
    return world.Container().CreateEntity(&def, cls, Guid(), NameTable::Intern(StringView(name)), 3, nullptr,
                                          Transform::Identity(), 0, nullptr, false);
  }
  EntityDef baseDef, plainDef;
  EntityWorld world;
  RelationshipTable table;
};

TEST_F(BaseEntityTest, RelationsFollowTheGroupsAndNonBaseEntitiesAreNeutral) {
  BaseEntity* a = Base("a");
  BaseEntity* b = Base("b");
  EngineEntity* plain = Make("plain", plainDef, EngineEntity::s_class);
  ASSERT_TRUE(a->SetRelationshipGroup(3));
  ASSERT_TRUE(b->SetRelationshipGroup(7));
  // Set once as (7, 3) and asked both ways below, so a relation belongs to the pair and has no
  // direction; the later (3, 7) overwrites it. 0 is friendly, 1 neutral and 2 hostile.
  table.SetRelationship(7, 3, 2);
  EXPECT_TRUE(IsHostileTo(a, b));
  EXPECT_TRUE(IsHostileTo(b, a));
  EXPECT_FALSE(IsFriendlyTo(a, b));
  table.SetRelationship(3, 7, 0);
  EXPECT_TRUE(IsFriendlyTo(a, b));
  // An engine entity that is not a BaseEntity is neutral, even towards group 0's friends.
  table.SetRelationship(0, 3, 0);
  // The entity a is in group 3, now friends with group 0. Treating plain as a member of group 0
  // would answer 0 here, but the answer has to be 1.
  EXPECT_EQ(GetEntitiesRelationship(a, plain), 1);
  EXPECT_FALSE(IsFriendlyTo(a, plain));
  EXPECT_FALSE(IsHostileTo(plain, a));
  EXPECT_EQ(GetEntityRelationshipToGroup(plain, 3), 1);
  EXPECT_EQ(GetEntityRelationshipToGroup(nullptr, 3), 1);
  EXPECT_EQ(GetEntityRelationshipToGroup(a, 7), 0);
  TestLog log;
  // 64 is the highest group, so 65 is reported and answered as neutral; the caller still gets a
  // usable value.
  EXPECT_EQ(GetEntityRelationshipToGroup(a, 65), 1);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot get relationship between groups 65, 3!"));
}

TEST_F(BaseEntityTest, GroupsAndAiThinkReachTheChildren) {
  BaseEntity* car = Base("car");
  BaseEntity* part = Base("part");
  BaseEntity* gun = Base("gun");
  ASSERT_TRUE(car->AttachChild(part));
  ASSERT_TRUE(part->AttachChild(gun));
  // The group goes down the whole tree, from car through part to gun, while the AI switch further
  // down stops after one level.
  ASSERT_TRUE(car->SetRelationshipGroup(12));
  EXPECT_EQ(part->RelationshipGroup(), 12);
  EXPECT_EQ(gun->RelationshipGroup(), 12);
  TestLog log;
  // A refused index is reported and changes nothing, so the 12 from before is still there.
  EXPECT_FALSE(car->SetRelationshipGroup(65));
  EXPECT_FALSE(car->SetRelationshipGroup(-1));
  EXPECT_EQ(car->RelationshipGroup(), 12);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot set relationshipGroup to entity car! Group index 65 is invalid!"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot set relationshipGroup to entity car! Group index -1 is invalid!"));

  car->EnableAiThink(false);
  EXPECT_FALSE(car->m_stateFlags & kEntityStateAiThink);
  EXPECT_FALSE(part->m_stateFlags & kEntityStateAiThink);
  EXPECT_TRUE(gun->m_stateFlags & kEntityStateAiThink);  // direct children only
  car->EnableAiThink(true);
  EXPECT_TRUE(part->m_stateFlags & kEntityStateAiThink);
}

TEST_F(BaseEntityTest, TheRelationshipAttributeSetsTheGroupOfTheFamily) {
  BaseEntity* car = Base("car");
  BaseEntity* gun = Base("gun");
  ASSERT_TRUE(car->AttachChild(gun));
  struct Case {
    const char* text;
    bool accepted;
    i32 group;  // afterwards
  } cases[] = {
      {"7", true, 7},     {" 64", true, 64}, {"65", false, 64},         {"-1", false, 64},       {"0", true, 0},
      {"team", false, 0}, {"", false, 0},    {"99999999999", false, 0}, {"12 apples", true, 12},
  };
  // The rows run in order on one car, and a refused text keeps the group of the row before: "65"
  // leaves the 64 that " 64" set. Leading blanks and trailing words are accepted, so "12 apples"
  // gives 12, while 99999999999 does not fit 32 bits and is refused.
  for (const Case& c : cases) {
    TestLog log;
    EXPECT_EQ(car->SetAttribute(StringView("relationship"), StringView(c.text)), c.accepted) << c.text;
    EXPECT_EQ(car->RelationshipGroup(), c.group) << c.text;
    EXPECT_EQ(gun->RelationshipGroup(), c.group) << c.text;
    // A refusal logs exactly one error although the car has a child, so the text is judged once
    // and not again for each member of the family.
    EXPECT_EQ(log.Count(LOG_ERROR, ""), c.accepted ? 0 : 1) << c.text;
  }
  EXPECT_TRUE(car->SetAttribute(StringView("name"), StringView("tank"))) << "other names are the engine's";
}

TEST_F(BaseEntityTest, ChangeGameLayerAlwaysWarns) {
  BaseEntity* e = Base("layered");
  struct Case {
    const char* name;
    u32 layer;
  };
  const Case cases[] = {{"Dynamic", 1}, {"All", 3}, {"Cinematic", 2}, {"all", 2}, {"Static", 2}};
  // The layer carries over from row to row: "all" in lower case and "Static" are unknown names and
  // leave the 2 set by "Cinematic". The warning comes even when nothing changes.
  for (const Case& c : cases) {
    TestLog log;
    e->ChangeGameLayer(StringView(c.name));
    EXPECT_EQ(e->m_layerMask, c.layer) << c.name;
    EXPECT_TRUE(log.Has(LOG_WARNING, "BaseEntity::ChangeGameLayer() desired only for debug purposes")) << c.name;
  }
}

TEST(SolidChoice, KindsFromTheDefinition) {
  struct Case {
    u32 solid, flags;
    bool loading, collision;
    SolidKind kind;
    bool wait;
  };
  // The columns are solid type, flags, model still loading and collision present. Type 5 waits
  // while loading, then needs collision data or gives none; type 1 also waits but afterwards
  // chooses the collision model regardless. Type 2 does not wait for the model, since its row is
  // loading too and still gets a box.
  const Case cases[] = {
      {5, 0x2, false, true, SolidKind::CollisionModel, false},
      {5, 0x2, false, false, SolidKind::None, false},
      {5, 0x2, true, true, SolidKind::None, true},
      {1, 0x1, true, false, SolidKind::None, true},
      {1, 0x1, false, false, SolidKind::CollisionModel, false},  // creation then reports the missing model
      {2, 0x4, true, false, SolidKind::Box, false},
      {3, 0x2, false, false, SolidKind::Sphere, false},
      {4, 0x2, false, false, SolidKind::Capsule, false},
      {4, 0x20, false, false, SolidKind::None, false},  // no body bit
      {0, 0x2, false, true, SolidKind::None, false},
  };
  for (const Case& c : cases) {
    EntityDef def;
    def.solidType = c.solid;
    def.physicsFlags = c.flags;
    const SolidChoice choice = ChooseSolid(def, c.loading, c.collision);
    EXPECT_EQ(choice.kind, c.kind) << c.solid << " " << c.flags;
    EXPECT_EQ(choice.waitForModel, c.wait) << c.solid << " " << c.flags;
  }
}

TEST(SolidChoice, SizesFromBounds) {
  // The box is halved per axis: y runs from 0 to 4, so the half extent is 2 and the centre 2; z
  // runs from -3 to 1, so they are 2 and -1.
  const Vec3 lo(-1.0f, 0.0f, -3.0f), hi(1.0f, 4.0f, 1.0f);
  const SolidSize box = SolidFromBounds(SolidKind::Box, lo, hi);
  EXPECT_EQ(box.halfExtents.x, 1.0f);
  EXPECT_EQ(box.halfExtents.y, 2.0f);
  EXPECT_EQ(box.halfExtents.z, 2.0f);
  EXPECT_EQ(box.center.y, 2.0f);
  EXPECT_EQ(box.center.z, -1.0f);
  // The radius is the largest half extent, 2, and not the half diagonal, which would be 3; the
  // corners of the bounds stick out of the sphere.
  EXPECT_EQ(SolidFromBounds(SolidKind::Sphere, lo, hi).radius, 2.0f);
  // The capsule stands along y: its height is the full 3 - (-3) = 6, and its radius is the larger
  // of the half extents in x and z, 1 against 0.5.
  const SolidSize capsule = SolidFromBounds(SolidKind::Capsule, Vec3(-1, -3, -0.5f), Vec3(1, 3, 0.5f));
  EXPECT_EQ(capsule.radius, 1.0f);
  EXPECT_EQ(capsule.height, 6.0f);
}

}  // namespace

namespace {
// Each entity starts with one replication channel and nothing stored; a change is reported only for an
// entity the network knows.
TEST_F(BaseEntityTest, ReplicationChannelsReportChangesOfNetworkEntities) {
  static std::vector<BaseEntity*> reported;
  reported.clear();
  BaseEntity::s_netHooks.channelsChanged = [](BaseEntity& e) { reported.push_back(&e); };
  BaseEntity* local = Base("local");
  EXPECT_EQ(local->Replication().channelCount, 1);
  EXPECT_EQ(local->ReplicationChannel(0), 0u);
  EXPECT_FALSE(local->SetReplicationChannel(0, 0)) << "a zero that was never stored changes nothing";
  EXPECT_TRUE(local->SetReplicationChannel(0, 1));
  EXPECT_EQ(local->ReplicationChannel(0), 1u);
  EXPECT_TRUE(reported.empty()) << "no network id";
  {
    TestLog log;
    EXPECT_FALSE(local->SetReplicationChannel(1, 1));
    EXPECT_FALSE(local->SetReplicationChannel(-1, 1));
    EXPECT_TRUE(log.Has(LOG_ERROR, "Channel index out of range: index=1, count=1"));
  }
  // Reading outside the range gives 0, the same as a channel that was never stored, so a caller
  // cannot tell the two apart.
  EXPECT_EQ(local->ReplicationChannel(1), 0u);

  BaseEntity* synced = Base("synced");
  // The id is given by hand to pass for a network entity, and has to be taken away again before
  // the world shuts down.
  synced->m_networkId = 12;
  EXPECT_TRUE(synced->SetReplicationChannel(0, 1));
  // Storing the same value again is no change. That leaves two reports, for 0 to 1 and for 1 to 0.
  EXPECT_FALSE(synced->SetReplicationChannel(0, 1));
  EXPECT_TRUE(synced->SetReplicationChannel(0, 0));
  EXPECT_EQ(reported, (std::vector<BaseEntity*>{synced, synced}));
  synced->m_networkId = kNoNetworkId;
  // The hooks are static; a default record puts all of them back so that the next test starts
  // without a listener.
  BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
}

// The base state is what the installed writer and reader make of it; without them nothing travels.
TEST_F(BaseEntityTest, TheBaseNetStateIsTheInstalledRecord) {
  BaseEntity* e = Base("e");
  BitStream out;
  {
    // The third argument is the stream to write to and the fourth the one to read from; the block
    // ends the writer before the bits are counted.
    BitStreamDelta w(nullptr, nullptr, &out, nullptr);
    e->WriteNetState(SnapshotContext(), w);
  }
  EXPECT_EQ(out.bitsUsed, 0u);
  BitStream empty;
  BitStreamDelta r0(nullptr, nullptr, nullptr, &empty);
  EXPECT_TRUE(e->ReadNetState(SnapshotContext(), r0));
  EXPECT_FALSE(e->SkipInSnapshot(0));

  // Both start at values the calls below do not pass, so a hook that was never called cannot look
  // like a success.
  static i32 slotSeen = -100;
  static f32 stepSeen = 0.0f;
  BaseEntity::s_netHooks.write = [](BaseEntity&, const SnapshotContext& c, BitStreamDelta& s) {
    slotSeen = c.clientSlot;
    s.WriteU8(0x5A);
  };
  BaseEntity::s_netHooks.read = [](BaseEntity&, const SnapshotContext&, BitStreamDelta& s) {
    // The byte is read first and failed checked after it, because only the read can set the flag;
    // on the empty stream below this turns the result false.
    return s.ReadU8() == 0x5A && !s.failed;
  };
  BaseEntity::SetPhysicsCorrection([](BaseEntity&, f32 dt) {
    stepSeen = dt;
    return true;
  });
  SnapshotContext forThree;
  forThree.clientSlot = 3;
  BitStream wire;
  {
    BitStreamDelta w(nullptr, nullptr, &wire, nullptr);
    e->WriteNetState(forThree, w);
  }
  EXPECT_EQ(slotSeen, 3);
  // Eight bits are just the hook's one byte: the entity adds no header or length of its own.
  EXPECT_EQ(wire.bitsUsed, 8u);
  BitStream in(wire.data, wire.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  EXPECT_TRUE(e->ReadNetState(SnapshotContext(), r));
  BitStream cut;
  BitStreamDelta rc(nullptr, nullptr, nullptr, &cut);
  EXPECT_FALSE(e->ReadNetState(SnapshotContext(), rc));
  e->ApplyPhysicsCorrection(0.25f);
  EXPECT_EQ(stepSeen, 0.25f);
  // The correction is installed apart from the network hooks, so resetting those does not remove
  // it.
  BaseEntity::SetPhysicsCorrection(nullptr);
  BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
}
// The callback lists: a run walks a copy (records added or removed by a callback change nothing in
// that run), hands every record the subject, skips listeners that are gone or not game entities, and
// a removal runs its list once.
namespace callbacks {
std::vector<std::pair<EngineEntity*, EngineEntity*>> g_calls;
EntityHandleCallbackList* g_list = nullptr;
EntityHandle g_extra = kNoEntityHandle;
void Record(EngineEntity* listener, EngineEntity* subject) { g_calls.emplace_back(listener, subject); }
// Changes the list while it is being run. Add comes before Remove on purpose: when g_extra is b,
// the record just added goes together with b's older one.
void AddsAndRemoves(EngineEntity* listener, EngineEntity* subject) {
  Record(listener, subject);
  g_list->Add(g_extra, &Record);
  g_list->Remove(g_extra == kNoEntityHandle ? listener->Handle() : g_extra);
}
}  // namespace callbacks

TEST_F(BaseEntityTest, CallbackListsRunACopyWithTheSubjectAndSkipGoneListeners) {
  using namespace callbacks;
  BaseEntity* subject = Base("subject");
  BaseEntity* a = Base("a");
  BaseEntity* b = Base("b");
  BaseEntity* gone = Base("gone");
  EngineEntity* plain = Make("plain", plainDef, EngineEntity::s_class);
  // Kept because the pointer is dead after the sweep, while the handle can still be looked up and
  // must then give nothing.
  const EntityHandle goneHandle = gone->Handle();
  EntityHandleCallbackList list;
  g_list = &list;
  g_calls.clear();
  // This record stands first, so its changes to the list happen before b's turn comes.
  list.Add(a->Handle(), &AddsAndRemoves);
  list.Add(goneHandle, &Record);
  list.Add(plain->Handle(), &Record);
  list.Add(kNoEntityHandle, &Record);
  list.AddPlain([](EngineEntity* s) { g_calls.emplace_back(nullptr, s); });
  list.Add(b->Handle(), &Record);
  gone->Remove();
  world.Container().SweepPendingDeletes();
  ASSERT_EQ(EntityIdTable::Get(goneHandle), nullptr);
  g_extra = b->Handle();  // a's callback adds a second record of b, then removes b's records
  list.Invoke(subject);
  // Of the six records three are called: a, the plain one, which has no listener, and b. The gone
  // entity, the engine entity and the empty handle are skipped. b is still called although a has
  // already removed it, and only once although a added it again.
  const std::vector<std::pair<EngineEntity*, EngineEntity*>> expected = {{a, subject}, {nullptr, subject}, {b, subject}};
  EXPECT_EQ(g_calls, expected) << "the pass ran over the records as they were when it began";
  EXPECT_FALSE(list.Has(b->Handle()));
  g_calls.clear();
  g_extra = kNoEntityHandle;  // a's callback now adds a dead record and removes its own
  list.Invoke(subject);
  // b is no longer in the list, so only a and the plain record are called; a drops its own record
  // during this run.
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_FALSE(list.Has(a->Handle()));
  // The list is a local of this test, so the global pointer must not outlast it.
  g_list = nullptr;
}

TEST_F(BaseEntityTest, RemovalRunsTheRemovalListOnceWithTheRemovedEntity) {
  using namespace callbacks;
  BaseEntity* subject = Base("subject");
  BaseEntity* listener = Base("listener");
  g_calls.clear();
  subject->m_destroyCallbacks.Add(listener->Handle(), &Record);
  subject->m_notifyCallbacks.Add(listener->Handle(), &Record);
  // Notifying leaves the records in place, so two calls give two entries, in contrast to the
  // removal list below.
  subject->NotifyCallbacks();
  subject->NotifyCallbacks();
  EXPECT_EQ(g_calls.size(), 2u) << "the notify list stays";
  g_calls.clear();
  subject->Remove();
  // The second Remove meets an entity already marked as removed and must not run the list again,
  // or listeners would clean up twice.
  subject->Remove();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].first, listener);
  EXPECT_EQ(g_calls[0].second, subject);
  EXPECT_TRUE(subject->IsRemoved());
}

}  // namespace
}  // namespace Game_Entity_BaseEntity_test
