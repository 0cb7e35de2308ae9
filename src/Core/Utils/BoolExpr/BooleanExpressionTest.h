// The console command BooleanExpressionParser.Test: parses an expression given on the console, times
// 1000 parses and, with name=value arguments, 1000 evaluations, and reports through the central print.
// Main thread (console commands).
#pragma once
#include "Core/Base/StringView.h"

namespace BooleanExpressionParser {
constexpr const char* kTestCommandName = "BooleanExpressionParser.Test";
// args[0] is the command name, args[1] the expression, the rest name=value pairs.
void RunTestCommand(const StringView* args, u32 count);
}  // namespace BooleanExpressionParser
