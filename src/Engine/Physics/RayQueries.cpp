/*
 * Finds what blocks a segment by testing the physics world's bodies and the hit world's objects
 * separately and merging the results by hit fraction. The collision mask picks the worlds. A
 * TraceFilter reaches both through adapters; in the hit world it is asked twice, first before the
 * struck shape is known and again once that shape has been resolved to an entity. RayCastClosest
 * does the work for TraceLine and TraceLineStepped, which add counting and drawing. InitTraceStats
 * has to run before the first counted query.
 */
#include "Engine/Physics/RayQueries.h"

#include <atomic>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Stats/Stats.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueryParts.h"

namespace Physics::TraceParts {

StatGroup s_traceStats;
// Set with release order after the group is initialised, so a thread that reads true with acquire
// order also sees the finished group.
std::atomic<bool> s_traceStatsReady{false};

std::atomic<i32>* Counter(const char* name, const char* description) {
  CORE_CHECK(s_traceStatsReady.load(std::memory_order_acquire));
  return s_traceStats.FindOrAddCounter(name, description, true);
}

void CountTraceLine() {
  // The static makes the lookup by name happen once, on the first call. Later calls only add;
  // relaxed order is enough because no other data hangs on the count.
  static std::atomic<i32>* counter = Counter("num traceline", "# of calls to TraceLine*");
  counter->fetch_add(1, std::memory_order_relaxed);
}
void CountTraceLineAny() {
  static std::atomic<i32>* counter = Counter("num traceline any", "# of calls to TraceLineAny*");
  counter->fetch_add(1, std::memory_order_relaxed);
}
void CountTraceLineAll() {
  static std::atomic<i32>* counter = Counter("num traceline all", "# of calls to TraceLineAll*");
  counter->fetch_add(1, std::memory_order_relaxed);
}

void DrawColour(PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, u32 argb) {
  if (Game_VisualizeTraceLines.value.i == 0 || !world.debugLines) return;
  world.debugLines->AddLine(start, end, argb);
}
void Draw(PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, bool hit) {
  DrawColour(world, start, end, hit ? kTraceColourHit : kTraceColourMiss);
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

f32 Length(const Vec3& a, const Vec3& b) { return (b - a).Length(); }

TraceHit NoHit(f32 length) {
  TraceHit h;
  h.distance = length;
  return h;
}

// A segment with a non-finite end finds nothing: it would poison every tree test below it.
bool RefuseSegment(const char* query, const Vec3& start, const Vec3& end) {
  if (Finite(start) && Finite(end)) return false;
  CORE_LOG(LOG_ERROR, "%s: segment (%g, %g, %g) - (%g, %g, %g) is not finite; nothing is tested", query,
           static_cast<double>(start.x), static_cast<double>(start.y), static_cast<double>(start.z),
           static_cast<double>(end.x), static_cast<double>(end.y), static_cast<double>(end.z));
  return true;
}

// Runs before a hit is known, so there is no shape to resolve and the filter gets null for the
// resolved entity. A filter that decides by that entity must let null pass here; SkipsResolved
// asks it again with the real one.
bool HitBoxAdapter::Ignore(void* object) {
  return filter->ShouldSkip(hitWorld->OwnerOf(object), nullptr, hitWorld->FlagsOf(object));
}

// Whether the filter skips a hit-world hit once its owner is resolved.
bool SkipsResolved(TraceFilter* filter, HitWorldRays* hitWorld, const QueryHit& hit) {
  EngineEntity* resolved = nullptr;
  u32 value = 0;
  hitWorld->ResolveHitOwner(hit.object, hit.shape, resolved, value);
  return filter->ShouldSkip(hitWorld->OwnerOf(hit.object), resolved, value);
}

// Keeps the nearest hit-world hit that the filter accepts after hit-owner resolution; on equal
// fractions the earlier one stays.
struct NearestKeeper final : QueryHitVisitor {
  TraceFilter* filter;
  HitWorldRays* hitWorld;
  QueryHit* best;
  bool* have;
  void Visit(const QueryHit& hit) override {
    if (SkipsResolved(filter, hitWorld, hit)) return;
    if (!*have || best->fraction > hit.fraction) {
      *best = hit;
      *have = true;
    }
  }
};

struct AnyKeeper final : QueryHitVisitor {
  TraceFilter* filter;
  HitWorldRays* hitWorld;
  bool result = false;
  void Visit(const QueryHit& hit) override {
    if (!result && !SkipsResolved(filter, hitWorld, hit)) result = true;
  }
};

void FillFrom(TraceHit& out, const QueryHit& hit, f32 length) {
  out.shape = hit.shape;
  out.materialIndex = hit.material ? hit.material->gameMaterialIndex : -1;
  out.fraction = hit.fraction;
  out.distance = length * hit.fraction;
  out.point = hit.position;
  out.normal = hit.normal;
}

void FillBodyHit(TraceHit& out, RigidObject* body, const QueryHit& hit, f32 length) {
  // Clears what an earlier use of the record left, such as hitObject, which stays null for a body
  // hit.
  out = TraceHit{};
  out.owner = Physics::OwnerOfBody(body);
  out.body = body;
  out.objectFlags = body->secondaryFlags;
  FillFrom(out, hit, length);
}

void FillHitBoxHit(TraceHit& out, HitWorldRays* hitWorld, const QueryHit& hit, f32 length) {
  out = TraceHit{};
  hitWorld->ResolveHitOwner(hit.object, hit.shape, out.owner, out.objectFlags);
  out.hitObject = hit.object;
  FillFrom(out, hit, length);
}

}  // namespace Physics::TraceParts

using namespace Physics::TraceParts;

bool BodyOnlyIgnoreFilter::Ignore(void* object) {
  const RigidObject* o = static_cast<const RigidObject*>(object);
  // The mask decides before the filter is asked, so a masked object is skipped even when no filter
  // is set.
  if (o->secondaryFlags & m_skipMask) return true;
  if (!m_filter) return false;
  EngineEntity* owner = Physics::OwnerOfBody(o);
  return m_filter->ShouldSkip(owner, owner, o->secondaryFlags);
}

bool OwnEntityFlagFilter::ShouldSkip(EngineEntity*, EngineEntity* resolved, u32) {
  constexpr u8 kStopsRays = 0x80;
  // Null also comes from the first hit-world pass; keeping it lets the pass after resolution
  // decide. With an entity, flags of 0x80 stop the ray and 0x7F let it through.
  if (!resolved) return false;
  return resolved == m_own || (m_flagsOf(resolved) & kStopsRays) == 0;
}

namespace Physics {

void InitTraceStats() {
  if (s_traceStatsReady.load(std::memory_order_acquire)) return;
  s_traceStats.Init("Trace helpers", 0.0f, 16);
  s_traceStatsReady.store(true, std::memory_order_release);
}

StatGroup* TraceStats() { return s_traceStatsReady.load(std::memory_order_acquire) ? &s_traceStats : nullptr; }

EngineEntity* OwnerOfBody(const RigidObject* object) {
  // The owner is then the level's scene entity, read from the query record behind the world's user
  // pointer; it is null while the object has no world.
  if (object->secondaryFlags & kSecondarySceneOwner) {
    const PhysicsQueryWorld* world = object->world ? static_cast<const PhysicsQueryWorld*>(object->world->UserPointer()) : nullptr;
    return world ? world->sceneCollisionEntity : nullptr;
  }
  return static_cast<EngineEntity*>(object->owner);
}

}  // namespace Physics

void PhysicsQueryWorld::RayCastClosest(const Vec3& start, const Vec3& end, TraceHit& out, TraceFilter* filter,
                                 u32 collisionMask, u32 layerMask) {
  if (RefuseSegment("PhysicsQueryWorld::RayCastClosest", start, end)) {
    out = NoHit(0.0f);
    return;
  }
  QueryHit a, b;
  RigidObject* bodyHit = nullptr;
  bool haveB = false;
  BodyOnlyIgnoreFilter bodyAdapter(0, filter);
  if ((collisionMask & ~kHitWorldMaskBit) != 0 && physicsWorld) {
    bodyHit = PhysicsWorld::RayTestClosest(&a, physicsWorld, start, end, collisionMask, layerMask,
                                           filter ? &bodyAdapter : nullptr);
  }
  if ((collisionMask & kHitWorldMaskBit) != 0 && hitWorld) {
    // Without a filter the hit world's own closest hit is the answer. With one, the nearest hit
    // may be refused after its owner is resolved, so the hits are walked and the keeper holds the
    // nearest accepted one.
    if (!filter) {
      haveB = hitWorld->RayTestClosest(&b, start, end, layerMask, nullptr) != nullptr;
    } else {
      HitBoxAdapter hitAdapter;
      hitAdapter.filter = filter;
      hitAdapter.hitWorld = hitWorld;
      NearestKeeper keeper;
      keeper.filter = filter;
      keeper.hitWorld = hitWorld;
      keeper.best = &b;
      keeper.have = &haveB;
      hitWorld->RayTestAll(start, end, layerMask, &hitAdapter, keeper);
    }
  }
  const f32 length = Length(start, end);
  // `a` is read only when bodyHit is set and `b` only when haveB is. With fractions 0.5 for the
  // body and 0.4 for the hit box the hit box wins; on equal fractions the body does.
  if (haveB && (!bodyHit || a.fraction > b.fraction)) {
    FillHitBoxHit(out, hitWorld, b, length);
  } else if (bodyHit) {
    FillBodyHit(out, bodyHit, a, length);
  } else {
    out = NoHit(length);
  }
}

namespace Physics {

void TraceLine(TraceHit& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
               u32 collisionMask, u32 layerMask) {
  world.RayCastClosest(start, end, out, filter, collisionMask, layerMask);
  CountTraceLine();
  Draw(world, start, end, out.owner != nullptr);
}

void TraceLineStepped(TraceHit& out, PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter,
                      u32 collisionMask, u32 layerMask, f32 stepLength) {
  CountTraceLine();
  const Vec3 d = end - start;
  const f32 length = d.Length();
  if (RefuseSegment("Physics::TraceLineStepped", start, end) || !std::isfinite(stepLength)) {
    out = NoHit(0.0f);
    return;
  }
  // A tiny segment is one piece whose result already refers to the whole segment.
  if (length < 1e-4f) {
    world.RayCastClosest(start, end, out, filter, collisionMask, layerMask);
    Draw(world, start, end, out.owner != nullptr);
    return;
  }
  f32 s = stepLength < 1.0f ? 1.0f : (stepLength > 10000.0f ? 10000.0f : stepLength);
  // The loop casts n - 1 pieces and the last cast takes the rest. Length 450 with step 100 gives n
  // = 4: pieces 0-100, 100-200 and 200-300, then 300-450. Below n = 2 the whole segment is one
  // cast.
  u32 n = static_cast<u32>(std::floor(length / s));
  // Past the limit the pieces grow instead: length 4096 with step 1 gives s = 4 and n = 1024.
  if (n > kMaxTracePieces) {
    s = length / static_cast<f32>(kMaxTracePieces);
    n = kMaxTracePieces;
  }
  const Vec3 piece = d * (s / length);
  Vec3 c = start;
  f32 travelled = 0.0f;
  bool hit = false;
  for (u32 i = 0; n >= 2 && i + 2 <= n; ++i) {
    const Vec3 e = c + piece;
    world.RayCastClosest(c, e, out, filter, collisionMask, layerMask);
    if (out.owner) {
      hit = true;
      // Pieces run outward from the start, so the first hit is the nearest and the rest need no
      // test.
      break;
    }
    c = e;
    travelled += s;
  }
  // Ends at `end` itself, not at a sum of pieces, so rounding cannot leave the tail untested.
  if (!hit) world.RayCastClosest(c, end, out, filter, collisionMask, layerMask);
  if (out.owner) {
    // The cast measured from the start of its piece. A hit 30 into the third piece of 100 on a
    // length of 450 becomes distance 230 and fraction 0.511.
    out.distance += travelled;
    out.fraction = out.distance / length;
  } else {
    out = NoHit(length);
  }
  Draw(world, start, end, out.owner != nullptr);
}

bool TraceLineAny(PhysicsQueryWorld& world, const Vec3& start, const Vec3& end, TraceFilter* filter, u32 collisionMask,
                  u32 layerMask) {
  CountTraceLineAny();
  if (RefuseSegment("Physics::TraceLineAny", start, end)) return false;
  bool result = false;
  BodyOnlyIgnoreFilter bodyAdapter(0, filter);
  if ((collisionMask & ~kHitWorldMaskBit) != 0 && world.physicsWorld) {
    result = PhysicsWorld::RayTestAny(world.physicsWorld, start, end, collisionMask, layerMask,
                                      filter ? &bodyAdapter : nullptr);
  }
  // The hit world is asked only when no body blocks the segment. With a filter its hits are
  // walked, because the filter's answer can depend on the resolved owner.
  if (!result && (collisionMask & kHitWorldMaskBit) != 0 && world.hitWorld) {
    if (!filter) {
      result = world.hitWorld->RayTestAny(start, end, layerMask);
    } else {
      HitBoxAdapter hitAdapter;
      hitAdapter.filter = filter;
      hitAdapter.hitWorld = world.hitWorld;
      AnyKeeper keeper;
      keeper.filter = filter;
      keeper.hitWorld = world.hitWorld;
      world.hitWorld->RayTestAll(start, end, layerMask, &hitAdapter, keeper);
      result = keeper.result;
    }
  }
  Draw(world, start, end, result);
  return result;
}

}  // namespace Physics
