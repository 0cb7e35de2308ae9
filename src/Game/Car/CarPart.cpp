#include "Game/Entity/FamilyTally.h"
#include "Game/Car/CarPart.h"

#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartStateQueries.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Car/CarPartCoverComponent.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Car/PartsRenderingComponent.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/Car/Services/CarEquipping.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/ChildEntities.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "GameShared/Durnvale/PartOrientationTable.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Projectile/ProjectileComponents.h"

DURN_RTTI_CLASS_RECYCLED(CarPart, AnimatedEntity, "CarPart");

namespace {
constexpr const char* kWheelTypeNames[] = {"Hover", "HoverPlatform", "Track", "Regular", "Steering",
                                           "Leg", "WheelingLeg", "Propeller", "TailPropeller", "VerticalLeg"};
}

EWheelType WheelTypeFromName(StringView name) {
  for (u32 i = 0; i < sizeof(kWheelTypeNames) / sizeof(kWheelTypeNames[0]); ++i)
    if (name == StringView(kWheelTypeNames[i])) return static_cast<EWheelType>(i);
  return kWheelNone;
}

CarPart::CarPart() {
  SetClass(&s_class);
  // Channel 0 (the battle state) is offered at every snapshot, channel 1 (the set-up) when asked for.
  DeclareReplicationChannels(2);
  SetReplicationChannel(0, 0);
  SetReplicationChannel(1, 1);
}

