// Sections: [wire] quantisers and the state's wire form; [update] the client's frame; [gamepad];
// [apply]; [commands] sends and the server's execution; [table].
#include "Game/Control/CarController.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Input/GamepadPads.h"
#include "Game/Car/Car.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GamepadLayouts.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

// Turns a player's key bits and gamepad into a car control state, carries that state and one-off
// commands across the network, and executes the commands. Update rebuilds the state from the
// camera aim and the keys, then UpdateGamepad adds the pad and sends commands on button edges.
// WriteState and ReadState share one fixed field order, and ApplyToCar hands the state to the car.
// Commands pass through DeliverCommand, which sends them to the server or runs them at once in
// SV_OnReciveCmd. Controllers sit one per slot in a table, and optional game hooks come from one
// shared services object, tested before each call.
CarControllerServices& CarControlServices() {
  static CarControllerServices services;
  return services;
}

// ---- [wire] ----
namespace CarControlWire {
namespace {
// The share of a range a value stands at, held to [0, 1] before it is scaled into an integer (an
// infinite one would not convert); a value that is no number counts as `none`.
f32 Share(f32 t, f32 none) { return std::isnan(t) ? none : std::min(std::max(0.0f, t), 1.0f); }
}  // namespace
// Maps [-1, 1] onto 0..254 rather than 0..255, so that rest has a code of its own: 0 gives 0.5 *
// 254 + 0.5 = 127.5, cut to 127. NaN also lands on 127.
u8 EncodeAxis(f32 v) {
  const i32 b = i32(Share((v + 1.0f) * 0.5f, 0.5f) * 254.0f + 0.5f);
  return u8(std::min(b, 254));
}
// Code 127 is returned as an exact 0, since later code compares axes with 0.0f. The unused code
// 255 would give about 1.008 and is held to 1.
f32 DecodeAxis(u8 b) {
  if (b == 127) return 0.0f;
  return std::min(f32(b) / 127.0f - 1.0f, 1.0f);
}
// Angles outside [-180, 180] are clamped, not wrapped: 190 encodes as 255 and comes back as 180.
// One step is about 1.41 degrees, and 0 encodes as 128, which decodes to about 0.71.
u8 EncodeAngle(f32 d) { return u8(std::min(i32(Share((d + 180.0f) / 360.0f, 0.5f) * 255.0f + 0.5f), 255)); }
f32 DecodeAngle(u8 b) { return f32(b) * 360.0f / 255.0f - 180.0f; }
u8 EncodeUnit(f32 v) { return u8(std::min(i32(Share(v, 0.0f) * 255.0f + 0.5f), 255)); }
f32 DecodeUnit(u8 b) { return f32(b) / 255.0f; }
// Sixteen bits over 180 degrees give steps of about 0.0027 degrees, far finer than the byte
// angles. NaN becomes the middle of the range, which is level to within one step.
u16 EncodePitch(f32 d) { return u16(std::min(i32(Share((d + 90.0f) / 180.0f, 0.5f) * 65535.0f + 0.5f), 65535)); }
f32 DecodePitch(u16 q) { return f32(q) * 180.0f / 65535.0f - 90.0f; }
}  // namespace CarControlWire

namespace carcontroller {
using namespace CarControlWire;

constexpr u32 kNoId = 0xFFFFFFFFu;
constexpr f32 kRadToDeg = 57.29578f;

// The network id an entity reference may travel as (kNoId: none). Only kind 0 of the current level
// and handles whose entity has a network id travel.
u32 TravellingId(const Game::EntityReference& r) {
  EngineEntity* e = Game::ResolveEntityReference(r);
  return e ? e->NetworkId() : kNoId;
}
// Unlike TravellingId this starts from a bare handle, and an entity already marked removed counts
// as none.
u32 HandleId(EntityHandle h) {
  EngineEntity* e = h == kNoEntityHandle ? nullptr : EntityIdTable::Get(h);
  return e && !e->IsRemoved() ? e->NetworkId() : kNoId;
}
// A received id: the live entity it names, or null.
EngineEntity* Named(u32 wire) {
  // Undoes the shift made by WriteEntity: 0 means no entity and any other value is the network id
  // plus one, so 6 names id 5.
  if (wire == 0) return nullptr;
  EngineEntity* e = EntityList::GetByNetworkId(wire - 1);
  return e && !e->IsRemoved() ? e : nullptr;
}
// Shifting ids up by one frees 0 for "none", and adding one to kNoId itself would wrap to 0 as
// well. Named must stay the exact inverse.
void WriteEntity(BitStreamDelta& d, u32 id) { d.WriteVarUInt32(id == kNoId ? 0u : id + 1u); }

// A finite vector no longer than 2^31, as the packer takes it.
Vec3 Packable(const Vec3& v) {
  // One bad component discards the whole vector. Finite components so large that their squares
  // overflow make the length infinite, the scale below 0 and the result a zero vector.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return Vec3();
  const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  constexpr f32 kMax = 2147483648.0f;
  return len > kMax ? v * (kMax / len) : v;
}
// Applied to vectors before packing and after unpacking; a NaN or infinity in any component yields
// the zero vector instead of a partly usable one.
Vec3 Finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : Vec3();
}

// A received aim-entity point within what its 48-bit form holds again (the car sends it on in its own
// state): the codes' far corners decode to some 56 km, past the 32767 m the packer takes.
Vec3 ShortPackable(const Vec3& v) {
  constexpr f32 kMax = 32767.0f;
  const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return len > kMax ? v * (kMax / len) : v;
}

// One key, both (the pressed-last bit decides) or none.
f32 KeyAxis(bool neg, bool pos, bool negLast) {
  // With both keys down the later press wins outright instead of cancelling to 0: left and right
  // held with negLast set give -1.
  if (neg && pos) return negLast ? -1.0f : 1.0f;
  return neg ? -1.0f : pos ? 1.0f : 0.0f;
}
}  // namespace carcontroller

using namespace carcontroller;

