// The server's reading of a client's automation request (game message 198 after its id), with the
// server allowing requests: any bytes are read or dropped without harm and the reader never passes
// the end of the message.
#include <cstddef>
#include <cstdint>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Modes/AutomationCalls.h"
#include "Game/Entity/GameModuleConsole.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    CoreStartup();
    ScriptSystem::Create();
    sv_allowClientAutomatization.SetInt(1);
    return true;
  }();
  (void)ready;
  {
    BitStream in(data, static_cast<u32>(size));
    AutomationCalls::OnServerRequest(1, in);
    Require(in.readOffset <= in.bitsUsed);
  }
  BitStream in(data, static_cast<u32>(size));
  String name;
  ScriptTable parameters;
  bool has = false;
  AutomationCalls::ReadRequest(in, name, parameters, has);
  Require(in.readOffset <= in.bitsUsed);
  return 0;
}
