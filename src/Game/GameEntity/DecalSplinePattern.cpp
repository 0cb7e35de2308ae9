/*
 * Keeps the pattern settings of a decal spline and turns each change to them into work for the
 * placement queue. Spawn fills the settings from the level node, and SetAttribute edits them
 * later. Both end in RequestRebuild, which clears the decals when there are no variants and
 * otherwise queues the spline, so new decals appear only once the queue has applied a result.
 * Opacity, layer and fade group skip that path and go straight to the existing scene items. The
 * queue holds a plain pointer to the spline, so its entry has to go before the entity does.
 */
#include "Game/GameEntity/DecalSplinePattern.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xxhash.h>

#include "Core/Base/Log.h"
#include "Core/Text/TextTime.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/Scene.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace {
// The bias puts layer 0, sublayer 0 at 21392, which leaves room for negative layers: layer -16
// gives -21392 + 21392 = 0, the lowest key.
constexpr i64 kSortKeyBias = 21392;
constexpr i64 kLayerSortStep = 1337;
}  // namespace

// A sublayer of 1337 weighs as much as one whole layer. Layer 33 gives 44121 + 21392 = 65513,
// while layer 34 would give 66850 and is held at 65535, so layers from there up share one key.
u16 DecalSortKey(i32 layer, i32 sublayer) {
  const i64 key = i64(layer) * kLayerSortStep + sublayer + kSortKeyBias;
  return u16(key < 0 ? 0 : key > 0xFFFF ? 0xFFFF : key);
}

u8 PackDecalAlpha(f32 definitionAlpha, f32 opacity) {
  f32 a = definitionAlpha * opacity;
  if (!(a > 0.0f)) a = 0.0f;  // NaN too
  if (a > 1.0f) a = 1.0f;
  // The cast truncates: 0.5 becomes 127.5 and packs as 127, and only a full 1.0 reaches 255.
  return u8(a * 255.0f);
}

bool ParseSpacingPeriod(const char* text, u32& out) {
  if (!text || !*text) {
    out = 0;
    return true;
  }
  // strtoull would accept a sign or a leading space and wrap a negative number round to a huge
  // one, so these are refused first.
  if (*text == '-' || *text == '+' || *text == ' ') return false;
  // strtoull sets errno on overflow but does not reset it on success, so a leftover value would
  // look like a failure.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  // The whole text has to be consumed: "0x10" gives 16 and "010" gives 8, but "08" stops at the 8
  // and fails.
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
  // An absent attribute keeps the default of 1, whereas one that is present but empty parses as 0.
  // Text that does not parse is logged and falls back to 1.
  if (node.HasAttribute("spacingPeriod") && !ParseSpacingPeriod(node.GetAttribute("spacingPeriod"), spacingPeriod)) {
    CORE_LOG(LOG_ERROR, "DecalSpline '%s': bad spacingPeriod '%s'", where, node.GetAttribute("spacingPeriod"));
    spacingPeriod = 1;
  }
  spacingForPattern = XmlTextIsTrue(node.GetAttribute("spacingForPattern"));
  // A bad variant is skipped but its number still counts as present, so the loop goes on. With
  // variant_1 bad, variant_2 lands at index 1 and Write later saves it under that number.
  for (u32 i = 0;; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "variant_%u", i);
    if (!node.HasAttribute(key)) break;
    const char* text = node.GetAttribute(key);
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = std::strtoull(text, &end, 10);
    // The id must end at the semicolon or at the end of the text: "120;-Z" leaves end on the
    // semicolon, and the orientation is compared from the next character.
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
  // The same entity always draws the same decal sequence.
  m_seed = XXH3_64bits(m_guid.bytes, sizeof(m_guid.bytes));
  // Without a node the settings keep their defaults, and without variants there is nothing to
  // average or to queue.
  if (xmlNode) {
    StaticString512_t name;
    m_patternSettings.Read(*xmlNode, Describe(name));
    if (!m_patternSettings.variants.Empty()) {
      DeriveAverages();
      RequestRebuild();
    }
  }
}

void DecalSpline::Save(XmlNode* xmlNode, bool transformOmitted) {
  SplineEntity::Save(xmlNode, transformOmitted);
  if (xmlNode) m_patternSettings.Write(*xmlNode);
}

namespace decal_spline_queue {
// Not owned: Install only replaces the pointer, and users of Get have to cope with null.
DecalSplineQueue* g_queue = nullptr;
}  // namespace decal_spline_queue

DecalSplineQueue* DecalSplineQueue::Get() { return decal_spline_queue::g_queue; }
void DecalSplineQueue::Install(DecalSplineQueue* queue) { decal_spline_queue::g_queue = queue; }

// Cheap to call repeatedly, as the placement queue keeps one entry per spline and only marks it
// for restart. The request counter goes up even when no queue is installed.
void DecalSpline::RequestRebuild() {
  if (IsRemoved()) return;
  if (m_patternSettings.variants.Empty()) {
    ClearDecals();
    return;
  }
  ++m_rebuildRequests;
  if (DecalSplineQueue* queue = DecalSplineQueue::Get()) queue->Queue(*this);
}

