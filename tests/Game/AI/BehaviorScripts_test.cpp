// Scripts and behaviour trees: the global functions and the blackboard's access rules, and the Lua
// nodes read from `BehaviorNodes` (what a definition may hold, what a Tick or Condition result
// means, errors reported once per node and instance).
#include <cstring>

#include "Game/AI/BehaviorTestSupport.h"

namespace Game_AI_BehaviorScripts_test {
namespace {
using namespace behaviortest;

// Script text and C++ calls act here on the same entity: SetUp makes one bot and also stores it as
// the Lua global "bot". A test registers trees as XML with Put, reads Lua nodes from text or a
// script file where it needs them, attaches a tree, and moves it along with Frame. What happened
// is then read from the log lines, the event list, Lua globals, or the blackboard memory of the
// instance. Lua nodes are loaded before a tree that names them is attached.
class BehaviorScripts : public BehaviorFixture {
 protected:
  void SetUp() override {
    BehaviorFixture::SetUp();
    bot = Make("bot");
    ScriptSystem::Get()->PushObject(bot);
    lua_setglobal(ScriptSystem::GetState(), "bot");
  }
  // The result goes through tostring into the global R, so a nil comes back as the text "nil". A
  // failing chunk comes back as "error: " with the message, which then shows up in the failed
  // comparison.
  std::string Eval(const char* expr) {
    const std::string chunk = std::string("R = tostring(") + expr + ")";
    if (!RunLua(chunk.c_str())) return std::string("error: ") + ScriptSystem::Get()->LastError();
    const char* out = "";
    ScriptSystem::Get()->Globals().GetString("R", out);
    return out;
  }
  // The last error is looked at only once the chunk has failed, so a message kept from an earlier
  // call cannot satisfy the check.
  bool RunError(const char* text, const char* part) {
    return !RunLua(text) && std::strstr(ScriptSystem::Get()->LastError(), part) != nullptr;
  }
  // Reads `BehaviorNodes` from Lua text into the scheduler's list.
  void LuaNodes(const char* text) {
    // A failed ASSERT leaves only this helper, not the calling test, which carries on with
    // whatever the list held.
    ASSERT_TRUE(RunLua(text));
    ScriptTable nodes;
    ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("BehaviorNodes", nodes));
    // Emptied first, so that what Find and Count report afterwards comes from this text alone.
    scheduler->LuaNodes().Clear();
    scheduler->LuaNodes().LoadFromTable(nodes, false);
  }
  BaseEntity* bot = nullptr;
};

// The tests reach these entries by position as well as by name: 0 is speed, 1 secret, 2 target, 3
// label, so a new entry belongs at the end. "secret" is the one without access_write and serves as
// the refused case.
const char* kBoard =
    "<Blackboard><Entry key=\"speed\" type=\"float\" access_read=\"true\" access_write=\"true\"/><Entry key=\"secret\" "
    "type=\"int32_t\" access_read=\"true\"/><Entry key=\"target\" type=\"Entity\" access_write=\"true\" "
    "access_read=\"true\"/><Entry key=\"label\" type=\"String\" access_write=\"true\" access_read=\"true\"/>"
    "</Blackboard>";

TEST_F(BehaviorScripts, GlobalFunctions) {
  Put("walk", Behavior(std::string(kBoard) + "<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes>"));
  EXPECT_TRUE(RunLua("BT_SetBehavior(bot, 'walk', { speed = 3 })"));
  EXPECT_EQ(Eval("BT_GetBehavior(bot)"), "walk");
  ASSERT_NE(scheduler->FindInstance(bot->Handle()), nullptr);
  // The table passed as the third argument is kept in the instance's context.
  EXPECT_TRUE(scheduler->FindInstance(bot->Handle())->context.settings.IsValid());

  // The messages count arguments from 1 but number them from 0: the entity is #0, the behaviour
  // name #1 and the settings table #2.
  EXPECT_TRUE(RunError("BT_SetBehavior(bot)", "Not enough arguments: 2 expected, but got just 1"));
  EXPECT_TRUE(RunError("BT_SetBehavior(1, 'walk')", "Bad #0 argument type: object expected"));
  EXPECT_TRUE(RunError("BT_SetBehavior(bot, 5)", "Bad #1 argument type: string expected"));
  EXPECT_TRUE(RunError("BT_SetBehavior(bot, 'walk', 5)", "Bad #2 argument type: table expected"));
  EXPECT_TRUE(RunError("BT_SetBBValue(bot, 'speed')", "Not enough arguments: 3 expected, but got just 2"));
  EXPECT_TRUE(RunError("BT_GetBehavior()", "Not enough arguments: 1 expected, but got just 0"));
  // None of the refused calls above has replaced or removed the behaviour set at the start.
  EXPECT_EQ(Eval("BT_GetBehavior(bot)"), "walk");

  // Values by name: allowed, refused, converted.
  BehaviorTreeInstance* instance = scheduler->FindInstance(bot->Handle());
  // An entry's bytes lie at its valueOffset from the start of the instance's memory. The pointer
  // is usable only while this instance is attached, so every use comes before the removal below.
  auto entry = [&](u32 i) { return instance->Memory().Data() + instance->Tree()->Entries()[i].valueOffset; };
  EXPECT_TRUE(RunLua("BT_SetBBValue(bot, 'speed', 2.5)"));
  f32 speed = 0;
  std::memcpy(&speed, entry(0), 4);
  EXPECT_EQ(speed, 2.5f);
  log.lines.clear();
  // A forbidden write is logged, not raised: the chunk still succeeds.
  EXPECT_TRUE(RunLua("BT_SetBBValue(bot, 'secret', 9)"));
  EXPECT_EQ(log.Count("BT_SetBBValue: behavior 'walk': it is forbidden to set property 'secret'."), 1);
  // A number is no entity, yet the call goes through and the entry then holds kBehaviorNoEntity.
  EXPECT_TRUE(RunLua("BT_SetBBValue(bot, 'target', 17)"));
  u32 target = 0;
  std::memcpy(&target, entry(2), 4);
  EXPECT_EQ(target, kBehaviorNoEntity);
  // A text longer than the entry's room is cut: of the 40 characters 32 stay.
  EXPECT_TRUE(RunLua("BT_SetBBValue(bot, 'label', string.rep('x', 40))"));
  EXPECT_EQ(reinterpret_cast<const BehaviorString*>(entry(3))->length, 32u);
  // An unknown key gets the general message, unlike the forbidden one, which names the behaviour
  // and the key.
  EXPECT_TRUE(RunLua("BT_SetBBValue(bot, 'nope', 1)"));
  EXPECT_EQ(log.Count("BT_SetBBValue: invalid params."), 1);

  // An empty name removes the behaviour.
  EXPECT_TRUE(RunLua("BT_SetBehavior(bot, '')"));
  // The extra parentheses force exactly one value. Without them a call that returns nothing would
  // hand tostring no argument, and Lua raises an error for that instead of giving "nil".
  EXPECT_EQ(Eval("(BT_GetBehavior(bot))"), "nil");
  EXPECT_TRUE(RunLua("BT_SetBehavior(bot, 'missing')"));
  EXPECT_EQ(log.Count("BT_SetBehavior: invalid behavior."), 1);
  // The removal comes before the settings are looked at.
  ASSERT_NE(scheduler->SetBehaviorInstance("walk", *bot, nullptr), nullptr);
  EXPECT_TRUE(RunLua("BT_SetBehavior(bot, '', 5)"));
  EXPECT_EQ(scheduler->FindInstance(bot->Handle()), nullptr);

  // A battle client's scripts leave the trees alone, without looking at the settings either.
  scheduler->SetScriptsDisabled(true);
  // The bot has no instance at this point, so the null lookup after both calls shows that neither
  // of them attached one.
  EXPECT_TRUE(RunLua("BT_SetBehavior(bot, 'walk')"));
  EXPECT_TRUE(RunLua("BT_SetBehavior(bot, 'walk', 5)"));
  EXPECT_EQ(scheduler->FindInstance(bot->Handle()), nullptr);
}

// Two entities run the same tree, so a value written through one instance and read through the
// other shows whether storage is shared: 4.0 goes into the first, and the second still reads 0.0.
TEST_F(BehaviorScripts, NamedAccessFollowsTheEntryFlags) {
  Put("walk", Behavior(std::string(kBoard) + "<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes>"));
  BehaviorTreeInstance* a = scheduler->SetBehaviorInstance("walk", *bot, nullptr);
  BaseEntity* other = Make("other");
  BehaviorTreeInstance* b = scheduler->SetBehaviorInstance("walk", *other, nullptr);
  ASSERT_TRUE(a && b);
  const i32 nine = 9;
  i32 got = -1;
  EXPECT_FALSE(SetEntityBlackboardValue(*a, kBehaviorInt, "secret", &nine));  // read only
  EXPECT_TRUE(GetEntityBlackboardValue(*a, kBehaviorInt, "secret", &got));
  EXPECT_EQ(got, 0);
  u32 asUnsigned = 0;
  // Equal size is not enough: int32_t and its unsigned partner both take four bytes, and the read
  // is still refused.
  EXPECT_FALSE(GetEntityBlackboardValue(*a, kBehaviorUInt, "secret", &asUnsigned));  // types must be equal
  const f32 four = 4.0f;
  EXPECT_TRUE(SetEntityBlackboardValue(*a, kBehaviorFloat, "speed", &four));
  f32 speed = -1;
  EXPECT_TRUE(GetEntityBlackboardValue(*b, kBehaviorFloat, "speed", &speed));
  EXPECT_EQ(speed, 0.0f);  // instances never share storage

  // The entity methods: silent, the same access rule, and the override for tools.
  lua_State* L = ScriptSystem::GetState();
  // One pushed 5 serves both writes through index -1 and is popped once after them.
  lua_pushnumber(L, 5);
  EXPECT_FALSE(scheduler->SetBlackboardValue(*bot, "secret", L, -1));
  // The override is set on the class, not on this scheduler. Left on, it would let later writes
  // past the access rule, so it is switched off right after the one call.
  BehaviorTreeScheduler::SetBlackboardOverride(true);
  EXPECT_TRUE(scheduler->SetBlackboardValue(*bot, "secret", L, -1));
  BehaviorTreeScheduler::SetBlackboardOverride(false);
  lua_pop(L, 1);
  // A successful push leaves the value on top of the Lua stack, and the caller has to pop it.
  EXPECT_TRUE(scheduler->PushBlackboardValue(*bot, "secret", L));
  EXPECT_EQ(lua_tonumber(L, -1), 5.0);
  lua_pop(L, 1);
}

// Nine entries, of which three are kept: count, guard and emptyref. Result and Guard are globals
// read at each call, so a test steers the nodes between frames by assigning them. The property
// named 5 and the entry under the key true check names that are not strings.
const char* kNodes = R"(
BehaviorNodes = {
  count = {
    type = "Task",
    properties = {
      { name = "n", type = "int32_t", ref_type = "mut_ref" },
      { name = 5, type = "float", value = 1.5 },
      { name = "f", type = "float", ref_type = "mut_ref" },
    },
    Tick = function(self)
      self.memory.n = self.memory.n + 1
      self.memory.f = "not a number"
      return Result
    end,
  },
  guard = {
    type = "ConditionBackground",
    properties = { { name = "abort_result", type = "bool", value = true } },
    Condition = function(self) return Guard end,
    Abort = function(self) Aborted = (Aborted or 0) + 1 end,
  },
  [true] = { type = "Task", Tick = function() return 2 end },
  skipped = "not a table",
  lower = { type = "task", Tick = function() return 2 end },
  twice = { type = "Task", properties = { { name = "a", type = "bool" }, { name = "a", type = "bool" } },
            Tick = function() return 2 end },
  badref = { type = "Task", properties = { { name = "a", type = "bool", ref_type = "reference" } },
             Tick = function() return 2 end },
  emptyref = { type = "Task", properties = { { name = "a", type = "bool", ref_type = "" } },
               Tick = function() return 2 end },
  notick = { type = "Task" },
}
)";

