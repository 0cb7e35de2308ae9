// The physics debug drawer and the physics error hook.
//
// `PhysicsDebugDrawer` is what Bullet draws into and reports warnings through (`btIDebugDraw`). It
// draws nothing: each primitive becomes a compact record (float geometry and a packed ARGB colour) in
// the per-kind lists of a `DebugPrimitiveBatch`, which debug views read afterwards. Its debug mode is
// 0, so Bullet's own world drawing adds nothing; only code that calls the drawing operations fills it.
//
// The batch is emptied once per frame by its owner (`Clear`) and holds at most kMaxRecordsPerList
// records per kind: what comes past the cap in one frame is dropped and counted, and `Clear` reports the
// count once. Colour components are clamped to 0..1 before packing (a value above 1 would otherwise
// wrap round to a dark channel). Every Bullet warning becomes one ERROR line "[PHYSICS ERROR] : %s".
//
// No lock: one thread at a time draws into a drawer.
#pragma once
#include <LinearMath/btIDebugDraw.h>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

struct DebugText {
  Vec3 m_position;
  String m_text;
};
struct DebugPoint {
  Vec3 m_position;
  u32 m_color;
};
struct DebugLine {
  Vec3 m_from;
  Vec3 m_to;
  u32 m_color;
};
struct DebugTriangle {
  Vec3 m_corners[3];
  u32 m_color;
};
struct DebugBox {
  Vec3 m_centre;
  Vec3 m_halfExtents;
  Quat m_rotation;
  u32 m_color;
};
struct DebugSphere {
  f32 m_radius;
  Vec3 m_centre;
  u32 m_color;
};
// Capsules, cylinders and cones stand along their local y axis.
struct DebugRound {
  f32 m_radius;
  f32 m_height;  // full height
  Vec3 m_position;
  Quat m_rotation;
  u32 m_color;
};

struct DebugPrimitiveBatch {
  static constexpr u32 kMaxRecordsPerList = 1u << 16;

  Vector<DebugText> m_texts;
  Vector<DebugPoint> m_points;  // only the world drawer's contact points fill it
  Vector<DebugLine> m_lines;
  Vector<DebugTriangle> m_triangles;
  Vector<DebugBox> m_boxes;
  Vector<DebugSphere> m_spheres;
  Vector<DebugRound> m_capsules;
  Vector<DebugRound> m_cylinders;
  Vector<DebugRound> m_cones;
  u32 m_dropped = 0;  // records refused by the cap since the last Clear

  // Empties every list (storage kept) and reports what the cap dropped.
  void Clear();
  u32 RecordCount() const;

  // A new cleared record at the end of the list, or null past the cap.
  template <class T>
  T* Append(Vector<T>& list) {
    if (list.Size() >= kMaxRecordsPerList) {
      ++m_dropped;
      return nullptr;
    }
    return &list.EmplaceBack();
  }
};

namespace Physics {
// 0xFF000000 | R << 16 | G << 8 | B, each channel ⌊clamp(c, 0, 1) × 255⌋.
u32 PackDebugColor(const btVector3& color);
// The error hook: one ERROR line "[PHYSICS ERROR] : <text>".
void ReportPhysicsError(const char* text);
}  // namespace Physics

class PhysicsDebugDrawer : public btIDebugDraw {
 public:
  DebugPrimitiveBatch& Batch() { return m_batch; }
  const DebugPrimitiveBatch& Batch() const { return m_batch; }

  void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColor, const btVector3&) override {
    drawLine(from, to, fromColor);
  }
  void drawSphere(btScalar radius, const btTransform& transform, const btVector3& color) override {
    btIDebugDraw::drawSphere(radius, transform, color);
  }
  void drawSphere(const btVector3& centre, btScalar radius, const btVector3& color) override;
  void drawTriangle(const btVector3& v0, const btVector3& v1, const btVector3& v2, const btVector3&, const btVector3&,
                    const btVector3&, const btVector3& color, btScalar alpha) override {
    drawTriangle(v0, v1, v2, color, alpha);
  }
  void drawTriangle(const btVector3& v0, const btVector3& v1, const btVector3& v2, const btVector3& color,
                    btScalar alpha) override;
  void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
  void reportErrorWarning(const char* text) override { Physics::ReportPhysicsError(text); }
  void draw3dText(const btVector3& position, const char* text) override;
  void setDebugMode(int) override {}
  int getDebugMode() const override { return 0; }
  void drawBox(const btVector3& bbMin, const btVector3& bbMax, const btVector3& color) override;
  void drawBox(const btVector3& bbMin, const btVector3& bbMax, const btTransform& transform,
               const btVector3& color) override;
  void drawCapsule(btScalar radius, btScalar halfHeight, int upAxis, const btTransform& transform,
                   const btVector3& color) override;
  void drawCylinder(btScalar radius, btScalar halfHeight, int upAxis, const btTransform& transform,
                    const btVector3& color) override;
  void drawCone(btScalar radius, btScalar height, int upAxis, const btTransform& transform,
                const btVector3& color) override;
  void clearLines() override {}
  void flushLines() override {}

 private:
  void AppendRound(Vector<DebugRound>& list, btScalar radius, btScalar height, int upAxis, const btTransform& transform,
                   const btVector3& color);

  DebugPrimitiveBatch m_batch;
};

