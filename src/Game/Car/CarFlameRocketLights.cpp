// The lights of a car's glowing flame rockets: rockets close together share one point light of
// "Lights_FlameRocket" at their centre, from a pool of lights the car keeps as children. The grouping is
// recomputed only when the set of glowing rockets changed; other frames only refresh the intensities.
// Fixed-size tables: a frame allocates nothing once the pool holds its lights.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/PointLightSpawn.h"

namespace carflamerocketlights {
// Each update drops rockets that are gone, gathers the glow of the others into a bit mask, then
// either refreshes intensities or has GroupFlameRockets cluster the glowing ones greedily. Bit i
// of a mask or member set stands for record i, and cluster k is shown by pool light k, so whatever
// reorders the rockets must set groupingChanged. The lights are children placed in the car's
// frame, which lets them follow the car between two groupings.
constexpr f32 kShareDistanceSq = 1.711f;  // m²: rockets closer to a seed share its light
constexpr f32 kMaxLocalZ = 0.301f;        // m along the car's z: never shared beyond it
constexpr f32 kNearWeightFloor = 0.5f;

// Packs the pairs of a symmetric table into a triangle: (3, 1) and (1, 3) both give 3 * 2 / 2 + 1
// = 4. The two indices must differ, since (2, 2) would give 3, the slot of (3, 0).
u32 PairIndex(u32 i, u32 j) { return i > j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }
// The one is 64 bits wide so that indices from 32 up still shift correctly; an index must stay
// below 64.
u64 Bit(u32 i) { return u64{1} << i; }

PointLight* PoolLight(EntityHandle h) {
  EngineEntity* e = EntityIdTable::Get(h);
  return e && e->IsA(PointLight::s_class) ? static_cast<PointLight*>(e) : nullptr;
}
void SetIntensity(PointLight& light, f32 value) {
  light.m_intensityScale = value;
  light.UpdateSceneLight();
}
}  // namespace carflamerocketlights

using namespace carflamerocketlights;

bool CarFlameRocketLights::AddRocket(EntityHandle rocket, u32 id) {
  if (rocketCount >= kMaxRockets) return false;
  // The grouping flag has to go up with the new rocket, or the next update could keep clusters
  // that know nothing of it. A full table refuses the rocket and changes nothing.
  rockets[rocketCount++] = Rocket{rocket, id};
  groupingChanged = true;
  return true;
}