// ReadState must consume exactly this order and these widths. Any field added, moved or resized
// here has to change there in the same way, or every later field is misread.
void CarController::WriteState(BitStreamDelta& d) const {
  const CarControlState& s = state;
  // The five axes go first, one byte each, and ReadState stores them back by the same index.
  for (u32 i = 0; i < 5; ++i) d.WriteU8(EncodeAxis(s.axes[i]));
  d.WriteU8(EncodeAngle(s.viewPitch));
  d.WriteU8(EncodeAngle(s.cameraYaw));
  d.WriteU8(EncodeUnit(s.thirdValue));
  d.Write48(PackPolarVec(Packable(s.aimOffset)));
  d.Write48(PackPolarVec(Packable(s.secondVector)));
  WriteEntity(d, HandleId(s.aimTarget));
  d.Write48(ShortVec3ex::Pack(Finite(s.aimTargetOffset)));
  d.WriteU8(s.fireMask);
  for (bool b : {s.fireAll, s.use, s.horn, s.flags[kControlHandbrake], s.lookAround, s.inverseLegRearSteering,
                 s.flags[kControlSniper], s.flags[kControlSecondZoom], s.flags[kControlReverseView]})
    d.WriteBool(b);
  d.WriteU16(EncodePitch(s.pitch));
  d.WriteBool(disableFriendlyHarpoon);
  d.WriteBool(disableFriendlyLiftingJack);
  for (bool b : {s.flags[kControlSwapSteerStrafe], s.flags[kControlInvertInReverseView],
                 s.flags[kControlCameraSteeringMode], s.helicopterRollMode})
    d.WriteBool(b);
  // The layout must fit a byte, so a console value outside 0..255 is clamped rather than allowed
  // to wrap; the reader narrows the range further.
  d.WriteU8(u8(std::clamp(gamepadCarLayout, 0, 255)));
  d.WriteU8(u8(std::clamp(gamepadHeliLayout, 0, 255)));
  WriteEntity(d, TravellingId(s.crosshairTarget));
  WriteEntity(d, TravellingId(s.controlEntity));
  d.WriteU8(u8(s.mode == 1 ? 1 : 0));
}

// Decodes into a copy and commits only after the last read succeeded, so a truncated message
// returns false and leaves the previous state and settings untouched. Fields that do not travel
// keep their current values.
bool CarController::ReadState(BitStreamDelta& d) {
  CarControlState s = state;
  for (u32 i = 0; i < 5; ++i) s.axes[i] = DecodeAxis(d.ReadU8());
  s.viewPitch = DecodeAngle(d.ReadU8());
  // Only one yaw is on the wire, so its byte fills both the camera yaw and the drive yaw.
  s.cameraYaw = s.driveCameraYaw = DecodeAngle(d.ReadU8());
  s.thirdValue = DecodeUnit(d.ReadU8());
  s.aimOffset = Finite(UnpackPolarVec(d.Read48()));
  s.secondVector = Finite(UnpackPolarVec(d.Read48()));
  // Entities arrive as network ids and are looked up here, on the receiving side. An id with no
  // live entity becomes "no target" without failing the read.
  EngineEntity* aimed = Named(d.ReadVarUInt32());
  s.aimTarget = aimed ? aimed->Handle() : kNoEntityHandle;
  // Finite has to run before ShortPackable: a NaN length compares false with the limit and would
  // pass through unscaled.
  s.aimTargetOffset = ShortPackable(Finite(ShortVec3ex::Unpack(d.Read48())));
  s.fireMask = d.ReadU8();
  // The pointers stand in the order WriteState lists the same nine bits; a swap in one list alone
  // would exchange two controls without any read error.
  bool* bits[] = {&s.fireAll, &s.use, &s.horn, &s.flags[kControlHandbrake], &s.lookAround, &s.inverseLegRearSteering,
                  &s.flags[kControlSniper], &s.flags[kControlSecondZoom], &s.flags[kControlReverseView]};
  for (bool* b : bits) *b = d.ReadBool();
  s.pitch = std::clamp(DecodePitch(d.ReadU16()), -90.0f, 90.0f);
  // Declarators in one declaration are initialised left to right, so harpoon is read before jack,
  // as written. Both stay local until the failure test has passed.
  const bool harpoon = d.ReadBool(), jack = d.ReadBool();
  bool* more[] = {&s.flags[kControlSwapSteerStrafe], &s.flags[kControlInvertInReverseView],
                  &s.flags[kControlCameraSteeringMode], &s.helicopterRollMode};
  for (bool* b : more) *b = d.ReadBool();
  const u8 carLayout = d.ReadU8(), heliLayout = d.ReadU8();
  s.crosshairTarget = Game::MakeEntityReference(Named(d.ReadVarUInt32()));
  s.controlEntity = Game::MakeEntityReference(Named(d.ReadVarUInt32()));
  const u8 mode = d.ReadU8();
  // The failure flag is tested once, after all the reads, and before any member is assigned.
  if (d.failed) return false;
  // Layouts beyond the known ones and modes other than 0 and 1 are not a client's to choose.
  s.mode = mode == 1 ? 1 : 0;
  gamepadCarLayout = carLayout <= 4 ? carLayout : 0;
  gamepadHeliLayout = heliLayout <= 3 ? heliLayout : 0;
  disableFriendlyHarpoon = harpoon;
  disableFriendlyLiftingJack = jack;
  SanitizeControlState(s);
  state = s;
  return true;
}

// ---- [update] ----
CarController::CarController() = default;

void CarController::Reset() {
  // The slot is the controller's place in the table and goes into each command header, so it must
  // survive the wholesale reassignment below.
  const u32 keep = slot;
  *this = CarController();
  slot = keep;
}

void ResetCarControlState(CarControlState& state) { state = CarControlState(); }

// Looks the car up by handle on each call instead of keeping a pointer, so a removed car simply
// becomes null. The class given to GetAs is what makes the cast below valid.
Car* CarController::GetCar() const {
  if (carHandle == kNoEntityHandle) return nullptr;
  EngineEntity* e = EntityIdTable::GetAs(carHandle, Car::s_class);
  return e && !e->IsRemoved() ? static_cast<Car*>(e) : nullptr;
}

namespace {
// An absent hook counts as no transition running.
bool CameraTransitionRunning() {
  const CarControllerServices& services = CarControlServices();
  return services.cameraTransitionRunning && services.cameraTransitionRunning();
}

// The index must be 0..31, so a car without a player index or driven by the AI is refused. Update
// and both ends of the command path rely on this test.
bool PlayerDrives(const Car& car) {
  const i32 s = GetEntityPlayerIndex(&car);
  return s >= 0 && s < 32 && !PlayerControl::IsAiControlled(u32(s));
}
}  // namespace

// A ring buffer: historyRead is the oldest entry and (historyRead + historyCount) % kCap the next
// free place. Entries must arrive in time order, because trimming looks only at the oldest.
void CarController::PushHistory(f64 now) {
  constexpr u32 kCap = sizeof(history) / sizeof(history[0]);
  // When full, the oldest entry is given up first, so the write below never lands on a live entry.
  if (historyCount == kCap) {
    historyRead = (historyRead + 1) % kCap;
    --historyCount;
  }
  history[(historyRead + historyCount) % kCap] = {now, state.axes[0], state.axes[1], state.axes[2]};
  ++historyCount;
  // Drops samples more than one second old, but never the one just added. After a push at 10.0 a
  // sample from 8.9 goes and one from 9.2 stays.
  while (historyCount > 1 && now - history[historyRead].time > 1.0) {
    historyRead = (historyRead + 1) % kCap;
    --historyCount;
  }
}

