// The turret entity: its definition, spawn, health, death and net state. The think pass, targeting and
// firing are in TurretFire.cpp.
//
// [SECTION] registries per world
// [SECTION] references and aim
// [SECTION] spawn
// [SECTION] health and death
// [SECTION] net state
#include "Game/Entity/FamilyTally.h"
#include "Game/Modules/Turret.h"

#include <algorithm>
#include <cmath>

#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/CollisionComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"

// Takes a turret from its definition table to its removal and mirrors its state to replicas. Spawn
// lists the turret in its world's registry, reads the definition, adds components and hooks the
// health listeners; damage then returns through DamagedListener, and death through KilledListener
// to OnKilled, which may call Explode and ends in Remove. The registry also holds one switch byte
// per world, which the turrets of a collective group share. Fire bones have to be found before the
// shot effects are made, since each effect hangs on a bone. WriteNetState and ReadNetState have to
// visit the same fields in the same order.
DURN_RTTI_CLASS(Turret, AnimatedEntity);

// [SECTION] registries per world

namespace {
// A new local player sees the turret's outline in its own colours.
void RefreshOutlineOf(EngineEntity* e) {
  if (!e || e->IsRemoved()) return;
  if (OutlineComponent* outline = OutlineComponentType::Get(e)) outline->Refresh();
}

// Two worlds in one process (a server and a client copy, a preview) keep their turrets and their
// switch byte apart.
struct WorldTurrets {
  // The key of the registry, compared by address and not followed.
  const EntityWorld* world = nullptr;
  // Pointers the registry does not own, in no lasting order: Unlist fills a gap with the last
  // entry.
  Vector<Turret*> turrets;
  // One bit per collective group, group n at bit n - 1, so a byte holds groups 1 to 8. A set bit
  // means the group's AI think is on.
  u8 switches = 0;
};
// Built on the first call, so it does not depend on the order in which static objects are
// initialised.
Vector<WorldTurrets>& Registries() {
  static Vector<WorldTurrets> s_registries;
  return s_registries;
}
// Searches the few worlds in a row, and adds an entry only when create is set, so plain queries
// leave no trace. The pointer leads into the vector: adding another world may move the entries, so
// use it at once and do not store it.
WorldTurrets* RegistryOf(const EntityWorld* world, bool create) {
  for (WorldTurrets& r : Registries())
    if (r.world == world) return &r;
  if (!create) return nullptr;
  Registries().PushBack(WorldTurrets{});
  WorldTurrets& r = Registries()[Registries().Size() - 1];
  r.world = world;
  r.turrets.Reserve(32);
  return &r;
}
// Swaps the last turret into the gap and drops the tail, so removal shifts nothing but changes the
// order. A turret that was not listed, or whose world has no registry, passes through without
// effect.
void Unlist(Turret* t, const EntityWorld* world) {
  WorldTurrets* r = RegistryOf(world, false);
  if (!r) return;
  for (u32 i = 0; i < r->turrets.Size(); ++i)
    if (r->turrets[i] == t) {
      r->turrets[i] = r->turrets[r->turrets.Size() - 1];
      r->turrets.PopBack();
      return;
    }
}

// Gives log lines a printable name in every case: "?" stands in for a missing definition and for a
// name with no text pointer.
const char* DefNameOf(const EngineEntity& e) {
  const StringView n = e.Def() ? e.Def()->Name() : StringView("?");
  return n.ptr ? n.ptr : "?";
}

// Turns a signed modifier into a positive factor in which equal gains and losses cancel. 0.5 gives
// 1.5 and -0.5 gives 1 / 1.5, about 0.667; their product is 1, and 0 gives 1.
f32 Factor(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }

bool IsReplicaOf(const EngineEntity& e) { return e.IsReplica(); }
}  // namespace

// One set of callbacks for the whole process. A callback may be unset, so the code here tests each
// one before calling it.
TurretServices& GetTurretServices() {
  static TurretServices s_services;
  return s_services;
}

// Accepts null and entities of other classes, and returns null for both, so callers can cast and
// test in one step.
Turret* AsTurret(EngineEntity* entity) {
  return entity && entity->IsA(Turret::s_class) ? static_cast<Turret*>(entity) : nullptr;
}

u32 Turret::CountIn(const EntityWorld* world) {
  const WorldTurrets* r = RegistryOf(world, false);
  return r ? r->turrets.Size() : 0;
}

// An index past the end gives null. Indices hold only until a turret is destroyed, because Unlist
// moves the last one into the freed place.
Turret* Turret::AtIn(const EntityWorld* world, u32 index) {
  const WorldTurrets* r = RegistryOf(world, false);
  return r && index < r->turrets.Size() ? r->turrets[index] : nullptr;
}

// A world without a registry reads as 0, which means every group is switched off.
u8 Turret::CollectiveSwitches(const EntityWorld* world) {
  const WorldTurrets* r = RegistryOf(world, false);
  return r ? r->switches : 0;
}

// [SECTION] references and aim

TurretEntityRef TurretEntityRef::FromNetworkId(u32 networkId) {
  // Takes the plain network id. The stream carries ids plus one, so ReadNetState subtracts that
  // one before calling. The level serial is the one current at the time of the call.
  return TurretEntityRef{Game::EntityReference{0, EntityList::LevelSerial(), static_cast<i32>(networkId)}, false};
}

// Moves yaw and pitch toward a world point, each by at most degreesPerSecond * dt. The point is
// first turned into the frame's own space, so both angles stay relative to the mount and follow it
// when it rotates.
void TurretAim::Turn(const Transform& frame, const Vec3& origin, const Vec3& point, f32 degreesPerSecond, f32 dt) {
  const Vec3 d = frame.rotation.InverseRotate(point - origin);
  // A point nearer than 0.0001 units has no usable direction, and a NaN would pass through the
  // clamps below and stay in the angles. Either way the aim keeps its last values.
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || d.LengthSq() < 1e-8f) return;
  // Yaw about up from forward (0, 0, -1), pitch up from the horizontal.
  const f32 targetYaw = std::atan2(-d.x, -d.z) * 57.29578f;
  // Measured against the horizontal distance, so it stays within -90 to 90 whatever the yaw. With
  // y = 1 and a horizontal distance of 1 it is 45.
  const f32 targetPitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * 57.29578f;
  // A negative speed counts as 0: std::clamp needs its lower bound, -step, not to lie above step.
  const f32 step = std::max(degreesPerSecond, 0.0f) * dt;
  // The loops bring the difference into -180 to 180, so the turret turns the short way round. From
  // yaw 170 to a target at -170 the raw difference is -340, which becomes 20; with a step of 15
  // the yaw reaches 185 and is wrapped to -175.
  f32 dy = targetYaw - yaw;
  while (dy > 180.0f) dy -= 360.0f;
  while (dy < -180.0f) dy += 360.0f;
  yaw += std::clamp(dy, -step, step);
  if (yaw > 180.0f) yaw -= 360.0f;
  if (yaw < -180.0f) yaw += 360.0f;
  // The limits apply after the wrap, when yaw is back in the range they are given in. With a
  // maximum of 90, a step that reaches 95 ends at 90.
  yaw = std::clamp(yaw, yawMin, yawMax);
  pitch += std::clamp(targetPitch - pitch, -step, step);
  pitch = std::clamp(pitch, pitchMin, pitchMax);
}

