/*
 * Runs a weapon carried by a character, both on the side that decides the shots and on client
 * copies. `Spawn` turns the definition table into the parameters, launcher block, pellet pattern,
 * recoil, heat and AI values that the later steps read. `Update` works on the inputs in
 * `m_ownerState`: it recovers the spread, steps the heat and, unless the weapon is a replica,
 * calls `Fire` when the shot timer has run out. `Fire` spawns the pellets, keeps them in
 * `m_lastShots` and sends that list; on a client `OnLaunchProjectiles` spawns them from it and
 * goes through the same spread, effect and heat steps. Net state then overwrites the client's
 * spread, heat and timing with the sender's values.
 */
#include "Game/Durnvale/Character/DvCharacterWeapon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/HealthComponent.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/ProjectileLead.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Game/Projectile/WeaponSpread.h"

DURN_RTTI_CLASS(DvCharacterWeapon, BaseEntity);

// The four hooks start empty and are installed from outside through the setters. Each use tests
// its pointer first, so a weapon works without them, only with less to show.
DvCharacterWeapon::AimBeamTrace DvCharacterWeapon::s_aimBeamTrace = nullptr;
DvCharacterWeapon::ShellSpawner DvCharacterWeapon::s_shellSpawner = nullptr;
DvCharacterWeapon::FlashHooks DvCharacterWeapon::s_flashHooks;
DvCharacterWeapon::HeatSetup DvCharacterWeapon::s_heatSetup = nullptr;

