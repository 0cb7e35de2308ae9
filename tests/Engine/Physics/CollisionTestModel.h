// Collision models for the physics tests: loaded from a written chunk, released and purged when the
// test lets go of them.
#pragma once
#include <memory>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/CollisionModel.h"
#include "CollisionChunkWriter.h"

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

// One box of the given half extents around `centre`.
inline ModelPtr BoxModel(const Vec3& half, const char* name, const Vec3& centre = Vec3()) {
  CollisionChunkWriter w;
  ChunkShape box;
  box.m_type = kCollisionBox;
  box.m_position = centre;
  box.m_params[0] = half.x;
  box.m_params[1] = half.y;
  box.m_params[2] = half.z;
  w.AddShape(box);
  return LoadModel(w.Build(21), name);
}

}  // namespace test
