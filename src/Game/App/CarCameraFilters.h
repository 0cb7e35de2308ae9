// What the car camera's collision and aiming queries leave out. Each filter holds the entity that
// queries (the followed vehicle or character; may be null) and answers, per hit object, whether the
// hit is ignored. The entity tests are free functions so that they can be asked without a physics
// world; the `QueryIgnoreFilter` classes wrap them for the world's queries (hit object -> its owner).
//
//   IgnoreOwnVehicleFilter  the camera's collision: every car and car part, the querying entity's own
//                           tree, entities the network does not carry (unless the query asks for
//                           them), collectables this player no longer sees.
//   IgnoreFriendlyFilter    the aim: friends, the own tree (a character excepted), shields,
//                           breakables while Weapon.AimIgnoreBreakable is on, collectables by mask.
//   PerClassFlagFilter      clips and area clip volumes that are marked to be ignored by the camera.
//   TriggerFlagFilter       objects whose flag bit 4 is set.
//
// Not decided here yet: a base entity's own "ignored by aiming" answer (the entity core has no such
// test), so no entity is left out for it. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Physics/PhysicsQueries.h"

class EngineEntity;
class EntityWorld;

namespace CarCameraFilters {
// The query flag that lets entities the network does not carry be hit.
constexpr u32 kQueryLocalEntities = 0x400;
constexpr u32 kTriggerObjectFlag = 1u << 4;

bool IgnoreOwnVehicle(const EngineEntity* self, const EngineEntity* hit, u32 queryFlags, EntityWorld* world);
bool IgnoreFriendly(const EngineEntity* self, const EngineEntity* hit);
bool PerClassFlag(const EngineEntity* hit);
bool TriggerFlag(u32 objectFlags);
}  // namespace CarCameraFilters

class IgnoreOwnVehicleFilter final : public QueryIgnoreFilter {
 public:
  IgnoreOwnVehicleFilter(const EngineEntity* self, EntityWorld* world, u32 queryFlags = 0)
      : m_self(self), m_world(world), m_queryFlags(queryFlags) {}
  bool Ignore(void* object) override;

 private:
  const EngineEntity* m_self;
  EntityWorld* m_world;
  u32 m_queryFlags;
};

class IgnoreFriendlyFilter final : public QueryIgnoreFilter {
 public:
  explicit IgnoreFriendlyFilter(const EngineEntity* self) : m_self(self) {}
  bool Ignore(void* object) override;

 private:
  const EngineEntity* m_self;
};

class PerClassFlagFilter final : public QueryIgnoreFilter {
 public:
  bool Ignore(void* object) override;
};

class TriggerFlagFilter final : public QueryIgnoreFilter {
 public:
  bool Ignore(void* object) override;
};
