/*
 * Casts rays through the physics world and the hit-box world and gathers more than the nearest
 * hit. The collision mask picks the worlds: kHitWorldMaskBit selects the hit boxes, any other bit
 * the bodies. Each world reports to a visitor that lives on the stack and turns hits into TraceHit
 * records. The all-hits visitors share one output list with an entry per entity. The pierce
 * visitors share one PierceKeeper, which converts hits from the current piece to the whole segment
 * and puts them into the stop hit or the pass list.
 */
#include "Engine/Physics/MultiHitRays.h"

#include <algorithm>
#include <cmath>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueryParts.h"

using namespace Physics::TraceParts;

namespace {

constexpr u32 kAllReserve = 64;
constexpr f32 kTinyLength = 1e-4f;

// The element for `entity`: a new one, the kept one when `fraction` is nearer, or null (dropped).
TraceHit* KeepSlot(Vector<TraceHit>& hits, EngineEntity* entity, f32 fraction) {
  // The search goes by owner, so the caller must fill the returned slot before the next hit
  // arrives. Hits of one entity at 0.6, 0.4 and 0.5 add an entry, overwrite it and are dropped, in
  // that order. On an equal fraction the earlier hit stays.
  for (TraceHit& h : hits) {
    if (h.owner != entity) continue;
    return fraction < h.fraction ? &h : nullptr;
  }
  hits.PushBack(TraceHit{});
  return &hits.Back();
}

struct AllBodyKeeper final : QueryHitVisitor {
  Vector<TraceHit>* hits;
  f32 length;
  void Visit(const QueryHit& hit) override {
    RigidObject* body = static_cast<RigidObject*>(hit.object);
    if (TraceHit* slot = KeepSlot(*hits, Physics::OwnerOfBody(body), hit.fraction))
      FillBodyHit(*slot, body, hit, length);
  }
};

struct AllHitBoxKeeper final : QueryHitVisitor {
  Vector<TraceHit>* hits;
  HitWorldRays* hitWorld;
  TraceFilter* filter;
  f32 length;
  void Visit(const QueryHit& hit) override {
    EngineEntity* resolved = nullptr;
    u32 value = 0;
    hitWorld->ResolveHitOwner(hit.object, hit.shape, resolved, value);
    // The filter sees the owner resolved from the shape that was hit, and is asked before a slot
    // is taken, so a skipped hit can neither add nor replace an entry.
    if (filter && filter->ShouldSkip(hitWorld->OwnerOf(hit.object), resolved, value)) return;
    if (TraceHit* slot = KeepSlot(*hits, resolved, hit.fraction)) FillHitBoxHit(*slot, hitWorld, hit, length);
  }
};

// Keeps a pierce trace's hits, each converted on the whole segment: distance = the pieces before it +
// its fraction of its own piece.
struct PierceKeeper {
  TracePierceResult* result;
  TraceStopTest* stop;
  f32 before = 0.0f;       // length of the pieces already walked
  f32 pieceLength = 0.0f;  // length of the current piece
  f32 total = 0.0f;        // the whole segment