u32 GroupFlameRockets(const CarFlameRocketLights::Record* records, u32 count, u64 glowMask, const Quat& toCar,
                      f32* distances, bool rebuildDistances, CarFlameRocketLights::Cluster* clusters) {
  using Cluster = CarFlameRocketLights::Cluster;
  count = std::min(count, CarFlameRocketLights::kMaxRockets);
  if (rebuildDistances) {
    for (u32 i = 1; i < count; ++i)
      for (u32 j = 0; j < i; ++j) {
        const Vec3 d = records[i].position - records[j].position;
        const Vec3 local = toCar.Rotate(d);
        // FLT_MAX keeps a pair apart in the car's z however near it is otherwise. Only this test
        // needs the car's frame; the squared length is the same in both.
        distances[PairIndex(i, j)] = std::fabs(local.z) >= kMaxLocalZ ? FLT_MAX : Dot(d, d);
      }
  }
  u32 clusterCount = 0;
  u64 assigned = 0;
  // Each round tries every unassigned glowing rocket as a seed, takes the best cluster and removes
  // its members from the later rounds.
  while ((assigned & glowMask) != glowMask) {
    Cluster best;
    Vec3 bestSum;
    // This comes to -99, below the lowest real score of 1 for a lone rocket, so the first seed
    // tried is accepted.
    f32 bestScore = (1.0f - 1.0f / 0.01f) + 0.0f;
    for (u32 i = 0; i < count; ++i) {
      if (!(glowMask & Bit(i)) || (assigned & Bit(i))) continue;
      Cluster c;
      c.count = 1;
      c.members = Bit(i);
      c.weight = 1.0f;
      Vec3 sum = records[i].position;
      for (u32 j = 0; j < count; ++j) {
        if (j == i || !(glowMask & Bit(j)) || (assigned & Bit(j))) continue;
        const f32 e = distances[PairIndex(i, j)];
        // Written as a negated less-than so that a NaN distance also counts as too far.
        if (!(e < kShareDistanceSq)) continue;
        c.members |= Bit(j);
        ++c.count;
        sum = sum + records[j].position;
        c.weight += 1.0f / std::max(kNearWeightFloor, e);
        c.maxDistanceSq = std::max(c.maxDistanceSq, e);
        c.glowSum += records[j].glow;
      }
      // The count decides first, because the weight term stays below 1 and only ranks seeds of
      // equal count. Two rockets 1 m apart weigh 1 + 1 = 2 and score 0.5 + 2 = 2.5; with a squared
      // distance of 0.5 or less they weigh 3 and score about 2.67. On a tie the lower index stays.
      const f32 score = (1.0f - 1.0f / c.weight) + static_cast<f32>(c.count);
      if (score > bestScore) {
        bestScore = score;
        c.glowSum += records[i].glow;
        best = c;
        bestSum = sum;
      }
    }
    if (best.count == 0) break;  // nothing left to seed (cannot happen while the mask has bits left)
    best.centre = bestSum * (1.0f / static_cast<f32>(best.count));
    clusters[clusterCount++] = best;
    assigned |= best.members;
    // A best count of 1 means that no remaining seed has a neighbour, as any pair would have
    // scored at least 2.
    if (best.count == 1) {
      // Nothing shares any more: every remaining rocket lights itself.
      for (u32 i = 0; i < count; ++i) {
        if (!(glowMask & Bit(i)) || (assigned & Bit(i))) continue;
        Cluster& c = clusters[clusterCount++];
        c = Cluster{};
        c.count = 1;
        c.members = Bit(i);
        c.weight = 1.0f;
        c.centre = records[i].position;
        c.glowSum = records[i].glow;
        assigned |= Bit(i);
      }
      break;
    }
  }
  return clusterCount;
}

