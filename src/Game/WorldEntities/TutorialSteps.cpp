/*
 * Finds a step id by exact linear search, returning the first match, or the count when none
 * matches.
 */
#include "Game/WorldEntities/TutorialSteps.h"

u32 Tutorial_StepFromName(StringView name, const StringView (&stepNames)[kTutorialStepCount]) {
  for (u32 id = 0; id < kTutorialStepCount; ++id)
    if (stepNames[id] == name) return id;
  return Tutorial_StepNotFound(name);
}

u32 Tutorial_StepNotFound(StringView) { return kTutorialStepCount; }