namespace {
constexpr f32 kDegToRad = 0.017453292f;
// In degrees. `WriteNetState` and `ReadNetState` scale the spread byte by it, so both ends must be
// built with the same value.
constexpr f32 kMaxSpread = 45.0f;

// NaN and both infinities give `lo`, even plus infinity. The test comes first because `std::clamp`
// would hand a NaN straight back.
f32 Clamp(f32 v, f32 lo, f32 hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// A modifier d >= 0 multiplies by 1 + d, a negative one divides by 1 - d.
f32 ApplySpreadModifier(f32 value, f32 d) { return d >= 0.0f ? value * (1.0f + d) : value / (1.0f - d); }

// A missing key or a non-finite value leaves `out` as it was, so whatever the caller put there
// beforehand is the default.
void ReadFloat(const ScriptTable& t, const char* key, f32& out) {
  f32 v = out;
  if (t.GetFloat(key, v) && std::isfinite(v)) out = v;
}

// Never null, so the result can go straight into a `%s` of a log line.
const char* ModelName(const ScriptTable& def) {
  const char* model = nullptr;
  return def.GetString("model", model) && model ? model : "";
}

const EntityDef* FindDef(const char* name) {
  EntityDefTable* defs = EntityDefTable::Get();
  return name && *name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}

// A call aimed at an entity that is no character weapon is dropped. The shot gets this machine's
// own game time, not a time from the message.
void ReceiveLaunchProjectiles(const RpcCall& call) {
  DvCharacterWeapon* weapon = AsCharacterWeapon(call.target);
  if (!weapon) return;
  DvCharacterShot shots[DvCharacterWeapon::kMaxPellets];
  // More pellets than a weapon fires is no shot of ours: the extra records are ignored.
  const u32 n = std::min(call.listCount, DvCharacterWeapon::kMaxPellets);
  for (u32 i = 0; i < n; ++i) {
    shots[i].networkId = call.projectiles[i].entity.index;
    shots[i].transform = call.projectiles[i].transform;
  }
  weapon->OnLaunchProjectiles(shots, n, g_FrameTimer.gameTime);
}
}  // namespace

// Each field's current value doubles as its default, so reading a second table over the first
// changes only the keys that table has.
void DvCharacterWeaponAiSettings::Read(const ScriptTable& t) {
  ReadFloat(t, "burst_duration_min", burstDurationMin);
  ReadFloat(t, "burst_duration_max", burstDurationMax);
  ReadFloat(t, "burst_pause_duration_min", burstPauseDurationMin);
  ReadFloat(t, "burst_pause_duration_max", burstPauseDurationMax);
  // The field holds radians but the key is in degrees. Converting to degrees first lets an absent
  // key go through the round trip unchanged: the default 0.2618 becomes 15, stays 15 and is turned
  // back into 0.2618. A key of 20 gives 0.349.
  f32 deg = xDeviation / kDegToRad;
  ReadFloat(t, "x_deviation", deg);
  xDeviation = deg * kDegToRad;
  deg = yDeviation / kDegToRad;
  ReadFloat(t, "y_deviation", deg);
  yDeviation = deg * kDegToRad;
  ReadFloat(t, "visible_time", visibleTime);
  ReadFloat(t, "visible_deaccuracy", visibleDeaccuracy);
  ReadFloat(t, "max_linear_velocity", maxLinearVelocity);
  ReadFloat(t, "linear_velocity_deaccuracy", linearVelocityDeaccuracy);
  ReadFloat(t, "max_target_velocity", maxTargetVelocity);
  ReadFloat(t, "target_velocity_deaccuracy", targetVelocityDeaccuracy);
  ReadFloat(t, "target_velocity_change_rate", targetVelocityChangeRate);
  ReadFloat(t, "target_velocity_change_deaccuracy", targetVelocityChangeDeaccuracy);
  ReadFloat(t, "min_distance", minDistance);
  ReadFloat(t, "max_distance", maxDistance);
  ReadFloat(t, "distance_deaccuracy", distanceDeaccuracy);
  ReadFloat(t, "change_target_part_time", changeTargetPartTime);
}

DvCharacterWeapon::DvCharacterWeapon() { SetClass(&s_class); }

// The flash is owned through a bare pointer that only the hooks understand, so it has to go back
// through `destroy`.
DvCharacterWeapon::~DvCharacterWeapon() {
  if (m_flash && s_flashHooks.destroy) s_flashHooks.destroy(m_flash);
}

void DvCharacterWeapon::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // Comes before the rest because the slot, projectile speed, pellet count, base spread and zoom
  // below are all taken from `m_params`.
  m_params.Read(defTable);
  m_slotType = m_params.slotType;
  const EntityDef* def = Def();
  const StringView name = def ? def->Name() : StringView();
  // Zero-filled, and at most 127 bytes are copied into it, so the text always ends in a null; a
  // name of 200 characters is cut to its first 127. The log calls and parsers below need a C
  // string.
  char defName[128] = {};
  std::memcpy(defName, name.ptr, name.len < sizeof defName - 1 ? name.len : sizeof defName - 1);
  // "Num" (or names joined into it) is no slot the character keeps: the weapon takes the first one.
  if (m_slotType < 0 || m_slotType >= Durnvale::DvCharacterWeaponParams::Num) {
    CORE_LOG(LOG_ERROR, "DvCharacterWeapon '%s': slot_type %d is no slot, Primary used", defName, m_slotType);
    m_slotType = Durnvale::DvCharacterWeaponParams::Primary;
  }
  // Damage its projectiles deal is the item's of the weapon's own name.
  if (def && DamageSourceComponentType::StorageOf(this)) {
    DamageSource source;
    GameScript::ParseScriptItemText(name, source.item);
    source.sourceName = def->nameId;
    DamageSourceComponent::SetDamageSource(this, source);
  }
  const bool table = defTable && defTable->IsTable();
  const char* bullet = nullptr;
  // Neither error stops the spawn. `m_bulletDef` stays null, and `SpawnShot` then returns before
  // launching anything.
  if (!table || !defTable->GetString("bullet", bullet) || !bullet || !*bullet) {
    CORE_LOG(LOG_ERROR, "No or empty 'bullet' field in def %s", defName);
  } else if (!(m_bulletDef = FindDef(bullet))) {
    CORE_LOG(LOG_ERROR, "invalid 'bullet' field in def %s", defName);
  }
  // The launcher block from the weapon's own keys, firing its "bullet".
  m_launcher = ProjectileParams();
  if (table) ProjectileParams::ComputeBase(m_launcher, defName, defTable);
  // Set after `ComputeBase`, so that the definition found above and the speed from `m_params` win
  // over anything the block's own reading put there.
  m_launcher.projectile_def = m_bulletDef;
  m_launcher.projectile_speed = m_params.projectileSpeed;
  m_pelletSpread.Read(defTable, m_params.pelletCount, defName);
  // The weapon starts at its standing spread. The clamp matters beyond aiming, since
  // `WriteNetState` checks that the value lies in 0 to 45.
  m_spread = Clamp(m_params.spreadAngle, 0.0f, kMaxSpread);
  m_scope.currentZoom = m_params.aimingZoomMin;
  // A negative index, as for a bone that is not found, becomes bone 0, so the muzzle frame always
  // has a bone to start from. The shells bone below keeps its negative index, which
  // `PlayShotEffects` takes as a sign to eject no case.
  m_muzzleBone = std::max(GetBoneIndex(NameTable::Intern(StringView("fire_01"))), 0);
  m_shellBone = GetBoneIndex(NameTable::Intern(StringView("shells_01")));
  if (table) {
    f32 x = 0.0f, y = 0.0f, s = 0.0f;
    ReadFloat(*defTable, "camera_recoil_meanX", x);
    ReadFloat(*defTable, "camera_recoil_meanY", y);
    ReadFloat(*defTable, "camera_recoil_spread", s);
    // Clamped in degrees, then kept in radians: 60 becomes 45, stored as 0.785. The vertical mean
    // and the scatter have 0 as their lower limit, so a "camera_recoil_meanY" of -5 is stored as
    // 0.
    m_recoilMeanX = Clamp(x, -45.0f, 45.0f) * kDegToRad;
    m_recoilMeanY = Clamp(y, 0.0f, 45.0f) * kDegToRad;
    m_recoilSpread = Clamp(s, 0.0f, 45.0f) * kDegToRad;
    const char* flash = nullptr;
    defTable->GetString("muzzleflash", flash);
    // A weapon spawned again still holds the flash of the earlier spawn; it is destroyed before
    // the pointer is overwritten, or nothing could reach it any more.
    if (m_flash && s_flashHooks.destroy) s_flashHooks.destroy(m_flash);
    m_flash = s_flashHooks.make ? s_flashHooks.make(*this, flash) : nullptr;
    defTable->GetBool("hide_inactive", m_hideInactive);
    const char* beam = nullptr;
    // The flag needs a non-empty name, so an "aim_beam_effect" of "" counts as no beam and
    // `UpdateAimBeam` returns at once.
    m_hasAimBeam = defTable->GetString("aim_beam_effect", beam) && beam && *beam;
    m_aimBeamEffect = m_hasAimBeam ? NameTable::Intern(StringView(beam)) : 0;
    const char* shell = nullptr;
    // The condition also stores the definition. The warning is logged only when a case definition
    // was found but there is no bone to throw it from.
    if (defTable->GetString("shell_def", shell) && (m_shellDef = FindDef(shell)) && m_shellBone < 0)
      CORE_LOG(LOG_WARNING, "No bone for spawning shells in model `%s` for weapon `%s`", ModelName(*defTable), defName);
    ScriptTable ai;
    if (defTable->GetTable("ai_settings", ai)) {
      m_aiSettings.Read(ai);
      // The tags come separately because `Read` handles only the float keys. The table handle is
      // released once both are done.
      m_aiSettings.targetTags = static_cast<u32>(ItemTagDef::Mask(ai, "target_tags"));
      ai.Release();
    }
    // The weapon's heat as its item sets it up: the definition's heat keys with the item's and perks'
    // multipliers; without any heat key, none.
    DamageItems::ItemRef item;
    GameScript::ParseScriptItemText(name, item);
    // Starts from a fresh record, so heat from an earlier spawn does not carry over. The owner is
    // written last because this assignment replaces the whole record, owner included.
    m_heat = HeatState();
    if (s_heatSetup) s_heatSetup(m_heat, defTable, item);
    m_heat.owner = this;
  }
  // What the AI shooting reads of the weapon.
  m_ai.fireMin = m_aiSettings.burstDurationMin;
  m_ai.fireMax = m_aiSettings.burstDurationMax;
  m_ai.pauseMin = m_aiSettings.burstPauseDurationMin;
  m_ai.pauseMax = m_aiSettings.burstPauseDurationMax;
  m_ai.refreshInterval = m_aiSettings.changeTargetPartTime;
  m_ai.projectileSpeed = m_params.projectileSpeed;
  m_ai.optimalRange = m_params.optimalRange;
}

