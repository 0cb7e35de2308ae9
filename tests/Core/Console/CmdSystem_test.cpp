/*
 * Queues text in CmdStringList, lets ExecuteBuffer split it and run the commands and aliases, and
 * compares what Test.Record was run with. The command table, alias table, buffer, waitUntil and
 * frame counter are shared by the whole process. The fixture resets the last three but not the
 * aliases, so a test that fills the alias table has to empty it again. Shutdown is tested in a
 * child process because the other tests need the tables it empties.
 */
#include "Core/ConsoleRun/CmdRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/ConsoleTestSupport.h"
#include "Core/Frame/CoreVariables.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Time/FrameTimer.h"

namespace Core_Console_CmdSystem_test {
namespace {

// At namespace scope these are constructed before main, and so before EnsureConsole builds the
// variable registry.
CVar t_expand("Test.Expand", CVAR_STRING, "v1");
CVar t_secretExpand("Test.SecretExpand", CVAR_STRING, "", CVAR_SECRET);
CVar t_fileSet("Test.FileSet", CVAR_INT, "0");
CVar t_fileSet2("Test.FileSet2", CVAR_STRING, "");

class CmdSystemTest : public ::testing::Test {
 protected:
  // The console is built once per process, so leftovers of the previous test are cleared here. A
  // waitUntil of 15 left over at frame 0 would keep Run from executing anything.
  void SetUp() override {
    EnsureConsole();
    CmdStringList::Clear();
    RecordedRuns().clear();
    CmdSystem::waitUntil = 0;
    g_FrameTimer.frameCounter = 0;
  }
  void TearDown() override {
    CmdStringList::Clear();
    CmdSystem::waitUntil = 0;
    // TearDown comes before the fixture's members are destroyed, so ConfigFileTest's directory is
    // unmounted while its TempDir still exists.
    FileSystem::UnmountAll();
  }
  // Makes one pass over the buffer, so commands behind a wait are still queued on return. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  static void Run(const std::string& text, u8 context0 = 0) {
    CmdContext ctx;
    ctx.bytes[0] = context0;
    ASSERT_TRUE(CmdStringList::Insert(SV(text), ctx, true));
    CmdSystem::ExecuteBuffer();
  }
};

TEST_F(CmdSystemTest, FindCommandIgnoresCaseAndLaterRegistrationsWin) {
  const CmdRecord* set = CmdSystem::FindCommand("set");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(CmdSystem::FindCommand("SET"), set);
  EXPECT_EQ(CmdSystem::FindCommand("se"), nullptr);
  EXPECT_EQ(CmdSystem::FindCommand(""), nullptr);
  EXPECT_TRUE(set->description.empty());

  static int which = 0;
  CmdRecord first;
  first.name = "Test.Twice";
  first.handler = [](const CmdArgs&) { which = 1; };
  CmdRecord second = first;
  second.handler = [](const CmdArgs&) { which = 2; };
  // Commands stay registered between tests, so the guard keeps a repeated run from adding the pair
  // again.
  if (!CmdSystem::FindCommand("Test.Twice")) {
    CmdSystem::AddCommand(first);
    CmdSystem::AddCommand(second);
  }
  EXPECT_TRUE(CmdSystem::ExecuteLine("test.TWICE"));
  EXPECT_EQ(which, 2);
}

TEST_F(CmdSystemTest, ExpandLineSubstitutesAndCutsComments) {
  ASSERT_TRUE(t_expand.SetString("v1"));
  // Each doubled backslash below is one backslash in the line. Before $( it is dropped and blocks
  // the replacement; before a letter or a quote it stays. An unknown name leaves the reference as
  // written, but a missing closing parenthesis loses the name. Quotes hide comment markers, not
  // references, and an unclosed quote reaches to the end of the line.
  struct Case {
    const char* line;
    const char* expanded;
  } cases[] = {
      {"echo $(Test.Expand)", "echo v1"},
      {"echo $(TEST.EXPAND)x", "echo v1x"},
      {"echo \\$(Test.Expand)", "echo $(Test.Expand)"},
      {"echo $(NoSuchVariable)", "echo $(NoSuchVariable)"},
      {"echo $(Test.Expand", "echo $("},
      {"say \"$(Test.Expand)\"", "say \"v1\""},
      {"set x 1 // note; set y 2", "set x 1 "},
      {"a # b", "a "},
      {"a -- b", "a "},
      {"a - b / c", "a - b / c"},
      {"say \"a # b -- c // d\" # e", "say \"a # b -- c // d\" "},
      {"say \"open # still quoted", "say \"open # still quoted"},
      {"a\\b", "a\\b"},
      {"a\\\\b", "a\\\\b"},
      {"a\\", "a"},
      {"a\\#b", "a"},
      {"a\\\"b", "a\\\"b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    String out;
    CmdSystem::ExpandLine(c.line, out);
    EXPECT_STREQ(out.c_str(), c.expanded) << c.line;
  }
  // The value of a numeric variable is its current text.
  cl_maxFps.SetFloat(144.5f);
  String out;
  CmdSystem::ExpandLine("$(cl_maxFps)", out);
  EXPECT_STREQ(out.c_str(), "144.5");
  cl_maxFps.SetFloat(0.0f);
}

TEST_F(CmdSystemTest, ExpandLineNeverShowsASecret) {
  // The reference stays as written, just as it does for a variable that does not exist.
  ASSERT_TRUE(t_secretExpand.SetString("hunter2"));
  String out;
  CmdSystem::ExpandLine("echo $(Test.SecretExpand)", out);
  EXPECT_STREQ(out.c_str(), "echo $(Test.SecretExpand)");
  t_secretExpand.SetString("");
}

TEST_F(CmdSystemTest, BufferSplitsAtSemicolonsAndLineEnds) {
  // A comment runs to the end of its line, so a semicolon inside it starts no command and the
  // second case records only x|1. Quotes group words and are removed. Empty commands run nothing,
  // and an unknown command does not stop the next one.
  struct Case {
    std::string text;
    std::vector<std::string> runs;
  } cases[] = {
      {"Test.Record a 1; Test.Record b 2", {"a|1", "b|2"}},
      {"Test.Record x 1 // note; Test.Record y 2", {"x|1"}},
      {"Test.Record x # c \" ; \nTest.Record y", {"x", "y"}},  // a quote after the comment marker changes nothing
      {"Test.Record \"a;b\"; Test.Record c", {"a;b", "c"}},
      {"Test.Record a\nTest.Record b\r\nTest.Record c\rTest.Record d", {"a", "b", "c", "d"}},
      {";;\n\nTest.Record a;", {"a"}},
      {"Test.Record 'x y' \"z\"", {"x y|z"}},
      {"unknownCommand 1; Test.Record after", {"after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordedRuns().clear();
    Run(c.text);
    EXPECT_EQ(RecordedArgs(), c.runs);
    EXPECT_EQ(CmdStringList::Count(), 0u);
  }
}

TEST_F(CmdSystemTest, LongCommandsAreCutOnceAndTheirRestIsDropped) {
  // The limit is 1023 and head takes 12 characters, so 1011 letters survive a cut. With 1100
  // letters the command has 1112 characters, of which 89 are dropped.
  const u32 max = CmdSystem::kMaxCommandChars;
  const std::string head = "Test.Record ";
  struct Case {
    std::string text;
    std::vector<std::string> runs;
    u32 dropped;  // characters past the cut
  } cases[] = {
      // The next command after the separator still runs.
      {head + std::string(1100, 'a') + "; Test.Record x", {std::string(max - head.size(), 'a'), "x"}, 12 + 1100 - max},
      {head + std::string(1100, 'a') + "\nTest.Record x", {std::string(max - head.size(), 'a'), "x"}, 12 + 1100 - max},
      // Four megabytes on one line: one cut, not one command per 1,023 characters.
      {head + std::string(4u << 20, 'b') + "\nTest.Record y",
       {std::string(max - head.size(), 'b'), "y"},
       12 + (4u << 20) - max},
      // Exactly the limit is not cut.
      {head + std::string(max - head.size(), 'c'), {std::string(max - head.size(), 'c')}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    RecordedRuns().clear();
    LogCapture log;
    Run(c.text);
    EXPECT_EQ(RecordedArgs(), c.runs);
    EXPECT_EQ(CmdStringList::Count(), 0u);
    const std::vector<std::string> warnings = LinesAt(log, LOG_WARNING);
    if (c.dropped == 0) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0], "Command longer than 1023 characters cut, " + std::to_string(c.dropped) +
                                 " characters dropped: " + c.text.substr(0, 40) + "...");
    }
  }

  // The tail of a quoted value past the cut is not a command of its own.
  t_fileSet.SetInt(7);
  const std::string set = "set Test.FileSet2 \"";
  // The start of the command takes 19 characters, so 1004 letters fill it to 1023 and the cut
  // falls right before the inner set. The quote is still open there. Were the tail read as a new
  // command, Test.FileSet would go from 7 to 42.
  Run(set + std::string(max - set.size(), 'A') + "set Test.FileSet 42;\"");
  EXPECT_EQ(t_fileSet.Int(), 7);
  EXPECT_EQ(std::string(t_fileSet2.GetString()), std::string(max - set.size(), 'A'));
}

TEST_F(CmdSystemTest, ContextTravelsWithTheLine) {
  // The alias value is separate text, yet it must run with the context of the line that called it.
  Run("Test.Record a; alias Test.CtxAlias \"Test.Record b\"; Test.CtxAlias", 9);
  ASSERT_EQ(RecordedRuns().size(), 2u);
  EXPECT_EQ(RecordedRuns()[0].context0, 9);
  EXPECT_EQ(RecordedRuns()[1].context0, 9);  // through the alias
  CmdContext ctx;
  ctx.bytes[0] = 4;
  // ExecuteLine runs the command at once, with no ExecuteBuffer call, and returns false for blank
  // lines and unknown commands.
  EXPECT_TRUE(CmdSystem::ExecuteLine("Test.Record c", ctx));
  EXPECT_EQ(RecordedRuns().back().context0, 4);
  EXPECT_FALSE(CmdSystem::ExecuteLine("   "));
  EXPECT_FALSE(CmdSystem::ExecuteLine("noSuchCommand"));
}

TEST_F(CmdSystemTest, AliasesAreCaseSensitiveAndRunTheirValue) {
  // The quotes keep the semicolon in the value, which is split only when the alias runs. Unlike
  // commands, aliases are looked up by exact case.
  Run("alias Fire \"Test.Record big; Test.Record F\"; alias fire \"Test.Record small\"");
  EXPECT_NE(CmdSystem::FindAlias("Fire"), CmdSystem::FindAlias("fire"));
  EXPECT_EQ(CmdSystem::FindAlias("FIRE"), -1);
  EXPECT_EQ(CmdSystem::AliasAt(CmdSystem::FindAlias("Fire"))->modified, 1);
  Run("fire; Fire");
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"small", "big", "F"}));

  // Arguments after the alias name are not used.
  RecordedRuns().clear();
  Run("fire extra words");
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"small"}));

  // Removal renumbers the later aliases.
  Run("alias Test.After \"Test.Record after\"");
  EXPECT_TRUE(CmdSystem::RemoveAlias("Fire"));
  EXPECT_FALSE(CmdSystem::RemoveAlias("Fire"));
  EXPECT_EQ(CmdSystem::FindAlias("Fire"), -1);
  RecordedRuns().clear();
  // Both aliases were defined after Fire and so moved to new indices; each name must still reach
  // its own value.
  Run("fire; Test.After");
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"small", "after"}));
  CmdSystem::RemoveAlias("fire");
  CmdSystem::RemoveAlias("Test.After");
}

