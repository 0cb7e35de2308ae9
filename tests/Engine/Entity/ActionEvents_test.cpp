/*
 * Checks how action events travel from a push, or from a spawner read out of XML, through the
 * world's queue to the property table row of the target that handles them. The recording handlers
 * append to one shared log, which Take copies and empties, so tests compare deliveries as text.
 * Queued events wait until Frame walks the queue, while FireNow runs the handler at once. The
 * spawner tests keep a linked list whose firing pushes into the same queue, and their fixture
 * frees that list.
 */
#include "Engine/Entity/ActionEvents.h"

#include <cstring>
#include <string>

#include "Core/Console/CVar.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/PropertyTable.h"
#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_ActionEvents_test {
namespace {

// Every delivered action appends "target:action(parameter)".
std::vector<std::string>& Delivered() {
  static std::vector<std::string> log;
  return log;
}

// The name comes from the row's own lambda and not from the event, so OpenDerived can tell the
// derived row from the base one when both answer to Open. A delivery reads, for instance,
// door:Open(first).
void Record(EngineEntity* self, const char* action, const ActionCallContext& ctx) {
  const StringView p = ctx.parameter->Text();
  Delivered().push_back(std::string(self->GetName().ptr, self->GetName().len) + ":" + action + "(" +
                        std::string(p.ptr, p.len) + ")");
}

// Two receivers that answer each other with a zero-delay event, for the loop guard.
void Ping(EngineEntity* self, const ActionCallContext& ctx);
void Pong(EngineEntity* self, const ActionCallContext& ctx);

// The health row has neither the action flag nor a function: it exists but cannot be called, which
// the test of targets at delivery relies on.
const PropertyRow kBaseRows[] = {
    {"Open", PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { Record(s, "Open", c); }},
    {"Close", PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { Record(s, "Close", c); }},
    {"health", 0, nullptr},
    {"Ping", PropertyRow::kActionRow, &Ping},
};
const PropertyTable kBaseTable = {kBaseRows, 4, nullptr};
const PropertyRow kDerivedRows[] = {
    {"Open", PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { Record(s, "OpenDerived", c); }},
    {"Pong", PropertyRow::kActionRow, &Pong},
};
// Lookup starts in these two rows and goes on to the base table: Open is shadowed, Close is
// inherited and Pong exists only here.
const PropertyTable kDerivedTable = {kDerivedRows, 2, &kBaseTable};

class Receiver : public TestEntity {
 public:
  static ClassDescriptor s_class;
  const PropertyTable* GetPropertyTable() const override { return &kBaseTable; }
};
class DerivedReceiver : public Receiver {
 public:
  static ClassDescriptor s_class;
  const PropertyTable* GetPropertyTable() const override { return &kDerivedTable; }
};
}  // namespace
DURN_RTTI_CLASS(Receiver, TestEntity);
DURN_RTTI_CLASS(DerivedReceiver, Receiver);
namespace {

EntityHandle g_partner = kNoEntityHandle;
void Ping(EngineEntity* self, const ActionCallContext&) {
  Delivered().push_back("ping");
  // The second argument of Push is the sender. Pong answers ctx.sender, so the handle passed here
  // brings the reply back to this entity.
  self->World()->Container().Events().Push(kNoEntityHandle, self->Handle(), g_partner, 0.0f, "Pong", "");
}
// Dereferences ctx.sender, so Pong must only be sent by an event that names a sender.
void Pong(EngineEntity* self, const ActionCallContext& ctx) {
  Delivered().push_back("pong");
  self->World()->Container().Events().Push(kNoEntityHandle, self->Handle(), ctx.sender->Handle(), 0.0f, "Ping", "");
}

class ActionEventsTest : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    Rtti::RegisterClass(&Receiver::s_class);
    Rtti::RegisterClass(&DerivedReceiver::s_class);
    receiverDef = MakeDef(Receiver::s_class, "receiver_def");
    derivedDef = MakeDef(DerivedReceiver::s_class, "derived_def");
    Delivered().clear();
  }
  EngineEntity* Target(const char* name, bool derived = false, Guid guid = Guid()) {
    return Create(name, guid, derived ? &derivedDef : &receiverDef);
  }
  ActionEventQueue& Queue() { return world.Container().Events(); }
  void Frame(f32 dt = 0.1f) {
    NextFrame();
    ProcessActionEvents(dt);
  }
  std::vector<std::string> Take() {
    std::vector<std::string> d = Delivered();
    Delivered().clear();
    return d;
  }
  EntityDef receiverDef, derivedDef;
};

