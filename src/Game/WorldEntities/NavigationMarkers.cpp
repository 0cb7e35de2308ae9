/*
 * Implements the entities a level uses to describe its navigation: build volumes, ground and air
 * links, flight paths and forbidden boxes. These entities enter a list for their type when
 * constructed and leave it when destroyed, and the static queries walk those lists, so no separate
 * registration is needed. A ground link also finds its landing point by tracing down to the ground
 * and then checks itself against the mesh, repeating both until they succeed. The build inputs at
 * the end gather areas, connections and flood seeds from the lists and the world for the mesh
 * builders.
 */
#include "Game/WorldEntities/NavigationMarkers.h"

#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/ObjectTests.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/EntityActions.h"
#include "Game/WorldEntities/OffMeshLinkCheck.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"

DURN_RTTI_CLASS(NavMeshBound, EngineEntity);
DURN_RTTI_CLASS(NavigationHelper, BaseEntity);
DURN_RTTI_CLASS(AirNavigationHelper, BaseEntity);
DURN_RTTI_CLASS(Navigation3dHelper, PathObject);
DURN_RTTI_CLASS(NavMesh3dForbiddenArea, BaseEntity);

namespace {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kBoundRows[] = {
    {"navmesh_class", kLoaded, nullptr, "m_navmeshClass", DURN_FIELD(NavMeshBound, m_navmeshClass), PropertyKind::Int},
};
const PropertyRow kLinkRows[] = {
    {"valid", kLoaded, nullptr, "m_isPoint2Valid", DURN_FIELD(NavigationHelper, m_isPoint2Valid), PropertyKind::Bool},
    {"second_point", kLoaded, nullptr, "m_point2", DURN_FIELD(NavigationHelper, m_point2), PropertyKind::Float4},
};
const PropertyRow kAirRows[] = {
    {"local_end", kLoaded, nullptr, "m_localEnd", DURN_FIELD(AirNavigationHelper, m_localEnd), PropertyKind::Float4},
};
// The bound's local box is fixed, so its size in the world comes from the transform's scale alone:
// a scale of 200 on x makes it 200 units wide.
constexpr Aabb kUnitCube{Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)};
}  // namespace

// The engine entity has no table; the bound is no base entity, so the base entity's actions (which
// take their target as one) are not its own.
const PropertyTable NavMeshBound::s_properties = {kBoundRows, 1, nullptr};
const PropertyTable NavigationHelper::s_properties = {kLinkRows, 2, &kBaseEntityActions};
const PropertyTable AirNavigationHelper::s_properties = {kAirRows, 1, &kBaseEntityActions};
u32 NavMeshFloodSourceComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind NavMeshFloodSourceComponent::s_kind =
    NavMeshFloodSourceComponentType::Describe("NavMeshFloodSourceComponent");

NavMeshBound::NavMeshBound() {
  m_localBoundsMin = kUnitCube.min;
  m_localBoundsMax = kUnitCube.max;
  List::Add(this);
}

NavMeshBound::~NavMeshBound() { List::Remove(this); }

// Keeps the entity's rotation, unlike WorldBounds, which encloses the turned box in an
// axis-aligned one.
OrientedBox NavMeshBound::WorldBox() const {
  return OrientedBox::FromAabbAndMatrix(kUnitCube, GetTransform().ToMatrixWithScale());
}

