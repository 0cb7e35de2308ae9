#include "Core/Console/CmdSystem.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdStringList.h"
#include "Core/Crash/CrashHandler.h"

TypeDeclNode* TypeDeclListHead = nullptr;
void (*TypeDeclListWalk)() = nullptr;

namespace CmdSystem {

u32 waitUntil = 0;

namespace {
bool s_initialized = false;
}

void Init() {
  // The walk consumes the list, so a second call walks nothing: types declared once stay declared once.
  if (TypeDeclListWalk) TypeDeclListWalk();
  if (s_initialized) {
    LogPrint("", 0, LOG_WARNING, "Don't call CmdSystem::Init() more than once");
    return;
  }
  s_initialized = true;
  waitUntil = 0;
  CORE_CHECK(CmdStringList::Count() == 0);
  BuildCommandTable();
  CVarRegistry::Init();

  // Build information for the crash report.
  CrashHandler& crash = CrashHandler::Get();
#if defined(NDEBUG)
  crash.SetField("build.config", "release");
#else
  crash.SetField("build.config", "debug");
#endif
  crash.SetField("build.compiler", __VERSION__);
}

bool IsInitialized() { return s_initialized; }

}  // namespace CmdSystem