using Strings = std::vector<std::string>;

TEST_F(ActionEventsTest, QueueDeliversInOrderAndWaitsOutDelays) {
  const EntityHandle door = Target("door")->Handle();
  Queue().Push(kNoEntityHandle, kNoEntityHandle, door, 0.0f, "Open", "first");
  // Pushed between the other two to show that a waiting event does not hold up the ones behind it.
  Queue().Push(kNoEntityHandle, kNoEntityHandle, door, 0.05f, "Close", "later");
  Queue().Push(kNoEntityHandle, kNoEntityHandle, door, 0.0f, "Open", "second");
  Frame(0.03f);
  EXPECT_EQ(Take(), (Strings{"door:Open(first)", "door:Open(second)"}));
  Frame(0.03f);  // 0.05 -> 0.02 -> -0.01: due at the next walk
  EXPECT_TRUE(Take().empty());
  // The delay is looked at before dt is taken off: the second walk still finds 0.02 and only then
  // reaches -0.01, so delivery comes in the third.
  Frame(0.03f);
  EXPECT_EQ(Take(), (Strings{"door:Close(later)"}));
  EXPECT_EQ(Queue().Count(), 0u);
}

TEST_F(ActionEventsTest, TheQueueHoldsAHundredAndTwentyEight) {
  const EntityHandle door = Target("door")->Handle();
  LogCapture log;
  // The pushes carry 0 to 128; the last finds the queue full, so its parameter 128 is the one
  // named in the error. No Frame runs, so the others stay queued.
  for (int i = 0; i < 129; ++i)
    Queue().Push(kNoEntityHandle, kNoEntityHandle, door, 1.0f, "Open", std::to_string(i).c_str());
  EXPECT_EQ(Queue().Count(), 128u);
  EXPECT_TRUE(log.Has(LOG_ERROR,
                      "Error: ActionEvent queue is full! Event ignored : sender 'n/a', activator 'n/a', "
                      "target 'door:Open(128)'"));
  EXPECT_EQ(Queue().RecordPool().LiveCount(), 128u);
}

// A parameter of up to 15 characters stays inside the record.
TEST_F(ActionEventsTest, ShortParametersNeedNoHeap) {
  PropertyValue v;
  // 7 + 1 + 5 + 2 = 15 characters, the most that fits; the next text is one longer and needs the
  // heap.
  v.SetText("fifteen-chars!!");
  EXPECT_FALSE(v.OwnsHeap());
  v.SetText("sixteen-chars!!!");
  EXPECT_TRUE(v.OwnsHeap());
  EXPECT_EQ(std::string(v.Text().ptr, v.Text().len), "sixteen-chars!!!");
}

