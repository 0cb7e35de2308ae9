// Developer views of a car: the car debug info window (its groups as table rows, its options file
// "CarDebugInfoWnd.json" in the game user folder), the one-line debug texts of innate perks, and the
// repair overlay's colour and bar. Main thread, inside the frame's developer passes.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

class Car;
class CarPart;
class DebugTable;
class EngineEntity;
class IVehiclePhysics;

struct CarDebugInfoOptions {
  bool basicInformation = true;  // "enableBasicInformation"
  bool parameters = true;        // "enableParameters"
  bool carEngine = true;         // "enableCarEngine"
  bool virtualGearBox = false;   // "enableVirtualGearBox"
  bool physics = true;           // "enablePhisics"
  bool parts = true;             // "enableParts"
  bool auras = true;             // "enableAuras"
  bool calcination = true;       // "enableCalcination"
  bool carCamera = true;         // "enableCarCamera"
  bool aimAssistPreset = true;   // "enableAimAssistPreset"
  f32 alpha = 0.4f;              // "alpha", 0..1
};

namespace CarDebugInfoWnd {
CarDebugInfoOptions& Options();
bool& Loaded();
bool& Visible();
// The options file's path in the game user folder (empty before the user folders are set up).
String OptionsPath();
// Sets the loaded flag and reads the file: a missing, unreadable or malformed file keeps every option;
// a key that is absent keeps its option; "alpha" is clamped to 0..1.
void LoadOptions(const char* path);
// The eleven keys in table order, the flags as 0 and 1, "alpha" as a float.
bool SaveOptions(const char* path);
// The game's shutdown: the options are written only when they were loaded.
void Shutdown();
// The one-frame requests of the window's two header buttons ("open minor items", "close all minor
// items"); the frame's draw drops the request once it has drawn.
enum class CarDebugMinorRequest : u8 { None = 0, OpenAll, CloseAll };
CarDebugMinorRequest& MinorRequest();
// A minor node: drawn open or closed as the request of this frame forces it, else as `defaultOpen`.
bool MinorNode(DebugTable& table, const char* label, bool defaultOpen);
// A walker construction rule's grade: "Best" 0, "Good" 1, "Bad" 2, "" for 3 (two bits).
const char* WalkerGradeName(u32 grade);
// The name of the engine-sound state ("unknown state" outside 0..6).
const char* GearboxStateName(i32 state);
// One frame of the window into `table`: loads the options first; with no car only the message row.
void Draw(DebugTable& table, Car* car);
// The target car: the remembered one while it resolves to a car, else the local player's car (which
// is then remembered); null for none.
Car* ChooseTarget();
// Remembers a car picked in the target list.
void SelectTarget(Car* car);
// "%s [%d]" with the car's name and handle, ", spectated" for the local player's car; "no car
// selected" for none.
void TargetLabel(const Car* car, char* out, u32 capacity);
// The tools step of the frame: while the window is shown (its flag or Car.DebugInfoWnd), its rows.
void DrawFrame();
DebugTable& Table();
// The groups of the car's make-up (CarDebugGroups.cpp): the "ammo" node of a car that keeps counters,
// the two hover nodes of "physics", "cabin" and "parts" with their perk panels, "auras" (a car with an
// aura holder), "calcination" (one row for the car and one per part).
void AmmoRows(DebugTable& table, const Car& car);
void HoverPhysicsRows(DebugTable& table, IVehiclePhysics& vehicle);
void CabinAndPartsGroups(DebugTable& table, Car& car, f64 now);
void AurasGroup(DebugTable& table, const Car& car, f64 now);
void CalcinationGroup(DebugTable& table, Car& car, f64 now);
// "camera params": the car camera's zoom distances and the player's zoom (nothing without a camera).
void CameraGroup(DebugTable& table);
// The name of an applied aura's target rule ("unk" outside 0..17).
const char* AuraTargetName(i32 kind);
// What the systems above the car core show in the window (each optional; none: the rows are left
// out): a part's ammunition node before its perk and its firing, heat and cooldown rows after it (the
// weapons'), a part's item text (the game logic's), and the dash and jetpack nodes of the engine group
// (the car modules' physics skills).
struct CarDebugHooks {
  void (*ammunitionRows)(DebugTable& table, CarPart& part) = nullptr;
  void (*partRows)(DebugTable& table, CarPart& part, f64 now) = nullptr;
  // The text of the part's item reference (false: the part has none; its node is titled by its def).
  bool (*partTitle)(const CarPart& part, char* out, u32 capacity) = nullptr;
  void (*physicsSkillRows)(DebugTable& table, Car& car) = nullptr;
};
CarDebugHooks& Hooks();
// The entity's calcination row; false (nothing drawn) without the component or for a shown value of 0.
bool CalcinationRow(DebugTable& table, const EngineEntity& entity, f64 now);
}  // namespace CarDebugInfoWnd

