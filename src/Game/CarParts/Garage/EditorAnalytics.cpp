/*
 * Packs one undo or redo step into a Dict and hands it to whichever sender is installed. The
 * console variable and the sender are both checked first, so a disabled or unrouted event costs no
 * design comparison.
 */
#include "Game/CarParts/Garage/EditorAnalytics.h"

#include "Core/Console/CVar.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

CVar Game_CarEditorAnalytics("Game.CarEditorAnalytics", CVAR_INT, "0");

namespace EditorAnalytics {
namespace {
Sender g_sender = nullptr;
}  // namespace

void SetSender(Sender sender) { g_sender = sender; }

Sender CurrentSender() { return g_sender; }
}  // namespace EditorAnalytics

void SendEditorUndoRedoEvent(bool redo, const char* startedFrom, i32 slotIndex, const CarDesign& after,
                             const CarDesign& before) {
  if (Game_CarEditorAnalytics.Int() == 0) return;
  EditorAnalytics::Sender send = EditorAnalytics::CurrentSender();
  if (!send) return;
  // The direction follows the step, not the design's age: for an undo, `after` is the older design
  // being restored.
  Dict change = Dict::MakeDiff(before.data, after.data);
  Dict parameters;
  parameters.SetInt("idx", slotIndex);
  parameters.SetString("type", "user");
  parameters.SetString("event", redo ? "redo" : "undo");
  parameters.SetString("started_from", startedFrom ? startedFrom : "");
  parameters.SetObject("change_design", change);
  send(EditorAnalytics::kEventName, parameters);
}