void TurretAim::LoadLimits(const ScriptTable* def, const char* defName) {
  // Starts from a full circle of yaw and almost vertical pitch, so reloading does not keep limits
  // from an earlier definition, and a missing table means unrestricted aim.
  yawMin = -180.0f, yawMax = 180.0f, pitchMin = -89.0f, pitchMax = 89.0f;
  if (!def) return;
  // A missing or non-finite key leaves the default in place; other values are cut to the bound. A
  // max_yaw of 270 becomes 180.
  const auto read = [def](const char* key, f32& out, f32 bound) {
    f32 v = out;
    if (def->GetFloat(key, v) && std::isfinite(v)) out = std::clamp(v, -bound, bound);
  };
  read("max_yaw", yawMax, 180.0f);
  read("min_yaw", yawMin, 180.0f);
  read("max_pitch", pitchMax, 89.0f);
  read("min_pitch", pitchMin, 89.0f);
  // Clamping needs the minimum at or below the maximum, both here and in Turn. One message serves
  // both pairs, but only the reversed pair is swapped.
  if (yawMin > yawMax || pitchMin > pitchMax) {
    CORE_LOG(LOG_ERROR, "'%s': an aim limit's minimum lies above its maximum; the two are swapped.",
             defName ? defName : "?");
    if (yawMin > yawMax) std::swap(yawMin, yawMax);
    if (pitchMin > pitchMax) std::swap(pitchMin, pitchMax);
  }
  // Brings the present angles inside the new limits. With min_yaw at 10, a turret resting at yaw 0
  // starts from 10.
  yaw = std::clamp(yaw, yawMin, yawMax);
  pitch = std::clamp(pitch, pitchMin, pitchMax);
}

// The inverse of the angles in Turn: yaw 0 and pitch 0 give (0, 0, -1), and yaw 90 gives (-1, 0,
// 0), before the frame's rotation takes the vector into world space.
Vec3 TurretAim::Direction(const Transform& frame) const {
  const f32 y = yaw * 0.017453292f, p = pitch * 0.017453292f;
  const Vec3 local(-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p));
  return frame.rotation.Rotate(local).Normalized();
}

// [SECTION] spawn

Turret::Turret() {
  SetClass(&s_class);
  // Both think flags start set. The collective switch later clears and sets only
  // kEntityStateAiThink and leaves ENTITY_THINK alone.
  m_stateFlags |= ENTITY_THINK | kEntityStateAiThink;
}

namespace {
// The accessor casts without a check, so this row may be used only on a Turret or a class derived
// from it. OnKilled fires the list and the destructor frees it.
const PropertyRow kTurretRows[] = {
    {"OnDeath", PropertyRow::kEventList, nullptr, "m_deadEvent",
     [](EngineEntity* self) -> void* { return &static_cast<Turret*>(self)->m_deadEvent; }, PropertyKind::None,
     "OnDeath"},
};
}  // namespace

// The 1 is the number of rows and has to grow with kTurretRows. The last field chains to the base
// class's table.
const PropertyTable Turret::s_properties = {kTurretRows, 1, &AnimatedEntity::s_properties};

// The base call goes first, because the body is read from m_rigidObject after it. The pair filter
// applies to every turret with a body; the rest only to models that carry hit collision.
void Turret::InitPhysics() {
  AnimatedEntity::InitPhysics();
  RigidObject* body = m_rigidObject ? m_rigidObject->mainBody : nullptr;
  if (body) PhysicsObjectInterface::SetPairFilter(body, true);
  if (!HitCollision::ModelHasCollision(this)) return;
  const GameEntityServices* services = FindGameEntityServices(World());
  // Without game entity services for this world the hit collision is created with a null hit
  // world.
  HitCollision::CreateFromModel(this, services ? services->hitWorld : nullptr, HitCollision::kSelectHitGroup, -1);
  // Only a body that is in group 1 moves to group 3. A missing body, or one in another group, is
  // logged and left as it is, while the hit collision made above remains.
  if (body && body->Group() == 1)
    body->SetCollisionGroup(3);
  else
    CORE_LOG(LOG_ERROR, "Turret with hit_model has no static physics. def '%s'", DefNameOf(*this));
}

void Turret::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Lets the base class gather its assets before the turret's own are added, and does so even when
  // the definition has no script table.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&AnimatedEntity::s_class)) base(set, def, element);
  const ScriptTable* t = def.scriptTable && def.scriptTable->IsTable() ? def.scriptTable : nullptr;
  if (!t) return;
  // A missing key, or one with a null value, reads as an empty string, so the code below needs to
  // test only the first character.
  const auto text = [t](const char* key) {
    const char* v = nullptr;
    return t->GetString(key, v) && v ? v : "";
  };
  const char* projectile = text("projectile");
  // The same fallback name as in ReadDefKeys, so what is preloaded matches what the turret will
  // fire. Change both together.
  if (!*projectile) projectile = "Projectile";
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* shot = defs ? defs->Find(NameTable::Intern(StringView(projectile))) : nullptr;
  // A definition that names itself as its projectile is skipped, as it could otherwise precache
  // itself without end.
  if (shot && shot != &def) PrecacheHandlerTable::Precache(set, *shot, nullptr);
  for (const char* key : {"shot_effect", "multiple_shot_effect", "airstrike_work_effect"})
    if (const char* name = text(key); *name) set.AddEffect(NameTable::Intern(StringView(name)));
}

Turret::~Turret() {
  // The turret leaves the registry here and not in Remove, so between the two CountIn and AtIn
  // still report it. Whoever walks the registry may have to test IsRemoved.
  Unlist(this, World());
  // The turret owns its death event list.
  ActionEventSpawner::FreeList(m_deadEvent);
}

// Prefers the live reference and falls back on the handle saved by SetOwner. OnDamaged can thus
// still recognise the owner by handle when the reference no longer resolves.
EntityHandle Turret::GetOwnerHandle() const {
  if (EngineEntity* o = m_owner.Resolve()) return o->Handle();
  return m_ownerHandle;
}

// Reference and handle are set together so that the two ways of finding the owner agree. A null
// owner stores kNoEntityHandle.
void Turret::SetOwner(EngineEntity* owner) {
  m_owner = TurretEntityRef::Of(owner);
  m_ownerHandle = owner ? owner->Handle() : kNoEntityHandle;
}

