// The drone: definition, launch, owner death, combat cadence and shots, net state. Its behaviour
// states and flight controller are in QuadrocopterFlight.cpp.
//
// [SECTION] helpers and the per-world list
// [SECTION] spawn
// [SECTION] think and launch
// [SECTION] combat
// [SECTION] net state
#include "Game/Entity/FamilyTally.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Entity/ServerTimes.h"
#include "Game/Modules/Quadrocopter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/ClassRegistry/ClassRoom.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DyeingComponent.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Skills/ModuleSupport.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Gameplay/Objectives/CustomHudMarkerComponent.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/RecordRoom.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ConstraintServices.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Physics/VelocityMotor.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/StickyBomb.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/ShotRoom.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/NetworkSystem.h"

DURN_RTTI_CLASS_RECYCLED(Quadrocopter, AnimatedEntity, "Quadrocopter");

// [SECTION] helpers and the per-world list

namespace {
constexpr u32 kDroneListRoom = 64;
// One list of spawned drones per world, found by the world's address. An entry stays when its last
// drone goes, so the list keeps its room for the next ones.
struct WorldDrones {
  const EntityWorld* world = nullptr;
  Vector<Quadrocopter*> drones;
};
Vector<WorldDrones>& DroneLists() {
  static Vector<WorldDrones> s_lists;
  return s_lists;
}
// Returns a pointer into the shared vector, which a later creating call may move, so use it at
// once and don't store it. With create false an unknown world gives null and nothing is added.
WorldDrones* DronesOf(const EntityWorld* world, bool create) {
  for (WorldDrones& r : DroneLists())
    if (r.world == world) return &r;
  if (!create) return nullptr;
  DroneLists().PushBack(WorldDrones{});
  WorldDrones& r = DroneLists()[DroneLists().Size() - 1];
  r.world = world;
  // Drones come in bursts all battle: the list takes room for a busy battle's at once rather than
  // doubling at each new high (past the room it still grows).
  r.drones.Reserve(kDroneListRoom);
  return &r;
}

// Turns a signed modifier into a factor that stays positive: 0.5 gives 1.5 and -0.5 gives 1 / 1.5,
// about 0.667. Equal steps up and down therefore cancel out when multiplied.
f32 Factor(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }

// The variable is looked up once, on the first call; if it is not there, drones think.
bool AiThinks() {
  static const CVar* cvar = CVar::Find(StringView("ai_think"));
  return !cvar || cvar->Int() != 0;
}

// Null counts as dying, so callers can pass a failed lookup straight in.
bool Dying(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); }

// The middle of the local bounds is scaled, then rotated, then moved, so an entity whose origin is
// not at its middle still gives its true centre.
Vec3 CentreOf(const EngineEntity* e) {
  const Transform& t = e->GetTransform();
  return t.position + t.rotation.Rotate((e->m_localBoundsMin + e->m_localBoundsMax) * 0.5f * t.scale);
}

bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Builds a rotation whose local -Z points along the unit vector forward. Near the vertical the Y
// reference would be almost parallel to forward and the cross product almost zero, so X takes over
// above 0.99.
Quat FacingQuat(const Vec3& forward) {
  const Vec3 reference = std::fabs(forward.y) > 0.99f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
  const Vec3 right = Cross(forward, reference).Normalized();
  const Vec3 up = Cross(right, forward).Normalized();
  Matrix4 m = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0, 0, 0));
  m.SetAxis(0, right, 0.0f);
  m.SetAxis(1, up, 0.0f);
  m.SetAxis(2, forward * -1.0f, 0.0f);
  return Quat::FromMatrix(m);
}
}  // namespace

// The table through which drones reach physics, aiming and launching. Users check an entry before
// calling it and fall back or do without, so a partly filled table works.
QuadrocopterServices& GetQuadrocopterServices() {
  static QuadrocopterServices s_services;
  return s_services;
}

Quadrocopter* AsQuadrocopter(EngineEntity* entity) {
  return entity && entity->IsA(Quadrocopter::s_class) ? static_cast<Quadrocopter*>(entity) : nullptr;
}

u32 Quadrocopter::CountIn(const EntityWorld* world) {
  const WorldDrones* r = DronesOf(world, false);
  return r ? r->drones.Size() : 0;
}

u32 Quadrocopter::RoomIn(const EntityWorld* world) {
  const WorldDrones* r = DronesOf(world, false);
  return r ? r->drones.Capacity() : 0;
}

// The index is only good for a walk made at once: the destructor moves the last drone into a freed
// place, so order and positions change. An index past the end gives null.
Quadrocopter* Quadrocopter::AtIn(const EntityWorld* world, u32 index) {
  const WorldDrones* r = DronesOf(world, false);
  return r && index < r->drones.Size() ? r->drones[index] : nullptr;
}

// The place in the table is the returned value, so its order must match the DRONE_ constants;
// "static" gives 3. Null and unknown texts both mean DRONE_DEFAULT.
i32 ParseDroneBehaviour(const char* text) {
  static const char* const kNames[] = {"NONE", "default", "active", "static", "circle_owner"};
  if (!text) return DRONE_DEFAULT;
  for (i32 i = 0; i < 5; ++i)
    if (std::strcmp(text, kNames[i]) == 0) return i;
  return DRONE_DEFAULT;
}

// Null gives 0 and an unknown text gives 4. DronePriorityPart picks parts only for 1 to 3, so both
// of these leave the drone aiming at the target as a whole.
i32 ParseShootTargetPriority(const char* text) {
  static const char* const kNames[] = {"car", "imporant_part", "weapon", "wheel"};
  if (!text) return 0;
  for (i32 i = 0; i < 4; ++i)
    if (std::strcmp(text, kNames[i]) == 0) return i;
  return 4;
}

// Maps 360 degrees onto 255 steps of about 1.41 degrees, rounded to the nearest. -180 gives 0, 180
// gives 255, and 0 gives 128, which UnpackDroneYaw turns into about 0.71. A yaw outside the range
// fails the check and would not fit the byte.
u8 PackDroneYaw(f32 yaw) {
  CORE_CHECK(yaw >= -180.0f && yaw <= 180.0f);
  return static_cast<u8>(static_cast<i32>((yaw + 180.0f) / 360.0f * 255.0f + 0.5f));
}

f32 UnpackDroneYaw(u8 b) { return static_cast<f32>(b) * 1.4117647f - 180.0f; }

// [SECTION] spawn

Quadrocopter::Quadrocopter() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK | kEntityStateAiThink;
  // The name is looked up at each call rather than stored, because the definition can be set after
  // construction, as Precache does.
  m_machine.SetOwner(this, [](const void* o) {
    const Quadrocopter* d = static_cast<const Quadrocopter*>(o);
    return d->Def() ? d->Def()->Name().ptr : "unknown class";
  });
  // The states have to be in the machine before the root state can be set.
  DroneStatesFill(m_machine);
  m_machine.SetState(DRONE_ROOT);
}

Quadrocopter::~Quadrocopter() {
  // The last drone fills the gap, which avoids shifting the list. A drone that was made but never
  // spawned is in no list and leaves everything as it is.
  if (WorldDrones* r = DronesOf(World(), false))
    for (u32 i = 0; i < r->drones.Size(); ++i)
      if (r->drones[i] == this) {
        r->drones[i] = r->drones[r->drones.Size() - 1];
        r->drones.PopBack();
        break;
      }
}

// The reference comes first because ReadNetState fills only that on a copy. The stored handle
// still names an owner that no longer resolves.
EntityHandle Quadrocopter::GetOwnerHandle() const {
  if (EngineEntity* o = m_owner.Resolve()) return o->Handle();
  return m_ownerHandle;
}

void Quadrocopter::SetOwner(EngineEntity* owner) {
  m_owner = TurretEntityRef::Of(owner);
  m_ownerHandle = owner ? owner->Handle() : kNoEntityHandle;
}

// Resolved on each call, so an enemy that died or was removed since it was chosen reads as null.
EngineEntity* Quadrocopter::Enemy() const {
  EngineEntity* e = EntityIdTable::Get(m_enemy);
  return Dying(e) ? nullptr : e;
}

Vec3 Quadrocopter::BoxCentre() const { return CentreOf(this); }

// The same values as a turret's range multipliers scale: the shot distance with the launch state's
// two maximum distances, and the two aim ranges with its two optimal distances.
void Quadrocopter::ApplyShotRangeModifier(f32 x) {
  // The ranges are multiplied in place, so calls compound: 0.5 twice gives 2.25 times the range,
  // and 0.5 followed by -0.5 gives the first range back.
  const f32 f = Factor(x);
  m_weapon.maxRange *= f;
  m_projectile.max_range *= f;
  m_projectile.blast_max_range *= f;
}

// Target choice and the in-range test of UpdateFireCadence use optimalRange, so this also changes
// how far away the drone picks and shoots targets. A dodge distance that ReadDefKeys already
// clamped does not follow.
void Quadrocopter::ApplyAimRangeModifier(f32 x) {
  const f32 f = Factor(x);
  m_weapon.optimalRange *= f;
  m_weapon.aiOptimalDist *= f;
  m_projectile.optimal_range *= f;
  m_projectile.blast_optimal_range *= f;
}

