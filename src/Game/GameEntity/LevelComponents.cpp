#include "Game/GameEntity/LevelComponents.h"

#include <cmath>

u32 StealthDetectionTargetComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind StealthDetectionTargetComponent::s_kind =
    StealthDetectionTargetComponentType::Describe("StealthDetectionTargetComponent");
u32 CarDesignPreviewComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind CarDesignPreviewComponent::s_kind = CarDesignPreviewComponentType::Describe("CarDesignPreviewComponent");
u32 EntitiesSquadMemberComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind EntitiesSquadMemberComponent::s_kind =
    EntitiesSquadMemberComponentType::Describe("EntitiesSquadMemberComponent");
u32 DvAggroStatusComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DvAggroStatusComponent::s_kind = DvAggroStatusComponentType::Describe("DvAggroStatusComponent");

bool CarDesignPreviewComponent::IsUnitScale() const {
  return std::fabs(scale.x - 1.0f) < kUnitScaleTolerance && std::fabs(scale.y - 1.0f) < kUnitScaleTolerance &&
         std::fabs(scale.z - 1.0f) < kUnitScaleTolerance;
}

void RegisterLevelComponentStorages() {
  StealthDetectionTargetComponentType::Register();
  CarDesignPreviewComponentType::Register();
  EntitiesSquadMemberComponentType::Register();
  DvAggroStatusComponentType::Register();
}
