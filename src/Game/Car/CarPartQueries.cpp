// Geometric questions about one car and its parts: the part nearest to a point, whether a segment
// touches the car, whether a shape sinks into it deeper than a tolerance. Every query looks at the
// car only: its hit shapes (the children of its hit compound, each owned by the car or a part) and the
// children of its body's compound (each a part's, or the chassis's). Main thread; nothing allocates.
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace carpartqueries {
btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

const btCompoundShape* CompoundOf(const btCollisionObject* o) {
  const btCollisionShape* s = o ? o->getCollisionShape() : nullptr;
  return s && s->isCompound() ? static_cast<const btCompoundShape*>(s) : nullptr;
}
const btCollisionObject* BodyOf(const Car& car) {
  return car.Vehicle() && car.Vehicle()->body ? car.Vehicle()->body->body : nullptr;
}
// The entity a body compound child belongs to: the part, or the car for the chassis.
EngineEntity* BodyChildOwner(const Car& car, const btCollisionShape* shape) {
  for (const VehiclePartMass& m : car.Vehicle()->partMasses)
    if (m.childShape == shape)
      return m.partId == -1 ? const_cast<Car*>(&car) : EntityIdTable::Get(static_cast<EntityHandle>(m.partId));
  return nullptr;
}

struct Closest final : btCollisionWorld::ContactResultCallback {
  f32 distance = FLT_MAX;
  btVector3 onProbe{0, 0, 0}, onShape{0, 0, 0};
  const btCollisionObject* probe = nullptr;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    if (cp.getDistance() < distance) {
      distance = cp.getDistance();
      const bool probeFirst = w0->getCollisionObject() == probe;
      onProbe = probeFirst ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB();
      onShape = probeFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
    }
    return 0;
  }
};
// The signed closest distance of two shapes at their poses within `reach` (FLT_MAX: farther).
Closest ClosestDistance(btCollisionShape* probe, const btTransform& tp, btCollisionShape* shape, const btTransform& ts,
                        f32 reach) {
  btCollisionObject op, os;
  op.setCollisionShape(probe);
  op.setWorldTransform(tp);
  os.setCollisionShape(shape);
  os.setWorldTransform(ts);
  Closest c;
  c.probe = &op;
  c.m_closestDistanceThreshold = reach;
  Physics::ContactPairTest(&op, &os, c);
  return c;
}

bool RayHitsShape(btCollisionShape* shape, const btTransform& pose, const Vec3& start, const Vec3& end) {
  btCollisionObject o;
  o.setCollisionShape(shape);
  o.setWorldTransform(pose);
  btTransform from = btTransform::getIdentity(), to = btTransform::getIdentity();
  from.setOrigin(Bt(start));
  to.setOrigin(Bt(end));
  btCollisionWorld::ClosestRayResultCallback hit(Bt(start), Bt(end));
  btCollisionWorld::rayTestSingle(from, to, &o, shape, pose, hit);
  return hit.hasHit();
}

// Separating axes of a segment (midpoint c and half h relative to the box centre, in box axes) against
// a box of half extents e.
bool SegmentMissesBox(const btVector3& c, const btVector3& h, const btVector3& e) {
  const btVector3 ah(std::fabs(h.x()), std::fabs(h.y()), std::fabs(h.z()));
  for (int i = 0; i < 3; ++i)
    if (std::fabs(c[i]) > e[i] + ah[i]) return true;
  const btVector3 x = c.cross(h);
  if (std::fabs(x.x()) > e.y() * ah.z() + e.z() * ah.y()) return true;
  if (std::fabs(x.y()) > e.x() * ah.z() + e.z() * ah.x()) return true;
  if (std::fabs(x.z()) > e.x() * ah.y() + e.y() * ah.x()) return true;
  return false;
}
}  // namespace carpartqueries

using namespace carpartqueries;

