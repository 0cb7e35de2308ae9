// The script methods of `BaseEntity`.
//
// Every method reads and checks its arguments before acting; a nil self answers nothing.
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Engine/Entity/EngineComponents.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

namespace {
// Null when argument 0 gives no `BaseEntity`; the methods here test for that before they use it.
BaseEntity* Self(ScriptMethodArgs& a) { return static_cast<BaseEntity*>(a.GetObject(0, BaseEntity::s_class)); }
EngineEntity* Other(ScriptMethodArgs& a) { return static_cast<EngineEntity*>(a.GetObject(1, EngineEntity::s_class)); }

// Takes the wider class, for methods whose work goes through components or hooks and needs nothing
// of `BaseEntity`.
EngineEntity* AnyEntity(ScriptMethodArgs& a) {
  return static_cast<EngineEntity*>(a.GetObject(0, EngineEntity::s_class));
}

// Health: entities without a health component ignore the setters and answer 0.
void SetHealth(ScriptMethodArgs& a) {
  EngineEntity* e = AnyEntity(a);
  // Read before the null test on purpose: the argument is checked even when there is no entity to
  // act on. The other setters keep this order.
  const f32 value = a.GetFloat(1);
  if (e) HealthComponent::SetHealth(e, value);
}
void SetMaxHealth(ScriptMethodArgs& a) {
  EngineEntity* e = AnyEntity(a);
  const f32 value = a.GetFloat(1);
  if (e) HealthComponent::SetMaxHealth(e, value);
}
void GetMaxHealth(ScriptMethodArgs& a) {
  // Without an entity nothing is pushed, which differs from the 0 pushed for an entity that has no
  // health component.
  if (EngineEntity* e = AnyEntity(a)) a.PushFloat(HealthComponent::GetMaxHealth(e));
}
void GetHealth(ScriptMethodArgs& a) {
  if (EngineEntity* e = AnyEntity(a)) a.PushFloat(HealthComponent::GetHealth(e));
}
void Suicide(ScriptMethodArgs& a) {
  if (EngineEntity* e = AnyEntity(a)) HealthComponent::Kill(e);
}

// Classes with their own using rules (DvBaseEntity) bind their own method over this one.
void EnableUsing(ScriptMethodArgs& a) {
  EngineEntity* e = AnyEntity(a);
  const bool on = a.GetBool(1);
  if (!e) return;
  // The mask is replaced whole: on admits all players, off admits none, and an earlier per-player
  // selection is lost. An entity without the component is left alone.
  if (UsableComponent* u = UsableComponentType::Get(e)) u->enabledMask = on ? UsableComponent::kAllPlayers : 0;
}
void IsInStealth(ScriptMethodArgs& a) {
  if (BaseEntity* e = Self(a)) a.PushBool(e->IsStealthed());
}
void GetOwnerEntity(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  if (!e) return;
  const EntityHandle owner = e->GetOwnerHandle();
  // An entity without owner pushes a null object, so the script still gets an answer; only a
  // missing self pushes nothing. The handle is looked up at each call, so no owner pointer is kept
  // here.
  a.PushObject(owner == kNoEntityHandle ? nullptr : EntityIdTable::Get(owner));
}
void IsControlledByPlayer(ScriptMethodArgs& a) {
  EngineEntity* e = AnyEntity(a);
  if (!e) return;
  // The hook is tested first because it may not be installed; the answer is then false. The hook's
  // -1 means no player controls the entity, so player 0 counts as a player.
  a.PushBool(Gameplay().controllingPlayer && Gameplay().controllingPlayer(e) != -1);
}
void Despawn(ScriptMethodArgs& a) {
  if (BaseEntity* e = Self(a)) e->Despawn();
}

void GetPlayerIdx(ScriptMethodArgs& a) {
  if (EngineEntity* e = static_cast<EngineEntity*>(a.GetObject(0, EngineEntity::s_class)))
    a.PushInt(GetEntityPlayerIndex(e));
}
void SetRelationshipGroup(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  const i32 group = a.GetInt(1);
  // Pushes what the entity reports about the change, so a script can tell whether the group was
  // accepted.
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
  // Stays false when either entity lacks a rigid object component or the other entity is null, so
  // the script gets an answer in those cases too.
  bool touching = false;
  const RigidObjectComponent* mine = FindEngineComponent<RigidObjectComponent>(e);
  if (mine && other && FindEngineComponent<RigidObjectComponent>(other))
    for (EntityHandle h : mine->touching) touching = touching || h == other->Handle();
  a.PushBool(touching);
}
void StopAllSounds(ScriptMethodArgs& a) {
  if (BaseEntity* e = Self(a)) e->StopAllSounds();
}
void ChangeGameLayer(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  const char* name = a.GetRequiredString(1);
  if (e) e->ChangeGameLayer(StringView(name, static_cast<u32>(__builtin_strlen(name))));
}

void GetChildrenArray(ScriptMethodArgs& a) {
  BaseEntity* e = Self(a);
  if (!e) return;
  Vector<RttiBase*> children;
  // Reserved from the child count to avoid regrowth while filling. The array's size comes from the
  // sibling walk below, and an entity without children pushes an empty array.
  children.Reserve(static_cast<u32>(e->ChildCount()));
  // Direct children only, in sibling order; their own children are not visited.
  for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) children.PushBack(c);
  a.PushObjectArray(children.Data(), children.Size());
}

// Script names and the functions behind them. The registration receives no count, so the closing
// null pair must stay last: an entry placed after it would not be reached.
const ScriptMethodDesc kBaseEntityMethods[] = {
    {"SetHealth", &SetHealth},
    {"SetMaxHealth", &SetMaxHealth},
    {"GetMaxHealth", &GetMaxHealth},
    {"GetHealth", &GetHealth},
    {"EnableUsing", &EnableUsing},
    {"Suicide", &Suicide},
    {"IsInStealth", &IsInStealth},
    {"GetOwnerEntity", &GetOwnerEntity},
    {"GetPlayerIdx", &GetPlayerIdx},
    {"IsControlledByPlayer", &IsControlledByPlayer},
    {"SetRelationshipGroup", &SetRelationshipGroup},
    {"GetRelationshipGroup", &GetRelationshipGroup},
    {"EnableAiThink", &EnableAiThink},
    {"StopAllSounds", &StopAllSounds},
    {"IsHostileToMe", &IsHostileToMe},
    {"IsFriendlyToMe", &IsFriendlyToMe},
    {"IsInTouchList", &IsInTouchList},
    {"ChangeGameLayer", &ChangeGameLayer},
    {"Despawn", &Despawn},
    {"GetChildrenArray", &GetChildrenArray},
    {nullptr, nullptr},
};
// Constructing this static object registers the table for `BaseEntity`'s class; nothing else in
// the code here has to call it.
ScriptMethodRegistration s_baseEntityMethods(&BaseEntity::s_class, kBaseEntityMethods);
}  // namespace
