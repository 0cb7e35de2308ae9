// Environment presets: named sets of environment values (sun, fog, dust, tone mapping, exposure,
// wind, light shafts, atmosphere, area effects) that level environment settings refer to by id, and
// the toggle presets that switch some of those values on and off over a time. Each kind has one
// process-wide table filled from a list file:
//
//   <List>
//     <Preset id="120000" name="levels/dusk"><FogDensity value="0.02"/>...</Preset>
//   </List>
//
// A list replaces the whole table of its kind; a list that cannot be read leaves it as it was.
// Presets with a duplicate, invalid or ungenerated id are skipped with an ERROR naming the file.
// Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Guid.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"

constexpr u32 kEnvironmentPresetType = 200;
constexpr u32 kEnvironmentTogglePresetType = 201;
constexpr u32 kPresetIdMin = 0x10000u;
constexpr u32 kPresetIdMax = 0xFFFF0000u;
constexpr u32 kPresetIdGenerate = 0xFFFFFFFFu;  // a list entry asking for a generated id
constexpr u32 kPresetNameMax = 79;

// The values a toggle preset can switch, in switch-bit order.
struct EnvironmentSwitchedValues {
  u32 sunColor = 0xFFC0C0C0u;
  f32 sunIlluminance = 1000.0f;
  f32 dustCarSharpness = 0.5f;
  f32 dustCarHeight = 0.5f;
  u32 fogColor = 0;
  f32 fogLuminanceEv100 = 0.0f;
  f32 fogDensity = 0.0f;
  f32 fogNear = 0.0f;
  f32 fogExpMul = 0.0f;
  f32 fogHeight = 0.0f;
  f32 fogSunNear = 0.0f;
  f32 fogSunPower = 8.0f;
  f32 tonemapToe = 0.1f;
  f32 whiteTemperature = 6500.0f;
  f32 whiteTint = 0.0f;
};

struct EnvironmentValues {
  EnvironmentSwitchedValues switched;
  u32 dustColor = 0xFFFFFFFFu;
  f32 dustGloss = 0.0f;
  f32 dustMetalness = 0.0f;
  bool dustEnabled = false;
  bool dustEnabledOnCar = false;
  bool dustEnabledOnLand = false;
  bool dustByNormals = true;
  bool dustGlossDriven = false;
  bool dustCarFromBelow = false;
  bool dustMaskEnabled = false;
  f32 dustMin = 0.0f;
  f32 dustMax = 10.0f;
  f32 dustTransparency = 1.0f;
  f32 dustSharpness = 0.5f;
  f32 dustHeight = 0.5f;
  f32 dustLandSharpness = 0.5f;
  f32 dustLandHeight = 0.5f;
  u32 dustLandscapeMaterial = 0;  // name id
  f32 dustMaskScale = 128.0f;
  FilePath dustMaskPath;
  f32 fogAerialGain = 1.0f;
  f32 sunDirVert = 155.0f;
  f32 sunDirHor = 40.0f;
  bool sunShadowsEnabled = true;
  f32 emissiveLumScale = 0.0f;
  f32 exposureCompensation = 0.0f;
  f32 minEV100 = 1.0f;
  f32 maxEV100 = 16.0f;
  f32 windYaw = 0.0f;
  f32 windForce = 0.3f;
  FilePath colorRemapPath;
  FilePath areaEffect;
  FilePath areaScreenEffect;
  FilePath skyDomeModelPath;
  Guid atmosphereId{};
  bool useAtmosphereSunColor = false;
  bool useAtmosphereSunIllum = false;
  Vec3 atmosphereSunIllum{0.0f, 0.0f, 0.0f};
  bool enableLightShaft = false;
  bool lightShaftUseSunColor = true;
  u32 lightShaftTint = 0xFFFFFFFFu;
  f32 lightShaftSunLuminanceScale = 0.0f;
  f32 lightShaftExponent = 20.0f;
};

