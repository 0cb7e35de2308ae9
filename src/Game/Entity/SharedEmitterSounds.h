// One looping cue standing for several moving emitters (the projectiles of one source share one
// "work_sound"). Producers start the cue and add a record or join the record of their key; every
// frame the list places each cue at the mean of its living emitters and stops it, the same frame,
// when the last one is gone. Removal moves the last record into the gap: the order is not kept.
// Main thread; created and destroyed with the game logic.
#pragma once
#include <vector>

#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

struct SharedEmitterSound {
  i64 key = -1;
  i32 cue = -1;
  InlineVector<EntityHandle, 4> emitters;
};

class SharedEmitterSoundList {
 public:
  // The producer's record with its started cue; returns it for its first emitters.
  SharedEmitterSound& Add(i64 key, i32 cue);
  // The record of the key, or null.
  SharedEmitterSound* Find(i64 key);
  // Adds the emitter to the record of the key; false when there is none.
  bool AddEmitter(i64 key, EntityHandle emitter);

  void Update();
  // Stops every valid cue and empties the list (level reset, shutdown).
  void StopAll();

  u32 Size() const { return static_cast<u32>(m_records.size()); }
  const SharedEmitterSound& At(u32 i) const { return m_records[i]; }

 private:
  void RemoveAt(u32 i);
  std::vector<SharedEmitterSound> m_records;
};

// The game logic's list (null outside a game).
SharedEmitterSoundList* GetSharedEmitterSounds();
void SetSharedEmitterSounds(SharedEmitterSoundList* list);
