// Program entry point: starts the core in the order the rest of the program relies on (thread list,
// command line, crash handler, command system, user folders, platform layer, asynchronous loader, network),
// reports what it found and shuts the core down again. The game application is started here once it exists.
#include <cstdio>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Crash/CrashSignals.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Platform/Platform.h"
#include "Net/NetStartup.h"

namespace {

// Until the game's log files exist, the program's lines go to standard error.
struct StderrListener : ILogListener {
  void Write(u32 level, const char*, int, const char* text) override {
    std::fprintf(stderr, "%s: %s\n", LogLevelName(level), text);
  }
};

}  // namespace

int main(int argc, char** argv) {
  CoreStartup();
  StderrListener listener;
  LogDispatcher::AddListener(&listener, LOG_ALL & ~LOG_DEBUG);

  CommandLine::Init(argc, argv);
  CrashSignals::Install();
  CmdSystem::Init();
  Platform::InitUserPaths();
  Platform::Startup();
  AsyncLoader::Start();
  Net::Init();

  const CommandLineTokens& cmd = CommandLine::Get();
  CORE_LOG(LOG_INFO, "Durnvale: core started, %u command-line tokens, user folder '%s'", cmd.TokenCount(),
           Platform_GetGameUserDir().c_str());

  Net::Shutdown();
  StopAsyncLoader();
  CmdSystem::Shutdown();
  LogDispatcher::RemoveListener(&listener);
  CrashSignals::Uninstall();
  // The global heap stays alive: static destructors still return their blocks after main.
  CoreShutdown();
  return 0;
}
