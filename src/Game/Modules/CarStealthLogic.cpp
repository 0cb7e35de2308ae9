/*
 * Decides when a car may hide, how long it stays hidden and what ends it, whether the source of
 * the hiding is a module part or the car itself. Bind ties the source and its SkillTimer to the
 * car; Configure then derives radii, ammunition and delays from the definitions. Activate starts
 * the timer's work period, and shots, damage or the player's exit go through RequestDeactivate,
 * which ends it at once or leaves a short remainder for Update. Other code reads the result in the
 * car's m_stealth. Install hooks the free functions near the end into the car, and Remove unhooks
 * them.
 */
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cmath>

#include "Core/Containers/Vector.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAbility.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Skills/StealthDetection.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/GameEntity/LevelComponents.h"

// The function pointers in here may be null, so each use tests its pointer first; Install fills
// the ones still empty.
CarStealthServices& GetCarStealthServices() {
  static CarStealthServices s;
  return s;
}

namespace {
// The modifier rule of the detection radii: (1 + m) x base for m >= 0, else base / (1 - m).
f32 Modified(f32 base, f32 m) { return m >= 0.0f ? (1.0f + m) * base : base / (1.0f - m); }

// The result tells whether the key was found, not what it says. Without a table or key `out` keeps
// its value, so a member passed here holds its earlier setting.
bool DefFlag(const ScriptTable* t, const char* key, bool* out) {
  if (!t) return false;
  bool v = false;
  if (!t->GetBool(key, v)) return false;
  *out = v;
  return true;
}
// Calls can be nested, the inner one giving the fallback of the outer; Configure looks through two
// tables that way.
f32 DefNumber(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  return v;
}

bool HasAuraOn(const Car& car, SpellAuraType type) { return HoldsAura(&car, type); }

// The entry owns `logic`: Forget and ClearAll delete it. The car is held by handle, so the entry
// itself never points at a car.
struct Entry {
  EntityHandle car = kNoEntityHandle;
  CarStealthLogic* logic = nullptr;
};
Vector<Entry>& Table() {
  static Vector<Entry> table{"CarStealthLogic.Table"};
  return table;
}
}  // namespace

CarStealthLogic::CarStealthLogic(Car& car) : m_car(car) { ResetAmmo(); }

// The source is looked up by handle on every call, so IsBound turns false by itself once the
// handle no longer resolves, even if nobody called Unbind.
EngineEntity* CarStealthLogic::Source() const { return EntityIdTable::Get(m_car.m_stealth.moduleEntity); }
bool CarStealthLogic::IsBound() const { return m_timer && Source(); }
bool CarStealthLogic::IsActive() const { return m_car.m_stealth.active; }

void CarStealthLogic::ResetAmmo() {
  m_ammo = AmmoStore{};
  m_ammo.kind = kCarAmmoOwn;
  m_ammo.count = 0;
  m_ammo.maximum = 0;
  m_ammo.clip = 0;
  m_ammoHasItem = false;
}

bool CarStealthLogic::AmmoReady() const { return m_ammo.IsLoaded(); }

// The car carries the detection target component just while it has a timer and a living source.
// Update reads the detectors' mark from it, so every change of source has to end with this call.
void CarStealthLogic::UpdateDetectionComponent() {
  if (m_timer && Source())
    StealthDetectionTargetComponentType::GetOrAdd(&m_car);
  else
    StealthDetectionTargetComponentType::Remove(&m_car);
}

