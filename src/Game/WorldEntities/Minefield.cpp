/*
 * Lays mine points on the ground inside a volume's outline and sets them off when enemies come
 * near. Spawning, a new step, rebuilt physics or a changed outline only request a layout by
 * setting `layoutState` to 1; Think then does one slice per call until the state is back at 0. The
 * trigger callbacks keep a list of handles of the bodies inside the volume. In the same Think,
 * after the layout slice, those bodies pick which of the points laid so far get a sphere test, and
 * a hit leads to Explode.
 */
#include "Game/WorldEntities/Minefield.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/Parse.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProximityFuse.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

DURN_RTTI_CLASS_NAMED(Minefield, TriggerVolume, "Minefield");

namespace minefield {
constexpr u32 kGroundMask = 14;
constexpr u32 kOverlapMask = 0x20000003u;
constexpr u32 kTracesPerCall = 5;

// Falls back on a null table, a missing key or a value that is not finite, so callers need no
// checks of their own.
f32 DefFloat(const ScriptTable* def, const char* key, f32 fallback) {
  f32 v = fallback;
  return def && def->GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
const ScriptTable* DefOf(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }

// Skips no entity; the masks given to the trace do all the selecting.
class IgnoreNothing final : public TraceFilter {
 public:
  bool ShouldSkip(EngineEntity*, EngineEntity*, u32) override { return false; }
};

struct TraceContext {
  PhysicsQueryWorld* world;
  u32 layerMask;
};
// Without a world it reports a miss, so no point is laid. A fraction of 1 or more means the line
// reached its end unobstructed, and `hit` is then left unwritten.
bool GroundTrace(void* context, const Vec3& from, const Vec3& to, Vec3* hit) {
  const TraceContext& c = *static_cast<TraceContext*>(context);
  if (!c.world) return false;
  IgnoreNothing filter;
  TraceHit h;
  Physics::TraceLine(h, *c.world, from, to, &filter, kGroundMask, c.layerMask);
  if (h.fraction >= 1.0f) return false;
  *hit = h.point;
  return true;
}

// Bodies in a mine point's sphere: anything on the minefield's layers but projectile shields.
class PointFilter final : public EntityQueryFilter {
 public:
  explicit PointFilter(u32 layerMask) : m_layerMask(layerMask) {}
  // The layer test looks at the hit entity, or at the owner when there is none; the shield test
  // looks at both.
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    EngineEntity* e = hit ? hit : owner;
    if (e && (e->m_layerMask & m_layerMask) == 0) return true;
    return GetProjectileFeedback().IsShield(e) || GetProjectileFeedback().IsShield(owner);
  }

 private:
  u32 m_layerMask;
};
}  // namespace minefield

// Counts the edges crossed by a ray towards +x; an odd number means inside. For the square 0 to 10
// and the point (5, 5), only the edge at x = 10 lies ahead, so the flag flips once. Fewer than
// three points enclose nothing.
bool PointInOutline(f32 x, f32 z, const Vec3* p, u32 n) {
  if (!p || n < 3) return false;
  bool inside = false;
  for (u32 i = 0, j = n - 1; i < n; j = i++) {
    const f32 xi = p[i].x, zi = p[i].z, xj = p[j].x, zj = p[j].z;
    // On the edge: collinear and within its box.
    const f32 cross = (xj - xi) * (z - zi) - (zj - zi) * (x - xi);
    // The cross product grows with edge length, so the tolerance does too: on an axis-aligned edge
    // of 10 it is 0.001, which is 0.0001 off the line.
    if (std::fabs(cross) <= 1e-4f * std::max({std::fabs(xj - xi), std::fabs(zj - zi), 1.0f}) &&
        x >= std::min(xi, xj) - 1e-4f && x <= std::max(xi, xj) + 1e-4f && z >= std::min(zi, zj) - 1e-4f &&
        z <= std::max(zi, zj) + 1e-4f)
      return true;
    // The strict comparison on both ends counts a shared corner for one edge only, and skips level
    // edges, which would otherwise divide by zero.
    if ((zi > z) != (zj > z) && x < (xj - xi) * (z - zi) / (zj - zi) + xi) inside = !inside;
  }
  return inside;
}

