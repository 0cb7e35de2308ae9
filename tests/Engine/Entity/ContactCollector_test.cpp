#include "Engine/Entity/ContactCollector.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Engine/Entity/EngineComponents.h"
#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_ContactCollector_test {
namespace {

std::vector<std::string>& Heard() {
  static std::vector<std::string> heard;
  return heard;
}

class Toucher : public TestEntity {
 public:
  static ClassDescriptor s_class;
  std::string Me() const { return std::string(GetName().ptr, GetName().len); }
  static std::string Of(EngineEntity* e) { return e ? std::string(e->GetName().ptr, e->GetName().len) : "-"; }
  void OnTriggerEnter(EngineEntity* o) override { Heard().push_back(Me() + " enter " + Of(o)); }
  void OnTriggerStay(EngineEntity* o) override { Heard().push_back(Me() + " stay " + Of(o)); }
  void OnTriggerLeave(EngineEntity* o) override { Heard().push_back(Me() + " leave " + Of(o)); }
  void OnCollision(const ContactEvent& e, u32 side, u32 other) override {
    const char* states[] = {"begin", "stay", "end"};
    Heard().push_back(Me() + " " + states[e.state] + " " + std::to_string(side) + std::to_string(other));
  }
};
}  // namespace
DURN_RTTI_CLASS(Toucher, TestEntity);
namespace {

// Scripted step reports: each step lists the pairs (by entity) that overlap or touch.
class ContactTest : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    Rtti::RegisterClass(&Toucher::s_class);
    def = MakeDef(Toucher::s_class, "toucher");
    Heard().clear();
  }
  struct Body {
    EngineEntity* entity;
    PhysicsObjectOwner owner;
    ReportedObject object;
  };
  Body* Make(const char* name) {
    bodies.push_back(std::make_unique<Body>());
    Body* b = bodies.back().get();
    b->entity = Create(name, Guid(), &def);
    b->owner.entityHandle = b->entity->Handle();
    b->object.owner = &b->owner;
    b->object.surfaceId = static_cast<u32>(bodies.size());
    return b;
  }
  void Step(std::vector<std::pair<Body*, Body*>> overlaps, std::vector<std::pair<Body*, Body*>> contacts) {
    std::vector<OverlapPairReport> pairs;
    for (auto& p : overlaps) pairs.push_back({&p.first->object, &p.second->object});
    std::vector<ContactManifoldReport> manifolds;
    std::vector<ContactPointReport> points;
    for (auto& c : contacts) {
      manifolds.push_back({&c.first->object, &c.second->object, static_cast<u32>(points.size()), 2});
      points.push_back({Vec3(1, 0, 0), Vec3(0, 1, 0), -0.01f});
      points.push_back({Vec3(2, 0, 0), Vec3(0, 1, 0), -0.05f});  // the deepest
    }
    listener.OnStepReport(Report(pairs, manifolds, points));
  }
  // The next step's report of these lists (which must outlive its use).
  PhysicsStepReport Report(const std::vector<OverlapPairReport>& pairs,
                           const std::vector<ContactManifoldReport>& manifolds,
                           const std::vector<ContactPointReport>& points) {
    PhysicsStepReport r;
    r.pairs = pairs.data();
    r.pairCount = static_cast<u32>(pairs.size());
    r.manifolds = manifolds.data();
    r.manifoldCount = static_cast<u32>(manifolds.size());
    r.points = points.data();
    r.pointCount = static_cast<u32>(points.size());
    r.step = ++step;
    return r;
  }
  std::vector<std::string> Dispatch() {
    collector.Dispatch();
    std::vector<std::string> h = Heard();
    Heard().clear();
    return h;
  }
  EntityDef def;
  std::vector<std::unique_ptr<Body>> bodies;
  ContactCollector collector{&world};
  PhysicsListener listener{collector};
  u32 step = 0;
};
using S = std::vector<std::string>;