// Makes `source` the one thing that hides the car and drops any exit still pending. It sets no
// radii: Configure does that afterwards and needs the timer set here.
void CarStealthLogic::Bind(EngineEntity* source, SkillTimer* timer) {
  m_sourceIsCar = source == &m_car;
  // Sticky on purpose: once the car has been its own source, a module bound later does not clear
  // this, and Unbind can return to the car.
  m_carHasOwnStealth |= m_sourceIsCar;
  CarStealthState& s = m_car.m_stealth;
  s.moduleEntity = source ? source->Handle() : kNoEntityHandle;
  s.speedEntity = m_car.Handle();
  m_timer = timer;
  const ScriptTable* def = source ? cargear::DefTable(source) : nullptr;
  DefFlag(def, "deactivate_on_fire", &m_deactivateOnFire);
  DefFlag(def, "deactivate_on_damage", &m_deactivateOnDamage);
  if (DefFlag(def, "is_ammo_mode", &m_isAmmoMode)) {
    ResetAmmo();
    AmmoSetupSource src;
    src.def = def;
    src.defName = cargear::DefName(source);
    m_ammo.owner = &m_car;
    m_ammo.Setup(src, "stealth_ammo", true, &m_car, nullptr, 1.0f, 1.0f, nullptr);
  }
  // The two delay upgrades come from the car's definition and count only when a car with stealth
  // of its own hides by a module. In the other cases damage ends stealth without delay, and an
  // attack waits only for the weapon's own delay.
  if (m_carHasOwnStealth && !m_sourceIsCar) {
    const ScriptTable* carDef = cargear::DefTable(&m_car);
    m_damageDeactivationDelay = std::max(DefNumber(carDef, "stealth_damage_deactivation_delay_upgrade", 0.0f), 0.0f);
    m_attackDeactivationDelay = std::max(DefNumber(carDef, "stealth_attack_deactivation_delay_upgrade", 0.0f), 0.0f);
  } else {
    m_damageDeactivationDelay = m_attackDeactivationDelay = 0.0f;
  }
  // A replica's active state is left as it is; only the authoritative copy resets it on a change
  // of source.
  if (!m_car.IsReplica()) s.active = false;
  m_deactivationPending = false;
  s.hasModule = source != nullptr;
  UpdateDetectionComponent();
}

// Lets the source go and, if that was a module on a car with stealth of its own, makes the car the
// source again.
void CarStealthLogic::Unbind() {
  CarStealthState& s = m_car.m_stealth;
  // Read before the fallback below, because Bind overwrites m_sourceIsCar. Without the test,
  // unbinding the car's own stealth would bind it again at once.
  const bool wasCar = m_sourceIsCar;
  if (!m_car.IsReplica()) s.active = false;
  m_deactivationPending = false;
  m_timer = nullptr;
  s.moduleEntity = kNoEntityHandle;
  s.hasModule = false;
  // Bind leaves this flag alone when the definition lacks the key, so a module's ammunition mode
  // has to be cleared before the car takes over.
  m_isAmmoMode = false;
  if (m_carHasOwnStealth && !wasCar) {
    Bind(&m_car, m_ownTimer);
    // Bind alone would leave the module's radii in m_stealth; the reconfigure service computes
    // them again from the car's definition.
    if (GetCarStealthServices().reconfigure) GetCarStealthServices().reconfigure(m_car, m_configFlag);
  }
  UpdateDetectionComponent();
}

