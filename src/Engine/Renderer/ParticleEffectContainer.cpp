/*
 * Keeps playing particle effects in arrays indexed by a dense slot and runs them once a frame.
 * Update picks the items to run, Advance moves their clocks and emits, SimulateItem runs on task
 * workers, and Finish refreshes bounds and retires items that have run out. An item's state says
 * whether its clock runs, while m_playing says whether Update still visits it, so a stopped item
 * can stay in the set until its last particle dies. Each item owns its emitter instances and one
 * counted reference to its effect, and both have to be given back before the item is reset.
 */
#include "Engine/Renderer/ParticleEffectContainer.h"

#include <cmath>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Threading/TaskGraph.h"
#include "Engine/Renderer/RendererVariables.h"
#include "Engine/Renderer/SceneRecordContainers.h"

namespace {
// Shared by every container; FillEmitterParams copies it into the parameters of each step, so a
// new preset acts from the next fill on.
f32 s_rateFactor = 1.0f;

const char* EffectName(const ParticleEffect* e) { return e && e->name ? NameTable::GetText(e->name) : ""; }

// The comparison is false for zero, negative and NaN durations, and isfinite rejects infinity.
// Code that divides by the duration relies on this check first.
bool Playable(const ParticleEffect* e) { return e && e->duration > 0.0f && std::isfinite(e->duration); }

// Adapts a plain function to the task graph's parallel for. Update builds the job on its stack, so
// it has to wait for the job before returning.
struct SimulateJob final : ParallelForTask {
  SimulateJob(u32 count, ParticleEffectContainer& c, void (*fn)(ParticleEffectContainer&, u32, u32))
      : ParallelForTask(count, 1, 0, "ParticleEffectContainer"), container(c), run(fn) {}
  void RunRange(u64 range, u32) override { run(container, RangeBegin(range), RangeEnd(range)); }
  ParticleEffectContainer& container;
  void (*run)(ParticleEffectContainer&, u32, u32);
};
}  // namespace

void ParticleEffectContainer::SetRatePreset(i32 preset) {
  static const f32 kFactors[3] = {0.5f, 0.75f, 1.0f};
  // Out-of-range presets are clamped before indexing: -3 reads entry 0 (0.5) and 7 reads entry 2
  // (1.0).
  s_rateFactor = kFactors[preset < 0 ? 0 : preset > 2 ? 2 : preset];
}
f32 ParticleEffectContainer::RateFactor() { return s_rateFactor; }

ParticleEffectContainer::ParticleEffectContainer(const u32* lockWord)
    : SceneContainer(SCENE_KIND_PARTICLE_EFFECTS, lockWord) {}

// The instances and effect references are returned here because a base class destructor can no
// longer reach this class's overrides.
ParticleEffectContainer::~ParticleEffectContainer() {
  for (ParticleEffectItem& item : m_items) ReleaseInstances(item);
}

namespace {
// The instances free their particles and go back to the library's pool.
void DropInstances(ParticleEffectItem& item) {
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  for (ParticleEmitterInstance* i : item.emitterInstances) {
    i->KillParticles();
    // If the library no longer exists, the particles are still killed and the pointers are just
    // forgotten.
    if (lib) lib->ReleaseEmitter(i);
  }
  item.emitterInstances.Clear();
}
}  // namespace

void ParticleEffectContainer::ReleaseInstances(ParticleEffectItem& item) {
  DropInstances(item);
  if (item.effect)
    if (ParticlesLibrary* lib = ParticlesLibrary::Get()) lib->Release(item.effect);
  item.effect = nullptr;
}

// Leaves the item without instances when the effect cannot be played. An emitter for which the
// library returns null is skipped, so a position in the list need not equal the emitter's index in
// the effect.
void ParticleEffectContainer::RebuildInstances(ParticleEffectItem& item) {
  DropInstances(item);
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  if (!lib || !Playable(item.effect)) return;
  for (u32 e = 0; e < item.effect->emitterCount; ++e)
    if (ParticleEmitterInstance* i = lib->AcquireEmitter(item.effect, e)) item.emitterInstances.PushBack(i);
}

