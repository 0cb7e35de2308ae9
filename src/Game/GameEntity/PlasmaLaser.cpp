/*
 * Sweeps a damaging beam along a path for a given number of passes, out and back in turn. An order
 * (path, passes, start time, resting aim) moves the laser through rotating, charging, working and
 * disabling, and Think advances whichever phase is current. In the working phase each frame picks
 * a point on the path, aims at it, traces the beam to its end and then deals damage along it on
 * the server. Snapshots carry the order instead of the phase, and a client works the phase out
 * from the start time. Reset clears the order and the beam together, so it has to run before the
 * fields of a new order are set.
 */
#include "Game/GameEntity/PlasmaLaser.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Finite.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/PathObject.h"

DURN_RTTI_CLASS(PlasmaLaser, AnimatedEntity);

namespace {
constexpr f32 kDegrees = 57.295776f;
// Indexed directly by the state value, so the order must match the state enum from kDisabled to
// kDisabling.
const char* const kStateNames[] = {"Disabled", "Rotating", "Charging", "Working", "Disabling"};
// The engine's forward axis.
const Vec3 kForward(0, 0, -1);
// How far apart two start times of one order may come out on a client's clock.
constexpr f64 kSameOrderSeconds = 0.25;

// A vector shorter than about 1e-6 comes back as zero instead of being divided by its tiny length.
// Callers can test the result for zero, as RotateStep does with its axis.
Vec3 Unit(const Vec3& v) { return Dot(v, v) > 1e-12f ? v.Normalized() : Vec3(); }

// A replica refuses the server's calls: "<call>: Cannot be called on the client."
bool RefusedOnReplica(const EngineEntity& e, const char* call) {
  if (!e.IsReplica()) return false;
  CORE_LOG(LOG_ERROR, "PlasmaLaser::%s: Cannot be called on the client.", call);
  return true;
}
}  // namespace

PlasmaLaser::PlasmaLaser() = default;
PlasmaLaser::~PlasmaLaser() = default;

// Resolves the reference anew at each call, so a path that no longer resolves, or resolves to
// another class, gives null. Callers have to check for that every frame.
PathObject* PlasmaLaser::Path() const {
  EngineEntity* e = Game::ResolveEntityReference(m_path);
  return e && e->IsA(PathObject::s_class) ? static_cast<PathObject*>(e) : nullptr;
}

void PlasmaLaser::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // Replicas are left out of the tally, so a laser is counted where it is simulated.
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::PlasmaLaser);
  const char* fireBone = "fire_01";
  const char* eyeBone = "eye";
  const char* text = nullptr;
  if (defTable && defTable->IsValid()) {
    const ScriptTable& t = *defTable;
    t.GetString("fire_bone", fireBone);
    t.GetString("eye_bone", eyeBone);
    t.GetFloat("laser_move_speed", m_moveSpeed);
    t.GetFloat("laser_rotate_speed", m_rotateSpeed);
    t.GetFloat("laser_radius", m_beamRadius);
    t.GetFloat("laser_range", m_beamRange);
    if (t.GetString("impact_type", text) && text) m_impactType = NameTable::Intern(StringView(text));
    t.GetFloat("charge_duration", m_chargeDuration);
    t.GetFloat("deactivate_duration", m_deactivateDuration);
    const char* flash = "";
    t.GetString("muzzleflash", flash);
    // The maker is installed from outside and may be absent, which is why the users of
    // m_muzzleFlash test it for null.
    if (s_presentation.makeFlash) m_muzzleFlash = s_presentation.makeFlash(*this, flash ? flash : "");
    if (t.GetString("whiz_sound", text) && text && text[0]) {
      m_whizSound = NameTable::Intern(StringView(text));
      t.GetFloat("whiz_sound_radius", m_whizRadius);
      // UpdateWhizSound squares the radius, so a negative one would act like its positive twin: -5
      // would reach as far as 5. Clamping makes it 0.
      m_whizRadius = std::max(m_whizRadius, 0.0f);
    }
  }
  // A bone that is not there (or a model without bones) is the entity itself.
  const auto bone = [&](const char* name) {
    const i32 b = name && name[0] ? GetBoneIndex(NameTable::Intern(StringView(name))) : -1;
    return b > 0 ? b : 0;
  };
  m_fireBone = bone(fireBone);
  m_eyeBone = bone(eyeBone);
  // The health component where the world keeps them.
  if (HealthComponent* health = HealthComponentType::StorageOf(this) ? HealthComponentType::GetOrAdd(this) : nullptr) {
    health->InitFromDef();
    // The laser listens to its own death under its own handle, which is what lets OnDeath cast the
    // listener back to PlasmaLaser.
    health->diedListeners.Add(Handle(), &OnDeath);
    health->reportToRules = true;
  }
  StartActivity(kActivityIdle, true);
  if (m_state != kDisabled) {
    Reset();
    m_state = kDisabled;
  }
  // Nothing needs a tick until an order arrives; TraversePath and Resync turn thinking on and
  // Reset turns it off again.
  SetThinkEnabled(false);
}

