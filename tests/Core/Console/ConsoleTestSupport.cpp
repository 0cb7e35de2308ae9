/*
 * Registers a command that logs its own runs to one process-wide list for the tests.
 */
#include "Core/Console/ConsoleTestSupport.h"

#include "Core/Console/CmdArgs.h"

std::vector<RecordedRun>& RecordedRuns() {
  static std::vector<RecordedRun> runs;
  return runs;
}

namespace {
void Record(const CmdArgs& args) {
  std::string joined;
  // Argument 0 is the command name, so a bare Test.Record records an empty string.
  for (u32 i = 1; i < args.Count(); ++i) {
    if (i > 1) joined += "|";
    joined += std::string(args.Arg(i).sv());
  }
  RecordedRuns().push_back({joined, args.Context().bytes[0]});
}
ConsoleCommand s_record("Test.Record", Record);
}  // namespace
