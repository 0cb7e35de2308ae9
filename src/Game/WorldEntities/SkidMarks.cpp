/*
 * Keeps skid marks in two stages: a fixed array of strip slots being laid, and a growable list of
 * finished marks that wait, fade and are released. UpdateSegment is the path for laying: it grows
 * a segment or splits it, starting a successor and finishing the old one, whose decals later pass
 * through ReleaseSegment into the fading list. Update then ages that list and drops marks that
 * have faded or are too far away. A slot index means something only while InUse says so, because
 * finished slots are handed out again. Decals are owned by either a strip or the fading list, and
 * ownership moves by clearing the strip's handle.
 */
#include "Game/WorldEntities/SkidMarks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Game/Entity/GameModuleConsole.h"

// A slot is listed at most once in m_used, so this reservation covers it for good, while the
// fading list may grow past its own.
SkidMarks::SkidMarks(SkidMarkServices& services, const void* scene) : m_services(services), m_scene(scene) {
  m_used.Reserve(kStripSlots);
  m_fading.Reserve(kFadingInPlace);
}

SkidMarks::~SkidMarks() = default;

// The range test comes first, so -1 and kNoSkidSegment (65535 as i32) are answered with false and
// never index the array.
bool SkidMarks::InUse(i32 index) const { return index >= 0 && index < static_cast<i32>(kStripSlots) && m_inUse[index]; }

i32 SkidMarks::StartStrip(const Vec4& position, const Vec4& direction, const Vec4& normal,
                          const SkidStripRequest& request) {
  // The lowest free slot wins, so an index is reused soon after it is freed; a holder must not
  // keep it past FinishStrip.
  u32 slot = 0;
  while (slot < kStripSlots && m_inUse[slot]) ++slot;
  if (slot == kStripSlots) return -1;
  SkidStrip& s = m_strips[slot];
  // Clears everything the last strip left, decal handles included, since FinishStrip does not wipe
  // the slot.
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
  s.parameter = request.parameter;
  s.scene = request.scene ? request.scene : m_scene;
  s.layerMask = request.layerMask;
  // A strip that continues another close by fades in over what remains of the transition.
  if (InUse(request.previous)) {
    const SkidStrip& p = m_strips[request.previous];
    if (p.halves[1].decal != kNoSceneDecal && p.halves[1].preset == request.firstPreset && p.group == request.group) {
      const f32 t = Game_Skidmarks_TransitionDistance.Float();
      // With a transition of 2, a gap of 0.5 and 0.3 carried by the predecessor, this gives 2 -
      // 0.8 = 1.2. At a gap of 2 or more the min caps the sum and the result is 0.
      s.lengthCarried = t - std::min(Distance(position.Xyz(), p.headPosition.Xyz()) + p.lengthCarried, t);
    }
  }
  // Marked last, so a request whose previous names this same free slot does not pass the InUse
  // test above and continue itself.
  m_inUse[slot] = true;
  m_used.PushBack(static_cast<u16>(slot));
  return static_cast<i32>(slot);
}

i32 SkidMarks::ExtendStrip(i32 index, f32 length, bool newSegment) {
  // A free slot holds what its last strip left; the builder must not lay it again.
  if (!InUse(index)) return 0;
  SkidStrip& s = m_strips[index];
  // The predecessor is updated before the strip itself and its result is dropped; the caller gets
  // the strip's own.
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
  // The flag and the m_used entry must change together: Clear and OnQualityChanged walk m_used,
  // while the slot search reads the flags. The swap erase changes the order of m_used, which
  // nothing here relies on.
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
    // The decal was handed over with the call, so a refused mark has to be released here or no one
    // would hold it any more.
    if (decal != kNoSceneDecal) m_services.Release(m_scene, decal);
    return;
  }
  m_fading.PushBack(SkidFadingMark{decal, m_scene, fadeStart, fadeDuration, false});
}

