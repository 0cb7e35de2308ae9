/*
 * Starts cues for an entity and keeps them moving with it. StartSound asks the sound system for a
 * cue and records its handle, channel and bone in the entity's emitter. UpdateAll walks the
 * world's emitters and passes entities with held cues to UpdateSounds, which moves the live ones
 * and drops the rest. Both paths place a cue through ComputeAttributes and CuePosition, so it
 * starts where the next update would put it.
 */
#include "Game/Entity/SoundEmitterComponent.h"

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Sound/SoundSystem.h"

namespace SoundEmitterComponent {

SoundAttributes ComputeAttributes(EngineEntity& entity) {
  const Transform& t = entity.GetTransform();
  // The centre is scaled while still in local space, before the rotation: bounds 0 to 2 with scale
  // 3 on an axis give a centre of 3.
  const Vec3 centre = (entity.m_localBoundsMin + entity.m_localBoundsMax) * 0.5f * t.scale;
  SoundAttributes a;
  a.position = t.rotation.Rotate(centre) + t.position;
  a.velocity = entity.GetLinearVelocity();
  a.forward = t.rotation.Rotate(WorldAxes::Forward);
  a.up = t.rotation.Rotate(WorldAxes::Up);
  return a;
}

namespace {
Vec3 CuePosition(EngineEntity& entity, const SoundAttributes& a, i32 bone) {
  return bone == kSoundOnEntity ? a.position : entity.BoneWorldMatrix(bone).Translation();
}
}  // namespace

i32 StartSound(EngineEntity& entity, i32 channel, StringView cue, i32 bone) {
  // A channel other than 0 holds only the newest cue started on it.
  if (channel != 0) entity.StopChannelSounds(channel);
  SoundEmitter* emitter = entity.GetOrCreateSoundEmitter();
  // The channel was stopped above, so a cue refused from here on leaves it silent.
  if (!emitter || emitter->state != 0) return kNoCueInstance;
  if (emitter->entries.Size() >= SoundEmitter::kMaxEntries) {
    CORE_LOG(LOG_WARNING, "SoundEmitter::StartSound: too many active sounds, ignoring cue '%.*s' on channel %d",
             static_cast<int>(cue.len), cue.ptr, channel);
    return kNoCueInstance;
  }
  SoundSystem* sound = SoundSystem::Get();
  if (!sound || !sound->Enabled() || cue.len == 0) return kNoCueInstance;
  const SoundAttributes a = ComputeAttributes(entity);
  const i32 handle = sound->StartCue(NameTable::Intern(cue), CuePosition(entity, a, bone));
  if (handle != kNoCueInstance) emitter->entries.PushBack(SoundEmitter::Entry{handle, channel, bone});
  return handle;
}

void UpdateSounds(EngineEntity& entity) {
  SoundSystem* sound = SoundSystem::Get();
  SoundEmitter* emitter = entity.GetSoundEmitter();
  if (!sound || !emitter || emitter->entries.Empty()) return;
  const SoundAttributes a = ComputeAttributes(entity);
  // Compacts in place: kept never passes i, so no unread entry is overwritten. With A, B, C held
  // and B ended, C moves to slot 1 and the list is cut to 2.
  u32 kept = 0;
  for (u32 i = 0; i < emitter->entries.Size(); ++i) {
    const SoundEmitter::Entry entry = emitter->entries[i];
    if (!sound->IsLive(entry.handle) || !sound->IsEventValid(entry.handle)) continue;
    sound->SetPosition(entry.handle, CuePosition(entity, a, entry.bone));
    emitter->entries[kept++] = entry;
  }
  emitter->entries.Truncate(kept);
}

void UpdateAll(EntityWorld& world) {
  if (SoundEmitter::s_typeId == ComponentKind::kUnregistered) return;
  auto* store = static_cast<RecordComponentStorage<SoundEmitter>*>(world.Storage(SoundEmitter::s_typeId));
  if (!store || store->Size() == 0) return;
  // The walk changes only the records' entry lists, never the storage itself.
  store->ForEach([](EntityHandle handle, const SoundEmitter* emitter) {
    if (emitter->entries.Empty()) return;
    if (EngineEntity* e = EntityIdTable::Get(handle)) UpdateSounds(*e);
  });
}

}  // namespace SoundEmitterComponent