// Reads the drone's own keys; the members hold the defaults for keys that are absent. m_weapon
// must be built already, because the dodge distance is bounded by its optimal range.
void Quadrocopter::ReadDefKeys(const ScriptTable* def) {
  if (!def) return;
  const auto text = [def](const char* key) -> const char* {
    const char* s = nullptr;
    return def->GetString(key, s) ? s : nullptr;
  };
  def->GetFloat("fly_height", m_flyHeight);
  // The speed is divided by 3.6, as from km/h to m/s: the default 60 becomes about 16.7.
  f32 linSpeed = 60.0f;
  def->GetFloat("lin_speed", linSpeed);
  // A speed that is not a number would make every velocity clamp fail: it counts as none.
  m_speedLimit = std::isfinite(linSpeed) ? std::max(linSpeed, 0.0f) * 0.2777778f : 0.0f;
  def->GetFloat("rot_force", m_rotForce);
  def->GetFloat("lin_force", m_linForce);
  def->GetFloat("circle_speed_coef", m_circleSpeedCoef);
  // The lower bound keeps the coefficient above zero.
  m_circleSpeedCoef = std::max(m_circleSpeedCoef, 0.01f);
  def->GetFloat("launch_time", m_launchTime);
  // At least a tenth of a second is kept, and an infinite value comes down to the largest finite
  // one.
  m_launchTime = std::clamp(m_launchTime, 0.1f, 3.4028235e38f);
  def->GetFloat("impulse_scale", m_impulseScale);
  m_impulseScale = std::clamp(m_impulseScale, 0.0f, 1.0f);
  m_projectileDef = DroneShellOf(*def);
  if (const char* shell = text("shell_def"); shell && *shell) m_shellDef = NameTable::Intern(shell);
  const SpellDefTable& spells = SpellDefTable::Get();
  if (const char* s = text("spell"); s && *s) m_spell = spells.FindByName(StringView(s));
  if (const char* s = text("spell_for_owner"); s && *s) m_ownerSpell = spells.FindByName(StringView(s));
  def->GetInt("spell_for_owner_ammo", m_ownerSpellCharges);
  def->GetFloat("physics_radius", m_physicsRadius);
  if (const char* tag = text("homing_missiles_target_part_tag"); tag && *tag) {
    // A tag the registry does not know gives a bit no registered tag has.
    const SpellDefServices& tags = GetSpellDefServices();
    const u64 bit = tags.itemTagBit ? tags.itemTagBit(StringView(tag)) : 0;
    m_homingPartTag = bit ? bit : (1ull << 63);
  }
  m_behaviour = ParseDroneBehaviour(text("behavior"));
  m_shootTargetPriority = ParseShootTargetPriority(text("shoot_target_priority"));
  def->GetBool("ignore_non_priority_enemies", m_ignoreNonPriority);
  def->GetBool("can_see_through_enemies", m_canSeeThrough);
  def->GetBool("perfect_aim", m_perfectAim);
  def->GetBool("high_precision", m_highPrecision);
  def->GetBool("only_primary_enemy", m_onlyPrimaryEnemy);
  def->GetBool("suicide_without_target", m_suicideWithoutTarget);
  def->GetBool("target_allies", m_targetAllies);
  def->GetFloat("dodge_time", m_dodgeTime);
  // The aim range is both the default and the upper limit of the dodge distance: with a range of
  // 80, a key of 120 gives 80 and a key of 30 stays 30.
  const f32 aimRange = m_weapon.optimalRange;
  m_dodgeDist = aimRange;
  def->GetFloat("dodge_dist", m_dodgeDist);
  m_dodgeDist = std::clamp(m_dodgeDist, 0.0f, aimRange);
  def->GetFloat("dodge_shift_coef", m_dodgeShiftCoef);
  m_dodgeShiftCoef = std::clamp(m_dodgeShiftCoef, 0.0f, 1.0f);
  def->GetInt("ammo", m_ammo);
  def->GetBool("ignore_owners_death", m_ignoreOwnersDeath);
  def->GetFloat("idle_stealth_delay", m_idleStealthDelay);
  def->GetFloat("laser_designation_duration", m_laserDuration);
  def->GetFloat("bonus_damage_at_start_coef", m_startBonusCoef);
  m_startBonusCoef = std::max(m_startBonusCoef, 0.0f);
  if (m_startBonusCoef > 0.0f) {
    f32 duration = 0.0f;
    def->GetFloat("bonus_damage_at_start_duration", duration);
    // The bonus time runs from the moment the definition is read, which for a spawned drone is its
    // spawn. Without a positive duration the end time is left as it was.
    if (duration > 0.0f) m_startBonusEnd = g_FrameTimer.gameTime + duration;
    // The effect is made up front but stopped; UpdateStartBonusEffect plays and stops it with the
    // bonus.
    if (EffectEntity* fx = CreateEffectFromDefKey("bonus_damage_effect", false, 0)) {
      fx->Stop();
      m_startBonusEffect = fx->Handle();
    }
  }
  def->GetBool("launching_projectiles_down", m_launchDown);
  // Only how far the work sound carries is kept: the drone starts it once a listener is that near.
  if (const char* cue = text("work_sound"); cue && *cue) {
    const SoundSystem* sound = SoundSystem::Get();
    const f32 reach = sound ? sound->CueMaximumDistance(NameTable::Intern(cue)) : 0.0f;
    // Kept squared, to be compared with a squared distance. Zero means there is nothing to play,
    // which is also the result without a sound system.
    m_workSoundRangeSq = std::isfinite(reach) ? reach * reach : 0.0f;
  }
}

// An absent key falls back to the definition named "Projectile". The result is null when there is
// no definition table or no such entry, and Fire then does nothing.
const EntityDef* DroneShellOf(const ScriptTable& def) {
  const char* projectile = nullptr;
  if (!def.GetString("projectile", projectile) || !projectile) projectile = "Projectile";
  return EntityDefTable::Get() ? EntityDefTable::Get()->Find(NameTable::Intern(projectile)) : nullptr;
}

// Gives a drone definition's gun without spawning a drone. It returns false when there is no
// script table or no shell. A rate of 120 gives 2 shots a second, and a rate that is not positive
// gives one a minute, as in UpdateFireCadence.
bool DroneGunOf(const EntityDef& drone, DroneGun& out) {
  out = DroneGun{};
  const ScriptTable* t = drone.scriptTable && drone.scriptTable->IsTable() ? drone.scriptTable : nullptr;
  if (!t) return false;
  out.shell = DroneShellOf(*t);
  if (!out.shell) return false;
  // The same reads as a spawned drone's: the gun's rate and the shell's launch parameters.
  WeaponParams gun;
  gun.Build(t, DamageItems::ItemRef{}, drone.Name().ptr);
  ProjectileParams::ComputeBase(out.launch, drone.Name().ptr, t);
  // One shot every 60 / rate seconds (UpdateFireCadence).
  out.shotsPerSecond = gun.fireRate > 0.0f ? gun.fireRate / 60.0f : 1.0f / 60.0f;
  return true;
}

namespace {
// The drones' box queries keep their hit lists between calls (no block once warm).
Vector<EntityQueryHit>& LaunchHits() {
  // One list serves every drone, so its contents last only until the next launch box query.
  static Vector<EntityQueryHit> s_hits;
  return s_hits;
}
// Separate from LaunchHits, so a contact test does not overwrite the hits BreakTouchedBreakables
// walks.
Vector<EntityQueryHit>& ContactHits() {
  static Vector<EntityQueryHit> s_hits;
  return s_hits;
}

// A drone makes its work effect and, for some kinds, its start bonus effect when it spawns.
constexpr u32 kEffectsADroneMakes = 2;
}  // namespace

// The smaller of the two capacities, which is the room both lists are sure to have.
u32 DroneHitListRoom() { return std::min(LaunchHits().Capacity(), ContactHits().Capacity()); }

// Makes room for the counted shells and drones before they appear, so that their spawns need not
// grow these stores in the middle of a battle. The counts must already be set in shotroom.
void KeepLaunchedEntityRoom(EntityWorld& world) {
  const u32 shells = shotroom::CountedShells();
  const u32 drones = shotroom::CountedDrones();
  // The class lists live in the world's container, so a world without one skips them but still
  // gets the other reservations.
  if (world.HasContainer()) {
    world.Container().KeepClassListRoom(Quadrocopter::s_class, drones);
    world.Container().KeepClassListRoom(Projectile::s_class, shells);
  }
  // Every shell and drone takes a physics record; the rest of the world holds those it holds now.
  KeepRecordRoom(EngineStorageOf<RigidObjectComponent>(world), shells + drones);
  // A drone's flight body is listed for the physics step's passes.
  EntityPhysicsPrePostUpdateComponent::KeepRoomFor(world, drones);
  // With no drones counted the shells have their room by now, and what follows is for drones only.
  if (!drones) return;
  // The world's drone list comes with the launcher rather than with its first drone.
  WorldDrones* r = DronesOf(&world, true);
  if (r->drones.Capacity() < drones) r->drones.Reserve(drones);
  // What every drone adds at its spawn: its countdown, its HUD mark, its shared radar vision, its
  // attackers' record (a client's first, since its cars keep none), its effects and its flight motor.
  KeepRecordRoom(AutoSuicideComponentType::StorageIn(&world), drones);
  KeepRecordRoom(CustomHudMarkerComponentType::StorageIn(&world), drones);
  KeepRecordRoom(RadarVisionComponentType::StorageIn(&world), drones);
  KeepRecordRoom(AssistTrackingComponentType::StorageIn(&world), drones);
  Rtti::KeepRoom(EffectEntity::s_class, kEffectsADroneMakes * drones);
  Physics::KeepSpaceShipRoom(drones);
  // Its launch and contact tests: an empty query gives a hit list the collector's own first room.
  for (Vector<EntityQueryHit>* hits : {&LaunchHits(), &ContactHits()})
    OverlapCollect(*hits, nullptr, QueryOrientedBox{}, 0u, nullptr, EntityCollectMode::PerEntity);
}

// The order matters: the weapon is built first because ReadDefKeys takes its optimal range.
// Precache also calls this on a drone that never spawns, so nothing here may rely on a world.
void Quadrocopter::ReadDefinition(const ScriptTable* defTable) {
  const char* name = Def() ? Def()->Name().ptr : "?";
  if (defTable) {
    m_weapon.Build(defTable, DamageItems::ItemRef{}, name);
    ProjectileParams::ComputeBase(m_projectile, name, defTable);
  }
  m_aim.LoadLimits(defTable, name);
  ReadDefKeys(defTable);
  if (defTable) defTable->GetBool("not_aura_holder", m_notAuraHolder);
  // Read with the rest at spawn rather than at death: a key's first read makes its string.
  if (const ScriptTable* def = Def() ? Def()->scriptTable : nullptr)
    def->GetBool("disable_suicide_effect_at_null_ammo", m_quietAtNoAmmo);
}

// Runs every think but starts the sound only while it is not playing and the listener is within
// its reach. A drone that begins out of earshot is picked up once the distance closes.
void Quadrocopter::UpdateWorkSound() {
  if (m_workSoundRangeSq <= 0.0f || IsSoundEventPlaying(kWorkSoundChannel)) return;
  const SoundSystem* sound = SoundSystem::Get();
  if (!sound || !sound->Enabled()) return;
  if ((sound->ListenerPosition() - GetTransform().position).LengthSq() <= m_workSoundRangeSq)
    PlayDefSound(kWorkSoundChannel, "work_sound");
}

// Looks for the bones "fire_01", "fire_02" and so on; only the last digit changes. Missing numbers
// are skipped and the found bones packed together, so a barrel index need not match the number in
// its bone's name.
void Quadrocopter::FindBarrels() {
  m_barrelCount = 0;
  if (m_renderModel)
    for (u32 i = 0; i < kMaxBarrels; ++i) {
      char name[8] = "fire_0";
      name[6] = static_cast<char>('1' + i);
      name[7] = 0;
      const i32 bone = m_renderModel->FindBone(NameTable::Intern(name));
      if (bone >= 0) m_muzzles[m_barrelCount++] = bone;
    }
  // Without any such bone, bone 0 serves as the only barrel. The count is therefore never 0, which
  // the modulo in UpdateFireCadence needs.
  if (m_barrelCount == 0) {
    m_barrelCount = 1;
    m_muzzles[0] = 0;
  }
}