// The beam is an entity of its own, so it is removed here and its handle cleared. The base removal
// is skipped when the weapon is already removed, which lets a second call pass without repeating
// it.
void DvCharacterWeapon::Remove() {
  if (EngineEntity* beam = EntityIdTable::Get(m_aimBeam))
    if (!beam->IsRemoved()) beam->Remove();
  m_aimBeam = kNoEntityHandle;
  if (GameEntityServices* services = FindGameEntityServices(World())) services->visibility.Purge(Handle());
  StopAllSounds();
  if (!IsRemoved()) BaseEntity::Remove();
}

u32 DvCharacterWeapon::BoneName() const {
  const char* bone = "weapon";
  const EntityDef* def = Def();
  if (def && def->scriptTable && def->scriptTable->IsValid()) {
    const char* named = nullptr;
    if (def->scriptTable->GetString("weapon_bone", named) && named) bone = named;
  }
  return NameTable::Intern(StringView(bone));
}

void DvCharacterWeapon::Activate() {
  m_active = true;
  SetHidden(false);
}

// `m_firing` is not touched here. On the deciding side the next `Update` clears it because
// `m_active` is false; on a client it comes with the net state.
void DvCharacterWeapon::Deactivate() {
  m_active = false;
  if (m_flash && s_flashHooks.lightOff) s_flashHooks.lightOff(m_flash);
  if (EngineEntity* effect = EntityIdTable::Get(m_boundEffect))
    if (!effect->IsRemoved()) effect->Remove();
  m_boundEffect = kNoEntityHandle;
  SetHidden(true);
}

DvCharacter* DvCharacterWeapon::GetOwnerCharacter() const { return AsCharacter(Parent()); }

