#include "Game/Car/MultiPartComponent.h"

#include "Game/Car/CarPart.h"

u32 MultiPartComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind MultiPartComponent::s_kind = MultiPartComponentType::Describe("MultiPartComponent");

bool MultiPartComponent::AddSubPart(EntityHandle subPart) {
  if (subPartCount == kMaxSubParts) return false;
  subParts[subPartCount++] = subPart;
  return true;
}

void MultiPartComponent::SetDisabledMask(u8 mask) {
  if (mask == disabledMask) return;
  disabledMask = mask;
  if (CarPart* part = AsCarPart(entity)) part->hitShapesDirty = true;
}
