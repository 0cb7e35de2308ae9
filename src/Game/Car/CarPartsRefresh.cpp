// What a car derives from its current parts: the power budget, the tallest running gear and the
// suspended list, the parameters with the health fraction kept, the wheel perks, the shooting cooldown
// multiplier, the motor-sound part, the weapons' facing, the contact damage scale and the repair
// maximum. Runs with a full reset when parts join or leave, plain when something they depend on changed.
#include <algorithm>
#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarRepairBlock.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarLineLists.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/RelationshipTable.h"

CVar Car_WheelsPerks_CoefficientPower("Car.WheelsPerks.CoefficientPower", CVAR_FLOAT, "1.5");
CVar car_motorSoundCabinOnly("car_motorSoundCabinOnly", "1", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);

f32 ApplyPerkMultiplier(f32 base, f32 m) { return m >= 0.0f ? base * (1.0f + m) : base / (1.0f - m); }

CarRefreshHooks& CarRefresh() {
  static CarRefreshHooks hooks;
  return hooks;
}

namespace carpartsrefresh {
f32 CarDefFloat(const Car& car, const char* key, f32 fallback) { return cargear::DefFloat(&car, key, fallback); }

bool DefBool(const EngineEntity* e, const char* key) {
  const ScriptTable* table = cargear::DefTable(e);
  bool value = false;
  return table && table->GetBool(key, value) && value;
}

bool IsHeadlight(EngineEntity& e) {
  const PartsEffectsLogicComponent* c = PartsEffectsLogicComponentType::Get(&e);
  return c && c->lightKind == PartsEffectsLogicComponent::kHeadlight;
}
bool CoverLit(EngineEntity& e) {
  const CarPartCoverComponent* cover = CarPartCoverComponentType::Get(&e);
  if (!cover) return false;
  for (EntityHandle h : cover->effects)
    if (const EngineEntity* light = EntityIdTable::Get(h); light && !light->IsRemoved()) return true;
  return false;
}

bool IsMover(u32 kind) { return kind != kWheelPropeller && kind != kWheelTailPropeller && kind != kWheelNone; }

struct ListedPart {
  Vector<EntityHandle>* list;
  EntityHandle handle;
};

// Each list gets the room for its entries at once (a list of no entries takes none), then the entries
// in the order the pass met them.
template <size_t N>
void FillPartLists(Vector<EntityHandle>* const (&lists)[N], const Vector<ListedPart>& listed) {
  for (Vector<EntityHandle>* to : lists) {
    u32 count = 0;
    for (const ListedPart& e : listed) count += e.list == to;
    carlines::Room(*to, to->Size() + count);
  }
  for (const ListedPart& e : listed) e.list->PushBack(e.handle);
}

bool Listed(const Vector<CarNetId>& list, const EngineEntity* e) {
  if (e->NetworkId() == kNoNetworkId) return false;
  for (CarNetId id : list)
    if (id == static_cast<CarNetId>(e->NetworkId())) return true;
  return false;
}
}  // namespace carpartsrefresh

using namespace carpartsrefresh;

void Car::SayMovementLoss() {
  u32 ground = 0, rotors = 0;
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || p->IsRemoved()) continue;
    if (p->kind == kWheelPropeller)
      ++rotors;
    else if (p->kind != kWheelTailPropeller && p->kind != kWheelNone)
      ++ground;
  }
  // The viewer speaks of another car only, from a car of his own; enemies and friends get their lines.
  const GameplayHooks& g = Gameplay();
  const i32 local = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  Car* viewer = local >= 0 && g.playerEntity ? AsCar(g.playerEntity(local)) : nullptr;
  const RelationshipTable* relations = RelationshipTable::Get();
  const bool enemies = viewer && relations && relations->AreGroupsEnemies(viewer->RelationshipGroup(), RelationshipGroup());
  const auto say = [&](u8& state, u32 count, u32 friendLine, u32 enemyLine) {
    if (state == 0 && count > 0) state = 1;
    if (state != 1 || count > 0 || viewer == this || m_wreck || !viewer) return;
    if (CarRefresh().movementLossSentence) CarRefresh().movementLossSentence(*this, enemies ? enemyLine : friendLine);
    state = 2;
  };
  say(m_groundVoiceState, ground, 31, 32);
  say(m_propellerVoiceState, rotors, 33, 34);
}

