// What the level sounds (ambient, spline and attached-beam sounds) ask of the sound system, the
// physics world and the game network beyond the cue instances of `SoundSystem`: whether a cue exists
// and how far it carries, whether a started instance's event has a parameter, the listener points as
// the sound system keeps them (already multiplied by `Sound.HackDistanceScale`), the sound tags, an
// any-hit ray, and the named call that plays an ambient sound on every client. The sound module, the
// physics layer and the game network fill it; without it cues count as unknown, the listener stands
// at the origin, rays hit nothing and nothing is sent. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class LevelSoundServices {
 public:
  virtual bool CueExists(u32 cueName) = 0;
  virtual f32 CueMaximumDistance(u32 cueName) = 0;
  virtual bool HasParam(i32 cueInstance, u32 paramName) = 0;
  virtual Vec3 ListenerPosition() = 0;
  virtual Vec3 ListenerAttenuationPoint() = 0;
  // A tag stays active while any source holds it (the sound system counts the holders).
  virtual void AddTags(const u32* tags, u32 count) = 0;
  virtual void RemoveTags(const u32* tags, u32 count) = 0;
  // The instance's pan override flag, beside its "OverridePanMix" parameter.
  virtual void SetPanOverride(i32 cueInstance, bool on) = 0;
  virtual bool RayTestAny(const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask) = 0;
  // "PlayAmbientSoundByName" with the entity name, to every player (a server's clients).
  virtual void SendPlayAmbientSoundByName(StringView name) = 0;
  virtual bool IsClient() = 0;

  static LevelSoundServices* Get() { return s_instance; }
  static void Install(LevelSoundServices* services) { s_instance = services; }

 protected:
  ~LevelSoundServices() = default;

 private:
  static inline LevelSoundServices* s_instance = nullptr;
};