// The swap erase moves the last mark into place i, so a caller that is iterating must look at i
// again and must drop its reference to the old mark.
void SkidMarks::RemoveFading(u32 i) {
  if (m_fading[i].decal != kNoSceneDecal) m_services.Release(m_fading[i].scene, m_fading[i].decal);
  m_fading.EraseSwap(i);
}

void SkidMarks::Update() {
  const f64 now = m_services.NowSeconds();
  const u32 n = m_fading.Size();
  if (n > kCrowdedAbove) {
    const u32 over = n - kCrowdedAbove;
    // The factor falls with the excess and stops at one half: 576 marks are 128 over and give
    // 0.75, and from 704 marks on it stays 0.5.
    const f64 a = std::clamp(1.0 - static_cast<f64>(over) / 512.0, 0.5, 1.0);
    u32 started = 0;
    for (SkidFadingMark& m : m_fading) {
      if (!m.started) continue;
      // Shortens what is left of a running fade, and does so again on each Update while the list
      // stays crowded. With a factor of 0.75, 4 seconds left become 3; fadeDuration is unchanged,
      // so the mark also gets fainter at once.
      m.time = now + std::max(0.0, m.time - now) * a;
      ++started;
    }
    // If fewer marks are fading than the list has too many, the waiting ones come one second
    // nearer to their start on each Update. A wait under a second ends up in the past, so that
    // mark starts in the loop below during this same call.
    if (started < over) {
      for (SkidFadingMark& m : m_fading) {
        if (!m.started) m.time = now + std::max(0.0, m.time - now) - 1.0;
      }
    }
  }
  const f32 v = static_cast<f32>(car_skidmarks.Int());
  // The squared distance grows with the cube of the setting: 1 gives 2500, a distance of 50, and 2
  // gives 20000, about 141. CreateSegmentDecal uses the same formula for new decals, so the two
  // should be changed together.
  const f32 visibleSq = 2500.0f * v * v * v;
  u32 i = 0;
  while (i < m_fading.Size()) {
    SkidFadingMark& m = m_fading[i];
    if (m.decal != kNoSceneDecal && m_services.NearestViewerDistanceSq(m.scene, m.decal) > visibleSq) {
      // i is not advanced, because another mark may now stand in this place.
      RemoveFading(i);
      continue;
    }
    if (m.started) {
      // Once started, time is the end of the fade, so the ratio to fadeDuration runs from 1 down
      // to 0. A mark without a decal counts down in the same way, just without the SetFade call.
      const f64 remaining = std::max(0.0, m.time - now);
      if (remaining <= 0.0) {
        RemoveFading(i);
        continue;
      }
      if (m.decal != kNoSceneDecal)
        m_services.SetFade(m.scene, m.decal, static_cast<f32>(remaining / static_cast<f64>(m.fadeDuration)));
    } else if (m.time <= now) {
      // From here time changes its meaning from start to end. The fade counts from now rather than
      // from the planned start, so a late Update does not cut it short.
      m.started = true;
      m.time = now + m.fadeDuration;
    }
    ++i;
  }
}

void SkidMarks::Clear() {
  // Frees the slots through their flags and leaves m_used alone during the walk; the list itself
  // is replaced below.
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
  // Comes last, when no slot is in use and the fading list is empty.
  m_services.ResetWheelStrips();
}

// Level 0 drops all marks; other levels keep them and pass the squared draw distance to each decal
// that exists, both on strips and in the fading list.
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