// The order matters: the state is rebuilt from aim and keys, the pad is merged over it, the
// history samples the merged axes, and the previous-frame values are stored last. Storing them
// earlier would hide this frame's edges.
void CarController::Update(f64 now, f64 realStep, const GamepadState* pad, u32 controlMode) {
  // The value that stands when nothing is aimed at or no relationship table is available.
  aimRelationship = 1;
  Car* car = GetCar();
  if (!car || !PlayerDrives(*car)) {
    // Buttons held without a car are remembered in mode 8, so that UpdateGamepad later sees them
    // as already down and not as new presses.
    if (car_gamepadLayout.Int() > 0)
      prevButtons = pad && controlMode == 8 && !CameraTransitionRunning() ? pad->buttons : 0;
    // The roll mode is a toggle, not a held control, so it is carried over the reset.
    const bool heliRoll = state.helicopterRollMode;
    ResetCarControlState(state);
    state.helicopterRollMode = heliRoll;
    gamepadContextActive = false;
    // Mode 8 is not a car context, so the next frame in a car counts as entering one and shrinks
    // the big map.
    prevControlMode = 8;
    return;
  }
  CarCameraAim aim;
  const CarControllerServices& services = CarControlServices();
  // The aim counts only if the hook exists, succeeds and reports it active. Without it, pitch and
  // the aimed entity are cleared below while the aim offsets and the two entity references keep
  // their last values.
  const bool haveAim = services.cameraAim && services.cameraAim(slot, aim) && aim.active;
  state.pitch = 0.0f;
  if (haveAim) {
    const Vec3 d = aim.target - aim.position;
    const f32 sq = d.LengthSq();
    // A direction of (0, 1, 1) gives asin(1 / 1.414), or 45 degrees. The length test avoids
    // dividing by zero, and the clamp keeps rounding just past 1 from making asin return NaN.
    if (sq > 1e-12f) state.pitch = std::asin(std::clamp(d.y / std::sqrt(sq), -1.0f, 1.0f)) * kRadToDeg;
  }
  state.aimTarget = kNoEntityHandle;
  state.aimTargetOffset = Vec3();
  // Rebuilt from the held keys on each frame, one bit per group: groups 0 and 3 held give 1 + 8 =
  // 9. UpdateGamepad may add bits afterwards.
  state.fireMask = 0;
  for (u32 g = 0; g < 8; ++g)
    if (groupHeld[g]) state.fireMask |= u8(1u << g);
  state.fireAll = keyBitsA & KA_FIRE_ALL;
  state.flags[kControlHandbrake] = keyBitsA & KA_HANDBRAKE;
  state.use = keyBitsB & KB_LIFTING_JACK;
  state.horn = keyBitsB & KB_HORN;
  state.lookAround = keyBitsB & KB_LOOK_AROUND;
  if (haveAim) {
    // Aim points are sent relative to the car's position, not as world coordinates.
    const Vec3 at = car->GetTransform().position;
    state.aimOffset = aim.aimPoint - at;
    state.secondVector = aim.aimTracedPoint - at;
    if (EngineEntity* e = aim.aimEntity == kNoEntityHandle ? nullptr : EntityIdTable::Get(aim.aimEntity);
        e && !e->IsRemoved()) {
      state.aimTarget = e->Handle();
      // Against the centre of the aimed entity's box, which the server finds again from its own copy.
      state.aimTargetOffset =
          aim.aimRayPoint - e->GetTransform().TransformPoint((e->LocalBoundsMin() + e->LocalBoundsMax()) * 0.5f);
      const RelationshipTable* relations = RelationshipTable::Get();
      if (relations && car->IsA(BaseEntity::s_class) && e->IsA(BaseEntity::s_class))
        aimRelationship = relations->GetRelationship(static_cast<const BaseEntity*>(car)->RelationshipGroup(),
                                                     static_cast<const BaseEntity*>(e)->RelationshipGroup());
    }
    // A reference that no longer resolves is replaced by the empty one rather than kept in the
    // state.
    state.crosshairTarget = Game::ResolveEntityReference(aim.crosshairTarget) ? aim.crosshairTarget
                                                                                : Game::kNoEntityReference;
    state.controlEntity =
        Game::ResolveEntityReference(aim.lockTarget) ? aim.lockTarget : Game::kNoEntityReference;
    // Camera yaw steers either when the console setting is on and the hook agrees for this car, or
    // unconditionally for a helicopter.
    const bool camSteer = (Car_Controller_CamerasYawToSteerMode.Int() != 0 && services.steersByCamera &&
                           services.steersByCamera(*car)) ||
                          (services.isHelicopter && services.isHelicopter(*car));
    if (camSteer && !aim.startSceneActive) {
      state.flags[kControlReverseView] = aim.reverseVision;
      const Vec3 v = aim.viewDirection;
      // Yaw 0 looks along -z, and a view along -x gives atan2(1, 0), or 90 degrees. The view pitch
      // below takes v.y directly, so the direction has to be of unit length.
      state.cameraYaw = state.driveCameraYaw = std::atan2(-v.x, -v.z) * kRadToDeg;
      state.viewPitch = std::asin(std::clamp(v.y, -1.0f, 1.0f)) * kRadToDeg;
    }
  }
  // The key axes must be set before UpdateGamepad runs, since it fills throttle and steering only
  // where the keys left them at 0.
  state.axes[2] = KeyAxis(keyBitsB & KB_STRAFE_LEFT, keyBitsB & KB_STRAFE_RIGHT, keyBitsB & KB_STRAFE_LEFT_LAST);
  state.axes[1] = KeyAxis(keyBitsA & KA_LEFT, keyBitsA & KA_RIGHT, keyBitsA & KA_LEFT_LAST);
  // Here the stored bit marks the positive key as the last one pressed, so it is negated to fit
  // KeyAxis, which asks about the negative key.
  state.axes[0] = KeyAxis(keyBitsA & KA_REVERSE, keyBitsA & KA_FORWARD, !(keyBitsA & KA_FORWARD_LAST));
  state.axes[3] = KeyAxis(keyBitsC & KC_DOWN, keyBitsC & KC_UP, !(keyBitsC & KC_UP_LAST));
  state.inverseLegRearSteering = car_inverseLegRearSteering.Int() != 0;
  state.flags[kControlSwapSteerStrafe] = Car_Controller_SwapStrafeAndSteerEnable.Int() != 0;
  state.flags[kControlInvertInReverseView] = Car_Controller_ReverseVisionModeInverseControls.Int() != 0;
  state.flags[kControlCameraSteeringMode] = Car_Controller_CamerasYawToSteerMode.Int() != 0;
  // Keyboard double tap.
  for (u8 g = 0; g < 8; ++g) {
    const u8 bit = u8(1u << g);
    // Only the frame on which a group goes down counts: prevWeaponGroups still holds last frame's
    // mask, which is replaced at the end of Update.
    if (!(state.fireMask & bit) || (prevWeaponGroups & bit)) continue;
    // The first press opens a window. A second press inside it sends the double tap and clears the
    // deadline, so a third press starts a new pair instead of forming another with the second.
    if (groupTapDeadline[g] == 0.0 || groupTapDeadline[g] <= now) {
      groupTapDeadline[g] = now + kDoubleTapWindow;
    } else {
      SendGroupDoubleTap(g);
      groupTapDeadline[g] = 0.0;
    }
  }
  SniperHoldStep(now);
  UpdateGamepad(now, pad, controlMode);
  // Comes after the pad is merged, so delayed prediction replays stick input as well as keys.
  PushHistory(now);
  // Stored after UpdateGamepad, which compares against last frame's horn to send the horn command
  // once.
  prevHorn = state.horn;
  // Suicide by holding: a key held through a respawn never kills the new car.
  const bool suicideDown = (keyBitsB & KB_SUICIDE) || suicideHeldPad;
  // carChanged stays set, with the countdown kept full, until the key or button is seen released
  // once.
  if (carChanged && suicideDown) {
    suicideCountdown = kSuicideHold;
  } else {
    carChanged = false;
    if (!suicideDown) {
      suicideCountdown = kSuicideHold;
    } else if ((!services.acceptsSuicide || services.acceptsSuicide(*car)) && suicideCountdown > 0.0f) {
      // A car asked to blow up at once needs no hold: the press alone sends the suicide.
      if (car->m_ai.suicideControl.now) suicideCountdown = 0.0f;
      // Runs on the real step given by the caller. After it reaches 0 the test above fails, so one
      // hold sends one command; only letting go refills it.
      suicideCountdown -= f32(realStep);
      if (suicideCountdown <= 0.0f) SendCommand(kCarCmdSuicide);
    }
  }
  disableFriendlyHarpoon = car_disableFriendlyHarpoon.Int() != 0;
  disableFriendlyLiftingJack = car_disableFriendlyLiftingJack.Int() != 0;
  // Must follow both the keyboard and the pad double-tap tests, which use the old mask to find new
  // presses.
  prevWeaponGroups = state.fireMask;
}

