// `CarController`: the player's side of driving a car, one per player slot (32) in the world's
// table. On the client the local slot's controller turns, every frame, the key bits of the input
// commands, the gamepad and the camera's aim into the car's `CarControlState`; the state travels as
// the client's control state (ControlTransport.h) and is applied to the car on both sides. One-shot
// actions travel as control commands (game message 161 {u8 161, u8 slot, u8 command, payload}),
// which the server runs at once (`SV_OnReciveCmd`).
//
// Wire form of the state (`WriteState`, each value against its baseline through the delta coder):
//   throttle, steer, strafe, lift, stick amount: axis byte    int(max(0,(v+1)/2)*254+0.5); 127 is 0
//   view pitch, desired yaw: angle byte                       int(max(0,(v+180)/360)*255+0.5)
//   aux axis: unit byte;  aim offset, aim traced offset: 48-bit polar vector;  aim entity: var-uint
//   network id + 1 (0 none);  aim entity point: 48-bit ShortVec3ex;  weapon groups u8;  nine bits
//   fire all, lifting jack, horn, handbrake, look around, inverse leg rear steering, sniper scope,
//   sniper zoom, reverse vision;  camera pitch u16;  two bits friendly harpoon / lifting jack off;
//   four bits swap strafe and steer, reverse-vision inverse controls, camera yaw to steer,
//   helicopter roll;  gamepad car and helicopter layouts u8 each;  crosshair and lock targets as
//   entities;  mode u8.
// The reader never trusts the peer: every decoded value is clamped to its range (byte 255 of an
// axis is 1, not 1.0079), a mode above 1 reads as 0, and an id that names no live entity is none.
//
// Main thread only. The table of the world the game logic runs is `CarControllerTable::Current`.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Car/CarControl.h"

class BitStream;
class BitStreamDelta;
class Car;
struct GamepadState;

namespace CarControlWire {
u8 EncodeAxis(f32 v);
f32 DecodeAxis(u8 b);  // 255 reads as 1
u8 EncodeAngle(f32 degrees);
f32 DecodeAngle(u8 b);
u8 EncodeUnit(f32 v);
f32 DecodeUnit(u8 b);
u16 EncodePitch(f32 degrees);
f32 DecodePitch(u16 q);
}  // namespace CarControlWire

enum CarControlCommand : u8 {
  kCarCmdSuicide = 1,
  kCarCmdDespawn = 2,
  kCarCmdFireGroup = 3,
  kCarCmdFireAll = 4,
  kCarCmdLiftingJack = 5,
  kCarCmdHeadlights = 6,
  kCarCmdHero = 7,
  kCarCmdSideBoost = 8,
  kCarCmdHorn = 9,
  kCarCmdGroupDoubleTap = 10,
  kCarCmdExit = 11,
};

// The camera's aim for the local player's car (the car camera fills it; without one nothing is aimed).
struct CarCameraAim {
  bool active = false;  // the car camera is the main view and views the local slot
  bool mainView = false;  // the car camera is the main view (whichever slot it views)
  Vec3 aimPoint, aimTracedPoint, aimRayPoint;
  Vec3 position, target;   // the camera's position and target (camera pitch)
  Vec3 viewDirection;      // unit
  EntityHandle aimEntity = kNoEntityHandle;
  Game::EntityReference crosshairTarget = Game::kNoEntityReference;
  Game::EntityReference lockTarget = Game::kNoEntityReference;  // none while acquiring or losing
  bool reverseVision = false;
  bool startSceneActive = false;
};

