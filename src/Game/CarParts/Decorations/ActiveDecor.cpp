/*
 * Takes a decoration from idle through working to cooling down, timed by the game clock. A request
 * enters at RequestActivation, OnActivated filters it and starts the sounds, and Activate creates
 * the effects and sets the end of the work. Think then places the effects each frame, plays a
 * delayed sound, and ends the work and starts the cooldown when the time is up. Effect handles,
 * offsets and entry indices are parallel lists that must be filled and cleared together.
 */
#include "Game/CarParts/Decorations/ActiveDecor.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/CarParts/Decorations/DecorationServices.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PointLightSpawn.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/EntityMeshItems.h"
#include "Game/Network/NetworkSystem.h"

DURN_RTTI_CLASS(ActiveDecor, CarPart);

namespace {
constexpr u32 kDecorGroup = 5;
// Floor in seconds for every cooldown and work time read from a definition.
constexpr f32 kMinTime = 0.1f;
constexpr SceneItemDataSlot kDecorGlowSlot{1, 1, 1};

const char* DefName(const EngineEntity& e) { return e.Def() ? e.Def()->Name().ptr : "?"; }

// The finite test comes before the clamp because std::max would return a NaN first argument
// unchanged. A cooldown of -3 with a floor of 0.1 gives 0.1.
f32 AtLeast(const ScriptTable& def, const char* key, f32 fallback, f32 lo) {
  f32 v = fallback;
  def.GetFloat(key, v);
  if (!std::isfinite(v)) v = fallback;
  return std::max(v, lo);
}

// The ground under a decoration's effect: the closest hit of the segment (mask 1038).
bool TraceGround(const EngineEntity& part, const Vec3& from, const Vec3& to, Vec3* point, Vec3* normal) {
  // Without a body maker or a physics world there is no ground, and the caller falls back to the
  // car's floor.
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  if (!query.physicsWorld) return false;
  TraceHit hit;
  Physics::TraceLine(hit, query, from, to, nullptr, 1038u, part.m_layerMask);
  // A fraction of 1 means the segment ran to its end without a hit. The outputs are written only
  // after all tests, so a false result leaves them untouched.
  if ((!hit.owner && !hit.hitObject) || hit.fraction >= 1.0f) return false;
  if (!std::isfinite(hit.point.x) || !std::isfinite(hit.point.y) || !std::isfinite(hit.point.z)) return false;
  *point = hit.point;
  *normal = hit.normal;
  return true;
}

// Falls back to bone 0 when the model has no "fire" bone.
i32 FireBone(const EngineEntity& e) {
  const i32 bone = e.GetBoneIndex(NameTable::Intern("fire"));
  return bone < 0 ? 0 : bone;
}
}  // namespace

ActiveDecor* AsActiveDecor(EngineEntity* entity) {
  return entity && entity->IsA(ActiveDecor::s_class) ? static_cast<ActiveDecor*>(entity) : nullptr;
}

// Counter 0 is caught first because 0 - 1 would wrap around in unsigned arithmetic. With 3
// entries, counters 1, 2, 3, 4 give entries 0, 1, 2, 0.
u32 ActiveDecor::CountedEntry(u32 counter, u32 count) {
  if (count == 0) return 0;
  return counter == 0 ? 0 : (counter - 1u) % count;
}

void ActiveDecor::WriteCountOnActivated(BitStream& message, u32 networkId, u32 counter) {
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("CountOnActivated")));
  message.WriteUInt32(networkId);
  message.WriteUInt32(counter);
}

ActiveDecor::ActiveDecor() {
  SetClass(&s_class);
  // The end of the work, the cooldown and the effect placement all run from Think.
  m_stateFlags |= ENTITY_THINK;
}