// Picks a pair of angles by stance, then applies the aiming and crouching modifiers. Moving is
// tested before being in the air, so a character that moves while jumping gets the moving values.
// The minimum can come out above the maximum, which is why the callers clamp against `std::max(lo,
// hi)`.
void DvCharacterWeapon::GetSpreadLimits(f32* minimum, f32* maximum) const {
  const Durnvale::DvCharacterWeaponParams& p = m_params;
  const DvCharacterWeaponState& in = m_ownerState;
  const DvCharacter* owner = GetOwnerCharacter();
  const bool inAir = owner && !owner->m_onGroundLastStep;
  f32 lo = p.spreadAngle, hi = p.spreadMax;
  if (in.moving) {
    const f32 s = in.speed, m = p.spreadMovingMaxSpeed;
    // Blends linearly from standing to moving spread. With 2 degrees standing, 6 moving and a top
    // speed of 4, a speed of 1 gives 2 + 4 * 1 / 4 = 3. A top speed of 0 falls to the second
    // branch, so the division never sees it.
    if (s > 0.0f && s < m) {
      lo = p.spreadAngle + (p.spreadMoveAngle - p.spreadAngle) * s / m;
      hi = p.spreadMax + (p.spreadMoveMax - p.spreadMax) * s / m;
    } else if (s >= m) {
      lo = p.spreadMoveAngle;
      hi = p.spreadMoveMax;
    }
  } else if (inAir) {
    lo = p.spreadInAir;
    hi = p.spreadInAirMax;
  }
  // The modifiers are added up before they are applied once. Aiming at -0.5 and crouching at -0.5
  // sum to -1, which divides by 2, so 3 degrees become 1.5; applied one after the other they would
  // divide by 2.25.
  f32 dmin = 0.0f, dmax = 0.0f;
  if (in.aiming) {
    dmin = p.spreadAimingMul;
    dmax = p.spreadAimingMaxMul;
  }
  // Crouching counts for nothing in the air, while aiming still does.
  if (in.crouching && !inAir) {
    dmin += p.spreadCrouchingMul;
    dmax += p.spreadCrouchingMaxMul;
  }
  *minimum = Clamp(ApplySpreadModifier(lo, dmin), 0.0f, kMaxSpread);
  *maximum = Clamp(ApplySpreadModifier(hi, dmax), 0.0f, kMaxSpread);
}

// Runs after the pellets have left, so a shot's growth first widens the next shot. With a spread
// of 2, an increment of 0.5 and limits of 1 and 2.2, the result is 2.2.
void DvCharacterWeapon::OnShotFired(f64 now) {
  f32 lo, hi;
  GetSpreadLimits(&lo, &hi);
  m_spread = Clamp(std::clamp(m_spread + m_params.spreadInc, lo, std::max(lo, hi)), 0.0f, kMaxSpread);
  m_nextShotTime = now + static_cast<f64>(m_params.ShotInterval());
}

void DvCharacterWeapon::Update(f32 dt, f64 now) {
  // Spread recovers once the next shot is due.
  if (now >= m_nextShotTime) {
    f32 lo, hi;
    GetSpreadLimits(&lo, &hi);
    // Only time past the due moment counts. In a 0.033 s frame where the shot fell due 0.01 s ago,
    // the spread recovers for 0.01 s; later frames use their full length. The clamp also pulls the
    // spread into the present limits at once, for instance when the character starts to aim.
    const f32 since = static_cast<f32>(now - m_nextShotTime);
    m_spread = Clamp(std::clamp(m_spread - m_params.spreadDec * std::min(since, dt), lo, std::max(lo, hi)), 0.0f,
                     kMaxSpread);
  }
  // Stepped before the shot decision, so the overheated flag tested below is the current one.
  m_heat.Update(dt, now, nullptr);
  if (!IsReplica()) {
    m_shotTimer -= dt;
    if (m_active && m_ownerState.firing && !m_heat.overheated) {
      // Stays set between shots for as long as fire is held, so the loop sound and the beam do not
      // flicker at the shot rate.
      m_firing = true;
      if (m_shotTimer <= 0.0f) {
        Fire(now);
        // Added to the timer instead of replacing it, so a late frame does not slow the rate. With
        // an interval of 0.1 and a timer at -0.02, the next shot is due in 0.08 s.
        m_shotTimer += m_params.ShotInterval();
        RecordShotTime(now);
      }
    } else {
      m_firing = false;
    }
    // Drops any time still owed. An idle weapon, or a 0.5 s frame with an interval of 0.1, would
    // otherwise leave a negative timer and fire on several frames in a row.
    m_shotTimer = std::max(m_shotTimer, 0.0f);
  }
  if (m_flash && s_flashHooks.follow) s_flashHooks.follow(m_flash, m_layerMask, GetMuzzleTransform(), dt, now);
  // The channel is asked first whether it is playing, as this runs every frame and would otherwise
  // start the loop over each time.
  if (!m_firing || IsRemoved()) {
    StopChannelSounds(kLoopSoundChannel);
  } else if (!IsSoundEventPlaying(kLoopSoundChannel)) {
    PlayDefSound(kLoopSoundChannel, "shot_loop_sound");
  }
  UpdateAimBeam();
}

