/*
 * Holds cars back in box-shaped and outlined walls by a one-row constraint on the car's main body
 * instead of by solid contact. Box walls get collision events and volume walls trigger events, and
 * both follow one path: begin adds a record and its constraint to the wall's SoftWallContacts,
 * stay feeds it a new intensity worked out from the depth, and end destroys it. The records own
 * their constraints, so walls clear them on removal, and a callback on the body drops them in
 * every wall if the car's body goes first. The rest answers point and box queries for forbidden
 * areas and walls, draws them for debugging, and builds a volume's inner outline in the level
 * editor.
 */
#include "Game/WorldEntities/SoftWalls.h"
#include "Game/Entity/WorldEntityTally.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/ConstraintServices.h"
#include "Engine/Physics/ObjectTests.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/EntityActions.h"
#include "Game/GameEntity/AreaShape.h"

DURN_RTTI_CLASS(ForbiddenArea, BaseEntity);
DURN_RTTI_CLASS(SoftWallBox, BaseEntity);
DURN_RTTI_CLASS(SoftWallVolume, TriggerVolume);

namespace {

constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kBoxRows[] = {
    {"max_penetration_depth", kLoaded, nullptr, "m_maxPenetrationDepth", DURN_FIELD(SoftWallBox, m_maxPenetrationDepth),
     PropertyKind::Float},
    {"update_contact_normal", kLoaded, nullptr, "m_updateContactNormal", DURN_FIELD(SoftWallBox, m_updateContactNormal),
     PropertyKind::Bool},
};
const PropertyRow kVolumeRows[] = {
    {"max_penetration_depth", kLoaded, nullptr, "m_maxPenetrationDepth",
     DURN_FIELD(SoftWallVolume, m_maxPenetrationDepth), PropertyKind::Float},
    {"update_contact_normal", kLoaded, nullptr, "m_updateContactNormal",
     DURN_FIELD(SoftWallVolume, m_updateContactNormal), PropertyKind::Bool},
};

// Bodies that carry the destroy callback already; emptied with the last wall, so that a body of a
// later physics world at the same address is never taken for one that has it.
Vector<RigidObject*>& WatchedBodies() {
  static Vector<RigidObject*> bodies;
  return bodies;
}

// Compares addresses only and never reads through the stored pointers.
bool Watched(const RigidObject* body) {
  for (const RigidObject* b : WatchedBodies())
    if (b == body) return true;
  return false;
}

// The component is tested before GetRigidObject() is used. Null also covers a body without its
// Bullet body or world, or one already being destroyed, since no constraint may be attached to
// these.
RigidObject* CarBody(EngineEntity& car) {
  if (!car.HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  RigidObject* body = car.GetRigidObject()->mainBody;
  return body && body->body && body->world && !body->IsDestroyed() ? body : nullptr;
}

Vec3 Scaled(const Vec3& v, const Vec3& s) { return Vec3(v.x * s.x, v.y * s.y, v.z * s.z); }
Vec3 Absolute(const Vec3& v) { return Vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

}  // namespace

// Falls in a straight line from 1 at depth 0 to 0 at maxDepth. With maxDepth 2, depth 0.5 gives
// 0.75 and depth 3 gives -0.5, which floor 0 (box walls) raises to 0 and floor -1 (volume walls)
// lets through; depth 5 would give -1.5 and stops at -1.
f32 SoftWallIntensity(f32 depth, f32 maxDepth, f32 floor) {
  // Written as a negated comparison so that a NaN limit is caught together with zero and negative
  // ones, before the division.
  if (!(maxDepth > 0.0f)) return 0.0f;
  const f32 k = 1.0f - depth / maxDepth;
  if (!std::isfinite(k)) return 0.0f;
  return k < floor ? floor : k;
}

// ---- contact records ----

SoftWallContacts::SoftWallContacts() { List::Add(this); }

SoftWallContacts::~SoftWallContacts() {
  // The records go while this list is still registered; only then can the count below tell whether
  // it was the last one.
  Clear();
  List::Remove(this);
  if (List::Count() == 0) WatchedBodies() = Vector<RigidObject*>();
}

// The pointer leads into m_records and holds only until a record is added or removed, so callers
// use it at once and do not keep it.
SoftWallContact* SoftWallContacts::Find(EntityHandle car) {
  for (SoftWallContact& r : m_records)
    if (r.car == car) return &r;
  return nullptr;
}

void SoftWallContacts::Add(EngineEntity& car, const Vec3& direction, f32 intensity) {
  // One record per car and wall: a repeated begin must not create a second constraint, because
  // Remove erases just one record.
  if (Find(car.Handle())) return;
  const StringView name = car.GetName();
  CORE_LOG(LOG_INFO, "Soft wall holds back the car '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  WorldEntityTally::CountActed(WorldEntityTally::Kind::SoftWall);
  SoftWallContact record;
  record.car = car.Handle();
  if (RigidObject* body = CarBody(car)) {
    const Vec3 v = car.GetLinearVelocity();
    // The speed along the wall's direction at first contact, without sign: velocity (10,0,3)
    // against direction (-1,0,0) gives 10. It goes into x of the constraint's second vector, the
    // intensity into y.
    const f32 approach = std::fabs(Dot(v, direction));
    record.constraint =
        Physics::CreateSoftWallConstraint(body, OneRowConstraintData{direction, Vec3(approach, intensity, 0.0f)});
    if (record.constraint) {
      record.body = body;
      // A car may touch several walls, but its body needs the callback just once, since
      // OnBodyDestroyed searches every wall's records.
      if (!Watched(body)) {
        body->AddDestroyCallback(&OnBodyDestroyed, body);
        WatchedBodies().PushBack(body);
      }
    }
  }
  // Stored even when no constraint could be made. The record then marks the car as known, so
  // further begins do not log or count it again, and Update passes over it.
  m_records.PushBack(record);
}

void SoftWallContacts::Update(SoftWallContact& record, f32 intensity, const Vec3* direction) {
  if (!record.constraint) return;
  const Vec3 speed = record.constraint->Second();
  // SetData takes both vectors, so the parts that stay are read back first: the approach speed
  // from the first contact in x, and the old direction when the caller gives none.
  record.constraint->SetData(direction ? *direction : record.constraint->First(), Vec3(speed.x, intensity, speed.z));
}

void SoftWallContacts::Remove(EntityHandle car) {
  for (u32 i = 0; i < m_records.Size(); ++i) {
    if (m_records[i].car != car) continue;
    OneRowConstraint* c = m_records[i].constraint;
    Physics::DestroyOwnedConstraint(c);
    // EraseSwap changes the order of the records, which is fine here as the loop ends right after
    // it and nothing relies on the order.
    m_records.EraseSwap(i);
    return;
  }
}

void SoftWallContacts::Clear() {
  // The records hold the pointers by which the constraints are destroyed, so each constraint has
  // to go before the array is emptied.
  for (SoftWallContact& r : m_records) {
    OneRowConstraint* c = r.constraint;
    Physics::DestroyOwnedConstraint(c);
  }
  m_records.Clear();
}

void SoftWallContacts::OnBodyDestroyed(void* user) {
  auto* body = static_cast<RigidObject*>(user);
  // Every wall's list is searched, as the dying body may be held by several at once. Its
  // constraints must not outlive it.
  for (SoftWallContacts* list : List::All()) {
    for (SoftWallContact& r : list->m_records) {
      if (r.body != body) continue;
      OneRowConstraint* c = r.constraint;
      Physics::DestroyOwnedConstraint(c);
      // The record itself stays until the car's end event or a Clear. With a null constraint,
      // later updates do nothing.
      r.constraint = nullptr;
      r.body = nullptr;
    }
  }
  // The body is forgotten too, so a new one created at the same address gets its own callback. Add
  // never enters a body twice, so one hit is enough.
  Vector<RigidObject*>& watched = WatchedBodies();
  for (u32 i = 0; i < watched.Size(); ++i) {
    if (watched[i] != body) continue;
    watched.EraseSwap(i);
    break;
  }
}

// ---- forbidden area ----

ForbiddenArea::ForbiddenArea() { List::Add(this); }
ForbiddenArea::~ForbiddenArea() { List::Remove(this); }

// The point is brought into the area's local space by undoing position, rotation and scale in that
// order. With position (10,0,0), scale (2,1,1) and no rotation, (13,0,0) becomes (1.5,0,0), which
// lies outside bounds of -1 to 1. Points on the border count as inside.
bool ForbiddenArea::Contains(const Vec3& p) const {
  const Transform& t = GetTransform();
  const Vec3 local = t.rotation.InverseRotate(p - t.position);
  const Vec3 s = t.scale;
  // A flattened area contains nothing; leaving here also avoids the division by zero below.
  if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f) return false;
  const Vec3 q(local.x / s.x, local.y / s.y, local.z / s.z);
  return q.x >= m_localBoundsMin.x && q.x <= m_localBoundsMax.x && q.y >= m_localBoundsMin.y &&
         q.y <= m_localBoundsMax.y && q.z >= m_localBoundsMin.z && q.z <= m_localBoundsMax.z;
}

// Where areas overlap, the first one in list order is returned.
ForbiddenArea* ForbiddenArea::FindAt(const Vec3& p) {
  for (ForbiddenArea* area : List::All())
    if (area->Contains(p)) return area;
  return nullptr;
}

void ForbiddenArea::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
  BaseEntity::DebugInfo(view);
}

void ForbiddenArea::Draw(DebugDrawView& view) const {
  const Matrix4 placement = GetTransform().ToMatrixWithScale();
  // The arrow ends are given in local units, so the arrows turn and stretch with the area and
  // point along its local z axis.
  const auto at = [&](const Vec3& local) { return placement.TransformPoint(local); };
  view.AddArrow(at(Vec3(0.0f, -0.1f, -0.7f)), at(Vec3(0.0f, -0.1f, 0.7f)), kArrowColour);
  for (const f32 x : {0.6f, -0.6f})
    for (const f32 y : {0.6f, -0.6f}) view.AddArrow(at(Vec3(x, y, -0.6f)), at(Vec3(x, y, 0.6f)), kArrowColour);
  view.AddOrientedBox(placement, m_localBoundsMin, m_localBoundsMax, kBoxColour);
}

// ---- box wall ----

const PropertyTable SoftWallBox::s_properties = {kBoxRows, sizeof(kBoxRows) / sizeof(kBoxRows[0]), &kBaseEntityActions};

SoftWallBox::SoftWallBox() { List::Add(this); }
SoftWallBox::~SoftWallBox() {
  // Needed for a wall destroyed without Remove(). After Remove() there are no records left, so
  // clearing again does nothing.
  m_contacts.Clear();
  List::Remove(this);
}

void SoftWallBox::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::SoftWall);
}

