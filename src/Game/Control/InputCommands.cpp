/*
 * Registers the console commands behind the car keys and turns each press or release into changes
 * on the local player's CarController. Most commands are rows of a table, handled by one template
 * that edits a key byte and may send a command; firing, strafing, the sniper scope and the roll
 * toggle have their own handlers. The command context carries the source kind and a mouse flag,
 * which decide whether a press is ignored under a visible cursor and whether a re-fire sends
 * again. Without a valid local slot the handlers do nothing.
 */
#include "Game/Control/InputCommands.h"

#include <cstring>

#include "Core/Console/CmdSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Platform/Platform.h"
#include "Core/Text/Parse.h"
#include "Game/Control/CarController.h"
#include "Game/Control/GameplayCarEditorActions.h"

namespace InputCommands {
namespace {
i32 (*g_localSlot)() = nullptr;
bool (*g_cursorShown)() = nullptr;

// The slot is asked for on every call, so a change of local player takes effect at the next key.
// Without a query the slot is -1 and the result is null.
CarController* Local() {
  const i32 slot = g_localSlot ? g_localSlot() : -1;
  return slot >= 0 && slot < i32(CarController::kSlots) ? &CarController::ForSlot(u32(slot)) : nullptr;
}
bool CursorShown() { return g_cursorShown ? g_cursorShown() : PlatformLayer::Get().IsCursorVisible(); }
// Only mouse presses are held back by the cursor; a keyboard press passes while it is shown.
bool GuardedPress(const CmdArgs& a) { return FromMouse(a.Context()) && CursorShown(); }

// The group of "+car_fire" and "-car_fire": argument 1 parsed, 1 without one; -1 outside 1..7.
i32 FireGroup(const CmdArgs& a) {
  if (a.Count() < 2) return 1;
  const i32 g = ParseInt(a.Arg(1));
  return g >= 1 && g <= 7 ? g : -1;
}

// The key byte a row writes: none, KA, KB or KC.
enum KeyByte : u8 { kNoKeys = 0, kKA, kKB, kKC };
// Null for a row without key bits, which RowHandler takes as nothing to write.
u8* KeyBits(CarController& c, KeyByte k) {
  return k == kKA ? &c.keyBitsA : k == kKB ? &c.keyBitsB : k == kKC ? &c.keyBitsC : nullptr;
}
// One handler per (byte, set mask, clear mask, guarded, command) row.
struct Row {
  const char* name;
  KeyByte byte;
  // The LAST bits remember the latest press of a pair: +car_left sets KA_LEFT_LAST and +car_right
  // clears it, while the releases leave it alone.
  u8 set, clear;
  bool guarded;
  i32 command;  // -1: none; sent unless the source kind is the re-fire
  bool commandOnRefire;
};

// Rows with key bits, in registration order; the plain and special ones have handlers of their own.
constexpr Row kRows[] = {
    {"+car_fire_all_weapons", kKA, CarController::KA_FIRE_ALL, 0, true, kCarCmdFireAll, false},
    {"-car_fire_all_weapons", kKA, 0, CarController::KA_FIRE_ALL, false, -1, false},
    {"+car_lookAround", kKB, CarController::KB_LOOK_AROUND, 0, true, -1, false},
    {"-car_lookAround", kKB, 0, CarController::KB_LOOK_AROUND, false, -1, false},
    {"+car_horn", kKB, CarController::KB_HORN, 0, true, kCarCmdHorn, true},
    {"-car_horn", kKB, 0, CarController::KB_HORN, false, -1, false},
    {"car_headlights", kNoKeys, 0, 0, true, kCarCmdHeadlights, true},
    {"+car_liftingJack", kKB, CarController::KB_LIFTING_JACK, 0, true, kCarCmdLiftingJack, true},
    {"-car_liftingJack", kKB, 0, CarController::KB_LIFTING_JACK, false, -1, false},
    {"car_suicide", kNoKeys, 0, 0, false, kCarCmdSuicide, true},
    {"+car_suicide", kKB, CarController::KB_SUICIDE, 0, false, -1, false},
    {"-car_suicide", kKB, 0, CarController::KB_SUICIDE, false, -1, false},
    {"car_despawn", kNoKeys, 0, 0, false, kCarCmdDespawn, true},
    {"+car_forward", kKA, CarController::KA_FORWARD | CarController::KA_FORWARD_LAST, 0, true, -1,
     false},
    {"-car_forward", kKA, 0, CarController::KA_FORWARD, false, -1, false},
    {"+car_reverse", kKA, CarController::KA_REVERSE, CarController::KA_FORWARD_LAST, true, -1,
     false},
    {"-car_reverse", kKA, 0, CarController::KA_REVERSE, false, -1, false},
    {"+car_handbreak", kKA, CarController::KA_HANDBRAKE, 0, true, -1, false},
    {"-car_handbreak", kKA, 0, CarController::KA_HANDBRAKE, false, -1, false},
    {"+car_left", kKA, CarController::KA_LEFT | CarController::KA_LEFT_LAST, 0, true, -1, false},
    {"-car_left", kKA, 0, CarController::KA_LEFT, false, -1, false},
    {"+car_right", kKA, CarController::KA_RIGHT, CarController::KA_LEFT_LAST, true, -1, false},
    {"-car_right", kKA, 0, CarController::KA_RIGHT, false, -1, false},
    {"-car_strafeLeft", kKB, 0, CarController::KB_STRAFE_LEFT, false, -1, false},
    {"-car_strafeRight", kKB, 0, CarController::KB_STRAFE_RIGHT, false, -1, false},
    {"+car_up", kKC, CarController::KC_UP | CarController::KC_UP_LAST, 0, false, -1, false},
    {"-car_up", kKC, 0, CarController::KC_UP, false, -1, false},
    {"+car_down", kKC, CarController::KC_DOWN, CarController::KC_UP_LAST, false, -1, false},
    {"-car_down", kKC, 0, CarController::KC_DOWN, false, -1, false},
    {"car_hero", kNoKeys, 0, 0, false, kCarCmdHero, true},
    {"car_exit", kNoKeys, 0, 0, false, kCarCmdExit, true},
};
constexpr u32 kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// A handler receives only the command arguments, so its row number is fixed at compile time,
// giving each row a function of its own.
template <u32 I>
void RowHandler(const CmdArgs& a) {
  const Row& r = kRows[I];
  CarController* c = Local();
  // The release rows are unguarded, so a key pressed before the cursor appeared can still be let
  // go.
  if (!c || (r.guarded && GuardedPress(a))) return;
  if (u8* bits = KeyBits(*c, r.byte)) *bits = u8((*bits & ~r.clear) | r.set);
  // A re-fire has already updated the key bits above; only the sending is skipped, and only for
  // rows that do not ask for it. Negative commands must leave here, before the cast to u8 below.
  if (r.command < 0 || (!r.commandOnRefire && SourceKind(a.Context()) == kSourceRefire)) return;
  if (r.command == kCarCmdFireAll)
    c->SendFireAll();
  else if (r.command == kCarCmdLiftingJack) {
    c->SendLiftingJack();
    if (CarControlServices().liftingJackUsed) CarControlServices().liftingJackUsed();
  }
  else
    c->SendCommand(u8(r.command));
}

void FireRelease(const CmdArgs& a) {
  CarController* c = Local();
  const i32 g = FireGroup(a);
  // The group is checked before it indexes groupHeld. In mode 1 groups 1 and 2 are skipped because
  // CarFireCommand hands them to the editor without marking them held.
  if (!c || g < 0 || (c->state.mode == 1 && g <= 2)) return;
  c->groupHeld[g] = 0;
}
// Only the presses need this handler, for the mode test and the side boost; the strafe releases
// are ordinary rows.
void StrafePress(const CmdArgs& a, bool left) {
  CarController* c = Local();
  if (!c || GuardedPress(a) || c->state.mode == 1) return;
  c->keyBitsB |= left ? CarController::KB_STRAFE_LEFT : CarController::KB_STRAFE_RIGHT;
  c->SendSideBoost(left, false);
  if (left)
    c->keyBitsB |= CarController::KB_STRAFE_LEFT_LAST;
  else
    c->keyBitsB &= u8(~CarController::KB_STRAFE_LEFT_LAST);
}
void SniperKey(bool down) {
  if (CarController* c = Local()) {
    if (!c->GetCar()) {
      // Without a car the key is only remembered.
      if (down)
        c->keyBitsB |= CarController::KB_SNIPER;
      else
        c->keyBitsB &= u8(~CarController::KB_SNIPER);
      return;
    }
    // With a car the controller handles the key itself and gets the real time of the press or
    // release.
    c->SetSniperScopeKey(down, g_FrameTimer.realTime);
  }
}
void ToggleRoll(const CmdArgs&) {
  if (CarController* c = Local()) c->state.helicopterRollMode = !c->state.helicopterRollMode;
}

template <u32... I>
struct RowTable {
  static constexpr CmdHandler kHandlers[] = {&RowHandler<I>...};
};
// Counts N down while collecting indices: 3 becomes <2, 2>, then <1, 1, 2>, then <0, 0, 1, 2>,
// which ends as RowTable<0, 1, 2>. Handlers therefore stand in the same order as kRows.
template <u32 N, u32... I>
struct MakeRowTable : MakeRowTable<N - 1, N - 1, I...> {};
template <u32... I>
struct MakeRowTable<0, I...> : RowTable<I...> {};
using Handlers = MakeRowTable<kRowCount>;

u32 g_count = 0;
void Add(const char* name, CmdHandler handler) {
  CmdRecord r;
  r.name = StringView(name, u32(std::strlen(name)));
  r.handler = handler;
  CmdSystem::AddCommand(r);
  ++g_count;
}
}  // namespace

// Bytes 0 to 3 hold the source kind and byte 4 the mouse flag. SourceKind and FromMouse read the
// same layout, so all three must change together.
CmdContext MakeContext(u32 sourceKind, bool mouse) {
  CmdContext c;
  std::memcpy(c.bytes, &sourceKind, 4);
  c.bytes[4] = mouse ? 1 : 0;
  return c;
}
u32 SourceKind(const CmdContext& context) {
  u32 v;
  std::memcpy(&v, context.bytes, 4);
  return v;
}
bool FromMouse(const CmdContext& context) { return context.bytes[4] != 0; }

void SetLocalSlotQuery(i32 (*query)()) { g_localSlot = query; }
i32 LocalSlot() { return g_localSlot ? g_localSlot() : -1; }
bool Guarded(const CmdArgs& args) { return GuardedPress(args); }
void SetCursorShownQuery(bool (*query)()) { g_cursorShown = query; }

void RegisterInputCommands() {
  // Restarting the count makes CommandCount report the latest registration, not a running total.
  g_count = 0;
  Add("+car_fire", [](const CmdArgs& a) { CarFireCommand(a, i32(SourceKind(a.Context())), FromMouse(a.Context())); });
  Add("-car_fire", &FireRelease);
  // Name and handler are paired by the same index, so a new row in kRows needs no further change
  // here.
  for (u32 i = 0; i < kRowCount; ++i) Add(kRows[i].name, Handlers::kHandlers[i]);
  Add("+car_sniperScope", [](const CmdArgs&) { SniperKey(true); });
  Add("-car_sniperScope", [](const CmdArgs&) { SniperKey(false); });
  Add("+car_strafeLeft", [](const CmdArgs& a) { StrafePress(a, true); });
  Add("+car_strafeRight", [](const CmdArgs& a) { StrafePress(a, false); });
  Add("car_toggleHelicopterRollMode", &ToggleRoll);
}
u32 CommandCount() { return g_count; }
}  // namespace InputCommands

void CarFireCommand(const CmdArgs& args, i32 kind, bool device) {
  using namespace InputCommands;
  CarController* c = Local();
  // The cursor blocks mouse fire only in mode 0; in mode 1 the click has to get through to the
  // editor actions below.
  if (!c || (c->state.mode == 0 && device && CursorShown())) return;
  const i32 g = FireGroup(args);
  if (g < 0) return;
  // While the player edits the car in battle groups 1 and 2 (and no group) are the editor's actions.
  if (c->state.mode == 1 && g <= 2) {
    const GameplayCarEditorActions& editor = GameplayCarEditor();
    // Without a car the editor actions do not run, but the return still keeps these groups from
    // firing weapons.
    if (c->GetCar()) {
      if (g == 1 && editor.primary) editor.primary();
      if (g == 2 && editor.secondary) editor.secondary();
    }
    return;
  }
  // The group is marked held on a re-fire as well, while the fire command goes out only for other
  // sources. FireRelease clears the mark.
  c->groupHeld[g] = 1;
  if (u32(kind) != kSourceRefire) c->SendFireGroup(u8(g), false);
}