void PlasmaLaser::StopPhases() {
  if (GetSoundEmitter()) StopChannelSounds(kSoundChannel);
}

// Drops the order and everything running for it: timers, sounds, beam and flash. A start time of 0
// afterwards means "no order", which Resync and ReadNetState rely on. The aim pitch and yaw are
// left alone, so the laser keeps pointing where it last aimed.
void PlasmaLaser::Reset() {
  SetThinkEnabled(false);
  m_state = kDisabled;
  m_direction = 0;
  m_path = Game::kNoEntityReference;
  m_passes = m_passesDone = 0;
  m_distance = m_turnedAngle = 0.0f;
  m_startTime = 0.0;
  m_restingAim = m_beamStart = m_beamEnd = Vec3();
  StopPhases();
  EndBeam();
  if (m_muzzleFlash) m_muzzleFlash->SetActive(false);
}

// The checks come before Reset, so a refused call leaves a running sweep untouched, while an
// accepted one replaces it from the start. With 0 or fewer passes the laser still rotates and
// charges, then fires for a single frame, because WorkStep compares the passes after firing.
bool PlasmaLaser::TraversePath(PathObject* path, i32 passes) {
  if (RefusedOnReplica(*this, "TraversePath")) return false;
  if (IsRemoved()) {
    CORE_LOG(LOG_WARNING, "PlasmaLaser::TraversePath: The laser object is disabled or removed.");
    return false;
  }
  if (!path) {
    CORE_LOG(LOG_WARNING, "PlasmaLaser::TraversePath: Invalid new path.");
    return false;
  }
  Reset();
  m_path = Game::MakeEntityReference(path);
  m_passes = passes;
  m_startTime = g_FrameTimer.gameTime;
  // Taken once, in world space, and kept for the whole order: RotateStep turns from this fixed
  // direction by the accumulated angle, and clients receive it to repeat the same turn.
  m_restingAim = BoneWorldMatrix(m_fireBone).TransformVector(kForward);
  m_state = kRotating;
  SetThinkEnabled(true);
  return true;
}

// Stops at once through Reset, without the disabling phase or its sound. A laser that is already
// disabled also answers true.
bool PlasmaLaser::Disable() {
  if (RefusedOnReplica(*this, "Disable")) return false;
  if (m_state != kDisabled) Reset();
  return true;
}

// The range is checked before the name table is indexed; a state outside it is logged and gives an
// empty name.
const char* PlasmaLaser::CurrentStateName() const {
  if (RefusedOnReplica(*this, "GetState")) return "";
  if (m_state < kDisabled || m_state > kDisabling) {
    CORE_LOG(LOG_ERROR, "PlasmaLaser::GetState: Unknown state name.");
    return "";
  }
  return kStateNames[m_state];
}

// True means the call was allowed here, not that a HUD component was there to take the name.
// SetHudVisibility answers the same way.
bool PlasmaLaser::SetHudTypeDef(StringView name) {
  if (RefusedOnReplica(*this, "SetHudTypeDef")) return false;
  if (HudComponent* hud = HudComponentType::Get(this)) hud->SetHudType(name);
  return true;
}

bool PlasmaLaser::SetHudVisibility(StringView visibility) {
  if (RefusedOnReplica(*this, "SetHudVisibility")) return false;
  if (HudComponent* hud = HudComponentType::Get(this)) hud->SetVisibility(visibility);
  return true;
}

bool PlasmaLaser::SetDamageable(bool damageable) {
  if (RefusedOnReplica(*this, "SetDamageable")) return false;
  if (damageable)
    m_setupFlags |= kEntityDamageable;
  else
    m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  return true;
}

const char* PlasmaLaser::HudTypeDefName() const {
  const HudComponent* hud = HudComponentType::Get(this);
  return hud ? NameTable::GetText(hud->hudTypeName) : nullptr;
}

