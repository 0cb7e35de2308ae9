// The weapon entity: spawn and parameters, the firing cycle's think, the shot and the replicated state.
//
// [SECTION] spawn and parameters
// [SECTION] firing cycle
// [SECTION] shot
// [SECTION] network state and notifications
// [SECTION] remote calls
// [SECTION] car services
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponDebugRows.h"
#include "Game/Weapons/HomingMissileLauncher.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartStateQueries.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Weapons/WeaponTally.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Network/EntityNotifications.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponComponents.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Weapons/CabinSaw.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ShredderGun.h"
#include "Game/Weapons/ContactPartParams.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/PreDeployComponent.h"

// Runs a car-mounted gun from its definition table to the shot. Spawning turns script keys into
// parameters, barrel bones and waiting effects; the per-frame think then turns the turret, settles
// spread, cooldown, heat and refills, and drives sounds and indicators. When the automatic step
// finds a shot due it calls Fire, which fills one shot record, launches projectiles from it, adds
// heat and recoil, and sends the record to the clients, whose notification handler replays it.
// Parameters are read at spawn and again when the car's parts are refreshed, because a weapon has
// no car at first. The functions near the end plug the weapon into the car, bot, perk and precache
// tables.
DURN_RTTI_CLASS_RECYCLED(Weapon, CarPart, "Weapon");

extern CVar car_leviathanWeaponGroups;
extern CVar Car_MoveOnRepair;
extern CVar Car_RepairPhysics;

// The table lives inside the function, so it is built on first use. That matters because the
// services are also installed from a static initializer at the end of the code, where a plain
// global might not be constructed yet. Most slots are optional, and callers here test a slot
// before using it.
WeaponServices& GetWeaponServices() {
  static WeaponServices services;
  return services;
}

namespace {
// These numbers travel in entity notifications, and OnEntityNotification switches on the same
// values. Changing one changes the protocol between server and clients.
constexpr u32 kNotifyShot = 0, kNotifyTouch = 1, kNotifyPerkStack = 2, kNotifyHeatCleared = 7;

const char* DefName(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
const ScriptTable* DefTable(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }

// A number in the table that is not finite counts as missing, so callers can clamp it, scale it or
// take its cosine without a check of their own. The fallback itself is returned unchecked and must
// be finite.
f32 DefFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t && t->IsTable()) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
bool DefBool(const ScriptTable* t, const char* key) {
  bool v = false;
  if (t && t->IsTable()) t->GetBool(key, v);
  return v;
}
bool IsLocalCar(const Car* car) { return IsLocalPlayerCar(car); }
// The HUD aim markers by name (upper-cased); 18: none.
i32 ReadHudAimType(const ScriptTable* t, const char* key, const char* defName) {
  const char* text = nullptr;
  if (!t || !t->IsTable() || !t->GetString(key, text) || !text) return 18;
  const i32 type = WeaponHudAimTypeFromName(text);
  if (type == 18) CORE_LOG(LOG_ERROR, "Weapon '%s': unknown \"%s\" '%s'; no aim marker", defName, key, text);
  return type;
}

// A class or one of its ancestors named `name`.
bool ClassChainNamed(const EngineEntity* e, const char* name) {
  // The walk goes from the entity's own class up through its parents, so a class derived from the
  // named one matches too. A null entity has no chain and gives false.
  for (const ClassDescriptor* c = e ? e->GetClass() : nullptr; c; c = c->parent)
    if (const char* n = c->Name(); n && std::strcmp(n, name) == 0) return true;
  return false;
}

// The fire restriction's trace filter: the weapon, its own car's parts and the things a shot passes
// (projectiles, shields, sticky bombs) never block it.
class RestrictionFilter final : public TraceFilter {
 public:
  RestrictionFilter(const Weapon* weapon, const EngineEntity* car) : m_weapon(weapon), m_car(car) {}
  // The resolved entity counts before the raw owner. A hit that belongs to no entity is kept, so
  // plain level geometry still blocks the shot. Only car parts are followed up their parents,
  // which means a part of another car blocks while a part hanging anywhere below the own car does
  // not.
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    EngineEntity* e = resolved ? resolved : owner;
    if (!e) return false;
    if (e == m_weapon || e == m_car) return true;
    if (AsCarPart(e))
      for (const EngineEntity* p = e->Parent(); p; p = p->Parent())
        if (p == m_car) return true;
    return ClassChainNamed(e, "Projectile") || ClassChainNamed(e, "ProjectileShield") ||
           ClassChainNamed(e, "StickyBomb");
  }

 private:
  const Weapon* m_weapon;
  const EngineEntity* m_car;
};

// The crosshair trace's filter: the own car and everything on it are left out.
class OwnCarFilter final : public TraceFilter {
 public:
  explicit OwnCarFilter(const EngineEntity* car) : m_car(car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // Starting at the hit entity and climbing its parents leaves out the car itself and whatever
    // is attached to it at any depth. Without this the crosshair could settle on the shooter's own
    // bodywork.
    for (const EngineEntity* e = resolved ? resolved : owner; e; e = e->Parent())
      if (e == m_car) return true;
    return false;
  }

 private:
  const EngineEntity* m_car;
};

// The overlap box's ignore rule: the weapon's own bodies.
class IgnoreEntityBodies final : public QueryIgnoreFilter {
 public:
  explicit IgnoreEntityBodies(const EngineEntity* e) : m_entity(e) {}
  bool Ignore(void* object) override {
    return Physics::OwnerOfBody(static_cast<const RigidObject*>(object)) == m_entity;
  }

 private:
  const EngineEntity* m_entity;
};

// Gives the level's query world through the body maker's physics world, or null when a link of
// that chain is absent. Callers must test the result and choose an answer that works without
// traces.
PhysicsQueryWorld* LevelQueries() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  return physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
}

constexpr u32 kRestrictionQuery = 0x20008007u;
// The shot activities (FIRE, FIRE_LAST, FIRE_SPECIAL) a single drum model hides during.
constexpr EActivity kWeaponActivityFire = 16, kWeaponActivityFireLast = 17, kWeaponActivityFireSpecial = 18;

// Brings an angle into the range from -180 up to, but not including, 180. For 190 the remainder is
// 10 and the result -170; for -190 the remainder is -10, raised to 350, and the result 170. The
// added turn is needed because fmod keeps the sign of its input.
f32 Wrap180(f32 a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}
}  // namespace

i32 WeaponHudAimTypeFromName(const char* text) { return CarPartStateQueries::ParseUiAimType(text); }

bool IsLocalPlayerCar(const Car* car) {
  // Without an installed slot hook the slot is -1, and then no car counts as the local player's.
  // Sounds and aim traces meant for the player alone are left out in that case.
  const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  return car && slot >= 0 && GetPlayerCar(slot) == car;
}

Weapon* AsWeapon(EngineEntity* entity) {
  return entity && entity->IsA(Weapon::s_class) ? static_cast<Weapon*>(entity) : nullptr;
}

// [SECTION] spawn and parameters

Weapon::Weapon() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
  // The ammunition record points back at its weapon. FillRefreshFacts takes a set owner as a sign
  // that the weapon spends ammunition even when it draws on its own store.
  m_ammo.owner = this;
}

Car* Weapon::OwnerCar() const { return GetOwnerCar(const_cast<Weapon*>(this)->Parent()); }

void Weapon::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  // The order of the reads below matters. The fixed-barrel key comes before the rotation limits,
  // the fire bones before the presentation keys and bone effects that use them, and the cooldown
  // and alternate modes before ReadPartParams. The pellet spread and first spread limits come
  // after it, since they need the built parameters.
  CarPart::Spawn(transform, defTable, xmlNode);
  const ScriptTable* d = defTable;
  const char* name = DefName(*this);
  m_eyeBone = GetBoneIndex(NameTable::Intern("eye"));
  m_rootBone = GetBoneIndex(NameTable::Intern("root"));
  m_rotLimitsBone = GetBoneIndex(NameTable::Intern("rot_limits"));
  m_innateAi = DefBool(d, "innate_ai");
  // The fire group: 2 for a secondary weapon, 1 otherwise, 6 for a weapon of its own AI.
  if (WeaponGroupComponentType::StorageOf(this))
    WeaponGroupComponentType::GetOrAdd(this)->SetGroup(m_innateAi ? 6u : DefBool(d, "secondary_weapon") ? 2u : 1u);
  i32 count = 0;
  m_deployAmmoKey = d && d->IsTable() && d->GetInt("deploy_ammo", count);
  if (m_deployAmmoKey && d->GetInt("ammo", count))
    CORE_LOG(LOG_ERROR, "Weapon %s has both \"ammo\" and \"deploy_ammo\" fields, \"deploy_ammo\" are used.", name);
  m_fixedBarrel = DefBool(d, "fixed_barrel");
  // Angles are stored as cosines so that a later test needs only a dot product or a height. The
  // default of 180 degrees gives a cosine of -1, the lowest value a direction can reach, which
  // makes the tilt test pass for any pose.
  m_goodPitchCos = std::cos(DefFloat(d, "max_good_pitch", 180.0f) * 0.017453292f);
  m_goodRollCos = std::cos(DefFloat(d, "max_good_roll", 180.0f) * 0.017453292f);
  m_limits = ReadWeaponRotationLimits(d, m_fixedBarrel);
  // The turret starts at its zero pitch, and the aim grid starts from the limits just read. Both
  // would be wrong if they were set before the limits.
  m_pitch = m_limits.zeroPitch;
  m_aimGrid.ResetFromLimits(m_limits);
  m_checkReachableAim = DefBool(d, "check_restriction_reachable_aim");
  InitFireBones(name);
  m_checkRestrictionOverlap = DefBool(d, "check_restriction_overlap");
  m_restrictTraceLength = DefFloat(d, "fire_restriction_trace_length", -1.0f);
  m_restrictOffsetZ = DefFloat(d, "restriction_offset_z", 0.0f);
  // The overlap box grows with this count; a count past 64 pellets is a data error held at 64.
  m_restrictProjectileCount = std::clamp(DefFloat(d, "fire_restriction_trace_projectile_count", 1.0f), 0.0f, 64.0f);
  ReadOverlapRestriction(d, name);
  m_aimType = ReadHudAimType(d, "ui_aim_type", name);
  m_highlightDuration = m_innateAi ? DefFloat(d, "ai_aim_highlight_duration", 0.0f) : 0.0f;
  m_aiKeepWhileCharging = DefBool(d, "ai_use_max_charge");
  m_aiKeepWhileFiring = DefBool(d, "ai_no_target_switch_when_firing");
  m_lockDesiredLookAround = DefBool(d, "lock_desired_dir_look_around");
  m_aiDeployOffset = std::max(DefFloat(d, "ai_deployment_shot_offset", 0.0f), 0.0f);
  m_aiDeployRadius = std::max(DefFloat(d, "ai_deployment_shot_radius", 0.0f), 0.0f);
  // The count is clamped before the conversion to an unsigned number, because converting a
  // negative or oversized float is undefined.
  m_maxDeployed = static_cast<u32>(std::clamp(DefFloat(d, "max_deployed_entities", 0.0f), 0.0f, 4.0f));
  m_reloadOnDestruction = DefBool(d, "reload_on_destruction_deployed_entities");
  m_refundCancelFire = DefBool(d, "ammo_refund_cancel_fire");
  m_emptyCooldownEndSound = DefBool(d, "empty_ammo_cooldown_end_sound_enable");
  m_defCooldown = DefFloat(d, "shooting_cooldown", 0.0f);
  m_refundTime = DefFloat(d, "ammo_refund_time", 0.0f);
  m_refundTimeMul = DefFloat(d, "ammo_refund_time_mul", 0.0f);
  m_refundTimeMax = DefFloat(d, "ammo_refund_time_max", 0.0f);
  m_altModes.Load(this, d);
  m_shotKeys = ReadWeaponShotKeys(d);
  // The main description and one per "special_params" table (the launch blocks are built alike).
  m_descriptionCount = 1;
  ScriptTable specials, element;
  if (d && d->IsTable() && d->GetTable("special_params", specials))
    while (m_descriptionCount < 256 && specials.GetTableAt(static_cast<i32>(m_descriptionCount) - 1, element))
      ++m_descriptionCount;
  ReadBallLightningIndex(d);
  m_uiFixedSpread = DefFloat(d, "ui_fixed_spread", 0.0f);
  ReadPartParams(true);
  m_pelletSpread.Parse(d, m_params.pelletCount, "fixed_pellet_spread", name);
  UpdateSpreadLimits();  // the first shot already scatters within the limits
  // The special effects' plan over the "fx_01".."fx_16" bones.
  const char* shape = nullptr;
  const char* update = nullptr;
  const EWeaponSpecialShape specialShape = d && d->IsTable() && d->GetString("special_effect_shape", shape)
                                               ? WeaponSpecialShapeFromName(shape)
                                               : kSpecialNone;
  m_specialUpdate = d && d->IsTable() && d->GetString("special_effect_update", update)
                        ? WeaponSpecialUpdateFromName(update)
                        : kSpecialUpdateNone;
  if (specialShape != kSpecialNone) {
    i32 bones[16];
    char bone[8];
    // Each missing bone is passed on with the index the lookup gave, so the plan sees all sixteen
    // places and decides by shape which of them take part. The name needs five characters and its
    // terminator, which fits the buffer of eight.
    for (i32 k = 0; k < 16; ++k) {
      std::snprintf(bone, sizeof bone, "fx_%02d", k + 1);
      bones[k] = GetBoneIndex(NameTable::Intern(bone));
    }
    m_specialPlan = PlanWeaponSpecialEffects(bones, specialShape);
    if (!m_specialPlan.anyBone)
      CORE_LOG(LOG_ERROR, "Weapon::Spawn: The 'fx_0\xd0\xa5' bones were not found for the spawning special effects.");
    SpawnSpecialEffects();
  }
  if (DefBool(d, "need_artillery_aim")) ArtilleryComponent::GetOrAdd(this);
  if (DefBool(d, "control_animated_mock_on_cooldown")) SetEmissionIntensityMechanics(kEmissionCooldown);
  ReadPresentationKeys(d, name);
  m_singlePreDeployRevolver = DefBool(d, "single_pre_deploy_revolver_scheme");
  m_preDeploySpecialScheme = DefBool(d, "predeploy_special_scheme");
  for (u32 i = 0; i < 2; ++i) {
    const char* spell = nullptr;
    m_shotSpells[i] = d && d->IsTable() && d->GetString(i == 0 ? "spell" : "spell2", spell) && spell && *spell
                          ? NameTable::Intern(spell)
                          : 0u;
  }
  m_autoFireEntireClip = DefBool(d, "auto_fire_entire_clip");
  m_autoRefundableClip = DefBool(d, "auto_refundable_clip");
  const char* onceSound = nullptr;
  m_hasShotOnceSound = d && d->IsTable() && d->GetString("shot_once_sound", onceSound) && onceSound && *onceSound;
  if (d && d->IsTable() && !d->IsNil("pre_deploy_model"))
    if (PreDeployComponent* pre = PreDeployComponent::Add(this)) pre->Setup(d);
  // The bounds cover every turret yaw: the widest horizontal reach on both horizontal axes.
  const f32 reach = std::max(std::max(-m_localBoundsMin.x, m_localBoundsMax.x),
                             std::max(-m_localBoundsMin.z, m_localBoundsMax.z));
  // With x from -1.2 to 0.8 and z from -2.5 to 1.0 the reach is 2.5, and both axes become -2.5 to
  // 2.5. Height is left alone because turning about the vertical axis does not change it.
  m_localBoundsMin = Vec3(-reach, m_localBoundsMin.y, -reach);
  m_localBoundsMax = Vec3(reach, m_localBoundsMax.y, reach);
  SpawnBoneEffects();
}

// Chooses the half size of the box that TestFireRestriction checks ahead of the muzzle. A finite
// vector in the definition wins; otherwise the main projectile's model supplies it. When neither
// is available the overlap check is switched off, and the restriction falls back to testing the
// car's own parts.
void Weapon::ReadOverlapRestriction(const ScriptTable* d, const char* name) {
  m_restrictOverlapHalf = Vec3(0.0f, 0.0f, 0.0f);
  if (!m_checkRestrictionOverlap) return;
  Vec3 half;
  const bool given = d && d->IsTable() && d->GetVec3("restriction_overlap_half_ext", half) &&
                     std::isfinite(half.x) && std::isfinite(half.y) && std::isfinite(half.z);
  if (given) {
    m_restrictOverlapHalf = half;
  } else {
    // Half the size of the main projectile's model bounds.
    const char* projectile = nullptr;
    const EntityDef* pd = d && d->IsTable() && d->GetString("projectile", projectile) && projectile && EntityDefTable::Get()
                              ? EntityDefTable::Get()->Find(NameTable::Intern(projectile))
                              : nullptr;
    const char* modelName = nullptr;
    ModelManager* models = ModelManager::Get();
    RenderModel* model = pd && pd->scriptTable && pd->scriptTable->IsTable() &&
                                 pd->scriptTable->GetString("model", modelName) && modelName && *modelName && models
                             ? models->GetModel(NameTable::Intern(modelName), true)
                             : nullptr;
    if (model) {
      // Model bounds from -0.2 to 0.2 on an axis give a half size of 0.2. The model is wanted only
      // for its bounds, so the reference taken above is released straight away.
      m_restrictOverlapHalf = (model->boundsMax - model->boundsMin) * 0.5f;
      models->Release(model);
    } else {
      CORE_LOG(LOG_ERROR, "%s: invalid projectile 'Def' or 'model' for check_restriction_overlap.", name);
      m_checkRestrictionOverlap = false;
    }
  }
  const Vec3& h = m_restrictOverlapHalf;
  if ((std::fabs(h.x) < 0.001f && std::fabs(h.y) < 0.001f && std::fabs(h.z) < 0.001f) || !m_checkRestrictionOverlap)
    CORE_LOG(LOG_ERROR, "%s: invalid 'restriction_overlap_half_ext' for 'check_restriction_overlap'.", name);
  if (given) m_checkRestrictionOverlap = true;
}

