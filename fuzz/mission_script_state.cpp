// A client's reading of the mission-script rules' replicated state (the rules state, then the
// mission's "net_sync" value), against a baseline when the flags byte asks for it. Input: a flags byte,
// a 16-bit baseline length b, b baseline bytes, then the record.
//
// Whatever the bytes: no crash or hang, the mission table stays a table, and the rules never take a
// state past the battle's last (8).
#include <cstddef>
#include <cstdint>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "FuzzDeltaReader.h"
#include "Game/Gameplay/Modes/GameplayRules_MissionScript.h"

using fuzz::DeltaReader;
using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameplayRules_MissionScript* rules = [] {
    CoreStartup();
    ScriptSystem::Create();
    auto* r = new GameplayRules_MissionScript();
    r->MarkClientSide();
    r->SetMissionTable(ScriptTable::CreateTable(ScriptSystem::GetState()));
    return r;
  }();
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  DeltaReader reader(input);
  rules->ReadNetState(reader.delta, 100.0, 7.0);
  Require(rules->GetMissionTable().IsTable());
  Require(rules->ReplicatedState() <= 8u);
  return 0;
}
