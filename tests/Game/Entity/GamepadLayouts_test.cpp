// The gamepad layout store against the built-in tables: every default action of every layout, the
// action names and display keys, the records past each mode's count, binding that moves an action,
// reset, the remappable actions, and the traps of out-of-range indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/Entity/GamepadLayouts.h"

namespace Game_Entity_GamepadLayouts_test {
namespace {

// One expected layout, keyed by names instead of indices. The test turns the names into indices
// through the store's own lookups, so a row also checks that its mode, layout and actions can be
// found.
struct LayoutColumn {
  const char* mode;
  const char* layout;
  // Position is the slot index, 0 to 22, and the last two entries belong to the sticks. A row with
  // too many strings does not compile, but one with too few leaves null pointers at its end, so
  // unbound slots are written out as "None".
  const char* actions[kGamepadSlotCount];  // KeyUp .. StickRight
};

// Read each row by position. PrimaryFire, for example, stands at index 11 in the car's RelativeCar
// row, at 8 in Race1 and at 10 in Race2. An action may fill two slots of one layout, as Menu does
// at 14 and 17 and HudMap at 15 and 16. Some rows differ very little: FreeCamSelect and
// FreeCamEdit part only at indices 6 and 7, and their V3 forms only at 10 and 11. Layout names
// repeat between modes, so a row is identified by mode and layout together.
const LayoutColumn kDefaults[] = {
    {"CarController", "RelativeCar", {"None",       "None",          "Horn",          "WeaponGroup3",
                                      "Use",        "WeaponGroup4",  "WeaponGroup5",  "QuickMsgWndHold",
                                      "Handbreak",  "SniperScope",   "SecondaryFire", "PrimaryFire",
                                      "LookAround", "ReverseVision", "Menu",          "HudMap",
                                      "HudMap",     "Menu",          "Suicide",       "ActivateCarHero",
                                      "None",       "Movement",      "Camera"}},
    {"CarController", "RelativeCamera", {"None",       "None",          "Horn",          "WeaponGroup3",
                                         "Use",        "WeaponGroup4",  "WeaponGroup5",  "QuickMsgWndHold",
                                         "Handbreak",  "SniperScope",   "SecondaryFire", "PrimaryFire",
                                         "LookAround", "ReverseVision", "Menu",          "HudMap",
                                         "HudMap",     "Menu",          "Suicide",       "ActivateCarHero",
                                         "None",       "Movement",      "Camera"}},
    {"CarController", "Race1", {"SniperScope",  "WeaponGroup4",
                                "Horn",         "WeaponGroup3",
                                "Use",          "Handbreak",
                                "WeaponGroup5", "QuickMsgWndHold",
                                "PrimaryFire",  "SecondaryFire",
                                "Backward",     "Forward",
                                "LookAround",   "ReverseVision",
                                "Menu",         "HudMap",
                                "HudMap",       "Menu",
                                "Suicide",      "ActivateCarHero",
                                "None",         "StrafeLeftRightAndLeftRight",
                                "Camera"}},
    {"CarController", "Race2", {"SniperScope",   "WeaponGroup4",
                                "Horn",          "WeaponGroup3",
                                "Use",           "Handbreak",
                                "WeaponGroup5",  "QuickMsgWndHold",
                                "SecondaryFire", "Backward",
                                "PrimaryFire",   "Forward",
                                "LookAround",    "ReverseVision",
                                "Menu",          "HudMap",
                                "HudMap",        "Menu",
                                "Suicide",       "ActivateCarHero",
                                "None",          "StrafeLeftRightAndLeftRight",
                                "Camera"}},
    {"HelicopterController",
     "RelativeCamera",
     {"None",
      "None",
      "Horn",
      "WeaponGroup3",
      "Use",
      "WeaponGroup4",
      "WeaponGroup5",
      "QuickMsgWndHold",
      "HelicopterAlignHorizontally",
      "SniperScope",
      "SecondaryFire",
      "PrimaryFire",
      "HelicopterLookAround",
      "HelicopterReverseVision",
      "Menu",
      "HudMap",
      "HudMap",
      "Menu",
      "Suicide",
      "ActivateCarHero",
      "None",
      "HelicopterMovement",
      "HelicopterCamera"}},
    {"HelicopterController",
     "Race1",
     {"SniperScope",
      "WeaponGroup4",
      "Horn",
      "WeaponGroup3",
      "Use",
      "HelicopterAlignHorizontally",
      "WeaponGroup5",
      "QuickMsgWndHold",
      "PrimaryFire",
      "SecondaryFire",
      "HelicopterEngineSpeedDown",
      "HelicopterEngineSpeedUp",
      "HelicopterLookAround",
      "HelicopterReverseVision",
      "Menu",
      "HudMap",
      "HudMap",
      "Menu",
      "Suicide",
      "ActivateCarHero",
      "None",
      "HelicopterRollLeftRight",
      "HelicopterCamera"}},
    {"HelicopterController",
     "Race2",
     {"SniperScope",
      "WeaponGroup4",
      "Horn",
      "WeaponGroup3",
      "Use",
      "HelicopterAlignHorizontally",
      "WeaponGroup5",
      "QuickMsgWndHold",
      "SecondaryFire",
      "HelicopterEngineSpeedDown",
      "PrimaryFire",
      "HelicopterEngineSpeedUp",
      "HelicopterLookAround",
      "HelicopterReverseVision",
      "Menu",
      "HudMap",
      "HudMap",
      "Menu",
      "Suicide",
      "ActivateCarHero",
      "None",
      "HelicopterRollLeftRight",
      "HelicopterCamera"}},
    {"CarEditor",
     "FreeCamSelect",
     {"Lifting",
      "Redo",
      "ToggleAr",
      "CommitChanges",
      "TakePut",
      "Cancel",
      "None",
      "None",
      "Undo",
      "Delete",
      "Pipette",
      "PartsList",
      "CameraUp",
      "CameraDown",
      "OpenGarage",
      "OpenInventory",
      "OpenInventory",
      "OpenGarage",
      "CarAutobuildWizard",
      "ToTestDrive",
      "None",
      "Movement",
      "CameraMove"}},
    {"CarEditor",
     "FreeCamEdit",
     {"Lifting",
      "Redo",
      "ToggleAr",
      "CommitChanges",
      "TakePut",
      "Cancel",
      "Rotate1",
      "RotateOrPaint",
      "Undo",
      "Delete",
      "Pipette",
      "PartsList",
      "CameraUp",
      "CameraDown",
      "OpenGarage",
      "OpenInventory",
      "OpenInventory",
      "OpenGarage",
      "CarAutobuildWizard",
      "ToTestDrive",
      "None",
      "Movement",
      "CameraMove"}},
    {"CarEditor",
     "OrbitCamSelect",
     {"Lifting",
      "Redo",
      "ToggleAr",
      "CommitChanges",
      "TakePut",
      "Cancel",
      "Delete",
      "Pipette",
      "Undo",
      "PartsList",
      "OrbitCameraFar",
      "OrbitCameraNear",
      "OrbitAnchorUp",
      "OrbitAnchorDown",
      "OpenGarage",
      "OpenInventory",
      "OpenInventory",
      "OpenGarage",
      "CarAutobuildWizard",
      "ToTestDrive",
      "None",
      "OrbitMoveItem",
      "OrbitMoveCamera"}},
    {"CarEditor",
     "OrbitCamEdit",
     {"OrbitItemUp",
      "OrbitItemDown",
      "OrbitItemLeft",
      "OrbitItemRight",
      "TakePut",
      "Cancel",
      "Delete",
      "Pipette",
      "RotateCounterClockwise",
      "RotateClockwise",
      "OrbitCameraFar",
      "OrbitCameraNear",
      "None",
      "None",
      "OpenGarage",
      "None",
      "None",
      "OpenGarage",
      "None",
      "None",
      "None",
      "OrbitMoveItem",
      "OrbitMoveCamera"}},
    {"CarEditor",
     "FreeCamSelectV3",
     {"CameraUp",
      "CameraDown",
      "ToggleAr",
      "CommitChanges",
      "TakePut",
      "Cancel",
      "Delete",
      "Pipette",
      "Undo",
      "Redo",
      "None",
      "None",
      "Lifting",
      "PartsList",
      "OpenGarage",
      "OpenInventory",
      "OpenInventory",
      "OpenGarage",
      "CarAutobuildWizard",
      "ToTestDrive",
      "None",
      "Movement",
      "CameraMove"}},
    {"CarEditor",
     "FreeCamEditV3",
     {"CameraUp",
      "CameraDown",
      "ToggleAr",
      "CommitChanges",
      "TakePut",
      "Cancel",
      "Delete",
      "Pipette",
      "Undo",
      "Redo",
      "Rotate1",
      "RotateOrPaint",
      "Lifting",
      "PartsList",
      "OpenGarage",
      "OpenInventory",
      "OpenInventory",
      "OpenGarage",
      "CarAutobuildWizard",
      "ToTestDrive",
      "None",
      "Movement",
      "CameraMove"}},
    {"CarEditor",
     "OrbitCamSelectV3",
     {"OrbitAnchorUp",
      "OrbitAnchorDown",
      "ToggleAr",
      "CommitChanges",
      "TakePut",
      "Cancel",
      "Delete",
      "Pipette",
      "Undo",
      "Redo",
      "OrbitCameraFar",
      "OrbitCameraNear",
      "Lifting",
      "PartsList",
      "OpenGarage",
      "OpenInventory",
      "OpenInventory",
      "OpenGarage",
      "CarAutobuildWizard",
      "ToTestDrive",
      "None",
      "OrbitMoveItem",
      "OrbitMoveCamera"}},
    {"CarEditor",
     "OrbitCamEditV3",
     {"OrbitItemUp",
      "OrbitItemDown",
      "OrbitItemLeft",
      "OrbitItemRight",
      "TakePut",
      "Cancel",
      "Delete",
      "Pipette",
      "RotateCounterClockwise",
      "RotateClockwise",
      "OrbitCameraFar",
      "OrbitCameraNear",
      "None",
      "None",
      "OpenGarage",
      "None",
      "None",
      "OpenGarage",
      "None",
      "None",
      "None",
      "OrbitMoveItem",
      "OrbitMoveCamera"}},
    {"Decorating",
     "FreeCam",
     {"CameraSpeedUp",
      "Redo",
      "ToggleAr",
      "DecorationClearCar",
      "DecorationTakePut",
      "ToTestDrive",
      "Rotate1",
      "Rotate0",
      "Undo",
      "DecorationDelete",
      "DecorationPipette",
      "Help",
      "CameraUp",
      "CameraDown",
      "OpenGarage",
      "OpenInventory",
      "OpenInventory",
      "OpenGarage",
      "None",
      "None",
      "None",
      "Movement",
      "None"}},
};

// Ties an action's numeric id to its name and to the key of its display text. The id is written
// out, not taken from the row's position, so an action that is renumbered by an insertion shows up
// as a mismatch.
struct ActionRow {
  i32 id;
  const char* name;
  const char* key;  // "" where the settings show no name
};
// The display key can't be worked out from the name: Backward uses a key ending in BreakBackward,
// and HudMap uses the one ending in HudMapHold, while the action named HudMapHold has none. Keys
// are not unique either, as OrbitMoveCamera and CameraMove share EDITOR_KEY_MOVE. A new action
// needs a row here, because the row count is checked against kGamepadActionCount.
const ActionRow kActions[] = {
    {0, "None", "SETTING_gamepadLayout_NotBound"},
    {1, "PrimaryFire", "SETTING_gamepadLayout_PrimaryFire"},
    {2, "SecondaryFire", "SETTING_gamepadLayout_SecondaryFire"},
    {3, "WeaponGroup3", "SETTING_gamepadLayout_WeaponGroup3"},
    {4, "WeaponGroup4", "SETTING_gamepadLayout_WeaponGroup4"},
    {5, "WeaponGroup5", "SETTING_gamepadLayout_WeaponGroup5"},
    {6, "SniperScope", "SETTING_gamepadLayout_SniperScope"},
    {7, "Forward", "SETTING_gamepadLayout_Forward"},
    {8, "Backward", "SETTING_gamepadLayout_BreakBackward"},
    {9, "Handbreak", "SETTING_gamepadLayout_Handbreak"},
    {10, "Horn", "SETTING_gamepadLayout_Horn"},
    {11, "Headlights", ""},
    {12, "Use", "SETTING_gamepadLayout_Use"},
    {13, "QuickMsgWndHold", "SETTING_gamepadLayout_QuickMsgWndHold"},
    {14, "StrafeLeft", "SETTING_gamepadLayout_StrafeLeft"},
    {15, "StrafeRight", "SETTING_gamepadLayout_StrafeRight"},
    {16, "Up", "SETTING_gamepadLayout_Up"},
    {17, "Down", "SETTING_gamepadLayout_Down"},
    {18, "Menu", "SETTING_gamepadLayout_Menu"},
    {19, "HudMap", "SETTING_gamepadLayout_HudMapHold"},
    {20, "LeftRight", "SETTING_gamepadLayout_LeftRight"},
    {21, "Camera", "SETTING_gamepadLayout_Camera"},
    {22, "Suicide", "SETTING_gamepadLayout_Suicide"},
    {23, "Movement", "SETTING_gamepadLayout_Movement"},
    {24, "TogglePreviewBots", "SETTING_gamepadLayout_TogglePreviewBots"},
    {25, "ActivateCarHero", "SETTING_gamepadLayout_ActivateCarHero"},
    {26, "DecorateFromTestDrive", "SETTING_gamepadLayout_DecorateFromTestDrive"},
    {27, "StrafeLeftRightAndLeftRight", "SETTING_gamepadLayout_StrafeLeftRightAndLeftRight"},
    {28, "ReverseVision", "SETTING_gamepadLayout_ReverseVisionAndStrafeRight"},
    {29, "HelicopterEngineSpeedUp", "SETTING_gamepadLayout_HelicopterEngineSpeedUp"},
    {30, "HelicopterEngineSpeedDown", "SETTING_gamepadLayout_HelicopterEngineSpeedDown"},
    {31, "HelicopterAlignHorizontally", "SETTING_gamepadLayout_HelicopterAlignHorizontally"},
    {32, "HelicopterCamera", "SETTING_gamepadLayout_HelicopterCamera"},
    {33, "HelicopterMovement", "SETTING_gamepadLayout_HelicopterMovement"},
    {34, "HelicopterRollLeftRight", "SETTING_gamepadLayout_HelicopterRollLeftRight"},
    {35, "HelicopterReverseVision", "SETTING_gamepadLayout_HelicopterReverseVision"},
    {36, "TurnLeft", ""},
    {37, "TurnRight", ""},
    {38, "ToggleShowCMass", ""},
    {39, "LookAround", "SETTING_gamepadLayout_LookAroundAndStrafeLeft"},
    {40, "HelicopterLookAround", "SETTING_gamepadLayout_HelicopterLookAroundAndRollMode"},
    {41, "ToggleSpectator", ""},
    {42, "ToggleSpectatorHud", ""},
    {43, "QuickMsgGoodWork", ""},
    {44, "QuickMsgHelpMe", ""},
    {45, "QuickMsgAttack", ""},
    {46, "QuickMsgDefend", ""},
    {47, "QuickMsgThanks", ""},
    {48, "QuickMsgSorry", ""},
    {49, "WeaponViewToggle", ""},
    {50, "HudMapToggle", ""},
    {51, "HudMapHold", ""},
    {52, "CamReset", "SETTING_gamepadLayoutEditor_ResetCamera"},
    {53, "Lifting", "SETTING_gamepadLayoutEditor_Lifting"},
    {54, "ToggleAr", "SETTING_gamepadLayoutEditor_ToggleAr"},
    {55, "ClearCar", "SETTING_gamepadLayoutEditor_ClearCar"},
    {56, "Cancel", "SETTING_gamepadLayoutEditor_Cancel"},
    {57, "TakePut", "SETTING_gamepadLayoutEditor_TakePut"},
    {58, "Rotate0", "SETTING_gamepadLayoutEditor_Rotate0"},
    {59, "Rotate1", "SETTING_gamepadLayoutEditor_Rotate1"},
    {60, "RotateOrPaint", "SETTING_gamepadLayoutEditor_Rotate0_Or_Paint"},
    {61, "Undo", "SETTING_gamepadLayoutEditor_Undo"},
    {62, "Redo", "SETTING_gamepadLayoutEditor_Redo"},
    {63, "Delete", "SETTING_gamepadLayoutEditor_Delete"},
    {64, "Pipette", "SETTING_gamepadLayoutEditor_Pipette"},
    {65, "Help", "SETTING_gamepadLayoutEditor_Help"},
    {66, "OpenInventory", "SETTING_gamepadLayoutEditor_OpenInventory"},
    {67, "OpenGarage", "SETTING_gamepadLayoutEditor_OpenGarage"},
    {68, "OrbitCameraFar", "SETTING_gamepadLayoutEditor_OrbitCameraFar"},
    {69, "OrbitCameraNear", "SETTING_gamepadLayoutEditor_OrbitCameraNear"},
    {70, "OrbitMoveCamera", "EDITOR_KEY_MOVE"},
    {71, "OrbitMoveItem", "SETTING_gamepadLayoutEditor_OrbitItemMove"},
    {72, "OrbitAnchorUp", "SETTING_gamepadLayoutEditor_OrbitAnchorUp"},
    {73, "OrbitAnchorDown", "SETTING_gamepadLayoutEditor_OrbitAnchorDown"},
    {74, "RotateClockwise", "EDITOR_KEY_rotate_clockwise"},
    {75, "RotateCounterClockwise", "EDITOR_KEY_rotate_counterClockwise"},
    {76, "OrbitItemSet", "SETTING_gamepadLayoutEditor_OrbitItemSet"},
    {77, "OrbitItemUp", "SETTING_gamepadLayoutEditor_OrbitItemUp"},
    {78, "OrbitItemDown", "SETTING_gamepadLayoutEditor_OrbitItemDown"},
    {79, "OrbitItemLeft", "SETTING_gamepadLayoutEditor_OrbitItemLeft"},
    {80, "OrbitItemRight", "SETTING_gamepadLayoutEditor_OrbitItemRight"},
    {81, "CameraUp", "BINDING_NAME_careditor_camUp"},
    {82, "CameraDown", "BINDING_NAME_careditor_camDown"},
    {83, "CameraSpeedUp", "EDITOR_KEY_cameraAcceleration"},
    {84, "DecorationTakePut", "BINDING_NAME_careditor_takePut_decoration"},
    {85, "DecorationDelete", "BINDING_NAME_careditor_delete_decoration"},
    {86, "DecorationPipette", "BINDING_NAME_careditor_copyPut_decoration"},
    {87, "DecorationClearCar", "BINDING_NAME_careditor_clearCar_decoration"},
    {88, "ToTestDrive", "EDITOR_KEY_testDrive"},
    {89, "CameraMove", "EDITOR_KEY_MOVE"},
    {90, "PartsList", "BINDING_NAME_careditor_partslist"},
    {91, "CommitChanges", "BINDING_NAME_careditor_commitChanges"},
    {92, "CarAutobuildWizard", "BINDING_NAME_careditor_carAutobuildWizard"},
};

// Walks the expected rows and compares every slot of each with the store's record, then checks the
// number of layouts from both sides: rows visited here, and LayoutCount for each mode. A layout
// added to the store without a row therefore fails the test even though no slot comparison would
// notice it.
TEST(GamepadLayouts, EveryBuiltInLayoutMatchesItsTable) {
  // The store is static and shared by the tests of this program, so bindings left by another test
  // have to go before the untouched records can be checked.
  GamepadLayouts::ResetToDefaults();
  u32 layouts = 0;
  for (const LayoutColumn& c : kDefaults) {
    const i32 mode = GamepadLayouts::FindMode(StringView(c.mode));
    // FindMode answers with a signed index, negative when the name is unknown. Stopping here keeps
    // a negative value from being cast to a huge unsigned index below.
    ASSERT_GE(mode, 0) << c.mode;
    // The search is made within the mode, since Race1, Race2 and RelativeCamera exist for both the
    // car and the helicopter.
    const i32 layout = GamepadLayouts::FindLayout(static_cast<u32>(mode), StringView(c.layout));
    ASSERT_GE(layout, 0) << c.layout;
    ++layouts;
    for (u32 s = 0; s < kGamepadSlotCount; ++s) {
      const GamepadLayoutRecord& r = GamepadLayouts::Record(static_cast<u32>(mode), static_cast<u32>(layout), s);
      // Each record carries its own slot number, which has to agree with the position it is
      // fetched by.
      EXPECT_EQ(r.slot, static_cast<i32>(s));
      // An untouched record holds -1 and not 0, because 0 is the id of None, which a user binding
      // can really have.
      EXPECT_EQ(r.userAction, -1);
      EXPECT_EQ(r.useUser, 0);
      // "None" resolves to id 0 and passes the next check, so only a name the store does not know,
      // such as a misspelt one in the table, stops the test.
      const i32 expected = GamepadLayouts::FindAction(StringView(c.actions[s]));
      ASSERT_GE(expected, 0) << c.actions[s];
      // The message names the mode, layout and slot, because a bare pair of action ids would not
      // tell which of the table's entries is wrong.
      EXPECT_EQ(r.defaultAction, expected) << c.mode << "/" << c.layout << "/" << GamepadLayouts::SlotName(s);
    }
  }
  EXPECT_EQ(layouts, 4u + 3u + 8u + 1u);  // every used layout has a column
  // Indexed by mode, in the order car, helicopter, car editor, decorating. The loop runs to
  // kGamepadModeCount, so a new mode needs an entry here as well as in the sum above.
  const u32 counts[] = {4, 3, 8, 1};
  for (u32 m = 0; m < kGamepadModeCount; ++m) EXPECT_EQ(GamepadLayouts::LayoutCount(m), counts[m]);
}

// Checks the name lookup in both directions, id to name and name to id, and then the separate
// table of display keys, which is indexed by action id.
TEST(GamepadLayouts, ActionsHaveTheirNamesAndDisplayKeys) {
  // Compares the row count with the enumeration's size first, so that the loop below covers the
  // whole range of ids, 0 to 92.
  ASSERT_EQ(sizeof(kActions) / sizeof(kActions[0]), static_cast<size_t>(kGamepadActionCount));
  for (const ActionRow& a : kActions) {
    EXPECT_STREQ(GamepadLayouts::ActionName(static_cast<u32>(a.id)), a.name);
    EXPECT_EQ(GamepadLayouts::FindAction(StringView(a.name)), a.id);
    const GamepadActionKey& key = GamepadActionKeys[a.id];
    // The key table is read by position, so each entry's stored id must equal its index. Entries
    // swapped in that table are caught here even if their keys happen to be alike.
    EXPECT_EQ(key.id, a.id);
    EXPECT_STREQ(key.key, a.key) << a.name;
    // The stored length leaves out the terminating zero: 15 for "EDITOR_KEY_MOVE" and 0 for an
    // action without a display name.
    EXPECT_EQ(key.length, std::string(a.key).size()) << a.name;
  }
  // One past the last id gives a null name and does not trap, unlike the binding calls in the
  // death test.
  EXPECT_EQ(GamepadLayouts::ActionName(kGamepadActionCount), nullptr);
  EXPECT_EQ(GamepadLayouts::FindAction(StringView("primaryfire")), -1);  // names are exact
  // STREQ tells an empty string from a null pointer, so a slot without an image must still return
  // a string that can be read.
  EXPECT_STREQ(GamepadLayouts::SlotImageName(static_cast<u32>(GamepadSlot::KeyTouchpad)), "");
  EXPECT_STREQ(GamepadLayouts::SlotImageName(static_cast<u32>(GamepadSlot::KeyLTAndRT)), "KeyLTAndRT");
}

// Follows PrimaryFire in layout 0 of mode 0. It starts on KeyRT, moves to KeyA, which leaves KeyRT
// bound to None, and is back on KeyRT after the reset. An action is moved and not copied, so
// binding it to one slot also changes the slot that held it.
TEST(GamepadLayouts, BindMovesTheActionAndResetRestoresTheTables) {
  GamepadLayouts::ResetToDefaults();
  const u32 keyA = static_cast<u32>(GamepadSlot::KeyA), keyRT = static_cast<u32>(GamepadSlot::KeyRT);
  const u32 fire = static_cast<u32>(GamepadAction::PrimaryFire);
  EXPECT_TRUE(GamepadLayouts::Bind(0, 0, keyA, fire));
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 0, keyA), static_cast<i32>(fire));
  const GamepadLayoutRecord& old = GamepadLayouts::Record(0, 0, keyRT);
  // The slot that lost the action gets a real override to None, with useUser set. Merely dropping
  // its override would let the default show through, and PrimaryFire would then be on both slots.
  EXPECT_EQ(old.userAction, static_cast<i32>(GamepadAction::None));
  EXPECT_EQ(old.useUser, 1);
  // Binding a slot to the action it already has changes nothing and is reported as false, so the
  // result tells a caller whether the layout was altered.
  EXPECT_FALSE(GamepadLayouts::Bind(0, 0, keyA, fire));
  // Overrides belong to one layout of one mode. Layout 1 has the same default on KeyRT and must
  // not lose it when layout 0 is edited.
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 1, keyRT), static_cast<i32>(fire));  // other layouts keep it
  // Moving Use back leaves KeyA unbound only where Use was.
  EXPECT_TRUE(GamepadLayouts::Bind(0, 0, keyRT, static_cast<u32>(GamepadAction::Use)));
  // KeyA now acts as PrimaryFire, so giving Use to KeyRT must not clear it. The slot to empty has
  // to be found by the action in force, not by the one in the default table.
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 0, keyA), static_cast<i32>(fire));
  GamepadLayouts::ResetToDefaults();
  // Checked apart from the effective action, because a record could show the right action and
  // still be marked as overridden.
  EXPECT_FALSE(GamepadLayouts::HasOverrides());
  EXPECT_EQ(GamepadLayouts::EffectiveAction(0, 0, keyRT), static_cast<i32>(fire));
}

