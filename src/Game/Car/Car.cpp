#include "Game/Car/Car.h"
#include "Game/Entity/InventoryComponent.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Entity/PlayerIndexComponents.h"

#include <btBulletDynamicsCommon.h>

#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Car/CarDebug.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/GameEntity/LevelComponents.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/StaticEnums.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Core/Containers/NameTable.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/CarScriptServices.h"
#include "Game/Car/CarCameraCorrections.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Car/PartsRenderingComponent.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/Car/Services/CarEquipping.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/OutlineComponent.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/LightEntities.h"

DURN_RTTI_CLASS_RECYCLED(Car, AnimatedEntity, "Car");

namespace carentity {
#define VALUE(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
const EnumValueDecl kCabinTypes[] = {VALUE("none", 0), VALUE("light", 1), VALUE("medium", 2), VALUE("heavy", 3)};
const EnumValueDecl kDeploymentModes[] = {VALUE("none", 0), VALUE("manual", 1), VALUE("automatic_ally_near", 2)};
#undef VALUE
const StaticEnumRow kCarEnums[] = {EnumRow("Durnvale::Car::ECabinType", kCabinTypes),
                                   EnumRow("Durnvale::Car::EDeploymentMode", kDeploymentModes)};
TypeDeclaration s_cabinType(&DeclareStaticEnumRow<kCarEnums, 0>, TypeKey::Make(kCarEnums[0].name, 4));
TypeDeclaration s_deploymentMode(&DeclareStaticEnumRow<kCarEnums, 1>, TypeKey::Make(kCarEnums[1].name, 4));

// Every car that exists, for the per-world walks of the car update system (main thread).
Vector<Car*>& LiveCars() {
  static Vector<Car*> cars;
  return cars;
}

// Removal takes the car out of the walks at once; destruction again, for a car never removed.
void ForgetLiveCar(Car* car) {
  Vector<Car*>& cars = LiveCars();
  for (u32 i = 0; i < cars.Size(); ++i) {
    if (cars[i] != car) continue;
    cars[i] = cars.Back();
    cars.PopBack();
    return;
  }
}

// The action's effect is the car behaviour's; nothing happens while the car is being removed.
template <u32 Index>
void CarAction(EngineEntity* self, const ActionCallContext& context) {
  Car* car = static_cast<Car*>(self);
  if (car->IsRemoved() || !CarThink().action) return;
  CarThink().action(*car, Index, context);
}
const PropertyRow kCarActions[] = {
    {"Suicide", PropertyRow::kActionRow, &CarAction<0>, "ActionSuicide"},
    {"DelayedSuicide", PropertyRow::kActionRow, &CarAction<1>, "ActionDelayedSuicide"},
    {"Destroy", PropertyRow::kActionRow, &CarAction<2>, "ActionDestroy"},
    {"SetHealthPercent", PropertyRow::kActionRow, &CarAction<3>, "ActionSetHealthPercent"},
    {"AddSlaveCar", PropertyRow::kActionRow, &CarAction<4>, "ActionAddSlaveCar"},
    {"ToggleSkill", PropertyRow::kActionRow, &CarAction<5>, "ActionToggleSkill"},
    {"ToggleHeadlights", PropertyRow::kActionRow, &CarAction<6>, "ActionToggleHeadlights"},
};
}  // namespace carentity

const PropertyTable Car::s_properties = {carentity::kCarActions, 7, &AnimatedEntity::s_properties};

CarThinkHooks& CarThink() {
  static CarThinkHooks hooks;
  return hooks;
}

Car::Car() {
  SetClass(&s_class);
  m_hoverMaxHeight = FLT_MAX;
  m_hoverMaxHardHeight = FLT_MAX;
  m_markBits = 0xFE;  // bits 1..7
  m_markCompanion = 1152;
  m_coupling.creationFrame = g_FrameTimer.frameCounter;
  // Two replication channels: 0 offered at every snapshot, 1 sent when the set-up changes.
  DeclareReplicationChannels(2);
  SetReplicationChannel(0, 0);
  SetReplicationChannel(1, 1);
  carentity::LiveCars().PushBack(this);
  // The material effects' noise and burning textures (none without a texture manager).
  if (TextureManager* textures = TextureManager::Get()) {
    m_materialFxTextures[0] = textures->Request(NameTable::Intern("textures/material_fx/matfx_basicnoise.dds"));
    m_materialFxTextures[1] = textures->Request(NameTable::Intern("textures/material_fx/burning.dds"));
  }
}