// Turning the box makes the result larger than the box itself: a side of 10 turned by 45 degrees
// about the vertical spans about 14.14 on x and z.
Aabb NavMeshBound::WorldBounds() const {
  const Matrix4 m = GetTransform().ToMatrixWithScale();
  // Starts inside out, so the first corner sets both limits.
  Aabb box{Vec3(INFINITY, INFINITY, INFINITY), Vec3(-INFINITY, -INFINITY, -INFINITY)};
  for (u32 corner = 0; corner < 8; ++corner) {
    // The three bits of the index choose the sign per axis: corner 5 is binary 101, which gives
    // (0.5, -0.5, 0.5).
    const Vec3 local((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f, (corner & 4) ? 0.5f : -0.5f);
    const Vec3 p = m.TransformPoint(local);
    box.min = Vec3(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
    box.max = Vec3(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
  }
  return box;
}

// With several bounds of one class the first in the list wins and the others are ignored; null
// means there is none.
const NavMeshBound* NavMeshBound::FirstOfClass(i32 navmeshClass) {
  for (const NavMeshBound* bound : List::All())
    if (bound->m_navmeshClass == navmeshClass) return bound;
  return nullptr;
}

// Joins the first air bound and the first ground bound. With neither present it returns false and
// leaves `out` untouched.
bool NavMeshBound::LevelBounds(Aabb& out) {
  bool any = false;
  for (const i32 kind : {kAirMesh, kGroundMesh}) {
    const NavMeshBound* bound = FirstOfClass(kind);
    if (!bound) continue;
    const Aabb box = bound->WorldBounds();
    out = any ? Aabb{Vec3(std::fmin(out.min.x, box.min.x), std::fmin(out.min.y, box.min.y), std::fmin(out.min.z, box.min.z)),
                     Vec3(std::fmax(out.max.x, box.max.x), std::fmax(out.max.y, box.max.y), std::fmax(out.max.z, box.max.z))}
              : box;
    any = true;
  }
  return any;
}

// Without a bound, or with a height that is not finite, the default half size stands in for the
// top.
f32 NavMeshBound::LevelTop() {
  Aabb box;
  return LevelBounds(box) && std::isfinite(box.max.y) ? box.max.y : kDefaultLevelHalfSize;
}

namespace {
// The closest hit in the physics world the entities' bodies live in.
class PhysicsGround final : public NavLinkGround {
 public:
  bool TraceGround(const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask, Vec3& hit) override {
    // The maker, its world or the query interface can be absent. That counts as no ground found,
    // and `hit` is left alone.
    PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
    PhysicsWorld* physics = maker ? maker->World() : nullptr;
    auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
    if (!queries) return false;
    TraceHit result;
    Physics::TraceLine(result, *queries, from, to, nullptr, collisionMask, layerMask);
    // A fraction of 1 means the trace covered the whole line without meeting anything.
    if (result.fraction >= 1.0f) return false;
    hit = result.point;
    return true;
  }
};
PhysicsGround s_physicsGround;
NavLinkGround* s_ground = &s_physicsGround;

// The components are not masked, so a value above 255 would spill into the neighbouring channel.
u32 Argb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }
}  // namespace

// Null restores the physics trace, so s_ground can be used without a null test. Only the pointer
// is kept: a ground passed in must outlive its use here.
void NavigationHelper::SetGround(NavLinkGround* ground) { s_ground = ground ? ground : &s_physicsGround; }

NavigationHelper::NavigationHelper() {
  // The box is 8 wide and reaches 20 units towards negative z. The link starts at the middle of
  // its z = 0 edge and looks for its landing below or above the opposite edge.
  m_localBoundsMin = Vec3(-4.0f, 0.0f, -20.0f);
  m_localBoundsMax = Vec3(4.0f, 1.0f, 0.0f);
  SetThinkEnabled(EngineFlags::EditorMode());
  List::Add(this);
}

NavigationHelper::~NavigationHelper() { List::Remove(this); }

// An accepted attribute may have altered the box or the landing, so the next Think traces and
// checks again. A refused one leaves the earlier results standing.
bool NavigationHelper::SetAttribute(StringView name, StringView text) {
  if (!BaseEntity::SetAttribute(name, text)) return false;
  m_isPoint2Valid = false;
  m_cornersVerified = false;
  return true;
}

void NavigationHelper::OnTransformChanged(bool, const Transform&) { m_isPoint2Valid = false; }

// Taken from the local box and then transformed, so resizing the box moves the start along with
// its edge.
Vec3 NavigationHelper::StartPoint() const {
  return GetTransform().TransformPoint(Vec3(0.0f, 0.0f, m_localBoundsMax.z));
}

Vec3 NavigationHelper::FarPoint() const { return GetTransform().TransformPoint(Vec3(0.0f, 0.0f, m_localBoundsMin.z)); }

// With the default box of 8 and a scale of 1 this is 4; a scale of 2 on x gives 8.
f32 NavigationHelper::HalfWidth() const {
  return (m_localBoundsMax.x - m_localBoundsMin.x) * GetTransform().scale.x * 0.5f;
}

// Runs the trace before the link check, because CheckLink takes m_point2 as the far end. Each step
// is repeated on later calls until it succeeds and is then skipped until its flag is cleared.
void NavigationHelper::Think() {
  if (!m_isPoint2Valid) {
    const Vec3 far = FarPoint();
    Vec3 hit;
    // The trace is vertical through the far point and starts above it, so ground somewhat higher
    // than the link's own level is found too.
    if (s_ground->TraceGround(far + Vec3(0.0f, kTraceAbove, 0.0f), far - Vec3(0.0f, kTraceBelow, 0.0f),
                              kTraceCollisionMask, kTraceLayerMask, hit)) {
      m_point2 = Vec4(hit, 0.0f);
      m_isPoint2Valid = true;
    } else {
      // The untraced far point serves as a provisional landing for drawing and checking. The flag
      // stays false, so the trace is tried again.
      m_point2 = Vec4(far, 0.0f);
    }
  }
  if (!m_cornersVerified) m_cornersVerified = CheckLink(false, nullptr);
}

bool NavigationHelper::CheckLink(bool fullCheck, DataCheckReport* report, StringView mapName) const {
  return CheckOffMeshLink(GroundNavMesh(), mapName, NameTable::Intern(GetName()), Vec4(StartPoint(), 0.0f), m_point2,
                          HalfWidth(), fullCheck, report);
}

// Adds two entries per link, out and back. The way back swaps the ends, carries 1.0 instead of the
// link's half width and has 1 as its last value. The landing is used as stored, without tracing
// here.
void NavigationHelper::AppendConnections(Vector<NavOffMeshConnection>& out) const {
  const Vec3 start = StartPoint();
  const Vec3 landing = m_point2.Xyz();
  out.PushBack({start, landing, HalfWidth(), 0, 0});
  out.PushBack({landing, start, 1.0f, 0, 1});
}

void NavigationHelper::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw, g_FrameTimer.realTime);
}

