/*
 * Builds the debug view of one car: a table of nested rows for a window, plus text, boxes and an
 * arrow drawn straight into a debug view. DrawFrame picks the car through a stored handle, then
 * Draw clears one shared table and refills it group by group, each group gated by a flag in the
 * options. Those options are read from a JSON file on the first Draw and written back by Shutdown.
 * The perk helpers turn a perk record into a line of text. The two Car methods work apart from the
 * window and read the car's state directly.
 */
#include "Game/Car/CarDebug.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cfloat>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/FilePath.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Engine/Entity/EntityDef.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/DebugTable.h"
#include "Core/Base/Log.h"

// The developer toggle of the car debug info window.
CVar Car_DebugInfoWnd("Car.DebugInfoWnd", "0", 0, 1);

namespace cardebug {
// The selection is kept as a handle, not a pointer, so ChooseTarget can look it up again each
// frame and notice that the car has gone.
EntityHandle s_target = kNoEntityHandle;

// The slot hook may be unset; that counts as slot -1 and gives null, the same as having no local
// player.
Car* LocalPlayerCar() {
  const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  return slot >= 0 ? GetPlayerCar(slot) : nullptr;
}

// Ties a JSON key to the member it sets. LoadOptions and SaveOptions both loop over the same table
// of these, so a new flag needs one entry there and cannot be loaded but not saved.
struct OptionKey {
  const char* key;
  bool CarDebugInfoOptions::*flag;
};
// The file's keys in the order they are written ("enablePhisics" as the file has always spelled it).
const OptionKey kFlagKeys[] = {
    {"enableBasicInformation", &CarDebugInfoOptions::basicInformation},
    {"enableParameters", &CarDebugInfoOptions::parameters},
    {"enableCarEngine", &CarDebugInfoOptions::carEngine},
    {"enableVirtualGearBox", &CarDebugInfoOptions::virtualGearBox},
    {"enablePhisics", &CarDebugInfoOptions::physics},
    {"enableParts", &CarDebugInfoOptions::parts},
    {"enableAuras", &CarDebugInfoOptions::auras},
    {"enableCalcination", &CarDebugInfoOptions::calcination},
    {"enableCarCamera", &CarDebugInfoOptions::carCamera},
    {"enableAimAssistPreset", &CarDebugInfoOptions::aimAssistPreset},
};

constexpr u32 kAllDamageKinds = DMG_GENERIC | DMG_DIRECT | DMG_BLAST | DMG_COLLISION | DMG_FLAME | DMG_ENERGY | DMG_FROST | DMG_SAW;

// The subtraction is done in f64 and narrowed afterwards, so a long-running clock doesn't cost
// precision. An end of 12.5 at time 10.0 gives 2.5; an end already past gives 0.
f32 TimeLeft(f64 end, f64 now) { return static_cast<f32>(std::max(end - now, 0.0)); }

// The attribute lets the compiler check the arguments after the format, as it does for printf.
u32 Print(char* out, u32 capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Returns the number of characters really stored, not the length vsnprintf would have needed: a
// 600-character text in a 512-byte buffer returns 511. A formatting error returns 0, which
// InnatePerkNode reads as no text.
u32 Print(char* out, u32 capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, capacity, format, args);
  va_end(args);
  return n < 0 ? 0u : std::min(static_cast<u32>(n), capacity ? capacity - 1 : 0u);
}
}  // namespace cardebug

using namespace cardebug;

// One shared copy, built on first use. Callers get a reference, so LoadOptions changes what Draw
// reads.
CarDebugInfoOptions& CarDebugInfoWnd::Options() {
  static CarDebugInfoOptions options;
  return options;
}
// Turns true at the first load attempt, whatever its result. Draw uses it to load once and
// Shutdown to decide whether to save.
bool& CarDebugInfoWnd::Loaded() {
  static bool loaded = false;
  return loaded;
}
// One of two switches for the window; DrawFrame draws when either this or the Car_DebugInfoWnd
// variable is on.
bool& CarDebugInfoWnd::Visible() {
  static bool visible = false;
  return visible;
}

// The path stays empty until the user folders are ready. LoadOptions and SaveOptions both turn
// back on a null or empty path, so callers need no check of their own.
String CarDebugInfoWnd::OptionsPath() {
  String path;
  if (Platform::UserPathsReady()) path.Assign(PathJoin(Platform_GetGameUserDir().View(), "CarDebugInfoWnd.json").View());
  return path;
}

// Overlays the file on the current options: a key that is absent leaves its option as it was, so
// older or partial files still load.
void CarDebugInfoWnd::LoadOptions(const char* path) {
  // Set before anything can fail; otherwise a missing file would make Draw try to read it again
  // every frame.
  Loaded() = true;
  u8* bytes = nullptr;
  u64 size = 0;
  if (!path || !path[0] || !FileSystem::ReadWholeFile(StringView(path), &bytes, &size)) return;
  Dict dict;
  // The parser takes a 32-bit size, so a larger file is refused here instead of being cut short by
  // the cast.
  const bool parsed = size < 0xFFFFFFFFull && ParseJSONToDict(reinterpret_cast<const char*>(bytes), static_cast<u32>(size), dict);
  // Freed before the result is tested, so both outcomes release the buffer. The lookups below
  // therefore rely on dict not pointing into these bytes.
  GlobalHeap::Free(bytes);
  if (!parsed) return;  // a malformed file keeps every option
  CarDebugInfoOptions& o = Options();
  for (const OptionKey& k : kFlagKeys)
    if (const DictValue* v = dict.Find(SharedStringKey(k.key))) o.*k.flag = v->ToBool();
  if (const DictValue* v = dict.Find(SharedStringKey("alpha"))) {
    const f32 a = v->ToFloat();
    // Keeps alpha within 0 to 1 whatever the file holds: 1.5 becomes 1, -0.2 becomes 0, and a
    // value that isn't finite becomes 0.
    o.alpha = std::isfinite(a) ? std::min(std::max(a, 0.0f), 1.0f) : 0.0f;
  }
  dict.Clear();
}