// What the controller asks of subsystems that own the answers. Each may be null: the step that needs
// it does nothing (the car answers what it can itself).
struct CarControllerServices {
  bool (*cameraAim)(u32 slot, CarCameraAim& out) = nullptr;
  // The car camera's switch transition still runs (game time before its end): the pad's buttons wait.
  bool (*cameraTransitionRunning)() = nullptr;
  bool (*steersByCamera)(const Car& car) = nullptr;
  bool (*isHelicopter)(const Car& car) = nullptr;
  // The rules' command filter: true refuses the command (asked with 2, despawn).
  bool (*rulesRefuseCommand)(u32 slot, u32 command) = nullptr;
  void (*clearIdleTimer)(u32 slot) = nullptr;
  void (*playerHonked)(u32 slot) = nullptr;
  bool (*acceptsSuicide)(const Car& car) = nullptr;
  void (*despawn)(Car& car) = nullptr;
  void (*activateHero)(Car& car) = nullptr;
  void (*sideBoost)(Car& car, bool left, bool fromGamepad) = nullptr;
  void (*groupDoubleTap)(Car& car, u8 group) = nullptr;
  void (*liftingJackUsed)() = nullptr;  // the game UI's advice window
  bool (*isReplayPlaying)() = nullptr;
  f32 (*pingMs)() = nullptr;
  // The car's reverse-vision block and its missile-control state (the car's answers; none: clear, 0).
  bool (*reverseVisionBlocked)(const Car& car) = nullptr;
  i32 (*missileControlState)(const Car& car) = nullptr;
  // The car camera's look-back asked for by a short reverse-vision tap (the camera's).
  void (*requestLookBack)(u32 slot) = nullptr;
  // The game UI refreshes its map after the big map was reset (the UI's).
  void (*refreshMap)() = nullptr;
  // The main camera's view direction (false: no camera; the camera-relative layout then turns nothing).
  bool (*mainViewDirection)(Vec3& out) = nullptr;
  // The rules' gamepad weapon-group list: its length, `*entries` pointing at the 0-based group each
  // of the pad's weapon-group actions fires (none: 0, the actions fire their own groups).
  u32 (*gamepadWeaponGroups)(const u8** entries) = nullptr;
  // The game UI's quick-message wheel: opened and closed by its hold button, and whether it is open.
  void (*quickMsgWheel)(bool open) = nullptr;
  bool (*quickMsgWheelOpen)() = nullptr;
  // The in-battle car editor's mode (3: the wheel's button is the editor's); none: 0.
  i32 (*carEditorMode)() = nullptr;
};
CarControllerServices& CarControlServices();

class CarController {
 public:
  static constexpr u32 kSlots = 32;
  static constexpr u32 kMaxCommandBits = 2048;
  static constexpr f64 kDoubleTapWindow = 0.2;
  static constexpr f32 kSuicideHold = 1.0f;
  // Key byte KA, KB and KC bits (set by the input commands).
  enum : u8 {
    KA_FIRE_ALL = 0x01, KA_FORWARD = 0x02, KA_REVERSE = 0x04, KA_HANDBRAKE = 0x08, KA_FORWARD_LAST = 0x10,
    KA_LEFT = 0x20, KA_RIGHT = 0x40, KA_LEFT_LAST = 0x80,
    KB_HORN = 0x01, KB_LOOK_AROUND = 0x02, KB_STRAFE_LEFT = 0x04, KB_STRAFE_RIGHT = 0x08, KB_STRAFE_LEFT_LAST = 0x10,
    KB_SUICIDE = 0x20, KB_LIFTING_JACK = 0x40, KB_SNIPER = 0x80,
    KC_UP = 0x01, KC_DOWN = 0x02, KC_UP_LAST = 0x04,
  };

  // The slot's controller of the current table (a slot of 32 or more is a broken invariant).
  static CarController& ForSlot(u32 slot);

  CarController();
  // Back to rest: the state, the keys, the gamepad memory, the car and the countdown.
  void Reset();

  // The controlled car: `carHandle` resolved and checked for the class (null otherwise).
  Car* GetCar() const;
  // Client, every frame, the local slot only: keys, gamepad and camera into the state. `now` and
  // `realStep` are real time (s).
  void Update(f64 now, f64 realStep, const GamepadState* pad, u32 controlMode);
  // The gamepad step of `Update` (buttons, sticks and triggers of the active layout).
  void UpdateGamepad(f64 now, const GamepadState* pad, u32 controlMode);
  // Every frame: the state into the car. `localPrediction`: a client's own car with the delayed input
  // of `cl_controllPrediction` 2 (or none with 3).
  void ApplyToCar(bool localPrediction, f64 now);

  void WriteState(BitStreamDelta& stream) const;
  // False (the stream marked failed) when the stream ended; the values read are in range.
  bool ReadState(BitStreamDelta& stream);

