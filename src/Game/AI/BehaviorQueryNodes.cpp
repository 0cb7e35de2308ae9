// The common function nodes that answer questions about the world: entities' health, placement,
// motion and size, directions and distances, entities by name and validity, console variables,
// another entity's blackboard, line of sight, speed units and the game clock; the per-frame and timed
// caches that sit in front of any of them; and the random values. They keep nothing between
// evaluations but their output (the caches also their cache state) and are evaluated afresh on every
// read of a pin linked to them.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Quat.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/BehaviorTreeScheduler.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/LineOfSight.h"

namespace {

using namespace BehaviorNodeTypes;

using Ref4 = BehaviorBinding4;

// An entity pin's entity: no value reads as the invalid handle, which resolves to nothing.
EngineEntity* Resolve(const Ref4& pin, BehaviorContext& c) {
  const u32* h = ReadAs<kBehaviorEntity>(pin, c, true);
  return EntityIdTable::Get(h ? *h : kBehaviorNoEntity);
}

// d scaled to unit length when its squared length is above 1e-12, else the zero vector.
Vec3 Normalise(const Vec3& d) {
  const f32 sq = (d.z * d.z + d.y * d.y) + d.x * d.x;
  // The test is written as a negated "greater than" so that a NaN length also takes the early
  // return, since any comparison with NaN is false. The limit of 1e-12 on the square means a
  // length of about 1e-6.
  if (!(sq > 1e-12f)) return Vec3();
  const f32 inv = 1.0f / std::sqrt(sq);
  return Vec3(d.x * inv, d.y * inv, d.z * inv);
}
// Forward is the local -Z axis turned by the entity's rotation, the same axis GetAxis<0> uses.
// GetVelocityOrDirection falls back on it for slow entities.
Vec3 Facing(const EngineEntity& e) { return e.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)); }

// ---- entity and geometry queries

struct EntityFloat : FunctionOf<kBehaviorFloat> {
  // Base of the queries that take one entity and give a number. EntityQuery registers such nodes
  // by taking the offset of a member called entity, so a node derived from this or from EntityVec
  // must keep that name to be registered through it.
  Ref4 entity = NullReference<Ref4>();
};
struct EntityVec : FunctionOf<kBehaviorVec3> {
  Ref4 entity = NullReference<Ref4>();
};
struct PointsVec : FunctionOf<kBehaviorVec3> {
  BehaviorBindingVec3 from;
  BehaviorBindingVec3 to;
};
// Two entity pins for a vector result. Unlike PointsVec, which takes positions, a node built on
// this resolves both handles on each evaluation and has no answer if either fails.
struct EntitiesVec : FunctionOf<kBehaviorVec3> {
  Ref4 from = NullReference<Ref4>();
  Ref4 to = NullReference<Ref4>();
};

