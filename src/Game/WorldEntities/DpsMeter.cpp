/*
 * Adds up the damage dealt to a child sensor during a timed window, shows the totals as digits,
 * then ignores hits for a cooldown before it is ready again. On the server the sensor's health
 * component calls OnSensorDamaged, whose first hit opens the window, while Think closes it and
 * ends the cooldown. SetPhase plays the sound, sets the lamp values and notifies clients. A
 * replica runs no window of its own: phases reach it as notifications, and totals, effect time and
 * the sensor's index with the snapshot. The sensor entity replicates its calcination state
 * separately.
 */
#include "Game/WorldEntities/DpsMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/HighStriker.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Game/Projectile/DamageHighlight.h"
#include "Game/Projectile/DamageEffectSettings.h"
#include "Game/Projectile/Calcination.h"
#include "Game/WorldEntities/Services/SceneFadeServices.h"

DURN_RTTI_CLASS(DpsMeter, BaseEntity);
DURN_RTTI_CLASS(DpsMeterSensor, BaseEntity);

DpsMeter* AsDpsMeter(EngineEntity* entity) {
  return entity && entity->IsA(DpsMeter::s_class) ? static_cast<DpsMeter*>(entity) : nullptr;
}

// [SECTION] the window

void DpsMeterWindow::Ready() {
  total = blastTotal = 0.0f;
  state = kDpsReady;
}

// Returns the phase just entered, or 0 when it did not change. The opening hit also counts: with a
// duration of 10, a hit of 40 at time 100 sets endTime to 110 and total to 40.
i32 DpsMeterWindow::OnHit(f64 now, f32 amount, bool blast) {
  if (state == kDpsCooldown) return 0;
  i32 entered = 0;
  if (state == kDpsReady) {
    total = blastTotal = 0.0f;
    endTime = now + duration;
    state = entered = kDpsMeasuring;
  }
  // A NaN or infinity would spoil the sum for the rest of the window. Such a hit may still open
  // the window but adds nothing.
  if (!std::isfinite(amount)) return entered;
  // Without a blast display, blast damage goes into the main total instead of being lost from
  // view.
  if (showBlast && blast)
    blastTotal += amount;
  else
    total += amount;
  return entered;
}

// Makes at most one change per call and returns the phase entered, or 0. endTime serves both
// phases: a window seen to end at 110 with a cooldown of 5 sets it to 115. The cooldown runs from
// the tick that noticed the end, not from the old endTime.
i32 DpsMeterWindow::Tick(f64 now) {
  if (state == kDpsMeasuring && now >= endTime) {
    endTime = now + cooldown;
    state = kDpsCooldown;
    return kDpsCooldown;
  }
  if (state == kDpsCooldown && now >= endTime) {
    Ready();
    return kDpsReady;
  }
  return 0;
}