void Weapon::ReadPresentationKeys(const ScriptTable* d, const char* name) {
  WeaponPresentationKeys& p = m_presentation;
  p = WeaponPresentationKeys{};
  const bool table = d && d->IsTable();
  // Gives an empty string, not null, for a missing key or table, so the callers below can look at
  // the first character without a null test.
  const auto text = [d, table](const char* key) -> const char* {
    const char* v = nullptr;
    return table && d->GetString(key, v) && v ? v : "";
  };
  // Turns a definition name into its id only when the definition table knows it. An unknown name
  // becomes 0, which the code below reads as no definition.
  const auto defId = [](const char* n) -> u32 {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = *n && defs ? defs->Find(NameTable::Intern(n)) : nullptr;
    return def ? def->nameId : 0u;
  };
  const char* flash = text("muzzleflash");
  p.flash = ReadWeaponMuzzleFlash(flash);
  const char* perkFlash = flash;
  // A missing perk flash reuses the ordinary one, name included, so hasPerkFlash is then true
  // exactly when an ordinary flash is named. The name is set back by hand because the failed
  // lookup may have left the pointer changed.
  if (table && d->GetString("perk_muzzleflash", perkFlash) && perkFlash) {
    p.perkFlash = ReadWeaponMuzzleFlash(perkFlash);
  } else {
    perkFlash = flash;
    p.perkFlash = p.flash;
  }
  p.hasPerkFlash = perkFlash && *perkFlash;
  p.shellDef = defId(text("shell_def"));
  p.specialShellDef = defId(text("special_shell_def"));
  p.shellImpulse = DefFloat(d, "shell_impulse", 1.0f);
  // An aim beam needs a tracer as the main projectile and a single barrel.
  const u32 projectile = defId(text("projectile"));
  const EntityDef* pd = projectile ? EntityDefTable::Get()->Find(projectile) : nullptr;
  bool tracer = false;
  for (const ClassDescriptor* c = pd ? pd->classRecord : nullptr; c && !tracer; c = c->parent)
    tracer = c->Name() && std::strcmp(c->Name(), "Tracer") == 0;
  // The barrel count is known here only because InitFireBones ran earlier in Spawn. Walking the
  // class chain above lets projectiles derived from the tracer class qualify too.
  p.hasAimBeam = tracer && m_fireBones.Size() == 1 && *text("aim_beam_effect");
  p.hasTurnSound = *text("turn_sound") != 0;
  p.flamethrower = DefBool(d, "is_flamethrower");
  p.loopedReloadSound = DefBool(d, "has_looped_reload_sound");
  p.hasCooldownIndicator = *text("cooldown_indicator_effect") != 0;
  p.smoothCooldown = DefBool(d, "smooth_cooldown");
  p.hasAfterShot = *text("after_shot_effect") != 0;
  p.hudDrawPrediction = DefBool(d, "hud_draw_prediction");
  if (table) d->GetBool("reload_sound_adjust", p.reloadSoundAdjust);
  p.uiFixedSpread = DefBool(d, "ui_fixed_spread");
  p.showVulnerabilityCounter = DefBool(d, "hud_need_show_vulnerability_counter");
  if (table) d->GetBool("hud_need_show_sticky_bomb_aura_progress", p.showStickyBombAuraProgress);
  p.visualizeOverchargePerk = DefBool(d, "visualize_overcharge_perk");
  static_cast<void>(name);
}

// Creates the effects that belong to bones once, then keeps only their handles. The handles are
// reset first, so a weapon without a render model ends up with none and later lookups simply find
// no effect.
void Weapon::SpawnBoneEffects() {
  m_cooldownIndicators.Clear();
  m_afterShotEffect = kNoEntityHandle;
  m_allBarrelEffect = kNoEntityHandle;
  if (!m_renderModel) return;
  // The barrels' shot effects wait stopped at their effect bones until a shot restarts them.
  const auto stopped = [this](const char* key, i32 bone) {
    EffectEntity* e = CreateEffectFromDefKey(key, false, bone);
    if (e) e->Stop();
    return e ? e->Handle() : kNoEntityHandle;
  };
  for (FireBone& b : m_fireBones) {
    b.shotEffect = stopped("shot_effect", b.effectBone);
    b.perkShotEffect = stopped("shot_perk_effect", b.effectBone);
  }
  // The all-barrel effect sits at the barrels' centre, carried by the first barrel.
  m_allBarrelEffect = stopped("shot_all_barrel_effect", m_fireBones.Empty() ? 0 : m_fireBones[0].bone);
  if (EffectEntity* all = EffectEntity::FromHandle(m_allBarrelEffect)) {
    Transform local = Transform::Identity();
    local.position = m_barrelCentre;
    all->SetLocalTransform(local);
  }
  if (m_presentation.hasCooldownIndicator) {
    for (const char* bone : {"cooldown_indicator_fx", "cooldown_indicator_fx_2"}) {
      const i32 index = GetBoneIndex(NameTable::Intern(bone));
      if (index < 0) continue;
      EffectEntity* e = CreateEffectFromDefKey("cooldown_indicator_effect", false, index);
      if (e) {
        e->Play();
        e->Stop();  // shown by the cooldown: no emission until then
      }
      // A failed creation still takes its place in the list as an empty handle. The update loop
      // skips entries that resolve to no effect.
      m_cooldownIndicators.PushBack(e ? e->Handle() : kNoEntityHandle);
    }
  }
  if (m_presentation.hasAfterShot) {
    const i32 index = GetBoneIndex(NameTable::Intern("after_shot_fx"));
    if (EffectEntity* e = CreateEffectFromDefKey("after_shot_effect", false, index < 0 ? 0 : index)) {
      e->Stop();
      m_afterShotEffect = e->Handle();
    }
  }
}

// Collects the barrels in bone-number order and skips gaps: with only fire_01 and fire_03 in the
// model, the barrels get indices 0 and 1. An index into this list is therefore not the bone's
// number. A barrel without its own effect bone shows its effects at the fire bone.
void Weapon::InitFireBones(const char* name) {
  m_fireBones.Clear();
  char bone[16];
  for (u32 k = 1; k <= kMaxFireBones && m_renderModel; ++k) {
    std::snprintf(bone, sizeof bone, "fire_%02u", k);
    const i32 fire = GetBoneIndex(NameTable::Intern(bone));
    if (fire < 0) continue;
    std::snprintf(bone, sizeof bone, "fire_fx_%02u", k);
    const i32 fx = GetBoneIndex(NameTable::Intern(bone));
    m_fireBones.PushBack({fire, fx < 0 ? fire : fx});
  }
  if (m_fireBones.Empty()) {
    CORE_LOG(LOG_ERROR, "Fire bones not found for '%s'", name);
    // One stand-by barrel on bone 0 keeps the list filled, since the code that fires, aims and
    // draws reads its first element.
    m_fireBones.PushBack({0, 0});
  }
  // The barrels' centre from their bind-pose positions, relative to the first barrel.
  m_barrelCentre = Vec3(0.0f, 0.0f, 0.0f);
  if (!m_renderModel) return;
  const auto bindPosition = [this](i32 b) {
    const Vector<Matrix4>& inv = m_renderModel->inverseBind;
    // The model stores inverse bind matrices, so inverting one gives the bone's rest position in
    // model space. A bone outside the table counts as lying at the origin.
    return b >= 0 && static_cast<u32>(b) < inv.Size() ? Matrix4::Inverse(inv[static_cast<u32>(b)]).Translation()
                                                      : Vec3(0.0f, 0.0f, 0.0f);
  };
  Vec3 sum(0.0f, 0.0f, 0.0f);
  for (const FireBone& f : m_fireBones) sum = sum + bindPosition(f.bone);
  const f32 n = static_cast<f32>(m_fireBones.Size());
  const Vec3 first = bindPosition(m_fireBones[0].bone);
  // Two barrels at x -0.5 and 0.5 have their mean at 0, and subtracting the first barrel's -0.5
  // leaves 0.5. The offset is relative because the all-barrel effect is carried by the first
  // barrel and needs a local position.
  m_barrelCentre = Vec3(sum.x / n - first.x, sum.y / n - first.y, sum.z / n - first.z);
}

// This point is the pivot of the aim mathematics: angles, barrel lengths and barrel tests are all
// measured from it. A model without an eye bone uses the entity's centre.
Vec3 Weapon::GetEyePosition() const {
  if (m_eyeBone >= 0) return BoneWorldMatrix(m_eyeBone).Translation();
  return GetCenter();
}

f32 Weapon::GetBarrelLength(u32 index) const {
  if (index >= m_fireBones.Size()) return 0.3f;
  const Matrix4 m = BoneWorldMatrix(m_fireBones[0].bone);
  Vec3 f = m.TransformVector(Vec3(0.0f, 0.0f, -1.0f));
  const f32 len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
  if (!(len > 0.0f)) return 0.1f;
  f = Vec3(f.x / len, f.y / len, f.z / len);
  const Vec3 pivot = GetEyePosition(), bone = m.Translation();
  const f32 l = (bone.x - pivot.x) * f.x + (bone.y - pivot.y) * f.y + (bone.z - pivot.z) * f.z;
  // The length is the signed distance from the pivot to the barrel along the fire direction. It is
  // kept at least 0.1 away from zero with its sign preserved, so 0.04 becomes 0.1 and -0.03
  // becomes -0.1. A negative length means the barrel bone lies behind the pivot, and
  // IsFireRestricted treats that case separately.
  if (std::fabs(l) <= 0.1f) return l < 0.0f ? -0.1f : 0.1f;
  return l;
}

// Turns a world point into turret angles in the parent's frame, where forward is -Z. A point at
// local (-1, 0, -1) from the eye gives a yaw of 45 degrees, so positive yaw turns toward -X. On
// false the outputs are left untouched, and callers rely on the defaults they put there.
bool Weapon::ComputeAimAngles(const Vec3& point, f32* yaw, f32* pitch) {
  const Vec3 eye = GetEyePosition();
  const EngineEntity* parent = const_cast<Weapon*>(this)->Parent();
  Vec3 d(point.x - eye.x, point.y - eye.y, point.z - eye.z);
  if (parent) d = parent->GetTransform().rotation.InverseRotate(d);
  const f32 len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!std::isfinite(len) || !(len > 0.0f)) {
    // Aim points come from clients: a bad one keeps the turret where it is, reported once.
    if (!std::isfinite(len) && !m_aimWarned) {
      m_aimWarned = true;
      CORE_LOG(LOG_WARNING, "Weapon '%s': an aim point that is not finite; the last one is kept", DefName(*this));
    }
    return false;
  }
  *yaw = std::atan2(-d.x, -d.z) * 57.29578f;
  *pitch = std::asin(std::clamp(d.y / len, -1.0f, 1.0f)) * 57.29578f * m_limits.pitchCoef + m_limits.zeroPitch;
  return true;
}

f32 Weapon::GetRotationSpeed() const {
  f32 r = m_params.rotSpeed;
  if (IsTensionCharging()) {
    const f32 f = GetRemainingChargeFraction();
    // While the tension charge runs, the speed slides from the full value down to the minimum as
    // the remaining fraction falls. With a speed of 60, a minimum of 20 and a fraction of 0.25 the
    // turret turns at 30. A fraction that is not finite counts as 0 and gives the minimum.
    r = m_params.minRotSpeed + (r - m_params.minRotSpeed) * (std::isfinite(f) ? f : 0.0f);
  }
  const f32 modified = WeaponPercent(r, PerkComponentModifier(PerkModValueType::rotation_speed));
  return std::isfinite(modified) ? modified : r;
}

Vec3 Weapon::GetAimTarget() const {
  // The AI's highlight sweeps the aim from the highlight's end point back to its start.
  const f64 left = m_highlightTime - g_FrameTimer.gameTime;
  // The sources are asked in a fixed order: a running highlight first, then the AI's aim point,
  // then the car's own aim. The zero vector at the end means no target, and both UpdateTurret and
  // IsAimReachable test for it.
  if (m_highlightDuration > 0.0f && left > 0.0) {
    const f32 f = static_cast<f32>(left / m_highlightDuration);
    return m_highlightStart + (m_highlightEnd - m_highlightStart) * f;
  }
  if (IsAiDriven() || UsesAiAim()) return m_aiAimPoint;
  const Car* car = OwnerCar();
  if (!car) return Vec3(0.0f, 0.0f, 0.0f);
  // A hit-scan shot lands where it is aimed at once, so it takes the car's aim target itself.
  const WeaponServices& s = GetWeaponServices();
  const ProjectileParams* block = s.projectileBlock ? s.projectileBlock(*this, GetCurrentProjectile()) : nullptr;
  return car->GetAimPoint(block && HitEventMessage::IsTracerDef(block->projectile_def));
}

void Weapon::FillRefreshFacts(CarRefreshWeaponFacts& out) const {
  const WeaponServices& s = GetWeaponServices();
  const ProjectileParams* block = s.projectileBlock ? s.projectileBlock(*this, GetCurrentProjectile()) : nullptr;
  out.tracerShot = block && HitEventMessage::IsTracerDef(block->projectile_def);
  // A launch block that is missing or has a speed that is not finite reports 0, so a reader of
  // these facts gets a finite number either way.
  out.launchSpeed = block && std::isfinite(block->projectile_speed) ? block->projectile_speed : 0.0f;
  out.carAmmo = m_ammo.kind != kCarAmmoOwn;
  out.refillTime = m_ammo.refillTime;
  out.refillForAverage = m_ammo.refillTimeForAverageCooldown;
  out.shootingCooldown = m_defCooldown;
  out.spendsAmmunition = m_ammo.kind != kCarAmmoOwn || m_ammo.owner != nullptr;
}

// Decides whether the turret may turn this frame. Looking around stops a player's turret unless
// the weapon locks its desired direction, in which case UpdateTurret goes on turning toward the
// remembered angles. The hidden and repair tests apply only when the weapon is not driven by the
// AI.
bool Weapon::TurretMayRotate(const Car& car) const {
  const WeaponServices& s = GetWeaponServices();
  const bool ai = IsAiDriven();
  const bool lookingAround = s.lookingAround && s.lookingAround(car);
  if (!(ai || !lookingAround || m_lockDesiredLookAround)) return false;
  if (IsPartBlocked() || car.IsRemoved() || (car.m_stateFlags & ENTITY_DEAD)) return false;
  if (!ai) {
    if (car.m_sceneFlags & ENTITY_SCENE_HIDDEN) return false;
    // A car that may not move while it is repaired holds its turrets too.
    if ((Car_MoveOnRepair.Int() == 0 || Car_RepairPhysics.Int() != 0) && car.m_repairState != 0 &&
        car.m_repairState != 1 && car.m_repairState != 4)
      return false;
  }
  if (IsFamilyTestSet()) return false;
  bool player = false;
  // A car held by a player slot may turn any weapon. For other cars the weapon's group must be set
  // in the script's group mask, and the group is limited to 7 before it is used as a shift count.
  for (i32 slot = 0; slot < static_cast<i32>(NetworkSystem::kSlots) && !player; ++slot) player = GetPlayerCar(slot) == &car;
  if (!player) {
    const u32 group = WeaponGroupComponent::GetGroup(this);
    if (group > 7 || !((car.m_script.ai.weaponGroupMask >> group) & 1u)) return false;
  }
  return true;
}

