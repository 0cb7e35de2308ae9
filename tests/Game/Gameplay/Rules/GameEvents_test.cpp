// Game events delivered to script handler tables, and the script functions that register them.
#include "Game/Gameplay/Rules/GameEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_GameEvents_test {
namespace {
// Queues the event named by its argument: a handler that calls it keeps the queue busy.
i32 QueueFromScript(ScriptArgs& a) {
  // Goes through the installed object with no null check, so an object must be installed before a
  // script calls this.
  GameEvents::Get()->QueueEvent(a.GetString(0));
  return 0;
}

// Each test gets a fresh script system and its own `m_events`, installed as the object the script
// functions reach through `GameEvents::Get()`. Tests register handlers from script, drive
// `m_events` from C++ and read back the script global `trace`, to which the handlers append.
class GameEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    GameEvents::Install(&m_events);
    // Static, so the descriptor outlives this call whatever the script system keeps of it.
    static const ScriptFunctionDesc queue = {"Test_Queue", "void Test_Queue(string)", "", &QueueFromScript};
    ScriptSystem::Get()->RegisterFunction(queue);
    // `trace` has to be a string before the first handler runs: appending to nil is a Lua error.
    ASSERT_TRUE(Run("trace = ''"));
  }
  void TearDown() override {
    GameEvents::Install(nullptr);
    // `m_events` is a member and outlives this method, so the script tables it holds are let go
    // here, while the script state still exists. Shutting down first would leave it with tables of
    // a dead state.
    m_events.DropAll();
    ScriptSystem::Shutdown();
  }
  // The tests wrap the result in ASSERT_TRUE, so a Lua `assert` inside a chunk counts as a check
  // of the test.
  static bool Run(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("test"), true); }
  static std::string Trace() {
    // Stays null when `trace` gives no string, which then reads as empty. The text is copied out,
    // so later script runs and collections can't change the result.
    const char* t = nullptr;
    ScriptSystem::Get()->Globals().GetString("trace", t);
    return t ? t : "";
  }

  GameEvents m_events;
};

// Both handlers have SV_OnCarKilled, and each writes its own letter before the id, so the trace
// shows the order as well as the parameter. Only 'b' has OnPrecache; 'a' is passed over for that
// event.
TEST_F(GameEventsTest, HandlersHearEventsInRegistrationOrderWithTheirParameters) {
  ASSERT_TRUE(Run(
      "idA = Sys_RegisterGameEventsHandler('a', { SV_OnCarKilled = function(self, p) trace = trace .. 'a' .. "
      "p.victimId end })\n"
      "Sys_RegisterGameEventsHandler('b', { SV_OnCarKilled = function(self, p) trace = trace .. 'b' .. p.victimId "
      "end,\n"
      "                                     OnPrecache = function(self, p) trace = trace .. 'P' .. tostring(p) end })\n"
      "assert(idA == 0xE40C292C)"));  // FNV-1a 32 of "a"
  EXPECT_EQ(m_events.HandlerCount(), 2u);
  ScriptTable params = ScriptTable::CreateTable(ScriptSystem::GetState());
  params.SetNumber("victimId", 7);
  m_events.QueueEvent("SV_OnCarKilled", params);
  EXPECT_EQ(Trace(), "") << "queued events wait for the update";
  m_events.ProcessQueue();
  EXPECT_EQ(Trace(), "a7b7");
  m_events.CallEvent("OnPrecache", ScriptTable());
  EXPECT_EQ(Trace(), "a7b7Pnil") << "an event without parameters passes no argument";
}

// The second 'a' must take the first one's place: the count stays 2 and the trace is "ab", where
// removing and appending would give "ba". Its name in the trace comes from `__event_handler_name`,
// a field that registration writes into the table.
TEST_F(GameEventsTest, RegisteringANameAgainReplacesItsTableInPlace) {
  LogLines log;
  // The modulo makes the comparison independent of sign: 0xE40C292C is 3826002220, which as a
  // signed 32-bit number is -468965076, and Lua's `%` with a positive divisor brings both to
  // 3826002220.
  ASSERT_TRUE(
      Run("Sys_RegisterGameEventsHandler('a', { E = function() trace = trace .. 'old' end })\n"
          "Sys_RegisterGameEventsHandler('b', { E = function() trace = trace .. 'b' end })\n"
          "t = { E = function(self) trace = trace .. self.__event_handler_name end }\n"
          "assert(Sys_RegisterGameEventsHandler('a', t) == t.__event_handler_id % 4294967296)"));
  EXPECT_EQ(m_events.HandlerCount(), 2u);
  EXPECT_EQ(log.Count("GameEvents: Handler e40c292c 'a' already exist. Overwrite"), 1u);
  m_events.CallEvent("E", ScriptTable());
  EXPECT_EQ(Trace(), "ab");
}