// Needs a bound timer for the manual cooldown. It can switch the ammunition mode on but not off;
// that is left to Bind and Unbind.
void CarStealthLogic::Configure(const CarStealthConfig& c) {
  const ScriptTable* t = c.item ? c.item : cargear::DefTable(&m_car);
  // A key the item's definition lacks is read from the source part's own.
  const ScriptTable* f = c.item ? c.fallback : nullptr;
  const auto number = [t, f](const char* key, f32 fallback) { return DefNumber(t, key, DefNumber(f, key, fallback)); };
  const f32 radius0 = number("detection_radius", 35.0f);
  const f32 maxRadius0 = number("max_detection_radius", 35.0f);
  f32 m1 = c.hasPerk ? c.perkDetectionMul : 0.0f;
  m_radiusFactor = 1.0f;
  if (c.modifiers && SkillTimingHooks().modifierValue) {
    SkillModifierValue v;
    // Asked only for an item. A restricted modifier counts only if its categories share a bit with
    // the item's; otherwise it adds 0.
    if (c.item && SkillTimingHooks().modifierValue(*c.modifiers, "detection_distance_mul", &v))
      m1 += (v.restricted && (v.categories & c.itemCategory) == 0) ? 0.0f : v.value;
    SkillModifierValue r;
    const f32 rm = SkillTimingHooks().modifierValue(*c.modifiers, "detection_radius_mul", &r) ? r.value : 0.0f;
    // A modifier of 0.5 gives 1.5 and one of -1 gives 1 / 2 = 0.5. The floor takes hold only below
    // -999 and keeps the factor usable as a divisor.
    m_radiusFactor = std::max(rm >= 0.0f ? 1.0f + rm : 1.0f / (1.0f - rm), 0.001f);
  }
  CarStealthState& s = m_car.m_stealth;
  // With a base of 35, a sum of 0.2 gives 42 and a sum of -0.25 gives 35 / 1.25 = 28. The negative
  // branch approaches 0 but never reaches or crosses it.
  s.detectionRadius = Modified(radius0, m1);
  s.maxDetectionRadius = Modified(maxRadius0, m1);
  s.speedForMin = number("speed_for_min_detection_radius", 0.0f);
  // Without its own key the upper speed equals the lower one, so the two never start out as an
  // unintended range.
  s.speedForMax = number("speed_for_max_detection_radius", s.speedForMin);
  // Kept so that Unbind can repeat the configuration with the same flag.
  m_configFlag = c.configFlag;
  bool ammoMode = false;
  // The first table that has the key decides: an item that says false is not overruled by a true
  // in the fallback.
  if ((DefFlag(t, "is_ammo_mode", &ammoMode) || DefFlag(f, "is_ammo_mode", &ammoMode)) && ammoMode) {
    AmmoSetupSource src;
    // The ammunition is read whole from one table: the fallback serves only when the item has no
    // "stealth_ammo" key.
    src.def = f && !(t && t->HasKey("stealth_ammo")) ? f : t;
    src.defName = c.sourceName ? c.sourceName : c.item ? "item" : cargear::DefName(&m_car);
    src.item = c.itemRef;
    m_ammo.owner = &m_car;
    m_ammo.Setup(src, "stealth_ammo", c.ammoFlag, &m_car, nullptr, 1.0f, 1.0f, nullptr);
    m_ammoHasItem = true;
    m_isAmmoMode = true;
    const f32 fireRate = number("fire_rate", 60.0f);
    // A zero or unreadable rate would make every shot instant: the default rate holds then.
    if (!(fireRate > 0.0f) || !std::isfinite(fireRate)) {
      CORE_LOG(LOG_ERROR, "CarStealthLogic: %s has fire_rate %f, 60 used", src.defName, static_cast<f64>(fireRate));
      m_secondsPerShot = 1.0f;
    } else {
      // Rounds per minute become seconds per round: a rate of 120 gives 0.5 s.
      m_secondsPerShot = 60.0f / fireRate;
    }
    if (m_ammo.clipCapacity > 0) CORE_LOG(LOG_ERROR, "CarStealthLogic: %s has clip_capacity > 0", src.defName);
    const f32 coef = number("manually_cooldown_coef", 0.0f);
    // With a cooldown of 20 s a coefficient of 0.25 leaves 15 s. The absolute value keeps the
    // result from going negative for coefficients above 1: 1.5 gives 10 s.
    m_manualCooldown = std::fabs((1.0f - coef) * (m_timer ? m_timer->cooldown : 0.0f));
    m_manualOutDelay = number("manually_out_delay", 0.0f);
  }
}

// The first call computes the car's own timer and binds the car to itself; Bind sets
// m_carHasOwnStealth, so later calls only configure again.
void CarStealthLogic::SetUpOwnStealth() {
  if (!m_carHasOwnStealth) {
    m_carTimer.owner = &m_car;
    m_carTimer.Compute(&m_car, SkillTimingArgs{});
    m_ownTimer = &m_carTimer;
    Bind(&m_car, &m_carTimer);
    CarAbilityState& a = m_car.m_ability;
    a.innateStealth = a.innateStealthAvailable = true;
    a.innateStealthEntity = m_car.Handle();
  }
  // While a module is the source its configuration stands; the car's own comes back through
  // Unbind.
  if (!m_sourceIsCar) return;
  CarStealthConfig config;
  config.configFlag = m_configFlag;
  Configure(config);
}

// Only answers and changes nothing, so it can be asked at any time. A service that is not
// installed blocks nothing.
bool CarStealthLogic::CanActivate(bool inputHeld) const {
  if (!IsBound() || !inputHeld) return false;
  const f64 now = g_FrameTimer.gameTime;
  if (now < m_timer->cooldownEnd) return false;
  if (m_isAmmoMode && !AmmoReady()) return false;
  // In the ammunition mode an active car passes, because there the second use is the way out of
  // stealth.
  if (IsActive() && !m_isAmmoMode) return false;
  if (m_car.m_interactionStealthBlock) return false;
  const CarStealthServices& sv = GetCarStealthServices();
  if (sv.selfDestructRunning && sv.selfDestructRunning(m_car)) return false;
  if (HasAuraOn(m_car, SpellAuraType::DISABLE_AIM) && !(sv.designSlotType && sv.designSlotType(m_car) == 1)) return false;
  if (HasAuraOn(m_car, SpellAuraType::SPY_DRONE)) return false;
  // The source itself may be working (an ammunition-mode module that is hiding): it does not block.
  if (sv.partActive)
    for (EntityHandle h : m_car.m_parts)
      if (const EngineEntity* part = EntityIdTable::Get(h);
          part && h != m_car.m_stealth.moduleEntity && sv.partActive(*part))
        return false;
  return true;
}

