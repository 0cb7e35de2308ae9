// A client's reading of the script rules' replicated state (the camera focus, the stage timers, the
// mission's "net_sync" table and the value columns), against a baseline when the flags byte asks for
// it; bit 1 of the flags byte picks a spectator (all 32 timers) or the player of slot 4. Input: a flags
// byte, a 16-bit baseline length b, b baseline bytes, then the record.
//
// Whatever the bytes: the column count never exceeds the seven columns, a read that fails changes no
// column, and every timer holds a finite value.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "FuzzDeltaReader.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameplayRules_KepScript* rules = [] {
    CoreStartup();
    ScriptSystem::Create();
    auto* r = new GameplayRules_KepScript();
    r->MarkClientSide();
    r->SetMissionTable(ScriptTable::CreateTable(ScriptSystem::GetState()));
    return r;
  }();
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  const i32 local = (data[0] & 2) ? -1 : 4;
  const i32 countBefore = rules->GetPlayerValuesNum();
  const i32 valueBefore = rules->GetPlayerValue(4, 0);
  DeltaReader reader(input);
  rules->ReadScriptState(local, reader.delta, 100.0, 7.0);
  Require(rules->GetPlayerValuesNum() >= 0 && rules->GetPlayerValuesNum() <= 7);
  if (reader.delta.failed) {
    Require(rules->GetPlayerValuesNum() == countBefore);
    Require(rules->GetPlayerValue(4, 0) == valueBefore);
  }
  for (u32 p = 0; p < 32; ++p) {
    Require(std::isfinite(rules->Timers().At(p).value));
    Require(rules->Timers().At(p).mode >= 0 && rules->Timers().At(p).mode <= 3);
  }
  return 0;
}