// Unlike most overrides here it does not call the base method: the wall's only body is the box
// built from the local bounds.
void SoftWallBox::InitPhysics() {
  if (!(m_setupFlags & ENTITY_SETUP_COLLISION)) return;
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  const Vec3 centre = (m_localBoundsMax + m_localBoundsMin) * 0.5f;
  const Transform& t = GetTransform();
  RigidObject* object =
      Physics::CreateBoxObject(world, half, Pose{t.position, t.rotation}, t.scale, true, nullptr,
                               static_cast<i32>(kGroup), static_cast<i32>(m_layerMask), Pose{centre, Quat::Identity()});
  if (!object) return;
  // Contacts are reported as the entity's collision events, and nothing is pushed by them.
  if (!(object->flags & kObjectSoftWallMode)) {
    // The object's flag records that the Bullet flags were set, so the block runs once per object.
    object->flags |= kObjectSoftWallMode;
    btRigidBody* body = object->body;
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE | 0x2000);
    // Tag -1 and companion -2 are the values Bullet's island manager gives static bodies, which
    // belong to no simulation island.
    if (body->isStaticOrKinematicObject()) {
      body->setIslandTag(-1);
      body->setCompanionId(-2);
      body->setHitFraction(1.0f);
    }
  }
  RigidObjectComponent* c = GetRigidObject();
  // An earlier main body is destroyed before its pointer is overwritten, as it could not be
  // released afterwards.
  if (c->mainBody) maker->DestroyBody(c->mainBody);
  c->mainBody = object;
  object->owner = this;
}