void CarStealthLogic::Activate() {
  if (!IsBound()) return;
  m_car.m_stealth.active = true;
  // The stock sets the length: 8 rounds at 0.5 s each give 4 s of work. Otherwise the timer's own
  // work time holds.
  if (m_isAmmoMode && AmmoReady() && !AmmoUnconfigured())
    m_timer->StartWork(static_cast<f32>(std::max(m_ammo.GetCount(), 0)) * m_secondsPerShot, 0.0f);
  else
    m_timer->StartWork(m_timer->workTime, 0.0f);
  // The flags collect until TakeEventFlags fetches them, as InnateStealthUpdate does for the car's
  // own stealth.
  m_eventFlags |= kActivatedBit;
  if (!m_car.IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::StealthEntered);
}

void CarStealthLogic::Deactivate() {
  // Only the server ends stealth, and only a bound one.
  if (!IsBound() || m_car.IsReplica()) return;
  m_car.m_stealth.active = false;
  m_deactivationPending = false;
  // An ammunition source that has run empty starts no cooldown. Otherwise a player's exit with a
  // configured delay gets the manual cooldown, and every other end the full one.
  if (!(m_isAmmoMode && !AmmoReady())) {
    if (m_manualExit && m_manualOutDelay > 0.0f) {
      m_timer->StartCooldown(m_manualCooldown);
      m_manualExit = false;
    } else {
      m_timer->StartCooldown(m_timer->cooldown);
    }
  }
  // A car without a valid player slot has no stripe record, so the range test guards the table
  // access.
  const i32 slot = GetEntityPlayerIndex(&m_car);
  if (slot >= 0 && slot < static_cast<i32>(StripeList::kSlots))
    StripeList::Player(static_cast<u32>(slot)).backstabUntil = g_FrameTimer.gameTime + kBackstabWindow;
  m_eventFlags |= kDeactivatedBit;
}

// Ends stealth now or after a delay that depends on the reason. Repeated calls can bring a pending
// end forward but not push it back.
void CarStealthLogic::RequestDeactivate(Reason reason, const EngineEntity* weapon) {
  if (!IsActive() || !IsBound()) return;
  m_manualExit = reason == kPlayer;
  // Counted at the first request only; further hits during the pending delay belong to the same
  // break.
  if (reason != kPlayer && !m_deactivationPending && !m_car.IsReplica())
    ModuleEffects::Count(ModuleEffects::Effect::StealthBroken);
  f32 delay = 0.0f;
  if (reason == kAttack) {
    delay = m_attackDeactivationDelay;
    // The longer delay wins: 0.5 s from the upgrade and 2 s from the weapon give 2 s.
    if (weapon && GetCarStealthServices().weaponExitDelay)
      delay = std::max(delay, GetCarStealthServices().weaponExitDelay(*weapon));
  } else if (reason == kDamage) {
    delay = m_damageDeactivationDelay;
  } else {
    delay = m_manualOutDelay;
  }
  const f64 now = g_FrameTimer.gameTime;
  const f64 left = m_timer->workEnd - now;
  // A delay never prolongs the hiding: 3 s asked with 1.2 s left becomes 1.2 s.
  if (left > 0.0) delay = std::min(delay, static_cast<f32>(left));
  if (delay > 0.0f && m_timer->lastWork > 0.0f) {
    // For example, with lastWork 10, 4 s left and a delay of 1 s, lastWork becomes 2.5: 1 of 2.5
    // is the same 40% as 4 of 10. The first exit in ammunition mode starts a fresh period instead.
    if (!m_isAmmoMode || m_deactivationPending) {
      // The progress shown stays where it was: the period shrinks with the time left.
      if (left > 0.0) m_timer->lastWork *= static_cast<f32>(delay / left);
      m_timer->workEnd = now + delay;
    } else {
      m_timer->StartWork(delay, 0.0f);
    }
    // From here Update spends no more ammunition and ends stealth when the shortened period runs
    // out.
    m_deactivationPending = true;
    return;
  }
  Deactivate();
}