u32 DpsDisplayValue(f32 total) {
  // Rounds halves up in double precision, since a large float cannot hold the added 0.5: 12.4
  // gives 12 and 12.5 gives 13.
  const f64 v = std::floor(static_cast<f64>(total) + 0.5);
  // Written as a negation so that NaN also gives 0. Values too large for 32 bits saturate below,
  // as converting them would be undefined.
  if (!(v > 0.0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(v);
}

// [SECTION] the meter

namespace {
constexpr u32 kSensorBodyFlag = 0x80u;
const char* DefNameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
// A missing or non-finite key gives the fallback and a small one is raised: a duration of -3
// becomes 0.01.
f32 KeyAtLeast(const ScriptTable* d, const char* key, f32 fallback, f32 minimum) {
  f32 v = fallback;
  if (d && d->IsTable()) d->GetFloat(key, v);
  return std::isfinite(v) ? std::max(v, minimum) : fallback;
}
// Returns 0 for a missing or empty key, which SetPhase takes as no sound.
u32 KeyCue(const ScriptTable* d, const char* key) {
  const char* text = nullptr;
  return d && d->IsTable() && d->GetString(key, text) && text && *text ? NameTable::Intern(StringView(text)) : 0;
}
void SensorDamaged(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage) {
  if (DpsMeter* meter = AsDpsMeter(listener)) meter->OnSensorDamaged(damaged, request, damage);
}
}  // namespace

DpsMeter::DpsMeter() {
  m_damageDisplay.owner = this;
  m_blastDisplay.owner = this;
}

// Runs on server and replica alike, as it depends only on the phase and on values from the
// definition.
void DpsMeter::MaterialValues(i32 phase) {
  m_phaseStart = g_FrameTimer.gameTime;
  m_blinkPeriod = 0.0f;
  if (phase == kDpsMeasuring) {
    // The rate times the duration is always 0.5: a 10 second window gives 0.05 per second.
    m_rate = m_window.duration > 0.0f ? 0.5f / m_window.duration : 1.0f;
    m_lamp = 1.0f;
  } else if (phase == kDpsCooldown) {
    // Despite its name, m_flickRate is used as the blink period in seconds. Zero leaves the lamp
    // off during the cooldown.
    m_blinkPeriod = m_flickRate;
    m_rate = 0.0f;
    m_lamp = 0.0f;
  } else {
    m_rate = 0.0f;
    m_lamp = 0.0f;
  }
}

void DpsMeter::SetPhase(i32 phase) {
  // The range check guards the m_sounds index below, which is phase - 1.
  if (phase < kDpsReady || phase > kDpsCooldown) {
    CORE_LOG(LOG_ERROR, "Trying to emit effect for unknown state of DpsMeter");
    return;
  }
  if (const u32 cue = m_sounds[phase - 1]) PlaySound(0, cue);
  MaterialValues(phase);
  // A replica arrives here through OnEntityNotification and must not send the phase on. The phase
  // value itself is the notification number.
  if (!IsReplica() && NetworkId() != kNoNetworkId) SendNotification(static_cast<u32>(phase));
}

// The server's path into ready and cooldown, from Think or Spawn. The measuring phase skips it:
// OnSensorDamaged calls SetPhase directly, so the sensor's calcination range stays as it was when
// the window opens.
void DpsMeter::Enter(i32 phase) {
  if (phase == kDpsReady) {
    if (CalcinationComponent* c = CalcinationComponentType::Get(Sensor()))
      c->SetRange(0.0f, -1.0f, 1.0f, g_FrameTimer.gameTime);
  } else if (phase == kDpsCooldown) {
    if (CalcinationComponent* c = CalcinationComponentType::Get(Sensor()))
      c->SetRange(0.0f, 0.0f, 0.0f, g_FrameTimer.gameTime);
  }
  SetPhase(phase);
  ShowTotals();
}

void DpsMeter::ShowTotals() {
  const u32 damage = DpsDisplayValue(m_window.total);
  // Compares rounded values, so a total going from 12.1 to 12.4 does not rebuild the digits.
  // WriteNetState sends this same stored value.
  if (damage != m_damageDisplay.value) {
    m_damageDisplay.value = damage;
    m_damageDisplay.Show();
  }
  if (!m_window.showBlast) return;
  const u32 blast = DpsDisplayValue(m_window.blastTotal);
  if (blast != m_blastDisplay.value) {
    m_blastDisplay.value = blast;
    m_blastDisplay.Show();
  }
}

void DpsMeter::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, d, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::DpsMeter);
  // The lower bound keeps the window from closing at once and the division in MaterialValues
  // finite.
  m_window.duration = KeyAtLeast(d, "duration", 1.0f, 0.01f);
  m_window.cooldown = KeyAtLeast(d, "cooldown", 1.0f, 0.01f);
  m_damageEffectDecay = KeyAtLeast(d, "damage_effect_decay_time", 1.0f, 0.0f);
  m_flickRate = KeyAtLeast(d, "cooldown_flick_rate", 0.25f, 0.0f);
  m_sounds[0] = KeyCue(d, "ready_sound");
  m_sounds[1] = KeyCue(d, "start_sound");
  m_sounds[2] = KeyCue(d, "stop_sound");
  // This flag also decides whether the net record holds a blast total, so server and client must
  // read the same value from the definition.
  if (d && d->IsTable()) d->GetBool("show_blast_damage_display", m_window.showBlast);
  // Only the server creates the sensor; a replica finds it by the index in the net state.
  if (!IsReplica()) {
    const char* sensor = nullptr;
    if (d && d->IsTable()) d->GetString("sensor_def", sensor);
    SpawnSensor(sensor);
    if (m_window.state != kDpsReady) {
      m_window.Ready();
      Enter(kDpsReady);
    }
  }
  // Sets the idle lamp values without the sound and notification that SetPhase would add.
  MaterialValues(kDpsReady);
  m_damageDisplay.Build(StringView(""));
  if (m_window.showBlast) m_blastDisplay.Build(StringView("blast_"));
  if (EffectEntity* e = CreateEffectFromDefKey("damage_effect", false, 0)) {
    // The effect is created once and kept stopped; Think starts and stops it by
    // m_damageEffectUntil.
    e->Stop();
    m_damageEffect = e->Handle();
  }
  SetThinkEnabled(true);
}