void NavigationHelper::Draw(DebugDrawView& view, f64 clockSeconds) const {
  u32 colour = kVerifiedColour;
  if (!(m_isPoint2Valid && m_cornersVerified)) {
    // t climbs from 0 to 1 every half second, fading the colour from cyan to red with rising
    // opacity. At a clock of 0.25 t is 0.5, which gives alpha 212 and 127 for red, green and blue.
    const f32 t = static_cast<f32>(std::fmod(clockSeconds, 0.5)) * 2.0f;
    colour = Argb(static_cast<u32>((1.0f - t) * 170.0f + t * 255.0f), static_cast<u32>(t * 255.0f),
                  static_cast<u32>((1.0f - t) * 255.0f), static_cast<u32>((1.0f - t) * 255.0f));
  }
  const Vec3 start = StartPoint();
  const Vec3 landing = m_point2.Xyz();
  const f32 halfWidth = HalfWidth();
  // Height is dropped so that `across` is level: for a link heading along (0, 0, -1) it is (-1, 0,
  // 0).
  const Vec3 along = Vec3(landing.x - start.x, 0.0f, landing.z - start.z).Normalized();
  const Vec3 across(along.z, 0.0f, -along.x);
  // Draws the middle line and the two edges of the link, each as two arrows meeting at a raised
  // apex.
  for (const f32 side : {0.0f, 1.0f, -1.0f}) {
    const Vec3 from = start + across * (side * halfWidth);
    const Vec3 to = landing + across * (side * halfWidth);
    const f32 d = Distance(from, to);
    // The rise grows with the square of the length: for 20 units it is 400 * 0.00253125 + 3 =
    // 4.0125.
    const Vec3 apex = (from + to) * 0.5f + Vec3(0.0f, d * d * 0.00253125f + 3.0f, 0.0f);
    view.AddArrow(from, apex, colour);
    view.AddArrow(apex, to, colour);
  }
  // The axes are across, up and along with the start as origin, so the box below lies over the
  // link's starting edge.
  const Matrix4 place(Vec4(across, 0.0f), Vec4(0.0f, 1.0f, 0.0f, 0.0f), Vec4(along, 0.0f), Vec4(start, 1.0f));
  // The box takes the arrows' colour with its alpha replaced by about one half, so it does not
  // hide what lies behind it.
  view.AddOrientedBox(place, Vec3(-halfWidth, -0.5f, -0.5f), Vec3(halfWidth, 0.5f, 0.5f),
                      (colour & 0x00ffffffu) | 0x7f000000u);
}

AirNavigationHelper::AirNavigationHelper() { List::Add(this); }

// The list's removal traps for a helper it does not hold.
AirNavigationHelper::~AirNavigationHelper() { List::Remove(this); }

Navigation3dHelper::Navigation3dHelper() { List::Add(this); }

Navigation3dHelper::~Navigation3dHelper() { List::Remove(this); }

NavMesh3dForbiddenArea::NavMesh3dForbiddenArea() {
  m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
  m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
  List::Add(this);
}

NavMesh3dForbiddenArea::~NavMesh3dForbiddenArea() { List::Remove(this); }

// The centre uses the signed scale and the extents its absolute value, so a mirrored area keeps
// positive extents. A local span of 0 to 2 on x with a scale of -3 has its centre at -3 and a half
// extent of 3, covering -6 to 0.
OrientedBox NavMesh3dForbiddenArea::Region() const {
  const Transform& t = GetTransform();
  const Vec3 s(std::fabs(t.scale.x), std::fabs(t.scale.y), std::fabs(t.scale.z));
  OrientedBox box;
  box.centre = t.position + t.rotation.Rotate((m_localBoundsMax + m_localBoundsMin) * 0.5f * t.scale);
  box.halfExtents = (m_localBoundsMax - m_localBoundsMin) * 0.5f * s;
  box.rotation = t.rotation;
  return box;
}

