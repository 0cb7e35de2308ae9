// The character's named remote calls (game message 164): jump, death, impulse, entering and leaving a
// car, and the hit marker. A message is 164 in 8 bits, the call's name hash, the character's network
// id, then the arguments as raw bits (bool 1 bit; u32, i32, f32 32 bits; Vec3 three floats; the killer
// as a compact index of id + 1). The client side registers each call with the game's call lists,
// which find the character and hand the rest of the message to the reader here.
#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Core/Math/Finite.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Car/Car.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Network/NetworkSystem.h"

namespace {
enum CallFlags : u32 {
  kCallDeliveryTwo = 1,  // delivery class 2 (reliable ordered) instead of 1
  kCallRemoteOnly = 2,   // the invoking machine does not run the handler
};

// The result may be null, so each reader tests it before calling the handler.
DvCharacter* Target(const RpcCall& call) { return AsCharacter(call.target); }

// The readers count the message and take its arguments before they look for the character, so the
// bits are consumed even when there is none. Their read order must match the write order in the
// Invoke method of the same call.
void ReadJump(const RpcCall& call) {
  ++CharacterFigures().told.jumps;
  const Vec3 v = call.rest->ReadVec3();
  if (DvCharacter* c = Target(call)) c->OnJump(v);
}
void ReadKilled(const RpcCall& call) {
  ++CharacterFigures().told.kills;
  const bool ragdoll = call.rest->ReadBool();
  const u32 flags = call.rest->ReadUInt32Value();
  const i32 killer = call.rest->ReadCompactIndex();
  if (DvCharacter* c = Target(call)) c->OnKilled(ragdoll, flags, static_cast<u32>(killer));
}
// Each argument is read in its own statement because C++ does not fix the order in which function
// arguments are evaluated; reads placed inside the handler call could take the bits in the wrong
// order.
void ReadImpulse(const RpcCall& call) {
  ++CharacterFigures().told.impulses;
  BitStream& s = *call.rest;
  const Vec3 point = s.ReadVec3();
  const Vec3 direction = s.ReadVec3();
  const f32 scale = s.ReadFloat();
  const i32 level = s.ReadInt32Value();
  const i32 body = s.ReadInt32Value();
  if (DvCharacter* c = Target(call)) c->OnPhysicsAddImpulse(point, direction, scale, level, body);
}
void ReadEnterCar(const RpcCall& call) {
  ++CharacterFigures().told.enterCar;
  if (DvCharacter* c = Target(call)) c->OnEnterCar();
}
void ReadExitCar(const RpcCall& call) {
  ++CharacterFigures().told.exitCar;
  const Vec3 position = call.rest->ReadVec3();
  if (DvCharacter* c = Target(call)) c->OnExitCar(position);
}
void ReadHit(const RpcCall& call) {
  ++CharacterFigures().told.hits;
  const bool head = call.rest->ReadBool();
  const Vec3 position = call.rest->ReadVec3();
  if (DvCharacter* c = Target(call)) c->OnEnemyCharacterHit(head, position);
}

// Members are initialised in declaration order, so cell must stay above registration, which
// receives its address. That address belongs to this very object, so a Call has to stay where it
// was built, as the statics below do.
struct Call {
  const char* name;
  u32 flags;
  RpcHandlerCell cell;
  GameRpcRegistration registration;
  Call(const char* n, u32 f, void (*read)(const RpcCall&))
      : name(n), flags(f), cell{read, 0}, registration(n, RpcSide::ToClient, "NR", "DvCharacter", &cell) {}
};
// A message identifies its call by the hash of this name, so sender and receiver must agree on the
// spelling. Entering and leaving a car share the ordered delivery class, which keeps a client from
// seeing the two swapped.
Call s_jump("Jump", 0, &ReadJump);
Call s_killed("OnKilled", 0, &ReadKilled);
Call s_impulse("PhysicsAddImpulse", 0, &ReadImpulse);
Call s_enterCar("EnterCar", kCallDeliveryTwo, &ReadEnterCar);
Call s_exitCar("ExitCar", kCallDeliveryTwo, &ReadExitCar);
Call s_hit("OnEnemyCharacterHit", 0, &ReadHit);

// The message head; false when this machine sends nothing for the character.
bool Begin(const DvCharacter& c, const Call& call, BitStream& out) {
  // Nothing has been written to out when this returns false, and the Invoke methods then simply
  // drop the stream.
  if (!NamedCallSend::ServerSends() || c.NetworkId() == kNoNetworkId || !c.IsAuthoritative()) return false;
  out.WriteUIntBits(NamedCallSend::kMessageId, 8);
  out.WriteUInt32(call.registration.node.hash);
  out.WriteUInt32(c.NetworkId());
  return true;
}
// `player` below 32: that client alone; -1: every client.
void Send(const Call& call, const BitStream& out, i32 player) {
  NamedCallSend::ToClients(out, player < 0 ? kNetNoClient : static_cast<u32>(player),
                           (call.flags & kCallDeliveryTwo) != 0);
}
}  // namespace