// Does not check the conditions itself; InnateStealthSwitch asks CanActivate first. False means
// that an exit is already under way.
bool CarStealthLogic::Use() {
  if (m_isAmmoMode && IsActive()) {
    if (m_deactivationPending) return false;
    RequestDeactivate(kPlayer, nullptr);
  } else {
    Activate();
  }
  return true;
}

void CarStealthLogic::OnFired(const EngineEntity* weapon) {
  if (IsBound() && IsActive() && m_deactivateOnFire) RequestDeactivate(kAttack, weapon);
}

void CarStealthLogic::OnDamaged(f32 amount, const EngineEntity* attacker) {
  // Written as a negation so that a NaN amount is refused too. A hit without an attacker still
  // counts, one by a removed attacker does not.
  if (!(amount > 0.0f) || (attacker && attacker->IsRemoved())) return;
  if (!IsActive() || !m_deactivateOnDamage) return;
  // The stripe goes to an enemy player for the hit that starts the break; later hits during the
  // delay earn nothing.
  if (!m_deactivationPending && attacker) {
    const i32 slot = GetEntityPlayerIndex(attacker);
    const RelationshipTable* rel = RelationshipTable::Get();
    const BaseEntity* a = attacker->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(attacker) : nullptr;
    if (slot >= 0 && slot < static_cast<i32>(StripeList::kSlots) && a && rel &&
        rel->AreGroupsEnemies(a->RelationshipGroup(), m_car.RelationshipGroup()))
      StripeCredit::IncStripesOfType(static_cast<u32>(slot), STRIPE_STEALTH_BREAK, 1);
  }
  RequestDeactivate(kDamage, nullptr);
}

// Runs on the authoritative copy: spends ammunition first, then checks for an end, then reads the
// detectors' mark.
void CarStealthLogic::Update(bool stillAllowed) {
  if (m_car.IsReplica() || !IsBound()) return;
  const f64 now = g_FrameTimer.gameTime;
  const bool spied = HasAuraOn(m_car, SpellAuraType::SPY_DRONE);
  if (IsActive() && m_isAmmoMode && now >= m_nextShotTime && AmmoReady() && !m_deactivationPending) {
    m_ammo.Consume();
    m_nextShotTime = now + m_secondsPerShot;
  }
  if (IsActive()) {
    // A timed source ends with its period. An ammunition source does too, unless its store is
    // unconfigured: then it hides without limit until an exit is pending. A forbidden state or a
    // spy drone aura ends either kind early.
    const bool over = now >= m_timer->workEnd;
    bool end = false;
    if (!m_isAmmoMode && over) {
      end = true;
    } else if (m_isAmmoMode && over && (!AmmoUnconfigured() || m_deactivationPending)) {
      end = true;
      if (spied) m_manualExit = false;
    } else if (!stillAllowed || spied) {
      end = true;
      if (m_isAmmoMode && spied) m_manualExit = false;
    }
    if (end) Deactivate();
  }
  // A nonzero mark ends stealth at once, without any exit delay and not as a manual exit. The mark
  // is cleared on each pass, so an old detection cannot break the next hiding.
  if (StealthDetectionTargetComponent* seen = StealthDetectionTargetComponentType::Get(&m_car)) {
    if (seen->value != 0 && IsActive()) {
      m_manualExit = false;
      Deactivate();
    }
    seen->value = 0;
  }
}

// Creates the logic on first use; Find never does, so cars that never hide cost nothing but the
// search.
CarStealthLogic& CarStealthLogic::Of(Car& car) {
  if (CarStealthLogic* found = Find(car)) return *found;
  Entry e;
  e.car = car.Handle();
  e.logic = new CarStealthLogic(car);
  Table().PushBack(e);
  return *e.logic;
}

CarStealthLogic* CarStealthLogic::Find(const Car& car) {
  for (Entry& e : Table())
    if (e.car == car.Handle()) return e.logic;
  return nullptr;
}