// The PhysicsWorld's drawer: one batch per drawing thread, so the step's workers draw without a lock.
// A thread takes the lowest free batch index (1 to 63) on its first draw and keeps it for every world
// drawer until it ends; past 63 live threads the indices are shared in turn. Each drawing operation lands in the calling thread's batch as the
// hit-world drawer would record it; a contact point becomes a red point and a line along its normal.
//
// `Clear` (main thread, no drawing running) empties every batch; the world does so as each frame's
// step starts, so the batches hold what was drawn since the last step, each within its cap.
class PhysicsWorldDebugDrawer final : public btIDebugDraw {
 public:
  static constexpr u32 kBatchCount = 64;
  static constexpr u32 kContactPointColor = 0xFFFF0000u;
  static constexpr u32 kContactNormalDefaultColor = 0xFF00FF00u;  // for a black contact colour

  const DebugPrimitiveBatch& Batch(u32 index) const { return m_drawers[index].Batch(); }
  // The calling thread's batch index (taken now if the thread has none).
  static u32 ThreadBatchIndex();
  void Clear();
  u32 RecordCount() const;

  void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override {
    Current().drawLine(from, to, color);
  }
  void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColor, const btVector3&) override {
    Current().drawLine(from, to, fromColor);
  }
  void drawSphere(btScalar radius, const btTransform& transform, const btVector3& color) override {
    Current().drawSphere(radius, transform, color);
  }
  void drawSphere(const btVector3& centre, btScalar radius, const btVector3& color) override {
    Current().drawSphere(centre, radius, color);
  }
  void drawTriangle(const btVector3& v0, const btVector3& v1, const btVector3& v2, const btVector3&, const btVector3&,
                    const btVector3&, const btVector3& color, btScalar alpha) override {
    Current().drawTriangle(v0, v1, v2, color, alpha);
  }
  void drawTriangle(const btVector3& v0, const btVector3& v1, const btVector3& v2, const btVector3& color,
                    btScalar alpha) override {
    Current().drawTriangle(v0, v1, v2, color, alpha);
  }
  void drawContactPoint(const btVector3& point, const btVector3& normal, btScalar distance, int lifeTime,
                        const btVector3& color) override;
  void reportErrorWarning(const char* text) override { Physics::ReportPhysicsError(text); }
  void draw3dText(const btVector3& position, const char* text) override { Current().draw3dText(position, text); }
  void setDebugMode(int) override {}
  int getDebugMode() const override { return 0; }
  void drawBox(const btVector3& bbMin, const btVector3& bbMax, const btVector3& color) override {
    Current().drawBox(bbMin, bbMax, color);
  }
  void drawBox(const btVector3& bbMin, const btVector3& bbMax, const btTransform& transform,
               const btVector3& color) override {
    Current().drawBox(bbMin, bbMax, transform, color);
  }
  void drawCapsule(btScalar radius, btScalar halfHeight, int upAxis, const btTransform& transform,
                   const btVector3& color) override {
    Current().drawCapsule(radius, halfHeight, upAxis, transform, color);
  }
  void drawCylinder(btScalar radius, btScalar halfHeight, int upAxis, const btTransform& transform,
                    const btVector3& color) override {
    Current().drawCylinder(radius, halfHeight, upAxis, transform, color);
  }
  void drawCone(btScalar radius, btScalar height, int upAxis, const btTransform& transform,
                const btVector3& color) override {
    Current().drawCone(radius, height, upAxis, transform, color);
  }
  void clearLines() override {}
  void flushLines() override {}

 private:
  PhysicsDebugDrawer& Current() { return m_drawers[ThreadBatchIndex()]; }

  PhysicsDebugDrawer m_drawers[kBatchCount];
};