// The handle is resolved and its class checked on every call, because the beam may have gone since
// the last frame. A live beam only has its endpoints moved; a new one is made when there is none.
void DvCharacterWeapon::UpdateAimBeam() {
  if (!m_hasAimBeam) return;
  EngineEntity* existing = EntityIdTable::Get(m_aimBeam);
  BeamEffectEntity* beam =
      existing && !existing->IsRemoved() && existing->IsA(BeamEffectEntity::s_class) ? static_cast<BeamEffectEntity*>(existing) : nullptr;
  if (!m_firing || IsRemoved() || ParentQuery(0, 0, 0)) {
    if (beam) beam->Remove();
    m_aimBeam = kNoEntityHandle;
    return;
  }
  const Matrix4 muzzle = GetMuzzleTransform();
  const Vec3 from = muzzle.Translation();
  // Along the muzzle's forward axis, which the muzzle frame turns to the aim point.
  const Vec3 back = muzzle.Axis(2);
  // A muzzle axis of almost no length cannot be normalized, so the world's negative z direction
  // stands in.
  const Vec3 forward = back.LengthSq() > 1e-12f ? back.Normalized() * -1.0f : Vec3(0.0f, 0.0f, -1.0f);
  Vec3 to = from + forward * m_params.maxRange;
  Vec3 hit;
  if (s_aimBeamTrace && s_aimBeamTrace(*this, from, to, &hit)) to = hit;
  const Vec4 start(from.x, from.y, from.z, 1.0f), end(to.x, to.y, to.z, 1.0f);
  if (beam) {
    beam->m_startOffset = start;
    beam->m_endOffset = end;
    beam->PushEndpoints();
    return;
  }
  EntityWorld* world = World();
  beam = world ? BeamEffectEntity::Between(m_aimBeamEffect, *world, m_layerMask, start, end, 0) : nullptr;
  // If no beam could be made the handle stays empty, and the next frame tries again.
  m_aimBeam = beam ? beam->Handle() : kNoEntityHandle;
}

// Shifts the point by velocity times flight time: a target moving at 5 m/s with 0.4 s of flight is
// led by 2 m. A speed of 0 or NaN fails the first test, and a result that is not finite is thrown
// away, so the caller's point is then unchanged.
void DvCharacterWeapon::PredictLead(Vec3& aimPoint, EngineEntity& target) const {
  if (!(m_ai.projectileSpeed > 0.0f)) return;
  const Vec3 velocity = AimTargetVelocity(target);
  const f32 t = ProjectileLeadTime(aimPoint, GetMuzzleTransform().Translation(), velocity, m_ai.projectileSpeed);
  const Vec3 led = aimPoint + velocity * t;
  if (std::isfinite(led.x) && std::isfinite(led.y) && std::isfinite(led.z)) aimPoint = led;
}

Matrix4 DvCharacterWeapon::GetMuzzleTransform() const {
  Matrix4 m = BoneWorldMatrix(m_muzzleBone);
  const Vec3 at = m.Translation();
  const Vec3 aim = m_ownerState.aimPoint;
  const Vec3 g = aim - at;
  // An aim point of exactly zero counts as none. In that case, for an invalid point, or for one
  // within 0.001 of the muzzle on every axis, there is no usable direction and the bone's own
  // frame is returned.
  const bool origin = aim.x == 0.0f && aim.y == 0.0f && aim.z == 0.0f;
  if (origin || !aim.IsValid() ||
      !(std::fabs(g.x) >= 0.001f || std::fabs(g.y) >= 0.001f || std::fabs(g.z) >= 0.001f))
    return m;
  const Vec3 d = g.Normalized();
  // Axis 2 of the frame points backwards, so forward is its negative; the beam, the flash and the
  // frame built here all depend on that.
  const Vec3 back = d * -1.0f;
  const Vec3 up(0.0f, 1.0f, 0.0f);
  // The cross product with the up axis shrinks to nothing as the aim nears vertical. From a dot
  // product of 0.99, about 8 degrees off vertical, the x axis is the reference instead.
  const Vec3 reference = std::fabs(std::fabs(Dot(d, up)) - 1.0f) <= 0.01f ? Vec3(1.0f, 0.0f, 0.0f) : up;
  const Vec3 x = Cross(reference, back).Normalized();
  const Vec3 y = Cross(back, x);
  // The axes become unit vectors, so the bone's own rotation and scale are dropped and only its
  // position is kept. Aiming along negative z gives x (1, 0, 0), y (0, 1, 0) and back (0, 0, 1).
  m.SetAxis(0, x, 0.0f);
  m.SetAxis(1, y, 0.0f);
  m.SetAxis(2, back, 0.0f);
  m.SetAxis(3, at, 1.0f);
  return m;
}

EngineEntity* DvCharacterWeapon::ShotOwner() {
  DvCharacter* owner = GetOwnerCharacter();
  return owner ? static_cast<EngineEntity*>(owner) : this;
}