// Resolves the handle on every call, so a target that is gone or marked removed reads as null.
// m_currentTarget itself is not cleared.
EngineEntity* Turret::CurrentTarget() const {
  EngineEntity* e = EntityIdTable::Get(m_currentTarget);
  return e && !e->IsRemoved() ? e : nullptr;
}

// Scales and rotates the middle of the local bounds before adding the position. Bounds from (-1,
// 0, -1) to (1, 4, 1) have their middle at (0, 2, 0); at scale 2 and without rotation the result
// lies 4 above the origin.
Vec3 Turret::BoxCentre() const {
  const Transform& t = GetTransform();
  return t.position + t.rotation.Rotate((m_localBoundsMin + m_localBoundsMax) * 0.5f * t.scale);
}

Vec3 Turret::MuzzlePoint(u32 barrel) const {
  // An unknown barrel or a turret without a model fires from its origin, which also keeps the
  // index within m_fireBones.
  if (barrel >= m_barrelCount || !m_renderModel) return GetTransform().position;
  return BoneWorldMatrix(m_fireBones[barrel]).Translation();
}

// Stores the bones that exist without gaps, so a barrel index is not the number in the bone's
// name: a model with fire_01 and fire_03 has barrels 0 and 1.
void Turret::FindFireBones() {
  static const char* const kBones[kMaxBarrels] = {"fire_01", "fire_02", "fire_03", "fire_04"};
  m_barrelCount = 0;
  if (m_renderModel)
    for (const char* name : kBones) {
      const i32 bone = m_renderModel->FindBone(NameTable::Intern(name));
      if (bone >= 0) m_fireBones[m_barrelCount++] = bone;
    }
  // There is at least one barrel, at bone 0 when no fire bone is found, so loops over the barrels
  // run and barrel 0 is a valid index.
  if (m_barrelCount == 0) {
    m_barrelCount = 1;
    m_fireBones[0] = 0;
  }
}

// Fills two effect parameters: the radius as a share of 100, held within 0 to 1, and the shooting
// state as 0 or 1. A radius of 50 gives 0.5, 250 gives 1, and a non-finite one gives 0.
void AirstrikeEffectParams(f32 radius, bool shooting, f32 out[2]) {
  out[0] = std::isfinite(radius) ? std::clamp(radius * 0.01f, 0.0f, 1.0f) : 0.0f;
  out[1] = shooting ? 1.0f : 0.0f;
}

void Turret::UpdateAirstrikeVisuals() {
  // Written as a negated comparison so that a NaN radius also returns here, along with zero and
  // negative ones.
  if (!(m_airstrikeRadius > 0.0f)) return;
  f32 params[2];
  AirstrikeEffectParams(m_airstrikeRadius, m_shooting, params);
  if (EffectEntity* fx = EffectEntity::FromHandle(m_airstrikeWorkEffect)) {
    fx->SetUserParam(0, params[0]);
    fx->SetUserParam(1, params[1]);
  }
  if (m_hasAirstrikeSound) {
    // Starts the sound again only when channel 4 is idle, then updates its parameter. ReadNetState
    // uses the same channel for "aim_complete" and holds that back while the radius is above zero.
    if (!IsSoundEventPlaying(4)) PlayDefSound(4, "airstrike_work_sound");
    SetSoundParameter(4, NameTable::Intern("shooting"), params[1]);
  }
}

// Can be called again at any time: effects that are still alive are kept and only missing ones are
// created. Whoever wants them on new bones has to remove the old ones first, as
// OnRenderModelChanged does.
void Turret::MakeShotEffects() {
  for (u32 i = 0; i < m_barrelCount; ++i) {
    if (EffectEntity::FromHandle(m_shotEffects[i])) continue;
    m_shotEffects[i] = kNoEntityHandle;
    if (EffectEntity* fx = CreateEffectFromDefKey("shot_effect", false, m_fireBones[i])) {
      // The muzzle effect is made ahead of time and held stopped until a shot needs it.
      fx->Stop();
      m_shotEffects[i] = fx->Handle();
    }
  }
  if (!EffectEntity::FromHandle(m_airstrikeWorkEffect)) {
    const i32 bone = m_renderModel ? m_renderModel->FindBone(NameTable::Intern("airstrike_work_fx")) : -1;
    // Bone 0 is used when the model, or its airstrike bone, is missing.
    EffectEntity* fx = CreateEffectFromDefKey("airstrike_work_effect", false, bone < 0 ? 0 : bone);
    m_airstrikeWorkEffect = fx ? fx->Handle() : kNoEntityHandle;
  }
}

// Getters that write straight into a member rely on its present value as the default for a missing
// key, so their results are not checked.
void Turret::ReadDefKeys(const ScriptTable& def) {
  const auto text = [&def](const char* key) {
    const char* s = nullptr;
    return def.GetString(key, s) && s ? s : "";
  };
  def.GetFloat("death_damage_to_parent", m_deathDamageToParent);
  def.GetInt("ammo", m_ammo);
  const char* projectile = "Projectile";
  def.GetString("projectile", projectile);
  // Stays null when there is no definition table or the name is unknown.
  m_projectileDef = EntityDefTable::Get() && projectile ? EntityDefTable::Get()->Find(NameTable::Intern(projectile)) : nullptr;
  const char* ropeDef = nullptr;
  // A turret counts as a harpoon when its projectile's definition names a rope. DropRopes does
  // nothing without this flag, so the projectile has to be looked up first.
  m_isHarpoon = m_projectileDef && m_projectileDef->scriptTable && m_projectileDef->scriptTable->GetString("rope_def", ropeDef);
  def.GetBool("no_attach_rope_to_leviathans", m_noRopeToLeviathans);
  def.GetUInt("max_ropes", m_maxRopes);
  def.GetBool("high_precision", m_highPrecision);
  def.GetFloat("suicide_after_harpoon", m_suicideAfterHarpoon);
  m_hasShotGrainSound = *text("shot_grain_sound") != 0;
  m_hasAirstrikeSound = *text("airstrike_work_sound") != 0;
  def.GetBool("air_shooting", m_airShooting);
  if (m_airShooting) {
    def.GetFloat("air_shoot_enemy_distance", m_airShootEnemyDistance);
    def.GetFloat("air_shoot_time", m_airShootTime);
  }
  i32 group = 0;
  def.GetInt("collective_switching", group);
  // The limit follows from the switch byte, which has one bit per group. A value of 12 is logged
  // and becomes the highest group; zero and negative values mean no group.
  if (group > static_cast<i32>(kMaxCollectiveGroup)) {
    CORE_LOG(LOG_ERROR, "Turret. collective_switching must be max 8. '%s'", DefNameOf(*this));
    group = kMaxCollectiveGroup;
  }
  m_collectiveGroup = group > 0 ? static_cast<u32>(group) : 0;
  def.GetBool("is_radar_detectable", m_radarDetectable);
  const char* haptic = text("being_damaged_by_vib");
  m_damagedHaptic = *haptic ? NameTable::Intern(StringView(haptic)) : 0;
  def.GetBool("explode_on_killed", m_explodeOnKilled);
  def.GetBool("explode_on_suicide", m_explodeOnSuicide);
  const SpellDefTable& spells = SpellDefTable::Get();
  const char* ropeSpell = text("rope_spell");
  const char* spell = text("spell");
  // An empty name skips the lookup and leaves the spell null.
  m_ropeSpell = *ropeSpell ? spells.FindByName(StringView(ropeSpell)) : nullptr;
  m_spell = *spell ? spells.FindByName(StringView(spell)) : nullptr;
}