// ---- [gamepad] ----
f32 PadDeadzone(f32 v, f32 dz) {
  // Rescales what lies beyond the dead zone so that output starts at 0 without a jump and still
  // reaches 1: with dz 0.2, 0.1 gives 0 and 0.6 gives 0.4 / 0.8 = 0.5. dz must be below 1.
  if (v == 0.0f) return 0.0f;
  const f32 m = std::max(std::fabs(v) - dz, 0.0f) / (1.0f - dz);
  return v < 0.0f ? -m : m;
}

f32 PadSteerCurve(f32 v) {
  // Zero returns early because pow(0, 0) is 1, which would steer a resting stick. Otherwise the
  // curve bends the magnitude and keeps the sign: with exponent 2, -0.5 becomes -0.25.
  if (v == 0.0f) return 0.0f;
  const f32 m = std::pow(std::fabs(v), car_gampadSteerNonlinearity.Float());
  return std::clamp(v < 0.0f ? -m : m, -1.0f, 1.0f);
}

namespace {
// The button mask of the action in the layout (bit 31, which no button sets, for an unbound one);
// stick slots give 0.
u32 ActionMask(i32 action, bool heli) {
  // The console value counts layouts from 1, with 0 for off; subtracting 1 turns off into -1,
  // which the range test below rejects.
  const i32 layout = (heli ? helicopter_gamepadLayout : car_gamepadLayout).Int() - 1;
  const u32 mode = heli ? u32(GamepadControlMode::HelicopterController) : u32(GamepadControlMode::CarController);
  if (layout < 0 || u32(layout) >= GamepadLayouts::LayoutCount(mode)) return 1u << 31;
  for (u32 slotIndex = 0; slotIndex < kGamepadSlotCount; ++slotIndex) {
    if (GamepadLayouts::EffectiveAction(mode, u32(layout), slotIndex) != action) continue;
    if (slotIndex < 18) return 1u << slotIndex;
    // Slots 18 to 20 each stand for a pair of bits, and callers require the whole mask, so both
    // buttons must be down together.
    if (slotIndex == 18) return (1u << 12) | (1u << 13);
    if (slotIndex == 19) return (1u << 8) | (1u << 9);
    if (slotIndex == 20) return (1u << 10) | (1u << 11);
    return 0;
  }
  return 1u << 31;
}
constexpr i32 A(GamepadAction a) { return i32(a); }
}  // namespace

// Returns the first slot bound to the action in the active layout, or -1 if the layout is off, out
// of range or does not bind it.
i32 GamepadActionSlot(i32 action, bool heli) {
  const i32 layout = (heli ? helicopter_gamepadLayout : car_gamepadLayout).Int() - 1;
  const u32 mode = heli ? u32(GamepadControlMode::HelicopterController) : u32(GamepadControlMode::CarController);
  if (layout < 0 || u32(layout) >= GamepadLayouts::LayoutCount(mode)) return -1;
  for (u32 s = 0; s < kGamepadSlotCount; ++s)
    if (GamepadLayouts::EffectiveAction(mode, u32(layout), s) == action) return i32(s);
  return -1;
}

// Lets callers treat any binding as an axis: sticks give x or y as asked, raw or not, KeyLT and
// KeyRT give their analog value, and buttons give 0 or 1. yReading and raw matter for sticks only.
f32 GamepadActionAxis(const GamepadState& pad, i32 action, bool heli, bool yReading, bool raw) {
  const i32 s = GamepadActionSlot(action, heli);
  if (s == i32(GamepadSlot::StickLeft)) return yReading ? (raw ? pad.lyRaw : pad.ly) : (raw ? pad.lxRaw : pad.lx);
  if (s == i32(GamepadSlot::StickRight)) return yReading ? (raw ? pad.ryRaw : pad.ry) : (raw ? pad.rxRaw : pad.rx);
  if (s == i32(GamepadSlot::KeyLT)) return pad.lt;
  if (s == i32(GamepadSlot::KeyRT)) return pad.rt;
  if (s < 0) return 0.0f;
  const u32 m = ActionMask(action, heli);
  // The mask must be non-zero, because an empty one would satisfy the equality with no button
  // down.
  return m && (pad.buttons & m) == m ? 1.0f : 0.0f;
}

