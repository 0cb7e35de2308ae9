/*
 * Gives an area path a floor and a ceiling, fills the space between with touch-only bodies and
 * answers where a point lies in it. The heights come from the path's world points and the two
 * margins, and both the bodies and the point queries depend on them. Changes to a margin or the
 * transform therefore go through UpdatePoints, which refreshes heights and local bounds and can
 * ask the base class to rebuild the physics. Sensors must be destroyed before new ones are built.
 */
#include "Game/WorldEntities/TriggerVolume.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Text/TextUtil.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/WorldBodyMaker.h"

DURN_RTTI_CLASS(TriggerVolume, PathObject);

namespace {
constexpr f32 kMinHeight = 0.001f;
// Compared with a squared length, so vectors up to about 1e-6 long count as zero.
constexpr f32 kTinySq = 1e-12f;

Vec3 AtHeight(const Vec3& p, f32 y) { return Vec3(p.x, y, p.z); }

Vec3 NormalizedOrZero(const Vec3& v) {
  const f32 sq = v.LengthSq();
  return sq <= kTinySq ? Vec3() : v * (1.0f / std::sqrt(sq));
}
}  // namespace

// By the time the base destructor runs, this class's ReleasePhysics override is out of reach, so
// the sensors must go here.
TriggerVolume::~TriggerVolume() { DestroySensors(); }

f32 TriggerVolume::ParseFiniteAttribute(StringView name, StringView text) const {
  // strtof needs a terminated string, which a view does not promise, hence the copy. Text with no
  // number in it gives 0 without a message; "inf" and "nan" are reported.
  String value;
  value.Assign(text);
  const f32 v = std::strtof(value.Data(), nullptr);
  if (std::isfinite(v)) return v;
  const StringView owner = GetName();
  CORE_LOG(LOG_ERROR, "%.*s: %.*s '%s' is not a finite number, 0 used", static_cast<int>(owner.len), owner.ptr,
           static_cast<int>(name.len), name.ptr, value.Data());
  return 0.0f;
}

void TriggerVolume::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  PathObject::Spawn(transform, defTable, xmlNode);
  const char* type = nullptr;
  // The definition's type counts only when the base spawn left the path without an area.
  if (!m_path.Area() && defTable && defTable->IsValid() && defTable->GetString("path_type", type) && type &&
      TextEqualsNoCase(StringView(type), StringView("area"))) {
    CreateArea();
    UpdatePoints(false);
  }
}

bool TriggerVolume::SetAttribute(StringView name, StringView text) {
  f32* target = name.sv() == "surface" ? &m_surface : (name.sv() == "bottom" ? &m_bottom : nullptr);
  // Names other than the two margins belong to the base class.
  if (!target) return PathObject::SetAttribute(name, text);
  *target = std::fmax(ParseFiniteAttribute(name, text), 0.0f);  // not above 0 is 0
  UpdatePoints(true);
  return true;
}

// Heights are in world space and the margins are not scaled. Points at y 2 and 5 with a bottom
// margin of 1 and a surface margin of 3 give 1 to 8. An empty path gives 0 to 0.
void TriggerVolume::ComputeHeights() {
  if (m_path.Count() == 0) {
    m_bottomHeight = m_topHeight = 0.0f;
    return;
  }
  f32 lo = FLT_MAX, hi = -FLT_MAX;
  for (const PathPoint& p : m_path.Points()) {
    lo = std::fmin(lo, p.world.y);
    hi = std::fmax(hi, p.world.y);
  }
  m_bottomHeight = lo - m_bottom;
  m_topHeight = hi + m_surface;
}

void TriggerVolume::UpdatePoints(bool recreatePhysics) {
  ComputeHeights();
  PathObject::UpdatePoints(recreatePhysics);
  Vec3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  for (const PathPoint& p : m_path.Points()) {
    // Each point counts twice, once raised to the surface and once lowered to the bottom, in local
    // space. A single point at y 0 with margins 3 and 1 spans -1 to 3. With no points the box
    // stays inverted.
    for (const Vec3& v : {p.local + Vec3(0.0f, m_surface, 0.0f), p.local - Vec3(0.0f, m_bottom, 0.0f)}) {
      lo = Vec3(std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z));
      hi = Vec3(std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z));
    }
  }
  m_localBoundsMin = lo;
  m_localBoundsMax = hi;
}