void SoftWallBox::OnCollision(const ContactEvent& event, u32 side, u32 otherSide) {
  // Only the low bit is used, so the index stays within the two sides whatever else the number
  // carries.
  const ContactSide& wall = event.data.sides[side & 1];
  const ContactSide& other = event.data.sides[otherSide & 1];
  const EntityHandle otherHandle = (otherSide & 1) ? event.second : event.first;
  EngineEntity* car = EntityIdTable::Get(otherHandle);
  if (!IsCarEntity(car)) return;
  switch (event.state) {
    case ContactRecord::BEGIN: {
      // The depth is the distance between the two bodies' contact points. Floor 0 means that
      // beyond the maximum depth the intensity stays at 0 and does not turn negative.
      const f32 depth = Distance(wall.point, other.point);
      m_contacts.Add(*car, wall.normal, SoftWallIntensity(depth, m_maxPenetrationDepth, 0.0f));
      break;
    }
    case ContactRecord::STAY: {
      // A continue without a begin (cannot happen while the engine pairs them) is left alone.
      SoftWallContact* record = m_contacts.Find(otherHandle);
      if (!record) break;
      const f32 depth = Distance(wall.point, other.point);
      // Without m_updateContactNormal the constraint keeps the normal of the first contact while
      // the depth still changes its intensity.
      m_contacts.Update(*record, SoftWallIntensity(depth, m_maxPenetrationDepth, 0.0f),
                        m_updateContactNormal ? &wall.normal : nullptr);
      break;
    }
    case ContactRecord::END: m_contacts.Remove(otherHandle); break;
    default: break;
  }
}