TEST_F(ContactTest, OverlapsBeginStayAndEnd) {
  Body* trigger = Make("trigger");
  Body* car = Make("car");
  Step({{trigger, car}}, {});
  EXPECT_EQ(Dispatch(), (S{"trigger enter car", "car enter trigger"}));
  Step({{car, trigger}}, {});  // either order is the same pair
  Step({{trigger, car}}, {});
  EXPECT_EQ(Dispatch(), (S{"trigger stay car", "car stay trigger", "trigger stay car", "car stay trigger"}));
  Step({}, {});
  EXPECT_EQ(Dispatch(), (S{"trigger leave car", "car leave trigger"}));
  EXPECT_EQ(collector.OverlapPairCount(), 0u);
  Step({}, {});
  EXPECT_TRUE(Dispatch().empty());
}

// A cleared collector has forgotten its pairs and undelivered events: the same pair touching again
// begins anew instead of staying, and nothing of before is heard.
TEST_F(ContactTest, ClearForgetsPairsAndUndeliveredEvents) {
  Body* trigger = Make("trigger");
  Body* car = Make("car");
  Step({{trigger, car}}, {{trigger, car}});
  collector.Clear();
  EXPECT_EQ(collector.OverlapPairCount(), 0u);
  EXPECT_EQ(collector.ContactPairCount(), 0u);
  EXPECT_TRUE(Dispatch().empty());
  Step({{trigger, car}}, {});
  EXPECT_EQ(Dispatch(), (S{"trigger enter car", "car enter trigger"}));
}

TEST_F(ContactTest, ContactsKeepTheDeepestPointAndTheTouchLists) {
  Body* a = Make("a");
  Body* b = Make("b");
  auto* rigid =
      static_cast<RecordComponentStorage<RigidObjectComponent>*>(world.Storage(RigidObjectComponent::s_typeId));
  RigidObjectComponent* ra = rigid->Create(a->entity);
  Step({}, {{b, a}});
  ASSERT_EQ(collector.ContactEvents().Size(), 1u);
  const ContactEvent& e = collector.ContactEvents()[0];
  EXPECT_EQ(e.first, a->entity->Handle()) << "the smaller handle first";
  // b reported first: it sees the point moved back by normal x distance and the turned normal.
  EXPECT_FLOAT_EQ(e.data.sides[1].point.y, -0.05f);
  EXPECT_FLOAT_EQ(e.data.sides[1].normal.y, -1.0f);
  EXPECT_FLOAT_EQ(e.data.sides[0].point.x, 2.0f);
  EXPECT_EQ(e.data.sides[0].surfaceId, a->object.surfaceId);
  EXPECT_EQ(Dispatch(), (S{"a begin 01", "b begin 10"}));
  ASSERT_EQ(ra->touching.Size(), 1u);
  EXPECT_EQ(ra->touching[0], b->entity->Handle());
  Step({}, {{a, b}});
  EXPECT_EQ(Dispatch(), (S{"a stay 01", "b stay 10"}));
  Step({}, {});
  EXPECT_EQ(Dispatch(), (S{"a end 01", "b end 10"}));
  EXPECT_TRUE(ra->touching.Empty());
}

TEST_F(ContactTest, SelfPairsAndRemovedEntitiesAreSkipped) {
  Body* a = Make("a");
  Body* b = Make("b");
  ReportedObject second = a->object;  // another object of the same entity
  Step({}, {});
  PhysicsStepReport r;
  OverlapPairReport self{&a->object, &second};
  r.pairs = &self;
  r.pairCount = 1;
  r.step = ++step;
  listener.OnStepReport(r);
  EXPECT_TRUE(Dispatch().empty());
  Step({{a, b}}, {});
  b->entity->Remove();
  SweepPendingDeletes();
  EXPECT_EQ(Dispatch(), (S{"a enter -"}));
}

