/*
 * Holds the decal presets in one flat table and fills it from an XML list. LoadList opens the
 * document and passes it to LoadDocument, which empties the table, then gives each element a fresh
 * copy of FileDefaults, lets ReadPreset write over it and stores the result with Set. Lookups scan
 * the table from the front, so their cost grows with the number of presets.
 */
#include "Engine/Renderer/DecalPresets.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/String.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "Engine/Renderer/XmlValues.h"

namespace {
struct Entry {
  u32 id;
  DecalPresetSettings settings;
};
Vector<Entry>& Table() {
  static Vector<Entry> table;
  return table;
}
}  // namespace

// The pointer leads into the table's own storage, so don't keep it across a Set that may add an
// entry, or across Clear.
const DecalPresetSettings* DecalPresets::Find(u32 id) {
  for (const Entry& e : Table())
    if (e.id == id) return &e.settings;
  return nullptr;
}

// Replacing a known id in place keeps ids unique, which is why Find can stop at its first match.
void DecalPresets::Set(u32 id, const DecalPresetSettings& settings) {
  for (Entry& e : Table())
    if (e.id == id) {
      e.settings = settings;
      return;
    }
  Table().PushBack(Entry{id, settings});
}

void DecalPresets::Clear() { Table().Clear(); }

u32 DecalPresets::Count() { return Table().Size(); }

// ---- the list file ----

DecalPresetSettings DecalPresets::FileDefaults() {
  // Fields not assigned here keep the initial values of the struct.
  DecalPresetSettings s;
  s.normalPath = NameTable::Intern(StringView("textures/decals/default_n"));
  s.uniformGlow = 0xFF000000u;
  s.defaultHeight = 1.0f;
  s.defaultSharpness = 0.0f;
  s.normalBlend = 0;
  // Bits 0 and 2, onStatic and onLandscape. ReadPreset zeroes the mask before reading, so this
  // value lasts only where the defaults are used without it.
  s.drawMask = 5;
  s.materialTraitDrawMask = 3;
  return s;
}

namespace {
// A missing element or one without a value attribute leaves `out` as it was, so the caller's
// default stands.
void ReadColor(XmlNode element, const char* key, u32& out) {
  XmlNode node = element.Child(key);
  if (node.IsNull() || !node.HasAttribute("value")) return;
  // A text that is no colour reads as opaque white.
  if (!ReadColorValue(element, key, out)) out = 0xFFFFFFFFu;
}

bool AttributeTrue(const XmlAttribute& a) { return XmlTextIsTrue(a.Value()); }
}  // namespace