void Weapon::AimPointFromAngles(const Vec3& target, bool snap, f32 desiredYaw, f32 desiredPitch) {
  const f32 yr = m_yaw * 0.017453292f, pr = (m_pitch - m_limits.zeroPitch) * 0.017453292f;
  // The reverse of ComputeAimAngles: yaw 0 at the zero pitch gives (0, 0, -1), which the parent's
  // rotation then carries into the world. The aim point is where the turret really points, at
  // maximum range, and not where it was asked to point.
  Vec3 dir(-std::sin(yr) * std::cos(pr), std::sin(pr), -std::cos(yr) * std::cos(pr));
  if (const EngineEntity* parent = Parent()) dir = parent->GetTransform().rotation.Rotate(dir);
  const Vec3 eye = GetEyePosition();
  const f32 range = m_params.maxRange;
  m_aimPoint = Vec3(eye.x + dir.x * range, eye.y + dir.y * range, eye.z + dir.z * range);
  // The target itself once the turret is on it (a player's turret aiming freely only).
  if (snap && std::fabs(m_yaw - desiredYaw) < 0.1f && std::fabs(m_pitch - desiredPitch) < 0.1f &&
      std::isfinite(target.x)) {
    // Snapping removes the small angle still left once the turret has arrived; 0.1 degree is about
    // 0.87 m at a distance of 500 m. A target beyond maximum range keeps the computed point.
    const Vec3 t(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    if (t.x * t.x + t.y * t.y + t.z * t.z < range * range) m_aimPoint = target;
  }
}

// Picks a target, turns it into desired angles, fits them to what the turret can reach, steps the
// angles by at most one frame's rotation and writes the aim point. The other aim code of the frame
// builds on that result, so this runs before UpdateAimPoint. Weapons without a car or with a fixed
// barrel take a straight line ahead and skip the rest.
void Weapon::UpdateTurret(f32 dt) {
  Car* car = OwnerCar();
  if (!car) {
    const Vec3 forward = GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
    const Vec3 p = GetTransform().position;
    m_aimPoint = Vec3(p.x + forward.x * 100.0f, p.y + forward.y * 100.0f, p.z + forward.z * 100.0f);
    return;
  }
  // A fixed barrel aims where its shot goes: 100 m along its first barrel's launch frame, from the
  // muzzle (the eye and barrels carry no further offset). Not the frame turned to the accepted aim
  // point: off the local player's own AI that point is this aim point of the frame before, so the aim
  // would keep its first direction and never follow the barrel.
  if (m_fixedBarrel) {
    m_aimPoint = GetFireBoneTransform(0).TransformPoint(Vec3(0.0f, 0.0f, -100.0f));
    return;
  }
  // A family parks its turret at rest.
  if (IsFamilyTestSet()) m_yaw = 0.0f, m_pitch = m_limits.zeroPitch;
  if (!TurretMayRotate(*car)) {
    UpdateTurnSound(0.0f, 0.0f, false);
    AimPointFromAngles(Vec3(), false, 0.0f, 0.0f);
    return;
  }
  // These defaults are the rest pose. They stay in force when there is no target or its angles
  // cannot be computed, so the turret then returns to yaw 0 and the zero pitch.
  f32 desiredYaw = 0.0f, desiredPitch = m_limits.zeroPitch;
  Vec3 target = GetAimTarget();
  if (std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z)) {
    m_lastAimTarget = target;
  } else {
    // Aim points come from clients: a bad one is refused (reported once) and the last good one kept.
    if (!m_aimWarned) {
      m_aimWarned = true;
      CORE_LOG(LOG_WARNING, "Weapon '%s': an aim point that is not finite; the last one is kept", DefName(*this));
    }
    target = m_lastAimTarget;
  }
  const bool hasTarget = target.x != 0.0f || target.y != 0.0f || target.z != 0.0f;
  bool clamped = false;
  // A player's turret looking around holds the direction it had when the look began.
  const WeaponServices& services = GetWeaponServices();
  const bool memorising = !IsAiDriven() && m_lockDesiredLookAround && services.lookingAround &&
                          services.lookingAround(*car);
  // The first frame of a look-around still computes the angles and stores them below; later frames
  // reuse them. Clearing the flag as soon as the look ends makes the next one remember a fresh
  // direction.
  const bool useMemory = memorising && m_memorisedValid;
  if (!memorising) m_memorisedValid = false;
  if (useMemory) {
    desiredYaw = m_memorisedYaw, desiredPitch = m_memorisedPitch, clamped = m_memorisedClamped;
  } else if (hasTarget && ComputeAimAngles(target, &desiredYaw, &desiredPitch)) {
    if (sv_weaponDynAngle.Int() != 0) {
      f32 wy = desiredYaw, wp = desiredPitch;
      // The grid replaces the wanted direction with a waypoint on the way there and reports
      // whether the path reaches the target. A failed path counts as clamped, which also keeps the
      // aim point from snapping to a target the turret cannot face.
      clamped = !m_aimGrid.FindTurretPath(m_yaw, m_pitch, desiredYaw, desiredPitch, m_limits.zeroPitch, &wy, &wp);
      desiredYaw = wy;
      desiredPitch = wp;
    } else {
      if (desiredYaw < m_limits.minYaw || desiredYaw > m_limits.maxYaw) {
        // A direction outside the limits may be the same one written a full turn away. With limits
        // 90 to 270, -120 becomes 240 and is accepted. With limits -90 to 90, 170 becomes -190,
        // which is still outside, so the nearer limit of 90 is used and the aim counts as clamped.
        const f32 shifted = desiredYaw < m_limits.minYaw ? desiredYaw + 360.0f : desiredYaw - 360.0f;
        if (shifted >= m_limits.minYaw && shifted <= m_limits.maxYaw) {
          desiredYaw = shifted;
        } else {
          desiredYaw = std::fabs(desiredYaw - m_limits.minYaw) < std::fabs(desiredYaw - m_limits.maxYaw)
                           ? m_limits.minYaw
                           : m_limits.maxYaw;
          clamped = true;
        }
      }
      const f32 p = std::clamp(desiredPitch, m_limits.minPitch, m_limits.maxPitch);
      clamped |= p != desiredPitch;
      desiredPitch = p;
    }
  }
  if (memorising && !useMemory) {
    m_memorisedYaw = desiredYaw, m_memorisedPitch = desiredPitch, m_memorisedClamped = clamped;
    m_memorisedValid = true;
  }
  // The car's rotation bonus joins the turret's own speed; a bonus below the speed stops the turret.
  const f32 step = std::max(car->m_weaponRotationSpeedAdd + GetRotationSpeed(), 0.0f) * dt;
  f32 m = 0.0f, u = 0.0f;
  const bool unlimitedYaw = m_limits.maxYaw >= 180.0f && m_limits.minYaw <= -180.0f;
  if (sv_weaponDynAngle.Int() != 0 || unlimitedYaw) {
    // Wrapping the difference makes the turret take the short way round: from 170 to -170 the raw
    // difference of -340 becomes 20, so it turns through the back. Steps under 0.001 degree are
    // dropped so that rounding does not keep the turret trembling.
    m = std::clamp(Wrap180(desiredYaw - m_yaw), -step, step);
    if (std::fabs(m) < 0.001f) m = 0.0f;
    m_yaw = Wrap180(m_yaw + m);
  } else {
    // With limited yaw the difference is not wrapped, because the short way round could lead
    // through directions the turret may not take.
    m = std::clamp(desiredYaw - m_yaw, -step, step);
    m_yaw = std::clamp(m_yaw + m, m_limits.minYaw, m_limits.maxYaw);
  }
  u = std::clamp(desiredPitch - m_pitch, -step, step);
  if (std::fabs(u) < 0.001f) u = 0.0f;
  // Pitch is held in its limits in both modes, so the wire's range always holds.
  m_pitch = std::clamp(m_pitch + u, std::max(m_limits.minPitch, -90.0f), std::min(m_limits.maxPitch, 90.0f));
  // Turning costs accuracy by the degrees really moved this frame: 2 degrees of yaw and 1 of pitch
  // add three times the increment. DecaySpread follows in the same think and brings the sum back
  // within the limits.
  m_spread += (std::fabs(u) + std::fabs(m)) * m_params.spreadRotInc;
  m_lastYawStep = m;
  // Snapping is refused where the turret angles do not map straight onto the target direction or
  // where something other than a freely aiming player sets them: a remembered look, a clamped aim,
  // an AI, a shifted zero pitch or a scaled pitch.
  const bool snap = hasTarget && !useMemory && !clamped && !IsAiDriven() && !UsesAiAim() &&
                    m_limits.zeroPitch == 0.0f && m_limits.pitchCoef == 1.0f && sv_weaponAimPosSnap.Int() != 0;
  AimPointFromAngles(target, snap, desiredYaw, desiredPitch);
  // The aim traces look again at the new direction.
  m_restrictFrame = 0xFFFFFFFFu;
  UpdateTurnSound(m, u, true);
}

// Starts, follows and stops the turn cue through the sound service. Passing false for mayRun stops
// a running cue, which the turret's refusal path and OnDestroyed both depend on.
void Weapon::UpdateTurnSound(f32 yawStep, f32 pitchStep, bool mayRun) {
  if (!m_presentation.hasTurnSound) return;
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  bool run = mayRun && car && !car->IsRemoved() && !(car->m_stateFlags & ENTITY_DEAD);
  // Within 50 m of the listener (both in the sound system's scaled space).
  if (run) {
    const SoundSystem* sound = SoundSystem::Get();
    const Vec3 at = GetTransform().position * Sound_HackDistanceScale.value.f;
    run = sound && (at - sound->ListenerPosition()).LengthSq() <= 2500.0f;
  }
  const bool local = run && IsLocalCar(car);
  // A cue started for the other side (the own car's or another's) starts again.
  if (m_turnSoundRunning && (!run || m_turnSoundLocal != local)) {
    if (s.turnSound) s.turnSound(*this, car, false, m_turnSoundLocal, false, false);
    m_turnSoundRunning = false;
  }
  if (!run) return;
  m_turnSoundLocal = local;
  m_turnSoundRunning = true;
  // This call repeats each frame while the cue may run, and carries whether yaw and pitch moved by
  // more than 0.1 degree. The service can thus follow the motion, and not only its beginning and
  // end.
  if (s.turnSound) s.turnSound(*this, car, true, local, std::fabs(yawStep) > 0.1f, std::fabs(pitchStep) > 0.1f);
}

// Derives the accepted aim point from the turret's aim point. Weapons that need no traced marker
// accept the aim point as it is, and one that is not finite leaves the last accepted point in
// place. The others trace from the eye, so the accepted point lies on the first thing hit.
void Weapon::UpdateAimPoint() {
  const bool finite = std::isfinite(m_aimPoint.x) && std::isfinite(m_aimPoint.y) && std::isfinite(m_aimPoint.z);
  Car* car = OwnerCar();
  if (!IsLocalCar(car) || m_aimType < 3 || m_aimType == 7 || !IsReadyToFire()) {
    if (finite) m_acceptedAimPoint = m_aimPoint;
    return;
  }
  // A car its own AI drives (its AI think bit) aims along the first barrel.
  Vec3 target = m_aimPoint;
  const Vec3 eye = GetEyePosition();
  if (car->m_stateFlags & kEntityStateAiThink) {
    const Matrix4 m = m_fireBones.Empty() ? Matrix4::Compose(GetTransform().scale, GetTransform().rotation,
                                                             GetTransform().position)
                                          : BoneWorldMatrix(m_fireBones[0].bone);
    const Vec3 forward = m.TransformVector(Vec3(0.0f, 0.0f, -1.0f)).Normalized();
    target = eye + forward * 1000.0f;
  } else {
    Vec3 hit;
    // When something blocks the muzzle, the accepted point is the obstacle itself, and the long
    // trace is skipped.
    if (IsFireRestricted(&hit)) {
      m_acceptedAimPoint = hit;
      return;
    }
    if (!finite) return;
  }
  PhysicsQueryWorld* queries = LevelQueries();
  if (!queries) {
    m_acceptedAimPoint = target;
    return;
  }
  OwnCarFilter filter(car);
  TraceHit hit;
  Physics::TraceLineStepped(hit, *queries, eye, target, &filter, kRestrictionQuery, m_layerMask, 100.0f);
  m_acceptedAimPoint = hit.fraction < 1.0f ? hit.point : target;
}

namespace {
constexpr u32 kAimBeamQuery = 0x20008007u, kHighlightBeamQuery = 0x20000007u;
// The first world hit from `from` toward `to` (the car left out), in 200 m pieces; `to` without one.
Vec3 BeamEnd(const Car* car, const Vec3& from, const Vec3& to, u32 query, u32 layers) {
  PhysicsQueryWorld* queries = LevelQueries();
  if (!queries) return to;
  OwnCarFilter filter(car);
  TraceHit hit;
  Physics::TraceLineStepped(hit, *queries, from, to, &filter, query, layers, 200.0f);
  return hit.fraction < 1.0f ? hit.point : to;
}
void DestroyBeam(EntityHandle& handle) {
  // The handle is cleared even when the beam entity is already gone, so a stale handle does not
  // outlive this call.
  if (EngineEntity* beam = EntityIdTable::GetAs(handle, BeamEffectEntity::s_class)) beam->Remove();
  handle = kNoEntityHandle;
}
// The beam's ends moved, or a new beam of the definition's effect between them; -1 when none was made.
BeamEffectEntity* PlaceBeam(Weapon& w, EntityHandle& handle, const char* key, const Vec3& from, const Vec3& to) {
  BeamEffectEntity* beam = static_cast<BeamEffectEntity*>(EntityIdTable::GetAs(handle, BeamEffectEntity::s_class));
  const Vec4 a(from, 1.0f), b(to, 1.0f);
  if (!beam) {
    const ScriptTable* d = DefTable(w);
    const char* effect = nullptr;
    if (!d || !d->IsTable() || !d->GetString(key, effect) || !effect || !*effect || !w.World()) return nullptr;
    beam = BeamEffectEntity::Between(NameTable::Intern(StringView(effect)), *w.World(), w.m_layerMask, a, b, 0);
    handle = beam ? beam->Handle() : kNoEntityHandle;
    if (!beam) return nullptr;
    // The end time is put so far ahead that the beam does not run out by itself. It lasts until
    // DestroyBeam removes it, so whoever holds the handle must do that.
    beam->m_endTime = 1.0e300;
  }
  beam->m_startOffset = a;
  beam->m_endOffset = b;
  beam->PushEndpoints();
  return beam;
}
}  // namespace

void Weapon::UpdateAimBeam() {
  if (!m_presentation.hasAimBeam) return;
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  // The beam is shown only while the trigger is held, and each of these conditions also takes down
  // a beam from an earlier frame. They are tested together so that a weapon dying or losing its
  // car in mid-burst leaves no beam behind.
  if (!m_trigger || IsRemoved() || (m_stateFlags & ENTITY_DEAD) || !car ||
      (s.presentationSuppressed && s.presentationSuppressed(*car)) || m_fireBones.Empty()) {
    DestroyBeam(m_aimBeam);
    return;
  }
  const Vec3 from = BoneWorldMatrix(m_fireBones[0].bone).Translation();
  const Vec3 toward = m_acceptedAimPoint - from;
  const Vec3 dir = toward.LengthSq() > 0.0f ? toward.Normalized() : Vec3(0.0f, 0.0f, -1.0f);
  const Vec3 to = BeamEnd(car, from, from + dir * m_params.maxRange, kAimBeamQuery, m_layerMask);
  const bool existed = EntityIdTable::GetAs(m_aimBeam, BeamEffectEntity::s_class) != nullptr;
  if (BeamEffectEntity* beam = PlaceBeam(*this, m_aimBeam, "aim_beam_effect", from, to); beam && existed) {
    // The parameter marks that the next shot completes the perk's burst: with a burst of 4 it
    // turns to 1 at a stack of 3. It is set only on a beam that existed before this call, so a new
    // beam gets it one frame later.
    const bool next = GetPerkMechanic() == PerkMechanic::OMEGA_OF_BURST && perk.stack == GetBurstSize(0) - 1;
    beam->SetParam(0, next ? 1.0f : 0.0f);
  }
}

void Weapon::UpdateAiHighlightBeam() {
  Car* car = OwnerCar();
  // A weapon without a highlight duration has no highlight beam, and so nothing to take down. For
  // the others the beam follows the first barrel as the turret sweeps, and is removed once the
  // highlight time has passed.
  if (!(m_highlightDuration > 0.0f) || !car) return;
  if (g_FrameTimer.gameTime >= m_highlightTime || IsRemoved() || (m_stateFlags & ENTITY_DEAD) || m_fireBones.Empty()) {
    DestroyBeam(m_highlightBeam);
    return;
  }
  const Matrix4 bone = BoneWorldMatrix(m_fireBones[0].bone);
  const Vec3 from = bone.Translation();
  const Vec3 forward = (-bone.Axis(2)).Normalized();
  const Vec3 to = BeamEnd(car, from, from + forward * m_params.maxRange, kHighlightBeamQuery, m_layerMask);
  PlaceBeam(*this, m_highlightBeam, "ai_aim_highlight_beam", from, to);
}

// Tells whether something stands directly before a barrel. The traces run at most once per frame
// and later callers get the stored answer, until UpdateTurret resets the frame mark. A weapon that
// has not yet had its think this frame answers false without tracing.
bool Weapon::IsFireRestricted(Vec3* hitOut) {
  const u32 frame = g_FrameTimer.frameCounter;
  if (m_lastThinkFrame != static_cast<i32>(frame)) return false;
  if (m_restrictFrame != frame) {
    m_restrictFrame = frame;
    m_restricted = false;
    for (const FireBone& bone : m_fireBones) {
      const u32 index = static_cast<u32>(&bone - m_fireBones.begin());
      Matrix4 m = BoneWorldMatrix(bone.bone);
      // The axes are normalized so that a scaled model does not stretch the distances measured
      // along them.
      for (u32 r = 0; r < 3; ++r) m.SetAxis(r, m.Axis(r).Normalized(), 0.0f);
      const Vec3 d = -m.Axis(2);  // the fire direction: local -Z
      const f32 l = GetBarrelLength(index);
      // The frame is moved back from the muzzle to the level of the pivot, and the length goes to
      // the test separately. The car's own parts can then be checked along the barrel too, while
      // the world trace begins at the muzzle again. With a negative length the bone already lies
      // behind the pivot and the frame stays where it is.
      if (l >= 0.0f) m.SetAxis(3, m.Translation() - d * l, 1.0f);
      const bool blocked = TestFireRestriction(m, std::fabs(l), &m_restrictHit);
      m_restricted |= blocked;
      // The debug view draws every barrel's line of fire (to the hit, marked, when it is blocked).
      static const CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
      if (debug && debug->Int() == 3) {
        const ProjectileFeedback& draw = GetProjectileFeedback();
        const Car* car = OwnerCar();
        if (car && car->HitObject() && draw.debugTimedLine) {
          Vec3 start, end;
          RestrictionSegment(m, std::fabs(l), *car, &start, &end);
          if (blocked) {
            draw.debugTimedLine(start, m_restrictHit, 0xFFFF0000u, 0.0f);
            if (draw.debugTimedSphere) draw.debugTimedSphere(m_restrictHit, 0.02f, 0xFFFF0000u, 0.0f);
          } else {
            draw.debugTimedLine(start, end, 0xFF00FF00u, 0.0f);
          }
        }
        // With the debug view on, the loop visits the remaining barrels so that each line is
        // drawn. Without it the first blocked barrel settles the answer and the rest are not
        // traced.
        continue;
      }
      if (blocked) break;
    }
  }
  if (hitOut && m_restricted) *hitOut = m_restrictHit;
  return m_restricted;
}