TEST_F(ActionEventsTest, TargetsAreCheckedAtDelivery) {
  EngineEntity* door = Target("door");
  // Only the handle is kept. After the sweep the entity is gone and door must not be touched,
  // while the handle can still be looked up and found to have no entity.
  const EntityHandle gone = door->Handle();
  door->Remove();
  SweepPendingDeletes();
  EngineEntity* derived = Target("hatch", true);
  LogCapture log;
  Queue().Push(kNoEntityHandle, kNoEntityHandle, gone, 0.0f, "Open", "");
  Queue().Push(kNoEntityHandle, kNoEntityHandle, derived->Handle(), 0.0f, "Open", "");   // shadowed
  Queue().Push(kNoEntityHandle, kNoEntityHandle, derived->Handle(), 0.0f, "Close", "");  // from the base
  Queue().Push(kNoEntityHandle, kNoEntityHandle, derived->Handle(), 0.0f, "health", "");
  Queue().Push(kNoEntityHandle, kNoEntityHandle, derived->Handle(), 0.0f, "open", "");  // case matters: nothing
  // Set after the pushes, and the warnings still come, so authority is judged when the event is
  // delivered. The lack of it only warns: Open and Close run all the same.
  derived->m_stateFlags |= ENTITY_REPLICA;
  Frame();
  EXPECT_TRUE(log.Has(LOG_WARNING,
                      "ActionEventQueue: target not found while firing event: sender 'n/a', activator "
                      "'n/a', target 'n/a:Open()'"));
  // One for each of the four events sent to hatch, also for the two that find no action to run.
  // The event to the removed door gets the not-found warning instead.
  EXPECT_EQ(log.Count(LOG_WARNING, "ActionEventQueue: target hasn't authority while firing event"), 4);
  EXPECT_TRUE(log.Has(LOG_ERROR, "AcceptEvent: bad action name"));
  EXPECT_EQ(Take(), (Strings{"hatch:OpenDerived()", "hatch:Close()"}));
}

TEST_F(ActionEventsTest, DebugVariableLogsEveryFiredEvent) {
  CVar* debug = &Game_ActionEvent_Debug;
  EXPECT_STREQ(debug->Name(), "Game.ActionEvent.Debug");
  debug->SetInt(1);
  LogCapture log;
  // No target and no action: both placeholders show up in one line, and the event is logged
  // although there is nobody to deliver it to.
  Queue().Push(kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, 0.0f, "", "");
  Frame();
  debug->SetInt(0);
  EXPECT_TRUE(log.Has(LOG_INFO, "ActionEventQueue: sender 'n/a', activator 'n/a', target 'n/a:<empty action name>()'"));
}

// Two receivers that answer each other without delay would hold the frame forever; the walk stops at
// its cap with an ERROR and the exchange goes on next frame.
TEST_F(ActionEventsTest, AnswersWithoutDelayAreCappedPerFrame) {
  EngineEntity* a = Target("a");
  EngineEntity* b = Target("b", true);
  g_partner = b->Handle();
  LogCapture log;
  Queue().Push(kNoEntityHandle, b->Handle(), a->Handle(), 0.0f, "Ping", "");
  Frame();
  EXPECT_EQ(Take().size(), ActionEventQueue::kMaxDeliveriesPerFrame);
  EXPECT_TRUE(log.Has(LOG_ERROR, "events delivered this frame; the rest wait for the next frame"));
  // Each delivery removes one event and pushes one, so exactly one is left when the cap stops the
  // walk.
  EXPECT_EQ(Queue().Count(), 1u);
  Frame();
  EXPECT_EQ(Take().size(), ActionEventQueue::kMaxDeliveriesPerFrame);
  Queue().Clear();
}

// A handler that empties the queue (a level reset, say) ends the walk without touching freed records.
TEST_F(ActionEventsTest, AHandlerMayClearTheQueue) {
  // Static because neither a lambda without captures nor a member function of a local class can
  // use the test's automatic variables; table below is static for the same reason.
  static ActionEventQueue* queue;
  queue = &Queue();
  const PropertyRow rows[] = {
      {"Reset", PropertyRow::kActionRow, [](EngineEntity*, const ActionCallContext&) { queue->Clear(); }}};
  static const PropertyTable* table;
  const PropertyTable t = {rows, 1, &kBaseTable};
  table = &t;
  struct Resetter : Receiver {
    const PropertyTable* GetPropertyTable() const override { return table; }
  } resetter;
  resetter.m_world = &world;
  resetter.m_handle = EntityIdTable::Allocate(&resetter);
  const EntityHandle door = Target("door")->Handle();
  Queue().Push(kNoEntityHandle, kNoEntityHandle, resetter.m_handle, 0.0f, "Reset", "");
  Queue().Push(kNoEntityHandle, kNoEntityHandle, door, 0.0f, "Open", "never");
  Frame();
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(Queue().Count(), 0u);
  // Zero live records means that the one being delivered during the Clear was given back too.
  EXPECT_EQ(Queue().RecordPool().LiveCount(), 0u);
  // The handle must be freed before the stack object ends, or the id table would keep a pointer to
  // it.
  EntityIdTable::Free(EntityHandleIndex(resetter.m_handle));
  resetter.m_handle = kNoEntityHandle;
}

