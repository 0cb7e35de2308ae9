/*
 * Carries a fixed set of named car calls from the server to the clients and performs their effect
 * on both sides. A sender first performs the call locally through Run, then Send writes the
 * message id, the hash of the name and the arguments. On a client the registered handler for that
 * hash reads the arguments in the same order, finds the car by its network id and enters the same
 * Run. The table of names, the enum, the handler cells and the registrations are tied together by
 * position, so they have to change together.
 */
#include "Game/Car/CarRemoteCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/NetworkSystem.h"

namespace carcalls {
// The name identifies the call on the wire through its hash; the flag decides how Send delivers
// it.
struct CallInfo {
  const char* name;
  bool reliable;
};
// Indexed by the value of CarRemoteCall, so the rows must keep the enum's order.
constexpr CallInfo kCalls[] = {
    {"ToggleCarCameraOnGameplayFinish", true}, {"InvalidatePlayerEntityPtr", true},
    {"CarStartPrecisePhysicsCorrection", false}, {"EmitCarPerkStackEffect", false},
    {"SetContinuousVelocityRpc", false},        {"HudSetTask", false},
    {"HudClearCharacterMsgQueue", true},
};

// Copies the bit pattern, not the value, so a float crosses the wire exactly: 1.0f travels as
// 0x3F800000. Float below is the inverse.
u32 Bits(f32 v) {
  u32 u;
  std::memcpy(&u, &v, 4);
  return u;
}
f32 Float(u32 u) {
  f32 v;
  std::memcpy(&v, &u, 4);
  return v;
}

// The car a received network id names; a warning, and none, for an id that names no live car.
Car* CarOf(u32 id) {
  EngineEntity* e = id == kNoNetworkId ? nullptr : EntityList::GetByNetworkId(id);
  // An entity that is removed or is not a car is treated like an unknown id.
  Car* car = e && !e->IsRemoved() ? AsCar(e) : nullptr;
  if (!car) CORE_LOG(LOG_WARNING, "RPC error: No such entity with networkId=%d", static_cast<i32>(id));
  return car;
}

// Passes the call on to the other car operations. `car` is null for the calls that carry only a
// number, so the hook has to expect that.
void Forward(CarRemoteCall call, Car* car, i32 value) {
  if (CarThink().remoteCall) CarThink().remoteCall(call, car, value);
}

// What each call does where it runs.
void Run(CarRemoteCall call, Car* car, i32 value, const Vec3& velocity, f32 duration) {
  switch (call) {
    case CarRemoteCall::InvalidatePlayerEntityPtr:
      // Slots are 0..31; -1 is none; anything else is refused rather than indexing the player table.
      if (value == -1) return;
      if (value < 0 || value > 31) {
        CORE_LOG(LOG_WARNING, "InvalidatePlayerEntityPtr: slot %d is outside 0..31, ignored", value);
        return;
      }
      Forward(call, car, value);
      return;
    case CarRemoteCall::CarStartPrecisePhysicsCorrection:
      // The precise correction starts before the hook is told, so the hook finds it under way.
      if (car && !car->IsRemoved()) car->StartPreciseCorrection();
      Forward(call, car, value);
      return;
    case CarRemoteCall::EmitCarPerkStackEffect:
      // Each part whose perk shows stacks plays its effect for the value (the others pass).
      if (car && !car->IsRemoved())
        for (u32 i = 0; i < car->PartCount(); ++i)
          if (CarPart* part = car->PartAt(i); part && !part->IsRemoved()) part->PlayPerkStackEffect(value);
      Forward(call, car, value);
      return;
    // Handled completely here and not forwarded to the hook. A negative duration becomes 0.
    case CarRemoteCall::SetContinuousVelocityRpc:
      if (car && !car->IsRemoved())
        car->SetContinuousVelocity(car->GetTransform().rotation.Rotate(velocity), std::max(duration, 0.0f));
      return;
    // The camera and HUD calls have no work of their own here; the hook does all of it.
    default: Forward(call, car, value); return;
  }
}

// Client side: the arguments in order after the hash.
void ReceiveOneCar(CarRemoteCall call, const RpcCall& c) {
  // For calls whose only argument is the car. When the id names none, CarOf has logged it and the
  // call is dropped.
  if (Car* car = CarOf(c.u32s[0])) Run(call, car, 0, Vec3(), 0.0f);
}
// The cast back to signed restores negative numbers: 0xFFFFFFFF becomes -1, the value for no slot.
void ReceiveInteger(CarRemoteCall call, const RpcCall& c) { Run(call, nullptr, static_cast<i32>(c.u32s[0]), Vec3(), 0.0f); }

void ReceiveToggleCamera(const RpcCall& c) { ReceiveOneCar(CarRemoteCall::ToggleCarCameraOnGameplayFinish, c); }
void ReceivePrecise(const RpcCall& c) { ReceiveOneCar(CarRemoteCall::CarStartPrecisePhysicsCorrection, c); }
void ReceiveInvalidate(const RpcCall& c) { ReceiveInteger(CarRemoteCall::InvalidatePlayerEntityPtr, c); }
void ReceiveHudClear(const RpcCall& c) { ReceiveInteger(CarRemoteCall::HudClearCharacterMsgQueue, c); }
void ReceivePerkStack(const RpcCall& c) {
  // The stack value is consumed whether or not the car is still there.
  if (Car* car = CarOf(c.u32s[0])) Run(CarRemoteCall::EmitCarPerkStackEffect, car, static_cast<i32>(c.u32s[1]), Vec3(), 0.0f);
}
void ReceiveVelocity(const RpcCall& c) {
  // The arguments of this call are not unpacked beforehand; they are read from the remaining
  // stream, and without one there is nothing to do.
  if (!c.rest) return;
  BitStream& s = *c.rest;
  const u32 id = s.ReadUInt32Value();
  // One read per statement: the wire order is x, y, z.
  const f32 x = Float(s.ReadUInt32Value());
  const f32 y = Float(s.ReadUInt32Value());
  const f32 z = Float(s.ReadUInt32Value());
  const Vec3 v(x, y, z);
  const f32 duration = Float(s.ReadUInt32Value());
  // The car is looked up only after all five values are read, so an unknown id does not leave the
  // stream halfway through the message.
  Car* car = CarOf(id);
  if (!car) return;
  // Checked before Run because the std::max there lets a NaN duration through, and a NaN velocity
  // would pass straight to the car.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(duration)) {
    CORE_LOG(LOG_WARNING, "SetContinuousVelocityRpc: a value that is not finite, ignored");
    return;
  }
  Run(CarRemoteCall::SetContinuousVelocityRpc, car, 0, v, duration);
}

