/*
 * Defines the static ids and kind descriptions that the component records declare, and registers
 * their storages in three groups. The ids start out as unregistered and the descriptions are set
 * up as static objects, while registration waits for explicit calls at start-up. The groups are
 * separate functions so that the caller can place each one in the level's kind order.
 */
#include "Game/GameEntity/LevelComponents.h"

#include <cmath>

// A component type needs both definitions here, because its struct only declares them, and also a
// Register call in one of the functions below.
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
  // The limit is strict and holds per axis: (1, 1, 1.0005) passes, (1, 1, 1.002) does not. A
  // mirrored scale of -1 fails, and so does NaN.
  return std::fabs(scale.x - 1.0f) < kUnitScaleTolerance && std::fabs(scale.y - 1.0f) < kUnitScaleTolerance &&
         std::fabs(scale.z - 1.0f) < kUnitScaleTolerance;
}

u32 CinematicEntityComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind CinematicEntityComponent::s_kind = CinematicEntityComponentType::Describe("CinematicEntityComponent");
u32 PhysicsEntityNetStatePredictionComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PhysicsEntityNetStatePredictionComponent::s_kind =
    PhysicsEntityNetStatePredictionComponentType::Describe("PhysicsEntityNetStatePredictionComponent");
u32 PhysicsEntityNetStateExtrapolationComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PhysicsEntityNetStateExtrapolationComponent::s_kind =
    PhysicsEntityNetStateExtrapolationComponentType::Describe("PhysicsEntityNetStateExtrapolationComponent");
u32 PhysicsStateHistoryComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PhysicsStateHistoryComponent::s_kind =
    PhysicsStateHistoryComponentType::Describe("PhysicsStateHistoryComponent");

// Extrapolation comes before prediction here, unlike in the definitions above; the call order is
// the one that counts, so keep it when adding a kind.
void RegisterPhysicsStateComponentTypes() {
  PhysicsEntityNetStateExtrapolationComponentType::Register();
  PhysicsEntityNetStatePredictionComponentType::Register();
  PhysicsStateHistoryComponentType::Register();
}

// Separate from the physics kinds, which the level's order puts first.
void RegisterCinematicEntityComponentType() { CinematicEntityComponentType::Register(); }

void RegisterLevelComponentStorages() {
  StealthDetectionTargetComponentType::Register();
  CarDesignPreviewComponentType::Register();
  EntitiesSquadMemberComponentType::Register();
  DvAggroStatusComponentType::Register();
}