TEST_F(ActionEventsTest, FireNowBypassesTheQueue) {
  EngineEntity* door = Target("door");
  // Fills the queue to its 128, so a queued event would be refused here. With no Frame call, the
  // delivery must happen inside FireNow.
  for (int i = 0; i < 128; ++i) Queue().Push(kNoEntityHandle, kNoEntityHandle, door->Handle(), 5.0f, "Close", "");
  ActionEventQueue::FireNow(door, "Open", "now");
  EXPECT_EQ(Take(), (Strings{"door:Open(now)"}));
}

// ---- spawners ----

class SpawnerTest : public ActionEventsTest {
 protected:
  void TearDown() override {
    // The base TearDown knows nothing of this list, so it goes first. Tests reuse the list
    // straight after FreeList, which has to leave it null.
    ActionEventSpawner::FreeList(list);
    ActionEventsTest::TearDown();
  }
  // Returns the head of the list, not the spawner just read, so callers use it only to tell
  // success from failure. The document ends with this call; what the spawner needs from it must be
  // its own copy.
  ActionEventSpawner* Add(const char* attributes) {
    std::string text = std::string("<ActionEvent ") + attributes + "/>";
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBuffer(text.c_str(), text.size()));
    const bool ok = ActionEventSpawner::ReadFromXml(list, doc.DocumentElement(), "lever");
    return ok ? list : nullptr;
  }
  u32 Length() const {
    u32 n = 0;
    for (ActionEventSpawner* s = list; s; s = s->next) ++n;
    return n;
  }
  ActionEventSpawner* list = nullptr;
};

// Times to fire: the spawner leaves its list after its last firing; 0 fires once and then never runs out.
TEST_F(SpawnerTest, TimesToFire) {
  EngineEntity* door = Target("door", false, MakeGuid(9));
  const std::string target = Guid::ToString(MakeGuid(9)).c_str();
  struct Case {
    const char* times;
    u32 firingsBeforeGone;  // 0: stays for good
  };
  // No attribute means 1. A leading blank and hex are accepted, so the fourth row means 3, and a
  // number too large for 32 bits counts as never running out.
  const Case cases[] = {{"", 1},
                        {"TimesToFire=\"1\"", 1},
                        {"TimesToFire=\"3\"", 3},
                        {"TimesToFire=\" 0x3\"", 3},
                        {"TimesToFire=\"99999999999\"", 0},
                        {"TimesToFire=\"4294967295\"", 0},
                        {"TimesToFire=\"0\"", 0}};
  for (const Case& c : cases) {
    ActionEventSpawner::FreeList(list);
    ASSERT_NE(Add((std::string("Guid=\"11111111-2222-3333-4444-555555555555\" Target=\"") + target +
                   "\" Action=\"Open\" " + c.times)
                      .c_str()),
              nullptr);
    u32 fired = 0;
    // Six tries are more than the largest finite count, 3. A count of 3 empties the list at the
    // third firing, giving fired 3; an unlimited spawner is still listed after six, which is
    // reported as 0.
    for (; fired < 6 && list; ++fired) ActionEventSpawner::FireList(list, world, nullptr, door);
    EXPECT_EQ(list ? 0u : fired, c.firingsBeforeGone) << c.times;
    Queue().Clear();
  }
}

