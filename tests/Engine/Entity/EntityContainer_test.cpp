/*
 * Checks how a world's entity container creates, indexes, thinks and frees entities, with one
 * small scene per test. The fixture's Create puts entities into the container, and the tests look
 * them up by name, guid, class or handle before and after a change. Many tests lean on deletion
 * having two steps: Remove hides an entity from name and guid lookups, and a later
 * SweepPendingDeletes frees its handle. The think tests depend on a shared frame counter and think
 * log, so they run passes through one helper. Two tests build a second world, because the listed
 * classes are handed over at Init.
 */
#include "Engine/Entity/EntityContainer.h"

#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_EntityContainer_test {
namespace {

class EntityContainerTest : public EntityFixture {};

TEST_F(EntityContainerTest, CreateEntityRefusesWhatItCannotMake) {
  const EntityDef sibling = MakeDef(SiblingEntity::s_class, "sibling_def");
  const EntityDef notEntity = MakeDef(NotAnEntity::s_class, "prop_def");
  const EntityDef abstractDef = MakeDef(EntityWorldSystem::s_class, "system_def");
  struct Case {
    const EntityDef* def;
    const ClassDescriptor* required;
    const char* message;
  };
  // The first case asks for TestEntity and offers a sibling class, so the requested-class check
  // refuses it. The other two ask only for RttiBase, which lets them past that check, so it is the
  // definition's own class that gets refused.
  const Case cases[] = {
      {&sibling, &TestEntity::s_class,
       "CreateEntity: incorrect target class type 'TestEntity' for entityDef 'sibling_def'"},
      {&notEntity, &RttiBase::s_class,
       "CreateEntity: object of class 'NotAnEntity' for entityDef 'prop_def' is not Entity"},
      {&abstractDef, &RttiBase::s_class,
       "CreateEntity: could create entity of class 'EntityWorldSystem' for entityDef 'system_def'"},
  };
  for (const Case& c : cases) {
    // The capture is made anew for each case, so a message logged by an earlier case cannot
    // satisfy a later one.
    LogCapture log;
    const u32 slots = EntityIdTable::SlotCount();
    EXPECT_EQ(world.Container().CreateEntity(c.def, *c.required, Guid(), 0, 3, nullptr, Transform::Identity(), 0,
                                             nullptr, false),
              nullptr);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message)) << c.message;
    EXPECT_EQ(world.Container().LiveCount(), 0u);
    EXPECT_EQ(EntityIdTable::SlotCount(), slots) << "no handle taken";
  }
}

TEST_F(EntityContainerTest, NamesShareChainsAndRemovalUnlinksOne) {
  TestEntity* a = Create("crate");
  TestEntity* b = Create("crate");
  Create("barrel");
  EntityContainer& c = world.Container();
  EXPECT_EQ(c.FindFirstByName("crate"), b) << "most recently registered first";
  // The class argument filters the chain and accepts base classes: both crates are TestEntity
  // objects and fail as SiblingEntity, while the barrel on the next line passes as EngineEntity.
  EXPECT_EQ(c.FindEntityByName("crate", SiblingEntity::s_class), nullptr);
  EXPECT_EQ(c.FindEntityByName("barrel", EngineEntity::s_class)->GetName(), StringView("barrel"));
  b->Remove();
  EXPECT_EQ(c.FindFirstByName("crate"), a);
  EXPECT_EQ(c.FindFirstByName(""), nullptr);
  // Each of the five lookups so far counts, whatever it returns: three for "crate" through b's
  // removal, one for "barrel" and one for the empty name. A lookup added above this line changes
  // the expected number.
  EXPECT_EQ(c.NameLookups(), 5u);
  // Renaming has to move the entity between chains. If it stayed linked under the old name, the
  // next lookup of "crate" would still return it.
  c.RenameEntity(a, Name("box"));
  EXPECT_EQ(c.FindFirstByName("crate"), nullptr);
  EXPECT_EQ(c.FindFirstByName("box"), a);
}