// The base spawn goes first, as the rest uses the world, definition and model. A component is
// added only where the world keeps storage for its type, so a world without, say, health storage
// still gets a drone.
void Quadrocopter::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // Joining the list here and not in the constructor keeps Precache's unspawned drone out of the
  // counts.
  DronesOf(World(), true)->drones.PushBack(this);
  // Each one the battle sets going counts an activation of its kind.
  if (!IsReplica()) {
    FamilyTally::CountActivationOf(this);
    ModuleEffects::Count(ModuleEffects::Effect::DronesLaunched);
  }
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->InitFromDef();
    // Listeners are added with the drone's handle, and AsQuadrocopter checks again in each
    // callback that it was handed a drone.
    health->damagedListeners.Add(Handle(), &Quadrocopter::DamagedListener);
    health->diedListeners.Add(Handle(), &Quadrocopter::KilledListener);
    // Like cars and turrets, its damage reaches the combat log and the rules.
    health->reportToRules = true;
  }
  if (m_renderModel) StartActivity(HasSequenceForActivity(kActivityOpen) ? kActivityOpen : static_cast<EActivity>(2), true);
  // The aura holder and stealth decisions further down use m_notAuraHolder and m_idleStealthDelay,
  // which are filled here.
  ReadDefinition(defTable);
  // The authority keeps the shield record its definition names (a name that is no projectile shield is
  // logged and leaves the record without one).
  const char* shieldDef = nullptr;
  if (!IsReplica() && defTable && defTable->GetString("shield_def", shieldDef) && shieldDef && *shieldDef &&
      ShieldComponentType::StorageOf(this)) {
    ShieldComponent* shield = ShieldComponentType::GetOrAdd(this);
    shield->entity = this;
    shield->record.Init(shieldDef, Def() ? Def()->Name().ptr : "?");
  }
  FindBarrels();
  m_designatorBone = 0;
  if (m_renderModel)
    if (const i32 bone = m_renderModel->FindBone(NameTable::Intern("laser_designator")); bone >= 0) m_designatorBone = bone;
  // Comes after InitFromDef, which sets the health this adjusts.
  ApplyConsoleHealthCoef(*this, defTable);
  if (EnemyMemoryType::StorageOf(this)) EnemyMemoryType::GetOrAdd(this);
  if (AggroTargetComponentType::StorageOf(this)) AggroTargetComponentType::GetOrAdd(this);
  // Who hurt a damageable drone is booked, so its kill and the assists are credited.
  if ((m_setupFlags & kEntityDamageable) && DamageCollectorComponentType::StorageOf(this))
    DamageCollectorComponentType::GetOrAdd(this);
  if (AssistTrackingComponentType::StorageOf(this)) AssistTrackingComponentType::GetOrAdd(this);
  if (ItemTagComponentType::StorageOf(this)) ItemTagComponent::Add(this);
  if (RadarVisionComponentType::StorageOf(this)) RadarVisionComponentType::GetOrAdd(this)->visionType = VISION_SHARED;
  // HUD marks may name the drone, and spectators see its team outline (refreshed on its first think).
  if (CustomHudMarkerComponentType::StorageOf(this)) CustomHudMarkerComponentType::GetOrAdd(this);
  if (OutlineComponentType::StorageOf(this)) OutlineComponentType::GetOrAdd(this);
  m_outlineRefreshed = false;
  if (!m_notAuraHolder && AuraHolderComponentType::StorageOf(this)) AuraHolderComponentType::GetOrAdd(this);
  // A drone that turns stealthy can be detected from the start.
  if (m_idleStealthDelay != 0.0f) GetOrCreateStealthTarget();
  // The drone's own place is its first goal, so it has nowhere to fly until a behaviour state or
  // the net state sets another.
  m_targetPoint = GetTransform().position;
  m_yaw = HeadingOf(GetTransform().rotation);
  if (!EffectEntity::FromHandle(m_ownerEffect)) m_ownerEffect = MakeUnitWorkEffect(*this);
}

// Gives null when the world has no storage for the record, so callers have to check the result.
StealthDetectionTargetComponent* Quadrocopter::GetOrCreateStealthTarget() {
  return StealthDetectionTargetComponentType::StorageOf(this) ? StealthDetectionTargetComponentType::GetOrAdd(this)
                                                              : nullptr;
}

// [SECTION] think and launch

void Quadrocopter::OnEntityNotification(u32 number, BitStream& payload) {
  if (IsRemoved()) return;
  // On a copy this only plays the opening. The flight body comes from ReadNetState, so the
  // notification and the snapshot may arrive in either order.
  if (number == kNotifyLaunchFinished) {
    FinishLaunch();
    return;
  }
  if (number != kNotifyShot) return;
  // The flag is set before the read, so that afterwards it speaks for this payload alone.
  payload.m_allReadOk = true;
  const i32 id = payload.ReadCompactIndex();
  // A failed read or more than 39 unread bits means the payload is no single shot id, and no shot
  // is made from it.
  if (!payload.m_allReadOk || payload.BitsLeftToRead() > 7 + 32) {
    CORE_LOG(LOG_ERROR, "Quadrocopter: a malformed shot notification; no shot.");
    return;
  }
  // Only a copy fires from the notification; on the authority Fire sent it and the shot is already
  // made.
  if (IsReplica()) Fire(id);
}

// A reference that is set decides even when it no longer resolves, so a removed owner counts as
// gone. A car also counts as gone once wrecked, judged by the carWrecked service if there is one
// and by the car's own flag otherwise.
bool Quadrocopter::OwnerGone() const {
  EngineEntity* owner = m_owner.IsSet() ? m_owner.Resolve() : EntityIdTable::Get(m_ownerHandle);
  if (Dying(owner)) return true;
  const QuadrocopterServices& s = GetQuadrocopterServices();
  if (s.carWrecked) return IsCarEntity(owner) && s.carWrecked(*owner);
  const Car* car = AsCar(owner);
  return car && car->m_wreck;
}

// A drone that can take damage dies by Suicide, so KilledListener gets to report the death; one
// that cannot, or is already dead, is simply removed.
void Quadrocopter::DieNow() {
  if ((m_setupFlags & kEntityDamageable) == 0 || (m_stateFlags & ENTITY_DEAD)) {
    Remove();
    return;
  }
  Suicide();
}

// Runs on the authority only. It does nothing for a drone already dead or removed, so more than
// one cause of death in a think does no harm.
void Quadrocopter::Suicide() {
  CORE_CHECK(!IsReplica());
  if (m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) return;
  HealthComponent* health = HealthComponentType::Get(this);
  // Damage cannot end a drone that takes none: it goes at once.
  if (!health || !(m_setupFlags & kEntityDamageable)) {
    Remove();
    return;
  }
  // The drone deals itself its whole remaining health. The flags 0xA01 contain the bit 0x800 that
  // KilledListener reads as a suicide.
  DamageInfo d(this, this, health->Health(), 0xA01u);
  d.position = BoxCentre();
  health->ApplyDamage(d);
  if (!(m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) {
    // Something (an aura, a rule) kept it alive through its whole health: it goes anyway.
    CORE_LOG(LOG_ERROR, "Quadrocopter '%s' survived its own suicide; removed.", Def() ? Def()->Name().ptr : "?");
    Remove();
  }
}

// The sound plays here in any case, while the message goes out only from a server and for a drone
// with a network id. Receivers must read the fields in this order: message id, call hash, network
// id, then the flag.
void Quadrocopter::SendStealthActivate(bool on) {
  PlayStealthSound(on);
  if (NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream message;
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("OnStealthActivate")));
  message.WriteUInt32(NetworkId());
  message.WriteBool(on);
  NamedCallSend::ToClients(message, 32, true);
}

// Moves the drone in a straight line while it has no flight body. A copy only moves; touching,
// breaking and crashing are decided on the authority.
void Quadrocopter::LaunchStep(f32 dt) {
  Transform t = GetTransform();
  t.position = t.position + m_velocity * dt;
  CORE_CHECK(FiniteVec(t.position));
  SetTransform(t);
  if (IsReplica()) return;
  const QuadrocopterServices& s = GetQuadrocopterServices();
  EngineEntity* hit = s.contact ? s.contact(*this, kContactMask) : nullptr;
  // DroneLaunchContact leaves out breakables, and sticky bombs if the drone crushes them. They are
  // dealt with here instead, when nothing solid was touched, so they do not end the launch.
  if (!hit) {
    BreakTouchedBreakables();
    if (m_crushStickyBombs) CrushTouchedStickyBombs();
    return;
  }
  // Crashed while climbing out: the first thing touched is credited.
  if (HealthComponent* health = HealthComponentType::Get(this)) {
    // The blow is as large as the remaining health, so it kills whatever health is left. The
    // entity touched stands as attacker, which is what KilledListener credits.
    DamageInfo d(hit, hit, health->Health(), kContactDamageFlags);
    d.position = BoxCentre();
    health->ApplyDamage(d);
  }
  if (!(m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) {
    // Something (an aura, a rule) kept it alive through its whole health: it goes anyway.
    CORE_LOG(LOG_ERROR, "Quadrocopter '%s' survived its launch crash; removed.", Def() ? Def()->Name().ptr : "?");
    Remove();
  }
}

namespace {
// The launch box of a drone: a cube of edge 1 (times the scale) on the box centre, turned with it.
QueryOrientedBox LaunchBox(const Quadrocopter& d) {
  // DroneLaunchContact builds the same box, so both tests cover the same space: a scale of 2 gives
  // half extents of 1.
  const Transform& t = d.GetTransform();
  return QueryOrientedBox{d.BoxCentre(), t.scale * 0.5f, t.rotation};
}

// Lets through only live entities of one class, so that the caller can cast each hit to that class
// without a further test.
class OnlyClass final : public EntityQueryFilter {
 public:
  explicit OnlyClass(const ClassDescriptor& cls) : m_cls(cls) {}
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override { return !hit || hit->IsRemoved() || !hit->IsA(m_cls); }

 private:
  const ClassDescriptor& m_cls;
};

// The point is turned into the box's own frame and compared axis by axis. A point on a face counts
// as inside.
bool InBox(const QueryOrientedBox& box, const Vec3& p) {
  const Vec3 local = box.rotation.InverseRotate(p - box.center);
  return std::fabs(local.x) <= box.halfExtents.x && std::fabs(local.y) <= box.halfExtents.y &&
         std::fabs(local.z) <= box.halfExtents.z;
}
}  // namespace

void Quadrocopter::BreakTouchedBreakables() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  Vector<EntityQueryHit>& hits = LaunchHits();
  OnlyClass filter(Breakable::s_class);
  OverlapCollect(hits, world, LaunchBox(*this), 2u, &filter, EntityCollectMode::PerEntity);
  const f32 speed = m_velocity.Length();
  // A drone that is not moving has no direction to normalise, so its blow points straight up.
  const Vec3 direction = speed > 0.0f ? m_velocity * (1.0f / speed) : Vec3(0.0f, 1.0f, 0.0f);
  const f32 mass = Def() ? Def()->mass : 0.0f;
  for (const EntityQueryHit& h : hits) {
    Breakable* b = static_cast<Breakable*>(h.entity);
    // Breaking one object may remove another from the same hit list, so each is checked again just
    // before its turn.
    if (b->IsRemoved()) continue;
    BreakableHit blow;
    blow.kind = BreakableHitKind::Impact;
    blow.position = b->GetTransform().position;
    blow.direction = direction;
    // Speed times the definition's mass: 8 m/s with a mass of 10 gives 80.
    blow.impulse = speed * mass;
    b->Destroy(-1, blow);
  }
}

// Walks all the world's sticky bombs and tests their centres against the launch box. Each one
// inside takes damage equal to its health, credited to the owner or, without one, to the drone.
void Quadrocopter::CrushTouchedStickyBombs() {
  EntityWorld* world = World();
  const Vector<EngineEntity*>* bombs = world && world->HasContainer()
                                           ? world->Container().GetEntitiesOfClass(StickyBomb::s_class)
                                           : nullptr;
  if (!bombs) return;
  const QueryOrientedBox box = LaunchBox(*this);
  EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle());
  EngineEntity* credited = owner ? owner : this;
  // The size is read at each turn because a bomb's death may change the list during the walk.
  for (u32 i = 0; i < bombs->Size(); ++i) {
    EngineEntity* bomb = (*bombs)[i];
    if (!bomb || bomb->IsRemoved() || !InBox(box, CentreOf(bomb))) continue;
    HealthComponent* health = HealthComponentType::Get(bomb);
    if (!health) continue;
    // The bomb crushed before may have ended the drone, and a dead drone crushes no more.
    if (m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) return;
    DamageInfo d(credited, credited, health->Health(), 0x201u);
    d.position = CentreOf(bomb);
    health->ApplyDamage(d);
  }
}

