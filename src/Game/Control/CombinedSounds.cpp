/*
 * Starts positional one-shot cues and drops those that would only repeat a close twin. Play
 * compares a new cue with the held records, using a radius that grows with the listener's
 * distance, then starts it, sets its obstruction parameters and records it. Play does not look at
 * a record's age, so Purge has to run regularly for old records to stop suppressing cues.
 */
#include "Game/Control/CombinedSounds.h"

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/SoundObstruction.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/GameModuleConsole.h"

f32 CombinedSoundList::HearingDistanceSq(const Vec3& position) {
  const SoundSystem* sound = SoundSystem::Get();
  const Vec3 listener = sound ? sound->ListenerPosition() : Vec3();
  const f32 scale = Sound_HackDistanceScale.value.f;
  // A scale of 0 or one that is not a number would put every sound at the listener or nowhere.
  const f32 s = scale > 0.0f ? scale : 1.0f;
  // Dividing by s * s brings the result back to world units. With s 0.5, listener x 20 and
  // position x 200, (100 - 20)^2 / 0.25 is 25600, a distance of 160.
  return (position * s - listener).LengthSq() / (s * s);
}

bool CombinedSoundList::Play(PhysicsQueryWorld* queries, u32 cueName, i32 channelMask, const Vec3& position,
                             f64 now) {
  const f32 d2 = HearingDistanceSq(position);
  const f32 c = s_combineDistCoef.Float();
  // Both sides are squared, which avoids roots: a coefficient of 0.1 at hearing distance 100
  // suppresses twins closer than 10.
  for (const Record& r : m_records)
    if (r.name == cueName && r.channelMask == channelMask && (position - r.position).LengthSq() < c * c * d2)
      return false;
  if (m_records.Size() >= kCapacity) return false;
  SoundSystem* sound = SoundSystem::Get();
  i32 cue = kNoCueInstance;
  if (sound && sound->Enabled() && cueName != 0) {
    cue = sound->InitInstance(cueName, OneShotCueParams(channelMask, position));
  }
  if (cue != kNoCueInstance && sound->IsLive(cue) && queries) {
    static const u32 obstruction = NameTable::Intern(StringView("obstruction"));
    static const u32 occlusion = NameTable::Intern(StringView("occlusion"));
    const u32 layer = static_cast<u32>(channelMask);
    if (sound->HasParam(cue, obstruction))
      sound->SetParamValue(cue, obstruction,
                           Physics::SoundObstruction(*queries, sound->ListenerPosition(), position, layer));
    if (sound->HasParam(cue, occlusion))
      sound->SetParamValue(cue, occlusion, Physics::SoundOcclusion(*queries, position, layer));
  }
  // A cue the sound service refused still suppresses its twins.
  m_records.PushBack(Record{position, channelMask, cueName, now});
  return true;
}

void CombinedSoundList::Purge(f64 now) {
  const f64 t = s_combineTime.Float();
  // Walking backwards makes the swap removal sound: the record moved into the gap was already
  // checked. Record order is not kept.
  for (u32 i = m_records.Size(); i-- > 0;)
    if (m_records[i].startTime + t < now) {
      m_records[i] = m_records[m_records.Size() - 1];
      m_records.PopBack();
    }
}
