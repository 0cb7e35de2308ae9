// A decal spline's placements and decal items (the class is declared with the content classes; its
// properties and pattern settings are in DecalSplinePattern.cpp).
#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Renderer/DecalDefinitions.h"
#include "Engine/Renderer/Scene.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace {
constexpr f32 kMinTextureHeight = 1e-4f;

// The decal's extent along the spline: its nominal length, shortened by the texture's aspect when the
// texture is taller than wide.
f32 ExtentAlong(const DecalDefinition& d) {
  // A 256 x 512 texture with nominal length 2 covers 2 * 256 / 512 = 1. A square one keeps its
  // nominal length, and a height near zero gives 0 instead of a division by it.
  if (d.textureWidth > d.textureHeight) return d.nominalLength;
  return d.textureHeight < kMinTextureHeight ? 0.0f : d.nominalLength * d.textureWidth / d.textureHeight;
}

bool UniformScale(const Vec3& s) { return s.x == s.y && s.y == s.z; }
}  // namespace

DecalSpline::~DecalSpline() {
  if (DecalSplineQueue* queue = DecalSplineQueue::Get()) queue->Remove(*this);
  FreeItems();
}

// ComputePlacements reads both averages, so this must have run after a change to the pattern's
// variants. Variants whose definition is not found do not count.
void DecalSpline::DeriveAverages() {
  m_averageStep = 0.0f;
  m_averageWidth = 0.0f;
  u32 found = 0;
  for (const DecalPatternVariant& v : m_patternSettings.variants) {
    const DecalDefinition* d = DecalDefinitions::Find(v.decalDef);
    if (!d) continue;
    m_averageStep += ExtentAlong(*d);
    m_averageWidth += d->nominalWidth;
    ++found;
  }
  // With one definition the sum already is the average, and with none both values stay 0. Extents
  // of 1 and 3 give a step of 2.
  if (found >= 2) {
    m_averageStep /= static_cast<f32>(found);
    m_averageWidth /= static_cast<f32>(found);
  }
}

// Fills the job with the sampled frames and a walker ready to run, and leaves the spline itself
// unchanged; the decals appear only when ApplyPlacements gets the result. On false the job may be
// partly filled and is not to be walked.
bool DecalSpline::ComputePlacements(DecalPlacementJob& job) const {
  if (m_patternSettings.variants.Empty() || !m_spline) return false;
  SplineSamplingRequest request;
  request.spline = m_spline;
  request.transform = GetTransform();
  request.averageStep = m_averageStep;
  request.averageWidth = m_averageWidth;
  request.snap = m_snapEnabled;
  if (!SampleSpline(request, job.frames)) return false;
  job.walker.Setup(m_patternSettings.variants, m_seed, m_averageStep, m_averageWidth);
  // Below the walker's least step the walk would never advance: nothing to lay.
  if (!(m_averageStep >= PatternWalker::kMinStep)) return false;
  const u32 segments = m_spline->SegmentCount();
  // A closed spline has no ends to fade. With a single segment the first and the last would be the
  // same, and both fades would fall on one stretch.
  if (!m_spline->IsClosed() && segments >= 2) {
    const Vector<SplineSampleFrame>& frames = job.frames;
    // The range is handed over back to front: frames 0..1, 1..2 and 2..3 in segment 0 give from =
    // 3 and to = 0. The fade-out below passes its range from start to end.
    if (m_fadeIn) {
      f32 from = 0.0f, to = 0.0f;
      bool first = true;
      for (const SplineSampleFrame& f : frames) {
        if (f.segment != 0) continue;
        if (first) to = f.start;
        from = f.end;
        first = false;
      }
      job.walker.SetFadeIn(from, to);
    }
    if (m_fadeOut) {
      const u32 last = frames[frames.Size() - 1].segment;
      f32 from = 0.0f, to = 0.0f;
      bool first = true;
      for (const SplineSampleFrame& f : frames) {
        if (f.segment != last) continue;
        if (first) from = f.start;
        to = f.end;
        first = false;
      }
      job.walker.SetFadeOut(from, to);
    }
  }
  return true;
}

// Handles are checked before removal, and the list is emptied even without a scene, so a second
// call does nothing.
void DecalSpline::FreeItems() {
  if (Scene* scene = GetScene()) {
    DecalContainer& decals = scene->Decals();
    for (SceneItemHandle item : m_items)
      if (decals.IsValidHandle(item)) decals.RemoveItem(item);
  }
  m_items.Clear();
}

