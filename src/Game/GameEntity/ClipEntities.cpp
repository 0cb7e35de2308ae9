/*
 * Gives two kinds of level entity their collision bodies: Clip, a box, sphere or cylinder
 * stretched by the entity's scale, and AreaClipVolume, an outline of path points raised by a
 * height. Attributes choose the shape, the clip type and the material name. InitPhysics turns them
 * into shape descriptions, Clip through Plan and AreaClipVolume through BuildHulls, and both end
 * in CreateShapedMainBody. A new clip type releases the old body and makes another. With collision
 * off or the material not found, no body is made.
 */
#include "Game/GameEntity/ClipEntities.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Text/Parse.h"
#include "Core/Text/TextTime.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/EntityActions.h"
#include "Game/GameEntity/ShapedBodies.h"

DURN_RTTI_CLASS(Clip, BaseEntity);
DURN_RTTI_CLASS(AreaClipVolume, PathObject);

namespace {

bool Is(StringView name, const char* key) { return name.sv() == key; }

bool HasCollision(const EngineEntity& e) { return (e.m_setupFlags & ENTITY_SETUP_COLLISION) != 0; }

void SetBounds(EngineEntity& e, const Aabb& box) {
  e.m_localBoundsMin = box.min;
  e.m_localBoundsMax = box.max;
}

// ParseBool takes a bare pointer and a view need not end in a null character, so the text is
// copied into a String first.
bool ParseBoolText(StringView text) {
  String value;
  value.Assign(text);
  return ParseBool(value.Data());
}

// The handlers cast the entity to Clip without a check, so these rows belong in Clip's own table
// and not in one shared with other classes.
const PropertyRow kClipRows[] = {
    {"EnableClip", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext&) { static_cast<Clip*>(e)->SetClipEnabled(true); },
     "ActionEnableClip"},
    {"DisableClip", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext&) { static_cast<Clip*>(e)->SetClipEnabled(false); },
     "ActionDisableClip"},
};

}  // namespace

// The row count is written by hand: raise the 2 when a row is added to kClipRows.
const PropertyTable Clip::s_properties = {kClipRows, 2, &kBaseEntityActions};

Clip::Clip() { SetBounds(*this, ClipLocalBounds(m_clipGeometry)); }

// The old body is released before the new one is made, so the entity does not hold two.
void Clip::Rebuild() {
  ++m_physicsRebuilds;
  ReleasePhysics();
  InitPhysics();
}

bool Clip::SetAttribute(StringView name, StringView text) {
  if (Is(name, "mat_name")) {
    StoreClipMaterialName(text, m_matName);
    return true;
  }
  if (Is(name, "clip_geometry") || Is(name, "clip_type")) {
    i32& field = Is(name, "clip_geometry") ? m_clipGeometry : m_clipType;
    const i32 value = ParseInt(text);
    // An unchanged value returns early and spares the body a rebuild.
    if (value == field) return true;
    field = value;
    Rebuild();
    SetBounds(*this, ClipLocalBounds(m_clipGeometry));
    return true;
  }
  // Stored here and then passed on, so the base class sees this attribute as well.
  if (Is(name, "camera_ignore")) m_isIgnoredByCamera = ParseBoolText(text);
  return BaseEntity::SetAttribute(name, text);
}

void Clip::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  SetBounds(*this, ClipLocalBounds(m_clipGeometry));
  ClipBodyPlan plan;
  if (HasCollision(*this)) PlanClipBody(GetName(), m_clipGeometry, m_clipType, GetTransform().scale, false, plan);
}

// Without a plan the entity gets no body and nothing is logged here; a missing material is logged.
// The shape is described unscaled, and the plan's scale goes to CreateShapedMainBody separately.
void Clip::InitPhysics() {
  ClipBodyPlan plan;
  if (!Plan(plan)) return;
  const Material* material = FindGameMaterialPhysics(MaterialName());
  if (!material) {
    const StringView n = GetName();
    CORE_LOG(LOG_ERROR, "Could not find game material '%s' for Clip '%.*s", MaterialName(), n.size(), n.data());
    return;
  }
  ShapeDesc shape;
  shape.m_position = plan.offset;
  shape.m_material = material;
  switch (plan.geometry) {
    case kClipBox:
      shape.m_kind = kShapeBox;
      shape.m_halfExtents = plan.halfExtents;
      break;
    case kClipSphere:
      shape.m_kind = kShapeSphere;
      shape.m_radius = plan.radius;
      break;
    default:
      shape.m_kind = kShapeCylinder;
      shape.m_radius = plan.radius;
      // The plan holds half the height and the shape takes all of it: a half height of 0.5 gives
      // 1.
      shape.m_height = 2.0f * plan.halfHeight;
      break;
  }
  CreateShapedMainBody(*this, &shape, 1, plan.scale, plan.group, 0);
}

