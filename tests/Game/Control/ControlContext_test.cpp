// The control context and cursor tables: which context wins, and when the cursor shows.
#include <gtest/gtest.h>

#include "Engine/Input/KeyBindings.h"
#include "Game/Control/ControlContext.h"

namespace Game_Control_ControlContext_test {
namespace {
// Fills input structs by hand and checks which rule of the context table, and then of the cursor
// table, decides. Driving gives the usual starting point, a player in control of an entity of the
// given kind with all else at its default. The tests then switch on further fields, often on the
// same struct, so a changed result shows which rule stands ahead of which. Update also publishes
// its result as shared state, in Current and in the key bindings.
ControlContextInputs Driving(ControlledEntityKind kind = ControlledEntityKind::Car) {
  ControlContextInputs in;
  in.playerControlsEntity = true;
  in.entityKind = kind;
  return in;
}

TEST(ControlContextTable, FirstMatchWins) {
  struct Case {
    const char* what;
    ControlContextInputs in;
    u32 expected;
  };
  Case cases[] = {
      {"car", Driving(), CONTROL_CONTEXT_CAR},
      {"helicopter", Driving(ControlledEntityKind::HelicopterCar), CONTROL_CONTEXT_HELICOPTER},
      {"on foot", Driving(ControlledEntityKind::Character), CONTROL_CONTEXT_CHARACTER},
      {"other controllable", Driving(ControlledEntityKind::Other), CONTROL_CONTEXT_CAR},
      {"no entity", ControlContextInputs{}, CONTROL_CONTEXT_OBSERVER},
  };
  // The index is tied to the row order: a row inserted ahead of "no entity" would move this
  // assignment to another case.
  cases[4].in.cameraMode = 0;
  for (const Case& c : cases) EXPECT_EQ(ControlContext::Compute(c.in), c.expected) << c.what;

  ControlContextInputs observer = Driving();
  observer.freeObserverMode = true;
  EXPECT_EQ(ControlContext::Compute(observer), CONTROL_CONTEXT_OBSERVER) << "free observer while the car lives";

  ControlContextInputs garage = Driving();
  // An existing editor is not enough to win. Decorating gives the garage context, while in
  // TestDrive the entity rule decides again and gives the car.
  garage.garageEditorExists = true;
  garage.editorMode = GarageEditorMode::Decorating;
  EXPECT_EQ(ControlContext::Compute(garage), CONTROL_CONTEXT_GARAGE);
  garage.editorMode = GarageEditorMode::TestDrive;
  EXPECT_EQ(ControlContext::Compute(garage), CONTROL_CONTEXT_CAR);

  // Copied while the editor is in TestDrive, which gives the car context, so the scripted result
  // shows that a cinematic goes ahead of the controlled entity.
  ControlContextInputs cinematic = garage;
  cinematic.cinematicTakesInput = true;
  EXPECT_EQ(ControlContext::Compute(cinematic), CONTROL_CONTEXT_SCRIPTED);

  // Camera modes 1-3 use the stored context unless the overlay or the first scripted rule applies.
  ControlContextInputs free = Driving();
  free.cameraMode = 2;
  EXPECT_EQ(ControlContext::Compute(free), CONTROL_CONTEXT_FREE_CAMERA);
  // The fields pile up on one struct from here. The active overlay beats the camera mode,
  // overlayDisabled cancels that and brings the free camera back, and text input then wins over
  // both.
  free.overlayActive = true;
  EXPECT_EQ(ControlContext::Compute(free), CONTROL_CONTEXT_SCRIPTED);
  free.overlayDisabled = true;
  EXPECT_EQ(ControlContext::Compute(free), CONTROL_CONTEXT_FREE_CAMERA);
  free.uiTextInput = true;
  EXPECT_EQ(ControlContext::Compute(free), CONTROL_CONTEXT_OVERLAY);
  ControlContextInputs watching = Driving();
  watching.watchingOtherPlayer = true;
  EXPECT_EQ(ControlContext::Compute(watching), CONTROL_CONTEXT_OVERLAY);
}

TEST(ControlContextTable, UpdatePublishesAndFollowsTheEntityNextFrame) {
  ControlContext::Update(Driving(ControlledEntityKind::HelicopterCar), CursorInputs{});
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_HELICOPTER);
  EXPECT_EQ(KeyBindings::ActiveContext(), CONTROL_CONTEXT_HELICOPTER) << "the helicopter bindings act";
  // The argument is a set of contexts joined by bits, and it is active when the current one is
  // among them. The helicopter is not in car|character; the character, published next, is.
  EXPECT_FALSE(KeyBindings::IsActive(CONTROL_CONTEXT_CAR | CONTROL_CONTEXT_CHARACTER));
  ControlContext::Update(Driving(ControlledEntityKind::Character), CursorInputs{});
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_CHARACTER);
  EXPECT_TRUE(KeyBindings::IsActive(CONTROL_CONTEXT_CAR | CONTROL_CONTEXT_CHARACTER));
  // The context is static and outlives the test, so it is set back to the free camera for whatever
  // runs afterwards in the same process.
  ControlContext::SetCurrent(CONTROL_CONTEXT_FREE_CAMERA);
}