void ActiveDecor::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  bool noGroup = false;
  if (defTable) defTable->GetBool("disable_weapon_group", noGroup);
  if (WeaponGroupComponentType::StorageOf(this))
    WeaponGroupComponentType::GetOrAdd(this)->SetGroup(noGroup ? 0u : kDecorGroup);
  if (defTable) {
    m_cooldown = AtLeast(*defTable, "cooldown", 10.0f, kMinTime);
    m_editorCooldown = AtLeast(*defTable, "editor_cooldown", 1.0f, kMinTime);
    // The base is kept apart because an entry of a counting decoration can replace m_workTime for
    // one activation.
    m_baseWorkTime = m_workTime = AtLeast(*defTable, "work_time", 10.0f, kMinTime);
    defTable->GetFloat("inactive_glow_opacity", m_inactiveGlow);
    defTable->GetFloat("active_glow_opacity", m_activeGlow);
    defTable->GetBool("loop_effect_in_editor", m_loopInEditor);
    defTable->GetBool("kills_counter", m_killsCounter);
    const char* light = nullptr;
    if (World() && defTable->GetString("work_pointlight", light) && light && *light) {
      Vec3 offset;
      defTable->GetVec3("work_pointlight_offset", offset);
      Transform local;
      local.position = offset;
      if (EngineEntity* e = CreatePointLightEntity(NameTable::Intern(light), *World(), m_layerMask, local)) {
        // The new light may already have a parent; it is detached first so that it can hang on the
        // decoration and follow it.
        if (EngineEntity* parent = e->Parent()) parent->DetachChild(e);
        AttachChild(e, 0);
        m_light = e->Handle();
        SetLight(false);
      }
    }
  }
  // m_glow starts at -1, so this first call is not taken for a repeat even when the inactive
  // opacity is 0.
  SetGlow(m_inactiveGlow);
  if (!IsReplica()) CarPartsTally::MarkCarried(CarPartsTally::Kind::ActiveDecor);
}

void ActiveDecor::Remove() {
  // Ends the sounds, light and animation before the base class removes the part; does nothing when
  // the decoration is not working.
  StopWork();
  CarPart::Remove();
}

void ActiveDecor::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  // The group is a single byte on channel 0 only; ReadNetState must test the same channel and read
  // the same width to stay in step.
  if (context.channel == 0) stream.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
}

bool ActiveDecor::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  if (context.channel != 0) return true;
  // Read before the component is looked up, so the stream advances equally on a side that has no
  // weapon group component.
  const u8 group = stream.ReadU8();
  if (stream.failed) return false;
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::Get(this)) wg->SetGroup(group);
  return true;
}

f32 ActiveDecor::RemainingCooldown(f64 now) const { return static_cast<f32>(std::max(m_cooldownEnd - now, 0.0)); }
f32 ActiveDecor::RemainingWorkTime(f64 now) const { return static_cast<f32>(std::max(m_workEnd - now, 0.0)); }

void ActiveDecor::SetGlow(f32 opacity) {
  if (!std::isfinite(opacity) || opacity == m_glow) return;
  m_glow = opacity;
  // The model's glow word (row 1, column 1 of its custom data), once the model is there.
  if (!HasMeshItem()) return;
  if (MeshContainer* items = MeshesOf(*this)) WriteItemFloats(*items, m_sceneItem, kDecorGlowSlot, &opacity);
}

void ActiveDecor::SetLight(bool on) {
  // Stays false for a decoration without a light, whatever was asked for.
  m_lightOn = on && m_light != kNoEntityHandle;
  EngineEntity* e = EntityIdTable::Get(m_light);
  if (e && e->IsA(LightEntity::s_class)) static_cast<LightEntity*>(e)->SetTurnedOn(on, false);
}

// The message goes out and the result is true even when OnActivated drops the activation here;
// each client applies the tests to its own state.
bool ActiveDecor::RequestActivation() {
  const u32 counter = m_counter;
  OnActivated(counter);
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream message;
    WriteCountOnActivated(message, NetworkId(), counter);
    NamedCallSend::ToClients(message, 32, true);
  }
  return true;
}