// A removed entity leaves the indexes at once but resolves until the sweep frees it.
TEST_F(EntityContainerTest, RemovedEntityResolvesUntilTheSweep) {
  TestEntity* e = Create("door", MakeGuid(3));
  // The handle and index are copied out now, since the entity must not be touched once the sweep
  // has freed it.
  const EntityHandle h = e->Handle();
  const u32 index = EntityHandleIndex(h);
  e->Remove();
  EXPECT_EQ(EntityIdTable::Get(h), e);
  EXPECT_TRUE(world.Container().IsAlive(index));
  EXPECT_TRUE(world.Container().IsPendingDelete(index));
  EXPECT_EQ(world.Container().FindEntityByGuid(MakeGuid(3)), nullptr);
  EXPECT_EQ(world.Container().FindFirstByName("door"), nullptr);
  e->Remove();  // a second remove changes nothing
  SweepPendingDeletes();
  EXPECT_EQ(EntityIdTable::Get(h), nullptr);
  EXPECT_EQ(world.Container().LiveCount(), 0u);
  // Freeing the slot raised its generation from 0 to 1, which is why the old handle cannot match a
  // later occupant of the same slot.
  EXPECT_EQ(EntityIdTable::Generation(index), 1u);
}

TEST_F(EntityContainerTest, SweepShrinksTheSetsToTheHighestAliveIndex) {
  TestEntity* low = Create();
  TestEntity* mid = Create();
  TestEntity* high = Create();
  EntityContainer& c = world.Container();
  // The sets cover indexes from 0, so their size is the highest alive index plus one. With handles
  // at 1, 2 and 3 that is 4 bits, and 3 bits once the highest is swept.
  EXPECT_EQ(c.SetBitCount(), EntityHandleIndex(high->Handle()) + 1);
  high->Remove();
  SweepPendingDeletes();
  EXPECT_EQ(c.SetBitCount(), EntityHandleIndex(mid->Handle()) + 1);
  low->Remove();  // not the highest: no shrink
  SweepPendingDeletes();
  EXPECT_EQ(c.SetBitCount(), EntityHandleIndex(mid->Handle()) + 1);
  // The low entity is already gone, so shrinking has to pass over its dead index as well and ends
  // at zero, not just one below mid.
  mid->Remove();
  SweepPendingDeletes();
  EXPECT_EQ(c.SetBitCount(), 0u);
  SweepPendingDeletes();  // zero bits: nothing to do
}

TEST_F(EntityContainerTest, ReadEntityFromXmlCases) {
  XmlDocument doc;
  // The five elements cover, in order, a missing Name, an empty Name, a missing Guid, a Guid
  // already taken by the first element, and a valid entity with hideInCinematic set.
  const char* text = R"(<Level>
    <E Guid="00112233-4455-6677-8899-AABBCCDDEEFF"/>
    <E Name="" Guid="10112233-4455-6677-8899-AABBCCDDEEFF"/>
    <E Name="lamp"/>
    <E Name="lamp2" Guid="00112233-4455-6677-8899-AABBCCDDEEFF"/>
    <E Name="shy" Guid="20112233-4455-6677-8899-AABBCCDDEEFF" hideInCinematic="yes"/>
  </Level>)";
  ASSERT_TRUE(doc.LoadBuffer(text, strlen(text)));
  std::vector<XmlNode> nodes;
  for (XmlNode n = doc.DocumentElement().FirstChildElement(); n; n = n.NextSiblingElement()) nodes.push_back(n);
  ASSERT_EQ(nodes.size(), 5u);
  EntityContainer& c = world.Container();
  LogCapture log;
  EngineEntity* unnamed = c.ReadEntityFromXml(nodes[0], &testDef, nullptr);
  ASSERT_NE(unnamed, nullptr);
  // A missing Name attribute is accepted: the name id stays 0 and GetName falls back to the
  // definition's name. An empty Name, tried next, is an error instead.
  EXPECT_EQ(unnamed->m_name, 0u);
  EXPECT_EQ(unnamed->GetName(), StringView("test_def"));
  EXPECT_TRUE(unnamed->m_setupFlags & ENTITY_SETUP_LEVEL);
  EXPECT_EQ(c.ReadEntityFromXml(nodes[1], &testDef, nullptr), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "EntityContainer::ReadEntityFromXml: No name for the entity"));
  EXPECT_EQ(c.ReadEntityFromXml(nodes[2], &testDef, nullptr), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "EntityContainer::ReadEntityFromXml: Null guid for the Entity 'lamp'"));
  EXPECT_EQ(c.ReadEntityFromXml(nodes[3], &testDef, nullptr), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR,
                      "Attempting to load object '00112233-4455-6677-8899-AABBCCDDEEFF' but an object with "
                      "this guid already exists!"));
  EXPECT_EQ(c.FindEntityByGuid(unnamed->m_guid), unnamed) << "the first one is untouched";
  EngineEntity* shy = c.ReadEntityFromXml(nodes[4], &testDef, nullptr);
  ASSERT_NE(shy, nullptr);
  EXPECT_EQ(shy->m_layerMask, 1u);
  // Only the first and last elements produced entities, so the three refusals left nothing behind
  // in the container.
  EXPECT_EQ(c.LiveCount(), 2u);
}