// "HudSetTask" has no cell here: the HUD state's calls own it, sender and receiver.
RpcHandlerCell s_cells[] = {{&ReceiveToggleCamera, 0}, {&ReceiveInvalidate, 0}, {&ReceivePrecise, 0},
                            {&ReceivePerkStack, 0},    {&ReceiveVelocity, 0},   {nullptr, 0},
                            {&ReceiveHudClear, 0}};
// The third column has to fit what each handler reads: one number for U, two for UU, the raw
// stream for R. Row and cell share an index, and index 5 is skipped because its cell has no
// handler.
GameRpcRegistration s_registrations[] = {
    {kCalls[0].name, RpcSide::ToClient, "U", nullptr, &s_cells[0]},
    {kCalls[1].name, RpcSide::ToClient, "U", nullptr, &s_cells[1]},
    {kCalls[2].name, RpcSide::ToClient, "U", nullptr, &s_cells[2]},
    {kCalls[3].name, RpcSide::ToClient, "UU", nullptr, &s_cells[3]},
    {kCalls[4].name, RpcSide::ToClient, "R", nullptr, &s_cells[4]},
    {kCalls[6].name, RpcSide::ToClient, "U", nullptr, &s_cells[6]},
};

bool Send(CarRemoteCall call, const Car* car, const u32* values, u32 count) {
  if (!NamedCallSend::ServerSends()) return false;
  // A client could not find a car without a network id; its CarOf would only log a warning.
  if (car && car->NetworkId() == kNoNetworkId) return false;
  BitStream message;
  message.WriteU8(NamedCallSend::kMessageId);
  // For a call without a car the id passed here is a filler that WriteCarCall leaves out.
  WriteCarCall(message, call, car ? car->NetworkId() : kNoNetworkId, values, count);
  return NamedCallSend::ToClients(message, 32, CarRemoteCallReliable(call));
}
}  // namespace carcalls

