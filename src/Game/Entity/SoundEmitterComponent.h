// The game's rules for the cues an entity plays through its SoundEmitter: a cue started on a channel
// other than 0 replaces what that channel held, a cue may follow a bone, at most 16 cues are held,
// and once per frame every held cue is moved with its entity (or bone) and dropped when it ended.
// The emitter's `state` word is its silenced switch: non-zero refuses new cues without a message.
// Main thread only; the storage must not change while UpdateAll walks it.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;
class EntityWorld;

// Bone index of a cue that follows the entity itself.
constexpr i32 kSoundOnEntity = -1;

struct SoundAttributes {
  Vec3 position;  // the centre of the entity's scaled local bounds, in world space
  Vec3 velocity;  // the main body's, else the parent's, else zero
  Vec3 forward;
  Vec3 up;
};

namespace SoundEmitterComponent {
SoundAttributes ComputeAttributes(EngineEntity& entity);
// The started cue instance, or -1 (sound off, no emitter possible, silenced, empty name, the sound
// service refused it, or 16 cues held: WARNING).
i32 StartSound(EngineEntity& entity, i32 channel, StringView cue, i32 bone);
// Moves every held cue with the entity and forgets those that ended, keeping the order of the rest.
void UpdateSounds(EngineEntity& entity);
// UpdateSounds for every entity of the world with held cues.
void UpdateAll(EntityWorld& world);
}  // namespace SoundEmitterComponent
