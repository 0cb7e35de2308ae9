// Decorators that draw what a behaviour is thinking while it is tuned: an arrow or a sphere into the
// debug-shape queue of the controlled entity's scene each time they run, then their one child (the
// child's result passes unchanged; without a child they succeed).
#include <cstddef>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"

namespace {

using namespace BehaviorNodeTypes;

// One binding for each input pin of the vector node. The pins find these members by offset, so a
// new member also needs its own pin line in the registration below.
struct VectorState {
  BehaviorBindingVec3 start;
  BehaviorBindingVec3 end;
  BehaviorBinding4 color;
  BehaviorBinding4 drawTime;
  BehaviorBinding4 disableDepthStencil;
};
struct SphereState {
  BehaviorBindingVec3 pos;
  BehaviorBinding4 radius;
  BehaviorBinding4 color;
  BehaviorBinding4 drawTime;
  BehaviorBinding4 disableDepthStencil;
};

// The depth flag and the lifetime from their pins, then the entry into the entity's scene queue.
template <class S>
void Queue(EngineEntity& entity, DebugDrawQueue::Entry entry, S& s, BehaviorContext& c) {
  // A pin that reads null or false leaves the entry's depth test as the entry was built; this flag
  // can turn the test off but not on.
  const bool* over = ReadAs<kBehaviorBool>(s.disableDepthStencil, c);
  if (over && *over) entry.depthTest = false;
  const f32* time = ReadAs<kBehaviorFloat>(s.drawTime, c);
  // Zero and negative times fail this test, so the entry keeps the lifetime it came with.
  if (time && *time > 0.0f) entry.lifetime = *time;
  DebugDrawQueue::ForScene(entity.GetScene()).Add(entry, g_FrameTimer.gameTime);
}

class DrawVectorNode final : public BehaviorDecoratorNode {
 public:
  bool CheckCondition(BehaviorContext& c) override {
    EngineEntity* e = EntityIdTable::Get(c.EntityHandle());
    // The result decides whether the child runs, so a missing entity or end point skips the
    // drawing and still returns true: the drawing doesn't gate the branch under it.
    if (!e) return true;
    VectorState& s = StateAs<VectorState>(c);
    const Vec3* from = ReadAs<kBehaviorVec3>(s.start, c);
    const Vec3* to = ReadAs<kBehaviorVec3>(s.end, c);
    if (!from || !to) return true;
    const u32* color = ReadAs<kBehaviorUInt>(s.color, c);
    Queue(*e, DebugDrawQueue::Arrow(*from, *to, color ? *color : 0xFF00FF00u), s, c);
    return true;
  }
};

class DrawSphereNode final : public BehaviorDecoratorNode {
 public:
  bool CheckCondition(BehaviorContext& c) override {
    EngineEntity* e = EntityIdTable::Get(c.EntityHandle());
    if (!e) return true;
    SphereState& s = StateAs<SphereState>(c);
    const Vec3* pos = ReadAs<kBehaviorVec3>(s.pos, c);
    if (!pos) return true;
    const f32* radius = ReadAs<kBehaviorFloat>(s.radius, c);
    const u32* color = ReadAs<kBehaviorUInt>(s.color, c);
    // Only the position is required. A radius that reads null becomes 0.1, while a radius that
    // reads 0 is passed on as 0.
    Queue(*e, DebugDrawQueue::Sphere(*pos, radius ? *radius : 0.1f, color ? *color : 0xFF90EE90u), s, c);
    return true;
  }
};

// The offset is narrowed to 16 bits, so a state struct has to stay below 65536 bytes.
#define DURN_PIN(State, member) static_cast<u16>(offsetof(State, member))

// The registrations take the addresses of these lists, hence the static storage. They stand before
// `s_registered` because dynamic initialization within a file runs in the order of definition.
BehaviorPins<5> s_vectorPins, s_spherePins;

// The initializer runs the lambda once at start-up; the bool exists just to trigger it.
[[maybe_unused]] const bool s_registered = [] {
  s_vectorPins.Add("start", kBehaviorVec3, DURN_PIN(VectorState, start), &kInput)
      .Add("end", kBehaviorVec3, DURN_PIN(VectorState, end), &kInput)
      .Add("color", kBehaviorUInt, DURN_PIN(VectorState, color), &kInput)
      .Add("drawTime", kBehaviorFloat, DURN_PIN(VectorState, drawTime), &kInput)
      .Add("disableDepthStencil", kBehaviorBool, DURN_PIN(VectorState, disableDepthStencil), &kInput);
  // The struct given to `Layout` must be the one in the pin offsets and in the node's `StateAs`,
  // or bindings would be read from the wrong bytes.
  RegisterTask({"Debug: Draw Vector", "", &Create<DrawVectorNode>, &Layout<VectorState>, BehaviorNodeKind::Decorator,
                kBehaviorNoType, &s_vectorPins.list, __FILE__, __LINE__});
  s_spherePins.Add("pos", kBehaviorVec3, DURN_PIN(SphereState, pos), &kInput)
      .Add("radius", kBehaviorFloat, DURN_PIN(SphereState, radius), &kInput)
      .Add("color", kBehaviorUInt, DURN_PIN(SphereState, color), &kInput)
      .Add("drawTime", kBehaviorFloat, DURN_PIN(SphereState, drawTime), &kInput)
      .Add("disableDepthStencil", kBehaviorBool, DURN_PIN(SphereState, disableDepthStencil), &kInput);
  RegisterTask({"Debug: Draw Sphere", "", &Create<DrawSphereNode>, &Layout<SphereState>, BehaviorNodeKind::Decorator,
                kBehaviorNoType, &s_spherePins.list, __FILE__, __LINE__});
  return true;
}();

}  // namespace