// A handler can be named by its id, its name or its table. Each case unregisters from inside the
// handler's own SV_OnUpdate, so the removal happens in the middle of a dispatch.
TEST_F(GameEventsTest, UnregisteringTakesEffectAtOnceAndTheRecordGoesAtTheNextUpdate) {
  struct Case {
    const char* how;
    const char* error;
    bool removed;
  } cases[] = {
      {"Sys_UnregisterGameEventsHandler(id)", nullptr, true},
      {"Sys_UnregisterGameEventsHandler('self')", nullptr, true},
      {"Sys_UnregisterGameEventsHandler(h)", nullptr, true},
      {"Sys_UnregisterGameEventsHandler(true)", "GameEvents: Sys_UnregisterGameEventsHandler. Invalid params", false},
      {"Sys_UnregisterGameEventsHandler({})", "GameEvents: Sys_UnregisterGameEventsHandler. Invalid params", false},
  };
  for (const Case& c : cases) {
    // The refused cases leave their handler registered, so each case starts by dropping the one
    // before.
    m_events.DropAll();
    ASSERT_TRUE(Run("trace = ''"));
    // `h` and `id` are globals looked up only when SV_OnUpdate runs. By then both are set,
    // although `id` is assigned after the function is written.
    const std::string script = std::string("h = { SV_OnUpdate = function(self) trace = trace .. 'u'; ") + c.how +
                               " end, E = function() trace = trace .. 'e' end }\n"
                               "id = Sys_RegisterGameEventsHandler('self', h)";
    ASSERT_TRUE(Run(script.c_str()));
    LogLines log;
    m_events.Update(0.5f, false);
    m_events.CallEvent("E", ScriptTable());
    // A removed handler no longer hears E, even before its record is erased, so the trace stops at
    // "u". A refused call leaves it listening and gives "ue".
    EXPECT_EQ(Trace(), c.removed ? "u" : "ue") << c.how;
    EXPECT_EQ(log.Errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.how;
    // The count is checked only after this call, because the record of an unregistered handler may
    // stay in the list until then.
    m_events.EraseRemoved();
    EXPECT_EQ(m_events.HandlerCount(), c.removed ? 0u : 1u) << c.how;
  }
  LogLines log;
  // An unknown name is logged but raises no script error, so the chunk still succeeds.
  ASSERT_TRUE(Run("Sys_UnregisterGameEventsHandler('nobody')"));
  EXPECT_EQ(log.Count("GameEvents: Cannot unregister unknown handler"), 1u);
}

// The second argument of `Update` picks the role: false calls SV_OnUpdate, true would call
// CL_OnUpdate. The table gains CL_OnUpdate only after registration, so the client pass adds
// nothing to the trace.
TEST_F(GameEventsTest, TheFrameCallsOnlyTheRolesFunctionTakenAtRegistration) {
  ASSERT_TRUE(
      Run("late = { SV_OnUpdate = function(self, p) trace = trace .. 'S' .. p.dt end }\n"
          "Sys_RegisterGameEventsHandler('late', late)\n"
          "late.CL_OnUpdate = function() trace = trace .. 'C' end"));
  EXPECT_EQ(m_events.Update(0.25f, false), 1u);
  m_events.Update(0.25f, true);
  EXPECT_EQ(Trace(), "S0.25") << "a client function added later is not seen";
}

// A plain `CallEvent` counts as an update here, not just `Update`. The refused call returns
// 0xFFFFFFFF to the script, which keeps it in the global `r` for the check below.
TEST_F(GameEventsTest, RegistrationDuringADispatchIsRefused) {
  LogLines log;
  ASSERT_TRUE(Run(
      "Sys_RegisterGameEventsHandler('outer', { E = function() r = Sys_RegisterGameEventsHandler('inner', {}) end })"));
  m_events.CallEvent("E", ScriptTable());
  EXPECT_TRUE(Run("assert(r == 0xFFFFFFFF)"));
  EXPECT_EQ(m_events.HandlerCount(), 1u);
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"GameEvents: Cannot register new handler 'inner' during update."});
  // The mark must be cleared once the dispatch ends, or every later registration would be refused
  // too.
  EXPECT_FALSE(m_events.InUpdate());
}