// Runs on both sides: the authority plays the opening and notifies, and the notification brings a
// copy here, which sends nothing on.
void Quadrocopter::FinishLaunch() {
  if (m_renderModel && HasSequenceForActivity(kActivityOpen)) StartActivity(kActivityOpen, false);
  if (!IsReplica()) SendNotification(kNotifyLaunchFinished);
}

// The order is launch or flight body, owner's death, stealth, combat, aim and flight, then
// effects. Steps that may end the drone come before those that use it, and the later ones check
// for removal.
void Quadrocopter::Think() {
  const f32 dt = g_FrameTimer.gameDelta;
  const f64 now = g_FrameTimer.gameTime;
  if (!m_hasBody) {
    LaunchStep(dt);
    if (m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) return;
  } else if (IsActivityFinished() && HasSequenceForActivity(kActivityIdle)) {
    // Flying: IDLE loops once nothing else (the opening) plays.
    StartActivity(kActivityIdle, true);
  }
  // Only the authority ends the launch by the clock; a copy gets its flight body when the net
  // state says so.
  if (!m_hasBody && !IsRemoved() && !IsReplica() && now >= m_launchEnd) {
    MakeFlightBody();
    if (m_flightBody && m_motor) {
      // The body takes over the launch velocity, so the drone goes on climbing where LaunchStep
      // left off rather than starting from rest.
      if (RigidObject* body = m_rigidObject ? m_rigidObject->mainBody : nullptr)
        if (body->body) body->body->setLinearVelocity(btVector3(m_velocity.x, m_velocity.y, m_velocity.z));
    }
    FinishLaunch();
  }
  // Checked before combat, so a drone whose owner is gone does not shoot in the same think.
  if (!IsReplica() && !m_ignoreOwnersDeath && OwnerGone()) {
    DieNow();
    return;
  }
  if (!IsReplica()) {
    // A detector that saw the drone restarts its idle time.
    if (StealthDetectionTargetComponent* seen = StealthDetectionTargetComponentType::Get(this); seen && seen->value != 0) {
      m_stealthStart = now + m_idleStealthDelay;
      seen->ResetValue();
    }
  }
  if (!IsReplica() && m_idleStealthDelay > 0.0f) {
    // Zero means the delay has not begun, so the first think starts it. With a delay of 5 at time
    // 100 the drone turns stealthy at 105. A shot, a hit or a detection moves the start ahead
    // again, which also ends a stealth already on.
    if (m_stealthStart == 0.0) m_stealthStart = now + m_idleStealthDelay;
    const bool stealthed = m_stealthStart <= now;
    if (stealthed != m_stealthed) {
      m_stealthed = stealthed;
      SendStealthActivate(stealthed);
    }
  }
  UpdateStealthHiding();
  if (!IsRemoved()) {
    if (!IsReplica()) CombatStep(dt);
    // Turns after CombatStep, so the barrel follows this think's aim point while a shot fired in
    // CombatStep still used the direction reached before. A copy turns towards the aim point it
    // received.
    m_aim.Turn(GetTransform(), BoxCentre(), m_aimPoint, m_weapon.rotSpeed, dt);
    UpdateWorkSound();
  }
  // Without a body in the physics world the drone flies its controller here.
  if (m_hasBody && !m_flightBody) PhysicsUpdate(dt);
  AnimatedEntity::Think();
  UpdateCameraFade(dt);
  if (!IsRemoved()) UpdateLaserDesignation();
  UpdateStartBonusEffect(now);
  UpdateUnitPerkEffect(m_ownerEffect, EntityIdTable::Get(GetOwnerHandle()), m_manualLock);
  if (!m_outlineRefreshed && !IsRemoved()) {
    // Once, when its player index and group are known (the spawner sets them after the spawn).
    if (OutlineComponent* outline = OutlineComponentType::Get(this)) outline->Refresh();
    m_outlineRefreshed = true;
  }
  // Fire sets the flag, whether called from CombatStep or from a shot notification. The beam thus
  // stays up only through thinks that had a shot.
  if (!m_firedThisFrame) EndBeam(m_aimBeam);
  m_firedThisFrame = false;
}

void Quadrocopter::UpdateStartBonusEffect(f64 now) {
  EffectEntity* fx = EffectEntity::FromHandle(m_startBonusEffect);
  if (!fx) return;
  const bool on = StartBonusShows(now);
  if (on && !fx->IsPlaying()) fx->Play();
  if (!on && fx->IsPlaying()) fx->Stop();
}

// A slot that still names a live beam has that beam moved; otherwise a new one is made and the
// slot overwritten. The key matters only when a beam is made. If that fails the slot stays empty
// and the next call tries again.
void Quadrocopter::SetBeam(EntityHandle& slot, BaseEntity& owner, const char* key, const Vec3& from, const Vec3& to) {
  EngineEntity* found = EntityIdTable::Get(slot);
  if (found && !found->IsRemoved() && found->IsA(BeamEffectEntity::s_class)) {
    auto* beam = static_cast<BeamEffectEntity*>(found);
    beam->m_startOffset = Vec4(from.x, from.y, from.z, 1.0f);
    beam->m_endOffset = Vec4(to.x, to.y, to.z, 1.0f);
    beam->UpdateEndpoints();
    return;
  }
  BeamEffectEntity* beam = owner.CreateBeamFromDefKey(key, from, to);
  slot = beam ? beam->Handle() : kNoEntityHandle;
}

// The beam may play out by itself, but the slot is emptied at once, so a later SetBeam makes a new
// beam instead of reviving this one.
void Quadrocopter::EndBeam(EntityHandle& slot) {
  if (slot == kNoEntityHandle) return;
  EngineEntity* beam = EntityIdTable::Get(slot);
  if (beam && !beam->IsRemoved() && beam->IsA(BeamEffectEntity::s_class))
    static_cast<BeamEffectEntity*>(beam)->KillWhenFinished();
  slot = kNoEntityHandle;
}

// Follows the line through toward out to the weapon's full range and stops at the first hit. With
// toward 10 units away and a range of 100, the trace runs 100 units along that direction. Without
// a trace service the far end is used.
Vec3 Quadrocopter::TracedBeamEnd(const Vec3& from, const Vec3& toward) {
  const Vec3 d = toward - from;
  const f32 len = d.Length();
  // Two points that coincide give no direction, so the beam shrinks to its start.
  if (!(len > 1e-6f) || !std::isfinite(len)) return from;
  const Vec3 far = from + d * (std::max(m_weapon.maxRange, 0.0f) / len);
  const QuadrocopterServices& s = GetQuadrocopterServices();
  Vec3 hit = far;
  if (s.trace && s.trace(*this, from, far, 0x20008007u, &hit)) return hit;
  return far;
}

void Quadrocopter::UpdateAimBeam(const Vec3& origin, const Vec3& end) {
  SetBeam(m_aimBeam, *this, "aim_beam_effect", origin, TracedBeamEnd(origin, end));
}

// Shows the beam until m_designationEnd, the same moment from which UpdateFireCadence lets the
// drone shoot. Target and end time are in the net state, so a copy draws it too.
void Quadrocopter::UpdateLaserDesignation() {
  EngineEntity* target = m_designated.Resolve();
  if (g_FrameTimer.gameTime >= m_designationEnd || !target || target->IsRemoved()) {
    if (m_laserDuration > 0.0f) EndBeam(m_designationBeam);
    return;
  }
  const Vec3 from = m_renderModel ? BoneWorldMatrix(m_designatorBone).Translation() : GetTransform().position;
  SetBeam(m_designationBeam, *this, "laser_designation_effect", from, TracedBeamEnd(from, CentreOf(target)));
}

void Quadrocopter::UpdateCameraFade(f32 dt) {
  f32 target = 1.0f;
  Vec3 camera;
  const QuadrocopterServices& s = GetQuadrocopterServices();
  if (s.fadeCamera && s.fadeCamera(&camera)) {
    const f32 radius = cam_quadrocopterTrancparencyRadius.Float();
    if ((camera - GetTransform().position).LengthSq() < radius * radius) target = 0.2f;
  }
  if (m_opacity == target) return;
  // Opacity moves by 3 a second, so going from 1 to 0.2 takes about 0.27 s. The min and max land
  // exactly on the target, which makes the equality test above end the fade.
  const f32 step = 3.0f * std::max(dt, 0.0f);
  m_opacity = m_opacity < target ? std::min(m_opacity + step, target) : std::max(m_opacity - step, target);
  SetOpacity(m_opacity);
}

void Quadrocopter::OnPrePhysicsUpdate(f32 dt, u32, u32) {
  // The counterpart of the call in Think: with a body the controller runs before each physics
  // step, without one once a think, and never in both places.
  if (m_flightBody) PhysicsUpdate(dt);
}

// Ends the launch phase and gives the drone something to fly with. The flag m_hasBody is set even
// if no physics body comes of it; Think then runs the flight controller itself.
void Quadrocopter::MakeFlightBody() {
  m_hasBody = true;
  f32 r = m_physicsRadius;
  if (r == 0.0f) {
    const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
    // With no radius in the definition, the mean half size is used: halves of 0.6, 0.2 and 0.4
    // give about 0.4.
    r = (half.x + half.y + half.z) * 0.333f;
  }
  const QuadrocopterServices& s = GetQuadrocopterServices();
  if (s.createBody) {
    m_flightBody = s.createBody(*this, r);
  } else {
    // InitPhysics does nothing until this is set, so a call during the launch makes no body.
    m_physicsWanted = true;
    m_physicsRadius = r;
    InitPhysics();
  }
  if (m_flightBody) EntityPhysicsPrePostUpdateComponent::Add(this);
  // A client's copy blends the server's corrections into its body.
  if (m_flightBody && IsReplica() && ClientPhysicsCorrectionType::StorageOf(this)) AddClientPhysicsCorrection(this);
}

// A body from the createBody service goes back through releaseBody, while one with a motor is
// freed by ReleasePhysics. The flags are cleared last because the first part depends on them.
// Calling it without a body does nothing harmful.
void Quadrocopter::DropFlightBody() {
  if (m_flightBody) {
    const QuadrocopterServices& s = GetQuadrocopterServices();
    if (s.releaseBody && !m_motor) s.releaseBody(*this);
    EntityPhysicsPrePostUpdateComponent::Remove(this);
    if (GetClientPhysicsCorrection(this)) RemoveClientPhysicsCorrection(this);
  }
  if (m_motor) ReleasePhysics();
  m_flightBody = false;
  m_hasBody = false;
}