// Deletes the logic, so pointers from Of or Find are dead afterwards. The last entry fills the
// gap, which changes the table's order.
void CarStealthLogic::Forget(EntityHandle car) {
  Vector<Entry>& t = Table();
  for (u32 i = 0; i < t.Size(); ++i)
    if (t[i].car == car) {
      delete t[i].logic;
      t[i] = t[t.Size() - 1];
      t.PopBack();
      return;
    }
}

void CarStealthLogic::ClearAll() {
  for (Entry& e : Table()) delete e.logic;
  Table().Clear();
}

namespace {
void (*g_otherStep)(Car&, CarThinkStep, const CarThinkFrame&) = nullptr;
bool g_installed = false;

// The server's stealth step of each car think; a wreck or a killed car may stay hidden no longer.
void StealthThinkStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  if (step == CarThinkStep::Stealth && !car.IsReplica())
    if (CarStealthLogic* logic = CarStealthLogic::Find(car)) logic->Update(!car.m_wreck && !car.IsKilled());
  // Runs for every step, the stealth step included, so the hook installed before misses nothing.
  if (g_otherStep) g_otherStep(car, step, frame);
}

void StealthDamaged(Car& car, f32 amount, EngineEntity* attacker) {
  if (CarStealthLogic* logic = CarStealthLogic::Find(car)) logic->OnDamaged(amount, attacker);
}

void LeaveStealthForPart(Car& car, EngineEntity* part) {
  if (CarStealthLogic* logic = CarStealthLogic::Find(car)) logic->OnFired(part);
}
// Picking up an object that forbids stealth ends it as an attack would, without a weapon.
void DeactivateForBlock(Car& car) {
  // The end goes through OnFired, so it depends on m_deactivateOnFire and waits for the attack
  // delay.
  CarStealthLogic* logic = CarStealthLogic::Find(car);
  if (logic && logic->IsBound() && logic->IsActive()) logic->OnFired(nullptr);
}

// The car's parameter set-up: a module source that left the car (broken off or removed) no longer
// hides it; "has_stealth" in the car's definition: the car hides by itself.
void SetUpOwnStealthOf(Car& car) {
  // Has to come before the own set-up below: Unbind makes the car the source again, and only then
  // does SetUpOwnStealth configure it.
  if (CarStealthLogic* logic = CarStealthLogic::Find(car);
      logic && !logic->SourceIsCar() && car.m_stealth.moduleEntity != kNoEntityHandle &&
      !car.HasPart(EntityIdTable::Get(car.m_stealth.moduleEntity)))
    logic->Unbind();
  bool has = false;
  const ScriptTable* def = cargear::DefTable(&car);
  if (def && def->GetBool("has_stealth", has) && has) CarStealthLogic::Of(car).SetUpOwnStealth();
}
void ReconfigureOwnStealth(Car& car, bool configFlag) {
  CarStealthLogic* logic = CarStealthLogic::Find(car);
  if (!logic || !logic->SourceIsCar()) return;
  CarStealthConfig config;
  config.configFlag = configFlag;
  logic->Configure(config);
}

// The car's innate stealth as its activation key and ability queries reach it: the same rule as the
// stealth module's (in the ammunition mode a second use leaves stealth).
CarStealthLogic* OwnLogic(const Car& car) {
  // Null while a module hides the car, so the innate key and its queries stay out of the module's
  // way.
  CarStealthLogic* logic = CarStealthLogic::Find(car);
  return logic && logic->SourceIsCar() && logic->IsBound() ? logic : nullptr;
}
bool InnateStealthReady(const Car& car) {
  const CarStealthLogic* logic = OwnLogic(car);
  return logic && logic->CanActivate(true);
}
bool InnateStealthSwitch(Car& car) {
  CarStealthLogic* logic = OwnLogic(car);
  return logic && !car.IsReplica() && logic->CanActivate(true) && logic->Use();
}
// The logic's events become the car's pending presentation (bit 1 activate, bit 2 deactivate).
void InnateStealthUpdate(Car& car) {
  CarStealthLogic* logic = OwnLogic(car);
  if (!logic) return;
  // Taking the flags empties them, so each event reaches the presentation once.
  const u32 events = logic->TakeEventFlags();
  if (events & CarStealthLogic::kActivatedBit) car.m_ability.pendingPresentation |= 1u;
  if (events & CarStealthLogic::kDeactivatedBit) car.m_ability.pendingPresentation |= 2u;
}


