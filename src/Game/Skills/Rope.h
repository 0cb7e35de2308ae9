// The rope a harpoon leaves between its source (a harpoon gun, a turret, a car, a cargo) and its
// target (what the harpoon head hit, or a fixed point of the level). It is simulated as a soft-body
// chain anchored to both ends' bodies (`Physics::Rope`), coils itself in every physics step, breaks by
// stretch (optionally by impulse limits), time to live, obstruction or a delayed break, and lays its
// model's joint bones along the simulated nodes.
//
// The server owns the rope's life: only it attaches, applies the break rules and detaches. Clients
// get the ends and the attach data in the network state, build their own physics copy for display
// and play the detach effects from notification 0. Ropes are listed per entity world (no query finds a
// rope of another world in the same process).
//
// Network state (delta-coded): VarUInt hook definition, VarUInt source id + 1, VarUInt target id + 1,
// attach point `ShortVec3` (Delta64), hit normal and hit direction `PackDirectionSpherical` (u32 each),
// VarUInt surface, f32 ttl duration, f32 ttl deadline (0: none; else moved onto the local clock).
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"

struct RigidObject;
struct DamageInfo;
struct EntityDef;
struct PreservedAssetSet;
class ScriptTable;
class CVar;
namespace Physics {
class Rope;
}
extern CVar cl_drawPhysicsRope;          // "0": joint bones on the corrected ends
extern CVar Car_Rope_IntersectBreakDelay;  // "Car.Rope.IntersectBreakDelay", "0.5" s

// What a harpoon hit hands the rope.
struct RopeHit {
  EngineEntity* entity = nullptr;
  RigidObject* body = nullptr;  // the hit body, when the hit record has one
  u32 flags = 0;
  i32 surface = -1;
  Vec3 point;   // world
  Vec3 normal;  // world
};

