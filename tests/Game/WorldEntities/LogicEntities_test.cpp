/*
 * Runs small logic entities (counter, timer, map-load trigger, relay, branch, console command,
 * script) in a live entity world and checks what they send out. Make builds an entity from level
 * XML, and Wire adds connections from its outputs to one shared receiver, the ear. An action goes
 * in through Act, passes through the action queue and comes out as text in a static list that Take
 * reads and empties. The console and script tests look at the commands run, the log and the Lua
 * state instead. SetUp registers the classes and starts the world before it makes the ear.
 */
#include "Game/WorldEntities/LogicEntities.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/EntityActions.h"

namespace Game_WorldEntities_LogicEntities_test {
namespace {

using LogCapture = TestLog;

std::vector<std::string>& Heard() {
  static std::vector<std::string> log;
  return log;
}
// A receiver of the logic outputs: every action appends "action(activator)".
void Hear(EngineEntity* self, const char* action, const ActionCallContext& c) {
  std::string who = c.activator ? std::string(c.activator->GetName().ptr, c.activator->GetName().len) : "-";
  Heard().push_back(std::string(action) + "(" + who + ")");
  (void)self;
}
// Each callback repeats its action's name, since a callback is not told by which row it was
// called.
const PropertyRow kEarRows[] = {
    {"Changed", PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { Hear(s, "Changed", c); }},
    {"Max", PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { Hear(s, "Max", c); }},
    {"Min", PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { Hear(s, "Min", c); }},
    {"Tick", PropertyRow::kActionRow, [](EngineEntity* s, const ActionCallContext& c) { Hear(s, "Tick", c); }},
};
// The 4 must match the number of rows above.
const PropertyTable kEarTable = {kEarRows, 4, nullptr};
class Ear : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  Ear() { SetClass(&s_class); }
  const PropertyTable* GetPropertyTable() const override { return &kEarTable; }
};

std::vector<std::string>& Ran() {
  static std::vector<std::string> log;
  return log;
}
ConsoleCommand s_record("Test.Logic.Record", [](const CmdArgs& args) { Ran().push_back(args.ArgText(1)); });
CVar t_cheat("Test.Logic.Cheat", CVAR_INT, "0", CVAR_CHEAT);
CVar t_fixed("Test.Logic.Fixed", CVAR_STRING, "fixed", CVAR_READONLY);
CVar t_plain("Test.Logic.Plain", CVAR_INT, "0");

}  // namespace
DURN_RTTI_CLASS(Ear, BaseEntity);
namespace {

class LogicEntitiesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The command system is started once and not shut down by this fixture, so aliases outlive a
    // test and have to be removed by the one that sets them. The script and entity systems are
    // started anew each time.
    if (!CmdSystem::IsInitialized()) {
      CmdStringList::Clear();
      CmdSystem::Init();
    }
    CmdStringList::Clear();
    ClassRegistry::Reset();
    EntitySystem::Init();
    ASSERT_TRUE(ScriptSystem::Create());
    Rtti::RegisterClass(&Ear::s_class);
    RegisterLogicEntityClasses();
    world.Init(nullptr, nullptr);
    ear = Make<Ear>("ear", Ear::s_class, "");
    Heard().clear();
    Ran().clear();
  }
  void TearDown() override {
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
    // Editor mode is global, and a test may end with it switched on.
    EngineFlags::SetEditorMode(false);
    CmdStringList::Clear();
  }

  // An entity of `cls` from a level element with `inner` attributes and children.
  template <class T>
  T* Make(const char* name, const ClassDescriptor& cls, const std::string& attributes,
          const std::string& children = "") {
    // The fixture keeps each definition and document behind its own pointer, so their addresses
    // hold while the vectors grow and the entities are in use.
    defs.push_back(std::make_unique<EntityDef>());
    EntityDef& def = *defs.back();
    def.classRecord = &cls;
    def.nameId = entitytest::Name("logic_test_def");
    const std::string text =
        "<Level><Entity name=\"" + std::string(name) + "\" " + attributes + ">" + children + "</Entity></Level>";
    docs.push_back(std::make_unique<XmlDocument>());
    EXPECT_TRUE(docs.back()->LoadBuffer(text.data(), text.size()));
    const XmlNode node = docs.back()->DocumentElement().FirstChildElement();
    EngineEntity* e = world.Container().CreateEntity(&def, cls, entitytest::MakeGuid(++seed), entitytest::Name(name), 3,
                                                     &node, Transform::Identity(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(cls));
    return static_cast<T*>(e);
  }
  // A connection of output `spawner` to the ear's `action`, `times` firings (0xFFFFFFFF unlimited).
  std::string Wire(const char* spawner, const char* action, const char* times = "4294967295") {
    // Guid 200 is given to every connection; entity guids count up from 1, the ear's, and stay far
    // below it in these tests.
    return std::string("<ActionEvent Guid=\"") + Guid::ToString(entitytest::MakeGuid(200)).c_str() + "\" Spawner=\"" +
           spawner + "\" Target=\"" + Guid::ToString(ear->m_guid).c_str() + "\" Action=\"" + action +
           "\" TimesToFire=\"" + times + "\"/>";
  }
  // Delivers an action now, as the queue would, and then lets the queue deliver what it caused.
  void Act(EngineEntity* target, const char* action, const char* parameter = "") {
    // No activator is passed, so an output that hands its caller's activator on shows up as (-),
    // while one that names the entity itself shows that name.
    ActionEventQueue::FireNow(target, action, parameter);
    Deliver();
  }
  void Deliver() {
    ++g_FrameTimer.frameCounter;
    ProcessActionEvents(0.0f);
  }
  // Empties the list, so each check sees only what arrived since the one before.
  std::vector<std::string> Take() {
    std::vector<std::string> out = Heard();
    Heard().clear();
    return out;
  }
  void ThinkPass(f32 dt) {
    ++g_FrameTimer.frameCounter;
    EntityContainer::UpdateThinks(dt);
    Deliver();
  }

  EntityWorld world;
  std::vector<std::unique_ptr<EntityDef>> defs;
  std::vector<std::unique_ptr<XmlDocument>> docs;
  Ear* ear = nullptr;
  u8 seed = 0;
};
using Strings = std::vector<std::string>;