// Zero unless the effect asks for a random start; then a phase scaled by the duration, so a phase
// of 0.25 in a 4 second effect starts at 1 second. This keeps copies of one effect from running in
// step.
f32 ParticleEffectContainer::StartTime(const ParticleEffectItem& item) const {
  if (!item.effect || !(item.effect->flags & PARTICLE_EFFECT_RANDOM_START) || !Playable(item.effect)) return 0.0f;
  return NextParticlePhase() * item.effect->duration;
}

// Sets nearly the whole item, but not params or camera: those keep the defaults that OnRelease,
// OnCleared or OnResize left in the slot.
void ParticleEffectContainer::AddItem(SceneItemHandle handle, const ParticleEffectItemDesc& desc,
                                      ParticleEffect* effect) {
  CheckUnlocked();
  CORE_CHECK(effect != nullptr);
  const u32 dense = Resolve(handle);
  ParticleEffectItem& item = m_items[dense];
  SetEnabled(dense, true);
  // The new reference is taken before the old one is dropped, so adding the same effect again
  // cannot bring its count to zero in between.
  if (ParticlesLibrary* lib = ParticlesLibrary::Get()) lib->AddRef(effect);
  if (item.effect)
    if (ParticlesLibrary* lib = ParticlesLibrary::Get()) lib->Release(item.effect);
  item.effect = effect;
  item.cycleTime = item.totalTime = StartTime(item);
  item.screenEffect = 0;
  item.state = PARTICLE_ITEM_PLAYING;
  item.dynamicBounds = (effect->flags & PARTICLE_EFFECT_DYNAMIC_BOUNDS) ? 1 : 0;
  for (u32 r = 0; r < 4; ++r) item.transform[r] = desc.transform[r];
  item.colour = desc.colour;
  item.scale = desc.scale;
  item.velocity = desc.velocity;
  RebuildInstances(item);
  // Bit 0 marks static behaviour, so the stored bit is its inverse: a set flag means the item
  // advances only while visible.
  m_alwaysUpdate.Assign(dense, (desc.flags & 1u) == 0);
  m_playing.Set(dense);
  SetLodClass(handle, desc.lodClass);
  SetUserFlags(handle, desc.userFlags);
  m_localMin[dense] = effect->boundsMin;
  m_localMax[dense] = effect->boundsMax;
  // Needs the local bounds, transform and scale written above, since the world box is derived from
  // all three.
  SetWorldBounds(dense);
  if (!Playable(effect)) {
    // A cycle of no time would wrap the clock by dividing by zero: the item never plays.
    CORE_LOG(LOG_ERROR, "ParticleEffectContainer: effect '%s' lasts %g seconds; it draws no particles",
             EffectName(effect), static_cast<double>(effect->duration));
    item.state = PARTICLE_ITEM_STOPPED;
    m_playing.Clear(dense);
    SetEnabled(dense, false);
  }
}

void ParticleEffectContainer::SetStaticBehavior(SceneItemHandle handle, bool on) {
  m_alwaysUpdate.Assign(Resolve(handle), !on);
}

void ParticleEffectContainer::SetParam(SceneItemHandle handle, u32 index, f32 value) {
  CORE_CHECK(index < 4);
  // The negated comparison also sends NaN to 0; 1.5 becomes 1 and -2 becomes 0.
  m_items[Resolve(handle)].params[index] = !(value > 0.0f) ? 0.0f : value > 1.0f ? 1.0f : value;
}

// Leaves w alone, because SetAlpha owns it and a fade must survive a colour change.
void ParticleEffectContainer::SetColor(SceneItemHandle handle, const Vec3& rgb) {
  ParticleEffectItem& item = m_items[Resolve(handle)];
  item.colour.x = rgb.x;
  item.colour.y = rgb.y;
  item.colour.z = rgb.z;
}

void ParticleEffectContainer::SetAlpha(SceneItemHandle handle, f32 alpha) { m_items[Resolve(handle)].colour.w = alpha; }