TEST_F(ContactTest, TheSecondEntityCanAskToHearCollisionsFirst) {
  Body* a = Make("a");
  Body* b = Make("b");
  b->entity->m_sceneFlags |= ENTITY_SCENE_COLLISION_FIRST;
  Step({}, {{a, b}});
  EXPECT_EQ(Dispatch(), (S{"b begin 10", "a begin 01"}));
}

// With room kept for a count of pairs, a new high of touching and overlapping pairs within it (over
// more than one sub-step before the dispatch) takes no heap block, and the events are as before.
TEST_F(ContactTest, ANewHighOfPairsWithinTheRoomTakesNoHeapBlock) {
  constexpr u32 kPairs = 300;
  std::vector<Body*> made;
  for (u32 i = 0; i < 2 * kPairs; ++i) made.push_back(Make(("b" + std::to_string(i)).c_str()));
  collector.KeepRoomFor(kPairs, 2);
  Step({{made[0], made[1]}}, {{made[0], made[1]}});
  Dispatch();
  // The busy step's reports, made before counting.
  std::vector<OverlapPairReport> pairs;
  std::vector<ContactManifoldReport> manifolds;
  std::vector<ContactPointReport> points;
  for (u32 i = 0; i < kPairs; ++i) {
    pairs.push_back({&made[2 * i]->object, &made[2 * i + 1]->object});
    manifolds.push_back({&made[2 * i]->object, &made[2 * i + 1]->object, i, 1});
    points.push_back({Vec3(0, 0, 0), Vec3(0, 1, 0), -0.02f});
  }
  PhysicsStepReport r;
  r.pairs = pairs.data();
  r.pairCount = kPairs;
  r.manifolds = manifolds.data();
  r.manifoldCount = kPairs;
  r.points = points.data();
  r.pointCount = kPairs;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 s = 0; s < 2; ++s) {
    r.step = ++step;
    listener.OnStepReport(r);
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(collector.ContactPairCount(), kPairs);
  EXPECT_EQ(collector.OverlapPairCount(), kPairs);
  ASSERT_EQ(collector.ContactEvents().size(), 2 * kPairs);
  // The first pair goes on touching; every other one begins in the first sub-step and stays in the next.
  EXPECT_EQ(collector.ContactEvents()[0].state, ContactRecord::STAY);
  for (u32 i = 1; i < kPairs; ++i) {
    EXPECT_EQ(collector.ContactEvents()[i].state, ContactRecord::BEGIN) << i;
    EXPECT_EQ(collector.ContactEvents()[kPairs + i].state, ContactRecord::STAY) << i;
    EXPECT_EQ(collector.ContactEvents()[i].first, made[2 * i]->entity->Handle()) << i;
  }
  // A smaller figure keeps the room.
  collector.KeepRoomFor(kPairs / 2, 1);
  EXPECT_EQ(collector.PairRoom(), kPairs);
}