// The times must share one clock: quickMsgCloseTime is stamped by UpdateGamepad from the now it
// was given.
bool CarController::QuickMsgHoldsStick(f64 now) const {
  if (quickMsgOpen) return true;
  return now - quickMsgCloseTime < f64(cl_afterQuickMsgWndStickDelay.Float());
}

bool CarController::PadHeld(u32 buttons, i32 action) const {
  // Consults the car layout only, whatever the present control mode.
  const u32 m = ActionMask(action, false);
  return (buttons & m) == m;
}

void CarController::UpdateGamepad(f64 now, const GamepadState* pad, u32 controlMode) {
  // Mode 128 selects the helicopter layout and actions, mode 4 the car's; in other modes the
  // buttons are read as 0.
  const bool carContext = controlMode == 4 || controlMode == 128;
  const bool heli = controlMode == 128;
  const bool connected = pad && pad->provider != GamepadState::PROVIDER_NONE;
  const u32 buttons = connected && (car_gamepadLayout.Int() != 0 || helicopter_gamepadLayout.Int() != 0) &&
                              carContext && !CameraTransitionRunning()
                          ? pad->buttons
                          : 0u;
  // Edges come from comparing two frames: with 0110 before and 0011 now, pressed is 0001 and
  // released is 0100. Masking the buttons to 0 therefore shows up as a release of whatever was
  // down.
  u32 pressed = buttons & ~prevButtons;
  const u32 released = prevButtons & ~buttons;
  if (!gamepadContextActive && carContext) pressed = 0;  // no press edges on the context's first frame
  // Cleared on each frame, because it is set again only while the pad's buttons are in use, and
  // Update reads it straight after this call.
  suicideHeldPad = false;
  const auto held = [&](i32 action) {
    const u32 m = ActionMask(action, heli);
    return (buttons & m) == m;
  };
  // For a button pair, the press counts on the frame that completes it: all bits down and at least
  // one of them new. A release below needs only one bit let go.
  const auto wasPressed = [&](i32 action) { return held(action) && (pressed & ActionMask(action, heli)) != 0; };
  const auto wasReleased = [&](i32 action) { return (released & ActionMask(action, heli)) != 0; };
  const CarControllerServices& services = CarControlServices();
  // Entering a car context: the big map goes back to its smallest form.
  if (carContext && controlMode != prevControlMode) {
    // The type is checked before the integer minimum is read, and the map is refreshed only if the
    // setting was found.
    if (CVar* bigMap = CVar::Find(StringView("gameui_hudBigMap")); bigMap && bigMap->Type() == CVAR_INT) {
      bigMap->SetInt(std::max(bigMap->Minimum().i, 0));
      if (services.refreshMap) services.refreshMap();
    }
  }
  // The rules may send the pad's weapon-group actions to other groups.
  const u8* groupMap = nullptr;
  const u32 groupCount = services.gamepadWeaponGroups ? services.gamepadWeaponGroups(&groupMap) : 0u;
  const Car* car = GetCar();
  const bool steersByCamera = car && services.steersByCamera && services.steersByCamera(*car);
  const bool reverseBlocked = car && services.reverseVisionBlocked && services.reverseVisionBlocked(*car);
  const bool cameraSteering = steersByCamera && Car_Controller_CamerasYawToSteerMode.Int() == 0;
  const i32 reverseVision = heli ? A(GamepadAction::HelicopterReverseVision) : A(GamepadAction::ReverseVision);
  const i32 lookAround = heli ? A(GamepadAction::HelicopterLookAround) : A(GamepadAction::LookAround);
  const bool buttonsOn = car_gamepadLayout.Int() > 0 || (helicopter_gamepadLayout.Int() > 0 && heli);
  if (buttonsOn) {
    static constexpr GamepadAction kGroups[5] = {GamepadAction::PrimaryFire, GamepadAction::SecondaryFire,
                                                 GamepadAction::WeaponGroup3, GamepadAction::WeaponGroup4,
                                                 GamepadAction::WeaponGroup5};
    for (u8 i = 1; i <= 5; ++i) {
      const i32 action = A(kGroups[i - 1]);
      const u32 mask = ActionMask(action, heli);
      if (!held(action)) continue;
      // Map entries count from 0 and lie one below the group number: an entry of 2 for the first
      // action fires group 3. Actions beyond the map's length keep their own number.
      const u8 group = groupMap && groupCount >= i ? u8(groupMap[i - 1] + 1) : i;
      if (group > 7) continue;
      const u8 bit = u8(1u << group);
      // The press sends one command, while the mask bit below is set on each frame the button
      // stays down.
      if (pressed & mask) SendFireGroup(group, true);
      state.fireMask |= bit;
      if (!(prevWeaponGroups & bit)) {
        if (groupTapDeadline[group] != 0.0 && groupTapDeadline[group] > now) {
          SendGroupDoubleTap(group);
          groupTapDeadline[group] = 0.0;
        } else {
          // Actions using bit 10 or 11 get a longer double-tap window: pressed at 5.0, they accept
          // a second press before 5.6, other buttons before 5.35.
          groupTapDeadline[group] = now + ((mask & ((1u << 10) | (1u << 11))) ? 0.6 : 0.35);
        }
      }
    }
    // A tap switches the headlights, a hold sounds the horn.
    const i32 horn = A(GamepadAction::Horn);
    if (held(horn)) {
      if (wasPressed(horn)) hornPressTime = now;
      // The horn starts only after 0.2 seconds of holding, so a quick tap stays free for the
      // headlights. A horn key already down is kept.
      state.horn = state.horn || now - hornPressTime > 0.2;
      // prevHorn is last frame's value, so the command goes out once, when the horn starts.
      if (!prevHorn && state.horn) SendCommand(kCarCmdHorn);
    } else if (wasReleased(horn) && now - hornPressTime < 0.2) {
      SendCommand(kCarCmdHeadlights);
    }
    // The quick-message wheel follows its hold button (the in-battle car editor's mode 3 keeps it).
    const i32 wheel = A(GamepadAction::QuickMsgWndHold);
    if (services.quickMsgWheel && !(services.carEditorMode && services.carEditorMode() == 3)) {
      if (wasPressed(wheel))
        services.quickMsgWheel(true);
      else if (wasReleased(wheel))
        services.quickMsgWheel(false);
    }
    state.flags[kControlHandbrake] |=
        held(heli ? A(GamepadAction::HelicopterAlignHorizontally) : A(GamepadAction::Handbreak));
    state.use |= held(A(GamepadAction::Use));
    if (!cameraSteering) {
      // A short reverse-vision tap asks the camera to look back.
      if (!reverseBlocked) {
        // The press time is kept so that the release can tell a tap under 0.3 seconds from a hold.
        if (wasPressed(reverseVision)) reversePressTime = now;
        if (wasReleased(reverseVision) && now - reversePressTime < 0.3 && services.requestLookBack)
          services.requestLookBack(slot);
      }
      if (!heli && !reverseBlocked && held(lookAround)) state.lookAround = true;
    }
    if (heli) {
      // Held a while: look around; a short tap turns the roll mode over.
      if (wasPressed(lookAround)) {
        lookPressTime = now;
      } else if (held(lookAround) && now - lookPressTime >= 0.3) {
        state.lookAround = true;
      }
      // Nothing else in the frame rebuilds this flag, so the toggle lasts until the next tap.
      if (wasReleased(lookAround) && now - lookPressTime < 0.3) state.helicopterRollMode = !state.helicopterRollMode;
    }
    if (wasPressed(A(GamepadAction::Use))) SendLiftingJack();
    SniperButton(held(A(GamepadAction::SniperScope)), wasPressed(A(GamepadAction::SniperScope)), now);
    suicideHeldPad = held(A(GamepadAction::Suicide));
    if (wasPressed(A(GamepadAction::ActivateCarHero))) SendCommand(kCarCmdHero);
  }
  // Replaced only after the button actions above. The edges used further down were computed at the
  // top and remain valid.
  prevButtons = buttons;
  prevCarLayout = car_gamepadLayout.Int();
  prevHeliLayout = helicopter_gamepadLayout.Int();
  gamepadContextActive = carContext;
  prevControlMode = controlMode;
  // Without a connected pad, layout 0 is reported in the sent state, whatever the console setting
  // says.
  gamepadCarLayout = connected ? prevCarLayout : 0;
  gamepadHeliLayout = connected ? prevHeliLayout : 0;
  // While the quick-message wheel is open, and a moment after it closes, the left stick picks a
  // message instead of driving.
  const bool wheelOpen = services.quickMsgWheelOpen && services.quickMsgWheelOpen();
  // quickMsgOpen still holds last frame's value here, so the close time is stamped once, when the
  // wheel goes from open to closed. Updating the flag first would lose that moment.
  if (quickMsgOpen && !wheelOpen) quickMsgCloseTime = now;
  const bool sticksFree = !wheelOpen && now - quickMsgCloseTime > f64(cl_afterQuickMsgWndStickDelay.Float());
  quickMsgOpen = wheelOpen;
  const auto blockedOnStick = [&](i32 action) {
    return !sticksFree && GamepadActionSlot(action, heli) == i32(GamepadSlot::StickLeft);
  };
  const i32 layout = heli ? prevHeliLayout : prevCarLayout;
  // Leaving here keeps the keyboard's axes as Update set them.
  if (layout == 0 || !carContext || !connected) {
    state.thirdValue = 0.0f;
    return;
  }
  // The two view buttons double as side boosts, look-around to the left and reverse vision to the
  // right; if both are pressed on one frame, only the left one is sent.
  if (wasPressed(lookAround))
    SendSideBoost(true, true);
  else if (wasPressed(reverseVision))
    SendSideBoost(false, true);
  f32 t = 0.0f, s = 0.0f;
  // Turns deflection into signed throttle. Near the horizontal, where |y| is at most a quarter of
  // |x|, the latch decides: at (0.8, 0.1) a stick that was last forward still gives 0.81,
  // otherwise 0. This keeps the throttle on through a full sideways turn, and centring the stick
  // clears the latch.
  const auto forwardTest = [&](f32 x, f32 y) {
    const f32 m = std::min(std::sqrt(x * x + y * y), 1.0f);
    if (y > 0.25f * std::fabs(x)) {
      moveForwardLatch = true;
      t = m;
    } else if (y < -0.25f * std::fabs(x)) {
      moveForwardLatch = false;
      t = -m;
    } else {
      if (m < 0.01f) moveForwardLatch = false;
      t = moveForwardLatch ? m : 0.0f;
    }
  };
  const i32 forward = heli ? A(GamepadAction::HelicopterEngineSpeedUp) : A(GamepadAction::Forward);
  const i32 backward = heli ? A(GamepadAction::HelicopterEngineSpeedDown) : A(GamepadAction::Backward);
  const i32 movement = heli ? A(GamepadAction::HelicopterMovement) : A(GamepadAction::Movement);
  const i32 steerAxis = heli ? A(GamepadAction::HelicopterRollLeftRight) : A(GamepadAction::StrafeLeftRightAndLeftRight);
  // These layouts take throttle from the forward and backward actions and only steering from a
  // stick; the layout numbers differ between helicopter and car.
  const bool race = heli ? (layout == 2 || layout == 3) : (layout == 3 || layout == 4);
  const bool camSteered = heli || (Car_Controller_CamerasYawToSteerMode.Int() != 0 && steersByCamera);
  if (!camSteered) {
    // Other cars: no heading from the stick unless the camera-relative layout gives one; the two view
    // buttons strafe.
    state.axes[4] = 0.0f;
    state.driveCameraYaw = 0.0f;
    const bool look = held(lookAround), reverse = held(reverseVision);
    // With both buttons held neither branch applies, and the keyboard's strafe stands.
    if (look && !reverse) state.axes[2] = -1.0f;
    if (reverse && !look) state.axes[2] = 1.0f;
  }
  // Opposing inputs subtract: forward 1.0 with backward 0.25 gives 0.75.
  const f32 triggers = GamepadActionAxis(*pad, forward, heli, true, false) - GamepadActionAxis(*pad, backward, heli, true, false);
  if (camSteered && blockedOnStick(movement)) {
    // The wheel holds the stick: nothing from the pad this frame.
  } else if (race && camSteered) {
    // The triggers drive; the stick's x steers out of its dead zone and, with no y, can only let go of
    // the forward latch (the triggers' throttle stands).
    const f32 x = PadDeadzone(GamepadActionAxis(*pad, steerAxis, heli, false, true), 0.2f);
    if (std::min(std::fabs(x), 1.0f) < 0.01f) moveForwardLatch = false;
    t = triggers;
    s = PadSteerCurve(x);
  } else if (race) {
    // Throttle and steering are blocked separately, as a layout may bind one of them to the left
    // stick and the other elsewhere.
    if (!blockedOnStick(forward) && !blockedOnStick(backward)) t = triggers;
    if (!blockedOnStick(steerAxis)) s = PadSteerCurve(GamepadActionAxis(*pad, steerAxis, heli, false, false));
  } else if (blockedOnStick(movement)) {
    // The wheel holds the stick.
  } else if (camSteered || layout == 1) {
    // Raw readings are used because the dead zone is applied here.
    const f32 x = PadDeadzone(GamepadActionAxis(*pad, movement, heli, false, true), 0.2f);
    const f32 y = PadDeadzone(GamepadActionAxis(*pad, movement, heli, true, true), 0.2f);
    forwardTest(x, y);
    s = PadSteerCurve(x);
  } else if (layout == 2) {
    // Camera-relative: the stick names a direction on the ground seen from the main camera, and its
    // deflection how hard to drive there.
    const f32 x = GamepadActionAxis(*pad, movement, heli, false, false);
    const f32 y = GamepadActionAxis(*pad, movement, heli, true, false);
    const f32 m = std::min(std::sqrt(x * x + y * y), 1.0f);
    Vec3 f;
    if (m > 0.1f && services.mainViewDirection && services.mainViewDirection(f)) {
      // Only the heading matters, so the view is flattened onto the ground. Looking straight up or
      // down leaves no length, and the test below then skips the heading.
      f.y = 0.0f;
      const f32 fl = std::sqrt(f.x * f.x + f.z * f.z);
      if (fl > 1e-6f && std::isfinite(fl)) {
        f = f * (1.0f / fl);
        // Drive strength starts at 0 at the edge of the dead zone: a deflection of 0.55 gives 0.45
        // / 0.9 = 0.5.
        state.axes[4] = PadDeadzone(m, 0.1f);
        // The direction needs the true length, not m, which is capped at 1 and would leave a and b
        // too long at the stick's corners.
        const f32 len = std::sqrt(x * x + y * y);
        const f32 a = x / len, b = y / len;
        const Vec3 side(f.z, 0.0f, -f.x);  // up x f
        const Vec3 w = side * a + f * b;
        // Uses the same convention as the camera yaw in Update, so a stick pushed straight up
        // yields the flattened view's own heading.
        state.driveCameraYaw = std::atan2(-w.x, -w.z) * kRadToDeg;
      }
    }
    if (car && services.missileControlState && services.missileControlState(*car) != 0)
      s = PadSteerCurve(PadDeadzone(x, 0.2f));
  }
  // The pad fills an axis only where it is still exactly 0, so a pressed key wins over the stick.
  if (state.axes[0] == 0.0f) state.axes[0] = std::clamp(t, -1.0f, 1.0f);
  if (state.axes[1] == 0.0f) state.axes[1] = std::clamp(s, -1.0f, 1.0f);
  state.thirdValue = 0.0f;
}

