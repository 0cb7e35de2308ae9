/*
 * Runs the console commands for scripts through CmdSystem and checks what they do to the Lua
 * state, the log and the script console. The fixture creates a script system for each test and
 * keeps its Lua state in `L`; Run executes one line and returns the log lines sorted into console
 * and errors, while the script system's own output arrives in s_scriptConsole through a sink.
 * Further tests cover running and completing files from a mounted temporary folder, garbage
 * collection, and the commands without a script system.
 */
#include "Core/Utils/ScriptCommands/ScriptCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"

namespace Core_Utils_ScriptCommands_ScriptCommands_test {
namespace {

using Lines = std::vector<std::string>;

class ScriptCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The command system is not shut down in TearDown, so it lasts across tests and is set up only
    // by the first one that needs it.
    if (!CmdSystem::IsInitialized()) {
      CmdStringList::Clear();
      CmdSystem::Init();
    }
    s_scriptConsole.clear();
    // The sink lambda captures nothing and therefore writes to a static member, which is cleared
    // just before.
    ScriptSystem::SetConsoleSink([](const char* text) { s_scriptConsole.emplace_back(text); });
    ASSERT_TRUE(ScriptSystem::Create());
    // Borrowed from the script system and valid only until its Shutdown.
    L = ScriptSystem::Get()->State();
  }
  void TearDown() override {
    ScriptSystem::Shutdown();
    ScriptSystem::SetConsoleSink(nullptr);
    FileSystem::UnmountAll();
  }

  struct Output {
    Lines console;  // the console print
    Lines errors;
  };
  // The capture lasts for this one call, so the output of earlier lines does not mix in. A script
  // that fails still counts as an executed line; its failure shows up in `errors`.
  static Output Run(const char* line) {
    LogCapture log(LOG_CONSOLE | LOG_ERROR);
    EXPECT_TRUE(CmdSystem::ExecuteLine(line)) << line;
    Output out;
    for (auto& [level, text] : log.lines) (level == LOG_CONSOLE ? out.console : out.errors).push_back(text);
    return out;
  }
  // Reads a global as text and leaves the stack as it was. The text is copied before the pop,
  // because Lua owns it. Meant for nil, strings and numbers, since lua_tostring gives null for
  // other types.
  std::string Global(const char* name) {
    lua_getglobal(L, name);
    std::string v = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
  }
  static bool ErrorsContain(const Output& out, const std::string& part) {
    return std::any_of(out.errors.begin(), out.errors.end(),
                       [&](const std::string& e) { return e.find(part) != std::string::npos; });
  }

  lua_State* L = nullptr;
  static inline Lines s_scriptConsole;
};

TEST_F(ScriptCommandsTest, EveryNameOfTheLineCommandRunsTheRestOfTheLine) {
  for (const char* name : {"scriptRun", "script", "run"}) {
    SCOPED_TRACE(name);
    s_scriptConsole.clear();
    // For "run" the line is: run result = 'run' .. (40 + 2), which leaves "run42". The spaces,
    // quotes and brackets must reach Lua untouched.
    const std::string line = std::string(name) + " result = '" + name + "' .. (40 + 2)";
    const Output out = Run(line.c_str());
    EXPECT_TRUE(out.console.empty());
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(Global("result"), std::string(name) + "42");
    EXPECT_EQ(s_scriptConsole, Lines{"Operation success"});
  }
}

TEST_F(ScriptCommandsTest, EnclosingQuotesAndUsage) {
  struct Case {
    const char* line;
    const char* usage;  // null: the script runs
  };
  // One matching pair of quotes is taken off before the text is looked at, so '' counts as no
  // script. The usage text names the command as it was typed, not a common name.
  for (const Case& c : {Case{"run", "usage: /run <script command>"}, Case{"run ''", "usage: /run <script command>"},
                        Case{"script \"\"", "usage: /script <script command>"},
                        Case{"scriptRun \"quoted = 7\"", nullptr}, Case{"run 'quoted = 8'", nullptr}}) {
    SCOPED_TRACE(c.line);
    s_scriptConsole.clear();
    const Output out = Run(c.line);
    if (c.usage) {
      EXPECT_EQ(out.console, Lines{c.usage});
      EXPECT_TRUE(s_scriptConsole.empty());  // nothing compiled
    } else {
      EXPECT_TRUE(out.console.empty());
      EXPECT_EQ(s_scriptConsole, Lines{"Operation success"});
    }
  }
  // The last row ran after the one that set 7.
  EXPECT_EQ(Global("quoted"), "8");

  // Quotes that do not match stay: the text is compiled with both and fails.
  const Output out = Run("run 'mixed = 1\"");
  EXPECT_TRUE(ErrorsContain(out, "Script error: "));
  // The chunk name under which Lua reports errors in typed commands.
  EXPECT_TRUE(ErrorsContain(out, "concmd_string"));
  EXPECT_EQ(Global("mixed"), "nil");
}