// ---- [SECTION] strip segments ----
namespace {
constexpr f32 kHalfDepth = 0.3f;
// A quarter of pi, compared with half the angle between two segments, so corners below a 90 degree
// turn are mitred.
constexpr f32 kQuarterTurn = 0.7853982f;
// Shorter than this a segment has no direction to lay a decal along.
constexpr f32 kShortestSegment = 0.01f;

// Negative input wraps upwards as well: -0.25 gives 0.75, which matters when the corner extensions
// exceed the predecessor's length.
f32 Fraction(f32 x) { return x - std::floor(x); }

Quat OrientationFrom(const Vec3& u) { return Quat::FromMatrix(Matrix4::FromDirection(u)); }

// The opacities of a blending segment: the new material rises over TD while the old one falls.
void BlendOpacities(f32 blendDistance, f32 length, SkidDecalShape* own, SkidDecalShape* blend) {
  const f32 td = Game_Skidmarks_TransitionDistance.Float();
  // A transition distance of zero or less would divide by zero; the blend then runs over a length
  // of 1.
  const f32 f = td > 0.0f ? 1.0f / td : 1.0f;
  const f32 o1 = std::clamp(f * blendDistance, 0.0f, 1.0f);
  const f32 o2 = std::clamp(f * (blendDistance + length), 0.0f, 1.0f);
  // The two decals add up to 1 at both ends. With a transition of 2, a blend distance of 0.5 and a
  // length of 1, the own decal goes from 0.25 to 0.75 and the blend decal from 0.75 to 0.25.
  own->opacityStart = o1;
  own->opacityEnd = o2;
  blend->opacityStart = 1.0f - o1;
  blend->opacityEnd = 1.0f - o2;
}
}  // namespace

// The tile length scales with the width, so testing a width of 1 answers for the preset itself.
// UpdateSegment stops a strip whose preset would not pass.
bool SkidMarks::CanLay(i32 preset) const {
  SkidDecalPreset p;
  return preset >= 0 && m_services.DecalPreset(preset, &p) && TileLength(p, 1.0f) > 0.0f;
}

// The longer texture side is scaled to the preset's size and the other side follows; the result is
// the strip width times b / a. A preset 1 wide and 4 high with size 2 gives a = 0.5 and b = 2, so
// a strip 0.3 wide repeats every 1.2.
f32 SkidMarks::TileLength(const SkidDecalPreset& p, f32 width) {
  f32 a = 0.0f, b = 0.0f;
  if (p.height < p.width) {
    a = p.size;
    b = p.width > 0.0001f ? p.size * p.height / p.width : 0.0f;
  } else {
    a = p.height > 0.0001f ? p.size * p.width / p.height : 0.0f;
    b = p.size;
  }
  return a > 0.0001f ? width * b / a : 0.0f;
}

u16 SkidMarks::StartSegment(const Vec3& start, const Vec3& normal, const Vec3& direction, i32 preset, i32 blendPreset,
                            u32 parameter, const void* scene, u32 layerMask, u16 predecessor) {
  SkidStripRequest r;
  r.firstPreset = preset;
  r.secondPreset = blendPreset;
  r.parameter = parameter;
  r.scene = scene;
  r.layerMask = layerMask;
  r.previous = predecessor == kNoSkidSegment ? static_cast<i16>(-1) : static_cast<i16>(predecessor);
  const i32 slot = StartStrip(Vec4(start, 1.0f), Vec4(direction, 0.0f), Vec4(normal, 0.0f), r);
  if (slot < 0) return kNoSkidSegment;
  // Until a corner is mitred the joint is the start itself, so FinishSegment can copy it without
  // asking whether there was one.
  m_strips[slot].joint = start;
  return static_cast<u16>(slot);
}

void SkidMarks::ReleaseSegment(u16 index, f32 fadeDelay) {
  if (!InUse(index)) return;
  SkidStrip& s = m_strips[index];
  // One second of fading per unit of length, capped at 10: a segment 4 long fades over 4 seconds.
  const f32 duration = std::min(Distance(s.startPosition.Xyz(), s.headPosition.Xyz()), 10.0f);
  const f64 start = m_services.NowSeconds() + static_cast<f64>(fadeDelay);
  for (SkidStripHalf& half : s.halves) {
    if (half.decal != kNoSceneDecal) AddFadingMark(half.decal, start, duration);
    // The fading list has taken the decal or released it, so the slot must not name it any longer
    // when it is freed.
    half.decal = kNoSceneDecal;
  }
  FinishStrip(index);
}