// Shared by `Fire`, which passes no network id and a registered shot, and by
// `OnLaunchProjectiles`, which passes the announced id and leaves `shotId` at 0.
void DvCharacterWeapon::SpawnShot(const Transform& at, u32 networkId, DvCharacterShot* record, u32 shotId) {
  if (!m_bulletDef) return;
  ShotModifiers shot;
  shot.weaponHandle = Handle();
  Projectile* p = Projectile::SpawnFromLauncher(m_bulletDef, m_launcher, shot, this, ShotOwner()->Handle(),
                                                static_cast<i32>(shotId), at, networkId, 0, 1, 0);
  // Filled even when no projectile came out, with an id of -1, so the record still tells where the
  // pellet left from.
  if (record) {
    record->transform = at;
    record->networkId = p && p->NetworkId() != kNoNetworkId ? static_cast<i32>(p->NetworkId()) : -1;
  }
  // Homing targets are set only off a replica; a client copy's missile gets none here.
  if (!p || IsReplica() || !p->IsA(HomingMissile::s_class)) return;
  HomingMissile* missile = static_cast<HomingMissile*>(p);
  if (missile->TakesGroundTarget()) {
    // A point in the unit disc from sums of three draws, scaled by the missile's deviation.
    f32 l, m;
    do {
      // With draws between 0 and 1 each sum lies between -0.99 and 0.99 and gathers around 0. The
      // loop throws away corners of the square: 0.9 and 0.6 give 1.17 and are drawn again.
      l = SharedRandom::NextFloat() * 0.66f + SharedRandom::NextFloat() * 0.66f + SharedRandom::NextFloat() * 0.66f -
          0.99f;
      m = SharedRandom::NextFloat() * 0.66f + SharedRandom::NextFloat() * 0.66f + SharedRandom::NextFloat() * 0.66f -
          0.99f;
    } while (l * l + m * m > 1.0f);
    // Without the key the deviation is 0 and the missile heads for the aim point itself.
    f32 deviation = 0.0f;
    if (const EntityDef* pd = p->Def(); pd && pd->scriptTable && pd->scriptTable->IsTable())
      ReadFloat(*pd->scriptTable, "max_target_deviation", deviation);
    const f32 r = SharedRandom::NextFloat() * deviation;
    // Scatter is horizontal only, the height stays that of the aim point. With l 0.6, m 0, a draw
    // of 0.5 and a deviation of 4, the target moves 1.2 along x.
    missile->SetGroundTarget(m_ownerState.aimPoint + Vec3(l, 0.0f, m) * r);
  }
  // A behaviour's current target becomes the missile's (a target already gone: none).
  if (DvCharacter* owner = GetOwnerCharacter())
    if (DvCharacterBehaviorController* controller = owner->BehaviorController())
      if (controller->enemy != DvCharacterBehaviorController::kNoEnemy)
        missile->target = Game::MakeEntityReference(EntityIdTable::Get(controller->enemy));
}

// Clients call this too, through `OnLaunchProjectiles`, so their heat rises with the shot and does
// not wait for the next net state.
void DvCharacterWeapon::AddShotHeat(f64 now) {
  // Reaching the maximum leaves the weapon overheated until its heat is back to 0.
  m_heat.AddHeat(m_params.ShotInterval(), 1.0f, now);
}

// Does nothing for a weapon without a carrying character, or for a character without the radar
// component.
void DvCharacterWeapon::RecordShotTime(f64 now) {
  if (DvCharacter* owner = GetOwnerCharacter())
    if (RadarVisionComponent* radar = RadarVisionComponent::Get(owner)) radar->lastShotTime = now;
}