void ActiveDecor::OnActivated(u32 counter) {
  // Stored before the tests, so a dropped activation still updates the counter.
  m_counter = counter;
  const f64 now = g_FrameTimer.gameTime;
  if (IsRemoved() || now < m_cooldownEnd || IsSwitchedOff()) return;
  if (m_working) {
    if (!m_killsCounter) return;
    // Activate returns at once while m_working is set, so the running work must be stopped first.
    // StopWork starts no cooldown, which lets a counting decoration go straight on to its next
    // entry.
    StopWork();
    CreateEffectFromDefKey("kills_counter_break_effect", true, FireBone(*this));
  }
  Car* car = FindParentCar();
  if (!car) return;
  f32 delay = 0.0f;
  if (Def() && Def()->scriptTable) Def()->scriptTable->GetFloat("activate_sound_delay", delay);
  // The negated test also sends a NaN delay down the immediate path. A time of 0 in
  // m_activateSoundTime means that no sound is waiting.
  if (!(delay > 0.0f)) {
    car->PlayPartSound(this, "activate_sound", nullptr, false);
    m_activateSoundTime = 0.0;
  } else {
    m_activateSoundTime = now + delay;
  }
  const DecorationServices& services = GetDecorationServices();
  // The looping work sound is left out for a part beyond the listener's range, except on the local
  // player's car. Unset services answer no, so the sound then plays.
  const bool far = services.beyondListener && services.beyondListener(*this);
  const bool local = services.localPlayerCar && services.localPlayerCar(*car);
  if (far && !local)
    car->StopPartSound(this, "work_sound");
  else
    car->PlayPartSound(this, "work_sound", nullptr, true);
  Activate();
}

void ActiveDecor::ClearEffects() {
  for (EntityHandle h : m_effects)
    if (EngineEntity* e = EntityIdTable::Get(h)) e->Remove();
  m_effects.Clear();
  m_offsets.Clear();
  m_effectEntries.Clear();
  // The masks are reset with the lists, or old bits would mark the effects of the next activation.
  m_projectMask = m_alignSurfaceMask = m_alignCarMask = 0;
  m_projectCount = 0;
}

void ActiveDecor::UpdateEffects(f64 now) {
  const u32 n = m_effects.Size();
  // A pass starts only when the previous one has counted down to 0.
  if (n && m_projectCount == 0 && now >= m_nextProjection) {
    m_projectCount = static_cast<i32>(n);
    const DecorationServices& services = GetDecorationServices();
    m_wholePass = services.viewNear && services.viewNear(*this, 16384.0f);
    // Only a far pass sets the wait of 0.1 s; after a completed whole pass the next may start on
    // the following frame, so nearby effects follow the ground closely.
    if (!m_wholePass) m_nextProjection = now + 0.1;
  }
  Car* car = FindParentCar();
  // The effects run stronger the faster the part moves (full at 50 m/s).
  const Vec3 velocity = n ? GetLinearVelocity() : Vec3();
  const f32 speed = std::sqrt(Dot(velocity, velocity));
  // The factor 0.02 is 1/50: 25 m/s gives 0.5, and 50 m/s or more gives 1. A speed that is not
  // finite gives 0.
  const f32 strength = std::isfinite(speed) ? std::min(speed * 0.02f, 1.0f) : 0.0f;
  // Ascending: a far pass takes the effect whose index matches the count, the last one first.
  for (u32 i = 0; i < n; ++i) {
    EffectEntity* e = EffectEntity::FromHandle(m_effects[i]);
    if (!e) continue;
    e->SetUserParam(0, strength);
    // With 3 live effects a far pass takes index 2 in the first frame, 1 in the second and 0 in
    // the third. The ascending loop keeps it to one a frame, since after the decrement no later
    // index can match.
    if (m_projectCount > 0 && (m_wholePass || m_projectCount == static_cast<i32>(i) + 1)) {
      ProjectEffect(i);
      --m_projectCount;
    }
    // Runs after the projection, so the car's rotation replaces a tilt set there, while the
    // projected position stays.
    if (car && ((m_alignCarMask >> (i % 64)) & 1u)) {
      Transform t = e->GetTransform();
      t.rotation = car->GetTransform().rotation;
      e->SetTransform(t);
    }
  }
}

