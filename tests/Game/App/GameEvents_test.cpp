// Game events delivered to script handler tables, and the script functions that register them.
#include "Game/App/GameEvents.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "LevelTestSupport.h"

namespace {
// Queues the event named by its argument: a handler that calls it keeps the queue busy.
i32 QueueFromScript(ScriptArgs& a) {
  GameEvents::Get()->QueueEvent(a.GetString(0));
  return 0;
}

// Gives each test a fresh script state and its own event object. Handlers write what they hear
// into the script global "trace", which the tests read back as one string, so it shows both who
// was called and in which order.
class GameEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    // From here the script functions and Test_Queue reach this test's object through
    // GameEvents::Get().
    GameEvents::Install(&m_events);
    static const ScriptFunctionDesc queue = {"Test_Queue", "void Test_Queue(string)", "", &QueueFromScript};
    ScriptSystem::Get()->RegisterFunction(queue);
    // Handlers append to this global, and joining text to nil would be a script error.
    ASSERT_TRUE(Run("trace = ''"));
  }
  void TearDown() override {
    GameEvents::Install(nullptr);
    // The handlers are tables of the script state, so they are dropped while that state still
    // exists.
    m_events.DropAll();
    ScriptSystem::Shutdown();
  }
  static bool Run(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("test"), true); }
  // Returns a copy, and an empty string when the global is not set.
  static std::string Trace() {
    const char* t = nullptr;
    ScriptSystem::Get()->Globals().GetString("trace", t);
    return t ? t : "";
  }

  GameEvents m_events;
};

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
  // Both handlers have this function, so victim 7 gives "a7" and then "b7", in the order they
  // registered.
  m_events.QueueEvent("SV_OnCarKilled", params);
  EXPECT_EQ(Trace(), "") << "queued events wait for the update";
  m_events.ProcessQueue();
  EXPECT_EQ(Trace(), "a7b7");
  // Called directly, without the queue. Only 'b' has this function; 'a' is passed over without an
  // error.
  m_events.CallEvent("OnPrecache", ScriptTable());
  EXPECT_EQ(Trace(), "a7b7Pnil") << "an event without parameters passes no argument";
}

TEST_F(GameEventsTest, RegisteringANameAgainReplacesItsTableInPlace) {
  LogLines log;
  // Registration writes the name and id into the handler's table. The id of 'a' is above the
  // signed 32-bit range; the modulo makes the comparison hold even if the table keeps it as a
  // negative number.
  ASSERT_TRUE(
      Run("Sys_RegisterGameEventsHandler('a', { E = function() trace = trace .. 'old' end })\n"
          "Sys_RegisterGameEventsHandler('b', { E = function() trace = trace .. 'b' end })\n"
          "t = { E = function(self) trace = trace .. self.__event_handler_name end }\n"
          "assert(Sys_RegisterGameEventsHandler('a', t) == t.__event_handler_id % 4294967296)"));
  EXPECT_EQ(m_events.HandlerCount(), 2u);
  EXPECT_EQ(log.Count("GameEvents: Handler e40c292c 'a' already exist. Overwrite"), 1u);
  m_events.CallEvent("E", ScriptTable());
  // The new table keeps the old place in the order. Had it been added at the end, the trace would
  // read "ba".
  EXPECT_EQ(Trace(), "ab");
}

TEST_F(GameEventsTest, UnregisteringTakesEffectAtOnceAndTheRecordGoesAtTheNextUpdate) {
  // The handler unregisters itself from inside its own update call, by id, by name or by table. A
  // boolean, or a table that was never registered, is refused with an error and the handler stays.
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
    m_events.DropAll();
    ASSERT_TRUE(Run("trace = ''"));
    // The function reads the globals "id" and "h" when it runs, by which time the chunk's last
    // line has set them.
    const std::string script = std::string("h = { SV_OnUpdate = function(self) trace = trace .. 'u'; ") + c.how +
                               " end, E = function() trace = trace .. 'e' end }\n"
                               "id = Sys_RegisterGameEventsHandler('self', h)";
    ASSERT_TRUE(Run(script.c_str()));
    LogLines log;
    m_events.Update(0.5f, false);
    m_events.CallEvent("E", ScriptTable());
    // A removed handler has heard the update but not the event after it: "u" instead of "ue".
    EXPECT_EQ(Trace(), c.removed ? "u" : "ue") << c.how;
    EXPECT_EQ(log.Errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.how;
    // Until this step the removed record still sits in the list, though it no longer hears
    // anything. An update erases such records; here the step is called directly.
    m_events.EraseRemoved();
    EXPECT_EQ(m_events.HandlerCount(), c.removed ? 0u : 1u) << c.how;
  }
  LogLines log;
  // An unknown name is logged but is not a script error, so the chunk still succeeds.
  ASSERT_TRUE(Run("Sys_UnregisterGameEventsHandler('nobody')"));
  EXPECT_EQ(log.Count("GameEvents: Cannot unregister unknown handler"), 1u);
}

