/*
 * Connects script calls to the blackboard kept by the behaviour scheduler; both methods read the
 * name argument before they test the entity and the scheduler.
 */
#include "Game/AI/BehaviorBlackboardMethods.h"

#include "Core/Script/ScriptMethodArgs.h"
#include "Game/AI/BehaviorScheduler.h"

namespace BehaviorBlackboard {

void SetValueMethod(ScriptMethodArgs& a, EngineEntity* self) {
  const char* name = a.GetRequiredString(1);
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  if (self && behaviours) behaviours->SetBlackboardValue(*self, name, a.State(), 4);  // argument 2
}

void GetValueMethod(ScriptMethodArgs& a, EngineEntity* self) {
  const char* name = a.GetRequiredString(1);
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  // The result is counted only after a successful push, keeping the count equal to what was
  // pushed.
  if (self && behaviours && behaviours->PushBlackboardValue(*self, name, a.State())) a.AddPushed(1);
}

}  // namespace BehaviorBlackboard