void ParticleEffectContainer::SetScale(SceneItemHandle handle, f32 scale) {
  const u32 dense = Resolve(handle);
  m_items[dense].scale = scale;
  SetWorldBounds(dense);
}

void ParticleEffectContainer::MoveTo(SceneItemHandle handle, const Vec4 matrix[4], bool carryAll) {
  const u32 dense = Resolve(handle);
  ParticleEffectItem& item = m_items[dense];
  // The particles are carried before the transform is overwritten, since the step needs both the
  // old and the new matrix.
  for (ParticleEmitterInstance* i : item.emitterInstances) i->CarryParticles(item.transform, matrix, carryAll);
  for (u32 r = 0; r < 4; ++r) item.transform[r] = matrix[r];
  // Dynamic bounds are measured from the item's origin and axes, so the move makes the stored ones
  // stale even if no particle moved.
  if (item.dynamicBounds) ComputeDynamicBounds(dense);
  SetWorldBounds(dense);
}

void ParticleEffectContainer::SetTransform(SceneItemHandle handle, const Vec4 matrix[4]) {
  MoveTo(handle, matrix, true);
}
void ParticleEffectContainer::Teleport(SceneItemHandle handle, const Vec4 matrix[4]) { MoveTo(handle, matrix, false); }

void ParticleEffectContainer::SetVelocity(SceneItemHandle handle, const Vec4& velocity) {
  m_items[Resolve(handle)].velocity = velocity;
}

void ParticleEffectContainer::SetCamera(SceneItemHandle handle, const void* camera) {
  CORE_CHECK(camera != nullptr);
  // Only the pointer is kept; it is handed to the emitters on every later parameter fill until it
  // is replaced or the item is reset.
  m_items[Resolve(handle)].camera = camera;
}

void ParticleEffectContainer::SetScreenEffect(SceneItemHandle handle, bool on) {
  m_items[Resolve(handle)].screenEffect = on ? 1 : 0;
}

// Continues from wherever the clock stands: after a pause that is the old position, after the
// other stops the start time. Both the playing bit and the enabled state are set again because
// Finish may have cleared them.
void ParticleEffectContainer::Play(SceneItemHandle handle) {
  const u32 dense = Resolve(handle);
  if (!Playable(m_items[dense].effect)) return;
  m_items[dense].state = PARTICLE_ITEM_PLAYING;
  m_playing.Set(dense);
  SetEnabled(dense, true);
}

void ParticleEffectContainer::Stop(SceneItemHandle handle, u32 kind) {
  const u32 dense = Resolve(handle);
  ParticleEffectItem& item = m_items[dense];
  if (kind == PARTICLE_STOP_PAUSE) {
    // Only the state changes: Advance then adds no time and emits nothing, and the playing bit
    // stays so that live particles keep simulating until Finish finds none.
    item.state = PARTICLE_ITEM_STOPPING;
    return;
  }
  item.state = PARTICLE_ITEM_STOPPED;
  item.cycleTime = item.totalTime = StartTime(item);
  // The playing bit stays set here too, so Update goes on simulating the remaining particles.
  if (kind == PARTICLE_STOP_PLAY_OUT) {
    for (ParticleEmitterInstance* i : item.emitterInstances) i->ClearInitialBurst();
    return;
  }
  for (ParticleEmitterInstance* i : item.emitterInstances) i->KillParticles();
  // With the particles gone there is nothing left to simulate, so the item leaves the playing set
  // at once instead of waiting for Finish.
  m_playing.Clear(dense);
}

// Reports the state, not the picture: it is false while particles of a paused or stopped item are
// still playing out. HasParticles answers that.
bool ParticleEffectContainer::IsPlaying(SceneItemHandle handle) const {
  return m_items[Resolve(handle)].state == PARTICLE_ITEM_PLAYING;
}

bool ParticleEffectContainer::HasParticles(SceneItemHandle handle) const {
  for (const ParticleEmitterInstance* i : m_items[Resolve(handle)].emitterInstances)
    if (i->LiveParticles()) return true;
  return false;
}

