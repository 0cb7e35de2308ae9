/*
 * Hands out one shared default record, built on the first call; a write through the pointer is
 * seen by all who hold it.
 */
#include "Engine/Physics/Material.h"

namespace Physics {

Material* DefaultMaterial() {
  static Material s_default{0.5f, 0.5f, 0.0f, 0.0f, 0, -1};
  return &s_default;
}

}  // namespace Physics
