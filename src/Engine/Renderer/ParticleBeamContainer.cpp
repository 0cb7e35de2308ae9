/*
 * Plays particle effects along line segments by laying out each visible beam's particles anew as
 * time advances. AddItem takes a reference on the effect, acquires a beam emitter for each effect
 * emitter the library will serve, and starts the clock. Update advances the clocks of all playing
 * beams, then calls BuildBeam for those that are also visible and active. Emitters come from the
 * library and must be handed back before their array is dropped, which ReleaseItem does. Clocks
 * and state bits sit in arrays parallel to m_items, so the slot hooks must treat them together.
 */
#include "Engine/Renderer/ParticleBeamContainer.h"

#include <cmath>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/ParticleEffectContainer.h"
#include "Engine/Renderer/RendererVariables.h"

namespace {
const char* EffectName(const ParticleEffect* e) { return e && e->name ? NameTable::GetText(e->name) : ""; }

// Update and BuildBeam divide by the duration, so zero, negative, infinite and NaN lengths are all
// refused.
bool Playable(const ParticleEffect* e) { return e && e->duration > 0.0f && std::isfinite(e->duration); }

// Rounds down, so a negative input still gives a positive fraction: -0.25 gives 0.75.
f64 Frac(f64 x) { return x - std::floor(x); }

Vec3 Xyz(const Vec4& v) { return Vec3(v.x, v.y, v.z); }
Vec4 Point(const Vec3& v) { return Vec4(v.x, v.y, v.z, 1.0f); }
Vec4 Axis(const Vec3& v) { return Vec4(v.x, v.y, v.z, 0.0f); }
}  // namespace

ParticleBeamContainer::ParticleBeamContainer(const u32* lockWord)
    : SceneContainer(SCENE_KIND_PARTICLE_BEAMS, lockWord) {}

ParticleBeamContainer::~ParticleBeamContainer() {
  for (ParticleBeamItem& item : m_items) ReleaseItem(item);
}

// Hands the old instances back, then takes new ones; a null or unplayable effect ends with none.
// An emitter the library refuses leaves no hole, so positions in beamEmitters need not match
// emitter indices.
void ParticleBeamContainer::RebuildEmitters(ParticleBeamItem& item) {
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  for (BeamEmitterInstance* e : item.beamEmitters) {
    e->FreeParticles();
    if (lib) lib->ReleaseBeamEmitter(e);
  }
  item.beamEmitters.Clear();
  if (!lib || !Playable(item.effect)) return;
  for (u32 i = 0; i < item.effect->emitterCount; ++i)
    if (BeamEmitterInstance* e = lib->AcquireBeamEmitter(item.effect, i)) item.beamEmitters.PushBack(e);
}

void ParticleBeamContainer::ReleaseItem(ParticleBeamItem& item) {
  ParticleEffect* effect = item.effect;
  // Cleared first so that RebuildEmitters takes no new instances; the effect's reference is
  // dropped only after its emitters are back.
  item.effect = nullptr;
  RebuildEmitters(item);
  if (effect)
    if (ParticlesLibrary* lib = ParticlesLibrary::Get()) lib->Release(effect);
}

