// Dust, sparks, spray or jets around the contact point of a legged or wheeled car part: four effect
// entities at four bones around the point, one per direction of motion (forward, backward, one side,
// the other), whose intensity follows the point's velocity along their direction every frame. The
// record is owned by the car part or module; a walker leg's jets are one (`LegJetEffects`: the
// "jet_effect" of its definition at the bones with the infix "m", "fx_m_b" to "fx_m_in"), as is a
// physics skill part's jet set. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;

struct FootEffects {
  static constexpr u32 kDirections = 4;

  EntityHandle entity = kNoEntityHandle;  // the owner
  EntityHandle effects[kDirections] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  bool created = false;
  i32 footBone = 0;
  // Set by the car code for a mirrored part: its sides swap.
  bool mirrored = false;

  // The effect named by `key` in the owner's definition, one per direction whose bone
  // "fx[_infix]_b|_fr|_ex|_in" the owner's model has; each attached there and stopped until needed.
  static void Create(FootEffects& record, const char* key, const char* boneInfix, EngineEntity* owner);
  // The same for an effect already named (0: none), when the key lives in another entity's definition
  // (a sub-part leg reads its multi-part's).
  static void CreateEffect(FootEffects& record, u32 effectId, const char* boneInfix, EngineEntity* owner);
  // Plays the effects while `enabled` and drives their parameters 0 (intensity) and 1 (1 - intensity).
  static void Update(FootEffects& record, bool enabled);
  // Stops the four effects; they stay.
  static void Stop(FootEffects& record);
  static void StopAll(FootEffects& record) { Stop(record); }
  // Removes the four effect entities.
  static void Release(FootEffects& record);

  // The intensity of each direction for a part turned by `rotation` whose foot moves at `velocity`.
  static void Intensities(const Quat& rotation, const Vec3& velocity, bool mirrored, f32 out[kDirections]);
  // The bone of direction `i`: "fx", "_" and the infix when one is given, then the direction's suffix.
  static void BoneName(u32 i, const char* boneInfix, char* out, u32 capacity);
};

// The jet effect set of a walker leg and of a physics skill part: the same four directed effects.
using LegJetEffects = FootEffects;
using JetEffectSet = FootEffects;
