// Part placement geometry of the garage editor: a frame from a direction, the grid snap of a part's
// first connection point, the overlap test of two placed parts, and the entity filters of its traces.
//
// Main thread only (the filters hold entity pointers resolved when they are built).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/RayQueries.h"

class EngineEntity;
class btCollisionShape;

// The direction is the frame's second axis and the translation is the origin. Variant 1 crosses with
// the world's up axis (its forward axis when the direction is within |cos| 0.98 of up), variant 0 with
// the forward axis (up when the direction is within |cos| 0.98 of forward). Axis 0 = normalise(ref x d),
// zero when its squared length is at most 1e-12; axis 2 = d x axis 0.
Matrix4 FrameFromDirection(const Vec3& direction, u32 variant);

struct EditorConnectionPoint {
  Vec3 position;
  Vec3 normal;
};
struct EditorPartInfo {
  Vector<EditorConnectionPoint> connectionPoints;
};
// The offset that puts the part's first connection point, placed by `frame` and measured in steps, on
// the grid; half a step is added across the normal (planar) or along it. Zero without connection
// points or for a step that is not positive.
Vec3 GridSnapOffset(const EditorPartInfo& part, const Matrix4& frame, f32 step, bool planar);

// A placed part as the overlap test reads it: where it stands and its world transform.
struct EditorPlacedPart {
  Vec3 position;
  Matrix4 world;
};
// A part's collision shape: where it was made for the part (its stored position), its local bounds and
// the convex shape the distance query measures.
struct EditorPartShape {
  Vec3 storedPosition;
  Aabb localBounds;
  const btCollisionShape* convex = nullptr;
};
// The convex distance query of the physics layer: false when it cannot decide; otherwise the signed
// distance of shape a (placed by aWorld) to shape b (placed by bWorld), negative when they penetrate.
using ConvexDistanceQuery = bool (*)(const EditorPartShape& a, const Matrix4& aWorld, const EditorPartShape& b,
                                     const Matrix4& bWorld, f32& distance);
// The physics module's convex distance query over the shapes' `convex` (the transforms' scale is
// left out: the shapes carry their own).
bool PhysicsConvexDistance(const EditorPartShape& a, const Matrix4& aWorld, const EditorPartShape& b,
                           const Matrix4& bWorld, f32& distance);
// Each shape stands within 0.001 of its part on every axis, the world boxes meet, and the distance
// query (a against b, then b against a) decides: with margin 0 a distance below 0.05 overlaps; with a
// margin, distance + margin at least one 1e-4 step below zero.
bool PartsOverlap(const EditorPlacedPart& partA, const EditorPartShape& shapeA, const EditorPlacedPart& partB,
                  const EditorPartShape& shapeB, f32 margin, ConvexDistanceQuery query);

// Trace filters: a node is accepted when the filter says so, and the trace skips every other node.
class EditorTraceFilter : public TraceFilter {
 public:
  virtual bool Accepts(const EngineEntity* node) const = 0;
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    return !Accepts(resolved ? resolved : owner);
  }

 protected:
  ~EditorTraceFilter() = default;
};

// Accepts the nodes of its list (stale handles become null entries).
class HandleListFilter : public EditorTraceFilter {
 public:
  explicit HandleListFilter(const Vector<EntityHandle>& handles);
  bool Accepts(const EngineEntity* node) const override;

 protected:
  ~HandleListFilter() = default;
  Vector<EngineEntity*> m_nodes;
};

class PartListFilter final : public HandleListFilter {
 public:
  using HandleListFilter::HandleListFilter;
};

// The editor's selected parts, and the extra entity with everything below it.
class SelectedPartsFilter final : public HandleListFilter {
 public:
  explicit SelectedPartsFilter(EntityHandle extraEntity);
  bool Accepts(const EngineEntity* node) const override;

 private:
  EngineEntity* m_extra;
};

// Any non-null node other than the excluded entity.
class ExcludeEntityFilter final : public EditorTraceFilter {
 public:
  explicit ExcludeEntityFilter(const EngineEntity* excluded) : m_excluded(excluded) {}
  bool Accepts(const EngineEntity* node) const override { return node && node != m_excluded; }

 private:
  const EngineEntity* m_excluded;
};