void DvCharacterWeapon::Fire(f64 now) {
  if (IsReplica()) return;
  // Taken once, so the pellets of a shot share one origin and one aim.
  const Transform muzzle = Transform::Decompose(GetMuzzleTransform());
  m_lastShots.Clear();
  // A pellet count of 0 still fires one. The upper bound is also the capacity of `m_lastShots`.
  const u32 pellets = std::clamp<u32>(m_params.pelletCount, 1u, kMaxPellets);
  // One shot of every pellet: its damage is told to the shot, and the shooter's statistics count it.
  const u32 shotId = WeaponShotTracker::RegisterShot(ShotOwner(), m_launcher.projectile_ttl);
  if (GetOwnerCharacter()) CharacterFigures().OnShot(shotId);
  for (u32 i = 0; i < pellets; ++i) {
    Transform at = muzzle;
    if (m_params.fixedSpread) {
      // A pellet beyond the pattern's entries goes straight down the muzzle axis. The pattern is
      // scaled by spread plus 1, so with no spread the factor is 1, not 0.
      if (i < m_pelletSpread.Count()) at = m_pelletSpread.GetPelletTransform(i, muzzle, m_spread + 1.0f);
    } else if (m_spread > 0.0f) {
      // The spread is doubled on its way to radians: 3 degrees are passed as 6, or 0.105.
      at = SampleSpreadCone(muzzle, 2.0f * m_spread * kDegToRad, 0.5f, 1.0f, 1.0f);
    }
    // Both branches may have replaced the whole transform, so the muzzle's scale is put back for
    // every pellet.
    at.scale = muzzle.scale;
    DvCharacterShot record;
    SpawnShot(at, kNoNetworkId, &record, shotId);
    m_lastShots.PushBack(record);
  }
  // Has to follow the loop: the pellets above are sampled from `m_spread`, which this call widens.
  OnShotFired(now);
  PlayShotEffects();
  AddShotHeat(now);
  RecordShotTime(now);
  if (NamedCallSend::ServerSends() && NetworkId() != kNoNetworkId) {
    BitStream message;
    // The records hold the network ids the projectiles got in `SpawnShot`, so the message can only
    // be written after the spawning. A weapon without a network id sends nothing, since receivers
    // find it by that id.
    WriteLaunchProjectiles(message, NetworkId(), m_lastShots.begin(), m_lastShots.Size());
    // Every client must see every shot: reliable ordered, and a receiver skips ids it already holds.
    NamedCallSend::ToClients(message, 32, true);
  }
}

void DvCharacterWeapon::OnLaunchProjectiles(const DvCharacterShot* shots, u32 count, f64 now) {
  m_lastShots.Clear();
  for (u32 i = 0; i < count && i < kMaxPellets; ++i) {
    const DvCharacterShot& s = shots[i];
    // A repeated or forged record names an id already in use: nothing is spawned over it.
    if (s.networkId >= 0 && EntityList::GetByNetworkId(static_cast<u32>(s.networkId))) continue;
    DvCharacterShot record;
    // A negative id means the sender's projectile had none, and it is spawned here without one as
    // well.
    SpawnShot(s.transform, s.networkId >= 0 ? static_cast<u32>(s.networkId) : kNoNetworkId, &record);
    m_lastShots.PushBack(record);
  }
  // Runs even if every record above was skipped: the shot still took place, so its spread, sound,
  // flash and heat are applied.
  OnShotFired(now);
  PlayShotEffects();
  AddShotHeat(now);
}

void DvCharacterWeapon::PlayShotEffects() {
  PlayDefSound(0, "shot_once_sound");
  // The flash lights up a metre ahead of the muzzle; the effect plays at the muzzle bone.
  if (m_flash && s_flashHooks.fire) {
    Matrix4 ahead = GetMuzzleTransform();
    ahead.SetAxis(3, ahead.Translation() - ahead.Axis(2), 1.0f);
    s_flashHooks.fire(m_flash, ahead);
  }
  CreateEffectFromDefKey("shot_effect", true, m_muzzleBone);
  const i32 local = LocalPlayerSlotOf();
  // The slot is checked against 0 to 31 before the lookup, so an entity with no local player gives
  // null and counts as not locally owned.
  EngineEntity* player = local >= 0 && local < 32 ? PlayerControl::GetPlayerEntity(static_cast<u32>(local)) : nullptr;
  const bool ownedLocally = player && IsSelfOrAncestor(player);
  // A case leaves the shells bone turned as the muzzle bone itself (not to the aim point), thrown along
  // the shells bone's up axis.
  if (m_shellDef && m_shellBone >= 0 && s_shellSpawner) {
    const Matrix4 shells = BoneWorldMatrix(m_shellBone);
    Transform at;
    at.SetPositionAndRotation(shells.Translation(), Quat::FromMatrix(BoneWorldMatrix(m_muzzleBone)).Normalized());
    s_shellSpawner(*this, *m_shellDef, at, shells.Axis(1), ownedLocally);
  }
  if (ownedLocally && CarCamera::s_instance) {
    f32 x, y;
    // Two random offsets scaled by the recoil spread are added to the means, so the kick varies
    // from shot to shot. Only the local player's own weapon moves the camera.
    SampleGaussianPair(m_recoilSpread, &x, &y);
    CarCamera::s_instance->AddCameraKick(x + m_recoilMeanX, y + m_recoilMeanY);
  }
}

void DvCharacterWeapon::WriteLaunchProjectiles(BitStream& message, u32 weaponNetworkId, const DvCharacterShot* shots,
                                               u32 count) {
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("LaunchProjectiles")));
  message.WriteUInt32(weaponNetworkId);
  // The count goes ahead of the records because the reader has no other way to know how many
  // follow.
  message.WriteVarUInt32(count);
  for (u32 i = 0; i < count; ++i) {
    message.WriteCompactIndex(shots[i].networkId);
    message.WriteTransform(shots[i].transform);
  }
}