u32 ParticleEffectContainer::GetEffectId(SceneItemHandle handle) const {
  const ParticleEffect* e = m_items[Resolve(handle)].effect;
  return e ? e->name : 0;
}

void ParticleEffectContainer::GetLocalBounds(SceneItemHandle handle, Vec4& min, Vec4& max) const {
  const u32 dense = Resolve(handle);
  min = m_localMin[dense];
  max = m_localMax[dense];
}

// ---- per frame ----

void ParticleEffectContainer::FillEmitterParams(const ParticleEffectItem& item, f32 dt,
                                                ParticleEmitterParams& p) const {
  p.dt = dt;
  p.totalTime = item.totalTime;
  // The step counted in thirtieths of a second: a dt of 1/60 gives 0.5.
  p.frameSteps = dt * 30.0f;
  p.velocity = item.velocity;
  static const Vec4 kIdentity[4] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1)};
  // A screen effect ignores the item's placement and hands the emitters the identity.
  for (u32 r = 0; r < 4; ++r) p.transform[r] = item.screenEffect ? kIdentity[r] : item.transform[r];
  if (item.state == PARTICLE_ITEM_STOPPED || !Playable(item.effect)) {
    // Stopped items report the end of the cycle, which also avoids dividing by an unusable
    // duration.
    p.normalizedTime = 1.0f;
  } else {
    const f32 t = item.cycleTime / item.effect->duration;
    // Clamped to [0, 1], with NaN going to 0; 1.5 seconds into a 2 second cycle gives 0.75. A
    // paused item keeps its frozen fraction.
    p.normalizedTime = !(t > 0.0f) ? 0.0f : t > 1.0f ? 1.0f : t;
  }
  for (u32 i = 0; i < 4; ++i) p.params[i] = item.params[i];
  p.rateFactor = s_rateFactor;
  p.camera = item.camera;
}

// Scales the local corners, then places the box with the item's transform. Call it after any
// change to the local bounds, the scale or the transform, or the container keeps a stale box.
void ParticleEffectContainer::SetWorldBounds(u32 dense) {
  const ParticleEffectItem& item = m_items[dense];
  const Vec4 &lo = m_localMin[dense], &hi = m_localMax[dense];
  const f32 s = item.scale;
  const Vec4* m = item.transform;
  const Aabb box = PlaceBox(Matrix4(m[0], m[1], m[2], m[3]), Vec3(lo.x, lo.y, lo.z) * s, Vec3(hi.x, hi.y, hi.z) * s);
  SetBounds(dense, box.min, box.max);
}

void ParticleEffectContainer::ComputeDynamicBounds(u32 dense) {
  const ParticleEffectItem& item = m_items[dense];
  if (!item.effect) return;
  // Starts from the effect's own box, so the result can grow beyond it but never shrink below it.
  Vec4 lo = item.effect->boundsMin, hi = item.effect->boundsMax;
  const Vec4* m = item.transform;
  const Vec3 origin(m[3].x, m[3].y, m[3].z);
  for (const ParticleEmitterInstance* i : item.emitterInstances) {
    if (!i->LiveParticles()) continue;
    const Vec3 d = i->ParticleCentre() - origin;
    // The centre's offset from the item's origin, measured along the three axis rows of the
    // transform.
    const f32 p[3] = {Dot(d, Vec3(m[0].x, m[0].y, m[0].z)), Dot(d, Vec3(m[1].x, m[1].y, m[1].z)),
                      Dot(d, Vec3(m[2].x, m[2].y, m[2].z))};
    const f32 r = i->ParticleRadius();
    f32* los[3] = {&lo.x, &lo.y, &lo.z};
    f32* his[3] = {&hi.x, &hi.y, &hi.z};
    for (u32 k = 0; k < 3; ++k) {
      // Widens each axis to hold the sphere around the particles: with a centre at 5, a radius of
      // 2 and an upper bound of 3, the upper bound becomes 7 while a lower bound of -3 stays.
      if (p[k] - r < *los[k]) *los[k] = p[k] - r;
      if (p[k] + r > *his[k]) *his[k] = p[k] + r;
    }
  }
  m_localMin[dense] = lo;
  m_localMax[dense] = hi;
}