void Quadrocopter::InitPhysics() {
  if (!m_physicsWanted || m_motor) return;
  SolidDesc desc;  // mass 10, the default damping
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  ScriptTable physics;
  if (def && def->IsTable() && def->GetTable("physics", physics)) {
    physics.GetFloat("mass", desc.mass);
    physics.GetFloat("damping", desc.damping);
    physics.GetFloat("rot_damping", desc.rot_damping);
  }
  SolidSize size;
  size.center = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  size.radius = m_physicsRadius;
  // A sphere needs a finite, positive radius and a positive mass. Otherwise there is no body,
  // m_flightBody stays false and Think flies the drone.
  RigidObject* body = std::isfinite(size.radius) && size.radius > 0.0f && desc.mass > 0.0f
                          ? CreatePrimitiveBody(SolidKind::Sphere, size, desc, ENTITY_PHYSICS_DYNAMIC,
                                                PhysicsBodyMaker::kMakerCollisionGroup)
                          : nullptr;
  if (!body || !body->body || !body->world) return;
  // The motor's frame: forward, up and their cross product, fixed in the drone.
  const Vec3 forward(0.0f, 0.0f, -1.0f), up(0.0f, 1.0f, 0.0f);
  // The cross product comes out as (-1, 0, 0), so the motor's first axis is the drone's negative
  // X.
  m_motor = Physics::CreateSpaceShip(body, Cross(up, forward), up, forward);
  if (!m_motor) {
    CORE_LOG(LOG_ERROR, "Failed to create quadrocopter physics for entity def `%s`!", Def() ? Def()->Name().ptr : "?");
    return;
  }
  m_flightBody = true;
  // The drives handed to the motor are accelerations: rot_force over the inertia about each axis (none
  // while the body sleeps) and lin_force over the mass (unbounded without one). The motor caps force
  // and torque, so each goes back through the mass or the inertia.
  const btRigidBody& rb = *body->body;
  const bool active = rb.isActive() || rb.getActivationState() == DISABLE_DEACTIVATION;
  const btVector3 invInertia = rb.getInvInertiaDiagLocal();
  // With rot_force 50 and an inverse inertia of 0.5 the drive is 25 and the torque 50 again. An
  // axis with zero inverse inertia gets no torque, which also avoids the division by zero.
  const auto torque = [&](f32 inv) {
    const f32 drive = active ? m_rotForce * inv : 0.0f;
    return inv > 0.0f ? drive / inv : 0.0f;
  };
  m_motor->SetMaxTorque(torque(invInertia.x()), torque(invInertia.y()), torque(invInertia.z()));
  const f32 invMass = rb.getInvMass();
  // With lin_force 200 and mass 10 the drive is 20 and the force 200. A sleeping body or one
  // without mass gets the largest float, which is tested before dividing so that it does not
  // overflow.
  const f32 drive = active && invMass > 0.0f ? m_linForce * invMass : 3.4028235e38f;
  const f32 force = invMass > 0.0f && drive < 3.4028235e38f ? drive / invMass : 3.4028235e38f;
  m_motor->SetMaxForce(force, force, force);
}

// Lets go of all the drone made outside itself before the base removal: its visibility entries,
// beams, effects and body. The handles are cleared, so a second call finds nothing left to remove.
void Quadrocopter::Remove() {
  if (GameEntityServices* services = FindGameEntityServices(World())) services->visibility.Purge(Handle());
  EndBeam(m_aimBeam);
  EndBeam(m_designationBeam);
  if (EffectEntity* fx = EffectEntity::FromHandle(m_startBonusEffect)) fx->Remove();
  m_startBonusEffect = kNoEntityHandle;
  if (EffectEntity* fx = EffectEntity::FromHandle(m_ownerEffect)) fx->Remove();
  m_ownerEffect = kNoEntityHandle;
  DropFlightBody();
  AnimatedEntity::Remove();
}

// The motor acts on the body, so it is destroyed before the base class releases that body.
void Quadrocopter::ReleasePhysics() {
  if (m_motor) {
    m_motor->Destroy();
    m_motor = nullptr;
  }
  AnimatedEntity::ReleasePhysics();
}

// Velocity goes through the motor, but the rotation is set directly on the body, with a spin
// target of zero to keep the motor from turning it away. Without a motor nothing happens.
void Quadrocopter::DriveFlightBody(const Vec3& velocity, const Quat& rotation) {
  if (!m_motor) return;
  m_motor->SetTargetLinearVelocity(velocity.x, velocity.y, velocity.z);
  m_motor->SetTargetAngularVelocity(0.0f, 0.0f, 0.0f);
  if (RigidObject* body = m_rigidObject ? m_rigidObject->mainBody : nullptr)
    body->SetPose(::Pose{GetTransform().position, rotation});
}

// Gathers what StealthHiddenFrom needs to decide for one player: stealth, ownership, friendship
// and the distance to the player's car. A slot outside 0 to 31 counts as no player.
bool Quadrocopter::IsHiddenFrom(i32 slot) const {
  const GameplayHooks& g = Gameplay();
  StealthQuery q;
  q.stealthLevel = m_stealthed ? 1.0f : 0.0f;
  EngineEntity* player = slot >= 0 && slot < 32 && g.playerEntity ? g.playerEntity(slot) : nullptr;
  q.localSlotValid = player != nullptr;
  q.ownerIsPlayer = player && player->Handle() == GetOwnerHandle();
  q.friendOfPlayer = player && IsFriendlyTo(player, this);
  Car* car = nullptr;
  // The player may sit somewhere below the car, so the parents are climbed until a car turns up.
  for (EngineEntity* e = player; e && !car; e = e->Parent()) car = AsCar(e);
  q.playerHasCar = car != nullptr;
  if (car) q.distanceSqToCar = (GetTransform().position - WeaponTargeting::BoundsCentre(*car)).LengthSq();
  return StealthHiddenFrom(q);
}

void Quadrocopter::UpdateStealthHiding() {
  // Only a machine with a local player hides anything; the drone and what it carries go together.
  const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  const bool hidden = slot >= 0 && IsHiddenFrom(slot);
  // SetHidden is called only on a change, so it does not override other users of that state on
  // every think.
  if (hidden == m_hiddenByStealth) return;
  m_hiddenByStealth = hidden;
  SetHidden(hidden);
}

// [SECTION] combat

void Quadrocopter::ChooseEnemy() {
  const EntityHandle before = m_enemy;
  if (m_onlyPrimaryEnemy) {
    EngineEntity* p = m_primaryEnemy.Resolve();
    EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle());
    const bool friendOfOwner = p && owner && IsFriendlyTo(owner, p);
    const bool stealthed = p && p->IsA(BaseEntity::s_class) && static_cast<BaseEntity*>(p)->IsStealthed();
    // The primary enemy counts only if its side fits: with m_targetAllies false it must not be a
    // friend of the owner, with true it must be one. Without an owner nobody counts as a friend.
    m_enemy = p && !Dying(p) && !stealthed && friendOfOwner == m_targetAllies ? p->Handle() : kNoEntityHandle;
    m_enemyChanged = m_enemy != before;
    return;
  }
  const QuadrocopterServices& s = GetQuadrocopterServices();
  // The drone's own sight comes first, then what its owner remembers is added, so the choice from
  // memory covers both.
  if (s.refreshMemory) s.refreshMemory(*this, m_weapon.optimalRange, m_canSeeThrough);
  if (EnemyMemory* memory = EnemyMemory::Get(this))
    if (EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle())) memory->AbsorbFrom(owner);
  ChooseEnemyFromMemory();
}

// Considers entries seen in the last 30 s within five optimal ranges (25 is 5 squared): a range of
// 60 reaches 300. Without a fitting entry the drone has no enemy.
void Quadrocopter::ChooseEnemyFromMemory() {
  const EntityHandle before = m_enemy;
  const f64 now = g_FrameTimer.gameTime;
  const f32 range = m_weapon.optimalRange;
  const f32 farSq = 25.0f * range * range;
  f64 bestSeen = now - 30.0;
  f32 bestDistSq = farSq;
  EntityHandle best = kNoEntityHandle;
  const Vec3 at = BoxCentre();
  if (const EnemyMemory* memory = EnemyMemory::Get(this))
    for (const EnemyMemory::Entry& entry : memory->entries) {
      EngineEntity* e = EntityIdTable::Get(entry.enemy);
      if (!e || (e->m_stateFlags & (ENTITY_DEAD | kEntityStateNotTargetable)) ||
          (e->m_cinematicFlags & kEntityExcludedFromEnemyMemory) || !(e->m_layerMask & m_layerMask))
        continue;
      if (e->IsA(BaseEntity::s_class) && static_cast<BaseEntity*>(e)->IsStealthed()) continue;
      if (entry.lastSeen < now - 30.0) continue;
      const f32 w = (CentreOf(e) - at).LengthSq();
      // A later sighting always takes the lead. One less than a second older takes it only when
      // nearer: with the best seen at 100.0 and 50 away, an entry seen at 99.4 and 30 away wins.
      if (w <= farSq && (entry.lastSeen > bestSeen || (std::fabs(entry.lastSeen - bestSeen) < 1.0 && w < bestDistSq))) {
        best = e->Handle();
        bestSeen = entry.lastSeen;
        bestDistSq = w;
      }
    }
  m_enemy = best;
  m_enemyChanged = m_enemy != before;
}

// Only homing missiles are changed, and only if the drone has a primary enemy or a part tag. The
// primary enemy goes before the combat target, and only it makes the launch a locked one.
void Quadrocopter::SetupLaunchedProjectile(EngineEntity& projectile) {
  EngineEntity* primary = m_primaryEnemy.Resolve();
  if (!m_homingPartTag && !primary) return;
  HomingMissile* missile = AsHomingMissile(&projectile);
  if (!missile) return;
  missile->SetTarget(primary ? primary : Target());
  // A car is homed on at its tagged part.
  if (AsCar(missile->Target())) missile->targetTagMask = m_homingPartTag;
  missile->lockedLaunch = primary != nullptr;
}

EngineEntity* Quadrocopter::Target() const {
  EngineEntity* e = EntityIdTable::Get(m_target);
  return Dying(e) ? nullptr : e;
}

// The factors multiply: a base of 1, a car bonus of 0.2 and a start coefficient of 1.5 give 1.8.
// The start coefficient counts only until m_startBonusEnd.
f32 Quadrocopter::DamageMultiplier() const {
  f32 m = m_damageMul;
  if (Car* car = AsCar(EntityIdTable::Get(GetOwnerHandle())))
    m *= 1.0f + car->GetKindDamageBonus(this, 1, m_manualLock);
  if (g_FrameTimer.gameTime < m_startBonusEnd) m *= m_startBonusCoef;
  return m;
}

