/*
 * Creates rigid objects and hit-test objects from collision models or single primitives, reads
 * their mass, damping and material from script tables, and finds the entity behind a hit. Rigid
 * primitives go through CreatePrimitive and hit primitives through CreateHitObjectFromDesc, while
 * PhysicsCreateModel turns a model's shapes into a list for one object. Material lookups and hit
 * resolution use two tables set from outside, and work without them by falling back to the default
 * material and to the object's own owner.
 */
#include "Engine/Physics/SolidDescs.h"

#include <btBulletDynamicsCommon.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"

namespace {

// Neither table is owned or locked here. Each must stay alive while it is set, and setting one
// must not overlap with its use on another thread.
const GameMaterialTable* g_materials = nullptr;
const HitBoxOwnerTable* g_hitBoxes = nullptr;

// Stands in when the caller passes no solid. Its material of -1 means "none chosen": a model then
// uses the names in its records, and a primitive uses the game table's default.
const SolidDesc& DefaultSolid() {
  static const SolidDesc solid{-1, 10.0f, Physics::DefaultLinearDamping, Physics::DefaultAngularDamping};
  return solid;
}

// Gives -1 when no table is set, which callers treat like an unknown name.
i32 FindMaterialName(const char* text) {
  const u32 id = NameTable::Intern(StringView(text));
  return g_materials ? g_materials->FindMaterial(id) : -1;
}

// With flagMask 6, a shape mask of 4 shares a bit, so mode 1 takes it and mode 2 refuses it. A
// shape mask of 0 is refused by mode 1 and taken by mode 2.
bool FilterTakes(const ShapeFilter& filter, u32 mask) {
  switch (filter.mode) {
    case 1: return (mask & static_cast<u32>(filter.flagMask)) != 0;
    case 2: return (mask & static_cast<u32>(filter.flagMask)) == 0;
    default: return true;
  }
}

ShapeDesc Primitive(ShapeKind kind, const Pose& local, f32 radius = 0.0f, f32 height = 0.0f) {
  ShapeDesc d;
  d.m_kind = kind;
  d.m_radius = radius;
  d.m_height = height;
  d.m_position = local.position;
  d.m_rotation = local.rotation;
  return d;
}

// Overwrites the description's mass share and material. A static object is created with mass 0
// whatever the solid says, which is how Bullet marks a body as immovable.
RigidObject* CreatePrimitive(PhysicsWorld* world, ShapeDesc& desc, const Pose& transform, const Vec3& scale,
                             bool isStatic, const SolidDesc* solid, i32 group, i32 userValue) {
  const SolidDesc& s = solid ? *solid : DefaultSolid();
  desc.m_massShare = 1.0f;
  desc.m_material = Physics::GameMaterialPhysics(s.material);
  return Physics::CreateRigidObjectFromDescs(world, transform, scale, &desc, 1, static_cast<u32>(group),
                                             static_cast<u32>(userValue), isStatic ? 0.0f : s.mass, s.damping,
                                             s.rot_damping);
}

}  // namespace

