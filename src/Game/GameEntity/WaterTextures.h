// Which textures a water volume needs before it may be drawn: the paths its material requests (the
// legacy colour map, detail maps or 64 bump animation frames; the ten layered samplers) and the list
// the level's precache pass names before the water entity exists.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

class XmlNode;
struct WaterParams;

constexpr u32 kWaterBumpFrames = 64;

// The frame directory with "01".."64" appended as a path part.
void WaterBumpFramePath(StringView directory, u32 frame, String& out);

// The paths the material requests: with layered water the ten samplers in holder order (empty slots
// give empty paths); otherwise the colour map when set, then the two detail maps when the legacy
// animation type is not 0, else the 64 frames of the bump animation directory when set.
void WaterMaterialTexturePaths(const WaterParams& params, bool layeredAvailable, Vector<String>& out);

// The precache list of a water node (null: the defaults): without layered water the legacy textures
// (frames skipped when "user3" starts with 1, T, t, Y or y); always the ten samplers from their
// attributes or the layered defaults. "\" becomes "/" and each path is cut to 260 characters.
void WaterPrecachePaths(const XmlNode* node, bool layeredAvailable, Vector<String>& out);