// Both ends are measured from the frame's origin, so the length includes the barrel part x.
// Without a positive length in the definition the diagonal of the car's bounds is used, which
// scales the check with the size of the car. The debug lines use this same function and so show
// the segment that is traced.
f32 Weapon::RestrictionSegment(const Matrix4& frame, f32 x, const Car& car, Vec3* start, Vec3* end) const {
  const Vec3 d = -frame.Axis(2), origin = frame.Translation();
  f32 length = m_restrictTraceLength;
  if (!(length > 0.0f)) length = (car.m_localBoundsMax - car.m_localBoundsMin).Length();
  length *= GetTransform().scale.z;
  *start = origin + d * x;
  *end = origin + d * length;
  return length;
}

bool Weapon::TestFireRestriction(const Matrix4& frame, f32 x, Vec3* hitOut) {
  Car* car = OwnerCar();
  // The car's hit collision is its part-collision set: without it the car is not assembled yet.
  if (!car || !car->HitObject()) return false;
  const Vec3 origin = frame.Translation();
  Vec3 start, end;
  const f32 length = RestrictionSegment(frame, x, *car, &start, &end);
  PhysicsQueryWorld* queries = LevelQueries();
  // The filter lets the world trace pass through the own car, so the car's parts need their own
  // test further down. Which test follows depends on the overlap setting: a ray against the car's
  // collision, or the box ahead of the muzzle.
  RestrictionFilter filter(this, car);
  if (queries) {
    if (hitOut) {
      TraceHit hit;
      Physics::TraceLine(hit, *queries, start, end, &filter, kRestrictionQuery, m_layerMask);
      if (hit.fraction < 1.0f) {
        *hitOut = hit.point;
        return true;
      }
    } else if (Physics::TraceLineAny(*queries, start, end, &filter, kRestrictionQuery, m_layerMask)) {
      return true;
    }
  }
  if (!m_checkRestrictionOverlap) {
    // The segment against the car's own parts (its hit collision where it stands).
    const CollisionObject* parts = car->HitObject();
    QueryHit hit;
    struct ::Pose pose;
    pose.position = parts->m_position;
    pose.rotation = parts->m_rotation;
    // This ray starts at the frame's origin and not at the muzzle, so a part of the car that the
    // barrel itself passes through blocks the shot too.
    if (CollisionObject::RayTest(hit, origin, end, parts, pose)) {
      if (hitOut) *hitOut = hit.position;
      return true;
    }
    return false;
  }
  if (!queries || !queries->physicsWorld) return false;
  // An oriented box ahead of the muzzle, growing downward with the projectile count; the world query
  // compares bounds, so its world-axis bounds are asked.
  const Vec3 sc = GetTransform().scale, h = m_restrictOverlapHalf;
  const f32 n = m_restrictProjectileCount;
  const Vec3 half(h.x * sc.x, h.y * sc.y * n, length * 0.5f);
  const Vec3 ax = frame.Axis(0), ay = frame.Axis(1), az = frame.Axis(2);
  // Lowering the centre by the added half height keeps the top of the box in place. With a half
  // height of 0.5 and a count of 3 the box is 1.5 half high and its centre sits 1.0 lower: the top
  // stays 0.5 above the line and the bottom reaches 2.5 below it.
  const Vec3 centre =
      start + az * -(sc.z * m_restrictOffsetZ + length * 0.5f) - ay * (h.y * sc.y * n - h.y * sc.y);
  // The absolute parts of the three axes, weighted by the half sizes, give the smallest
  // world-aligned box around the turned one. At odd angles it is larger than the turned box, so
  // the check errs toward blocked.
  const Vec3 extent(std::fabs(ax.x) * half.x + std::fabs(ay.x) * half.y + std::fabs(az.x) * half.z,
                    std::fabs(ax.y) * half.x + std::fabs(ay.y) * half.y + std::fabs(az.y) * half.z,
                    std::fabs(ax.z) * half.x + std::fabs(ay.z) * half.y + std::fabs(az.z) * half.z);
  IgnoreEntityBodies ignore(this);
  if (PhysicsWorld::OverlapBoxAny(queries->physicsWorld, centre - extent, centre + extent, kHitWorldMaskBit,
                                  car->m_layerMask, &ignore)) {
    if (hitOut) *hitOut = start;
    return true;
  }
  return false;
}

// Refreshes the grid of directions the turret can take and hands back the grid's answer. Fixed
// barrels and a switched-off grid answer 0 at once, so callers need no test of their own.
i32 Weapon::UpdateReachGrid(i32 mode) {
  if (m_fixedBarrel || sv_weaponDynAngle.Int() == 0) return 0;
  // The budget is static and so shared by all weapons. Together with the frame counter and the
  // limit it bounds the barrel tests per frame, not per weapon, which spreads the work of many
  // turrets over several frames.
  static WeaponAimGridBudget s_budget;
  u32 limit = static_cast<u32>(std::max(sv_weaponDynAngleTraceLimit.Int(), 0));
  // The car core's flag that divides the budget by five is not in the car record yet.
  const WeaponServices& services = GetWeaponServices();
  struct Ctx {
    Weapon* weapon;
    const WeaponServices* services;
  } ctx{this, &services};
  // The editor's scene answers when it is installed; in battle the car's own parts do.
  const WeaponAimGrid::BlockedTest test =
      services.barrelBlocked ? +[](void* user, f32 yaw, f32 pitch) {
        Ctx* c = static_cast<Ctx*>(user);
        return c->services->barrelBlocked(*c->weapon, yaw, pitch);
      }
                             : +[](void* user, f32 yaw, f32 pitch) {
                                 return static_cast<Ctx*>(user)->weapon->IsBarrelBlocked(yaw, pitch);
                               };
  return m_aimGrid.Update(mode, m_limits.zeroPitch, m_limits, s_budget, g_FrameTimer.frameCounter, limit, test, &ctx);
}

// Answers whether the turret would touch its own car at the given angles without moving anything:
// barrels and body are turned in the calculation only. The barrels are tried first as short rays,
// then the body as boxes. A weapon without an assembled car is not blocked.
bool Weapon::IsBarrelBlocked(f32 yaw, f32 pitch) const {
  const Car* car = OwnerCar();
  const CollisionObject* parts = car ? car->HitObject() : nullptr;
  if (!parts) return false;
  // The model holds its barrels at rest (yaw 0, the zero pitch): the turn about the pivot, in the
  // parent's frame, carries them to the asked direction.
  const auto turn = [this](f32 y, f32 p) {
    const Quat local = Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), y * 0.017453292f) *
                       Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), (p - m_limits.zeroPitch) * 0.017453292f);
    const EngineEntity* parent = const_cast<Weapon*>(this)->Parent();
    const Quat frame = parent ? parent->GetTransform().rotation : Quat::Identity();
    // Wrapping the local turn between the parent's rotation and its inverse turns it into a world
    // rotation about the parent's axes. It can then be applied directly to world offsets from the
    // pivot.
    return frame * local * frame.Conjugate();
  };
  const Quat rotation = turn(Wrap180(yaw), pitch);
  const Vec3 pivot = GetEyePosition();
  struct ::Pose pose;
  pose.position = parts->m_position;
  pose.rotation = parts->m_rotation;
  for (u32 i = 0; i < m_fireBones.Size(); ++i) {
    const Matrix4 m = BoneWorldMatrix(m_fireBones[i].bone);
    const Vec3 d = rotation.Rotate(m.TransformVector(Vec3(0.0f, 0.0f, -1.0f)).Normalized());
    const Vec3 muzzle = pivot + rotation.Rotate(m.Translation() - pivot);
    const Vec3 back = muzzle - d * GetBarrelLength(i);  // from the muzzle back along the barrel
    QueryHit hit;
    if (CollisionObject::RayTest(hit, muzzle, back, parts, pose)) return true;
  }
  // The turret's body: every hit entry on a bone, turned with the turret, as the box around its shape.
  const HitCollisionComponent* own = GetHitCollision();
  if (!own) return false;
  // Contacts with the weapon's own fixed shapes (its base in the car's compound) do not count.
  struct Touch final : QueryHitVisitor {
    const Car* car;
    EntityHandle self;
    bool touched = false;
    void Visit(const QueryHit& hit) override {
      // Only contacts at fraction 0, where the shapes already meet, count. After the first one the
      // visitor ignores the rest, since one touch settles the answer.
      if (touched || hit.fraction > 0.0f) return;
      for (const Car::CarHitChild& child : car->HitChildren())
        if (child.shape == hit.shape && child.owner == self) return;
      touched = true;
    }
  } touch;
  touch.car = car;
  touch.self = Handle();
  for (const HitCollisionComponent::Entry& entry : own->entries) {
    // Entries on bone 0 or without a bone are left out, as are entries whose physics object is
    // gone. The scale test below refuses zero, absurd and NaN sizes, since a NaN fails its
    // comparisons.
    if (entry.bone <= 0 || !entry.object || entry.object->IsDestroyed()) continue;
    const Vec3 sc(std::fabs(entry.scale.x), std::fabs(entry.scale.y), std::fabs(entry.scale.z));
    if (!(sc.x >= 1e-6f && sc.x <= 1e6f && sc.y >= 1e-6f && sc.y <= 1e6f && sc.z >= 1e-6f && sc.z <= 1e6f)) continue;
    const btCollisionShape* shape = entry.object->m_object.getCollisionShape();
    if (!shape) continue;
    btVector3 mn, mx;
    shape->getAabb(btTransform::getIdentity(), mn, mx);
    const struct ::Pose at = FromBullet(entry.object->m_object.getWorldTransform());
    const Vec3 localCentre((mn.x() + mx.x()) * 0.5f, (mn.y() + mx.y()) * 0.5f, (mn.z() + mx.z()) * 0.5f);
    const Vec3 centre = at.position + at.rotation.Rotate(localCentre);
    QueryShape box;
    box.kind = kQueryBox;
    // The box is carried around the pivot like the barrels, while its own orientation is turned
    // separately. Leaving out either step would test the shape in the wrong place or at the wrong
    // angle.
    box.position = pivot + rotation.Rotate(centre - pivot);
    box.rotation = (rotation * at.rotation).Normalized();
    box.params.halfExtents = Vec3((mx.x() - mn.x()) * 0.5f, (mx.y() - mn.y()) * 0.5f, (mx.z() - mn.z()) * 0.5f);
    CollisionObject::CollectContacts(box, parts, pose, touch);
    if (touch.touched) return true;
  }
  return false;
}

// Asks the grid whether the current aim target lies in a free direction. Weapons that do not use
// the check count as reachable, and a weapon without a car does not. Without a target the
// straight-ahead cell stands in for it, because the turret returns there.
bool Weapon::IsAimReachable() {
  if (sv_weaponDynAngle.Int() == 0 || m_fixedBarrel || !m_checkReachableAim) return true;
  if (!OwnerCar()) return false;
  const Vec3 target = GetAimTarget();
  if (target.x == 0.0f && target.y == 0.0f && target.z == 0.0f)
    return AimsByColumn() ? m_aimGrid.ColumnHasFree(0) : m_aimGrid.IsFree(0, 0);
  f32 yaw = 0.0f, pitch = m_limits.zeroPitch;
  if (!ComputeAimAngles(target, &yaw, &pitch)) return false;
  const i32 column = WeaponAimGrid::ColumnOfYaw(yaw);
  return AimsByColumn() ? m_aimGrid.ColumnHasFree(column) : m_aimGrid.IsFree(WeaponAimGrid::RowOfPitch(pitch), column);
}

bool Weapon::AimsByColumn() const {
  // Such weapons are judged by yaw alone: one free cell anywhere in the column is enough, whatever
  // the pitch toward the target.
  return IsA(ArtilleryWeapon::s_class) || ArtilleryComponentType::Get(this) != nullptr;
}

bool Weapon::IsPointReachable(const Vec3& point) const {
  if (sv_weaponDynAngle.Int() == 0 || m_fixedBarrel) return true;
  const Vec3 p = GetTransform().position;
  // The direction is taken in the weapon's own frame and from its own position, not from the eye
  // and the parent as in ComputeAimAngles. The two can therefore differ slightly for points close
  // to the weapon.
  Vec3 d = GetTransform().rotation.InverseRotate(Vec3(point.x - p.x, point.y - p.y, point.z - p.z));
  const f32 len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(len > 0.0f) || !std::isfinite(len)) return false;
  d = Vec3(d.x / len, d.y / len, d.z / len);
  const i32 column = WeaponAimGrid::ColumnOfYaw(std::atan2(-d.x, -d.z) * 57.29578f);
  const i32 row = WeaponAimGrid::RowOfPitch(std::asin(std::clamp(d.y, -1.0f, 1.0f)) * 57.29578f);
  return AimsByColumn() ? m_aimGrid.ColumnHasFree(column) : m_aimGrid.IsFree(row, column);
}

bool Weapon::IsForwardSectorBlocked() const {
  if (m_fixedBarrel && !IsLockReleased()) return true;
  // The yaw range has to contain both -45 and 45 degrees. A range of -90 to 90 passes, while -30
  // to 180 counts as blocked because it does not reach far enough to one side. A full turn passes
  // in whatever numbers it is written.
  const bool span360 = m_limits.maxYaw - m_limits.minYaw >= 360.0f;
  if (!span360 && (m_limits.minYaw > 45.0f || m_limits.maxYaw < 45.0f)) return true;
  if (!span360 && (m_limits.minYaw > -45.0f || m_limits.maxYaw < -45.0f)) return true;
  return sv_weaponDynAngle.Int() != 0 && m_aimGrid.ForwardColumnsBlocked();
}

// Packs the weapon's state into one byte, where several bits can be set together: a weapon that is
// cooling down and has no ammunition gives 3. The restriction bit holds good only after this
// frame's think, since IsFireRestricted answers false before it.
u8 Weapon::GetStatusFlags() {
  u8 flags = 0;
  if (IsCoolingDown()) flags |= 1;
  if (!HasAmmo()) flags |= 2;
  if (IsFireRestricted()) flags |= 4;
  // Bit 3 (the single-shot trigger's held flag) is the single-shot family's.
  if (IsOverheated()) flags |= 16;
  if (const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(this) : nullptr;
      power && power->IsDisabled())
    flags |= 32;
  if (!IsAimReachable()) flags |= 128;
  return flags;
}

void Weapon::SetEmissionIntensityMechanics(i32 mechanics) {
  // One weapon has one glow mechanic. The first one set stays, and a later request is logged and
  // refused, so the order of the calls decides which wins.
  if (m_emissionMechanics != kEmissionNone) {
    CORE_LOG(LOG_ERROR,
             "Weapon.SetEmissionIntensityMechanics(): Can't control animated mock '%s' and '%s', Only one of the "
             "parameters can be 'true'.",
             GetEmissionMechanicsName(m_emissionMechanics), GetEmissionMechanicsName(mechanics));
    return;
  }
  m_emissionMechanics = mechanics;
}

f32 Weapon::CalcEmissionIntensity() {
  switch (m_emissionMechanics) {
    case kEmissionNone: CarPart::UpdateEmissionIntensity(); break;
    case kEmissionCooldown:
      // An empty weapon is dark even while it cools down. Otherwise the glow grows back with the
      // cooldown: a remaining fraction of 0.75 gives 0.25.
      m_emissionIntensity = !m_ammo.HasAnyAmmo() ? 0.0f : IsCoolingDown() ? 1.0f - m_cooldown.fraction : 1.0f;
      break;
    case kEmissionRefill: m_emissionIntensity = IsRefilling() ? 1.0f : 0.0f; break;
    case kEmissionHeat:
      m_emissionIntensity =
          m_heat.enabled && m_heat.maxHeat > 0.0f ? std::clamp(m_heat.GetHeat(), 0.0f, m_heat.maxHeat) / m_heat.maxHeat : 0.0f;
      break;
    case kEmissionCharge: m_emissionIntensity = GetRemainingChargeFraction(); break;
    default: CORE_LOG(LOG_ERROR, "Weapon.CalcEmissionIntensity(): Unknown emission intensity mechanics."); break;
  }
  return m_emissionIntensity;
}

bool Weapon::IsWeaponTiltBad() const {
  // A model with an eye and a root bone measures its roll along the line from the root to the eye.
  if (m_eyeBone >= 0 && m_rootBone >= 0) {
    const Vec3 d = GetEyePosition() - BoneWorldMatrix(m_rootBone).Translation();
    const f32 len = d.Length();
    // The height of the unit vector from root to eye is the cosine of its angle to the vertical.
    // With a limit of 60 degrees the stored cosine is 0.5, so a weapon leaning 75 degrees, with a
    // height of about 0.26, is badly tilted. Coinciding bones fall through to the entity's own up
    // axis.
    if (len > 0.0f && std::isfinite(len)) return d.y / len < m_goodRollCos;
  }
  const Vec3 up = GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  return up.y < m_goodRollCos;
}