// Returns false for a missing path, else whether the write succeeded; Shutdown reports this in its
// log line.
bool CarDebugInfoWnd::SaveOptions(const char* path) {
  if (!path || !path[0]) return false;
  const CarDebugInfoOptions& o = Options();
  Dict dict;
  // Flags are stored as 1 or 0, which LoadOptions turns back with ToBool.
  for (const OptionKey& k : kFlagKeys) dict.SetInt(SharedStringKey(k.key), o.*k.flag ? 1 : 0);
  dict.SetFloat(SharedStringKey("alpha"), o.alpha);
  String text;
  dict.WriteJson(text);
  dict.Clear();
  return FileSystem::WriteWholeFile(StringView(path), text.View());
}

namespace cardebug {
// What the window showed this run, for the closing line.
struct DrawCounts {
  // Counts the frames on which the window was drawn, not all frames of the run. withCar is the
  // part of them that had a target, and lastRows keeps the row count of the latest of those.
  u32 frames = 0;
  u32 withCar = 0;
  u32 lastRows = 0;
} s_counts;
}  // namespace cardebug

// Saves only if the options were loaded at some point. Without that test, a run that never opened
// the window would overwrite the user's file with the defaults.
void CarDebugInfoWnd::Shutdown() {
  if (!Loaded()) return;  // never drawn: nothing to keep
  const String path = OptionsPath();
  const bool saved = SaveOptions(path.Data());
  CORE_LOG(LOG_INFO, "-- car debug window: frames %u, with a car %u, rows %u, options %s", s_counts.frames,
           s_counts.withCar, s_counts.lastRows, saved ? "saved" : "not saved");
}

// Prefers the selected car while it exists and isn't removed, then falls back to the local
// player's car. The result is stored back as the selection, so a fallback sticks: if the local
// player later moves to another car, the window stays on the first one until it goes away or
// SelectTarget is called.
Car* CarDebugInfoWnd::ChooseTarget() {
  Car* car = AsCar(EntityIdTable::Get(s_target));
  if (!car || car->IsRemoved()) car = LocalPlayerCar();
  s_target = car ? car->Handle() : kNoEntityHandle;
  return car;
}

// Passing null clears the selection, and the next ChooseTarget then falls back to the local
// player's car.
void CarDebugInfoWnd::SelectTarget(Car* car) { s_target = car ? car->Handle() : kNoEntityHandle; }

void CarDebugInfoWnd::TargetLabel(const Car* car, char* out, u32 capacity) {
  if (!car) {
    Print(out, capacity, "no car selected");
    return;
  }
  // The name is a view with a length, so it is printed with a precision and needs no terminating
  // zero.
  const StringView name = car->GetName();
  Print(out, capacity, "%.*s [%d]%s", static_cast<int>(name.len), name.ptr, static_cast<int>(car->Handle()),
        car == LocalPlayerCar() ? ", spectated" : "");
}

// A single table lives across frames; Draw clears it before filling, and DrawFrame reads its row
// count afterwards.
DebugTable& CarDebugInfoWnd::Table() {
  static DebugTable table;
  return table;
}

// The target is resolved only on frames that draw, so a hidden window leaves the stored selection
// alone.
void CarDebugInfoWnd::DrawFrame() {
  if (!Visible() && Car_DebugInfoWnd.Int() == 0) return;
  Car* car = ChooseTarget();
  Draw(Table(), car);
  ++s_counts.frames;
  if (car) {
    ++s_counts.withCar;
    s_counts.lastRows = Table().Rows().Size();
  }
}

// A one-shot request to open or close the minor nodes. MinorNode reads it while the table is
// built, and Draw resets it on the way out.
CarDebugInfoWnd::CarDebugMinorRequest& CarDebugInfoWnd::MinorRequest() {
  static CarDebugMinorRequest request = CarDebugMinorRequest::None;
  return request;
}

// A pending request replaces the default open state given to Node; with none pending the caller's
// default goes through. As with Node, the caller owes an EndNode only when this returns true.
bool CarDebugInfoWnd::MinorNode(DebugTable& table, const char* label, bool defaultOpen) {
  const CarDebugMinorRequest r = MinorRequest();
  return table.Node(label, r == CarDebugMinorRequest::OpenAll ? true : r == CarDebugMinorRequest::CloseAll ? false : defaultOpen);
}

// The mask keeps the index within the four names, so no grade can read past the array: a grade of
// 5 gives entry 1, "Good".
const char* CarDebugInfoWnd::WalkerGradeName(u32 grade) {
  static const char* const kNames[] = {"Best", "Good", "Bad", ""};
  return kNames[grade & 3u];
}

// The bound of 7 must match the number of names; a state added at the end needs both changed.
// Anything outside 0 to 6 gives the fallback text.
const char* CarDebugInfoWnd::GearboxStateName(i32 state) {
  static const char* const kNames[] = {"Gear", "LowGear", "ReverseGear", "SwitchUp", "SwitchDown", "Free", "TrackTurnInPlace"};
  return state >= 0 && state < 7 ? kNames[state] : "unknown state";
}

