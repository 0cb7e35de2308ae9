/*
 * Chooses a player slot for a masked car and stores it in the car, so later calls repeat the same
 * name.
 */
#include "Game/Players/NameMask.h"

#include "Core/Math/SharedRandom.h"
#include "Game/Car/Car.h"
#include "Game/Players/PlayerTable.h"

const char* PickNameMaskName(Car& car, i32 viewerGroup) {
  using namespace PlayerTable;
  // A kept slot is tested only for being active, not against viewerGroup again.
  if (car.m_nameMaskSlot < kSlots && At(car.m_nameMaskSlot).state == PLAYER_ACTIVE)
    return At(car.m_nameMaskSlot).name.c_str();
  u32 slots[kSlots];
  u32 count = 0;
  for (u32 i = 0; i < kSlots; ++i)
    if (At(i).state == PLAYER_ACTIVE && At(i).relationshipGroup == viewerGroup) slots[count++] = i;
  if (count == 0) return nullptr;
  // With slots 2, 5 and 9 listed, index 1 keeps slot 5.
  car.m_nameMaskSlot = slots[SharedRandom::NextIndex(count)];
  return At(car.m_nameMaskSlot).name.c_str();
}
