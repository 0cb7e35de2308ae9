// Couplers and their links. `CarJointSkill` is the car part that can link its car to a friendly car:
// switched on by its module activation (or always on), it wants a link until the car's coupling scan
// finds a facing coupler of another car; `FixedCarJointEntity` then holds the physics joint (fixed, or
// cone-twist within the coupler's limits) between the two cars' bodies, registers with both cars'
// trains and is replicated so that clients build the same joint. Unlinking ends the cars that are cut
// off from their train unless both couplers let them survive. The module installs the car's coupler
// service (`CarCouplerService`) with its classes.
//
// Coupler network state (after the part's): [u8 weapon group, bool wants link when not always on],
// bool linked. Notifications: 0 activate, 1 deactivate, 2 connected (compact index of the other
// coupler's network id). Link network state: VarUInt coupler A id + 1, VarUInt coupler B id + 1.
// The live links are listed once for the process; their one reader (the joint rebuild after a car's
// physics refresh) takes only the links of the car's own world. Main thread only.
#pragma once
#include "Core/Math/Matrix4.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"

struct Joint;
struct RigidObject;
struct EntityDef;
struct PreservedAssetSet;

class CarJointSkill : public CarPart {
 public:
  static ClassDescriptor s_class;
  CarJointSkill();
  ~CarJointSkill() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // What a level loads for a coupler definition: the car part's assets and its "connect_effect".
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The activity of its state; with cl_debugWeapons a sphere at the fire bone in the state's colour.
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The part stops (removed, broken off or its car's last blast): the link entity goes and both its
  // couplers are free; no car is cut off.
  void OnDetached();
  void Remove() override;
  bool HasAmmo() const { return true; }
  bool HasToggleState() const { return true; }
  bool IsToggledOn() const { return wantsLink; }

  // The toggle (server): refused without a car, while disabled, when always on or within 0.1 s.
  bool RequestActivation();
  void Unlink(bool clearCarFlags);
  // Server: a link entity between this coupler and `other`.
  void LinkTo(CarJointSkill& other);
  void PlayActivateEffects();
  void PlayDeactivateEffects();
  void PlayConnectEffects(CarJointSkill* other);
  // Enabled and not switched off by power.
  bool Works() const;

  // The fire bone's world matrix, or the part's own transform.
  Matrix4 FireFrame() const;
  struct Frames {
    Matrix4 a;
    Matrix4 b;
  };
  static Frames ComputeJointFrames(const CarJointSkill& a, const CarJointSkill& b);
  // The pairing key of a coupler's item (0: none, the coupler pairs with nothing); installed by the
  // item definitions' owner (the base definition of a major car part, else the item's own name).
  static u32 (*s_pairingKey)(const CarJointSkill& coupler);

  EntityHandle link = kNoEntityHandle;
  i32 fireBone = -1;
  f64 toggleTime = 0.0;
  i32 jointKind = 0;  // 0 fixed, 1 cone-twist
  f32 twistLimit = 0.0f;   // radians
  f32 swingLimit1 = 0.0f;  // radians
  f32 swingLimit2 = 0.0f;  // radians
  bool alignUpAxes = false;
  bool alwaysWantFire = false;
  bool wantsLink = false;
  bool linked = false;
  bool slaveAliveAfterUnlink = false;
  bool playEffects = true;
  u32 activateEffectsPlayed = 0;
  u32 deactivateEffectsPlayed = 0;
  u32 connectEffectsPlayed = 0;
};

class FixedCarJointEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  FixedCarJointEntity();
  ~FixedCarJointEntity() override;

  void Think() override;
  void Remove() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  void Link(CarJointSkill& a, CarJointSkill& b);
  void Unlink();
  bool Connects(const EngineEntity& entity) const;
  // Builds the joint between the couplers' bodies (nothing when a coupler or, on a replica, a body is
  // missing; a replica whose two couplers share one body logs an ERROR and skips the joint).
  void BuildJoint();
  void ReleaseJoint();
  Joint* GetJoint() const { return m_joint; }
  CarJointSkill* CouplerA() const;
  CarJointSkill* CouplerB() const;

  Game::EntityReference couplerA = Game::kNoEntityReference;
  Game::EntityReference couplerB = Game::kNoEntityReference;
  EntityHandle carA = kNoEntityHandle;
  EntityHandle carB = kNoEntityHandle;
  bool bothSurvive = false;

 private:
  Joint* m_joint = nullptr;
  RigidObject* m_bodies[2] = {nullptr, nullptr};
};

CarJointSkill* AsCarJointSkill(EngineEntity* entity);
FixedCarJointEntity* AsFixedCarJointEntity(EngineEntity* entity);
// Start-up: both classes and the car's coupler service.
void RegisterCarJointSkillClasses();
