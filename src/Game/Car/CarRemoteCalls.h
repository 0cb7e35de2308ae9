// The car's named calls from the battle server to the clients (game message 164): their senders and
// what a client does with them. The camera, HUD, correction and perk effects they reach belong to
// other car operations and arrive through the think hooks' `remoteCall`.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class Car;
class BitStream;

enum class CarRemoteCall : u8 {
  ToggleCarCameraOnGameplayFinish,
  InvalidatePlayerEntityPtr,
  CarStartPrecisePhysicsCorrection,
  EmitCarPerkStackEffect,
  SetContinuousVelocityRpc,
  HudSetTask,
  HudClearCharacterMsgQueue,
  Count,
};

// The call's name and its FNV-1a hash; whether it travels reliably.
const char* CarRemoteCallName(CarRemoteCall call);
u32 CarRemoteCallHash(CarRemoteCall call);
bool CarRemoteCallReliable(CarRemoteCall call);

// Senders, server side: each runs the handler here first, then sends to every client when the server
// sends (and, for a call with a car, the car has a network id). True when a message went out.
bool SendCarCall(CarRemoteCall call, Car& car);  // the two one-car calls
bool SendEmitCarPerkStackEffect(Car& car, i32 stack);
// `velocity` in the car's frame, turned into the world by the receiving car's rotation.
bool SendSetContinuousVelocity(Car& car, const Vec3& velocity, f32 duration);
bool SendInvalidatePlayerEntityPtr(i32 slot);
bool SendHudClearCharacterMsgQueue(i32 player);


// The whole message as a client receives it after the id: hash, then the arguments.
void WriteCarCall(BitStream& out, CarRemoteCall call, u32 carNetworkId, const u32* values, u32 count);
