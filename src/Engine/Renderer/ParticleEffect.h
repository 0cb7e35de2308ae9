// The particle effects that entities show, as far as the entity tables use them: the effect's name and
// whether its resources have loaded.
//
// The particles library is an interface: the effect streaming installs the real one; tests install a
// fake whose effects they load. References are counted by the library (`AddRef` / `Release`). Game
// thread only.
#pragma once
#include "Core/Base/Types.h"

struct ParticleEffect {
  u32 name = 0;         // NameTable id
  bool loaded = false;  // also set when the load failed: the effect then shows nothing

  bool IsLoaded() const { return loaded; }
};

class ParticlesLibrary {
 public:
  virtual ~ParticlesLibrary() = default;
  virtual void AddRef(ParticleEffect* effect) = 0;
  virtual void Release(ParticleEffect* effect) = 0;

  // The installed library, or null.
  static ParticlesLibrary* Get();
  static void Set(ParticlesLibrary* library);
};