Vec3 PlasmaLaser::BonePosition(i32 bone) const { return BoneWorldMatrix(bone).Translation(); }

// Turns a world direction into pitch and yaw in degrees within the laser's own space, where
// forward is -z. Local (0,0,-1) gives 0 and 0, and local (-1,0,0) gives a yaw of 90. The clamp
// keeps asin from returning NaN when rounding pushes y slightly past 1.
void PlasmaLaser::AimAt(const Vec3& direction) {
  const Vec3 local = GetTransform().rotation.InverseRotate(direction);
  m_aimPitch = std::asin(std::clamp(local.y, -1.0f, 1.0f)) * kDegrees;
  m_aimYaw = std::atan2(-local.x, -local.z) * kDegrees;
}

// The angle in radians from the resting aim to the direction from the eye bone to the path's first
// way point. It uses current positions, so it can change between frames if the bone or the path
// moves.
f32 PlasmaLaser::TotalAngle(const PathObject& path, Vec3* toStart) const {
  const Vec3 e = Unit(path.Path().WayPoint(0) - BonePosition(m_eyeBone));
  const Vec3 a = Unit(m_restingAim);
  if (toStart) *toStart = e;
  return std::acos(std::clamp(Dot(a, e), -1.0f, 1.0f));
}

// Reached from Think when the charge time is over and from Resync when a client finds the order
// already past that point.
void PlasmaLaser::StartWorking() {
  PlayDefSound(kSoundChannel, "laser_loop_sound");
  if (m_muzzleFlash) m_muzzleFlash->SetActive(true);
  m_state = kWorking;
}

// The beam effect and the flash stay as they are until Reset ends this phase. FireBeam no longer
// runs meanwhile, so the standing beam deals no damage.
void PlasmaLaser::StartDisabling() {
  StopPhases();
  PlayDefSound(kSoundChannel, "deactivate_sound");
  m_stateEndTime = g_FrameTimer.gameTime + m_deactivateDuration;
  m_state = kDisabling;
}

void PlasmaLaser::RotateStep(f32 dt) {
  const PathObject* path = Path();
  if (!path) return;
  Vec3 e;
  const f32 total = TotalAngle(*path, &e);
  const Vec3 a = Unit(m_restingAim);
  // The rotate speed is in radians per second. The step is capped at what is left: at speed 0.5, a
  // dt of 0.1, a total of 0.52 and 0.5 already turned, it adds 0.02 and not 0.05.
  m_turnedAngle += std::min(dt * m_rotateSpeed, total - m_turnedAngle);
  const Vec3 axis = Unit(Cross(a, e));
  // The axis is zero when the resting aim and the target direction are parallel; there is nothing
  // to turn about, so the resting aim is used as it is.
  const Vec3 aim = Dot(axis, axis) > 0.0f ? Quat::FromAxisAngle(axis, m_turnedAngle).Rotate(a) : a;
  AimAt(aim);
  if (m_turnedAngle >= total && m_state != kCharging) {
    PlayDefSound(kSoundChannel, "activate_sound");
    m_stateEndTime = g_FrameTimer.gameTime + m_chargeDuration;
    m_state = kCharging;
  }
}

// m_distance counts the way travelled within the current pass, whichever way it runs. On a path of
// length 20 a distance of 5 is t = 0.25 going out and t = 0.75 coming back.
void PlasmaLaser::WorkStep(f32 dt) {
  const PathObject* path = Path();
  if (!path) return;
  const f32 length = path->Path().FullLength();
  m_distance += dt * m_moveSpeed;
  f32 t = 0.0f;
  if (length > 0.0f)
    t = std::clamp(m_direction == 0 ? m_distance / length : (length - m_distance) / length, 0.0f, 1.0f);
  const Vec3 target = path->Path().PointAlong(t);
  AimAt(Unit(target - BonePosition(m_eyeBone)));
  // Fires before the end of the pass is handled, so the end point of the path is struck too.
  FireBeam(target);
  // A path without length has no way to travel: each frame ends a pass.
  const bool passEnds = length <= 0.0f || (m_direction == 0 ? t >= 1.0f : t <= 0.0f);
  if (passEnds) {
    // The overshoot carries into the next pass: 20.5 on a length of 20 leaves 0.5, and the way
    // back starts from t = 0.975 without a jump.
    m_distance = length > 0.0f ? std::fmod(m_distance, length) : 0.0f;
    ++m_passesDone;
    if (!IsReplica()) WorldEntityTally::CountActed(WorldEntityTally::Kind::PlasmaLaser);
    // Even passes run from the start of the path to its end, odd ones back. Resync derives the
    // direction by the same rule.
    m_direction = m_passesDone % 2;
  }
  if (m_passesDone >= m_passes && m_state != kDisabling) StartDisabling();
}