Car::~Car() {
  // A car destroyed without its removal still frees its own deployer.
  ReleaseCabinDeployer();
  ClearShapeRecords();
  TextureManager* textures = TextureManager::Get();
  for (RenderTexture*& t : m_materialFxTextures) {
    if (t && textures) textures->Release(t);
    t = nullptr;
  }
  carentity::ForgetLiveCar(this);
}

void Car::ReadCarAmmoPools(const ScriptTable* defTable) { ReadCarAmmo(m_script, defTable); }

// "car_ammo" = { rocket = { max = n, starting = n }, ... }: without the table nothing changes; with it
// every kind starts at 0, a kind's capacity is max(max, 0) and its amount starting clamped to [0,
// capacity]; the flag is only ever set here.
void ReadCarAmmo(CarScriptState& record, const ScriptTable* defTable) {
  ScriptTable pools;
  if (!defTable || !defTable->IsTable() || !defTable->GetTable("car_ammo", pools)) return;
  for (u32 k = 0; k < kCarAmmoKinds; ++k) {
    record.ammo[k] = record.ammoMax[k] = 0;
    ScriptTable kind;
    if (!pools.GetTable(CarAmmoTypeName(k), kind)) continue;
    i32 max = 0, starting = 0;
    kind.GetInt("max", max);
    kind.GetInt("starting", starting);
    record.ammoMax[k] = max > 0 ? max : 0;
    record.ammo[k] = starting < 0 ? 0 : starting > record.ammoMax[k] ? record.ammoMax[k] : starting;
    if (record.ammoMax[k] > 0) record.hasCarAmmo = true;
  }
}

void ReadCarWalkerKeys(const ScriptTable& def, CarDriveConstants& out) {
  if (!def.IsTable()) return;
  // The vehicle takes the counts signed: a count past its range stays the largest it can hold.
  u32 count = 0;
  if (def.GetUInt("walkers_count_legs_min", count))
    out.walkerLegCountLow = static_cast<i32>(std::min(count, 0x7FFFFFFFu));
  if (def.GetUInt("walkers_count_legs_max", count))
    out.walkerLegCountHigh = static_cast<i32>(std::min(count, 0x7FFFFFFFu));
  def.GetFloat("walkers_rot_speed_drop_coef", out.walkerRotationExponentHigh);
  def.GetFloat("walkers_rot_speed_log_power", out.walkerRotationExponent);
  def.GetFloat("walkers_traction_drop_coef", out.walkerTractionExponentHigh);
  def.GetFloat("walkers_traction_log_power", out.walkerTractionExponent);
  bool jump = false;
  def.GetBool("walkers_jump_enable", jump);
  out.dashEnabled = jump;
  if (jump) {
    static const char* const kJumpKeys[11] = {
        "walkers_jump_tension_time",          "walkers_jump_cooldown",
        "walkers_jump_prepare_suspension_mul", "walkers_jump_first_impluse_speed",
        "walkers_jump_continues_force_gain",   "walkers_jump_time",
        "walkers_jump_first_forward_impulse_mul", "walkers_jump_first_side_impulse_mul",
        "walkers_jump_continues_force_forward_force_mul", "walkers_jump_continues_force_side_mul",
        "walkers_jump_on_damage_timeout"};
    for (u32 i = 0; i < 11; ++i) {
      f32 v = 0.0f;
      def.GetFloat(kJumpKeys[i], v);
      out.dash[i] = std::isfinite(v) ? v : 0.0f;
    }
  }
  bool ignoreConstruction = false;
  def.GetBool("walkers_ignore_car_construction", ignoreConstruction);
  out.walkerRulesDisabled = ignoreConstruction;
}

