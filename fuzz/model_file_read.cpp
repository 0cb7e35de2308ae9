// Geometry and physics chunk files and description texts of any bytes through the model file readers:
// each must refuse or give a model whose lists hold what the file held, without reading past the bytes
// given; every sequence a description names keeps a usable length and weight, and the pose ranges its
// pose parameters give are in order.
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <vector>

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
  std::vector<char> mesh, physics;
  Vector<RenderModel::SequenceDesc> sequences;
  ModelFileManager::ReadDescription(StringView(reinterpret_cast<const char*>(data), static_cast<u32>(size)),
                                    StringView("base"), mesh, physics, "fuzz", &sequences);
  Require(mesh.size() <= 59 && physics.size() <= 59);
  for (const RenderModel::SequenceDesc& s : sequences) {
    Require(s.name != 0);
    Require(std::isfinite(s.duration) && s.duration > 0.0f);
    Require(std::isfinite(s.weight) && s.weight >= 0.0f);
    for (const RenderModel::SequenceDesc::PoseAxis* a : {&s.poseX, &s.poseY})
      Require(!a->ranged || (a->name != 0 && std::isfinite(a->min) && std::isfinite(a->max)));
  }
  // The pose ranges the sequences give are each in order.
  model.sequences = std::move(sequences);
  model.CollectPoseRanges();
  for (const RenderModel::PoseRange& r : model.poseRanges) Require(r.name != 0 && r.min <= r.max);
  return 0;
}