TEST_F(EntityContainerTest, MakeUniqueNameReadsTheNumbersAfterThePrefix) {
  for (const char* n : {"Crate", "Crate3", "crate7", "Barrel-12", "Lamp x"}) Create(n);
  struct Case {
    const char* prefix;
    const char* expected;
  };
  // The result is the highest number found after the prefix, plus one. "Crate" meets 3 and,
  // ignoring case, 7, which gives 8. The dash in "Barrel-12" does not make the number negative,
  // and a rest without a number, as in "Lamp x", leaves the count starting at 1.
  const Case cases[] = {{"Crate", "Crate8"}, {"Barrel", "Barrel13"}, {"Lamp", "Lamp1"}, {"Tree", "Tree1"}, {"", "1"}};
  for (const Case& c : cases) EXPECT_STREQ(world.Container().MakeUniqueName(c.prefix).c_str(), c.expected) << c.prefix;
  Create("42");
  EXPECT_STREQ(world.Container().MakeUniqueName("").c_str(), "43");
  // Counts past 32 bits keep counting (they once came back negative); absurd digit runs hold at 2^62.
  Create("Car2147483647");
  EXPECT_STREQ(world.Container().MakeUniqueName("Car").c_str(), "Car2147483648");
  Create("Car-99999999999999999999999999");
  // The long digit run is held at 4611686018427387904, so adding one still fits in a signed 64-bit
  // number.
  EXPECT_STREQ(world.Container().MakeUniqueName("Car").c_str(), "Car4611686018427387905");
}

class ThinkingFixture : public EntityContainerTest {
 protected:
  TestEntity* Thinker(const char* name) {
    TestEntity* e = Create(name);
    e->SetThinkEnabled(true);
    return e;
  }
  // Runs one whole think pass and returns the names in the order they thought. The frame counter
  // has to advance first, because an entity thinks at most once per frame and is stamped with the
  // frame of its visit.
  std::vector<std::string> Frame(f32 dt = 0.1f) {
    ThinkLog().clear();
    NextFrame();
    EntityContainer::UpdateThinks(dt);
    return ThinkLog();
  }
};

// A parent thinks before its child even when it has a higher index or is not in the think set,
// and never twice in one frame.
TEST_F(ThinkingFixture, ParentThinksFirstAndOnce) {
  // The child is created first and so gets the lowest index. Plain index order would let it think
  // before its parents, which is what the attachment has to override.
  TestEntity* child = Thinker("child");
  TestEntity* parent = Thinker("parent");
  TestEntity* grandparent = Create("grandparent");  // thinking enabled, but not in the think set below
  ASSERT_TRUE(grandparent->AttachChild(parent));
  ASSERT_TRUE(parent->AttachChild(child));
  grandparent->m_stateFlags |= ENTITY_THINK;  // flag only, as a subclass might set it
  EXPECT_EQ(Frame(), (std::vector<std::string>{"grandparent", "parent", "child"}));
  EXPECT_EQ(parent->thinks, 1);
  EXPECT_EQ(Frame(), (std::vector<std::string>{"grandparent", "parent", "child"}));
}

