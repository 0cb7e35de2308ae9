#include "Game/WorldEntities/SkidMarks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Game/Entity/GameModuleConsole.h"

SkidMarks::SkidMarks(SkidMarkServices& services, const void* scene) : m_services(services), m_scene(scene) {
  m_used.Reserve(kStripSlots);
  m_fading.Reserve(kFadingInPlace);
}

SkidMarks::~SkidMarks() = default;

bool SkidMarks::InUse(i32 index) const { return index >= 0 && index < static_cast<i32>(kStripSlots) && m_inUse[index]; }

i32 SkidMarks::StartStrip(const Vec4& position, const Vec4& direction, const Vec4& normal,
                          const SkidStripRequest& request) {
  u32 slot = 0;
  while (slot < kStripSlots && m_inUse[slot]) ++slot;
  if (slot == kStripSlots) return -1;
  SkidStrip& s = m_strips[slot];
  s = SkidStrip();
  s.halves[0].preset = request.firstPreset;
  s.halves[1].preset = request.secondPreset;
  for (SkidStripHalf& half : s.halves) {
    half.builderValues[0] = request.builderValues[0];
    half.builderValues[1] = request.builderValues[1];
  }
  s.startPosition = s.headPosition = s.lastDrawn = position;
  s.startDirection = s.headDirection = direction;
  s.startNormal = s.headNormal = normal;
  s.group = request.group;
  s.previous = request.previous;
  // A strip that continues another close by fades in over what remains of the transition.
  if (InUse(request.previous)) {
    const SkidStrip& p = m_strips[request.previous];
    if (p.halves[1].decal != kNoSceneDecal && p.halves[1].preset == request.firstPreset && p.group == request.group) {
      const f32 t = Game_Skidmarks_TransitionDistance.Float();
      s.lengthCarried = t - std::min(Distance(position.Xyz(), p.headPosition.Xyz()) + p.lengthCarried, t);
    }
  }
  m_inUse[slot] = true;
  m_used.PushBack(static_cast<u16>(slot));
  return static_cast<i32>(slot);
}

i32 SkidMarks::ExtendStrip(i32 index, f32 length, bool newSegment) {
  // A free slot holds what its last strip left; the builder must not lay it again.
  if (!InUse(index)) return 0;
  SkidStrip& s = m_strips[index];
  if (InUse(s.previous)) m_services.UpdateStrip(*this, static_cast<u16>(s.previous), length);
  if (newSegment) {
    if (Game_Skidmarks_Debug.Int() != 0) {
      const Vec3 lift(0.0f, kDebugLift, 0.0f);
      const Vec3 from = s.lastDrawn.Xyz() + lift;
      const Vec3 to = s.headPosition.Xyz() + lift;
      m_services.DrawLine(from, to, kDebugColour, kDebugSeconds);
      char text[32];
      std::snprintf(text, sizeof(text), "%f", static_cast<f64>(Distance(from, to)));
      m_services.DrawText(to, text, kDebugColour, kDebugSeconds);
    }
    s.lastDrawn = s.headPosition;
  }
  return m_services.UpdateStrip(*this, static_cast<u16>(index), length);
}

void SkidMarks::FinishStrip(i32 index) {
  if (!InUse(index)) return;
  m_inUse[index] = false;
  for (u32 i = 0; i < m_used.Size(); ++i) {
    if (m_used[i] == index) {
      m_used.EraseSwap(i);
      break;
    }
  }
}

void SkidMarks::AddFadingMark(SceneDecalHandle decal, f64 fadeStart, f32 fadeDuration) {
  // A fade that never ends, or runs backwards, would keep the mark for ever or divide by zero.
  if (!std::isfinite(fadeStart) || !std::isfinite(fadeDuration) || fadeDuration <= 0.0f) {
    CORE_LOG(LOG_ERROR, "SkidMarks::AddFadingMark: refused a mark with fade start %f and duration %f", fadeStart,
             static_cast<f64>(fadeDuration));
    if (decal != kNoSceneDecal) m_services.Release(m_scene, decal);
    return;
  }
  m_fading.PushBack(SkidFadingMark{decal, m_scene, fadeStart, fadeDuration, false});
}

void SkidMarks::RemoveFading(u32 i) {
  if (m_fading[i].decal != kNoSceneDecal) m_services.Release(m_fading[i].scene, m_fading[i].decal);
  m_fading.EraseSwap(i);
}

void SkidMarks::Update() {
  const f64 now = m_services.NowSeconds();
  const u32 n = m_fading.Size();
  if (n > kCrowdedAbove) {
    const u32 over = n - kCrowdedAbove;
    const f64 a = std::clamp(1.0 - static_cast<f64>(over) / 512.0, 0.5, 1.0);
    u32 started = 0;
    for (SkidFadingMark& m : m_fading) {
      if (!m.started) continue;
      m.time = now + std::max(0.0, m.time - now) * a;
      ++started;
    }
    if (started < over) {
      for (SkidFadingMark& m : m_fading) {
        if (!m.started) m.time = now + std::max(0.0, m.time - now) - 1.0;
      }
    }
  }
  const f32 v = static_cast<f32>(car_skidmarks.Int());
  const f32 visibleSq = 2500.0f * v * v * v;
  u32 i = 0;
  while (i < m_fading.Size()) {
    SkidFadingMark& m = m_fading[i];
    if (m.decal != kNoSceneDecal && m_services.NearestViewerDistanceSq(m.scene, m.decal) > visibleSq) {
      RemoveFading(i);
      continue;
    }
    if (m.started) {
      const f64 remaining = std::max(0.0, m.time - now);
      if (remaining <= 0.0) {
        RemoveFading(i);
        continue;
      }
      if (m.decal != kNoSceneDecal)
        m_services.SetFade(m.scene, m.decal, static_cast<f32>(remaining / static_cast<f64>(m.fadeDuration)));
    } else if (m.time <= now) {
      m.started = true;
      m.time = now + m.fadeDuration;
    }
    ++i;
  }
}

void SkidMarks::Clear() {
  for (u16 index : m_used) {
    for (SkidStripHalf& half : m_strips[index].halves) {
      if (half.decal != kNoSceneDecal) m_services.Release(m_scene, half.decal);
      half.decal = kNoSceneDecal;
    }
    m_inUse[index] = false;
  }
  for (const SkidFadingMark& m : m_fading) {
    if (m.decal != kNoSceneDecal) m_services.Release(m.scene, m.decal);
  }
  // Back to the room made at start: a crowded moment does not keep its memory.
  Vector<u16> used("SkidMarks.Strips");
  used.Reserve(kStripSlots);
  m_used.Swap(used);
  Vector<SkidFadingMark> fading("SkidMarks.Fading");
  fading.Reserve(kFadingInPlace);
  m_fading.Swap(fading);
  m_services.ResetWheelStrips();
}

void SkidMarks::OnQualityChanged(i32 level) {
  if (level == 0) {
    Clear();
    return;
  }
  const f32 d = SkidmarkDrawDistance(level);
  const f32 distanceSq = d * d;
  for (u16 index : m_used) {
    for (const SkidStripHalf& half : m_strips[index].halves) {
      if (half.decal != kNoSceneDecal) m_services.SetDrawDistance(m_scene, half.decal, distanceSq);
    }
  }
  for (const SkidFadingMark& m : m_fading) {
    if (m.decal != kNoSceneDecal) m_services.SetDrawDistance(m.scene, m.decal, distanceSq);
  }
}