void ActiveDecor::ProjectEffect(u32 i) {
  if (i >= m_effects.Size() || !((m_projectMask >> (i % 64)) & 1u)) return;
  EffectEntity* e = EffectEntity::FromHandle(m_effects[i]);
  if (!e) return;
  const Transform& own = GetTransform();
  const Vec3 up = own.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  // Starts from the stored offset, not from the effect's current position, which earlier
  // projections have already moved. The trace runs down the part's own up axis, so it leans with
  // the part.
  const Vec3 from = own.position + own.rotation.Rotate(m_offsets[i]);
  Vec3 point, normal;
  if (TraceGround(*this, from, from - up * 5.0f, &point, &normal)) {
    Transform t = e->GetTransform();
    if ((m_alignSurfaceMask >> (i % 64)) & 1u) {
      // The slope in the part's frame: its tilts about the part's x and z axes.
      const f32 len = std::sqrt(Dot(normal, normal));
      // Accepts only a normal within 0.01 of unit length; written as a negation so that a NaN
      // length is rejected too.
      if (!(std::fabs(len - 1.0f) <= 0.01f)) return;
      const Vec3 local = own.rotation.InverseRotate(normal * (1.0f / len));
      // Angles in degrees between the part's up axis and the normal. A local normal of (0, 0.866,
      // 0.5) gives a tiltX of 30 and passes; (0, 0.707, 0.707) gives 45 and is refused.
      const f32 tiltX = std::atan2(local.z, local.y) * 57.29578f;
      const f32 tiltZ = std::atan2(local.x, local.y) * 57.29578f;
      if (std::fabs(tiltX) > 40.0f || std::fabs(tiltZ) > 40.0f) return;
      // The z angle is negated because a positive turn about z carries the up axis towards
      // negative x, while one about x carries it towards positive z.
      const Quat tilt = Quat::FromAxisAngle(Vec3(1, 0, 0), tiltX * 0.017453292f) *
                        Quat::FromAxisAngle(Vec3(0, 0, 1), -tiltZ * 0.017453292f);
      t.rotation = own.rotation * tilt;
    }
    t.position = point;
    e->SetTransform(t);
    return;
  }
  // No ground within reach: the floor plane of the car's box.
  Car* car = FindParentCar();
  if (!car) return;
  const Transform& ct = car->GetTransform();
  const Vec3 carUp = ct.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  const Vec3 bottom = ct.TransformPoint(Vec3((car->m_localBoundsMin.x + car->m_localBoundsMax.x) * 0.5f,
                                             car->m_localBoundsMin.y,
                                             (car->m_localBoundsMin.z + car->m_localBoundsMax.z) * 0.5f));
  Transform t = e->GetTransform();
  // Removes only the height above the floor plane, measured along the car's up axis: a start point
  // 1.2 m above the floor moves down 1.2 m and keeps its sideways position.
  t.position = from - carUp * Dot(from - bottom, carUp);
  t.rotation = own.rotation;
  e->SetTransform(t);
}

