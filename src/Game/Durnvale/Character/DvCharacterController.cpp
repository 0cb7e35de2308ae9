/*
 * Turns a slot's key bits, camera aim and gamepad into a control state, and carries one-off
 * commands beside it. UpdateCharacterControl first binds a slot's controller to the player's
 * current character, then reads input for the local slot, and on a server copies the state into
 * the character. Commands take another path: a client sends them to the server, where
 * PlayerCommandHandler applies them, while elsewhere SendCommand applies them at once. Both ends
 * choose between the full and the editor command set by controlState.mode.
 */
#include "Game/Durnvale/Character/DvCharacterController.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Math/Angles.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Input/GamepadPads.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Control/CarController.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

namespace {
struct Table {
  DvCharacterController c[DvCharacterController::kSlots];
  Table() {
    for (u32 i = 0; i < DvCharacterController::kSlots; ++i) c[i].slot = i;
  }
};
Table g_table;
DvCharacterController (&g_controllers)[DvCharacterController::kSlots] = g_table.c;
bool (*g_isReplay)() = nullptr;

// The next (step 1) or previous (-1) entry after the reference whose weapon lives, wrapping; when the
// walk comes back to the reference, the reference itself. -1 for an empty list.
i32 StepWeapon(const DvCharacter& c, i32 step) {
  const i32 n = i32(c.m_weaponHandles.Size());
  if (n == 0) return -1;
  // Without a valid active weapon the walk starts where its first step lands on an end of the
  // list: with 3 weapons, forward starts from 2 and tries 0, backward starts from 0 and tries 2.
  const i32 ref = c.m_activeWeapon >= 0 && c.m_activeWeapon < n ? c.m_activeWeapon : (step > 0 ? n - 1 : 0);
  for (i32 k = 1; k < n; ++k) {
    // Adding n and taking the modulo again keeps a backward step in range: 0 - 1 over 3 entries
    // gives -1, then 2.
    const i32 at = ((ref + step * k) % n + n) % n;
    if (c.WeaponAt(at)) return at;
  }
  return ref;
}
}  // namespace

void SetCharacterReplayQuery(bool (*isReplay)()) { g_isReplay = isReplay; }

void DvCharacterController::SendCommand(u8 command) {
  NetworkSystem* net = GNetworkSystem;
  if (net && net->IsActive() && !net->IsServer()) {
    // While a replay is reported, a client's command is dropped rather than sent.
    if (g_isReplay && g_isReplay()) return;
    BitStream s;
    s.WriteU8(GameMessages::kPlayerCommand);
    s.WriteU8(u8(slot));
    s.WriteU8(command);
    net->SendToServer(s, 0, kNetReliableOrdered);
    return;
  }
  if (controlState.mode == 0)
    ApplyCommand(command, g_FrameTimer.gameTime);
  else
    ApplyEditorCommand(command, g_FrameTimer.gameTime);
}

void DvCharacterController::ApplyCommand(u8 command, f64 now) {
  DvCharacter* c = GetCharacter();
  if (!c) return;
  switch (command) {
    case 1:
      if (c->CanJump()) c->Jump(now);
      break;
    case 2:
    case 3:
      if (const i32 to = StepWeapon(*c, command == 2 ? 1 : -1); to >= 0) c->SelectWeapon(to);
      break;
    case 4: c->ToggleSprint(); break;
    case 5: c->SetJetpackActive(!c->m_jetpackActive); break;
    case 6:
    case 7:
    case 8:
      if (c->WeaponAt(command - 6)) c->SelectWeapon(command - 6);
      break;
    case 9: controlState.mode = controlState.mode == 0 ? 1u : 0u; break;
    case 0: break;  // the fire press: the trigger travels in the control state
    default: CORE_LOG(LOG_WARNING, "DvCharacterController: character command %d", int(command)); break;
  }
}

// Lets through only the jump and the mode switch; without command 9 here, no command could leave
// the nonzero mode again.
void DvCharacterController::ApplyEditorCommand(u8 command, f64 now) {
  if (command == 1 || command == 9) ApplyCommand(command, now);
}

void PlayerCommandHandler(u32 slot, BitStream& stream) {
  if (slot >= DvCharacterController::kSlots) return;
  EngineEntity* e = PlayerControl::GetPlayerEntity(slot);
  // A slot without a character hands the stream on before anything is read from it, so the car
  // handler gets the command from its start.
  if (!AsCharacter(e)) {
    CarControllerCommandHandler(slot, stream);
    return;
  }
  const u8 command = stream.ReadU8Value();
  if (!stream.m_lastReadOK) return;
  DvCharacterController& c = DvCharacterController::ForSlot(slot);
  // ApplyCommand finds its character through this handle, so it has to be set first.
  c.character = e->Handle();
  if (c.controlState.mode == 0)
    c.ApplyCommand(command, g_FrameTimer.gameTime);
  else
    c.ApplyEditorCommand(command, g_FrameTimer.gameTime);
}

DvCharacterController& DvCharacterController::ForSlot(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return g_controllers[slot];
}

void DvCharacterController::ResetAll() {
  for (u32 i = 0; i < kSlots; ++i) {
    // The fresh default replaces the slot number too, so it is written again.
    g_controllers[i] = DvCharacterController{};
    g_controllers[i].slot = i;
  }
}

