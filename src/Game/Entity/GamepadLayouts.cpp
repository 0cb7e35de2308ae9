/*
 * Holds the gamepad bindings of each mode and layout and answers which action a slot gives.
 * Constant tables supply the names, the default actions and the actions that may be remapped;
 * before main, StoreInit copies the defaults into g_store, one record per mode, layout and slot.
 * EffectiveAction reads a record and prefers the user's action when one is set. Bind, SetOverride
 * and ResetToDefaults change only the user part, so the defaults stay available. Modes, layouts,
 * slots and actions are plain indices into the tables, so tables that share an index must keep the
 * same order.
 */
#include "Game/Entity/GamepadLayouts.h"

#include <cstring>

#include "Core/Base/Assert.h"

using A = GamepadAction;

namespace {
// Made from the same action list as the key texts below, so entry n of both belongs to one action.
// The names are the list's identifiers turned into text: renaming an action there also changes the
// name FindAction accepts.
const char* const kActionNames[kGamepadActionCount] = {
#define DURN_GAMEPAD_ACTION_NAME(name, key) #name,
    DURN_GAMEPAD_ACTIONS(DURN_GAMEPAD_ACTION_NAME)
#undef DURN_GAMEPAD_ACTION_NAME
};
// StoreInit takes the length of each text with strlen, so no entry may be null.
const char* const kActionKeyTexts[kGamepadActionCount] = {
#define DURN_GAMEPAD_ACTION_KEY(name, key) key,
    DURN_GAMEPAD_ACTIONS(DURN_GAMEPAD_ACTION_KEY)
#undef DURN_GAMEPAD_ACTION_KEY
};

// The position is the slot number, from 0 for KeyUp to 22 for StickRight; the image names and the
// default columns below follow the same order. The pairs at 18 to 20 are slots of their own: an
// action on KeyLBAndRB (19) is stored apart from those on KeyLB (8) and KeyRB (9).
const char* const kSlotNames[kGamepadSlotCount] = {
    "KeyUp",       "KeyDown",    "KeyLeft",      "KeyRight",   "KeyA",       "KeyB",      "KeyX",      "KeyY",
    "KeyLB",       "KeyRB",      "KeyLT",        "KeyRT",      "KeyLS",      "KeyRS",     "KeyStart",  "KeyBack",
    "KeyTouchpad", "KeyOptions", "StickLSAndRS", "KeyLBAndRB", "KeyLTAndRT", "StickLeft", "StickRight"};
// Same order as kSlotNames, but neither text can be built from the other: slot 21 is "StickLeft"
// there and "keyLStick" here. A new slot needs an entry in both.
const char* const kSlotImages[kGamepadSlotCount] = {
    "keyUP", "keyDOWN", "keyLEFT",    "keyRIGHT",   "keyA",       "keyB",      "keyX",     "keyY",
    "keyLB", "keyRB",   "keyLT",      "keyRT",      "keyLS",      "keyRS",     "keyStart", "keyBack",
    "",      "",        "keyLSAndRS", "keyLBAndRB", "KeyLTAndRT", "keyLStick", "keyRStick"};

// The position is the mode number that indexes the other tables and g_store. StoreInit treats mode
// 0 differently from the rest, so moving CarController would change how unused layouts are filled.
const char* const kModeNames[kGamepadModeCount] = {"CarController", "HelicopterController", "CarEditor", "Decorating"};
// How many entries of each row in kLayoutNames and kDefaults are filled. The rest of a row is
// null, so loops and lookups stop at this count; adding a layout means changing all three tables
// together.
const u32 kLayoutCounts[kGamepadModeCount] = {4, 3, 8, 1};
// A layout number has a meaning only together with its mode: "RelativeCamera" is layout 1 for
// CarController but layout 0 for HelicopterController.
const char* const kLayoutNames[kGamepadModeCount][kGamepadMaxLayouts] = {
    {"RelativeCar", "RelativeCamera", "Race1", "Race2"},
    {"RelativeCamera", "Race1", "Race2"},
    {"FreeCamSelect", "FreeCamEdit", "OrbitCamSelect", "OrbitCamEdit", "FreeCamSelectV3", "FreeCamEditV3",
     "OrbitCamSelectV3", "OrbitCamEditV3"},
    {"FreeCam"}};

using Column = A[kGamepadSlotCount];

// Default actions by slot (KeyUp .. StickRight), one column per layout.
constexpr Column kCarRelative = {A::None,       A::None,          A::Horn,          A::WeaponGroup3,
                                 A::Use,        A::WeaponGroup4,  A::WeaponGroup5,  A::QuickMsgWndHold,
                                 A::Handbreak,  A::SniperScope,   A::SecondaryFire, A::PrimaryFire,
                                 A::LookAround, A::ReverseVision, A::Menu,          A::HudMap,
                                 A::HudMap,     A::Menu,          A::Suicide,       A::ActivateCarHero,
                                 A::None,       A::Movement,      A::Camera};
// Here the triggers drive: KeyLT is Backward and KeyRT is Forward, so firing moves to KeyLB and
// KeyRB. Handbreak, pushed off KeyLB, takes KeyB, and WeaponGroup4 goes from there to KeyDown.
// StickLeft steers with StrafeLeftRightAndLeftRight in place of Movement.
constexpr Column kCarRace1 = {A::SniperScope,  A::WeaponGroup4,
                              A::Horn,         A::WeaponGroup3,
                              A::Use,          A::Handbreak,
                              A::WeaponGroup5, A::QuickMsgWndHold,
                              A::PrimaryFire,  A::SecondaryFire,
                              A::Backward,     A::Forward,
                              A::LookAround,   A::ReverseVision,
                              A::Menu,         A::HudMap,
                              A::HudMap,       A::Menu,
                              A::Suicide,      A::ActivateCarHero,
                              A::None,         A::StrafeLeftRightAndLeftRight,
                              A::Camera};
// Differs from kCarRace1 in three slots only: KeyLB is SecondaryFire, KeyRB is Backward and KeyLT
// is PrimaryFire. Forward stays on KeyRT.
constexpr Column kCarRace2 = {A::SniperScope,   A::WeaponGroup4,
                              A::Horn,          A::WeaponGroup3,
                              A::Use,           A::Handbreak,
                              A::WeaponGroup5,  A::QuickMsgWndHold,
                              A::SecondaryFire, A::Backward,
                              A::PrimaryFire,   A::Forward,
                              A::LookAround,    A::ReverseVision,
                              A::Menu,          A::HudMap,
                              A::HudMap,        A::Menu,
                              A::Suicide,       A::ActivateCarHero,
                              A::None,          A::StrafeLeftRightAndLeftRight,
                              A::Camera};

// Follows kCarRelative except in five slots, where the helicopter has actions of its own: KeyLB,
// KeyLS, KeyRS and the two sticks. A change to a shared button such as Horn has to be made in both
// columns.
constexpr Column kHeliRelativeCamera = {A::None,
                                        A::None,
                                        A::Horn,
                                        A::WeaponGroup3,
                                        A::Use,
                                        A::WeaponGroup4,
                                        A::WeaponGroup5,
                                        A::QuickMsgWndHold,
                                        A::HelicopterAlignHorizontally,
                                        A::SniperScope,
                                        A::SecondaryFire,
                                        A::PrimaryFire,
                                        A::HelicopterLookAround,
                                        A::HelicopterReverseVision,
                                        A::Menu,
                                        A::HudMap,
                                        A::HudMap,
                                        A::Menu,
                                        A::Suicide,
                                        A::ActivateCarHero,
                                        A::None,
                                        A::HelicopterMovement,
                                        A::HelicopterCamera};
// The helicopter counterpart of kCarRace1: the engine speed actions stand where Backward and
// Forward are, HelicopterAlignHorizontally replaces Handbreak on KeyB, and StickLeft rolls. The
// weapon slots match the car's.
constexpr Column kHeliRace1 = {A::SniperScope,
                               A::WeaponGroup4,
                               A::Horn,
                               A::WeaponGroup3,
                               A::Use,
                               A::HelicopterAlignHorizontally,
                               A::WeaponGroup5,
                               A::QuickMsgWndHold,
                               A::PrimaryFire,
                               A::SecondaryFire,
                               A::HelicopterEngineSpeedDown,
                               A::HelicopterEngineSpeedUp,
                               A::HelicopterLookAround,
                               A::HelicopterReverseVision,
                               A::Menu,
                               A::HudMap,
                               A::HudMap,
                               A::Menu,
                               A::Suicide,
                               A::ActivateCarHero,
                               A::None,
                               A::HelicopterRollLeftRight,
                               A::HelicopterCamera};
// Stands to kHeliRace1 as kCarRace2 does to kCarRace1: the same three slots, KeyLB, KeyRB and
// KeyLT, trade their actions, and HelicopterEngineSpeedUp stays on KeyRT.
constexpr Column kHeliRace2 = {A::SniperScope,
                               A::WeaponGroup4,
                               A::Horn,
                               A::WeaponGroup3,
                               A::Use,
                               A::HelicopterAlignHorizontally,
                               A::WeaponGroup5,
                               A::QuickMsgWndHold,
                               A::SecondaryFire,
                               A::HelicopterEngineSpeedDown,
                               A::PrimaryFire,
                               A::HelicopterEngineSpeedUp,
                               A::HelicopterLookAround,
                               A::HelicopterReverseVision,
                               A::Menu,
                               A::HudMap,
                               A::HudMap,
                               A::Menu,
                               A::Suicide,
                               A::ActivateCarHero,
                               A::None,
                               A::HelicopterRollLeftRight,
                               A::HelicopterCamera};

// KeyX and KeyY are None because the rotate actions belong to the edit column that follows. As in
// the car columns, KeyStart repeats on KeyOptions and KeyBack on KeyTouchpad, so one action can
// sit on two slots by default.
constexpr Column kEdFreeCamSelect = {A::Lifting,
                                     A::Redo,
                                     A::ToggleAr,
                                     A::CommitChanges,
                                     A::TakePut,
                                     A::Cancel,
                                     A::None,
                                     A::None,
                                     A::Undo,
                                     A::Delete,
                                     A::Pipette,
                                     A::PartsList,
                                     A::CameraUp,
                                     A::CameraDown,
                                     A::OpenGarage,
                                     A::OpenInventory,
                                     A::OpenInventory,
                                     A::OpenGarage,
                                     A::CarAutobuildWizard,
                                     A::ToTestDrive,
                                     A::None,
                                     A::Movement,
                                     A::CameraMove};
// Equal to kEdFreeCamSelect apart from Rotate1 on KeyX and RotateOrPaint on KeyY. Keep the other
// slots in step, or buttons change meaning between selecting and editing.
constexpr Column kEdFreeCamEdit = {A::Lifting,
                                   A::Redo,
                                   A::ToggleAr,
                                   A::CommitChanges,
                                   A::TakePut,
                                   A::Cancel,
                                   A::Rotate1,
                                   A::RotateOrPaint,
                                   A::Undo,
                                   A::Delete,
                                   A::Pipette,
                                   A::PartsList,
                                   A::CameraUp,
                                   A::CameraDown,
                                   A::OpenGarage,
                                   A::OpenInventory,
                                   A::OpenInventory,
                                   A::OpenGarage,
                                   A::CarAutobuildWizard,
                                   A::ToTestDrive,
                                   A::None,
                                   A::Movement,
                                   A::CameraMove};
// The orbit camera needs both triggers for far and near and both stick clicks for its anchor.
// Delete and Pipette therefore sit on KeyX and KeyY, and PartsList on KeyRB, instead of the slots
// they have in kEdFreeCamSelect.
constexpr Column kEdOrbitCamSelect = {A::Lifting,
                                      A::Redo,
                                      A::ToggleAr,
                                      A::CommitChanges,
                                      A::TakePut,
                                      A::Cancel,
                                      A::Delete,
                                      A::Pipette,
                                      A::Undo,
                                      A::PartsList,
                                      A::OrbitCameraFar,
                                      A::OrbitCameraNear,
                                      A::OrbitAnchorUp,
                                      A::OrbitAnchorDown,
                                      A::OpenGarage,
                                      A::OpenInventory,
                                      A::OpenInventory,
                                      A::OpenGarage,
                                      A::CarAutobuildWizard,
                                      A::ToTestDrive,
                                      A::None,
                                      A::OrbitMoveItem,
                                      A::OrbitMoveCamera};
// The four direction buttons move the item here and KeyLB and KeyRB turn it, so Lifting, Redo,
// ToggleAr, CommitChanges, Undo and PartsList have no default slot in this layout. Two layouts
// point at this column, so an edit changes the defaults of both.
constexpr Column kEdOrbitCamEdit = {A::OrbitItemUp,
                                    A::OrbitItemDown,
                                    A::OrbitItemLeft,
                                    A::OrbitItemRight,
                                    A::TakePut,
                                    A::Cancel,
                                    A::Delete,
                                    A::Pipette,
                                    A::RotateCounterClockwise,
                                    A::RotateClockwise,
                                    A::OrbitCameraFar,
                                    A::OrbitCameraNear,
                                    A::None,
                                    A::None,
                                    A::OpenGarage,
                                    A::None,
                                    A::None,
                                    A::OpenGarage,
                                    A::None,
                                    A::None,
                                    A::None,
                                    A::OrbitMoveItem,
                                    A::OrbitMoveCamera};
// Compared with kEdFreeCamSelect, camera height moves from the stick clicks to KeyUp and KeyDown,
// Lifting and PartsList take the stick clicks, and Undo and Redo sit side by side on KeyLB and
// KeyRB. The triggers are left None.
constexpr Column kEdFreeCamSelectV3 = {A::CameraUp,
                                       A::CameraDown,
                                       A::ToggleAr,
                                       A::CommitChanges,
                                       A::TakePut,
                                       A::Cancel,
                                       A::Delete,
                                       A::Pipette,
                                       A::Undo,
                                       A::Redo,
                                       A::None,
                                       A::None,
                                       A::Lifting,
                                       A::PartsList,
                                       A::OpenGarage,
                                       A::OpenInventory,
                                       A::OpenInventory,
                                       A::OpenGarage,
                                       A::CarAutobuildWizard,
                                       A::ToTestDrive,
                                       A::None,
                                       A::Movement,
                                       A::CameraMove};
// Adds Rotate1 and RotateOrPaint on the triggers that kEdFreeCamSelectV3 leaves free; the other
// slots are the same. In kEdFreeCamEdit these two actions are on KeyX and KeyY instead.
constexpr Column kEdFreeCamEditV3 = {A::CameraUp,
                                     A::CameraDown,
                                     A::ToggleAr,
                                     A::CommitChanges,
                                     A::TakePut,
                                     A::Cancel,
                                     A::Delete,
                                     A::Pipette,
                                     A::Undo,
                                     A::Redo,
                                     A::Rotate1,
                                     A::RotateOrPaint,
                                     A::Lifting,
                                     A::PartsList,
                                     A::OpenGarage,
                                     A::OpenInventory,
                                     A::OpenInventory,
                                     A::OpenGarage,
                                     A::CarAutobuildWizard,
                                     A::ToTestDrive,
                                     A::None,
                                     A::Movement,
                                     A::CameraMove};
// Shares its face and shoulder buttons and its stick clicks with kEdFreeCamSelectV3. Only KeyUp,
// KeyDown, the triggers and the sticks switch to the orbit actions.
constexpr Column kEdOrbitCamSelectV3 = {A::OrbitAnchorUp,
                                        A::OrbitAnchorDown,
                                        A::ToggleAr,
                                        A::CommitChanges,
                                        A::TakePut,
                                        A::Cancel,
                                        A::Delete,
                                        A::Pipette,
                                        A::Undo,
                                        A::Redo,
                                        A::OrbitCameraFar,
                                        A::OrbitCameraNear,
                                        A::Lifting,
                                        A::PartsList,
                                        A::OpenGarage,
                                        A::OpenInventory,
                                        A::OpenInventory,
                                        A::OpenGarage,
                                        A::CarAutobuildWizard,
                                        A::ToTestDrive,
                                        A::None,
                                        A::OrbitMoveItem,
                                        A::OrbitMoveCamera};
// The only column with StickRight set to None, so RemappableActions reports a single stick action,
// Movement, for this mode. Taking, deleting and picking use Decoration actions separate from the
// editor's, which is why the mode has its own remappable list.
constexpr Column kDecoratingFreeCam = {A::CameraSpeedUp,
                                       A::Redo,
                                       A::ToggleAr,
                                       A::DecorationClearCar,
                                       A::DecorationTakePut,
                                       A::ToTestDrive,
                                       A::Rotate1,
                                       A::Rotate0,
                                       A::Undo,
                                       A::DecorationDelete,
                                       A::DecorationPipette,
                                       A::Help,
                                       A::CameraUp,
                                       A::CameraDown,
                                       A::OpenGarage,
                                       A::OpenInventory,
                                       A::OpenInventory,
                                       A::OpenGarage,
                                       A::None,
                                       A::None,
                                       A::None,
                                       A::Movement,
                                       A::None};

// Layouts with equal tables share one column: RelativeCar and RelativeCamera, OrbitCamEdit and its V3.
const Column* const kDefaults[kGamepadModeCount][kGamepadMaxLayouts] = {
    {&kCarRelative, &kCarRelative, &kCarRace1, &kCarRace2},
    {&kHeliRelativeCamera, &kHeliRace1, &kHeliRace2},
    {&kEdFreeCamSelect, &kEdFreeCamEdit, &kEdOrbitCamSelect, &kEdOrbitCamEdit, &kEdFreeCamSelectV3, &kEdFreeCamEditV3,
     &kEdOrbitCamSelectV3, &kEdOrbitCamEdit},
    {&kDecoratingFreeCam}};

// Covers all four car layouts together, so it names actions that a given layout lacks: Forward and
// Backward are in the race columns only, and Headlights is in none. Menu, HudMap, Suicide and
// ActivateCarHero are left out, so RemappableActions does not report them.
constexpr GamepadAction kCarRemappable[] = {
    A::PrimaryFire, A::SecondaryFire,   A::WeaponGroup3, A::WeaponGroup4,  A::WeaponGroup5,
    A::Forward,     A::Backward,        A::Handbreak,    A::Horn,          A::Headlights,
    A::Use,         A::QuickMsgWndHold, A::StrafeLeft,   A::StrafeRight,   A::LeftRight,
    A::Camera,      A::Movement,        A::SniperScope,  A::ReverseVision, A::StrafeLeftRightAndLeftRight,
    A::LookAround};
// Mirrors the car list with the helicopter's own actions in place of the driving, camera and look
// ones. An action missing here is skipped by RemappableActions even when a helicopter column uses
// it.
constexpr GamepadAction kHeliRemappable[] = {A::PrimaryFire,
                                             A::SecondaryFire,
                                             A::WeaponGroup3,
                                             A::WeaponGroup4,
                                             A::WeaponGroup5,
                                             A::HelicopterEngineSpeedUp,
                                             A::HelicopterEngineSpeedDown,
                                             A::HelicopterAlignHorizontally,
                                             A::Horn,
                                             A::Headlights,
                                             A::Use,
                                             A::QuickMsgWndHold,
                                             A::StrafeLeft,
                                             A::StrafeRight,
                                             A::LeftRight,
                                             A::HelicopterCamera,
                                             A::HelicopterMovement,
                                             A::SniperScope,
                                             A::HelicopterReverseVision,
                                             A::HelicopterRollLeftRight,
                                             A::HelicopterLookAround};
// One list serves all eight editor layouts, free and orbit camera alike. OpenGarage,
// OpenInventory, CarAutobuildWizard and ToTestDrive have default slots in the editor but are not
// listed, so they are not reported as remappable.
constexpr GamepadAction kEditorRemappable[] = {A::TogglePreviewBots,
                                               A::Lifting,
                                               A::CamReset,
                                               A::ToggleAr,
                                               A::ClearCar,
                                               A::Cancel,
                                               A::TakePut,
                                               A::Rotate1,
                                               A::RotateOrPaint,
                                               A::Undo,
                                               A::Redo,
                                               A::Delete,
                                               A::Pipette,
                                               A::Help,
                                               A::PartsList,
                                               A::Movement,
                                               A::CameraUp,
                                               A::CameraDown,
                                               A::CameraMove,
                                               A::OrbitCameraFar,
                                               A::OrbitCameraNear,
                                               A::OrbitAnchorUp,
                                               A::OrbitAnchorDown,
                                               A::OrbitMoveItem,
                                               A::OrbitMoveCamera,
                                               A::OrbitItemSet,
                                               A::OrbitItemUp,
                                               A::OrbitItemDown,
                                               A::OrbitItemLeft,
                                               A::OrbitItemRight,
                                               A::RotateClockwise,
                                               A::RotateCounterClockwise,
                                               A::CommitChanges};
// Unlike the editor's list this one has ToTestDrive, which is on KeyB by default here. CameraMove
// and Lifting are listed too, though kDecoratingFreeCam gives them no slot.
constexpr GamepadAction kDecoratingRemappable[] = {A::Movement,
                                                   A::Lifting,
                                                   A::Rotate0,
                                                   A::ToggleAr,
                                                   A::Rotate1,
                                                   A::Undo,
                                                   A::Redo,
                                                   A::Help,
                                                   A::CameraUp,
                                                   A::CameraDown,
                                                   A::DecorationDelete,
                                                   A::DecorationPipette,
                                                   A::CameraMove,
                                                   A::CameraSpeedUp,
                                                   A::DecorationTakePut,
                                                   A::DecorationClearCar,
                                                   A::ToTestDrive};

// An array with its length, needed because the four lists differ in size. The pointer refers to a
// constant array above and is never freed.
struct RemappableEntry {
  const GamepadAction* actions;
  u32 count;
};
// Indexed by mode, in the order of kModeNames. The lengths are computed from the arrays, so a list
// can grow without a change here.
const RemappableEntry kRemappable[kGamepadModeCount] = {
    {kCarRemappable, sizeof(kCarRemappable) / sizeof(kCarRemappable[0])},
    {kHeliRemappable, sizeof(kHeliRemappable) / sizeof(kHeliRemappable[0])},
    {kEditorRemappable, sizeof(kEditorRemappable) / sizeof(kEditorRemappable[0])},
    {kDecoratingRemappable, sizeof(kDecoratingRemappable) / sizeof(kDecoratingRemappable[0])}};

// The only changeable binding state. Every mode gets room for the largest number of layouts, so a
// record is found by plain indexing; entries past a mode's count in kLayoutCounts are padding that
// the functions below never hand out.
GamepadLayoutRecord g_store[kGamepadModeCount][kGamepadMaxLayouts][kGamepadSlotCount];

// Fills the store and the action keys before main; the car layouts past the mode's count hold -1 in
// slot, default and user action, and the unused layouts of the other modes stay zero.
struct StoreInit {
  // Runs as a static constructor. The tables it reads are constants that are ready before any such
  // constructor, but the order between source files is not fixed, so a static constructor
  // elsewhere must not rely on the store being filled.
  StoreInit() {
    // Entry a gets the number a, its key text and the text's length without the closing zero.
    for (u32 a = 0; a < kGamepadActionCount; ++a)
      GamepadActionKeys[a] = {static_cast<i32>(a), kActionKeyTexts[a],
                              static_cast<u32>(std::strlen(kActionKeyTexts[a]))};
    for (u32 m = 0; m < kGamepadModeCount; ++m) {
      for (u32 l = 0; l < kGamepadMaxLayouts; ++l) {
        for (u32 s = 0; s < kGamepadSlotCount; ++s) {
          GamepadLayoutRecord& r = g_store[m][l][s];
          // This test must come before the column is read, since kDefaults is null past the count.
          // For example, layout 2 of mode 0, slot 11 becomes {11, Forward, -1, 0}: the default
          // from kCarRace1 and no user action.
          if (l < kLayoutCounts[m])
            r = {static_cast<i32>(s), static_cast<i32>((*kDefaults[m][l])[s]), -1, 0};
          else if (m == 0)
            r = {-1, -1, -1, 0};
          else
            r = {0, 0, 0, 0};
        }
      }
    }
  }
} g_storeInit;

// The mode is tested first because it indexes kLayoutCounts in the second half; a bad mode ends
// the test before that read.
void CheckLayout(u32 mode, u32 layout) { CORE_CHECK(mode < kGamepadModeCount && layout < kLayoutCounts[mode]); }

// Linear search that gives the first match, or -1 when there is none. The first count entries must
// not be null, so callers pass the filled length of a row and not its full size.
i32 FindIn(const char* const* names, u32 count, StringView name) {
  for (u32 i = 0; i < count; ++i)
    if (name == StringView(names[i])) return static_cast<i32>(i);
  return -1;
}
}  // namespace