// An entity that does not resolve and one without a health component are treated alike: the node
// returns false and leaves the output as it was. The other entity queries follow the same pattern
// of writing the output only once they have an answer.
struct GetHealth final : EntityFloat {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    HealthComponent* h = e ? HealthComponentType::Get(e) : nullptr;
    if (!h) return false;
    Out(out) = h->Health();
    return true;
  }
};
struct GetHealthFraction final : EntityFloat {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    HealthComponent* h = e ? HealthComponentType::Get(e) : nullptr;
    if (!h) return false;
    // A maximum of zero or less counts as full health, which avoids dividing by zero. With 30
    // health out of 120 the result is 0.25. The ratio is not clamped here.
    Out(out) = h->MaxHealth() > 0.0f ? h->Health() / h->MaxHealth() : 1.0f;
    return true;
  }
};
struct GetPosition final : EntityVec {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    if (!e) return false;
    Out(out) = e->GetTransform().position;
    return true;
  }
};
// The fallback pin is read only when the entity does not resolve, so whatever is linked to it
// costs nothing while the entity exists. The node has no answer only when both the entity and the
// fallback are missing.
struct SafeGetPosition final : EntityVec {
  BehaviorBindingVec3 fallback;
  bool Evaluate(void* out, BehaviorContext& c) override {
    if (EngineEntity* e = Resolve(entity, c)) {
      Out(out) = e->GetTransform().position;
      return true;
    }
    const Vec3* d = ReadAs<kBehaviorVec3>(fallback, c);
    if (!d) return false;
    Out(out) = *d;
    return true;
  }
};
struct GetLinearVelocity final : EntityVec {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    if (!e) return false;
    Out(out) = e->GetLinearVelocity();
    return true;
  }
};
struct GetSpeed final : EntityFloat {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    if (!e) return false;
    Out(out) = e->GetLinearVelocity().Length();
    return true;
  }
};
// One body serves two nodes: kUp of 0 rotates local -Z to give the facing, and 1 rotates local +Y
// to give the up direction.
template <int kUp>
struct GetAxis final : EntityVec {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    if (!e) return false;
    Out(out) = e->GetTransform().rotation.Rotate(kUp ? Vec3(0.0f, 1.0f, 0.0f) : Vec3(0.0f, 0.0f, -1.0f));
    // The vector type carries a fourth component. Setting it to 0 keeps the stored direction
    // independent of what the rotation leaves there.
    Out(out).w = 0.0f;
    return true;
  }
};
struct GetDirection2DTo final : PointsVec {
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* a = ReadAs<kBehaviorVec3>(from, c);
    const Vec3* b = ReadAs<kBehaviorVec3>(to, c);
    if (!a || !b) return false;
    const Vec3 d = *b - *a;
    // Only the horizontal part counts, so the height difference affects neither the length nor the
    // result. From (0, 0, 0) to (3, 10, 4) the square is 25, the factor 0.2 and the direction
    // (0.6, 0, 0.8). Points directly above one another give the zero vector, and the node still
    // reports an answer.
    const f32 h = d.x * d.x + d.z * d.z;
    if (h > 1e-12f) {
      const f32 inv = 1.0f / std::sqrt(h);
      Out(out) = Vec3(d.x * inv, 0.0f, d.z * inv);
    } else {
      Out(out) = Vec3();
    }
    return true;
  }
};
struct GetDirectionTo final : PointsVec {
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* a = ReadAs<kBehaviorVec3>(from, c);
    const Vec3* b = ReadAs<kBehaviorVec3>(to, c);
    if (!a || !b) return false;
    // Points that coincide give the zero vector with a true return. A reader that needs a real
    // direction has to check for zero, because the return value tells only that both inputs were
    // present.
    Out(out) = Normalise(*b - *a);
    return true;
  }
};
struct GetDirectionBetween final : EntitiesVec {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* a = Resolve(from, c);
    EngineEntity* b = Resolve(to, c);
    if (!a || !b) return false;
    Out(out) = Normalise(b->GetTransform().position - a->GetTransform().position);
    return true;
  }
};
// Gives the unit velocity of an entity that moves fast enough, and its facing otherwise. At speed
// 5 with the default threshold of 0.1 the velocity is scaled by 0.2; at speed 0.05 the facing is
// used.
struct GetVelocityOrDirection final : EntityVec {
  // The binding is built by a lambda because its literal value has to be set on the f member after
  // construction. The 0.1 here matches the value Evaluate uses when the pin yields nothing, so the
  // two should change together.
  BehaviorBinding4 minVelocity = [] {
    BehaviorBinding4 b;
    b.f = 0.1f;
    return b;
  }();
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    if (!e) return false;
    const Vec3 v = e->GetLinearVelocity();
    const f32 s = v.Length();
    const f32* m = ReadAs<kBehaviorFloat>(minVelocity, c);
    const f32 threshold = m ? *m : 0.1f;
    // A motionless entity with a threshold at or below 0 takes its facing too: no division by 0.
    Out(out) = s >= threshold && s > 0.0f ? v * (1.0f / s) : Facing(*e);
    Out(out).w = 0.0f;
    return true;
  }
};
// The position is the entity's GetCenter result; no skeleton or bone is consulted here.
struct GetChestPosition final : EntityVec {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    if (!e) return false;
    Out(out) = e->GetCenter();
    Out(out).w = 0.0f;
    return true;
  }
};
struct GetBoundSphereRadius final : EntityFloat {
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* e = Resolve(entity, c);
    if (!e) return false;
    // Half the diagonal of the local bounds after scaling. Bounds measuring 2 by 4 by 4 at scale 1
    // have a diagonal of 6, so the radius is 3. Rotation is left out because it does not change
    // the length.
    Out(out) = 0.5f * ((e->m_localBoundsMax - e->m_localBoundsMin) * e->GetTransform().scale).Length();
    return true;
  }
};
struct GetDistance final : FunctionOf<kBehaviorFloat> {
  BehaviorBindingVec3 from;
  BehaviorBindingVec3 to;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* a = ReadAs<kBehaviorVec3>(from, c);
    const Vec3* b = ReadAs<kBehaviorVec3>(to, c);
    if (!a || !b) return false;
    Out(out) = (*b - *a).Length();
    return true;
  }
};
struct GetDistanceBetween final : FunctionOf<kBehaviorFloat> {
  Ref4 from = NullReference<Ref4>();
  Ref4 to = NullReference<Ref4>();
  bool Evaluate(void* out, BehaviorContext& c) override {
    EngineEntity* a = Resolve(from, c);
    EngineEntity* b = Resolve(to, c);
    if (!a || !b) return false;
    Out(out) = (b->GetTransform().position - a->GetTransform().position).Length();
    return true;
  }
};
struct GetEntityByName final : FunctionOf<kBehaviorEntity> {
  BehaviorBindingString name;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const BehaviorString* n = ReadAs<kBehaviorString>(name, c);
    if (!n) return false;
    // Names are looked up in the world of the controlled entity.
    EngineEntity* self = EntityIdTable::Get(c.EntityHandle());
    EntityWorld* world = self ? self->World() : nullptr;
    EngineEntity* found =
        world ? world->Container().FindEntityByName(StringView(n->text, n->length), EngineEntity::s_class) : nullptr;
    // The output is written even when the lookup fails, so a stale handle from an earlier
    // evaluation does not remain there. The false return still marks the result as no value.
    Out(out) = found ? found->Handle() : kBehaviorNoEntity;
    return found != nullptr;
  }
};
// An entity that cannot be resolved is a proper answer here, not a failure: the output is false
// while the return stays true. That lets a tree branch on a missing entity.
struct IsEntityValid final : FunctionOf<kBehaviorBool> {
  Ref4 entity = NullReference<Ref4>();
  bool Evaluate(void* out, BehaviorContext& c) override {
    Out(out) = Resolve(entity, c) != nullptr;
    return true;
  }
};
// Supplies the no-entity handle as a present value. This differs from a failed GetEntityByName,
// which writes the same handle but reports that there is no value.
struct GetInvalidEntity final : FunctionOf<kBehaviorEntity> {
  bool Evaluate(void* out, BehaviorContext&) override {
    Out(out) = kBehaviorNoEntity;
    return true;
  }
};