TEST_F(LogicEntitiesTest, CounterFiresReachedOutputsOnceAndAlwaysTheChange) {
  auto* c = Make<LogicCounter>(
      "count", LogicCounter::s_class, "",
      Wire("OnChangedValue", "Changed") + Wire("OnReachedMaxValue", "Max") + Wire("OnReachedMinValue", "Min"));
  EXPECT_EQ(c->m_curValue, 0.0f);
  EXPECT_EQ(c->m_maxValue, 1.0f);
  EXPECT_EQ(c->m_minValue, -1.0f);
  // 0 + 1 lands on the maximum of 1. The reached output comes before the change.
  Act(c, "Add", "1");
  EXPECT_EQ(Take(), (Strings{"Max(-)", "Changed(-)"}));
  Act(c, "Add", "1");  // already at the maximum: only the change
  EXPECT_EQ(Take(), (Strings{"Changed(-)"}));
  EXPECT_EQ(c->m_curValue, 1.0f);

  // Lowering the maximum re-clamps at once; reached-max is still set, so it does not fire again.
  Act(c, "SetMaxValue", "0.5");
  EXPECT_EQ(c->m_curValue, 0.5f);
  EXPECT_EQ(Take(), (Strings{"Changed(-)"}));
  // 0.5 - 2 = -1.5 is clamped to the minimum of -1.
  Act(c, "Substract", "2");
  EXPECT_EQ(c->m_curValue, -1.0f);
  EXPECT_EQ(Take(), (Strings{"Min(-)", "Changed(-)"}));
  Act(c, "SetMaxValue", "0.25");  // x = -1 is below: reached-max clears silently
  EXPECT_FALSE(c->m_reachedMax);
  // 3 is clamped to 0.25. Max fires again because the flag was cleared one step earlier; the first
  // of the three entries is the change reported by SetMaxValue.
  Act(c, "SetCurValue", "3");
  EXPECT_EQ(Take(), (Strings{"Changed(-)", "Max(-)", "Changed(-)"}));
  EXPECT_EQ(c->m_curValue, 0.25f);

  Act(c, "Multiply", "-8");  // -2 clamps to the minimum
  EXPECT_EQ(c->m_curValue, -1.0f);
  Act(c, "SetCurValue", "0");
  Act(c, "Divide", "4");
  EXPECT_EQ(c->m_curValue, 0.0f);
}

