// Where a spell's effect sits on an entity: the entity-local transform at its bounding-box centre whose
// forward axis (0, 0, -1) points from the centre toward a world point. The forward axis stays as the
// entity's own when `useDefault` is set or the point is within 0.001 of the centre on every axis.
#pragma once
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"

class EngineEntity;

// The rotation that turns the forward axis (0, 0, -1) onto the unit direction `d`.
Quat FacingRotation(const Vec3& d);

Transform SpellEffectTransform(const EngineEntity& entity, const Vec3& point, bool useDefault);