// ---- console variables

// A float truncated toward zero into a 32-bit integer, saturated at the range's ends (a plain
// conversion of an out-of-range value is undefined).
i32 TruncateToInt(f32 f) {
  // The largest 32-bit integer has no exact float form and would round up to 2147483648, so the
  // bound is that power of two, compared with "greater or equal". NaN passes both tests, which is
  // why the caller rejects non-finite values first.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<i32>(f);
}
// Truncated toward zero to 64 bits (saturated), the low 32 bits kept.
u32 TruncateToLowWord(f32 f) {
  // As a float this bound is 2 to the power 63. The saturated ends give the low words of the
  // largest and smallest 64-bit integers, all ones and zero. Inside the range the value wraps:
  // -1.0 becomes 0xFFFFFFFF and 4294967296.0 becomes 0. NaN must be excluded by the caller.
  if (f >= 9.2233720e18f) return 0xFFFFFFFFu;
  if (f <= -9.2233720e18f) return 0u;
  return static_cast<u32>(static_cast<u64>(static_cast<i64>(f)));
}

// Reads a console variable as the type T, with the conversion picked at compile time. The
// variable's own type may differ from T, and each branch below has its own rule for a mismatch.
template <u8 T>
struct CVarValue final : FunctionOf<T> {
  BehaviorBindingString name;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const BehaviorString* n = ReadAs<kBehaviorString>(name, c);
    CVar* v = CVar::Find(n ? StringView(n->text, n->length) : StringView());
    if (!v) return false;
    // Key material is never handed to a behaviour.
    if (v->HasFlag(CVAR_SECRET)) return false;
    auto& o = this->Out(out);
    const CVarType type = v->Type();
    if constexpr (T == kBehaviorBool) {
      // Only an integer variable can read as true. A float variable holding 1.0 gives false, and
      // that counts as an answer rather than a failure.
      o = type == CVAR_INT && v->value.i != 0;
    } else if constexpr (T == kBehaviorFloat) {
      // Integers are converted and floats copied. Other types give 0 with a true return, whereas
      // the two integer branches refuse a string variable outright.
      o = type == CVAR_INT ? static_cast<f32>(v->value.i) : type == CVAR_FLOAT ? v->value.f : 0.0f;
    } else if constexpr (T == kBehaviorUInt) {
      // Strings and non-finite floats have no integer meaning, so the node reports no value. The
      // finite check also protects the cast in TruncateToLowWord, where NaN would slip past the
      // range tests.
      if (type == CVAR_STRING || (type == CVAR_FLOAT && !std::isfinite(v->value.f))) return false;
      o = type == CVAR_FLOAT ? TruncateToLowWord(v->value.f) : v->value.color;
    } else if constexpr (T == kBehaviorInt) {
      // The same refusals as for the unsigned case, but an oversized float saturates instead of
      // wrapping: 3e9 gives 2147483647 here, while the unsigned node gives 3000000000.
      if (type == CVAR_STRING || (type == CVAR_FLOAT && !std::isfinite(v->value.f))) return false;
      o = type == CVAR_FLOAT ? TruncateToInt(v->value.f) : v->value.i;
    } else {
      // Any variable type is accepted here, as the text comes from the variable's own GetString.
      o.Assign(v->GetString());
    }
    return true;
  }
};

