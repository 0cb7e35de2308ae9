#include "Core/Logging/LoggingConsole.h"

#include "Core/Console/CmdSystem.h"
#include "Core/Logging/LoggingConfig.h"

CVar Logging_SerializeTimestamps("Logging.SerializeTimestamps", CVAR_INT, "1");

namespace {

// No argument gives the empty path, which fails to open like any missing file.
void LoadCfg(const CmdArgs& args) { LoggingLoadCfgCommand(args.Arg(1)); }
ConsoleCommand s_loadCfg("Logging.LoadCfg", LoadCfg);

}  // namespace