void Turret::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  // The base spawn has to come first: the model, the definition and the component storage are used
  // from here on.
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  RegistryOf(World(), true)->turrets.PushBack(this);
  // Each one the battle sets going counts an activation of its kind.
  if (!IsReplica()) FamilyTally::CountActivationOf(this);
  // The pattern used for every component below: it is added only where the world has storage for
  // its type, so later code has to expect a turret without it.
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->InitFromDef();
    // The listeners are plain functions registered with the turret's handle; they find their way
    // back to the object through AsTurret.
    health->damagedListeners.Add(Handle(), &Turret::DamagedListener);
    health->diedListeners.Add(Handle(), &Turret::KilledListener);
    // Its damage reaches the combat log and the rules.
    health->reportToRules = true;
  }
  if (defTable) {
    // The turret's own weapon and projectile blocks: its shots and its death blast.
    m_weapon.Build(defTable, DamageItems::ItemRef{}, DefNameOf(*this));
    ProjectileParams::ComputeBase(m_projectile, DefNameOf(*this), defTable);
  }
  if (m_renderModel && HasSequenceForActivity(kActivityOpen))
    StartActivity(kActivityOpen, false);
  else if (m_renderModel)
    StartActivity(kActivityIdle, true);
  m_aimController.LoadLimits(defTable, DefNameOf(*this));
  FindFireBones();
  if (defTable) ReadDefKeys(*defTable);
  MakeShotEffects();
  // Until this is set, OnRenderModelChanged refreshes the bones but makes no effects, since the
  // definition keys may not have been read yet.
  m_shotEffectsMade = true;
  AddSpawnComponents(defTable);
  if (EnemyMemoryType::StorageOf(this)) EnemyMemoryType::GetOrAdd(this);
  if (AuraHolderComponentType::StorageOf(this)) {
    AuraHolderComponent* auras = AuraHolderComponentType::GetOrAdd(this);
    // An aura that stops turrets makes a harpoon turret on the authority let go of its ropes.
    auras->onAuraAdded = [](AuraHolderComponent& holder, AuraEntity* aura, void*) {
      Turret* t = AsTurret(holder.entity);
      if (t && aura && aura->m_auraDef && aura->m_auraDef->kind == kAuraNoActing) t->DropRopes();
    };
  }
  // "vision_type": a missing or unknown name discovers; "vision_default" carries no radar record.
  m_visionType = VISION_DISCOVER;
  const char* vision = nullptr;
  if (defTable && defTable->GetString("vision_type", vision) && vision) {
    i32 found = -1;
    // Compares against every known name from VISION_ALWAYS to VISION_DEFAULT; without a match
    // found stays -1 and the fallback set above holds.
    for (i32 t = VISION_ALWAYS; t <= VISION_DEFAULT; ++t)
      if (StringView(vision) == StringView(RadarVisionTypeName(t))) found = t;
    if (found < 0)
      CORE_LOG(LOG_ERROR, "%s: unknown vision_type '%s', using fallback mode %s", DefNameOf(*this), vision,
               RadarVisionTypeName(VISION_DISCOVER));
    else
      m_visionType = found;
  }
  if (m_visionType != VISION_DEFAULT && RadarVisionComponentType::StorageOf(this))
    RadarVisionComponentType::GetOrAdd(this)->visionType = m_visionType;
  // Any value of "use_type" makes the turret usable.
  ScriptTable useTable;
  const char* useText = nullptr;
  // Only the presence of the key counts, as a table or as text; the value itself is not used here.
  const bool usable = defTable && (defTable->GetTable("use_type", useTable) || defTable->GetString("use_type", useText));
  if (usable && UsableComponentType::StorageOf(this)) {
    UsableComponent* use = UsableComponentType::GetOrAdd(this);
    // Using a grouped turret on the authoritative copy switches its whole group.
    if (m_collectiveGroup && !IsReplica())
      use->SetOnUsed([](void*, EngineEntity& owner, EntityHandle) {
        if (Turret* t = AsTurret(&owner)) t->CollectiveSwitch();
      }, nullptr);
  }
  // Group 3 reads bit 2. The byte starts at 0, so the turrets of a group spawn with their AI think
  // off until the group is first switched on, and one that spawns later joins in the group's
  // present state. Only direct children are included.
  if (usable && m_collectiveGroup) {
    // A grouped turret, and its children, follow the group's switch from the start.
    const bool on = (CollectiveSwitches(World()) >> (m_collectiveGroup - 1)) & 1u;
    const auto set = [on](EngineEntity* e) {
      if (on)
        e->m_stateFlags |= kEntityStateAiThink;
      else
        e->m_stateFlags &= static_cast<u8>(~kEntityStateAiThink);
    };
    set(this);
    for (EngineEntity* c = FirstChild(); c; c = c->NextSibling()) set(c);
  }
  // Runs after InitFromDef, as it multiplies the maximum set there. The service's health scale
  // below then multiplies this result.
  ApplyConsoleHealthCoef(*this, defTable);
  f32 damageScale = 1.0f, healthScale = 1.0f;
  const TurretServices& services = GetTurretServices();
  // The service may decline by returning false, and a pair of exact ones is skipped to avoid
  // needless work and a log line.
  if (services.scalesFor && services.scalesFor(RelationshipGroup(), &damageScale, &healthScale) &&
      (damageScale != 1.0f || healthScale != 1.0f)) {
    CORE_LOG(LOG_INFO, "Spawn Turret '%s': healthScale %0.2f, damageScale %0.2f", DefNameOf(*this), healthScale,
             damageScale);
    // A non-finite damage scale falls back to 1, while a non-finite health scale leaves the health
    // as it is.
    SetWeaponDamageScale(std::isfinite(damageScale) ? damageScale : 1.0f);
    if (std::isfinite(healthScale)) SetHealthScale(healthScale);
  }
  const char* shieldDef = nullptr;
  if (defTable && defTable->GetString("shield_def", shieldDef) && shieldDef && *shieldDef)
    m_shield.Init(shieldDef, DefNameOf(*this));
  if (OutlineComponentType::StorageOf(this)) OutlineComponentType::GetOrAdd(this);
  // Its outline colour depends on who the local player is.
  DvBaseEntity::WatchPlayerChangeOf(Handle(), &RefreshOutlineOf);
  m_pathChecks.Clear();
  if (!EffectEntity::FromHandle(m_workEffect)) m_workEffect = MakeUnitWorkEffect(*this);
}

