// The stealth of a car: bound to a source (a stealth module part, or the car itself when it has its own
// stealth) and that source's skill timer, it decides when stealth may start, spends "stealth_ammo" in
// the ammunition mode, ends stealth on timeout, firing, damage, a reveal or the player's request (each
// with its delay) and picks the cooldown that follows. The radii the car's visibility test uses and
// the bound/active state are kept in the car's `m_stealth` record, which the view code reads. Ending
// stealth opens the killer's backstab window. Server-side decisions; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/Weapons/AmmoStore.h"

class Car;
class EngineEntity;
class ScriptTable;
struct ModifierDefinition;

// What the logic asks of the car-side pieces that are not in yet (each optional; none: the neutral
// answer beside it).
struct CarStealthServices {
  // The car's self-destruct countdown is running (false).
  bool (*selfDestructRunning)(const Car& car) = nullptr;
  // The car's design slot type; a DISABLE_AIM aura does not block slot type 1 (0).
  i32 (*designSlotType)(const Car& car) = nullptr;
  // The car part's activity query (false).
  bool (*partActive)(const EngineEntity& part) = nullptr;
  // A weapon's own stealth-exit delay, seconds (0).
  f32 (*weaponExitDelay)(const EngineEntity& weapon) = nullptr;
  // The car reapplies its own stealth configuration after a module source went (nothing).
  void (*reconfigure)(Car& car, bool configFlag) = nullptr;
};
CarStealthServices& GetCarStealthServices();

// What `Configure` is given besides the source item's definition.
struct CarStealthConfig {
  const ScriptTable* item = nullptr;  // null: the car's own definition holds the parameters
  const ScriptTable* fallback = nullptr;  // the source part's definition, for keys the item lacks
  DamageItems::ItemRef itemRef;           // the source's item, for its stealth ammunition
  const char* sourceName = nullptr;       // for the logged errors
  u32 itemCategory = 0;                // the item's subtype bit, for restricted modifier keys
  bool hasPerk = false;
  f32 perkDetectionMul = 0.0f;  // the attached perk's "detection_distance_mul"
  bool configFlag = false;
  bool ammoFlag = false;  // the ammunition set-up's first-time flag
  const ModifierDefinition* modifiers = nullptr;
};

class CarStealthLogic {
 public:
  enum Reason : i32 { kAttack = 0, kDamage = 1, kPlayer = 2 };
  static constexpr f32 kBackstabWindow = 3.0f;
  static constexpr u32 kActivatedBit = 1u, kDeactivatedBit = 2u;

  explicit CarStealthLogic(Car& car);

  void Bind(EngineEntity* source, SkillTimer* timer);
  void Unbind();
  void Configure(const CarStealthConfig& config);
  bool CanActivate(bool inputHeld) const;
  void Activate();
  void Deactivate();
  void RequestDeactivate(Reason reason, const EngineEntity* weapon);
  // A use of the stealth skill (a module's or the car's own) that may start: in the ammunition mode a
  // hidden car leaves stealth (false while an end is already pending); otherwise stealth starts.
  bool Use();
  void OnFired(const EngineEntity* weapon);
  // Damage above 0 from `attacker` (not being removed): the stealth-break credit, then the end.
  void OnDamaged(f32 amount, const EngineEntity* attacker);
  void Update(bool stillAllowed);
  bool IsDeactivationPending() const { return m_deactivationPending; }

  bool IsActive() const;
  bool IsBound() const;
  bool IsAmmoMode() const { return m_isAmmoMode; }
  // The car's own stealth: the timer the fallback binds with.
  void SetOwnTimer(SkillTimer* timer) { m_ownTimer = timer; }
  // The car is its own stealth source ("has_stealth"): the first call binds the car with a timer of the
  // car's own item and marks its innate stealth; every call while the car is the source configures the
  // logic from the car's definition.
  void SetUpOwnStealth();
  bool SourceIsCar() const { return m_sourceIsCar; }
  // Read and cleared by the stealth skill, which plays the matching effects.
  u32 TakeEventFlags() {
    const u32 f = m_eventFlags;
    m_eventFlags = 0;
    return f;
  }
  AmmoStore& Ammo() { return m_ammo; }
  f32 SecondsPerShot() const { return m_secondsPerShot; }
  f32 ManualCooldown() const { return m_manualCooldown; }
  f32 DetectionRadiusFactor() const { return m_radiusFactor; }

  // The logic of a car, made on first use; the table is emptied at level reset.
  static CarStealthLogic& Of(Car& car);
  static CarStealthLogic* Find(const Car& car);
  static void Forget(EntityHandle car);
  static void ClearAll();
  // The car's hooks that reach the logic (the visibility test's part use, the carried-object block).
  static void Install();
  // At the game logic's end, after the car's own hooks went.
  static void Remove();

 private:
  EngineEntity* Source() const;
  bool AmmoReady() const;
  bool AmmoUnconfigured() const { return m_ammo.kind == kCarAmmoOwn && !m_ammoHasItem; }
  void ResetAmmo();
  void UpdateDetectionComponent();

  Car& m_car;
  bool m_deactivateOnFire = false;
  bool m_deactivateOnDamage = false;
  bool m_sourceIsCar = false;
  bool m_carHasOwnStealth = false;
  SkillTimer* m_timer = nullptr;
  AmmoStore m_ammo;
  bool m_ammoHasItem = false;
  bool m_isAmmoMode = false;
  bool m_manualExit = false;
  f32 m_manualCooldown = 0.0f;
  f32 m_manualOutDelay = 0.0f;
  f32 m_secondsPerShot = 1.0f;
  f64 m_nextShotTime = 0.0;
  SkillTimer* m_ownTimer = nullptr;
  bool m_configFlag = false;
  u32 m_eventFlags = 0;
  f32 m_damageDeactivationDelay = 0.0f;
  f32 m_attackDeactivationDelay = 0.0f;
  bool m_deactivationPending = false;
  f32 m_radiusFactor = 1.0f;
  SkillTimer m_carTimer;  // the car's own stealth timer
};
