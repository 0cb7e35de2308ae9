// The hit shapes of a car's parts in the car's coordinates: those of a part's collision model and the
// boxes of its definition's "hitboxes" table, each with its surface and hit flags.
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Car/Car.h"

namespace carhitshapes {
i32 DefaultSurface() {
  const GameMaterialTable* table = Physics::GameMaterials();
  return table ? table->DefaultMaterialIndex() : -1;
}

i32 FindSurface(const char* name) {
  const GameMaterialTable* table = Physics::GameMaterials();
  return table && name ? table->FindMaterial(NameTable::Intern(StringView(name))) : -1;
}

Vec3 Abs(const Vec3& v) { return Vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

const ScriptTable* DefTable(const EngineEntity& e) {
  return e.Def() && e.Def()->scriptTable && e.Def()->scriptTable->IsTable() ? e.Def()->scriptTable : nullptr;
}
}  // namespace carhitshapes

using namespace carhitshapes;

u32 Car::AddPartCollisionShapes(const EngineEntity& source, const CollisionModel* model, i32 material,
                                Vector<CarHitShape>& list, u32 mode) const {
  if (!model) return 0;
  const Transform rel = Transform::MultiplyInverse(source.GetTransform(), GetTransform());
  i32 highResist = -1;
  if (const ScriptTable* t = DefTable(source)) {
    const char* name = nullptr;
    if (t->GetString("high_resist_material", name)) highResist = FindSurface(name);
  }
  const u32 first = list.Size();
  for (u32 i = 0; i < model->ShapeCount(); ++i) {
    const CollisionShapeRecord& r = model->Shape(i);
    if (r.m_boneName || (r.m_usage != kCollisionUsageShape && r.m_usage != kCollisionUsageHitCollision)) continue;
    if (mode == 3 && (r.m_filterMask & 0x4u)) continue;
    if (r.m_type != kCollisionBox && r.m_type != kCollisionSphere) continue;  // hit objects are boxes and spheres
    CarHitShape s;
    s.kind = static_cast<u8>(r.m_type);
    s.material = (r.m_filterMask & 0x2u) && highResist != -1 ? highResist : material;
    if (s.material == -1) s.material = DefaultSurface();
    const Vec3 scale = Abs(rel.scale);
    if (r.m_type == kCollisionBox) {
      s.halfExtents = Vec3(r.m_params.m_floats[0], r.m_params.m_floats[1], r.m_params.m_floats[2]) * scale;
    } else {
      s.radius = r.m_params.m_floats[0] * std::max(scale.x, std::max(scale.y, scale.z));
    }
    s.position = rel.TransformPoint(r.m_position);
    s.rotation = rel.rotation * r.m_rotation;
    s.flags = r.m_filterMask;
    list.PushBack(s);
  }
  return list.Size() - first;
}

u32 Car::AddPartHitboxes(const EngineEntity& source, i32 material, Vector<CarHitShape>& list) const {
  const ScriptTable* t = DefTable(source);
  ScriptTable boxes;
  if (!t || !t->GetTable("hitboxes", boxes)) return 0;
  const Transform rel = Transform::MultiplyInverse(source.GetTransform(), GetTransform());
  const i32 surface = material == -1 ? DefaultSurface() : material;
  const u32 first = list.Size();
  const i32 n = boxes.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable box;
    if (!boxes.GetTableAt(i, box)) continue;
    const char* group = "default";
    box.GetString("collision_group", group);
    if (!group || (StringView(group) != StringView("default") && StringView(group) != StringView("bullet_only"))) continue;
    Vec3 half;
    box.GetVec3("half_extent", half);
    if (half.x == 0.0f && half.y == 0.0f && half.z == 0.0f) continue;
    Vec3 position;
    box.GetVec3("position", position);
    bool highResist = false, weakPoint = false;
    box.GetBool("high_resist", highResist);
    box.GetBool("weak_point", weakPoint);
    CarHitShape s;
    s.kind = kCollisionBox;
    s.halfExtents = Vec3(half.x, half.y, half.z) * Abs(rel.scale);
    s.position = rel.TransformPoint(Vec3(position.x, position.y, position.z));
    s.rotation = rel.rotation;
    s.material = surface;
    s.flags = (highResist ? 2u : 0u) | (weakPoint ? 1u : 0u);
    list.PushBack(s);
  }
  return list.Size() - first;
}