void SkidMarks::FinishSegment(u16 index, f32 fadeDelay, bool hasSuccessor) {
  if (!InUse(index)) return;
  SkidStrip& s = m_strips[index];
  // A laid strip holds on to its current segment and one predecessor, whose end can still be
  // reshaped at the corner. When the current one finishes, that older corner is settled and the
  // predecessor can start to fade.
  if (InUse(s.previous)) ReleaseSegment(static_cast<u16>(s.previous), fadeDelay);
  // The predecessor's slot is free now and may soon belong to another strip, so the index must not
  // stay behind.
  s.previous = -1;
  if (hasSuccessor)
    s.startPosition = Vec4(s.joint, 1.0f);
  else
    ReleaseSegment(index, fadeDelay);
}

SceneDecalHandle SkidMarks::CreateSegmentDecal(SkidStrip& s, const Vec3& p, f32 width, f32 length,
                                               const Vec3& direction, i32 preset, const SkidDecalPreset& settings,
                                               SkidDecalShape* shape) {
  *shape = SkidDecalShape{};
  shape->centre = (s.startPosition.Xyz() + p) * 0.5f;
  shape->halfExtents = Vec3(width * 0.5f, kHalfDepth, length * 0.5f);
  shape->orientation = OrientationFrom(direction);
  shape->vOffset = s.vOffset;
  const f32 repeat = settings.size * settings.height;
  shape->tiling = repeat > 0.0001f ? length / repeat : 0.0f;
  const f32 q = static_cast<f32>(car_skidmarks.Int());
  // Advances for each attempt, even one that yields no decal, whereas m_decalsMade counts
  // successes.
  ++m_decalCounter;
  const SceneDecalHandle made =
      m_services.CreateDecal(s.scene, preset, s.layerMask, m_decalCounter, *shape, q * q * q * 2500.0f);
  if (made != kNoSceneDecal) ++m_decalsMade;
  return made;
}

void SkidMarks::DebugSegment(const SkidStrip& s, f32 width, const Vec3& d) {
  // Lifted along the start normal so the lines do not lie in the surface. It draws the segment, a
  // bar of the strip's width across its start, and the contact direction from its head.
  const Vec3 lift = s.startNormal.Xyz() * 0.1f;
  const Vec3 a = s.startPosition.Xyz() + lift, b = s.headPosition.Xyz() + lift;
  m_services.DrawLine(a, b, kDebugColour, kDebugSeconds);
  const Vec3 across = Cross(s.startDirection.Xyz(), s.startNormal.Xyz()) * (width * 0.5f);
  m_services.DrawLine(a - across, a + across, kDebugColour, kDebugSeconds);
  m_services.DrawLine(b, b + d, kDebugColour, kDebugSeconds);
}

