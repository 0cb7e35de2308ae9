// A client's reading of the replicated rules record (against a baseline when the flags byte asks for
// it), in the mode the flags byte's bits 1-3 pick. Input: a flags byte, a 16-bit baseline length b, b
// baseline bytes, then the record.
//
// Whatever the bytes: a read that fails changes nothing the rules held; one that succeeds leaves every
// spectate target a slot or none, the winner a team, the offer list within a byte's count and every
// objective fraction within [0, 1].
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzDeltaReader.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesNetState.h"

using fuzz::DeltaReader;
using fuzz::Require;

namespace {
// Records compare by their encoding: a NaN an earlier accepted record left in the rules is still the
// same NaN after a refused read, which a field-by-field == would call a change.
bool SameEncoding(const GameplayRules_Kep& rules, Rules::RulesNetRecord a, Rules::RulesNetRecord b) {
  BitStream outA, outB;
  BitStreamDelta writeA(nullptr, nullptr, &outA, nullptr), writeB(nullptr, nullptr, &outB, nullptr);
  rules.WriteNetRecord(4, a, writeA);
  rules.WriteNetRecord(4, b, writeB);
  return outA.bitsUsed == outB.bitsUsed && std::memcmp(outA.data, outB.data, outA.BytesUsed()) == 0;
}
}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static GameplayRules_Kep* rules = [] {
    auto* r = new GameplayRules_Kep();
    r->MarkClientSide();
    return r;
  }();
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data, size, &input)) return 0;
  // Modes whose records carry the conditional parts: FreeForAll (spectate targets), BombPlanting,
  // FieldBattle (team scores), Dronepocalypse (offers, objectives), Race with places, Assault.
  constexpr i32 kModes[8] = {Rules::MODE_ASSAULT,       Rules::MODE_FREE_FOR_ALL,  Rules::MODE_BOMB_PLANTING,
                             Rules::MODE_FIELD_BATTLE,  Rules::MODE_DRONEPOCALYPSE, Rules::MODE_RACE,
                             Rules::MODE_TEAM_DEATHMATCH, Rules::MODE_DEATHMATCH_RANDOM_DESIGN};
  rules->gameplayType = kModes[(data[0] >> 1) & 7];
  rules->distributionByPlace = rules->gameplayType == Rules::MODE_RACE;
  rules->blueprintPool = (data[0] & 0x10) ? 3 : 9;
  const i32 local = (data[0] & 0x20) ? 4 : -1;
  Rules::RulesNetRecord before;
  rules->CaptureNetState(4, before);
  DeltaReader reader(input);
  const bool ok = rules->ReadNetStateFor(local, reader.delta, 100.0, 7.0);
  Rules::RulesNetRecord after;
  rules->CaptureNetState(4, after);
  if (!ok) {
    Require(reader.delta.failed);
    Require(SameEncoding(*rules, after, before));
    return 0;
  }
  Require(rules->winnerTeam >= 0 && rules->winnerTeam <= Rules::kMaxTeam);
  Require(rules->offeredDesigns[4].size() <= Rules::RulesNetRecord::kMaxOffers);
  for (u32 s = 0; s < 32; ++s) Require(rules->allowedSpectateTarget[s] >= -1 && rules->allowedSpectateTarget[s] < 32);
  for (const auto& objective : rules->teamObjectives) {
    Require(objective.fractionA >= 0.0f && objective.fractionA <= 1.0f);
    Require(objective.fractionB >= 0.0f && objective.fractionB <= 1.0f);
  }
  return 0;
}