bool HitShapesIntersectSegment(const Car& car, const EngineEntity& entity, const Vec3& start, const Vec3& end) {
  const btCompoundShape* hit = car.HitObject() ? CompoundOf(&car.HitObject()->m_object) : nullptr;
  if (!hit) return false;
  const Quat& q = entity.GetTransform().rotation;
  const f32 n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (!(std::fabs(n - 1.0f) < 1e-4f)) {
    // A rotation that is not of unit length cannot place the shapes: the entity is passed over.
    static bool logged = false;
    if (!logged) CORE_LOG(LOG_ERROR, "HitShapesIntersectSegment: entity %u has a rotation of squared length %f; skipped",
                          static_cast<u32>(entity.Handle()), n);
    logged = true;
    return false;
  }
  const btTransform& object = car.HitObject()->m_object.getWorldTransform();
  for (int i = 0; i < hit->getNumChildShapes(); ++i) {
    btCollisionShape* shape = const_cast<btCollisionShape*>(hit->getChildShape(i));
    bool owned = false;
    for (const Car::CarHitChild& c : car.HitChildren()) owned = owned || (c.shape == shape && c.owner == entity.Handle());
    if (!owned) continue;
    const btTransform pose = object * hit->getChildTransform(i);
    // The shape's local box carried into world space; the exact ray test only when the box is crossed.
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 centre = pose(0.5f * (lo + hi));
    const btMatrix3x3& axes = pose.getBasis();
    const btVector3 mid = 0.5f * (Bt(start) + Bt(end)) - centre;
    const btVector3 half = 0.5f * (Bt(end) - Bt(start));
    const btVector3 c = axes.transpose() * mid, h = axes.transpose() * half;
    if (SegmentMissesBox(c, h, 0.5f * (hi - lo))) continue;
    if (RayHitsShape(shape, pose, start, end)) return true;
  }
  return false;
}

bool Car::SegmentHitsCar(const Vec3& start, const Vec3& end, const EngineEntity* ignored) const {
  bool hit = false;
  if (const btCompoundShape* body = CompoundOf(BodyOf(*this))) {
    const btTransform& frame = BodyOf(*this)->getWorldTransform();
    for (int i = 0; i < body->getNumChildShapes() && !hit; ++i) {
      btCollisionShape* shape = const_cast<btCollisionShape*>(body->getChildShape(i));
      if (ignored && BodyChildOwner(*this, shape) == ignored) continue;
      hit = RayHitsShape(shape, frame * body->getChildTransform(i), start, end);
    }
  } else {
    hit = HitShapesIntersectSegment(*this, *this, start, end);
  }
  if (hit) return true;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    const CarPart* p = PartAt(i);
    if (p && p != ignored && HitShapesIntersectSegment(*this, *p, start, end)) return true;
  }
  return false;
}

bool Car::ShapePenetratesCar(btCollisionShape& probe, const Vec3& boxMin, const Vec3& boxMax,
                             const EngineEntity* ignored) const {
  const f32 tolerance = 0.175f * GetTransform().scale.y;
  const btTransform identity = btTransform::getIdentity();
  if (const btCompoundShape* body = CompoundOf(BodyOf(*this))) {
    f32 deepest = 0.0f;
    for (int i = 0; i < body->getNumChildShapes(); ++i) {
      btCollisionShape* shape = const_cast<btCollisionShape*>(body->getChildShape(i));
      if (ignored && BodyChildOwner(*this, shape) == ignored) continue;
      deepest = std::min(deepest, ClosestDistance(&probe, identity, shape, body->getChildTransform(i), 0.0f).distance);
    }
    if (tolerance + deepest <= 0.0f) return true;
  }
  // The hit shapes of the car (when it has no body compound) and of every part, in the car's frame.
  const btCompoundShape* hit = m_hitObject ? CompoundOf(&m_hitObject->m_object) : nullptr;
  if (!hit) return false;
  auto entityPenetrates = [&](const EngineEntity* e) {
    if (!e || e == ignored) return false;
    for (int i = 0; i < hit->getNumChildShapes(); ++i) {
      btCollisionShape* shape = const_cast<btCollisionShape*>(hit->getChildShape(i));
      bool owned = false;
      for (const CarHitChild& c : m_hitChildren) owned = owned || (c.shape == shape && c.owner == e->Handle());
      if (!owned) continue;
      btVector3 lo, hi;
      shape->getAabb(hit->getChildTransform(i), lo, hi);
      if (hi.x() < boxMin.x || boxMax.x < lo.x() || hi.y() < boxMin.y || boxMax.y < lo.y() || hi.z() < boxMin.z ||
          boxMax.z < lo.z())
        continue;
      const Closest c = ClosestDistance(&probe, identity, shape, hit->getChildTransform(i), 0.0f);
      if (c.distance < FLT_MAX && tolerance + c.distance <= 0.0f) return true;
    }
    return false;
  };
  if (!CompoundOf(BodyOf(*this)) && entityPenetrates(this)) return true;
  for (u32 i = 0; i < m_parts.Size(); ++i)
    if (entityPenetrates(PartAt(i))) return true;
  return false;
}

