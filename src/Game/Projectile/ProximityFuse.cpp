/*
 * Decides whether an enemy near a carrier sets off its fuse, in up to three steps: the tracked
 * enemy's distance against the previous check, a sphere overlap around the carrier, then an
 * optional sweep along the movement. ProximityFuseFilter judges the candidates of both queries.
 * Distances run between the centres of world boxes and are compared squared. Tracking relies on
 * fuse.closest and fuse.target surviving between calls, so each check of a carrier needs the same
 * ProximityFuse.
 */
#include "Game/Projectile/ProximityFuse.h"

#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SceneQueries.h"

namespace proximityfuse {
constexpr f32 kLargest = 3.402823466e38f;
constexpr f32 kTinySq = 1e-12f;

Vec3 Centre(const EngineEntity& e) { return GetWorldBounds(e).Centre(); }

Vec3 DirectionOrZero(const Vec3& v, f32 lengthSq) {
  return lengthSq > kTinySq ? v * (1.0f / std::sqrt(lengthSq)) : Vec3(0.0f, 0.0f, 0.0f, 0.0f);
}

// The fuse's filter for the sweep ahead, which names a body's owner.
class SweepFilter final : public SceneMeetFilter {
 public:
  explicit SweepFilter(ProximityFuseFilter& filter) : m_filter(filter) {}
  // The body's owner goes in as Reject's hit argument, the one Reject examines.
  bool Ignore(EngineEntity* owner) override { return m_filter.Reject(nullptr, owner, 0); }

 private:
  ProximityFuseFilter& m_filter;
};

// The class is looked up by name; while none is registered under it, nothing counts as a shield.
bool IsShield(const EngineEntity* e) {
  const ClassDescriptor* shield = ClassRegistry::FindByName("ProjectileShield");
  return shield && e->IsA(*shield);
}
}  // namespace proximityfuse

Aabb GetWorldBounds(const EngineEntity& entity) {
  const Transform& t = entity.GetTransform();
  const Matrix4 m = Matrix4::Compose(t.scale, t.rotation, t.position);
  const Vec3 c = (entity.m_localBoundsMax + entity.m_localBoundsMin) * 0.5f;
  const Vec3 h = (entity.m_localBoundsMax - entity.m_localBoundsMin) * 0.5f;
  Vec3 centre = t.position;
  Vec3 extent(0.0f, 0.0f, 0.0f, 0.0f);
  // Row-vector matrices: a point p maps to p.x row0 + p.y row1 + p.z row2 + row3.
  for (u32 r = 0; r < 3; ++r) {
    const Vec3 axis = m.Axis(r);
    const f32 cr = r == 0 ? c.x : (r == 1 ? c.y : c.z);
    const f32 hr = r == 0 ? h.x : (r == 1 ? h.y : h.z);
    centre = centre + axis * cr;
    // Absolute values keep opposite axes from cancelling: half extents (2, 1, 0.5) turned 90
    // degrees about Y give (0.5, 1, 2).
    extent = extent + Vec3(std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z), 0.0f) * hr;
  }
  return Aabb{centre - extent, centre + extent};
}

EngineEntity* GetCarOrSelf(EngineEntity* entity) {
  for (EngineEntity* e = entity; e; e = e->Parent())
    if (IsCarEntity(e)) return e;
  // With no car up the parent chain the entity itself comes back, not its root; null stays null.
  return entity;
}

bool ProximityFuseFilter::Reject(EngineEntity* /*owner*/, EngineEntity* hit, u32 /*hitFlags*/) {
  if (!hit || hit->IsRemoved() || (hit->m_stateFlags & ENTITY_DEAD) || !hit->World()) return true;
  if (!hit->IsA(BaseEntity::s_class) || !m_carrier->IsA(BaseEntity::s_class)) return true;
  if (GetEntitiesRelationship(m_carrier, hit) != static_cast<u8>(Game::ERelationshipKind::Enemy)) return true;
  if (proximityfuse::IsShield(hit)) return true;
  // Resolving to the car first lets a hit on any of its parts match a carrier or ignored entity
  // that is the car.
  const EngineEntity* target = GetCarOrSelf(hit);
  return target == m_carrier || (m_ignored != kNoEntityHandle && target == EntityIdTable::Get(m_ignored));
}

