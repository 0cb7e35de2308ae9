/*
 * Moves a mine along a straight line as a function of game time: SetDestination stores start, end,
 * duration and arrival time, and Think places the mine at the point due now. Each step on the way
 * is swept through the physics world, so the mine either moves on, stops short at an obstacle or
 * explodes on an aggro target. Replicas run the same Think on a flight that ReadNetState rebuilds
 * with the arrival time moved to the local clock. Damage, removal after an explosion and the
 * arrival notification are left to the side that is not a replica. Once m_exploded is set, neither
 * Think nor Explode does anything more.
 */
#include "Game/GameEntity/FlyingMine.h"
#include "Game/Entity/WorldEntityTally.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Finite.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

DURN_RTTI_CLASS(FlyingMine, BaseEntity);

namespace {
// Null until Set is called, so every use in this file tests it first.
FlyingMineServices* s_services = nullptr;
const Vec3 kForward(0, 0, -1);

bool Near(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) < 0.001f && std::fabs(a.y - b.y) < 0.001f && std::fabs(a.z - b.z) < 0.001f;
}

// The sweep passes over the mine's own body.
class IgnoreOwner final : public QueryIgnoreFilter {
 public:
  explicit IgnoreOwner(const EngineEntity* owner) : m_owner(owner) {}
  // The sweep starts at the mine's own position, so without this filter its own body could be
  // reported as the closest hit.
  bool Ignore(void* object) override { return object && static_cast<RigidObject*>(object)->owner == m_owner; }

 private:
  const EngineEntity* m_owner;
};

// The value starts as the fallback, so a missing definition or an invalid table leaves it in
// place. A number that is not finite is replaced by it too.
f32 DefFloat(const EngineEntity& e, const char* key, f32 fallback) {
  const EntityDef* def = e.Def();
  f32 v = fallback;
  if (def && def->scriptTable && def->scriptTable->IsValid()) def->scriptTable->GetFloat(key, v);
  return IsFinite(v) ? v : fallback;
}
// An empty string comes back as null, so callers need only one test for "not given".
const char* DefString(const EngineEntity& e, const char* key) {
  const EntityDef* def = e.Def();
  const char* v = nullptr;
  if (def && def->scriptTable && def->scriptTable->IsValid()) def->scriptTable->GetString(key, v);
  return v && v[0] ? v : nullptr;
}
}  // namespace

FlyingMineServices* FlyingMineServices::Get() { return s_services; }
void FlyingMineServices::Set(FlyingMineServices* services) { s_services = services; }

// The flight advances only in Think, so thinking is on from construction; a hovering mine returns
// from it at once.
FlyingMine::FlyingMine() { SetThinkEnabled(true); }

void FlyingMine::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::FlyingMine);
  HealthComponent* health = HealthComponentType::StorageOf(this) ? HealthComponentType::GetOrAdd(this) : nullptr;
  // Health is set up from the definition before the difficulty factor below scales it; the other
  // way round the scaling would act on a value not yet set.
  if (health) health->InitFromDef();
  f32 healthFactor = 1.0f, damageFactor = 1.0f;
  // The two factors are taken together or not at all: if one is not finite, or the health factor
  // is not above 0, neither is used.
  if (s_services && s_services->DifficultyFactors(*this, &healthFactor, &damageFactor) &&
      (healthFactor != 1.0f || damageFactor != 1.0f) && IsFinite(healthFactor) && IsFinite(damageFactor) &&
      healthFactor > 0.0f) {
    m_damageScale = std::max(damageFactor, 0.0f);
    // Dividing by the factor already applied keeps repeated spawns from compounding: going from 2
    // to 3 scales the maximum by 1.5. m_healthScale starts at 1 and only takes values above 0, so
    // the division is sound.
    if (health) health->ScaleMaxHealth(healthFactor / m_healthScale);
    m_healthScale = healthFactor;
  }
  i32 nozzle = GetBoneIndex(NameTable::Intern(StringView("nozzle")));
  // A bone index of 0 or below falls back to 0, so the effect is created even when the model has
  // no such bone.
  CreateEffectFromDefKey("work_effect", false, nozzle > 0 ? nozzle : 0);
  PlayDefSound(kWorkSoundChannel, "work_sound");
}

// Explode may remove the mine while other code also asks for it, so a repeated call has to do
// nothing.
void FlyingMine::Remove() {
  if (IsRemoved()) return;
  if (GetSoundEmitter()) {
    StopChannelSounds(kWorkSoundChannel);
    StopChannelSounds(kFlyingSoundChannel);
  }
  BaseEntity::Remove();
}