// Rebuilds what the weapon's item, perk, alternate mode and car influence. Spawn calls it with
// true and the car refresh with false, and the flag goes on to the ammunition setup. The order
// counts: the cooldown is set up before the ammunition, which takes its duration ratio, and the
// parameters before the fire interval, which takes their fire rate.
void Weapon::ReadPartParams(bool initial) {
  const ScriptTable* d = DefTable(*this);
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  m_params.Build(d, item, DefName(*this));
  if (const WeaponModifiers* mode = m_altModes.Active()) m_params.ApplyAltMode(*mode);
  m_cooldown.Setup(m_defCooldown, DefFloat(d, "min_shooting_cooldown", 0.0f),
                   DefFloat(d, "self_shooting_cooldown_mul_high_speed", 0.0f), m_defCooldown);
  Car* car = OwnerCar();
  AmmoSetupSource source{d, DefName(*this), item};
  const GameModeModifiers modifiers = CarGameModeModifiers(car);
  m_ammo.Setup(source, GetAmmoKey(), initial, car, car ? &modifiers : nullptr, 0.0f, m_cooldown.durationRatio,
               nullptr);
  // The heat contributors: the car, then every other part of it; the active alternate mode scales it.
  const WeaponModifiers* mode = m_altModes.Active();
  m_heat.SetupForPart(*this, d, item, car, mode ? mode->heatIncMul : 0.0f, mode ? mode->heatDecMul : 0.0f);
  UpdateFireInterval();
  if (car && GetWeaponServices().computeCarBlocks) GetWeaponServices().computeCarBlocks(*this, *car);
  ReadFamilyParams();
}

f32 Weapon::PerkComponentModifier(PerkModValueType type) const {
  const PerkComponent* c = PerkComponentType::Get(this);
  const f32 m = c ? c->GetModifiers(type).multiply : 0.0f;
  return std::isfinite(m) ? m : 0.0f;
}

f32 Weapon::GetFireRateMultiplier() const {
  f32 s = PerkComponentModifier(PerkModValueType::fire_rate);
  const PerkMechanic m = GetPerkMechanic();
  if (m == PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF && perk.value > 0.0f) s += perk.value * m_params.perkFireRateMul;
  if (m == PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF && perk.stack > 0)
    s += static_cast<f32>(perk.stack) * m_params.perkFireRateMul;
  if (!std::isfinite(s)) s = 0.0f;
  // A bonus adds to 1 and a penalty divides, so the factor stays positive: 0.25 gives 1.25, -0.25
  // gives 0.8 and -1 gives 0.5. A plain sum would reach zero at -1 and leave no valid shot period.
  return s >= 0.0f ? s + 1.0f : 1.0f / (1.0f - s);
}

f32 Weapon::CarFireRateFactor() const {
  const Car* car = OwnerCar();
  return car ? car->m_auraModifiers.fireRateMul : 1.0f;
}

// The rate is in shots per minute, so 600 gives a period of 0.1 s. Think calls this each frame
// because perks and the car's auras can change the rate between shots. The computed rate is
// returned even when the period was not updated.
f32 Weapon::UpdateFireInterval() {
  const f32 rate = GetFireRateMultiplier() * CarFireRateFactor() * m_params.fireRate;
  // A car coefficient of 0 or less would give no period at all: the weapon keeps its last one, and
  // says so once.
  if (rate > 0.0f && std::isfinite(rate)) {
    m_shotPeriod = 60.0f / rate;
  } else if (!m_rateWarned) {
    m_rateWarned = true;
    CORE_LOG(LOG_ERROR, "Weapon '%s': fire rate %g is not positive; the shot period stays %g s", DefName(*this),
             static_cast<double>(rate), static_cast<double>(m_shotPeriod));
  }
  return rate;
}

i32 Weapon::GetBurstSize(i32 requested) const {
  const i32 r = requested <= 0 ? static_cast<i32>(m_params.burstSize) : requested;
  // Single shots are not extended by perks. For real bursts the sum is cut down to a whole number:
  // a burst of 3 with two stacks of 0.75 is 4.5 and fires 4.
  if (r < 2) return r;
  f32 x = 0.0f;
  const PerkMechanic m = GetPerkMechanic();
  if (m == PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF && perk.value > 0.0f) x = perk.value * m_params.burstAdd;
  if (m == PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF && perk.stack > 0)
    x = static_cast<f32>(perk.stack) * m_params.burstAdd;
  // Held in the integer range so the truncation is defined for any perk value.
  const f32 total = static_cast<f32>(r) + x;
  return std::isfinite(total) ? static_cast<i32>(std::clamp(total, 0.0f, 1.0e9f)) : r;
}

// An innate AI weapon answers true whatever the console says. After that mode 0 switches the AI
// off and mode 2 switches it on for all, and other modes look at the car's class and, when
// leviathan groups are in use, at the weapon group's bit in the two autonomy masks.
bool Weapon::IsAiDriven() const {
  if (m_innateAi) return true;
  const i32 mode = sv_weaponAi.Int();
  if (mode == 0) return false;
  if (mode == 2) return true;
  const Car* car = OwnerCar();
  if (!car) return false;
  if (car_leviathanWeaponGroups.Int() == 0) return car->m_carClass == 1;
  const u32 group = WeaponGroupComponent::GetGroup(this);
  return car->m_carClass == 1 && group <= 7 &&
         (((car->m_autonomousMask | car->m_semiAutonomousMask) >> group) & 1u) != 0;
}

bool Weapon::IsPartBlocked() const {
  const PowerComponent* power =
      CarPowerParts().component ? CarPowerParts().component(const_cast<Weapon*>(this)) : nullptr;
  return power && power->IsDisabled();
}

EngineEntity* Weapon::GetHandleEntity(const Vector<EntityHandle>& handles, u32 index) {
  CORE_DEBUG_CHECK(index < handles.Size());
  return EntityIdTable::Get(handles[index]);
}

bool Weapon::IsReadyToFire() const {
  // The power state is the part's.
  const PowerComponent* power =
      CarPowerParts().component ? CarPowerParts().component(const_cast<Weapon*>(this)) : nullptr;
  if (!HasAmmo() || (power && power->IsDisabled()) || IsAiDriven()) return false;
  // A weapon that checks the box ahead of its muzzle is ready only with that box clear.
  return !m_checkRestrictionOverlap || !const_cast<Weapon*>(this)->IsFireRestricted();
}

void Weapon::ReduceCooldown(f32 amount) {
  // A clamp would let a NaN through and leave the cooldown stuck, so such an amount is ignored.
  // Otherwise the fraction drops directly: 0.6 less 0.25 leaves 0.35 of the cooldown.
  if (!std::isfinite(amount)) return;
  m_cooldown.fraction = std::clamp(m_cooldown.fraction - amount, 0.0f, 1.0f);
}

f32 Weapon::GetCooldownTimes() const { return m_cooldown.CurrentDuration(CooldownSpeedShare()); }

f32 Weapon::CooldownSpeedShare() const {
  // The cooldown moves toward its high-speed duration as the car nears the cooldown threshold speed;
  // a switched-off part keeps the duration at rest.
  const Car* car = OwnerCar();
  ShotCooldownCar c;
  if (car) {
    c.hasCar = true;
    c.speed = const_cast<Car*>(car)->GetLinearVelocity().Length();
    c.thresholdSpeed = car->GetThresholdSpeedCooldown(false);
    c.ownerSwitchedOff = IsPartBlocked();
  }
  const f32 share = ShootingCooldown::GetSpeedShare(c);
  return std::isfinite(share) ? share : 0.0f;
}

// Tells which of the n indicator models to hide; a set bit means hidden. UpdatePreDeployModels
// compares the mask with the one before it to find the models that have come back. At most 64
// models fit in the mask.
u64 Weapon::GetIndicatorMask(u32 n, bool showCooldown) const {
  n = std::min(n, 64u);
  // Sets the bits from the given index up to n. With n at 6 and a start of 4 this marks models 4
  // and 5, which is 48, and a start of n or more marks none.
  const auto bitsFrom = [n](u32 from) -> u64 {
    u64 m = 0;
    for (u32 i = from; i < n; ++i) m |= u64(1) << i;
    return m;
  };
  u64 result = 0;
  const u32 cap = m_ammo.clipCapacity;
  const EActivity activity = CurrentActivity();
  if (cap != 0) {
    if (cap == n) {
      // 64-bit and saturated: a clip of 64 spent shots sets every bit.
      const u32 spent = cap - std::min(m_ammo.clip, cap);
      // Models disappear from the first one on: a drum of 8 with 5 rounds left has spent 3, which
      // gives 7 and hides models 0 to 2. The separate case for 64 is needed because shifting a
      // 64-bit value by 64 is undefined.
      result = spent >= 64 ? ~u64(0) : (u64(1) << spent) - 1;
    } else if (m_singlePreDeployRevolver) {
      // One model for the whole drum: gone while nothing is left and while a shot plays.
      if ((HasLimitedAmmo() && !HasAmmo()) || activity == kWeaponActivityFire ||
          activity == kWeaponActivityFireLast || activity == kWeaponActivityFireSpecial)
        result = bitsFrom(0);
    }
  } else if (m_preDeploySpecialScheme) {
    // Bit 0 the cooldown, bit 2 the last charge, bit 1 the idle pose still blending in; with nothing
    // left every model is spent.
    const i32 a = GetAmmo();
    result = (IsCoolingDown() ? 1u : 0u) + (a == 1 ? 4u : 0u);
    if (activity == kActivityIdle && IsActivityInTransition()) result |= 2u;
    if (a == 0) result |= bitsFrom(0);
    return result;
  } else if (HasLimitedAmmo()) {
    i32 g = GetAmmo();
    if (m_params.pelletCount >= 2)
      g = HasAmmo() ? static_cast<i32>(n) : 0;
    else if (m_params.burstSize < 2 && m_params.launchFromAllBarrels)
      g = !HasAmmo() ? 0 : GetAmmo() < 2 ? static_cast<i32>(m_fireBones.Size()) : static_cast<i32>(n);
    else if (m_params.burstSize >= 2 && (HasAmmo() || m_firing))
      g = static_cast<i32>(n);
    // Deployed entities keep their models away until they are gone and reloaded.
    if (m_reloadOnDestruction && (m_deployedCount != 0 || GetTimerRemaining() > 0.0f)) g = 0;
    // Here g is the number of models that stay visible, counted from the first. A negative count
    // is raised to 0 before it becomes a shift start.
    if (g < static_cast<i32>(n)) result |= bitsFrom(static_cast<u32>(std::max(g, 0)));
  }
  // A weapon with single pellets hides just its last model during the cooldown, while one with
  // several pellets hides them all.
  if (showCooldown && IsCoolingDown() && n > 0) result |= m_params.pelletCount < 2 ? (u64(1) << (n - 1)) : bitsFrom(0);
  return result;
}

// Sets the ammunition up again after the car's ammunition changed, this time with the value and
// the entity behind the change. The initial flag is false because the weapon is already in use.
void Weapon::OnCarAmmoChanged(f32 value, EngineEntity* other) {
  Car* car = OwnerCar();
  if (!car) return;
  AmmoSetupSource source{DefTable(*this), DefName(*this), GetEntityKepItem(this)};
  const GameModeModifiers modifiers = CarGameModeModifiers(car);
  m_ammo.Setup(source, GetAmmoKey(), false, car, &modifiers, value, m_cooldown.durationRatio, other);
}

// Both the weapon's own perk and that of the part that made the kill must be the ammunition
// recovery one. The limits are then taken from the weapon's own perk, not from the killer's.
void Weapon::OnOwnerCarKill(i32 count, CarPart* killerPart) {
  const PerkDef* own = perk.def;
  const PerkDef* killer = killerPart ? killerPart->perk.def : nullptr;
  const bool matches = own && killer && own->mechanics == PerkMechanic::RECOVERY_AMMO_AFTER_DESTRUCTION &&
                       killer->mechanics == PerkMechanic::RECOVERY_AMMO_AFTER_DESTRUCTION;
  if (matches) OnOwnerCarKill(count, true, own->max_stack, own->perk_param);
}

void Weapon::OnOwnerCarKill(i32 count, bool perkMatches, i32 maxStack, f32 perkParam) {
  // Kills count in the perk's stack; each completed stack grants "perk_param" units (at least 1).
  if (!perkMatches || maxStack <= 0 || count <= 0) return;
  perk.stack = static_cast<i32>(std::min<i64>(static_cast<i64>(std::max(perk.stack, 0)) + count, 1 << 30));
  if (perk.stack < maxStack) return;
  // With a limit of 3, a stack of 2 and 5 new kills the sum is 7: two stacks are complete and 1
  // kill remains. A perk parameter of 2 then grants 4 units. The sums are made in 64 bits and
  // capped so that large counts cannot overflow.
  const i32 k = perk.stack / maxStack;
  perk.stack %= maxStack;
  const i32 r = std::isfinite(perkParam) ? static_cast<i32>(std::clamp(perkParam, 1.0f, 1.0e6f)) : 1;
  const i64 grant = static_cast<i64>(k) * r;
  if (IsRefilling()) return;
  if (m_params.revolver) {
    if (m_ammo.kind == kCarAmmoOwn)
      m_ammo.clip = static_cast<u32>(std::min<i64>(static_cast<i64>(m_ammo.clip) + grant, m_ammo.clipCapacity));
  } else if (!m_ammo.IsUnlimited() && m_ammo.maximum >= 0) {
    // "-1 means unlimited": an unlimited store takes no refund.
    m_ammo.Add(static_cast<i32>(std::min<i64>(grant, 1 << 30)));
  }
}

// [SECTION] firing cycle

void Weapon::Think() {
  // The steps below form a chain. The shot period comes first, then the trigger, then the turret,
  // whose movement adds spread before DecaySpread settles it. The cooldown, the aim trace, heat
  // and ammunition follow, and the sounds, indicators and beams come last so that they show this
  // frame's values.
  CarPart::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  const f64 now = g_FrameTimer.gameTime;
  UpdatePerkState(dt);
  UpdateFireInterval();
  if (Parent()) UpdateReachGrid(0);
  if ((IsAiDriven() || UsesAiAim()) && !IsReplica()) AiFireStep();
  // A player's weapon holds its trigger while the player holds its group's fire input, a bot's while
  // its controller wants the group to fire: the press command only starts it, and no command
  // releases it.
  if (!IsReplica() && !IsAiDriven())
    if (const Car* car = OwnerCar()) {
      const i32 slot = GetEntityPlayerIndex(car);
      if ((slot >= 0 && slot <= 31 && !IsBotSlot(slot)) || car->m_aiActive)
        m_trigger = car->IsGroupFiring(static_cast<i32>(WeaponGroupComponent::GetGroup(this)));
    }
  UpdateTurret(dt);
  DecaySpread(dt, now);
  m_cooldown.Update(dt, CooldownSpeedShare());
  UpdateAimPoint();
  bool wasOverheated = false;
  // Only the server acts on the cleared heat here. A client's copy updates its heat as well, but
  // runs OnHeatCleared when the notification arrives, so the event does not happen twice.
  if (m_heat.Update(dt, now, &wasOverheated) && !IsReplica()) OnHeatCleared(wasOverheated);
  if (!IsReplica()) {
    if (m_params.revolver && !m_ammo.refilling) m_refillBonus = 0.0f;
    const f32 m = m_cooldown.rateRatio;
    // A bonus multiplies the refill rate and a penalty divides it: 0.5 gives 1.5 times the rate
    // and -0.5 gives the rate divided by 1.5. The rate stays positive however large the penalty
    // is.
    const f32 r = m_refillBonus >= 0.0f ? m * (1.0f + m_refillBonus) : m / (1.0f - m_refillBonus);
    m_ammo.UpdateRefill(m_firing, r, dt);
    UpdateAmmoRefund(r, dt);
    // An exhaust-first request made while busy takes effect once the weapon is not.
    if (PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(this) : nullptr)
      power->ApplyPendingExhaustFirst();
  }
  if (Car* car = OwnerCar()) CycleSounds(*car);
  UpdateCooldownIndicators();
  UpdateAimBeam();
  UpdateAiHighlightBeam();
  UpdateAuraEffects();
  UpdatePreDeployModels();
  UpdateSpecialEffects();
  // The glow follows the selected mechanics; a perk part's think has pushed it already this frame.
  if (!PushesPerkGlowInThink()) PushEmissionIntensity();
  UpdateTrackAnimSpeed();  // after this frame's cooldown
}

bool Weapon::IsPreDeployActive() const {
  const PreDeployComponent* pre = PreDeployComponentType::Get(this);
  return pre && pre->active;
}