TEST_F(CmdSystemTest, AliasTableHoldsAtMost128) {
  LogCapture log;
  EXPECT_EQ(CmdSystem::SetAlias("", "x"), nullptr);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Empty alias name"));
  std::vector<std::string> made;
  // Starts at AliasCount because aliases left by earlier tests already take up slots.
  for (u32 i = CmdSystem::AliasCount(); i < CmdSystem::kMaxAliases; ++i) {
    made.push_back("Test.Many" + std::to_string(i));
    ASSERT_NE(CmdSystem::SetAlias(SV(made.back()), "Test.Record many"), nullptr);
  }
  EXPECT_EQ(CmdSystem::SetAlias("Test.OneTooMany", "x"), nullptr);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Max number of aliases is exceeded"));
  // Replacing a value still works when the table is full.
  CmdAlias* replaced = CmdSystem::SetAlias(SV(made.back()), "Test.Record replaced");
  ASSERT_NE(replaced, nullptr);
  Run(made.back());
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"replaced"}));
  for (const std::string& name : made) EXPECT_TRUE(CmdSystem::RemoveAlias(SV(name)));
}

TEST_F(CmdSystemTest, SelfRunningAliasIsStoppedAndWaitingOneRunsEveryFrame) {
  LogCapture log;
  CmdSystem::SetAlias("Test.Loop", "Test.Record r; Test.Loop");
  Run("Test.Loop");
  // Each alias run records once, so 256 records mean 256 runs. The refused run queues nothing,
  // which ends the chain and leaves the buffer empty.
  EXPECT_EQ(RecordedRuns().size(), CmdSystem::kMaxAliasRunsPerPass);
  EXPECT_EQ(CmdStringList::Count(), 0u);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Alias 'Test.Loop' not run: more than 256 alias runs without a wait"));

  // With a wait in its value the alias runs once per frame, for ever.
  RecordedRuns().clear();
  CmdSystem::SetAlias("Test.Tick", "Test.Record t; wait; Test.Tick");
  Run("Test.Tick");
  // Run gives the first record and each of the 300 frames one more. The total of 301 is above 256,
  // so the alias limit has to count afresh in each pass.
  for (int frame = 0; frame < 300; ++frame) {
    ++g_FrameTimer.frameCounter;
    CmdSystem::ExecuteBuffer();
  }
  EXPECT_EQ(RecordedRuns().size(), 301u);
  CmdStringList::Clear();
  CmdSystem::RemoveAlias("Test.Loop");
  CmdSystem::RemoveAlias("Test.Tick");
}

