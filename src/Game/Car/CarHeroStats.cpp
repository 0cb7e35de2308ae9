/*
 * Holds hero activations and energy per player slot in one shared store. Activate must open it
 * before Find returns anything; Find then searches the sorted records and adds a missing one.
 */
#include "Game/Car/CarHeroStats.h"

#include "Game/Car/Car.h"

namespace CarHeroStats {
namespace {
struct Store {
  bool active = false;
  Vector<CarHeroStatsRecord> records;
};
Store& S() {
  static Store s;
  return s;
}
}  // namespace

CarHeroStatsRecord* Find(u32 slot) {
  Store& s = S();
  if (!s.active || slot >= kSlots) return nullptr;
  u32 lo = 0, hi = s.records.Size();
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (s.records[mid].slot < slot)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < s.records.Size() && s.records[lo].slot == slot) return &s.records[lo];
  const Car* car = GetPlayerCar(static_cast<i32>(slot));
  if (!car || !car->m_hero.def) return nullptr;
  // Inserting at lo keeps the slots sorted for the search; it shifts later records, so a pointer
  // from an earlier Find must not be kept.
  s.records.Insert(lo, CarHeroStatsRecord{slot, car->m_hero.def->name, 0, 0.0f});
  return &s.records[lo];
}

void Activate() {
  Store& s = S();
  if (s.active) {
    s.records.Clear();
    return;
  }
  s.active = true;
  s.records.Reserve(kSlots);
}

void Deactivate() {
  Store& s = S();
  s.active = false;
  s.records.Free();
}

bool IsActive() { return S().active; }
const Vector<CarHeroStatsRecord>& Records() { return S().records; }
}  // namespace CarHeroStats
