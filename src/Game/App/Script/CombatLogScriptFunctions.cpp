// The scripts' free-text lines of the combat log: printed here and sent to every client's log.
#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/App/Script/GameScriptCallbacks.h"
#include "Game/Durnvale/Gameplay/CombatLog.h"

namespace GameScript {
namespace {
i32 RecordScriptText(ScriptArgs& a, const char* function) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  if (ForbiddenOnClient(function)) return 0;
  if (CombatLog* log = CombatLog::Get()) log->RecordText(a.GetString(0));
  return 0;
}
}  // namespace

i32 SV_CombatLog(ScriptArgs& a) { return RecordScriptText(a, "SV_CombatLog"); }
i32 SV_LogMessage(ScriptArgs& a) { return RecordScriptText(a, "SV_LogMessage"); }
}  // namespace GameScript