// Does nothing while there is no body. The collision group is set again from the clip type first;
// a negative group means the type has none, and the body then keeps the one it has.
void Clip::SetClipEnabled(bool enabled) {
  if (!m_rigidObject || !m_rigidObject->mainBody) return;
  RigidObject* body = m_rigidObject->mainBody;
  const i32 group = ClipTypeToGroup(m_clipType);
  if (group >= 0) body->SetCollisionGroup(static_cast<u32>(group));
  SetBodyCollisionEnabled(body, enabled);
}

void Clip::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

// The matrix already carries the entity's scale, so the shapes are given in local size. A geometry
// outside the three known ones draws nothing.
void Clip::Draw(DebugDrawView& view) const {
  const Matrix4 world = GetTransform().ToMatrixWithScale();
  const u32 colour = ClipDebugColour(m_clipType);
  const Vec3 centre = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  const ClipBodyPlan shape;  // the unit shapes the scale stretches
  switch (m_clipGeometry) {
    case kClipBox: view.AddOrientedBox(world, m_localBoundsMin, m_localBoundsMax, colour); break;
    case kClipSphere: view.AddOrientedSphere(world, centre, shape.radius, colour); break;
    case kClipCylinder: view.AddOrientedCylinder(world, centre, shape.radius, shape.halfHeight, colour); break;
    default: break;
  }
}

bool Clip::Plan(ClipBodyPlan& out) const {
  if (!HasCollision(*this)) return false;
  if (!PlanClipBody(GetName(), m_clipGeometry, m_clipType, GetTransform().scale, false, out)) return false;
  // The shape is centred on the local bounds: bounds from 0 to 1 on an axis give an offset of 0.5
  // there. It is written last, after the plan has succeeded.
  out.offset = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  return true;
}

void AreaClipVolume::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  PathObject::Spawn(transform, defTable, xmlNode);
  if (!m_path.Area()) CreateArea();
  // An unknown clip type is logged and the entity still spawns.
  if (!IsKnownClipType(m_clipType, true)) {
    const StringView n = GetName();
    CORE_LOG(LOG_ERROR, "AreaClipVolume '%.*s': clipType %d is not one of 0..7; no collision", n.size(), n.data(),
             m_clipType);
  }
  UpdatePoints(false);
}

bool AreaClipVolume::SetAttribute(StringView name, StringView text) {
  if (Is(name, "height")) {
    m_height = static_cast<f32>(ParseDouble(text));
    // The height changes the outline and the hulls, so the points are updated with a request for a
    // new body. A new clip type below leaves the points alone and remakes the body directly.
    UpdatePoints(true);
    return true;
  }
  if (Is(name, "clipType")) {
    const i32 value = ParseInt(text);
    if (value != m_clipType) {
      m_clipType = value;
      ReleasePhysics();
      InitPhysics();
    }
    return true;
  }
  if (Is(name, "mat_name")) {
    StoreClipMaterialName(text, m_matName);
    return true;
  }
  if (Is(name, "camera_ignore")) m_isIgnoredByCamera = ParseBoolText(text);
  return PathObject::SetAttribute(name, text);
}

void AreaClipVolume::UpdatePoints(bool recreatePhysics) {
  const Transform& t = GetTransform();
  m_top.Clear();
  const Vec3 up = t.rotation.Rotate(Vec3(0.0f, m_height, 0.0f));
  for (const PathPoint& p : m_path.Points()) {
    // Copies the whole base point, then replaces its two positions, so the other data of the point
    // carries over to the top outline.
    PathPoint& top = m_top.EmplaceBack(p);
    top.local = p.local + up;
    top.world = t.TransformPoint(top.local);
  }
  PathObject::UpdatePoints(recreatePhysics);
  // With no points the loop below would leave the bounds at inverted infinities, and one point
  // encloses no outline, so the old bounds stay.
  if (m_path.Count() < 2) return;
  // Starting from opposite infinities lets the first point replace both corners: x values of -2
  // and 3 end as lo.x -2 and hi.x 3. Both outlines are included so that the box covers the full
  // height.
  Vec3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
  const Vector<PathPoint>* outlines[2] = {&m_path.Points(), &m_top};
  for (const Vector<PathPoint>* outline : outlines)
    for (const PathPoint& p : *outline) {
      lo = Vec3(std::fmin(lo.x, p.local.x), std::fmin(lo.y, p.local.y), std::fmin(lo.z, p.local.z));
      hi = Vec3(std::fmax(hi.x, p.local.x), std::fmax(hi.y, p.local.y), std::fmax(hi.z, p.local.z));
    }
  SetBounds(*this, Aabb{lo, hi});
}