// Takes one of three ways: split into a new segment, grow the decal already there, or lay the
// first decal of a segment that has none. A split falls through to the laying part with i, s, t
// and u switched to the successor. The caller must keep the returned index, since the one passed
// in may be just a predecessor by then.
u16 SkidMarks::UpdateSegment(u16 index, const Vec3& p, const Vec3& n, const Vec3& d, f32 width, f32 fadeDelay,
                             bool force) {
  if (!InUse(index)) return kNoSkidSegment;
  const bool debug = Game_Skidmarks_Debug.Int() != 0;
  const f32 td = Game_Skidmarks_TransitionDistance.Float();
  u16 i = index;
  SkidStrip* s = &m_strips[i];
  if (debug) {
    DebugSegment(*s, width, d);
    if (InUse(s->previous)) DebugSegment(m_strips[s->previous], width, d);
  }
  // 2. A car standing still changes nothing.
  if (!force && ((s->headPosition.Xyz() - p).LengthSq() < 0.0001f || (p - s->startPosition.Xyz()).LengthSq() < 0.0001f))
    return i;
  // Measured from the segment's start, not from the last contact, so it is the full length the
  // segment would have.
  f32 t = Distance(p, s->startPosition.Xyz());
  // A forced update at the start has no direction: nothing to lay yet.
  if (!(t >= kShortestSegment)) return i;
  Vec3 u = (p - s->startPosition.Xyz()) * (1.0f / t);
  SkidDecalPreset own, blend;
  if (!m_services.DecalPreset(s->halves[0].preset, &own)) {
    CORE_LOG(LOG_ERROR, "SkidMarks::UpdateSegment: no decal preset %d, the strip stops", s->halves[0].preset);
    FinishSegment(i, fadeDelay, false);
    return kNoSkidSegment;
  }
  const f32 tile = TileLength(own, width);
  // Written as a negation so that NaN is refused too; tile is a divisor further down.
  if (!(tile > 0.0f)) {
    CORE_LOG(LOG_ERROR, "SkidMarks::UpdateSegment: decal preset %d has no size, the strip stops", s->halves[0].preset);
    FinishSegment(i, fadeDelay, false);
    return kNoSkidSegment;
  }

  // 4. Split test.
  bool split = false;
  // A forced update never splits; it grows the segment or lays its first decal, however long or
  // turned it is.
  if (!force) {
    if (t > 10.0f * tile) {
      split = true;
    } else if (t > Game_Skidmarks_MinLength.Float()) {
      const f32 precision = t > Game_Skidmarks_PrecisionSwitchDist.Float() ? Game_Skidmarks_LongPrecision.Float()
                                                                           : Game_Skidmarks_ShortPrecision.Float();
      // The allowed turn shrinks as the segment grows. At a length of 2, a turn of 10 degrees
      // gives 2 * 0.0152, about 0.03, and at a length of 4 twice that.
      split = t * std::fabs(1.0f - Dot(s->startDirection.Xyz(), d)) > precision;
    }
    // Ends a blending segment as soon as its blend is complete: with a transition of 2 and 1.5
    // carried, that is at a length of 0.5. The successor then needs no second decal.
    if (!split && s->halves[1].decal != kNoSceneDecal) split = t + s->lengthCarried >= td;
  }

  if (split) {
    // The old segment stops at the last contact it was drawn to, and the successor covers the
    // stretch from there to p.
    const Vec3 end = s->headPosition.Xyz();
    const f32 carried = s->lengthCarried;
    const u16 j = StartSegment(end, n, d, s->halves[0].preset, s->halves[1].preset, s->parameter, s->scene,
                               s->layerMask, i);
    // The successor is requested first, because its success decides whether this segment stays as
    // a predecessor or is released. Without a free slot the whole strip fades out.
    FinishSegment(i, fadeDelay, j != kNoSkidSegment);
    if (j == kNoSkidSegment) return kNoSkidSegment;
    SkidStrip& next = m_strips[j];
    // Replaces what StartStrip worked out, as the blend goes on from the length already covered.
    // With a transition of 2, 0.5 carried and t = 1, the successor carries 1.5; with 1.5 carried
    // the sum passes 2 and the blend preset is dropped.
    next.lengthCarried = 0.0f;
    if (next.halves[1].preset >= 0) {
      const f32 b = t + carried;
      if (b >= td)
        next.halves[1].preset = -1;
      else
        next.lengthCarried = b;
    }
    i = j;
    s = &next;
    t = Distance(p, end);
    if (t >= kShortestSegment) u = (p - end) * (1.0f / t);
  } else if (s->halves[0].decal != kNoSceneDecal) {
    // 6. Grow the segment and mitre its corner with the predecessor's.
    SkidStripHalf& ownHalf = s->halves[0];
    SkidDecalShape& shape = ownHalf.shape;
    shape.tiling = t / tile;
    SkidStrip* prev = InUse(s->previous) && m_strips[s->previous].halves[0].decal != kNoSceneDecal
                          ? &m_strips[s->previous]
                          : nullptr;
    if (!prev) {
      shape.centre = (s->startPosition.Xyz() + p) * 0.5f;
      shape.halfExtents = Vec3(width * 0.5f, kHalfDepth, t * 0.5f);
      shape.orientation = OrientationFrom(u);
    } else {
      const Vec3 pStart = prev->startPosition.Xyz(), pEnd = prev->headPosition.Xyz();
      const f32 pLength = Distance(pEnd, pStart);
      const Vec3 a = pLength > 0.0f ? (pEnd - pStart) * (1.0f / pLength) : u;
      const f32 c = Dot(a, u);
      f32 k = 1.0f, half = 0.0f;
      // Turns under about 2.6 degrees count as straight and keep k = 1 with no extension, and so
      // do turns of 90 degrees or more, where the tangent would make the extension too long.
      if (std::fabs(c - 1.0f) > 0.001f) {
        const f32 r = std::acos(std::clamp(c, -1.0f, 1.0f)) * 0.5f;
        if (std::fabs(r) < kQuarterTurn) {
          k = std::cos(r);
          // The sign tells the two turning sides apart; the size is the cosine of half the turn.
          if (Dot(Cross(a, u), WorldAxes::Up) > 0.0f) k = -k;
          half = r;
        }
      }
      // How far each box must reach past the shared point for the outer edges to meet. A strip 0.3
      // wide turning by 60 degrees gets tan(30) * 0.15, about 0.087.
      const f32 e = std::tan(half) * width * 0.5f;
      const Vec3 ext = d * e;
      shape.centre = (s->startPosition.Xyz() + p - ext) * 0.5f;
      shape.halfExtents = Vec3(width * 0.5f, kHalfDepth, e * 0.5f + t * 0.5f);
      shape.orientation = OrientationFrom(u);
      shape.cornerStart = k;
      SkidDecalShape& pShape = prev->halves[0].shape;
      // The predecessor is rebuilt from its stored start and head each time, so the extension
      // follows the changing corner and does not add up over frames. Its start already includes
      // its own rear extension, because FinishSegment moved it to the joint.
      const Vec3 pExt = pLength > 0.0f ? (pEnd - pStart) * (e / pLength) : Vec3();
      pShape.centre = (pStart + pEnd + pExt) * 0.5f;
      pShape.halfExtents = Vec3(width * 0.5f, kHalfDepth, e * 0.5f + pLength * 0.5f);
      pShape.cornerEnd = k;
      m_services.SetDecalShape(prev->scene, prev->halves[0].decal, pShape);
      // Both extensions come off the predecessor's length before it is counted in tiles: length 3,
      // extension 0.1, tile 1 and offset 0.4 give 3.2, so 0.2 is kept.
      s->vOffset = Fraction((pLength - 2.0f * (width * 0.5f) * std::tan(half)) / tile + prev->vOffset);
      shape.vOffset = s->vOffset;
      s->joint = s->startPosition.Xyz() - ext;
      // The predecessor's blend decal lies on the same stretch and has to take the same box and
      // corner; its opacities stay as they were.
      if (prev->halves[1].decal != kNoSceneDecal) {
        SkidDecalShape& pBlend = prev->halves[1].shape;
        pBlend.centre = pShape.centre;
        pBlend.halfExtents = pShape.halfExtents;
        pBlend.orientation = pShape.orientation;
        pBlend.cornerEnd = k;
        m_services.SetDecalShape(prev->scene, prev->halves[1].decal, pBlend);
      }
      if (debug) {
        char text[64];
        std::snprintf(text, sizeof(text), "cos|padding: %f|%f", static_cast<f64>(k), static_cast<f64>(e));
        m_services.DrawText(pEnd + WorldAxes::Up * 0.5f, text, kDebugColour, kDebugSeconds);
        m_services.DrawLine(s->startPosition.Xyz() - ext, p, kDebugColour, kDebugSeconds);
        m_services.DrawLine(pStart, pEnd + pExt, kDebugColour, kDebugSeconds);
      }
    }
    if (s->halves[1].decal != kNoSceneDecal) {
      SkidDecalShape& blendShape = s->halves[1].shape;
      const f32 end = blendShape.cornerEnd;
      // The copy brings over the opacities too, so BlendOpacities must come after it. It also
      // changes shape, which is why the own decal is sent last.
      blendShape = shape;
      blendShape.cornerEnd = end;
      BlendOpacities(s->lengthCarried, t, &shape, &blendShape);
      m_services.SetDecalShape(s->scene, s->halves[1].decal, blendShape);
      if (debug) {
        char text[64];
        std::snprintf(text, sizeof(text), "opacity: %f|%f", static_cast<f64>(shape.opacityStart),
                      static_cast<f64>(shape.opacityEnd));
        m_services.DrawText(p, text, kDebugColour, kDebugSeconds);
      }
    }
    m_services.SetDecalShape(s->scene, ownHalf.decal, shape);
    // The start direction is left alone, so the split test sees the whole turn since the segment
    // began and not just the last step.
    s->headPosition = Vec4(p, 1.0f);
    s->headNormal = Vec4(n, 0.0f);
    s->headDirection = Vec4(d, 0.0f);
    return i;
  }

  // 7.-8. A fresh segment: its texture continues the predecessor's, then its decals are made.
  if (InUse(s->previous)) {
    const SkidStrip& prev = m_strips[s->previous];
    // Must be set before the decals are made, as CreateSegmentDecal copies it into the shape. A
    // predecessor 3.3 long with tile 1 and offset 0.4 gives 0.7.
    s->vOffset = Fraction(Distance(prev.headPosition.Xyz(), prev.startPosition.Xyz()) / tile + prev.vOffset);
  }
  // If no decal is made here, the segment still has none and the next update comes back to this
  // part to try again.
  if (t >= kShortestSegment) {
    SkidStripHalf& ownHalf = s->halves[0];
    ownHalf.decal = CreateSegmentDecal(*s, p, width, t, u, ownHalf.preset, own, &ownHalf.shape);
    if (s->parameter != 0 && ownHalf.decal != kNoSceneDecal)
      m_services.SetDecalParameter(s->scene, ownHalf.decal, 1, s->parameter);
    SkidStripHalf& blendHalf = s->halves[1];
    if (blendHalf.preset >= 0 && m_services.DecalPreset(blendHalf.preset, &blend)) {
      blendHalf.decal = CreateSegmentDecal(*s, p, width, t, u, blendHalf.preset, blend, &blendHalf.shape);
      BlendOpacities(s->lengthCarried, t, &ownHalf.shape, &blendHalf.shape);
      // Both decals were created with default opacities, so their shapes are sent again once the
      // blend is known.
      if (ownHalf.decal != kNoSceneDecal) m_services.SetDecalShape(s->scene, ownHalf.decal, ownHalf.shape);
      if (blendHalf.decal != kNoSceneDecal) {
        m_services.SetDecalShape(s->scene, blendHalf.decal, blendHalf.shape);
        // The blend decal shows the material being left, so it takes the predecessor's parameter
        // and not this segment's.
        const u32 prevParameter = InUse(s->previous) ? m_strips[s->previous].parameter : 0;
        if (prevParameter != 0) m_services.SetDecalParameter(s->scene, blendHalf.decal, 1, prevParameter);
      }
    }
  }
  // 9.
  s->headPosition = Vec4(p, 1.0f);
  s->headNormal = Vec4(n, 0.0f);
  s->headDirection = Vec4(d, 0.0f);
  return i;
}