void Weapon::UpdatePreDeployModels() {
  PreDeployComponent* pre = PreDeployComponentType::Get(this);
  // Hides and shows the models by comparison with their present state, so the hidden flag is
  // touched only when it changes. A model whose bit has just cleared has been reloaded, and it is
  // highlighted for as long as its preparation lasts.
  if (!pre || pre->models.Empty()) return;
  const u32 n = pre->models.Size();
  const u64 mask = GetIndicatorMask(n, pre->active);
  const bool weaponHidden = (m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0;
  const bool active = IsPreDeployActive();
  for (u32 i = 0; i < n; ++i) {
    const u64 bit = u64(1) << i;
    const bool hide = weaponHidden || (mask & bit) != 0;
    EngineEntity* model = pre->ModelAt(i);
    if (model && ((model->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) != hide) pre->SetModelHidden(i, hide);
    if ((m_preDeployMask & bit) && !(mask & bit) && active) {
      const bool revolverScheme = m_params.revolver && m_singlePreDeployRevolver && IsRefilling();
      pre->Highlight(i, 1, revolverScheme ? m_ammo.effectiveRefillTime : pre->preparationDuration);
    }
  }
  m_preDeployMask = mask;
}

void Weapon::UpdateCooldownIndicators() {
  if (!m_presentation.hasCooldownIndicator) return;
  const bool loaded = HasAmmo();
  const bool smooth = m_presentation.smoothCooldown;
  f32 progress = 0.0f;
  const PerkComponent* perkComponent = PerkComponentType::Get(this);
  const f32 perkActive = perkComponent && perkComponent->IsPerkEffectActive() ? 1.0f : 0.0f;
  // The progress stands for the reload of a drum and for the cooldown of any other weapon. Smooth
  // indicators rise from 0 to 1, so a remaining fraction of 0.75 shows 0.25; the others show 1 for
  // as long as it lasts.
  if (!m_params.revolver)
    progress = !IsCoolingDown() ? 0.0f : smooth ? 1.0f - m_cooldown.fraction : 1.0f;
  else if (IsRefilling())
    progress = smooth ? 1.0f - m_ammo.refillProgress : 1.0f;
  for (u32 i = 0; i < m_cooldownIndicators.Size(); ++i) {
    EffectEntity* e = EffectEntity::FromEntity(GetHandleEntity(m_cooldownIndicators, i));
    if (!e) continue;
    // The effect runs exactly while a shot is loaded.
    if (loaded && !e->IsPlaying()) e->Restart(false);
    else if (!loaded && e->IsPlaying()) e->Stop();
    e->SetUserParam(0, progress);
    // Parameter 1 shows the part's active perk.
    e->SetUserParam(1, perkActive);
  }
}

// Returns one round after a quiet period, counted down in m_refundProgress from 1 to 0. A duration
// and a progress of 0 together mean that no refund is running. An empty or refilling weapon gets
// no refund and also loses the count of refunds in a row.
void Weapon::UpdateAmmoRefund(f32 rate, f32 dt) {
  if (!HasAmmo() || IsRefilling()) {
    m_refundDuration = m_refundProgress = 0.0f;
    m_refundCount = 0;
    return;
  }
  if (m_refundCancelFire && m_firing) m_refundDuration = m_refundProgress = 0.0f;
  if (m_refundDuration == 0.0f && m_refundProgress == 0.0f &&
      (m_ammo.clipCapacity == 0 || m_ammo.clip != m_ammo.clipCapacity)) {
    // Each refund in a row changes the next wait by the same factor: with a time of 4 s, a
    // multiplier of -0.25 and two refunds done, the wait is 4 x 0.75 x 0.75 = 2.25 s. The result
    // is capped by the maximum, so a definition without that key has a maximum of 0 and gets no
    // refunds.
    f32 d = m_cooldown.durationRatio * m_refundTime;
    if (m_refundCount > 0) d *= std::pow(m_refundTimeMul + 1.0f, static_cast<f32>(m_refundCount));
    d = std::min(m_refundTimeMax, d);
    if (d > 0.0f && std::isfinite(d)) {
      m_refundDuration = d;
      m_refundProgress = 1.0f;
    }
  }
  if (m_refundDuration > 0.0f && m_refundProgress > 0.0f && rate > 0.0f) {
    m_refundSpeed = m_refundDuration / rate;
    // The step is the frame's share of the wait: a rate of 2 over 4 s at 0.1 s per frame removes
    // 0.05. The clamp lands on exactly 0, which the comparison below needs.
    m_refundProgress = std::clamp(m_refundProgress - rate / m_refundDuration * dt, 0.0f, 1.0f);
    if (m_refundProgress == 0.0f) {
      if (m_ammo.kind == kCarAmmoOwn) {
        if (m_params.revolver) {
          const u32 before = m_ammo.clip;
          m_ammo.clip = std::min(m_ammo.clip + 1, m_ammo.clipCapacity);
          // A round back in the drum is a round the clip loaded, as a refill's are.
          if (m_ammo.clip > before && !IsReplica()) ++WeaponActionTally().reloads;
        } else if (m_ammo.count >= 0 && m_ammo.maximum >= 0)  // an unlimited store has nothing to refund
          m_ammo.count = std::min(m_ammo.count + 1, m_ammo.maximum);
      }
      ++m_refundCount;
      m_refundDuration = m_refundProgress = 0.0f;
    }
  }
}

// Turns states into one-time sounds. Each latch is set while its state lasts, and the sound plays
// in the first frame after it ends, with the latch cleared so that it plays once. The latches are
// updated for other players' cars too, although most of these sounds are for the local player
// only.
void Weapon::CycleSounds(Car& car) {
  WeaponServices& s = GetWeaponServices();
  const bool local = IsLocalCar(&car);
  const auto play = [&](const char* key) {
    if (s.playPartSound) s.playPartSound(car, *this, key);
  };
  if (m_cooldown.fraction > 0.0f) {
    m_coolingLatch = true;
  } else if (m_coolingLatch) {
    m_coolingLatch = false;
    if (local && (HasAmmo() || m_emptyCooldownEndSound)) play("cooldown_end_sound");
  }
  if (m_ammo.refilling && m_ammo.currentRefillDuration * m_ammo.refillProgress > 0.0f) {
    m_refillLatch = true;
  } else if (m_refillLatch) {
    m_refillLatch = false;
    if (local && HasAmmo()) play("refill_end_sound");
  }
  const bool over = IsOverheated();
  // The start of an overheat is seen and heard on any car, but its end is played only for the
  // local player's.
  if (over != m_overheatLatch) {
    m_overheatLatch = over;
    if (over) {
      CreateEffectFromDefKey("overheat_effect", true, -1);
      play("overheat_sound");
    } else if (local) {
      play("overheat_end_sound");
    }
  }
  const bool falling = local && GetHeat() > 0.0f && m_heat.CanDecrease(g_FrameTimer.gameTime);
  if (falling) {
    if (s.playPartLoop) s.playPartLoop(car, *this, "decrease_heat_sound");
  } else if (s.stopPartLoop) {
    s.stopPartLoop(car, *this, "decrease_heat_sound");
  }
  if (IsRefilling()) {
    m_ammoRefillLatch = true;
  } else if (m_ammoRefillLatch) {
    m_ammoRefillLatch = false;
    if (local && s.playPartLoop) s.playPartLoop(car, *this, "ammo_refill_end_sound");
  }
}

// Works out the lowest and highest spread for this moment. Movement and charge change the two
// limits first, then the sum of perk, scope and heat bonuses scales them. Nothing is stored here,
// so the limits can be asked for at any time.
SpreadLimits Weapon::ComputeSpreadLimits() const {
  f32 lower = m_params.spreadStat, upper = m_params.spreadStatMax;
  // A moving car widens both limits by its stability factor, the more the nearer it is to 120 km/h.
  if (Car* car = OwnerCar(); car && car->GetRigidObject()) {
    const Vec3 v = car->GetLinearVelocity(), w = car->GetAngularVelocity();
    if (v.LengthSq() > 0.01f || w.LengthSq() > 0.01f) {
      const f32 s = 3.6f * v.Length();
      f32 moving = m_params.spreadMovingStability;
      if (car->m_airborne) moving = m_params.spreadFlightStability;
      const f32 k = Weapon_Spread_DegreeDependenceMultiplierOnSpeed.Float();
      // The factor 3.6 turns metres per second into km/h. With a stability of 2 and an exponent of
      // 1, a car at 60 km/h gets 1 + 1 x 0.5 = 1.5 times the spread, and 2 times at 120. Higher
      // speeds widen it further, as the share is not capped.
      const f32 f = 1.0f + (moving - 1.0f) * std::pow(s / 120.0f, k);
      if (std::isfinite(f)) lower *= f, upper *= f;
    }
  }
  const PerkDef* d = perk.def;
  if (d && d->mechanics == PerkMechanic::N_IN_A_ROW && g_FrameTimer.gameTime < m_perkTimer) upper *= d->perk_param;
  // A tension weapon scatters more the further its charge has come (the share after the perk's
  // all-barrels window for that perk).
  if (HasTensionMechanic() && !TensionSuppressed()) {
    const f32 t = GetRemainingChargeFraction();
    f32 c = std::isfinite(t) ? 1.0f - t : 0.0f;
    if (d && d->mechanics == PerkMechanic::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE && m_params.chargingTime > 0.0f) {
      // The charge counts only beyond the perk's window. A window of 1 s in a charge of 4 s is
      // 0.25, so a charge of 0.625 becomes 0.375 / 0.75 = 0.5, and anything below 0.25 counts as
      // none.
      const f32 f = std::clamp(d->perk_duration, 0.0f, m_params.chargingTime) / m_params.chargingTime;
      // A window as long as the charge leaves nothing of it (only a full charge counts).
      c = f >= 1.0f ? (c >= 1.0f ? 1.0f : 0.0f) : c >= f ? (c - f) / (1.0f - f) : 0.0f;
    }
    if (c * m_params.spreadChargeStat != 0.0f || c * m_params.spreadChargeStatMax != 0.0f) {
      lower = std::max(lower + c * m_params.spreadChargeStat, 0.0f);
      upper = std::max(upper + c * m_params.spreadChargeStatMax, 0.0f);
    }
  }
  // A patient shooter that has not waited long enough holds the perk's own upper limit.
  if (d && d->mechanics == PerkMechanic::PATIENT_SHOOTER && perk.value < d->perk_max_value) {
    f32 v = upper;
    if (GetWeaponServices().itemKey && GetWeaponServices().itemKey(*this, true, "perk_spread", &v) && std::isfinite(v))
      upper = v;
    // This early return leaves out the stack, component, scope and heat bonuses below. A waiting
    // patient shooter is therefore limited by the perk's own value alone.
    SpreadLimits l;
    l.upper = std::isfinite(upper) ? std::min(std::max(upper, 0.0f), 70.0f) : 70.0f;
    l.lower = std::isfinite(lower) ? std::min(std::max(lower, 0.0f), l.upper) : 0.0f;
    return l;
  }
  f32 bonus = 0.0f;
  if (d && d->mechanics == PerkMechanic::STEPWISE_PRECISION) bonus += static_cast<f32>(perk.stack) * d->perk_param;
  bonus += PerkComponentModifier(PerkModValueType::spread);
  // A car looking through its scope spreads by what the scope's source sets.
  if (const Car* car = OwnerCar(); car && car->m_sniperMode.IsActive(g_FrameTimer.gameTime))
    bonus += car->m_sniperMode.spreadMul;
  const f32 start = m_params.heatAffectStart, end = m_params.heatAffectEnd;
  const f32 maxHeat = GetMaxHeat();
  if (maxHeat > 0.0f && start < end) {
    const f32 heat = GetHeat() / maxHeat;
    // The share grows evenly between the two heat marks. With marks at 0.5 and 1, a heat of 0.75
    // adds half of the heat multiplier, and from the end mark on the full one.
    if (heat >= start) bonus += std::clamp((heat - start) / (end - start), 0.0f, 1.0f) * m_params.heatSpreadMul;
  }
  if (std::isfinite(bonus)) lower = WeaponPercent(lower, bonus), upper = WeaponPercent(upper, bonus);
  // The upper limit is held within 0..70; a lower limit past it drops to it.
  SpreadLimits l;
  l.upper = std::isfinite(upper) ? std::min(std::max(upper, 0.0f), 70.0f) : 70.0f;
  l.lower = std::isfinite(lower) ? std::min(std::max(lower, 0.0f), l.upper) : 0.0f;
  return l;
}

void Weapon::UpdateSpreadLimits() {
  const SpreadLimits l = ComputeSpreadLimits();
  // A spread that is not finite would pass through the clamp, so it starts again from the lower
  // limit.
  m_spread = std::isfinite(m_spread) ? std::clamp(m_spread, l.lower, l.upper) : l.lower;
}

void Weapon::DecaySpread(f32 dt, f64 now) {
  f32 rate = m_params.spreadDec;
  // A patient shooter still waiting settles at the perk's own rate.
  if (const PerkDef* d = perk.def; d && d->mechanics == PerkMechanic::PATIENT_SHOOTER && perk.value <= d->perk_max_value) {
    f32 v = rate;
    if (GetWeaponServices().itemKey && GetWeaponServices().itemKey(*this, true, "spread_dec", &v) && std::isfinite(v))
      rate = v;
  }
  // Only the time since the start of the decay counts, not the whole frame. If the decay began
  // 0.01 s ago and the frame took 0.05 s, the spread shrinks by 0.01 s worth, so the result
  // depends less on the frame rate.
  if (now >= m_spreadDecStart)
    m_spread -= static_cast<f32>(std::min(now - m_spreadDecStart, static_cast<f64>(dt))) * rate;
  UpdateSpreadLimits();
}

// Carries the overshoot into the next period, so the average rate holds at uneven frame times:
// with 0.02 s left, a frame of 0.05 s and a period of 0.1 s, the shot is due and 0.07 s remain. At
// most one shot comes from a step, and debt beyond one period is dropped. An idle timer rests at
// 0, so the first shot comes at once.
bool AutomaticFireTimerStep(f32& timer, bool firing, f32 dt, f32 period) {
  timer -= dt;
  bool due = false;
  if (firing && timer <= 0.0f) {
    due = true;
    timer += period;
  }
  if (timer < 0.0f) timer = 0.0f;
  return due;
}

bool Weapon::AutomaticFireStep(f32 dt) {
  // This flag says that the weapon is really firing, not just that the trigger is held. The refill
  // and the refund in Think read it, so it is set even when no shot is due in this step.
  m_firing = m_trigger && OwnerCar() && HasAmmo() && !IsOverheated();
  if (!AutomaticFireTimerStep(m_fireTimer, m_firing, dt, m_shotPeriod)) return false;
  // The round is taken before the shot, so the flags for no ammunition left and still loaded,
  // which Fire puts into its effects, already describe the state after it.
  return m_ammo.Consume() && Fire(0, 0, 1);
}

namespace {
// The car's overheat-buff perk counts its overheated weapons in its stack.
bool HasOverheatBuff(const Car* car) {
  return car && car->perk.def && car->perk.def->mechanics == PerkMechanic::OVERHEAT_BUFF;
}
}  // namespace

void Weapon::OnOverheated() {
  if (IsRemoved()) return;
  if (!IsReplica()) ++WeaponActionTally().overheats;
  // The calcination-transfer perk heats the weapon itself, on its car's behalf, and arms its stack.
  if (GetPerkMechanic() == PerkMechanic::CALCINATION_TRANSFER && CalcinationComponentType::Get(this)) {
    const Car* owner = OwnerCar();
    ApplyCalcination(owner ? owner->Handle() : kNoEntityHandle, this, 100.0f);
    perk.stack = 1;
  }
  // The car's stack counts its overheated weapons. OnHeatCleared takes one off again, so the two
  // must stay paired for each overheat.
  if (Car* car = OwnerCar(); HasOverheatBuff(car) && car->perk.stack < (1 << 30)) ++car->perk.stack;
}

void Weapon::OnHeatCleared(bool wasOverheated) {
  // Runs on the server when Think sees the heat gone and on a client through the notification.
  // Only the server sends, which keeps a client from passing the message on.
  Car* car = OwnerCar();
  if (wasOverheated && !IsRemoved()) {
    if (HasOverheatBuff(car)) car->perk.stack = std::max(car->perk.stack - 1, 0);
    if (GetPerkMechanic() == PerkMechanic::PIPING_HOT) perk.stack = perk.maxStack;
  }
  if (car && IsLocalCar(car) && GetWeaponServices().playPartSound)
    GetWeaponServices().playPartSound(*car, *this, "heat_cleared_sound");
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteBool(wasOverheated);
    SendNotification(kNotifyHeatCleared, &payload);
  }
}

// [SECTION] shot

bool Weapon::Fire(u8 flags, i32 shotIndex, i32 burstSize, i32 projectileIndex) {
  // A weapon off its car (or on a car being removed) takes no shot: no heat, cooldown or record.
  if (const Car* owner = OwnerCar(); !owner || owner->IsRemoved()) return false;
  const f64 now = g_FrameTimer.gameTime;
  // In a burst of 3, shot 0 is the first and shot 2 the last; a burst of 1 is both at once. The
  // alternation rules, the perk steps and the effect flags all use these two values.
  const bool first = shotIndex <= 0, last = shotIndex >= burstSize - 1;
  // The shot's description: the alternation rules, then the perk's switch.
  u32 current = m_projectileIndex;
  const bool tension = HasTensionMechanic() && !TensionSuppressed();
  u32 description =
      ChooseAlternatingDescription(m_shotKeys.alternation, m_descriptionCount, current, first, last, tension,
                                   GetRemainingChargeFraction(),
                                   projectileIndex >= 0 ? static_cast<u32>(projectileIndex) : m_projectileIndex);
  // The current index is stored back before the perk step, so a perk that switches the description
  // for this shot does not change where the alternation goes on next time.
  m_projectileIndex = static_cast<u8>(std::min(current, 255u));
  const bool perkShot = PerkBeforeShot(first, last, flags, description);
  m_firingPerkShot = perkShot;
  if (m_defCooldown > 0.0f && CooldownPerShot()) m_cooldown.Start();
  ++m_shotsFired;
  // The perk stage machines of the weapon and of its car see the coming shot (the car's without the
  // shot's figures).
  if (Car* shooter = OwnerCar(); shooter && !IsReplica()) {
    PerkComponentsOnPartUsed(*this, static_cast<f32>(burstSize), static_cast<f32>(shotIndex),
                             static_cast<f32>(m_shotsFired));
    if (PerkComponent* own = PerkComponent::Find(shooter)) {
      own->ArmShotTimers();
      own->OnShot(0, 0, 0);
    }
  }
  WeaponShotRecord shot;
  shot.flags = flags;
  // Indices and sizes are clamped into the signed byte the record holds, so a very long burst
  // saturates at 127 and does not wrap to a negative number.
  shot.shotIndex = static_cast<i8>(std::clamp(shotIndex, -128, 127));
  shot.burstSize = static_cast<i8>(std::clamp(burstSize, -128, 127));
  shot.projectileIndex = static_cast<u8>(std::min(description, 255u));
  shot.period = m_shotPeriod;
  shot.fireBone = m_fireBone;
  shot.overcharge = m_overcharge;
  // The service answers with the number of projectiles it really launched, and that number goes
  // into the record. The clients launch from it and do not work the count out themselves.
  if (GetWeaponServices().launchProjectiles) {
    const u32 n = GetWeaponServices().launchProjectiles(*this, ShotPelletCount(perkShot, tension), shot);
    shot.count = static_cast<u8>(std::min<u32>(n, kWeaponMaxShotProjectiles));
  }
  OnProjectilesLaunched(shot);
  WeaponShotEffects effects;
  PerkAfterShot(first, last, flags, description, effects);
  // Heat after the pellets, at the perk's and the still car's share; then the spread grows.
  m_nextShotTime = now + m_shotPeriod;
  if (m_heat.AddHeat(m_shotPeriod, ShotHeatFactor(), now)) OnOverheated();
  // Deployment shots land around the target: a quarter turn and a random half turn further each.
  if (m_aiDeployOffset != 0.0f) AdvanceDeploymentAngle(SharedRandom::Step());
  // The recoil pushes the car here and rides in the notification for the clients' copies.
  bool flyBreaker = false;
  if (ComputeRecoilImpulse(m_fireBone, &shot.recoil, &flyBreaker, perkShot))
    ApplyRecoilImpulse(m_fireBone, shot.recoil, flyBreaker);
  // The spread grows after the launch, so this shot still flew with the old spread and the next
  // one gets the wider one. The decay waits one shot period, which keeps steady fire from
  // recovering between shots.
  m_spread += m_params.spreadInc;
  m_spreadDecStart = now + m_shotPeriod;
  UpdateSpreadLimits();
  Car* car = OwnerCar();
  if (car && GetWeaponServices().carWeaponUsed) GetWeaponServices().carWeaponUsed(*car);
  effects.Set(kShotTensionZero, HasTensionMechanic() && GetRemainingChargeFraction() == 0.0f);
  effects.Set(kShotNoBoostWindow, !(car && GetWeaponServices().shotBoostWindow && GetWeaponServices().shotBoostWindow(*car)));
  effects.Set(kShotOneShotSound, ShotOnceSoundFlag());
  effects.Set(kShotNoAmmoLeft, !HasAmmo());
  effects.Set(kShotStillLoaded, HasAmmo());
  effects.Set(kShotFirstOfBurst, first);
  effects.Set(kShotLastOfBurst, last);
  // The record is completed here and is not changed afterwards. The stored last shot, the
  // notification and the local effects all use this one version.
  shot.effectBits = effects.WireBits();
  m_lastShot = shot;
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    // Whether recoil is written depends on the weapon's parameters, and the receiver makes the
    // same test before it reads. If the two sides disagreed about it, the rest of the payload
    // would be misread.
    WriteWeaponShotRecord(shot, m_params.recoilImpulse != 0.0f, payload);
    SendNotification(kNotifyShot, &payload);
  }
  m_overcharge = false;
  PlayShotEffects(WeaponShotEffects::FromShot(shot));
  return true;
}

