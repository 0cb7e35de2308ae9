// Working machines linked to a spline sound: while the local player's vehicle is among those a
// working machine affects (and the camera is in its normal mode), the machine's own work sound stops
// and the spline sound plays instead, so the machine is heard all along its spline; otherwise each
// machine plays its own. The spline sound's "active" stays 1 until 0.1 s after the last update that
// heard a machine. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Guid.h"
#include "Engine/Entity/EntityIdTable.h"

class EntityContainer;
class EngineEntity;

// What a machine tells the links (the machine classes implement it).
class SplineSoundMachine {
 public:
  virtual ~SplineSoundMachine() = default;
  virtual bool IsWorking() const = 0;
  // Bit i: player slot i is affected by the machine.
  virtual u32 AffectedSlots() const = 0;
};

// The sound operations of the links: a machine's channel 4 and the spline sound's playing cue.
class SplineSoundAudio {
 public:
  virtual ~SplineSoundAudio() = default;
  virtual bool ChannelPlaying(EngineEntity& entity, i32 channel) = 0;
  virtual void StopChannel(EngineEntity& entity, i32 channel) = 0;
  // "work_sound" on channel 4 with its cue parameter "active" 1.
  virtual void StartWorkSound(EngineEntity& machine) = 0;
  // The "active" parameter of the spline sound's playing cue; nothing when none plays.
  virtual void SetSplineActive(EngineEntity& splineSound, f32 value) = 0;
};

constexpr i32 kWorkSoundChannel = 4;
constexpr f64 kSplineSoundHold = static_cast<f64>(0.1f);

namespace SplineSoundLinks {
// The machine joins the record of its spline sound (appended when new).
void Register(const Guid& splineSound, EntityHandle machine, SplineSoundMachine* behaviour);
// The machine leaves; records left without machines go, the others keep their order.
void Unregister(EntityHandle machine);
void Reset();
u32 Count();
u32 MachineCount(u32 record);
// Once the level has loaded: an empty "cueName" of a linked spline sound takes the first machine's
// definition key "work_sound".
void InitCueNames(EntityContainer& container);
void Update(EntityContainer& container, f64 now, i32 localSlot, i32 camMode, SplineSoundAudio& audio);
}  // namespace SplineSoundLinks