TEST_F(GameEventsTest, AHandlerThatKeepsQueueingIsCutOffByTheBudget) {
  // 102 is the last count whose tenfold, 1020, is still below the floor of 1024; with 150 pending
  // the tenfold, 1500, takes over.
  struct Case {
    u32 queued;      // events pending when the pass starts
    i32 deliveries;  // max(10 x pending, 1024)
  } cases[] = {{1, 1024}, {102, 1024}, {150, 1500}};
  ASSERT_TRUE(Run("Sys_RegisterGameEventsHandler('loop', { Ping = function() n = n + 1; Test_Queue('Ping') end })"));
  for (const Case& c : cases) {
    ASSERT_TRUE(Run("n = 0"));
    LogLines log;
    for (u32 i = 0; i < c.queued; ++i) m_events.QueueEvent("Ping");
    m_events.ProcessQueue();
    i32 n = 0;
    ScriptSystem::Get()->Globals().GetInt("n", n);
    EXPECT_EQ(n, c.deliveries) << c.queued;
    // Each delivery takes one event off and puts one on, so the level never moves: 150 + 1500 -
    // 1500 = 150.
    EXPECT_EQ(m_events.PendingCount(), c.queued) << "every delivery queued one: the rest waits";
    EXPECT_EQ(log.Count("GameEvents: infinite loop in ProcessQueue"), 1u);
    // The next pass goes on with them; drop them by running without the looping handler.
    m_events.DropAll();
    m_events.ProcessQueue();
    EXPECT_EQ(m_events.PendingCount(), 0u);
    // `DropAll` took the handler away, so the next case needs it back.
    ASSERT_TRUE(Run("Sys_RegisterGameEventsHandler('loop', { Ping = function() n = n + 1; Test_Queue('Ping') end })"));
  }
}

TEST_F(GameEventsTest, TheQueueGrowsKeepingOrderAndCutsLongNames) {
  ASSERT_TRUE(Run("h = { E = function(self, p) trace = trace .. p.i .. ',' end }\n"
                  "h[string.rep('x', 64)] = function() trace = trace .. 'cut,' end\n"
                  "Sys_RegisterGameEventsHandler('h', h)"));
  std::string expected;
  // Queued while the ring wraps: take some off first so the head is not at slot 0, then overfill it.
  for (i32 i = 0; i < 40; ++i) {
    ScriptTable p = ScriptTable::CreateTable(ScriptSystem::GetState());
    p.SetNumber("i", i);
    m_events.QueueEvent("E", p);
    expected += std::to_string(i) + ",";
  }
  m_events.ProcessQueue();
  // These 200 pass the end of a ring of 64 whose first 40 slots are already used, and outgrow both
  // 64 and 128. The order has to survive the wrap and both growths.
  for (i32 i = 40; i < 240; ++i) {
    // Every other one keeps its number in the record: the ring's growth carries both kinds.
    if (i % 2) {
      // The cast is required: turning an `i32` variable into a double inside braces is a narrowing
      // conversion, which C++ rejects.
      m_events.QueueEvent("E", {{"i", static_cast<double>(i)}});
    } else {
      ScriptTable p = ScriptTable::CreateTable(ScriptSystem::GetState());
      p.SetNumber("i", i);
      m_events.QueueEvent("E", p);
    }
    expected += std::to_string(i) + ",";
  }
  EXPECT_EQ(m_events.QueueCapacity(), 256u) << "64, doubled twice";
  // The name has 69 characters. It reaches the handler function whose key is 64 x's, so only the
  // first 64 are kept.
  m_events.QueueEvent((std::string(64, 'x') + "-tail").c_str());
  expected += "cut,";
  m_events.ProcessQueue();
  EXPECT_EQ(Trace(), expected);
}