TEST_F(CmdSystemTest, WaitDefersTheRestOfTheBuffer) {
  g_FrameTimer.frameCounter = 10;
  // The hold ends when the frame counter reaches 10 + 3 = 13, so frame 12 still runs nothing. It
  // covers the following line too, and d, inserted meanwhile, goes behind b and c.
  Run("Test.Record a; wait 3; Test.Record b\nTest.Record c");
  CmdStringList::Insert("Test.Record d");
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(CmdSystem::waitUntil, 13u);
  g_FrameTimer.frameCounter = 12;
  CmdSystem::ExecuteBuffer();
  EXPECT_EQ(RecordedRuns().size(), 1u);
  g_FrameTimer.frameCounter = 13;
  CmdSystem::ExecuteBuffer();
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"a", "b", "c", "d"}));

  RecordedRuns().clear();
  // A wait of 0 holds nothing, so the next command runs in the same pass. Hexadecimal counts work
  // too: 13 + 0x2 = 15.
  Run("wait 0; Test.Record now; wait 0x2; Test.Record later");
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"now"}));
  EXPECT_EQ(CmdSystem::waitUntil, 15u);
  // A shorter wait does not pull the held frame nearer.
  CmdStringList::Clear();
  Run("wait 1");
  EXPECT_EQ(CmdSystem::waitUntil, 15u);
  CmdStringList::Clear();
  // A wait without a number holds until the next frame.
  g_FrameTimer.frameCounter = 20;
  RecordedRuns().clear();
  Run("wait; Test.Record next");
  EXPECT_TRUE(RecordedRuns().empty());
  g_FrameTimer.frameCounter = 21;
  CmdSystem::ExecuteBuffer();
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"next"}));
}