// The query is turned into an oriented box without rotation so that it can be tested against
// turned areas. The first area with a contact ends the search.
bool NavMesh3dForbiddenArea::IsInForbiddenArea(const Aabb& query) {
  OrientedBox q;
  q.centre = query.Centre();
  q.halfExtents = query.HalfExtents();
  q.rotation = Quat::Identity();
  for (const NavMesh3dForbiddenArea* area : List::All())
    if (area && Physics::CountBoxContacts(area->Region(), q) > 0) return true;
  return false;
}

void Navigation3dHelper::WorldPaths(Vector<Vector<Vec3>>& out) {
  for (const Navigation3dHelper* helper : List::All()) {
    // A helper without points still adds an empty path, so the added paths match the list one for
    // one. The reference stays valid because `out` does not grow while the points are added.
    Vector<Vec3>& path = out.EmplaceBack();
    for (const PathPoint& p : helper->Path().Points()) path.PushBack(p.world);
  }
}

// The base spawn comes first, and the box is then only ever enlarged to take in the link's end. An
// end of exactly zero counts as unset and leaves the box as it is.
void AirNavigationHelper::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const Vec3 end = m_localEnd.Xyz();
  if (end.x == 0.0f && end.y == 0.0f && end.z == 0.0f) return;
  m_localBoundsMin = Vec3(std::fmin(m_localBoundsMin.x, end.x), std::fmin(m_localBoundsMin.y, end.y),
                          std::fmin(m_localBoundsMin.z, end.z));
  m_localBoundsMax = Vec3(std::fmax(m_localBoundsMax.x, end.x), std::fmax(m_localBoundsMax.y, end.y),
                          std::fmax(m_localBoundsMax.z, end.z));
}

NavOffMeshConnection AirNavigationHelper::Connection() const {
  NavOffMeshConnection c;
  c.start = GetTransform().position;
  // The end is stored in local space, so scale and rotation act on it: at position (10, 0, 0) with
  // a scale of 2 and no rotation, a local end of (3, 0, 0) lands at (16, 0, 0).
  c.end = GetTransform().ToMatrixWithScale().TransformPoint(m_localEnd.Xyz());
  c.radius = 1.0f;
  c.area = 1;
  c.flags = 1;
  return c;
}

// Returns false without touching `out` when the level has no ground bound.
bool NavMeshBuildInputs::GroundBuildArea(Aabb& out) {
  const NavMeshBound* bound = NavMeshBound::FirstOfClass(NavMeshBound::kGroundMesh);
  if (!bound) return false;
  out = bound->WorldBounds();
  return true;
}

bool NavMeshBuildInputs::AirBuildArea(OrientedBox& box, f32& largestExtent) {
  const NavMeshBound* bound = NavMeshBound::FirstOfClass(NavMeshBound::kAirMesh);
  if (!bound) return false;
  box = bound->WorldBox();
  // A full side, not a half: half extents of 50, 20 and 80 give 160.
  largestExtent = std::fmax(box.halfExtents.x, std::fmax(box.halfExtents.y, box.halfExtents.z)) * 2.0f;
  return true;
}

void NavMeshBuildInputs::GroundConnections(Vector<NavOffMeshConnection>& out) {
  for (const NavigationHelper* link : NavigationHelper::List::All()) link->AppendConnections(out);
}

void NavMeshBuildInputs::AirConnections(Vector<NavOffMeshConnection>& out) {
  for (const AirNavigationHelper* link : AirNavigationHelper::List::All()) link->AppendConnections(out);
}

// The generator's position, if there is one, goes in first. The flood source components are added
// only in editor mode.
void NavMeshBuildInputs::FloodSeeds(EntityWorld& world, Vector<Vec3>& out) {
  if (EngineEntity* generator = world.Container().FindFirstByName(StringView(kGeneratorName)))
    out.PushBack(generator->GetTransform().position);
  // The type id must be registered before it is used to look up the storage.
  if (!EngineFlags::EditorMode() || NavMeshFloodSourceComponent::s_typeId == ComponentKind::kUnregistered) return;
  const auto* storage = static_cast<const NavMeshFloodSourceComponentType::Storage*>(
      world.Storage(NavMeshFloodSourceComponent::s_typeId));
  if (!storage) return;
  for (const NavMeshFloodSourceComponent& source : storage->Records())
    out.PushBack(source.entity->GetTransform().position);
}