// Script memory in bytes, with the collector stopped so that only new blocks change it.
size_t ScriptBytes() {
  lua_State* L = ScriptSystem::GetState();
  // Lua gives the size in two parts, whole kilobytes and the bytes left over: 23 and 100 make 23 *
  // 1024 + 100 = 23652.
  return static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024u + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

TEST_F(GameEventsTest, NumberEventsGetATableOfTheirOwnOnlyWhenAHandlerHearsThem) {
  lua_gc(ScriptSystem::GetState(), LUA_GCSTOP, 0);
  // Nobody registered: queueing and delivering touch no script memory, names and tables included.
  const size_t before = ScriptBytes();
  // 100 events outgrow the first 64 slots, so the ring grows here as well, and that must not show
  // in the script count either.
  for (i32 i = 0; i < 100; ++i) m_events.QueueEvent("SV_OnNobodyHears", {{"a", 1.0 * i}, {"b", 2.0}});
  m_events.QueueEvent("SV_OnNobodyHearsEither");
  m_events.ProcessQueue();
  EXPECT_EQ(ScriptBytes(), before);
  lua_gc(ScriptSystem::GetState(), LUA_GCRESTART, 0);

  // Queued before the handler registers, heard at delivery; each table is the handler's to keep.
  m_events.QueueEvent("N", {{"a", 1.0}, {"b", -2.5}});
  ASSERT_TRUE(Run("kept = {}\n"
                  "Sys_RegisterGameEventsHandler('n', { N = function(self, p) kept[#kept + 1] = p;"
                  " trace = trace .. p.a .. ',' .. p.b .. ',' .. tostring(p.c) .. ';' end })"));
  m_events.QueueEvent("N", {{"a", 3.0}, {"b", 4.0}, {"c", 5.0}, {"d", 6.0}});
  m_events.ProcessQueue();
  EXPECT_EQ(Trace(), "1,-2.5,nil;3,4,5;");
  // Lua compares tables by identity, so `~=` proves two separate tables. `kept[1].d` being nil
  // shows that the second event wrote nothing into the first one's table.
  ASSERT_TRUE(Run("assert(kept[1] ~= kept[2] and kept[1].a == 1 and kept[2].d == 6 and kept[1].d == nil)"));
}

// Told at once, as a player's new car is: the same as queued, without the wait.
TEST_F(GameEventsTest, NumberEventsToldAtOnceGetATableOfTheirOwnOnlyWhenAHandlerHearsThem) {
  lua_gc(ScriptSystem::GetState(), LUA_GCSTOP, 0);
  const size_t before = ScriptBytes();
  // The same numbers as in the queued test, but each call delivers on the spot, so no
  // `ProcessQueue` is needed before measuring.
  for (i32 i = 0; i < 100; ++i) m_events.CallEvent("SV_OnNobodyHears", {{"a", 1.0 * i}, {"b", 2.0}});
  EXPECT_EQ(ScriptBytes(), before);
  lua_gc(ScriptSystem::GetState(), LUA_GCRESTART, 0);

  ASSERT_TRUE(Run("kept = {}\n"
                  "Sys_RegisterGameEventsHandler('n', { N = function(self, p) kept[#kept + 1] = p;"
                  " trace = trace .. p.a .. ',' .. p.b .. ',' .. tostring(p.c) .. ';' end })"));
  m_events.CallEvent("N", {{"a", 1.0}, {"b", -2.5}});
  m_events.CallEvent("N", {{"a", 3.0}, {"b", 4.0}, {"c", 5.0}, {"d", 6.0}});
  // `c` is nil in the first part because that event carried only `a` and `b`.
  EXPECT_EQ(Trace(), "1,-2.5,nil;3,4,5;");
  ASSERT_TRUE(Run("assert(kept[1] ~= kept[2] and kept[1].a == 1 and kept[2].d == 6 and kept[1].d == nil)"));
}

// Only 'kills' answers with a table. No result, a string, an error and a missing function each
// leave no entry, so one answer remains of five handlers.
TEST_F(GameEventsTest, CollectingStoresEachTableAnswerUnderItsHandlersName) {
  ASSERT_TRUE(Run(
      "Sys_RegisterGameEventsHandler('kills', { GetIngameEvents = function() return { count = 3, by = { a = true } } "
      "end })\n"
      "Sys_RegisterGameEventsHandler('quiet', { GetIngameEvents = function() end })\n"
      "Sys_RegisterGameEventsHandler('text', { GetIngameEvents = function() return 'no table' end })\n"
      "Sys_RegisterGameEventsHandler('bad', { GetIngameEvents = function() error('boom') end })\n"
      "Sys_RegisterGameEventsHandler('none', {})"));
  LogLines log;
  Dict answers;
  m_events.CallEventCollect("GetIngameEvents", ScriptTable(), answers);
  ASSERT_EQ(answers.Count(), 1u);
  const DictValue* kills = answers.Find(SharedStringKey("kills"));
  ASSERT_NE(kills, nullptr);
  ASSERT_NE(kills->AsDict(), nullptr);
  // The two entries are `count` and `by`; the nested table counts as one.
  EXPECT_EQ(kills->AsDict()->Count(), 2u);
  EXPECT_EQ(log.Errors().size(), 1u) << "the failing handler is logged";
  // The results of every handler, the failing one included, must be off the Lua stack, or each
  // collection would leave it higher.
  EXPECT_EQ(lua_gettop(ScriptSystem::GetState()), 0);

  // The rules ask on the server only.
  GameplayRules rules;
  Dict server;
  // The rules reach the installed `m_events`, so the same single answer comes back.
  rules.GetIngameEvents(server);
  EXPECT_EQ(server.Count(), 1u);
  EngineFlags::SetBattleClient(true);
  Dict client;
  rules.GetIngameEvents(client);
  // The flag is global and outlives the test, so it is put back before the last check.
  EngineFlags::SetBattleClient(false);
  EXPECT_EQ(client.Count(), 0u);
}

TEST_F(GameEventsTest, RegistrationChecksItsArgumentsAndRefusesTheReservedId) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"Sys_RegisterGameEventsHandler('a')", "Not enough arguments: 2 expected, but got just 1"},
      {"Sys_RegisterGameEventsHandler(5, {})", "Bad #0 argument type: string expected"},
      {"Sys_RegisterGameEventsHandler('a', 'b')", "Bad #1 argument type: table expected"},
      {"Sys_UnregisterGameEventsHandler()", "Not enough arguments: 1 expected, but got just 0"},
      // FNV-1a 32 of "occ_guh" is 0xFFFFFFFF, the refusal itself.
      {"assert(Sys_RegisterGameEventsHandler('occ_guh', {}) == 0xFFFFFFFF)", "ok"},
  };
  LogLines log;
  for (const Case& c : cases) {
    // `pcall` turns a raised argument error into text in `trace`, so the chunk itself succeeds in
    // both kinds of case. `trace` is overwritten each time and needs no reset.
    const std::string code = std::string("local ok, e = pcall(function() return ") + c.call +
                             " end); trace = ok and 'ok' or tostring(e)";
    ASSERT_TRUE(Run(code.c_str()));
    EXPECT_EQ(Trace(), c.result) << c.call;
  }
  EXPECT_EQ(m_events.HandlerCount(), 0u);
  EXPECT_EQ(log.Count("GameEvents: Cannot register handler 'occ_guh'"), 1u);
}

// 'bad' is registered first and so runs first; 'good' writing the trace proves that the dispatch
// went on after the error.
TEST_F(GameEventsTest, AnErrorInOneHandlerLeavesTheOthersRunning) {
  LogLines log;
  ASSERT_TRUE(
      Run("Sys_RegisterGameEventsHandler('bad', { E = function() error('boom') end })\n"
          "Sys_RegisterGameEventsHandler('good', { E = function() trace = 'good' end })"));
  m_events.CallEvent("E", ScriptTable());
  EXPECT_EQ(Trace(), "good");
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("boom"), std::string::npos);
}

// Uses TEST rather than the fixture, whose set-up would install an object. The null check below
// also relies on earlier tests having uninstalled theirs.
TEST(GameEventsAbsent, TheScriptFunctionsDoNothingWithoutTheObject) {
  CoreStartup();
  ASSERT_TRUE(ScriptSystem::Create());
  ASSERT_EQ(GameEvents::Get(), nullptr);
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "assert(Sys_RegisterGameEventsHandler('a', {}) == nil); Sys_UnregisterGameEventsHandler('a')", StringView("t"),
      true));
  ScriptSystem::Shutdown();
}
}  // namespace
}  // namespace Game_Gameplay_Rules_GameEvents_test
