#include "Game/Durnvale/Character/DvCharacterController.h"

#include "Core/Base/Assert.h"
#include "Game/Durnvale/Character/DvCharacter.h"

namespace {
DvCharacterController g_controllers[DvCharacterController::kSlots];
}  // namespace

DvCharacterController& DvCharacterController::ForSlot(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return g_controllers[slot];
}

void DvCharacterController::ResetAll() {
  for (DvCharacterController& c : g_controllers) c = DvCharacterController{};
}

DvCharacter* DvCharacterController::GetCharacter() const { return AsCharacter(EntityIdTable::Get(character)); }

void DvCharacterController::PushToCharacter() const {
  DvCharacter* c = GetCharacter();
  // The dead flag is also the being-removed flag: a dying character keeps its last input.
  if (c && !c->IsRemoved() && !(c->m_stateFlags & ENTITY_DEAD)) c->m_control = controlState;
}