void SoftWallBox::Remove() {
  // Cleared here and not left to the destructor, so a removed wall lets go of its cars at once.
  m_contacts.Clear();
  BaseEntity::Remove();
}

void SoftWallBox::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddOrientedBox(GetTransform().ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax,
                         ForbiddenArea::kBoxColour);
}

OrientedBox SoftWallBox::Region() const {
  const Transform& t = GetTransform();
  OrientedBox box;
  // The bounds need not be centred on the origin: a local centre of (1,0,0) with scale (2,1,1) at
  // position (5,0,0) gives (7,0,0) before any rotation.
  box.centre = t.position + t.rotation.Rotate(Scaled((m_localBoundsMax + m_localBoundsMin) * 0.5f, t.scale));
  // The scale's sign is dropped, since a mirrored wall with scale -2 would otherwise get a
  // negative half extent.
  box.halfExtents = Scaled((m_localBoundsMax - m_localBoundsMin) * 0.5f, Absolute(t.scale));
  box.rotation = t.rotation;
  return box;
}

bool SoftWallBox::OverlapsBox(const Aabb& query) {
  OrientedBox q;
  q.centre = query.Centre();
  q.halfExtents = query.HalfExtents();
  // The query box is aligned to the world axes, so as an oriented box it has no rotation.
  q.rotation = Quat::Identity();
  for (const SoftWallBox* wall : List::All())
    if (Physics::CountBoxContacts(wall->Region(), q) > 0) return true;
  return false;
}

// ---- volume wall ----

// The trigger volume and the path object have no rows of their own.
const PropertyTable SoftWallVolume::s_properties = {kVolumeRows, sizeof(kVolumeRows) / sizeof(kVolumeRows[0]),
                                                    &kBaseEntityActions};