// ---- [apply] ----
void CarController::ApplyToCar(bool localPrediction, f64 now) {
  Car* car = GetCar();
  if (!car) return;
  // Works on a copy: the delayed axes below are for this car only and must not leak into the state
  // that is sent.
  CarControlState s = state;
  bool move = true;
  if (localPrediction) {
    const i32 mode = cl_controllPrediction.Int();
    // Mode 2 delays the local axes by roughly the time input takes to act on the server: half the
    // ping plus half of each update interval. A ping of 100 ms with both rates at 20 gives 0.05 +
    // 0.025 + 0.025 = 0.1 seconds.
    if (mode == 2) {
      const CarControllerServices& services = CarControlServices();
      const f64 ping = services.pingMs ? services.pingMs() : 0.0;
      const f64 delay = ping * 0.0005 + 0.5 / std::max(1, Net_Snapshot_SvUpdateRate.Int()) +
                        0.5 / std::max(1, Net_Snapshot_ClUpdateRate.Int());
      constexpr u32 kCap = sizeof(history) / sizeof(history[0]);
      // Consumes samples older than the delay, leaving the oldest one still within it at the
      // front. If none is left, the current axes are used.
      while (historyCount > 0 && now - history[historyRead].time > delay) {
        historyRead = (historyRead + 1) % kCap;
        --historyCount;
      }
      if (historyCount > 0) {
        const HistoryEntry& h = history[historyRead];
        s.axes[0] = h.throttle;
        s.axes[1] = h.steer;
        s.axes[2] = h.strafe;
      }
    } else if (mode == 3) {
      move = false;
    }
  }
  // Values from a peer were clamped when read; a local value out of range is clamped here as well
  // rather than trapping the server.
  car->ApplyControlState(s, move);
}

