// Physics skills: car modules that act on their car's own body and drive (jetpack, dash, physics
// modifiers, hopping). Every part of a car that carries one kind feeds one shared logic of that kind;
// the car's `PhysicsCarSkillComponent` holds the four logics (index order: 0 physics modifiers, 1 dash,
// 2 jetpack, 3 hopping, which is also the wire order) and the combined drive modifiers, and
// `PhysicsCarSkillSystem` drives every component once per frame (`Update`) and once per physics step
// (`PhysicsStep`, which writes the vehicle's skill drive factors).
//
// `PhysicsCarSkillLogic` is the shared base: owners, cooldown, charges and clip refills, heat, the
// on-damage freeze and the work effect. Definition values are read from each owner's kind table and
// passed through the car's gameplay modifiers under the same key; a flag counts as true when the
// modified value lies further than 1.1920929e-7 from 0.
//
// Authority: cooldowns, charges, heat and pushes change on the authoritative copy only; a replica takes
// them from the car's network state and its pushes from the remote call "PhysicsCarSkillLogicAction"
// (below). Forces, impulses and velocity changes that are not finite or exactly zero are neither
// applied nor sent. Main thread only (the game-logic update and the physics pre-step).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class BitStream;
class BitStreamDelta;
class Car;
class CarModifierSet;
class CarPart;
class EngineEntity;
class IVehiclePhysics;
class ScriptTable;

enum class PhysicsSkillKind : i32 { PhysicsModifiers = 0, Dash = 1, Jetpack = 2, Hopping = 3, Invalid = 4 };
constexpr u32 kPhysicsSkillKinds = 4;
// The exact, case-sensitive "physics_skill_type" names; anything else is Invalid.
PhysicsSkillKind PhysicsSkillKindFromName(StringView name);
// "physics_modifiers", "physics_dash", "physics_jetpack", "physics_hopping" (null for Invalid).
const char* PhysicsSkillTableName(PhysicsSkillKind kind);

// Replicated absolute times: 0 stays 0, any other value v becomes v - serverTime + localTime.
f64 PhysicsSkillLocalTime(f32 wire, f64 serverTime, f64 localTime);

struct PhysicsSkillOwner {
  i32 group = 0;
  EntityHandle part = kNoEntityHandle;
};

// What the car's structure rebuild hands every logic.
struct PhysicsSkillRefreshArgs {
  bool reset = false;                      // the rebuild after the car's spawn
  const ScriptTable* cabinDef = nullptr;   // the cabin's definition table (walker values)
  u32 ownerCount = 0;                      // owners of all four logics plus the legs without a skill
  u32 moverCount = 0;                      // the car's movement parts counted as movers
};

class PhysicsCarSkillLogic {
 public:
  virtual ~PhysicsCarSkillLogic() = default;