TEST_F(LogicEntitiesTest, CounterDivisionByZeroLogsAndStillReportsTheChange) {
  auto* c =
      Make<LogicCounter>("tally", LogicCounter::s_class, "current_value=\"0.5\"", Wire("OnChangedValue", "Changed"));
  EXPECT_EQ(c->m_curValue, 0.5f);
  LogCapture log;
  // The value stays at 0.5 instead of turning infinite, yet the change output fires as after a
  // normal operation.
  Act(c, "Divide", "0");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Design error: divide by zero in LogicCounter 'tally'"));
  EXPECT_EQ(c->m_curValue, 0.5f);
  EXPECT_EQ(Take(), (Strings{"Changed(-)"}));
}

TEST_F(LogicEntitiesTest, CounterValueTable) {
  struct Case {
    f32 min, max, value, want;
  };
  const Case cases[] = {
      {-1.0f, 1.0f, 0.5f, 0.5f},
      {-1.0f, 1.0f, 7.0f, 1.0f},
      {-1.0f, 1.0f, -7.0f, -1.0f},
      {5.0f, 1.0f, 3.0f, 1.0f},  // minimum above maximum: always the maximum
      {5.0f, 1.0f, -30.0f, 1.0f},
      {-1.0f, 1.0f, __builtin_nanf(""), -1.0f},  // never holds a value that is not a number
  };
  auto* c = Make<LogicCounter>("table", LogicCounter::s_class, "");
  for (const Case& k : cases) {
    // Sets the limits directly, without the re-clamping that SetMaxValue brings, so ApplyValue
    // alone decides the result. With limits 5 and 1 a value of 3 ends as if raised to 5 and then
    // cut to 1. One counter serves all rows, so its reached flags are not reset between them.
    c->m_minValue = k.min;
    c->m_maxValue = k.max;
    c->ApplyValue(k.value, nullptr);
    EXPECT_EQ(c->m_curValue, k.want) << k.min << " " << k.max << " " << k.value;
  }
}

TEST_F(LogicEntitiesTest, TimerFiresOnThinkAndFollowsItsSwitches) {
  auto* t = Make<LogicTimer>("clock", LogicTimer::s_class, "timeout=\"1\"", Wire("OnTimer", "Tick"));
  EXPECT_TRUE(t->IsThinkEnabled());
  ThinkPass(0.4f);  // the first pass fires, then waits a second
  EXPECT_EQ(Take(), (Strings{"Tick(clock)"}));
  ThinkPass(0.4f);
  // 0.4 + 0.4 = 0.8 is short of the 1 s timeout; the next pass makes 1.2 and fires.
  ThinkPass(0.4f);
  EXPECT_TRUE(Take().empty());
  ThinkPass(0.4f);
  EXPECT_EQ(Take(), (Strings{"Tick(clock)"}));

  Act(t, "Toggle");  // enabled: stops thinking
  EXPECT_TRUE(t->m_disabled);
  EXPECT_FALSE(t->IsThinkEnabled());
  // While disabled even a forced firing is dropped, and a new timeout does not start the thinking
  // again.
  Act(t, "ForceFire");
  Act(t, "SetTimeout", "0");  // disabled: only the timeout changes
  EXPECT_FALSE(t->IsThinkEnabled());
  EXPECT_EQ(t->m_timeout, 0.0f);
  ThinkPass(2.0f);
  EXPECT_TRUE(Take().empty());

  Act(t, "Toggle");  // disabled: enables and restarts the countdown (timeout 0: every pass)
  EXPECT_FALSE(t->m_disabled);
  ThinkPass(0.1f);
  ThinkPass(0.1f);
  EXPECT_EQ(Take(), (Strings{"Tick(clock)", "Tick(clock)"}));
  Act(t, "ForceFire");
  EXPECT_EQ(Take(), (Strings{"Tick(clock)"}));

  // In level editing nothing fires.
  EngineFlags::SetEditorMode(true);
  ThinkPass(0.1f);
  Act(t, "ForceFire");
  EXPECT_TRUE(Take().empty());
}

