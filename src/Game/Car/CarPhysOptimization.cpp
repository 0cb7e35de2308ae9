// A client's copies of other players' cars in the gameplay kind that asks for it: far or unseen cars
// lose their body's collision, and one unseen for more than 5 seconds leaves the simulation.
#include <cfloat>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameplayHooks.h"

// 0 turns the optimisation off, 1 allows only the loss of contact response, 2 also takes
// long-hidden cars out of the simulation, and 3 acts as 2 and logs each change of mode.
CVar cl_carPhysOptimization("cl_carPhysOptimization", CVAR_INT, "2");

CarPhysOptimizationHooks& CarPhysOptimization() {
  static CarPhysOptimizationHooks hooks;
  return hooks;
}

namespace carphysopt {
constexpr i32 kOptimisedGameplayKind = 12;
constexpr f32 kFarSq = 40000.0f;  // 200 m
constexpr f32 kHiddenSeconds = 5.0f;

// Null when the component, its main body or the Bullet body is absent, or when the main body is
// destroyed, so callers may use o->body unchecked.
RigidObject* MainRigidBody(const Car& car) {
  const RigidObjectComponent* c = FindEngineComponent<RigidObjectComponent>(&car);
  RigidObject* o = c && c->mainBody && !c->mainBody->IsDestroyed() ? c->mainBody : nullptr;
  return o && o->body ? o : nullptr;
}

EngineEntity* SlotEntity(i32 slot) {
  // Slot -1, used when a hook is absent, gives null, which can't equal a car.
  return slot >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr;
}
}  // namespace carphysopt

using namespace carphysopt;

void Car::UpdatePhysOptimization(f32 dt) {
  const GameplayHooks& g = Gameplay();
  if (!(g.rulesExist && g.rulesExist()) || !g.rulesMode || g.rulesMode() != kOptimisedGameplayKind) return;
  const CarPhysOptimizationHooks& hooks = CarPhysOptimization();
  const i32 setting = cl_carPhysOptimization.Int();
  const i32 local = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  const i32 observed = hooks.observedSlot ? hooks.observedSlot() : -1;
  const bool own = SlotEntity(local) == this || SlotEntity(observed) == this;
  // Mode 0 is full physics, and is also what a car gets that fails the test below, so one that
  // becomes the player's own or is now observed gets its collision back.
  i32 mode = 0;
  if (MainRigidBody(*this) && IsReplica() && !own && setting != 0) {
    // Without the distance hook the car counts as far.
    const f32 d2 = hooks.drawnViewDistanceSq ? hooks.drawnViewDistanceSq(GetTransform().position) : FLT_MAX;
    const bool far = d2 > kFarSq;
    const bool inLayer = (m_layerMask & hooks.visibleLayerMask) != 0;
    // Without the visibility hook, a car that is not removed counts as shown.
    const bool shown = !IsRemoved() && (!hooks.sceneItemVisible || hooks.sceneItemVisible(*this));
    bool hiddenLong = false;
    if (shown && inLayer) {
      m_physOptHiddenTime = 0.0f;
    } else {
      // Adds up only unbroken hidden time, since one shown frame in the layer sets it back to
      // zero.
      m_physOptHiddenTime += dt;
      hiddenLong = m_physOptHiddenTime > kHiddenSeconds && setting >= 2;
    }
    // For a car outside the layer for 6 seconds, setting 2 gives mode 2 and setting 1 gives mode
    // 1. A near car in the layer but not shown stays at mode 0 until the 5 seconds have passed.
    if (hiddenLong)
      mode = 2;
    else if (far || !inLayer)
      mode = setting >= 1 ? 1 : 0;
  }
  if (mode != m_physOptMode) SetPhysOptimization(mode);
}

void Car::SetPhysOptimization(i32 mode) {
  // Stored even without a body, so the caller's comparison sees the mode as settled and doesn't
  // call again each frame.
  m_physOptMode = mode;
  RigidObject* o = MainRigidBody(*this);
  if (!o) return;
  if (cl_carPhysOptimization.Int() == 3) {
    StaticString512_t text;
    CORE_LOG(LOG_INFO, "'%s' physOptimization = %d", Describe(text), mode);
  }
  btRigidBody* body = o->body;
  const int flags = body->getCollisionFlags();
  if (mode == 1 || mode == 2) {
    // Bullet's setActivationState refuses to leave DISABLE_DEACTIVATION or DISABLE_SIMULATION;
    // only the forced form can switch between them. In mode 1 the body keeps moving and never
    // falls asleep.
    if (mode == 1)
      body->forceActivationState(DISABLE_DEACTIVATION);
    else if (body->getActivationState() != DISABLE_SIMULATION)
      body->forceActivationState(DISABLE_SIMULATION);
    // Only this one bit changes, so the body's other collision flags survive the switch both ways.
    body->setCollisionFlags(flags | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  } else {
    body->forceActivationState(DISABLE_DEACTIVATION);
    body->setCollisionFlags(flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
  }
}