// Mounts a temporary directory, so that the tests can name configuration files relative to it. The
// inherited TearDown unmounts it.
class ConfigFileTest : public CmdSystemTest {
 protected:
  void SetUp() override {
    CmdSystemTest::SetUp();
    ASSERT_TRUE(FileSystem::Mount(SV(dir.path())));
  }
  TempDir dir;
};

TEST_F(ConfigFileTest, ByteOrderMarkAndCrLfRunLikePlainText) {
  // To record 5, the reference must be expanded when its own line runs, after the set above it.
  dir.Put("plain.cfg", "Test.Record one\nset Test.FileSet 5\nTest.Record \"$(Test.FileSet)\"\n");
  // The first three bytes are the UTF-8 byte order mark. If it were kept, it would become part of
  // the first command name and "one" would not be recorded.
  dir.Put("marked.cfg", "\xEF\xBB\xBFTest.Record one\r\nset Test.FileSet 5\r\nTest.Record \"$(Test.FileSet)\"\r\n");
  LoadConfig("plain.cfg");
  const std::vector<std::string> plain = RecordedArgs();
  RecordedRuns().clear();
  LoadConfig("marked.cfg");
  EXPECT_EQ(RecordedArgs(), plain);
  EXPECT_EQ(plain, (std::vector<std::string>{"one", "5"}));
  EXPECT_TRUE(CmdSystem::ConfigLoaded());
}

