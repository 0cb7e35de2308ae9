/*
 * Turns console commands into calls on the car camera and supplies the calculations its look input
 * and field of view use. Handle compares the command name and passes the arguments to one
 * function, with the signed observer keys as the last resort. Those functions reach the camera
 * through its static instance and the rest of the game through one shared set of hooks, each
 * tested before it is called. Zooming does not touch the camera itself but changes a console
 * variable. The calculations at the end keep no state of their own and work from their arguments.
 */
#include "Game/Control/CarCameraCommands.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Input/GamepadPads.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarController.h"
#include "Game/Control/ControlContext.h"
#include "Game/Entity/GamepadLayouts.h"

namespace {
// A true answer also means that the instance exists, so callers may use it without a null test.
bool Current() {
  const CarCameraCommandHooks& h = CarCameraCommands::Hooks();
  return CarCamera::s_instance && h.carCameraCurrent && h.carCameraCurrent();
}

// Copies at most 63 characters into a terminated buffer, since strtof needs a terminator and a
// view need not have one. "5abc" gives 5; a missing argument or one without a leading number gives
// the fallback, as do "inf" and "nan", which strtof accepts.
f32 ArgFloat(const CmdArgs& args, u32 index, f32 fallback) {
  if (index >= args.Count()) return fallback;
  char buffer[64];
  const StringView a = args.Arg(index);
  const u32 n = a.len < sizeof buffer - 1 ? a.len : sizeof buffer - 1;
  std::memcpy(buffer, a.ptr, n);
  buffer[n] = 0;
  char* end = nullptr;
  const f32 v = std::strtof(buffer, &end);
  return end != buffer && std::isfinite(v) ? v : fallback;
}

// The back offset moves by the scroll step, held to the variable's range (SetFloat clamps and tells).
void Zoom(f32 direction) {
  const CarCameraCommandHooks& h = CarCameraCommands::Hooks();
  if (!h.zoomAllowed || !h.zoomAllowed()) return;
  CVar* offset = CVar::Find(StringView("cam_carUserBackOffset"));
  CVar* step = CVar::Find(StringView("CarCamera.SetScrollStep"));
  if (!offset) return;
  offset->SetFloat(offset->Float() + direction * (step ? step->Float() : 3.3f));
}

bool RulesConsume(const CmdArgs& args) {
  const CarCameraCommandHooks& h = CarCameraCommands::Hooks();
  return h.rulesConsume && h.rulesConsume(args.Arg(0));
}

struct FlagCommand {
  const char* name;
  CarCamera::ObserverFlag flag;
};
// Names stand without their sign; ObserverFlag strips it before comparing.
constexpr FlagCommand kFlags[] = {
    {"cam_freeObserverModeFwd", CarCamera::kForward}, {"cam_freeObserverModeBack", CarCamera::kBack},
    {"cam_freeObserverModeLeft", CarCamera::kLeft},   {"cam_freeObserverModeRight", CarCamera::kRight},
    {"cam_freeObserverModeUp", CarCamera::kUp},       {"cam_freeObserverModeDown", CarCamera::kDown},
    {"cam_freeObserverModeFast", CarCamera::kFast},
};
}  // namespace

CarCameraCommandHooks& CarCameraCommands::Hooks() {
  // A local static is built on first use, so the hooks can be filled whatever the order in which
  // other globals are set up.
  static CarCameraCommandHooks hooks;
  return hooks;
}

// If the rules take the command, neither zoom runs. Otherwise the sniper hook is called first, and
// the back offset follows under its own permission.
void CarCameraCommands::Closer(const CmdArgs& args) {
  if (RulesConsume(args)) return;
  const CarCameraCommandHooks& h = CarCameraCommands::Hooks();
  if (h.sniperWheel) h.sniperWheel(true);
  Zoom(-1.0f);
}

void CarCameraCommands::Farther(const CmdArgs& args) {
  if (RulesConsume(args)) return;
  const CarCameraCommandHooks& h = CarCameraCommands::Hooks();
  if (h.sniperWheel) h.sniperWheel(false);
  Zoom(1.0f);
}

