/*
 * Turns console commands into input bits and character commands on the local player's controller.
 * A constant table describes the plain commands, and one handler is instantiated per row, so a
 * row's index ties its name to its code. Fire and aim presses and the weapon steps have handlers
 * of their own, because what they do depends on the controller's mode or its aim. Register adds
 * them all, and each handler looks the controller up again when it runs.
 */
#include "Game/Durnvale/Character/CharacterInputCommands.h"

#include <cstring>

#include "Core/Console/CmdSystem.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Control/InputCommands.h"

namespace CharacterInputCommands {
namespace {
// Null when the local slot is negative or beyond the controller's slots; the callers then do
// nothing.
DvCharacterController* Local() {
  const i32 slot = InputCommands::LocalSlot();
  return slot >= 0 && slot < i32(DvCharacterController::kSlots) ? &DvCharacterController::ForSlot(u32(slot)) : nullptr;
}

struct Row {
  const char* name;
  u16 set, clear;
  bool guarded;
  i32 command;      // -1: none
  bool modeZeroOnly;  // releases of fire and aim act in mode 0 only
};
// The two Last bits outlive their keys: forward sets kForwardLast, backward clears it, and neither
// release touches it, so it tells which of the two was pressed latest. Releases are not guarded,
// so a key let go while presses are refused still drops its bit.
constexpr Row kRows[] = {
    {"+character_forward", kForward | kForwardLast, 0, true, -1, false},
    {"-character_forward", 0, kForward, false, -1, false},
    {"+character_backward", kBackward, kForwardLast, true, -1, false},
    {"-character_backward", 0, kBackward, false, -1, false},
    {"+character_left", kLeft | kLeftLast, 0, true, -1, false},
    {"-character_left", 0, kLeft, false, -1, false},
    {"+character_right", kRight, kLeftLast, true, -1, false},
    {"-character_right", 0, kRight, false, -1, false},
    {"character_jump", 0, 0, false, 1, false},
    {"-character_fire", 0, kFire, false, -1, true},
    {"-character_aiming", 0, kAim, false, -1, true},
    {"character_toggleSprint", 0, 0, true, 4, false},
    {"+character_sprint", kSprint, 0, true, -1, false},
    {"-character_sprint", 0, kSprint, false, -1, false},
    {"character_toggleJetpack", 0, 0, true, 5, false},
    {"+character_lookAround", kHoldFacing, 0, true, -1, false},
    {"-character_lookAround", 0, kHoldFacing, false, -1, false},
    {"+character_crouching", kCrouch, 0, true, -1, false},
    {"-character_crouching", 0, kCrouch, false, -1, false},
    {"+character_interact", kUse, 0, true, -1, false},
    {"-character_interact", 0, kUse, false, -1, false},
    {"character_selectPrimaryWeapon", 0, 0, false, 6, false},
    {"character_selectSecondaryWeapon", 0, 0, false, 7, false},
    {"character_selectHeavyWeapon", 0, 0, false, 8, false},
};
constexpr u32 kRowCount = sizeof(kRows) / sizeof(kRows[0]);

template <u32 I>
void RowHandler(const CmdArgs& a) {
  const Row& r = kRows[I];
  DvCharacterController* c = Local();
  if (!c || (r.guarded && InputCommands::Guarded(a)) || (r.modeZeroOnly && c->controlState.mode != 0)) return;
  // Clears before it sets. With forward held (0x05), "+character_backward" takes away 0x04 and
  // adds 0x02, which leaves 0x03: both keys down, backward latest.
  c->inputBits = u16((c->inputBits & ~r.clear) | r.set);
  if (r.command >= 0) c->SendCommand(u8(r.command));
}
template <u32... I>
struct RowTable {
  static constexpr CmdHandler kHandlers[] = {&RowHandler<I>...};
};
// Builds the row indices by counting down: MakeRowTable<3> derives from <2, 2>, then <1, 1, 2>,
// then <0, 0, 1, 2>, which the specialisation below ends as RowTable<0, 1, 2>.
template <u32 N, u32... I>
struct MakeRowTable : MakeRowTable<N - 1, N - 1, I...> {};
template <u32... I>
struct MakeRowTable<0, I...> : RowTable<I...> {};

// Fire and aim: in the editor's mode the editor's commands 10 and 11, applied here; otherwise the bit
// (and for fire, command 0).
void Press(const CmdArgs& a, bool fire) {
  DvCharacterController* c = Local();
  if (!c || InputCommands::Guarded(a)) return;
  if (c->controlState.mode == 1) {
    c->ApplyEditorCommand(fire ? 10 : 11, 0.0);
    return;
  }
  // The bit stays until the release row clears it, while command 0 goes out once per accepted
  // press.
  c->inputBits |= fire ? kFire : kAim;
  if (fire) c->SendCommand(0);
}

void Add(const char* name, CmdHandler handler) {
  CmdRecord r;
  // The names passed in are string literals, so a view of one stays valid for the whole run.
  r.name = StringView(name, u32(std::strlen(name)));
  r.handler = handler;
  CmdSystem::AddCommand(r);
}
}  // namespace

void WeaponStep(DvCharacterController& c, bool up) {
  // The in-battle editor steps its own item list (the editor's, not here yet).
  if (c.controlState.mode == 1) return;
  if (c.controlState.aim) {
    const DvCharacter* character = c.GetCharacter();
    DvCharacterWeapon* w = character ? character->WeaponAt(character->m_activeWeapon) : nullptr;
    if (w && w->m_scope.present) {
      DvCharacterWeaponScope& s = w->m_scope;
      if (up && s.currentZoom == s.firstZoom)
        s.currentZoom = s.secondZoom;
      else if (!up && s.currentZoom == s.secondZoom)
        s.currentZoom = s.firstZoom;
      // Returns even when the zoom is already at the wanted end, so stepping while aiming through
      // a scope does not change the weapon.
      return;
    }
  }
  c.SendCommand(up ? 2 : 3);
}

void Register() {
  using Handlers = MakeRowTable<kRowCount>;
  for (u32 i = 0; i < kRowCount; ++i) Add(kRows[i].name, Handlers::kHandlers[i]);
  Add("+character_fire", [](const CmdArgs& a) { Press(a, true); });
  Add("+character_aiming", [](const CmdArgs& a) { Press(a, false); });
  Add("character_changeWeaponUp", [](const CmdArgs&) {
    if (DvCharacterController* c = Local()) WeaponStep(*c, true);
  });
  Add("character_changeWeaponDown", [](const CmdArgs&) {
    if (DvCharacterController* c = Local()) WeaponStep(*c, false);
  });
}
}  // namespace CharacterInputCommands
