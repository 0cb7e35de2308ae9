#include "Game/Control/ImpactSoundQueue.h"

#include <algorithm>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Control/CombinedSounds.h"
#include "Game/GameEntity/ImpactSoundPool.h"

namespace ImpactSoundQueue {
void UpdateListener(ImpactSoundPool& pool) {
  const SoundSystem* sound = SoundSystem::Get();
  if (!sound) return;
  const f32 scale = Sound_HackDistanceScale.value.f;
  // A scale of 0 or one that is not a number would put every sound at the listener or nowhere.
  const f32 s = scale > 0.0f ? scale : 1.0f;
  pool.SetListener(sound->ListenerPosition(), s);
  f32 farthest = 0.0f;
  for (u32 i = 0; i < pool.KnownCount(); ++i)
    farthest = std::max(farthest, sound->CueMaximumDistance(pool.Known(i).name));
  // The cues' distances are the sound service's, measured from the scaled listener.
  pool.SetMaxDistance(farthest / s);
}

void Flush(ImpactSoundPool& pool) {
  const u32 count = pool.PendingCount();
  if (count == 0) return;
  u32 order[ImpactSoundPool::kMaxPending];
  f32 distance[ImpactSoundPool::kMaxPending];
  for (u32 i = 0; i < count; ++i) {
    order[i] = i;
    distance[i] = pool.DistanceSq(pool.PendingAt(i).position);
  }
  // Only the first four places matter; which of two equally near sounds wins is not promised.
  const u32 played = std::min(count, kPlayedPerFrame);
  std::partial_sort(order, order + played, order + count, [&](u32 a, u32 b) { return distance[a] < distance[b]; });
  SoundSystem* sound = SoundSystem::Get();
  const bool audible = sound && sound->Enabled();
  const u32 power = NameTable::Intern(StringView("power"));
  for (u32 k = 0; k < played; ++k) {
    const ImpactSoundPool::Pending& p = pool.PendingAt(order[k]);
    ImpactSoundPool::KnownSound& known = pool.Known(p.sound);
    known.lastPlayed = g_FrameTimer.realTime;
    if (!audible) continue;
    const i32 cue = sound->InitInstance(known.name, OneShotCueParams(static_cast<i32>(p.layerMask), p.position));
    if (cue != kNoCueInstance && sound->IsLive(cue)) sound->SetParamValue(cue, power, p.strength);
  }
  pool.ClearPending();
}
}  // namespace ImpactSoundQueue
