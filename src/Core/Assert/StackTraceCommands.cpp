// The console commands "Test.StackTrace" and "Core.StackTrace", registered before main.
#include "Core/Assert/StackTrace.h"
#include "Core/Console/CmdSystem.h"

namespace {

void Forward(void (*command)(u32, const char* const*), const CmdArgs& args) {
  const char* argv[16];
  const u32 argc = args.Count() < 16 ? args.Count() : 16;
  for (u32 i = 0; i < argc; ++i) argv[i] = args.ArgText(i);
  // More than 15 arguments are still "not one": keep the count as it was.
  command(args.Count() < 16 ? argc : args.Count(), argv);
}

ConsoleCommand g_testStackTrace("Test.StackTrace", [](const CmdArgs& args) { Forward(&StackTraceCommandTest, args); });
ConsoleCommand g_coreStackTrace("Core.StackTrace", [](const CmdArgs& args) { Forward(&StackTraceCommandCore, args); });

}  // namespace