// The common header of a preset record and its two operations on a `Preset` element.
class PresetRecord {
 public:
  PresetRecord(u64 key) : m_key(key) {}
  virtual ~PresetRecord() = default;
  // Appends one child element per key, in key order.
  virtual void Write(XmlNode element) const = 0;
  // Reads every key in order (a missing key keeps its value); the result of the last read.
  virtual bool Read(XmlNode element) = 0;

  u32 Id() const { return static_cast<u32>(m_key); }
  u32 Type() const { return static_cast<u32>(m_key >> 32); }
  const char* Name() const { return m_name; }
  // Cut at kPresetNameMax characters.
  void SetName(StringView name);

 private:
  u64 m_key;  // the id in the low half, the preset type in the high half
  char m_name[kPresetNameMax + 1] = {};
};

class EnvironmentPreset : public PresetRecord {
 public:
  static constexpr u32 kType = kEnvironmentPresetType;
  explicit EnvironmentPreset(u64 key) : PresetRecord(key) {}
  void Write(XmlNode element) const override;
  bool Read(XmlNode element) override;

  EnvironmentValues values;
};

class EnvironmentTogglePreset : public PresetRecord {
 public:
  static constexpr u32 kType = kEnvironmentTogglePresetType;
  static constexpr u32 kSwitchCount = 15;
  explicit EnvironmentTogglePreset(u64 key) : PresetRecord(key) {}
  void Write(XmlNode element) const override;
  bool Read(XmlNode element) override;
  bool IsOn(u32 bit) const { return bit < kSwitchCount && (switches >> bit & 1u) != 0; }

  u16 switches = 0;  // bit i: the i-th switched value is on
  EnvironmentSwitchedValues values;
  f32 onDuration = 1.0f;
  f32 offDuration = 1.0f;
};

// The table of one preset kind.
template <class Record>
class PresetTable {
 public:
  // Replaces the table by the presets of the list file; false (table untouched) when the path is not
  // an ".xml" or ".mxml" path, the file does not exist or does not parse. An ".mxml" file that does
  // not parse is tried once more as ".xml" (`path` is changed).
  static bool LoadList(FilePath& path);
  // Replaces the table by the presets of a parsed list; `source` names it in messages.
  static void LoadDocument(const XmlDocument& document, StringView source);
  // The position of the preset with that id, or -1 (also for -1).
  static i32 Find(u32 id);
  static const Record* Get(u32 id);
  static u32 Count();
  static const Record& At(u32 position);
  static const FilePath& LastFile();
  static void Clear();
};

using EnvironmentPresets = PresetTable<EnvironmentPreset>;
using EnvironmentTogglePresets = PresetTable<EnvironmentTogglePreset>;

namespace PresetIds {
// A free six-digit id in [100000, 999999] for the preset type, or -1 after 30 taken ones. The ids
// come from a generator of their own, so that loading presets never shifts the game's randomness.
i64 Generate(u32 type);
// Restarts the generator from `seed` (its state: seed mod 4294967291, 0 taken as 1, so within
// [1, 4294967290]). Unseeded, it starts from a random seed.
void Seed(u32 seed);
}  // namespace PresetIds

// The preset list files the environment and light presets share.
namespace PresetListFile {
// Opens a list (".xml" or ".mxml"; an ".mxml" that does not parse is read again as ".xml", which `path`
// then names). False when the path names neither, the file is missing or it does not parse.
bool Open(FilePath& path, XmlDocument& document);
// Each "Preset" of the document's first list without a version, with its id (generated for `type` when
// the entry asks for one) and its name with forward slashes (empty without one). Entries of another
// element, without an id, with one out of range or already `taken` are skipped (logged but the first).
void ForEach(const XmlDocument& document, StringView source, u32 type, bool (*taken)(u32 id),
             void (*take)(u32 id, const XmlNode& preset, StringView name, StringView file, void* user), void* user);
}  // namespace PresetListFile
