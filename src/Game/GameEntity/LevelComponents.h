// Component records of the level content whose storages this module owns, filled and read by the
// subsystems that use them (stealth detection, design previews, squads, aggro):
// - `StealthDetectionTargetComponent`: one 64-bit detection value (inline, 128 a chunk); resetting the
//   storage's values puts every value back to 0.
// - `CarDesignPreviewComponent`: the preview's scale (pooled, 64 a chunk); `IsUnitScale` tells a scale
//   within 0.001 of 1 on every axis.
// - `EntitiesSquadMemberComponent`: the member's squad and its place in the formation (inline, 32).
// - `DvAggroStatusComponent`: an on-foot entity's aggro status word (pooled, 8 a chunk).
// Registered at start-up with the level's other component types. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/ComponentStorages.h"

struct StealthDetectionTargetComponent {
  EngineEntity* entity = nullptr;
  u64 value = 0;
  void ResetValue() { value = 0; }

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using StealthDetectionTargetComponentType =
    ComponentType<StealthDetectionTargetComponent, ComponentStorageKind::Inline, 128>;

struct CarDesignPreviewComponent {
  EngineEntity* entity = nullptr;
  Vec3 scale{1.0f, 1.0f, 1.0f};

  static constexpr f32 kUnitScaleTolerance = 0.001f;
  // True when every component of the scale differs from 1 by less than 0.001.
  bool IsUnitScale() const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using CarDesignPreviewComponentType = ComponentType<CarDesignPreviewComponent, ComponentStorageKind::Pooled, 64>;

struct EntitiesSquadMemberComponent {
  EngineEntity* entity = nullptr;
  EntityHandle squad = kNoEntityHandle;
  // Cleared while the member's tree keeps it out of the squad's formation (its walks measure from
  // the member itself then).
  bool active = true;
  Vec3 formationOffset{};  // metres, in the squad's frame

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using EntitiesSquadMemberComponentType = ComponentType<EntitiesSquadMemberComponent, ComponentStorageKind::Inline, 32>;

struct DvAggroStatusComponent {
  EngineEntity* entity = nullptr;
  u32 status = 0;
  // How many enemies have the entity as their target.
  u32 enemies = 0;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DvAggroStatusComponentType = ComponentType<DvAggroStatusComponent, ComponentStorageKind::Pooled, 8>;

// The storages of four kinds whose records the cinematics and the networked physics fill: each a
// pooled storage with a page size and map reservation of its own. They hold the owning entity; what
// else a record carries is its user's.
//   CinematicEntityComponent                     16 KiB pages, 26 records reserved
//   PhysicsEntityNetStatePredictionComponent     128 KiB, 128
//   PhysicsEntityNetStateExtrapolationComponent  128 KiB, 128
//   PhysicsStateHistoryComponent                 128 KiB, 1,024
struct CinematicEntityComponent {
  static constexpr u64 kPoolPageBytes = 16 * 1024;
  EngineEntity* entity = nullptr;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using CinematicEntityComponentType = ComponentType<CinematicEntityComponent, ComponentStorageKind::Pooled, 26>;

struct PhysicsEntityNetStatePredictionComponent {
  static constexpr u64 kPoolPageBytes = 128 * 1024;
  EngineEntity* entity = nullptr;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PhysicsEntityNetStatePredictionComponentType =
    ComponentType<PhysicsEntityNetStatePredictionComponent, ComponentStorageKind::Pooled, 128>;

struct PhysicsEntityNetStateExtrapolationComponent {
  static constexpr u64 kPoolPageBytes = 128 * 1024;
  EngineEntity* entity = nullptr;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PhysicsEntityNetStateExtrapolationComponentType =
    ComponentType<PhysicsEntityNetStateExtrapolationComponent, ComponentStorageKind::Pooled, 128>;

struct PhysicsStateHistoryComponent {
  static constexpr u64 kPoolPageBytes = 128 * 1024;
  EngineEntity* entity = nullptr;
  static u32 s_typeId;
  static ComponentKind s_kind;
};
using PhysicsStateHistoryComponentType =
    ComponentType<PhysicsStateHistoryComponent, ComponentStorageKind::Pooled, 1024>;

// Registers the four content types above, in the order above.
void RegisterLevelComponentStorages();
// The extrapolation, prediction and history kinds, then the cinematic one, in the level's kind order
// (after the assets holder, before the water textures).
void RegisterPhysicsStateComponentTypes();
void RegisterCinematicEntityComponentType();
