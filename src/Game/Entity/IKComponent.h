// Inverse kinematics of an animated entity: chains of bones that bend so that their last bone (the
// effector) reaches a target point, and single bones held by constraints (cones, hinges, look-at and
// alignment rules). The records are read once from the "IK" table of the entity's definition; each
// animation frame, after sampling, the pass runs for every active chain `PrepareChain` and
// `SolveChain`, then `WriteChainPose` for each, then `ApplyIndividualConstraints`.
//
// The solver is cyclic coordinate descent on quaternions: every rotation of a link is followed by its
// constraints, and the whole solve is held to each link's angular speed. Link model transforms are
// cached and recomputed lazily through a stale set, so turning link j costs only the links after it.
//
// Definition errors are logged with the definition's name and loading goes on; a chain left without
// links stays and is skipped. An entity scale with a zero component skips the solve (the target cannot
// be brought into model space). Main thread (the entity's animation pass).
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EngineReflectedTypes.h"
#include "Game/Entity/AnimationPose.h"

class ScriptTable;
struct EntityDef;

// Names are the ones of the reflected "EIKConstraintType" (declared once, by the engine module).
const char* IKConstraintTypeName(EIKConstraintType type);
// None for an unknown or empty name.
EIKConstraintType ParseIKConstraintType(StringView name);

struct IKConstraint {
  EIKConstraintType type = EIKConstraintType::None;
  u8 hasTwistLimits = 0;
  Vec3 lowTwistDirection, highTwistDirection;  // (cos a, 0, sin a) for cones, (0, cos a, sin a) for hinges
  f32 coneAngle = 3.14159265f;                 // radians
  i32 targetBone = -1;
  Vec3 axis, normal;
};

struct IKLink {
  Vec3 modelPosition;
  Quat modelRotation = Quat::Identity();
  Vec3 localTranslation;
  Quat localRotation = Quat::Identity();
  Vec3 bindTranslation;
  Quat bindRotation = Quat::Identity();
  Vec3 previousTranslation;
  Quat previousRotation = Quat::Identity();
  IKConstraint constraints[2];
  i32 bone = -1;
  f32 maxAngularSpeed = 3.4028235e38f;  // radians per second; the largest float means no limit
  u8 modifyDisabled = 0;
  u8 mixWithAnimation = 0;
};

struct IKChain {
  Vector<IKLink> links;    // root first, effector last
  Vec3 targetPosition;     // world space
  Vec3 externalDirection;  // world space
  Vec3 poleVector;         // model space
  i32 rootBone = -1;
  i32 effectorBone = 0;
  i32 solverSteps = 1;
  f32 goalThreshold = 0.1f;
  f32 speedMultiplier = 1.0f;
  f32 speedFactor = 1.0f;
  u8 active = 0;
};

struct IKSolverState {
  BoneSet stale;  // links (by index) whose cached model transform is out of date
  Vec3 poleVector = Vec3(0, 0, -1);
  IKChain* chain = nullptr;
  i32 steps = 15;
  f32 goalThresholdSq = 0.001f;
  f32 speedMultiplier = 1.0f;
};

// Shortest-arc rotation from one direction to another (both normalised first); a half turn about a
// perpendicular axis for opposite directions.
Quat QuaternionFromTo(const Vec3& from, const Vec3& to);

// In the game namespace: the engine's component table keeps this kind's place and holds these
// records once the game has installed them (Game/Entity/EngineKindRecords.h).
namespace Game {
class IKComponent {
 public:
  // Reads the "IK" table of the definition (`defName` names it in messages); null table: no IK.
  void Load(const AnimSkeleton& skeleton, const ScriptTable* ikTable, const char* defName);
  // The same from the "IK" table of an entity's definition (null or none: no IK).
  void LoadFromDef(const AnimSkeleton& skeleton, const EntityDef* def);

  // The animation pass, in order: per active chain PrepareChain and SolveChain, then WriteChainPose,
  // then ApplyIndividualConstraints. `world` is the entity's world transform, dt the frame time.
  void PrepareChain(u32 chain, const AnimPose& pose);
  bool SolveChain(u32 chain, const Transform& world, f32 dt);
  void WriteChainPose(u32 chain, AnimPose& pose) const;
  void ApplyIndividualConstraints(AnimPose& pose);
  // All of the above for every active chain.
  void RunPass(AnimPose& pose, const Transform& world, f32 dt);

  u32 ChainCount() const { return m_chains.Size(); }
  IKChain& Chain(u32 i) { return m_chains[i]; }
  u32 IndividualBoneCount() const { return m_individual.Size(); }
  IKLink& IndividualBone(u32 i) { return m_individual[i]; }
  bool HasIK() const { return m_hasIK; }
  bool Loaded() const { return m_loaded; }

 private:
  void LoadChains(const AnimSkeleton& skeleton, const ScriptTable& ik, const char* defName);
  void LoadIndividualBones(const AnimSkeleton& skeleton, const ScriptTable& ik, const char* defName);
  bool SolveIKChain(const Vec3& target, const Vec3& externalDirection, IKChain& chain, f32 dt);
  const IKLink& LinkModel(u32 j);
  void MarkStale(u32 j);
  Quat ParentModelRotation(u32 j);
  void ApplyLinkConstraints(u32 j, const Vec3& externalDirection);
  void LimitLinkRotationSpeed(f32 dt);

  IKSolverState m_state;
  Vector<IKChain> m_chains;
  Vector<IKLink> m_individual;
  bool m_loaded = false;
  bool m_hasIK = false;
};
}  // namespace Game
