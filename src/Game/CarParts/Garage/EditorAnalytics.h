// The garage editor's undo and redo steps as the analytics event "car_editor_blueprint": the design
// slot, "type" "user", "event" "undo" or "redo", where the step was made ("Edit" in the garage editor,
// else the blueprint window's class name) and what the step changes in the design (the difference
// of the design after the step against the one before). Off unless `Game.CarEditorAnalytics` is set;
// fire and forget.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Dict;
struct CarDesign;

namespace EditorAnalytics {
constexpr const char* kEventName = "car_editor_blueprint";

// Where the event goes for the current user: the game application installs the game services' route
// (`DurnvaleVesnorService::SendAnalyticsEvent`). Null until then, and then nothing is sent.
using Sender = void (*)(const char* name, Dict& parameters);
void SetSender(Sender sender);
Sender CurrentSender();
}  // namespace EditorAnalytics

void SendEditorUndoRedoEvent(bool redo, const char* startedFrom, i32 slotIndex, const CarDesign& after,
                             const CarDesign& before);