  // ---- the kinds' operations, in slot order ----
  // The common part of every kind's refresh (each kind's own refresh starts with it).
  virtual void Refresh(const PhysicsSkillRefreshArgs& args);
  virtual bool Activate() { return false; }
  virtual void Update() { UpdateCounters(); }
  virtual bool CanActivate() { return false; }
  virtual void PhysicsStep(f32 step) { (void)step; }
  virtual bool IsAvailable() const { return true; }
  virtual bool IsWorking() const { return false; }
  virtual f32 GetDuration() const { return 0.0f; }
  virtual f32 GetRemainingTime() const { return 0.0f; }
  virtual void WriteNetState(BitStreamDelta& stream) const { (void)stream; }
  // False when the stream ran short or a value was refused; what the logic held then stays.
  virtual bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localTime) {
    (void)stream, (void)serverTime, (void)localTime;
    return true;
  }

  // ---- shared operations ----
  // A destroyed or missing part is a broken invariant; an owner already held changes nothing.
  void AddOwner(EngineEntity& part, i32 group);
  // Moves the last owner into the gap; the group's bit goes when no other owner has that group.
  void RemoveOwner(EntityHandle part);
  bool IsOwner(EntityHandle part) const;
  void UpdateCounters();
  bool ConsumeCharge();
  void AddHeat(f32 timeout, f32 amount);
  void OnDamage();
  void UpdateWorkEffect();

  // The car that carries the logic (null when it is gone).
  Car* ResolveCar() const;
  // The owner part when it is live and not destroyed (entity flag bit 0), else null.
  CarPart* LiveOwner(u32 index) const;
  // Its definition's table of this kind, when it has one.
  bool OwnerTable(const CarPart& owner, ScriptTable* out) const;

  // ---- fields, in the record's order ----
  EntityHandle car = kNoEntityHandle;
  InlineVector<PhysicsSkillOwner, 2> owners;
  EntityHandle workEffect = kNoEntityHandle;
  f64 cooldownEnd = 0.0;
  f64 refillEnd = 0.0;
  f64 heatDecreaseStart = 0.0;
  i32 ammo = -1;          // without a clip: charges left (negative: unlimited)
  i32 ammoCapacity = -1;  // "ammo"
  i32 clipCapacity = 1;   // "clip_capacity"; 0: no clip
  i32 clip = 0;
  u32 groupMask = 0;
  i32 minOwners = 1;            // "min_owners_for_work"
  f32 cooldown = 0.0f;          // s, "cooldown"
  f32 frozenCooldown = 0.0f;    // s, cooldown left when a damage freeze began
  f32 onDamageTimeout = 0.0f;   // s, "on_damage_timeout"
  f32 ammoRefillTime = 0.0f;    // s, "ammo_refill_time": refills the whole clip
  f32 refillProgress = 0.0f;    // 0..1, share of the running refill still to go
  f32 clipRefillTime = 0.0f;    // s, "clip_refill_time": refills one charge
  f32 heatDecreaseTimeout = 0.0f;  // s, "heat_dec_timeout"
  f32 heatMax = 0.0f;              // "heat_max"
  f32 heatDecrease = 0.0f;         // per s, "heat_dec"
  f32 heatIncrease = 0.0f;         // "heat_inc"
  f32 heat = 0.0f;
  bool hasOwners = false;  // a live owner defines this kind's table; never cleared
  bool active = false;     // one of the owners' groups is held
  bool refilling = false;
  bool hasHeat = false;
  bool overheated = false;
  bool damageFreeze = false;
  bool freezeCooldownOnDamage = false;  // "need_freeze_cooldown_on_damage"
  bool notEnoughOwners = true;

  PhysicsSkillKind kind = PhysicsSkillKind::Invalid;

 protected:
  // A number of `table` (default when absent) through the car's gameplay modifiers under `key`.
  static f32 ReadValue(const Car& car, const CarPart& owner, const ScriptTable& table, const char* key, f32 fallback);
  static f32 ReadValueFor(const Car& car, u32 itemDef, const ScriptTable& table, const char* key, f32 fallback);
  static bool ReadFlag(const Car& car, const CarPart& owner, const ScriptTable& table, const char* key);
  // The car's vehicle physics, or null.
  static IVehiclePhysics* VehicleOf(const Car* car);
};

// Applies a push to an entity's body: kind 0 a force, 1 an impulse, 2 a velocity change; at `point`
// (world) when `atPoint`, else at the centre of mass. Nothing for a vector that is not finite or is
// zero, or a body that is missing, static or asleep-and-static. True when it was applied.
bool ApplyPhysicsSkillPush(EngineEntity& target, const Vec3& vector, const Vec3& point, u32 kind, bool atPoint);

// The remote call "PhysicsCarSkillLogicAction": u8 164, u32 the name's hash, compact index of the
// target's network id, vector (3 f32), point (3 f32), u32 kind, 1 bit at point.
struct PhysicsSkillAction {
  u32 networkId = 0;
  Vec3 vector;
  Vec3 point;
  u32 kind = 0;
  bool atPoint = false;
};
void WritePhysicsSkillAction(BitStream& message, const PhysicsSkillAction& action);
// Reads the call's arguments (after the hash). False, with an ERROR, for a short stream, a value that
// is not finite or a kind above 2.
bool ReadPhysicsSkillAction(BitStream& stream, PhysicsSkillAction* out);
// The authoritative side's push: applied here, then sent to every client (never run by the sender);
// false when it was not applied.
bool PushAndSend(EngineEntity& target, const Vec3& vector, const Vec3& point, u32 kind, bool atPoint);