// ---- [commands] ----
void CarController::BeginCommand(BitStream& stream, u8 number) const {
  // A three-byte header: message type, slot, command number. DeliverCommand skips the first two
  // bytes by a fixed offset, so a change here must be matched there.
  stream.WriteU8(GameMessages::kPlayerCommand);
  stream.WriteU8(u8(slot));
  stream.WriteU8(number);
}

void CarController::SendCommand(u8 number) {
  BitStream s;
  BeginCommand(s, number);
  DeliverCommand(s);
}

namespace {
// StoreAim reads these four fields in this order. The target uses the same plus-one form as
// WriteEntity, with 0 for none.
void WriteAim(BitStream& s, const CarControlState& st) {
  s.Write48(PackPolarVec(Packable(st.aimOffset)));
  s.Write48(PackPolarVec(Packable(st.secondVector)));
  const u32 id = HandleId(st.aimTarget);
  s.WriteCompactIndex(id == kNoId ? 0 : i32(id + 1));
  s.Write48(ShortVec3ex::Pack(Finite(st.aimTargetOffset)));
}
}  // namespace

void CarController::SendFireGroup(u8 group, bool fromGamepad) {
  BitStream s;
  BeginCommand(s, kCarCmdFireGroup);
  // The aim travels with the press, so the shot uses the aim of that moment and need not wait for
  // the next state update.
  s.WriteU8(group);
  WriteAim(s, state);
  s.WriteBool(fromGamepad);
  DeliverCommand(s);
}

void CarController::SendFireAll() {
  BitStream s;
  BeginCommand(s, kCarCmdFireAll);
  WriteAim(s, state);
  DeliverCommand(s);
}

void CarController::SendLiftingJack() { SendCommand(kCarCmdLiftingJack); }

void CarController::SendSideBoost(bool left, bool fromGamepad) {
  BitStream s;
  BeginCommand(s, kCarCmdSideBoost);
  s.WriteBool(left);
  s.WriteBool(fromGamepad);
  DeliverCommand(s);
}

void CarController::SendGroupDoubleTap(u8 group) {
  BitStream s;
  BeginCommand(s, kCarCmdGroupDoubleTap);
  s.WriteU8(group);
  DeliverCommand(s);
}