void DvCharacterWeapon::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  CORE_CHECK(m_spread >= 0.0f && m_spread <= kMaxSpread);
  // Sent as the sender's own clock value; `ReadNetState` moves it onto the receiver's clock.
  stream.WriteFloat(static_cast<f32>(m_nextShotTime));
  // One step is 45 / 255, about 0.18 degrees. A spread of 10 gives 56.67, is sent as 57 and comes
  // back as 10.06. The check above keeps the value inside the byte.
  stream.WriteU8(static_cast<u8>(std::lround(m_spread / kMaxSpread * 255.0f)));
  stream.WriteFloat(m_heat.heat);
  stream.WriteBool(m_heat.overheated != 0);
  stream.WriteBool(m_firing);
  stream.WriteBool(m_active);
}

bool DvCharacterWeapon::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  // Reads in exactly the order `WriteNetState` writes. Every field is read before one is applied,
  // so a failed stream leaves this class's fields alone, and refusing a non-finite value still
  // leaves the stream at the right place for what follows.
  const f32 next = stream.ReadFloat();
  const u8 spread = stream.ReadU8();
  const f32 heat = stream.ReadFloat();
  const bool overheated = stream.ReadBool();
  const bool firing = stream.ReadBool();
  const bool active = stream.ReadBool();
  if (stream.failed) return false;
  // A value that is no number is refused whole.
  if (!std::isfinite(next) || !std::isfinite(heat)) return true;
  // Keeps the time left until the shot and moves it to the local clock: due at 100.5 with a server
  // time of 100 and a local time of 42 gives 42.5. A 0 means no shot has been fired yet and stays
  // 0.
  m_nextShotTime = next != 0.0f ? static_cast<f64>(next) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  m_spread = static_cast<f32>(spread) * kMaxSpread / 255.0f;
  m_heat.heat = heat;
  m_heat.overheated = overheated ? 1 : 0;
  m_firing = firing;
  // Called only on a change, since both also show or hide the weapon and `Deactivate` removes the
  // bound effect.
  if (active != m_active) active ? Activate() : Deactivate();
  return true;
}

// Everything read lands in locals and is dropped; the lookups are the purpose. A key added to
// `Spawn` has to be added here as well, or it is missed at precache.
void DvCharacterWeapon::ReadSpawnKeys(const EntityDef& def) {
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  char defName[128] = {};
  const StringView name = def.Name();
  std::memcpy(defName, name.ptr, name.len < sizeof defName - 1 ? name.len : sizeof defName - 1);
  Durnvale::DvCharacterWeaponParams params;
  params.Read(t);
  ProjectileParams launcher;
  ProjectileParams::ComputeBase(launcher, defName, t);
  CharacterPelletSpread spread;
  spread.Read(t, params.pelletCount, defName);
  f32 f = 0.0f;
  for (const char* key : {"camera_recoil_meanX", "camera_recoil_meanY", "camera_recoil_spread"}) ReadFloat(*t, key, f);
  const char* text = nullptr;
  for (const char* key : {"bullet", "muzzleflash", "aim_beam_effect", "shell_def", "weapon_bone", "model"})
    t->GetString(key, text);
  bool flag = false;
  t->GetBool("hide_inactive", flag);
  ScriptTable ai;
  if (t->GetTable("ai_settings", ai)) {
    DvCharacterWeaponAiSettings settings;
    settings.Read(ai);
    ItemTagDef::Mask(ai, "target_tags");
    ai.Release();
  }
  DamageItems::ItemRef item;
  GameScript::ParseScriptItemText(name, item);
  HeatState heat;
  // The heat keys are known only to the hook, so it is run on a throwaway record to have them
  // read.
  if (s_heatSetup) s_heatSetup(heat, t, item);
}

void DvCharacterWeapon::PrecacheDef(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with this very function stops endless recursion should the table give it back
  // for the base class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &PrecacheDef)
    base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsValid()) return;
  ReadSpawnKeys(def);
  const char* bullet = nullptr;
  // Precaching goes through the bullet's own definition, so whatever its class handler needs is
  // gathered too. An empty or unknown name adds nothing.
  if (t->GetString("bullet", bullet))
    if (const EntityDef* b = FindDef(bullet)) PrecacheHandlerTable::Precache(set, *b, nullptr);
  const char* effect = nullptr;
  if (t->GetString("shot_effect", effect) && effect && *effect) set.AddEffect(NameTable::Intern(StringView(effect)));
}

void DvCharacterWeapon::InstallRemoteCalls() {
  // Without a cell of that name nothing is installed, and announced shots do not reach
  // `ReceiveLaunchProjectiles`.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("LaunchProjectiles")))
    cell->handler = &ReceiveLaunchProjectiles;
}

// Takes null as well, so callers can pass an unchecked call target or lookup result.
DvCharacterWeapon* AsCharacterWeapon(EngineEntity* entity) {
  return entity && entity->IsA(DvCharacterWeapon::s_class) ? static_cast<DvCharacterWeapon*>(entity) : nullptr;
}