u32 CountCabinActiveSkills(const ScriptTable& def, StringView name, i32 deploymentMode) {
  auto text = [&def](const char* key) {
    const char* v = nullptr;
    return def.GetString(key, v) && v && v[0];
  };
  u32 k = text("spell_def") || text("spell_def_2") ? 1u : 0u;
  if (text("shield_def")) k = k != 0 ? 2u : 1u;
  if (text("deploy_def") || text("deploy_design")) {
    if (deploymentMode == 0)
      CORE_LOG(LOG_WARNING, "%.*s is deployer, but deployment_mode is none or empty", int(name.len), name.ptr);
    else
      ++k;
  }
  bool stealth = false;
  if (def.GetBool("has_stealth", stealth) && stealth) ++k;
  if (k > 1)
    CORE_LOG(LOG_ERROR, "%.*s have %d active skills, but should have at most one.", int(name.len), name.ptr,
             static_cast<int>(k));
  return k;
}

void Car::SetUpCabinDeployer(const ScriptTable& def) {
  if (CarSkills().setUpCabinDeployer) CarSkills().setUpCabinDeployer(*this, def);
}

void Car::ReleaseCabinDeployer() {
  m_ability.deployerPresent = 0;
  if (m_deployer && CarSkills().releaseCabinDeployer) CarSkills().releaseCabinDeployer(*this);
}

void ReadCabinSpells(const ScriptTable& def, StringView name, Vector<u32>& out) {
  out.Clear();
  for (const char* key : {"spell_def", "spell_def_2"}) {
    const char* spell = nullptr;
    if (!def.GetString(key, spell) || !spell || !spell[0] || !CarSkills().cabinSpell) continue;
    if (const u32 id = CarSkills().cabinSpell(spell, name)) out.PushBack(id);
  }
}

void ReadSpecialCollisionSound(const ScriptTable& def, const char* key, u8& out) {
  const char* text = nullptr;
  if (!def.GetString(key, text) || !text) return;
  static const char* const kNames[] = {"car_collision_sound", "spider_collision_sound"};
  for (u8 i = 0; i < 2; ++i)
    if (StringView(text) == StringView(kNames[i])) {
      out = i;
      return;
    }
  CORE_LOG(LOG_ERROR, "Unknown ESpecialCollisionSound: '%s'", text);
  out = 0;
}

void Car::ReadPowerKeys(const ScriptTable* defTable) {
  constexpr f32 kKmhToMs = 0.2777778f;
  i32 power = 0;
  f32 delay = 0.0f, threshold = 0.0f;
  if (defTable && defTable->IsTable()) {
    defTable->GetInt("power", power);
    m_powerOnLowSpeed = power;
    defTable->GetInt("power_on_low_speed", m_powerOnLowSpeed);
    defTable->GetFloat("power_output_change_delay", delay);
    defTable->GetFloat("power_output_speed_threshold", threshold);
  } else {
    m_powerOnLowSpeed = 0;
  }
  m_cabinPowerMax = m_cabinPowerOutput = power;
  m_powerOutputChangeDelay = std::isfinite(delay) ? delay : 0.0f;
  m_powerOutputSpeedThreshold = std::isfinite(threshold) ? threshold * kKmhToMs : 0.0f;
  m_powerChangeTime = g_FrameTimer.gameTime;
  m_paramsDirty = true;
}

void Car::OnChildSpawned(EngineEntity& child, const EntityDef* childDef) {
  const ScriptTable* table = childDef ? childDef->scriptTable : nullptr;
  bool perkEffect = false;
  if (!table || !table->IsTable() || !table->GetBool("perk_effect", perkEffect) || !perkEffect) return;
  if (!child.IsA(LightEntity::s_class)) return;
  static_cast<LightEntity&>(child).SetTurnedOn(false, false);
  m_perkLight = child.Handle();
}

