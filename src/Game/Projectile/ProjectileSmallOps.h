// Two small operations beside the proximity fuse: the per-frame update of the window in which a
// projectile ignores contacts with its owner, and the frame spells use to place an effect on a target
// facing a point. Main thread only.
#pragma once
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"

class EngineEntity;
struct OwnerContactIgnore;

namespace OwnerContactIgnoreOps {
// Nothing while the ignored entity does not resolve. The window closes (end time 0) as soon as the two
// bodies no longer touch, or at once when the ignored entity has no body; once the game time reaches
// the end time of an active window the handle is dropped and the two bodies collide again.
void Update(OwnerContactIgnore& window);
}  // namespace OwnerContactIgnoreOps

// The entity-relative frame at the entity's aim point whose Y axis points at `point` (world up with
// `useUp`, or when the two lie within 0.001 on every axis). False (identity written) for values that
// are not finite.
bool MakeAimFrame(Transform& out, const Vec3& point, const EngineEntity& entity, bool useUp);