// Expects `s` to hold the defaults already. Both draw masks are reset here whatever `s` held;
// `name` serves only the error message.
void DecalPresets::ReadPreset(XmlNode element, StringView name, DecalPresetSettings& s) {
  ReadNameValue(element, "NormalPath", s.normalPath);
  ReadNameValue(element, "AlbedoPath", s.albedoPath);
  ReadNameValue(element, "SpecularPath", s.specularPath);
  ReadVec4Value(element, "NormalRect", s.rects[0]);
  ReadVec4Value(element, "AlbedoRect", s.rects[1]);
  ReadVec4Value(element, "SpecularRect", s.rects[2]);
  ReadColor(element, "UniformAlbedo", s.uniformAlbedo);
  ReadColor(element, "UniformGlow", s.uniformGlow);
  ReadFloatValue(element, "UniformMetalness", s.uniformMetalness);
  ReadFloatValue(element, "UniformGloss", s.uniformGloss);
  ReadFloatValue(element, "DefaultHeight", s.defaultHeight);
  ReadFloatValue(element, "HeightMid", s.heightMid);
  ReadFloatValue(element, "HeightAmplitude", s.heightAmplitude);
  ReadFloatValue(element, "DefaultSharpness", s.defaultSharpness);
  ReadFloatValue(element, "DefaultSize", s.defaultSize);
  ReadFloatValue(element, "DefaultThickness", s.defaultThickness);
  ReadFloatValue(element, "ZFadeFactor", s.zFadeFactor);
  ReadFloatValue(element, "AngleFadeFactor", s.angleFadeFactor);
  ReadFloatValue(element, "AlbedoOpacity", s.albedoOpacity);
  ReadFloatValue(element, "NormalOpacity", s.normalOpacity);
  ReadFloatValue(element, "SpecularOpacity", s.specularOpacity);
  ReadFloatValue(element, "GlowLuminance", s.glowLuminance);
  ReadBoolValue(element, "UseBoxNormal", s.useBoxNormal);
  ReadBoolValue(element, "UseGlow", s.useGlow);
  ReadBoolValue(element, "UseGlowColorFromAlbedo", s.useGlowColorFromAlbedo);
  ReadBoolValue(element, "UseFadeByNormal", s.useFadeByNormal);
  // Only a glow with all bits zero is replaced, by the same opaque black that FileDefaults sets.
  if (s.uniformGlow == 0) s.uniformGlow = 0xFF000000u;

  // Without the element a preset is drawn on nothing.
  s.drawMask = 0;
  // The position of a name in kBits is its bit: onStatic and onGrass both true give 1 | 8 = 9.
  // Attributes with other names are ignored.
  if (XmlNode mask = element.Child("DrawMask"); !mask.IsNull()) {
    static constexpr const char* kBits[] = {"onStatic", "onDynamic", "onLandscape", "onGrass"};
    for (XmlAttribute a = mask.FirstAttribute(); !a.IsNull(); a = a.Next())
      for (u32 bit = 0; bit < 4; ++bit)
        if (std::strcmp(a.Name(), kBits[bit]) == 0 && AttributeTrue(a)) s.drawMask |= 1u << bit;
  }
  // Only a trait written as false is left out.
  s.materialTraitDrawMask = 3;
  // Starts from both bits set, so an absent element or attribute keeps its trait. With
  // onTransparent false the mask becomes 3 & ~1 = 2.
  if (XmlNode traits = element.Child("MaterialTraitDrawMask"); !traits.IsNull()) {
    static constexpr const char* kTraits[] = {"onTransparent", "onOpaque"};
    for (u32 bit = 0; bit < 2; ++bit) {
      XmlAttribute a = traits.Attribute(kTraits[bit]);
      if (!a.IsNull() && !AttributeTrue(a)) s.materialTraitDrawMask &= ~(1u << bit);
    }
  }
  if (XmlNode blend = element.Child("NormalBlend"); !blend.IsNull()) {
    static constexpr const char* kBlends[] = {"Linear", "Overlay", "Override"};
    const char* text = blend.GetAttribute("value");
    // 3 is one past the last index of kBlends and marks that no name matched. The comparison is
    // case-sensitive, and after the error is logged the 3 stays in the settings.
    s.normalBlend = 3;
    for (u32 i = 0; i < 3; ++i)
      if (std::strcmp(text, kBlends[i]) == 0) s.normalBlend = i;
    if (s.normalBlend == 3) {
      const String at(name);
      CORE_LOG(LOG_ERROR, "Incorrect normal blend value for decal '%s'.", at.c_str());
    }
  }
}

bool DecalPresets::LoadList(FilePath& path) {
  XmlDocument document;
  // A failed open returns before LoadDocument clears anything, so the presets loaded earlier
  // remain.
  if (!PresetListFile::Open(path, document)) return false;
  LoadDocument(document, path.View());
  return true;
}

void DecalPresets::LoadDocument(const XmlDocument& document, StringView source) {
  // Clearing first means the id check below finds only presets already stored from this same
  // document.
  Clear();
  PresetListFile::ForEach(
      document, source, kPresetType, [](u32 id) { return Find(id) != nullptr; },
      [](u32 id, const XmlNode& element, StringView name, StringView, void*) {
        DecalPresetSettings s = FileDefaults();
        ReadPreset(element, name, s);
        Set(id, s);
      },
      nullptr);
}