TEST_F(BehaviorScripts, LuaDefinitionsAreCheckedEntryByEntry) {
  LuaNodes(kNodes);
  BehaviorLuaNodeList& list = scheduler->LuaNodes();
  EXPECT_NE(list.Find("count"), nullptr);
  EXPECT_NE(list.Find("guard"), nullptr);
  EXPECT_NE(list.Find("emptyref"), nullptr);
  for (const char* refused : {"lower", "twice", "badref", "notick", "skipped"}) EXPECT_EQ(list.Find(refused), nullptr) << refused;
  // The entry under the key true cannot be asked for by name, so the total is what shows that it
  // was dropped too.
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(log.Count("LoadBehaviorLuaNode: node `lower` has invalid type `task`."), 1);
  EXPECT_EQ(log.Count("LoadBehaviorLuaNode: node `twice`: several properties with name `a`."), 1);
  EXPECT_EQ(log.Count("LoadBehaviorLuaNode: node `badref`: property `a` has invalid ref_type."), 1);
  EXPECT_EQ(log.Count("LoadBehaviorLuaNode: node `notick`: no function 'Tick'."), 1);
  const BehaviorLuaNode* count = list.Find("count");
  ASSERT_EQ(count->properties.Size(), 3u);
  // A numeric property name is kept as its text.
  EXPECT_NE(count->FindProperty(StringView("5")), nullptr);
  EXPECT_EQ(count->properties[0].access, 3u);
}