namespace cardebug {
// The body's motion: turning about the car's up axis, along its forward axis and over the ground, and
// the smoothed speed and acceleration the perks read.
void MotionRows(DebugTable& table, Car& car) {
  const Transform& t = car.GetTransform();
  // The car's own up is +Y and its forward is -Z; both are turned into world space to match the
  // velocities they are projected on.
  const Vec3 up = t.rotation.Rotate(Vec3(0, 1, 0)), forward = t.rotation.Rotate(Vec3(0, 0, -1));
  const Vec3 w = car.GetAngularVelocity(), lin = car.GetLinearVelocity();
  // Left in radians per second, unlike the "yaw speed" row in Draw, which is the same projection
  // turned into degrees.
  table.Float("angular speed", Dot(w, up));
  // The projection is signed, so driving backwards reads negative. The factor 3.6 turns metres per
  // second into km/h: 10 becomes 36.
  table.Float("speed   khm", Dot(lin, forward) * 3.6f);
  // Only x and z enter the length, so falling or climbing doesn't add to the ground speed.
  table.Float("lin vel khm", std::sqrt(lin.x * lin.x + lin.z * lin.z) * 3.6f);
  table.Float("smooth velocity for perks khm", car.m_smoothedSpeed * 3.6f);
  const Vec3& a = car.m_smoothedAcceleration;
  table.Float("smooth acceleration m/ss", std::sqrt(Dot(a, a)));
}

// What each movement system's engines are asked for: the drive (accel) and brake of each axis.
template <typename Axis>
void EngineInputRows(DebugTable& table, const char* node, const Axis& throttle, const Axis& steer, const Axis& strafe) {
  // A closed node returns here without EndNode, since a node is ended only if it was opened.
  if (!CarDebugInfoWnd::MinorNode(table, node, true)) return;
  table.Float("throttle accel input", throttle.drive);
  table.Float("throttle brake input", throttle.brake);
  table.Float("steer accel input", steer.drive);
  table.Float("steer brake input", steer.brake);
  table.Float("strafe accel input", strafe.drive);
  table.Float("strafe brake input", strafe.brake);
  table.EndNode();
}
}  // namespace cardebug

