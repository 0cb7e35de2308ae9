/*
 * Checks how a configuration in plain text or XML becomes sinks and rules, which errors parsing
 * and validation report, and how a running system takes up a changed file. The first tests parse
 * into a local LoggingConfig and touch no shared state. The RuntimeLoad tests write files to a
 * temporary folder and load them into the global system, then log a record to see which sink
 * receives it. A file with an error must leave the rules in force untouched.
 */
#include "Core/Logging/LoggingConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Logging/LogTestUtil.h"
#include "Core/Logging/LoggingSystem.h"

namespace Core_Logging_LoggingConfig_test {
namespace {

std::string S(StringView v) { return std::string(v.sv()); }

// Returns the error of the first stage that fails, or an empty string when both accept the text.
// Validation runs only after a successful parse, so a parse error hides whatever validation would
// have found.
std::string ParseAndValidate(const std::string& text) {
  LoggingConfig config;
  LogConfigError error = ParseLoggingConfig(SV(text), config);
  if (error.Empty()) error = ValidateLoggingConfig(config);
  return std::string(error.View().sv());
}

TEST(LoggingConfigText, ReadsSinksAndRules) {
  // The text starts with a byte-order mark, mixes two kinds of line ends and uses the comment
  // marks #, // and --. The apostrophe in the first comment must not open a quoted token that
  // would swallow the lines after it.
  const std::string text =
      "\xEF\xBB\xBF# the game's logging\r\n"
      "  // comment\n"
      "\t-- another\r"
      "\n"
      "sink  game   File \"{Platform_GetGameLogDir}/my game.log\"  Logfmt daily extra\n"
      "sink k 'KernelLog'\n"
      "loggers * info game ignored tokens\n"
      "   loggers gfx* Warning k   \n";
  LoggingConfig config;
  ASSERT_TRUE(ParseLoggingConfigText(SV(text), config).Empty());
  ASSERT_EQ(config.sinks.Size(), 2u);
  EXPECT_EQ(S(config.sinks[0].name), "game");
  EXPECT_EQ(S(config.sinks[0].type), "File");
  // Parameters are the tokens after the type, so name and type are not counted: the path, Logfmt,
  // daily and extra make 4. The quotes are gone, but the placeholder in braces is kept as written.
  ASSERT_EQ(config.sinks[0].params.Size(), 4u);
  EXPECT_EQ(S(config.sinks[0].params[0]), "{Platform_GetGameLogDir}/my game.log");
  EXPECT_EQ(S(config.sinks[0].params[1]), "Logfmt");
  EXPECT_EQ(S(config.sinks[0].params[3]), "extra");
  EXPECT_EQ(S(config.sinks[1].type), "KernelLog");
  EXPECT_EQ(config.sinks[1].params.Size(), 0u);
  // Words after the sink of a rule are skipped, so "ignored tokens" causes no error.
  ASSERT_EQ(config.rules.Size(), 2u);
  EXPECT_EQ(S(config.rules[0].pattern), "*");
  EXPECT_EQ(config.rules[0].severity, LogSeverity::Info);
  EXPECT_EQ(S(config.rules[0].sink), "game");
  EXPECT_EQ(S(config.rules[1].pattern), "gfx*");
  // An unknown severity is no parse error. The rule is stored with None, and validation rejects it
  // later.
  EXPECT_EQ(config.rules[1].severity, LogSeverity::None);  // severity words are case-sensitive
}

TEST(LoggingConfigText, ParseErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"sink a Null\n\nsink b\nloggers * info a",
       "parsing error on line 3: sink definition contains less than 3 required tokens"},
      {"sink a Null\r\n\r\nloggers * info",
       "parsing error on line 3: loggers rule contains less than 4 required tokens"},
      {"sink a Null\rsinks b Null", "parsing error on line 2: unknown line heading, should be 'sink' or 'loggers'"},
      {"Sink a Null", "parsing error on line 1: unknown line heading, should be 'sink' or 'loggers'"},
      {"", "empty configuration"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAndValidate(c.text), c.error) << c.text;
}

TEST(LoggingConfigText, TokensStopAt512CharactersAnd32Tokens) {
  LogArray<StringView> tokens;
  std::string many;
  // Of the 40 tokens the first 32 are kept, t0 to t31, and the others are dropped without an
  // error.
  for (int i = 0; i < 40; ++i) many += "t" + std::to_string(i) + " ";
  SplitConfigTokens(SV(many), tokens);
  ASSERT_EQ(tokens.Size(), 32u);
  EXPECT_EQ(S(tokens[31]), "t31");

  // The limit of 512 characters counts from the start of the text and not from the start of a
  // token. "a " uses 2 of them, so the second token ends after 510 of its 520 characters. The
  // array still holds 32 tokens from the call before, and the new size of 2 shows that they are
  // replaced.
  std::string wide = "a " + std::string(520, 'b');
  SplitConfigTokens(SV(wide), tokens);
  ASSERT_EQ(tokens.Size(), 2u);
  EXPECT_EQ(tokens[1].len, 510u);

  // A quote ends the token before it even without a blank between them, and a quote that is never
  // closed runs to the end of the text.
  SplitConfigTokens("x\"quoted part\"y 'open", tokens);
  ASSERT_EQ(tokens.Size(), 4u);
  EXPECT_EQ(S(tokens[0]), "x");
  EXPECT_EQ(S(tokens[1]), "quoted part");
  EXPECT_EQ(S(tokens[2]), "y");
  EXPECT_EQ(S(tokens[3]), "open");
}

TEST(LoggingConfigXml, ReadsSinksAndRules) {
  // The sections are found by name, but the elements inside them may have any name, as "anything"
  // shows. The unknown element in front is skipped, and a second sinks section is not read.
  const std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<other/>\n"
      "<sinks>\n"
      "  <sink name=\"game\" type=\"file\" params=\"'logs/a b.log' Humane truncate\"/>\n"
      "  <anything name=\"k\" type=\"KernelLog\"/>\n"
      "</sinks>\n"
      "<loggers>\n"
      "  <rule wildcard=\"*\" severity=\"debug\" sink=\"game\"/>\n"
      "  <rule wildcard=\"net*\" sink=\"k\"/>\n"
      "</loggers>\n"
      "<sinks><sink name=\"ignored\" type=\"Null\"/></sinks>";
  LoggingConfig config;
  ASSERT_TRUE(ParseLoggingConfig(SV(xml), config).Empty());
  ASSERT_EQ(config.sinks.Size(), 2u);
  EXPECT_EQ(S(config.sinks[0].name), "game");
  // The params attribute is split by the same quoting rules as a text line: the quoted path,
  // Humane and truncate make 3.
  ASSERT_EQ(config.sinks[0].params.Size(), 3u);
  EXPECT_EQ(S(config.sinks[0].params[0]), "logs/a b.log");
  EXPECT_EQ(S(config.sinks[1].name), "k");
  ASSERT_EQ(config.rules.Size(), 2u);
  EXPECT_EQ(config.rules[0].severity, LogSeverity::Debug);
  EXPECT_EQ(config.rules[1].severity, LogSeverity::None);  // missing severity
  // The document parses without an error, yet its second rule has no severity, so the full check
  // has to refuse it.
  EXPECT_EQ(ParseAndValidate(xml), "invalid minimal severity for logging rule 'net*'");
}

// An empty name is treated like a missing one, hence the same message in the second and third
// case. The case with "Sinks" has no loggers section and gets through parsing, so its error comes
// from validation. The last case is a complete document and expects no error.
TEST(LoggingConfigXml, Errors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"<sinks><sink name=\"a\" type=\"Null\"></sinks>", "xml parsing error: Start-end tags mismatch"},
      {"<sinks><sink name=\"a\"/></sinks>",
       "parsing error: sink should have a 'name' and 'type' attributes (and 'params', optionally)"},
      {"<sinks><sink name=\"\" type=\"Null\"/></sinks>",
       "parsing error: sink should have a 'name' and 'type' attributes (and 'params', optionally)"},
      {"<sinks><sink name=\"a\" type=\"Null\"/></sinks><loggers><l wildcard=\"*\" severity=\"info\"/></loggers>",
       "parsing error: logger rule should have a 'wildcard' and 'sink' attributes"},
      {"<Sinks><sink name=\"a\" type=\"Null\"/></Sinks>", "no logging rules defined, consider having a '*' rule"},
      {"<sinks><sink name=\"a\" type=\"Null\"/></sinks><loggers><l wildcard=\"*\" severity=\"info\" "
       "sink=\"a\"/></loggers>",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAndValidate(c.text), c.error) << c.text;
}