void AreaClipVolume::InitPhysics() {
  // Set before the early returns, so OnTransformChanged asks for a new body from now on even if
  // this attempt makes none.
  m_physicsMade = true;
  Vector<Vector<Vec3>> hulls;
  if (!BuildHulls(hulls)) return;
  const Material* material = FindGameMaterialPhysics(MaterialName());
  const StringView n = GetName();
  if (!material) {
    CORE_LOG(LOG_ERROR, "Could not find game material '%s' for AreaClipVolume '%.*s", MaterialName(), n.size(),
             n.data());
    return;
  }
  // The hulls are built in world space; the body stands at the entity's frame.
  const Transform& t = GetTransform();
  // Undoes the position first and the rotation second. With the entity at (10, 0, 0) and no
  // rotation, the world point (12, 0, 3) becomes (2, 0, 3).
  for (Vector<Vec3>& hull : hulls)
    for (Vec3& p : hull) p = t.rotation.InverseRotate(p - t.position);
  Vector<ShapeDesc> shapes;
  HullShapes(hulls, material, shapes);
  // The scale is one because the hull points already have their world size; the entity's scale
  // would be applied a second time.
  if (!CreateShapedMainBody(*this, shapes.Data(), shapes.Size(), Vec3::One(), Group(), 0)) {
    CORE_LOG(LOG_ERROR, "AreaClipVolume: Failed create physics object for area clip volume '%.*s'", n.size(), n.data());
    return;
  }
  // The body is made first and then switched off, so it exists with its collision disabled. A
  // definition without this key leaves the collision on.
  bool disabled = false;
  const EntityDef* def = Def();
  if (def && def->scriptTable && def->scriptTable->IsValid() &&
      def->scriptTable->GetBool("default_disable_collision", disabled) && disabled)
    SetBodyCollisionEnabled(m_rigidObject->mainBody, false);
}

void AreaClipVolume::OnTransformChanged(bool moved, const Transform& transform) {
  PathObject::OnTransformChanged(moved, transform);
  // Before InitPhysics has run the flag is false, so a move updates the points without asking for
  // a body.
  UpdatePoints(m_physicsMade);
}

void AreaClipVolume::Draw(DebugDrawView& view) const {
  const Vector<PathPoint>& points = m_path.Points();
  const u32 n = points.Size();
  const u32 colour = AreaClipDebugColour(m_clipType);
  const Vec3 up(0.0f, m_height, 0.0f);
  for (u32 i = 0; i < n && n > 1; ++i) {
    const Vec3& a = points[i].world;
    // The modulo closes the outline: with 4 points, edge 3 runs from point 3 back to point 0.
    const Vec3& b = points[(i + 1) % n].world;
    const Vec3 d = b - a;
    // Neighbouring points closer than 0.001 on all three axes make no visible edge and are
    // skipped.
    if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f) continue;
    view.AddLine(a, b, colour);
    view.AddLine(a, a + up, colour);
    view.AddLine(b, b + up, colour);
    view.AddLine(a + up, b + up, colour);
  }
}

// Clears the output first, so a refusal before the partition leaves it empty. Collision must be
// on, the clip type must map to a group and the area must be valid.
bool AreaClipVolume::BuildHulls(Vector<Vector<Vec3>>& out) const {
  out.Clear();
  const AreaShape* area = m_path.Area();
  // Written as a negated comparison so that a NaN height is refused too, which a plain "less than"
  // test would let through.
  if (!HasCollision(*this) || Group() < 0 || !(m_height >= 0.001f)) return false;
  if (!area || area->Vertices().Empty() || !area->IsValid()) return false;
  const Vector<Vector<Vec4>> pieces = area->ConvexPartition(GetName());
  if (pieces.Empty()) {
    const StringView n = GetName();
    CORE_LOG(LOG_ERROR, "Could not create physics for AreaClipVolume '%.*s", n.size(), n.data());
    return false;
  }
  return BuildAreaClipHulls(pieces, m_height, out);
}