void CarCameraCommands::ShakeOnce(const CmdArgs& args) {
  if (!Current()) return;
  const f32 amplitude = ArgFloat(args, 1, 100.0f);
  const f32 duration = ArgFloat(args, 2, 0.1f);
  Vec3 d;
  d.x = SharedRandom::NextSigned();
  d.y = SharedRandom::NextSigned();
  d.z = SharedRandom::NextSigned();
  // The random vector is brought to length one so that only the amplitude sets the strength. One
  // that is almost zero becomes zero instead of being divided by its length.
  d = d.LengthSq() <= 1e-12f ? Vec3(0.0f, 0.0f, 0.0f) : d.Normalized();
  CarCamera::s_instance->StartShake(d, amplitude, duration);
}

void CarCameraCommands::ToggleFreeObserver(const CmdArgs&) {
  if (!Current()) return;
  const bool before = CarCamera::s_instance->FreeObserverMode();
  const bool after = CarCamera::s_instance->ToggleFreeObserverMode();
  // Off both before and after the toggle means the mode was refused; switching it off starts from
  // on and reports nothing.
  if (!before && !after && Hooks().freeObserverRefused) Hooks().freeObserverRefused();
}

bool CarCameraCommands::ObserverFlag(const CmdArgs& args) {
  const StringView name = args.Arg(0);
  if (name.len < 2 || (name.ptr[0] != '+' && name.ptr[0] != '-')) return false;
  for (const FlagCommand& f : kFlags)
    if (std::strlen(f.name) == name.len - 1 && std::memcmp(f.name, name.ptr + 1, name.len - 1) == 0) {
      // A known name counts as handled even while another camera is current; the flag is then left
      // alone.
      if (Current()) CarCamera::s_instance->SetObserverFlag(f.flag, name.ptr[0] == '+');
      return true;
    }
  return false;
}

void CarCameraCommands::Reset(const CmdArgs&) {
  if (CarCamera::s_instance) CarCamera::s_instance->Reset(true);
}

// Keep this list in step with Handle and the flag table: a name found in neither does nothing when
// it arrives.
const char* const CarCameraCommands::kCommandNames[] = {
    "cam_carCloser", "cam_carFarther", "cam_carShakeDbgOnce", "cam_freeObserverMode",
    "+cam_freeObserverModeFwd", "-cam_freeObserverModeFwd", "+cam_freeObserverModeBack", "-cam_freeObserverModeBack",
    "+cam_freeObserverModeLeft", "-cam_freeObserverModeLeft", "+cam_freeObserverModeRight",
    "-cam_freeObserverModeRight", "+cam_freeObserverModeUp", "-cam_freeObserverModeUp", "+cam_freeObserverModeDown",
    "-cam_freeObserverModeDown", "+cam_freeObserverModeFast", "-cam_freeObserverModeFast", "car_resetCamera",
};
const u32 CarCameraCommands::kCommandCount = sizeof(kCommandNames) / sizeof(kCommandNames[0]);

void CarCameraCommands::Handle(const CmdArgs& args) {
  const StringView name = args.Arg(0);
  // The lengths are compared first, so memcmp stays inside both strings.
  const auto is = [&](const char* n) { return std::strlen(n) == name.len && std::memcmp(n, name.ptr, name.len) == 0; };
  if (is("cam_carCloser"))
    Closer(args);
  else if (is("cam_carFarther"))
    Farther(args);
  else if (is("cam_carShakeDbgOnce"))
    ShakeOnce(args);
  else if (is("cam_freeObserverMode"))
    ToggleFreeObserver(args);
  else if (is("car_resetCamera"))
    Reset(args);
  else
    ObserverFlag(args);
}

f32 AverageOfFloats(const f32* values, u32 count) {
  if (!count) return 0.0f;
  f32 sum = 0.0f;
  for (u32 i = 0; i < count; ++i) sum += values[i];
  return sum / static_cast<f32>(count);
}