void CarPart::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  if (defTable && defTable->IsTable()) {
    const char* type = nullptr;
    kind = defTable->GetString("type", type) && type ? WheelTypeFromName(StringView(type)) : kWheelNone;
    // A movement part works with hovers only when its definition says so.
    if (kind != kWheelNone) {
      worksWithHovers = false;
      defTable->GetBool("works_with_hovers", worksWithHovers);
    }
    defTable->GetBool("works_with_platforms", worksWithPlatforms);
    defTable->GetBool("individual_collision", individualCollision);
    defTable->GetBool("block_own_projectiles", blocksOwnProjectiles);
    Vec3 v;
    if (defTable->GetVec3("cmass_translation", v)) cmassTranslation = Vec3(v.x, v.y, v.z);
  }
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // A part with a model plays its horn activity (104, looped) when the model has one, else its idle.
  if (m_renderModel || IsModelLoading() || AnimationModel()) {
    constexpr EActivity kHornActivity = 104;
    const bool horn = HasSequenceForActivity(kHornActivity);
    StartActivity(horn ? kHornActivity : kActivityIdle, horn);
  }
  // Health and resistances from the definition, for a part whose definition says whether it takes
  // damage: the cabin's "health" without that switch is its car's (the car's parameters read it), and
  // scenery parts have none.
  if (defTable && defTable->IsTable() && defTable->HasKey("damageable")) {
    bool damageable = true;
    defTable->GetBool("damageable", damageable);
    if (damageable)
      m_setupFlags |= kEntityDamageable;
    else
      m_setupFlags &= static_cast<u8>(~kEntityDamageable);
    if (HealthComponent* health = HealthComponentType::GetOrAdd(this)) health->InitFromDef();
  }
  // What the part deals and kills reaches its perk and its car from its spawn on, welded or not.
  carstructure::ListenToDealtDamage(this);
  // Sockets only where cars may be edited in battle.
  if (CarEquipServices::Get().CarEditingPossible()) GetOrCreatePartSockets(*this);
  CreatePartsRendering(*this);
  CreateTrackAnimFromDef(*this);
  CreatePartCover(*this);
  CreatePartsEffectsFromDef(*this);
  m_hornEffect = kNoEntityHandle;
  {
    const i32 bone = GetBoneIndex(NameTable::Intern(StringView("horn_fx")));
    if (EffectEntity* fx = CreateEffectFromDefKey("horn_effect", false, bone >= 0 ? bone : 0)) {
      fx->Stop();
      m_hornEffect = fx->Handle();
    }
  }
  // Heat and cold: the part's lowest level is its "calcination_intensity" in hundredths (none: -1).
  if (CalcinationComponentType::StorageOf(this)) {
    f32 intensity = -100.0f;
    if (defTable && defTable->IsTable()) defTable->GetFloat("calcination_intensity", intensity);
    if (!std::isfinite(intensity)) intensity = -100.0f;
    CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(this);
    heat->SetRange(heat->target, std::clamp(intensity * 0.01f, -1.0f, 1.0f), heat->maximum, g_FrameTimer.gameTime);
  }
  // Who damaged the part: its detach and kill shares go by it.
  if (DamageCollectorComponentType::StorageOf(this)) DamageCollectorComponentType::GetOrAdd(this);
  if (defTable) {
    SubEntitiesComponent::CreateForPart(*defTable, *this);
    if (TryInitMultiPart(*this, *defTable) && !IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::MultiPart);
    PerkExplodeComponent::TryInit(*defTable, *this);
  }
  m_spawnTime = g_FrameTimer.gameTime;
  m_damageAllowedTime = 0.0f;
  m_noDamageAllowedTime = 0.0f;
  if (defTable && defTable->IsTable()) {
    defTable->GetBool("ignore_collision", m_ignoreCollision);
    defTable->GetBool("important", m_important);
    defTable->GetBool("decor", m_decor);
    defTable->GetBool("repairable_after_destroy", m_repairableAfterDestroy);
    defTable->GetBool("need_open_close_animation", m_needOpenCloseAnimation);
    f32 cooldownMul = 0.0f;
    m_hasShootingCooldownMul = defTable->GetFloat("shooting_cooldown_mul", cooldownMul) && cooldownMul != 0.0f;
    f32 weaponsHealth = 0.0f;
    if (defTable->GetFloat("shooting_cooldown_mul_weapons_health", weaponsHealth) && weaponsHealth != 0.0f) {
      f32 low = 1.0f, high = 1.0f;
      defTable->GetFloat("animation_speed_min", low);
      defTable->GetFloat("animation_speed_max", high);
      m_animSpeedMin = std::isfinite(low) ? std::max(low, 0.001f) : 1.0f;
      m_animSpeedMax = std::isfinite(high) ? std::max(high, m_animSpeedMin) : m_animSpeedMin;
    }
    m_idleUvSpeed = 0.0f;
    defTable->GetFloat("idle_uv_speed", m_idleUvSpeed);
    m_cooldownUvSpeed = m_idleUvSpeed;
    defTable->GetFloat("cooldown_uv_speed", m_cooldownUvSpeed);
    m_hasHealthFx = defTable->HasKey("health_fx");
    m_relChildren.enabled = defTable->HasKey("children_ally") || defTable->HasKey("children_hostile");
    // Smoke and fire as the part loses health.
    if (m_hasHealthFx && HealthEffectComponentType::StorageOf(this))
      HealthEffectComponentType::GetOrAdd(this)->Load(*defTable);
    // The death blast's shape, the blast's own settings where the definition says nothing.
    struct BlastKey {
      const char* key;
      const char* setting;
      f32 CarPart::*field;
    };
    static const BlastKey kBlastKeys[] = {
        {"death_blast_origin_offset", "BlastOriginOffset", &CarPart::m_deathBlastOriginOffset},
        {"death_blast_coef_falloff_distance", "BlastCoefFalloffDistance", &CarPart::m_deathBlastFalloffDistance},
        {"death_blast_coef_at_max_dist", "BlastCoefAtMaxDist", &CarPart::m_deathBlastCoefAtMaxDist},
    };
    for (const BlastKey& k : kBlastKeys) {
      const CVar* setting = CVar::Find(k.setting);
      f32 v = setting ? setting->Float() : 0.0f;
      if (!defTable->GetFloat(k.key, v) || !std::isfinite(v)) v = setting ? setting->Float() : 0.0f;
      this->*k.field = v;
    }
    m_buffIndicatorKind = CarPartStateQueries::ReadBuffIndicatorKind(*defTable);
    m_uiAimType = CarPartStateQueries::ReadUiAimType(*defTable);
    m_uiAimPerkType = CarPartStateQueries::ReadUiAimPerkType(*defTable);
    f32 t = 0.0f;
    if (defTable->GetFloat("damage_allowed_time", t) && std::isfinite(t) && t > 0.0f) m_damageAllowedTime = t;
    t = 0.0f;
    if (defTable->GetFloat("no_damage_allowed_time", t) && std::isfinite(t) && t > 0.0f) m_noDamageAllowedTime = t;
  }
  m_damageAllowed = true;
  m_nextPhaseTime = 0.0;
  CreatePowerComponent(*this, defTable && defTable->IsTable() ? defTable : nullptr);
  // The part's item tags ("item_tags"), which guided shots and spells pick parts by.
  if (ItemTagComponentType::StorageOf(this)) ItemTagComponent::Add(this);
  // The part is the item its definition names until its car ties it to the design's item.
  if (!KepItemComponentType::Get(this) && Def()) {
    DamageItems::ItemRef item;
    item.name = Def()->nameId;
    SetEntityKepItem(this, item);
  }
  // The first parameter read (it installs the item's perks); the car reads again with its parts.
  ReadPartParams(PartParamsArgs{});
  // A damage-absorbing perk starts with its whole capacity.
  if (perk.def && perk.def->mechanics == PerkMechanic::FUNC_SPOT_DAMAGE_ABSORPTION) perk.value = perk.def->perk_max_value;
  // The battle's tally lists the families the battle's cars carry.
  if (!IsReplica()) FamilyTally::MarkCarriedOf(this);
}