// A body touching and overlapping more others than its lists hold inline (a wreck in a heap): with the
// room kept, its lists take kept blocks, not the heap, and hold every other body; a list past its block
// still grows. The blocks of lists that go serve the next ones, which hold only their own entries.
TEST_F(ContactTest, ListsPastTheirInlineRoomTakeKeptBlocksAndComeBackClean) {
  collector.KeepRoomFor(300, 1);
  auto* rigid =
      static_cast<RecordComponentStorage<RigidObjectComponent>*>(world.Storage(RigidObjectComponent::s_typeId));
  struct Hub {
    Body* body;
    std::vector<Body*> touching, overlapping;
  };
  // Each hub touches and overlaps its own others; the last touches more than a kept block holds.
  auto makeHubs = [&](std::initializer_list<std::pair<u32, u32>> counts) {
    std::vector<Hub> hubs;
    for (auto [touch, overlap] : counts) {
      Hub h{Make("hub"), {}, {}};
      rigid->Create(h.body->entity);
      for (u32 i = 0; i < touch; ++i) h.touching.push_back(Make("t"));
      for (u32 i = 0; i < overlap; ++i) h.overlapping.push_back(Make("o"));
      hubs.push_back(std::move(h));
    }
    return hubs;
  };
  // The step's reports, made before counting.
  std::vector<OverlapPairReport> pairs;
  std::vector<ContactManifoldReport> manifolds;
  std::vector<ContactPointReport> points;
  auto reportFor = [&](const std::vector<Hub>& hubs) {
    pairs.clear();
    manifolds.clear();
    points.clear();
    points.push_back({Vec3(0, 0, 0), Vec3(0, 1, 0), -0.02f});
    for (const Hub& h : hubs) {
      for (Body* o : h.overlapping) pairs.push_back({&h.body->object, &o->object});
      for (Body* t : h.touching) manifolds.push_back({&t->object, &h.body->object, 0, 1});
    }
    return Report(pairs, manifolds, points);
  };
  auto handles = [](const RigidObjectComponent::ContactList& list) {
    std::vector<EntityHandle> v(list.begin(), list.end());
    std::sort(v.begin(), v.end());
    return v;
  };
  auto expectLists = [&](const std::vector<Hub>& hubs) {
    for (const Hub& h : hubs) {
      const RigidObjectComponent* c = rigid->Find(h.body->entity);
      for (auto [list, others] : {std::pair{&c->touching, &h.touching}, std::pair{&c->overlapping, &h.overlapping}}) {
        std::vector<EntityHandle> want;
        for (Body* o : *others) want.push_back(o->entity->Handle());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(handles(*list), want);
      }
    }
  };
  std::vector<Hub> hubs = makeHubs({{10, 6}, {5, 16}, {2, 3}});
  PhysicsStepReport r = reportFor(hubs);
  const u32 spare = ContactCollector::SpareListBlocks();
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  listener.OnStepReport(r);
  Dispatch();
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);  // without the kept blocks: 6
  EXPECT_EQ(ContactCollector::SpareListBlocks(), spare - 4);
  expectLists(hubs);
  // Past a kept block: the heap, as before, and nothing lost.
  std::vector<Hub> crowd = makeHubs({{40, 0}});
  listener.OnStepReport(reportFor(crowd));
  Dispatch();
  expectLists(crowd);
  // The hubs go: their blocks are kept again, and new hubs' lists start from them empty.
  for (Hub& h : hubs) h.body->entity->Remove();
  SweepPendingDeletes();
  EXPECT_EQ(ContactCollector::SpareListBlocks(), spare);
  std::vector<Hub> next = makeHubs({{7, 0}, {0, 9}});
  r = reportFor(next);
  const u64 again = GlobalMemoryHeap::ThreadCounters().allocCount;
  listener.OnStepReport(r);
  Dispatch();
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, again);
  expectLists(next);
}

TEST_F(ContactTest, ListenerPassesTheRestOn) {
  struct Inner : PhysicsEventListener {
    u32 Query4(void*) override { return 42; }
    f32 Query7(void*) override { return 1.5f; }
    void OnStepReport(const PhysicsStepReport& r) override { steps += r.step; }
    u32 steps = 0;
  } inner;
  ContactCollector c;
  PhysicsListener bare(c), wrapped(c, &inner);
  EXPECT_EQ(bare.Query4(nullptr), 0u);
  EXPECT_EQ(bare.Query7(nullptr), 3.4028235e38f);
  EXPECT_EQ(wrapped.Query4(nullptr), 42u);
  EXPECT_EQ(wrapped.Query7(nullptr), 1.5f);
  PhysicsStepReport r;
  r.step = 9;
  wrapped.OnStepReport(r);
  EXPECT_EQ(inner.steps, 9u);
}

}  // namespace
}  // namespace Engine_Entity_ContactCollector_test

}  // namespace entitytest