// An innate perk record and the definition fields its debug text uses.
struct InnatePerkDefinition {
  const char* name = "";
  i32 mechanic = 0;  // 0..124
  i32 count = 0;
  f32 perkValue[7] = {0, 0, 0, 0, 0, 0, 0};  // perkValue1 .. perkValue7
};
struct InnatePerkRecord {
  const InnatePerkDefinition* def = nullptr;
  u8 flag = 0;
  i32 stack = 0;
  f32 value = 0.0f;
  f32 param = 0.0f;
  f64 timerEnd = 0.0;
  f64 subTimerEnd = 0.0;
  // What a few texts read of the car: its perk speed and power bonuses (shares), the four
  // power-is-power bonuses (speed, power, heat_dec, cooldown; shares), the time left of the aura its
  // stealth references and the record's work duration (seconds), the fire god's definition
  // multipliers (0 when absent).
  f32 carSpeedBonus = 0.0f, carPowerBonus = 0.0f;
  f32 powerIsPower[4] = {0, 0, 0, 0};
  f32 stealthAuraLeft = 0.0f, workDuration = 0.0f;
  f32 flamingAreaRadiusMul = 0.0f, flameRangeMul = 0.0f;
};
// The record's debug text by mechanic (at most 511 characters); empty without a definition or for a
// mechanic that has none. Returns its length.
u32 PerkDebugText(const InnatePerkRecord& record, f64 now, char* out, u32 capacity);
// The innate perk node of the window: nothing without a definition or for mechanic 0.
void InnatePerkNode(DebugTable& table, const InnatePerkRecord& record, f64 now);
// A car's (cabin) or part's perk state in the record form; `def` holds the definition fields and must
// outlive the record. No definition: a record without one.
struct CarPerkState;
void InnatePerkRecordOf(const CarPerkState& perk, InnatePerkDefinition& def, InnatePerkRecord& out);
// The car's cabin perk, with the car's perk speed and power bonuses.
void InnatePerkRecordOf(const Car& car, InnatePerkDefinition& def, InnatePerkRecord& out);
// The "perk state machine" node of the entity's PerkComponent: nothing without the component, its
// machine or a current stage inside the machine.
void PerkStateMachineNode(DebugTable& table, const EngineEntity* entity, f64 now);

// Damage fraction to colour: green at 0, yellow at 0.5, red at 1 (alpha 255).
u32 HealthGradientColour(f32 fraction);
// "[" n × "#" (10 − n) × " " "]" with n = 10 × fraction taken to the nearest integer, halves up; a
// fraction outside 0..1 (or not a number) is held inside first. `out` holds at least 13 bytes.
void RepairBarText(f32 fraction, char* out);
// Repair progress over its maximum; 0 for a maximum of 0 or less.
f32 RepairFraction(f32 progress, f32 maximum);
// The repair overlay's switch (set by developer tooling).
bool& CarRepairOverlay();