TEST_F(LogicEntitiesTest, DisabledTimerThinksButWaitsAndMapLoadFiresOnceThenLeaves) {
  auto* t = Make<LogicTimer>("idle", LogicTimer::s_class, "disabled=\"1\" timeout=\"0\"", Wire("OnTimer", "Tick"));
  // A timer that starts disabled keeps thinking and merely does not fire, unlike one that was
  // toggled off, which stops thinking.
  EXPECT_TRUE(t->m_disabled);
  EXPECT_TRUE(t->IsThinkEnabled());
  ThinkPass(0.1f);
  EXPECT_TRUE(Take().empty());

  EngineFlags::SetEditorMode(true);
  auto* m = Make<LogicMapLoad>("boot", LogicMapLoad::s_class, "", Wire("OnLoad", "Tick"));
  ThinkPass(0.1f);
  EXPECT_FALSE(m->IsRemoved());  // editing: neither fires nor leaves
  EXPECT_TRUE(Take().empty());
  // Editor mode kept the entity alive and did not use up its firing, so the first pass after
  // leaving it still fires.
  EngineFlags::SetEditorMode(false);
  ThinkPass(0.1f);
  EXPECT_EQ(Take(), (Strings{"Tick(boot)"}));
  EXPECT_TRUE(m->IsRemoved());
  ThinkPass(0.1f);
  EXPECT_TRUE(Take().empty());
}

TEST_F(LogicEntitiesTest, RelayAndBranch) {
  auto* r =
      Make<LogicRelay>("relay", LogicRelay::s_class, "remove_on_fire=\"1\" disabled=\"1\"", Wire("OnTrigger", "Tick"));
  // A disabled relay drops the trigger and is not removed either, although remove_on_fire is set;
  // the steps below still use it.
  Act(r, "Trigger");
  EXPECT_TRUE(Take().empty());
  Act(r, "Toggle");
  EXPECT_FALSE(r->m_disabled);
  ActionEventQueue::FireNow(r, "Disable", "");
  ActionEventQueue::FireNow(r, "Enable", "");
  Act(r, "Trigger");
  EXPECT_EQ(Take(), (Strings{"Tick(-)"}));
  EXPECT_TRUE(r->IsRemoved());

  auto* hangar =
      Make<LogicRelay>("StartPreviewRelay", LogicRelay::s_class, "disabled=\"1\"", Wire("OnTrigger", "Tick"));
  hangar->Fire();  // whatever its switches, the relay itself as activator
  Deliver();
  EXPECT_EQ(Take(), (Strings{"Tick(StartPreviewRelay)"}));

  auto* b = Make<LogicBranch>("branch", LogicBranch::s_class, "", Wire("OnTrue", "Max") + Wire("OnFalse", "Min"));
  Act(b, "SetValue", "abc");  // parses as 0
  EXPECT_FALSE(b->m_value);
  Act(b, "SetValue", "3");
  EXPECT_TRUE(b->m_value);
  EXPECT_TRUE(Take().empty());
  // Starting from true: Test gives OnTrue, ToggleTest flips to false and gives OnFalse,
  // SetValueTest 1 gives OnTrue, Toggle flips to false in silence, and the last Test gives
  // OnFalse.
  Act(b, "Test");
  Act(b, "ToggleTest");
  Act(b, "SetValueTest", "1");
  Act(b, "Toggle");
  Act(b, "Test");
  EXPECT_EQ(Take(), (Strings{"Max(-)", "Min(-)", "Max(-)", "Min(-)"}));
  // The base entity's actions stay reachable through the chained table.
  Act(b, "Remove");
  EXPECT_TRUE(b->IsRemoved());
}

