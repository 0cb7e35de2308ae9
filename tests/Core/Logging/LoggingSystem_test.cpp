/*
 * Checks how loggers are tied to sinks: wildcard rules pick a sink and a minimum severity for each
 * logger, and a new configuration moves existing loggers to new sinks. The Routing tests use a
 * system of their own and keep the loggers they make in handles, which have to be released before
 * the system shuts down. The remaining tests cover the start, failure and shutdown of a system,
 * mostly the global one, where a bad start configuration or a logger left alive ends the process.
 */
#include "Core/Logging/LoggingSystem.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Logging/LogTestUtil.h"
#include "Core/Logging/LoggingConfig.h"

namespace Core_Logging_LoggingSystem_test {
namespace {

// A star stands for any run of characters, even an empty one, and a question mark for exactly one.
// The pattern has to cover the whole name, and case matters. For "abcbd" and "a*bd" the first b is
// followed by c, so the match has to go back and let the star take "bc" before "bd" fits.
TEST(LogWildcard, Matches) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"", "*", true},         {"", "**", true},
      {"", "", true},          {"", "?", false},
      {"gfx", "gfx*", true},   {"gfx.device", "gfx*", true},
      {"gf", "gfx*", false},   {"GFX", "gfx*", false},
      {"net", "n?t", true},    {"nt", "n?t", false},
      {"abcbd", "a*bd", true}, {"abcbdx", "a*bd", false},
      {"a.b.c", "*.c", true},  {"a.b.c", "a*b*c", true},
      {"ab", "a*b*c", false},  {"combat.score", "combat.*", true},
      {"x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LogWildcardMatch(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

class Routing : public ::testing::Test {
 protected:
  void TearDown() override {
    // Handles go first because a logger still alive at shutdown traps.
    handles.clear();
    system.Shutdown();
  }
  void Init(const char* text) { ASSERT_TRUE(system.TryInit(text).Empty()) << text; }
  // Applies a new configuration to the running system. Loggers made earlier stay valid and are
  // routed again, so tests can go on using their pointers.
  void ApplyText(const char* text) {
    LoggingConfig config;
    ASSERT_TRUE(ParseLoggingConfig(text, config).Empty());
    ASSERT_TRUE(ValidateLoggingConfig(config).Empty());
    system.Apply(config);
  }
  // The handle in the vector keeps the logger alive, so the returned pointer is good until the
  // fixture clears the handles.
  Logger* Make(const char* name) {
    handles.emplace_back(system.CreateLogger(name));
    return handles.back().Get();
  }
  LogSinkBase* SinkNamed(const char* name) {
    // The lock covers the search. The tests use the result just to compare addresses.
    LockGuard<CriticalSection> g(system.Lock());
    return system.FindActiveSink(name);
  }

  LoggingSystem system;
  std::vector<LoggerHandle> handles;
};

TEST_F(Routing, LastMatchingRuleDecides) {
  Init("sink a Null\nsink b Null\nloggers * info a\nloggers gfx* warning b");
  Logger* gfx = Make("gfx");
  Logger* net = Make("net");
  EXPECT_EQ(gfx->Sink(), SinkNamed("b"));
  EXPECT_EQ(gfx->MinSeverity(), LogSeverity::Warning);
  EXPECT_EQ(net->Sink(), SinkNamed("a"));
  EXPECT_EQ(net->MinSeverity(), LogSeverity::Info);

  // These are the same two rules in reverse order. The rule for * now comes last and wins for gfx
  // too, so position decides and not how exact a pattern is.
  ApplyText("sink a Null\nsink b Null\nloggers gfx* warning b\nloggers * info a");
  EXPECT_EQ(gfx->Sink(), SinkNamed("a"));
  EXPECT_EQ(gfx->MinSeverity(), LogSeverity::Info);
  EXPECT_EQ(net->Sink(), SinkNamed("a"));
}

TEST_F(Routing, UnmatchedLoggerHasNoSinkAndMinimumError) {
  Init("sink a Null\nloggers net* debug a");
  Logger* other = Make("combat");
  EXPECT_EQ(other->Sink(), nullptr);
  EXPECT_EQ(other->MinSeverity(), LogSeverity::Error);
  // Warning lies below the fallback minimum Error, so the record is dropped before a sink would
  // matter.
  EXPECT_TRUE(other->MakeRecord(LogSeverity::Warning, "w", {}).Dropped());
}

TEST_F(Routing, ReconfigurationRetiresSinksForOneRound) {
  Init("sink a Capture\nloggers * info a");
  Logger* l = Make("x");
  LogSinkBase* first = l->Sink();
  ApplyText("sink a Capture\nloggers * info a");
  EXPECT_NE(l->Sink(), first);  // fresh sink objects
  // The replaced sink is kept for one more round, because a thread may have fetched its pointer
  // just before the change.
  EXPECT_EQ(system.RetiredSinkCount(), 1u);
  ClearCaptured();
  // A writer that picked up the old pointer still finishes on a live object.
  LogRecord r = TestRecord(*l, LogSeverity::Info, "late writer");
  first->Write(r, *l);
  EXPECT_EQ(TakeCaptured().size(), 1u);
  ApplyText("sink b Null\nloggers * info b");
  // The second change lets go of the first sink and retires the one that followed it, so the count
  // stays at 1 and does not grow with each change.
  EXPECT_EQ(system.RetiredSinkCount(), 1u);
  EXPECT_EQ(system.ActiveSinkCount(), 1u);
}

TEST_F(Routing, ChildLoggers) {
  Init("sink a Null\nsink s Null\nloggers * info a\nloggers combat.score debug s");
  Logger* combat = Make("combat");
  combat->Context().Add("match", "17");
  // Taken after combat was made, so the later counts include just the loggers created from here
  // on.
  const u32 pooled = LoggingSystem::PooledLoggerCount();
  Logger* score = LoggingSystem::CreateChildLogger(*combat, "score");
  LoggerHandle handle(score);
  // The child's name is the parent's name, a dot and its own name. The rule for combat.score
  // therefore applies to it, and it starts with the parent's context, here match=17.
  EXPECT_EQ(std::string(score->Name().sv()), "combat.score");
  EXPECT_EQ(score->Sink(), SinkNamed("s"));
  EXPECT_EQ(score->MinSeverity(), LogSeverity::Debug);
  KeyValueBuffer::Entry e;
  ASSERT_TRUE(score->Context().First(e));
  EXPECT_EQ(std::string(e.value.sv()), "17");
  EXPECT_TRUE(system.HasLogger(score));
  EXPECT_EQ(LoggingSystem::PooledLoggerCount(), pooled + 1);

  // An empty child name adds no dot, so the child is called like its parent. In the same way, a
  // child of a nameless parent gets no leading dot.
  LoggerHandle same(LoggingSystem::CreateChildLogger(*combat, ""));
  EXPECT_EQ(std::string(same->Name().sv()), "combat");
  Logger* rootChild = nullptr;
  {
    Logger* nameless = Make("");
    LoggerHandle h(LoggingSystem::CreateChildLogger(*nameless, "solo"));
    rootChild = h.Get();
    EXPECT_EQ(std::string(h->Name().sv()), "solo");
  }
  // The handle has let go of this logger, so the pointer serves for the lookup alone and must not
  // be followed.
  EXPECT_FALSE(system.HasLogger(rootChild));

  handle.Reset(nullptr);
  EXPECT_FALSE(system.HasLogger(score));
  // Four loggers were made since the first count: score, same, the nameless parent and solo. The
  // handles of score and solo have released theirs, which leaves 2.
  EXPECT_EQ(LoggingSystem::PooledLoggerCount(), pooled + 2);  // "same" and the nameless parent

  // A child made after a reconfiguration follows the rules in force.
  ApplyText("sink z Null\nloggers combat* warning z");
  LoggerHandle late(LoggingSystem::CreateChildLogger(*combat, "score"));
  EXPECT_EQ(late->Sink(), SinkNamed("z"));
  EXPECT_EQ(late->MinSeverity(), LogSeverity::Warning);
}

TEST(GlobalLoggingSystem, DefaultConfigurationAndReinit) {
  LoggingSystem& g = LoggingSystem::Global();
  g.Shutdown();
  EXPECT_EQ(RootLogger.Sink(), nullptr);
  // Empty text makes Init use the built-in configuration, although the parser on its own reports
  // it as an error.
  g.Init("");
  ASSERT_TRUE(g.IsInitialized());
  {
    // Sinks and rules are read under the system's lock. The block ends before the next calls to
    // Init and Shutdown, so the test does not hold the lock across them.
    LockGuard<CriticalSection> lock(g.Lock());
    ASSERT_EQ(g.ActiveSinkCount(), 1u);
    EXPECT_EQ(std::string(g.ActiveSink(0)->Name().sv()), "kernel_log");
    ASSERT_EQ(g.RuleCount(), 1u);
    EXPECT_EQ(std::string(g.Rule(0).pattern.View().sv()), "*");
    EXPECT_EQ(g.Rule(0).minSeverity, LogSeverity::Info);
  }
  EXPECT_EQ(RootLogger.Sink(), GfxLogger.Sink());
  EXPECT_NE(RootLogger.Sink(), nullptr);
  EXPECT_TRUE(g.HasLogger(&RootLogger));
  EXPECT_TRUE(g.HasLogger(&GfxLogger));

  g.Init("sink other Null\nloggers * debug other");  // already initialised: nothing happens
  EXPECT_EQ(RootLogger.MinSeverity(), LogSeverity::Info);

  g.Shutdown();
  EXPECT_FALSE(g.IsInitialized());
  EXPECT_EQ(RootLogger.Sink(), nullptr);
  EXPECT_EQ(RootLogger.MinSeverity(), LogSeverity::Info);  // minimums are left as they were

  EXPECT_EQ(std::string(g.TryInit("sink a Null\nloggers * Info a").View().sv()),
            "invalid minimal severity for logging rule '*'");
  // A failed TryInit leaves the system uninitialised, so the Init that follows takes effect and
  // sets the minimum to Debug.
  EXPECT_FALSE(g.IsInitialized());
  g.Init("sink a Null\nloggers * debug a");
  EXPECT_EQ(RootLogger.MinSeverity(), LogSeverity::Debug);
  g.Shutdown();
}

TEST(GlobalLoggingSystemDeathTest, InvalidStartConfigurationStops) {
  // In this style the test program is started again for the statement, so the shutdown and the
  // fatal start leave the global system of the main process alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LoggingSystem::Global().Shutdown();
        LoggingSystem::Global().Init("sink a Null");
      },
      "Logging configuration error: : no logging rules defined, consider having a '\\*' rule");
}

TEST(GlobalLoggingSystemDeathTest, ChildAliveAtShutdownTraps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        LoggingSystem s;
        (void)s.TryInit("sink a Null\nloggers * info a");
        Logger* l = s.CreateLogger("leak");
        (void)l;
        s.Shutdown();
      },
      "");
}

}  // namespace
}  // namespace Core_Logging_LoggingSystem_test