namespace carentity {
// The model the entity's spawn asked for: its level node's "Model" (other than "@"; empty is none),
// else its definition's.
u32 AskedModel(const EngineEntity& entity, const XmlNode* xmlNode) {
  u32 model = entity.Def() ? entity.Def()->model : 0;
  if (xmlNode && !xmlNode->IsNull()) {
    const XmlAttribute m = xmlNode->Attribute("Model");
    if (!m.IsNull() && std::strcmp(m.Value(), "@") != 0) model = m.Value()[0] ? NameTable::Intern(StringView(m.Value())) : 0;
  }
  return model;
}
}  // namespace carentity

void Car::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  // A replica's state comes from the net state; until then it counts as a proxy.
  m_proxy = IsReplica();
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // A car whose model could not be had (asked of the model manager: none loaded, none on its way)
  // cannot stand in the world. A car asked for none is given its model by whoever made it (code-built
  // models, previews); without a model manager no entity has one and nothing was tried.
  if (!m_renderModel && !IsModelLoading() && ModelManager::Get() && carentity::AskedModel(*this, xmlNode)) {
    const StringView name = Def() ? Def()->Name() : StringView();
    CORE_LOG(LOG_ERROR, "%.*s without render model! Spawn failed!", int(name.len), name.ptr);
    Remove();
    return;
  }
  m_paramsDirty = true;
  m_ai.OnSpawn(*this);
  // A car is something to attack: weapons, turrets, drones and deployers pick their targets among the
  // entities that carry this.
  if (AggroTargetComponentType::StorageOf(this)) AggroTargetComponentType::GetOrAdd(this);
  // Every car can fade out and leave (a wreck that lost its last part), and carries its aggro status.
  if (FadeAndRemoveComponentType::StorageOf(this)) FadeAndRemoveComponentType::GetOrAdd(this);
  if (DvAggroStatusComponentType::StorageOf(this)) DvAggroStatusComponentType::GetOrAdd(this);
  // The car item's own tags, which tagged areas, shots and perks test as they do a part's.
  if (ItemTagComponentType::StorageOf(this)) ItemTagComponent::Add(this);
  // Who damaged the car (the kill's and assists' shares), the auras it carries (their callbacks
  // change its parameters) and its heat (cabin perks, heat shots and the burning glow read it).
  if (DamageCollectorComponentType::StorageOf(this)) DamageCollectorComponentType::GetOrAdd(this);
  if (AuraHolderComponentType::StorageOf(this)) {
    AuraHolderComponentType::GetOrAdd(this);
    WatchCarAuras(*this);
  }
  if (CalcinationComponentType::StorageOf(this)) CalcinationComponentType::GetOrAdd(this);
  if (defTable) {
    m_cabinType = static_cast<ECabinType>(ReadCarEnum(*defTable, "cabin_type", GetCabinTypeType()));
    // The car plays its idle from the start.
    StartActivity(kActivityIdle, false);
    StoreModelCentre();
    m_deploymentMode = static_cast<EDeploymentMode>(ReadCarEnum(*defTable, "deployment_mode", GetDeploymentModeType()));
    if (defTable->IsTable()) {
      const StringView name = Def() ? Def()->Name() : StringView();
      ReadCabinSpells(*defTable, name, m_ability.deployerSpells);
      CountCabinActiveSkills(*defTable, name, static_cast<i32>(m_deploymentMode));
      SetUpCabinDeployer(*defTable);
    }
  }
  m_engineSound.tuning.Read(defTable);
  ReadCarAmmoPools(defTable);
  ReadPowerKeys(defTable);
  m_engineSound.upShiftPoint = m_engineSound.tuning.switchUpStartPoint;
  SpawnDamage();
  // The cabin's health effects (none listed: the wreck's decay still runs through it).
  if (HealthEffectComponentType::StorageOf(this)) {
    HealthEffectComponent* fx = HealthEffectComponentType::GetOrAdd(this);
    if (defTable && defTable->IsTable()) fx->Load(*defTable);
  }
  CreatePartsRendering(*this);
  CreateTrackAnimFromDef(*this);
  // Every car can be outlined (a far ally, the spectator's colours); its death takes the record.
  if (OutlineComponentType::StorageOf(this)) OutlineComponentType::GetOrAdd(this);
  CreatePartsEffectsFromDef(*this);
  // The authority starts loading the car's nested design now, so that it is ready when the car dies.
  if (const char* nested = nullptr; !IsReplica() && defTable && defTable->GetString("nested_car", nested) && nested && nested[0])
    CarDeathServices::Get().KeepNestedDesign(*this, NameTable::Intern(nested));
  // Cars that may be fitted in the battle carry an inventory and part sockets.
  if (CarEquipServices::Get().AllowsGameplayCarEditor()) {
    if (InventoryComponentType::StorageOf(this)) InventoryComponentType::GetOrAdd(this);
    GetOrCreatePartSockets(*this);
  }
  if (defTable) PerkExplodeComponent::TryInit(*defTable, *this);
  if (defTable) ReadCarWalkerKeys(*defTable, m_driveConstants);
  f32 rotationAdd = 0.0f;
  if (defTable && defTable->IsTable()) defTable->GetFloat("weapon_rotation_speed_add", rotationAdd);
  m_weaponRotationSpeedAdd = std::isfinite(rotationAdd) ? rotationAdd : 0.0f;
  if (defTable && defTable->IsTable()) {
    ReadSpecialCollisionSound(*defTable, "collision_sound", m_collisionSoundKind);
    ReadSpecialCollisionSound(*defTable, "wreck_collision_sound", m_wreckCollisionSoundKind);
  }
}