void TriggerVolume::OnTransformChanged(bool moved, const Transform& transform) {
  PathObject::OnTransformChanged(moved, transform);
  // The world heights and the sensors' poses both follow the transform. Before physics has been
  // asked for, a move updates the numbers but requests no bodies.
  UpdatePoints(m_physicsRequested);
}

void TriggerVolume::InitPhysics() {
  // Set ahead of the early returns, so a volume that cannot build its sensors yet gets another
  // chance at the next transform change.
  m_physicsRequested = true;
  const AreaShape* area = m_path.Area();
  if (!(m_setupFlags & ENTITY_SETUP_COLLISION) || !area || area->Vertices().Empty() || !area->IsValid()) return;
  ComputeHeights();
  // A level path with no margins has no thickness, and a hull with its two faces together would
  // enclose nothing.
  if (std::fabs(m_topHeight - m_bottomHeight) < kMinHeight) return;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  CORE_CHECK(m_sensors.Empty());

  const Transform& t = GetTransform();
  const Pose pose{t.position, t.rotation};
  // Each triangle of the area becomes its own upright prism, since a single convex hull would fill
  // in the hollows of a concave outline.
  for (const AreaTriangle& tri : area->Triangles()) {
    Vec3 cloud[6];
    for (u32 i = 0; i < 3; ++i) {
      const Vec3 c(tri.corners[i].x, 0.0f, tri.corners[i].z);
      // Corners 0 to 2 form the floor and 3 to 5 the ceiling; the triangle's own height is
      // ignored. The points are moved into the body's frame because the pose puts them back, and
      // the scale stays one because they come from world positions.
      cloud[i] = t.rotation.InverseRotate(AtHeight(c, m_bottomHeight) - t.position);
      cloud[i + 3] = t.rotation.InverseRotate(AtHeight(c, m_topHeight) - t.position);
    }
    ShapeDesc desc;
    desc.m_kind = kShapeConvexCloud;
    desc.m_points = cloud;
    desc.m_pointCount = 6;
    desc.m_material = Physics::DefaultMaterial();
    RigidObject* body = Physics::CreateRigidObjectFromDescs(world, pose, Vec3::One(), &desc, 1, kSensorGroup,
                                                            m_layerMask, 0.0f, 0.0f, 0.0f);
    // All or nothing: the sensors already made are destroyed too, so the volume is not left
    // covering only part of its area.
    if (!body) {
      CORE_LOG(LOG_ERROR, "TriggerVolume: Failed to create physics object.");
      DestroySensors();
      return;
    }
    MakeBodyTouchOnly(body);
    body->owner = this;
    m_sensors.PushBack(body);
  }
}

// Without a body maker the bodies are destroyed directly. The list is emptied at the end, so a
// second call, such as the destructor's after ReleasePhysics, finds nothing to do.
void TriggerVolume::DestroySensors() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  for (RigidObject* body : m_sensors) {
    if (maker)
      maker->DestroyBody(body);
    else
      body->Destroy();
  }
  m_sensors.Clear();
}

void TriggerVolume::ReleasePhysics() {
  DestroySensors();
  PathObject::ReleasePhysics();
}

// Three tests, cheapest first: the height range, a world-aligned box around the local bounds, then
// the outline seen from above. The limits of height and box count as inside.
bool TriggerVolume::IsPointInside(const Vec3& p) const {
  if (!(m_bottomHeight <= p.y && p.y <= m_topHeight)) return false;
  const Transform& t = GetTransform();
  const Vec3 localCentre = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  const Vec3 centre =
      t.rotation.Rotate(Vec3(localCentre.x * t.scale.x, localCentre.y * t.scale.y, localCentre.z * t.scale.z)) +
      t.position;
  const Vec3 h(half.x * t.scale.x, half.y * t.scale.y, half.z * t.scale.z);
  // Half-extents through the absolute rotation: the rows of |R| applied to h.
  const Vec3 ax = t.rotation.Rotate(Vec3(1.0f, 0.0f, 0.0f)), ay = t.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)),
             az = t.rotation.Rotate(Vec3(0.0f, 0.0f, 1.0f));
  // A quarter turn about y swaps the sides: h of (2, 1, 5) gives (5, 1, 2).
  const Vec3 ext(
      std::fabs(ax.x) * std::fabs(h.x) + std::fabs(ay.x) * std::fabs(h.y) + std::fabs(az.x) * std::fabs(h.z),
      std::fabs(ax.y) * std::fabs(h.x) + std::fabs(ay.y) * std::fabs(h.y) + std::fabs(az.y) * std::fabs(h.z),
      std::fabs(ax.z) * std::fabs(h.x) + std::fabs(ay.z) * std::fabs(h.y) + std::fabs(az.z) * std::fabs(h.z));
  if (p.x < centre.x - ext.x || p.x > centre.x + ext.x || p.y < centre.y - ext.y || p.y > centre.y + ext.y ||
      p.z < centre.z - ext.z || p.z > centre.z + ext.z)
    return false;
  const Vector<PathPoint>& pts = m_path.Points();
  const u32 n = pts.Size();
  if (n == 0) return false;
  i32 winding = 0;
  for (u32 i = 0; i < n; ++i) {
    const Vec3& s = pts[i].world;
    const Vec3& e = pts[(i + 1) % n].world;
    // The sign tells on which side of the edge the point lies. One end of each z range is left
    // out, so a corner shared by two edges is not counted twice. For the square (0,0), (4,0),
    // (4,4), (0,4) in x and z, point (1,1) gets +1 from the second edge only, and (5,1) gets 0.
    const f32 c = (s.x - p.x) * (e.z - p.z) - (s.z - p.z) * (e.x - p.x);
    if (s.z <= p.z && p.z < e.z && c > 0.0f) ++winding;
    if (e.z <= p.z && p.z < s.z && c < 0.0f) --winding;
  }
  // Either sign counts, so the outline may run in either direction.
  return winding != 0;
}