// This replaces the scale, so a difficulty factor set at spawn is lost and not multiplied in.
void FlyingMine::SetWeaponDamageScale(f32 scale) { m_damageScale = IsFinite(scale) ? std::max(scale, 0.0f) : 0.0f; }

void FlyingMine::FaceTowards(const Vec3& position, const Vec3& target) {
  const Vec3 d = target - position;
  // The threshold is a squared length, so it stands for a distance of 1e-6. Below that there is no
  // direction to normalize, and the mine keeps its facing.
  if (Dot(d, d) > 1e-12f)
    SetPosDir(position, d.Normalized());
  else
    SetPos(position);
}

void FlyingMine::StopFlying() {
  m_flying = false;
  // The destination becomes the current position, so callers that want the mine elsewhere must
  // move it before calling this.
  m_destination = GetTransform().position;
  if (GetSoundEmitter()) StopChannelSounds(kFlyingSoundChannel);
}

void FlyingMine::StartFlying(const Vec3& start, const Vec3& destination, f32 duration, f64 arrival) {
  // The sound starts only on the change from hovering to flying. A mine redirected in flight keeps
  // the one it has, so this test must come before the flag is set.
  if (!m_flying) PlayDefSound(kFlyingSoundChannel, "flying_sound");
  m_flying = true;
  m_start = start;
  m_destination = destination;
  m_duration = duration;
  m_arrivalTime = arrival;
}

bool FlyingMine::SetDestination(const Vec3& destination, f32 duration) {
  if (!IsFinite(destination) || !IsFinite(duration)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "FlyingMine '%.*s': SetDestination with a destination or duration that is no number",
             static_cast<int>(name.len), name.ptr);
    return false;
  }
  const Vec3 here = GetTransform().position;
  if (Near(destination, here)) {
    StopFlying();
    return true;
  }
  // A new order in mid-flight starts a fresh line from the current position. At game time 50 with
  // a duration of 4 the arrival is 54; with a duration of 0 or less it is already due, and the
  // next Think goes straight to the destination.
  StartFlying(here, destination, duration, g_FrameTimer.gameTime + duration);
  FaceTowards(here, destination);
  if (!IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "FlyingMine '%.*s' flies to %.1f %.1f %.1f in %.1f s", static_cast<int>(name.len), name.ptr ? name.ptr : "",
             static_cast<double>(destination.x), static_cast<double>(destination.y), static_cast<double>(destination.z),
             static_cast<double>(duration));
    WorldEntityTally::CountActed(WorldEntityTally::Kind::FlyingMine);
  }
  return true;
}

void FlyingMine::Think() {
  if (!m_flying || m_exploded) return;
  const f64 now = g_FrameTimer.gameTime;
  if (m_arrivalTime > now) {
    // With a duration of 4 s and 1 s left the fraction is 0.75. The clamp holds the mine at the
    // start when more time is left than the duration, which a received arrival time can cause.
    const f32 fraction =
        m_duration > 0.0f ? std::clamp(1.0f - static_cast<f32>(m_arrivalTime - now) / m_duration, 0.0f, 1.0f) : 1.0f;
    const Vec3 here = GetTransform().position;
    // The point is computed from the start of the flight and not from the last position, so a slow
    // frame or a blocked step does not shift the schedule.
    const Vec3 target = m_start + (m_destination - m_start) * fraction;
    if (Near(target, here)) return;
    PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
    const PhysicsWorld* world = maker ? maker->World() : nullptr;
    QueryHit hit;
    RigidObject* struck = nullptr;
    // Without a physics world the mine still flies, only without any contact test.
    if (world) {
      const QueryShape sphere = QueryShape::Sphere(here, kSweepRadius);
      IgnoreOwner ignore(this);
      struck = PhysicsWorld::SweepClosest(&hit, world, sphere, target - here, kSweepMask, m_layerMask, &ignore);
    }
    if (!struck) {
      SetPos(target);
      return;
    }
    auto* other = static_cast<EngineEntity*>(struck->owner);
    // A struck body may have no owner. Only an owner with the aggro target component sets the mine
    // off; anything else is an obstacle.
    if (other && AggroTargetComponentType::Get(other)) {
      // Explode can remove the mine, so nothing of it is touched afterwards.
      Explode(target - here, true);
      return;
    }
    // The mine moves up to the contact, for example 0.5 along a step of 2 at hit fraction 0.25. It
    // still counts as flying, and the next Think sweeps again from here to the point due then.
    SetPos(here + (target - here) * std::clamp(hit.fraction, 0.0f, 1.0f));
    return;
  }
  // The position is set first because StopFlying copies it into m_destination, and Arrive reads it
  // for the effects.
  SetPos(m_destination);
  StopFlying();
  Arrive();
}