void PlasmaLaser::Think() {
  AnimatedEntity::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  // A frame in which no game time passes must not fire the beam or count a pass, since WorkStep
  // would do so even with a dt of 0.
  if (dt == 0.0f || IsRemoved()) return;
  const f64 now = g_FrameTimer.gameTime;
  switch (m_state) {
    case kRotating: RotateStep(dt); break;
    case kCharging:
      if (now >= m_stateEndTime) StartWorking();
      break;
    case kWorking: WorkStep(dt); break;
    case kDisabling:
      if (now >= m_stateEndTime) Reset();
      break;
    default: break;
  }
}

// Reset runs before the base removal so that the beam effect, the whiz cue and the flash do not
// outlive the laser. A second call returns early.
void PlasmaLaser::Remove() {
  if (IsRemoved()) return;
  Reset();
  StopAllSounds();
  AnimatedEntity::Remove();
}

void PlasmaLaser::OnDeath(EngineEntity* laser, EngineEntity*, const DamageInfo&, f32) {
  static_cast<PlasmaLaser*>(laser)->Remove();
}

// Works out the phase an order has reached from its start time alone. With 1.5 radians to turn at
// 0.5 per second and a charge of 2, work begins 5 seconds in. At 12 seconds, with speed 4 and
// length 10, the beam has travelled 28: two passes done, 8 into the third, running forward.
void PlasmaLaser::Resync() {
  const PathObject* path = Path();
  if (!path || m_startTime == 0.0) return;
  SetThinkEnabled(true);
  const f64 now = g_FrameTimer.gameTime;
  const f32 total = TotalAngle(*path, nullptr);
  m_turnedAngle = std::min(static_cast<f32>(now - m_startTime) * m_rotateSpeed, total);
  const f64 working = m_startTime + (m_rotateSpeed > 0.0f ? total / m_rotateSpeed : 0.0f) + m_chargeDuration;
  // Without a rotate speed the turn has no finishing time, so the order stays in the rotating
  // phase here, and the line above avoids dividing by zero.
  if (now >= working && m_rotateSpeed > 0.0f) {
    if (m_state != kWorking) StartWorking();
    const f64 travelled = std::max(0.0, (now - working) * static_cast<f64>(m_moveSpeed));
    const f32 length = path->Path().FullLength();
    if (length > 0.0f && std::isfinite(travelled)) {
      const f64 whole = std::floor(travelled / length);
      // Compared as doubles before the cast, because a very old order or a tiny path can give a
      // count too large for an i32.
      m_passesDone = whole >= static_cast<f64>(m_passes) ? m_passes : static_cast<i32>(whole);
      m_distance = static_cast<f32>(std::fmod(travelled, static_cast<f64>(length)));
    } else {
      m_passesDone = m_passes;  // nothing to travel along: every pass is over
      m_distance = 0.0f;
    }
    if (m_passesDone < m_passes)
      m_direction = m_passesDone % 2;
    else
      StartDisabling();
  } else if (m_state != kRotating) {
    // Covers an order that is still turning or charging. RotateStep moves it on to charging once
    // the turned angle reaches the total.
    m_state = kRotating;
  }
}

// The fields must be written in the order ReadNetState reads them. The phase is not among them, as
// the receiver derives it.
void PlasmaLaser::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  AnimatedEntity::WriteNetState(context, stream);
  stream.WriteU8(static_cast<u8>(RelationshipGroup()));
  stream.WriteFloat(static_cast<f32>(m_startTime));
  stream.WriteDelta64(ShortVec3::Pack(m_restingAim));
  // Clients find the path by its network id; one without is none for them.
  const bool byNetworkId = m_path.kind == 0 && m_path.index >= 0 && Path();
  // Shifted by one so that 0 can mean "no path": network id 7 travels as 8.
  stream.WriteVarUInt32(byNetworkId ? static_cast<u32>(m_path.index) + 1 : 0);
  stream.WriteVarUInt32(static_cast<u32>(std::max(m_passes, 0)));
  const HealthComponent* health = HealthComponentType::Get(this);
  const HudComponent* hud = HudComponentType::Get(this);
  // Bit 2 announces a health record and bit 4 a HUD record. The reader needs them to know which
  // records follow in the stream.
  stream.WriteU8Sticky(static_cast<u8>((health ? 2 : 0) | (hud ? 4 : 0)));
  if (health) health->WriteNetState(stream);
  if (hud) hud->WriteNetState(stream);
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::PlasmaLaser);
}

