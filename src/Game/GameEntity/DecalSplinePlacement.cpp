#include "Game/GameEntity/DecalSplinePlacement.h"

#include <cmath>
#include <thread>

#include "Core/Base/Assert.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SplineShape.h"

// ---- [SECTION] sampler

bool SampleSpline(const SplineSamplingRequest& request, Vector<SplineSampleFrame>& frames) {
  frames.Clear();
  const SplineShape* spline = request.spline;
  if (!spline || spline->SegmentCount() == 0) return false;
  const f32 sampleDistance = request.sampleDistance > 0.01f ? request.sampleDistance : 0.01f;
  f32 distance = 0.0f;
  for (u32 s = 0; s < spline->SegmentCount(); ++s) {
    const f32 length = spline->SegmentArcLength(s);
    if (!(length > 0.0f) || !std::isfinite(length)) continue;
    const u32 stretches = static_cast<u32>(std::ceil(length / sampleDistance));
    for (u32 i = 0; i < stretches; ++i) {
      const f32 a = static_cast<f32>(i) / static_cast<f32>(stretches);
      const f32 b = static_cast<f32>(i + 1) / static_cast<f32>(stretches);
      SplineSampleFrame& f = frames.EmplaceBack();
      f.position = spline->EvaluateSegment(s, a);
      f.direction = (spline->EvaluateSegment(s, b) - f.position).Normalized();
      f.segment = s;
      f.start = distance + length * a;
      f.end = distance + length * b;
    }
    distance += length;
  }
  return !frames.Empty();
}

// ---- [SECTION] walker

void PatternWalker::Setup(const Vector<DecalPatternVariant>& variants, u64 seed, f32 step, f32 width) {
  m_variants = variants;
  m_seed = seed;
  m_step = step;
  m_width = width;
  m_fadeIn = Range();
  m_fadeOut = Range();
}

void PatternWalker::SetRange(Range& r, f32 from, f32 to) {
  r.on = std::fabs(to - from) > kMinFadeRange;
  r.from = from;
  r.to = to;
}

f32 PatternWalker::Fade(const Range& r, f32 distance) {
  if (!r.on) return 1.0f;
  const f32 lo = r.from < r.to ? r.from : r.to;
  const f32 hi = r.from < r.to ? r.to : r.from;
  if (distance < lo || distance > hi) return 1.0f;
  return (distance - r.to) / (r.from - r.to);
}

bool PatternWalker::Walk(const Vector<SplineSampleFrame>& frames, Vector<DecalPlacement>& out) const {
  out.Clear();
  // A step that small (definitions missing, or degenerate) would never get along the spline.
  if (m_variants.Empty() || frames.Empty() || !(m_step >= kMinStep)) return false;
  const f32 total = frames[frames.Size() - 1].end;
  u64 state = m_seed ? m_seed : 0x9E3779B97F4A7C15ull;
  u32 frame = 0;
  for (f32 at = 0.0f; at + m_step <= total + kMinStep && out.Size() < kMaxDecals; at += m_step) {
    // xorshift64*: the same seed lays the same sequence.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const DecalPatternVariant& variant = m_variants[static_cast<u32>((state * 0x2545F4914F6CDD1Dull) >> 33) %
                                                    m_variants.Size()];
    const f32 centre = at + m_step * 0.5f;
    while (frame + 1 < frames.Size() && frames[frame].end < centre) ++frame;
    const SplineSampleFrame& f = frames[frame];
    DecalPlacement& p = out.EmplaceBack();
    p.decalDef = variant.decalDef;
    p.position = f.position + f.direction * (centre - f.start);
    Vec3 along = f.direction == Vec3() ? Vec3(0.0f, 0.0f, 1.0f) : f.direction;
    if (variant.orientation == DecalPatternVariant::kMinusZ) along = along * -1.0f;
    Vec3 across = Cross(Vec3(0.0f, 1.0f, 0.0f), along);
    if (across.LengthSq() <= 1e-12f) across = Vec3(1.0f, 0.0f, 0.0f);  // a vertical stretch
    across = across.Normalized();
    p.rotation = Quat::FromRows(across, Cross(along, across), along);
    p.size = Vec3(m_width, kProjectionDepth, m_step);
    p.opacity = Fade(m_fadeIn, centre) * Fade(m_fadeOut, centre);
    p.distance = centre;
  }
  return true;
}