void DecalSpline::ClearDecals() {
  // The entry goes first, so that a job still running cannot hand its placements to a spline that
  // has just been cleared.
  if (DecalSplineQueue* queue = DecalSplineQueue::Get()) queue->Remove(*this);
  FreeItems();
  m_placements.Clear();
  UpdateBounds();
}

void DecalSpline::OnSplineChanged() {
  SplineEntity::OnSplineChanged();
  UpdateBounds();
  RequestRebuild();
}

// Clearing comes before the base removal because a queue entry left behind would still point at
// this entity at the next Update.
void DecalSpline::Remove() {
  ClearDecals();
  SplineEntity::Remove();
}

void DecalSpline::SetOpacity(f32 opacity) {
  m_opacity = opacity;
  ApplyItemOpacity();
  // The children take the same opacity (their own operation).
  for (EngineEntity* child = m_firstChild; child; child = child->NextSibling()) child->SetOpacity(opacity);
}

// The length test comes before memcmp so that it never reads past a short name, and it also
// refuses a bare "variant_" without a number.
bool DecalSpline::SpawnReadsAttribute(StringView name) const {
  static const StringView kVariant("variant_");
  const bool variant = name.len > kVariant.len && std::memcmp(name.ptr, kVariant.ptr, kVariant.len) == 0;
  return variant || name == StringView("pattern") || name == StringView("spacing") ||
         name == StringView("spacingPeriod") || name == StringView("spacingForPattern") ||
         SplineEntity::SpawnReadsAttribute(name);
}

// A refused value returns false before any setting changes. Branches that alter what the walk
// produces fall through to the rebuild at the end, and those that can update live items return
// early.
bool DecalSpline::SetAttribute(StringView name, StringView text) {
  String value;
  value.Assign(text);
  if (name == StringView("pattern")) {
    m_patternSettings.pattern = text.len ? SharedString(value.c_str()) : SharedString();
  } else if (name == StringView("spacing")) {
    // Room for a third number lets a list that is too long be told from a proper pair.
    f32 s[3] = {0.0f, 0.0f, 0.0f};
    // Exactly two numbers, or nothing changes.
    if (ParseFloatList(value.c_str(), s, 3) != 2 || !std::isfinite(s[0]) || !std::isfinite(s[1])) return false;
    m_patternSettings.spacing[0] = s[0];
    m_patternSettings.spacing[1] = s[1];
  } else if (name == StringView("spacingPeriod")) {
    // Parsed into a local so that bad text leaves the old period alone, unlike Read, which falls
    // back to 1.
    u32 period = 0;
    if (!ParseSpacingPeriod(value.c_str(), period)) return false;
    m_patternSettings.spacingPeriod = period;
  } else if (name == StringView("spacingForPattern")) {
    m_patternSettings.spacingForPattern = XmlTextIsTrue(value.c_str());
  } else if (name == StringView("opacity")) {
    if (!SplineEntity::SetAttribute(name, text)) return false;
    SetOpacity(m_opacity);
    return true;
  } else if (name == StringView("layer") || name == StringView("sublayer")) {
    if (!SplineEntity::SetAttribute(name, text)) return false;
    // The decal items take the new sort key (the decal list re-orders them).
    if (Scene* scene = GetScene())
      for (SceneItemHandle item : m_items)
        if (scene->Decals().IsValidHandle(item)) scene->Decals().SetLayer(item, SortKey());
    return true;
  } else if (name == StringView("fadeGroup")) {
    if (!SplineEntity::SetAttribute(name, text)) return false;
    if (Scene* scene = GetScene())
      for (SceneItemHandle item : m_items)
        if (scene->Decals().IsValidHandle(item)) scene->Decals().SetFadeGroup(item, ItemFadeGroup());
    return true;
  } else if (name == StringView("fadeIn") || name == StringView("fadeOut") || name == StringView("snapEnabled")) {
    // The walk works the fade factor into each placement's opacity, so a new fade range needs new
    // placements.
    if (!SplineEntity::SetAttribute(name, text)) return false;
  } else {
    return SplineEntity::SetAttribute(name, text);
  }
  RequestRebuild();
  return true;
}

bool DecalSpline::GetAttribute(StringView name, PropertyValue& value) {
  if (name == StringView("pattern")) {
    value.SetText(StringView(m_patternSettings.pattern.c_str()));
  } else if (name == StringView("spacingPeriod")) {
    value.SetInt(static_cast<i32>(m_patternSettings.spacingPeriod));
  } else if (name == StringView("spacingForPattern")) {
    value.SetBool(m_patternSettings.spacingForPattern);
  } else if (name == StringView("spacing")) {
    value.SetFloats(m_patternSettings.spacing, 2);
  } else {
    return SplineEntity::GetAttribute(name, value);
  }
  return true;
}