u32 LayOutMinePoints(Vector<MinePoint>& mines, i32& state, u32& nextColumn, const Vec3& lo, const Vec3& hi, f32 step,
                     const Vec3* outline, u32 outlineCount, MinefieldTrace trace, void* context) {
  if (state == 0) return 0;
  // Emptying the list also forgets running reload times, as new points start ready.
  if (state == 1) {
    mines.Clear();
    nextColumn = 1;
  }
  u32 traces = 0;
  for (u32 k = nextColumn; k <= Minefield::kMaxColumns; ++k) {
    // Computed from the index instead of summed up, so a resumed call lands on the same grid. With
    // lo.x 0, hi.x 35 and step 10 the columns are 10, 20 and 30.
    const f32 x = lo.x + static_cast<f32>(k) * step;
    if (x > hi.x) break;
    for (u32 l = 1; l <= Minefield::kMaxColumns; ++l) {
      const f32 z = lo.z + static_cast<f32>(l) * step;
      if (z > hi.z) break;
      if (!PointInOutline(x, z, outline, outlineCount)) continue;
      // Misses count as well, because the limit is on the work done, not on the points found.
      ++traces;
      Vec3 hit;
      if (trace && trace(context, Vec3(x, hi.y, z), Vec3(x, lo.y, z), &hit)) mines.PushBack({hit, 0.0});
    }
    // Tested only between columns, so none is split across calls. At 4 traces per column, the
    // first leaves 4 and goes on, the second makes 8 and stops with `nextColumn` 3. If that was
    // the last column, the next call finds nothing left and sets state 0.
    if (traces > minefield::kTracesPerCall) {
      state = 2;
      nextColumn = k + 1;
      return traces;
    }
  }
  state = 0;
  return traces;
}

Minefield::Minefield() { SetClass(&s_class); }

void Minefield::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  using namespace minefield;
  TriggerVolume::Spawn(transform, defTable, xmlNode);
  f32 r = DefFloat(defTable, "detonation_radius", 1.0f);
  // Neighbouring spheres must stay apart: step 10 with radius 5 leaves no gap, so the radius
  // becomes 3, while radius 1 leaves 8 and is kept.
  if (!(step - 2.0f * r > 0.0f)) {
    r = 0.3f * step;
    CORE_LOG(LOG_ERROR, "Step between mines less than diameter detonation. detonation_radius set %f", r);
  }
  detonationRadius = r;
  reloadTime = DefFloat(defTable, "reload_time", 3.0f);
  layoutState = 1;
  // Network clients neither lay out nor blast.
  SetThinkEnabled(!IsReplica());
}

bool Minefield::SetAttribute(StringView name, StringView text) {
  if (name.sv() != "step") return TriggerVolume::SetAttribute(name, text);
  const f64 v = ParseDouble(text);
  // Text that gives a non-finite number also ends up at 0.001; a step of zero would put every
  // column at lo.x.
  step = std::isfinite(v) && v > 0.001 ? static_cast<f32>(v) : 0.001f;
  layoutState = 1;
  return true;
}

void Minefield::InitPhysics() {
  TriggerVolume::InitPhysics();
  layoutState = 1;
}

void Minefield::UpdatePoints(bool recreatePhysics) {
  TriggerVolume::UpdatePoints(recreatePhysics);
  layoutState = 1;
}

// Each body is listed once, however often it enters. Handles are kept instead of pointers so that
// Think can notice an entity that no longer exists.
void Minefield::OnTriggerEnter(EngineEntity* other) {
  if (!other || IsReplica()) return;
  for (EntityHandle h : m_touching)
    if (h == other->Handle()) return;
  m_touching.PushBack(other->Handle());
}

void Minefield::OnTriggerLeave(EngineEntity* other) {
  if (!other) return;
  for (u32 i = 0; i < m_touching.Size(); ++i)
    if (m_touching[i] == other->Handle()) {
      m_touching.EraseSwap(i);
      return;
    }
}