// The laser's own fields are all read first and checked before any is applied, so a bad order
// marks the stream as failed and leaves the current sweep alone.
bool PlasmaLaser::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!AnimatedEntity::ReadNetState(context, stream)) return false;
  const u8 group = stream.ReadU8();
  const f32 startTime = stream.ReadFloat();
  const Vec3 restingAim = ShortVec3::Unpack(stream.Read64());
  const u32 path = stream.ReadVarUInt32();
  const u32 passes = stream.ReadVarUInt32();
  const u8 components = stream.ReadU8Sticky();
  if (stream.failed) return false;
  // Both counts are cast to i32 below, so anything above its maximum is refused here.
  if (!IsFinite(startTime) || passes > 0x7FFFFFFFu || path > 0x7FFFFFFFu) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "PlasmaLaser::ReadNetState: bad order (start %g, passes %u) for %s",
             static_cast<double>(startTime), passes, Describe(text));
    stream.failed = true;
    return false;
  }
  SetRelationshipGroup(group);
  // Moves the start time from the server's clock to this one: start 100 at server time 103 becomes
  // 50 when the game time here is 53, three seconds ago on both. A 0 stays 0, as it stands for no
  // order.
  const f64 start = startTime != 0.0f ? static_cast<f64>(startTime) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  // A path the lookup finds is referred to by its local handle (kind 1), otherwise by its network
  // id (kind 0). If it is found in a later snapshot the kind changes, the order counts as new and
  // Resync runs again with the path at hand.
  Game::EntityReference reference = Game::kNoEntityReference;
  if (path != 0) {
    const u32 id = path - 1;
    EngineEntity* found = context.lookup.find ? context.lookup.find(context.lookup.context, id) : nullptr;
    reference = found ? Game::EntityReference{1, 0xFFFFFFFFu, static_cast<i32>(found->Handle())}
                      : Game::EntityReference{0, EntityList::LevelSerial(), static_cast<i32>(id)};
  }
  // The same order again (its start time moved onto this clock within a frame or so) leaves the sweep
  // running as it is, sounds included.
  const bool sameOrder = reference.kind == m_path.kind && reference.index == m_path.index &&
                         static_cast<i32>(passes) == m_passes &&
                         ShortVec3::Pack(restingAim) == ShortVec3::Pack(m_restingAim) &&
                         std::fabs(start - m_startTime) < kSameOrderSeconds;
  if (!sameOrder) {
    // Reset wipes the order fields, so it comes before they are assigned, and Resync comes last
    // because it reads them. Without a path Resync returns early and the laser stays disabled.
    Reset();
    m_startTime = start;
    m_restingAim = restingAim;
    m_path = reference;
    m_passes = static_cast<i32>(passes);
    Resync();
  }
  if (components & 2) {
    HealthComponent* health = HealthComponentType::StorageOf(this) ? HealthComponentType::GetOrAdd(this) : nullptr;
    HealthComponent scratch;  // where the world keeps no health records, the state is still read past
    if (!health) scratch.entity = this;
    if (!(health ? health : &scratch)->ReadNetState(stream)) return false;
  } else {
    // A record missing from the snapshot means the server's laser has none, so the local one goes
    // as well.
    HealthComponentType::Remove(this);
  }
  if (components & 4) {
    HudComponent* hud = HudComponentType::StorageOf(this) ? HudComponentType::GetOrAdd(this) : nullptr;
    // Serves the same purpose as the health scratch above: the bytes must be consumed to keep the
    // stream aligned.
    HudComponent scratch;
    if (!hud) scratch.entity = this;
    if (!(hud ? hud : &scratch)->ReadNetState(stream)) return false;
  } else {
    HudComponentType::Remove(this);
  }
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::PlasmaLaser);
  return true;
}

// ---- script methods ----

