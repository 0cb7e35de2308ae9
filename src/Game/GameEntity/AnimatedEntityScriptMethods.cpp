// The script methods of `AnimatedEntity`: activities by name and the IK chains. Every method reads its
// arguments before acting (a wrong kind raises the script error); a nil self answers nothing.
#include <cstring>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Game/GameEntity/AnimatedEntity.h"

namespace {
AnimatedEntity* Self(ScriptMethodArgs& a) {
  return static_cast<AnimatedEntity*>(a.GetObject(0, AnimatedEntity::s_class));
}

void SetActivity(ScriptMethodArgs& a) {
  AnimatedEntity* e = Self(a);
  const char* name = a.GetRequiredString(1);
  const bool loop = a.GetBool(2);
  if (e) e->SetActivityByName(StringView(name, static_cast<u32>(std::strlen(name))), loop);
}
void GetCurrentActivityName(ScriptMethodArgs& a) {
  if (AnimatedEntity* e = Self(a)) a.PushCString(e->CurrentActivityName());
}
void IsActivityFinished(ScriptMethodArgs& a) {
  if (AnimatedEntity* e = Self(a)) a.PushBool(e->IsActivityFinished());
}
void SolveIKImmediately(ScriptMethodArgs& a) {
  AnimatedEntity* e = Self(a);
  const Vec3 target = a.GetVec3(1);
  const Vec3 direction = a.GetVec3(2);
  const i32 chain = a.GetInt(3);
  const bool force = a.GetBool(4);
  if (e) a.PushBool(e->SolveIKImmediately(target, direction, chain, force));
}
// The script name keeps its historic spelling: level scripts call it so.
void ApplyIKChainContinuously(ScriptMethodArgs& a) {
  AnimatedEntity* e = Self(a);
  const i32 chain = a.GetInt(1);
  const bool enable = a.GetBool(2);
  if (e) e->ApplyIKChainContinuously(chain, enable);
}
void SetIKSpeedFactor(ScriptMethodArgs& a) {
  AnimatedEntity* e = Self(a);
  const f32 factor = a.GetFloat(1);
  const i32 chain = a.GetInt(2);
  if (e) e->SetIKSpeedFactor(factor, chain);
}

const ScriptMethodDesc kAnimatedEntityMethods[] = {
    {"SetActivity", &SetActivity},
    {"GetCurrentActivityName", &GetCurrentActivityName},
    {"IsActivityFinished", &IsActivityFinished},
    {"SolveIKImmediately", &SolveIKImmediately},
    {"ApplyIKChainTransfromContinuesly", &ApplyIKChainContinuously},
    {"SetIKSpeedFactor", &SetIKSpeedFactor},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_animatedEntityMethods(&AnimatedEntity::s_class, kAnimatedEntityMethods);
}  // namespace
