// What an entity is made of: its game material, mass and damping, as the "physics" table of its
// definition states them. A plain value, copied freely; the entity code and the ragdolls share it.
#pragma once
#include "Core/Base/Types.h"

namespace Physics {
constexpr f32 DefaultLinearDamping = 0.1f;
constexpr f32 DefaultAngularDamping = 0.1f;
}  // namespace Physics

// The definition's solid description: material (-1: each shape's own, or the list's default), mass of
// the whole object and the two dampings.
struct SolidDesc {
  i32 material = -1;
  f32 mass = 10.0f;
  f32 damping = Physics::DefaultLinearDamping;
  f32 rot_damping = Physics::DefaultAngularDamping;
};

#include "Core/Base/StringView.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class CollisionModel;
class EngineEntity;
class PhysicsWorld;
class ScriptTable;
struct CollisionObject;
struct HitCollisionWorld;
struct Material;
struct Pose;
struct ShapeDesc;
class btCollisionShape;
struct RigidObject;

// The game material list as the physics module reads it; the game registers its list at start.
class GameMaterialTable {
 public:
  virtual i32 FindMaterial(u32 nameId) const = 0;  // the index, -1 when unknown
  virtual i32 DefaultMaterialIndex() const = 0;
  virtual const Material* PhysicsMaterialOf(i32 index) const = 0;  // null: DefaultMaterial

 protected:
  ~GameMaterialTable() = default;
};

// Which shapes of a model make the physics object: mode 0 all, 1 those whose mask meets flagMask,
// 2 those whose mask misses it, any other all.
struct ShapeFilter {
  i32 mode = 0;
  i32 flagMask = 0;
};

// The hit boxes an owner entity carries: entry i names the part entity hit through the owner's shape i
// and a value. Registered by the entity code; none means owners answer for their hits.
class HitBoxOwnerTable {
 public:
  virtual u32 EntryCount(EngineEntity* owner) const = 0;  // 0 without a hit-box component
  // The part entity of the entry (null when its handle no longer resolves) and the entry's value.
  virtual EngineEntity* Entry(EngineEntity* owner, u32 index, i32& value) const = 0;

 protected:
  ~HitBoxOwnerTable() = default;
};

struct HitOwner {
  void* owner = nullptr;
  i32 value = 0;
};

namespace Physics {
// Null until the game registers its list: no name is then known and every shape takes DefaultMaterial.
void SetGameMaterials(const GameMaterialTable* table);
const GameMaterialTable* GameMaterials();
void SetHitBoxOwnerTable(const HitBoxOwnerTable* table);
const HitBoxOwnerTable* HitBoxOwners();

// The physics material of a game material index (-1: the list's default), DefaultMaterial without one.
const Material* GameMaterialPhysics(i32 index);

// `out` ← {-1, 10, 0.1, 0.1}, then what the definition's "physics" table states ("material", "mass",
// "damping", "rot_damping"); an unknown material is logged with `dbgName` ("n/a" when null).
SolidDesc& ParseSolidFromDefTable(SolidDesc& out, const ScriptTable& definition, const char* dbgName);

// One object from the model's shapes (those the filter takes, not the hit-collision ones). Null, with
// an ERROR, for a model without shapes, a dynamic one without mass, a heightfield or a dynamic mesh;
// null without a message when every shape is skipped.
RigidObject* PhysicsCreateModel(PhysicsWorld* world, const Pose& transform, const Vec3& scale,
                                const CollisionModel& model, bool isStatic, const SolidDesc* solid, i32 group,
                                i32 userValue, ShapeFilter filter, StringView modelName);

// One primitive each; `solid` may be null (the defaults). Mass 0 when static.
RigidObject* CreateBoxObject(PhysicsWorld* world, const Vec3& halfExtents, const Pose& transform, const Vec3& scale,
                             bool isStatic, const SolidDesc* solid, i32 group, i32 userValue, const Pose& local);
RigidObject* CreateSphereObject(PhysicsWorld* world, f32 radius, const Pose& transform, const Vec3& scale,
                                bool isStatic, const SolidDesc* solid, i32 group, i32 userValue, const Pose& local);
RigidObject* CreateCapsuleObject(PhysicsWorld* world, f32 radius, f32 height, const Pose& transform, const Vec3& scale,
                                 bool isStatic, const SolidDesc* solid, i32 group, i32 userValue, const Pose& local);
// Always dynamic; the cylinder lies along the local pose's x axis.
RigidObject* CreateCylinderObject(PhysicsWorld* world, f32 radius, f32 height, const Pose& transform, const Vec3& scale,
                                  const SolidDesc* solid, i32 group, i32 userValue, const Pose& local);

// Hit boxes of the hit-collision world; `material` null: DefaultMaterial.
// One described shape as a hit object (mass share 1, the description's local pose); null when the shape
// cannot be built.
CollisionObject* CreateHitObjectFromDesc(HitCollisionWorld* world, ShapeDesc& desc, const Pose& transform,
                                         const Vec3& scale, i32 userValue, const Material* material);
CollisionObject* CreateHitSphere(HitCollisionWorld* world, f32 radius, const Pose& transform, const Vec3& scale,
                                 const Pose& local, i32 userValue, const Material* material);
CollisionObject* CreateHitBox(HitCollisionWorld* world, const Vec3& halfExtents, const Pose& transform,
                              const Vec3& scale, const Pose& local, i32 userValue, const Material* material);

// The entity that owns the hit part: the owner's hit-box entry for the hit shape's index when the owner
// has one (an index past its entries is logged and falls back), else {owner, the object's flags}.
HitOwner ResolveHitOwner(const CollisionObject* object, const btCollisionShape* hitShape);
}  // namespace Physics
