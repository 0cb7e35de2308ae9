// The car's physics skill component and the world system that drives it.
//
// `PhysicsCarSkillComponent` ("EntityComponent/PhysicsCarSkillComponent") exists while the car has a
// part that sets "has_physics_skill"; it embeds the four logics (dash, jetpack, physics modifiers,
// hopping) addressed by kind through a fixed table of pointers, and keeps the combined drive modifiers
// that its physics step writes into the vehicle. `PhysicsCarSkillSystem` runs `Update` of every
// component in the frame pass and `PhysicsStep` in the physics pre-step. Main thread only.
#pragma once
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Skills/JetpackDashLogic.h"
#include "Game/Skills/PhysicsModifiersLogic.h"

struct ComponentKind;

// The combined drive modifiers of the last physics step.
struct PhysicsSkillDriveModifiers {
  f32 suspension = 1.0f;
  f32 legsEngineSpeed = 1.0f;
  f32 legsLinearConstraint = 1.0f;
  f32 legsAngularConstraint = 1.0f;
  f32 steeringEngineSpeed = 1.0f;
  f32 enginePower = 1.0f;
  f32 engineSpeedLimit = 1.0f;
  f32 protection = 0.0f;
  f32 contactImpulse = 1.0f;
  f32 dashContactDamage = 0.0f;  // 0 or negative
  bool forcedForward = false;
};

struct PhysicsCarSkillComponent {
  static u32 s_typeId;
  static ComponentKind s_kind;
  static constexpr u64 kPoolPageBytes = 128 * 1024;
  PhysicsCarSkillComponent();
  PhysicsCarSkillComponent(const PhysicsCarSkillComponent&) = delete;
  PhysicsCarSkillComponent& operator=(const PhysicsCarSkillComponent&) = delete;

  static PhysicsCarSkillComponent* Get(const EngineEntity* car);
  // Made on the first request; the four logics take the car's handle.
  static PhysicsCarSkillComponent* GetOrCreate(Car& car);
  static void Remove(Car& car);

  PhysicsCarSkillLogic* Logic(PhysicsSkillKind kind) const {
    return static_cast<u32>(kind) < kPhysicsSkillKinds ? logics[static_cast<u32>(kind)] : nullptr;
  }
  // The frame pass: `Update` of the four logics in index order.
  void Update();
  // The physics pass: the four logics' steps, then the drive factors into the vehicle.
  void PhysicsStep(f32 step);
  void OnDamage();
  void Refresh(const PhysicsSkillRefreshArgs& args);
  // The four states in index order.
  void WriteNetState(BitStreamDelta& stream) const;
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localTime);

  EngineEntity* entity = nullptr;  // the car
  DashLogic* dash = nullptr;
  JetpackLogic* jetpack = nullptr;
  PhysicsModifiersLogic* modifiers = nullptr;
  HoppingLogic* hopping = nullptr;
  PhysicsSkillDriveModifiers drive;
  PhysicsCarSkillLogic* logics[kPhysicsSkillKinds] = {};

  // The logics live inside the record (made in place by the constructor), so the record keeps the
  // plain layout its storage needs (every member public, none polymorphic).
  template <class T>
  T* Place(u32& offset);
  static constexpr u32 kLogicBytes =
      (sizeof(DashLogic) + 15) / 16 * 16 + (sizeof(JetpackLogic) + 15) / 16 * 16 + (sizeof(PhysicsModifiersLogic) + 15) / 16 * 16 + (sizeof(HoppingLogic) + 15) / 16 * 16;
  alignas(16) unsigned char logicStorage[kLogicBytes];

  ~PhysicsCarSkillComponent();
};

class PhysicsCarSkillSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  PhysicsCarSkillSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Update(const WorldSystemContext& context) override;
  // Before each physics step.
  void PhysicsUpdate(f32 step);
  static PhysicsCarSkillSystem* Of(EntityWorld* world);

 private:
  EntityWorld* m_world = nullptr;
};

// Start-up: the component kind, the world system, the remote call's handler and the car's hooks (its
// rebuild, damage, network state, vehicle hand-over and queries). A second call changes nothing.
void RegisterPhysicsCarSkills();
// The car's rebuild of its physics skills: every part that sets "has_physics_skill" becomes an owner of
// its kind's logic (a part already held stays once), the component is made for the first such part and
// removed when none is left, and the four logics are refreshed in index order.
void RefreshPhysicsCarSkills(Car& car, bool reset);
// Whether the car's third skill in kind order (the jetpack) is available and working and holds `part`
// among its owners: the hover parts it lifts run boosted.
bool IsEntityInThirdPhysicsSkill(const EngineEntity& car, const EngineEntity& part);
