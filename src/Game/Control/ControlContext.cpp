/*
 * Decides once per frame which set of key bindings applies and whether the cursor shows. Update
 * computes the context from the gathered inputs, checks it, publishes it here and to the key
 * bindings, and then answers the cursor question for that same context. Both decisions are ordered
 * rules in which an earlier match hides the later ones, so moving a test changes the outcome.
 */
#include "Game/Control/ControlContext.h"

#include "Core/Base/Assert.h"
#include "Engine/Input/KeyBindings.h"

namespace {
u32 s_current = CONTROL_CONTEXT_FREE_CAMERA;

// Clearing the lowest set bit leaves zero only for a single bit: 8 & 7 is 0, but 12 & 11 is 8.
// Zero is excluded separately.
bool SingleBit(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

bool EditorEditing(GarageEditorMode mode) { return mode == GarageEditorMode::Edit || mode == GarageEditorMode::Decorating; }
}  // namespace

u32 ControlContext::Compute(const ControlContextInputs& in) {
  if (in.watchingOtherPlayer || in.uiModalInput || in.uiTextInput) return CONTROL_CONTEXT_OVERLAY;
  if (in.overlayActive && !in.overlayDisabled) return CONTROL_CONTEXT_SCRIPTED;
  // The one result that comes from the caller instead of a constant, so it must already be a
  // single bit to pass the check in Update.
  if (in.cameraMode != 0) return in.storedContext;
  if (in.cinematicTakesInput) return CONTROL_CONTEXT_SCRIPTED;
  // A test drive is not editing, so it falls through to the rules for the controlled entity.
  if (in.garageEditorExists && EditorEditing(in.editorMode)) return CONTROL_CONTEXT_GARAGE;
  if (!in.playerControlsEntity || in.freeObserverMode) return CONTROL_CONTEXT_OBSERVER;
  switch (in.entityKind) {
    case ControlledEntityKind::HelicopterCar: return CONTROL_CONTEXT_HELICOPTER;
    case ControlledEntityKind::Character: return CONTROL_CONTEXT_CHARACTER;
    default: return CONTROL_CONTEXT_CAR;
  }
}

bool ControlContext::CursorVisible(u32 context, const CursorInputs& in) {
  bool visible;
  const bool padFree = !in.gamepadInUse;
  if (in.forcedCursor || in.uiModalInput) {
    visible = true;
  } else if ((context & kEditorCursorContexts) && in.garageEditorExists && in.editorMode == GarageEditorMode::Decorating) {
    visible = false;
  } else if ((context & kEditorCursorContexts) && in.garageEditorExists && in.editorMode != GarageEditorMode::None &&
             in.editorMode != GarageEditorMode::TestDrive) {
    // Only GarageEditorMode::Other can show the cursor here, as the conditions above and this one
    // exclude the rest.
    visible = padFree && (in.editorGamepadLayout == 0 || in.editorGamepadLayout == 1) &&
              in.editorMode != GarageEditorMode::Edit;
  } else {
    switch (context) {
      case CONTROL_CONTEXT_FREE_CAMERA: visible = padFree; break;
      case CONTROL_CONTEXT_CAR:
      case CONTROL_CONTEXT_HELICOPTER:
      case CONTROL_CONTEXT_CHARACTER: visible = in.rulesCursorForContext; break;
      case CONTROL_CONTEXT_OVERLAY: visible = in.rulesOverlayCursor; break;
      case CONTROL_CONTEXT_OBSERVER: {
        const bool watching = in.spectatorState >= 2 && in.spectatorState <= 6;
        // A watching state hides the cursor whatever else holds. The player list and the menu
        // query only stand in for a free gamepad.
        visible = !watching && (!in.freeObserverMode || in.rulesAllowFreeObserverCursor) &&
                  (padFree || in.spectatorShowsPlayerList || in.rulesMenuQuery);
        break;
      }
      default: visible = padFree && in.imguiWantsMouse; break;
    }
  }
  // Applied last so that it overrides even a forced cursor or modal input.
  return visible && !in.cursorOff;
}

bool ControlContext::Update(const ControlContextInputs& in, const CursorInputs& cursor) {
  const u32 context = Compute(in);
  CORE_CHECK(SingleBit(context));
  s_current = context;
  KeyBindings::SetActiveContext(context);
  return CursorVisible(context, cursor);
}

u32 ControlContext::Current() { return s_current; }
void ControlContext::SetCurrent(u32 context) { s_current = context; }