TEST(GamepadLayouts, RemappableActionsAreTheLayoutsMovableDefaultsInSlotOrder) {
  // The sticks flag chooses between the two stick slots at the end of a layout and the slots
  // before them. The expected names follow slot order, with None and actions that can't be moved
  // left out.
  struct Case {
    u32 mode, layout;
    bool sticks;
    std::vector<std::string> actions;
  } cases[] = {
      {0, 0, true, {"Movement", "Camera"}},
      {0, 2, true, {"StrafeLeftRightAndLeftRight", "Camera"}},
      {1, 1, true, {"HelicopterRollLeftRight", "HelicopterCamera"}},
      {3, 0, true, {"Movement"}},
      // Menu, HudMap, Suicide and ActivateCarHero are not movable; HudMap and Menu appear twice.
      {0,
       0,
       false,
       {"Horn", "WeaponGroup3", "Use", "WeaponGroup4", "WeaponGroup5", "QuickMsgWndHold", "Handbreak", "SniperScope",
        "SecondaryFire", "PrimaryFire", "LookAround", "ReverseVision"}},
      {2,
       3,
       false,
       {"OrbitItemUp", "OrbitItemDown", "OrbitItemLeft", "OrbitItemRight", "TakePut", "Cancel", "Delete", "Pipette",
        "RotateCounterClockwise", "RotateClockwise", "OrbitCameraFar", "OrbitCameraNear"}},
  };
  for (const Case& c : cases) {
    // Sized for a whole layout, so the result can't be cut short. It is not initialised, and only
    // the first n entries may be read.
    i32 out[kGamepadSlotCount];
    const u32 n = GamepadLayouts::RemappableActions(c.mode, c.layout, c.sticks, out, kGamepadSlotCount);
    std::vector<std::string> got;
    // Ids are turned back into names so that a failure prints readable lists.
    for (u32 i = 0; i < n; ++i) got.push_back(GamepadLayouts::ActionName(static_cast<u32>(out[i])));
    // Comparing the vectors checks the number, content and order at once. Decorating with sticks
    // gives just Movement, since its other stick slot is None. OrbitCamEdit without sticks gives
    // the twelve actions of slots 0 to 11, because what follows is None or OpenGarage.
    EXPECT_EQ(got, c.actions) << c.mode << "/" << c.layout;
  }
  const GamepadAction* list = nullptr;
  // The list belongs to the mode and not to one layout, and its address comes back through the
  // pointer. With 33 entries, index 32 below is the last one, so the pair of checks fixes both the
  // length and the end of the list.
  EXPECT_EQ(GamepadLayouts::RemappableList(2, &list), 33u);
  EXPECT_EQ(list[32], GamepadAction::CommitChanges);
}