// Picks the enemy to fly after, runs the behaviour state, then picks the target to shoot at and
// handles the trigger. Enemy and target are separate choices and may differ.
void Quadrocopter::CombatStep(f32 dt) {
  CORE_CHECK(!IsReplica());
  const f64 now = g_FrameTimer.gameTime;
  if (EnemyMemory* memory = EnemyMemory::Get(this)) memory->Prune();
  const bool acting = m_behaviour != DRONE_NONE && !(m_stateFlags & ENTITY_DEAD) && AiThinks() &&
                      (m_stateFlags & kEntityStateAiThink) &&
                      !AuraHolderComponent::HasAura(AuraHolderComponent::Get(this), 32);
  // Puts the drone at rest: it holds its place and forgets enemy and target. A zero m_exactPoint
  // tells Fire that there is no exact point to aim for.
  const auto idle = [this] {
    m_targetPoint = GetTransform().position;
    m_enemy = kNoEntityHandle;
    m_target = kNoEntityHandle;
    m_solutionReady = false;
    m_aimPoint = Vec3(0.0f, 0.0f, 0.0f);
    m_exactPoint = Vec3(0.0f, 0.0f, 0.0f);
    m_yaw = HeadingOf(GetTransform().rotation);
  };
  if (!acting) {
    idle();
    return;
  }
  ChooseEnemy();
  // Runs after ChooseEnemy, so the states work with this think's enemy and its changed flag.
  m_machine.Run();
  // Tested a second time because a state may have switched the behaviour off during the run.
  if (m_behaviour == DRONE_NONE) {
    idle();
    return;
  }
  if (now >= m_firingAllowedFrom) {
    const QuadrocopterServices& s = GetQuadrocopterServices();
    EngineEntity* target = nullptr;
    if (m_onlyPrimaryEnemy) {
      target = m_primaryEnemy.Resolve();
    } else {
      // While the hold lasts the current target is offered as the preferred one, which keeps the
      // drone from flicking between equal targets.
      EngineEntity* preferred = now < m_targetHoldUntil ? Target() : nullptr;
      EngineEntity* stayNear = m_behaviour == DRONE_DEFAULT || m_behaviour == DRONE_CIRCLE_OWNER
                                   ? EntityIdTable::Get(GetOwnerHandle())
                                   : nullptr;
      target = s.chooseTarget ? s.chooseTarget(*this, preferred, m_primaryEnemy.Resolve(), stayNear) : Enemy();
    }
    if (Dying(target)) target = nullptr;
    const EntityHandle handle = target ? target->Handle() : kNoEntityHandle;
    // A new hold begins only when the target changes: 1.5 s plus a random part, so a draw of 0.4
    // gives 1.9 s. Losing the target counts as a change too.
    if (handle != m_target) m_targetHoldUntil = now + 1.5 + SharedRandom::NextFloat();
    m_target = handle;
    // Cleared on every pass, so a solution found for an earlier target cannot release a shot at
    // this one.
    m_solutionReady = false;
    if (!target) {
      // The aim model starts over with its reaction time on the next target.
      m_aiAim.target = kNoEntityHandle;
      m_aiAim.firing = 0;
    }
    if (target) {
      if (s.solveAim) {
        m_solutionReady = s.solveAim(*this, *target, &m_aimPoint, &m_exactPoint);
      } else {
        // Without an aim service the drone aims at the target's centre and is ready at once.
        m_aimPoint = CentreOf(target);
        m_exactPoint = target->GetTargetPoint();
        m_solutionReady = true;
      }
    }
    UpdateFireCadence(dt, target);
  }
  // A drone that can shoot or is still holding a target is not idle, so its stealth delay starts
  // anew.
  if (m_idleStealthDelay > 0.0f && (m_solutionReady || m_targetHoldUntil > now)) m_stealthStart = now + m_idleStealthDelay;
  // Who the drone is after: yellow for a friend of its owner, red otherwise.
  if (AI_CopterDebug.Int() != 0) {
    if (EngineEntity* enemy = Enemy()) {
      EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle());
      const u32 argb = owner && IsFriendlyTo(owner, enemy) ? 0xFFFFFF00u : 0xFFFF0000u;
      DebugDrawQueue::ForScene(GetScene()).Add(DebugDrawQueue::Arrow(GetTargetPoint(), enemy->GetTargetPoint(), argb), now);
    }
  }
}

// Counts the cooldown down and fires when a solved target is within optimal range. Called without
// a target it still runs the clock.
void Quadrocopter::UpdateFireCadence(f32 dt, EngineEntity* target) {
  const f64 now = g_FrameTimer.gameTime;
  m_fireCooldown -= dt;
  if (m_fireCooldown <= 0.0f) {
    const f32 range = m_weapon.optimalRange;
    const bool inRange = target && (CentreOf(target) - BoxCentre()).LengthSq() < range * range;
    if (m_solutionReady && inRange) {
      // A new target is first marked for m_laserDuration, and shots wait for the mark to end.
      // Later shots at the same target need no new mark.
      if (m_laserDuration > 0.0f && m_designated.Resolve() != target) {
        m_designated = TurretEntityRef::Of(target);
        m_designationEnd = now + m_laserDuration;
      }
      if (now >= m_designationEnd) {
        // The interval is added, not assigned, so the overrun counts towards the next shot: at 120
        // shots a minute, a cooldown of -0.006 becomes 0.494 and not 0.5.
        m_fireCooldown += m_weapon.fireRate > 0.0f ? 60.0f / m_weapon.fireRate : 60.0f;
        Fire(-1);
        EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle());
        // Zero charges cast nothing, a positive number is used up by one a shot, and a negative
        // one never runs out.
        if (owner && m_ownerSpell && m_ownerSpellCharges != 0) {
          SpellCastRequest cast;
          cast.spell = m_ownerSpell;
          cast.castingEntity = this;
          cast.targetEntity = owner;
          cast.caster = owner->Handle();
          cast.position = CentreOf(owner);
          CastSpell(cast);
          if (m_ownerSpellCharges > 0) --m_ownerSpellCharges;
        }
        // Advanced after Fire, which uses the current barrel for the muzzle, the effect and the
        // ejected shell.
        m_currentBarrel = (m_currentBarrel + 1) % m_barrelCount;
        if (RadarVisionComponent* radar = RadarVisionComponent::Get(this)) radar->lastShotTime = now;
        // Ammo counts shots: 3 means the third shot is the last and the drone then ends itself.
        // Zero allows one shot before that, and a negative number has no end.
        if (m_ammo == 0) {
          Suicide();
        } else if (m_ammo > 0 && --m_ammo == 0) {
          Suicide();
        }
      }
    } else if (!inRange && m_laserDuration > 0.0f) {
      // Losing the target or its range drops the mark, so the same target has to be marked again
      // before the next shot.
      m_designated = TurretEntityRef{};
      m_designationEnd = 0.0;
    }
  }
  // The cooldown does not go below zero, so time spent waiting for a target does not turn into a
  // burst.
  if (m_fireCooldown < 0.0f) m_fireCooldown = 0.0f;
}

bool Quadrocopter::MuzzleVisualsShown() const { return !IsRemoved() && MainCameraWithin(GetTransform().position, 100.0f); }

f32 Quadrocopter::ViewDistanceSq() const {
  Scene* scene = GetScene();
  // Without a scene the largest float comes back, which fails any nearness test.
  return scene ? scene->GetMinDistanceSqToActiveViews(GetTransform().position) : 3.4028235e38f;
}

void Quadrocopter::EjectShell(f32 viewDistanceSq) {
  const QuadrocopterServices& s = GetQuadrocopterServices();
  // Shells are for show and are dropped beyond 20 units (400 is 20 squared). The negated
  // comparison also turns down a distance that is not a number.
  if (!m_shellDef || !s.spawnShell || !m_renderModel || cl_shellsQuality.Int() < 2 || !(viewDistanceSq < 400.0f)) return;
  char name[16];
  // Barrel 0 uses "shells_01". The number follows the packed barrel index, not the name of the
  // barrel's own bone.
  std::snprintf(name, sizeof(name), "shells_%02u", static_cast<u32>(m_currentBarrel) + 1);
  const i32 bone = m_renderModel->FindBone(NameTable::Intern(name));
  if (bone < 0) return;
  const Matrix4 at = BoneWorldMatrix(bone);
  Transform place;
  place.position = at.Translation();
  place.rotation = MatrixToQuaternion(at).Normalized();
  const Vec3 motion = m_hasBody ? GetLinearVelocity() : m_velocity;
  // The shell leaves along the bone's second axis at speed 1 on top of the drone's own motion, so
  // it falls away naturally from a flying drone.
  s.spawnShell(*this, m_shellDef, place, at.Axis(1).Normalized() + motion);
}

// Makes one shot with its beam, flash and sound on both sides. The authority passes -1 and gets an
// id from the launch; a copy passes the id it was sent, so both name the same projectile.
void Quadrocopter::Fire(i32 projectileId) {
  if (!m_projectileDef || IsRemoved()) return;
  CORE_CHECK(IsReplica() || projectileId == -1);
  Vec3 dir = m_launchDown ? GetTransform().rotation.Rotate(Vec3(0.0f, -1.0f, 0.0f)) : m_aim.Direction(GetTransform());
  // Spread is applied before the perfect aim test, so a shot drawn to the exact point loses its
  // spread.
  dir = UnitSpreadDirection(dir.Normalized(), m_weapon.spreadStat);
  CORE_CHECK(std::fabs(dir.Length() - 1.0f) <= 0.01f);
  Transform frame;
  frame.position = m_renderModel ? BoneWorldMatrix(m_muzzles[m_currentBarrel]).Translation() : GetTransform().position;
  // Perfect aim: a shot within 15 degrees of the exact point goes straight to it.
  Vec3 beamEnd = m_aimPoint;
  if (m_perfectAim && m_exactPoint != Vec3(0.0f, 0.0f, 0.0f)) {
    const Vec3 to = m_exactPoint - frame.position;
    // 0.9659258 is the cosine of 15 degrees. The length test comes first, as a muzzle lying on the
    // exact point gives no direction.
    if (to.Length() > 1e-6f && Dot(to.Normalized(), dir) > 0.9659258f) {
      dir = to.Normalized();
      beamEnd = m_exactPoint;
    }
  }
  frame.rotation = FacingQuat(dir);
  m_firedThisFrame = true;
  const QuadrocopterServices& s = GetQuadrocopterServices();
  const i32 id = s.launch ? s.launch(*this, *m_projectileDef, frame, projectileId) : -1;
  if (!IsReplica() && s.launch) ModuleEffects::Count(ModuleEffects::Effect::DroneShots);
  UpdateAimBeam(frame.position, beamEnd);
  // The muzzle flash only where a camera is near enough to see it.
  if (MuzzleVisualsShown()) CreateEffectFromDefKey("multiple_shot_effect", true, m_muzzles[m_currentBarrel]);
  PlayDefSound(0, "shot_once_sound");
  if (m_shellDef) EjectShell(ViewDistanceSq());
  // Sent after the launch, because the id is known only then.
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteCompactIndex(id);
    SendNotification(kNotifyShot, &payload);
  }
  if (m_idleStealthDelay > 0.0f) m_stealthStart = g_FrameTimer.gameTime + m_idleStealthDelay;
}

// Puts an attacker into the drone's enemy memory, with the damage as weight. Friends, the owner,
// the drone itself and attackers without an aggro record are left out. A drone bound to its
// primary enemy returns early, which skips the stealth restart as well.
void Quadrocopter::DamagedListener(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32 damage) {
  Quadrocopter* d = AsQuadrocopter(listener);
  if (!d || d->IsReplica() || (d->m_stateFlags & ENTITY_DEAD) || d->m_onlyPrimaryEnemy) return;
  EngineEntity* attacker = EntityIdTable::Get(request.attackerHandle);
  if (attacker && attacker != d && !IsFriendlyTo(d, attacker) && attacker->Handle() != d->GetOwnerHandle() &&
      AggroTargetComponentType::Get(attacker))
    if (EnemyMemory* memory = EnemyMemory::Get(d)) memory->Remember(attacker, damage, false);
  if (d->m_idleStealthDelay > 0.0f) d->m_stealthStart = g_FrameTimer.gameTime + d->m_idleStealthDelay;
}

// The rules and the killer's car hear of the death first, while the drone still exists; removal
// comes last.
void Quadrocopter::KilledListener(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
  Quadrocopter* d = AsQuadrocopter(listener);
  if (!d || d->IsReplica()) return;
  const GameplayHooks& hooks = Gameplay();
  if (hooks.rulesExist && hooks.rulesExist() && hooks.rulesEntityDied) hooks.rulesEntityDied(d, request);
  if (Car* car = GetOwnerCar(EntityIdTable::Get(request.attackerHandle))) car->RecordKill(d);
  // The death blow with the body's motion (the launch velocity before there is a body); a drone that
  // spent its last shot may go without it.
  constexpr u32 kSuicideBit = 0x800u;
  BlowEffectParams blow;
  // The velocity is read before DropFlightBody, after which there is no body to ask.
  blow.velocity = d->m_flightBody ? d->GetLinearVelocity() : d->m_velocity;
  blow.suicide = (request.flags & kSuicideBit) != 0;
  // The effect is left out only if the definition asks for it, the death was a suicide and the
  // ammo is at 0. A drone shot down still blows up.
  if (!(d->m_quietAtNoAmmo && blow.suicide && d->m_ammo == 0)) PlayEntityBlowEffect(d, blow);
  d->DropFlightBody();
  d->Remove();
}

