/*
 * Turns a fire command into an editor action or into a pressed fire group, depending on the local
 * player's control mode.
 */
#include "Game/Weapons/CarFireCommand.h"

#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Text/Parse.h"
#include "Game/Durnvale/Player/PlayerControlRecords.h"
#include "Game/Editor/GameplayCarEditorActions.h"
#include "Game/Entity/GameplayHooks.h"

void CarFireCommand(const CmdArgs& args, i32 kind, bool device) {
  const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  if (slot < 0 || slot >= static_cast<i32>(PlayerControlRecords::kSlots)) return;
  PlayerControlRecord& record = PlayerControlRecords::Get(static_cast<u32>(slot));
  const PlayerControlHooks& hooks = PlayerControlRecords::Hooks();
  const u8 mode = record.controlMode;
  // Only device input in mode 0 is held back by the interface.
  if (mode == 0 && device && hooks.uiCapturesInput && hooks.uiCapturesInput()) return;
  const bool hasCar = hooks.playerHasCar && hooks.playerHasCar(static_cast<u32>(slot));
  const GameplayCarEditorActions& editor = GameplayCarEditor();
  i32 group = 1;
  if (args.Count() > 1) {
    group = ParseInt(args.Arg(1));
    if (group < 1 || group > 7) return;
    // In mode 1 groups 1 and 2 end here even without a car; 3 to 7 go on and fire.
    if (mode == 1 && (group == 1 || group == 2)) {
      if (hasCar) {
        if (group == 1 && editor.primary) editor.primary();
        if (group == 2 && editor.secondary) editor.secondary();
      }
      return;
    }
  } else if (mode == 1) {
    if (hasCar && editor.primary) editor.primary();
    return;
  }
  // The bit is the group's own number: group 3 sets 8, and bit 0 stays unused.
  record.pressedGroups |= 1u << group;
  if (kind != 5 && hooks.sendFireGroup) hooks.sendFireGroup(static_cast<u32>(group));
}

namespace {
// Typed or bound, the command passes kind 0 and no device flag, so the interface test does not
// apply and the server is told.
ConsoleCommand s_carFire("+car_fire", [](const CmdArgs& args) { CarFireCommand(args, 0, false); });
}  // namespace