// ---- another entity's blackboard

BehaviorTreeInstance* TargetInstance(const Ref4& pin, BehaviorContext& c) {
  const u32* h = ReadAs<kBehaviorEntity>(pin, c, true);
  if (!h) return nullptr;
  EngineEntity* e = EntityIdTable::Get(*h);
  // The handle is resolved to a live entity before the scheduler is asked, so a handle that no
  // longer resolves ends here. A null result covers a missing entity, a missing scheduler and an
  // entity for which no tree instance is found.
  BehaviorTreeScheduler* trees = e ? BehaviorTreeScheduler::GetTrees() : nullptr;
  return trees ? trees->FindInstance(e->Handle()) : nullptr;
}

// Looks up a named property on another entity's tree. T goes along with the name, so the lookup
// knows which type the output storage expects, and its result is returned unchanged.
template <u8 T>
struct EntityBlackboardValue final : FunctionOf<T> {
  Ref4 entity = NullReference<Ref4>();
  BehaviorBindingString propertyName;
  bool Evaluate(void* out, BehaviorContext& c) override {
    BehaviorTreeInstance* target = TargetInstance(entity, c);
    if (!target) return false;
    const BehaviorString* n = ReadAs<kBehaviorString>(propertyName, c);
    if (!n) return false;
    return GetEntityBlackboardValue(*target, T, n->text, out);
  }
};

// ---- caches

template <u8 T>
struct FrameCache final : FunctionOf<T> {
  Ref4 input = NullReference<Ref4>();
  // The frame in which the input was last read. Together with cachedValid it is the whole cache
  // state, since the cached value itself lives in the node's output.
  u32 cachedFrame = 0;
  bool cachedValid = false;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const u32 frame = g_FrameTimer.frameCounter;
    // Later reads in the same frame return here without touching out, which still holds the value
    // stored by the first. This relies on the caller passing the same output storage each time. A
    // failed read is remembered too, so the input is not tried again until the next frame.
    if (frame == cachedFrame) return cachedValid;
    const void* v = BehaviorValueType::Get(T)->Read(&input, true, c);
    cachedValid = v != nullptr;
    if (v) BehaviorValueType::Get(T)->Store(out, v);
    cachedFrame = frame;
    return cachedValid;
  }
};
template <u8 T>
struct TimeCache final : FunctionOf<T> {
  Ref4 input = NullReference<Ref4>();
  // The interval is read only when the cache refreshes, so a new value takes effect after the
  // running interval ends.
  BehaviorBinding4 time;
  f64 nextUpdateTime = 0.0;
  bool cachedValid = false;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const f64 now = g_FrameTimer.gameTime;
    // At time 10.0 with an interval of 0.5 the next refresh is due at 10.5: a read at 10.4 returns
    // the stored result, and one at exactly 10.5 reads the input again. An interval of zero or
    // less refreshes on every read.
    if (now < nextUpdateTime) return cachedValid;
    const void* v = BehaviorValueType::Get(T)->Read(&input, true, c);
    const f32* t = ReadAs<kBehaviorFloat>(time, c);
    cachedValid = v != nullptr;
    // When the input has no value the old output stays in place, and the false return tells the
    // reader not to use it.
    if (v) BehaviorValueType::Get(T)->Store(out, v);
    // A failed input read starts the interval as well, so the failure is held for its whole
    // length. If the interval itself cannot be read, the due time stays in the past and the next
    // evaluation refreshes again.
    if (t) nextUpdateTime = now + static_cast<f64>(*t);
    return cachedValid;
  }
};

// ---- random values