void CarPart::OnChildSpawned(EngineEntity& child, const EntityDef* childDef) {
  const ScriptTable* table = childDef ? childDef->scriptTable : nullptr;
  bool indicator = false;
  if (!table || !table->IsTable() || !table->GetBool("weak_point_indicator", indicator) || !indicator) return;
  m_indicatorEntities.PushBack(child.Handle());
  child.SetHidden(m_indicatorsHidden);
}

void CarPart::UpdateRelationshipChildren() {
  const bool friendly = GetEntityRelationshipToGroup(this, DvBaseEntity::ViewerGroup()) ==
                        static_cast<u8>(Game::ERelationshipKind::Friend);
  bool& spawned = friendly ? m_relChildren.allySpawned : m_relChildren.hostileSpawned;
  if (spawned) return;
  spawned = true;
  Vector<EntityHandle>& own = friendly ? m_relChildren.ally : m_relChildren.hostile;
  Vector<EntityHandle>& other = friendly ? m_relChildren.hostile : m_relChildren.ally;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  ScriptTable list;
  GameEntityServices* services = FindGameEntityServices(World());
  if (def && services && def->GetTable(friendly ? "children_ally" : "children_hostile", list))
    services->children.SpawnChildrenFromList(*this, list, &own);
  for (EntityHandle h : other)
    if (EngineEntity* e = EntityIdTable::Get(h); e && !e->IsRemoved()) e->Remove();
  other.Clear();
  (friendly ? m_relChildren.hostileSpawned : m_relChildren.allySpawned) = false;
}

namespace {
constexpr const char* kPhaseEffectKeys[4] = {"damage_allowed_effect_ally", "no_damage_allowed_effect_ally",
                                              "damage_allowed_effect_hostile", "no_damage_allowed_effect_hostile"};
// A playing effect that should be off stops; a stopped one that should be on starts over and stays.
void SetEffectActive(EntityHandle handle, bool on) {
  EffectEntity* fx = EffectEntity::FromHandle(handle);
  if (!fx || fx->IsPlaying() == on) return;
  if (on)
    fx->Restart(false);
  else
    fx->Stop();
}
}  // namespace