// ---- invokes ----

void DvCharacter::InvokeJump(const Vec3& velocity) {
  // The handler runs first, on whichever machine invokes the call; Begin afterwards decides only
  // whether clients are told. The other broadcasting Invoke methods follow the same pattern.
  OnJump(velocity);
  BitStream out;
  if (!Begin(*this, s_jump, out)) return;
  out.WriteVec3(velocity);
  Send(s_jump, out, -1);
}

void DvCharacter::InvokeOnKilled(bool ragdoll, u32 damageFlags, u32 killerNetworkId) {
  OnKilled(ragdoll, damageFlags, killerNetworkId);
  BitStream out;
  if (!Begin(*this, s_killed, out)) return;
  out.WriteBool(ragdoll);
  out.WriteUInt32(damageFlags);
  // The id is passed as a signed number and cast back in ReadKilled, so an id with all bits set
  // travels as -1 and returns intact.
  out.WriteCompactIndex(static_cast<i32>(killerNetworkId));
  Send(s_killed, out, -1);
}

void DvCharacter::InvokePhysicsAddImpulse(const Vec3& point, const Vec3& direction, f32 scale, i32 level,
                                          i32 bodyIndex) {
  OnPhysicsAddImpulse(point, direction, scale, level, bodyIndex);
  BitStream out;
  if (!Begin(*this, s_impulse, out)) return;
  out.WriteVec3(point);
  out.WriteVec3(direction);
  out.WriteFloat(scale);
  out.WriteInt32(level);
  out.WriteInt32(bodyIndex);
  Send(s_impulse, out, -1);
}

void DvCharacter::InvokeEnterCar() {
  OnEnterCar();
  BitStream out;
  if (Begin(*this, s_enterCar, out)) Send(s_enterCar, out, -1);
}

void DvCharacter::InvokeExitCar(const Vec3& position) {
  OnExitCar(position);
  BitStream out;
  if (!Begin(*this, s_exitCar, out)) return;
  out.WriteVec3(position);
  Send(s_exitCar, out, -1);
}

// Three cases, with local slot 0 as the example: player 0 runs the handler here and sends nothing;
// player 5 gets a message of its own and nothing runs here; player 32 or above runs the handler
// here and goes to all clients.
void DvCharacter::InvokeOnEnemyCharacterHit(u32 player, bool head, const Vec3& position) {
  const bool toOne = player < 32;
  const bool local = toOne && static_cast<i32>(player) == LocalPlayerSlotOf();
  if (local || !toOne) OnEnemyCharacterHit(head, position);
  if (local) return;
  BitStream out;
  if (!Begin(*this, s_hit, out)) return;
  out.WriteBool(head);
  out.WriteVec3(position);
  Send(s_hit, out, toOne ? static_cast<i32>(player) : -1);
}

// ---- handlers ----