struct RandomFloat final : FunctionOf<kBehaviorFloat> {
  BehaviorBinding4 min;
  BehaviorBinding4 max = [] {
    BehaviorBinding4 b;
    b.f = 1.0f;
    return b;
  }();
  bool Evaluate(void* out, BehaviorContext& c) override {
    const f32* hi = ReadAs<kBehaviorFloat>(max, c);
    const f32* lo = ReadAs<kBehaviorFloat>(min, c);
    const f32 top = hi ? *hi : 1.0f, bottom = lo ? *lo : 0.0f;
    const f32 r = static_cast<f32>(SharedRandom::NextRaw());
    // The factor is 2 to the power -32, which maps a 32-bit raw number to the range 0 to 1. With
    // limits 2 and 6, a raw 2147483648 gives 2 + 4 * 0.5 = 4. A raw number just below 2 to the
    // power 32 rounds up to it as a float, so the upper limit itself can come out. Swapped limits
    // still give a value between them.
    Out(out) = (r * (top - bottom)) * 2.3283064365386963e-10f + bottom;
    return true;
  }
};
// The rotation of v about a unit axis by the angle whose half is `half`.
Vec3 RotateAbout(const Vec3& axis, f32 half, const Vec3& v) {
  // A quaternion holds the sine and cosine of half the angle, so callers pass the half directly.
  // The axis must have unit length, or the quaternion is not a pure rotation.
  const f32 s = std::sin(half);
  Vec3 r = Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(half)).Rotate(v);
  r.w = 0.0f;
  return r;
}
struct RandomYRotation final : FunctionOf<kBehaviorVec3> {
  bool Evaluate(void* out, BehaviorContext&) override {
    // The factor is pi divided by 2 to the power 32, so the half angle runs from 0 to pi and the
    // full angle over a whole turn. A raw 2147483648 gives a half angle of pi/2, which turns (1,
    // 0, 0) into (-1, 0, 0).
    const f32 half = static_cast<f32>(SharedRandom::NextRaw()) * 7.3145906e-10f;
    Out(out) = RotateAbout(Vec3(0.0f, 1.0f, 0.0f), half, Vec3(1.0f, 0.0f, 0.0f));
    return true;
  }
};
// Tilts the input by a random angle between the limits, in a random direction around it. It finds
// a vector perpendicular to the input, spins that around the input to choose the tilt axis, then
// rotates the input about that axis. The length of the input is kept.
struct RotateByRandomAngle final : FunctionOf<kBehaviorVec3> {
  BehaviorBindingVec3 input;
  BehaviorBinding4 min;
  BehaviorBinding4 max;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* v = ReadAs<kBehaviorVec3>(input, c);
    const f32* lo = ReadAs<kBehaviorFloat>(min, c);
    const f32* hi = ReadAs<kBehaviorFloat>(max, c);
    if (!v || !lo || !hi) return false;
    // A vector too short to have a direction, or one containing NaN, is refused before any random
    // number is drawn, so a failed evaluation does not advance the shared generator.
    if (!((v->z * v->z + v->y * v->y) + v->x * v->x > 1e-12f)) return false;
    const Vec3 n = Normalise(*v);
    // Any vector perpendicular to the input will do as a start. The product with (1, 1, 1)
    // vanishes when the input is parallel to it, so the Y axis is tried next: for an input of (1,
    // 1, 1) the second product is (1, 0, -1).
    Vec3 cross = Cross(Vec3(1.0f, 1.0f, 1.0f), *v);
    if (cross.LengthSq() < 1e-5f) cross = Cross(Vec3(0.0f, 1.0f, 0.0f), *v);
    // The product shrinks with the input's length, so the fallback can vanish as well. An input of
    // (0, 0.001, 0) fails the first limit and is parallel to the Y axis, so it ends here with no
    // value.
    if (!(cross.LengthSq() > 1e-12f)) return false;
    const Vec3 p = Normalise(cross);
    // The azimuth is drawn first and the tilt second. Swapping the draws would give different
    // results for the same generator state.
    const f32 azimuthHalf = static_cast<f32>(SharedRandom::NextRaw()) * 7.3145906e-10f;
    const f32 r2 = static_cast<f32>(SharedRandom::NextRaw());
    // Both constants contain pi/360, which turns degrees into half the angle in radians; the first
    // also contains the 2 to the power -32 scale of the raw number. With limits 30 and 90 and a
    // raw 2147483648 the sum is 0.2618 + 0.2618 = 0.5236, a full tilt of 60 degrees.
    const f32 tiltHalf = r2 * (*hi - *lo) * 2.0318309e-12f + *lo * 0.008726647f;
    // Spinning the perpendicular about the input keeps it perpendicular, so the tilt equals the
    // angle between input and result. It is normalised again because RotateAbout needs a unit
    // axis.
    const Vec3 k = Normalise(RotateAbout(n, azimuthHalf, p));
    // The original vector is rotated, not its unit form, which preserves its length. Only x, y and
    // z are copied, so the input's fourth component does not enter the rotation.
    Out(out) = RotateAbout(k, tiltHalf, Vec3(v->x, v->y, v->z));
    return true;
  }
};

// ---- line of sight, speeds, clock

