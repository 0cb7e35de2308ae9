// The console command BooleanExpressionParser.Test: parses an expression given on the console, times
// 1000 parses and, with values (name=value arguments or one JSON object), 1000 evaluations against
// them, and reports through the central print.
// Main thread (console commands).
#pragma once
#include "Core/Base/StringView.h"

namespace BooleanExpressionParser {
constexpr const char* kTestCommandName = "BooleanExpressionParser.Test";
// args[0] is the command name, args[1] the expression, the rest name=value pairs or one JSON object.
void RunTestCommand(const StringView* args, u32 count);
}  // namespace BooleanExpressionParser