void DvCharacter::OnJump(const Vec3& velocity) {
  // Without a controller nothing below happens, neither the effect nor the action state.
  if (!m_controller) return;
  m_controller->Jump(btVector3(velocity.x, velocity.y, velocity.z));
  if (EffectEntity* running = EffectEntity::FromHandle(m_jetpackEffect)) running->StopAndKill(0.0f);
  StartJetpackEffect();
  m_jetpackEffectStopTime = g_FrameTimer.gameTime + 1.0;
  m_jumped = true;
  // JumpWith in the script methods checks this value to turn down another jump while this one is
  // still waiting for the animation.
  m_requestedActionState = kActionJump;
  m_actionTime = 0.0;
  // Counted on the authoritative side only, so that the copies replaying the call do not add to
  // the figure.
  if (IsAuthoritative()) ++CharacterFigures().jumps;
}

// The jump that costs stamina; script jumps go straight to InvokeJump and pay nothing. A refusal
// changes nothing. The cost test is strict, so 5 stamina at the default cost of 2.5 allows two
// jumps, the second with exactly 2.5 left.
bool DvCharacter::Jump(f64 now) {
  if (!IsAuthoritative() || !CanJump() || m_stamina < m_params.jumpStaminaCost) return false;
  Vec3 velocity = Vec3(0.0f, 1.0f, 0.0f) * (m_params.jumpUpSpeed * m_jumpForceFactor);
  // Only the horizontal motion is carried over, so rising or falling does not alter the take-off
  // speed. With an up speed of 20, a factor of 1 and a measured velocity of (3, -2, 1), the jump
  // is (3, 20, 1).
  if (m_params.jumpApplyCurrentVelocity) velocity = velocity + Vec3(m_measuredVelocity.x, 0.0f, m_measuredVelocity.z);
  velocity = Finite(velocity, "jump velocity");
  m_stamina -= m_params.jumpStaminaCost;
  m_jumped = true;
  m_staminaRecoveryTime = now + kSprintRecoveryDelay;
  InvokeJump(velocity);
  return true;
}

void DvCharacter::OnPhysicsAddImpulse(const Vec3& point, const Vec3& direction, f32 scale, i32 level, i32 bodyIndex) {
  ImpulseRecord impulse;
  impulse.direction = direction;
  impulse.point = point;
  impulse.bodyIndex = bodyIndex;
  impulse.level = level;
  impulse.scale = scale;
  QueueImpulse(impulse);  // a dead character takes none
}

// Takes the character out of the world while it sits in the car. OnExitCar undoes these steps, so
// a step added here needs its counterpart there.
void DvCharacter::OnEnterCar() {
  SetHiddenRecursive(true);
  ReleasePhysics();
  // Shots at the car must not hit the driver sitting inside it.
  if (GetHitCollision()) HitCollision::Destroy(this);
  m_stateFlags = static_cast<u8>(m_stateFlags | kEntityInCar);
  if (DvCharacterWeapon* w = WeaponAt(m_activeWeapon))
    if (w->IsActive()) w->Deactivate();
  // A player who climbs in from the in-battle editor leaves it: the server's record of the slot's
  // input flips its mode, so the next frame's push does not put the editor back.
  const i32 slot = GetEntityPlayerIndex(this);
  if (IsAuthoritative() && slot >= 0 && slot < static_cast<i32>(DvCharacterController::kSlots) && m_control.mode != 0) {
    DvCharacterControlState& record = DvCharacterController::ForSlot(static_cast<u32>(slot)).controlState;
    record.mode = record.mode == 0 ? 1u : 0u;
  }
}

bool DvCharacter::TryEnterCar(EngineEntity* entity, f64 now) {
  Car* car = AsCar(entity);
  // All refusals come before the first write, so a failed attempt leaves car and character
  // untouched. The null test must precede the reads through car.
  if (IsReplica() || !car || (car->m_stateFlags & (ENTITY_DEAD | ENTITY_REPLICA)) || car->m_replicatedLocked)
    return false;
  const i32 slot = GetEntityPlayerIndex(this);
  // The car must have neither a driver nor a player index of its own, and the character must
  // belong to a player, since control of that slot is handed over below.
  if (car->Driver() || slot < 0 || GetEntityPlayerIndex(car) != -1) return false;
  car->m_driver = Game::MakeEntityReference(this);
  m_enterCarDeadline = now + CharacterSettings().enterCarTimeout;
  InvokeEnterCar();
  PlayerControl::SV_SetPlayerControlledEntity(static_cast<u32>(slot), car);
  car->m_occupied = true;
  return true;
}

