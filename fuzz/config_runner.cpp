// Configuration text of any bytes through the command system: the buffer runner, line expansion,
// argument splitting, aliases and the console's own commands.
//
// Every input runs as one configuration file. Afterwards the buffer must be empty unless a wait holds
// it, and the aliases are removed again so that each input starts from the same tables. The test
// crashes are replaced by a command that does nothing, and the heap limit is made read-only, since
// both end the process on purpose. A scratch folder is mounted with a few files for `exec`: one that
// runs itself, two that run each other, and one that sets a variable.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Time/FrameTimer.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

std::string g_scratch;  // the folder of the exec files, removed at exit

void Put(const std::string& path, const char* text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr);
  std::fputs(text, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CmdSystem::Init();
  CmdRecord harmless;
  harmless.name = "crash";
  harmless.handler = [](const CmdArgs&) {};
  CmdSystem::AddCommand(harmless);
  if (CVar* limit = CVar::Find("Memory.GlobalHeapLimitMB")) limit->AddFlags(CVAR_READONLY);
  char folder[] = "/tmp/durnvale-config-runner-XXXXXX";
  Require(mkdtemp(folder) != nullptr);
  const std::string root = folder;
  g_scratch = root;
  std::atexit([] { std::filesystem::remove_all(g_scratch); });
  Put(root + "/self.cfg", "echo self\nexec self.cfg\n");
  Put(root + "/ping.cfg", "exec pong.cfg\n");
  Put(root + "/pong.cfg", "exec ping.cfg; echo pong\n");
  Put(root + "/set.cfg", "set con_colorblind 1; alias again \"exec set.cfg\"\n");
  Require(FileSystem::Mount(StringView(root.c_str())));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 20)) return 0;
  CmdStringList::Clear();
  CmdSystem::waitUntil = 0;
  g_FrameTimer.frameCounter = 0;
  CmdStringList::Insert(StringView(reinterpret_cast<const char*>(input), static_cast<u32>(size)), CmdContext{}, true,
                        "fuzz.cfg");
  CmdSystem::ExecuteBuffer();
  Require(CmdStringList::Count() == 0 || g_FrameTimer.frameCounter < CmdSystem::waitUntil);
  // A held buffer resumes when the frame comes and then empties.
  g_FrameTimer.frameCounter = CmdSystem::waitUntil;
  CmdSystem::ExecuteBuffer();
  Require(CmdStringList::Count() == 0 || g_FrameTimer.frameCounter < CmdSystem::waitUntil);
  CmdStringList::Clear();
  while (CmdSystem::AliasCount() > 0) {
    const u32 before = CmdSystem::AliasCount();
    Require(CmdSystem::RemoveAlias(CmdSystem::AliasAt(0)->name.View()));
    Require(CmdSystem::AliasCount() == before - 1);
  }
  return 0;
}