  // Expects h.distance measured from the start of the current piece. With 400 already walked and a
  // total of 1000, a hit 50 into the piece becomes distance 450, fraction 0.45. A segment shorter
  // than kTinyLength keeps the piece's fraction, which avoids dividing by almost zero.
  void ToWhole(TraceHit& h) const {
    h.distance = before + h.distance;
    h.fraction = total >= kTinyLength ? h.distance / total : h.fraction;
  }
  void Keep(TraceHit& h, bool stops) {
    ToWhole(h);
    if (stops) {
      // A null owner means no stop hit yet, so the first one is taken whatever fraction the empty
      // record holds.
      if (!result->stop.owner || h.fraction < result->stop.fraction) result->stop = h;
      return;
    }
    if (result->passCapacity == 0) return;
    if (result->passCount < result->passCapacity) {
      result->pass[result->passCount++] = h;
      return;
    }
    // The list is full, so a nearer hit replaces the farthest. With capacity 2 and fractions 0.2
    // and 0.7, a hit at 0.5 replaces 0.7 and one at 0.9 is dropped. The nearest hits survive in
    // whatever order they are reported.
    u32 farthest = 0;
    for (u32 i = 1; i < result->passCount; ++i) {
      if (result->pass[i].fraction > result->pass[farthest].fraction) farthest = i;
    }
    if (h.fraction < result->pass[farthest].fraction) result->pass[farthest] = h;
  }
};

struct PierceBodyKeeper final : QueryHitVisitor {
  PierceKeeper* keeper;
  void Visit(const QueryHit& hit) override {
    RigidObject* body = static_cast<RigidObject*>(hit.object);
    TraceHit h;
    FillBodyHit(h, body, hit, keeper->pieceLength);
    keeper->Keep(h, !keeper->stop || keeper->stop->StopsAtBody(body));
  }
};

struct PierceHitBoxKeeper final : QueryHitVisitor {
  PierceKeeper* keeper;
  HitWorldRays* hitWorld;
  void Visit(const QueryHit& hit) override {
    TraceHit h;
    FillHitBoxHit(h, hitWorld, hit, keeper->pieceLength);
    keeper->Keep(h, !keeper->stop || keeper->stop->StopsAtHitBox(static_cast<CollisionObject*>(hit.object)));
  }
};

bool ByDistance(const TraceHit& a, const TraceHit& b) { return a.distance < b.distance; }
bool ByFraction(const TraceHit& a, const TraceHit& b) { return a.fraction < b.fraction; }

}  // namespace

