#include "Game/App/ProgramMain.h"

#include <cstdio>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Crash/CrashSignals.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Platform/Platform.h"
#include "Game/App/GameMain.h"

namespace {

// Warnings and errors also go to standard error, so a refused start is visible without the log files.
struct StderrListener : ILogListener {
  void Write(u32 level, const char*, int, const char* text) override {
    std::fprintf(stderr, "%s: %s\n", LogLevelName(level), text);
  }
};

}  // namespace

int ProgramMain(int argc, char** argv) {
  CoreStartup();
  StderrListener listener;
  LogDispatcher::AddListener(&listener, LOG_WARNING | LOG_ERROR | LOG_FATAL);

  CommandLine::Init(argc, argv);
  SetProcessArguments(argc, argv);
  CrashSignals::Install();
  CmdSystem::Init();
  Platform::InitUserPaths();
  Platform::Startup();
  AsyncLoader::Start();

  const int result = GameMain();

  StopAsyncLoader();
  CmdSystem::Shutdown();
  LogDispatcher::RemoveListener(&listener);
  CrashSignals::Uninstall();
  // The global heap stays alive: static destructors still return their blocks after main.
  CoreShutdown();
  return result;
}