  // ---- the sniper scope's input (CarControllerSniper.cpp); `now` is real time ----
  static constexpr f64 kDoubleClickWindow = 0.35;
  // "+car_sniperScope" / "-car_sniperScope".
  void SetSniperScopeKey(bool held, f64 now);
  // The mouse wheel (only for a scope that can zoom).
  void SetSniperZoom(bool on);
  // The wheel with the scope: up zooms a scope that is on in, and turns an off scope on when `enter`
  // (the wheel toggles the scope and the view is at its nearest); down zooms a zoomed scope out, else
  // turns the scope off when `leave` (the wheel toggles the scope).
  void SniperWheel(bool up, bool enter, bool leave);
  // Hold mode, every frame before the gamepad: the scope is on while the key is held or the
  // double-click window runs.
  void SniperHoldStep(f64 now);
  // The gamepad's "SniperScope" action: all its bits held, and one of them newly down.
  void SniperButton(bool held, bool pressed, f64 now);
  bool SniperBlocked() const;
  bool SniperCanZoom() const;
  f64 sniperPressTime = -1.0e30;

  void SendCommand(u8 number);
  void SendFireGroup(u8 group, bool fromGamepad);
  void SendFireAll();
  void SendLiftingJack();
  void SendSideBoost(bool left, bool fromGamepad);
  void SendGroupDoubleTap(u8 group);
  // The common last step of every send: `stream` holds {161, slot, number, payload}.
  void DeliverCommand(BitStream& stream);
  // Server: the command byte and its payload (after the id and the slot).
  void SV_OnReciveCmd(BitStream& stream);

  u32 slot = 0;
  CarControlState state;
  u8 groupHeld[8] = {};
  u8 keyBitsA = 0, keyBitsB = 0, keyBitsC = 0;
  EntityHandle carHandle = kNoEntityHandle;
  bool carChanged = false;
  bool disableFriendlyHarpoon = false, disableFriendlyLiftingJack = false;
  u8 aimRelationship = 1;
  bool suicideHeldPad = false;
  f32 suicideCountdown = kSuicideHold;
  f64 groupTapDeadline[8] = {};
  u8 prevWeaponGroups = 0;
  i32 gamepadCarLayout = 0, gamepadHeliLayout = 0;
  // Gamepad memory.
  u32 prevButtons = 0;
  i32 prevCarLayout = 0, prevHeliLayout = 0;
  bool gamepadContextActive = false;
  u32 prevControlMode = 0;
  f64 hornPressTime = 0.0, lookPressTime = 0.0, reversePressTime = 0.0;
  bool moveForwardLatch = false, prevHorn = false;
  // The quick-message wheel as last asked, and when it last closed (real time).
  bool quickMsgOpen = false;
  f64 quickMsgCloseTime = kNeverClosed;
  // Long before any real time: a wheel that never opened holds the sticks at no time, the program's
  // first frames included.
  static constexpr f64 kNeverClosed = -1.0e30;
  // The wheel holds the left stick at real time `now`: it is open, or it closed less than
  // cl_afterQuickMsgWndStickDelay seconds ago (a wheel that never closed holds nothing once shut).
  bool QuickMsgHoldsStick(f64 now) const;
  // History of {time, throttle, steer, strafe}, oldest first.
  struct HistoryEntry {
    f64 time;
    f32 throttle, steer, strafe;
  };
  HistoryEntry history[256] = {};
  u32 historyRead = 0, historyCount = 0;
  u32 commandsSent = 0;  // every delivered command (tests, diagnostics)

 private:
  void BeginCommand(BitStream& stream, u8 number) const;
  void StoreAim(BitStream& stream);
  void PushHistory(f64 now);
  bool PadHeld(u32 buttons, i32 action) const;
};

// The 32 controllers of one world, and the world's current one.
class CarControllerTable {
 public:
  CarControllerTable();
  CarController& At(u32 slot);
  void ResetAll();
  static CarControllerTable& Current();
  static void SetCurrent(CarControllerTable* table);  // null: the process's own table

 private:
  CarController m_controllers[CarController::kSlots];
};

// Everything zero, no aimed entity, both references none.
void ResetCarControlState(CarControlState& state);
// The server's message-161 handler (after the ownership check): the slot's controller runs the command.
void CarControllerCommandHandler(u32 slot, BitStream& stream);
// The gamepad helpers of the sticks.
f32 PadDeadzone(f32 v, f32 dz);
f32 PadSteerCurve(f32 v);
// The pad control bound to the action in the active car layout (`heli`: helicopter layout), as a
// `GamepadSlot` value; -1 when unbound or no layout is chosen.
i32 GamepadActionSlot(i32 action, bool heli);
// The action's axis in that layout: the bound stick's x (its y with `yReading`; raw components with
// `raw`), a trigger's value, 1 while a bound button (all its buttons) is down, 0 when unbound.
f32 GamepadActionAxis(const GamepadState& pad, i32 action, bool heli, bool yReading, bool raw);