namespace Physics {

void TraceLineAll(Vector<TraceHit>& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
                  u32 collisionMask, u32 layerMask, u8 sort) {
  // Cleared before the segment is checked, so a refused trace leaves an empty list and no old
  // hits.
  out.Clear();
  CountTraceLineAll();
  if (RefuseSegment("Physics::TraceLineAll", start, end)) return;
  out.Reserve(kAllReserve);
  const f32 length = (end - start).Length();
  BodyOnlyIgnoreFilter bodyAdapter(0, filter);
  HitBoxAdapter hitAdapter;
  hitAdapter.filter = filter;
  hitAdapter.hitWorld = world.hitWorld;
  if ((collisionMask & ~kHitWorldMaskBit) != 0 && world.physicsWorld) {
    AllBodyKeeper keeper;
    keeper.hits = &out;
    keeper.length = length;
    PhysicsWorld::RayTestAll(world.physicsWorld, start, end, collisionMask, layerMask, filter ? &bodyAdapter : nullptr,
                             keeper);
  }
  if ((collisionMask & kHitWorldMaskBit) != 0 && world.hitWorld) {
    // Writes to the same list as the body query. Both fractions refer to the full segment, so an
    // entity met in both worlds keeps its nearer hit.
    AllHitBoxKeeper keeper;
    keeper.hits = &out;
    keeper.hitWorld = world.hitWorld;
    keeper.filter = filter;
    keeper.length = length;
    world.hitWorld->RayTestAll(start, end, layerMask, filter ? &hitAdapter : nullptr, keeper);
  }
  DrawColour(world, start, end, kTraceColourMiss);
  if (sort && !out.Empty()) std::sort(out.begin(), out.end(), ByDistance);
}

void TraceAll(Vector<TraceHit>& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
              u32 collisionMask, u32 layerMask) {
  // The sort must come before the cut, or the resize would keep the first 32 entries found and not
  // the nearest 32.
  TraceLineAll(out, world, start, end, filter, collisionMask, layerMask, 1);
  if (out.Size() > kTraceAllMaxHits) out.Resize(kTraceAllMaxHits);
}

void TraceLinePierce(TracePierceResult& result, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end,
                     TraceStopTest* stop, u32 collisionMask, TraceFilter* filter, u32 layerMask) {
  CountTraceLine();
  const Vec3 d = end - start;
  const f32 length = d.Length();
  result.stop = TraceHit{};
  // Without a stop hit, the result reads as a trace that ran its full length.
  result.stop.distance = length;
  if (RefuseSegment("Physics::TraceLinePierce", start, end)) {
    // A non-finite end makes the length non-finite too, so it is not passed on to the caller.
    result.stop.distance = 0.0f;
    return;
  }
  // Pieces of 200, at most kMaxTracePieces of them: a longer segment gets longer pieces.
  f32 pieceLength = kPiercePieceLength;
  // Rounding down leaves the remainder to the last piece: 650 gives n = 3, with pieces 0 to 200,
  // 200 to 400 and 400 to 650. Below 400 there is a single query.
  u32 n = length >= kTinyLength ? static_cast<u32>(std::floor(length * (1.0f / kPiercePieceLength))) : 1;
  if (n == 0) n = 1;
  if (n > kMaxTracePieces) {
    n = kMaxTracePieces;
    pieceLength = length / static_cast<f32>(kMaxTracePieces);
  }
  const Vec3 piece = length >= kTinyLength ? d * (pieceLength / length) : Vec3();

  PierceKeeper keeper;
  keeper.result = &result;
  keeper.stop = stop;
  keeper.total = length;
  PierceBodyKeeper bodyKeeper;
  bodyKeeper.keeper = &keeper;
  PierceHitBoxKeeper hitBoxKeeper;
  hitBoxKeeper.keeper = &keeper;
  hitBoxKeeper.hitWorld = world.hitWorld;
  BodyOnlyIgnoreFilter bodyAdapter(0, filter);
  HitBoxAdapter hitAdapter;
  hitAdapter.filter = filter;
  hitAdapter.hitWorld = world.hitWorld;
  // Both worlds are asked about a piece before the stop is tested again, so the nearer stop of the
  // two wins.
  auto query = [&](const Vec3& a, const Vec3& b) {
    if ((collisionMask & ~kHitWorldMaskBit) != 0 && world.physicsWorld) {
      PhysicsWorld::RayTestAll(world.physicsWorld, a, b, collisionMask, layerMask, filter ? &bodyAdapter : nullptr,
                               bodyKeeper);
    }
    if ((collisionMask & kHitWorldMaskBit) != 0 && world.hitWorld) {
      world.hitWorld->RayTestAll(a, b, layerMask, filter ? &hitAdapter : nullptr, hitBoxKeeper);
    }
  };

  Vec3 c = start;
  // Pieces run from start to end, so a stop in one is nearer than anything in a later piece and
  // the walk can finish early.
  for (u32 i = 0; i + 1 < n && !result.stop.owner; ++i) {
    const Vec3 e = c + piece;
    keeper.pieceLength = pieceLength;
    query(c, e);
    keeper.before += pieceLength;
    c = e;
  }
  if (!result.stop.owner) {
    // The last piece ends exactly at the segment's end, so rounding built up in c leaves no gap;
    // its length is measured for the same reason.
    keeper.pieceLength = (end - c).Length();
    query(c, end);
  }
  if (result.passCount) std::sort(result.pass, result.pass + result.passCount, ByFraction);
  // Hits within a piece may be kept from beyond the stop, and they are cut here. The count relies
  // on the sort above. Pass fractions 0.1, 0.3 and 0.45 with a stop at 0.3 keep the first two.
  if (result.stop.owner) {
    u32 kept = 0;
    while (kept < result.passCount && result.pass[kept].fraction <= result.stop.fraction) ++kept;
    result.passCount = kept;
  }
  DrawColour(world, start, end,
             result.stop.owner ? kTraceColourHit : (result.passCount ? kTraceColourPassOnly : kTraceColourMiss));
}

}  // namespace Physics