TriggerVolume::Boundary TriggerVolume::GetNearestBoundary(const Vec3& c) const {
  const Vec3 up(0.0f, 1.0f, 0.0f);
  // Edges are compared at the point's own height, clamped to the volume, so a wall's distance is
  // purely horizontal for a point between floor and ceiling.
  const f32 h = std::fmin(std::fmax(c.y, m_bottomHeight), m_topHeight);
  const f32 db = std::fabs(c.y - m_bottomHeight), dt = std::fabs(m_topHeight - c.y);
  Boundary best;
  best.distance = std::fmin(db, dt);
  // The search starts from the nearer of floor and ceiling: with heights 0 to 10 and a point at y
  // 8, that is distance 2, pointing up.
  best.direction = db >= dt ? up : up * -1.0f;
  const Vector<PathPoint>& pts = m_path.Points();
  const u32 n = pts.Size();
  for (u32 i = 0; i < n; ++i) {
    const Vec3 s = AtHeight(pts[i].world, h), e = AtHeight(pts[(i + 1) % n].world, h);
    Vec3 normal = NormalizedOrZero(Cross(s - e, up));
    const Vec3 seg = e - s;
    const f32 lenSq = seg.LengthSq();
    // Clamping keeps the nearest point on the edge itself; an edge of no length uses its start.
    f32 u = lenSq > 0.0f ? Dot(c - s, seg) / lenSq : 0.0f;
    u = std::fmin(std::fmax(u, 0.0f), 1.0f);
    const Vec3 g = s + seg * u;
    const Vec3 d = g - c;
    // A step of one unit off the edge's middle shows which side is inside; the normal is flipped
    // if needed to point outwards.
    if (IsPointInside((s + e) * 0.5f + normal)) normal = normal * -1.0f;
    const bool atEnd = (std::fabs(g.x - s.x) <= 0.01f && std::fabs(g.z - s.z) <= 0.01f) ||
                       (std::fabs(g.x - e.x) <= 0.01f && std::fabs(g.z - e.z) <= 0.01f);
    // When the nearest point is a corner, the edge's normal no longer points at it, so the
    // direction runs straight from the point to the corner.
    const Vec3 dir = atEnd ? NormalizedOrZero(d) : normal;
    const f32 dist = std::fabs(Dot(dir, d));
    // On a tie the later edge wins, also over the floor or ceiling.
    if (best.distance >= dist) {
      best.distance = dist;
      best.direction = dir;
    }
  }
  // A point outside reports distance 0 but keeps the direction that was found.
  if (!IsPointInside(c)) best.distance = 0.0f;
  return best;
}

TriggerVolume::Boundary TriggerVolume::GetNearestBoundary(const EngineEntity* entity) const {
  // A null entity, one without a main body and one whose body is destroyed all give a default
  // Boundary.
  if (!entity) return {};
  const RigidObjectComponent* c = FindEngineComponent<RigidObjectComponent>(entity);
  const RigidObject* body = c ? c->mainBody : nullptr;
  if (!body || body->IsDestroyed()) return {};
  // Measured from the physics body's position, not from the entity's transform.
  return GetNearestBoundary(FromBullet(body->motionState.world).position);
}