// [SECTION] net state

void Quadrocopter::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // ReadNetState reads the same fields in the same order and with the same conditions; a change in
  // one needs the same change in the other.
  AnimatedEntity::WriteNetState(context, stream);
  // A flying drone sends its body's pose, which the step moved after the entity last followed it.
  Transform t = GetTransform();
  if (m_hasBody) {
    const RigidObject* body = m_rigidObject ? m_rigidObject->mainBody : nullptr;
    const btCollisionObject* co = body && body->body && !body->IsDestroyed() ? body->CollisionObject() : nullptr;
    if (co) {
      // The body's transform includes the motion state's offset, so its inverse is applied to get
      // back to the entity's own pose.
      const ::Pose pose = FromBullet(co->getWorldTransform() * body->motionState.offset.inverse());
      t.position = pose.position;
      t.rotation = pose.rotation;
    }
  }
  stream.WriteU8Sticky(m_hasBody ? 1 : 0);
  stream.WriteDelta64(ShortVec3::Pack(t.position));
  stream.WriteUInt32(PackQuaternion32(t.rotation.Normalized()));
  stream.WriteFloat(t.scale.x);
  stream.WriteFloat(t.scale.y);
  stream.WriteFloat(t.scale.z);
  // The velocity matters only while LaunchStep moves the drone. The body flag written above tells
  // the reader whether it follows.
  if (!m_hasBody) stream.WriteDelta64(ShortVec3ex::Pack(m_velocity));
  // One is added so that an index of -1, meaning no player, travels as 0.
  stream.WriteVarUInt32(static_cast<u32>(GetEntityPlayerIndex(this) + 1));
  stream.WriteU8(static_cast<u8>(m_relationshipGroup));
  stream.WriteDelta64(ShortVec3::Pack(m_zoneCentre));
  stream.WriteFloat(m_zoneRadius);
  // No presence bit goes with these fields. Both sides decide by their own definition value, so
  // they have to have read the same definition before the first snapshot.
  if (m_laserDuration > 0.0f) {
    stream.WriteFloat(static_cast<f32>(m_designationEnd));
    stream.WriteVarUInt32(m_designated.NetworkIdPlusOne());
  }
  if (m_startBonusCoef > 0.0f) stream.WriteFloat(static_cast<f32>(m_startBonusEnd));
  // References travel as network id plus one, with 0 for none.
  stream.WriteVarUInt32(m_followTarget.NetworkIdPlusOne());
  stream.WriteVarUInt32(m_primaryEnemy.NetworkIdPlusOne());
  stream.WriteDelta64(ShortVec3::Pack(m_targetPoint));
  stream.WriteU8(PackDroneYaw(m_yaw));
  stream.WriteU8(m_circleSlot);
  stream.WriteVarUInt32(m_owner.NetworkIdPlusOne());
  stream.WriteDelta64(ShortVec3ex::Pack(m_aimPoint));
  // A missing record writes a default one, so the fields that follow stay where the reader expects
  // them. Health below does the same.
  if (const RadarVisionComponent* radar = RadarVisionComponent::Get(this))
    radar->WriteNetState(stream);
  else
    RadarVisionComponent{}.WriteNetState(stream);
  stream.WriteBool(m_stealthed);
  stream.WriteBool(m_manualLock);
  // Whether a detector marks the drone, behind a presence bit so that the copy, which may not hold
  // the record yet, reads what was written.
  const StealthDetectionTargetComponent* seen = StealthDetectionTargetComponentType::Get(this);
  stream.WriteBool(seen != nullptr);
  if (seen) stream.WriteBool(seen->value != 0);
  // The dye as its definition's index + 1 (0: none applied).
  const DyeingComponent* dye = DyeingComponentType::Get(this);
  stream.WriteU8Sticky(dye ? 1 : 0);
  if (dye) stream.WriteVarUInt32(dye->definition == DyeingComponent::kNoDefinition ? 0u : dye->definition + 1u);
  if (HealthComponent* h = HealthComponentType::Get(this))
    h->WriteNetState(stream);
  else
    HealthComponent{}.WriteNetState(stream);
}

// Reads the drone's fields into locals first and assigns them only after the checks, so refused
// values do not reach them. The radar and health records, where present, read straight into
// themselves.
bool Quadrocopter::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!AnimatedEntity::ReadNetState(context, stream)) return false;
  const u8 hasBody = stream.ReadU8Sticky();
  Transform t;
  t.position = ShortVec3::Unpack(stream.Read64());
  t.rotation = UnpackQuaternion32(stream.ReadUInt32());
  t.scale.x = stream.ReadFloat();
  t.scale.y = stream.ReadFloat();
  t.scale.z = stream.ReadFloat();
  Vec3 velocity = m_velocity;
  if (!hasBody) velocity = ShortVec3ex::Unpack(stream.Read64());
  const u32 player = stream.ReadVarUInt32();
  const u8 group = stream.ReadU8();
  const Vec3 zoneCentre = ShortVec3::Unpack(stream.Read64());
  const f32 zoneRadius = stream.ReadFloat();
  f32 designationEnd = 0.0f, bonusEnd = 0.0f;
  u32 designated = 0;
  if (m_laserDuration > 0.0f) {
    designationEnd = stream.ReadFloat();
    designated = stream.ReadVarUInt32();
  }
  if (m_startBonusCoef > 0.0f) bonusEnd = stream.ReadFloat();
  const u32 follow = stream.ReadVarUInt32(), primary = stream.ReadVarUInt32();
  const Vec3 targetPoint = ShortVec3::Unpack(stream.Read64());
  const u8 yaw = stream.ReadU8(), slot = stream.ReadU8();
  const u32 owner = stream.ReadVarUInt32();
  const Vec3 aimPoint = ShortVec3ex::Unpack(stream.Read64());
  // If the copy lacks the record, a scratch one takes the values, because the bits must be
  // consumed either way.
  RadarVisionComponent scratch;
  RadarVisionComponent* radar = RadarVisionComponent::Get(this);
  if (!(radar ? radar : &scratch)->ReadNetState(stream)) return false;
  const bool stealthed = stream.ReadBool(), manualLock = stream.ReadBool();
  const bool seenPresent = stream.ReadBool();
  // The second bit is read only when the first is set, as it was written.
  const bool seenFlag = seenPresent && stream.ReadBool();
  const u8 hasDye = stream.ReadU8Sticky();
  const u32 dyeIndex = hasDye == 1 ? stream.ReadVarUInt32() : 0u;
  const EntityDefTable* defs = EntityDefTable::Get();
  // The index is one-based, so a value equal to Count() names the last definition and is still
  // accepted. Any other value above it is refused before At could be called with it.
  if (!stream.failed && (hasDye > 1 || (dyeIndex != 0 && (!defs || dyeIndex > defs->Count())))) {
    CORE_LOG(LOG_ERROR, "Quadrocopter: refused net state (dye %u %u).", hasDye, dyeIndex);
    stream.failed = true;
    return false;
  }
  HealthComponent* h = HealthComponentType::Get(this);
  HealthComponent healthScratch;
  if (!(h ? h : &healthScratch)->ReadNetState(stream)) return false;
  if (stream.failed) return false;
  // A bad placement does not refuse the whole state: the last one is kept and the rest still
  // applies. The comparisons are written so that a value that is not a number fails them.
  const bool transformOk = FiniteVec(t.position) && std::isfinite(t.rotation.w) &&
                           std::fabs(t.rotation.Length() - 1.0f) < 0.01f && t.scale.x >= 1e-6f && t.scale.x <= 1e6f &&
                           t.scale.y >= 1e-6f && t.scale.y <= 1e6f && t.scale.z >= 1e-6f && t.scale.z <= 1e6f;
  // These are the ranges the fields may have: player 0 is none and 1 to 32 are slots, and the
  // infinite or undefined numbers would spoil later arithmetic. Marking the stream as failed tells
  // the caller to stop reading it.
  if (hasBody > 1 || slot > 15 || player > 32 || group > 64 || !std::isfinite(zoneRadius) || !FiniteVec(velocity) ||
      !std::isfinite(designationEnd) || !std::isfinite(bonusEnd)) {
    CORE_LOG(LOG_ERROR, "Quadrocopter: refused net state (body %u, slot %u, player %u, group %u).", hasBody, slot,
             player, group);
    stream.failed = true;
    return false;
  }
  // The body follows the authority in both directions, and before the transform is set, because
  // whether to set it depends on the body and its correction record.
  if (hasBody && !m_hasBody) MakeFlightBody();
  if (!hasBody && m_hasBody) DropFlightBody();
  if (!transformOk) {
    CORE_LOG(LOG_ERROR, "Quadrocopter: a received transform is not a placement; kept the last one.");
  } else if (!(m_flightBody && GetClientPhysicsCorrection(this))) {
    // A flying copy with its correction record took the pose from its transform record already, which
    // blends a small error into the body and snaps a large one; setting it here would always snap.
    SetTransform(t);
  }
  if (!hasBody) m_velocity = velocity;
  // Times arrive on the server's clock and are moved to the local one, so they can be compared
  // with gameTime.
  const auto localTime = [&context](f32 v) { return ServerToLocalTime(v, context.serverTime, g_FrameTimer.gameTime); };
  // Zero wraps around to -1, no player, which undoes the plus one of the writer.
  PlayerIndexComponent::SetPlayerIndex(this, static_cast<i32>(player - 1u));
  m_relationshipGroup = group;
  m_zoneCentre = zoneCentre;
  m_zoneRadius = zoneRadius;
  m_designationEnd = localTime(designationEnd);
  m_designated = designated ? TurretEntityRef::FromNetworkId(designated - 1) : TurretEntityRef{};
  m_startBonusEnd = localTime(bonusEnd);
  m_followTarget = follow ? TurretEntityRef::FromNetworkId(follow - 1) : TurretEntityRef{};
  m_primaryEnemy = primary ? TurretEntityRef::FromNetworkId(primary - 1) : TurretEntityRef{};
  m_targetPoint = targetPoint;
  m_yaw = UnpackDroneYaw(yaw);
  m_circleSlot = slot;
  m_owner = owner ? TurretEntityRef::FromNetworkId(owner - 1) : TurretEntityRef{};
  m_aimPoint = aimPoint;
  m_stealthed = stealthed;
  m_manualLock = manualLock;
  // The record itself follows the presence bit: it is made when the authority has one and removed
  // when it has none.
  if (seenPresent) {
    if (StealthDetectionTargetComponent* c = GetOrCreateStealthTarget()) c->value = seenFlag ? 1 : 0;
  } else if (StealthDetectionTargetComponentType::Get(this)) {
    StealthDetectionTargetComponentType::Remove(this);
  }
  if (hasDye == 1 && DyeingComponentType::StorageOf(this))
    DyeingComponentType::GetOrAdd(this)->SetDye(dyeIndex != 0 ? defs->At(dyeIndex - 1) : nullptr);
  return true;
}

// [SECTION] the default services

namespace {
PhysicsWorld* DronePhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}