struct IsVisibleByRaycast final : FunctionOf<kBehaviorBool> {
  Ref4 source = NullReference<Ref4>();
  Ref4 target = NullReference<Ref4>();
  bool Evaluate(void* out, BehaviorContext& c) override {
    // The game logic answers from its visibility cache (results up to half a second old).
    auto sight = Gameplay().lineOfSight;
    // Without a hook from the game logic there is no answer at all, which differs from answering
    // that the target is hidden.
    if (!sight) return false;
    EngineEntity* a = Resolve(source, c);
    EngineEntity* b = Resolve(target, c);
    if (!a || !b) return false;
    const u32 flags = sight(a, b);
    // This special value has to be tested before the mask below, which would otherwise read it as
    // ordinary flags.
    if (flags == kLineOfSightNoCache) return false;  // the observer's world keeps no cache: no answer
    // The mask covers bit 0 and bits 4 to 7, and any of them set means not visible. Bits 1 to 3
    // are ignored: flags of 0x02 still count as visible, while 0x10 does not.
    Out(out) = (flags & 0xF1u) == 0;
    return true;
  }
};
template <bool kToMetres>
struct SpeedConversion final : FunctionOf<kBehaviorFloat> {
  BehaviorBinding4 input;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const f32* v = ReadAs<kBehaviorFloat>(input, c);
    if (!v) return false;
    // The factors are 1/3.6 and 3.6, so 36 km/h becomes 10 m/s and 10 m/s becomes 36 km/h.
    Out(out) = *v * (kToMetres ? 0.2777778f : 3.6f);
    return true;
  }
};
struct GetGameTime final : FunctionOf<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext&) override {
    // Narrowing to a float loses precision as the clock grows: from 131072 on, neighbouring values
    // lie 1/64 apart. TimeCache compares the clock in double precision and is not affected.
    Out(out) = static_cast<f32>(g_FrameTimer.gameTime);
    return true;
  }
};

// ---- registration

BehaviorPins<2>& Pins() {
  // Pin lists are registered by address, so they live in static storage and are never returned to
  // the pool. Being local to the function, the pool is ready on first use during static
  // initialisation. Each call takes one slot, even for a node without pins, and the check stops
  // registration when the 96 are used up.
  static BehaviorPins<2> s_pool[96];
  static u32 s_used = 0;
  CORE_CHECK(s_used < 96);
  return s_pool[s_used++];
}

const u32 kNone = kBehaviorNoType;

template <class N>
const N& Probe() {
  // One default-constructed instance per node type, used to measure the offsets of its pin
  // members. It is not a node of any tree.
  static const N probe;
  return probe;
}
template <class N>
void Fn(const char* name, const char* description, u32 templateType, BehaviorPins<2>& pins, u32 line,
        u8 frameStable = 0) {
  N& probe = const_cast<N&>(Probe<N>());
  // Confirms that asking the node for its declared output type leads to its own output member, so
  // a mismatch shows up at registration and not when a tree runs.
  CORE_CHECK(probe.Output(N::kOutput) == &probe.output);
  RegisterFunction({name, description, &Create<N>, nullptr, BehaviorNodeKind::Leaf, templateType, &pins.list,
                    __FILE__, line, frameStable},
                   N::kOutput);
}

// One entity pin named `pin`.
template <class N>
void EntityQuery(const char* name, const char* description, const char* pin, u32 line) {
  const N& p = Probe<N>();
  Fn<N>(name, description, kNone, Pins().Add(pin, kBehaviorEntity, OffsetIn(p, p.entity), &kBound), line);
}

// All variants share one name, description and source line, so the template type T is what tells
// their registrations apart. The blackboard and cache helpers below work the same way.
template <u8 T>
void CVarType_() {
  using N = CVarValue<T>;
  const N& p = Probe<N>();
  Fn<N>("CVar: Get Value", "Get CVar value.", T, Pins().Add("name", kBehaviorString, OffsetIn(p, p.name), &kInput),
        __LINE__);
}
template <u8 T>
void BlackboardType() {
  using N = EntityBlackboardValue<T>;
  const N& p = Probe<N>();
  Fn<N>("GetEntityBlackboardValue", "Get entity blackboard's value.", T,
        Pins()
            .Add("entity", kBehaviorEntity, OffsetIn(p, p.entity), &kBound)
            .Add("propertyName", kBehaviorString, OffsetIn(p, p.propertyName), &kInput),
        __LINE__);
}
template <u8 T>
void FrameCacheType() {
  using N = FrameCache<T>;
  const N& p = Probe<N>();
  // The trailing 1 marks the node as frame-stable, matching its rule of one input read per frame.
  // The time cache leaves the flag at 0.
  Fn<N>("Frame Cache Value", "", T, Pins().Add("input", T, OffsetIn(p, p.input), &kBound), __LINE__, 1);
}
template <u8 T>
void TimeCacheType() {
  using N = TimeCache<T>;
  const N& p = Probe<N>();
  Fn<N>("Time Cache Value", "", T,
        Pins().Add("input", T, OffsetIn(p, p.input), &kBound).Add("time", kBehaviorFloat, OffsetIn(p, p.time), &kInput),
        __LINE__);
}

