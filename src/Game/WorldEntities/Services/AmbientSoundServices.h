// What an ambient sound asks of the physics world and the game network: an any-hit ray for its
// obstruction test, the named call that plays it on every client and whether this instance is a
// client. The physics layer and the game network fill it; without it rays hit nothing and nothing is
// sent. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class AmbientSoundServices {
 public:
  virtual bool RayTestAny(const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask) = 0;
  // "PlayAmbientSoundByName" with the entity name, to every player (a server's clients).
  virtual void SendPlayAmbientSoundByName(StringView name) = 0;
  virtual bool IsClient() = 0;

  static AmbientSoundServices* Get() { return s_instance; }
  static void Install(AmbientSoundServices* services) { s_instance = services; }

 protected:
  ~AmbientSoundServices() = default;

 private:
  static inline AmbientSoundServices* s_instance = nullptr;
};