TEST_F(ScriptCommandsTest, FailuresLeaveTheStackAtItsHeight) {
  // A marker below whatever the commands push. The three lines cover a compile error, a runtime
  // error and a success whose three results must be dropped.
  lua_pushstring(L, "keep");
  const int top = lua_gettop(L);
  for (const char* line : {"run x = = 1", "run error('boom')", "run return 1, 2, 3"}) {
    SCOPED_TRACE(line);
    Run(line);
    ASSERT_EQ(lua_gettop(L), top);
    EXPECT_STREQ(lua_tostring(L, -1), "keep");
  }
  EXPECT_TRUE(ErrorsContain(Run("run x = = 1"), "Script error: "));
  EXPECT_TRUE(ErrorsContain(Run("run error('boom')"), "boom"));
  // Takes the marker off again.
  lua_settop(L, 0);
}

TEST_F(ScriptCommandsTest, RunFileRunsExactlyOnePath) {
  TempDir dir;
  dir.Put("scripts/set.lua", "fromFile = 'yes'\n");
  ASSERT_TRUE(FileSystem::Mount(SV(dir.path())));

  EXPECT_TRUE(Run("scriptRunFile scripts/set.lua").errors.empty());
  EXPECT_EQ(Global("fromFile"), "yes");

  // No path and two paths are both refused, so neither name is opened.
  for (const char* line : {"scriptRunFile", "scriptRunFile a.lua b.lua"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line).console, Lines{"usage: /scriptRunFile <script file>"});
  }
  EXPECT_TRUE(ErrorsContain(Run("scriptRunFile scripts/missing.lua"), "Can't read file 'scripts/missing.lua'"));
}

TEST_F(ScriptCommandsTest, RunFileCompletesLuaNamesOfTheTypedPrefix) {
  TempDir dir;
  dir.Put("top.lua", "");
  dir.Put("scripts/alpha.lua", "");
  dir.Put("scripts/another.lua", "");
  dir.Put("scripts/beta.lua", "");
  dir.Put("scripts/notes.txt", "");
  ASSERT_TRUE(FileSystem::Mount(SV(dir.path())));
  const CmdRecord* command = CmdSystem::FindCommand("scriptRunFile");
  ASSERT_NE(command, nullptr);
  ASSERT_NE(command->completion, nullptr);

  // Collects the offered names and refuses more once `wanted` is reached: with 1, the first report
  // already returns false.
  struct Receiver {
    Lines names;
    size_t wanted = 100;
  };
  auto complete = [&](const char* typed, size_t wanted) {
    Receiver receiver;
    receiver.wanted = wanted;
    CmdCompletionRequest request;
    request.report = [](const char* text, void* user) {
      auto* r = static_cast<Receiver*>(user);
      r->names.push_back(text);
      return r->names.size() < r->wanted;
    };
    request.user = &receiver;
    request.typed = StringView(typed);
    command->completion(request);
    // Sorted here, so the checks do not depend on the order in which files are found.
    std::sort(receiver.names.begin(), receiver.names.end());
    return receiver.names;
  };
  EXPECT_EQ(complete("", 100), (Lines{"scripts/alpha.lua", "scripts/another.lua", "scripts/beta.lua", "top.lua"}));
  EXPECT_EQ(complete("scripts/a", 100), (Lines{"scripts/alpha.lua", "scripts/another.lua"}));
  EXPECT_EQ(complete("scripts/z", 100), Lines{});
  EXPECT_EQ(complete("scripts/", 1).size(), 1u);  // the receiver's refusal ends the offers
}

TEST_F(ScriptCommandsTest, GarbageCollectionCommands) {
  // Lua gives its memory use in units of 1024 bytes.
  auto kilobytes = [&] { return lua_gc(L, LUA_GCCOUNT, 0); };
  // Builds 20000 small tables and drops them together. A fall of 200 kilobytes needs only about 10
  // bytes from each, so the checks below do not depend on the exact table size.
  const char* makeGarbage = "run local t = {} for i = 1, 20000 do t[i] = {i} end t = nil";

  Run("scriptForceGC");
  Run(makeGarbage);
  const int withGarbage = kilobytes();
  Run("scriptForceGC");
  EXPECT_LT(kilobytes(), withGarbage - 200);

  // A budget of 0 collects nothing; a large one finishes the cycle. The garbage is made between two
  // cycles, with the automatic collector held, so that the stepped cycle starts after it.
  Run("set script_gcWorkBudget 0");
  // Finishes any cycle in progress. Otherwise a later step could continue a cycle that had already
  // passed over the new garbage.
  Run("scriptForceGC");
  Run("run collectgarbage('stop')");
  Run(makeGarbage);
  const int before = kilobytes();
  Run("scriptStepGC");
  EXPECT_EQ(kilobytes(), before);
  Run("set script_gcWorkBudget 5000000");
  Run("scriptStepGC");
  EXPECT_LT(kilobytes(), before - 200);
  // The variable belongs to the command system, which outlives this test, so the huge budget must
  // not stay behind.
  Run("set script_gcWorkBudget 200");
}

TEST_F(ScriptCommandsTest, WithoutAScriptSystemTheCommandsOnlyReport) {
  // From here on `L` is dangling, so this test looks only at the log and does not call Global.
  ScriptSystem::Shutdown();
  for (const char* line : {"run x = 1", "scriptRunFile a.lua", "scriptForceGC", "scriptStepGC"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ErrorsContain(Run(line), "ScriptCommands: no script system"));
  }
  ASSERT_TRUE(ScriptSystem::Create());  // for the fixture's shutdown
}

}  // namespace
}  // namespace Core_Utils_ScriptCommands_ScriptCommands_test