void Minefield::Think() {
  using namespace minefield;
  TriggerVolume::Think();
  if (IsReplica() || IsRemoved()) return;
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  PhysicsWorld* physics = bodies ? bodies->World() : nullptr;
  if (layoutState != 0) {
    const Aabb box = GetWorldBounds(*this);
    // Nothing can be laid without sensors or height, so the request is dropped instead of being
    // retried every frame; InitPhysics makes a new one.
    if (Sensors().Empty() || box.max.y - box.min.y < 0.001f) {
      layoutState = 0;
    } else {
      // World positions are needed because the grid runs over the world bounds.
      Vector<Vec3> points;
      for (const PathPoint& p : m_path.Points()) points.PushBack(p.world);
      TraceContext context{physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr, m_layerMask};
      LayOutMinePoints(mines, layoutState, nextColumn, box.min, box.max, step, points.Data(), points.Size(),
                       &GroundTrace, &context);
      if (layoutState == 0) {
        const StringView name = GetName();
        CORE_LOG(LOG_INFO, "Minefield '%.*s' lays %u mines", static_cast<int>(name.len), name.ptr ? name.ptr : "",
                 mines.Size());
      }
    }
  }
  const f64 now = g_FrameTimer.gameTime;
  PointFilter filter(m_layerMask);
  // The index moves on only past a live handle, since erasing puts another one in the same place.
  for (u32 i = 0; i < m_touching.Size();) {
    EngineEntity* e = EntityIdTable::Get(m_touching[i]);
    if (!e) {
      m_touching.EraseSwap(i);
      continue;
    }
    ++i;
    // Bodies skipped from here on stay listed, as their flags, layers or relationship may change
    // while they are inside.
    if (e->IsRemoved() || (e->m_stateFlags & (1u << 4 | 1u << 5)) || (e->m_stateFlags & kEntityStateNotTargetable))
      continue;
    if ((e->m_layerMask & m_layerMask) == 0) continue;
    if (GetEntitiesRelationship(this, e) != static_cast<u8>(Game::ERelationshipKind::Enemy)) continue;
    const Aabb b = GetWorldBounds(*e);
    // A cheap x-z check before the costlier sphere query: a body with half-width 0.5 considers
    // points up to 1.5 from its centre. Height is not compared.
    const Vec3 c = b.Centre(), h = b.HalfExtents() * 3.0f;
    for (MinePoint& m : mines) {
      if (now < m.readyTime) continue;
      if (std::fabs(m.position.x - c.x) > h.x || std::fabs(m.position.z - c.z) > h.z) continue;
      if (!OverlapSphereAny(physics, QuerySphere{m.position, detonationRadius}, true, kOverlapMask, &filter)) continue;
      // Set before the blast, so with a positive reload time the next enemy in this loop finds the
      // point spent. At time 100 with reload 3 it is ready again at 103.
      m.readyTime = now + reloadTime;
      Explode(m.position + Vec3(0.0f, 0.2f, 0.0f, 0.0f));
    }
  }
}

void Minefield::Explode(const Vec3& point) {
  using namespace minefield;
  const ScriptTable* def = DefOf(*this);
  const f32 radius = DefFloat(def, "blast_radius", 0.0f), damage = DefFloat(def, "blast_damage", 0.0f);
  if (!IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "Minefield '%.*s': a mine goes off at %.1f %.1f %.1f", static_cast<int>(name.len), name.ptr ? name.ptr : "",
             static_cast<double>(point.x), static_cast<double>(point.y), static_cast<double>(point.z));
  }
  if (!IsReplica() && radius > 0.0f && damage > 0.0f) {
    // Looked up at each blast, so a changed value applies to the next one; without the variable
    // the impulse is 0.
    const CVar* breakable = CVar::Find(StringView("breakable_defaultBlastImpulse"));
    Projectile::DoBlastDamage(BlastDamageParams(this, point, radius, damage, breakable ? breakable->Float() : 0.0f));
  }
  // The effect is presented even when the blast deals no damage.
  HitGeometry g;
  g.position = point;
  g.radius = radius;
  g.impulse = DefFloat(def, "blast_impulse", 0.0f);
  PresentEntityBlast(*this, g);
}

// The spheres show the detonation radius, not the blast radius, and change colour while a point
// reloads.
void Minefield::Draw(DebugDrawView& view) const {
  TriggerVolume::Draw(view);
  const f64 now = g_FrameTimer.gameTime;
  for (const MinePoint& m : mines)
    view.AddWireSphere(m.position, detonationRadius, now < m.readyTime ? 0xFFFF0000u : 0xFFFFFFFFu);
}