// On failure m_sensor is not set, so the meter stays in the world but no hit reaches its window.
void DpsMeter::SpawnSensor(const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = name && *name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  EngineEntity* sensor =
      def && m_world ? m_world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                         Transform::Identity(), 0, nullptr, false)
                     : nullptr;
  if (!sensor) {
    CORE_LOG(LOG_ERROR, "DpsMeter '%s': no sensor could be spawned (sensor_def '%s')", DefNameOf(*this),
             name ? name : "");
    return;
  }
  // Clients refer to the sensor by its network id, so one without an id is removed again.
  if (sensor->NetworkId() == kNoNetworkId) {
    CORE_LOG(LOG_ERROR, "a DpsMeter sensor '%s' should be defined as network synced", DefNameOf(*sensor));
    sensor->Remove();
    return;
  }
  // Marked for the hits' filters as the meter's sensor.
  if (const RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(sensor); r && r->mainBody)
    r->mainBody->secondaryFlags |= kSensorBodyFlag;
  AttachChildToBone(sensor, NameTable::Intern(StringView("sensor")));
  if (CalcinationComponentType::StorageOf(sensor)) CalcinationComponentType::GetOrAdd(sensor);
  // The listener is registered by handle, and SensorDamaged checks the class before it calls the
  // meter.
  if (HealthComponent* health = HealthComponentType::Get(sensor)) health->damagedListeners.Add(Handle(), &SensorDamaged);
  m_sensor = Game::MakeEntityReference(sensor);
}

void DpsMeter::SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32) {
  SpawnSensorPreview(preview, definition);
  NumericDisplayDigits::SpawnStaticDigits(preview, definition, StringView(""));
  NumericDisplayDigits::SpawnStaticDigits(preview, definition, StringView("blast_"));
}

