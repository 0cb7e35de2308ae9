// What the jump pad asks of the characters on foot: make a character jump with a velocity through its
// own replicated jump call. The character code fills it; until it does, characters are not thrown.
// Main thread only.
#pragma once
#include "Core/Math/Vector.h"

class EngineEntity;

class CharacterJumpServices {
 public:
  // False when the entity is no character with a movement controller (nothing done).
  virtual bool Jump(EngineEntity* character, const Vec3& velocity) = 0;

  static CharacterJumpServices* Get() { return s_instance; }
  static void Install(CharacterJumpServices* services) { s_instance = services; }

 protected:
  ~CharacterJumpServices() = default;

 private:
  static inline CharacterJumpServices* s_instance = nullptr;
};