// An empty expected text means that the configuration is valid. Type names ignore case, but
// severities, sink names and the word "daily" do not, so "sink a" is not found as A. FilterMux
// takes its parameters in pairs of severity and sink: "info" alone is an odd count, while "info a
// error z" is well formed and fails on the unknown z.
TEST(LoggingConfigValidation, Messages) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"sink a NULL\nloggers * info a", ""},  // type names ignore case
      {"sink a Null\nloggers * INFO a", "invalid minimal severity for logging rule '*'"},
      {"# only\n\n// comments\n", "no logging rules defined, consider having a '*' rule"},
      {"sink a Nothing\nloggers * info a", "validation error for sink 'a': unknown sink type 'Nothing'"},
      {"sink a Null\nloggers * info b", "sink not found for logging rule '*'"},
      {"sink a Null\nloggers * info A", "sink not found for logging rule '*'"},
      {"sink a Null\nloggers \"\" info a", "invalid minimal severity for logging rule ''"},
      {"sink o Stdout\nloggers * info o", "validation error for sink 'o': params.size() < 1"},
      {"sink m Mux\nloggers * info m", "validation error for sink 'm': no multiplexing targets specified"},
      {"sink a Null\nsink m Mux a b\nloggers * info m", "validation error for sink 'm': sink 'b' doesn't exist"},
      {"sink f FilterMux\nloggers * info f", "validation error for sink 'f': no multiplexing targets specified"},
      {"sink a Null\nsink f FilterMux info\nloggers * info f",
       "validation error for sink 'f': odd params number, should be '<severity> <sink> <severity> <sink> ...'"},
      {"sink a Null\nsink f FilterMux Info a\nloggers * info f",
       "validation error for sink 'f': invalid logging level"},
      {"sink a Null\nsink f FilterMux info a error z\nloggers * info f",
       "validation error for sink 'f': sink 'z' doesn't exist"},
      {"sink f File game.log\nloggers * info f", "validation error for sink 'f': params.size() < 2"},
      {"sink f File game.log Logfmt Daily\nloggers * info f",
       "validation error for sink 'f': params[2] can only be 'daily' or 'truncate'"},
      // A target defined after the Mux passes validation.
      {"sink m Mux a\nsink a Null\nloggers * info m", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAndValidate(c.text), c.error) << c.text;
}