TEST_F(ConfigFileTest, ErrorsAreReportedWithFileAndLineAndTheRunGoesOn) {
  dir.Put("broken.cfg",
          "Test.Record first\n"
          "set Test.FileSet 1 # a comment; set Test.FileSet 2\n"
          "bogusCommand with args\n"
          "\n"
          "set Test.NoSuchVariable 3; Test.Record second\n"
          "exec nested.cfg\n"
          "Test.Record after-nested\n"
          "wat\r\n"
          "Test.Record last");
  dir.Put("nested.cfg", "Test.Record nested\nnestedBogus\n");
  LogCapture log;
  LoadConfig("broken.cfg");
  // The lines of an executed file run ahead of the rest of the file that called it.
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"first", "second", "nested", "after-nested", "last"}));
  EXPECT_EQ(t_fileSet.Int(), 1);
  const std::vector<std::string> warnings = LinesAt(log, LOG_WARNING);
  EXPECT_EQ(warnings, (std::vector<std::string>{"broken.cfg:3: unknown command 'bogusCommand'",
                                                "nested.cfg:2: unknown command 'nestedBogus'",
                                                "broken.cfg:8: unknown command 'wat'"}));
  // This is logged as an error, so it is not among the warnings compared above.
  EXPECT_TRUE(log.Has(LOG_ERROR, "cvar 'Test.NoSuchVariable' not found"));
  EXPECT_TRUE(log.Has(LOG_INFO, "executing 'broken.cfg'"));
}

