// The rules of the model data checks, apart from the model loading they need: which archive files are
// models, the material rules of props and car parts, bones that nothing uses, and broken physics
// bodies. The frame-distributed checks that load the models through the model manager and feed these
// rules wait for the model streaming module; what they will pass in is the plain description below.
//
// Pure functions; any thread.
#pragma once
#include <vector>

#include "Core/Console/DataCheckStream.h"
#include "Core/Text/String.h"
#include "Game/App/DataChecks.h"

// True for the 52 gameplay bone names and the 11 gameplay prefixes (byte-wise, case-sensitive).
bool IsGameplayBone(StringView name);

// The model names among archive paths: ".mdl" and ".model" files outside "particles/" and "tests/",
// without their extension, sorted byte-wise, duplicates removed; then this agent's slice.
std::vector<String> ModelCheckList(const std::vector<String>& archivePaths, const DataCheckDistribution& distribution);

// One of the five part-specific material GUIDs (text form, any case).
bool IsPartSpecificMaterial(StringView guid);

// The material rules for a model's first mesh; findings at level 2 when `strict`, else 1.
void CheckModelMaterials(StringView modelPath, const std::vector<String>& firstMeshMaterialGuids, bool strict,
                         DataCheckStream& stream);

struct ModelBoneInfo {
  String name;
  bool animated = false;  // in some animation's bone mask
  bool jiggled = false;   // a jiggle chain's root or link
};
// Bones 1..n-1 that no animation or jiggle chain moves and that are not gameplay bones are reported.
void CheckModelBones(StringView modelName, const std::vector<ModelBoneInfo>& bones, DataCheckStream& stream);

struct ModelPhysicsBody {
  f32 rotation[4] = {0, 0, 0, 1};  // x, y, z, w
  f32 position[3] = {};
  String material;
};
void CheckModelPhysics(StringView modelName, const std::vector<ModelPhysicsBody>& bodies,
                       bool (*materialKnown)(StringView name), DataCheckStream& stream);