TypeInfo* Car::GetCabinTypeType() { return TypeRegistry::Global().FindOrCreate(TypeKey::Make(carentity::kCarEnums[0].name, 4)); }
TypeInfo* Car::GetDeploymentModeType() {
  return TypeRegistry::Global().FindOrCreate(TypeKey::Make(carentity::kCarEnums[1].name, 4));
}

i32 Car::ReadCarEnum(const ScriptTable& table, const char* key, const TypeInfo* type) {
  // An absent key or a name the enumeration does not know leaves the value at 0.
  const char* text = nullptr;
  if (!table.GetString(key, text) || !text || !type || !type->Enum()) return 0;
  i32 value = 0;
  if (!type->Enum()->FromString(StringView(text), &value)) {
    CORE_LOG(LOG_WARNING, "Car: \"%s\" = \"%s\" names no value, 0 taken", key, text);
    return 0;
  }
  return value;
}

void Car::OnRenderModelChanged() {
  AnimatedEntity::OnRenderModelChanged();
  StoreModelCentre();
}

void Car::StoreModelCentre() {
  // Ropes, beams and blasts start from the middle of the car's model, not from its ground point.
  m_centreOffset = m_renderModel ? (m_renderModel->boundsMin + m_renderModel->boundsMax) * 0.5f : Vec3();
}

bool Car::AddPart(EngineEntity* part) {
  CarPart* p = AsCarPart(part);
  if (!p || p->IsRemoved() || HasPart(p)) return false;
  // The replicated part list counts in 8 bits.
  if (m_parts.Size() >= kMaxCarParts) {
    CORE_LOG(LOG_ERROR, "Car %u: already has %u parts; one more is refused", static_cast<u32>(Handle()), kMaxCarParts);
    return false;
  }
  if (p->Parent() != this) {
    // Welded where it stands: its place becomes relative to the car.
    const Transform world = p->GetTransform();
    if (!AttachChild(p)) return false;
    p->SetLocalTransform(Transform::MultiplyInverse(world, GetTransform()));
  }
  m_parts.PushBack(p->Handle());
  m_partChangePending = true;
  m_paramsDirty = true;
  OnPartWelded(*p);
  return true;
}

bool Car::RemovePart(EngineEntity* part) {
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    if (EntityIdTable::Get(m_parts[i]) != part) continue;
    for (u32 j = i + 1; j < m_parts.Size(); ++j) m_parts[j - 1] = m_parts[j];
    m_parts.PopBack();
    m_partChangePending = true;
    m_paramsDirty = true;
    return true;
  }
  return false;
}