DvCharacter* DvCharacterController::GetCharacter() const { return AsCharacter(EntityIdTable::Get(character)); }

void DvCharacterController::PushToCharacter() const {
  DvCharacter* c = GetCharacter();
  // The dead flag is also the being-removed flag: a dying character keeps its last input.
  if (c && !c->IsRemoved() && !(c->m_stateFlags & ENTITY_DEAD)) c->m_control = controlState;
}

namespace {
// -1, 0 or +1 from two opposite keys; both held: +1 when `positiveWins`.
f32 KeyAxis(bool negative, bool positive, bool positiveWins) {
  if (negative && positive) return positiveWins ? 1.0f : -1.0f;
  return positive ? 1.0f : negative ? -1.0f : 0.0f;
}
constexpr u32 kPadAim = 1u << PAD_LT;
constexpr u32 kPadFire = 1u << PAD_RT;
}  // namespace

// Stick values within 0.2 of the centre give 0, and the rest is stretched back to the full range:
// 0.6 gives 1.25 * 0.4 = 0.5, and -1 gives -1. NaN gives 0.
f32 DvCharacterController::ShapeStick(f32 v) {
  if (!(v == v)) return 0.0f;
  const f32 m = std::min(1.25f * std::max(std::fabs(v) - 0.2f, 0.0f), 1.0f);
  return v < 0.0f ? -m : m;
}

void DvCharacterController::UpdateFromInput(const GamepadState* pad) {
  if (!GetCharacter()) {
    controlState.Clear();
    return;
  }
  const u8 a = u8(inputBits), b = u8(inputBits >> 8);
  // With both keys down, 0x04 decides for forward (0x03 gives -1, 0x07 gives +1), while 0x20 works
  // the other way round for strafe (0x18 gives +1, 0x38 gives -1).
  controlState.forward = KeyAxis(a & 0x02, a & 0x01, a & 0x04);
  controlState.strafe = KeyAxis(a & 0x08, a & 0x10, !(a & 0x20));
  CarCameraAim aim;
  const CarControllerServices& services = CarControlServices();
  if (services.cameraAim && services.cameraAim(slot, aim) && (aim.mainView || aim.active)) {
    controlState.yawRequest = true;
    Vec3 d = aim.target - aim.position;
    const f32 sq = d.LengthSq();
    d = sq > 1e-12f ? d * (1.0f / std::sqrt(sq)) : Vec3();
    controlState.cameraYaw = std::atan2(-d.x, -d.z) * kRadToDeg;
    // Rounding can leave a normalized y just past 1, for which asin would return NaN.
    controlState.cameraPitch = std::asin(std::clamp(d.y, -1.0f, 1.0f)) * kRadToDeg;
    if (aim.active) controlState.aimPoint = aim.aimPoint;
  }
  // The key bits overwrite the flags here and ApplyGamepad then ORs its triggers in, so it has to
  // run last.
  controlState.fire = a & 0x40;
  controlState.aim = a & 0x80;
  controlState.holdFacing = b & 0x04;
  controlState.sprint = b & 0x01;
  controlState.crouch = b & 0x08;
  controlState.use = b & 0x10;
  ApplyGamepad(pad);
}

void DvCharacterController::ApplyGamepad(const GamepadState* pad) {
  const bool usable = pad && pad->provider != GamepadState::PROVIDER_NONE;
  const f32 x = usable ? pad->lxRaw : 0.0f, y = usable ? pad->lyRaw : 0.0f;
  const u32 buttons = usable ? pad->buttons : 0u;
  // Buttons already held on the first frame of a usable pad are not presses, so a trigger held
  // while it connects sends no fire command.
  const u32 pressed = usable && !padWasActive ? 0u : buttons & ~lastPadButtons;
  if (controlState.forward == 0.0f) controlState.forward = ShapeStick(y);
  if (controlState.strafe == 0.0f) controlState.strafe = ShapeStick(x);
  controlState.fire |= (buttons & kPadFire) != 0;
  controlState.aim |= (buttons & kPadAim) != 0;
  if (buttons & pressed & kPadFire) SendCommand(0);
  padWasActive = usable;
  lastPadButtons = buttons;
}

void UpdateCharacterControl(bool server, bool client, i32 localSlot, const GamepadState* pad) {
  const auto refresh = [](u32 slot) -> DvCharacterController* {
    EngineEntity* e = PlayerControl::GetPlayerEntity(slot);
    if (!AsCharacter(e)) return nullptr;
    DvCharacterController& c = DvCharacterController::ForSlot(slot);
    c.character = e->Handle();
    return &c;
  };
  const bool haveLocal = localSlot >= 0 && localSlot < i32(DvCharacterController::kSlots);
  if (server) {
    for (u32 slot = 0; slot < DvCharacterController::kSlots; ++slot) {
      if (PlayerControl::IsAiControlled(slot)) continue;
      DvCharacterController* c = refresh(slot);
      if (!c) continue;
      // On a server that is also a client the local slot's input is not read here; its state is
      // pushed as it stands.
      if (haveLocal && i32(slot) == localSlot && !client) c->UpdateFromInput(pad);
      c->PushToCharacter();
    }
    return;
  }
  if (!client || !haveLocal) return;
  // A pure client only refreshes its own control state; nothing is pushed into the character here.
  if (DvCharacterController* c = refresh(u32(localSlot))) c->UpdateFromInput(pad);
}