TEST_F(BehaviorScripts, TickResultsAndErrorsOncePerInstance) {
  LuaNodes(kNodes);
  // The count node is the selector's first child and leaf 7 its second, so the leaf runs only in
  // frames where the Lua node fails. The start value of f is given by its bits: 3f800000 is 1.0.
  Put("lua", Behavior("<Blackboard><Entry key=\"n\" type=\"int32_t\"/><Entry key=\"f\" type=\"float\"/></Blackboard>"
                      "<Nodes><Node id=\"0\" name=\"Selector\" root=\"true\"><Child id=\"1\"/><Child id=\"2\"/></Node>"
                      "<Node id=\"1\" lua_node=\"count\"/>" + Leaf(2) + "</Nodes><Values><Value blackboard=\"f\" "
                      "value=\"3f800000\"/>" + LeafId(2, 7) + "</Values><Properties><Property from_blackboard=\"n\" "
                      "to_node=\"1\" to_input=\"n\"/><Property from_blackboard=\"f\" to_node=\"1\" to_input=\"f\"/>"
                      "</Properties>"));
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("lua", *bot, nullptr);
  ASSERT_NE(instance, nullptr);
  struct Row {
    const char* result;
    bool fails;  // the selector then runs leaf 7
  };
  // Numeric text and fractions are accepted, so '2' and 2.7 keep the selector from going on. The
  // 0/0 row and the two true rows give no usable number; 7, -1 and 1 are numbers that merely fail.
  const Row rows[] = {{"2.7", false}, {"7", true}, {"-1", true}, {"'2'", false}, {"0/0", true}, {"1", true},
                      {"true", true}, {"true", true}};
  for (const Row& r : rows) {
    // Cleared for each row, so that the comparison sees the events of one frame only.
    Events().clear();
    ASSERT_TRUE(RunLua((std::string("Result = ") + r.result).c_str()));
    Frame();
    EXPECT_EQ(Joined() == "run 7", r.fails) << r.result;
  }
  // Each invalid result is reported once for this node of this instance.
  EXPECT_EQ(log.Count("BehaviorLuaNodeTask count: function 'Tick' returned invalid value"), 1);
  i32 n = 0;
  f32 f = 0;
  std::memcpy(&n, instance->Memory().Data() + instance->Tree()->Entries()[0].valueOffset, 4);
  std::memcpy(&f, instance->Memory().Data() + instance->Tree()->Entries()[1].valueOffset, 4);
  // Eight rows make eight Tick calls, each adding 1 to a count that starts at 0. The rows with a
  // failing or invalid result count as well.
  EXPECT_EQ(n, 8);     // written back after every call
  EXPECT_EQ(f, 1.0f);  // a text that is no number leaves the bound value
}