// A hidden car's radius factor from its modifiers: detectors see it at their distance divided by it.
f32 DetectionFactorOf(const EngineEntity& target) {
  const Car* car = AsCar(const_cast<EngineEntity*>(&target));
  const CarStealthLogic* logic = car ? CarStealthLogic::Find(*car) : nullptr;
  return logic ? logic->DetectionRadiusFactor() : 1.0f;
}

// What blocks or delays an end, as far as the car and its parts know it.
bool SelfDestructRunning(const Car& car) { return car.m_suicidePending; }
bool ModuleWorking(const EngineEntity& part) {
  const CarSkill* skill = AsCarSkill(const_cast<EngineEntity*>(&part));
  return skill && skill->IsActive();
}
f32 WeaponExitDelay(const EngineEntity& weapon) {
  if (!AsWeapon(const_cast<EngineEntity*>(&weapon))) return 0.0f;
  return std::max(DefNumber(cargear::DefTable(&weapon), "stealth_deactivation_delay", 0.0f), 0.0f);
}
}  // namespace

void CarStealthLogic::Install() {
  CarStealthServices& sv = GetCarStealthServices();
  if (!sv.selfDestructRunning) sv.selfDestructRunning = &SelfDestructRunning;
  if (!sv.partActive) sv.partActive = &ModuleWorking;
  if (!sv.weaponExitDelay) sv.weaponExitDelay = &WeaponExitDelay;
  if (!GetStealthDetectionServices().detectionFactor) GetStealthDetectionServices().detectionFactor = &DetectionFactorOf;
  CarBehaviour().setUpOwnStealth = &SetUpOwnStealthOf;
  if (!GetCarStealthServices().reconfigure) GetCarStealthServices().reconfigure = &ReconfigureOwnStealth;
  CarAbilities().stealthSkillReady = &InnateStealthReady;
  CarSkills().innateStealthSwitch = &InnateStealthSwitch;
  CarSkills().innateStealthUpdate = &InnateStealthUpdate;
  CarPresentation().stealthDamaged = &StealthDamaged;
  CarPresentation().deactivateStealth = &DeactivateForBlock;
  CarBehaviour().leaveStealth = &LeaveStealthForPart;
  // A second pass would store StealthThinkStep as its own predecessor, and the step would then
  // call itself without end.
  if (g_installed) return;
  g_installed = true;
  g_otherStep = CarThink().step;
  CarThink().step = &StealthThinkStep;
}

// Clears a hook only while it still holds this code's function, so a replacement installed later
// stays in place.
void CarStealthLogic::Remove() {
  CarStealthServices& sv = GetCarStealthServices();
  if (sv.selfDestructRunning == &SelfDestructRunning) sv.selfDestructRunning = nullptr;
  if (sv.partActive == &ModuleWorking) sv.partActive = nullptr;
  if (sv.weaponExitDelay == &WeaponExitDelay) sv.weaponExitDelay = nullptr;
  if (GetStealthDetectionServices().detectionFactor == &DetectionFactorOf)
    GetStealthDetectionServices().detectionFactor = nullptr;
  if (CarBehaviour().setUpOwnStealth == &SetUpOwnStealthOf) CarBehaviour().setUpOwnStealth = nullptr;
  if (GetCarStealthServices().reconfigure == &ReconfigureOwnStealth) GetCarStealthServices().reconfigure = nullptr;
  if (CarAbilities().stealthSkillReady == &InnateStealthReady) CarAbilities().stealthSkillReady = nullptr;
  if (CarSkills().innateStealthSwitch == &InnateStealthSwitch) CarSkills().innateStealthSwitch = nullptr;
  if (CarSkills().innateStealthUpdate == &InnateStealthUpdate) CarSkills().innateStealthUpdate = nullptr;
  if (CarPresentation().stealthDamaged == &StealthDamaged) CarPresentation().stealthDamaged = nullptr;
  if (CarPresentation().deactivateStealth == &DeactivateForBlock) CarPresentation().deactivateStealth = nullptr;
  if (CarBehaviour().leaveStealth == &LeaveStealthForPart) CarBehaviour().leaveStealth = nullptr;
  if (!g_installed) return;
  if (CarThink().step == &StealthThinkStep) CarThink().step = g_otherStep;
  g_otherStep = nullptr;
  g_installed = false;
}
