// The scripts' free-text lines of the combat log: printed here and sent to every client's log. Both do
// nothing on a network client (after their argument checks).
#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Gameplay/Objectives/CombatLog.h"

namespace GameScript {

// No argument checks: every string argument is a line, in order; numbers and the rest are skipped.
i32 SV_CombatLog(ScriptArgs& a) {
  if (GameLogic::IsClient()) return 0;
  CombatLog* log = CombatLog::Get();
  if (!log) return 0;
  for (i32 i = 0; i < a.Count(); ++i)
    if (a.GetType(i) == ScriptValueType::String) log->RecordText(a.GetString(i));
  return 0;
}

i32 SV_LogMessage(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::String, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  if (CombatLog* log = CombatLog::Get()) log->RecordText(a.GetString(0));
  return 0;
}

}  // namespace GameScript
