/*
 * Answers whether a point lies in one of the live boxes. Each box stands in a shared list from its
 * constructor to its destructor, and the static query walks that list until one box contains the
 * point. A box tests the point in its own local space.
 */
#include "Game/GameEntity/AbyssCameraBox.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/GameEntity/UnorderedObjectList.h"

DURN_RTTI_CLASS(AbyssCameraBox, BaseEntity);

namespace {

// A negative component passes: it mirrors the box, and the division in Contains mirrors the point
// back.
bool UsableScale(const Vec3& s) {
  auto ok = [](f32 v) { return std::isfinite(v) && v != 0.0f; };
  return ok(s.x) && ok(s.y) && ok(s.z);
}

}  // namespace

using BoxList = UnorderedObjectList<AbyssCameraBox, AbyssCameraBox::kListIndex>;

AbyssCameraBox::AbyssCameraBox() { BoxList::Add(this); }

AbyssCameraBox::~AbyssCameraBox() { BoxList::Remove(this); }

void AbyssCameraBox::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const Vec3& s = GetTransform().scale;
  if (!UsableScale(s)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR,
             "AbyssCameraBox '%.*s': scale (%g, %g, %g) has a zero or non-finite component; the box is ignored",
             name.size(), name.data(), static_cast<f64>(s.x), static_cast<f64>(s.y), static_cast<f64>(s.z));
  }
}

bool AbyssCameraBox::Contains(const Vec3& point) const {
  const Transform& t = GetTransform();
  // Checked on each query as well as in Spawn, because the division below needs it whatever the
  // transform has become since.
  if (!UsableScale(t.scale)) return false;
  const Vec3 r = t.rotation.InverseRotate(point - t.position);
  // The scale is undone last, after position and rotation. An unrotated box at x = 10 with scale 2
  // and bounds -1 to 1 takes x = 11.5 to 0.75 (inside) and x = 12.5 to 1.25 (outside).
  const Vec3 l(r.x / t.scale.x, r.y / t.scale.y, r.z / t.scale.z);
  return l.x >= m_localBoundsMin.x && l.x <= m_localBoundsMax.x && l.y >= m_localBoundsMin.y &&
         l.y <= m_localBoundsMax.y && l.z >= m_localBoundsMin.z && l.z <= m_localBoundsMax.z;
}

bool AbyssCameraBox::ContainsPoint(const Vec3& point) {
  for (const AbyssCameraBox* box : BoxList::All())
    if (box->Contains(point)) return true;
  return false;
}

u32 AbyssCameraBox::Count() { return BoxList::Count(); }

void AbyssCameraBox::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void AbyssCameraBox::Draw(DebugDrawView& view) const {
  view.AddOrientedBox(GetTransform().ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax, kDebugColour);
}