void ParticleEffectContainer::Advance(u32 dense, f32 dt) {
  ParticleEffectItem& item = m_items[dense];
  if (!Playable(item.effect)) return;
  const f32 duration = item.effect->duration;
  if (item.state == PARTICLE_ITEM_PLAYING) {
    item.cycleTime += dt;
    item.totalTime += dt;
  }
  if (item.cycleTime >= duration) {
    // Removes whole cycles, so a step longer than the effect still lands inside it: 5 seconds in a
    // 2 second cycle leaves 1. The total time is not wrapped.
    item.cycleTime -= std::floor(item.cycleTime / duration) * duration;
    // An effect that does not loop ends here. Stop rewinds the clock and changes the state, so the
    // check below emits nothing for this step.
    if (!item.effect->IsLooped()) Stop(HandleAt(dense), PARTICLE_STOP_PLAY_OUT);
  }
  if (item.state == PARTICLE_ITEM_PLAYING) {
    ParticleEmitterParams p;
    FillEmitterParams(item, dt, p);
    for (ParticleEmitterInstance* i : item.emitterInstances) i->Emit(p);
  }
}

// Runs on task workers. The frame list holds each dense index once, so no two workers touch the
// same item's emitters.
void ParticleEffectContainer::SimulateItem(u32 dense, f32 dt) {
  ParticleEffectItem& item = m_items[dense];
  ParticleEmitterParams p;
  FillEmitterParams(item, dt, p);
  const u32 name = item.effect ? item.effect->name : 0;
  for (ParticleEmitterInstance* i : item.emitterInstances) i->Simulate(p, name);
}

// Runs after simulation, when the particle positions and live counts are final for the frame.
void ParticleEffectContainer::Finish(u32 dense) {
  ParticleEffectItem& item = m_items[dense];
  if (item.dynamicBounds) {
    ComputeDynamicBounds(dense);
    SetWorldBounds(dense);
  }
  // A playing item stays even with no live particles, since it may emit again on a later step.
  if (item.state == PARTICLE_ITEM_PLAYING) return;
  for (const ParticleEmitterInstance* i : item.emitterInstances)
    if (i->LiveParticles()) return;
  m_playing.Clear(dense);
  SetEnabled(dense, false);
}

void ParticleEffectContainer::Update(const HierBitSet& visible, f32 dt) {
  if (dt < 1.1920929e-7f || Engine_DisableParticlesSimulation.Int() != 0) return;
  CORE_CHECK(visible.Size() == m_alwaysUpdate.Size() && m_playing.Size() == m_alwaysUpdate.Size() &&
             ActiveSet().Size() == m_alwaysUpdate.Size());
  // A copy, so Finish can clear bits in the playing set while the same selection is being walked.
  HierBitSet selected = visible;
  selected.Or(m_alwaysUpdate);
  selected.And(ActiveSet());
  selected.And(m_playing);
  // Clocks and emission run here one item at a time, because Advance may call Stop; only the
  // simulation is spread over workers.
  selected.ForEach([&](u32 dense) {
    Advance(dense, dt);
    m_frameList.PushBack(dense);
  });
  struct Batch {
    static void Run(ParticleEffectContainer& c, u32 from, u32 to) {
      for (u32 b = from; b < to; ++b)
        for (u32 k = b * 8; k < b * 8 + 8 && k < c.m_frameList.Size(); ++k) c.SimulateItem(c.m_frameList[k], c.m_dt);
    }
  };
  // Must be stored before the batches start, because they read the step from the container.
  m_dt = dt;
  const u32 batches = (m_frameList.Size() + 7) / 8;
  if (batches && g_taskGraph) {
    SimulateJob job(batches, *this, &Batch::Run);
    TaskGraph::Submit(g_taskGraph, &job);
    TaskGraph::Wait(g_taskGraph, &job, 0);
  } else if (batches) {
    Batch::Run(*this, 0, batches);
  }
  // Dense indices are good only for this frame, as OnSwap may move items later.
  m_frameList.Clear();
  selected.ForEach([&](u32 dense) { Finish(dense); });
}