SoftWallVolume::SoftWallVolume() {
  List::Add(this);
  // Only the level editor keeps a contour to follow.
  if (EngineFlags::EditorMode()) m_stateFlags |= ENTITY_THINK;
}
SoftWallVolume::~SoftWallVolume() {
  m_contacts.Clear();
  List::Remove(this);
}

void SoftWallVolume::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  TriggerVolume::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::SoftWall);
}

void SoftWallVolume::OnTriggerEnter(EngineEntity* other) {
  if (!IsCarEntity(other)) return;
  const Boundary b = GetNearestBoundary(other);
  // The distance to the nearest boundary serves as depth. Floor -1 lets the intensity turn
  // negative once the car is deeper than the maximum.
  m_contacts.Add(*other, b.direction, SoftWallIntensity(b.distance, m_maxPenetrationDepth, -1.0f));
}

void SoftWallVolume::OnTriggerStay(EngineEntity* other) {
  if (!IsCarEntity(other)) return;
  // Only the enter event creates records, so a stay without one changes nothing.
  SoftWallContact* record = m_contacts.Find(other->Handle());
  if (!record) return;
  const Boundary b = GetNearestBoundary(other);
  m_contacts.Update(*record, SoftWallIntensity(b.distance, m_maxPenetrationDepth, -1.0f),
                    m_updateContactNormal ? &b.direction : nullptr);
}

void SoftWallVolume::OnTriggerLeave(EngineEntity* other) {
  if (IsCarEntity(other)) m_contacts.Remove(other->Handle());
}

void SoftWallVolume::Remove() {
  m_contacts.Clear();
  TriggerVolume::Remove();
}

bool SoftWallVolume::OverlapsBox(const Aabb& query) {
  for (const SoftWallVolume* v : List::All()) {
    // Walls wholly below or above the query are passed over first; heights that just touch still
    // count as meeting.
    if (v->TopHeight() < query.min.y || v->BottomHeight() > query.max.y) continue;
    for (const PathPoint& p : v->Path().Points())
      if (p.world.x >= query.min.x && p.world.x <= query.max.x && p.world.z >= query.min.z && p.world.z <= query.max.z)
        return true;
    const Vec3 c = query.Centre(), h = query.HalfExtents();
    // The height is clamped into the volume so that the corner test is decided by the outline: for
    // a volume from 0 to 10 and a query centred at 12 that reaches down to 9, y becomes 10.
    const f32 y = std::fmin(std::fmax(c.y, v->BottomHeight()), v->TopHeight());
    const f32 corners[4][2] = {{h.x, h.z}, {h.x, -h.z}, {-h.x, h.z}, {-h.x, -h.z}};
    for (const auto& k : corners)
      if (v->IsPointInside(Vec3(c.x + k[0], y, c.z + k[1]))) return true;
  }
  return false;
}

void SoftWallVolume::UpdatePoints(bool recreatePhysics) {
  // The base call has to come first, because the inner contour is worked out from the updated path
  // points.
  TriggerVolume::UpdatePoints(recreatePhysics);
  BuildInnerContour();
}

void SoftWallVolume::Think() {
  TriggerVolume::Think();
  if (!EngineFlags::EditorMode() || m_maxPenetrationDepth == m_contourDepth) return;
  // Remembered before the build, so a depth that yields no contour is not tried again in every
  // think.
  m_contourDepth = m_maxPenetrationDepth;
  BuildInnerContour();
}