TEST_F(LogicEntitiesTest, ConsoleCommandsFromMapDataLoseTheConsolesRights) {
  auto* c = Make<LogicConsoleCommand>("cmd", LogicConsoleCommand::s_class, "");
  Act(c, "ExecCommand", "Test.Logic.Record one; Test.Logic.Record two");
  EXPECT_EQ(Ran(), (Strings{"one", "two"}));
  Ran().clear();
  Act(c, "ExecCommand", "");  // only a line end: nothing runs, nothing is left
  EXPECT_EQ(CmdStringList::Count(), 0u);

  // Bye hides a quit behind an alias, Loop calls itself, and Fine leads to an allowed command; the
  // check has to follow aliases to tell them apart.
  ASSERT_NE(CmdSystem::SetAlias("Test.Logic.Bye", "Test.Logic.Record a; quit"), nullptr);
  ASSERT_NE(CmdSystem::SetAlias("Test.Logic.Loop", "Test.Logic.Loop"), nullptr);
  ASSERT_NE(CmdSystem::SetAlias("Test.Logic.Fine", "Test.Logic.Record fine"), nullptr);
  struct Case {
    const char* text;
    const char* why;  // null: allowed
  };
  // Text is judged command by command: a line break separates commands as a semicolon does, and
  // case does not matter (QUIT). A cheat or read-only variable may not be changed by set, seta or
  // toggle, nor by its bare name with a value. An alias defined earlier in the same text is
  // followed too.
  const Case cases[] = {
      {"quit", "quits the program"},
      {"Test.Logic.Record x\nQUIT", "quits the program"},
      {"exec autoexec.cfg", "runs a file"},
      {"bind F1 quit", "binds a key"},
      {"set Test.Logic.Cheat 1", "changes a cheat or read-only variable"},
      {"seta Test.Logic.Fixed x", "changes a cheat or read-only variable"},
      {"toggle Test.Logic.Cheat", "changes a cheat or read-only variable"},
      {"Test.Logic.Fixed other", "changes a cheat or read-only variable"},
      {"Test.Logic.Bye", "quits the program"},
      {"Test.Logic.Loop", "nests aliases too deep"},
      {"alias Test.Logic.Later quit; Test.Logic.Later", "quits the program"},
      {"Test.Logic.Record $(Test.Logic.Plain)", "substitutes a variable"},
      {"Test.Logic.Record \"a;quit\"", nullptr},  // quoted: one argument
      {"Test.Logic.Record x // quit", nullptr},   // a comment
      {"set Test.Logic.Plain 1", nullptr},
      {"Test.Logic.Cheat", nullptr},  // reading a value changes nothing
      {"Test.Logic.Fine", nullptr},
  };
  for (const Case& k : cases) {
    const char* why = LogicConsoleCommand::Refusal(k.text);
    if (!k.why) {
      // The reason is streamed only when the check fails, and then it is not null.
      EXPECT_EQ(why, nullptr) << k.text << ": " << why;
    } else {
      EXPECT_STREQ(why, k.why) << k.text;
    }
  }
  LogCapture log;
  // The whole text is checked before any of it runs, so the allowed first command is not carried
  // out either.
  Act(c, "ExecCommand", "Test.Logic.Record early; quit");
  EXPECT_TRUE(log.Has(LOG_ERROR, "LogicConsoleCommand (cmd): command 'Test.Logic.Record early; quit' refused"));
  EXPECT_TRUE(Ran().empty());  // nothing of a refused text runs
  EXPECT_EQ(CmdStringList::Count(), 0u);
  EXPECT_EQ(t_cheat.Int(), 0);
  Act(c, "ExecCommand", "Test.Logic.Fine");
  EXPECT_EQ(Ran(), (Strings{"fine"}));
  CmdSystem::RemoveAlias("Test.Logic.Bye");
  CmdSystem::RemoveAlias("Test.Logic.Loop");
  CmdSystem::RemoveAlias("Test.Logic.Fine");
  CmdSystem::RemoveAlias("Test.Logic.Later");
}

// A level's script run again (a relay's branch at each toggle) is not compiled again: the run takes no
// heap block, and it still runs every time.
TEST_F(LogicEntitiesTest, AScriptRunAgainTakesNoHeap) {
  auto* e = Make<LogicEvalScript>("eval", LogicEvalScript::s_class, "");
  const char* text = "eval_runs = (eval_runs or 0) + 1";
  // Two runs come before the count is read, so the cost of compiling lies outside it.
  ASSERT_TRUE(e->Eval(text));
  ASSERT_TRUE(e->Eval(text));
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(e->Eval(text));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  // 2 + 5 = 7 runs. A Lua error makes Eval return false, which is how a check written in Lua
  // reaches the test.
  EXPECT_TRUE(e->Eval("if eval_runs ~= 7 then error('ran ' .. eval_runs) end"));
}

