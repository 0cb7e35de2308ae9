// Requests a script makes of the far side: a client's automation request to its server. Without the
// client setting `sv_allowClientAutomatization` the call returns before reading its arguments; the
// server checks its own setting again (AutomationCalls.h).
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Modes/AutomationCalls.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Network/NetworkSystem.h"

namespace GameScript {

i32 CL_WantAutomatization(ScriptArgs& a) {
  if (sv_allowClientAutomatization.Int() == 0) return 0;
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckOptionalArg(1, ScriptValueType::Table, &status))
    return status;
  NetworkSystem* net = GNetworkSystem;
  if (!net || !net->IsActive() || !net->IsConnected() || net->IsServer()) return 0;
  const ScriptTable parameters = a.Has(1) ? a.GetTable(1) : ScriptTable();
  BitStream message;
  if (!AutomationCalls::WriteRequest(message, a.GetString(0), a.Has(1) ? &parameters : nullptr))
    return a.Fail("CL_WantAutomatization: the parameters cannot be sent");
  net->SendToServer(message, 0, kNetReliableOrdered);
  return 0;
}

}  // namespace GameScript