void Turret::AddSpawnComponents(const ScriptTable* def) {
  // Navigation: a fixed obstacle, or (by default) one that may move with what carries it.
  bool staticObstacle = false, obstacle = true;
  if (def) {
    def->GetBool("static_obstacle", staticObstacle);
    def->GetBool("obstacle", obstacle);
  }
  // static_obstacle wins over obstacle. A static turret in a world without that storage gets no
  // obstacle at all, since the dynamic branch is not tried.
  if (staticObstacle) {
    if (StaticObstacleComponentType::StorageOf(this)) StaticObstacleComponentType::GetOrAdd(this);
  } else if (obstacle && DynamicObstacleComponentType::StorageOf(this)) {
    DynamicObstacleComponentType::GetOrAdd(this);
  }
  // A damageable turret is something to attack (drones, turrets and homing shots pick aggro targets),
  // burns and freezes, and books who damaged it.
  if (m_setupFlags & kEntityDamageable) {
    if (AggroTargetComponentType::StorageOf(this)) AggroTargetComponentType::GetOrAdd(this);
    if (CalcinationComponentType::StorageOf(this)) CalcinationComponentType::GetOrAdd(this);
    if (DamageCollectorComponentType::StorageOf(this)) DamageCollectorComponentType::GetOrAdd(this);
  }
  if (HealthEffectComponentType::StorageOf(this)) {
    HealthEffectComponent* fx = HealthEffectComponentType::GetOrAdd(this);
    if (def) fx->Load(*def);
  }
  if (AssistTrackingComponentType::StorageOf(this)) AssistTrackingComponentType::GetOrAdd(this);
  if (ItemTagComponentType::StorageOf(this)) ItemTagComponent::Add(this);
}

// Multiplies a unit's maximum health by its definition's console_health_coef when the console
// variable is on, keeping the share of health it has. At 500 of 1000, a coefficient of 1.5 gives
// 750 of 1500.
void ApplyConsoleHealthCoef(EngineEntity& unit, const ScriptTable* def) {
  // Looked up once per process, so the variable has to be registered before the first call.
  static const CVar* consoleModifiers = CVar::Find(StringView("car_applyConsoleModifiers"));
  f32 coef = 0.0f;
  // Besides a missing key, this refuses zero, negative, NaN and infinite coefficients, any of
  // which would spoil the health values.
  if (!consoleModifiers || consoleModifiers->Int() == 0 || !def || !def->GetFloat("console_health_coef", coef) ||
      !(coef > 0.0f) || !std::isfinite(coef))
    return;
  if (HealthComponent* h = HealthComponentType::Get(&unit)) {
    const f32 max = h->MaxHealth();
    // The share is taken before either setter runs. A maximum of 0 counts as full health and
    // avoids the division.
    const f32 fraction = max > 0.0f ? h->Health() / max : 1.0f;
    HealthComponent::SetMaxHealth(&unit, max * coef);
    HealthComponent::SetHealth(&unit, max * coef * fraction);
  }
}

void Turret::OnRenderModelChanged() {
  AnimatedEntity::OnRenderModelChanged();
  FindFireBones();
  // The new model may have fewer barrels: barrel 3 on a model with two starts again from 0.
  if (m_currentBarrel >= m_barrelCount) m_currentBarrel = 0;
  // A new model's fire bones take the muzzle effects anew.
  if (!m_shotEffectsMade) return;
  // The old effects hang on bone indices of the former model. They have to go first, because
  // MakeShotEffects keeps any that are alive.
  for (EntityHandle& h : m_shotEffects) {
    if (EffectEntity* fx = EffectEntity::FromHandle(h)) fx->Remove();
    h = kNoEntityHandle;
  }
  MakeShotEffects();
}

// Undoes what Spawn set up while the handle is still in use, and calls the base class last. Effect
// handles are cleared as they are released, so a second pass finds nothing to remove.
void Turret::Remove() {
  DvBaseEntity::StopWatchingPlayerChangeOf(Handle());
  // Sight answers about the turret go with it.
  if (GameEntityServices* services = FindGameEntityServices(World())) services->visibility.Purge(Handle());
  if (m_hasShotGrainSound) StopChannelSounds(0);
  // Channel 4 may hold the airstrike sound or "aim_complete", so it is stopped whatever the
  // definition says.
  StopChannelSounds(4);
  m_pathChecks.Clear();
  for (EntityHandle& h : m_shotEffects) {
    if (EffectEntity* fx = EffectEntity::FromHandle(h)) fx->Remove();
    h = kNoEntityHandle;
  }
  if (EffectEntity* fx = EffectEntity::FromHandle(m_airstrikeWorkEffect)) fx->Remove();
  m_airstrikeWorkEffect = kNoEntityHandle;
  if (EffectEntity* fx = EffectEntity::FromHandle(m_workEffect)) fx->Remove();
  m_workEffect = kNoEntityHandle;
  AnimatedEntity::Remove();
}

// The scale is absolute, not a further multiplier: the previous one is divided out. From a maximum
// of 1000, a scale of 2 gives 2000, and a later 3 gives 2000 * 3 / 2 = 3000. The share of health
// is kept.
void Turret::SetHealthScale(f32 scale) {
  if (HealthComponent* h = HealthComponentType::Get(this)) {
    const f32 max = h->MaxHealth();
    const f32 fraction = max > 0.0f ? h->Health() / max : 1.0f;
    // A previous scale of 0 (or a broken one) counts as 1, so a later scale still applies.
    const f32 previous = m_healthScale > 0.0f && std::isfinite(m_healthScale) ? m_healthScale : 1.0f;
    if (std::isfinite(scale)) {
      const f32 newMax = max * scale / previous;
      HealthComponent::SetMaxHealth(this, newMax);
      HealthComponent::SetHealth(this, newMax * fraction);
    }
  }
  // Remembered even without a health component; a non-finite scale changes nothing.
  if (std::isfinite(scale)) m_healthScale = scale;
}

// Multiplies the values in place, so repeated calls add up: 0.5 turns a range of 100 into 150, and
// a second 0.5 into 225.
void Turret::ApplyMaxRangeMultiplier(f32 m) {
  const f32 f = Factor(m);
  m_weapon.maxRange *= f;
  m_projectile.max_range *= f;
  m_projectile.blast_max_range *= f;
}