void ParticleBeamContainer::SetSpanBounds(u32 dense) {
  const Vec4 &a = m_items[dense].start, &b = m_items[dense].end;
  SetBounds(dense, Vec3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
            Vec3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
}

// Needs m_duration set beforehand: with a random start, a phase of 0.25 on a 4 second cycle begins
// at 1 second.
void ParticleBeamContainer::Restart(u32 dense) {
  ParticleBeamItem& item = m_items[dense];
  const bool randomStart = item.effect && (item.effect->flags & PARTICLE_EFFECT_RANDOM_START);
  m_time[dense] = randomStart ? NextParticlePhase() * m_duration[dense] : 0.0f;
  m_playing.Set(dense);
  item.phase = NextParticlePhase();
}

void ParticleBeamContainer::AddItem(SceneItemHandle handle, const ParticleBeamItemDesc& desc, ParticleEffect* effect) {
  CheckUnlocked();
  CORE_CHECK(effect != nullptr);
  const u32 dense = Resolve(handle);
  ParticleBeamItem& item = m_items[dense];
  SetEnabled(dense, true);
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  // The new reference is taken before the old one goes, so adding the effect the item already has
  // cannot drop its last reference.
  if (lib) lib->AddRef(effect);
  if (item.effect && lib) lib->Release(item.effect);
  item.effect = effect;
  RebuildEmitters(item);
  item.colour = desc.colour;
  SetLodClass(handle, desc.lodClass);
  SetUserFlags(handle, desc.userFlags);
  item.start = desc.start;
  item.end = desc.end;
  SetSpanBounds(dense);
  m_duration[dense] = effect->duration;
  Restart(dense);
  m_oneShot.Assign(dense, !effect->IsLooped());
  for (f32& p : item.params) p = 0.0f;
  if (!Playable(effect)) {
    // A cycle of no time would wrap the clock by dividing by zero: the beam never plays.
    CORE_LOG(LOG_ERROR, "ParticleBeamContainer: effect '%s' lasts %g seconds; the beam draws no particles",
             EffectName(effect), static_cast<double>(effect->duration));
    // Undoes Restart, which has already marked the beam as playing.
    m_time[dense] = 0.0f;
    m_playing.Clear(dense);
  }
}

void ParticleBeamContainer::SetParam(SceneItemHandle handle, u32 index, f32 value) {
  CORE_CHECK(index < 4);
  // The negated test sends NaN to 0 as well.
  m_items[Resolve(handle)].params[index] = !(value > 0.0f) ? 0.0f : value > 1.0f ? 1.0f : value;
}

void ParticleBeamContainer::SetEndpoints(SceneItemHandle handle, const Vec4& start, const Vec4& end) {
  const u32 dense = Resolve(handle);
  m_items[dense].start = start;
  m_items[dense].end = end;
  SetSpanBounds(dense);
}

void ParticleBeamContainer::GetEndpoints(SceneItemHandle handle, Vec4& start, Vec4& end) const {
  const ParticleBeamItem& item = m_items[Resolve(handle)];
  start = item.start;
  end = item.end;
}

// ---- per frame ----

void ParticleBeamContainer::Update(const HierBitSet& visible, f32 dt) {
  if (dt < 1.1920929e-7f || Engine_DisableParticlesSimulation.Int() != 0) return;
  m_playing.ForEach([&](u32 dense) {
    const f32 duration = m_duration[dense];
    f32 t = m_time[dense] + dt;
    // A clock equal to the duration is not wrapped yet. With a 2 second cycle, 4.5 becomes 0.5.
    if (duration < t) {
      t -= std::trunc(t / duration) * duration;
      if (m_oneShot.Test(dense)) m_playing.Clear(dense);
    }
    m_time[dense] = t;
  });
  CORE_CHECK(visible.Size() == m_playing.Size() && ActiveSet().Size() == m_playing.Size());
  // Taken after the clocks have run, so a one-shot that ended in this step is not laid out again;
  // hidden beams still had their time advanced.
  HierBitSet selected = m_playing;
  selected.And(visible);
  selected.And(ActiveSet());
  selected.ForEach([&](u32 dense) { BuildBeam(dense, dt); });
}

void ParticleBeamContainer::BuildBeam(u32 dense, f32 dt) {
  ParticleBeamItem& item = m_items[dense];
  const Vec3 start = Xyz(item.start);
  const Vec3 span = Xyz(item.end) - start;
  const f32 length = std::sqrt(Dot(span, span));
  if (!(length > 1e-6f) || !std::isfinite(length)) {
    // No direction to lay the particles along: nothing is drawn until the ends part.
    for (BeamEmitterInstance* e : item.beamEmitters) e->FreeParticles();
    return;
  }
  const Vec3 d = span * (1.0f / length);
  CORE_CHECK(std::fabs(Dot(d, d) - 1.0f) <= 0.01f);
  // A nearly vertical beam would be almost parallel to the usual up axis and give no usable cross
  // product, so X stands in. For d = (0, 0, 1) the side is (-1, 0, 0) and the third axis (0, -1,
  // 0).
  const Vec3 up = std::fabs(std::fabs(d.y) - 1.0f) <= 0.01f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  const Vec3 side = Cross(up, -d).Normalized();
  BeamBuildParams p;
  p.frame[0] = Axis(side);
  p.frame[1] = Axis(Cross(side, -d));
  p.frame[2] = Axis(d);
  p.frame[3] = Point(start);
  p.length = length;
  p.normalizedTime = m_time[dense] / m_duration[dense];
  for (u32 i = 0; i < 4; ++i) p.params[i] = item.params[i];
  p.rateFactor = ParticleEffectContainer::RateFactor();
  p.dt = dt;

  const f64 len = length;
  for (BeamEmitterInstance* e : item.beamEmitters) {
    if (!e->HasEmission()) continue;
    const f32 rate = e->EmissionRate();
    // The rate counts particles per 100 units: 25 gives a spacing of 4, and an unusable rate falls
    // back to a spacing of 100.
    const f64 spacing = rate > 0.0f && std::isfinite(rate) ? 100.0 / rate : 100.0;
    const f32 tile = e->TileLength();
    // Without a tiling length the texture does not repeat along the beam.
    const f64 perUnit = tile > 0.0f && std::isfinite(tile) ? 1.0 / tile : 0.0;
    // Length 10 with spacing 4 gives k = 3.5 and count = 3: one particle at the end, then ones at
    // 8, 4 and 0, with ages 1, 0.57, 0.29 and 0.
    const f64 k = len / spacing + 1.0;
    e->FreeParticles();
    const f64 whole = std::floor(k);
    // Compared as f64 before the cast, because a value too large for u32 has no defined
    // conversion. One place is kept for the extra end particle.
    u32 count = whole < static_cast<f64>(BeamEmitterInstance::kMaxParticles - 1)
                    ? static_cast<u32>(whole)
                    : BeamEmitterInstance::kMaxParticles - 1;
    // Below the cap this comes to length * perUnit + phase, measured from the start like the other
    // particles, so the texture runs on evenly up to the end point.
    const f64 endTex = (len - std::floor(len / spacing) * spacing + (count - 1) * spacing) * perUnit + item.phase;
    BeamParticle particle;
    particle.direction = Axis(d);
    u32 appended = 0;
    for (u32 i = 0; i <= count; ++i) {
      if (i == 0) {
        particle.position = Point(Xyz(item.end));
        particle.ageFraction = 1.0f;
        particle.texCoord = static_cast<f32>(-Frac(endTex));
      } else {
        const u32 j = count - i;
        particle.position = Point(start + d * static_cast<f32>(j * spacing));
        particle.ageFraction = static_cast<f32>(j / k);
        particle.texCoord = static_cast<f32>(-Frac(j * spacing * perUnit + item.phase));
      }
      if (!e->Append(particle)) break;
      ++appended;
    }
    if (appended < count + 1) {
      if (appended < 2) break;
      // Initialise is given count + 1, which again equals the number stored.
      count = appended - 1;
    }
    e->Initialise(p, 0, count + 1);
  }
}

void ParticleBeamContainer::OnEffectReloaded(ParticleEffect* oldEffect, ParticleEffect* newEffect) {
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  for (u32 dense = 0; dense < Count(); ++dense) {
    ParticleBeamItem& item = m_items[dense];
    if (item.effect != oldEffect || IsPendingRemoval(dense)) continue;
    // A reload in place keeps the reference but still needs new emitters.
    if (oldEffect != newEffect) {
      if (lib && newEffect) lib->AddRef(newEffect);
      if (lib && oldEffect) lib->Release(oldEffect);
      item.effect = newEffect;
    }
    RebuildEmitters(item);
    if (!Playable(newEffect)) {
      m_time[dense] = 0.0f;
      m_playing.Clear(dense);
      continue;
    }
    m_duration[dense] = newEffect->duration;
    // A clock past a shorter new cycle starts over: 3 seconds into what is now a 2 second cycle
    // becomes 0.
    if (m_time[dense] > m_duration[dense]) m_time[dense] = 0.0f;
    BuildBeam(dense, m_time[dense]);
  }
}

// ---- container slots ----

void ParticleBeamContainer::OnRelease(u32 dense) {
  // Must come before the reset, which would lose the effect and emitter pointers.
  ReleaseItem(m_items[dense]);
  m_items[dense] = ParticleBeamItem();
  m_duration[dense] = 0.0f;
  m_time[dense] = 0.0f;
  for (HierBitSet* s : {&m_playing, &m_oneShot, &m_unusedSet}) s->Clear(dense);
}

void ParticleBeamContainer::OnResize(u32 capacity) {
  while (m_items.Size() < capacity) m_items.PushBack(ParticleBeamItem());
  GrowSceneArray(m_duration, capacity, 0.0f);
  GrowSceneArray(m_time, capacity, 0.0f);
  for (HierBitSet* s : {&m_playing, &m_oneShot, &m_unusedSet}) s->Resize(capacity, false);
}

void ParticleBeamContainer::Describe(u32 dense) const {
  const ParticleBeamItem& item = m_items[dense];
  CORE_LOG(LOG_INFO, "BeamEffect: %s. Start = { %f, %f, %f}. End = { %f, %f, %f}. Looped = %s", EffectName(item.effect),
           static_cast<double>(item.start.x), static_cast<double>(item.start.y), static_cast<double>(item.start.z),
           static_cast<double>(item.end.x), static_cast<double>(item.end.y), static_cast<double>(item.end.z),
           m_oneShot.Test(dense) ? "false" : "true");
}

void ParticleBeamContainer::OnSwap(u32 a, u32 b) {
  std::swap(m_items[a], m_items[b]);
  std::swap(m_duration[a], m_duration[b]);
  std::swap(m_time[a], m_time[b]);
  for (HierBitSet* s : {&m_playing, &m_oneShot, &m_unusedSet}) s->SwapBits(a, b);
}

void ParticleBeamContainer::OnCleared() {
  for (ParticleBeamItem& item : m_items) {
    ReleaseItem(item);
    item = ParticleBeamItem();
  }
  // The slots remain, so their values are zeroed instead of removed.
  for (f32& v : m_duration) v = 0.0f;
  for (f32& v : m_time) v = 0.0f;
  for (HierBitSet* s : {&m_playing, &m_oneShot, &m_unusedSet}) s->ClearAll();
}
