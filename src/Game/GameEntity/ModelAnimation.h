// A loaded model's animation from the sequences its description names: one sequence per entry, with
// its activity (by name, from the activity table), length, weight, frame count, control kind and frame
// commands (their times as cycle positions), over a skeleton of the model's bones. The sequences carry no keys yet (the animation files are not read): they time
// the activities, hold frame-controlled positions and fire their events, but move no bone.
#pragma once
#include <memory>

#include "Core/Base/Types.h"

struct RenderModel;
struct AnimSequence;
struct FrameCommand;
class AnimModel;

// The animation, or null for a model without sequences; `keep` holds what it lives on.
const AnimModel* BuildModelAnimation(const RenderModel& model, std::shared_ptr<void>& keep);
// The frame commands of a sequence of a built animation (they live as long as it); 0 and null for none.
u32 ModelSequenceFrameCommands(const AnimSequence& sequence, const FrameCommand*& commands);
// Makes the model file manager build every loaded model's animation (start-up).
void InstallModelAnimation();