class Rope : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  Rope();
  ~Rope() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void InitPhysics() override;
  void ReleasePhysics() override;
  void SyncFromPhysics(void*) override {}  // the rope's transform never comes from its soft body
  void Think() override;
  void Remove() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // Around each physics step: the coil step and the node store.
  void PrePhysicsStep(f32 dt);
  void PostPhysicsStep();
  // A rope with its physics rope is listed for the passes around each physics step, which run the two above.
  void OnPrePhysicsUpdate(f32 dt, u32, u32) override { PrePhysicsStep(dt); }
  void OnPostPhysicsUpdate(f32, u32, u32) override { PostPhysicsStep(); }

  // ---- server ----
  void Attach(EngineEntity& source, const RopeHit& hit, const Vec3& direction, i32 hookDef, f32 coilBonus);
  void Detach(bool sourceGone, bool pull);
  bool CheckImpulseBreak();
  bool IsObstructed();

  // ---- queries ----
  bool IsAttachedTo(const EngineEntity& entity) const;
  // The attach point on the target as it stands now (the stored point when the target is gone).
  Vec3 GetTargetPoint() const override;
  EngineEntity* ResolveSource() const { return Game::ResolveEntityReference(source); }
  EngineEntity* ResolveTarget() const { return Game::ResolveEntityReference(target); }
  Physics::Rope* PhysicsRope() const { return m_physicsRope; }
  // The joint points of the last think (world), one per joint bone.
  const Vector<Vec3>& JointPoints() const { return m_points; }
  // The joint bones' matrices of the last think, in the rope model's own frame (as the pose holds them).
  const Vector<Matrix4>& JointMatrices() const { return m_jointMatrices; }
  bool Refused() const { return m_refused; }

  // The first rope of the entity's world, in list order, whose source or target is the entity, one of
  // its ancestors or one of its descendants; -1 for none. Valid until a rope is made or destroyed.
  static i32 FindRopeIndex(const EngineEntity& entity);
  static Rope* At(const EntityWorld* world, i32 index);
  static u32 Count(const EntityWorld* world);
  // Re-anchors the simulated ropes related to the entity (after its physics was rebuilt).
  static void RefreshAnchors(const EngineEntity& entity);

  // The weapons' face of a rope (the harpoon gun's release and its read of what the rope holds), and
  // what the rope tells the layers above: the rules' "SV_OnAttachedRope" / "SV_OnDetachedRope" with
  // the source and the target (either may be null), and a time-out of a rope whose source is a
  // harpoon gun. The game logic installs them; none: nothing is told.
  static void Release(EngineEntity& rope, bool sourceGone, bool pull);
  static bool State(EngineEntity& rope, EngineEntity** held, Vec3* hookPoint, f64* expiry, bool* anchored,
                    u32* keptFlags);
  struct Hooks {
    void (*attached)(EngineEntity* source, EngineEntity* target) = nullptr;
    void (*detached)(EngineEntity* source, EngineEntity* target) = nullptr;
    void (*ttlExpired)(EngineEntity& source, Rope& rope) = nullptr;
  };
  static Hooks s_hooks;

  // The rope bone point of an entity: its model's "rope_bone" in world space, else its position.
  static Vec3 RopeBonePoint(const EngineEntity& entity);
  // Where a harpoon head (or anything else that should move with the target) holds on at `point`:
  // on a car, a car part, a drone or a turret whose animation is live and whose definition does not
  // set "disable_rope_snap", `point` becomes the nearest bone of the model's pose (bone 0 included)
  // and `bone` the nearest bone a head may hang from: a "jiggle" bone (unless the definition sets
  // "disable_rope_jiggle_bone_snap") or one whose name begins "wheel_center", "joint", "rot", "fire",
  // "yaw" or "pitch". Otherwise the point stays and `bone` is 0 (also when no bone qualifies).
  static void SnapToBone(EngineEntity* entity, Vec3& point, i32& bone);

  // ---- fields ----
  f32 maxRelativeStretch = 1.0f;
  f32 maxAbsoluteStretch = 0.0f;
  f32 minMass = 1.0f;
  f32 maxMass = 1.0f;
  f32 massCoef = 0.0f;
  f32 coilSpeed = 0.0f;          // units per second
  f32 minAbsoluteLength = 0.0f;  // not below 0
  Vector<u32> jointBones;
  u64 jointBoneMask[4] = {0, 0, 0, 0};
  EntityHandle hookEntity = kNoEntityHandle;
  Game::EntityReference source = Game::kNoEntityReference;
  Game::EntityReference target = Game::kNoEntityReference;
  i32 surface = -1;
  Vec3 attachPoint;                 // target-local when the target is referenced, else world
  Vec3 hitNormal = Vec3(0, 1, 0);
  Vec3 hitDirection = Vec3(0, 0, -1);
  i32 hookDef = -1;
  f32 coilBonus = 0.0f;
  bool beamsEnabled = false;
  bool hitFlagA = false;
  bool hitFlagB = false;
  bool attachedToWorld = false;
  bool pullOnTtlDetach = false;
  f64 ttlDeadline = 0.0;
  f32 ttlDuration = 0.0f;
  f64 hardnessEnd = 0.0;
  bool breakWhenIntersected = false;
  f64 intersectionDeadline = 0.0;
  bool useLimitsForBreak = false;
  bool limitsScaled = false;
  f32 limitForBreakDelay = 0.0f;
  f32 limitForBreak = 0.0f;
  f32 breakDelay = 1.0f;
  f64 breakTimer = 0.0;
  // What the presentation reads (the effects' side): the last detach's three flags.
  struct DetachFlags {
    bool sourceGone = false, pull = false, ttlExpired = false;
  } lastDetach;
  u32 detachEffectsPlayed = 0;
  // The presentation: the contact loop cue (-1 none), the contact particles, the beams between the
  // joint bones and the interned "beam_effect" (0 none).
  i32 loopSound = -1;
  EntityHandle contactParticles = kNoEntityHandle;
  Vector<EntityHandle> beams;
  u32 beamEffect = 0;

  // What a level loads for a rope definition: its "beam_effect".
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

 private:
  static void OnEndRemoved(EngineEntity* listener, EngineEntity* subject);
  static void OnTargetDied(EngineEntity* listener, EngineEntity* died, const DamageInfo& request, f32 damage);
  void DoDetachEffects(bool sourceGone, bool pull, bool ttlExpired);
  void PullTarget(bool ttlExpired);
  // Every think without a physics rope: the build, the harpoon head when it is missing, the contact
  // effects.
  void SpawnHook();
  void PlaceHook();
  // The contact loop cue and particles the surface's entry under "contact_effect_impact_type" names.
  void StartContactEffects();
  // End of every think: the loop cue follows the attach point, the beams follow the joint bones and
  // stopped contact particles start again.
  void UpdateEffects();
  // The surface's contact entry of the rope, or false.
  bool ContactEntry(ScriptTable& out) const;
  void ReleaseEffects();
  void DropDebrisCopy();
  void UpdateJoints();
  void PoseJointBones();
  void FindJointBones();
  void UnlinkEnds();
  Physics::Rope* m_physicsRope = nullptr;
  Vector<Vec3> m_points;
  Vector<Matrix4> m_jointMatrices;
  Vec3 m_boundsMin;
  Vec3 m_boundsMax;
  bool m_refused = false;  // a model that cannot carry a rope: never simulated
  bool m_jointsChecked = false;
};

Rope* AsRope(EngineEntity* entity);
// Start-up: the class and the world's rope walk.
void RegisterRopeClass();
