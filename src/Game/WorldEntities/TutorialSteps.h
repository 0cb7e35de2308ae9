// Tutorial and onboarding step ids from their names. The steps (ids 0 to kTutorialStepCount - 1, the
// last being "CAREDITOR_CAR_AUTOBUILD_WIZARD") and their names belong to the game modes; the parser
// walks the names in id order. No match gives kTutorialStepCount, the value that stands for no step.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

constexpr u32 kTutorialStepCount = 55;

// The step of `name` among `stepNames` (kTutorialStepCount names in id order), compared exactly.
u32 Tutorial_StepFromName(StringView name, const StringView (&stepNames)[kTutorialStepCount]);
// Where the parser ends when nothing matched: one past the last step id.
u32 Tutorial_StepNotFound(StringView name);