void Turret::ApplyOptimalRangeMultiplier(f32 m) {
  const f32 f = Factor(m);
  m_weapon.optimalRange *= f;
  m_weapon.aiOptimalDist *= f;
  m_projectile.optimal_range *= f;
  m_projectile.blast_optimal_range *= f;
}

// Runs on the authority alone; replicas receive their rope list through ReadNetState.
void Turret::OnRopeAttached(EngineEntity& rope) {
  CORE_CHECK(!IsReplicaOf(*this));
  m_ropes.PushBack(TurretEntityRef::Of(&rope));
  m_ropesAttached = true;
  EngineEntity* hooked = GetTurretServices().ropeHooked ? GetTurretServices().ropeHooked(rope) : nullptr;
  // The rope is recorded whatever it caught. The changes below apply only when the hooked entity
  // is known and is an enemy.
  if (!hooked || GetEntitiesRelationship(hooked, this) != static_cast<u8>(Game::ERelationshipKind::Enemy)) return;
  if (RadarVisionComponent* radar = RadarVisionComponent::Get(this)) radar->visionType = VISION_DISCOVER;
  m_radarDetectable = false;
  if (m_suicideAfterHarpoon > 0.0f && AutoSuicideComponentType::StorageOf(this)) {
    AutoSuicideComponent* countdown = AutoSuicideComponentType::Get(this);
    const f64 end = g_FrameTimer.gameTime + m_suicideAfterHarpoon;
    // A running countdown may only be shortened. At game time 100 with 10 seconds, the end is 110:
    // a countdown due at 130 moves to 110, and one due at 105 stays. Without a running one, a new
    // countdown starts.
    if (countdown && countdown->suicideTime > 0.0) {
      if (countdown->suicideTime > end) countdown->suicideTime = end;
    } else {
      AutoSuicideComponentType::GetOrAdd(this)->Start(m_suicideAfterHarpoon, {});
    }
  }
}

void Turret::DropRopes() {
  if (IsReplica() || !m_isHarpoon) return;
  const TurretServices& s = GetTurretServices();
  // References that no longer resolve are skipped, but the whole list is cleared afterwards.
  for (const TurretEntityRef& r : m_ropes)
    if (EngineEntity* rope = r.Resolve(); rope && s.detachRope) s.detachRope(*rope);
  m_ropes.Clear();
  m_ropesAttached = false;
}

// Flips the group's bit in the world's byte and then applies the new state to every listed turret
// of the group and its direct children. For group 3 the bit is 1 << 2 = 4. Turrets of other worlds
// are untouched, as each world has its own byte.
void Turret::CollectiveSwitch() {
  if (!m_collectiveGroup) return;
  WorldTurrets* r = RegistryOf(World(), true);
  r->switches ^= static_cast<u8>(1u << (m_collectiveGroup - 1));
  const bool on = (r->switches >> (m_collectiveGroup - 1)) & 1u;
  for (Turret* t : r->turrets) {
    if (t->m_collectiveGroup != m_collectiveGroup) continue;
    const auto set = [on](EngineEntity* e) {
      if (on)
        e->m_stateFlags |= kEntityStateAiThink;
      else
        e->m_stateFlags &= static_cast<u8>(~kEntityStateAiThink);
    };
    set(t);
    for (EngineEntity* c = t->FirstChild(); c; c = c->NextSibling()) set(c);
  }
}

// [SECTION] health and death

void Turret::DamagedListener(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32 damage) {
  // The listener arrives as a plain entity, so the cast is checked and a null or foreign one is
  // ignored.
  if (Turret* t = AsTurret(listener)) t->OnDamaged(request, damage);
}

void Turret::KilledListener(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
  if (Turret* t = AsTurret(listener)) t->OnKilled(request);
}

// Decides who goes into the enemy memory. The turret itself, its owner, friends and anything on
// the same parent chain are left out, so that they do not become its targets.
void Turret::OnDamaged(const DamageInfo& request, f32 damage) {
  if (IsReplica() || (m_stateFlags & ENTITY_DEAD)) return;
  EngineEntity* attacker = EntityIdTable::Get(request.attackerHandle);
  if (!attacker || attacker == this || attacker->Handle() == GetOwnerHandle()) return;
  if (GetEntitiesRelationship(attacker, this) == static_cast<u8>(Game::ERelationshipKind::Friend)) return;
  // Checks both directions: first whether the attacker carries the turret, at any depth, then
  // whether the turret carries the attacker.
  for (EngineEntity* p = Parent(); p; p = p->Parent())
    if (p == attacker) return;
  for (EngineEntity* p = attacker->Parent(); p; p = p->Parent())
    if (p == this) return;
  // An attacker that is not marked as an aggro target is not remembered.
  if (!AggroTargetComponentType::Get(attacker)) return;
  if (EnemyMemory* memory = EnemyMemory::Get(this)) memory->Remember(attacker, damage, false);
}

// Death on the authority. Effects, events, rules and the blast all need the turret's position,
// parent and definition, so Remove comes at the very end. The killer may be null, and each step
// allows for that.
void Turret::OnKilled(const DamageInfo& request) {
  if (IsReplica()) return;
  EngineEntity* killer = EntityIdTable::Get(request.attackerHandle);
  const GameplayHooks& hooks = Gameplay();
  // The death effects, with the body's motion (its physics parent's when it has none of its own).
  BlowEffectParams blow;
  blow.velocity = GetLinearVelocity();
  if (blow.velocity.LengthSq() == 0.0f && Parent()) blow.velocity = Parent()->GetLinearVelocity();
  blow.suicide = (request.flags & kSuicideFlag) != 0;
  PlayEntityBlowEffect(this, blow);
  // The level's wiring of the death, with the killer as activator; then the rules hear of it.
  if (m_deadEvent && World())
    ActionEventSpawner::FireList(m_deadEvent, *World(), killer && !killer->IsRemoved() ? killer : nullptr, this);
  if (hooks.rulesExist && hooks.rulesExist() && hooks.rulesEntityDied) hooks.rulesEntityDied(this, request);
  // The car the killer belongs to keeps the kill.
  if (Car* car = GetOwnerCar(killer)) car->RecordKill(this);
  if (m_deathDamageToParent > 0.0f && Parent() && Parent()->IsA(BaseEntity::s_class)) {
    // With no killer the turret itself stands as the first argument, while the second stays null.
    DamageInfo toParent(killer ? killer : this, killer, m_deathDamageToParent, 1);
    HealthComponent::ApplyDamageToEntity(Parent(), toParent);
  }
  const bool noKillBlast = (request.flags & kNoKillBlastFlag) != 0;
  const bool suicide = (request.flags & kSuicideFlag) != 0;
  // m_exploded limits the turret to one blast. An ordinary kill needs explode_on_killed and no
  // kNoKillBlastFlag. A suicide that carries that flag still explodes when explode_on_suicide is
  // set.
  if (!m_exploded && ((!noKillBlast && m_explodeOnKilled) || (suicide && m_explodeOnSuicide))) Explode();
  Remove();
}