bool CheckProximityFuse(ProximityFuse& fuse, EngineEntity& carrier, EntityHandle ignored, const Vec3& movement,
                        const PhysicsWorld* physics, Vec3* outPosition, Vec3* outDirection, bool tracking) {
  using namespace proximityfuse;
  if (!(fuse.radius > 0.0f)) return false;
  CORE_DEBUG_CHECK(!carrier.IsReplica());
  const Vec3 m = Centre(carrier);
  // A tracked enemy that starts to move away fires the fuse.
  if (tracking && fuse.target != kNoEntityHandle) {
    if (EngineEntity* target = EntityIdTable::Get(fuse.target)) {
      const Vec3 v = Centre(*target) - m;
      const f32 d = v.LengthSq();
      // closest holds the squared distance of the previous check: at 3 m, 2 m, then 2.1 m, 4.41
      // exceeds 4 and the third check fires.
      if (d > fuse.closest) {
        *outDirection = DirectionOrZero(v, d);
        *outPosition = m;
        return true;
      }
    }
  }
  // The target handle stays, but this reset disarms it: unless the loop below records an enemy
  // again, no finite distance can exceed closest at the next check.
  fuse.closest = kLargest;
  if (!physics) return false;
  ProximityFuseFilter filter(&carrier, ignored);
  // Reused from check to check: the flight step allocates nothing once warm.
  static Vector<EntityQueryHit> hits;
  OverlapCollect(hits, physics, QuerySphere{m, fuse.radius}, kProximityFuseMask, &filter, EntityCollectMode::PerEntity);
  const EngineEntity* ignoredEntity = ignored != kNoEntityHandle ? EntityIdTable::Get(ignored) : nullptr;
  for (const EntityQueryHit& h : hits) {
    EngineEntity* target = GetCarOrSelf(h.entity);
    if (!target || target == &carrier || target == ignoredEntity) continue;
    const Vec3 v = Centre(*target) - m;
    const f32 e = v.LengthSq();
    if (e >= fuse.closest) continue;
    // Immediate mode takes the first accepted hit in query order, which need not be the nearest.
    if (!tracking) {
      *outDirection = DirectionOrZero(v, e);
      *outPosition = m;
      return true;
    }
    fuse.closest = e;
    fuse.target = target->Handle();
  }
  // A carrier faster than its radius per step would pass an enemy between two checks: the rest of its
  // step beyond the radius is swept.
  if (!fuse.sweepAhead) return false;
  const f32 length = movement.Length();
  const f32 r = fuse.radius;
  if (!(length >= r) || !std::isfinite(length)) return false;
  // For 5 m of movement and a 2 m radius the centre is swept 3 m, so the sphere's front reaches
  // the end of the step.
  const Vec3 ahead = movement * ((length - r) / length);
  if (!ahead.IsValid() || !(ahead.LengthSq() >= 1.4210855e-14f)) return false;  // 2^-46
  SweepFilter sweepFilter(filter);
  QueryHit hit;
  if (!SceneQueries::SweepClosest(&hit, nullptr, physics, QueryShape::Sphere(m, r), ahead, kProximityFuseMask,
                                  carrier.m_layerMask, &sweepFilter))
    return false;
  // Dividing is possible because length is at least the positive radius. A fraction of 0.5 on a 3
  // m sweep puts the explosion 1.5 m along.
  const Vec3 along = movement * (1.0f / length);
  *outPosition = m + along * (hit.fraction * ahead.Length());
  const Vec3 toHit = hit.position - m;
  const f32 toHitSq = toHit.LengthSq();
  *outDirection = toHitSq > kTinySq ? toHit * (1.0f / std::sqrt(toHitSq)) : along;
  return true;
}
