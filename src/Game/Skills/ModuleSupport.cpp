/*
 * Helpers for car modules that work independently of each other. The sight cache keeps its own
 * records and timer, while the highlight and stealth functions compute from their arguments alone.
 * For placed units, the handle from MakeUnitWorkEffect is kept by the caller and passed to
 * UpdateUnitPerkEffect, which resolves it on each call.
 */
#include "Game/Skills/ModuleSupport.h"

#include <algorithm>
#include <cmath>

#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"

const LineOfSightCache::Record* LineOfSightCache::Find(u32 targetId) const {
  for (const Record& r : m_records)
    if (r.target == targetId) return &r;
  return nullptr;
}

bool LineOfSightCache::IsVisible(const EngineEntity* observer, const EngineEntity* target, u32 targetId, f64 now,
                                 Trace trace, void* user) {
  // A refusal is also false, so it does not mean the target is hidden; the last traced answer
  // comes from Find. After a trace at 10.0, calls for any target are refused until 10.2.
  if (now < m_nextTrace || !observer || !target || !trace) return false;
  Record* record = nullptr;
  for (Record& r : m_records)
    if (r.target == targetId) record = &r;
  if (!record) {
    if (m_records.Size() >= kCapacity) {
      u32 oldest = 0;
      for (u32 i = 1; i < m_records.Size(); ++i)
        if (m_records[i].time < m_records[oldest].time) oldest = i;
      // The last record fills the gap, so the records are in no fixed order and are looked up by
      // target id.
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

u32 PackHighlightColour(const Vec3& rgb) {
  // The small term keeps black from dividing by zero. It also holds the top component just under
  // one: (1, 0.5, 0) packs as 2046, 1023 and 0.
  const f32 m = std::max({rgb.x, rgb.y, rgb.z}) + 1e-6f;
  const auto part = [m](f32 v, f32 scale) {
    const f32 q = std::clamp(v / m, 0.0f, 1.0f) * scale;
    return static_cast<u32>(q);
  };
  return (part(rgb.x, 2047.0f) << 21) | (part(rgb.y, 2047.0f) << 10) | part(rgb.z, 1023.0f);
}

f32 HighlightGlow(const Vec3& rgb, f32 strength, f32 x) {
  const f32 L = 0.2126729f * rgb.x + 0.7151522f * rgb.y + 0.072175f * rgb.z;
  // Dividing by luminance makes darker hues glow harder: at strength 8 and x 1, white gives about
  // 1 and pure blue about 13.9.
  const f32 f = L >= 1e-6f ? strength * 0.125f / L : 0.0f;
  const f32 m = std::max({rgb.x, rgb.y, rgb.z}) + 1e-6f;
  const f32 v = m * f * x;
  return std::isfinite(v) ? v : 0.0f;
}

bool StealthHiddenFrom(const StealthQuery& q) {
  if (q.stealthLevel < 0.85f || q.ownerIsPlayer || q.friendOfPlayer || !q.localSlotValid) return false;
  if (!q.playerHasCar) return true;
  // The distance is squared, so the drone is hidden from 35 units on.
  return q.distanceSqToCar >= 1225.0f;
}

EntityHandle MakeUnitWorkEffect(EngineEntity& unit) {
  EntityWorld* world = unit.World();
  if (!world) return kNoEntityHandle;
  EffectEntity* fx = EffectEntity::Create(*world, unit.m_layerMask, unit.GetTransform());
  if (!fx) return kNoEntityHandle;
  unit.AttachChild(fx, 0);
  fx->Stop();
  return fx->Handle();
}

void UpdateUnitPerkEffect(EntityHandle workEffect, EngineEntity* owner, bool manualLock) {
  EffectEntity* fx = EffectEntity::FromHandle(workEffect);
  const Car* car = owner ? AsCar(owner) : nullptr;
  if (!fx || !car || !car->perk.def || car->perk.def->droneEffect == 0) return;
  const bool works = manualLock && car->perk.def->mechanics == PerkMechanic::RATMASTER && car->perk.stack == 2;
  if (!works) {
    if (fx->IsPlaying()) fx->Stop();
    return;
  }
  // The effect is set before the restart below, so that the restart plays the perk's effect.
  if (fx->RequestedEffect() != car->perk.def->droneEffect) fx->SetEffect(car->perk.def->droneEffect);
  if (!fx->IsPlaying()) fx->Restart(false);
}
