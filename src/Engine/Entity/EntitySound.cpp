// An engine entity's sounds: cue instances started at its origin and grouped by a channel the
// caller chooses. Instances that have ended are only forgotten; the sound service owns them.
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Sound/SoundSystem.h"

namespace {
// Playing, or pending when its cue stops pending instances: those are stopped.
void StopInstance(SoundSystem& s, i32 h) {
  // A pending instance whose cue does not stop pending ones is left untouched, even though
  // DropChannel and StopAllSounds then forget its handle.
  const CueInstanceState state = s.State(h);
  if (state == CUE_INSTANCE_PLAYING || (state == CUE_INSTANCE_PENDING && s.StopsPending(h))) s.Stop(h);
}

// Visits the channel's live instances without changing the list; ended ones are skipped but stay
// until PlaySound or a drop clears them. Without a sound system or emitter `fn` never runs. It
// must not add or remove entries, as the loop is walking them.
template <class Fn>
void ForChannel(const EngineEntity& e, i32 channel, Fn&& fn) {
  SoundSystem* s = SoundSystem::Get();
  const SoundEmitter* emitter = e.GetSoundEmitter();
  if (!s || !emitter) return;
  for (const SoundEmitter::Entry& entry : emitter->entries)
    if (entry.channel == channel && s->IsLive(entry.handle)) fn(*s, entry.handle);
}

// Removes the channel's entries after `fn` ran on each live one.
template <class Fn>
void DropChannel(EngineEntity& e, i32 channel, Fn&& fn) {
  SoundSystem* s = SoundSystem::Get();
  SoundEmitter* emitter = e.GetSoundEmitter();
  if (!s || !emitter) return;
  // Compacts in place: `kept` never passes `i`, so no unread entry is overwritten and the order
  // holds. Dropping channel 1 from channels 1, 2, 1, 3 moves 2 and 3 to slots 0 and 1, then
  // truncates to 2.
  u32 kept = 0;
  for (u32 i = 0; i < emitter->entries.Size(); ++i) {
    const SoundEmitter::Entry entry = emitter->entries[i];
    if (entry.channel != channel) {
      emitter->entries[kept++] = entry;
      continue;
    }
    if (s->IsLive(entry.handle)) fn(*s, entry.handle);
  }
  emitter->entries.Truncate(kept);
}
}  // namespace

i32 EngineEntity::PlaySound(i32 channel, u32 cueName) {
  SoundSystem* s = SoundSystem::Get();
  if (!s || !s->Enabled() || m_handle == kNoEntityHandle) return kNoCueInstance;
  SoundEmitter* emitter = GetOrCreateSoundEmitter();
  if (!emitter) return kNoCueInstance;
  // Ended entries of every channel go before the limit is tested, so they cannot use up room. The
  // survivors are moved to where their bones are now.
  u32 kept = 0;
  for (u32 i = 0; i < emitter->entries.Size(); ++i) {
    const SoundEmitter::Entry entry = emitter->entries[i];
    if (!s->IsLive(entry.handle)) continue;
    s->SetPosition(entry.handle, BoneWorldMatrix(entry.bone).Translation());
    emitter->entries[kept++] = entry;
  }
  emitter->entries.Truncate(kept);
  // Tested before StartCue, so no instance is started that could not be recorded and later
  // stopped.
  if (emitter->entries.Size() >= SoundEmitter::kMaxEntries) return kNoCueInstance;
  const i32 h = s->StartCue(cueName, m_transform.position);
  if (h == kNoCueInstance) return kNoCueInstance;
  // The last field is the bone: entries made here follow bone 0 at later PlaySound calls.
  emitter->entries.PushBack(SoundEmitter::Entry{h, channel, 0});
  return h;
}

i32 EngineEntity::PlayDefSound(i32 channel, const char* key) {
  const char* cue = nullptr;
  // The order matters: `cue` is meaningful only once GetString has succeeded, and an empty cue is
  // refused before it is interned.
  if (!m_def || !m_def->scriptTable || !key || !m_def->scriptTable->GetString(key, cue) || !cue || !cue[0])
    return kNoCueInstance;
  return PlaySound(channel, NameTable::Intern(StringView(cue)));
}

bool EngineEntity::IsSoundEventPlaying(i32 channel) const {
  bool playing = false;
  ForChannel(*this, channel, [&](SoundSystem& s, i32 h) { playing = playing || s.IsEventValid(h); });
  return playing;
}

void EngineEntity::SetSoundParameter(i32 channel, u32 paramName, f32 value) {
  ForChannel(*this, channel, [&](SoundSystem& s, i32 h) { s.SetParamValue(h, paramName, value); });
}

void EngineEntity::SetSoundVolume(i32 channel, f32 volume) {
  ForChannel(*this, channel, [&](SoundSystem& s, i32 h) { s.SetVolume(h, volume); });
}

void EngineEntity::KeyOffSound(i32 channel) {
  // The entries stay listed, so volume and parameter changes still reach a sound after its
  // key-off. Instances without one play on.
  ForChannel(*this, channel, [](SoundSystem& s, i32 h) {
    if (s.HasKeyOff(h)) s.KeyOff(h);
  });
}

// Unlike KeyOffSound, this stops instances that have no key-off and forgets the whole channel.
void EngineEntity::ReleaseChannelSounds(i32 channel) {
  DropChannel(*this, channel, [](SoundSystem& s, i32 h) {
    if (s.HasKeyOff(h))
      s.KeyOff(h);
    else
      StopInstance(s, h);
  });
}

void EngineEntity::StopChannelSounds(i32 channel) { DropChannel(*this, channel, &StopInstance); }

void EngineEntity::StopAllSounds() {
  SoundSystem* s = SoundSystem::Get();
  SoundEmitter* emitter = GetSoundEmitter();
  if (!s || !emitter) return;
  for (const SoundEmitter::Entry& entry : emitter->entries)
    if (s->IsLive(entry.handle)) StopInstance(*s, entry.handle);
  emitter->entries.Clear();
}
