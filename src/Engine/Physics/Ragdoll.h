// Ragdolls: an animated model becomes a chain of dynamic bodies joined by joints. The model's collision
// model gives one shape per body, each bound to a bone by name, and its own joint records; the entity
// definition may replace those joints with its "ragdoll_constraint" list and ask for a uniform mass
// split with "ragdoll_uniform_mass". Main thread; fixed local storage only.
#pragma once
#include "Core/Math/Matrix4.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"

class ScriptTable;
struct Material;

constexpr u32 MaxRagdollBodies = 32;
constexpr u32 MaxRagdollConstraints = 32;
constexpr u32 kRagdollBoneMapSize = 256;

struct RagdollBody {
  RigidObject* body = nullptr;
  Joint* joint = nullptr;  // to the parent; null for a root
  i32 parentBody = -1;     // the parent's number in creation order
};

struct RagdollPhysics {
  u32 count = 0;
  RagdollBody bodies[MaxRagdollBodies];  // by ascending bone index
  i32 boneIndex[MaxRagdollBodies] = {};
  i32 collisionGroup = 7;

  // Destroys every body and joint and clears the record.
  void Destroy();
};

struct RagdollConstraintDesc {
  i32 parentBone = -1;
  i32 childBone = -1;
  u8 type = 1;  // 0 hinge, 1 cone twist
  f32 twistLimitLow = -0.5f;
  f32 twistLimitHigh = 0.5f;
  Vec3 ypr;  // radians
  f32 twistLimit = 0.2f;
  f32 swing1Limit = 0.5f;
  f32 swing2Limit = 0.5f;
  f32 coneRotY = 0.0f;
  f32 coneRotZ = 0.0f;
};

struct RagdollConstraintList {
  RagdollConstraintDesc items[MaxRagdollConstraints];
  u32 count = 0;
};

// The model entity as a ragdoll sees it: bones, its collision model, scale, user value and world.
class RagdollSource {
 public:
  virtual i32 FindBone(const char* name) const = 0;  // -1 when unknown
  virtual Matrix4 BindMatrix(i32 bone) const = 0;    // model space
  virtual Matrix4 PoseMatrix(i32 bone) const = 0;    // the bone's current world matrix
  virtual const CollisionModel* Model() const = 0;
  virtual const char* ModelName() const = 0;
  virtual const char* DefinitionName() const = 0;
  virtual Vec3 Scale() const = 0;
  virtual u32 UserValue() const = 0;
  virtual PhysicsWorld* World() const = 0;

 protected:
  ~RagdollSource() = default;
};

// Appends one record per valid entry of "ragdoll_constraint" (entries past the 32nd are dropped with
// an ERROR). True when the key holds a table.
bool RagdollCreateObjects(const RagdollSource& source, const ScriptTable& definition, RagdollConstraintList& out);
f32 RagdollShapeVolume(const CollisionShapeRecord& record);
// `solid.material` is already resolved; `material` is its physics material. False after a logged
// failure, with everything made so far destroyed and `out` untouched.
bool BuildRagdoll(const RagdollSource& source, const ScriptTable& definition, const SolidDesc& solid,
                  const Material* material, RagdollPhysics& out);