void FlyingMine::Arrive() {
  // A client's copy arrives on its own clock too, but its effects come with the server's notification:
  // played at both, they would show twice.
  if (IsReplica()) return;
  const Vec3 at = GetTransform().position;
  GameplayHooks& hooks = Gameplay();
  if (hooks.sendEntityNotification) {
    BitStream payload;
    // OnEntityNotification reads exactly this one 64-bit word, so both ends have to change
    // together.
    payload.Write64(ShortVec3::Pack(at));
    hooks.sendEntityNotification(this, 0, &payload);
  }
  PlayArrivalEffects(at);
}

void FlyingMine::PlayArrivalEffects(const Vec3& position) {
  SpawnEffectFromDefKeyAt("arrival_effect", position, Vec4(1, 1, 1, 1));
  const char* sound = DefString(*this, "arrival_sound");
  SoundSystem* sounds = SoundSystem::Get();
  // The cue is started at a position and not on one of the mine's channels, so StopChannelSounds
  // on those channels does not address it.
  if (sound && sounds) sounds->StartCue(NameTable::Intern(StringView(sound)), position);
}

void FlyingMine::OnEntityNotification(u32 number, BitStream& payload) {
  if (number != 0) return;
  u64 word = 0;
  if (!payload.Read64(word)) return;
  // The position comes from the message because the copy, flying on its own clock, may not have
  // reached the destination yet.
  PlayArrivalEffects(ShortVec3::Unpack(word));
}

void FlyingMine::Explode(const Vec3& hitVector, bool contact) {
  if (m_exploded) return;
  StopFlying();
  // Set before any blast work: if the damage leads back to this mine and calls Explode again, the
  // second call returns at the top.
  m_exploded = true;
  // A replica only stops and remembers the explosion, which also ends its Think steps.
  if (IsReplica()) return;
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "FlyingMine '%.*s' explodes%s", static_cast<int>(name.len), name.ptr ? name.ptr : "", contact ? " on contact" : "");
  WorldEntityTally::CountActed(WorldEntityTally::Kind::FlyingMine);
  // The variable is looked up once, at the first explosion, but its value is read each time, so a
  // change in the console takes effect.
  static CVar* defaultImpulse = CVar::Find("breakable_defaultBlastImpulse");
  const f32 breakableDefault = defaultImpulse ? defaultImpulse->Float() : 0.0f;
  FlyingMineBlast blast;
  blast.position = GetTransform().position;
  blast.hit = hitVector;
  blast.contact = contact;
  // Contact and script explosions read separate keys. Only the damage is scaled: 50 at a scale of
  // 1.5 gives 75, while radius and impulses stay as defined. A missing damage key gives 0.
  blast.damage = DefFloat(*this, contact ? "contact_damage" : "blast_damage", 0.0f) * m_damageScale;
  blast.radius = DefFloat(*this, contact ? "contact_radius" : "blast_radius", 0.0f);
  blast.impulse = DefFloat(*this, "blast_impulse", 0.0f);
  blast.breakableImpulse =
      DefFloat(*this, contact ? "contact_impulse_to_breakable" : "blast_impulse_to_breakable", breakableDefault);
  BlowEffectParams params;
  params.center = blast.position;
  params.outerRadius = blast.radius;
  params.force = blast.impulse;
  PlayEntityBlowEffect(this, params);
  if (s_services) {
    s_services->SpawnDetonationVisuals(*this, blast);
    s_services->DoBlastDamage(*this, blast);
    const char* area = contact ? nullptr : DefString(*this, "burning_area_def");
    if (area) s_services->SpawnBurningArea(*this, StringView(area));
  }
  // Removal comes last because the effect and service calls above all work on the mine.
  if (!IsRemoved()) Remove();
}

