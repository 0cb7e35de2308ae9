#include "Game/GameEntity/DecalSplinePattern.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Text/TextTime.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace {
constexpr i64 kSortKeyBias = 21392;
constexpr i64 kLayerSortStep = 1337;
}  // namespace

u16 DecalSortKey(i32 layer, i32 sublayer) {
  const i64 key = i64(layer) * kLayerSortStep + sublayer + kSortKeyBias;
  return u16(key < 0 ? 0 : key > 0xFFFF ? 0xFFFF : key);
}

u8 PackDecalAlpha(f32 definitionAlpha, f32 opacity) {
  f32 a = definitionAlpha * opacity;
  if (!(a > 0.0f)) a = 0.0f;  // NaN too
  if (a > 1.0f) a = 1.0f;
  return u8(a * 255.0f);
}

bool ParseSpacingPeriod(const char* text, u32& out) {
  if (!text || !*text) {
    out = 0;
    return true;
  }
  if (*text == '-' || *text == '+' || *text == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  out = u32(v);
  return true;
}

void DecalSplinePatternSettings::Read(const XmlNode& node, const char* where) {
  *this = DecalSplinePatternSettings();
  const char* name = node.GetAttribute("pattern");
  if (name && *name) pattern = SharedString(name);
  f32 s[2] = {0.0f, 0.0f};
  if (ParseFloatList(node.GetAttribute("spacing"), s, 2) == 2) {
    spacing[0] = s[0];
    spacing[1] = s[1];
  }
  if (node.HasAttribute("spacingPeriod") && !ParseSpacingPeriod(node.GetAttribute("spacingPeriod"), spacingPeriod)) {
    CORE_LOG(LOG_ERROR, "DecalSpline '%s': bad spacingPeriod '%s'", where, node.GetAttribute("spacingPeriod"));
    spacingPeriod = 1;
  }
  spacingForPattern = XmlTextIsTrue(node.GetAttribute("spacingForPattern"));
  for (u32 i = 0;; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "variant_%u", i);
    if (!node.HasAttribute(key)) break;
    const char* text = node.GetAttribute(key);
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = std::strtoull(text, &end, 10);
    if (end == text || *text == '-' || errno != 0 || id > 0xFFFFFFFFull || (*end != ';' && *end != '\0')) {
      CORE_LOG(LOG_ERROR, "DecalSpline '%s': bad %s '%s'", where, key, text);
      continue;
    }
    DecalPatternVariant v;
    v.decalDef = u32(id);
    v.orientation = *end == ';' && std::strcmp(end + 1, "-Z") == 0 ? DecalPatternVariant::kMinusZ
                                                                    : DecalPatternVariant::kPlusZ;
    variants.PushBack(v);
  }
}

void DecalSplinePatternSettings::Write(XmlNode& node) const {
  if (!pattern.Empty()) node.SetAttribute("pattern", pattern.c_str());
  if (spacing[0] != 0.0f || spacing[1] != 0.0f) {
    char text[64];
    std::snprintf(text, sizeof text, "%g %g", double(spacing[0]), double(spacing[1]));
    node.SetAttribute("spacing", text);
  }
  if (spacingPeriod != 1) node.SetAttribute("spacingPeriod", spacingPeriod);
  if (spacingForPattern) node.SetAttribute("spacingForPattern", "true");
  for (u32 i = 0; i < variants.Size(); ++i) {
    char key[24], text[32];
    std::snprintf(key, sizeof key, "variant_%u", i);
    std::snprintf(text, sizeof text, "%u;%s", variants[i].decalDef,
                  variants[i].orientation == DecalPatternVariant::kMinusZ ? "-Z" : "+Z");
    node.SetAttribute(key, text);
  }
}

void DecalSpline::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  if (defTable && defTable->IsValid()) {
    defTable->GetInt("layer", m_layer);
    defTable->GetFloat("opacity", m_opacity);
  }
  SplineEntity::Spawn(transform, defTable, xmlNode);
  if (xmlNode) {
    StaticString512_t name;
    m_patternSettings.Read(*xmlNode, Describe(name));
  }
}

void DecalSpline::Save(XmlNode* xmlNode, bool transformOmitted) {
  SplineEntity::Save(xmlNode, transformOmitted);
  if (xmlNode) m_patternSettings.Write(*xmlNode);
}