void ParticleEffectContainer::OnEffectReloaded(ParticleEffect* oldEffect, ParticleEffect* newEffect) {
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  for (u32 dense = 0; dense < Count(); ++dense) {
    ParticleEffectItem& item = m_items[dense];
    if (item.effect != oldEffect || IsPendingRemoval(dense)) continue;
    if (oldEffect != newEffect) {
      if (lib && newEffect) lib->AddRef(newEffect);
      if (lib && oldEffect) lib->Release(oldEffect);
      item.effect = newEffect;
    }
    // Saved before the clock is reset, to decide how far the restarted effect is brought forward.
    const f32 previous = item.totalTime;
    RebuildInstances(item);
    item.cycleTime = item.totalTime = StartTime(item);
    item.dynamicBounds = newEffect && (newEffect->flags & PARTICLE_EFFECT_DYNAMIC_BOUNDS) ? 1 : 0;
    if (!item.dynamicBounds && newEffect) {
      m_localMin[dense] = newEffect->boundsMin;
      m_localMax[dense] = newEffect->boundsMax;
      SetWorldBounds(dense);
    }
    if (!Playable(newEffect)) continue;
    // The restarted item catches up in a single step if its old total time fits the new duration:
    // 1.5 seconds in a 2 second effect is replayed, while 5 seconds restarts with a zero step.
    const f32 dt = previous <= newEffect->duration ? previous : 0.0f;
    Advance(dense, dt);
    SimulateItem(dense, dt);
    Finish(dense);
  }
}

// ---- container slots ----

void ParticleEffectContainer::OnRelease(u32 dense) {
  // Has to come before the reset, which would otherwise overwrite the only pointers to the
  // instances and the effect.
  ReleaseInstances(m_items[dense]);
  m_items[dense] = ParticleEffectItem();
  m_alwaysUpdate.Clear(dense);
  m_playing.Clear(dense);
  m_unusedSet.Clear(dense);
}

// Items are only ever added, with default values, so existing entries keep their contents. Every
// array and set indexed by dense slot has to reach the new capacity.
void ParticleEffectContainer::OnResize(u32 capacity) {
  while (m_items.Size() < capacity) m_items.PushBack(ParticleEffectItem());
  GrowSceneArray(m_localMin, capacity, Vec4());
  GrowSceneArray(m_localMax, capacity, Vec4());
  for (HierBitSet* s : {&m_alwaysUpdate, &m_playing, &m_unusedSet}) s->Resize(capacity, false);
}

void ParticleEffectContainer::Describe(u32 dense) const {
  CORE_LOG(LOG_INFO, "Effect[%d] name %s.", static_cast<int>(SceneItemSlot(HandleAt(dense))),
           EffectName(m_items[dense].effect));
}

// Everything stored per dense index has to move together; an array left out would pair one item
// with another's data. Ownership of the emitter instances moves along with the item.
void ParticleEffectContainer::OnSwap(u32 a, u32 b) {
  std::swap(m_items[a], m_items[b]);
  std::swap(m_localMin[a], m_localMin[b]);
  std::swap(m_localMax[a], m_localMax[b]);
  for (HierBitSet* s : {&m_alwaysUpdate, &m_playing, &m_unusedSet}) s->SwapBits(a, b);
}

void ParticleEffectContainer::OnCleared() {
  // Walks all slots, used or not; releasing an empty one does nothing.
  for (ParticleEffectItem& item : m_items) {
    ReleaseInstances(item);
    item = ParticleEffectItem();
  }
  m_frameList.Clear();
  for (HierBitSet* s : {&m_alwaysUpdate, &m_playing, &m_unusedSet}) s->ClearAll();
}
