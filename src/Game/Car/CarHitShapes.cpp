// The hit shapes of a car's parts in the car's coordinates: those of a part's collision model and the
// boxes of its definition's "hitboxes" table, each with its surface and hit flags.
#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/GameEntity/GameEntityServices.h"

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
  // One block for the model's shapes, not a doubling at a time.
  list.Reserve(first + model->ShapeCount());
  for (u32 i = 0; i < model->ShapeCount(); ++i) {
    const CollisionShapeRecord& r = model->Shape(i);
    if (r.m_boneName || (r.m_usage != kCollisionUsageShape && r.m_usage != kCollisionUsageHitCollision)) continue;
    if (mode == 3 && (r.m_filterMask & 0x4u)) continue;
    if (r.m_type == kCollisionHeightfield) continue;  // terrain, never a part's hit shape
    CarHitShape s;
    s.kind = static_cast<u8>(r.m_type);
    s.material = (r.m_filterMask & 0x2u) && highResist != -1 ? highResist : material;
    if (s.material == -1) s.material = DefaultSurface();
    const Vec3 scale = Abs(rel.scale);
    if (r.m_type == kCollisionBox) {
      s.halfExtents = Vec3(r.m_params.m_floats[0], r.m_params.m_floats[1], r.m_params.m_floats[2]) * scale;
    } else if (r.m_type == kCollisionSphere) {
      s.radius = r.m_params.m_floats[0] * std::max(scale.x, std::max(scale.y, scale.z));
    } else {
      // Capsules, hulls and meshes scale as the shape descriptions do (geometry scales keep their signs).
      ShapeDesc d;
      ShapeDesc::FromRecord(&d, r, nullptr, nullptr, 0);
      ShapeDesc::Scale(&d, rel.scale);
      s.radius = d.m_radius;
      s.height = d.m_height;
      s.hull = d.m_hull;
      s.mesh = d.m_mesh;
      s.geometryScale = d.m_scale;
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

void Car::CreateHitCollision() {
  const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
  HitCollisionWorld* world = services ? services->hitWorld : nullptr;
  const Transform& t = GetTransform();
  Vec3 scale = t.scale;
  if (m_renderModel && m_renderModel->uniformScaleHitCollision) {
    const f32 m = std::max(scale.x, std::max(scale.y, scale.z));
    scale = Vec3(m, m, m);
  }
  m_hitObject = world ? Physics::CreateHitCollisionObject(world, t.position, t.rotation, scale, Vec3(), Quat::Identity(),
                                                         new btCompoundShape(), static_cast<i32>(m_layerMask))
                      : nullptr;
  if (!m_hitObject) {
    CORE_LOG(LOG_ERROR, "Failed to create hit collision for Car def '%s'!", m_def ? NameTable::GetText(m_def->nameId) : "");
    return;
  }
  HitCollision::AddObject(this, m_hitObject, 0, scale);
}

namespace carhitshapes {
// The shapes a refresh gathers from every part, each with the entity it is held under: they go into
// the hit object in one call as the refresh ends, so that the compound's child list takes one block of
// its final size at a spawn. Kept per thread: the lists' blocks serve every later refresh.
struct HitBatch {
  Vector<CarHitShape> shapes{VehicleInternal::LineAllocator()};
  Vector<EntityHandle> owners{VehicleInternal::LineAllocator()};
  const Car* car = nullptr;  // the refreshing car; null while no refresh gathers
};
thread_local HitBatch t_batch;

// Opened by a refresh; what the car's parts bring meanwhile waits in the batch. A refresh that another
// car's refresh would reach inside this one adds its shapes at once, as before.
class OpenBatch {
 public:
  explicit OpenBatch(const Car& car) : m_owner(t_batch.car == nullptr) {
    if (m_owner) t_batch.car = &car;
  }
  ~OpenBatch() {
    if (!m_owner) return;
    t_batch.shapes.Clear();
    t_batch.owners.Clear();
    t_batch.car = nullptr;
  }
  OpenBatch(const OpenBatch&) = delete;
  OpenBatch& operator=(const OpenBatch&) = delete;
  bool Owner() const { return m_owner; }

 private:
  bool m_owner;
};

// The hit object's children for the shapes, into `made` (null for a shape it could not make); the
// caller's temporary scope holds the descriptions.
void MakeHitShapes(CollisionObject& object, const Vector<CarHitShape>& shapes, Vector<btCollisionShape*>& made) {
  Vector<ShapeDesc> descs(TempMemoryScope::Allocator());
  descs.Reserve(shapes.Size());
  for (const CarHitShape& s : shapes) {
    ShapeDesc d;
    switch (s.kind) {
      case kCollisionSphere: d.m_kind = kShapeSphere; break;
      case kCollisionCapsule: d.m_kind = kShapeCapsule; break;
      case kCollisionConvexHull: d.m_kind = kShapeConvexHull; break;
      case kCollisionTriangleMesh: d.m_kind = kShapeTriangleMesh; break;
      default: d.m_kind = kShapeBox; break;
    }
    d.m_height = s.height;
    d.m_hull = s.hull;
    d.m_mesh = s.mesh;
    d.m_scale = s.geometryScale;
    d.m_position = s.position;
    d.m_position.w = 0.0f;
    d.m_rotation = s.rotation;
    d.m_material = Physics::GameMaterialPhysics(s.material);
    d.m_radius = s.radius;
    d.m_halfExtents = s.halfExtents;
    descs.PushBack(d);
  }
  made.Resize(shapes.Size(), nullptr);
  object.AddShapes(descs.Data(), descs.Size(), made.Data());
}
}  // namespace carhitshapes

void Car::AddHitShapes(const Vector<CarHitShape>& shapes, EntityHandle owner) {
  if (shapes.Empty()) return;
  if (t_batch.car == this) {
    for (const CarHitShape& s : shapes) {
      t_batch.shapes.PushBack(s);
      t_batch.owners.PushBack(owner);
    }
    return;
  }
  TempMemoryScope scope;
  Vector<btCollisionShape*> made(TempMemoryScope::Allocator());
  MakeHitShapes(*m_hitObject, shapes, made);
  for (u32 i = 0; i < made.Size(); ++i)
    if (made[i]) m_hitChildren.PushBack(CarHitChild{owner, made[i], shapes[i].material, shapes[i].flags});
}

void Car::AddPartToHitCollision(EngineEntity& part, EngineEntity* subPart, u32 mode) {
  if (!m_hitObject) return;
  EngineEntity& source = subPart ? *subPart : part;
  SolidDesc solid;
  if (const ScriptTable* t = DefTable(source))
    Physics::ParseSolidFromDefTable(solid, *t, m_def ? NameTable::GetText(m_def->nameId) : "");
  // Every part of every spawn gathers these: the line allocator keeps the blocks for the next part.
  Vector<CarHitShape> list(VehicleInternal::LineAllocator());
  if (source.m_renderModel) {
    AddPartCollisionShapes(source, source.m_renderModel->collision, solid.material, list, mode);
    AddHitShapes(list, part.Handle());
  }
  list.Clear();
  AddPartHitboxes(source, solid.material, list);
  AddHitShapes(list, source.Handle());
}

void Car::CreateBoneHitCollision(EngineEntity& entity) {
  if (!HitCollision::ModelHasCollision(&entity)) return;
  const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
  if (!services || !services->hitWorld) return;
  SolidDesc solid;
  if (const ScriptTable* t = DefTable(entity)) Physics::ParseSolidFromDefTable(solid, *t, NameTable::GetText(entity.Def()->nameId));
  HitCollision::CreateFromModel(&entity, services->hitWorld, HitCollision::kSelectBoneEntries, solid.material);
}

void Car::AddSubPartsToHitCollision(CarPart& part) {
  const MultiPartComponent* multi = MultiPartComponentType::Get(&part);
  if (!multi) return;
  for (u32 i = 0; i < multi->subPartCount; ++i) {
    EngineEntity* sub = EntityIdTable::Get(multi->subParts[i]);
    if (!sub || sub->IsRemoved()) continue;
    AddPartToHitCollision(part, sub, multi->IsSubPartDisabled(i) ? 3u : 2u);
    CreateBoneHitCollision(*sub);
  }
}

void Car::RefreshHitCollision() {
  if ((m_spawnFlags & 0x8u) || IsRemoved() || m_proxy) return;
  if (!m_hitObject) CreateHitCollision();
  if (!m_hitObject) return;
  m_cameraBoundsValid = false;
  // The shapes of parts that left, went or changed their sub-parts come out; the changed ones go in again.
  TempMemoryScope scope;
  Vector<btCollisionShape*> drop(TempMemoryScope::Allocator());
  u32 kept = 0;
  for (u32 i = 0; i < m_hitChildren.Size(); ++i) {
    EngineEntity* e = EntityIdTable::Get(m_hitChildren[i].owner);
    const CarPart* part = AsCarPart(e);
    // A sub-part's hitboxes are held under its own id: they stay while its multi-part part stays.
    const CarPart* holder = part && !HasPart(part) ? AsCarPart(part->Parent()) : part;
    const bool subPart = holder != part && holder && holder->multiPart;
    const bool stays = e && !e->IsRemoved() &&
                       (e == this || (part && (HasPart(part) || subPart) && HasPart(holder) && !holder->hitShapesDirty));
    if (stays) {
      m_hitChildren[kept++] = m_hitChildren[i];
    } else {
      drop.PushBack(m_hitChildren[i].shape);
    }
  }
  while (m_hitChildren.Size() > kept) m_hitChildren.PopBack();
  if (!drop.Empty()) m_hitObject->RemoveShapes(drop.Data(), drop.Size());
  const OpenBatch batch(*this);
  if (!m_ownHitShapesAdded) {
    AddPartToHitCollision(*this, nullptr, 0);
    m_ownHitShapesAdded = true;
  }
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (!part || part->IsRemoved()) continue;
    if (!part->hitShapesAdded || part->hitShapesDirty) {
      AddPartToHitCollision(*part, nullptr, 0);
      CreateBoneHitCollision(*part);
      part->hitShapesAdded = true;
      if (part->multiPart) AddSubPartsToHitCollision(*part);
    }
    part->hitShapesDirty = false;
  }
  // Every part's shapes at once, in part order.
  if (!batch.Owner() || t_batch.shapes.Empty()) return;
  Vector<btCollisionShape*> made(TempMemoryScope::Allocator());
  MakeHitShapes(*m_hitObject, t_batch.shapes, made);
  for (u32 i = 0; i < made.Size(); ++i)
    if (made[i])
      m_hitChildren.PushBack(CarHitChild{t_batch.owners[i], made[i], t_batch.shapes[i].material, t_batch.shapes[i].flags});
}

namespace carhitshapes {
// A hit on a car's hit object names the part whose shape was hit: the child shape's entry among the
// car's hit children; a shape of none of them answers with the car.
class CarHitBoxOwners final : public HitBoxOwnerTable {
 public:
  // A shape's hit flags as the entry flags queries read: weak point (1) is 0x1000, high resist (2) 0x40.
  static u32 EntryFlags(u32 hitFlags) { return ((hitFlags & 1u) ? 0x1000u : 0u) | ((hitFlags & 2u) ? 0x40u : 0u); }
  u32 EntryCount(EngineEntity* owner) const override {
    const btCompoundShape* hit = HitCompound(owner);
    return hit ? static_cast<u32>(hit->getNumChildShapes()) : 0u;
  }
  EngineEntity* Entry(EngineEntity* owner, u32 index, i32& value) const override {
    value = 0;
    const btCompoundShape* hit = HitCompound(owner);
    if (!hit || index >= static_cast<u32>(hit->getNumChildShapes())) return owner;
    const btCollisionShape* shape = hit->getChildShape(static_cast<int>(index));
    for (const Car::CarHitChild& c : static_cast<Car*>(owner)->HitChildren())
      if (c.shape == shape) {
        value = static_cast<i32>(EntryFlags(c.flags));
        return EntityIdTable::Get(c.owner);
      }
    return owner;
  }

 private:
  static const btCompoundShape* HitCompound(EngineEntity* owner) {
    const Car* car = owner && owner->IsA(Car::s_class) ? static_cast<const Car*>(owner) : nullptr;
    const btCollisionShape* s = car && car->HitObject() ? car->HitObject()->m_object.getCollisionShape() : nullptr;
    return s && s->isCompound() ? static_cast<const btCompoundShape*>(s) : nullptr;
  }
};
CarHitBoxOwners s_hitBoxOwners;
}  // namespace carhitshapes

void InstallCarHitBoxOwners() {
  if (!Physics::HitBoxOwners()) Physics::SetHitBoxOwnerTable(&carhitshapes::s_hitBoxOwners);
}

void RemoveCarHitBoxOwners() {
  if (Physics::HitBoxOwners() == &carhitshapes::s_hitBoxOwners) Physics::SetHitBoxOwnerTable(nullptr);
}