TEST_F(ThinkingFixture, DelayRunsDownAtEveryVisit) {
  TestEntity* e = Thinker("slow");
  // The delay is set again inside each think, so the countdown restarts from 0.25 every time and
  // the thinks fall three frames apart.
  e->onThink = [](TestEntity* self) { self->SetThinkDelay(0.25f); };
  std::vector<int> thoughtIn;
  for (int f = 0; f < 8; ++f)
    if (!Frame(0.1f).empty()) thoughtIn.push_back(f);
  // 0.25 -> 0.15 -> 0.05 -> -0.05 (below 1e-6 at the fourth visit).
  EXPECT_EQ(thoughtIn, (std::vector<int>{0, 3, 6}));
  TestEntity* zero = Thinker("zero");
  int frames = 0;
  // The left side of && runs the pass and must come first, since the right side reads the count
  // that pass produced. "slow" may also fill the log, so zero's own counter is what proves that it
  // thought.
  for (int f = 0; f < 3; ++f) frames += Frame(0.1f).size() > 0 && zero->thinks == f + 1;
  EXPECT_EQ(frames, 3) << "a delay of exactly 0 thinks every frame";
}

TEST_F(ThinkingFixture, EnabledDuringThePassWaitsAFrameAndRemovedStopsThinking) {
  // The pointers are static so that the think lambda can reach them without capturing anything.
  static TestEntity* late;
  static TestEntity* victim;
  late = Create("late");
  TestEntity* trigger = Thinker("a_trigger");
  // Created after the trigger, the victim comes later in the pass and is still waiting for its
  // visit when the trigger removes it.
  victim = Thinker("victim");
  trigger->onThink = [](TestEntity*) {
    late->SetThinkEnabled(true);
    victim->Remove();
  };
  EXPECT_EQ(Frame(), (std::vector<std::string>{"a_trigger"}));
  const i32 stamp = victim->m_lastThinkFrame;
  EXPECT_EQ(stamp, static_cast<i32>(g_FrameTimer.frameCounter)) << "visited, stamp set, no think";
  // The callback has to go before the next frame: the sweep frees the victim, and running it again
  // would call Remove through a dangling pointer.
  trigger->onThink = nullptr;
  SweepPendingDeletes();
  EXPECT_EQ(Frame(), (std::vector<std::string>{"late", "a_trigger"}));
}

TEST_F(ThinkingFixture, RemoveAfterThinkRemovesAtTheEndOfThePass) {
  TestEntity* e = Thinker("doomed");
  // This only queues the removal. The entity still gets its think in the coming pass, is marked
  // removed when that pass ends, and keeps its handle until the sweep.
  world.Container().RemoveAfterThink(e);
  EXPECT_FALSE(e->IsRemoved());
  EXPECT_EQ(Frame(), (std::vector<std::string>{"doomed"}));
  EXPECT_TRUE(e->IsRemoved());
  SweepPendingDeletes();
  EXPECT_EQ(world.Container().LiveCount(), 0u);
}

