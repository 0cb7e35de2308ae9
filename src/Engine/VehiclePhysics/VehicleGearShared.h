// Pieces of ground contact that every probe-style running-gear unit shares (wheels and track rollers):
// the side-cylinder contact query, the slide points of a unit without ground, and the sinking into
// soft ground. Run on the thread of the owning vehicle's pre-update; they only read the world.
#pragma once
#include <LinearMath/btVector3.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"

class btCollisionObject;
class IAllocator;
class VehiclePhysics;

namespace VehicleInternal {

// Where the contacts of one query are appended (the point on the object, the normal from it towards
// the query shape, the signed depth).
struct SideContactLists {
  Vector<const btCollisionObject*>* objects = nullptr;
  Vector<btVector3>* points = nullptr;
  Vector<btVector3>* normals = nullptr;
  Vector<f32>* depths = nullptr;
};

// Tests `query` (a shape placed in the world) against the vehicle's all-gear candidates that pass the
// probe filter and appends every contact point.
void QueryCylinderContacts(const VehiclePhysics& vehicle, const btCollisionObject& query, const SideContactLists& out);
// The same against `candidates` with the probe group mask `mask`.
void QueryCylinderContacts(const VehiclePhysics& vehicle, const btCollisionObject& query, const SideContactLists& out,
                           const Vector<const btCollisionObject*>& candidates, u32 mask);

// One slide point per side contact: the point and the unit tangent of the relative motion there (the
// plane's first tangent when the objects do not slide).
void AppendSlidePoints(const VehiclePhysics& vehicle, const Vector<const btCollisionObject*>& objects,
                       const Vector<btVector3>& points, const Vector<btVector3>& normals,
                       Vector<btVector3>& slidePoints, Vector<btVector3>& slideTangents);

// The terms of the sinking of one round unit into soft ground.
struct SinkInputs {
  f32 radius = 0.0f;
  f32 width = 0.0f;
  f32 load = 0.0f;    // kg carried
  f32 spring = 0.0f;  // the suspension's resistance term
  f32 ratioA = 0.0f;
  f32 ratioB = 0.0f;
  f32 gravity = 0.0f;  // |g|
};
// The sinking rate at `depth` (0 for a load that is not positive or not finite).
f32 SinkRate(const SinkInputs& in, f32 depth);
// One step of the sink depth (three-stage) within the allowed depth, which follows the ratios.
void IntegrateSink(const SinkInputs& in, f32 dt, bool ground, f32& depth, f32& allowedDepth);

}  // namespace VehicleInternal