void DpsMeter::OnSensorDamaged(EngineEntity* damaged, const DamageInfo& request, f32 damage) {
  EngineEntity* sensor = Sensor();
  // Hits count only on the server and only for the sensor this meter currently refers to.
  if (damaged != sensor || !sensor || IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  if (m_window.state != kDpsCooldown) {
    WorldEntityTally::CountActed(WorldEntityTally::Kind::DpsMeter, damage);
    const i32 entered = m_window.OnHit(now, damage, (request.flags & DMG_BLAST) != 0);
    if (entered) {
      SetPhase(entered);
      ShowTotals();
    }
    ShowTotals();
    // Each counted hit moves the end forward, so steady fire keeps the effect running until the
    // decay time after the last hit.
    m_damageEffectUntil = now + m_damageEffectDecay;
  }
  // Done after every hit, during the cooldown too, so damage does not build up on the sensor from
  // one hit to the next.
  HealthComponent::SetHealth(sensor, HealthComponent::GetMaxHealth(sensor));
}

void DpsMeter::OnEntityNotification(u32 number, BitStream& payload) {
  // These numbers are taken before the base class sees them, so a phase value must not equal a
  // notification number the base class handles.
  if (number >= kDpsReady && number <= kDpsCooldown) {
    SetPhase(static_cast<i32>(number));
    return;
  }
  BaseEntity::OnEntityNotification(number, payload);
}

void DpsMeter::Think() {
  BaseEntity::Think();
  const f64 now = g_FrameTimer.gameTime;
  if (!IsReplica())
    if (const i32 entered = m_window.Tick(now)) Enter(entered);
  if (m_blinkPeriod > 0.0f) {
    // The lamp is on in the second half of each period, derived from game time alone. With a
    // period of 0.25, time 10.1 leaves 0.1 and is off, while 10.2 leaves 0.2 and is on.
    const f32 lamp = std::fmod(now, static_cast<f64>(m_blinkPeriod)) > m_blinkPeriod * 0.5f ? 1.0f : 0.0f;
    if (lamp != m_lamp) m_lamp = lamp;
  }
  if (!m_sensorPrepared) {
    // Once: the meter and its sensor fade as one group, the digits with them.
    if (EngineEntity* sensor = Sensor()) {
      m_fadeDistance = FadeDistanceWith(*sensor);
      if (SceneFadeServices* scene = SceneFadeServices::Get()) {
        scene->SetItemFadeDistanceSq(this, m_fadeDistance * m_fadeDistance);
        scene->SetItemFadeDistanceSq(sensor, m_fadeDistance * m_fadeDistance);
      }
      m_damageDisplay.SyncDrawDistance();
      if (m_window.showBlast) m_blastDisplay.SyncDrawDistance();
    }
    m_sensorPrepared = true;
  }
  if (EffectEntity* e = EffectEntity::FromHandle(m_damageEffect)) {
    // Also runs on a replica, whose end time was converted to local game time. Restart and Stop
    // are called only on a change, so a running effect is not restarted every frame.
    const bool run = now < m_damageEffectUntil;
    if (run && !e->IsPlaying())
      e->Restart(false);
    else if (!run && e->IsPlaying())
      e->Stop();
  }
}

f32 DpsMeter::FadeDistanceWith(const EngineEntity& sensor) const {
  const Transform& t = GetTransform();
  // The box is built in the meter's rotated frame but in world units, hence the multiplication by
  // scale here; the sensor's corners below are rotated back without dividing by scale.
  Vec3 lo = m_localBoundsMin * t.scale, hi = m_localBoundsMax * t.scale;
  const Transform& st = sensor.GetTransform();
  for (u32 corner = 0; corner < 8; ++corner) {
    // The three bits of the corner number choose max or min per axis: corner 5 is binary 101, so
    // max x, min y and max z.
    const Vec3 local((corner & 1) ? sensor.m_localBoundsMax.x : sensor.m_localBoundsMin.x,
                     (corner & 2) ? sensor.m_localBoundsMax.y : sensor.m_localBoundsMin.y,
                     (corner & 4) ? sensor.m_localBoundsMax.z : sensor.m_localBoundsMin.z);
    const Vec3 p = t.rotation.InverseRotate(st.TransformPoint(local) - t.position);
    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  return ImportantGroupFadeDistance(lo, hi);
}

void DpsMeter::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::DpsMeter);
  BaseEntity::WriteNetState(context, s);
  s.WriteUInt32(m_damageDisplay.value);
  s.WriteFloat(static_cast<f32>(m_damageEffectUntil));
  const EngineEntity* sensor = Sensor();
  // Shifted by one so that 0 can mean no sensor: id 7 is written as 8.
  s.WriteVarUInt32(sensor && sensor->NetworkId() != kNoNetworkId ? sensor->NetworkId() + 1u : 0u);
  if (m_window.showBlast) s.WriteUInt32(m_blastDisplay.value);
}