TEST_F(GameEventsTest, TheFrameCallsOnlyTheRolesFunctionTakenAtRegistration) {
  // The client function is added to the table after registration, when the frame functions have
  // already been picked out.
  ASSERT_TRUE(
      Run("late = { SV_OnUpdate = function(self, p) trace = trace .. 'S' .. p.dt end }\n"
          "Sys_RegisterGameEventsHandler('late', late)\n"
          "late.CL_OnUpdate = function() trace = trace .. 'C' end"));
  EXPECT_EQ(m_events.Update(0.25f, false), 1u);
  // The flag selects the client role, for which this handler had no function when it registered,
  // so the trace does not change.
  m_events.Update(0.25f, true);
  EXPECT_EQ(Trace(), "S0.25") << "a client function added later is not seen";
}

TEST_F(GameEventsTest, RegistrationDuringADispatchIsRefused) {
  LogLines log;
  // The refused call returns 0xFFFFFFFF instead of an id. The handler keeps it in the global "r",
  // so it can be checked once the dispatch is over.
  ASSERT_TRUE(Run(
      "Sys_RegisterGameEventsHandler('outer', { E = function() r = Sys_RegisterGameEventsHandler('inner', {}) end })"));
  m_events.CallEvent("E", ScriptTable());
  EXPECT_TRUE(Run("assert(r == 0xFFFFFFFF)"));
  EXPECT_EQ(m_events.HandlerCount(), 1u);
  EXPECT_EQ(log.Errors(), std::vector<std::string>{"GameEvents: Cannot register new handler 'inner' during update."});
  // The mark that a dispatch is running must be cleared afterwards, or later registrations would
  // be refused as well.
  EXPECT_FALSE(m_events.InUpdate());
}

TEST_F(GameEventsTest, AHandlerThatKeepsQueueingIsCutOffByTheBudget) {
  LogLines log;
  // Each delivery queues the next one, so the queue never runs dry by itself. The trace is
  // assigned rather than appended to, which keeps it from growing with each round.
  ASSERT_TRUE(Run("Sys_RegisterGameEventsHandler('loop', { Ping = function() trace = 'x'; Test_Queue('Ping') end })"));
  m_events.QueueEvent("Ping");
  m_events.ProcessQueue();
  // The last delivery allowed still queued its successor, and that one stays pending.
  EXPECT_EQ(m_events.PendingCount(), 1u) << "one delivery short of the budget's end left one behind";
  EXPECT_EQ(log.Count("GameEvents: infinite loop in ProcessQueue"), 1u);
}

TEST_F(GameEventsTest, AnErrorInOneHandlerLeavesTheOthersRunning) {
  LogLines log;
  // The failing handler registers first, so the good one is reached only if the dispatch goes on
  // after the error.
  ASSERT_TRUE(
      Run("Sys_RegisterGameEventsHandler('bad', { E = function() error('boom') end })\n"
          "Sys_RegisterGameEventsHandler('good', { E = function() trace = 'good' end })"));
  m_events.CallEvent("E", ScriptTable());
  EXPECT_EQ(Trace(), "good");
  ASSERT_EQ(log.Errors().size(), 1u);
  // Looks for the text inside the message, since the script system may add the place of the error
  // around it.
  EXPECT_NE(log.Errors()[0].find("boom"), std::string::npos);
}

// Runs without the fixture, so no event object is installed. Registering then returns nil, unlike
// the 0xFFFFFFFF of a refusal, and unregistering passes without a script error.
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