TEST(LoggingConfigValidation, LongMessagesAreCut) {
  std::string name(600, 'n');
  // The name alone is longer than the limit, so the message is cut within it, and the text behind
  // the name is lost. Searching backwards from position 0 tests only the start of the message.
  std::string error = ParseAndValidate("<sinks><s name=\"" + name + "\" type=\"Nope\"/></sinks>");
  EXPECT_EQ(error.size(), 512u);
  EXPECT_EQ(error.rfind("validation error for sink 'nnn", 0), 0u);
}

// Run-time loading against the global system: a capture sink sees the root logger's reports.
class RuntimeLoad : public ::testing::Test {
 protected:
  // The global system is shared by the tests, so each one starts from a shutdown and the same
  // configuration with one sink. Clearing the list last keeps lines from the start out of the
  // counts.
  void SetUp() override {
    LoggingSystem::Global().Shutdown();
    ASSERT_TRUE(LoggingSystem::Global().TryInit(kInitial).Empty());
    ClearCaptured();
  }
  void TearDown() override { LoggingSystem::Global().Shutdown(); }
  static constexpr const char* kInitial = "sink cap Capture\nloggers * info cap";
  TempFolder tmp;
};

TEST_F(RuntimeLoad, MissingFileChangesNothing) {
  const std::string path = tmp.File("missing.logcfg");
  // Applying a configuration builds new sink objects, even from equal text, so an unchanged
  // pointer shows that nothing was applied.
  LogSinkBase* before = RootLogger.Sink();
  EXPECT_FALSE(LoadLoggingConfigFile(LoggingSystem::Global(), SV(path)));
  EXPECT_EQ(RootLogger.Sink(), before);
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0].logfmt;
  // The comparison starts at the severity because the text before it holds the timestamp, which
  // differs from run to run.
  EXPECT_EQ(line.substr(line.find(" severity")),
            " severity=error msg=\"Logging.LoadCfg: failed to open file\" filename=" + path + " location=Logger:595");
}