namespace Physics {
// The shape is built at its unscaled size, and the scale is handed on beside it. Only the local
// offset is multiplied here: a local x of 2 under a scale of 3 is passed as 6. The description's
// mass share and material are overwritten.
CollisionObject* CreateHitObjectFromDesc(HitCollisionWorld* world, ShapeDesc& desc, const Pose& transform,
                                         const Vec3& scale, i32 userValue, const Material* material) {
  desc.m_massShare = 1.0f;
  desc.m_material = material ? material : Physics::DefaultMaterial();
  btCollisionShape* shape = Physics::CreateShape(desc);
  // CreateShape has already logged why the description was refused.
  if (!shape) return nullptr;
  const Vec3 offset(desc.m_position.x * scale.x, desc.m_position.y * scale.y, desc.m_position.z * scale.z);
  return Physics::CreateHitCollisionObject(world, transform.position, transform.rotation, scale, offset,
                                           desc.m_rotation, shape, userValue);
}

void SetGameMaterials(const GameMaterialTable* table) { g_materials = table; }
const GameMaterialTable* GameMaterials() { return g_materials; }
void SetHitBoxOwnerTable(const HitBoxOwnerTable* table) { g_hitBoxes = table; }
const HitBoxOwnerTable* HitBoxOwners() { return g_hitBoxes; }

// Falls back in steps: a negative index becomes the table's default index, and if that is negative
// too, or the entry has no physics material, DefaultMaterial answers. Callers can therefore pass
// -1 from a failed name lookup.
const Material* GameMaterialPhysics(i32 index) {
  if (!g_materials) return DefaultMaterial();
  if (index < 0) index = g_materials->DefaultMaterialIndex();
  const Material* m = index >= 0 ? g_materials->PhysicsMaterialOf(index) : nullptr;
  return m ? m : DefaultMaterial();
}

// Writes the defaults first, so a definition that is invalid, is no table or lacks "physics" still
// leaves a complete solid. Returns `out` itself.
SolidDesc& ParseSolidFromDefTable(SolidDesc& out, const ScriptTable& definition, const char* dbgName) {
  out = DefaultSolid();
  if (!definition.IsValid() || !definition.IsTable()) return out;
  ScriptTable physics;
  if (!definition.GetTable("physics", physics)) return out;
  const char* material = nullptr;
  if (physics.GetString("material", material) && material) {
    // An unknown name overwrites the material with -1, the same value as no name at all, so
    // creation goes on with the fallback after the logged error.
    out.material = FindMaterialName(material);
    if (out.material == -1)
      CORE_LOG(LOG_ERROR, "ParseSolidFromDefTable: Specified invalid 'material = %s'! (dbgName: '%s')", material,
               dbgName ? dbgName : "n/a");
  }
  physics.GetFloat("mass", out.mass);
  physics.GetFloat("damping", out.damping);
  physics.GetFloat("rot_damping", out.rot_damping);
  physics.Release();
  return out;
}

// Builds one object from the shapes that pass the filter. The solid's material, if chosen,
// overrides the material names of all the records; its mass is for the whole object, with each
// shape keeping the share of 1 that FromRecord sets.
RigidObject* PhysicsCreateModel(PhysicsWorld* world, const Pose& transform, const Vec3& scale,
                                const CollisionModel& model, bool isStatic, const SolidDesc* solid, i32 group,
                                i32 userValue, ShapeFilter filter, StringView modelName) {
  const SolidDesc& s = solid ? *solid : DefaultSolid();
  const int nameLength = static_cast<int>(modelName.len);
  if (model.ShapeCount() == 0) {
    CORE_LOG(LOG_ERROR, "PhysicsCreateModel: Incorrect model '%.*s'! Model should contains at least 1 shape!",
             nameLength, modelName.ptr);
    return nullptr;
  }
  // Written as a negated comparison so that a NaN mass is refused along with zero and negative
  // ones.
  if (!isStatic && !(s.mass > 0.0f)) {
    CORE_LOG(LOG_ERROR, "PhysicsCreateModel: Incorrect mass value for dynamic object!");
    return nullptr;
  }
  TempMemoryScope scope;
  // Has room for every shape of the model, though skipped ones leave the tail unused. It is
  // scratch memory, needed only until the create call at the end returns.
  ShapeDesc* descs =
      static_cast<ShapeDesc*>(TempMemoryScope::Allocator()->Allocate(sizeof(ShapeDesc) * model.ShapeCount(), 16));
  u32 count = 0;
  for (u32 i = 0; i < model.ShapeCount(); ++i) {
    const CollisionShapeRecord& record = model.Shape(i);
    // Runs before the filter, so a single heightfield, or a triangle mesh in a moving object,
    // rejects the whole model even if the filter would have left that shape out.
    if (record.m_type == kCollisionHeightfield || (record.m_type == kCollisionTriangleMesh && !isStatic)) {
      CORE_LOG(LOG_ERROR, "PhysicsCreateModel: Incorrect collision type for physics object! model '%.*s'", nameLength,
               modelName.ptr);
      return nullptr;
    }
    // Shapes marked for hit collision only take no part in the physics object.
    if (record.m_usage == kCollisionUsageHitCollision || !FilterTakes(filter, record.m_filterMask)) continue;
    i32 material = s.material;
    if (material == -1) {
      const char* name = record.m_materialName ? record.m_materialName : "";
      material = FindMaterialName(name);
      // Only logged: the -1 goes on to GameMaterialPhysics, which picks the default.
      if (material == -1) {
        CORE_LOG(LOG_ERROR, "PhysicsCreateModel: model '%.*s' has unknown material '%s'", nameLength, modelName.ptr,
                 name);
      }
    }
    // The memory is raw, and FromRecord assigns to an existing description, so one is constructed
    // first. `count` moves only for kept shapes, which leaves the list without gaps.
    new (&descs[count]) ShapeDesc();
    ShapeDesc::FromRecord(&descs[count], record, GameMaterialPhysics(material), nullptr, 0);
    ++count;
  }
  // Every shape was filtered out; this returns null without a message, unlike the refusals above.
  if (count == 0) return nullptr;
  return CreateRigidObjectFromDescs(world, transform, scale, descs, count, static_cast<u32>(group),
                                    static_cast<u32>(userValue), isStatic ? 0.0f : s.mass, s.damping, s.rot_damping);
}

RigidObject* CreateBoxObject(PhysicsWorld* world, const Vec3& halfExtents, const Pose& transform, const Vec3& scale,
                             bool isStatic, const SolidDesc* solid, i32 group, i32 userValue, const Pose& local) {
  ShapeDesc d = Primitive(kShapeBox, local);
  d.m_halfExtents = halfExtents;
  return CreatePrimitive(world, d, transform, scale, isStatic, solid, group, userValue);
}

RigidObject* CreateSphereObject(PhysicsWorld* world, f32 radius, const Pose& transform, const Vec3& scale,
                                bool isStatic, const SolidDesc* solid, i32 group, i32 userValue, const Pose& local) {
  ShapeDesc d = Primitive(kShapeSphere, local, radius);
  return CreatePrimitive(world, d, transform, scale, isStatic, solid, group, userValue);
}

RigidObject* CreateCapsuleObject(PhysicsWorld* world, f32 radius, f32 height, const Pose& transform, const Vec3& scale,
                                 bool isStatic, const SolidDesc* solid, i32 group, i32 userValue, const Pose& local) {
  ShapeDesc d = Primitive(kShapeCapsule, local, radius, height);
  return CreatePrimitive(world, d, transform, scale, isStatic, solid, group, userValue);
}

RigidObject* CreateCylinderObject(PhysicsWorld* world, f32 radius, f32 height, const Pose& transform, const Vec3& scale,
                                  const SolidDesc* solid, i32 group, i32 userValue, const Pose& local) {
  // The turn is 90 degrees about z (0.7071 is the sine and cosine of 45), which lays the
  // cylinder's length along the x axis of `local`.
  ShapeDesc d = Primitive(kShapeCylinder, local, radius, height);
  // The quarter turn comes first, in the shape's own frame: the cylinder stands along its y.
  d.m_rotation = local.rotation * Quat(0.0f, 0.0f, 0.70710677f, 0.70710677f);
  // There is no static choice for cylinders: `false` makes each one dynamic with the solid's mass.
  return CreatePrimitive(world, d, transform, scale, false, solid, group, userValue);
}

// A null material becomes DefaultMaterial directly, without asking the game table for its default
// as rigid primitives do.
CollisionObject* CreateHitSphere(HitCollisionWorld* world, f32 radius, const Pose& transform, const Vec3& scale,
                                 const Pose& local, i32 userValue, const Material* material) {
  ShapeDesc d = Primitive(kShapeSphere, local, radius);
  return CreateHitObjectFromDesc(world, d, transform, scale, userValue, material);
}

CollisionObject* CreateHitBox(HitCollisionWorld* world, const Vec3& halfExtents, const Pose& transform,
                              const Vec3& scale, const Pose& local, i32 userValue, const Material* material) {
  ShapeDesc d = Primitive(kShapeBox, local);
  d.m_halfExtents = halfExtents;
  return CreateHitObjectFromDesc(world, d, transform, scale, userValue, material);
}

// Answers with the hit-box entry that matches the shape, if there is one, and otherwise with the
// object's owner and its m_flags. A null `hitShape` skips the entry lookup.
HitOwner ResolveHitOwner(const CollisionObject* object, const btCollisionShape* hitShape) {
  HitCollisionWorld* world = object->m_world;
  // An object outside any world has its owner read from m_extra[0], which must then hold a valid
  // entity pointer or 0.
  EngineEntity* owner = world ? world->OwnerOf(const_cast<CollisionObject*>(object))
                              : reinterpret_cast<EngineEntity*>(static_cast<uintptr_t>(object->m_extra[0]));
  if (hitShape && owner && g_hitBoxes) {
    const u32 entries = g_hitBoxes->EntryCount(owner);
    // An owner without entries is an ordinary case and answers for itself with no error.
    if (entries) {
      // The hit shape's index: its child number in the object's compound, 0 for the object's own shape.
      const btCollisionShape* shape = object->m_object.getCollisionShape();
      i64 index = -1;
      if (shape == hitShape) {
        index = 0;
      } else if (shape && shape->isCompound()) {
        const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
        // Looks at direct children only and stops at the first match; if none matches, the index
        // stays -1.
        for (int i = 0; i < compound->getNumChildShapes() && index < 0; ++i)
          if (compound->getChildShape(i) == hitShape) index = i;
      }
      // Entries line up with child numbers, so the compound's order must match the owner's table.
      // With three children and two entries, a hit on child 2 logs the error and the owner
      // answers.
      if (index >= 0 && static_cast<u64>(index) < entries) {
        i32 value = 0;
        EngineEntity* part = g_hitBoxes->Entry(owner, static_cast<u32>(index), value);
        return HitOwner{part, value};
      }
      CORE_LOG(LOG_ERROR,
               "Physics::ResolveHitOwner: hit shape %lld is past the owner's %u hit-box entries; the owner "
               "answers",
               static_cast<long long>(index), entries);
    }
  }
  return HitOwner{owner, static_cast<i32>(object->m_flags)};
}

}  // namespace Physics