bool DpsMeter::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  const u32 damage = s.ReadUInt32();
  const f32 until = s.ReadFloat();
  const u32 sensor = s.ReadVarUInt32();
  const u32 blast = m_window.showBlast ? s.ReadUInt32() : 0;
  // All values are read into locals first, so a record cut short changes none of the meter's own
  // fields, though the base state is already applied.
  if (s.failed) return false;
  if (!std::isfinite(until)) {
    CORE_LOG(LOG_WARNING, "DpsMeter: net state with a non-finite effect time refused.");
    s.failed = true;
    return false;
  }
  // The sensor's index travels plus one (0: none); a number past every index is refused.
  if (sensor > static_cast<u32>(INT32_MAX)) {
    CORE_LOG(LOG_WARNING, "DpsMeter: net state with a sensor index out of range refused.");
    s.failed = true;
    return false;
  }
  if (damage != m_damageDisplay.value) {
    m_damageDisplay.value = damage;
    m_damageDisplay.Show();
  }
  if (m_window.showBlast && blast != m_blastDisplay.value) {
    m_blastDisplay.value = blast;
    m_blastDisplay.Show();
  }
  // Keeps the time remaining while changing clocks: an end at 105 with server time 104 and local
  // time 20 becomes 21. Zero means no hit yet and stays zero.
  m_damageEffectUntil = until != 0.0f ? static_cast<f64>(until) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  // Undoes the shift of the writer: 8 becomes index 7, and 0 becomes -1 for no sensor.
  m_sensor = Game::EntityReference{0, EntityList::LevelSerial(), static_cast<i32>(sensor) - 1};
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::DpsMeter);
  return true;
}

// [SECTION] the sensor

void DpsMeterSensor::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, d, xmlNode);
  // A world without the storages (an editor preview) keeps the sensor plain.
  if (HealthComponentType::StorageOf(this))
    if (HealthComponent* health = HealthComponentType::GetOrAdd(this)) health->InitFromDef();
  // Created at spawn so that the meter's Enter and this sensor's ReadNetState find a component to
  // work on.
  if (CalcinationComponentType::StorageOf(this)) CalcinationComponentType::GetOrAdd(this);
  if (TextureManager* textures = TextureManager::Get()) {
    const DamageEffectSettings& looks = GetDamageEffectSettings();
    // Each texture is requested only while its slot is empty, so spawning again does not take a
    // second reference. The destructor releases what was obtained.
    const char* names[2] = {looks.calcination.texture, looks.decalcination.texture};
    for (u32 i = 0; i < 2; ++i)
      if (!m_highlightTextures[i] && names[i][0]) m_highlightTextures[i] = textures->Request(NameTable::Intern(StringView(names[i])));
  }
  SetThinkEnabled(true);
}

DpsMeterSensor::~DpsMeterSensor() {
  TextureManager* textures = TextureManager::Get();
  for (RenderTexture*& t : m_highlightTextures) {
    if (t && textures) textures->Release(t);
    t = nullptr;
  }
}

void DpsMeterSensor::Think() {
  DamageHighlight::Context context;
  // Passes this frame's step and time with both textures to the shared highlight update, which
  // works on this entity.
  context.dt = g_FrameTimer.gameDelta;
  context.now = g_FrameTimer.gameTime;
  context.textures[0] = m_highlightTextures[0];
  context.textures[1] = m_highlightTextures[1];
  DamageHighlight::Update(context, *this);
}

void DpsMeterSensor::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  BaseEntity::WriteNetState(context, s);
  const CalcinationComponent* c = CalcinationComponentType::Get(this);
  // The flag tells the reader whether a calcination state follows; without it the record ends
  // here.
  s.WriteU8Sticky(c ? 1 : 0);
  if (c) WriteCalcinationNetState(*c, s);
}

bool DpsMeterSensor::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  const u8 has = s.ReadU8Sticky();
  if (s.failed) return false;
  CalcinationComponent* c = CalcinationComponentType::Get(this);
  // No state follows, and a component that exists here keeps its values.
  if (has != 1) return true;
  if (c) return ReadCalcinationNetState(*c, s, context.serverTime, g_FrameTimer.gameTime);
  // The state is read past (and thrown away) so the rest of the record stays in step.
  CalcinationComponent scratch;
  return ReadCalcinationNetState(scratch, s, context.serverTime, g_FrameTimer.gameTime);
}
