// The console command of the time texts; defined here because Core/Text sits below the console and
// may not include it.
#include "Core/Console/CmdSystem.h"
#include "Core/Text/TextTime.h"

namespace {
ConsoleCommand s_platformTime("Test.PlatformTime", [](const CmdArgs&) { PrintPlatformTime(); });
}  // namespace