TEST_F(ConfigFileTest, WaitInAConfigFileHoldsItsRest) {
  dir.Put("waits.cfg", "Test.Record a\nwait 3\nTest.Record b\n");
  g_FrameTimer.frameCounter = 100;
  // Returns with the last line still queued, to be run by an ExecuteBuffer call at frame 100 + 3
  // or later.
  LoadConfig("waits.cfg");
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"a"}));
  g_FrameTimer.frameCounter = 103;
  CmdSystem::ExecuteBuffer();
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ConfigFileTest, ExecNestingIsBounded) {
  // With a limit of 32 this gives 33 runs, one record each. ping.cfg and pong.cfg alternate, so
  // run 33 is ping again and its exec of pong.cfg is the one refused.
  const u32 runs = CmdSystem::kMaxExecDepth + 1;  // the loaded file and kMaxExecDepth files below it
  dir.Put("self.cfg", "Test.Record self\nexec self.cfg\n");
  dir.Put("ping.cfg", "Test.Record ping\nexec pong.cfg\n");
  dir.Put("pong.cfg", "Test.Record pong\nexec ping.cfg\n");
  // Through an alias the file keeps its depth.
  dir.Put("again.cfg", "alias Test.Again \"exec again.cfg\"\nTest.Record again\nTest.Again\n");
  struct Case {
    const char* file;
    const char* refused;  // the file whose exec is refused
  } cases[] = {{"self.cfg", "self.cfg"}, {"ping.cfg", runs % 2 ? "pong.cfg" : "ping.cfg"}, {"again.cfg", "again.cfg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RecordedRuns().clear();
    LogCapture log;
    LoadConfig(c.file);
    EXPECT_EQ(RecordedRuns().size(), runs);
    EXPECT_EQ(CmdStringList::Count(), 0u);
    EXPECT_EQ(LinesAt(log, LOG_WARNING),
              (std::vector<std::string>{std::string("exec '") + c.refused +
                                        "' not run: configuration files nested more than 32 deep"}));
  }
  CmdSystem::RemoveAlias("Test.Again");

  // Depth, not count: one file may exec another many times over.
  dir.Put("leaf.cfg", "Test.Record leaf\n");
  std::string many;
  // Makes 64 calls, twice the limit, but each leaf.cfg is only one level below many.cfg.
  for (u32 i = 0; i < 2 * CmdSystem::kMaxExecDepth; ++i) many += "exec leaf.cfg\n";
  dir.Put("many.cfg", many);
  RecordedRuns().clear();
  LoadConfig("many.cfg");
  EXPECT_EQ(RecordedRuns().size(), 2 * CmdSystem::kMaxExecDepth);
}

TEST_F(ConfigFileTest, OnlyFilesOfTheDataSourcesAreRead) {
  TempDir outside;
  outside.Put("secret.cfg", "Test.Record leaked\n");
  dir.Put("sub/inner.cfg", "Test.Record inner\n");
  CmdContext ctx;
  EXPECT_FALSE(CmdSystem::ExecFile(SV(outside / "secret.cfg"), false, ctx));  // absolute
  // Paths that climb out of the mounted directory are refused, even when they first enter a folder
  // inside it.
  EXPECT_FALSE(CmdSystem::ExecFile("../secret.cfg", false, ctx));
  EXPECT_FALSE(CmdSystem::ExecFile("sub/../../secret.cfg", false, ctx));
  EXPECT_FALSE(CmdSystem::ExecFile("missing.cfg", false, ctx));
  EXPECT_FALSE(CmdSystem::ExecFile("", false, ctx));
  EXPECT_EQ(CmdStringList::Count(), 0u);
  // A backslash works as a separator, so this finds sub/inner.cfg.
  EXPECT_TRUE(CmdSystem::ExecFile("sub\\inner.cfg", false, ctx));
  CmdSystem::ExecuteBuffer();
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"inner"}));

  LogCapture log;
  // Failures show up in the log: an unreadable file gives a warning, an empty name an error.
  LoadConfig(SV(outside / "secret.cfg"));
  LoadConfig("");
  LoadConfig("missing.cfg");
  EXPECT_EQ(LinesAt(log, LOG_WARNING),
            (std::vector<std::string>{"Failed to read file '" + (outside / "secret.cfg") + "'",
                                      "Failed to read file 'missing.cfg'"}));
  EXPECT_EQ(LinesAt(log, LOG_ERROR), (std::vector<std::string>{"LoadConfig: empty config file name"}));
  EXPECT_EQ(RecordedArgs(), (std::vector<std::string>{"inner"}));
}

TEST(CmdSystemShutdown, EmptiesEverything) {
  UseFreshDeathTestChildren();
  // The child's exit code carries the result, 0 only if every check holds. Lookups after Shutdown
  // must still be callable and find nothing. std::_Exit ends the child without running static
  // destructors.
  EXPECT_EXIT(
      {
        EnsureConsole();
        CmdSystem::SetAlias("Test.Gone", "x");
        CmdStringList::Insert("Test.Record queued");
        CmdSystem::Shutdown();
        const bool empty = CmdStringList::Count() == 0 && CmdSystem::FindCommand("set") == nullptr &&
                           CmdSystem::CommandCount() == 0 && CmdSystem::FindAlias("Test.Gone") == -1 &&
                           CVar::Find("cl_maxFps") == nullptr && CVarRegistry::Count() == 0 &&
                           !CmdSystem::ExecuteLine("set cl_maxFps 5");
        std::_Exit(empty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Core_Console_CmdSystem_test