// Think calls this directly for automatic reactivation, without OnActivated, so the removed and
// working tests are repeated here. That path plays neither the activation sound nor the work
// sound.
void ActiveDecor::Activate() {
  if (IsRemoved() || m_working) return;
  if (!IsReplica()) CarPartsTally::CountAct(CarPartsTally::Kind::ActiveDecor);
  SetGlow(m_activeGlow);
  ClearEffects();
  // Drops the work time that a counted entry may have set in the previous activation.
  m_workTime = m_baseWorkTime;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  ScriptTable list;
  const i32 n = def && def->GetTable("work_effects", list) ? list.Length() : 0;
  // Without a list, the single "work_effect" is used. It sets no mask bits, so it is neither
  // projected nor aligned.
  if (n <= 0) {
    if (EffectEntity* e = CreateEffectFromDefKey("work_effect", false, FireBone(*this))) {
      m_effects.PushBack(e->Handle());
      m_offsets.PushBack(Vec3());
      m_effectEntries.PushBack(0);
    }
  } else if (World()) {
    const u32 count = static_cast<u32>(n);
    if (count > kMaxMaskedEffects) {
      // Only the first 64 entries are shown: their mask bits would otherwise be shared.
      CORE_LOG(LOG_ERROR, "ActiveDecor: `%s` has too many work effects.", DefName(*this));
    }
    const u32 used = std::min(count, kMaxMaskedEffects);
    // A counting decoration narrows the loop to one entry: counter 5 with 3 entries gives first 1
    // and last 2.
    const u32 first = m_killsCounter ? CountedEntry(m_counter, used) : 0;
    const u32 last = m_killsCounter ? first + 1 : used;
    for (u32 i = first; i < last; ++i) {
      ScriptTable entry;
      const char* name = nullptr;
      // An unusable entry is skipped before anything is added to the lists, so they stay parallel.
      if (!list.GetTableAt(static_cast<i32>(i), entry) || !entry.GetString("effect", name) || !name || !*name) continue;
      EffectEntity* e = EffectEntity::Create(*World(), m_layerMask, GetTransform());
      if (!e) continue;
      e->SetEffect(NameTable::Intern(StringView(name)));
      e->Play();
      e->SetEmitting(false, 0.0f);
      AttachChild(e, 0);
      Vec3 offset;
      entry.GetVec3("offset", offset);
      Transform local = e->GetLocalTransform();
      local.position = offset;
      e->SetLocalTransform(local);
      m_effects.PushBack(e->Handle());
      m_offsets.PushBack(offset);
      m_effectEntries.PushBack(i);
      f32 workTime = 0.0f;
      if (m_killsCounter && entry.GetFloat("work_time", workTime) && std::isfinite(workTime))
        m_workTime = std::max(workTime, kMinTime);
      bool surface = false, ground = false, car = false;
      entry.GetBool("align_to_surface", surface);
      entry.GetBool("project_on_ground", ground);
      entry.GetBool("align_to_car", car);
      // The cap of 64 on `used` keeps this shift within the width of the mask.
      const u64 bit = u64(1) << i;
      // Aligning to the surface implies projection, because the tilt comes from the normal of the
      // ground hit.
      if (surface || ground) m_projectMask |= bit;
      if (surface) m_alignSurfaceMask |= bit;
      if (car) m_alignCarMask |= bit;
    }
  }
  SetLight(true);
  m_working = true;
  // Set after the loop, since an entry may have changed m_workTime.
  m_workEnd = g_FrameTimer.gameTime + m_workTime;
  if (m_renderModel && ModelHasActivity(*m_renderModel, 2)) StartActivity(2, false);
}

// Leaves the effects in their lists, where the next Activate removes them, and sets no cooldown,
// which is left to Think.
void ActiveDecor::StopWork() {
  if (!m_working) return;
  SetGlow(m_inactiveGlow);
  for (EntityHandle h : m_effects)
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->Restart(false);
  if (Car* car = FindParentCar()) {
    car->StopPartSound(this, "work_sound");
    car->StopPartSound(this, "activate_sound");
    car->PlayPartSound(this, "deactivate_sound", nullptr, false);
  }
  StopChannelSounds(4);
  SetLight(false);
  m_working = false;
  // Cancels a delayed activation sound that would otherwise play after the work had ended.
  m_activateSoundTime = 0.0;
  StartActivity(kActivityIdle, false);
}

void ActiveDecor::Think() {
  CarPart::Think();
  const f64 now = g_FrameTimer.gameTime;
  if (!m_working && m_autoReactivate && now >= m_cooldownEnd) {
    Activate();
    // Automatic reactivation fires once unless the definition loops the effect in the editor.
    m_autoReactivate = m_loopInEditor;
  }
  if (m_activateSoundTime != 0.0 && now >= m_activateSoundTime) {
    if (Car* car = FindParentCar()) car->PlayPartSound(this, "activate_sound", nullptr, false);
    m_activateSoundTime = 0.0;
  }
  UpdateEffects(now);
  // The cooldown counts from the think that notices the end. With the default 10 s each, an
  // activation at 100 stops at the first think from 110 on and can run again about 10 s later.
  if (m_working && now >= m_workEnd) {
    StopWork();
    m_cooldownEnd = now + (m_inCarEditor ? m_editorCooldown : m_cooldown);
  }
}