// Only looks for a place and moves nothing. A false result means it is too early or the spot is
// blocked; in the blocked case at has been filled in all the same.
bool DvCharacter::FindCarExit(const Car& car, f64 now, Transform& at) const {
  if (now < m_reenterCarTime) return false;
  const Transform& t = car.GetTransform();
  // Upright, facing the car's heading on the ground plane.
  Vec3 forward = t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  forward.y = 0.0f;
  // A car standing on its nose or tail has almost no heading left on the ground plane, and
  // normalising so short a vector would give no usable direction. The limit is on the squared
  // length, so it stands for 0.0001.
  if (forward.LengthSq() < 1e-8f) forward = Vec3(0.0f, 0.0f, -1.0f);
  // The offset turns with the car's full rotation, so the exit spot tilts with the car although
  // the character is placed upright.
  at = Transform::FromPositionDirectionScale(t.position + t.rotation.Rotate(CharacterSettings().exitCarOffset),
                                             forward.Normalized(), Vec3(1.0f, 1.0f, 1.0f));
  CORE_CHECK(IsFinite(at.position) && at.rotation.IsFinite());
  const PhysicsBodyMaker* maker = BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  // With no physics world there is nothing to test against, so the exit is granted.
  if (!world) return true;
  constexpr u32 kExitBlockers = 0x2000000Fu;  // landscape, statics and bodies
  const f32 r = m_params.capsuleRadius;
  // The box stands on the exit position and encloses the upright capsule: 0.8 by 1.8 by 0.8 with
  // the default radius and height. It needs no turning, as a capsule is round about its axis.
  const Vec3 lo = at.position + Vec3(-r, 0.0f, -r), hi = at.position + Vec3(r, m_params.fullHeight, r);
  return !PhysicsWorld::OverlapBoxAny(world, lo, hi, kExitBlockers, m_layerMask, nullptr);
}

// InvokeExitCar has to come before GetTransform: OnExitCar sets the new position, and a transform
// fetched earlier would put the old one back. The rotation is added here because the call carries
// only a position.
void DvCharacter::LeaveCar(const Transform& at, f64 now, u32 slot) {
  // FindCarExit returns false until this time has passed.
  if (!IsRemoved()) m_reenterCarTime = now + CharacterSettings().reenterCarDelay;
  InvokeExitCar(at.position);
  Transform placed = GetTransform();
  placed.rotation = at.rotation;
  SetTransform(placed);
  PlayerControl::SV_SetPlayerControlledEntity(slot, this);
}

// Connects the car's exit hooks to the two methods above. An entity that is not a character finds
// no exit and is not placed. Calling this again just stores the same functions.
void InstallCharacterCarExit() {
  CarCharacterExitHooks& hooks = CarCharacterExit();
  hooks.findExit = [](const Car& car, EngineEntity& character, f64 now, Transform& at) {
    const DvCharacter* c = AsCharacter(&character);
    return c && c->FindCarExit(car, now, at);
  };
  hooks.place = [](EngineEntity& character, const Transform& at, f64 now, u32 slot) {
    if (DvCharacter* c = AsCharacter(&character)) c->LeaveCar(at, now, slot);
  };
}

// The position is applied last, once the physics and hit collision exist again. The rotation stays
// as it was.
void DvCharacter::OnExitCar(const Vec3& position) {
  SetHiddenRecursive(false);
  InitCharacterPhysics();
  BuildHitCollision(*this);
  m_stateFlags = static_cast<u8>(m_stateFlags & ~kEntityInCar);
  if (DvCharacterWeapon* w = WeaponAt(m_activeWeapon))
    if (!w->IsActive()) w->Activate();
  Transform t = GetTransform();
  t.position = Finite(position, "exit position");
  SetTransform(t);
}
