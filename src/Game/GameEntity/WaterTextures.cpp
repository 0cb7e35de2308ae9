/*
 * Turns a water material into texture paths and into counted references held in the slots of
 * WaterTextureHolder. Load and WaterMaterialTexturePaths make the same choice from the material's
 * parameters: the layered samplers, or else the colour map followed by detail maps or bump frames.
 * WaterPrecachePaths works earlier, from the level node's attributes and the default tables, as no
 * parameters have been read by then. A reference leaves a slot either through Drop, which gives it
 * back to the texture manager, or through a move, which nulls the source slot.
 */
#include "Game/GameEntity/WaterTextures.h"

#include "Core/Containers/NameTable.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Game/GameEntity/WaterMaterial.h"

namespace {

// Entry i belongs with entry i of kSamplerDefaults, because WaterPrecachePaths walks both tables
// with one index; reorder them together.
constexpr const char* kSamplerAttributes[kWaterSamplerCount] = {
    "FlowMapSamplerPath",      "BigWaveDisplacementSamplerPath",
    "BigWaveWaterSamplerPath", "MedWaveDisplacementSamplerPath",
    "MedWaveWaterSamplerPath", "FoamSamplerPath",
    "CausticsSamplerPath",     "DirtAlbedoSamplerPath",
    "DirtGlossSamplerPath",    "DirtNormalSamplerPath"};
constexpr const char* kSamplerDefaults[kWaterSamplerCount] = {
    "textures/water/layered/flowmap_none",    "textures/water/layered/water_default_v",
    "textures/water/layered/water_default_w", "textures/water/layered/water_default_v",
    "textures/water/layered/water_default_w", "textures/water/layered/water_foam",
    "textures/water/layered/caustics_e",      "textures/water/layered/dirt/ground_a",
    "textures/water/layered/dirt/ground_g",   "textures/water/layered/dirt/ground_n"};

StringView TextOf(u32 id) { return id ? StringView(NameTable::GetText(id), NameTable::GetLength(id)) : StringView(); }

// Clears `out` before reading `text`, so `text` must not be a view of `out`.
void Normalized(StringView text, String& out) {
  out.Clear();
  const u32 n = text.size() < 260 ? text.size() : 260;
  for (u32 i = 0; i < n; ++i) out.PushBack(text[i] == '\\' ? '/' : text[i]);
}

// The node's attribute when present and not empty, else the default.
void AttributeOr(const XmlNode* node, const char* attribute, const char* fallback, String& out) {
  const char* value = node ? node->GetAttribute(attribute) : "";
  Normalized(StringView(*value ? value : fallback), out);
}

// The slot is nulled even when no manager is left to take the reference, so a second Drop of the
// same slot does nothing.
void Drop(RenderTexture*& texture) {
  if (!texture) return;
  if (TextureManager* manager = TextureManager::Get()) manager->Release(texture);
  texture = nullptr;
}

// Releases what the slot holds and requests the texture named by the interned (normalised) path `id`.
void Request(TextureManager* manager, u32 id, RenderTexture*& slot) {
  // Dropping first leaves the slot null when the id is 0 or there is no manager, instead of
  // keeping the old texture.
  Drop(slot);
  if (manager && id) slot = manager->Request(id);
}

// A missing manager counts as loaded: Request could not have filled a slot, so there is nothing to
// wait for.
bool Loaded(const TextureManager* manager, const RenderTexture* texture) {
  return !texture || !manager || manager->IsLoaded(texture);
}

void AddFrames(StringView directory, Vector<String>& out) {
  for (u32 i = 1; i <= kWaterBumpFrames; ++i) WaterBumpFramePath(directory, i, out.EmplaceBack());
}

}  // namespace

WaterTextureHolder& WaterTextureHolder::operator=(WaterTextureHolder&& other) noexcept {
  // Without this test Release would give back the very references that are about to be moved.
  if (this == &other) return *this;
  Release();
  for (u32 i = 0; i < kWaterBumpFrames; ++i) {
    frames[i] = other.frames[i];
    // Nulling the source keeps the destructor of `other` from releasing the same reference a
    // second time.
    other.frames[i] = nullptr;
  }
  for (RenderTexture* WaterTextureHolder::*slot :
       {&WaterTextureHolder::detail, &WaterTextureHolder::detail2, &WaterTextureHolder::colour}) {
    this->*slot = other.*slot;
    other.*slot = nullptr;
  }
  TakeLayered(other);
  return *this;
}

void WaterTextureHolder::ReleaseLegacy() {
  for (RenderTexture*& t : frames) Drop(t);
  Drop(detail);
  Drop(detail2);
  Drop(colour);
}

void WaterTextureHolder::ReleaseLayered() {
  for (RenderTexture*& t : layered) Drop(t);
}

void WaterTextureHolder::TakeLayered(WaterTextureHolder& from) {
  // Taking from itself would drop each slot and then copy back the null, losing the whole set.
  if (&from == this) return;
  for (u32 i = 0; i < kWaterLayeredTextures; ++i) {
    Drop(layered[i]);
    layered[i] = from.layered[i];
    from.layered[i] = nullptr;
  }
}

