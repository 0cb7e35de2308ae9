/*
 * Helpers for the car modules: a rate-limited cache of sight tests, the look of a burnt or
 * recovering entity, and the rule that hides a stealthed one. DamageHighlight::Update advances the
 * entity's two smoothed looks and hands the one in force to Apply, which packs its colour, glow
 * and shading into the mesh item's custom data. When neither look is left, the item's effect flag
 * is cleared again.
 */
#include "Game/CarModules/ModuleSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Projectile/DamageEffectSettings.h"

const LineOfSightCache::Record* LineOfSightCache::Find(u32 targetId) const {
  for (const Record& r : m_records)
    if (r.target == targetId) return &r;
  return nullptr;
}

// One trace budget serves all targets: after a trace, calls answer false until kTracePeriod has
// passed, even for a target whose record says visible. The last stored answer comes from Find.
bool LineOfSightCache::IsVisible(const EngineEntity* observer, const EngineEntity* target, u32 targetId, f64 now,
                                 Trace trace, void* user) {
  if (now < m_nextTrace || !observer || !target || !trace) return false;
  Record* record = nullptr;
  for (Record& r : m_records)
    if (r.target == targetId) record = &r;
  if (!record) {
    if (m_records.Size() >= kCapacity) {
      u32 oldest = 0;
      for (u32 i = 1; i < m_records.Size(); ++i)
        if (m_records[i].time < m_records[oldest].time) oldest = i;
      // The last record moves into the place of the oldest, so the list keeps no order.
      m_records[oldest] = m_records[m_records.Size() - 1];
      m_records.PopBack();
    }
    m_records.PushBack(Record{targetId, false, 0.0});
    record = &m_records[m_records.Size() - 1];
  }
  record->time = now;
  record->visible = trace(*observer, *target, user);
  m_nextTrace = now + kTracePeriod;
  return record->visible;
}

// The largest channel scales the others; red takes the top 11 bits, green the next 11, blue the
// low 10. (1, 0.5, 0) gives 2046, 1023 and 0, as the small epsilon and the truncation cost red one
// step.
u32 PackHighlightColour(const Vec3& rgb) {
  const f32 m = std::max({rgb.x, rgb.y, rgb.z}) + 1e-6f;
  const auto part = [m](f32 v, f32 scale) {
    const f32 q = std::clamp(v / m, 0.0f, 1.0f) * scale;
    return static_cast<u32>(q);
  };
  return (part(rgb.x, 2047.0f) << 21) | (part(rgb.y, 2047.0f) << 10) | part(rgb.z, 1023.0f);
}

f32 HighlightGlow(const Vec3& rgb, f32 strength, f32 x) {
  // Dividing by the luminance makes colours of equal strength glow alike: white at strength 8 and
  // x 1 gives about 1. Near-black gives 0 instead of a huge factor.
  const f32 L = 0.2126729f * rgb.x + 0.7151522f * rgb.y + 0.072175f * rgb.z;
  const f32 f = L >= 1e-6f ? strength * 0.125f / L : 0.0f;
  const f32 m = std::max({rgb.x, rgb.y, rgb.z}) + 1e-6f;
  const f32 v = m * f * x;
  return std::isfinite(v) ? v : 0.0f;
}

namespace {
constexpr u32 kLookFlag = 4;  // the material effect of a tinted look
}  // namespace

void DamageHighlight::Apply(MeshContainer& items, SceneItemHandle item, const DamageHighlightSetting& setting, f32 x,
                            RenderTexture* texture) {
  items.SetItemFlag(item, kSceneItemMaterialEffectFlag, kLookFlag);
  const f32 glow = HighlightGlow(setting.colour, setting.strength, x);
  u32 words[4] = {PackHighlightColour(setting.colour), 0, 0, 0};
  std::memcpy(&words[1], &glow, 4);
  for (u32 i = 0; i < 2; ++i)
    words[2 + i] = static_cast<u32>(FloatToHalf(setting.shading[2 * i])) << 16 | FloatToHalf(setting.shading[2 * i + 1]);
  items.SetItemCustomData(item, kSceneItemMaterialEffectData, words);
  items.SetItemTexture(item, kSceneItemMaterialEffectTexture, texture);
}

void DamageHighlight::Update(const Context& context, EngineEntity& entity) {
  MeshContainer* items = MeshesOf(entity);
  if (!items) return;
  const DamageEffectSettings& settings = context.settings ? *context.settings : GetDamageEffectSettings();
  CalcinationComponent* c = CalcinationComponentType::Get(&entity);
  if (c) {
    // Each look crosses the full range in its duration; a duration not above 0 jumps to the state.
    const auto step = [&](f32 duration) {
      const f32 v = duration > 0.0f ? context.dt / duration : 1.0f;
      return std::isfinite(v) && v > 0.0f ? v : 0.0f;
    };
    c->SmoothCalcination(step(settings.calcinationDuration), context.now);
    c->SmoothDecalcination(step(settings.decalcinationDuration), context.now);
    // Calcination wins: while it is above 0 the other look is not drawn, though it was stepped
    // above.
    if (c->smoothedCalcination > 0.0f) {
      Apply(*items, entity.m_sceneItem, settings.calcination, c->smoothedCalcination, context.textures[0]);
      return;
    }
    if (c->smoothedDecalcination > 0.0f) {
      Apply(*items, entity.m_sceneItem, settings.decalcination, c->smoothedDecalcination, context.textures[1]);
      return;
    }
  }
  // The flag is cleared where it still holds this look's value, so another effect's value stays.
  if (items->ItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag) == kLookFlag)
    items->SetItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag, 0);
}

bool StealthHiddenFrom(const StealthQuery& q) {
  if (q.stealthLevel < 0.85f || q.ownerIsPlayer || q.friendOfPlayer || !q.localSlotValid) return false;
  if (!q.playerHasCar) return true;
  // Compared squared: 1225 is 35 units. A player without a car gets no such near range.
  return q.distanceSqToCar >= 1225.0f;
}
