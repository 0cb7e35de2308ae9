// The material of a water volume in its two forms (legacy water: texture slots and the `_legacy`
// fields; layered water: samplers and the layered parameters), where each value comes from (built-in
// defaults, the definition's table, the level file), the text properties of editors and scripts, and
// the upgrade of legacy level files when layered water is available.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/Renderer/WaterMaterialInfo.h"

class ScriptTable;
class XmlNode;

struct WaterParamInfo {
  const char* key;     // property and member-table key
  const char* defKey;  // definition key
  bool colour;
  f32 defaultValue;
  u32 defaultColour;
};
const WaterParamInfo& GetWaterParamInfo(WaterParam p);

// A zeroed record filled with the legacy or the layered defaults.
void BuildDefaultWaterParams(bool layeredAvailable, WaterParams& out);

struct WaterMaterialState {
  WaterParams params;
  u32 version = 0;  // 0 none, 1 legacy, 2 layered
  u8 exportToHeightmap = 0;
  f32 depth = 1.0f;
  bool legacyWater = true;
};

// The spawn steps of the material: defaults, water type from "type_num", the level node's attributes
// and the definition's layered values (the medium-wave normal strength from "medwaveStrength"), the
// version-1 upgrade when layered water is available, and the version the water is saved with.
void ReadWaterMaterial(const ScriptTable* def, const XmlNode* node, bool layeredAvailable, WaterMaterialState& state);
// The material's attributes after the path's own.
void SaveWaterMaterial(const WaterMaterialState& state, XmlNode& node);

enum class WaterPropertyChange { NotMine, Unchanged, Refused, Parameters, Textures, Depth, WaterType, ExportFlag };
// One property from text (keys matched exactly). What changed tells the caller what to redo.
WaterPropertyChange SetWaterProperty(WaterMaterialState& state, StringView key, const char* text);

// At most 260 characters, "\" turned into "/", interned; 0 for an empty text.
u32 NormalizeTexturePath(StringView text);