namespace {
// Argument 0 is the laser itself, so the script's own arguments start at 1. The result may be
// null, and each method below checks it.
PlasmaLaser* Self(ScriptMethodArgs& a) { return static_cast<PlasmaLaser*>(a.GetObject(0, PlasmaLaser::s_class)); }

const ScriptMethodDesc kLaserMethods[] = {
    {"Disable",
     [](ScriptMethodArgs& a) {
       if (PlasmaLaser* l = Self(a)) l->Disable();
     }},
    {"TraversePath",
     [](ScriptMethodArgs& a) {
       PlasmaLaser* l = Self(a);
       // A null path is passed on; TraversePath logs it and refuses the order.
       auto* path = static_cast<PathObject*>(a.GetObject(1, PathObject::s_class));
       const i32 passes = a.GetInt(2);
       if (l) l->TraversePath(path, passes);
     }},
    {"GetCurrentState",
     [](ScriptMethodArgs& a) {
       PlasmaLaser* l = Self(a);
       a.PushCString(l ? l->CurrentStateName() : "");
     }},
    {"GetHudTypeDefName",
     [](ScriptMethodArgs& a) {
       PlasmaLaser* l = Self(a);
       a.PushCString(l ? l->HudTypeDefName() : nullptr);
     }},
    {"SetHudTypeDef",
     [](ScriptMethodArgs& a) {
       PlasmaLaser* l = Self(a);
       const char* name = a.GetString(1);
       if (l) l->SetHudTypeDef(StringView(name ? name : ""));
     }},
    {"SetHudVisibility",
     [](ScriptMethodArgs& a) {
       PlasmaLaser* l = Self(a);
       const char* visibility = a.GetRequiredString(1);
       if (l) l->SetHudVisibility(StringView(visibility));
     }},
    {"SetDamageable",
     [](ScriptMethodArgs& a) {
       PlasmaLaser* l = Self(a);
       const bool damageable = a.GetRequiredBool(1);
       if (l) l->SetDamageable(damageable);
     }},
    {nullptr, nullptr},
};
// Ties the table to the class; the null entry at its end marks where the methods stop.
ScriptMethodRegistration s_laserMethods(&PlasmaLaser::s_class, kLaserMethods);
}  // namespace

// ---------------------------------------------------------------- the beam

namespace {
const ClassDescriptor* NamedClass(const char* name) { return ClassRegistry::FindByName(name); }
bool IsCarPart(const EngineEntity* e) {
  // Looked up once, at the first call. If the class is not registered by then, the null is kept
  // and nothing counts as a car part from there on.
  static const ClassDescriptor* s_part = NamedClass("CarPart");
  return s_part && e->IsA(*s_part);
}
// Starts at the parent, so the entity passed in is not itself considered. Gives the nearest car up
// the chain, or null for a loose part.
EngineEntity* CarAbove(EngineEntity* part) {
  static const ClassDescriptor* s_car = NamedClass("Car");
  for (EngineEntity* p = part->Parent(); p; p = p->Parent())
    if (s_car && p->IsA(*s_car)) return p;
  return nullptr;
}
bool Damageable(const EngineEntity* e) { return (e->m_setupFlags & kEntityDamageable) != 0; }

// The laser's own bodies are not in the beam's way.
class SkipOwner final : public SceneMeetFilter {
 public:
  explicit SkipOwner(const EngineEntity* own) : m_own(own) {}
  // Passes over the laser alone. Unlike with BeamFilter, a friend or something that cannot be
  // damaged still stops the beam.
  bool Ignore(EngineEntity* owner) override { return owner == m_own; }

 private:
  const EngineEntity* m_own;
};

class BeamQueryFilter final : public SceneMeetFilter {
 public:
  explicit BeamQueryFilter(const PlasmaLaser& laser) : m_laser(laser) {}
  bool Ignore(EngineEntity* owner) override { return m_laser.BeamFilter(owner); }

 private:
  const PlasmaLaser& m_laser;
};

// A car is met through its parts' hit boxes and counts as itself.
class BeamVictims final : public SceneMeetVisitor {
 public:
  // One owner can be met through several bodies; keeping it once means it is handled once per
  // sweep. Meets without an owner are dropped.
  void Visit(const SceneMeet& meet) override {
    EngineEntity* e = meet.owner;
    if (!e) return;
    for (EngineEntity* f : found)
      if (f == e) return;
    found.PushBack(e);
  }
  InlineVector<EngineEntity*, 16> found;
};

// Null when no body maker is installed. FireBeam then draws the beam at full range and DamageBeam
// does nothing.
const PhysicsWorld* BeamPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}
}  // namespace

