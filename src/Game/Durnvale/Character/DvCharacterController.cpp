#include "Game/Durnvale/Character/DvCharacterController.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Player/CarController.h"
#include "Game/Durnvale/Player/PlayerControl.h"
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

// The next (step 1) or previous (-1) slot after the current one whose weapon lives; -1 for none.
i32 StepWeapon(const DvCharacter& c, i32 step) {
  const i32 n = 4;
  i32 at = c.m_activeWeapon >= 0 ? c.m_activeWeapon : (step > 0 ? n - 1 : 0);
  for (i32 k = 0; k < n; ++k) {
    at = (at + step + n) % n;
    if (c.WeaponAt(at)) return at;
  }
  return -1;
}
}  // namespace

void SetCharacterReplayQuery(bool (*isReplay)()) { g_isReplay = isReplay; }

void DvCharacterController::SendCommand(u8 command) {
  NetworkSystem* net = GNetworkSystem;
  if (net && net->IsActive() && !net->IsServer()) {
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
    case 5: c->SetJetpackActive(!c->m_jetpackActive); break;
    case 6:
    case 7:
    case 8:
      if (c->WeaponAt(command - 6)) c->SelectWeapon(command - 6);
      break;
    case 9: controlState.mode = controlState.mode == 0 ? 1u : 0u; break;
    case 0:
    case 4: break;
    default: CORE_LOG(LOG_WARNING, "DvCharacterController: character command %d", int(command)); break;
  }
}

void DvCharacterController::ApplyEditorCommand(u8 command, f64 now) {
  if (command == 1 || command == 9) ApplyCommand(command, now);
}

void PlayerCommandHandler(u32 slot, BitStream& stream) {
  if (slot >= DvCharacterController::kSlots) return;
  EngineEntity* e = PlayerControl::GetPlayerEntity(slot);
  if (!AsCharacter(e)) {
    CarControllerCommandHandler(slot, stream);
    return;
  }
  const u8 command = stream.ReadU8Value();
  if (!stream.m_lastReadOK) return;
  DvCharacterController& c = DvCharacterController::ForSlot(slot);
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
