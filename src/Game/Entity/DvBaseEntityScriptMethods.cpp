// The script methods of `DvBaseEntity` that the entity core can answer so far: activation, revival,
// suicide, the per-player masks, the damage switches, the work sound, stealth distances, script
// parameters, damage redirection, adventure data and the hide with fade. The HUD definitions, ropes,
// use messages and skins come with their owners.
//
// Every method reads its arguments before acting; a nil self (or one that is no DvBaseEntity) answers
// nothing. Server-only methods on a replica are broken invariants, as in the class.
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Entity/AdventureComponent.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/HealthComponent.h"

namespace {
// Argument 0 is the object the script calls the method on. The class handed to GetObject is what
// makes the downcast sound, so the two must name the same type.
DvBaseEntity* Self(ScriptMethodArgs& a) { return static_cast<DvBaseEntity*>(a.GetObject(0, DvBaseEntity::s_class)); }

void FullActivate(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (e) e->FullActivate(on);
}
void ShowInHud(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (e) e->ShowInHud(on);
}
void ShowInHudForPlayer(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const i32 slot = a.GetInt(1);
  const bool on = a.GetBool(2);
  if (e) e->SetShownInHudForPlayer(slot, on);
}
void SetHiddenAllPlayers(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (e) e->SetHiddenAllPlayers(on);
}
void SetHiddenForPlayer(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const i32 slot = a.GetInt(1);
  const bool on = a.GetBool(2);
  if (e) e->SetHiddenForPlayer(slot, on);
}
void EnableUsing(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (e) e->EnableUsing(on);
}
void EnableUsingForPlayer(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const i32 slot = a.GetInt(1);
  const bool on = a.GetBool(2);
  if (e) e->EnableUsingForPlayer(slot, on);
}
void Revive(ScriptMethodArgs& a) {
  if (DvBaseEntity* e = Self(a)) e->Revive();
}
// The result of `|` and `&` is promoted to int, so it is cast back to u8 before being stored.
// EnsureAggroTarget follows the write in both directions, switching on as well as off, so it runs
// with the new flag already in place.
void SetDamageable(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (!e) return;
  e->m_setupFlags =
      on ? static_cast<u8>(e->m_setupFlags | kEntityDamageable) : static_cast<u8>(e->m_setupFlags & ~kEntityDamageable);
  e->EnsureAggroTarget();
}
// The flag is stored in the negative: `on` clears kEntityStateNotTargetable and `off` sets it.
// EnemyMemory::IsRememberable tests the same bit, so an entity switched off here is refused as a
// new enemy and is dropped from a memory at that memory's next Prune.
void SetTargetable(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (!e) return;
  e->m_stateFlags = on ? static_cast<u8>(e->m_stateFlags & ~kEntityStateNotTargetable)
                       : static_cast<u8>(e->m_stateFlags | kEntityStateNotTargetable);
  e->EnsureAggroTarget();
}
// The switch lives in the health component's resists. An entity without that component is left as
// it is, since Get looks one up and adds none.
void SetUndying(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (e)
    if (HealthComponent* h = HealthComponentType::Get(e)) h->resists.cannotDie = on;
}
// Writes the whole mask at once, so any choice made before for single players is lost in both
// directions.
void EnableWorkEffect(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (e) e->m_workEffectMask = on ? DvBaseEntity::kAllPlayers : 0u;
}
void Suicide(ScriptMethodArgs& a) {
  if (DvBaseEntity* e = Self(a)) e->Suicide();
}
void SetScriptParams(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const i32 index = a.GetInt(1);
  const char* text = a.GetString(2);
  // A null text becomes the empty string, so a StringView is not built from a null pointer and the
  // parameter is still written.
  if (e) e->SetScriptParam(index, StringView(text ? text : ""));
}
// Pushes a result only when the entity has a parameter at that index. Otherwise the script gets no
// value back, which differs from getting an empty string.
void GetScriptParams(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const i32 index = a.GetInt(1);
  if (!e) return;
  const String* p = e->GetScriptParam(index);
  if (p) a.PushCString(p->c_str());
}
void HideWithFadeAllPlayers(ScriptMethodArgs& a) {
  if (DvBaseEntity* e = Self(a)) e->HideWithFadeAllPlayers();
}
void HideWithFadeForPlayer(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const i32 slot = a.GetInt(1);
  if (e) e->HideWithFadeForPlayer(slot);
}
void RemoveWithFade(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  if (!e) return;
  // The hide comes before Remove, so the fade is asked for on an entity that has not been removed
  // yet.
  e->HideWithFadeAllPlayers();
  e->Remove();
}
void SetStealthParams(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const f32 visible = a.GetFloat(1);
  const f32 invisible = a.GetFloat(2);
  if (!e) return;
  e->m_stealthVisibleDistance = visible;
  e->m_stealthInvisibleDistance = invisible;
  // Thinking is switched on after both distances are stored, whatever their values. Passing zeros
  // does not switch it off again.
  e->SetThinkEnabled(true);
}
void EnableWorkSound(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const bool on = a.GetBool(1);
  if (!e) return;
  // The check stands after the nil test because it reads the entity: a nil self returns quietly,
  // while a replica traps.
  CORE_CHECK(!e->IsReplica());
  // The member holds the opposite of the argument, so `on` is negated.
  e->m_workSoundDisabled = !on;
}
void SetWorkSoundParam(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const f32 x = a.GetFloat(1);
  if (!e) return;
  CORE_CHECK(!e->IsReplica());
  // Clamps to 0..1: 1.7 is stored as 1, -0.3 as 0 and 0.25 unchanged. The test has to be `x >= 0`
  // first, because a comparison with NaN is false and so falls to the last branch; starting from
  // `x < 0` would let NaN through.
  e->m_workSoundParam = x >= 0.0f ? (x <= 1.0f ? x : 1.0f) : 0.0f;  // NaN reads as 0
}
void SetAnimatedMockSpeed(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  const f32 x = a.GetFloat(1);
  if (e) e->SetAnimatedMockSpeed(x);
}
// The target may be any BaseEntity, a wider class than self needs. The leading `::` picks the
// global function; without it the name would find this wrapper, whose parameters do not fit.
void SetRedirectDamage(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  EngineEntity* target = static_cast<EngineEntity*>(a.GetObject(1, BaseEntity::s_class));
  // The damage road's redirection (refusing cycles and other worlds); nil or self ends it.
  if (e) ::SetRedirectDamage(e, target == e ? nullptr : target);
}

void SetAdventureData(ScriptMethodArgs& a) {
  DvBaseEntity* e = Self(a);
  lua_State* L = a.State();
  // The stack is tested before a table is taken from it; any other argument leaves `data`
  // default-constructed, to be turned away by the IsValid test below.
  const ScriptTable data = lua_istable(L, 3) ? ScriptTable::FromStack(L, 3) : ScriptTable();
  if (!e) return;
  // A nil self has returned by now without a log line, so the error is reported only for a real
  // entity. The return leaves its present adventure data untouched.
  if (!data.IsValid()) {
    CORE_LOG(LOG_ERROR, "DvBaseEntity::SetAdventureData argument is nil.");
    return;
  }
  ::SetAdventureData(e, data);
}

// Pairs the name scripts call with its wrapper. A new wrapper needs a row here to be reachable
// through this registration, and the row must go above the null pair that closes the table.
const ScriptMethodDesc kDvBaseEntityMethods[] = {
    {"FullActivate", &FullActivate},
    {"ShowInHud", &ShowInHud},
    {"ShowInHudForPlayer", &ShowInHudForPlayer},
    {"SetHiddenAllPlayers", &SetHiddenAllPlayers},
    {"SetHiddenForPlayer", &SetHiddenForPlayer},
    {"EnableUsing", &EnableUsing},
    {"EnableUsingForPlayer", &EnableUsingForPlayer},
    {"Revive", &Revive},
    {"SetDamageable", &SetDamageable},
    {"SetTargetable", &SetTargetable},
    {"SetUndying", &SetUndying},
    {"EnableWorkEffect", &EnableWorkEffect},
    {"Suicide", &Suicide},
    {"SetScriptParams", &SetScriptParams},
    {"GetScriptParams", &GetScriptParams},
    {"RemoveWithFade", &RemoveWithFade},
    {"HideWithFadeAllPlayers", &HideWithFadeAllPlayers},
    {"HideWithFadeForPlayer", &HideWithFadeForPlayer},
    {"SetStealthParams", &SetStealthParams},
    {"EnableWorkSound", &EnableWorkSound},
    {"SetWorkSoundParam", &SetWorkSoundParam},
    {"SetAnimatedMockSpeed", &SetAnimatedMockSpeed},
    {"SetRedirectDamage", &SetRedirectDamage},
    {"SetAdventureData", &SetAdventureData},
    {nullptr, nullptr},
};
// Constructed during static initialisation. It takes only the address of s_class, which is valid
// whatever order the files' statics are built in.
ScriptMethodRegistration s_dvBaseEntityMethods(&DvBaseEntity::s_class, kDvBaseEntityMethods);
}  // namespace