// Without a car driven by a player nothing is sent or counted.
void CarController::DeliverCommand(BitStream& stream) {
  Car* car = GetCar();
  if (!car || !PlayerDrives(*car)) return;
  ++commandsSent;
  NetworkSystem* net = GNetworkSystem;
  // Only a pure client sends. On a server, or with no active network, the same bytes are run
  // locally, so both routes share one execution path.
  if (net && net->IsActive() && !net->IsServer()) {
    const CarControllerServices& services = CarControlServices();
    // During a replay the command is dropped here, though it has already been counted.
    if (!(services.isReplayPlaying && services.isReplayPlaying())) net->SendToServer(stream, 0, kNetReliableOrdered);
    return;
  }
  // Skips 16 bits, the message type and the slot, so that reading starts at the command number,
  // where SV_OnReciveCmd expects it.
  stream.readOffset = 16;
  SV_OnReciveCmd(stream);
}

void CarController::StoreAim(BitStream& s) {
  const Vec3 offset = Finite(UnpackPolarVec(s.Read48()));
  const Vec3 traced = Finite(UnpackPolarVec(s.Read48()));
  const i32 wire = s.ReadCompactIndex();
  const Vec3 point = Finite(ShortVec3ex::Unpack(s.Read48()));
  // The four fields are read into locals first, so a short message leaves the stored aim alone.
  // Nothing is returned, so callers check the stream themselves.
  if (!s.m_lastReadOK) return;
  state.aimOffset = offset;
  state.secondVector = traced;
  EngineEntity* e = wire > 0 ? Named(u32(wire)) : nullptr;
  state.aimTarget = e ? e->Handle() : kNoEntityHandle;
  state.aimTargetOffset = point;
}

// The stream must stand at the command number. Fire, use and horn commands update the state even
// without a car; the effects on the car need one.
void CarController::SV_OnReciveCmd(BitStream& s) {
  const u8 cmd = s.ReadU8Value();
  if (!s.m_lastReadOK) return;
  Car* car = GetCar();
  // A car that no player drives is treated as absent, the same rule the sending side applies.
  if (car && !PlayerDrives(*car)) car = nullptr;
  const CarControllerServices& services = CarControlServices();
  switch (cmd) {
    case kCarCmdSuicide:
      if (car) car->RequestDelayedSuicide();
      break;
    case kCarCmdDespawn:
      // The rules hook may veto the despawn; without that hook nothing refuses it.
      if (car && !(services.rulesRefuseCommand && services.rulesRefuseCommand(slot, 2)) && services.despawn)
        services.despawn(*car);
      break;
    case kCarCmdFireGroup: {
      const u8 group = s.ReadU8Value();
      if (!s.m_lastReadOK) return;
      StoreAim(s);
      const bool pad = s.ReadBool();
      if (!s.m_lastReadOK) return;
      // Checked before the shift below, and only after the whole payload has been read.
      if (group > 7) {  // a byte that would index past the eight groups
        CORE_LOG(LOG_WARNING, " CarController::SV_OnReciveCmd: weapon group %u refused", u32(group));
        return;
      }
      state.fireMask |= u8(1u << group);
      if (!car) return;
      // Only the aim goes over: the car's own fire mask says whether the group already fires, so that a
      // repeated press has no effect.
      car->m_controlState.aimOffset = state.aimOffset;
      car->m_controlState.secondVector = state.secondVector;
      car->StartFireGroup(group);
      car->FireGroupParts(group, pad);
      if (services.clearIdleTimer) services.clearIdleTimer(slot);
      break;
    }
    case kCarCmdFireAll:
      StoreAim(s);
      if (!s.m_lastReadOK) return;
      state.fireAll = true;
      if (!car) return;
      car->m_controlState.aimOffset = state.aimOffset;
      car->m_controlState.secondVector = state.secondVector;
      car->StartFireAll(true);
      if (services.clearIdleTimer) services.clearIdleTimer(slot);
      break;
    case kCarCmdLiftingJack:
      state.use = true;
      if (car) car->Use();
      break;
    case kCarCmdHeadlights:
      if (car) car->ToggleHeadlights();
      break;
    case kCarCmdHero:
      if (car && services.activateHero) services.activateHero(*car);
      break;
    case kCarCmdSideBoost: {
      // left is initialised before pad, matching the order in which SendSideBoost writes them.
      const bool left = s.ReadBool(), pad = s.ReadBool();
      if (!s.m_lastReadOK) return;
      if (car && services.sideBoost) services.sideBoost(*car, left, pad);
      break;
    }
    case kCarCmdHorn:
      state.horn = true;
      if (services.playerHonked) services.playerHonked(slot);
      break;
    case kCarCmdGroupDoubleTap: {
      const u8 group = s.ReadU8Value();
      if (!s.m_lastReadOK || group > 7) return;
      if (car && services.groupDoubleTap) services.groupDoubleTap(*car, group);
      break;
    }
    case kCarCmdExit:
      if (car) car->ExitCharacter();
      break;
    default:
      CORE_LOG(LOG_WARNING, " CarController::SV_OnReciveCmd: control command %d", int(cmd));
      break;
  }
}

// ---- [table] ----
CarControllerTable::CarControllerTable() {
  // Each controller learns its index here once, and Reset preserves it.
  for (u32 i = 0; i < CarController::kSlots; ++i) m_controllers[i].slot = i;
}

CarController& CarControllerTable::At(u32 slot) {
  // The bound is an assertion, not a recoverable error, so callers holding a slot from elsewhere
  // must test it first, as CarControllerCommandHandler does.
  CORE_CHECK(slot < CarController::kSlots);
  return m_controllers[slot];
}

void CarControllerTable::ResetAll() {
  for (CarController& c : m_controllers) c.Reset();
}

namespace {
CarControllerTable* g_current = nullptr;
}

// Falls back to a table created on first use, so ForSlot works before any table has been set.
CarControllerTable& CarControllerTable::Current() {
  static CarControllerTable own;
  return g_current ? *g_current : own;
}

// Stores the pointer without taking ownership, so the table must outlive its use; null goes back
// to the fallback table.
void CarControllerTable::SetCurrent(CarControllerTable* table) { g_current = table; }

CarController& CarController::ForSlot(u32 slot) { return CarControllerTable::Current().At(slot); }

void CarControllerCommandHandler(u32 slot, BitStream& stream) {
  // A slot outside the table is dropped silently, before At can assert on it.
  if (slot >= CarController::kSlots) return;
  CarController::ForSlot(slot).SV_OnReciveCmd(stream);
}
