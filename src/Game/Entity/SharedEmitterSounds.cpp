/*
 * Ties running cues to the handles of the entities that emit them. Producers fill the records
 * through Add and AddEmitter; Update prunes lost emitters, moves each cue and drops finished
 * records, and StopAll ends the rest. Records live in a vector, so a reference from Add or Find
 * lasts only until the next Add or removal.
 */
#include "Game/Entity/SharedEmitterSounds.h"

#include <cmath>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/SoundEmitterComponent.h"

namespace {
SharedEmitterSoundList* g_list = nullptr;

// Summed directions can cancel out; a vector shorter than about 1e-6 becomes zero instead of being
// divided by a length near zero.
Vec3 NormalisedOrZero(const Vec3& v) {
  const f32 lengthSquared = v.LengthSq();
  return lengthSquared > 1e-12f ? v * (1.0f / std::sqrt(lengthSquared)) : Vec3(0.0f, 0.0f, 0.0f);
}

// The stop of a cue whose emitters are gone: a playing instance, or a starting one whose event is
// silent-suspended, is stopped with its own stop mode; every instance ends up stopping.
void StopShared(SoundSystem& sound, i32 cue) {
  // A pending instance that is not silent-suspended gets only the stopping mark below, without a
  // Stop.
  const CueInstanceState state = sound.State(cue);
  if (state == CUE_INSTANCE_PLAYING || (state == CUE_INSTANCE_PENDING && sound.SilentSuspend(cue))) sound.Stop(cue);
  sound.MarkStopping(cue);
}
}  // namespace

SharedEmitterSoundList* GetSharedEmitterSounds() { return g_list; }
void SetSharedEmitterSounds(SharedEmitterSoundList* list) { g_list = list; }

// A key already listed is not looked for, and Find would keep answering the first record with it,
// so producers should try AddEmitter first.
SharedEmitterSound& SharedEmitterSoundList::Add(i64 key, i32 cue) {
  // Twice the size when full (one when empty).
  if (m_records.size() == m_records.capacity()) m_records.reserve(m_records.empty() ? 1 : m_records.size() * 2);
  SharedEmitterSound& r = m_records.emplace_back();
  r.key = key;
  r.cue = cue;
  return r;
}

SharedEmitterSound* SharedEmitterSoundList::Find(i64 key) {
  for (SharedEmitterSound& r : m_records)
    if (r.key == key) return &r;
  return nullptr;
}

bool SharedEmitterSoundList::AddEmitter(i64 key, EntityHandle emitter) {
  SharedEmitterSound* r = Find(key);
  if (!r) return false;
  r->emitters.PushBack(emitter);
  return true;
}

void SharedEmitterSoundList::RemoveAt(u32 i) {
  if (i + 1 != m_records.size()) m_records[i] = m_records.back();
  m_records.pop_back();
}

void SharedEmitterSoundList::Update() {
  SoundSystem* sound = SoundSystem::Get();
  const f32 scale = Sound_HackDistanceScale.value.f;
  for (u32 i = 0; i < m_records.size();) {
    SharedEmitterSound& r = m_records[i];
    // With the cue already gone there is nothing to stop, so the record is just dropped; without a
    // sound system this empties the list.
    if (!sound || r.cue == kNoCueInstance || !sound->IsLive(r.cue) || !sound->IsEventValid(r.cue)) {
      RemoveAt(i);  // the moved record is examined next
      continue;
    }
    Vec3 position(0.0f, 0.0f, 0.0f), velocity(0.0f, 0.0f, 0.0f);
    Vec3 forward(0.0f, 0.0f, -1.0f), up(0.0f, 1.0f, 0.0f);
    for (u32 e = 0; e < r.emitters.Size();) {
      EngineEntity* entity = EntityIdTable::Get(r.emitters[e]);
      // A dead entity counts as gone even while its handle still resolves. The index stays,
      // because another handle now fills the slot.
      if (!entity || (entity->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0) {
        r.emitters.EraseSwap(e);
        continue;
      }
      const SoundAttributes a = SoundEmitterComponent::ComputeAttributes(*entity);
      position = position + a.position;
      velocity = velocity + a.velocity;
      forward = forward + a.forward;
      up = up + a.up;
      ++e;
    }
    const u32 n = r.emitters.Size();
    if (n > 0) {
      // Position and velocity are averaged and then scaled: emitters at x = 2 and x = 6 with scale
      // 1 put the cue at x = 4. Directions need only normalising.
      const f32 inv = 1.0f / static_cast<f32>(n);
      sound->SetAttributes(r.cue, position * inv * scale, velocity * inv * scale, NormalisedOrZero(forward),
                           NormalisedOrZero(up));
      ++i;
      continue;
    }
    StopShared(*sound, r.cue);
    RemoveAt(i);
  }
}

void SharedEmitterSoundList::StopAll() {
  if (SoundSystem* sound = SoundSystem::Get())
    for (const SharedEmitterSound& r : m_records)
      if (r.cue != kNoCueInstance && sound->IsLive(r.cue)) StopShared(*sound, r.cue);
  m_records.clear();
}
