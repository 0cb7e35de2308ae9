// The blackboard accessors that every behaviour-driven class lists among its script methods:
// "BT_SetBBValue" (name, value) stores the value under the name in the blackboard of the entity's
// tree, "BT_GetBBValue" (name) gives it back. Without a scheduler, a tree or such an entry nothing is
// stored and nothing is given. Main thread.
#pragma once

class EngineEntity;
class ScriptMethodArgs;

namespace BehaviorBlackboard {
// `self` is the method's object as the class resolved it (null: nothing happens).
void SetValueMethod(ScriptMethodArgs& a, EngineEntity* self);
void GetValueMethod(ScriptMethodArgs& a, EngineEntity* self);
}  // namespace BehaviorBlackboard
