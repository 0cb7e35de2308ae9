// Collision models for the physics tests: loaded from a written chunk, released and purged when the
// test lets go of them.
#pragma once
#include <memory>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/CollisionModel.h"

namespace test {

struct ModelDeleter {
  void operator()(CollisionModel* m) const {
    CollisionModel::Release(m);
    CollisionModel::PurgeReleased();
  }
};
using ModelPtr = std::unique_ptr<CollisionModel, ModelDeleter>;

inline ModelPtr LoadModel(const std::vector<u8>& chunk, const char* name) {
  return ModelPtr(
      CollisionModel::Load(chunk.data(), static_cast<u32>(chunk.size()), NameTable::Intern(StringView(name))));
}

}  // namespace test
