// The bodies of an entity made from its model's collision shapes: a main body for every shape not tied
// to a bone, and one body per bone group, in the order the bones are first used.
//
// `PlanPhysicsBodies` checks the shapes and sorts them into those bodies with their materials and poses;
// a shape the bodies cannot take (a mesh or heightfield on a bone, a bone the model lacks, a heightfield
// after another main shape) aborts the whole plan with one ERROR, and nothing is made. The bodies
// themselves come from the physics world through `PhysicsBodyMaker` (the physics wrapper in the game, a
// recording fake in tests). Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Physics/SolidDescs.h"

struct CollisionShapeRecord;
class GameMaterialManager;
struct RigidObject;

// The solid an entity's definition asks for.
enum class SolidKind : u8 { None = 0, CollisionModel = 1, Box = 2, Sphere = 3, Capsule = 4 };

struct SolidSize {
  Vec3 center;
  Vec3 halfExtents;   // box
  f32 radius = 0.0f;  // sphere and capsule
  f32 height = 0.0f;  // capsule
};

// What the planner needs of the entity's model: its bones by name and their rest poses.
class ModelBones {
 public:
  virtual ~ModelBones() = default;
  // -1 when the model has no such bone.
  virtual i32 FindBone(StringView name) const = 0;
  virtual Quat RestRotation(i32 bone) const = 0;
  virtual Vec3 RestPosition(i32 bone) const = 0;
};

struct PlannedShape {
  u32 shape = 0;      // index in the model's shape list
  i32 material = -1;  // game material index
  Quat rotation;
  Vec3 position;
};
struct PlannedBoneBody {
  i32 bone = -1;
  Quat restRotation;
  Vec3 restPosition;
  Vector<PlannedShape> shapes;
};
struct PhysicsPlan {
  Vector<PlannedShape> mainShapes;
  Vector<PlannedBoneBody> boneBodies;
};

// False (ERROR, plan emptied) when the shapes cannot be made into bodies. `bones` may be null for a
// model without a skeleton (every bone-attached shape then aborts). `materials` may be null (every
// shape then takes material -1 unless the description names one).
bool PlanPhysicsBodies(const CollisionShapeRecord* shapes, u32 count, StringView modelName, const SolidDesc& desc,
                       const GameMaterialManager* materials, const ModelBones* bones, PhysicsPlan& plan);

class EngineEntity;
class PhysicsBodyMaker;
class PhysicsWorld;

// Makes the planned bodies and stores them in the entity's RigidObjectComponent (made when missing);
// bodies the world refuses are skipped. The entity must have none yet.
void CreateEntityBodies(EngineEntity* entity, const PhysicsPlan& plan, const SolidDesc& desc, PhysicsBodyMaker& maker);
// Destroys the entity's bodies and leaves an empty component that may be filled again.
void DestroyEntityBodies(EngineEntity* entity, PhysicsBodyMaker& maker);

struct BoneSet;
struct RagdollPhysics;

// Each bone body is placed at its bone's current matrix (axes normalised).
void TeleportBoneBodies(EngineEntity* entity);
// After the entity moved: kinematic bone bodies are driven to their bones, the others placed.
void SyncBoneBodies(EngineEntity* entity);
// After a pose update: the main body follows the entity when bit 0 is set, and each kinematic bone
// body whose bone is set is driven to its bone's matrix. A bone matrix that is mirrored or has a
// degenerate axis moves nothing (one ERROR per model).
void SyncDirtyBones(EngineEntity* entity, const BoneSet& mask);
// The ragdoll's bodies become the entity's (made when missing, it must hold none): its root the main
// body, every body a bone body of its bone. The entity then owns them; the ragdoll record is only read.
void AdoptBodies(EngineEntity* entity, const RagdollPhysics& ragdoll);

// Physics flag bit 3 of a body asked of the maker: it reports touches and pushes nothing back.
constexpr u32 kBodyTouchOnly = 0x8;

struct Pose;
struct ShapeDesc;

class PhysicsBodyMaker {
 public:
  virtual ~PhysicsBodyMaker() = default;
  // The static compound of the main shapes; null when the world refuses it.
  virtual RigidObject* MakeMainBody(const PhysicsPlan& plan, const SolidDesc& desc) = 0;
  // A kinematic body of one bone group; null when refused.
  virtual RigidObject* MakeBoneBody(const PlannedBoneBody& group, const SolidDesc& desc) = 0;
  // A box, sphere or capsule of the entity's bounds with the definition's physics flags; null when refused.
  // `group` is the body's collision group, kMakerCollisionGroup for the maker's own.
  static constexpr i32 kMakerCollisionGroup = -1;
  virtual RigidObject* MakePrimitiveBody(SolidKind kind, const SolidSize& size, const SolidDesc& desc, u32 physicsFlags,
                                         i32 group) = 0;
  // A static body of the described shapes (several make one compound) at `frame`, the shapes scaled
  // by `scale`, in collision group `group`; `physicsFlags` may ask for kBodyTouchOnly. Null when
  // refused; a maker without shaped bodies refuses them all.
  virtual RigidObject* MakeShapeBody(const ShapeDesc* shapes, u32 count, const Pose& frame, const Vec3& scale,
                                     i32 group, u32 physicsFlags) {
    return nullptr;
  }
  virtual void DestroyBody(RigidObject* body) = 0;
  // The world the bodies enter, for entities that make bodies of their own shapes; null when none.
  virtual PhysicsWorld* World() const { return nullptr; }
};
