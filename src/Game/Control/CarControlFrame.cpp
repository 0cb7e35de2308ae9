#include "Game/Control/CarControlFrame.h"

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Input/GamepadPads.h"
#include "Game/Car/Car.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Control/CarController.h"
#include "Game/Control/ClientCameras.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Network/ControlTransport.h"
#include "Game/Network/GameMessages.h"

namespace CarControlFrame {
namespace {
i32 g_localSlot = -1;
bool g_padInUse = false;
DvCharacterControlState* (*g_characterControl)(u32 slot) = nullptr;

// The slot's on-foot control state, or a scratch record while none is installed (the wire form is
// read whole all the same).
DvCharacterControlState& Character(u32 slot) {
  static DvCharacterControlState scratch;
  if (DvCharacterControlState* c = g_characterControl ? g_characterControl(slot) : nullptr) return *c;
  scratch.Clear();
  return scratch;
}

// The local slot's car control, character control and camera record, in this order.
void WritePayload(BitStreamDelta& d) {
  if (g_localSlot >= 0 && g_localSlot < i32(CarController::kSlots)) {
    const u32 slot = u32(g_localSlot);
    CarController::ForSlot(slot).WriteState(d);
    Character(slot).Write(d);
    ClientCameras::Current().At(slot).Write(d);
  } else {
    CarController rest;
    rest.WriteState(d);
    DvCharacterControlState().Write(d);
    ClientCameraRecord().Write(d);
  }
}
void ReadPayload(u32 slot, BitStreamDelta& d) {
  if (slot >= CarController::kSlots) return;
  if (!CarController::ForSlot(slot).ReadState(d)) return;
  DvCharacterControlState character = Character(slot);
  character.Read(d);
  if (d.failed) return;
  Character(slot) = character;
  ClientCameras::Current().At(slot).Read(d, g_FrameTimer.realTime);
}
void ResetSlot(u32 slot) {
  if (slot >= CarController::kSlots) return;
  CarController::ForSlot(slot).Reset();
  Character(slot).Clear();
  ClientCameras::Current().Reset(slot);
}
// A camera that is not aiming and follows its own player aims at nothing.
void AfterRead(u32 slot) {
  if (slot >= CarController::kSlots) return;
  const ClientCameraRecord& camera = ClientCameras::Current().At(slot);
  if (!camera.flag && camera.targetSlot == slot) CarController::ForSlot(slot).state.aimTarget = kNoEntityHandle;
}

// The slot's car handle from the player table; a change is remembered for the suicide hold.
void RefreshCar(CarController& c, u32 slot) {
  EngineEntity* e = PlayerControl::GetPlayerEntity(slot);
  const EntityHandle h = e && e->IsA(Car::s_class) ? e->Handle() : kNoEntityHandle;
  if (h != c.carHandle) {
    c.carHandle = h;
    c.carChanged = true;
  }
}
}  // namespace

void SetLocalSlot(i32 slot) { g_localSlot = slot; }
void SetCharacterControls(DvCharacterControlState* (*forSlot)(u32 slot)) { g_characterControl = forSlot; }
i32 LocalSlot() { return g_localSlot; }

void InstallPayload() {
  if (ControlTransport* t = ControlTransport::Current()) {
    ControlTransport::Payload p;
    p.write = &WritePayload;
    p.read = &ReadPayload;
    p.reset = &ResetSlot;
    p.afterRead = &AfterRead;
    p.gamepadInUse = [] { return g_padInUse; };
    p.clientName = [](u32 slot) { return slot < PlayerTable::kSlots ? PlayerTable::At(slot).name.c_str() : ""; };
    t->SetPayload(p);
  }
  GameMessages::SetPlayerCommandHandler(&CarControllerCommandHandler);
}

void Update(bool server, bool client, f64 realTime, f64 realStep, const GamepadState* pad, u32 controlMode) {
  g_padInUse = pad && pad->provider != GamepadState::PROVIDER_NONE && pad->HasInput() ? true
               : pad && pad->provider != GamepadState::PROVIDER_NONE                  ? g_padInUse
                                                                                      : false;
  if (server) {
    for (u32 slot = 0; slot < CarController::kSlots; ++slot) {
      CarController& c = CarController::ForSlot(slot);
      RefreshCar(c, slot);
      if (PlayerControl::IsAiControlled(slot) || c.carHandle == kNoEntityHandle) continue;
      // The host's own slot reads its keys here too.
      if (i32(slot) == g_localSlot && !client) c.Update(realTime, realStep, pad, controlMode);
      c.ApplyToCar(false, realTime);
    }
    return;
  }
  if (!client || g_localSlot < 0 || g_localSlot >= i32(CarController::kSlots)) return;
  CarController& c = CarController::ForSlot(u32(g_localSlot));
  RefreshCar(c, u32(g_localSlot));
  c.Update(realTime, realStep, pad, controlMode);
  // The camera record that goes with the control state: where the camera is and whom it follows.
  ClientCameraRecord& camera = ClientCameras::Current().At(u32(g_localSlot));
  CarCameraAim aim;
  const CarControllerServices& services = CarControlServices();
  camera.flag = services.cameraAim && services.cameraAim(u32(g_localSlot), aim) && aim.active;
  camera.targetSlot = u8(g_localSlot);
  if (camera.flag) {
    camera.position = aim.position;
    camera.viewDirection = aim.viewDirection;
  }
  if (cl_controllPrediction.Int() != 0) c.ApplyToCar(true, realTime);
}
}  // namespace CarControlFrame