namespace carpartqueries {
// Keeps the nearest mover whose owner is the car (-1) or one of its listed parts.
class NearestMoverCollector final : public MoverHitCollector {
 public:
  NearestMoverCollector(const Car& car, CarNearestPart& result) : m_car(car), m_result(result) {}
  void OnHit(i32 ownerPart, const btVector3& onMover, const btVector3& onProbe, f32 distance) override {
    EngineEntity* owner = nullptr;
    if (ownerPart == -1) {
      owner = const_cast<Car*>(&m_car);
    } else {
      for (u32 i = 0; i < m_car.PartCount() && !owner; ++i) {
        CarPart* p = m_car.PartAt(i);
        if (p && p->Handle() == static_cast<EntityHandle>(ownerPart)) owner = p;
      }
    }
    if (!owner || !(distance < m_result.distance)) return;
    m_result.found = true;
    m_result.entity = owner;
    m_result.distance = distance;
    m_result.pointOnPart = FromBt(onMover);
    m_result.pointOnProbe = FromBt(onProbe);
  }

 private:
  const Car& m_car;
  CarNearestPart& m_result;
};
}  // namespace carpartqueries

EngineEntity* Car::FindNearestPart(const Vec3& point, CarNearestPart& out) const {
  out = CarNearestPart{};
  btSphereShape probe(0.0f);
  probe.setMargin(0.1f);
  btTransform at = btTransform::getIdentity();
  at.setOrigin(Bt(point));
  auto consider = [&](EngineEntity* owner, btCollisionShape* shape, const btTransform& pose) {
    const Closest c = ClosestDistance(&probe, at, shape, pose, out.distance < FLT_MAX ? out.distance : 1000.0f);
    if (owner && c.distance < out.distance) {
      out.found = true;
      out.entity = owner;
      out.distance = c.distance;
      out.pointOnPart = FromBt(c.onShape);
      out.pointOnProbe = FromBt(c.onProbe);
    }
  };
  // The wheels and track rollers themselves, each answering with the part that carries it.
  if (m_vehicle) {
    NearestMoverCollector movers(*this, out);
    m_vehicle->QueryMoversNear(Bt(point), 0.1f, movers);
  }
  // The wheels' and tracks' parts by their hit shapes.
  if (const btCompoundShape* hit = m_hitObject ? CompoundOf(&m_hitObject->m_object) : nullptr) {
    const btTransform& object = m_hitObject->m_object.getWorldTransform();
    auto partShapes = [&](EntityHandle part) {
      EngineEntity* e = EntityIdTable::Get(part);
      if (!e) return;
      for (int i = 0; i < hit->getNumChildShapes(); ++i) {
        btCollisionShape* shape = const_cast<btCollisionShape*>(hit->getChildShape(i));
        for (const CarHitChild& c : m_hitChildren)
          if (c.shape == shape && c.owner == part) consider(e, shape, object * hit->getChildTransform(i));
      }
    };
    for (const CarWheelRecord& w : m_wheels) partShapes(w.part);
    for (const CarTrackRecord& t : m_tracks) partShapes(t.part);
  }
  // The body compound's children, the chassis's answering with the car.
  if (const btCompoundShape* body = CompoundOf(BodyOf(*this))) {
    const btTransform& frame = BodyOf(*this)->getWorldTransform();
    for (int i = 0; i < body->getNumChildShapes(); ++i) {
      btCollisionShape* shape = const_cast<btCollisionShape*>(body->getChildShape(i));
      consider(BodyChildOwner(*this, shape), shape, frame * body->getChildTransform(i));
    }
  }
  return out.found ? out.entity : nullptr;
}