EffectEntity* CarPart::EnsureDefEffect(EntityHandle& field, const char* key) {
  if (EffectEntity* held = EffectEntity::FromHandle(field)) return held;
  field = kNoEntityHandle;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const char* text = nullptr;
  if (!def || !def->IsTable() || !def->GetString(key, text) || !text || !*text) return nullptr;
  EffectEntity* fx = CreateEffectFromDefKey(key, false, 0);
  if (!fx) return nullptr;
  fx->Stop();
  field = fx->Handle();
  return fx;
}

void CarPart::UpdateDamagePhaseEffects() {
  const bool friendly = GetEntityRelationshipToGroup(this, DvBaseEntity::ViewerGroup()) ==
                        static_cast<u8>(Game::ERelationshipKind::Friend);
  const u32 shown = friendly ? 0 : 2, hidden = friendly ? 2 : 0;
  EnsureDefEffect(m_phaseEffects[shown], kPhaseEffectKeys[shown]);
  EnsureDefEffect(m_phaseEffects[shown + 1], kPhaseEffectKeys[shown + 1]);
  SetEffectActive(m_phaseEffects[shown], m_damageAllowed);
  SetEffectActive(m_phaseEffects[shown + 1], !m_damageAllowed);
  SetEffectActive(m_phaseEffects[hidden], false);
  SetEffectActive(m_phaseEffects[hidden + 1], false);
}

bool CarPart::PushesPerkGlowInThink() const { return perk.def || PerkComponent::Find(this); }

void CarPart::Deactivate() {
  StopChannelSounds(4);
  StopChannelSounds(51);
  if (const PartsEffectsLogicComponent* fx = PartsEffectsLogicComponentType::Get(this);
      fx && fx->highAccelerationThreshold > 0.0f)
    if (Car* car = GetOwnerCar(this)) car->StopPartSound(this, "high_acceleration_sound");
  RemovePerkSpell();
  SetThinkEnabled(false);
}

void CarPart::CompleteRestore(Car& car) {
  CORE_CHECK(!IsRemoved() && !beingRemoved && FindParentCar() == &car);
  destroyedInPlace = false;
  m_stateFlags = static_cast<u8>(m_stateFlags & ~ENTITY_DEAD);
  SetThinkEnabled(true);  // a plain part with nothing to do stops again in its think
  const Vec3 at = GetTransform().position;
  SetLinearVelocity(car.GetPointVelocity(at));
  SetAngularVelocity(car.GetAngularVelocity());
}

void CarPart::Remove() {
  if (IsRemoved()) return;
  Deactivate();
  AnimatedEntity::Remove();
}

void CarPart::UpdateHornEffect() {
  EffectEntity* fx = EffectEntity::FromHandle(m_hornEffect);
  if (!fx) return;
  const Car* car = FindParentCar();
  const bool on = car && (car->m_presentation.horn.held || g_FrameTimer.gameTime < car->m_script.hornUntil);
  if (on && !fx->IsPlaying())
    fx->Restart(false);
  else if (!on && fx->IsPlaying())
    fx->Stop();
}

void CarPart::UpdateTrackAnimSpeed() {
  TrackAnimComponent* track = TrackAnimComponentType::Get(this);
  if (!track) return;
  track->SetSpeed(IsCoolingDown() ? m_cooldownUvSpeed : m_idleUvSpeed * m_uvSpeedFactor);
}

void CarPart::UpdateWorkAnimation(Car& car) {
  constexpr EActivity kWorkActivity = 2;
  constexpr i32 kWorkSoundChannel = 4;
  // A sequence of control kind 4 plays on its own terms.
  if (const Game::EntityAnimationComponent* anim = Controller(); anim && anim->Current() && anim->Current()->controlKind == 4)
    return;
  bool working = false;
  for (u32 i = 0; i < car.PartCount() && !working; ++i)
    if (const CarPart* p = car.PartAt(i); p && !p->IsRemoved()) working = p->IsWorking() && p->GetWorkValue() > 1.0f;
  const EActivity wanted = working ? kWorkActivity : kActivityIdle;
  SetActivityIfChanged(wanted, true);  // the running one is set to loop
  if (working && !IsSoundEventPlaying(kWorkSoundChannel))
    PlayDefSound(kWorkSoundChannel, "work_sound");
  else if (!working && IsSoundEventPlaying(kWorkSoundChannel))
    StopChannelSounds(kWorkSoundChannel);
  if (car.Params().weaponsHealthCooldownMul == 0.0f || CurrentActivity() != kWorkActivity) return;
  const f32 p = car.GetWeaponCooldownHealthFactor();
  const f32 speed = m_animSpeedMin + (m_animSpeedMax - m_animSpeedMin) * p;
  if (speed > 0.0f) SetAnimationSpeed(speed);
  if (IsSoundEventPlaying(kWorkSoundChannel))
    SetSoundParameter(kWorkSoundChannel, NameTable::Intern(StringView("perk_progress")), p);
}