TEST_F(RuntimeLoad, BadRuleIsReportedAndTheRulesInForceStay) {
  const std::string path = tmp.File("bad.logcfg");
  // The first rule is valid and the second is not. The file is taken as a whole or not at all, so
  // cap2 must not appear and the report itself goes to the old sink.
  WriteFile(path, "sink cap2 Capture\nloggers * info cap2\nloggers net* loud cap2\n");
  EXPECT_FALSE(LoadLoggingConfigFile(LoggingSystem::Global(), SV(path)));
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "cap");
  EXPECT_NE(lines[0].logfmt.find("msg=\"Logging.LoadCfg: failed validation\" filename=" + path +
                                 " validationError=\"invalid minimal severity for logging rule 'net*'\" "
                                 "location=Logger:610"),
            std::string::npos)
      << lines[0].logfmt;
  // The old configuration still routes.
  LogTo(GfxLogger, LogSeverity::Info, "still here", {});
  lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "cap");

  WriteFile(path, "sink cap2 Capture\nloggers * warning cap2\n");
  // A successful load adds no line to the list. The Info record falls below the new minimum, which
  // leaves the Warning as the one line.
  LoggingLoadCfgCommand(StringView(path.c_str()));
  LogTo(GfxLogger, LogSeverity::Info, "filtered", {});
  LogTo(GfxLogger, LogSeverity::Warning, "new sink", {});
  lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "cap2");
  EXPECT_EQ(lines[0].message, "new sink");
}

TEST_F(RuntimeLoad, XmlFileThroughTheCommand) {
  const std::string path = tmp.File("cfg.xml");
  WriteFile(path,
            "<sinks><s name=\"x\" type=\"Capture\"/></sinks><loggers><r wildcard=\"gfx\" severity=\"debug\" "
            "sink=\"x\"/></loggers>");
  const std::string native = "/" + path;  // two leading separators: opened natively
  LoggingLoadCfgCommand(SV(native));
  LogTo(GfxLogger, LogSeverity::Debug, "dbg", {});
  // No rule matches the root logger, so it gets the minimum Error and no sink. This record passes
  // the minimum and still reaches nobody.
  LogTo(RootLogger, LogSeverity::Error, "root has no rule", {});
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "x");
  EXPECT_EQ(RootLogger.MinSeverity(), LogSeverity::Error);
}

TEST_F(RuntimeLoad, WatchedFileReportsAFaultOnce) {
  const std::string path = tmp.File("watch.logcfg");
  LoggingConfigWatch watch;
  watch.path = path.c_str();
  watch.system = &LoggingSystem::Global();
  watch.periodicRecheck = true;

  WriteFile(path, "sink cap Capture\nloggers * nonsense cap\n");
  // Poll keeps to the waiting time, while Check looks at the file at once and notes the time it
  // was given. The fault is tied to the text, so a second look at the same content adds no line.
  watch.Poll(100000);
  watch.Poll(100001);   // within 30 s: not checked
  watch.Check(200000);  // same faulty text: not reported again
  auto lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "Logging: .logcfg changed, but contains errors");
  EXPECT_NE(lines[0].logfmt.find("error=\"invalid minimal severity for logging rule '*'\" location=LoggingConfig:198"),
            std::string::npos)
      << lines[0].logfmt;
  EXPECT_EQ(watch.lastCheckMs, 200000);

  WriteFile(path, "sink w Capture\nloggers * info w\n");
  // The last check was at 200000, so 30001 ms have passed and the file is read again.
  watch.Poll(230001);
  lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "cap");  // reported through the old configuration, then applied
  EXPECT_EQ(lines[0].message, "Logging: .logcfg changed, reapplying");
  LogTo(RootLogger, LogSeverity::Info, "after", {});
  lines = TakeCaptured();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].sink, "w");
}

}  // namespace
}  // namespace Core_Logging_LoggingConfig_test