bool Car::HasPart(const EngineEntity* part) const {
  if (!part) return false;
  for (EntityHandle h : m_parts)
    if (EntityIdTable::Get(h) == part) return true;
  return false;
}

CarPart* Car::PartAt(u32 index) const {
  return index < m_parts.Size() ? AsCarPart(EntityIdTable::Get(m_parts[index])) : nullptr;
}

u32 Car::GetMovementType() const {
  bool verticalLegs = false;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p) continue;
    if (p->kind == kWheelPropeller || p->kind == kWheelTailPropeller) return 1;
    verticalLegs = verticalLegs || p->kind == kWheelVerticalLeg;
  }
  return verticalLegs ? 2 : 0;
}

Car* AsCar(EngineEntity* entity) { return entity && entity->IsA(Car::s_class) ? static_cast<Car*>(entity) : nullptr; }

Car* GetOwnerCar(EngineEntity* entity) {
  for (EngineEntity* e = entity; e; e = e->Parent())
    if (Car* car = AsCar(e)) return car;
  return nullptr;
}

bool IsAutonomousUnit(EngineEntity* entity) {
  if (!entity) return false;
  if (Gameplay().isTurret && Gameplay().isTurret(entity)) return true;
  // A drone flies on its own as a turret stands on its own (its class is the modules').
  const ClassDescriptor* drone = ClassRegistry::FindByName("Quadrocopter");
  const ClassDescriptor* own = entity->GetClass();
  if (drone && own && drone->IsRegistered() && own->IsRegistered() && own->IsA(*drone)) return true;
  if (Car* car = AsCar(entity)) return car->m_slaveCar;
  return false;
}

Car* GetPlayerCar(i32 slot) { return Gameplay().playerEntity ? AsCar(Gameplay().playerEntity(slot)) : nullptr; }

i32 GetClientViewedSlot() {
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  if (local < 0) return -1;
  return CarPresentation().viewedPlayerSlot ? CarPresentation().viewedPlayerSlot() : local;
}

i32 GetEntityGameMaterial(EngineEntity* entity) {
  if (!entity) return -1;
  // The first hit shape of the entity's own that carries a material (of a compound, its first child).
  if (entity->HasComponent(HitCollisionComponent::s_typeId))
    if (const HitCollisionComponent* hit = FindEngineComponent<HitCollisionComponent>(entity))
      for (const HitCollisionComponent::Entry& e : hit->entries) {
        const btCollisionShape* shape = e.object ? e.object->m_object.getCollisionShape() : nullptr;
        if (shape && shape->isCompound()) {
          const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
          shape = compound->getNumChildShapes() > 0 ? compound->getChildShape(0) : nullptr;
        }
        const Material* material = shape ? Physics::ShapeMaterial(shape) : nullptr;
        if (material && material->gameMaterialIndex != -1) return material->gameMaterialIndex;
      }
  // A part without one takes the material of its entry in its car's compound.
  if (!AsCarPart(entity)) return -1;
  Car* car = nullptr;
  for (EngineEntity* e = entity->Parent(); e && !car; e = e->Parent()) car = AsCar(e);
  if (!car) return -1;
  for (const Car::CarHitChild& c : car->HitChildren())
    if (c.owner == entity->Handle() && c.material != -1) return c.material;
  return -1;
}

void Car::ApplyCorrectionSettingsToAll() {
  for (Car* car : carentity::LiveCars())
    if (car->IsReplica() && car->Vehicle() && !car->IsRemoved()) car->ApplyCorrectionSettings();
}

void RegisterCarForUpdate(Car* car) {
  if (!car || !car->World()) return;
  if (CarUpdateSystem* system = car->World()->FindSystem<CarUpdateSystem>()) system->QueueUpdate(car->Handle());
}