// The launch box touches what is not the owner, another drone or the drone's own tree.
class DroneContactFilter final : public EntityQueryFilter {
 public:
  // The owner is looked up once, since the filter lives for a single query.
  explicit DroneContactFilter(const Quadrocopter& drone)
      : m_drone(drone), m_owner(EntityIdTable::Get(drone.GetOwnerHandle())) {}
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override {
    if (!hit || hit->IsRemoved()) return true;
    if (hit == m_owner || hit->IsA(Quadrocopter::s_class) || hit->IsA(Breakable::s_class)) return true;
    if (m_drone.CrushesStickyBombs() && hit->IsA(StickyBomb::s_class)) return true;
    // Tested both ways, so that neither something the drone carries nor something that carries the
    // drone counts as a crash.
    return WeaponTargeting::InEntityTree(hit, &m_drone) || WeaponTargeting::InEntityTree(&m_drone, hit);
  }

 private:
  const Quadrocopter& m_drone;
  const EngineEntity* m_owner;
};

// Traces leave out the drone's tree and its owner's.
class DroneTraceFilter final : public TraceFilter {
 public:
  explicit DroneTraceFilter(const Quadrocopter& drone)
      : m_drone(drone), m_owner(EntityIdTable::Get(drone.GetOwnerHandle())) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // The resolved entity is preferred, and the body's owner stands in when there is none.
    const EngineEntity* e = resolved ? resolved : owner;
    return WeaponTargeting::InEntityTree(e, &m_drone) || (m_owner && WeaponTargeting::InEntityTree(e, m_owner));
  }

 private:
  const Quadrocopter& m_drone;
  const EngineEntity* m_owner;
};
}  // namespace

EngineEntity* DroneLaunchContact(Quadrocopter& drone, u32 mask) {
  const PhysicsWorld* world = DronePhysics();
  if (!world) return nullptr;
  Vector<EntityQueryHit>& hits = ContactHits();
  const Transform& t = drone.GetTransform();
  const QueryOrientedBox box{drone.BoxCentre(), t.scale * 0.5f, t.rotation};
  DroneContactFilter filter(drone);
  OverlapCollect(hits, world, box, mask, &filter, EntityCollectMode::PerEntity);
  // The first entry in the collector's order, which need not be the nearest; LaunchStep credits
  // the crash to it.
  return hits.Empty() ? nullptr : hits[0].entity;
}

bool DroneTrace(Quadrocopter& drone, const Vec3& from, const Vec3& to, u32 mask, Vec3* hitPoint) {
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  if (!queries) return false;
  DroneTraceFilter filter(drone);
  TraceHit hit;
  Physics::TraceLine(hit, *queries, from, to, &filter, mask, drone.m_layerMask);
  // A fraction of 1 means the line ran free. In that case hitPoint is left untouched, so the
  // caller must have its own value ready.
  if (!(hit.fraction < 1.0f)) return false;
  if (hitPoint) *hitPoint = hit.point;
  return true;
}

// Collects what the drone adds to its projectile. Direct hit and blast share one damage factor.
ShotModifiers DroneShotModifiers(const Quadrocopter& drone) {
  ShotModifiers shot;
  shot.flags = drone.DamageFlags();
  shot.hitSpells[0] = drone.ShotSpell();
  shot.damageFactor = drone.DamageMultiplier();
  shot.blastDamageFactor = shot.damageFactor;
  shot.speedFactor = drone.ProjectileSpeedMultiplier();
  const f32 leviathan = drone.LeviathanDamageMultiplier() * drone.Weapon().leviathanDamageCoef;
  // A product that is not finite counts as 1, and a negative one as 0.
  shot.shotCoefFactor = std::isfinite(leviathan) ? std::max(leviathan, 0.0f) : 1.0f;
  return shot;
}

// A missile needs its target after the spawn, so setup waits until there is an entity; the id is
// returned in either case.
i32 SpawnDroneProjectile(Quadrocopter& drone, const EntityDef& projectileDef, const Transform& frame, i32 projectileId) {
  const ShotModifiers shot = DroneShotModifiers(drone);
  EngineEntity* spawned = nullptr;
  const i32 id = SpawnUnitProjectile(drone, drone.GetOwnerHandle(), projectileDef, frame, projectileId,
                                     drone.Projectile(), shot, static_cast<i32>(drone.Weapon().burstSize), &spawned);
  if (spawned) drone.SetupLaunchedProjectile(*spawned);
  return id;
}

void DroneRefreshMemory(Quadrocopter& drone, f32 aimRange, bool seeThrough) {
  // The second range is 1.3 times the aim range, 78 for 60.
  UpdateEnemyMemory(drone, aimRange, 1.3f * aimRange, false, seeThrough);
}

// Turns the drone's settings into a target query. The preferred target is set only while
// CombatStep's hold lasts, and the primary enemy goes in as the script's target.
EngineEntity* DroneChooseTarget(Quadrocopter& drone, EngineEntity* preferred, EngineEntity* primary, EngineEntity*) {
  TargetQuery q;
  q.owner = &drone;
  q.layerMask = drone.m_layerMask;
  q.range = drone.Weapon().optimalRange;
  q.currentTarget = preferred ? preferred->Handle() : kNoEntityHandle;
  q.scriptTarget = primary ? primary->Handle() : kNoEntityHandle;
  q.priorities = drone.TargetSelectorFlags();
  q.priorityOnly = drone.IgnoresNonPriorityEnemies();
  q.needLineOfSight = true;
  q.acceptPassThrough = drone.SeesThroughEnemies();
  return FindTarget(q);
}

void Quadrocopter::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&AnimatedEntity::s_class)) base(set, def, element);
  const ScriptTable* t = def.scriptTable && def.scriptTable->IsTable() ? def.scriptTable : nullptr;
  if (!t) return;
  auto text = [t](const char* key) {
    const char* v = nullptr;
    return t->GetString(key, v) && v ? v : "";
  };
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const char* key : {"shield_def", "projectile"}) {
    const char* name = text(key);
    // The same default as in DroneShellOf, so the shell that gets loaded is the one that will be
    // fired.
    if (!*name && std::strcmp(key, "projectile") == 0) name = "Projectile";
    const EntityDef* other = *name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
    // A definition that names itself is passed over, which would otherwise recurse without end.
    if (other && other != &def) PrecacheHandlerTable::Precache(set, *other, nullptr);
  }
  for (const char* key : {"spell", "spell_for_owner"})
    if (const char* name = text(key); *name) PrecacheSpell(set, name);
  for (const char* key : {"aim_beam_effect", "bonus_damage_effect", "multiple_shot_effect", "laser_designation_effect"})
    if (const char* name = text(key); *name) set.AddEffect(NameTable::Intern(StringView(name)));
  // The spawn's reads, on a drone of the definition made through the class's own allocator and never
  // spawned (without a world it makes no effect).
  if (RttiBase* made = s_class.Create()) {
    auto* probe = static_cast<Quadrocopter*>(made);
    // Set before the read, because ReadDefinition takes the name and one of its keys through
    // Def().
    probe->m_def = &def;
    probe->ReadDefinition(t);
    Rtti::Destroy(made);
  }
}

// Finds the live part of the wanted kind nearest to eye. It returns null for anything but a car,
// for priorities outside 1 to 3 and when no part matches; DroneAimModel then aims at the target
// itself.
EngineEntity* DronePriorityPart(const Quadrocopter& drone, EngineEntity& target, const Vec3& eye) {
  const i32 priority = drone.ShootTargetPriority();
  Car* car = AsCar(&target);
  if (!car || priority < 1 || priority > 3) return nullptr;
  EngineEntity* best = nullptr;
  f32 bestSq = 0.0f;
  for (u32 i = 0; i < car->PartCount(); ++i) {
    CarPart* part = car->PartAt(i);
    if (!part || (part->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) continue;
    const bool matches = priority == 1   ? part->m_important
                         : priority == 2 ? part->IsA(Weapon::s_class)
                                         : part->kind != kWheelNone;
    if (!matches) continue;
    const f32 dSq = (part->GetTargetPoint() - eye).LengthSq();
    if (!best || dSq < bestSq) {
      best = part;
      bestSq = dSq;
    }
  }
  return best;
}

// Feeds one step of the shared aim model and returns whether it would fire, which CombatStep keeps
// as m_solutionReady. The model's state stays on the drone between calls, so aiming settles over
// several thinks.
bool DroneAimModel(Quadrocopter& drone, EngineEntity& target, Vec3* aimPoint, Vec3* exactPoint) {
  WeaponAiSettings settings = UnitShotAimSettings(drone.Projectile(), drone.Weapon().fireRate);
  const Vec3 dir = drone.AimDirection();
  // The eye sits one unit along the aim direction from the drone's target point.
  const Vec3 origin = drone.GetTargetPoint() + dir;
  // "shoot_target_priority": the nearest important part, weapon or running gear of a target car.
  EngineEntity* part = DronePriorityPart(drone, target, origin);
  EngineEntity& aimed = part ? *part : target;
  const Vec3 base = aimed.GetTargetPoint();
  *exactPoint = base;
  AimInputs in;
  in.now = g_FrameTimer.gameTime;
  in.dt = g_FrameTimer.gameDelta;
  in.hasTarget = true;
  in.target = aimed.Handle();
  // Hidden: the sight cache's answer (at most 0.5 s old) has a blocking bit.
  if (GameEntityServices* services = FindGameEntityServices(drone.World())) {
    // Sight is checked against the target as a whole, even when a single part is aimed at.
    const u32 bits = services->visibility.CheckVisible(drone.Handle(), target.Handle(), 0.5f, g_FrameTimer.gameTime);
    in.targetVisible = (bits & 0xF9u) == 0;
  }
  in.eye = Vec4(origin, 0.0f);
  in.basePoint = Vec4(base, 0.0f);
  in.targetVelocity = Vec4(target.GetLinearVelocity(), 0.0f);
  in.targetDiagonal = std::max(((target.m_localBoundsMax - target.m_localBoundsMin) * target.GetTransform().scale).Length(), 0.0f);
  // The point the barrel looks at now, placed as far out as the aimed point but at least one unit
  // away, so the model can compare the two.
  in.weaponAimPoint = Vec4(origin + dir * std::max((base - origin).Length(), 1.0f), 0.0f);
  in.weaponNeedsAim = false;
  in.carShooter = false;
  in.projectileSpeedMul = drone.ProjectileSpeedMultiplier();
  in.flags = drone.HighPrecision() ? 0x01u : 0u;
  AiAimState& state = drone.AiAim();
  UpdateAim(state, settings, in);
  // An all-zero aim point means the model has none yet, and the drone keeps its previous one.
  if (state.aimPoint != Vec4()) *aimPoint = state.aimPoint.Xyz();
  return state.firing != 0;
}

// Fills only empty entries, so a service set earlier stays and a second call changes nothing.
// createBody, releaseBody, carWrecked, spawnShell and fadeCamera are not set here; their users
// test for that, and MakeFlightBody then goes through InitPhysics.
void InstallDroneServices() {
  QuadrocopterServices& s = GetQuadrocopterServices();
  if (!s.solveAim) s.solveAim = &DroneAimModel;
  if (!s.contact) s.contact = &DroneLaunchContact;
  if (!s.trace) s.trace = &DroneTrace;
  if (!s.launch) s.launch = &SpawnDroneProjectile;
  if (!s.refreshMemory) s.refreshMemory = &DroneRefreshMemory;
  if (!s.chooseTarget) s.chooseTarget = &DroneChooseTarget;
}
