// The light presets lights refer to by id: a process-wide list of records with an id, a name and the
// settings of one light type. The application fills it once from the preset list file at start-up;
// lights only look presets up. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"
#include "Core/Xml/XmlDocument.h"

enum LightType : u32 {
  LIGHT_TYPE_POINT = 0,
  LIGHT_TYPE_PROJECTOR = 1,
  LIGHT_TYPE_DIRECTIONAL = 2,
  LIGHT_TYPE_NONE = 3,
};

// The values of one preset; which of them a light uses depends on the type.
struct LightPresetSettings {
  u32 type = LIGHT_TYPE_POINT;
  u32 color = 0xFFFFFFFFu;
  f32 power = 1.0f;        // point and projector
  f32 illuminance = 1.0f;  // directional
  f32 radius = 1.0f;       // point
  Vec3 boxCenter{0.0f, 0.0f, 0.0f};
  f32 fovX = 30.0f;  // projector, degrees
  f32 fovY = 30.0f;
  f32 nearClipPlane = 0.1f;
  f32 farClipPlane = 10.0f;
  f32 volumetricScatteringScale = 1.0f;
  bool specularEnabled = true;
  bool shadowsEnabled = false;
  bool enableSSCS = true;
  bool castDynamicShadows = false;
  bool linearFalloff = false;
  bool angleAffectsBrightness = false;
};

struct LightPreset {
  i32 id = -1;
  String name;
  u32 maskXY = 0;  // name ids of the light's shape masks
  u32 maskZ = 0;
  LightPresetSettings settings;
};

namespace LightPresets {
// The index of the preset with that id, or -1 (also for id -1).
i32 Find(i32 id);
// The id of the preset whose name is exactly `name` (same length and bytes), or -1.
i32 FindIdByName(StringView name);
const LightPreset& At(i32 index);
u32 Count();
// Adds a preset; false (nothing stored) when the id is -1 or already taken.
bool Add(const LightPreset& preset);
void Clear();

// The preset type id of lights among the game's preset lists.
constexpr u32 kPresetType = 160;
// The list file the application reads at start-up.
constexpr const char* kListPath = "assets/lights.mxml";
// A preset's content from its Preset element: the masks, then the "Type" element's type with all its
// defaults and the values of that type the element gives. False for a type other than "Point",
// "Projector" or "Directional" (nothing is taken for another type).
bool ReadPreset(XmlNode element, LightPreset& out);
// Replaces the list by the presets of the list file; false (list untouched) when the path is not an
// ".xml" or ".mxml" path, the file does not exist or does not parse. An ".mxml" file that does not
// parse is tried once more as ".xml" (`path` is changed).
bool LoadList(FilePath& path);
// Replaces the list by the presets of a parsed list document; `source` names it in messages.
void LoadDocument(const XmlDocument& document, StringView source);
}  // namespace LightPresets