TEST_F(SpawnerTest, SpecialTargetsAndDelays) {
  EngineEntity* lever = Target("lever");
  EngineEntity* player = Target("player");
  Target("door", false, MakeGuid(4));
  const std::string door = Guid::ToString(MakeGuid(4)).c_str();
  // The GUID ending in 2 stands for the activator and the one ending in 3 for the entity that
  // fires the list. The one ending in 1 finds no target here and gives the warning checked below.
  ASSERT_NE(Add("Guid=\"11111111-2222-3333-4444-555555555555\" Target=\"00000000-0000-0000-0000-000000000002\" "
                "Action=\"Open\" Params=\"by activator\" SortId=\"1\""),
            nullptr);
  ASSERT_NE(Add("Guid=\"11111111-2222-3333-4444-555555555556\" Target=\"00000000-0000-0000-0000-000000000003\" "
                "Action=\"Open\" Params=\"self\" SortId=\"2\""),
            nullptr);
  ASSERT_NE(Add(("Guid=\"11111111-2222-3333-4444-555555555557\" Target=\"" + door +
                 "\" Action=\"Close\" Delay=\"0.05\" SortId=\"3\"")
                    .c_str()),
            nullptr);
  ASSERT_NE(Add("Guid=\"11111111-2222-3333-4444-555555555558\" Target=\"00000000-0000-0000-0000-000000000001\" "
                "Action=\"Open\" SortId=\"4\""),
            nullptr);
  LogCapture log;
  ActionEventSpawner::FireList(list, world, player, lever);
  Frame(0.03f);
  EXPECT_EQ(Take(), (Strings{"player:Open(by activator)", "lever:Open(self)"}));
  EXPECT_TRUE(log.Has(LOG_WARNING,
                      "target not found while firing event: sender 'lever', activator 'player', "
                      "target 'n/a:Open()'"));
  Frame(0.03f);
  // The delay of 0.05 went to 0.02 and then -0.01, so the event is due on this third walk after
  // the firing.
  Frame(0.03f);
  EXPECT_EQ(Take(), (Strings{"door:Close()"}));
  // Without an activator the "activator" target is none, reported as not found.
  log.Clear();
  ActionEventSpawner* single = nullptr;
  std::swap(single, list);
  ASSERT_NE(Add("Guid=\"11111111-2222-3333-4444-555555555559\" Target=\"00000000-0000-0000-0000-000000000002\" "
                "Action=\"Open\" TimesToFire=\"-1\""),
            nullptr);
  ActionEventSpawner::FireList(list, world, nullptr, lever);
  Frame();
  EXPECT_TRUE(log.Has(LOG_WARNING, "target not found while firing event"));
  ActionEventSpawner::FreeList(single);
}