u32 Weapon::ShotPelletCount(bool perkShot, bool tension) const {
  // Even a definition with 0 pellets launches one. With 9 pellets and half of the charge left, the
  // line below gives floor(0.5 x 8) + 1 = 5.
  u32 pellets = std::max(m_params.pelletCount, 1u);
  // A tension weapon's pellets come with its charge: one at none, all of them at a full charge.
  if (m_params.floatingPelletCount && tension) {
    const f32 t = GetRemainingChargeFraction();
    if (std::isfinite(t))
      pellets = static_cast<u32>(std::floor((1.0f - std::clamp(t, 0.0f, 1.0f)) * static_cast<f32>(pellets - 1))) + 1;
  }
  // A perk shot may name its own count per barrel.
  if (perkShot && perk.def && GetWeaponServices().itemKey) {
    f32 v = 0.0f;
    if (GetWeaponServices().itemKey(*this, true, "perk_pellet_count_override", &v) && std::isfinite(v) && v >= 1.0f)
      pellets = static_cast<u32>(std::min(v, static_cast<f32>(kWeaponMaxShotProjectiles)));
  }
  // A shot holds at most 64 pellets over all its barrels: a larger count is held to that.
  const u32 barrels = m_fireBone == WeaponShotEffects::kAllBarrels ? std::max<u32>(m_fireBones.Size(), 1u) : 1u;
  // The limit is shared out by whole division: a shot from 6 barrels at once may have 64 / 6 = 10
  // pellets per barrel, 60 in all. A shot from a single barrel may use all 64.
  return std::clamp<u32>(pellets, 1u, std::max<u32>(kWeaponMaxShotProjectiles / barrels, 1u));
}

// [SECTION] network state and notifications

WeaponNetLayout Weapon::NetLayout() const {
  // Describes which optional fields the record carries and how wide they are. Both the writer and
  // the reader build it from their own copy of the weapon, so these values must agree on both ends
  // for the stream to be read correctly.
  WeaponNetLayout layout;
  layout.highlight = m_highlightDuration > 0.0f;
  layout.reloadOnDestruction = m_reloadOnDestruction;
  layout.ownStore = m_ammo.kind == kCarAmmoOwn;
  layout.clipCapacity = m_ammo.clipCapacity;
  return layout;
}

u8 Weapon::NetGroupFlags(i32 clientSlot, f32 viewDistanceSq) const {
  // A slot outside 0 to 31 stands for no particular client and gets the full owner's view.
  // Otherwise the weapon's parents are searched for the player and the player's parents for the
  // weapon, so either may hang below the other.
  bool owner = clientSlot < 0 || clientSlot >= 32;
  if (!owner) {
    EngineEntity* player = PlayerControl::GetPlayerEntity(static_cast<u32>(clientSlot));
    for (EngineEntity* e = const_cast<Weapon*>(this); player && e && !owner; e = e->Parent()) owner = e == player;
    for (EngineEntity* e = player; e && !owner; e = e->Parent()) owner = e == this;
  }
  u8 flags = owner ? kWeaponGroupOwner : 0;
  if (!m_fixedBarrel) {
    const f32 rot = GetRotationSpeed();
    const f32 d2 = clientSlot < 0 || clientSlot >= 32 ? 0.0f : viewDistanceSq;
    const Car* car = OwnerCar();
    const bool lookAround = car && car->m_controlState.lookAround;
    // The limit of 40000 is the square of 200 m. Angles are sent for turrets slow enough that a
    // client could fall out of step, or while the player looks around, and only to the owner or to
    // viewers within that distance.
    if (((rot > 0.0f && rot < 150.0f) || lookAround) && (owner || d2 < 40000.0f)) flags |= kWeaponGroupTurret;
    if (IsAiDriven() || UsesAiAim()) flags |= kWeaponGroupAiAim;
  }
  return flags;
}

// Copies the state into the record used for both directions. ReadNetState calls it too, so that
// fields the stream leaves out keep their local values.
void Weapon::FillNetRecord(WeaponNetRecord& r) const {
  r.projectileIndex = m_projectileIndex;
  // An aura known only by handle has no id the clients share: it goes as none.
  r.stickyTarget = m_stickyBombAura.kind == 0 ? m_stickyBombAura.index : -1;
  r.group = static_cast<u8>(WeaponGroupComponent::GetGroup(this));
  r.ammoCount = m_ammo.count;
  r.clip = m_ammo.clip;
  r.refilling = m_ammo.refilling;
  r.refillProgress = m_ammo.refillProgress;
  r.refillDuration = m_ammo.currentRefillDuration;
  r.cooldown = m_cooldown.fraction;
  r.activeBonus = m_cooldown.activeBonus;
  r.pendingBonus = m_cooldown.pendingBonus;
  r.reloadDuration = m_refundDuration;
  r.reloadProgress = m_refundProgress;
  r.highlightStart = m_highlightStart;
  r.highlightEnd = m_highlightEnd;
  r.highlightTime = static_cast<f32>(m_highlightTime);
  r.reloadTimer = m_reloadTimer;
  r.reloadEnd = static_cast<f32>(m_reloadEnd);
  r.spread = m_spread;
  r.heat = m_heat.heat;
  r.overheated = m_heat.overheated != 0;
  r.fireBone = m_fireBone;
  r.aiAimPoint = m_aiAimPoint;
  r.yaw = m_yaw;
  r.pitch = m_pitch;
  r.pendingReloads = static_cast<u32>(std::max(m_pendingDeployReloads, 0));
  // Deployed entities go by their network ids; one without an id is sent as none.
  r.deployedCount = static_cast<u8>(std::min<u32>(m_deployedCount, kWeaponMaxDeployed));
  for (u32 i = 0; i < r.deployedCount; ++i)
    r.deployed[i] = m_deployed[i].kind == 0 ? m_deployed[i].index : -1;
}

void Weapon::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  WeaponNetRecord record;
  FillNetRecord(record);
  f32 d2 = 0.0f;
  if (context.clientSlot >= 0 && context.clientSlot < 32) {
    // The client's view is taken at its player entity until the client records carry the view.
    d2 = 1.0e30f;
    if (EngineEntity* viewer = PlayerControl::GetPlayerEntity(static_cast<u32>(context.clientSlot))) {
      const Vec3 a = GetTransform().position, b = viewer->GetTransform().position;
      d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    }
  }
  record.groupFlags = NetGroupFlags(context.clientSlot, d2);
  WriteWeaponNetRecord(record, NetLayout(), stream, DefName(*this));
}

bool Weapon::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  WeaponNetRecord record;
  // Filling the record first matters, because the reader overwrites only what was sent. Nothing is
  // copied back to the weapon until the whole record has been read, so a broken record changes
  // none of the fields set below.
  FillNetRecord(record);
  const bool ok = ReadWeaponNetRecord(record, NetLayout(), stream);
  if (!ok) return false;
  m_projectileIndex = record.projectileIndex;
  m_stickyBombAura = record.stickyTarget >= 0
                         ? Game::EntityReference{0, EntityList::LevelSerial(), record.stickyTarget}
                         : Game::kNoEntityReference;
  if (WeaponGroupComponent* group = WeaponGroupComponentType::Get(this)) group->SetGroup(record.group);
  if (m_ammo.kind == kCarAmmoOwn) {
    m_ammo.count = record.ammoCount;
    m_ammo.clip = record.clip;
    m_ammo.refilling = record.refilling;
    m_ammo.refillProgress = record.refillProgress;
    m_ammo.currentRefillDuration = record.refillDuration;
  }
  m_cooldown.fraction = record.cooldown;
  m_cooldown.activeBonus = record.activeBonus;
  m_cooldown.pendingBonus = record.pendingBonus;
  m_refundDuration = record.reloadDuration;
  m_refundProgress = record.reloadProgress;
  // Times come on the server's clock: a 0 stays 0, any other moves to the local game clock.
  const auto local = [&context](f32 t) {
    // With a server time of 100, a local time of 40 and a sent time of 103, the result is 43:
    // still 3 s ahead. The 0 is kept apart because it means that no time is set.
    return t != 0.0f ? static_cast<f64>(t) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  };
  m_highlightStart = record.highlightStart;
  m_highlightEnd = record.highlightEnd;
  m_highlightTime = local(record.highlightTime);
  m_reloadTimer = record.reloadTimer;
  m_reloadEnd = local(record.reloadEnd);
  m_pendingDeployReloads = static_cast<i32>(record.pendingReloads);
  // The loop runs over all places and not just the received ones, so entries from an earlier state
  // are cleared. A negative id also becomes no reference.
  const u32 deployed = std::min<u32>(record.deployedCount, kMaxDeployed);
  for (u32 i = 0; i < kMaxDeployed; ++i)
    m_deployed[i] = i < deployed && record.deployed[i] >= 0
                        ? Game::EntityReference{0, EntityList::LevelSerial(), record.deployed[i]}
                        : Game::kNoEntityReference;
  m_deployedCount = deployed;
  // Spread, heat and fire bone are taken only with the owner's group. Other clients keep the
  // values they build up themselves from the shot notifications.
  if (record.groupFlags & kWeaponGroupOwner) {
    m_spread = record.spread;
    m_heat.heat = record.heat;
    m_heat.overheated = record.overheated ? 1 : 0;
    m_fireBone = record.fireBone;
  }
  if (record.groupFlags & kWeaponGroupAiAim) m_aiAimPoint = record.aiAimPoint;
  if (record.groupFlags & kWeaponGroupTurret) {
    const Car* car = OwnerCar();
    const bool lookAround = car && car->m_controlState.lookAround;
    // Small differences are left to the client's own turning, which keeps the picture smooth. At a
    // speed of 90 the tolerance is 90 / 6 + 10 = 25 degrees, and only beyond that, or while the
    // player looks around, are the angles taken over.
    const f32 limit = GetRotationSpeed() / 6.0f + 10.0f;
    if (std::fabs(Wrap180(record.yaw - m_yaw)) > limit || std::fabs(Wrap180(record.pitch - m_pitch)) > limit ||
        lookAround) {
      m_yaw = record.yaw;
      m_pitch = record.pitch;
    }
  }
  return true;
}

// Colours the arrow by how steeply the barrel points. A level barrel gives about 0.06 for g and an
// almost white 0xFEFEEEEE; a vertical one gives 1 and pure red, 0xFFFF0000. The tiny addition
// keeps the base of the power above zero, and the exponent of 0.2 makes small tilts show clearly.
u32 WeaponBarrelArrowColour(const Vec3& forward) {
  const f32 g = std::pow(std::fabs(forward.y) + 0.000001f, 0.2f);
  const u32 h = static_cast<u32>(std::clamp((1.0f - g) * 255.0f, 0.0f, 255.0f));
  const u32 v = static_cast<u32>(std::clamp(g * 255.0f + static_cast<f32>(h), 0.0f, 255.0f));
  return (v << 24) | (v << 16) | (h << 8) | h;
}

void Weapon::DebugInfo(void* view) {
  CarPart::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw || m_fireBones.Empty()) return;
  const Matrix4 m = BoneWorldMatrix(m_fireBones[0].bone);
  const Vec3 f = m.TransformVector(Vec3(0.0f, 0.0f, -1.0f));
  draw->AddArrow(m.Translation(), m.Translation() + f * 4.0f, WeaponBarrelArrowColour(f));
}

void Weapon::OnDestroyed(const DamageInfo& killingDamage) {
  // Whatever runs on its own is stopped before the base class handles the destruction: the turn
  // cue, the part loops, the beams and the waiting effects. The handles are cleared with them, so
  // a think that still comes finds nothing to drive.
  UpdateTurnSound(0.0f, 0.0f, false);
  m_altModes.activeMode = 0;
  if (Car* car = OwnerCar(); car && GetWeaponServices().stopPartLoop)
    for (const char* key : {"shot_once_sound", "reload_sound", "decrease_heat_sound"})
      GetWeaponServices().stopPartLoop(*car, *this, key);
  m_reloadSoundRunning = false;
  DestroyBeam(m_aimBeam);
  DestroyBeam(m_highlightBeam);
  if (EffectEntity* e = EffectEntity::FromHandle(m_afterShotEffect)) e->StopAndKill(0.0f);
  m_afterShotEffect = kNoEntityHandle;
  for (EntityHandle h : m_cooldownIndicators)
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->StopAndKill(0.0f);
  m_cooldownIndicators.Clear();
  ReleaseSpecialEffects();
  CarPart::OnDestroyed(killingDamage);
}

void Weapon::TouchLastNotifiedTime() {
  // The time is stored on both sides, but only the server passes it on, and only to the one player
  // who drives the car. On a client the notification lands here again and stops at the replica
  // test.
  m_lastNotifiedTime = g_FrameTimer.gameTime;
  Car* car = OwnerCar();
  if (IsReplica() || !car || (car->m_stateFlags & kEntityStateAiThink) || NetworkId() == kNoNetworkId) return;
  for (i32 slot = 0; slot < static_cast<i32>(NetworkSystem::kSlots); ++slot)
    if (GetPlayerCar(slot) == car) {
      EntityNotification::Send(NetworkId(), static_cast<u8>(kNotifyTouch), nullptr, static_cast<u32>(slot), true);
      return;
    }
}