// ---- [SECTION] jobs

void DecalPlacementJob::Walk() {
  ok = walker.Walk(frames, placements);
  state.store(2, std::memory_order_release);
}

void DecalPlacementJob::Run() {
  u32 waiting = 0;
  if (state.compare_exchange_strong(waiting, 1, std::memory_order_acq_rel)) Walk();
  // The last touch of the job on the worker: the queue frees it only after this.
  released.store(true, std::memory_order_release);
}

void DecalPlacementJob::Complete() {
  u32 waiting = 0;
  if (state.compare_exchange_strong(waiting, 1, std::memory_order_acq_rel)) {
    Walk();
    return;
  }
  while (!Done()) std::this_thread::yield();
}

// ---- [SECTION] queue

DecalSplinePlacementQueue::~DecalSplinePlacementQueue() {
  for (Entry& e : m_entries)
    if (e.job) m_deferred.PushBack(e.job);
  // The workers finish every posted job; each is freed once its worker has let go of it.
  for (DecalPlacementJob* job : m_deferred) {
    while (!job->released.load(std::memory_order_acquire)) std::this_thread::yield();
    delete job;
  }
}

DecalSplinePlacementQueue::Entry* DecalSplinePlacementQueue::Find(const DecalSpline& client) {
  for (Entry& e : m_entries)
    if (e.client == &client) return &e;
  return nullptr;
}

void DecalSplinePlacementQueue::Queue(DecalSpline& client) {
  if (Entry* e = Find(client)) {
    if (e->queued) e->restart = true;
    return;
  }
  m_entries.PushBack(Entry{&client, nullptr, false, false});
}

void DecalSplinePlacementQueue::Drop(DecalPlacementJob* job) {
  // A worker may still hold it (or find it in its list): freed by a later Update once let go of.
  m_deferred.PushBack(job);
}

void DecalSplinePlacementQueue::Remove(DecalSpline& client) {
  for (u32 i = 0; i < m_entries.Size(); ++i) {
    if (m_entries[i].client != &client) continue;
    if (m_entries[i].job) Drop(m_entries[i].job);
    m_entries.EraseAt(i);
    return;
  }
}

DecalPlacementJob* DecalSplinePlacementQueue::Start(DecalSpline& client) {
  DecalPlacementJob* job = new DecalPlacementJob();
  if (!client.ComputePlacements(*job)) {
    // Nothing to walk: an empty result, and no worker ever sees the job.
    job->state.store(2, std::memory_order_release);
    job->released.store(true, std::memory_order_release);
    return job;
  }
  WorkerPool::Post(0, job);
  return job;
}

bool DecalSplinePlacementQueue::Finish(DecalSpline& client) {
  Entry* e = Find(client);
  if (!e) return false;
  if (e->job && e->restart) {
    Drop(e->job);
    e->job = nullptr;
  }
  if (!e->job) e->job = Start(client);
  DecalPlacementJob* job = e->job;
  job->Complete();
  Remove(client);  // defers the job: a worker may still be leaving its Run
  client.ApplyPlacements(job->ok ? job->placements : Vector<DecalPlacement>());
  return true;
}

void DecalSplinePlacementQueue::Update() {
  // Jobs done with: freed once no worker holds them. A job the main thread finished before a worker
  // popped it is still linked in the worker's list until that worker's Run has let go of it.
  for (u32 i = 0; i < m_deferred.Size();) {
    DecalPlacementJob* job = m_deferred[i];
    if (job->Done() && job->released.load(std::memory_order_acquire)) {
      delete job;
      m_deferred.EraseAt(i);
    } else {
      ++i;
    }
  }
  for (u32 i = 0; i < m_entries.Size();) {
    Entry& e = m_entries[i];
    if (!e.job) {
      e.job = Start(*e.client);
      e.queued = true;
      ++i;
      continue;
    }
    if (!e.job->Done()) {
      ++i;
      continue;
    }
    if (e.restart) {
      Drop(e.job);
      e.job = Start(*e.client);
      e.restart = false;
      ++i;
      continue;
    }
    DecalPlacementJob* job = e.job;
    DecalSpline* client = e.client;
    m_entries.EraseAt(i);
    client->ApplyPlacements(job->ok ? job->placements : Vector<DecalPlacement>());
    m_deferred.PushBack(job);
  }
}
