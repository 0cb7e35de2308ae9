// Sound banks load in two passes so that the first level can start early: the banks needed at once
// (the sound service's main-menu group, asked for at its start-up), then every other bank as one job
// ("Load bank: the rest of them", the rest group). The level loader keeps a three-byte state over
// both passes, waits on the readiness checks below and the frame advances the state, so the second
// pass starts as soon as the first is done and the effects (or game materials) are ready.
// Main thread.
#pragma once
#include "Core/Base/Types.h"

struct BankLoadingState {
  enum : u8 { kStarted = 1, kFinished = 2 };
  u8 inUse = 0;       // set once the state is in use (zero is a broken invariant)
  u8 firstPass = 0;   // kStarted / kFinished
  u8 secondPass = 0;  // kStarted / kFinished
};

// A readiness check's answer: bit 0 done; bits 8 and up the loading job's progress.
inline constexpr u64 kBankReadyDone = 1;
inline constexpr bool BankReadyIsDone(u64 result) { return (result & kBankReadyDone) != 0; }
inline constexpr u64 BankReadyProgress(u64 result) { return result >> 8; }

// Starts the second pass once (nothing when it has started).
void LoadRemainingBanks(BankLoadingState& state);
// The frame's step over the two passes.
void UpdateBankLoading(BankLoadingState& state);

u64 IsFirstBanksReady();
u64 IsRemainingBanksReady();
// Done when the effects library keeps no preload lists, else when they are loaded.
u64 IsEffectsReady();

// The game materials' readiness, asked when the effects library is not in use (the material manager
// installs it; without one the materials count as ready).
void SetGameMaterialsReadyCheck(bool (*ready)());
