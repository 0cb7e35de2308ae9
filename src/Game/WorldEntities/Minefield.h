// `Minefield`: a trigger volume of the level that lays a grid of invisible mine points on the ground
// inside its outline (`step` apart, a downward trace per grid point) and blasts a point whenever an
// enemy body comes within "detonation_radius" of it; a blasted point re-arms after "reload_time".
// The layout is spread over frames: a call stops after the column in which it has cast more than 5
// traces and the next frame resumes at the next column. Points are plain records, not entities. Only
// the authoritative copy thinks; main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/WorldEntities/TriggerVolume.h"

struct MinePoint {
  Vec3 position;
  f64 readyTime = 0.0;  // 0: ready
};

// One call of the layout: `state` 1 starts over (emptying `mines`), 2 resumes at `nextColumn`; the
// columns x = lo.x + k step (k from 1, at most 60, while x <= hi.x), each with rows z = lo.z + l step
// (at most 60, while z <= hi.z); a grid point inside the outline (x, z of `outline`, edges inside)
// whose downward trace from hi.y to lo.y hits adds a point. Leaves state 0 when the columns run out,
// else 2 with the next column. Returns the traces cast.
using MinefieldTrace = bool (*)(void* context, const Vec3& from, const Vec3& to, Vec3* hit);
u32 LayOutMinePoints(Vector<MinePoint>& mines, i32& state, u32& nextColumn, const Vec3& lo, const Vec3& hi, f32 step,
                     const Vec3* outline, u32 outlineCount, MinefieldTrace trace, void* context);
// The x-z crossing test with points on an edge counted inside.
bool PointInOutline(f32 x, f32 z, const Vec3* outline, u32 count);

class Minefield : public TriggerVolume {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxColumns = 60;
  Minefield();

  // "detonation_radius" (shrunk to 0.3 step, with an ERROR, when two points' spheres would touch),
  // "reload_time"; the authoritative copy thinks.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // "step" (at most 0.001 becomes 0.001) lays the points out again; "surface" and "bottom" as the volume.
  bool SetAttribute(StringView name, StringView text) override;
  void InitPhysics() override;
  void UpdatePoints(bool recreatePhysics) override;
  void OnTriggerEnter(EngineEntity* other) override;
  void OnTriggerLeave(EngineEntity* other) override;
  // The layout step, then each ready point near an enemy touching the volume is tested with a sphere
  // of the detonation radius; any body but a projectile shield sets it off.
  void Think() override;
  void Draw(DebugDrawView& view) const override;
  // The blast (authority, with a positive radius and damage) and the blast effect at the point.
  void Explode(const Vec3& point);

  f32 detonationRadius = 0.0f;
  f32 reloadTime = 0.0f;
  f32 step = 10.0f;
  i32 layoutState = 0;  // 0 laid out, 1 start over, 2 resume
  u32 nextColumn = 1;
  Vector<MinePoint> mines;

 private:
  Vector<EntityHandle> m_touching;
};
