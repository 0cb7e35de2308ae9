// The script methods of `BaseEntity` that the entity core can answer so far: player index, relationship
// group and relations, the AI think switch, contacts and the game layer. Health, using, stealth and
// ownership come with their components.
//
// Every method reads and checks its arguments before acting; a nil self answers nothing.
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {
BaseEntity* Self(ScriptMethodArgs& a) { return static_cast<BaseEntity*>(a.GetObject(0, BaseEntity::s_class)); }
EngineEntity* Other(ScriptMethodArgs& a) { return static_cast<EngineEntity*>(a.GetObject(1, EngineEntity::s_class)); }

void GetPlayerIdx(ScriptMethodArgs& a) {
  if (EngineEntity* e = static_cast<EngineEntity*>(a.GetObject(0, EngineEntity::s_class)))
    a.PushInt(GetEntityPlayerIndex(e));
}
void SetRelationshipGroup(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  const i32 group = a.GetInt(1);
  if (e) a.PushBool(e->SetRelationshipGroup(group));
}
void GetRelationshipGroup(ScriptMethodArgs& a) {
  if (BaseEntity* e = Self(a)) a.PushInt(e->RelationshipGroup());
}
void EnableAiThink(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (e) e->EnableAiThink(on);
}
void IsHostileToMe(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  EngineEntity* other = Other(a);
  if (e) a.PushBool(IsHostileTo(e, other));
}
void IsFriendlyToMe(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  EngineEntity* other = Other(a);
  if (e) a.PushBool(IsFriendlyTo(e, other));
}
void IsInTouchList(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  EngineEntity* other = Other(a);
  if (!e) return;
  bool touching = false;
  const RigidObjectComponent* mine = FindEngineComponent<RigidObjectComponent>(e);
  if (mine && other && FindEngineComponent<RigidObjectComponent>(other))
    for (EntityHandle h : mine->touching) touching = touching || h == other->Handle();
  a.PushBool(touching);
}
void ChangeGameLayer(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  const char* name = a.GetRequiredString(1);
  if (e) e->ChangeGameLayer(StringView(name, static_cast<u32>(__builtin_strlen(name))));
}

const ScriptMethodDesc kBaseEntityMethods[] = {
    {"GetPlayerIdx", &GetPlayerIdx},
    {"SetRelationshipGroup", &SetRelationshipGroup},
    {"GetRelationshipGroup", &GetRelationshipGroup},
    {"EnableAiThink", &EnableAiThink},
    {"IsHostileToMe", &IsHostileToMe},
    {"IsFriendlyToMe", &IsFriendlyToMe},
    {"IsInTouchList", &IsInTouchList},
    {"ChangeGameLayer", &ChangeGameLayer},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_baseEntityMethods(&BaseEntity::s_class, kBaseEntityMethods);
}  // namespace