TEST_F(EntityContainerTest, ClassListsFollowKindOf) {
  EntityWorld other;
  struct Setup : WorldSetup {
    void ListClasses(Vector<const ClassDescriptor*>& out) override {
      out.PushBack(&TestEntity::s_class);
      out.PushBack(&DerivedEntity::s_class);
    }
    void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>&) override {}
  } setup;
  other.Init(nullptr, &setup);
  const EntityDef derivedDef = MakeDef(DerivedEntity::s_class, "derived_def");
  TestEntity* base = Create(nullptr, Guid(), nullptr, &other);
  TestEntity* derived = Create(nullptr, Guid(), &derivedDef, &other);
  EntityContainer& c = other.Container();
  ASSERT_NE(c.GetEntitiesOfClass(TestEntity::s_class), nullptr);
  // An entity is entered under each listed class it derives from, so the derived one counts here
  // as well as in its own list.
  EXPECT_EQ(c.GetEntitiesOfClass(TestEntity::s_class)->Size(), 2u);
  EXPECT_EQ(c.GetEntitiesOfClass(DerivedEntity::s_class)->Size(), 1u);
  EXPECT_EQ(c.GetEntitiesOfClass(EngineEntity::s_class), nullptr) << "exact class only";
  derived->Remove();
  SweepPendingDeletes();
  EXPECT_EQ(c.GetEntitiesOfClass(DerivedEntity::s_class)->Size(), 0u);
  EXPECT_EQ((*c.GetEntitiesOfClass(TestEntity::s_class))[0], base);
  other.Shutdown();
}

// Shots joining a listed class within the room kept for them leave the list's storage where it was;
// an unlisted class or a smaller count changes nothing.
TEST_F(EntityContainerTest, AClassListKeepsTheRoomItIsGiven) {
  EntityWorld other;
  struct Setup : WorldSetup {
    void ListClasses(Vector<const ClassDescriptor*>& out) override { out.PushBack(&DerivedEntity::s_class); }
    void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>&) override {}
  } setup;
  other.Init(nullptr, &setup);
  EntityContainer& c = other.Container();
  constexpr u32 kRoom = 40;
  c.KeepClassListRoom(DerivedEntity::s_class, kRoom);
  // The smaller request comes second on purpose: it must not take back the room for 40 already
  // kept.
  c.KeepClassListRoom(DerivedEntity::s_class, 2);
  c.KeepClassListRoom(TestEntity::s_class, kRoom);  // not listed: nothing to keep
  const Vector<EngineEntity*>& list = *c.GetEntitiesOfClass(DerivedEntity::s_class);
  EXPECT_GE(list.Capacity(), kRoom);
  const EntityDef derivedDef = MakeDef(DerivedEntity::s_class, "derived_def");
  Create(nullptr, Guid(), &derivedDef, &other);
  // The storage address is noted with one entity in the list, and 39 more follow to reach 40. A
  // reallocation along the way would show up as a different address.
  const EngineEntity* const* storage = list.Data();
  for (u32 i = 1; i < kRoom; ++i) Create(nullptr, Guid(), &derivedDef, &other);
  EXPECT_EQ(list.Size(), kRoom);
  EXPECT_EQ(list.Data(), storage);
  other.Shutdown();
}

TEST_F(EntityContainerTest, ClearRemovesEachOnceAndLeavesAUsableContainer) {
  TestEntity* parent = Create("p");
  TestEntity* child = Create("c");
  // Attaching links the two, so Clear may come upon the child both through its parent and on its
  // own, yet has to remove it once.
  parent->AttachChild(child);
  const EntityHandle hp = parent->Handle(), hc = child->Handle();
  // An event still waiting for the parent checks that Clear empties the queue too, leaving none
  // addressed to a freed entity.
  world.Container().Events().Push(kNoEntityHandle, kNoEntityHandle, hp, 0.0f, "Open", "");
  world.Container().Clear();
  EXPECT_EQ(EntityIdTable::Get(hp), nullptr);
  EXPECT_EQ(EntityIdTable::Get(hc), nullptr);
  EXPECT_EQ(world.Container().LiveCount(), 0u);
  EXPECT_EQ(world.Container().Events().Count(), 0u);
  EXPECT_EQ(world.Container().SetBitCount(), 0u);
  TestEntity* again = Create("p");
  EXPECT_EQ(world.Container().FindFirstByName("p"), again);
}

}  // namespace
}  // namespace Engine_Entity_EntityContainer_test

}  // namespace entitytest