TEST_F(SpawnerTest, ReadingOrdersBySortIdAndRefusesIncompleteElements) {
  ASSERT_NE(Add("Guid=\"00000000-0000-0000-0000-0000000000A1\" Target=\"00000000-0000-0000-0000-000000000003\" "
                "Action=\"A\" SortId=\"5\""),
            nullptr);
  ASSERT_NE(Add("Guid=\"00000000-0000-0000-0000-0000000000A2\" Target=\"00000000-0000-0000-0000-000000000003\" "
                "Action=\"B\" SortId=\"0\""),
            nullptr);
  ASSERT_NE(Add("Guid=\"00000000-0000-0000-0000-0000000000A3\" Target=\"00000000-0000-0000-0000-000000000003\" "
                "Action=\"C\" SortId=\"5\""),
            nullptr);
  std::vector<std::string> order;
  for (ActionEventSpawner* s = list; s; s = s->next) order.push_back(s->action.c_str());
  EXPECT_EQ(order, (Strings{"B", "C", "A"})) << "an equal sort id goes before the ones already there";
  LogCapture log;
  EXPECT_EQ(Add("Guid=\"00000000-0000-0000-0000-0000000000A4\" Action=\"D\""), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Empty 'Target' attribute for action spawner for entity 'lever'"));
  EXPECT_EQ(
      Add("Guid=\"00000000-0000-0000-0000-0000000000A4\" Target=\"00000000-0000-0000-0000-000000000003\" Action=\"\""),
      nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Empty 'Action' attribute for action spawner for entity 'lever'"));
  EXPECT_EQ(Length(), 3u);
  ASSERT_NE(Add("Target=\"00000000-0000-0000-0000-000000000003\" Action=\"E\""), nullptr);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Empty 'Guid' attribute for action"));
  // Looks at the head, which is where E lands if a missing SortId counts as 0: an equal id goes in
  // front, here before B.
  EXPECT_FALSE(list->guid.IsNull()) << "a fresh GUID";
}

TEST_F(SpawnerTest, XmlRoundTrip) {
  const char* attributes =
      "Guid=\"0A0B0C0D-0000-1111-2222-333344445555\" Target=\"00000000-0000-0000-0000-000000000003\" Action=\"Open\" "
      "Params=\"a long parameter text\" Delay=\"0.1\" TimesToFire=\"3\" SortId=\"-7\"";
  ASSERT_NE(Add(attributes), nullptr);
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("ActionEvent");
  ActionEventSpawner::WriteToXml(*list, root, "OnUse");
  // Collected in document order, so the test fixes the order of the attributes as well as their
  // text. Delay is written with nine significant digits, enough to get exactly the same f32 back,
  // which the equality check on delay relies on.
  std::vector<std::string> written;
  for (XmlAttribute a = root.FirstAttribute(); a; a = a.Next())
    written.push_back(std::string(a.Name()) + "=" + a.Value());
  EXPECT_EQ(written, (Strings{"Guid=0A0B0C0D-0000-1111-2222-333344445555", "Spawner=OnUse",
                              "Target=00000000-0000-0000-0000-000000000003", "Action=Open",
                              "Params=a long parameter text", "Delay=0.100000001", "TimesToFire=3", "SortId=-7"}));
  ActionEventSpawner* back = nullptr;
  ASSERT_TRUE(ActionEventSpawner::ReadFromXml(back, root, "lever"));
  EXPECT_EQ(back->guid, list->guid);
  EXPECT_EQ(back->target, list->target);
  EXPECT_STREQ(back->parameters.c_str(), "a long parameter text");
  EXPECT_EQ(back->delay, list->delay);
  EXPECT_EQ(back->timesToFire, 3u);
  EXPECT_EQ(back->sortId, -7);
  ActionEventSpawner::FreeList(back);
  // Defaults are left out; unlimited is written as -1, which reads back as 0.
  ActionEventSpawner::FreeList(list);
  ASSERT_NE(Add("Guid=\"0A0B0C0D-0000-1111-2222-333344445555\" Target=\"00000000-0000-0000-0000-000000000003\" "
                "Action=\"Open\" TimesToFire=\"4294967295\""),
            nullptr);
  XmlDocument doc2;
  XmlNode root2 = doc2.CreateRoot("ActionEvent");
  ActionEventSpawner::WriteToXml(*list, root2, "OnUse");
  EXPECT_FALSE(root2.HasAttribute("Params"));
  EXPECT_FALSE(root2.HasAttribute("Delay"));
  EXPECT_FALSE(root2.HasAttribute("SortId"));
  EXPECT_STREQ(root2.GetAttribute("TimesToFire"), "-1");
  ASSERT_TRUE(ActionEventSpawner::ReadFromXml(back, root2, "lever"));
  EXPECT_EQ(back->timesToFire, 0u);
  ActionEventSpawner::FreeList(back);
  // A count above 2^31 keeps its value (as signed text it would read back as 0).
  list->timesToFire = 3000000000u;
  XmlDocument doc3;
  XmlNode root3 = doc3.CreateRoot("ActionEvent");
  ActionEventSpawner::WriteToXml(*list, root3, "OnUse");
  EXPECT_STREQ(root3.GetAttribute("TimesToFire"), "3000000000");
  ASSERT_TRUE(ActionEventSpawner::ReadFromXml(back, root3, "lever"));
  EXPECT_EQ(back->timesToFire, 3000000000u);
  ActionEventSpawner::FreeList(back);
}

}  // namespace
}  // namespace Engine_Entity_ActionEvents_test

}  // namespace entitytest
