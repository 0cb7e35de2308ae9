// The character's script methods. Argument 0 is the character; a nil one does nothing. Every argument
// is read before anything changes (a wrong type raises the script error and changes nothing).
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/CharacterController.h"
#include "Game/AI/BehaviorBlackboardMethods.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Durnvale/Character/DvCharacter.h"

namespace {
DvCharacter* Self(ScriptMethodArgs& a) { return static_cast<DvCharacter*>(a.GetObject(0, DvCharacter::s_class)); }

// Scripts set the limits: a value that is no finite number at or above 0 is refused with an ERROR and
// the limit kept.
bool Usable(const DvCharacter& c, const char* method, f32 value) {
  if (std::isfinite(value) && value >= 0.0f) return true;
  const StringView name = c.GetName();
  CORE_LOG(LOG_ERROR, "DvCharacter '%.*s': %s refuses %g", static_cast<int>(name.len), name.ptr, method,
           static_cast<double>(value));
  return false;
}

// Jumps and weapon commands are the authoritative side's; a client copy refuses them with an ERROR.
bool Authoritative(const DvCharacter& c, const char* method) {
  if (c.IsAuthoritative()) return true;
  const StringView name = c.GetName();
  CORE_LOG(LOG_ERROR, "DvCharacter '%.*s': %s called on a client copy", static_cast<int>(name.len), name.ptr, method);
  return false;
}

// A jump with the given velocity when the character may jump, stands on the ground and does no other
// action.
void JumpWith(DvCharacter& c, const char* method, const Vec3& velocity) {
  if (!Authoritative(c, method)) return;
  if (!(std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z))) {
    Usable(c, method, NAN);
    return;
  }
  // A jump asked for this frame is still in progress until the animation takes it.
  if (!c.CanJump() || !c.Controller()->OnGround() || c.m_requestedActionState == kActionJump) return;
  c.InvokeJump(velocity);
}

// The setters of the character's limits, each under its method's name.
constexpr char kWalk[] = "SetWalkMaxSpeed";
constexpr char kSprint[] = "SetSprintMaxSpeed";
constexpr char kJump[] = "SetJumpForceCoef";
template <f32 DvCharacter::*Limit, const char* Method>
void SetLimit(ScriptMethodArgs& a) {
  DvCharacter* c = Self(a);
  const f32 v = a.GetFloat(1);
  if (c && Usable(*c, Method, v)) c->*Limit = v;
}

void SetEnemy(DvCharacter& c, u32 handle) {
  BehaviorScheduler* behaviours = BehaviorScheduler::Get();
  DvCharacterBehaviorController* controller = behaviours ? behaviours->CharacterController(c.Handle()) : nullptr;
  if (!controller) return;
  controller->forcedEnemy = handle;
  controller->enemy = handle;
}

const ScriptMethodDesc kCharacterMethods[] = {
    {"BT_SetBehavior",
     [](ScriptMethodArgs& a) {
       DvCharacter* c = Self(a);
       const char* name = a.GetString(1);
       const bool withParameters = lua_istable(a.State(), 4);  // argument 2
       if (!c) return;
       const ScriptTable parameters = withParameters ? ScriptTable::FromStack(a.State(), 4) : ScriptTable();
       a.PushBool(c->SetBehavior(name, withParameters ? &parameters : nullptr));
     }},
    {"GetCharacterVelocity",
     [](ScriptMethodArgs& a) {
       if (DvCharacter* c = Self(a)) a.PushVec3(c->m_measuredVelocity);
     }},
    {"Suicide",
     [](ScriptMethodArgs& a) {
       DvCharacter* c = Self(a);
       if (c && Authoritative(*c, "Suicide")) c->Suicide();
     }},
    {"GetCurrentMaxSpeed",
     [](ScriptMethodArgs& a) {
       if (DvCharacter* c = Self(a)) a.PushFloat(c->GetCurrentMaxSpeed());
     }},
    {"SetWalkMaxSpeed", &SetLimit<&DvCharacter::m_walkSpeedLimit, kWalk>},
    {"SetSprintMaxSpeed", &SetLimit<&DvCharacter::m_sprintSpeedLimit, kSprint>},
    {"SetJumpForceCoef", &SetLimit<&DvCharacter::m_jumpForceFactor, kJump>},
    {"SV_Jump",
     [](ScriptMethodArgs& a) {
       DvCharacter* c = Self(a);
       const Vec3 velocity = a.GetVec3(1);
       if (c) JumpWith(*c, "SV_Jump", velocity);
     }},
    {"ApplyImpulse",
     [](ScriptMethodArgs& a) {
       DvCharacter* c = Self(a);
       const Vec3 impulse = a.GetVec3(1);
       if (!c) return;
       // A push at any time, on the ground or in the air; a vector that is not finite is refused.
       if (!(std::isfinite(impulse.x) && std::isfinite(impulse.y) && std::isfinite(impulse.z))) {
         Usable(*c, "ApplyImpulse", NAN);
         return;
       }
       if (CharacterControllerInterface* body = c->Controller())
         body->AddVelocity(btVector3(impulse.x, impulse.y, impulse.z));
     }},
    {"SV_CmdSelectWeapon",
     [](ScriptMethodArgs& a) {
       DvCharacter* c = Self(a);
       const i32 slot = a.GetInt(1);
       if (c) a.PushBool(Authoritative(*c, "SV_CmdSelectWeapon") && c->SelectWeapon(slot));
     }},
    {"SV_CmdEquipWeapon",
     [](ScriptMethodArgs& a) {
       DvCharacter* c = Self(a);
       const char* name = a.GetRequiredString(1);
       if (c) a.PushBool(Authoritative(*c, "SV_CmdEquipWeapon") && c->EquipWeapon(name));
     }},
    {"ForceSetEnemy",
     [](ScriptMethodArgs& a) {
       DvCharacter* c = Self(a);
       const EngineEntity* target = static_cast<const EngineEntity*>(a.GetObject(1, BaseEntity::s_class));
       if (!c || !target || (target->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD))) return;
       SetEnemy(*c, target->Handle());
     }},
    {"ForceResetEnemy",
     [](ScriptMethodArgs& a) {
       if (DvCharacter* c = Self(a)) SetEnemy(*c, DvCharacterBehaviorController::kNoEnemy);
     }},
    {"BT_SetBBValue", [](ScriptMethodArgs& a) { BehaviorBlackboard::SetValueMethod(a, Self(a)); }},
    {"BT_GetBBValue", [](ScriptMethodArgs& a) { BehaviorBlackboard::GetValueMethod(a, Self(a)); }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_characterMethods(&DvCharacter::s_class, kCharacterMethods);
}  // namespace