void Car::RefreshParts(bool fullReset) {
  if (m_wreck) return;
  const CarRefreshHooks& hooks = CarRefresh();
  const bool authoritative = !IsReplica();
  // Flight (a live rotor switched on: a craft resting on its wheels with its rotors off drives) and the
  // health fraction before anything changes.
  const bool flightActive = HasActivePropeller();
  m_flightActive = flightActive;
  HealthComponent* health = HealthComponentType::Get(this);
  const f32 fraction = health && health->MaxHealth() > 0.0f ? health->Health() / health->MaxHealth() : 1.0f;
  // Power, then the tallest running gear and the list of shorter movers in the air.
  if (authoritative) {
    DistributePowerNow();
    f32 tallest = 0.0f;
    for (u32 i = 0; i < PartCount(); ++i) {
      const CarPart* p = PartAt(i);
      if (p && !p->IsRemoved() && p->Def() && IsMover(p->kind)) tallest = std::max(tallest, GetWheelHeight(p));
    }
    if (tallest != m_netSetup.maxWheelHeight) {
      m_netSetup.maxWheelHeight = tallest;
      MarkNetDirty(1);
    }
    RebuildSuspendedParts();
  }
  if (hooks.torque) hooks.torque(*this, &m_torqueAvailable, &m_torqueLoad);
  // Each part's values against the whole car, in part-list order; a part's first read by its car is an
  // initial one (it fills the part up), every later one keeps its health ratio.
  {
    TempMemoryScope scope;
    Vector<CarPart*> parts(TempMemoryScope::Allocator());
    for (u32 i = 0; i < PartCount(); ++i)
      if (CarPart* p = PartAt(i); p && !p->IsRemoved()) parts.PushBack(p);
    PartParamsArgs args;
    args.parts = parts.Data();
    args.partCount = parts.Size();
    args.healthScale = m_healthMultiplier;
    args.heroCar = this;
    args.modifiers = &m_modifiers;
    args.modifierClass = static_cast<i32>(GetMovementType());
    for (CarPart* p : parts) {
      args.initial = !p->m_carParamsRead;
      p->m_carParamsRead = true;
      // The scaling table's share of the car's score for the part (server only; 0 while no economy
      // definitions answer it).
      const f32 share = authoritative && hooks.scalingValue ? hooks.scalingValue(*this, *p) : 0.0f;
      args.healthScale = ApplyPerkMultiplier(m_healthMultiplier, std::isfinite(share) ? share : 0.0f);
      p->ReadPartParams(args);
    }
    // The car's own perk explosion takes the same modifiers as its parts'.
    if (PerkExplodeComponent* explode = PerkExplodeComponent::Find(this); explode && m_def && m_def->scriptTable) {
      CarModifierTarget target;
      target.movementType = static_cast<u32>(args.modifierClass);
      explode->ApplyModifiers(*m_def->scriptTable, args.modifiers, &target);
    }
  }
  RecalcParams();
  ApplyVerticalLegParams();
  // Health: the new maximum, the fraction kept.
  if (health) {
    const f32 maximum = m_params.health;
    if (maximum > 0.0f) {
      health->resists.maxHealth = maximum;
      health->resists.health = std::min(fraction * maximum, maximum);
    }
    if (fullReset) {
      m_netSetup.initialHealth = health->MaxHealth();
      m_netSetup.refreshHealth = m_healthScale > 0.0f ? health->MaxHealth() / m_healthScale : 0.0f;
    }
  }
  // The horn (authoritative, chosen once): the last cabin met that names a horn sound; without one the
  // car's own. The index of the cabin's definition goes to the clients.
  if (authoritative && m_netSetup.hornIndex < 0) {
    const CarPart* hornPart = nullptr;
    const char* hornSound = nullptr;
    for (u32 i = 0; i < PartCount(); ++i) {
      const CarPart* p = PartAt(i);
      const ScriptTable* table = p && !p->IsRemoved() ? cargear::DefTable(p) : nullptr;
      const char* sound = nullptr;
      if (table && table->GetString("horn_snd", sound) && sound && *sound) {
        hornPart = p;
        hornSound = sound;
      }
    }
    const EntityDefTable* defs = EntityDefTable::Get();
    if (hornPart && defs)
      for (u32 i = 0; i < defs->Count(); ++i)
        if (defs->At(i) == hornPart->Def()) {
          m_netSetup.hornIndex = static_cast<i16>(i);
          MarkNetDirty(1);
          break;
        }
    if (m_netSetup.hornIndex < 0) {
      const ScriptTable* own = cargear::DefTable(this);
      hornSound = nullptr;
      if (own) own->GetString("horn_snd", hornSound);
    }
    m_hornSound = hornSound && *hornSound ? NameTable::Intern(StringView(hornSound)) : 0;
  }
  // Gravity: the last cabin met whose denominator, else numerator, coefficient is not 1.
  m_gravityCoef = 1.0f;
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || p->IsRemoved()) continue;
    const f32 denominator = cargear::DefFloat(p, "gravity_denominator_coef", 1.0f);
    const f32 numerator = cargear::DefFloat(p, "gravity_numerator_coef", 1.0f);
    if (denominator != 1.0f && std::isfinite(denominator))
      m_gravityCoef = denominator;
    else if (numerator != 1.0f && std::isfinite(numerator))
      m_gravityCoef = numerator;
  }
  // Autolifting: the car's definition allows it, or any of its cabins does; such a cabin's
  // "autolifting_spell" is the spell the car's self-lift casts (the last one met; none: no spell).
  m_autoliftingAllowed = DefBool(this, "is_autolifting_allowed");
  u32 jackSpell = 0;
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || p->IsRemoved() || !DefBool(p, "is_autolifting_allowed")) continue;
    m_autoliftingAllowed = true;
    const ScriptTable* table = cargear::DefTable(p);
    const char* spell = nullptr;
    if (table && table->GetString("autolifting_spell", spell) && spell && *spell)
      jackSpell = NameTable::Intern(StringView(spell));
  }
  if (authoritative) m_jack.spell = jackSpell;
  // Headlights: the car's own lights are headlights, or a part's are, or a part's cover carries live
  // lights of its own.
  m_hasHeadlights = IsHeadlight(*this);
  for (u32 i = 0; i < PartCount() && !m_hasHeadlights; ++i)
    if (CarPart* p = PartAt(i); p && !p->IsRemoved()) m_hasHeadlights = IsHeadlight(*p) || CoverLit(*p);
  // The second pass: counters, wheel perks, the part lists, the cooldowns, the overheating weapons and
  // the primary weapon.
  m_verticalLegCount = 0;
  m_hoppingWheelCount = 0;
  m_wheelingLegWalks = false;
  m_hasWeaponAmmunition = false;
  Vector<EntityHandle>* const partLists[] = {
      &m_partLists.stealthDetectors, &m_partLists.jointSkills, &m_partLists.weapons, &m_partLists.homingLaunchers,
      &m_partLists.doubleSkills, &m_partLists.cooldownParts, &m_partLists.overheatingWeapons,
      &m_partLists.perkParts, &m_partLists.propellers};
  for (Vector<EntityHandle>* list : partLists) list->Clear();
  m_summedCooldown = 0.0f;
  m_summedCooldownParts = 0;
  if (fullReset) m_initialCooldownPartsHealth = m_initialWeaponsHealth = 0.0f;
  static const ClassDescriptor* const kJointSkill = ClassRegistry::FindByName("CarJointSkill");
  static const ClassDescriptor* const kHomingLauncher = ClassRegistry::FindByName("HomingMissileLauncher");
  static const ClassDescriptor* const kDoubleSkill = ClassRegistry::FindByName("CarDoubleSkill");
  static const ClassDescriptor* const kRotor = ClassRegistry::FindByName("HelicoptersPropeller");
  const CarWheelHeightHooks& gear = CarWheelHeights();
  u32 driving = 0, odometerParts = 0, thresholdParts = 0, cooldownParts = 0;
  f32 odometerBase = 0.0f, thresholdBase = 0.0f, overheatSum = 0.0f;
  CarPart* primary = nullptr;
  f32 primarySpeed = 0.0f;
  {
    // The part lists are filled once the pass has found their entries, each taking its room in one go
    // and on line blocks: a wreck gives them back, so a respawned car takes those blocks again rather than
    // growing new ones from the heap.
    TempMemoryScope listScope;
    Vector<ListedPart> listed(TempMemoryScope::Allocator());
    const auto list = [&listed](Vector<EntityHandle>& to, EntityHandle h) { listed.PushBack({&to, h}); };
    for (u32 i = 0; i < PartCount(); ++i) {
      CarPart* p = PartAt(i);
      if (!p || p->IsRemoved() || !p->Def()) continue;
      if (p->kind == kWheelVerticalLeg) ++m_verticalLegCount;
      if (hooks.isHoppingWheel && hooks.isHoppingWheel(*p)) ++m_hoppingWheelCount;
      if (gear.wheelingLegMode) {
        const i32 mode = gear.wheelingLegMode(*p);
        if (mode == 0 || mode == 1 || mode == 3) m_wheelingLegWalks = true;
      }
      const bool propeller = p->kind == kWheelPropeller || p->kind == kWheelTailPropeller;
      const bool counted = !Listed(m_netSetup.suspendedWheels, p) &&
                           ((!flightActive && IsMover(p->kind)) || (flightActive && propeller));
      if (counted) {
        // The running gear's own wheel values (a part without them adds nothing but its drive).
        const f32 odometer = cargear::DefFloat(p, "odometer_mul", 0.0f);
        const f32 threshold = cargear::DefFloat(p, "threshold_speed_mul", 0.0f);
        if (odometerBase == 0.0f && odometer != 0.0f) odometerBase = odometer;
        if (thresholdBase == 0.0f && threshold != 0.0f) thresholdBase = threshold;
        odometerParts += odometer != 0.0f;
        thresholdParts += threshold != 0.0f;
        if (p->kind != kWheelTailPropeller) ++driving;
      }
      const bool powered = !p->IsSwitchedOff();
      const EntityHandle handle = p->Handle();
      bool cooldownPart = false;
      const auto addCooldown = [&](f32 seconds) {
        cooldownPart = true;
        if (!powered) return;
        m_summedCooldown += seconds;
        ++m_summedCooldownParts;
      };
      CarRefreshWeaponFacts weapon;
      if (hooks.weaponFacts && hooks.weaponFacts(*p, &weapon)) {
        // The slowest powered shot that is no tracer leads the car's aim.
        if (!weapon.tracerShot && weapon.launchSpeed > 0.0f && powered &&
            (!primary || weapon.launchSpeed < primarySpeed)) {
          primary = p;
          primarySpeed = weapon.launchSpeed;
        }
        // A refill of the car's ammunition counts where its ammunition says so; otherwise the shooting
        // cooldown does.
        if (weapon.carAmmo && weapon.refillTime > 0.0f) {
          cooldownPart = true;
          if (weapon.refillForAverage && powered) {
            m_summedCooldown += weapon.refillTime;
            ++m_summedCooldownParts;
          }
        } else if (weapon.shootingCooldown > 0.0f) {
          addCooldown(weapon.shootingCooldown);
        }
        const f32 heatMax = cargear::DefFloat(p, "heat_max", 0.0f);
        const f32 heatInc = cargear::DefFloat(p, "heat_inc", 0.0f);
        const f32 fireRate = cargear::DefFloat(p, "fire_rate", 0.0f);
        if (heatMax > 0.0f && heatInc > 0.0f && fireRate != 0.0f) {
          const f32 t = 60.0f * heatMax / (heatInc * fireRate);
          if (std::isfinite(t)) overheatSum += t;
          list(m_partLists.overheatingWeapons, handle);
        }
        list(m_partLists.weapons, handle);
        if (fullReset) m_initialWeaponsHealth += cargear::DefFloat(p, "health", 0.0f);
        if (weapon.spendsAmmunition) m_hasWeaponAmmunition = true;
      } else if (const f32 cooldown = cargear::DefFloat(p, "shooting_cooldown", 0.0f); cooldown > 0.0f) {
        addCooldown(cooldown);
      }
      if (hooks.isStealthDetector && hooks.isStealthDetector(*p)) list(m_partLists.stealthDetectors, handle);
      if (kJointSkill && p->IsA(*kJointSkill)) list(m_partLists.jointSkills, handle);
      if (kHomingLauncher && p->IsA(*kHomingLauncher)) list(m_partLists.homingLaunchers, handle);
      if (kDoubleSkill && p->IsA(*kDoubleSkill)) list(m_partLists.doubleSkills, handle);
      if (cooldownPart) {
        list(m_partLists.cooldownParts, handle);
        if (powered) ++cooldownParts;
        if (fullReset) m_initialCooldownPartsHealth += cargear::DefFloat(p, "health", 0.0f);
      }
      if (p->perk.def && p->perk.def->mechanics != PerkMechanic::NONE) list(m_partLists.perkParts, handle);
      if (kRotor && p->kind == kWheelPropeller && p->IsA(*kRotor)) list(m_partLists.propellers, handle);
    }
    FillPartLists(partLists, listed);
  }
  // Every part has read its values again: the spot perks give their neighbours what they give.
  ApplyEnginePerks();
  m_shootingCooldownParts = cooldownParts;
  m_averageOverheatTime =
      m_partLists.overheatingWeapons.Empty() ? 0.0f : overheatSum / static_cast<f32>(m_partLists.overheatingWeapons.Size());
  m_primaryWeapon = primary ? Game::MakeEntityReference(primary) : Game::kNoEntityReference;
  const f32 power = Car_WheelsPerks_CoefficientPower.Float();
  if (driving == 0) {
    m_odometerPerk = m_thresholdSpeedPerk = 0.0f;
  } else {
    const f32 d = static_cast<f32>(driving);
    m_odometerPerk = std::pow(static_cast<f32>(odometerParts) / d, flightActive ? 1.0f : power) * odometerBase;
    m_thresholdSpeedPerk = std::pow(static_cast<f32>(thresholdParts) / d, power) * thresholdBase;
  }
  // The threshold speeds' modifiers: the wheels' threshold perk, and the hero's own bonus (which each
  // part applies as its hero restrictions allow).
  m_thresholdSpeedModifier = std::isfinite(m_thresholdSpeedPerk) ? m_thresholdSpeedPerk : 0.0f;
  f32 heroThreshold = 0.0f;
  if (m_hero.def && m_hero.def->params.IsTable() &&
      (!m_hero.def->params.GetFloat("threshold_speed_and_odometer_mul", heroThreshold) || !std::isfinite(heroThreshold)))
    heroThreshold = 0.0f;
  m_heroThresholdSpeedModifier = heroThreshold;
  // The hero's threshold bonus as the car's own item may take it, and its own heat factor.
  m_heroThresholdAllowed = false;
  m_heroThresholdValue = m_heroThresholdNegated = m_heroSelfCalcinationDecMul = 0.0f;
  if (m_hero.def && m_hero.def->params.IsTable()) {
    const DamageItems::ItemRef& item = GetEntityKepItem(this);
    m_heroThresholdAllowed = item.name != 0 && m_hero.def->IsModifierAllowed(
                                                   "threshold_speed_and_odometer_mul",
                                                   SharedString(NameTable::GetText(item.name)));
    m_heroThresholdValue = heroThreshold;
    m_heroThresholdNegated = -heroThreshold;
    f32 heat = 0.0f;
    if (m_hero.def->params.GetFloat("self_calcination_dec_mul", heat) && std::isfinite(heat))
      m_heroSelfCalcinationDecMul = heat;
  }
  // The shooting cooldown multiplier by the number of powered cooldown parts (none: unchanged).
  if (cooldownParts == 1)
    m_shootingCooldownMul = CarDefFloat(*this, "shooting_cooldown_mul_one_weapon", 0.0f);
  else if (cooldownParts == 2)
    m_shootingCooldownMul = CarDefFloat(*this, "shooting_cooldown_mul_two_weapons", 0.0f);
  else if (cooldownParts >= 3)
    m_shootingCooldownMul = CarDefFloat(*this, "shooting_cooldown_mul_three_weapons", 0.0f);
  // The motor-sound part: the car itself unless cabins may carry it.
  EntityHandle motor = Handle();
  if (car_motorSoundCabinOnly.Int() == 0 && hooks.motorSoundCabin)
    if (EngineEntity* cabin = hooks.motorSoundCabin(*this)) motor = cabin->Handle();
  if (motor != m_motorSoundPart) {
    for (i32 channel : {9, 10, 23, 24, 25, 26}) StopChannelSounds(channel);
    m_motorSoundPart = motor;
  }
  // The car's own perks and its key, once per new set of parts.
  if (fullReset) InstallCabinPerks();
  // The weapons' facing against the car's side axis, on a full reset of a nested car or of one with
  // joint, homing or double parts.
  const bool specialParts = !m_partLists.jointSkills.Empty() || !m_partLists.homingLaunchers.Empty() ||
                            !m_partLists.doubleSkills.Empty();
  if (fullReset && (m_nestedCar || specialParts) && hooks.isWeapon) {
    const Vec3 right = GetTransform().rotation.Rotate(Vec3(1, 0, 0));
    bool aligned = true, reversed = true, any = false;
    for (u32 i = 0; i < PartCount(); ++i) {
      CarPart* p = PartAt(i);
      if (!p || p->IsRemoved() || !hooks.isWeapon(*p)) continue;
      any = true;
      const f32 dot = Dot(p->GetTransform().rotation.Rotate(Vec3(0, 0, -1)), right);
      aligned &= dot >= 0.9999999f;
      reversed &= dot <= -0.9999999f;
    }
    m_netSetup.weaponsAligned = any && aligned && !reversed;
    m_netSetup.weaponsReversed = any && reversed && !aligned;
  }
  SayMovementLoss();
  m_outgoingContactDamageScale = CarDefFloat(*this, "outgoing_contact_damage_scale", 1.0f);
  RebuildIdleSoundGroups();
  AssignLegStepSounds();
  RebuildBoosterLights();
  // The parts come in over several refreshes: the block is taken up by the one that brings the module.
  const bool repairTakenUp = authoritative && carrepair::TakeUpRepairBlock(*this);
  // The repair maximum follows the health maximum: the car's and that of every part of its design.
  if (authoritative && health && m_netBattle.repairActive &&
      (fullReset || repairTakenUp || m_netSetup.initialHealth < health->MaxHealth())) {
    f32 max = health->MaxHealth();
    for (EntityHandle h : m_repair.designParts)
      if (EngineEntity* p = EntityIdTable::Get(h)) max += HealthComponent::GetMaxHealth(p);
    m_netBattle.repairProgressMax = max;
  }
  if (hooks.partParams)
    for (u32 i = 0; i < PartCount(); ++i)
      if (CarPart* p = PartAt(i); p && !p->IsRemoved()) hooks.partParams(*p);
  if (hooks.physicsSkills) hooks.physicsSkills(*this, fullReset);
  ConfigureSniperSource();
  m_partsRefreshed = true;
  MarkNetDirty();
  // A leviathan whose listed cores are all gone or dead dies, without a blast (a core without health
  // cannot die).
  if (fullReset) {
    m_leviathanCores.Clear();
    static const ClassDescriptor* const kCore = ClassRegistry::FindByName("LeviathanCore");
    for (u32 i = 0; i < PartCount() && kCore; ++i)
      if (CarPart* p = PartAt(i); p && !p->IsRemoved() && p->IsA(*kCore))
        m_leviathanCores.PushBack(Game::MakeEntityReference(p));
  }
  if (authoritative && !m_leviathanCores.Empty() && !IsKilled()) {
    bool alive = false;
    for (const Game::EntityReference& r : m_leviathanCores)
      if (EngineEntity* core = Game::ResolveEntityReference(r); core && !core->IsRemoved()) {
        const HealthComponent* h = HealthComponentType::Get(core);
        alive = alive || !h || h->Health() > 0.0f;
      }
    if (!alive) Suicide(false, false, false);
  }
}