void CarPart::Think() {
  AnimatedEntity::Think();
  const bool phases = m_damageAllowedTime > 0.0f || m_noDamageAllowedTime > 0.0f;
  // The perk's glow on the model (a perk part keeps thinking for it).
  const bool perkPart = PushesPerkGlowInThink();
  if (perkPart) PushEmissionIntensity();
  UpdateTrackAnimSpeed();
  // 6: the health effects' up-pointing sizes turn with the part's place on its car (the index comes
  // after the spawn, so the last think before the switch-off below still passes it).
  if (m_hasHealthFx)
    if (HealthEffectComponent* fx = HealthEffectComponentType::Get(this))
      fx->upFrame = PartOrientationTable::Get(m_orientationIndex);
  // 1: a plain part with nothing to do stops thinking (whoever needs it again turns it back on).
  if (GetClass() == &s_class && !perkPart) {
    const bool animating = HasFrameCommands() || (CurrentActivity() != kActivityNone && !IsActivityFinished());
    const bool moving = kind == kWheelLeg || kind == kWheelPropeller;
    if (!animating && !moving && !m_needOpenCloseAnimation && Parent() && !EffectEntity::FromHandle(m_hornEffect) &&
        !phases && !m_relChildren.enabled && m_indicatorEntities.Empty()) {
      SetThinkEnabled(false);
      return;
    }
  }
  // 5: the horn effect plays while the car's horn sounds.
  UpdateHornEffect();
  // 7: the work animation and sound follow the car's working parts.
  if (m_hasShootingCooldownMul)
    if (Car* car = FindParentCar()) UpdateWorkAnimation(*car);
  // 8: damage phases, decided by the authoritative side only (replicas take them from the snapshot).
  if (phases && !IsReplica() && g_FrameTimer.gameTime >= m_nextPhaseTime) {
    const f32 duration = m_damageAllowed ? m_noDamageAllowedTime : m_damageAllowedTime;
    if (duration > 0.0f) {
      m_damageAllowed = !m_damageAllowed;
      m_nextPhaseTime = g_FrameTimer.gameTime + duration;
    }
  }
  if (phases) UpdateDamagePhaseEffects();
  // 9.
  if (m_relChildren.enabled) UpdateRelationshipChildren();
  // 10: indicators follow the part's switch.
  for (EntityHandle h : m_indicatorEntities)
    if (EngineEntity* e = EntityIdTable::Get(h))
      if (((e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) != m_indicatorsHidden) e->SetHidden(m_indicatorsHidden);
}

u32 CarPart::GetPhysicsAttachMode() const {
  if (multiPart) return 0;
  switch (kind) {
    case kWheelHoverPlatform:
    case kWheelLeg:
    case kWheelWheelingLeg:
    case kWheelVerticalLeg:
      return 2;
    case kWheelTrack:
    case kWheelRegular:
    case kWheelSteering:
      return 1;
    default:
      return 0;
  }
}

const CollisionModel* CarPart::GetCollisionModel() const { return m_renderModel ? m_renderModel->collision : nullptr; }

CarPart* AsCarPart(EngineEntity* entity) {
  return entity && entity->IsA(CarPart::s_class) ? static_cast<CarPart*>(entity) : nullptr;
}