void PlasmaLaser::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with this very function prevents endless recursion should the table hand it
  // back as the base handler.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const char* name = nullptr;
  if (def.scriptTable && def.scriptTable->GetString("beam_loop_effect", name) && name && name[0])
    set.AddEffect(NameTable::Intern(StringView(name)));
}

// The target gives the direction, not the end: with a range of 100 and a target 20 away the beam
// runs on to 100 unless something stops it. It leaves from the fire bone, although WorkStep aims
// from the eye bone.
void PlasmaLaser::FireBeam(const Vec3& target) {
  const Vec3 origin = BonePosition(m_fireBone);
  const Vec3 far = origin + Unit(target - origin) * m_beamRange;
  m_beamStart = origin;
  m_beamEnd = far;
  QueryHit hit;
  SceneMeet met;
  bool struck = false;
  if (const PhysicsWorld* world = BeamPhysics()) {
    // A car in the way ends the beam at its parts' hit boxes.
    SkipOwner skip(this);
    struck = SceneQueries::RayTestClosest(&hit, &met, world, origin, far, kBeamTraceMask, m_layerMask, &skip);
    if (struck) m_beamEnd = hit.position;
  }
  // Needs the final beam end, so it follows the trace; the impact and the damage below depend on
  // the shortened beam in the same way.
  UpdateWhizSound();
  const Vec3 direction = Unit(m_beamEnd - m_beamStart);
  if (m_muzzleFlash && m_muzzleFlash->Radius() > 0.0f)
    m_muzzleFlash->Update(m_layerMask, m_beamStart + direction * (m_muzzleFlash->Radius() * 0.2f));
  // The effect entity is kept between frames and just moved. If it has gone or been removed in the
  // meantime, a new one is created in its place.
  EngineEntity* found = EntityIdTable::Get(m_beamEffect);
  if (found && !found->IsRemoved() && found->IsA(BeamEffectEntity::s_class)) {
    auto* beam = static_cast<BeamEffectEntity*>(found);
    beam->m_startOffset = Vec4(m_beamStart.x, m_beamStart.y, m_beamStart.z, 1.0f);
    beam->m_endOffset = Vec4(m_beamEnd.x, m_beamEnd.y, m_beamEnd.z, 1.0f);
    beam->UpdateEndpoints();
  } else {
    BeamEffectEntity* beam = CreateBeamFromDefKey("beam_loop_effect", m_beamStart, m_beamEnd);
    m_beamEffect = beam ? beam->Handle() : kNoEntityHandle;
  }
  // A surface the beam stopped on shows where it burns.
  const i32 surface = struck && hit.material ? hit.material->gameMaterialIndex : -1;
  if (surface >= 0 && s_presentation.spawnImpact) {
    PlasmaLaserImpact impact;
    impact.layer = m_layerMask;
    impact.surfaceIndex = surface;
    impact.position = hit.position;
    impact.normal = hit.normal;
    impact.direction = direction;
    impact.impactType = m_impactType;
    impact.hitEntity = met.owner;
    s_presentation.spawnImpact(impact);
  }
  DamageBeam();
}

// Plays the cue at the point of the beam nearest the listener. For a beam from (0,0,0) to (10,0,0)
// and a listener at (4,3,0), t is 0.4, the point is (4,0,0) and the gap 3, so a radius of 5 lets
// it sound. The clamp keeps the point between the beam's ends.
void PlasmaLaser::UpdateWhizSound() {
  SoundSystem* sound = SoundSystem::Get();
  if (!sound) return;
  const Vec3 listener = sound->ListenerPosition();
  const Vec3 v = m_beamEnd - m_beamStart;
  const f32 lengthSq = Dot(v, v);
  const f32 t = lengthSq > 0.0f ? std::clamp(Dot(listener - m_beamStart, v) / lengthSq, 0.0f, 1.0f) : 0.0f;
  const Vec3 nearest = m_beamStart + v * t;
  const Vec3 gap = listener - nearest;
  if (Dot(gap, gap) > m_whizRadius * m_whizRadius) {
    if (m_whizCue != -1 && sound->IsLive(m_whizCue)) sound->Stop(m_whizCue);
    m_whizCue = -1;
    return;
  }
  // The scale applies to the position handed to the sound system; the radius test above works on
  // unscaled distances.
  const Vec3 at = nearest * Sound_HackDistanceScale.value.f;
  if (m_whizCue != -1) {
    // A finished cue stays until the listener has left the radius: it is not started again.
    if (sound->IsEventValid(m_whizCue)) sound->SetPosition(m_whizCue, at);
    return;
  }
  m_whizCue = sound->Enabled() && m_whizSound ? sound->StartCue(m_whizSound, at) : -1;
}

