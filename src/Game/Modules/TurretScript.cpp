// The `Turret` script class: what level and mission scripts call on a map-placed turret. Suicide and
// ShowInHud belong to the authoritative copy (a replica traps).
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/UsableObjects.h"

namespace {
// Argument 0 is the object the script calls on, so a method's own arguments start at index 1. The
// wrappers below test the result and do nothing when it is null.
Turret* Self(ScriptMethodArgs& a) { return static_cast<Turret*>(a.GetObject(0, Turret::s_class)); }

void SetDeathDamageToParent(ScriptMethodArgs& a) {
  // NaN or infinity from a script becomes 0, so the turret gets a finite number.
  const f32 amount = a.GetFloat(1);
  if (Turret* t = Self(a)) t->SetDeathDamageToParent(std::isfinite(amount) ? amount : 0.0f);
}

void SetDamageable(ScriptMethodArgs& a) {
  Turret* t = Self(a);
  if (!t) return;
  TurretScript::SetDamageable(*t, a.GetBool(1));
}

// The state bit is stored in the negative: true clears kEntityStateNotTargetable, false sets it.
void SetTargetable(ScriptMethodArgs& a) {
  Turret* t = Self(a);
  if (!t) return;
  if (a.GetBool(1))
    t->m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  else
    t->m_stateFlags |= kEntityStateNotTargetable;
}

void SetWeaponDamageScale(ScriptMethodArgs& a) {
  const f32 scale = a.GetFloat(1);
  if (Turret* t = Self(a)) t->SetWeaponDamageScale(std::isfinite(scale) ? scale : 0.0f);
}

// Shared body of the title and message setters; the flag picks the field. A null turret, a null
// text or a turret without a usable component leaves everything as it was.
void SetUseText(ScriptMethodArgs& a, bool title) {
  Turret* t = Self(a);
  const char* text = a.GetString(1);
  if (!t || !text) return;
  UsableComponent* usable = UsableComponentType::Get(t);
  if (!usable) return;
  (title ? usable->title : usable->message) = String(text);
  // Runs after the new text is stored, so the refresh works from the changed component.
  if (UsableObjectsSystem* system = UsableObjectsSystem::Of(t->World())) system->RefreshProxies();
}
void SetUseMessageTitle(ScriptMethodArgs& a) { SetUseText(a, true); }
void SetUseMessage(ScriptMethodArgs& a) { SetUseText(a, false); }

void ShowInHud(ScriptMethodArgs& a) {
  Turret* t = Self(a);
  if (t) TurretScript::ShowInHud(*t, a.GetBool(1));
}

void Suicide(ScriptMethodArgs& a) {
  if (Turret* t = Self(a)) t->Suicide(false);
}

void ForceAimToPoint(ScriptMethodArgs& a) {
  Turret* t = Self(a);
  // The vector's fourth component goes on as the second argument of the turret's call.
  const Vec3 p = a.GetVec3(1);
  if (t) t->ForceAimToPoint(p, p.w);
}

void ForceWantFire(ScriptMethodArgs& a) {
  if (Turret* t = Self(a)) t->ForceWantFire(a.GetBool(1));
}

void CancelScriptShooting(ScriptMethodArgs& a) {
  if (Turret* t = Self(a)) t->CancelScriptShooting();
}

void SetRadarVisionAlways(ScriptMethodArgs& a) {
  Turret* t = Self(a);
  if (t) TurretScript::SetRadarVisionAlways(*t, a.GetBool(1));
}

// Script-visible names; three of them carry an Ai_ prefix that the functions lack. The null pair
// ends the table and must stay last.
const ScriptMethodDesc kTurretMethods[] = {
    {"SetDeathDamageToParent", &SetDeathDamageToParent},
    {"SetDamageable", &SetDamageable},
    {"SetTargetable", &SetTargetable},
    {"SetWeaponDamageScale", &SetWeaponDamageScale},
    {"SetUseMessageTitle", &SetUseMessageTitle},
    {"SetUseMessage", &SetUseMessage},
    {"ShowInHud", &ShowInHud},
    {"Suicide", &Suicide},
    {"Ai_ForceAimToPoint", &ForceAimToPoint},
    {"Ai_ForceWantFire", &ForceWantFire},
    {"Ai_CancelScriptShooting", &CancelScriptShooting},
    {"SetRadarVisionAlways", &SetRadarVisionAlways},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_turretMethods(&Turret::s_class, kTurretMethods);
}  // namespace

namespace TurretScript {
// Switching on also adds the two components where StorageOf finds storage for them. Switching off
// clears the flag alone and leaves the components in place.
void SetDamageable(Turret& t, bool on) {
  if (on) {
    t.m_setupFlags |= kEntityDamageable;
    if (AggroTargetComponentType::StorageOf(&t)) AggroTargetComponentType::GetOrAdd(&t);
    if (CalcinationComponentType::StorageOf(&t)) CalcinationComponentType::GetOrAdd(&t);
  } else {
    t.m_setupFlags &= static_cast<u8>(~kEntityDamageable);
  }
}

// Get is tested in both directions, so a repeated call with the same value neither adds nor
// removes twice.
void ShowInHud(Turret& t, bool on) {
  CORE_CHECK(!t.IsReplica());
  if (!HudComponentType::StorageOf(&t)) return;
  if (on && !HudComponentType::Get(&t)) HudComponentType::GetOrAdd(&t);
  if (!on && HudComponentType::Get(&t)) HudComponentType::Remove(&t);
}

// Switching off returns to the turret's own VisionType(), not to the value the component held
// before the call.
void SetRadarVisionAlways(Turret& t, bool on) {
  RadarVisionComponent* radar = RadarVisionComponent::Get(&t);
  if (!radar) {
    const StringView name = t.Def() ? t.Def()->Name() : StringView("?");
    // The name is printed by length and pointer because a StringView need not end in a zero byte.
    CORE_LOG(LOG_ERROR, "DvBaseEntity::SetRadarVisionAlways(): entity def '%.*s' doesn't have vision_type.",
             int(name.len), name.ptr);
    return;
  }
  radar->visionType = on ? VISION_ALWAYS : t.VisionType();
}
}  // namespace TurretScript