void Car::UpdateFlameRocketLights(bool present) {
  CarFlameRocketLights& r = m_presentation.rocketLights;
  const auto darken = [&r] {
    for (u32 k = 0; k < r.lightCount; ++k)
      if (PointLight* light = PoolLight(r.lights[k])) SetIntensity(*light, 0.0f);
    r.lightsOn = false;
  };
  if (r.rocketCount == 0 || !present) {
    if (r.lightsOn) darken();
    return;
  }
  static CVar* quality = CVar::Find("Client.LightsQuality");
  if (quality && quality->Int() == 0) {
    for (u32 k = 0; k < r.lightCount; ++k)
      if (EngineEntity* light = EntityIdTable::Get(r.lights[k])) {
        DetachChild(light);
        light->Remove();
      }
    r.lightCount = 0;
    r.lightsOn = false;
    r.groupingChanged = true;
    return;
  }
  // The records, in rocket order; a rocket that is gone leaves its place to the last one.
  const CarPresentationHooks& hooks = CarPresentation();
  u64 glow = 0;
  for (u32 i = 0; i < r.rocketCount;) {
    EngineEntity* rocket = EntityIdTable::Get(r.rockets[i].entity);
    if (!rocket || rocket->IsRemoved()) {
      // The index is not advanced, so the rocket moved here is examined next. Its bit has changed,
      // which makes the old member sets useless and forces a regrouping.
      r.rockets[i] = r.rockets[--r.rocketCount];
      r.groupingChanged = true;
      continue;
    }
    CarFlameRocketLights::Record& rec = r.records[i];
    rec.entity = r.rockets[i].entity;
    rec.glow = hooks.rocketGlow ? hooks.rocketGlow(*rocket) : 0.0f;
    // The negated test turns a NaN glow into 0 as well as a negative one.
    if (!(rec.glow > 0.0f)) rec.glow = 0.0f;
    if (rec.glow > 0.0f) glow |= Bit(i);
    ++i;
  }
  r.recordCount = r.rocketCount;
  if (!r.groupingChanged && glow == r.previousGlowMask) {
    for (u32 k = 0; k < r.clusterCount && k < r.lightCount; ++k) {
      CarFlameRocketLights::Cluster& c = r.clusters[k];
      c.glowSum = 0.0f;
      for (u32 i = 0; i < r.recordCount; ++i)
        if (c.members & Bit(i)) c.glowSum += r.records[i].glow;
      if (PointLight* light = PoolLight(r.lights[k]))
        SetIntensity(*light, std::clamp(c.glowSum / static_cast<f32>(std::max(c.count, 1u)), 0.0f, 1.0f));
    }
    r.lightsOn = true;
    return;
  }
  if (glow == 0) {
    darken();
    // groupingChanged is left as it is, so a change made while nothing glows is still honoured
    // when a rocket lights up.
    r.previousGlowMask = 0;
    return;
  }
  for (u32 i = 0; i < r.recordCount; ++i)
    if (EngineEntity* rocket = EntityIdTable::Get(r.records[i].entity)) r.records[i].position = rocket->GetTransform().position;
  const Quat toCar = GetTransform().rotation.Conjugate();
  // Must be worked out before the next line overwrites the previous mask.
  const bool rebuild = r.groupingChanged || glow != r.previousGlowMask;
  r.previousGlowMask = glow;
  r.clusterCount = GroupFlameRockets(r.records, r.recordCount, glow, toCar, r.distances, rebuild, r.clusters);
  // The pool grows to the cluster count; a missing definition is reported once and makes no light.
  static const u32 lightDef = NameTable::Intern(StringView("Lights_FlameRocket"));
  while (r.lightCount < r.clusterCount && !r.lightDefMissing && World()) {
    EngineEntity* e = CreatePointLightEntity(lightDef, *World(), m_layerMask, Transform());
    PointLight* light = e && e->IsA(PointLight::s_class) ? static_cast<PointLight*>(e) : nullptr;
    if (!light) {
      if (e) e->Remove();
      CORE_LOG(LOG_ERROR, "Car: no point light of 'Lights_FlameRocket' for the flame rocket lights");
      r.lightDefMissing = true;
      break;
    }
    light->SetTurnedOn(true, false);
    SetIntensity(*light, 0.0f);
    // The range is read from the new light before any cluster widens it; the radius below is built
    // on this value.
    r.baseLightRange = light->m_radius;
    if (EngineEntity* parent = light->Parent()) parent->DetachChild(light);
    AttachChild(light);
    r.lights[r.lightCount++] = light->Handle();
  }
  // Lights beyond the cluster count are kept dark for later use, not removed.
  for (u32 k = r.clusterCount; k < r.lightCount; ++k)
    if (PointLight* light = PoolLight(r.lights[k])) SetIntensity(*light, 0.0f);
  const Vec3 carPosition = GetTransform().position;
  for (u32 k = 0; k < r.clusterCount && k < r.lightCount; ++k) {
    PointLight* light = PoolLight(r.lights[k]);
    const CarFlameRocketLights::Cluster& c = r.clusters[k];
    const Vec3 local = toCar.Rotate(c.centre - carPosition);
    if (!light || !std::isfinite(local.x) || !std::isfinite(local.y) || !std::isfinite(local.z)) continue;
    Transform t;
    t.position = local;
    light->SetLocalTransform(t);
    // The radius grows by half the distance from the seed to its farthest member: a squared
    // distance of 1.44 adds 0.6 m.
    light->m_radius = std::max(0.0f, 0.5f * std::sqrt(c.maxDistanceSq) + r.baseLightRange);
    SetIntensity(*light, std::clamp(c.glowSum / static_cast<f32>(c.count) + 0.05f * static_cast<f32>(c.count), 0.0f, 1.0f));
  }
  r.lightsOn = true;
  r.groupingChanged = false;
}