// Fills the table for one car, or with a single notice when there is none. Every group follows the
// same pattern: test the option, open the node, add the rows, and call EndNode inside the same
// branch. The option is tested first, so a group that is off adds no node at all.
void CarDebugInfoWnd::Draw(DebugTable& table, Car* car) {
  // Loading waits for the first draw, so a run that never shows the window doesn't touch the file.
  if (!Loaded()) LoadOptions(OptionsPath().Data());
  table.Clear();
  // The header buttons' request lasts this one frame.
  struct DropRequest {
    // A destructor does the reset so that it happens on each return path, including the early one
    // without a car, and after the last MinorNode has read the request.
    ~DropRequest() { MinorRequest() = CarDebugMinorRequest::None; }
  } drop;
  if (!car) {
    table.Text("there is no selected or spectated car", "");
    return;
  }
  const CarDebugInfoOptions& o = Options();
  const StringView name = car->GetName();
  char text[512];
  if (o.basicInformation && table.Node("basic information", true)) {
    Print(text, sizeof(text), "%.*s", static_cast<int>(name.len), name.ptr);
    table.Text("name", text);
    table.Int("playerIdx", GetEntityPlayerIndex(car));
    table.Text("cabin_def", car->Def() ? NameTable::GetText(car->Def()->nameId) : "");
    if (table.Node("boundary box", true)) {
      // Sizes come from the local bounds, so they stay the same however the car is turned.
      table.Float("sx", car->m_localBoundsMax.x - car->m_localBoundsMin.x);
      table.Float("sy", car->m_localBoundsMax.y - car->m_localBoundsMin.y);
      table.Float("sz", car->m_localBoundsMax.z - car->m_localBoundsMin.z);
      table.EndNode();
    }
    table.Int("relation", car->RelationshipGroup());
    if (car->m_carClass == 1) table.Int("leviathan", 1);
    table.EndNode();
  }
  if (o.parameters && table.Node("parameters", true)) {
    table.Float("health", HealthComponent::GetHealth(car));
    table.Float("max health", HealthComponent::GetMaxHealth(car));
    // Every damage kind, no part named.
    table.Float("global protection", car->GetGlobalProtection(nullptr, kAllDamageKinds));
    const CarParams& p = car->Params();
    // The heading: the car's reference axis turned by its rotation, seen from above.
    const Vec3 axis = car->GetTransform().rotation.Rotate(Vec3(0, 0, 1));
    // Both components are negated, so a car whose reference axis points along world -Z reads 0 and
    // one whose axis points along -X reads 90. The factor turns radians into degrees.
    table.Float("world yaw", std::atan2(-axis.x, -axis.z) * 57.295776f);
    if (car->m_immobilised) table.Int("immobilized", 1);
    table.Float("radar", p.radarRadius);
    table.Float("infravision", p.infravisionRadius);
    table.Float("minevision", p.mineDetectionRadius);
    table.Float("radio", p.radioRadius);
    table.Float("jammer", p.jammerRadius);
    table.Float("hit_imp_res", p.hitImpulseResistance);
    table.Float("rec_imp_res", p.recoilImpulseResistance);
    table.Int("power output of cabin", car->m_cabinPowerOutput);
    table.Int("non weapon power usage", car->m_nonWeaponPowerUsage);
    table.Float("engine power", p.enginePower);
    table.Float("flight engine power", p.flightEnginePower);
    table.Float("dynamic engine power mul 'perk'", car->m_driveModifierInputs.perkEnginePower);
    table.Float("dynamic engine power mul 'aura'", car->m_driveModifierInputs.auraEnginePower);
    // A zero name id means no view effect is set, and both of its rows are left out.
    if (car->m_script.viewEffectName) {
      table.Text("script player view effect name", NameTable::GetText(car->m_script.viewEffectName));
      table.Float("script player view user param", car->m_script.viewCurrent);
    }
    AmmoRows(table, *car);
    table.EndNode();
  }
  // May be null. The physics group tests it row by row and still shows the car's own parameters,
  // while the engine, flight and input groups need it and are skipped as a whole.
  IVehiclePhysics* v = car->Vehicle();
  if (o.physics && table.Node("physics", true)) {
    // The mass is asked for only once the rigid object and its main body exist.
    if (car->GetRigidObject() && car->GetRigidObject()->mainBody) table.Float("mass", car->GetMass());
    if (v) table.Float("addMass", v->additionalMass);
    table.Float("tonnage", car->Params().tonnage);
    table.Float("flight tonnage", car->Params().flightTonnage);
    if (table.Node("torque", true)) {
      table.Float("consumed", car->m_torqueLoad);
      table.Float("output", car->m_torqueAvailable);
      table.EndNode();
    }
    table.Float("critical mass", car->Params().criticalMass);
    // The critical mass the overload rule holds the car to with its present load.
    table.Float("AM critical mass", v ? CriticalMassWithLoad(v->criticalMass, v->additionalMass, v->massLimit)
                                      : car->Params().criticalMass);
    if (v) HoverPhysicsRows(table, *v);
    table.EndNode();
  }
  if (o.carEngine && v && table.Node("engine params", true)) {
    if (MinorNode(table, "gear", false)) {
      table.Int("forward", v->driveState.forward.sign);
      table.Int("side", v->driveState.lateral.sign);
      table.Int("steer", v->driveState.turn.sign);
      table.EndNode();
    } else {
      // While the node is closed, its most useful value is still shown as a summary; no EndNode is
      // due on this branch.
      table.Summary("forward: %d", v->driveState.forward.sign);
    }
    table.Float("max speed", v->maxSpeed * 3.6f);
    // The ratio scales the forward limit: 25 m/s with a ratio of 0.4 is 10 m/s, shown as 36 km/h.
    table.Float("max reverse speed", v->maxSpeed * v->reverseSpeedRatio * 3.6f);
    table.Float("speed limit", v->forwardSpeedLimit * 3.6f);
    MotionRows(table, *car);
    // Takes the length of the two-component drive speed, so the row has no sign.
    const f32 wheels = std::sqrt(car->m_wheelDriveSpeed[0] * car->m_wheelDriveSpeed[0] +
                                 car->m_wheelDriveSpeed[1] * car->m_wheelDriveSpeed[1]);
    table.Float("wheel speed", wheels * 3.6f);
    // The measured time from the probe's start speed to its end speed.
    table.Float("speed probe time", v->measuredAccelerationTime);
    if (MinorNode(table, "engines", false)) {
      table.Float("forward load", v->driveState.forward.reserve);
      table.Float("forward accel", v->driveState.forward.acceleration);
      table.Float("side load", v->driveState.lateral.reserve);
      table.Float("side accel", v->driveState.lateral.acceleration);
      table.Float("steer load", v->driveState.turn.reserve);
      table.Float("steer accel", v->driveState.turn.acceleration);
      table.EndNode();
    } else {
      table.Summary("forward: %f", v->driveState.forward.reserve);
    }
    // The same span as the drive's force and speed limit predict it.
    if (v->predictedAccelerationTime == FLT_MAX)
      table.Text("speed est. time", "inf");
    else
      table.Float("speed est. time", v->predictedAccelerationTime);
    // Without a walker controller the node isn't opened; the pointer lives only for this block.
    if (const WalkerController* walker = v->GetWalkerController(); walker && MinorNode(table, "walkers", false)) {
      table.Float("Traction coef", walker->GetTractionCoef());
      table.Float("Rotation speed coef", walker->GetRotationSpeedCoef());
      table.Float("Stability coef", walker->GetStabilityCoef());
      if (MinorNode(table, "Constraction rules", false)) {
        table.Float("Traction coef", walker->GetRawTractionCoef());
        table.Float("Rotation speed coef", walker->GetRawRotationSpeedCoef());
        table.Float("Stability coef", walker->GetRawStabilityCoef());
        // Each word packs several grades of two bits. With position 0x24, shift 0 gives 0 (Best),
        // shift 2 gives 1 (Good) and shift 4 gives 2 (Bad). The table below pairs each label with
        // its word and shift.
        const u32 position = walker->GetPositionRules(), mass = walker->GetMassRules();
        const struct {
          const char* label;
          u32 rules, shift;
        } grades[] = {{"Line Z pos", position, 0},        {"Line X pos", position, 2},   {"Area Value", position, 4},
                      {"Area aspect ratio", position, 6}, {"Pos rule result", position, 12},
                      {"CMass pos in area", mass, 8},     {"CMass pos in line", mass, 10}, {"Cmass pos rule result", mass, 12}};
        for (const auto& g : grades) table.Text(g.label, WalkerGradeName((g.rules >> g.shift) & 3u));
        table.EndNode();
      }
      table.EndNode();
    }
    // An optional hook; it runs before EndNode, so its rows land inside this node.
    if (Hooks().physicsSkillRows) Hooks().physicsSkillRows(table, *car);
    table.EndNode();
  }
  if (o.carEngine && v && table.Node("flight engine params", true)) {
    table.Float("max speed", v->secondarySpeedLimit * 3.6f);
    table.Float("speed limit", v->secondarySpeedCap * 3.6f);
    MotionRows(table, *car);
    table.EndNode();
  }
  // Follows the driver's input through its stages: the raw controls, the values the vehicle has
  // processed, and the drive and brake asked of each axis. Comparing the three shows where an
  // input gets lost.
  if (o.carEngine && v && table.Node("input", true)) {
    if (MinorNode(table, "raw input", true)) {
      table.Float("throttle", car->m_controls.throttle);
      table.Float("steer", car->m_controls.steering);
      table.Float("strafe", car->m_controls.strafe);
      table.EndNode();
    }
    if (MinorNode(table, "processed input", true)) {
      table.Float("throttle", v->smoothedThrottle);
      table.Float("steer", v->wheelSteering);
      table.Float("hovers/legs steer", v->legsSteering);
      table.Float("tracks steer", v->trackSteering);
      table.Float("strafe", v->smoothedStrafe);
      table.EndNode();
    }
    if (MinorNode(table, "engines input", true)) {
      // The order is throttle, steer, strafe, so turn comes before lateral. All three arguments
      // share one type, so swapping them would still compile and mislabel the rows.
      EngineInputRows(table, "Tracks/Wheels engines input", v->driveState.forward, v->driveState.turn,
                      v->driveState.lateral);
      EngineInputRows(table, "Hovers/Legs engines input", v->legsEngine.forward, v->legsEngine.turn, v->legsEngine.lateral);
      table.EndNode();
    }
    const Vec3 w = car->GetAngularVelocity();
    // The yaw speed is the signed turn about the car's up axis. The next row is the length of the
    // whole angular velocity, so pitch and roll count there too.
    table.Float("yaw speed", Dot(w, car->GetTransform().rotation.Rotate(Vec3(0, 1, 0))) * 57.295776f);
    table.Float("rot speed", std::sqrt(Dot(w, w)) * 57.295776f);
    table.EndNode();
  }
  if (o.virtualGearBox && table.Node("virtual gearbox", true)) {
    const CarEngineSound& es = car->m_engineSound;
    table.Text("state", GearboxStateName(static_cast<i32>(es.state)));
    table.Float("gear box fading", es.shiftFactor);
    table.Float("virtual rpm", es.rpm);
    table.Float("offload", es.offload);
    // This group also runs without vehicle physics, hence the null test; the row then reads false.
    table.Bool("wheels in air", v && !v->hasGroundContact);
    if (table.Node("motor sound parameters", true)) {
      // The rows show the values in effect, the tuning times its current multiplier: a point of
      // 0.8 with a multiplier of 1.25 shows 1.0.
      table.Float("rpm switch up", es.tuning.switchUpStartPoint * es.upStartMul);
      table.Float("rpm switch down", es.tuning.switchDownStartPoint * es.downStartMul);
      table.Float("to upper gear", es.tuning.switchUpEndPoint * es.upEndMul);
      table.Float("to lower gear", es.tuning.switchDownEndPoint);
      table.Float("accel rate", es.tuning.accelerationRatio * es.accelerationMul);
      table.Float("post rate", es.tuning.postAccelerationRatio * es.accelerationMul);
      table.Float("switch up rate", es.tuning.switchUpRatio * es.switchRatioMul);
      table.Float("switch down rate", es.tuning.switchDownRatio * es.switchRatioMul);
      table.EndNode();
    }
    table.EndNode();
  }
  // Read once so that the countdowns in the groups below are all measured from the same moment.
  const f64 now = g_FrameTimer.gameTime;
  if (o.auras) AurasGroup(table, *car, now);
  if (o.parts) CabinAndPartsGroups(table, *car, now);
  if (o.calcination) CalcinationGroup(table, *car, now);
  if (o.carCamera) CameraGroup(table);
}