// A result past every integer saturates (and fails as any status out of range, silently); one with
// no finite value is an invalid result, reported.
TEST_F(BehaviorScripts, InfiniteTickResultIsInvalid) {
  LuaNodes("BehaviorNodes = { leaf = { type = 'Task', Tick = function() return Result end } }");
  Put("one", Behavior("<Nodes><Node id=\"0\" lua_node=\"leaf\" root=\"true\"/></Nodes>"));
  ASSERT_NE(scheduler->SetBehaviorInstance("one", *bot, nullptr), nullptr);
  const char* kInvalid = "BehaviorLuaNodeTask leaf: function 'Tick' returned invalid value";
  // The silent case has to come first: after the infinity has been reported, a second report from
  // this instance would be held back and the check for none would prove nothing.
  ASSERT_TRUE(RunLua("Result = 1e30"));
  Frame();
  EXPECT_EQ(log.Count(kInvalid), 0);
  ASSERT_TRUE(RunLua("Result = -1/0"));
  Frame();
  EXPECT_EQ(log.Count(kInvalid), 1);
  // The same for a value read into an integer: 1e30 saturates, an infinity is no value.
  Put("board", Behavior("<Blackboard><Entry key=\"n\" type=\"int32_t\" access_write=\"true\"/></Blackboard>"
                        "<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes>"));
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("board", *bot, nullptr);
  ASSERT_NE(instance, nullptr);
  // Reads the entry afresh on each call, so the same lambda shows the value before and after a
  // refused write.
  auto n = [&] {
    i32 v = 0;
    std::memcpy(&v, instance->Memory().Data() + instance->Tree()->Entries()[0].valueOffset, 4);
    return v;
  };
  EXPECT_TRUE(RunLua("BT_SetBBValue(bot, 'n', 1e30)"));
  EXPECT_EQ(n(), INT32_MAX);
  // Were the infinity saturated like 1e30, the entry would now hold the lowest integer. It keeps
  // INT32_MAX, so nothing was written.
  EXPECT_TRUE(RunLua("BT_SetBBValue(bot, 'n', -1/0)"));
  EXPECT_EQ(n(), INT32_MAX);
  EXPECT_EQ(log.Count("BT_SetBBValue: invalid params."), 1);
}