// True drops the candidate. A null one is let through here and discarded by BeamVictims.
bool PlasmaLaser::BeamFilter(EngineEntity* candidate) const {
  if (!candidate) return false;
  if (candidate == this || (candidate->m_stateFlags & ENTITY_DEAD)) return true;
  // A friend is spared unless it carries kEntityFriendlyFireResist; with that flag set it stays a
  // candidate.
  if (candidate->IsA(BaseEntity::s_class) &&
      GetEntitiesRelationship(this, candidate) == static_cast<u8>(Game::ERelationshipKind::Friend) &&
      !(candidate->m_setupFlags & kEntityFriendlyFireResist))
    return true;
  if (!Damageable(candidate)) {
    // A part that cannot be damaged itself still counts when its car can. DamageBeam picks its
    // target by the same rule, so the two have to change together.
    EngineEntity* car = IsCarPart(candidate) ? CarAbove(candidate) : nullptr;
    if (!car || !Damageable(car)) return true;
  }
  return candidate->IsRemoved();
}

void PlasmaLaser::DamageBeam() {
  if (IsReplica()) return;
  const Vec3 v = m_beamEnd - m_beamStart;
  const f32 length = v.Length();
  const PhysicsWorld* world = BeamPhysics();
  // Written as a negated comparison so that a NaN length is rejected along with zero, before the
  // division below.
  if (!(length > 0.0f) || !world) return;
  const Vec3 d = v * (1.0f / length);
  // The cylinder's axis (its y) along the beam.
  const Vec3 reference = std::fabs(Dot(d, Vec3(0, 1, 0))) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  // The reference is switched to x for a nearly vertical beam, since crossing y with a direction
  // almost parallel to it would give no usable side. The three rows end up perpendicular, with the
  // beam as the middle one.
  const Vec3 side = Unit(Cross(reference, d));
  const Vec3 third = Cross(side, d);
  QueryShape cylinder;
  cylinder.kind = kQueryCylinder;
  cylinder.position = m_beamStart + v * 0.5f;
  cylinder.rotation = Quat::FromRows(side, d, third);
  cylinder.params.size.radius = m_beamRadius;
  // The position is the beam's midpoint, so the full length as height reaches exactly from its
  // start to its end.
  cylinder.params.size.height = length;
  BeamQueryFilter filter(*this);
  BeamVictims victims;
  SceneQueries::CollectShapePairs(world, cylinder, kBeamQueryMask, m_layerMask, &filter, victims);
  // Victims are collected first and hurt afterwards, so that what a kill changes in the world does
  // not happen in the middle of the physics query.
  for (EngineEntity* e : victims.found) {
    EngineEntity* target = Damageable(e) ? e : (IsCarPart(e) ? CarAbove(e) : nullptr);
    if (!target) continue;
    // The kill is sized by the target's health and dealt to the target, not to the part that touched.
    const HealthComponent* health = HealthComponentType::Get(target);
    if (!health) continue;
    const f32 taken = health->Health();
    // The damage equals the health left at this moment, so a target with 340 health is dealt 340.
    DamageInfo info(this, this, taken, kKillFlags);
    HealthComponent::ApplyDamageToEntity(target, info);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::PlasmaLaser, taken);
  }
}

// The effect is told to finish on its own instead of being removed at once. Clearing both handles
// makes repeated calls harmless and lets the next FireBeam start a new beam and cue.
void PlasmaLaser::EndBeam() {
  EngineEntity* beam = EntityIdTable::Get(m_beamEffect);
  if (beam && !beam->IsRemoved() && beam->IsA(BeamEffectEntity::s_class))
    static_cast<BeamEffectEntity*>(beam)->KillWhenFinished();
  m_beamEffect = kNoEntityHandle;
  SoundSystem* sound = SoundSystem::Get();
  if (sound && m_whizCue != -1 && sound->IsLive(m_whizCue)) sound->Stop(m_whizCue);
  m_whizCue = -1;
}
