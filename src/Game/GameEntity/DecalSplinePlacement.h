// Where a decal spline's decals go: the spline sampled into frames, a walker that lays the pattern's
// variants one after the other along the frames, and the program-wide placement queue that computes
// each decal spline's placements off the main thread and hands them back to it.
//
// Placements are in the entity's local space (the entity's transform places them), so moving the
// entity moves its decals without a new computation.
//
// Sampler: one frame per stretch of at most the sample distance of each segment, each with its
// segment, the distances along the spline where it starts and ends, its start point and the unit
// direction to its end point. Snapping to the ground is the terrain's and is not done here.
//
// Walker: from distance 0, one decal per step (the pattern's average step), the variant drawn from
// the pattern's seed (the same entity always lays the same sequence); a decal is one step long and the
// average width wide, facing along the spline ("-Z" variants turned round). A step below 0.01 lays
// nothing (the walk would never advance) and a walk stops at kMaxDecals. A fade range {from, to}
// takes a decal's opacity from 1 at `from` to 0 at `to`; a range whose ends differ by 0.01 or less
// is ignored.
//
// Queue: one entry per decal spline {client, job, queued, restart}. The main thread prepares a job
// (the client samples its spline and sets up the walker), a worker walks, and the queue's `Update`
// (once a frame, main thread) applies finished results; an entry asked again while its job is out is
// restarted with fresh input, and a job whose entry went is freed once no worker holds it.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Core/Threading/WorkerPool.h"
#include "Game/GameEntity/DecalSplinePattern.h"

class SplineShape;

struct SplineSampleFrame {
  Vec3 position;   // the stretch's start, local space
  Vec3 direction;  // unit, towards the stretch's end (zero for a stretch without length)
  u32 segment = 0;
  f32 start = 0.0f;  // distance along the spline, metres
  f32 end = 0.0f;
};

struct SplineSamplingRequest {
  const SplineShape* spline = nullptr;
  Transform transform;  // the entity's, for snapping
  f32 averageStep = 0.0f;
  f32 averageWidth = 0.0f;
  bool snap = false;
  f32 sampleDistance = 4.0f;  // metres
};

// False (no frames) for a spline without segments or length.
bool SampleSpline(const SplineSamplingRequest& request, Vector<SplineSampleFrame>& frames);

struct DecalPlacement {
  u32 decalDef = 0;
  Vec3 position;  // local space, the decal's centre
  Quat rotation;  // local space: x across, y up, z along
  Vec3 size;      // metres: width, projection depth, length
  f32 opacity = 1.0f;   // the fade factor at the decal's centre
  f32 distance = 0.0f;  // of the centre along the spline
};

class PatternWalker {
 public:
  static constexpr u32 kMaxDecals = 65536;
  static constexpr f32 kMinStep = 0.01f;
  static constexpr f32 kMinFadeRange = 0.01f;
  static constexpr f32 kProjectionDepth = 2.0f;  // metres

  void Setup(const Vector<DecalPatternVariant>& variants, u64 seed, f32 step, f32 width);
  void SetFadeIn(f32 from, f32 to) { SetRange(m_fadeIn, from, to); }
  void SetFadeOut(f32 from, f32 to) { SetRange(m_fadeOut, from, to); }
  // False (nothing laid) without variants or frames or with a step below kMinStep.
  bool Walk(const Vector<SplineSampleFrame>& frames, Vector<DecalPlacement>& out) const;
  f32 Step() const { return m_step; }
  bool HasFadeIn() const { return m_fadeIn.on; }
  bool HasFadeOut() const { return m_fadeOut.on; }

 private:
  struct Range {
    bool on = false;
    f32 from = 0.0f;
    f32 to = 0.0f;
  };
  static void SetRange(Range& r, f32 from, f32 to);
  static f32 Fade(const Range& r, f32 distance);
  Vector<DecalPatternVariant> m_variants;
  u64 m_seed = 0;
  f32 m_step = 0.0f;
  f32 m_width = 0.0f;
  Range m_fadeIn;
  Range m_fadeOut;
};

// One computation: what the client prepared on the main thread and what the walk produced.
struct DecalPlacementJob final : WorkerJob {
  Vector<SplineSampleFrame> frames;
  PatternWalker walker;
  Vector<DecalPlacement> placements;
  bool ok = false;
  // 0 waiting, 1 claimed (by a worker or by the main thread finishing it at once), 2 done.
  std::atomic<u32> state{0};
  // Set once no worker will touch the job again (at once for a job that was never posted).
  std::atomic<bool> released{false};
  void Run() override;
  // Main thread: walks unless a worker has claimed the walk; returns once it is done either way.
  void Complete();
  bool Done() const { return state.load(std::memory_order_acquire) == 2; }

 private:
  void Walk();
};

class DecalSplinePlacementQueue final : public DecalSplineQueue {
 public:
  ~DecalSplinePlacementQueue() override;
  void Queue(DecalSpline& client) override;
  void Remove(DecalSpline& client) override;
  bool Finish(DecalSpline& client) override;
  // Main thread, once a frame: starts jobs for new and restarted entries, applies finished ones.
  void Update() override;
  u32 EntryCount() const { return m_entries.Size(); }
  u32 DeferredCount() const { return m_deferred.Size(); }

 private:
  struct Entry {
    DecalSpline* client = nullptr;
    DecalPlacementJob* job = nullptr;
    bool queued = false;   // a job is out
    bool restart = false;  // asked again while it was out
  };
  Entry* Find(const DecalSpline& client);
  // A new job with the client's input, posted to the workers; null when the client has nothing to lay.
  static DecalPlacementJob* Start(DecalSpline& client);
  void Drop(DecalPlacementJob* job);
  Vector<Entry> m_entries;
  Vector<DecalPlacementJob*> m_deferred;  // jobs a worker may still hold
};
