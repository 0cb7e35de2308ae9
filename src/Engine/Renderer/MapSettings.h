// The scene-wide render settings a level may override in its "settings.mxml": tree billboard
// distance scale, far clip plane, the GI floor-map clamp, the grass renderer, volumetric fog and the
// light-probe baking parameters. Plain data and its reader.
#pragma once
#include <cfloat>

#include "Core/Xml/XmlDocument.h"

struct MapSettings {
  static constexpr f32 kNotSet = FLT_MAX;  // the far clip plane a level did not set

  f32 billboardDistanceScale = 1.0f;  // greater than 0
  f32 farClipPlane = kNotSet;
  bool clampFloorMap = true;
  bool enableGrassNewRender = false;
  bool enableVolumetricFog = false;
  f32 probeBakingNearClipPlane = 2000.0f;
  bool probeBakingDisableFog = false;
};

// The values of a parsed "settings.mxml" over `out` (the first top-level "Settings" element, the
// first child of each name, the first attribute of each name); a document without "Settings" leaves
// `out` alone.
void ReadMapSettings(const XmlDocument& document, MapSettings& out);
