/*
 * Builds an animation model from a render model's sequence descriptions and makes each sequence's
 * frame commands findable by the sequence's address. The commands are owned by the built
 * animation, while a process-wide map, guarded by one mutex, points into them. Entries are added
 * once the build is complete and erased when the animation is destroyed. InstallModelAnimation
 * hands the builder to the model file manager.
 */
#include "Game/GameEntity/ModelAnimation.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/ModelFiles.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/FrameCommands.h"

namespace {
// The frame commands of the built sequences, found by sequence (models may load off the main thread).
struct CommandList {
  const FrameCommand* commands;
  u32 count;
};
std::mutex& CommandsLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const AnimSequence*, CommandList>& CommandsOf() {
  static std::unordered_map<const AnimSequence*, CommandList> lists;
  return lists;
}

struct BuiltAnimation {
  AnimSkeleton skeleton;
  std::unique_ptr<AnimModel> model;
  std::vector<std::unique_ptr<AnimSequence>> sequences;
  std::vector<std::vector<FrameCommand>> commands;  // per sequence
  // The entries go before the members are freed; otherwise a lookup could return freed commands,
  // or a later sequence at the same address could inherit them.
  ~BuiltAnimation() {
    std::lock_guard<std::mutex> hold(CommandsLock());
    for (const auto& sequence : sequences) CommandsOf().erase(sequence.get());
  }
};

bool FindFrameCommandKind(StringView name, EFrameCommand& out) {
  for (u32 k = 0; k < static_cast<u32>(EFrameCommand::Count); ++k)
    if (name == StringView(FrameCommandName(static_cast<EFrameCommand>(k)))) {
      out = static_cast<EFrameCommand>(k);
      return true;
    }
  return false;
}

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
    // An id of 0 means no activity and is not an error. An unknown name is logged, and the
    // sequence is still built.
    sequence->activity = d.activity ? FindActivity(StringView(Text(d.activity)), &found) : kActivityNone;
    if (d.activity && !found)
      CORE_LOG(LOG_ERROR, "Model '%s' sequence '%s': unknown activity '%s'", Text(model.name), sequence->name,
               Text(d.activity));
    sequence->duration = d.duration;
    sequence->weight = d.weight;
    sequence->controlKind = d.controlKind;
    // Its frames, for an owner that puts it at one; no bone moves (boneCount 0), so no keys are held.
    sequence->keyCount = d.frames;
    // Their times become cycle positions of the sequence: seconds over its duration, a position as given.
    std::vector<FrameCommand> commands;
    for (const RenderModel::SequenceDesc::FrameCommandDesc& c : d.frameCommands) {
      FrameCommand command;
      if (!FindFrameCommandKind(StringView(Text(c.type)), command.kind)) {
        CORE_LOG(LOG_ERROR, "Can't find frame command type '%.256s' in '%s'", Text(c.type), Text(model.name));
        continue;
      }
      // A negative time is already a position: -0.25 gives 0.25. Otherwise 1.5 s in a 2 s sequence
      // gives 0.75, and 3 s gives 1.5, clamped to 1. A sequence without duration puts its timed
      // commands at 0, which avoids dividing by zero.
      const f32 at = c.time < 0.0f ? -c.time : (d.duration > 0.0f ? c.time / d.duration : 0.0f);
      command.time = std::clamp(at, 0.0f, 1.0f);
      command.parameters = c.parameters ? Text(c.parameters) : nullptr;
      commands.push_back(command);
    }
    built->model->AddSequence(sequence.get());
    built->sequences.push_back(std::move(sequence));
    built->commands.push_back(std::move(commands));
  }
  {
    // Registration waits until the command lists are final, because the map stores raw pointers to
    // their data. Sequences without commands get no entry, which the lookup reports as 0 and null.
    std::lock_guard<std::mutex> hold(CommandsLock());
    for (size_t i = 0; i < built->sequences.size(); ++i)
      if (!built->commands[i].empty())
        CommandsOf()[built->sequences[i].get()] =
            CommandList{built->commands[i].data(), static_cast<u32>(built->commands[i].size())};
  }
  const AnimModel* animation = built->model.get();
  // The raw pointer is taken first because this move empties built. The caller must hold keep for
  // as long as it uses the animation; releasing the last reference runs the destructor that
  // unregisters the commands.
  keep = std::move(built);
  return animation;
}

// The lock covers the lookup alone, so the caller must keep the animation alive while it reads the
// returned commands.
u32 ModelSequenceFrameCommands(const AnimSequence& sequence, const FrameCommand*& commands) {
  std::lock_guard<std::mutex> hold(CommandsLock());
  const auto found = CommandsOf().find(&sequence);
  commands = found != CommandsOf().end() ? found->second.commands : nullptr;
  return found != CommandsOf().end() ? found->second.count : 0;
}

void InstallModelAnimation() { ModelFileManager::SetAnimationBuilder(&BuildModelAnimation); }
