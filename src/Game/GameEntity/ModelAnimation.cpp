#include "Game/GameEntity/ModelAnimation.h"

#include <vector>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/ModelFiles.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/GameEntity/Activities.h"

namespace {
struct BuiltAnimation {
  AnimSkeleton skeleton;
  std::unique_ptr<AnimModel> model;
  std::vector<std::unique_ptr<AnimSequence>> sequences;
};

const char* Text(u32 id) {
  const char* t = id ? NameTable::GetText(id) : nullptr;
  return t ? t : "";
}
}  // namespace

const AnimModel* BuildModelAnimation(const RenderModel& model, std::shared_ptr<void>& keep) {
  if (model.sequences.Empty()) return nullptr;
  auto built = std::make_shared<BuiltAnimation>();
  for (u32 bone = 0; bone < model.BoneCount(); ++bone)
    built->skeleton.AddBone(StringView(Text(model.boneNames[bone])), -1, BoneTransform{});
  built->model = std::make_unique<AnimModel>(built->skeleton);
  for (const RenderModel::SequenceDesc& d : model.sequences) {
    auto sequence = std::make_unique<AnimSequence>();
    sequence->name = Text(d.name);  // the name table keeps its texts for the process
    bool found = false;
    sequence->activity = d.activity ? FindActivity(StringView(Text(d.activity)), &found) : kActivityNone;
    if (d.activity && !found)
      CORE_LOG(LOG_ERROR, "Model '%s' sequence '%s': unknown activity '%s'", Text(model.name), sequence->name,
               Text(d.activity));
    sequence->duration = d.duration;
    sequence->weight = d.weight;
    sequence->controlKind = d.controlKind;
    // Its frames, for an owner that puts it at one; no bone moves (boneCount 0), so no keys are held.
    sequence->keyCount = d.frames;
    built->model->AddSequence(sequence.get());
    built->sequences.push_back(std::move(sequence));
  }
  const AnimModel* animation = built->model.get();
  keep = std::move(built);
  return animation;
}

void InstallModelAnimation() { ModelFileManager::SetAnimationBuilder(&BuildModelAnimation); }
