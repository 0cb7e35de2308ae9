// A hit-box world of boxes along the x axis for the ray query tests, entity stand-ins and a sink that
// records the colours of drawn rays.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Physics/RayQueries.h"
#include "PhysicsTestSupport.h"

namespace physics_test {

inline EngineEntity* Entity(int i) { return reinterpret_cast<EngineEntity*>(static_cast<uintptr_t>(0x1000 * i)); }

// A hit-box world of boxes along the x axis: each hit-box has an x position, an owner and a resolved
// part.
struct FakeHitWorld final : HitWorldRays {
  struct Item {
    f32 x;
    EngineEntity* owner;
    EngineEntity* part;
    u32 flags;
  };
  std::vector<Item> items;
  int closestCalls = 0, allCalls = 0;

  bool Along(const Vec3& from, const Vec3& to, const Item& item, f32& fraction) const {
    if (from.y != 0 || to.y != 0 || from.z != 0 || to.z != 0 || to.x == from.x) return false;
    fraction = (item.x - from.x) / (to.x - from.x);
    return fraction >= 0 && fraction <= 1;
  }
  void* RayTestClosest(QueryHit* out, const Vec3& from, const Vec3& to, u32, QueryIgnoreFilter*) override {
    ++closestCalls;
    const Item* best = nullptr;
    f32 bestF = 2;
    for (const Item& i : items) {
      f32 f;
      if (Along(from, to, i, f) && f < bestF) {
        best = &i;
        bestF = f;
      }
    }
    if (!best) return nullptr;
    out->object = const_cast<Item*>(best);
    out->fraction = bestF;
    out->position = from + (to - from) * bestF;
    return out->object;
  }
  void RayTestAll(const Vec3& from, const Vec3& to, u32, QueryIgnoreFilter* ignore, QueryHitVisitor& v) override {
    ++allCalls;
    for (Item& i : items) {
      f32 f;
      if (!Along(from, to, i, f) || (ignore && ignore->Ignore(&i))) continue;
      QueryHit h;
      h.object = &i;
      h.fraction = f;
      v.Visit(h);
    }
  }
  bool RayTestAny(const Vec3& from, const Vec3& to, u32) override {
    for (const Item& i : items) {
      f32 f;
      if (Along(from, to, i, f)) return true;
    }
    return false;
  }
  // The ray tests' world has no shapes to sweep.
  void SweepAll(const QueryShape&, const Vec3&, u32, QueryIgnoreFilter*, QueryHitVisitor&) override {}
  EngineEntity* OwnerOf(void* o) override { return static_cast<Item*>(o)->owner; }
  u32 FlagsOf(void* o) override { return static_cast<Item*>(o)->flags; }
  void ResolveHitOwner(void* o, const btCollisionShape*, EngineEntity*& e, u32& value) override {
    e = static_cast<Item*>(o)->part;
    value = 77;
  }
};

struct Lines final : TraceLineSink {
  std::vector<u32> colours;
  void AddLine(const Vec3&, const Vec3&, u32 argb) override { colours.push_back(argb); }
};

// One world of each kind behind an PhysicsQueryWorld, with the drawn rays recorded.
class RayWorldFixture : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    m_world.physicsWorld = MakeWorld();
    m_world.physicsWorld->SetUserPointer(&m_world);
    m_world.hitWorld = &m_hits;
    m_world.debugLines = &m_lines;
  }
  RigidObject* OwnedBox(f32 x, EngineEntity* owner, u32 layer = 1) {
    RigidObject* o = Box(m_world.physicsWorld, At(x, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f, 0, layer);
    o->owner = owner;
    return o;
  }
  PhysicsQueryWorld m_world;
  FakeHitWorld m_hits;
  Lines m_lines;
};

}  // namespace physics_test