Vec2 ReadCameraStick(const GamepadState* pad, u32 context, const CarController* controller, f64 realNow) {
  constexpr u32 kLookContexts = CONTROL_CONTEXT_CAR | CONTROL_CONTEXT_OBSERVER | CONTROL_CONTEXT_HELICOPTER;
  if (!pad || pad->provider == GamepadState::PROVIDER_NONE || !(context & kLookContexts)) return Vec2(0.0f, 0.0f);
  // An exact comparison, although the context is tested as a bit mask above: helicopter combined
  // with another context reads the ordinary camera action.
  const bool heli = context == CONTROL_CONTEXT_HELICOPTER;
  const i32 look = static_cast<i32>(heli ? GamepadAction::HelicopterCamera : GamepadAction::Camera);
  if (controller && GamepadActionSlot(look, heli) == static_cast<i32>(GamepadSlot::StickLeft) &&
      controller->QuickMsgHoldsStick(realNow))
    return Vec2(0.0f, 0.0f);
  return Vec2(GamepadActionAxis(*pad, look, heli, false, false), GamepadActionAxis(*pad, look, heli, true, false));
}

Vec3 RayToModelPoint(const RenderModel& model, const Transform& transform, const Vec3& origin, const Vec3& direction) {
  constexpr f32 kReach = 100.0f;
  Vec3 hit;
  return model.RayTestPlaced(transform, origin, direction, kReach, &hit) ? hit : origin + direction * kReach;
}

Vec2 ApplyStickResponse(Vec2 stick, f32 deadzone, const StickBoost& boost) {
  // The rescaling below would divide by zero here.
  if (deadzone == 1.0f) return Vec2(0.0f, 0.0f);
  const auto shape = [deadzone](f32 v) {
    // With a deadzone of 0.2, -0.6 becomes (0.6 - 0.2) / 0.8 = 0.5 and gets its sign back. Full
    // deflection still gives 1.
    const f32 over = std::fabs(v) - deadzone;
    const f32 m = (over > 0.0f ? over : 0.0f) / (1.0f - deadzone);
    return v < 0.0f ? -m : m;
  };
  Vec2 r(shape(stick.x), shape(stick.y));
  // Only a stick pushed nearly to its edge and clearly sideways is boosted.
  if (boost.enabled && boost.started && std::fabs(r.x) >= 0.5f && r.x * r.x + r.y * r.y >= 0.9f) {
    // The goal for x brings the stick's length up to the magnitude: with magnitude 1.5 and y 0.6
    // it is the root of 2.25 - 0.36, about 1.37.
    const f32 room = boost.magnitude * boost.magnitude - r.y * r.y;
    const f32 target = (r.x < 0.0f ? -1.0f : 1.0f) * std::sqrt(room > 0.0f ? room : 0.0f);
    const f32 left = static_cast<f32>(boost.endTime - boost.gameTime);
    const f32 t = left > 0.0f ? left : 0.0f;
    // The boost grows as the end time nears: halfway through, with exponent 2, x has moved a
    // quarter of the way. The base is held at zero because pow of a negative base with a
    // fractional exponent is NaN.
    const f32 base = boost.duration > 0.0f ? 1.0f - t / boost.duration : 1.0f;
    const f32 k = std::pow(base > 0.0f ? base : 0.0f, boost.exponent);
    r.x += k * (target - r.x);
  }
  return r;
}

f32 CarCameraVerticalFov(f32 fovA, f32 fovB, f32 blend, f32 offset) {
  const f32 degrees = fovA + (fovB - fovA) * blend + offset;
  // The result is in radians: 80 degrees gives about 0.966, or 55 degrees.
  return 2.0f * std::atan(0.625f * std::tan(degrees * 0.008726647f));
}

// The dynamic angle needs its switch on, no cinematic state, and either the aim's request or the
// floating camera. With a secondary aim the wider of the two angles is used, so both fit.
// Otherwise `offset` is the whole angle in degrees, not an addition.
f32 CarCameraViewFov(const ViewFovInputs& in) {
  if (in.dynamicFov && !in.cinematicState && (in.aimRequestsDynamic || in.floating)) {
    const f32 first = CarCameraVerticalFov(in.fovA, in.fovB, in.blend, in.offset);
    if (!in.secondaryAim) return first;
    const f32 second = CarCameraVerticalFov(in.fovA2, in.fovB2, in.blend, in.offset);
    return first > second ? first : second;
  }
  return 2.0f * std::atan(0.625f * std::tan(in.offset * 0.008726647f));
}
