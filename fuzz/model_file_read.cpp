// Geometry and physics chunk files of any bytes through the model file readers: each must refuse or
// give a model whose lists hold what the file held, without reading past the bytes given.
#include <cstddef>
#include <cstdint>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/ModelFiles.h"
#include "Engine/Physics/CollisionModel.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RenderModel model;
  if (ModelFileManager::ReadGeometry(data, size, model, "fuzz")) {
    Require(model.boneNames.Size() == model.inverseBind.Size());
    Require(model.boundsMin.x <= model.boundsMax.x);
  }
  if (const CollisionModel* c = ModelFileManager::ReadPhysics(data, size, 0, "fuzz")) {
    Require(c->ShapeCount() >= 1);
    CollisionModel::Release(const_cast<CollisionModel*>(c));
    CollisionModel::PurgeReleased();
  }
  return 0;
}