void Turret::Explode() {
  // Set before the damage goes out, so a death caused by the turret's own blast finds it set and
  // does not start a second one.
  m_exploded = true;
  if (!IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::TurretBlasts);
  BlastDamageParams blast;
  blast.position = BoxCentre();
  // The owner is the blast's source as long as its handle resolves; otherwise the turret is.
  EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle());
  blast.source = owner ? owner : this;
  blast.damage = m_projectile.blast_damage * m_weaponDamageScale;
  blast.radius = m_projectile.blast_radius;
  // Only the non-lethal bit is taken from the projectile's flags; the others are left behind.
  blast.damageType |= m_projectile.damage_flags & DMG_NON_LETHAL;
  blast.leviathanCoef = m_leviathanDamageMul * m_weapon.leviathanDamageCoef;
  Projectile::DoBlastDamage(blast);
  // The blast's sight and sound: the turret definition's, facing up, for the turret's player and team.
  HitGeometry g;
  g.position = blast.position;
  g.normal = Vec3(0.0f, 1.0f, 0.0f);
  g.radius = blast.radius;
  PresentEntityBlast(*this, g);
}

// [SECTION] net state

void Turret::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // The reader takes the fields in exactly this order, so a field added here has to be added at
  // the same place in ReadNetState.
  AnimatedEntity::WriteNetState(context, stream);
  // Without a health component a default record is written, so the layout stays the same for the
  // reader.
  if (HealthComponent* h = HealthComponentType::Get(this))
    h->WriteNetState(stream);
  else
    HealthComponent{}.WriteNetState(stream);
  const EngineEntity* target = CurrentTarget();
  // Ids travel plus one, leaving 0 for "none": id 7 is sent as 8. A target without a network id is
  // also sent as none.
  stream.WriteVarUInt32(target && target->NetworkId() != kNoNetworkId ? target->NetworkId() + 1 : 0);
  stream.WriteVarUInt32(m_priorityTarget.NetworkIdPlusOne());
  // No flag announces this record. The reader decides by its own component, so both copies need
  // the same answer, which Spawn takes from the definition.
  if (const RadarVisionComponent* radar = RadarVisionComponent::Get(this)) radar->WriteNetState(stream);
  // The index is shifted by one so that -1 travels as 0.
  stream.WriteVarUInt32(static_cast<u32>(GetEntityPlayerIndex(this) + 1));
  stream.WriteU8(static_cast<u8>(m_relationshipGroup));
  stream.WriteBool(m_ropesAttached);
  stream.WriteBool(m_shooting);
  stream.WriteBool(m_manualLock);
  stream.WriteBool(m_ropeScalesApplied);
  stream.WriteVarUInt32(m_owner.NetworkIdPlusOne());
  stream.WriteBool(HudComponentType::Get(this) != nullptr);
  const DyeingComponent* dye = DyeingComponentType::Get(this);
  const UsableComponent* usable = UsableComponentType::Get(this);
  // The usable record goes only to a client whose player the turret is enabled for (a use's cooldown
  // keeps the record, which shows it).
  const u32 slot = static_cast<u32>(context.clientSlot);
  // The mask is shifted only for slots 0 to 31. Higher slots, and negative ones, which turn into
  // large unsigned values, get the record without the test.
  const bool usableHere = usable && (slot >= 32 || ((usable->enabledMask >> slot) & 1u) != 0);
  const CalcinationComponent* calcination = CalcinationComponentType::Get(this);
  const AutoSuicideComponent* countdown = AutoSuicideComponentType::Get(this);
  // Announces the optional records that follow, in bit order. A turret with a dye and a countdown
  // sends 0x09.
  stream.WriteU8Sticky(static_cast<u8>((dye ? 0x01 : 0x00) | (usableHere ? 0x02 : 0x00) | (calcination ? 0x04 : 0x00) |
                                       (countdown ? 0x08 : 0x00)));
  // The dye as its definition's index + 1 (0: none applied).
  if (dye) stream.WriteVarUInt32(dye->definition == DyeingComponent::kNoDefinition ? 0u : dye->definition + 1u);
  if (usableHere) usable->WriteNetState(context.clientSlot, stream);
  if (calcination) WriteCalcinationNetState(*calcination, stream);
  if (countdown) {
    stream.WriteFloat(countdown->delay);
    // An absolute time on the writer's clock; the reader converts it to its own.
    stream.WriteFloat(static_cast<f32>(countdown->suicideTime));
  }
  stream.WriteFloat(m_ropeDamage);
  // The count is one byte, so at most the first 255 ropes are sent.
  const u8 ropes = static_cast<u8>(std::min<u32>(m_ropes.Size(), 255));
  stream.WriteU8Sticky(ropes);
  for (u32 i = 0; i < ropes; ++i) stream.WriteVarUInt32(m_ropes[i].NetworkIdPlusOne());
  stream.WriteFloat(m_airstrikeRadius);
}