// Replaces only the slots it requests and leaves the others as they were. Start from an empty
// holder when the material may have switched between layered and legacy textures, as
// WaterVolume::LoadTextures does.
void WaterTextureHolder::Load(const WaterParams& params, bool layeredAvailable) {
  TextureManager* manager = TextureManager::Get();
  if (layeredAvailable) {
    for (u32 i = 0; i < kWaterLayeredTextures; ++i) Request(manager, params.samplers[i], layered[i]);
    return;
  }
  if (params.legacyTextures[kColorMap]) Request(manager, params.legacyTextures[kColorMap], colour);
  if (params.legacy.animationType != 0) {
    Request(manager, params.legacyTextures[kDetailMap], detail);
    Request(manager, params.legacyTextures[kDetail2Map], detail2);
    return;
  }
  const u32 directory = params.legacyTextures[kBumpAnimationFrames];
  if (!directory) return;
  String path;
  for (u32 i = 0; i < kWaterBumpFrames; ++i) {
    // Slots count from 0 and file names from 1: frames[0] holds "01" and frames[63] holds "64".
    WaterBumpFramePath(TextOf(directory), i + 1, path);
    Request(manager, NameTable::Intern(path.View()), frames[i]);
  }
}

// A holder with no textures at all is complete, so a material that names none is not kept waiting.
bool WaterTextureHolder::IsComplete() const {
  const TextureManager* manager = TextureManager::Get();
  if (!Loaded(manager, colour) || !Loaded(manager, detail) || !Loaded(manager, detail2)) return false;
  for (const RenderTexture* t : frames)
    if (!Loaded(manager, t)) return false;
  for (const RenderTexture* t : layered)
    if (!Loaded(manager, t)) return false;
  return true;
}

void WaterBumpFramePath(StringView directory, u32 frame, String& out) {
  FilePath base;
  base.Assign(directory);
  char part[4];
  // Two digits, tens first: frame 7 gives "07" and frame 64 gives "64". Hundreds are lost, so
  // frame must stay below 100.
  part[0] = static_cast<char>('0' + frame / 10 % 10);
  part[1] = static_cast<char>('0' + frame % 10);
  part[2] = 0;
  const FilePath joined = PathJoinFixed(base, StringView(part, 2));
  out.Assign(joined.View());
}

// Follows the same branches as WaterTextureHolder::Load; change the two together, or the listed
// paths no longer match the requested textures.
void WaterMaterialTexturePaths(const WaterParams& params, bool layeredAvailable, Vector<String>& out) {
  out.Clear();
  if (layeredAvailable) {
    for (u32 i = 0; i < kWaterSamplerCount; ++i) out.EmplaceBack().Assign(TextOf(params.samplers[i]));
    return;
  }
  if (params.legacyTextures[kColorMap]) out.EmplaceBack().Assign(TextOf(params.legacyTextures[kColorMap]));
  if (params.legacy.animationType != 0) {
    out.EmplaceBack().Assign(TextOf(params.legacyTextures[kDetailMap]));
    out.EmplaceBack().Assign(TextOf(params.legacyTextures[kDetail2Map]));
  } else if (params.legacyTextures[kBumpAnimationFrames]) {
    AddFrames(TextOf(params.legacyTextures[kBumpAnimationFrames]), out);
  }
}

void WaterPrecachePaths(const XmlNode* node, bool layeredAvailable, Vector<String>& out) {
  out.Clear();
  // Folds a null node into a null pointer, so AttributeOr needs a single test to fall back to the
  // defaults.
  const XmlNode* n = node && !node->IsNull() ? node : nullptr;
  String path;
  if (!layeredAvailable) {
    // The animation type is not consulted here, so the detail maps and the bump frames are both
    // listed. With a null node and no layered water that makes 3 + 64 + 10 = 77 paths,
    // "textures/water_nm" twice among them because both detail maps default to it.
    String colour, frames, detail, detail2;
    AttributeOr(n, "ColorMapPath", "textures/water/noise", colour);
    AttributeOr(n, "BumpAnimationFramesDirectory", "textures/water/medium_waves", frames);
    AttributeOr(n, "DetailMapPath", "textures/water_nm", detail);
    AttributeOr(n, "Detail2MapPath", "textures/water_nm", detail2);
    const bool skipFrames = n && XmlTextIsTrue(n->GetAttribute("user3"));
    for (const String* s : {&colour, &detail, &detail2})
      if (!s->Empty()) out.EmplaceBack().Assign(s->View());
    if (!skipFrames && !frames.Empty()) AddFrames(frames.View(), out);
  }
  for (u32 i = 0; i < kWaterSamplerCount; ++i) {
    AttributeOr(n, kSamplerAttributes[i], kSamplerDefaults[i], path);
    if (!path.Empty()) out.EmplaceBack().Assign(path.View());
  }
}

// Load indexes params.samplers with the holder's count and WaterMaterialTexturePaths with the
// sampler count; unequal values would make them cover different textures.
static_assert(kWaterLayeredTextures == kWaterSamplerCount, "the holder has a slot per sampler");