using namespace carcalls;

// The index is not checked, so `Count` must not be passed here or to the two functions below.
const char* CarRemoteCallName(CarRemoteCall call) { return kCalls[static_cast<u32>(call)].name; }
u32 CarRemoteCallHash(CarRemoteCall call) {
  const u32 i = static_cast<u32>(call);
  // The hash depends on the name alone, so renaming a call breaks the match with any side that
  // still uses the old name.
  return GameRpcManager::RpcHash(StringView(kCalls[i].name));
}

bool CarRemoteCallReliable(CarRemoteCall call) { return kCalls[static_cast<u32>(call)].reliable; }

void WriteCarCall(BitStream& out, CarRemoteCall call, u32 carNetworkId, const u32* values, u32 count) {
  out.WriteUInt32(CarRemoteCallHash(call));
  // These four calls put the car's id between the hash and the values. SetContinuousVelocityRpc
  // thus writes six numbers: hash, id, x, y, z, duration.
  const bool withCar = call == CarRemoteCall::ToggleCarCameraOnGameplayFinish ||
                       call == CarRemoteCall::CarStartPrecisePhysicsCorrection ||
                       call == CarRemoteCall::EmitCarPerkStackEffect || call == CarRemoteCall::SetContinuousVelocityRpc;
  if (withCar) out.WriteUInt32(carNetworkId);
  for (u32 i = 0; i < count; ++i) out.WriteUInt32(values[i]);
}

// Sends no value and runs locally with 0, so a call that needs a value has to go through its own
// sender below.
bool SendCarCall(CarRemoteCall call, Car& car) {
  Run(call, &car, 0, Vec3(), 0.0f);
  return Send(call, &car, nullptr, 0);
}
bool SendEmitCarPerkStackEffect(Car& car, i32 stack) {
  Run(CarRemoteCall::EmitCarPerkStackEffect, &car, stack, Vec3(), 0.0f);
  const u32 v = static_cast<u32>(stack);
  return Send(CarRemoteCall::EmitCarPerkStackEffect, &car, &v, 1);
}
bool SendSetContinuousVelocity(Car& car, const Vec3& velocity, f32 duration) {
  Run(CarRemoteCall::SetContinuousVelocityRpc, &car, 0, velocity, duration);
  // The velocity is sent as given, still in the car's frame, since each client's Run applies the
  // rotation itself. The order must match the reads in ReceiveVelocity.
  const u32 v[4] = {Bits(velocity.x), Bits(velocity.y), Bits(velocity.z), Bits(duration)};
  return Send(CarRemoteCall::SetContinuousVelocityRpc, &car, v, 4);
}
bool SendInvalidatePlayerEntityPtr(i32 slot) {
  Run(CarRemoteCall::InvalidatePlayerEntityPtr, nullptr, slot, Vec3(), 0.0f);
  // -1 travels as 0xFFFFFFFF and is turned back by ReceiveInteger.
  const u32 v = static_cast<u32>(slot);
  return Send(CarRemoteCall::InvalidatePlayerEntityPtr, nullptr, &v, 1);
}
bool SendHudClearCharacterMsgQueue(i32 player) {
  Run(CarRemoteCall::HudClearCharacterMsgQueue, nullptr, player, Vec3(), 0.0f);
  const u32 v = static_cast<u32>(player);
  return Send(CarRemoteCall::HudClearCharacterMsgQueue, nullptr, &v, 1);
}