TEST(CursorTable, RulesInOrder) {
  CursorInputs none;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_FREE_CAMERA, none));
  CursorInputs pad;
  pad.gamepadInUse = true;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_FREE_CAMERA, pad));
  // Starts from the gamepad case, so the visible cursor shows that forcing it outranks the
  // gamepad. cursorOff, added to the same struct, outranks the forcing in turn.
  CursorInputs forced = pad;
  forced.forcedCursor = true;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_CAR, forced));
  forced.cursorOff = true;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_CAR, forced)) << "photo capture hides everything";

  // The rules' query decides for the driving contexts.
  CursorInputs rules;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_CAR, rules));
  rules.rulesCursorForContext = true;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_HELICOPTER, rules));
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_CHARACTER, rules));
  // The rules' wish is still set here, but it counts only for the driving contexts.
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_OVERLAY, rules));

  // The garage editor in the editor contexts.
  CursorInputs editor;
  editor.garageEditorExists = true;
  editor.editorMode = GarageEditorMode::Decorating;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_GARAGE, editor));
  editor.editorMode = GarageEditorMode::Other;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_GARAGE, editor));
  editor.editorGamepadLayout = 2;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_GARAGE, editor));
  // Put back to 0, since layout 2 hides the cursor by itself and the next check is about the Edit
  // mode.
  editor.editorGamepadLayout = 0;
  editor.editorMode = GarageEditorMode::Edit;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_OBSERVER, editor));
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_SCRIPTED, editor)) << "not an editor context: rule 5";

  // Observer: not while watching; the free observer needs the rules' leave.
  CursorInputs observer;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_OBSERVER, observer));
  observer.spectatorState = 4;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_OBSERVER, observer));
  observer.spectatorState = 7;
  observer.freeObserverMode = true;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_OBSERVER, observer));
  observer.rulesAllowFreeObserverCursor = true;
  // Leave from the rules and the gamepad are switched on together: even with leave, the gamepad
  // hides the cursor. The player list then shows it with the gamepad still in use.
  observer.gamepadInUse = true;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_OBSERVER, observer));
  observer.spectatorShowsPlayerList = true;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_OBSERVER, observer));

  // Scripted: ImGui's wish, without a gamepad.
  CursorInputs imgui;
  EXPECT_FALSE(ControlContext::CursorVisible(CONTROL_CONTEXT_SCRIPTED, imgui));
  imgui.imguiWantsMouse = true;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_SCRIPTED, imgui));
  // Modal input shows the cursor although a gamepad is in use.
  imgui.uiModalInput = true;
  imgui.gamepadInUse = true;
  EXPECT_TRUE(ControlContext::CursorVisible(CONTROL_CONTEXT_SCRIPTED, imgui));
}
}  // namespace
}  // namespace Game_Control_ControlContext_test