// ---- innate perk texts ----

u32 PerkDebugText(const InnatePerkRecord& r, f64 now, char* out, u32 capacity) {
  // Rejecting a null or zero-size buffer and then ending it at once means every later return
  // leaves a valid string, even when the result is 0.
  if (!out || capacity == 0) return 0;
  out[0] = 0;
  const InnatePerkDefinition* d = r.def;
  if (!d) return 0;
  const f32* pv = d->perkValue;  // pv[0] is perkValue1
  const f32 left = TimeLeft(r.timerEnd, now);
  // Strict comparison, so at the exact end time the perk counts as finished and left is 0 as well.
  const bool running = r.timerEnd > now;
  // The mechanic decides what stack, value, param and the perk values mean, so each case reads the
  // same fields in its own way. Where a perk value is a share, it is multiplied by 100 for
  // display: a stack of 3 with pv[5] of 0.05 gives +15%.
  switch (d->mechanic) {
    case 1: return Print(out, capacity, "stack %d, distance %0.1f/%0.1f, damage +%g%%", r.stack, r.value, pv[2], r.stack * pv[5] * 100.0);
    case 2:
      // The bonus grows with value up to pv[1]. With value 2, pv[1] 4 and pv[5] 0.3, half the time
      // has passed and the line shows +15%. A zero pv[1] gives no bonus instead of a division by
      // zero.
      return Print(out, capacity, "time %0.1f/%0.1f, damage +%0.1f%%", r.value, pv[1],
                   std::min(std::max(pv[1] != 0.0f ? r.value / pv[1] : 0.0f, 0.0f), 1.0f) * pv[5] * 100.0);
    case 3: return Print(out, capacity, "stack %d, time %0.1f, damage +%0.1f%%", r.stack, left, r.stack * pv[5] * 100.0);
    case 4: return Print(out, capacity, "stack %d", r.stack);
    case 5:
    case 12:
      // A count below 2 has no progress to show. The perk reads as charged one step before the
      // count is full: with a count of 5, "charged!" appears at stack 4.
      if (d->count < 2) return 0;
      return Print(out, capacity, "stack %d/%d %s", r.stack, d->count, r.stack + 1 >= d->count ? "charged!" : "");
    case 6:
      return Print(out, capacity, "hit stack %d, time %0.1f, damage +%0.1f%%, protection +%0.1f%%", r.stack, left,
                   r.stack * pv[5] * 100.0, r.stack * pv[6] * 100.0);
    case 13: return Print(out, capacity, "stack %d, distance %0.1f/%0.1f, damage %f", r.stack, r.value, pv[0], pv[2]);
    case 16: return Print(out, capacity, "stack %d, time %0.1f, resists +%0.1f", r.stack, left, r.stack * pv[2]);
    case 27: return Print(out, capacity, "stack %d, calcination power +%0.1f", r.stack, pv[2]);
    case 28: return Print(out, capacity, "stack %d,  range %0.1f, damage +%0.1f%%", r.stack, pv[2], r.stack * pv[5] * 100.0);
    case 29: return Print(out, capacity, "stack %d / %d, time remaining: %f, ", r.stack, d->count, left);
    case 33: return Print(out, capacity, "progress %0.1f/%0.1f, damage +%g%%", r.value, pv[0], r.param);
    case 35: return Print(out, capacity, "shots landed %d / %d", r.stack, d->count);
    case 64: return Print(out, capacity, "stacks: %d, param: %f, time left: %f", r.stack, r.param, left);
    // The bonus is shown as 0 while the timer runs and in full once it has ended.
    case 78: return Print(out, capacity, "time %0.1f/%0.1f, energy damage %+0.1f%%", left, pv[1], running ? 0.0 : pv[5] * 100.0);
    case 79:
      // The bonus scales with value over count: 50 of 200 with pv[5] of 0.4 shows +10%. A count of
      // 0 shows 0 and avoids the division.
      return Print(out, capacity, "damage %0.1f/%d, damage %+0.1f%%", r.value, d->count,
                   d->count != 0 ? pv[5] * 100.0 * r.value / d->count : 0.0);
    case 80: return Print(out, capacity, "stack %d, distance %0.1f/%0.1f, damage%+0.1f%%", r.stack, r.value, pv[2], r.stack * pv[5] * 100.0);
    case 81: return Print(out, capacity, "time %0.1f/%0.1f, damage %+0.1f%%", left, pv[1], pv[5] * r.value * 100.0);
    case 82: return Print(out, capacity, "stack %d, distance %0.1f/%0.1f", r.stack, r.value, pv[2]);
    case 83: return Print(out, capacity, "stack %d, value %0.1f/%0.1f", r.stack, r.value, pv[0]);
    case 84:
      // The bonus fades with the time left: 3 of 6 seconds with pv[5] of 0.2 shows +10%. The share
      // is capped at 1 in case more time is left than pv[1].
      return Print(out, capacity, "time %0.1f/%0.1f, damage %+0.1f%%", left, pv[1],
                   (pv[1] > 0.0f ? std::min(left / pv[1], 1.0f) : 0.0f) * pv[5] * 100.0);
    // The full length shown beside the timer depends on the stack: pv[2] while it is below 1,
    // pv[1] from then on.
    case 85: return Print(out, capacity, "timer %0.1f / %0.1f, stack %d", left, r.stack < 1 ? pv[2] : pv[1], r.stack);
    case 86:
      if (running)
        return Print(out, capacity, "time %0.1f/%0.1f, damage %+0.1f%%, radius %+0.1f%%, range %+0.1f%%", left, pv[1], pv[5],
                     r.flamingAreaRadiusMul, r.flameRangeMul);
      return Print(out, capacity, "value %0.1f/%0.1f", r.value, pv[0]);
    case 87: {
      char next[48] = "";
      if (r.timerEnd != 0.0 && running) std::snprintf(next, sizeof(next), " [next in %.1fs]", left);
      // State 0 shows the first two entries, speed and power, and state 1 shows the last two, heat
      // and cooldown. The pair that doesn't apply is printed as 0, so the line keeps its layout.
      const bool power = r.stack == 0;
      return Print(out, capacity, "state %d%s, speed %.1f%%, power %.1f%%, heat_dec %.1f%%, cooldown %.1f%%", r.stack, next,
                   power ? r.powerIsPower[0] * 100.0 : 0.0, power ? r.powerIsPower[1] * 100.0 : 0.0,
                   r.stack == 1 ? r.powerIsPower[2] * 100.0 : 0.0, r.stack == 1 ? r.powerIsPower[3] * 100.0 : 0.0);
    }
    case 88:
      return Print(out, capacity, "cooldown: %0.1f/%0.1f work: %0.1f/%0.1f", r.param, pv[2], r.stealthAuraLeft, r.workDuration);
    case 89: return Print(out, capacity, "stack %d, distance %0.1f/%0.1f", r.stack, r.value, pv[0]);
    case 90: return Print(out, capacity, "value %.2f/%.2f, stack %d", r.value, pv[0], r.stack);
    case 91: return Print(out, capacity, "timer: %f", left);
    case 93:
    case 99: return Print(out, capacity, "timer: %f, stacks: %d, value: %f", left, r.stack, r.value);
    case 94: return Print(out, capacity, "stacks: %d, protection scale: %f", r.stack, r.value);
    case 97:
    case 98: return Print(out, capacity, "state %s, timer: %f", r.stack != 0 ? "active" : "cooldown", left);
    case 112: {
      f64 speed = 0.0, speedShare = 0.0, power = 0.0, powerShare = 0.0, damage = 0.0, damageShare = 0.0;
      // State 0 fills speed and power, state 1 fills damage, and the rest stay 0. The number in
      // brackets is the variable share already included in the total: a speed bonus of 0.1 with
      // value 2 and pv[3] of 0.05 prints 20.0%(10%).
      if (r.stack == 0) {
        speedShare = r.value * pv[3] * 100.0;
        powerShare = r.value * pv[4] * 100.0;
        speed = r.carSpeedBonus * 100.0 + speedShare;
        power = r.carPowerBonus * 100.0 + powerShare;
      } else if (r.stack == 1) {
        damageShare = pv[2] * r.param * 100.0;
        damage = pv[5] * 100.0 + damageShare;
      }
      char dyn[48] = "", next[48] = "";
      if (r.subTimerEnd > now) std::snprintf(dyn, sizeof(dyn), " [dyn bonus %.1fs]", TimeLeft(r.subTimerEnd, now));
      if (r.timerEnd != 0.0 && running) std::snprintf(next, sizeof(next), " [next in %.1fs]", left);
      return Print(out, capacity, "max speed %.1f%%(%.0f%%), power %.1f%%(%.0f%%), damage %.1f%%(%.0f%%), state %d%s%s", speed,
                   speedShare, power, powerShare, damage, damageShare, r.stack, dyn, next);
    }
    // A mechanic without a text of its own returns 0, and InnatePerkNode then leaves out the debug
    // row.
    default: return 0;
  }
}