namespace {
// The unit direction of a to b in the x-z plane; zero for a degenerate edge.
Vec3 EdgeDirection(const Vec3& a, const Vec3& b) {
  const f32 dx = b.x - a.x, dz = b.z - a.z, lengthSq = dx * dx + dz * dz;
  // The limit is on the squared length, so edges shorter than about 1e-6 count as degenerate.
  // Their zero direction makes the determinant in BuildInnerContour zero, and the corner is
  // skipped.
  if (!(lengthSq > 1e-12f)) return Vec3();
  const f32 inverse = 1.0f / std::sqrt(lengthSq);
  return Vec3(dx * inverse, 0.0f, dz * inverse);
}

// Works in the x-z plane and ignores height. For the segment (0,0) to (2,0) and the point (3,4), t
// is 1.5 and is clamped to 1, giving 1 + 16 = 17. A segment of no length is measured from its
// start point.
f32 SegmentDistanceSq(const Vec3& p, const Vec3& a, const Vec3& b) {
  const f32 ex = b.x - a.x, ez = b.z - a.z, lengthSq = ex * ex + ez * ez;
  f32 t = lengthSq > 0.0f ? ((p.x - a.x) * ex + (p.z - a.z) * ez) / lengthSq : 0.0f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const f32 dx = p.x - (a.x + t * ex), dz = p.z - (a.z + t * ez);
  return dx * dx + dz * dz;
}
}  // namespace

void SoftWallVolume::BuildInnerContour() {
  // Emptied before the tests, so each early return leaves no contour rather than an outdated one.
  m_innerContour.Clear();
  const f32 depth = m_maxPenetrationDepth;
  const AreaShape* area = m_path.Area();
  if (!EngineFlags::EditorMode() || !(depth > 0.0f) || !area || !area->IsValid()) return;
  const Vector<PathPoint>& pts = m_path.Points();
  const u32 n = pts.Size();
  // The inside lies to the left of each edge (x-z) for an outline of winding 1, to the right otherwise.
  const f32 side = area->Winding() == 1 ? 1.0f : -1.0f;
  // For winding 1 an edge running along +x gets +z as its inward direction; for the other winding
  // it gets -z.
  const auto inward = [side](const Vec3& d) { return Vec3(-d.z * side, 0.0f, d.x * side); };
  for (u32 i = 0; i < n; ++i) {
    // n is added before subtracting 1, because the index is unsigned and would wrap at i = 0.
    const Vec3& p0 = pts[(i + n - 1) % n].world;
    const Vec3& p1 = pts[i].world;
    const Vec3& p2 = pts[(i + 1) % n].world;
    const Vec3 d1 = EdgeDirection(p0, p1), d2 = EdgeDirection(p1, p2);
    const Vec3 a = p0 + inward(d1) * depth, b = p1 + inward(d2) * depth;
    // a + t·d1 = b + u·d2, by Cramer's rule.
    const f32 det = -d1.x * d2.z + d2.x * d1.z;
    // Neighbouring edges in one line, or a degenerate edge, have no single crossing point, so this
    // corner adds nothing.
    if (std::fabs(det) < 1.1920929e-7f) continue;
    const f32 rx = b.x - a.x, rz = b.z - a.z;
    // For the corner (0,0), (10,0), (10,10) in x-z with depth 2 and winding 1: a = (0,2), b =
    // (8,0), det = -1, t = 8, so the inner corner is (8,2), two units from both edges.
    const f32 t = (-rx * d2.z + d2.x * rz) / det;
    const Vec3 candidate(a.x + t * d1.x, p1.y, a.z + t * d1.z);
    bool clear = true;
    for (u32 e = 0; e < n && clear; ++e)
      clear = SegmentDistanceSq(candidate, pts[e].world, pts[(e + 1) % n].world) >= depth * depth - 0.01f;
    // The distance test alone would also accept a point far enough outside the outline, hence the
    // inside test.
    if (clear && IsPointInside(candidate)) m_innerContour.PushBack(Vec4(candidate.x, candidate.y, candidate.z, 0.0f));
  }
  // The polygon rules of the areas: no degenerate edge, no two edges crossing.
  AreaShape check;
  check.Build(m_innerContour.Data(), m_innerContour.Size(), GetName());
  // Skipped corners can leave an outline that breaks these rules; it is then dropped as a whole
  // and not kept in part.
  if (!check.IsValid()) m_innerContour.Clear();
}