namespace carpartqueries {
bool BlocksOwn(const EngineEntity* e) {
  const CarPart* p = e && e->IsA(CarPart::s_class) ? static_cast<const CarPart*>(e) : nullptr;
  return !p || p->blocksOwnProjectiles;
}
// The car's own shots: the car and its projectile-blocking parts stop them, nothing else does.
class OwnCarRayFilter final : public TraceFilter {
 public:
  OwnCarRayFilter(const Car& car, const EngineEntity* source) : m_car(car), m_source(source) {}
  bool ShouldSkip(EngineEntity* hit, EngineEntity* owner, u32) override {
    EngineEntity* e = owner ? owner : hit;
    if (owner && (!BlocksOwn(e) || e == m_source)) return true;
    if (e == &m_car) return false;
    return !(e && e->IsA(CarPart::s_class) && m_car.HasPart(e));
  }

 private:
  const Car& m_car;
  const EngineEntity* m_source;
};
class OwnCarOverlapFilter final : public EntityQueryFilter {
 public:
  OwnCarOverlapFilter(const EngineEntity* source, const Car& car) : m_source(source), m_car(car) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    EngineEntity* e = owner ? owner : hit;
    if (owner && e == m_source) return true;
    if (e == &m_car) return false;
    if (!e || !e->IsA(CarPart::s_class) || !m_car.HasPart(e)) return true;
    return !BlocksOwn(e);
  }

 private:
  const EngineEntity* m_source;
  const Car& m_car;
};
PhysicsWorld* QueryPhysicsWorld() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}
}  // namespace carpartqueries

bool Car::RayTestOwnCar(const Vec3& start, const Vec3& end, const EngineEntity* source, CarRayHit& out) const {
  out = CarRayHit{};
  PhysicsQueryWorld query;
  query.physicsWorld = QueryPhysicsWorld();
  const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
  query.hitWorld = services ? services->hitWorld : nullptr;
  if (!query.physicsWorld) return false;
  OwnCarRayFilter filter(*this, source);
  // The car's hit shapes answer for the car as a whole; the part a shape belongs to is looked up here,
  // and a part that lets its car's shots pass (or the source) is stepped through.
  const Vec3 d = end - start;
  const f32 length = std::sqrt(Dot(d, d));
  const Vec3 dir = length > 0.0f ? d * (1.0f / length) : Vec3();
  Vec3 from = start;
  TraceHit hit;
  for (u32 tries = 0; tries <= m_parts.Size() + 1; ++tries) {
    Physics::TraceLine(hit, query, from, end, &filter, 0x20008007u, m_layerMask);
    if (!hit.owner || hit.owner != this || !hit.shape) break;
    EngineEntity* part = nullptr;
    for (const CarHitChild& c : m_hitChildren)
      if (c.shape == hit.shape) part = EntityIdTable::Get(c.owner);
    if (part && part != this && (!BlocksOwn(part) || part == source)) {
      from = hit.point + dir * 1e-3f;
      continue;
    }
    if (part) hit.owner = part;
    break;
  }
  out.hit = hit.owner != nullptr;
  if (out.hit && hit.owner->IsA(BaseEntity::s_class)) {
    out.point = hit.point;
    out.normal = hit.normal;
    out.entity = hit.owner;
    const Vec3 p = hit.point - start;
    out.distance = std::sqrt(Dot(p, p));
  }
  return out.hit;
}

bool Car::BoxOverlapsOwnCar(const Vec3& centre, const Quat& rotation, const Vec3& halfExtents, u32 mask,
                            const EngineEntity* source) const {
  PhysicsWorld* world = QueryPhysicsWorld();
  if (!world) return false;
  OwnCarOverlapFilter filter(source, *this);
  OverlapQuery box(centre, halfExtents, rotation);
  return box.Test(world, mask, &filter);
}
