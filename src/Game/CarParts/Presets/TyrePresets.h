// The game data files of tyre grip: named tyre behaviours ("gamedata/materials/mat_tires.xml") and the
// wheel friction presets that pick one behaviour per surface type
// ("gamedata/materials/wheel_friction_preset.xml"). Both fill the car's `TyreBehaviourTables`, which
// the wheels resolve their per-surface values from when their definitions are read.
//
// mat_tires.xml:              <TiresBehavior> <Preset name="" forwardGripFriction="300" ... /> ... </TiresBehavior>
//   eight values in the order of `TyreGripPreset`; a missing one is 300 (frictions) or 5 (deltas); a
//   value that is not a finite number is refused with a warning and the default stays.
// wheel_friction_preset.xml:  <WheelFrictionPresets> <Preset name=""> <Surface name="" behaviour=""/> ...
// Only the first root element of its name counts. Duplicated names: the later tyre behaviour wins, the
// earlier friction preset wins.
//
// `Load` empties its table and reads its file (a missing file or root leaves it empty, with an error
// for the file, a warning); `CheckData` runs after all definitions and only reports. Main thread only; the two
// loaders touch only their own table.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Game/Car/CarModifiers.h"

class XmlDocument;

namespace TiresBehavior {
constexpr const char* kFilePath = "gamedata/materials/mat_tires.xml";
constexpr f32 kDefaultFriction = 300.0f;
constexpr f32 kDefaultDelta = 5.0f;

void Load();
void LoadFrom(StringView path);
void Parse(const XmlDocument& doc);
bool IsLoaded();
// The behaviour of that interned name (the later of two of the same name), or null.
const TyreBehaviourTables::Behaviour* Find(u32 name);
}  // namespace TiresBehavior

namespace WheelFrictionPresetDef {
constexpr const char* kFilePath = "gamedata/materials/wheel_friction_preset.xml";

void Load();
void LoadFrom(StringView path);
void Parse(const XmlDocument& doc);
// Every preset's name, surface count, surface names and behaviours, against the surface types and
// the tyre behaviours; errors only, nothing changes.
void CheckData();
// The first preset of that name, or null.
const TyreBehaviourTables::FrictionPreset* Find(StringView name);
}  // namespace WheelFrictionPresetDef

// The definition stage's step: the surface types the wheels index by (the two files load and are
// checked with the gameplay definition set).
void LoadCarPartPresets();
