// The process's manager of the textures read from the game's data files. The renderer makes it when it
// is created (starting at the user's `r_textureQuality`) and deletes it when it goes.
//
// Only its quality level is kept so far: 0 (lowest) to 2 (full), the level the texture loads are to be
// made at. The game lowers it for levels its settings name and puts the user's level back afterwards.
//
// Any thread: the level is read and written under the manager's lock.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"

class StaticTextureAssetManager {
 public:
  static constexpr i32 kMaxQuality = 2;

  // The renderer's manager, or null while no renderer exists.
  static StaticTextureAssetManager* Get();
  static void Create(i32 quality);
  static void Destroy();

  // 0..kMaxQuality; a level above it is a broken invariant.
  void SetQuality(i32 quality);
  i32 Quality() const;

 private:
  mutable SpinLock m_lock;
  i32 m_quality = 0;
};