bool Turret::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!AnimatedEntity::ReadNetState(context, stream)) return false;
  HealthComponent* h = HealthComponentType::Get(this);
  HealthComponent scratch;
  // Without a health component the record is read into a scratch one, as its bytes have to be
  // consumed to reach the next field.
  if (!(h ? h : &scratch)->ReadNetState(stream)) return false;
  const u32 target = stream.ReadVarUInt32();
  const u32 priority = stream.ReadVarUInt32();
  if (RadarVisionComponent* radar = RadarVisionComponent::Get(this))
    if (!radar->ReadNetState(stream)) return false;
  const u32 player = stream.ReadVarUInt32();
  const u8 group = stream.ReadU8();
  const bool ropesAttached = stream.ReadBool(), shooting = stream.ReadBool();
  const bool manualLock = stream.ReadBool(), scalesApplied = stream.ReadBool();
  const u32 owner = stream.ReadVarUInt32();
  const bool hud = stream.ReadBool();
  const u8 mask = stream.ReadU8Sticky();
  // Checked before the mask is used, since values from a failed stream mean nothing.
  if (stream.failed) return false;
  // Only the four low bits are defined. Any other, such as 0x10, would announce a record this
  // reader cannot skip, so the state is refused.
  if (mask & ~0x0Fu) {
    CORE_LOG(LOG_ERROR, "Turret '%s': refused net state (mask 0x%02x).", DefNameOf(*this), mask);
    stream.failed = true;
    return false;
  }
  // The dye, the usable record and the calcination come in mask order; each reader fails the stream
  // on a record it refuses.
  if (mask & 0x01) {
    const u32 dyeIndex = stream.ReadVarUInt32();
    const EntityDefTable* defs = EntityDefTable::Get();
    // 0 means no dye, and 1 to Count() stand for definitions 0 to Count() - 1.
    if (stream.failed || (dyeIndex != 0 && (!defs || dyeIndex > defs->Count()))) {
      CORE_LOG(LOG_ERROR, "Turret '%s': refused net state (dye %u).", DefNameOf(*this), dyeIndex);
      stream.failed = true;
      return false;
    }
    if (DyeingComponentType::StorageOf(this))
      DyeingComponentType::GetOrAdd(this)->SetDye(dyeIndex != 0 ? defs->At(dyeIndex - 1) : nullptr);
  }
  if (mask & 0x02) {
    if (!ReadUsableRecord(*this, stream, context.serverTime, g_FrameTimer.gameTime)) {
      stream.failed = true;
      return false;
    }
  } else if (UsableComponentType::Get(this)) {
    // The missing bit means the turret is not enabled for this client's player, so a record from
    // an earlier snapshot has to go.
    UsableComponentType::Remove(this);
  }
  if (mask & 0x04) {
    CalcinationComponent scratch;
    CalcinationComponent* c = CalcinationComponentType::Get(this);
    // The component is made on demand. Where there is no storage for it, the scratch one takes the
    // bytes.
    if (!c && CalcinationComponentType::StorageOf(this)) c = CalcinationComponentType::GetOrAdd(this);
    if (!ReadCalcinationNetState(c ? *c : scratch, stream, context.serverTime, g_FrameTimer.gameTime)) {
      stream.failed = true;
      return false;
    }
  }
  f32 duration = 0.0f, end = 0.0f;
  if (mask & 0x08) {
    duration = stream.ReadFloat();
    end = stream.ReadFloat();
  }
  const f32 ropeDamage = stream.ReadFloat();
  const u8 ropes = stream.ReadU8Sticky();
  // A count read from one byte is at most 255, so it fits this array. The ids wait here until the
  // whole record has been checked.
  u32 ropeIds[255];
  for (u32 i = 0; i < ropes; ++i) ropeIds[i] = stream.ReadVarUInt32();
  const f32 airstrike = stream.ReadFloat();
  if (stream.failed) return false;
  // A record the writer cannot have made (bits outside the mask, a player index past the slots, a
  // group past the table, non-finite values) fails the stream and changes nothing.
  if (player > 32 || group > 64 || !std::isfinite(duration) ||
      !std::isfinite(end) || !std::isfinite(ropeDamage) || !std::isfinite(airstrike)) {
    CORE_LOG(LOG_ERROR, "Turret '%s': refused net state (mask 0x%02x, player %u, group %u).", DefNameOf(*this),
             mask, player, group);
    stream.failed = true;
    return false;
  }
  // The snapshot's own lookup is used when it has one, the global entity list otherwise.
  EngineEntity* newTarget = target && context.lookup.find ? context.lookup.find(context.lookup.context, target - 1)
                                                          : (target ? EntityList::GetByNetworkId(target - 1) : nullptr);
  // Plays only when a different target is found and channel 4 is idle. The radius tested is the
  // previous one, because the new value is stored at the end of this method.
  if (newTarget && newTarget->Handle() != m_currentTarget && !IsRemoved() && !IsSoundEventPlaying(4) &&
      !(m_airstrikeRadius > 0.0f))
    PlayDefSound(4, "aim_complete");
  // A target that this copy does not know reads as none.
  m_currentTarget = newTarget ? newTarget->Handle() : kNoEntityHandle;
  m_priorityTarget = priority ? TurretEntityRef::FromNetworkId(priority - 1) : TurretEntityRef{};
  // Undoes the shift: 0 wraps to the largest unsigned value and becomes -1, no player.
  PlayerIndexComponent::SetPlayerIndex(this, static_cast<i32>(player - 1u));
  m_relationshipGroup = group;
  m_ropesAttached = ropesAttached;
  m_shooting = shooting;
  m_manualLock = manualLock;
  m_ropeScalesApplied = scalesApplied;
  m_owner = owner ? TurretEntityRef::FromNetworkId(owner - 1) : TurretEntityRef{};
  if (HudComponentType::StorageOf(this)) {
    if (hud && !HudComponentType::Get(this)) HudComponentType::GetOrAdd(this);
    if (!hud && HudComponentType::Get(this)) HudComponentType::Remove(this);
  }
  if ((mask & 0x08) && AutoSuicideComponentType::StorageOf(this)) {
    AutoSuicideComponent* c = AutoSuicideComponentType::GetOrAdd(this);
    c->delay = duration;
    // Moves the end time from the server's clock to the local one. With an end of 130, a server
    // time of 100 and a local time of 40 it becomes 70. 0 means no running countdown and has to
    // stay 0.
    c->suicideTime = end != 0.0f ? static_cast<f64>(end) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  }
  m_ropeDamage = ropeDamage;
  m_ropes.Clear();
  // Ropes sent as 0 have no network id and are dropped, so the list may be shorter than the count.
  for (u32 i = 0; i < ropes; ++i)
    if (ropeIds[i]) m_ropes.PushBack(TurretEntityRef::FromNetworkId(ropeIds[i] - 1));
  m_airstrikeRadius = airstrike;
  return true;
}

// Scales the values that ReadDefKeys set, so it belongs after Spawn, which would otherwise
// overwrite the result. A non-finite modifier leaves its value alone, and repeated calls add up.
void Turret::ApplyDeployModifiers(f32 suicideAfterHarpoonMul, f32 airShootEnemyDistanceMul, f32 airShootTimeMul) {
  auto modified = [](f32 v, f32 m) { return std::isfinite(m) ? v * ModifierFactor(m) : v; };
  m_suicideAfterHarpoon = modified(m_suicideAfterHarpoon, suicideAfterHarpoonMul);
  m_airShootEnemyDistance = modified(m_airShootEnemyDistance, airShootEnemyDistanceMul);
  m_airShootTime = modified(m_airShootTime, airShootTimeMul);
}

// Replaces the turret's own blast with the deploying shot's; Explode later reads radius and damage
// from here. Spawn fills the same parameters from the definition, so this has to follow it.
void Turret::SetDeployBlast(const ProjectileParams& shot) {
  m_projectile.blast_radius = shot.deploy_blast_radius;
  m_projectile.blast_damage = shot.deploy_blast_damage;
  m_projectile.blast_impulse = shot.deploy_blast_impulse;
  m_projectile.blast_type = shot.deploy_blast_type;
  m_projectile.blast_shrapnel_count = shot.deploy_blast_shrapnel_count;
  m_projectile.blast_shrapnel_dist = shot.deploy_blast_shrapnel_dist;
  m_projectile.blast_shrapnel_dist_coef = shot.deploy_blast_shrapnel_dist_coef;
  // Can add the non-lethal bit but not clear it, and the other damage flags keep their values.
  m_projectile.damage_flags |= shot.damage_flags & DMG_NON_LETHAL;
}
