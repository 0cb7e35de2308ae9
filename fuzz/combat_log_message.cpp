// A client's reading of the combat log message (the bytes after its id): every kind prints or is
// refused without harm; a damage or kill record read from any bytes keeps its slots in -1..31 and at
// most 16 assists and 32 witnesses.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Objectives/CombatLog.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
bool SlotOk(i32 slot) { return slot >= -1 && slot < 32; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CombatLog* log = [] {
    CombatLog& l = CombatLog::Create();
    l.SetClientSide(true);
    CombatLogVariables::combatLog.SetInt(1);  // the printing paths run too (no sink takes the lines)
    return &l;
  }();
  {
    BitStream in(data, static_cast<u32>(size));
    log->OnMessage(in);
  }
  if (size < 1) return 0;
  {
    BitStream in(data + 1, static_cast<u32>(size - 1));
    CombatKillRecord kill;
    CombatLog::ReadKill(in, kill);
    Require(SlotOk(kill.victimSlot) && SlotOk(kill.killerSlot));
    Require(kill.assists.Size() <= kCombatMaxAssists && kill.witnesses.Size() <= kCombatMaxWitnesses);
    for (const CombatAssist& a : kill.assists) Require(SlotOk(a.slot));
    for (i32 w : kill.witnesses) Require(w >= 0 && w < 32);
  }
  {
    BitStream in(data + 1, static_cast<u32>(size - 1));
    CombatDamageEntry damage;
    CombatLog::ReadDamage(in, damage);
    Require(SlotOk(damage.attackerSlot) && SlotOk(damage.victimSlot));
  }
  return 0;
}
