/*
 * Runs a boolean expression from the console and reports its parsed form, its cost and its result.
 * The command handler gathers views of the arguments in a stack array and hands them to
 * RunTestCommand, which parses once to catch errors and only then times repeated parses. It next
 * fills a Dict from a JSON object or from pairs and evaluates the expression against it through a
 * DictTerminalEvaluator. A failed parse, unreadable JSON or an empty Dict ends the run early.
 */
#include "Core/Utils/BoolExpr/BooleanExpressionTest.h"

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Text/Format.h"
#include "Core/Text/String.h"
#include "Core/Time/Timer.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/Utils/BoolExpr/BooleanExpression.h"
#include "Core/Utils/BoolExpr/DictTerminalEvaluator.h"

namespace {

// The result points into the caller's text; " a b " gives "a b", and text made of blanks alone
// gives an empty view.
StringView Trim(StringView s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  u32 b = 0, e = s.len;
  while (b < e && space(s.ptr[b])) ++b;
  while (e > b && space(s.ptr[e - 1])) --e;
  return StringView(s.ptr + b, e - b);
}

// Nesting shown by the value dump; deeper objects and arrays print as "{...}" / "[...]".
constexpr u32 kDumpDepth = 16;

// Average per run: 5 ms of ticks over 1000 runs gives 0.000005. runs must not be zero.
f64 SecondsSince(u64 start, u32 runs) {
  return static_cast<f64>(Timer::ReadCounter() - start) * TimerMsPerTick / 1000.0 / runs;
}

}  // namespace

void BooleanExpressionParser::RunTestCommand(const StringView* args, u32 count) {
  if (count < 2) {
    StaticString64_t name(count ? args[0] : StringView(kTestCommandName));
    ConsolePrint("%s 'expression' [identifier1=value1 identifier2=value2 ...]", name.c_str());
    ConsolePrint("e.g. '(map == \"factory\" || map == \"hangar\") && score > 50' map=factory score=55");
    return;
  }
  BooleanExpression expression;
  if (!expression.Parse(args[1])) {
    for (const StaticString512_t& error : expression.errors) CORE_LOG(LOG_ERROR, "%s", error.c_str());
    return;
  }
  constexpr u32 kRuns = 1000;
  u64 start = Timer::ReadCounter();
  for (u32 i = 0; i < kRuns; ++i) {
    BooleanExpression again;
    again.Parse(args[1]);
  }
  StaticString32_t scratch;
  String canonical;
  expression.ToText(canonical);
  CORE_LOG(LOG_INFO, "Expression (parsed in ~%ss): %s", FormatSiNumber(scratch, SecondsSince(start, kRuns)),
           canonical.c_str());

  Dict values;
  // Only a lone argument after the expression, with '{' as its very first character, is read as
  // JSON.
  if (count == 3 && args[2].len && args[2].ptr[0] == '{') {
    JsonParseError error;
    if (!ParseJSONToDict(args[2], values, &error)) {
      // Half-read values would evaluate to a misleading answer.
      CORE_LOG(LOG_ERROR, "values are not a JSON object (at %u: %s)", error.offset, error.reason ? error.reason : "");
      return;
    }
  } else {
    for (u32 i = 2; i < count; ++i) {
      const StringView arg = args[i];
      // Splits at the first '=', so "a=b=c" sets a to "b=c"; an argument without '=' is skipped
      // silently. Values are stored as strings, even "55".
      u32 eq = 0;
      while (eq < arg.len && arg.ptr[eq] != '=') ++eq;
      if (eq == arg.len) continue;
      values.SetString(SharedStringKey(Trim(arg.Sub(0, eq))), Trim(arg.Sub(eq + 1)));
    }
  }
  if (values.Empty()) return;
  CORE_LOG(LOG_INFO, "using values: ");
  values.LogDump(kDumpDepth);
  const DictTerminalEvaluator evaluator(values);
  start = Timer::ReadCounter();
  for (u32 i = 0; i < kRuns; ++i) expression.Evaluate(evaluator);
  const f64 perEvaluation = SecondsSince(start, kRuns);
  const bool result = expression.Evaluate(evaluator);
  CORE_LOG(LOG_INFO, "expression evaluates to '%s' (in ~%ss)", result ? "true" : "false",
           FormatSiNumber(scratch, perEvaluation));
}

namespace {
void TestCommandHandler(const CmdArgs& args) {
  StringView views[64];
  // Arguments past the 64th are dropped, which leaves room for 62 pairs after the name and the
  // expression.
  const u32 n = args.Count() < 64 ? args.Count() : 64;
  for (u32 i = 0; i < n; ++i) views[i] = args.Arg(i);
  BooleanExpressionParser::RunTestCommand(views, n);
}
ConsoleCommand s_testCommand(BooleanExpressionParser::kTestCommandName, &TestCommandHandler);
}  // namespace
