// Per-player car hero figures for the battle result: how often each player switched the hero on and
// how much hero energy he gained. The rules open the store at battle start and close it once the
// battle statistics are queued; while it is closed nothing is counted. A player's record is made at
// his first counted event from the car he drives then, and keeps that hero's name for the battle.
//
// Records stay sorted by slot, one per slot. Server game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct CarHeroStatsRecord {
  u32 slot = 0;
  u32 heroName = 0;  // NameTable id of the hero definition's name
  u32 activationCount = 0;
  f32 totalEnergy = 0.0f;
};

namespace CarHeroStats {
constexpr u32 kSlots = 32;
// The slot's record, made on first use from the slot's car; null while closed, for slots past 31, and
// for a player without a car or whose car has no hero.
CarHeroStatsRecord* Find(u32 slot);
// Opens the store (a second opening starts from an empty list).
void Activate();
// Closes the store and releases its records.
void Deactivate();
bool IsActive();
const Vector<CarHeroStatsRecord>& Records();
}  // namespace CarHeroStats