TEST_F(LogicEntitiesTest, EvalRunsInAnEnvironmentWithoutTheSystemLibraries) {
  auto* e = Make<LogicEvalScript>("eval", LogicEvalScript::s_class, "");
  lua_State* L = ScriptSystem::GetState();
  // The stack height is compared again at the end: the Eval calls, failed ones included, must
  // leave the Lua stack as they found it.
  const int top = lua_gettop(L);
  LogCapture log;
  Act(e, "Eval", "");
  EXPECT_TRUE(log.Has(LOG_ERROR, "LogicEvalScript (eval): empty action parameter string"));

  // Game globals are readable; new globals stay in the map's environment and persist there.
  ScriptSystem::Get()->Globals().SetNumber("logic_test_value", 41.0);
  EXPECT_TRUE(e->Eval("answer = logic_test_value + 1"));
  EXPECT_TRUE(e->Eval("if answer ~= 42 then error('lost') end"));
  lua_getglobal(L, "answer");
  EXPECT_TRUE(lua_isnil(L, -1));  // the game's globals are untouched
  lua_pop(L, 1);

  // Both _G and getfenv(0) are indirect ways to the os library and have to fail like the direct
  // call.
  for (const char* text :
       {"io.write('x')", "os.exit(1)", "package.loadlib('a', 'b')", "debug.getinfo(1)", "require('x')",
        "loadstring('return 1')()", "getfenv(0).os.exit(1)", "_G.os.exit(1)", "dofile('x')"}) {
    SCOPED_TRACE(text);
    LogCapture failures;
    EXPECT_FALSE(e->Eval(text));
    EXPECT_TRUE(failures.Has(LOG_ERROR, std::string("LogicEvalScript (eval): exec '") + text + "'. script error"));
  }
  EXPECT_FALSE(e->Eval("this is not lua"));
  EXPECT_TRUE(e->Eval("return string.format('%d', 3)"));

  // A precompiled chunk is refused before it is loaded, though it would run.
  ASSERT_EQ(luaL_loadstring(L, "dumped_ran = true"), 0);
  std::string bytes;
  lua_dump(
      L,
      [](lua_State*, const void* p, size_t n, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
        return 0;
      },
      &bytes);
  lua_pop(L, 1);
  LogCapture refused;
  // Passed with its length, since compiled code can contain zero bytes.
  EXPECT_FALSE(e->Eval(StringView(bytes.data(), static_cast<u32>(bytes.size()))));
  EXPECT_TRUE(refused.Has(LOG_ERROR, "LogicEvalScript (eval): exec refused: a precompiled chunk is not run"));
  EXPECT_TRUE(e->Eval("if dumped_ran then error('ran') end"));
  EXPECT_EQ(lua_gettop(L), top);
}