// Adds nothing for a record without a definition or with mechanic 0. The raw fields are listed for
// any other mechanic, including those PerkDebugText has no text for.
void InnatePerkNode(DebugTable& table, const InnatePerkRecord& record, f64 now) {
  if (!record.def || record.def->mechanic == 0) return;
  if (!table.Node("innate perk", true)) return;
  table.Text("def", record.def->name);
  // The range is checked before the cast, so PerkMechanicName is asked only about values from 0 to
  // 124.
  table.Text("mechanic", record.def->mechanic >= 0 && record.def->mechanic <= 124
                             ? PerkMechanicName(static_cast<PerkMechanic>(record.def->mechanic))
                             : "");
  if (table.Node("raw data", true)) {
    table.Int("flag", record.flag);
    table.Int("stack", record.stack);
    table.Float("value", record.value);
    table.Float("param", record.param);
    table.Float("timer remaining", TimeLeft(record.timerEnd, now));
    table.Float("sub timer remaining", TimeLeft(record.subTimerEnd, now));
    table.EndNode();
  }
  char text[512];
  if (PerkDebugText(record, now, text, sizeof(text)) > 0) table.Text("debug string", text);
  table.EndNode();
}

// ---- repair overlay ----

u32 HealthGradientColour(f32 f) {
  // Without this a NaN could reach lround, whose result would then be unspecified; such input is
  // drawn as green.
  if (!std::isfinite(f)) f = 0.0f;
  const f32 red = std::min(std::max(2.0f * f, 0.0f), 1.0f);
  const f32 g = f < 0.5f ? 1.0f : 2.0f * (1.0f - f);
  const f32 green = std::min(std::max(g, 0.0f), 1.0f);
  const u32 r8 = static_cast<u32>(std::lround(red * 255.0f)), g8 = static_cast<u32>(std::lround(green * 255.0f));
  return 0xFF000000u | (r8 << 16) | (g8 << 8);
}