// The variable exists for the side effect of its initialiser, which registers the nodes during
// static initialisation. Code added here must not depend on static objects of other source files
// being constructed already, as that order is not defined between files.
[[maybe_unused]] const bool s_registered = [] {
  EntityQuery<GetHealth>("Get Health", "Get entity health.", "entity", __LINE__);
  EntityQuery<GetHealthFraction>("Get Health Fraction", "Get entity health devided by max health.", "entity", __LINE__);
  EntityQuery<GetPosition>("Get Position", "Returns position of entity.", "entity", __LINE__);
  {
    // The member is called fallback because its pin name, "default", is a C++ keyword.
    const SafeGetPosition& p = Probe<SafeGetPosition>();
    Fn<SafeGetPosition>("Safe Get Position", "Returns position of entity or default.", kNone,
                        Pins()
                            .Add("entity", kBehaviorEntity, OffsetIn(p, p.entity), &kBound)
                            .Add("default", kBehaviorVec3, OffsetIn(p, p.fallback), &kInput, "Default value"),
                        __LINE__);
  }
  EntityQuery<GetLinearVelocity>("Get Linear Velocity", "Returns linear velocity of entity.", "entity", __LINE__);
  EntityQuery<GetSpeed>("Get Speed", "Returns magnitude of linear velocity vector.", "entity", __LINE__);
  EntityQuery<GetAxis<0>>("Get Direction", "Returns direction of entity.", "entity", __LINE__);
  EntityQuery<GetAxis<1>>("GetUpDir", "Returns up direction of entity.", "entity", __LINE__);
  {
    const GetDirection2DTo& p = Probe<GetDirection2DTo>();
    Fn<GetDirection2DTo>("Get Direction 2D To", "Get direction from one point to another on XZ plane.", kNone,
                         Pins()
                             .Add("from", kBehaviorVec3, OffsetIn(p, p.from), &kInput)
                             .Add("to", kBehaviorVec3, OffsetIn(p, p.to), &kInput),
                         __LINE__);
    const GetDirectionTo& q = Probe<GetDirectionTo>();
    Fn<GetDirectionTo>("Get Direction To", "Get direction from one point to another.", kNone,
                       Pins()
                           .Add("from", kBehaviorVec3, OffsetIn(q, q.from), &kInput)
                           .Add("to", kBehaviorVec3, OffsetIn(q, q.to), &kInput),
                       __LINE__);
    const GetDirectionBetween& r = Probe<GetDirectionBetween>();
    Fn<GetDirectionBetween>("Get Direction Between Entities", "Get direction between two entities.", kNone,
                            Pins()
                                .Add("from", kBehaviorEntity, OffsetIn(r, r.from), &kBound)
                                .Add("to", kBehaviorEntity, OffsetIn(r, r.to), &kBound),
                            __LINE__);
  }
  {
    const GetVelocityOrDirection& p = Probe<GetVelocityOrDirection>();
    Fn<GetVelocityOrDirection>(
        "Get Velocity or Direction", "Returns normalized linear velocity vector or direction of entity.", kNone,
        Pins()
            .Add("entity", kBehaviorEntity, OffsetIn(p, p.entity), &kBound)
            .Add("min_velocity", kBehaviorFloat, OffsetIn(p, p.minVelocity), &kInput,
                 "If magnitude of velocity vector is less than this value - return direction."),
        __LINE__);
  }
  EntityQuery<GetChestPosition>("Get Chest Position", "Returns chest position of entity.", "entity", __LINE__);
  EntityQuery<GetBoundSphereRadius>("Get Bound Sphere Radius", "", "entity", __LINE__);
  {
    const GetDistance& p = Probe<GetDistance>();
    Fn<GetDistance>("Get Distance", "Get distance between two points.", kNone,
                    Pins()
                        .Add("from", kBehaviorVec3, OffsetIn(p, p.from), &kInput)
                        .Add("to", kBehaviorVec3, OffsetIn(p, p.to), &kInput),
                    __LINE__);
    const GetDistanceBetween& q = Probe<GetDistanceBetween>();
    Fn<GetDistanceBetween>("Get Distance Between Entities", "Get distance between two entities.", kNone,
                           Pins()
                               .Add("from", kBehaviorEntity, OffsetIn(q, q.from), &kBound)
                               .Add("to", kBehaviorEntity, OffsetIn(q, q.to), &kBound),
                           __LINE__);
  }
  {
    const GetEntityByName& p = Probe<GetEntityByName>();
    Fn<GetEntityByName>("Get Entity By Name", "", kNone,
                        Pins().Add("name", kBehaviorString, OffsetIn(p, p.name), &kInput, "Entity name."), __LINE__);
    const IsEntityValid& q = Probe<IsEntityValid>();
    Fn<IsEntityValid>("Is Entity Valid?", "Check if entity is valid.", kNone,
                      Pins().Add("entity", kBehaviorEntity, OffsetIn(q, q.entity), &kBound), __LINE__);
    Fn<GetInvalidEntity>("Get Invalid Entity", "", kNone, Pins(), __LINE__);
  }

  CVarType_<kBehaviorBool>();
  CVarType_<kBehaviorFloat>();
  CVarType_<kBehaviorUInt>();
  CVarType_<kBehaviorInt>();
  CVarType_<kBehaviorString>();

  // Vec3 is not among the types registered for blackboard reads or console variables, though the
  // caches below do cover it. A new type needs a line in each group that should offer it.
  BlackboardType<kBehaviorBool>();
  BlackboardType<kBehaviorFloat>();
  BlackboardType<kBehaviorInt>();
  BlackboardType<kBehaviorUInt>();
  BlackboardType<kBehaviorString>();
  BlackboardType<kBehaviorEntity>();

  FrameCacheType<kBehaviorBool>();
  FrameCacheType<kBehaviorFloat>();
  FrameCacheType<kBehaviorVec3>();
  FrameCacheType<kBehaviorInt>();
  FrameCacheType<kBehaviorUInt>();
  FrameCacheType<kBehaviorEntity>();
  FrameCacheType<kBehaviorString>();
  TimeCacheType<kBehaviorBool>();
  TimeCacheType<kBehaviorFloat>();
  TimeCacheType<kBehaviorVec3>();
  TimeCacheType<kBehaviorInt>();
  TimeCacheType<kBehaviorUInt>();
  TimeCacheType<kBehaviorEntity>();
  TimeCacheType<kBehaviorString>();

  {
    const RandomFloat& p = Probe<RandomFloat>();
    Fn<RandomFloat>("Get Random Float", "", kNone,
                    Pins()
                        .Add("Min", kBehaviorFloat, OffsetIn(p, p.min), &kInput)
                        .Add("Max", kBehaviorFloat, OffsetIn(p, p.max), &kInput),
                    __LINE__);
    Fn<RandomYRotation>("Get Random Y Rotation", "Get random rotation vector aroute Y axis.", kNone, Pins(), __LINE__);
    // Three pins do not fit the two-pin lists of the pool, so this node has its own static list
    // and calls RegisterFunction directly. It therefore does not pass through the output check in
    // Fn.
    static BehaviorPins<3> s_rotatePins;
    const RotateByRandomAngle& q = Probe<RotateByRandomAngle>();
    s_rotatePins.Add("input", kBehaviorVec3, OffsetIn(q, q.input), &kInput)
        .Add("Min", kBehaviorFloat, OffsetIn(q, q.min), &kInput, "[0, 180], degrees")
        .Add("Max", kBehaviorFloat, OffsetIn(q, q.max), &kInput, "[0, 180], degrees");
    RegisterFunction({"Rotate Vector By Random Angle",
                      "Повернуть вектор на случайный угол. Или по-другому, получить направление в случайную позицию на "
                      "сегменте сферы, ограничивающие плоскости которого задаются минимальным и максимальным углами "
                      "от исходного вектора.",
                      &Create<RotateByRandomAngle>, nullptr, BehaviorNodeKind::Leaf, kNone, &s_rotatePins.list,
                      __FILE__, __LINE__},
                     kBehaviorVec3);
  }
  {
    const IsVisibleByRaycast& p = Probe<IsVisibleByRaycast>();
    Fn<IsVisibleByRaycast>("Is Visibile By Raycast?",
                           "Check are there any obstructions between source and target using visibility cache.", kNone,
                           Pins()
                               .Add("source", kBehaviorEntity, OffsetIn(p, p.source), &kBound)
                               .Add("target", kBehaviorEntity, OffsetIn(p, p.target), &kBound),
                           __LINE__);
    // The template argument true selects the factor towards metres per second, so it belongs with
    // the "Km/h to m/s" name, and false with the reverse.
    const SpeedConversion<true>& q = Probe<SpeedConversion<true>>();
    Fn<SpeedConversion<true>>("Km/h to m/s", "Convert km/h to m/s.", kNone,
                              Pins().Add("input", kBehaviorFloat, OffsetIn(q, q.input), &kInput), __LINE__);
    const SpeedConversion<false>& r = Probe<SpeedConversion<false>>();
    Fn<SpeedConversion<false>>("M/s to km/h", "Convert m/s to km/h.", kNone,
                               Pins().Add("input", kBehaviorFloat, OffsetIn(r, r.input), &kInput), __LINE__);
    Fn<GetGameTime>("Get Game Time", "Return current game time.", kNone, Pins(), __LINE__);
  }
  return true;
}();

}  // namespace