// Replaces the whole strip. m_items and m_placements are filled in step, and a placement without a
// definition enters neither, so index i means the same decal in both; PlaceItems and
// ApplyItemOpacity depend on that.
void DecalSpline::ApplyPlacements(const Vector<DecalPlacement>& placements) {
  if (IsRemoved()) return;
  FreeItems();
  m_placements.Clear();
  m_placements.Reserve(placements.Size());
  Scene* scene = GetScene();
  for (const DecalPlacement& p : placements) {
    const DecalDefinition* d = DecalDefinitions::Find(p.decalDef);
    if (!d || !scene) continue;
    DecalContainer& decals = scene->Decals();
    const SceneItemHandle item = decals.TryAllocateOrGrow();
    if (!decals.IsValidHandle(item)) {
      // Full even after growing once: the rest of the strip is left out rather than trapping.
      StaticString512_t name;
      CORE_LOG(LOG_ERROR, "DecalSpline: the decal list is full; %u of %u decals of %s are left out",
               placements.Size() - m_placements.Size(), placements.Size(), Describe(name));
      break;
    }
    DecalDesc desc;
    desc.userFlags = ItemMask();
    desc.presetId = p.decalDef;
    desc.layer = SortKey();
    decals.AddDecal(item, desc);
    decals.SetFadeGroup(item, ItemFadeGroup());
    decals.SetSharpness(item, d->sharpness);
    decals.SetHeight(item, d->height);
    decals.SetDrawFlags(item, d->drawFlags);
    // ApplyHidden reaches only items that exist when it runs, so items made while the entity is
    // hidden must take the state here.
    if ((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) decals.SetHidden(item, true);
    m_items.PushBack(item);
    m_placements.PushBack(p);
  }
  // These three read the lists filled above, so they come after the loop, also when it stopped
  // early.
  PlaceItems();
  ApplyItemOpacity();
  UpdateBounds();
}

// Works from the stored placements, which are relative to the entity, so repeated calls after
// moves do not add up errors.
void DecalSpline::PlaceItems() {
  Scene* scene = GetScene();
  if (!scene) return;
  DecalContainer& decals = scene->Decals();
  const Transform& t = GetTransform();
  const bool uniform = UniformScale(t.scale);
  for (u32 i = 0; i < m_items.Size(); ++i) {
    if (!decals.IsValidHandle(m_items[i])) continue;
    const DecalPlacement& p = m_placements[i];
    const Quat rotation = (t.rotation * p.rotation).Normalized();
    Vec3 half = p.size * 0.5f;
    // A uniform scale stretches all axes alike. Otherwise the stretch depends on how the decal is
    // turned: with scale (2, 1, 1) and a decal turned 90 degrees about z, its x axis lies along
    // the entity's y, so half.x is multiplied by 1 and half.y by 2.
    if (uniform) {
      half = half * t.scale.x;
    } else {
      // Each of the decal's axes stretched by the entity's scale.
      half = Vec3(half.x * (t.scale * p.rotation.Rotate(Vec3(1.0f, 0.0f, 0.0f))).Length(),
                  half.y * (t.scale * p.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f))).Length(),
                  half.z * (t.scale * p.rotation.Rotate(Vec3(0.0f, 0.0f, 1.0f))).Length());
    }
    decals.SetTransform(m_items[i], t.TransformPoint(p.position), rotation, half);
  }
}

// Widens the spline's own box until it holds the corners of every placed decal. The box is in the
// entity's space, which is why OnTransformChanged has no need to call this.
void DecalSpline::UpdateBounds() {
  BoundsFromSpline();
  for (const DecalPlacement& p : m_placements) {
    const Vec3 h = p.size * 0.5f;
    for (u32 c = 0; c < 8; ++c) {
      // The three low bits of c choose the signs, so 0 to 7 visit all corners: c = 5 gives +x, -y,
      // +z.
      const Vec3 corner(c & 1 ? h.x : -h.x, c & 2 ? h.y : -h.y, c & 4 ? h.z : -h.z);
      const Vec3 q = p.position + p.rotation.Rotate(corner);
      m_localBoundsMin = Vec3(std::fmin(m_localBoundsMin.x, q.x), std::fmin(m_localBoundsMin.y, q.y),
                              std::fmin(m_localBoundsMin.z, q.z));
      m_localBoundsMax = Vec3(std::fmax(m_localBoundsMax.x, q.x), std::fmax(m_localBoundsMax.y, q.y),
                              std::fmax(m_localBoundsMax.z, q.z));
    }
  }
}

// The placement's fade scales only the two factors; SetOpacity gets the entity's opacity without
// it. A packed alpha of 255 with a fade of 0.5 gives a factor of 0.5.
void DecalSpline::ApplyItemOpacity() {
  Scene* scene = GetScene();
  if (!scene) return;
  DecalContainer& decals = scene->Decals();
  for (u32 i = 0; i < m_items.Size(); ++i) {
    if (!decals.IsValidHandle(m_items[i])) continue;
    const DecalDefinition* d = DecalDefinitions::Find(m_placements[i].decalDef);
    if (!d) continue;
    const f32 fade = m_placements[i].opacity;
    decals.SetOpacity(m_items[i], m_opacity);
    decals.SetOpacityFactors(m_items[i], PackDecalAlpha(d->alpha[0], m_opacity) / 255.0f * fade,
                             PackDecalAlpha(d->alpha[1], m_opacity) / 255.0f * fade);
  }
}

void DecalSpline::ApplyHidden(bool hidden) {
  if (Scene* scene = GetScene())
    for (SceneItemHandle item : m_items)
      if (scene->Decals().IsValidHandle(item)) scene->Decals().SetHidden(item, hidden);
  SplineEntity::ApplyHidden(hidden);
}

// The base goes first, so ItemMask is read after the base class has applied its change.
void DecalSpline::ApplyLayerMask() {
  SplineEntity::ApplyLayerMask();
  if (Scene* scene = GetScene())
    for (SceneItemHandle item : m_items)
      if (scene->Decals().IsValidHandle(item)) scene->Decals().SetUserFlags(item, ItemMask());
}

// Moves the existing decals along with the entity; the pattern is not walked again here.
// PlaceItems reads GetTransform, not the parameter.
void DecalSpline::OnTransformChanged(bool moved, const Transform& transform) {
  SplineEntity::OnTransformChanged(moved, transform);
  PlaceItems();
}

void DecalSpline::OnLevelLoaded() {
  SplineEntity::OnLevelLoaded();
  // A loaded level shows its decals at once: an outstanding placement is finished here.
  if (DecalSplineQueue* queue = DecalSplineQueue::Get()) queue->Finish(*this);
}