// A maximum of zero or below gives 0 and avoids the division. The result isn't capped, so 120 of
// 100 gives 1.2: the percentage text can pass 100 while RepairBarText limits the bar.
f32 RepairFraction(f32 progress, f32 maximum) {
  return maximum > 0.0f && std::isfinite(progress) ? progress / maximum : 0.0f;
}

// Writes exactly 13 bytes: two brackets, ten cells and the terminating zero. The caller's buffer
// must have room for them.
void RepairBarText(f32 fraction, char* out) {
  const f32 h = std::isfinite(fraction) ? std::min(std::max(fraction, 0.0f), 1.0f) : 0.0f;
  // Rounds to the nearest cell: 0.26 gives 3 and 0.24 gives 2. The tiny extra term keeps a half
  // that float error left slightly low from rounding down. A full bar gives 10, so the count stays
  // within the cells.
  const i32 n = static_cast<i32>(std::floor(h * 10.0f + 0.5f + 1e-5f));
  out[0] = '[';
  for (i32 i = 0; i < 10; ++i) out[1 + i] = i < n ? '#' : ' ';
  out[11] = ']';
  out[12] = 0;
}

// Off until a caller writes through the reference; DrawRepairDebug tests it first.
bool& CarRepairOverlay() {
  static bool on = false;
  return on;
}

// ---- the car's debug drawings ----

namespace cardebug {
bool IsLocalCar(const Car& car) {
  const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  // The slot is tested before the lookup, so a negative slot isn't passed to GetPlayerCar.
  return slot >= 0 && GetPlayerCar(slot) == &car;
}

void PrintLine(DebugDrawView& view, f32 x, f32 y, u32 colour, const char* format, ...) __attribute__((format(printf, 5, 6)));
// Formats into a fixed buffer, so text beyond 511 characters is cut.
void PrintLine(DebugDrawView& view, f32 x, f32 y, u32 colour, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  view.AddScreenText(x, y, colour, text);
}
}  // namespace cardebug