// The game's tables reach a snippet as read-only proxies: every read passes, every write is a Lua
// error, and the game's state is as it was.
TEST_F(LogicEntitiesTest, EvalSeesTheGameTablesReadOnly) {
  auto* e = Make<LogicEvalScript>("eval", LogicEvalScript::s_class, "");
  lua_State* L = ScriptSystem::GetState();
  const int top = lua_gettop(L);
  // Made through Lua directly, so the table belongs to the game's globals and not to a snippet.
  ASSERT_EQ(luaL_dostring(L, "LogicTestHelpers = {value = 1, inner = {n = 2}, list = {'a', 'b'}}"), 0);

  // The identity snippet needs the same proxy for the same table at each access; a new one each
  // time would compare as different.
  for (const char* text : {
           "if string.upper('a') ~= 'A' or ('b'):upper() ~= 'B' then error('string') end",
           "if LogicTestHelpers.value ~= 1 or LogicTestHelpers.inner.n ~= 2 then error('read') end",
           "if string ~= string or LogicTestHelpers.inner ~= LogicTestHelpers.inner then error('identity') end",
           "local n = 0 for k, v in pairs(LogicTestHelpers) do n = n + 1 end if n ~= 3 then error(n) end",
           "local s = '' for i, v in ipairs(LogicTestHelpers.list) do s = s .. v end if s ~= 'ab' then error(s) end",
       }) {
    EXPECT_TRUE(e->Eval(text)) << text;
  }
  // Tables made by the snippet are ordinary ones and stay writable, rawset included.
  EXPECT_TRUE(e->Eval("mine = {} mine.x = 1 rawset(mine, 'y', 2) if mine.y ~= 2 then error('own') end"));

  // Besides plain assignment these try nested tables, the metatable shared by all strings, rawset,
  // and values reached through next and pairs. Replacing a metatable can fail with Lua's own
  // message about a protected one, so either text is accepted.
  for (const char* text :
       {"string.upper = nil", "string.logic_test = 1", "table.insert = nil", "math.pi = 3",
        "LogicTestHelpers.value = 5", "LogicTestHelpers.inner.n = 5", "LogicTestHelpers.list[3] = 'c'",
        "getmetatable('').__index.upper = nil", "rawset(string, 'upper', 1)", "setmetatable(LogicTestHelpers, {})",
        "for k, v in next, LogicTestHelpers do if k == 'inner' then v.n = 9 end end",
        "for k, v in pairs(LogicTestHelpers) do if type(v) == 'table' then v.x = 1 end end"}) {
    SCOPED_TRACE(text);
    LogCapture failures;
    EXPECT_FALSE(e->Eval(text));
    EXPECT_TRUE(failures.Has(LOG_ERROR, "read-only here") || failures.Has(LOG_ERROR, "protected metatable"));
  }
  // Checked outside Eval, against the real tables, since a proxy could hide a write that got
  // through. The message after the macro is evaluated only on failure, when the Lua error lies on
  // top of the stack.
  ASSERT_EQ(luaL_dostring(L,
                          "assert(string.upper('a') == 'A' and string.logic_test == nil and math.pi > 3.14)\n"
                          "assert(type(table.insert) == 'function' and getmetatable('').__index == string)\n"
                          "assert(LogicTestHelpers.value == 1 and LogicTestHelpers.inner.n == 2)\n"
                          "assert(LogicTestHelpers.list[3] == nil and getmetatable(LogicTestHelpers) == nil)\n"
                          "assert(LogicTestHelpers.inner.x == nil)\n"
                          "LogicTestHelpers = nil"),
            0)
      << lua_tostring(L, -1);
  EXPECT_EQ(lua_gettop(L), top);
}

// A shape other than a marker fails the test; the last marker's values and the number of markers
// are kept.
struct MarkerDraw final : DebugDrawView {
  void AddBox(const Vec3&, const Vec3&, u32) override { ADD_FAILURE() << "no boxes"; }
  void AddLine(const Vec3&, const Vec3&, u32) override { ADD_FAILURE() << "no lines"; }
  void AddArrow(const Vec3&, const Vec3&, u32) override { ADD_FAILURE() << "no arrows"; }
  void AddMarker(const Vec3& p, f32 s, u32 c) override {
    at = p;
    scale = s;
    argb = c;
    ++count;
  }
  void AddAxes(const Matrix4&) override { ADD_FAILURE() << "no axes"; }
  Vec3 at;
  f32 scale = 0.0f;
  u32 argb = 0;
  int count = 0;
};

TEST_F(LogicEntitiesTest, EveryLogicEntityDrawsOneRedMarkerWhereItIs) {
  auto* b = Make<LogicBranch>("drawn", LogicBranch::s_class, "");
  ASSERT_TRUE(b->SetPos(Vec3(1.0f, 2.0f, 3.0f)));
  MarkerDraw draw;
  b->Draw(draw);
  EXPECT_EQ(draw.count, 1);
  EXPECT_EQ(draw.at.x, 1.0f);
  EXPECT_EQ(draw.at.z, 3.0f);
  EXPECT_EQ(draw.scale, 0.3f);
  // Alpha 0x90, full red, no green or blue.
  EXPECT_EQ(draw.argb, 0x90FF0000u);
}

}  // namespace
}  // namespace Game_WorldEntities_LogicEntities_test