void Weapon::OnEntityNotification(u32 number, BitStream& payload) {
  switch (number) {
    case kNotifyShot: {
      WeaponShotRecord shot;
      if (!ReadWeaponShotRecord(payload, m_params.recoilImpulse != 0.0f, shot)) {
        CORE_LOG(LOG_WARNING, "Weapon '%s': a shot notification that does not read; dropped", DefName(*this));
        return;
      }
      // Replays the server's shot on the client's copy. Period, barrel, overcharge, recoil and
      // projectile count come from the record, so the copy does not repeat the perk or alternation
      // decisions. Ammunition and cooldown are not touched, since they arrive with the network
      // state.
      const f64 now = g_FrameTimer.gameTime;
      m_shotPeriod = shot.period;
      m_nextShotTime = now + shot.period;
      m_fireBone = shot.fireBone;
      m_overcharge = shot.overcharge;
      m_heat.AddHeat(shot.period, 1.0f, now);
      ApplyRecoilImpulse(shot.fireBone, shot.recoil, false);
      m_spread += m_params.spreadInc;
      m_spreadDecStart = now + shot.period;
      UpdateSpreadLimits();
      ++m_shotsFired;
      if (GetWeaponServices().launchProjectiles) GetWeaponServices().launchProjectiles(*this, shot.count, shot);
      m_lastShot = shot;
      PlayShotEffects(WeaponShotEffects::FromShot(shot));
      return;
    }
    case kNotifyTouch: TouchLastNotifiedTime(); return;
    case kNotifyPerkStack: OnPerkStackEvent(); return;
    case kNotifyHeatCleared: {
      const bool was = payload.ReadBool();
      // The flag is acted on only when the payload was read in full, so a message cut short does
      // not set off the cleared-heat event.
      if (payload.m_allReadOk) OnHeatCleared(was);
      return;
    }
    default: return;  // an unknown number reads nothing and changes nothing
  }
}

// [SECTION] remote calls

namespace {
constexpr i32 kActivityForceRefill = 38;

void ReceiveSetForceRefillActivity(const RpcCall& call) {
  // The invoker resolved the target as a weapon, or logged and dropped the call.
  if (Weapon* w = AsWeapon(call.target)) w->OnForceRefillActivity(call.u32s[0]);
}
}  // namespace

// The order of the fields is the call's format: message id, hash of the name, target and value.
// The receiver finds its handler by the name and takes the value as its first argument.
void WriteSetForceRefillActivity(BitStream& message, u32 networkId, u32 value) {
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("SetForceRefillActivity")));
  message.WriteUInt32(networkId);
  message.WriteUInt32(value);
}

void Weapon::OnForceRefillActivity(u32 value) {
  m_forceRefillValue = value;
  // The value is stored in any case, but the activity starts only if the model has it, so models
  // without that animation keep playing what they were.
  if (m_renderModel && ModelHasActivity(*m_renderModel, kActivityForceRefill))
    StartActivity(static_cast<EActivity>(kActivityForceRefill), false);
}

bool Weapon::ForceRefill(u32 value) {
  // Clients cannot force a refill themselves, and a refusal by the ammunition ends the call before
  // anything is counted or sent. After a success the server plays the activity itself and asks the
  // clients to do the same.
  if (IsReplica() || !m_ammo.ForceRefill()) return false;
  ++WeaponActionTally().forceRefills;
  OnForceRefillActivity(value);
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream message;
    WriteSetForceRefillActivity(message, NetworkId(), value);
    NamedCallSend::ToClients(message, 32, true);
  }
  return true;
}

// [SECTION] car services

void InstallWeaponServices() {
  // Each slot is filled only when empty, so a service installed earlier (a tool's, a test's) stays.
  CarWeaponsService& s = CarWeapons();
  InstallWeaponDebugRows();
  // The chain saws take the trigger too: a press may start a click saw's charge, the hold keeps a
  // hold saw working.
  if (!s.isFiringPart)
    s.isFiringPart = [](const CarPart& part) { return part.IsA(Weapon::s_class) || part.IsA(ChainSaw::s_class); };
  if (!s.startFire)
    s.startFire = [](Car&, CarPart& part) {
      if (Weapon* w = AsWeapon(&part)) w->SetTrigger(true);
      if (ChainSaw* saw = AsChainSaw(&part)) saw->OnTriggerPressed();
    };
  // This slot sets the trigger to the given state, whereas startFire above only presses it. For a
  // player's weapon Think overwrites the trigger each frame from the group's input, so the hold
  // ends there without a release command.
  if (!s.fire)
    s.fire = [](Car&, CarPart& part, bool flag) {
      if (Weapon* w = AsWeapon(&part)) w->SetTrigger(flag);
      if (ChainSaw* saw = AsChainSaw(&part)) saw->SetTriggerHeld(flag);
    };
  if (!s.setTarget)
    s.setTarget = [](CarPart& part, EngineEntity* target) {
      if (Weapon* w = AsWeapon(&part)) w->SetAiTarget(target);
    };
  if (!s.doubleTap)
    s.doubleTap = [](Car&, CarPart& part) {
      if (Weapon* w = AsWeapon(&part)) w->OnDoubleTap();
    };
  // A hit of a ball lightning that no merge removed takes cooldown off.
  if (!GetWeaponServices().ballLightningUnmerged)
    GetWeaponServices().ballLightningUnmerged = [](EngineEntity& projectile) {
      const BallLightningComponent* ball = BallLightningComponentType::Get(&projectile);
      return ball && !ball->merged;
    };
  // The design check's blade test: a chain saw that is no burner, a shredder, or the car's cabin saw.
  if (!s.bladeCutsCar)
    s.bladeCutsCar = [](Car& car, EngineEntity& blade, bool cabin) {
      const SawWeaponLogic* saw = nullptr;
      if (cabin)
        saw = GetCabinSaw(car);
      else if (ChainSaw* chain = AsChainSaw(&blade))
        saw = chain->saw.isBurner ? nullptr : &chain->saw;
      else if (ShredderGun* shredder = AsShredderGun(&blade))
        saw = &shredder->saw;
      return saw && !saw->boxes.Empty() && SawCutsCar(*saw, car, blade);
    };
  // The barrel test: the weapon's turret directions (mode 0 the current answer, 2 found again from the
  // rotation limits); a part that is no weapon is never blocked.
  if (!s.checkBarrelBlocked)
    s.checkBarrelBlocked = [](CarPart& part, i32 mode) {
      Weapon* w = AsWeapon(&part);
      return w ? w->UpdateReachGrid(mode) : 0;
    };
  if (!s.laserGuiding)
    s.laserGuiding = [](const CarPart& part) {
      return part.IsA(HomingMissileLauncher::s_class) &&
             static_cast<const HomingMissileLauncher&>(part).LaserGuidance() && !part.IsRemoved();
    };
  // The bots aim a deploying weapon's shots around the target, not at it.
  if (!CarAiWeapons().aimPointFor)
    CarAiWeapons().aimPointFor = [](const CarPart& part, const EngineEntity& target, Vec3* out) {
      const Weapon* w = AsWeapon(const_cast<CarPart*>(&part));
      if (!w || !w->UsesDeploymentAim()) return false;
      *out = w->GetAiDeploymentAimPoint(target);
      return true;
    };
  // A refresh of the car's parts (a weld, a perk, an item or a car change) reads the weapon's
  // parameters again: at spawn it had no car yet.
  if (!CarRefresh().partParams)
    CarRefresh().partParams = [](CarPart& part) {
      if (Weapon* w = AsWeapon(&part)) {
        w->ReadPartParams(false);
        // A client's copy learns of its car's new parts from the car's state: the directions its
        // turret can take are found again from the rotation limits.
        if (w->IsReplica()) w->UpdateReachGrid(2);
      }
      ReadContactPartParams(part);  // saws, the shredder's blade, the spear
    };
  if (!CarRefresh().isWeapon)
    CarRefresh().isWeapon = [](const EngineEntity& part) { return part.IsA(Weapon::s_class); };
  if (!CarRefresh().weaponFacts)
    CarRefresh().weaponFacts = [](const EngineEntity& part, CarRefreshWeaponFacts* out) {
      if (!part.IsA(Weapon::s_class)) return false;
      static_cast<const Weapon&>(part).FillRefreshFacts(*out);
      return true;
    };
}

namespace {
// A definition name as the defs accept it: a letter first, then letters, digits or "_", at most 64.
bool IsDefName(const char* n) {
  // The 64 includes the first letter, so a 65th character makes the name invalid. Names inside the
  // nested tables pass this test before the lookup, because interning would otherwise add any odd
  // text to the name table.
  if (!n || !((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z'))) return false;
  size_t i = 1;
  for (; n[i]; ++i) {
    const char c = n[i];
    if (i >= 64 || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}
// Defs that name each other (a projectile that names the weapon) would recurse without end.
u32 s_precacheDepth = 0;
// The depth is counted across all nested weapon precaches. Eight levels leave room for ordinary
// chains, and a definition that leads back to itself ends with a logged error.
constexpr u32 kMaxPrecacheDepth = 8;

// Hands the named definition to the handler table. An empty or unknown name is skipped quietly,
// since many weapons leave these keys out.
void PrecacheDefNamed(PreservedAssetSet& set, const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = name && *name && defs ? defs->Find(NameTable::Intern(name)) : nullptr;
  if (def) PrecacheHandlerTable::Precache(set, *def, nullptr);
}
}  // namespace

void Weapon::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (s_precacheDepth >= kMaxPrecacheDepth) {
    CORE_LOG(LOG_ERROR, "Weapon::Precache: definitions name each other past %u levels at '%s'", kMaxPrecacheDepth,
             NameTable::GetText(def.nameId));
    return;
  }
  // The counter must come down again at the end, so nothing between the two lines may return
  // early. Otherwise later weapons would reach the depth limit without being nested.
  ++s_precacheDepth;
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class))
    base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (t && t->IsTable()) {
    const auto text = [t](const char* key) -> const char* {
      const char* v = nullptr;
      return t->GetString(key, v) && v ? v : "";
    };
    const auto effect = [&](const char* key) {
      if (const char* v = text(key); *v) set.AddEffect(NameTable::Intern(v));
    };
    PrecacheDefNamed(set, text("projectile"));
    PrecacheDefNamed(set, text("special_shot_projectile"));
    effect("ball_lightning_beam_effect");
    // The pre-deploy models, then the shot effects of the barrels; the spells come with their own code.
    PreloadPreDeployModels(set, t);
    for (const char* key : {"shot_all_barrel_effect", "shot_effect", "shot_perk_effect"}) effect(key);
    for (const char* list : {"special_params", "alt_mode_modifiers"}) {
      ScriptTable entries;
      // Both lists are optional. Only their projectiles are collected here, since a special shot
      // or an alternate mode can launch something the main description does not name.
      if (!t->GetTable(list, entries)) continue;
      const i32 n = entries.Length();
      for (i32 i = 0; i < n; ++i) {
        ScriptTable e;
        const char* name = nullptr;
        if (entries.GetTableAt(i, e) && e.GetString("projectile", name) && IsDefName(name)) PrecacheDefNamed(set, name);
      }
    }
    for (const char* key : {"after_shot_effect", "ai_aim_highlight_beam", "aim_beam_effect", "circular_beam_effect",
                            "circular_sphere_effect", "star_beam_effect", "star_sphere_effect",
                            "cooldown_indicator_effect", "multiple_shot_effect", "overheat_effect",
                            "wrecked_shot_effect"})
      effect(key);
  }
  --s_precacheDepth;
}

namespace {
const Weapon* PerkWeapon(const EngineEntity& part) {
  return part.IsA(Weapon::s_class) ? static_cast<const Weapon*>(&part) : nullptr;
}
// What the perk stage machines ask of a weapon part.
void InstallPerkWeaponQueries() {
  // Unlike the car services, these slots are assigned without a look at what they hold, so a query
  // set earlier is replaced. Each one answers false for a part that is no weapon, so the perk code
  // can ask about any part.
  PerkComponentServices& h = PerkComponentHooks();
  h.isCoolingDown = [](const EngineEntity& part) {
    const Weapon* w = PerkWeapon(part);
    return w && w->IsCoolingDown();
  };
  h.isRefilling = [](const EngineEntity& part) {
    const Weapon* w = PerkWeapon(part);
    return w && w->IsRefilling();
  };
  // The share of their health the car's weapons have lost together (0 without weapon health).
  h.weaponsLostHealthCoef = [](const Car& car) {
    // Health is summed over all weapons before dividing, so a large weapon counts for more than a
    // small one. With 300 of 400 points left the answer is 0.25. Removed parts drop out of both
    // sums.
    f32 health = 0.0f, total = 0.0f;
    for (u32 i = 0; i < car.PartCount(); ++i) {
      const CarPart* p = car.PartAt(i);
      if (!p || p->IsRemoved() || !p->IsA(Weapon::s_class)) continue;
      health += std::max(HealthComponent::GetHealth(p), 0.0f);
      total += std::max(HealthComponent::GetMaxHealth(p), 0.0f);
    }
    if (!(total > 0.0f)) return 0.0f;
    return 1.0f - std::clamp(health / total, 0.0f, 1.0f);
  };
  h.heat = [](const EngineEntity& part, f32* heat, f32* maxHeat) {
    const Weapon* w = PerkWeapon(part);
    if (!w) return false;
    *heat = w->GetHeat();
    *maxHeat = w->GetMaxHeat();
    return true;
  };
  // The active alternate mode (0: none).
  h.weaponMode = [](const EngineEntity& part, i32* mode) {
    const Weapon* w = PerkWeapon(part);
    if (!w) return false;
    *mode = w->AltModes().activeMode;
    return true;
  };
  // Rounds in the clip, for a weapon that has one.
  h.clip = [](const EngineEntity& part, i32* count) {
    const Weapon* w = PerkWeapon(part);
    if (!w || w->Ammo().clipCapacity == 0) return false;
    *count = static_cast<i32>(w->Ammo().clip);
    return true;
  };
}
}  // namespace

// Makes the classes, their precache handlers and the remote call known to the engine. The
// artillery weapon shares the plain weapon's precache function, and the harpoon gun shares the
// single-shot one. The services are installed again here, which leaves slots that are already
// filled as they are.
void RegisterWeaponClasses() {
  Rtti::RegisterClass(&Weapon::s_class);
  InstallPerkWeaponQueries();
  Rtti::RegisterClass(&ArtilleryWeapon::s_class);
  Rtti::RegisterClass(&SingleShotWeapon::s_class);
  Rtti::RegisterClass(&HarpoonGun::s_class);
  RegisterWeaponFamilyClasses();
  RegisterWeaponTally();
  PrecacheHandlerTable::Register(Weapon::s_class, &Weapon::Precache);
  PrecacheHandlerTable::Register(ArtilleryWeapon::s_class, &Weapon::Precache);
  PrecacheHandlerTable::Register(SingleShotWeapon::s_class, &SingleShotWeapon::Precache);
  PrecacheHandlerTable::Register(HarpoonGun::s_class, &SingleShotWeapon::Precache);
  RegisterWeaponComponentTypes();
  InstallWeaponServices();
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("SetForceRefillActivity")))
    cell->handler = &ReceiveSetForceRefillActivity;
}

namespace {
// The weapons' services are there before any level loads.
const bool s_installed = (InstallWeaponServices(), true);
}  // namespace

// Opens the beam helper, which is local to this code, to the weapon families. They share its rule
// that the caller's handle owns the beam.
BeamEffectEntity* PlaceWeaponBeam(Weapon& weapon, EntityHandle& handle, const char* key, const Vec3& from, const Vec3& to) {
  return PlaceBeam(weapon, handle, key, from, to);
}
void DestroyWeaponBeam(EntityHandle& handle) { DestroyBeam(handle); }

void Weapon::AdvanceDeploymentAngle(u32 x) {
  // The random part spans half a turn over the full 32-bit range and comes on top of a quarter
  // turn. A value of 1 adds 1.5708, and 2147483649 adds 1.5708 more, which makes half a turn. The
  // fixed quarter keeps two shots in a row from landing on the same spot.
  m_deploymentAngle += static_cast<f32>(static_cast<f64>(x - 1u) * 7.31459e-10 + 1.5707964);
  // Kept within one turn so that the float keeps its precision over a long battle.
  m_deploymentAngle = std::fmod(m_deploymentAngle, 6.2831855f);
}

// Places the aim on the ground beside the target: from its centre toward the shooter by the
// offset, then around a circle by the current angle. With the shooter straight along -Z, an offset
// of 3, a radius of 1 and an angle of 0, the point is 3 m nearer and 1 m to +X. Without an offset
// the target's centre is used.
Vec3 Weapon::GetAiDeploymentAimPoint(const EngineEntity& target) const {
  const Vec3 p = WeaponTargeting::BoundsCentre(target);
  if (m_aiDeployOffset == 0.0f) return p;
  const Vec3 m = p, eye = GetEyePosition();
  Vec3 h(eye.x - m.x, 0.0f, eye.z - m.z);
  const f32 len = std::sqrt(h.x * h.x + h.z * h.z);
  // A shooter directly above or below the target has no horizontal direction. The offset then
  // drops out, which avoids a division by zero, and only the circle remains.
  h = len < 1e-6f ? Vec3() : Vec3(h.x / len, 0.0f, h.z / len);
  // The lowest corner of the target's oriented bounds.
  const Transform& t = target.GetTransform();
  f32 low = 3.4028235e38f;
  // The three low bits of the counter choose the minimum or maximum on each axis and so visit all
  // eight corners. The lowest one after scaling and turning stands for the ground, even when the
  // target lies on its side, and the aim is set 0.25 above it.
  for (u32 c = 0; c < 8; ++c) {
    const Vec3 local((c & 1) ? target.m_localBoundsMax.x : target.m_localBoundsMin.x,
                     (c & 2) ? target.m_localBoundsMax.y : target.m_localBoundsMin.y,
                     (c & 4) ? target.m_localBoundsMax.z : target.m_localBoundsMin.z);
    const Vec3 w = t.position + t.rotation.Rotate(Vec3(local.x * t.scale.x, local.y * t.scale.y, local.z * t.scale.z));
    low = std::min(low, w.y);
  }
  return Vec3(m.x + h.x * m_aiDeployOffset + std::cos(m_deploymentAngle) * m_aiDeployRadius, low + 0.25f,
              m.z + h.z * m_aiDeployOffset + std::sin(m_deploymentAngle) * m_aiDeployRadius);
}