// Draws in two parts: the heading arrow for any car that has one, then the text block and part
// boxes for the local player's car alone.
void Car::DebugInfo(void* view) {
  AnimatedEntity::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  // The base class has already drawn by now; only the car's own drawings are skipped.
  if (!draw) return;
  // The heading the driver asks the car to hold, from the middle of the car's box.
  if (m_controlState.axes[4] > 0.0f) {
    const Transform& t = GetTransform();
    const Vec3 centre = t.TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
    // The yaw is in degrees and relative to the car: 0 points along its local +Z and 90 along its
    // +X. The sine and cosine make the arrow one unit long.
    const f32 r = m_controlState.driveCameraYaw * 0.017453292f;
    draw->AddArrow(centre, centre + t.rotation.Rotate(Vec3(std::sin(r), 0.0f, std::cos(r))), 0xFFFFFFFFu);
  }
  if (!IsLocalCar(*this)) return;
  const f32 lh = draw->LineHeight();
  f32 y = 150.0f + lh;
  const StringView name = GetName();
  const u32 white = 0xFFFFFFFFu;
  PrintLine(*draw, 10.0f, y, white, "^2name       : %.*s", static_cast<int>(name.len), name.ptr);
  // From here each call moves y down a line as it passes it, so a row that is skipped, such as the
  // leviathan one, leaves no gap.
  PrintLine(*draw, 10.0f, y += lh, white, "^2playerIdx  : %d", GetEntityPlayerIndex(this));
  PrintLine(*draw, 10.0f, y += lh, white, "^2cabin_def  : %s", Def() ? NameTable::GetText(Def()->nameId) : "");
  PrintLine(*draw, 10.0f, y += lh, white, "^2boundary box size: %0.2f x %0.2f x %0.2f", m_localBoundsMax.x - m_localBoundsMin.x,
            m_localBoundsMax.y - m_localBoundsMin.y, m_localBoundsMax.z - m_localBoundsMin.z);
  PrintLine(*draw, 10.0f, y += lh, white, "^2relation   : %d", RelationshipGroup());
  if (m_carClass == 1) PrintLine(*draw, 10.0f, y += lh, white, "^2leviathan: true");
  // Powered parts pulse from red to green once a second.
  const f64 now = g_FrameTimer.gameTime;
  // The whole seconds are removed in f64 before narrowing, so the pulse stays smooth late in a
  // long session. At 12.25 t is 0.25, giving red 191 and green 63.
  const f32 t = static_cast<f32>(now - std::floor(now));
  const u32 pulse = 0x40000000u | (static_cast<u32>((1.0f - t) * 255.0f) << 16) | (static_cast<u32>(t * 255.0f) << 8);
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    // Empty slots and removed parts are filtered out before their power component is looked up.
    const PowerComponent* power = p && !p->IsRemoved() ? FindPowerComponent(p) : nullptr;
    if (power && power->on) draw->AddOrientedBox(p->GetTransform().ToMatrixWithScale(), p->LocalBoundsMin(), p->LocalBoundsMax(), pulse);
  }
}

// Draws the player's own progress and repair kit, then a list of friendly cars. Positions are
// fractions of the screen size, so the layout follows the resolution.
void Car::DrawRepairDebug(DebugDrawView& view) {
  // The local player's car, or a car nested in it, shows the player's repair.
  if (!CarRepairOverlay() || !IsLocalCarOrChild()) return;
  // A view that reports no size falls back to 1, which leaves the bare fractions as coordinates.
  const f32 sx = view.ScreenWidth() > 0.0f ? view.ScreenWidth() : 1.0f;
  const f32 sy = view.ScreenHeight() > 0.0f ? view.ScreenHeight() : 1.0f;
  const CarBattleRecord& r = m_netBattle;
  const f32 progress = GetRepairProgress();
  const f32 h = RepairFraction(progress, r.repairProgressMax);
  char bar[13];
  RepairBarText(h, bar);
  view.AddScreenText(0.6f * sx, 0.91f * sy, 0xFFFFFFFFu, "HP");
  // The gradient expects the missing share, hence 1 minus h: a full bar is green and an empty one
  // red.
  PrintLine(view, 0.63f * sx, 0.91f * sy, HealthGradientColour(1.0f - h), " %s %0.0f%% ", bar, h * 100.0f);
  // Caps only the upper end for the percentage; RepairBarText limits its own copy at both ends.
  const f32 kit = std::min(r.repairKit, 1.0f);
  RepairBarText(kit, bar);
  // White means the progress is complete. Otherwise the colour tells the repair state: yellow in
  // state 2, green when a repair can start and red when it can't.
  u32 kitColour = 0xFFFFFFFFu;
  if (progress < r.repairProgressMax)
    kitColour = m_repairState == 2 ? 0xFFFFFF00u : CanStartRepair(true) ? 0xFF00FF00u : 0xFFFF0000u;
  view.AddScreenText(0.6f * sx, 0.94f * sy, 0xFFFFFFFFu, "RK");
  PrintLine(view, 0.63f * sx, 0.94f * sy, kitColour, " %s %0.0f%%", bar, kit * 100.0f);
  // The friendly players' cars, one line each; the repair target also gets its bar above it.
  const RelationshipTable* relations = RelationshipTable::Get();
  f32 y = 0.8f * sy;
  for (i32 slot = 0; slot < 32; ++slot) {
    Car* other = GetPlayerCar(slot);
    // Keeps cars whose relationship to this one is 0. Without a relationship table nobody is
    // listed, and since skipped slots don't advance y, the lines stay packed together.
    if (!other || other == this || !relations || relations->GetRelationship(RelationshipGroup(), other->RelationshipGroup()) != 0)
      continue;
    const CarBattleRecord& o = other->m_netBattle;
    const f32 oh = RepairFraction(other->GetRepairProgress(), o.repairProgressMax);
    // The bar buffer is shared and rewritten for each car, so it must be filled before the list
    // line and the target's label below use it.
    RepairBarText(oh, bar);
    const StringView name = other->GetName();
    PrintLine(view, 0.01f * sx, y, HealthGradientColour(1.0f - oh), "%.*s HP %s %0.0f%% | RK [%0.0f%%]",
              static_cast<int>(name.len), name.ptr, bar, oh * 100.0f, o.repairKit * 100.0f);
    y += 0.03f * sy;
    // A negative target means none. The sign is tested before the cast, because -1 would turn into
    // 0xFFFFFFFF and could be compared as a real id.
    if (r.repairTarget >= 0 && static_cast<u32>(r.repairTarget) == other->NetworkId()) {
      char text[64];
      std::snprintf(text, sizeof(text), "HP %s %0.0f%%", bar, oh * 100.0f);
      const Vec3 at = other->GetTransform().position;
      view.AddText(at, -5, HealthGradientColour(1.0f - oh), text);
      // The label is added in state 4 alone, at the same world position as the target's bar.
      if (m_repairState == 4) view.AddText(at, -4, 0xFFFFFFFFu, "<<< REPAIR >>>");
    }
  }
}