// Filled by StoreInit above, indexed by action number. Unlike the store it is visible outside this
// source file.
GamepadActionKey GamepadActionKeys[kGamepadActionCount];

namespace GamepadLayouts {
// This and the next three lookups answer null for a number out of range instead of failing a
// check, so callers must test the result before using it as text. The numbers are unsigned, so a
// -1 from a failed Find call becomes a huge value and gives null as well.
const char* ActionName(u32 action) { return action < kGamepadActionCount ? kActionNames[action] : nullptr; }
const char* SlotName(u32 slot) { return slot < kGamepadSlotCount ? kSlotNames[slot] : nullptr; }
const char* SlotImageName(u32 slot) { return slot < kGamepadSlotCount ? kSlotImages[slot] : nullptr; }
const char* ModeName(u32 mode) { return mode < kGamepadModeCount ? kModeNames[mode] : nullptr; }
const char* LayoutName(u32 mode, u32 layout) {
  // The mode must be tested before it indexes kLayoutCounts. LayoutName(1, 3) is null, as
  // HelicopterController has only layouts 0 to 2.
  return mode < kGamepadModeCount && layout < kLayoutCounts[mode] ? kLayoutNames[mode][layout] : nullptr;
}
// The four Find functions are the reverse of the name lookups and return -1 for an unknown name.
// FindMode("CarEditor") gives 2, and ModeName(2) gives the text back.
i32 FindAction(StringView name) { return FindIn(kActionNames, kGamepadActionCount, name); }
i32 FindSlot(StringView name) { return FindIn(kSlotNames, kGamepadSlotCount, name); }
i32 FindMode(StringView name) { return FindIn(kModeNames, kGamepadModeCount, name); }
i32 FindLayout(u32 mode, StringView name) {
  // Searches only the filled part of the row, so the null names after it are never compared. With
  // mode 2, "FreeCamEditV3" gives 5; a bad mode gives -1, the same as an unknown name.
  return mode < kGamepadModeCount ? FindIn(kLayoutNames[mode], kLayoutCounts[mode], name) : -1;
}

u32 LayoutCount(u32 mode) {
  // A bad mode is a caller's error here, not an answer: no count could stand for it the way null
  // does for a name.
  CORE_CHECK(mode < kGamepadModeCount);
  return kLayoutCounts[mode];
}

// Tests raw numbers before they are passed to functions that fail a check on bad ones, such as
// SetOverride. The wide signed parameters let a -1 from a Find function, or a number too large for
// 32 bits, be refused as it is instead of wrapping into range. The mode is tested before it is
// used to look up the layout count.
bool IsValidBinding(i64 mode, i64 layout, i64 slot, i64 action) {
  return mode >= 0 && mode < kGamepadModeCount && layout >= 0 && layout < kLayoutCounts[mode] && slot >= 0 &&
         slot < kGamepadSlotCount && action >= 0 && action < kGamepadActionCount;
}

// Returns a reference into the store, not a copy, so a later Bind or ResetToDefaults shows through
// it. All three numbers must be in range.
const GamepadLayoutRecord& Record(u32 mode, u32 layout, u32 slot) {
  CheckLayout(mode, layout);
  CORE_CHECK(slot < kGamepadSlotCount);
  return g_store[mode][layout][slot];
}

// useUser decides, not the value of userAction: a slot cleared by the user holds None with useUser
// 1 and must not fall back to its default. While useUser is 0, the -1 in userAction is never
// returned.
i32 EffectiveAction(u32 mode, u32 layout, u32 slot) {
  const GamepadLayoutRecord& r = Record(mode, layout, slot);
  return r.useUser ? r.userAction : r.defaultAction;
}

// Gives the action to one slot and takes it from every other slot of the same layout; other
// layouts keep theirs. In mode 0, layout 0, binding Horn to KeyA (4) sets KeyLeft (2) to None and
// KeyA to Horn. Use, which KeyA had before, is not moved to another slot. Returns false, with
// nothing changed, if the slot already gives the action.
bool Bind(u32 mode, u32 layout, u32 slot, u32 action) {
  CORE_CHECK(action < kGamepadActionCount);
  // This call also checks mode, layout and slot, so it has to stay ahead of the direct store
  // access below.
  if (EffectiveAction(mode, layout, slot) == static_cast<i32>(action)) return false;
  GamepadLayoutRecord* records = g_store[mode][layout];
  // Goes through all slots without stopping at the first match, since an action can be on several:
  // Menu starts on both KeyStart and KeyOptions, and both are cleared. The target slot is not
  // touched here, because the test above showed that it gives another action.
  for (u32 s = 0; s < kGamepadSlotCount; ++s) {
    if (EffectiveAction(mode, layout, s) == static_cast<i32>(action)) {
      // An explicit None is written, as merely dropping the override would bring back the default
      // and leave the action on two slots.
      records[s].userAction = static_cast<i32>(GamepadAction::None);
      records[s].useUser = 1;
    }
  }
  records[slot].userAction = static_cast<i32>(action);
  records[slot].useUser = 1;
  return true;
}

// Writes one slot and leaves the others alone, so unlike Bind it can put an action on two slots.
// The result of several calls on different slots therefore does not depend on their order.
void SetOverride(u32 mode, u32 layout, u32 slot, u32 action) {
  CheckLayout(mode, layout);
  CORE_CHECK(slot < kGamepadSlotCount && action < kGamepadActionCount);
  g_store[mode][layout][slot].userAction = static_cast<i32>(action);
  g_store[mode][layout][slot].useUser = 1;
}

// Puts back the state StoreInit made, for every mode at once. The padding records past each count
// hold no overrides and are not visited.
void ResetToDefaults() {
  for (u32 m = 0; m < kGamepadModeCount; ++m)
    for (u32 l = 0; l < kLayoutCounts[m]; ++l)
      for (GamepadLayoutRecord& r : g_store[m][l]) {
        // Only useUser is needed to restore the default; the -1 makes the record equal to a fresh
        // one again.
        r.userAction = -1;
        r.useUser = 0;
      }
}

// Looks at the flag and does not compare actions. A slot bound away and then back to its default
// action still counts as overridden until ResetToDefaults.
bool HasOverrides() {
  for (u32 m = 0; m < kGamepadModeCount; ++m)
    for (u32 l = 0; l < kLayoutCounts[m]; ++l)
      for (const GamepadLayoutRecord& r : g_store[m][l])
        if (r.useUser) return true;
  return false;
}

// Collects, in slot order, the default actions of a layout that its mode's list allows, for the
// two sticks or for all other slots. Mode 0, layout 0 gives Movement and Camera with sticks set,
// and twelve actions without. The result never exceeds capacity, so a full buffer may mean that
// more were left out; with capacity 0, out is not touched.
u32 RemappableActions(u32 mode, u32 layout, bool sticks, i32* out, u32 capacity) {
  CheckLayout(mode, layout);
  const RemappableEntry& allowed = kRemappable[mode];
  u32 count = 0;
  for (u32 s = 0; s < kGamepadSlotCount; ++s) {
    // Only the two stick movements count as sticks. The clicks KeyLS and KeyRS, and StickLSAndRS
    // despite its name, go with the buttons.
    const bool isStick =
        s == static_cast<u32>(GamepadSlot::StickLeft) || s == static_cast<u32>(GamepadSlot::StickRight);
    if (isStick != sticks) continue;
    // Reads the default and not the effective action, so the answer stays the same whatever the
    // user has bound or cleared.
    const i32 action = g_store[mode][layout][s].defaultAction;
    if (action == static_cast<i32>(GamepadAction::None)) continue;
    bool movable = false;
    for (u32 i = 0; i < allowed.count && !movable; ++i) movable = static_cast<i32>(allowed.actions[i]) == action;
    bool seen = false;
    // Compares only with the entries written so far, which keeps each action once even if a column
    // has it on two slots.
    for (u32 i = 0; i < count && !seen; ++i) seen = out[i] == action;
    if (!movable || seen) continue;
    // Both steps need the same test: past capacity nothing is stored, and count must not move on,
    // as the search above reads out up to count.
    if (count < capacity) out[count] = action;
    if (count < capacity) ++count;
  }
  return count;
}

// Gives the mode's whole list, including actions that no layout binds by default, such as
// Headlights for cars; RemappableActions narrows it to one layout. The caller gets a pointer to
// the constant array itself, valid for the whole run and not to be freed.
u32 RemappableList(u32 mode, const GamepadAction** out) {
  CORE_CHECK(mode < kGamepadModeCount);
  *out = kRemappable[mode].actions;
  // The length has to travel with the pointer, as the lists have no end marker: 21 for each of the
  // first two modes, 33 for the editor and 17 for decorating.
  return kRemappable[mode].count;
}
}  // namespace GamepadLayouts