namespace carentity {
bool IsCarHook(const EngineEntity* entity) { return entity && entity->IsA(Car::s_class); }

void ForEachCarHook(const EntityWorld* world, bool (*visit)(EngineEntity* car, void* context), void* context) {
  for (Car* car : LiveCars()) {
    if (car->World() != world || car->IsRemoved()) continue;
    if (!visit(car, context)) return;
  }
}

// The update system asks this of whatever the car list gives it before calling the steps below.
bool HasVehicleHook(EngineEntity* car) {
  return IsCarHook(car) && static_cast<Car*>(car)->Vehicle() != nullptr;
}

void PrePhysicsHook(EngineEntity* car, f64 dt) { static_cast<Car*>(car)->PrePhysicsUpdate(dt); }
void PostPhysicsHook(EngineEntity* car, f32 dt) { static_cast<Car*>(car)->PhysicsPostUpdate(dt); }

bool RadarCarHook(const EngineEntity* entity, RadarCarInfo* out) {
  if (!IsCarHook(entity)) return false;
  // Stealth and range reductions come with the car's stealth logic and perks.
  out->list = &const_cast<Car*>(static_cast<const Car*>(entity))->m_radarVision;
  out->stealthed = false;
  out->rangeReduction = 0.0f;
  out->sharingRadius = 0.0f;
  return true;
}

// Scoring, the warning volumes and the geysers tell a car put out by another car's skill, or carried
// inside one, from a driven car by these.
bool CarFlagsHook(const EngineEntity* entity, CarFlags* out) {
  if (!IsCarHook(entity)) return false;
  const Car* car = static_cast<const Car*>(entity);
  out->deployedBySkill = car->m_deployedBySkill;
  out->nestedCar = car->m_nestedCar;
  out->thinkSuspended = false;
  return true;
}
}  // namespace carentity

void InstallCarHooks() {
  GameplayHooks& hooks = Gameplay();
  hooks.isCar = &carentity::IsCarHook;
  hooks.forEachCar = &carentity::ForEachCarHook;
  hooks.carHasVehiclePhysics = &carentity::HasVehicleHook;
  hooks.carPrePhysicsUpdate = &carentity::PrePhysicsHook;
  hooks.carPostPhysicsUpdate = &carentity::PostPhysicsHook;
  hooks.radarCar = &carentity::RadarCarHook;
  hooks.carFlags = &carentity::CarFlagsHook;
  InstallCarDamageHooks();
  InstallCarLiftingJack();
  InstallCarBehaviour();
  InstallCarScriptServices();
  InstallCarEquipping();
  InstallCameraCorrections();
  InstallCarMobScale();
  InstallCarAdventure();
  InstallCarPresentationHooks();
  InstallCarAi();
  InstallCarPartDeathMessages();
  InstallCarHitBoxOwners();
}

void RemoveCarHooks() {
  // The debug window's options are kept when the window was used in this run.
  CarDebugInfoWnd::Shutdown();
  GameplayHooks& hooks = Gameplay();
  if (hooks.isCar == &carentity::IsCarHook) hooks.isCar = nullptr;
  if (hooks.forEachCar == &carentity::ForEachCarHook) hooks.forEachCar = nullptr;
  if (hooks.carHasVehiclePhysics == &carentity::HasVehicleHook) hooks.carHasVehiclePhysics = nullptr;
  if (hooks.carPrePhysicsUpdate == &carentity::PrePhysicsHook) hooks.carPrePhysicsUpdate = nullptr;
  if (hooks.carPostPhysicsUpdate == &carentity::PostPhysicsHook) hooks.carPostPhysicsUpdate = nullptr;
  if (hooks.radarCar == &carentity::RadarCarHook) hooks.radarCar = nullptr;
  if (hooks.carFlags == &carentity::CarFlagsHook) hooks.carFlags = nullptr;
  // In the reverse order of their installation.
  RemoveCarHitBoxOwners();
  RemoveCarAi();
  RemoveCarPresentationHooks();
  RemoveCarAdventure();
  RemoveCarMobScale();
  RemoveCameraCorrections();
  RemoveCarEquipping();
  RemoveCarBehaviour();
  RemoveCarLiftingJack();
  RemoveCarDamageHooks();
  RemoveCarPartDeathMessages();
}
