// The model data checks: which archive files are models, the material rules of props and car parts,
// bones that nothing uses, broken physics bodies (pure functions, any thread), and the three
// frame-distributed checks that load the models through the model manager and feed them those rules
// a little per frame (main thread):
//   CheckAllModels    every model of the mounted archives (this agent's slice), at most 32 held while
//                     they stream; the material rules and the tree bones;
//   CheckModelPhysics every physics description ("*.mdp"): body materials and transforms;
//   CheckModelBones   every model ("*.mdl", or the one its parameter names): unused bones.
// The two synchronous ones spend about 10 ms a frame.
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
void ReportUnusedBones(StringView modelName, const std::vector<ModelBoneInfo>& bones, DataCheckStream& stream);

struct ModelPhysicsBody {
  f32 rotation[4] = {0, 0, 0, 1};  // x, y, z, w
  f32 position[3] = {};
  String material;
};
void ReportPhysicsBodies(StringView modelName, const std::vector<ModelPhysicsBody>& bodies,
                       bool (*materialKnown)(StringView name), DataCheckStream& stream);

struct RenderModel;

// Tree bones whose start and end are closer than 0.001 on every axis are errors.
void CheckSpeedTreeBones(StringView modelPath, const RenderModel& model, DataCheckStream& stream);

class CheckAllModels final : public FrameDistributedDataCheck {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxHeld = 32;
  ~CheckAllModels() override;
  bool Init(StringView params) override;
  bool Step(DataCheckStream& stream) override;
  // This agent's models, in check order.
  const std::vector<u32>& Names() const { return m_names; }
  u32 HeldCount() const { return m_heldCount; }

 private:
  std::vector<u32> m_names;  // name-table ids: this agent's slice of the sorted list
  u32 m_next = 0;
  RenderModel* m_held[kMaxHeld] = {};
  u32 m_heldCount = 0;
  bool m_strict = false;
};

// The two synchronous checks: a list of names, loaded one after another for about 10 ms a frame.
class SyncModelCheck : public FrameDistributedDataCheck {
 public:
  static ClassDescriptor s_class;
  static constexpr f64 kStepSeconds = 0.010;
  bool Step(DataCheckStream& stream) final;
  const std::vector<u32>& Names() const { return m_names; }

 protected:
  virtual void CheckModel(u32 name, const RenderModel& model, DataCheckStream& stream) = 0;
  // The archive files matching `pattern`, without their extension, interned.
  void ListArchive(StringView pattern);
  std::vector<u32> m_names;
  u32 m_next = 0;
};

class CheckModelPhysics final : public SyncModelCheck {
 public:
  static ClassDescriptor s_class;
  bool Init(StringView params) override;

 private:
  void CheckModel(u32 name, const RenderModel& model, DataCheckStream& stream) override;
};

class CheckModelBones final : public SyncModelCheck {
 public:
  static ClassDescriptor s_class;
  // Empty: every model; otherwise the one model it names.
  bool Init(StringView params) override;

 private:
  void CheckModel(u32 name, const RenderModel& model, DataCheckStream& stream) override;
};

// The models the three checks have looked at in this process (each check adds its own).
struct ModelCheckCounts {
  u32 models = 0;     // CheckAllModels
  u32 physics = 0;    // CheckModelPhysics
  u32 skeletons = 0;  // CheckModelBones
};
ModelCheckCounts& ModelCheckTally();

// Puts the three checks in the class registry, where the data check runs find them by name.
void RegisterModelDataChecks();