// The flag decides which of two layouts follows, and ReadNetState must read the same fields in the
// same order. The sender's own arrival time is written unchanged; the receiver converts it.
void FlyingMine::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  stream.WriteU8Sticky(m_flying ? 1 : 0);
  if (m_flying) {
    stream.WriteDelta64(ShortVec3::Pack(m_start));
    stream.WriteDelta64(ShortVec3::Pack(m_destination));
    stream.WriteFloat(m_duration);
    stream.WriteFloat(static_cast<f32>(m_arrivalTime));
  } else {
    stream.WriteDelta64(ShortVec3::Pack(GetTransform().position));
    // Only the direction is sent, so any roll about it is not carried over.
    stream.WriteUInt32(PackDirectionSpherical(GetTransform().rotation.Rotate(kForward)));
  }
}

bool FlyingMine::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const bool flying = stream.ReadU8Sticky() != 0;
  if (stream.failed) return false;
  const f64 now = g_FrameTimer.gameTime;
  if (!flying) {
    const Vec3 position = ShortVec3::Unpack(stream.Read64());
    const Vec3 forward = UnpackDirectionSpherical(stream.ReadUInt32());
    // The read values are checked for failure before use, so a broken record does not alter the
    // flight or the position set here.
    if (stream.failed) return false;
    // FaceTowards wants a target point, so one is made by adding the direction to the position. It
    // runs before StopFlying, which takes over the new position as the destination.
    FaceTowards(position, position + forward);
    StopFlying();
    return true;
  }
  const u64 start = stream.Read64(), destination = stream.Read64();
  const f32 duration = stream.ReadFloat(), arrival = stream.ReadFloat();
  if (stream.failed) return false;
  if (!IsFinite(duration) || !IsFinite(arrival)) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "FlyingMine::ReadNetState: a flight time that is no number for %s", Describe(text));
    // Marking the stream as failed lets the caller see that the rest of it cannot be relied on.
    stream.failed = true;
    return false;
  }
  // An arrival at 105 in a snapshot of server time 100, read at local time 30, becomes 35, so 5 s
  // remain. An arrival of exactly 0 counts as already past.
  const f64 localArrival = arrival != 0.0f ? static_cast<f64>(arrival) - context.serverTime + now : 0.0;
  const f64 remaining = std::max(0.0, localArrival - now);
  // Start and destination are compared in packed form, so the rounding of the packing does not
  // look like a new flight.
  const bool changed = start != ShortVec3::Pack(m_start) || destination != ShortVec3::Pack(m_destination) ||
                       duration != m_duration || !m_flying;
  // The same flight is left alone while the remaining times differ by less than 0.5 s: 3.0 against
  // 3.3 changes nothing, 3.0 against 3.6 sets it anew. Otherwise small clock differences would
  // make the mine jump with each snapshot.
  if (!changed && std::fabs(remaining - std::max(0.0, m_arrivalTime - now)) < 0.5) return true;
  const Vec3 from = ShortVec3::Unpack(start), to = ShortVec3::Unpack(destination);
  StartFlying(from, to, duration, now + remaining);
  // The same formula as in Think, so the mine is put where its next step expects it. With no time
  // left it stands at the destination and the next Think completes the arrival.
  const f32 fraction = duration > 0.0f ? std::clamp(1.0f - static_cast<f32>(remaining) / duration, 0.0f, 1.0f) : 1.0f;
  FaceTowards(from + (to - from) * fraction, to);
  return true;
}

// ---- script methods ----

namespace {
// Argument 0 is the object itself, so script arguments count from 1. The methods below test the
// result for null before they use it.
FlyingMine* Self(ScriptMethodArgs& a) { return static_cast<FlyingMine*>(a.GetObject(0, FlyingMine::s_class)); }

const ScriptMethodDesc kMineMethods[] = {
    {"SetWeaponDamageScale",
     [](ScriptMethodArgs& a) {
       FlyingMine* m = Self(a);
       const f32 scale = a.GetFloat(1);
       if (m) m->SetWeaponDamageScale(scale);
     }},
    {"SetDestination",
     [](ScriptMethodArgs& a) {
       FlyingMine* m = Self(a);
       const Vec3 destination = a.GetVec3(1);
       const f32 duration = a.GetFloat(2);
       if (m) m->SetDestination(destination, duration);
     }},
    {"Explode",
     [](ScriptMethodArgs& a) {
       // A zero vector and no contact choose the "blast_" keys and allow the burning area.
       if (FlyingMine* m = Self(a)) m->Explode(Vec3(), false);
     }},
    {nullptr, nullptr},
};
// The table carries no count, so its closing pair of nulls has to stay last when methods are
// added.
ScriptMethodRegistration s_mineMethods(&FlyingMine::s_class, kMineMethods);
}  // namespace
