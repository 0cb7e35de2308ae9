// Which textures a water volume needs before it may be drawn: the paths its material requests (the
// legacy colour map, detail maps or 64 bump animation frames; the ten layered samplers) and the list
// the level's precache pass names before the water entity exists.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

class XmlNode;
struct RenderTexture;
struct WaterParams;

constexpr u32 kWaterBumpFrames = 64;
constexpr u32 kWaterLayeredTextures = 10;

// Counted references to the textures of one water material, taken from the installed texture manager
// (none without one: a process that draws nothing waits for nothing). Moving hands the references
// over; destroying or releasing gives them back.
struct WaterTextureHolder {
  RenderTexture* frames[kWaterBumpFrames] = {};
  RenderTexture* detail = nullptr;
  RenderTexture* detail2 = nullptr;
  RenderTexture* colour = nullptr;
  // Flow map, big-wave displacement and water, medium-wave displacement and water, foam, caustics,
  // dirt albedo, gloss and normal.
  RenderTexture* layered[kWaterLayeredTextures] = {};

  WaterTextureHolder() = default;
  WaterTextureHolder(const WaterTextureHolder&) = delete;
  WaterTextureHolder& operator=(const WaterTextureHolder&) = delete;
  WaterTextureHolder(WaterTextureHolder&& other) noexcept { *this = static_cast<WaterTextureHolder&&>(other); }
  WaterTextureHolder& operator=(WaterTextureHolder&& other) noexcept;
  ~WaterTextureHolder() { Release(); }

  // Requests what the material draws with: with layered water the ten samplers (each slot's old
  // reference released first); otherwise the colour map when set, then the two detail maps when the
  // legacy animation type is not 0, else the 64 bump frames when their directory is set.
  void Load(const WaterParams& params, bool layeredAvailable);
  // Whether every held texture has finished loading (an empty slot counts as loaded).
  bool IsComplete() const;
  void ReleaseLegacy();
  void ReleaseLayered();
  void Release() {
    ReleaseLegacy();
    ReleaseLayered();
  }
  // Takes over the layered references of `from`, giving back the ones held.
  void TakeLayered(WaterTextureHolder& from);
};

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