// The init leaf, id 2, takes the first frame. Leaf 1 then runs in the second and third while Guard
// is true, and is aborted in the fourth once Guard is false.
TEST_F(BehaviorScripts, BackgroundConditionAbortsItsChild) {
  LuaNodes(kNodes);
  Put("g", Behavior("<Nodes><Node id=\"0\" lua_node=\"guard\" root=\"true\" child=\"1\"/>" + Leaf(1) +
                    "<Node id=\"2\" name=\"Test Leaf\" init=\"true\"/></Nodes><Values>" + LeafId(1, 1) + LeafId(2, 2) +
                    "</Values>"));
  // A single queued answer is repeated for good, so leaf 1 stays running and there is something
  // left to abort.
  Answers()[1] = {kBehaviorRunning};
  // Guard needs a value before the first evaluation, since Condition returns it as it stands.
  ASSERT_TRUE(RunLua("Guard = true Aborted = 0"));
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("g", *bot, nullptr);
  ASSERT_NE(instance, nullptr);
  Frame();  // init
  Frame();
  Frame();
  EXPECT_EQ(Joined(), "run 2,run 1,run 1");
  ASSERT_TRUE(RunLua("Guard = false"));
  Frame();
  // The last frame adds an abort and no further "run 1": the condition is checked before the child
  // gets its turn.
  EXPECT_EQ(Joined(), "run 2,run 1,run 1,abort 1");
  double aborted = 0;
  lua_getglobal(ScriptSystem::GetState(), "Aborted");
  aborted = lua_tonumber(ScriptSystem::GetState(), -1);
  lua_pop(ScriptSystem::GetState(), 1);
  // The node's own Abort function ran as well, and just once.
  EXPECT_EQ(aborted, 1.0);
}