// Each call goes one past a limit while the other indices stay valid, so a trap can only come from
// the index under test. The empty pattern accepts whatever is printed, which leaves the death
// itself as the condition. GoogleTest runs suites whose names end in DeathTest ahead of the
// others.
TEST(GamepadLayoutsDeathTest, IndicesOutOfRangeTrap) {
  // Mode 1 has three layouts, 0 to 2. Index 3 would be valid in mode 0 or 2, so the limit must be
  // the mode's own count and not a common maximum.
  EXPECT_DEATH(GamepadLayouts::EffectiveAction(1, 3, 0), "");
  EXPECT_DEATH(GamepadLayouts::EffectiveAction(4, 0, 0), "");
  EXPECT_DEATH(GamepadLayouts::EffectiveAction(0, 0, 23), "");
  // Actions run from 0 to 92, so 93 is the first id that can't be bound.
  EXPECT_DEATH(GamepadLayouts::Bind(0, 0, 0, 93), "");
  // IsValidBinding answers false where the other calls trap, which lets a caller test indices
  // first. Mode 3 has a single layout, so layout 1 is refused.
  EXPECT_FALSE(GamepadLayouts::IsValidBinding(3, 1, 0, 0));
  // The upper corner of the ranges: the last of mode 2's eight layouts, the last slot and the last
  // action. An off-by-one in a limit would refuse it.
  EXPECT_TRUE(GamepadLayouts::IsValidBinding(2, 7, 22, 92));
}

}  // namespace
}  // namespace Game_Entity_GamepadLayouts_test