TEST_F(BehaviorScripts, SchedulerReadsTheScriptFile) {
  dir.Put("data/scripts/behaviors/behavior_main.lua", kNodes);
  scheduler->LoadLuaNodesInternal();
  EXPECT_EQ(scheduler->LuaNodes().Count(), 3u);
  dir.Put("data/scripts/behaviors/behavior_main.lua", "BehaviorNodes = nil");
  log.lines.clear();
  scheduler->LoadLuaNodesInternal();
  // A load that finds no table leaves an empty list, not the three nodes of the load before.
  EXPECT_EQ(scheduler->LuaNodes().Count(), 0u);
  EXPECT_EQ(log.Count("BehaviorScheduler::LoadLuaNodesInternal: can't load table 'BehaviorNodes'"), 1);
}

// A node that gives another entity a behaviour while the trees tick: the new instance first runs on
// the next frame.
TEST_F(BehaviorScripts, SetBehaviorDuringTheTickStartsNextFrame) {
  LuaNodes("BehaviorNodes = { give = { type = 'Task', Tick = function(self) BT_SetBehavior(Other, 'run') return 3 end } }");
  // The second entity must be a Lua global before the first frame, because the node's Tick looks
  // up Other when it runs.
  BaseEntity* other = Make("other");
  ScriptSystem::Get()->PushObject(other);
  lua_setglobal(ScriptSystem::GetState(), "Other");
  Put("give", Behavior("<Nodes><Node id=\"0\" lua_node=\"give\" root=\"true\"/></Nodes>"));
  Put("run", Behavior("<Nodes>" + Leaf(0, "root=\"true\"") + "</Nodes><Values>" + LeafId(0, 5) + "</Values>"));
  ASSERT_TRUE(scheduler->SetBehavior("give", *bot, nullptr));
  Frame();
  ASSERT_NE(scheduler->FindInstance(other->Handle()), nullptr);
  EXPECT_EQ(Joined(), "");
  Frame();  // the give node replaces the instance again: the new one waits for the next frame
  EXPECT_EQ(Joined(), "");
  // With the giving tree gone nothing replaces the instance any more, so the one made in the
  // second frame lives to run its leaf in the third.
  scheduler->RemoveBehavior(*bot);
  Frame();
  EXPECT_EQ(Joined(), "run 5");
}

// The demo data's behaviour and Lua node: the idle tree loads and runs its Lua node, then its wait.
TEST_F(BehaviorScripts, DemoDataIdleBehaviourRuns) {
  // The fixture's own mounts go first, so files are found in the demo data alone.
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView(DURN_DATA_DIR)));
  // The clock is defined in Lua and returns a plain global, which the loop below sets from the
  // frame timer.
  ASSERT_TRUE(RunLua("function TimerGetGameTime() return GameTime end GameTime = 0"));
  scheduler->LoadLuaNodesInternal();
  ASSERT_NE(scheduler->LuaNodes().Find("wait_since_start"), nullptr);
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("idle", *bot, nullptr);
  ASSERT_NE(instance, nullptr);
  const f32 pause = 0.5f;
  // This write obeys the access flags, so it also requires the demo tree to declare "pause" as a
  // writable float.
  ASSERT_TRUE(SetEntityBlackboardValue(*instance, kBehaviorFloat, "pause", &pause));
  for (int frame = 0; frame < 40; ++frame) {
    Frame();
    // Set after the frame, so scripts see the time as it stood at the end of the frame before,
    // beginning with 0.
    ASSERT_TRUE(RunLua((std::string("GameTime = ") + std::to_string(g_FrameTimer.gameTime)).c_str()));
  }
  EXPECT_EQ(log.Count("returned invalid value"), 0);
  EXPECT_FALSE(instance->Halted());
}

}  // namespace
}  // namespace Game_AI_BehaviorScripts_test
