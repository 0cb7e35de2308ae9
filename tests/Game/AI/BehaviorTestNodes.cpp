// The test node types of BehaviorTestSupport.h.
#include <cstddef>

#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/BehaviorTestSupport.h"

namespace {
using namespace BehaviorNodeTypes;

// Static initialisation enters a scripted leaf, an adding function node and two controllers into
// the registries, so that trees written as XML in the tests can name them. The leaf reads its id
// through a binding, notes each run and abort in the shared event list, and takes its status from
// the answer queue of that id. Tests fill the queues beforehand and compare the events afterwards.
struct LeafState {
  BehaviorBinding4 id;
};

class TestLeaf final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    const u32 id = Id(c);
    behaviortest::Events().push_back("run " + std::to_string(id));
    // Indexing creates an empty queue for an id no test has prepared, and an empty queue means
    // success.
    std::deque<u8>& q = behaviortest::Answers()[id];
    if (q.empty()) return kBehaviorSuccess;
    const u8 status = q.front();
    // The last answer is never removed: a queue of running, success gives running once and success
    // from then on.
    if (q.size() > 1) q.pop_front();
    return status;
  }
  bool Abort(BehaviorContext& c) override {
    behaviortest::Events().push_back("abort " + std::to_string(Id(c)));
    return true;
  }

 private:
  // An id that cannot be read becomes 0, so such leaves share the name and the queue of id 0.
  u32 Id(BehaviorContext& c) const {
    const void* v = BehaviorValueType::Get(kBehaviorUInt)->Read(&StateAs<LeafState>(c).id, false, c);
    return v ? *static_cast<const u32*>(v) : 0u;
  }
};

struct AddNode final : BehaviorFunctionNode {
  i32 output = 0;
  i32 pad = 0;
  BehaviorBinding4 a;
  BehaviorBinding4 b;
  // The first operand is required, and without it the output is left untouched. A missing second
  // one counts as 0, so 4 and nothing give 4.
  bool Evaluate(void* out, BehaviorContext& c) override {
    const void* x = BehaviorValueType::Get(kBehaviorInt)->Read(&a, false, c);
    const void* y = BehaviorValueType::Get(kBehaviorInt)->Read(&b, false, c);
    if (!x) return false;
    *static_cast<i32*>(out) = *static_cast<const i32*>(x) + (y ? *static_cast<const i32*>(y) : 0);
    return true;
  }
};

// Controllers of base entities ("Test Controller", one property "speed") and of DvBaseEntity ones
// ("Test Dv Controller"); they count their attaches and detaches.
class TestController final : public BehaviorControllerBase {
 public:
  // Slot 0 counts attaches and slot 1 detaches, for both registered controllers together, since
  // both create this class.
  void OnAttach(EngineEntity&) override { ++behaviortest::ControllerCalls()[0]; }
  void OnDetach(EngineEntity&) override { ++behaviortest::ControllerCalls()[1]; }
  f32 speed = 7.0f;
};
// The storage gets the copy and destroy functions along with the size, so it can handle the object
// without knowing its type. If it has no room, nothing is constructed.
void* CreateController(BehaviorControllerStorage& s) {
  void* room = s.Reserve(sizeof(TestController), alignof(TestController), &CopyAs<TestController>,
                         [](void* p) { static_cast<TestController*>(p)->~TestController(); });
  return room ? new (room) TestController() : nullptr;
}
const u16 s_controllerId = BehaviorControllerRegistry::NextTypeId();
const u16 s_dvControllerId = BehaviorControllerRegistry::NextTypeId();
BehaviorPins<1> s_controllerPins;
BehaviorPins<1> s_dvControllerPins;

BehaviorPins<1> s_leafPins;
BehaviorPins<2> s_addPins;

// Objects with dynamic initialisation in one source file are set up in the order of their
// definition, so the ids and pin lists used here must stay above this line.
[[maybe_unused]] const bool s_registered = [] {
  s_leafPins.Add("id", kBehaviorUInt, static_cast<u16>(offsetof(LeafState, id)), &kInput);
  RegisterTask({"Test Leaf", "", &Create<TestLeaf>, &Layout<LeafState>, BehaviorNodeKind::Leaf, kBehaviorNoType,
                &s_leafPins.list, __FILE__, __LINE__});
  // AddNode has virtual functions, for which offsetof is not guaranteed to work, so the offsets
  // are measured on a real object.
  static AddNode probe;
  const u8* base = reinterpret_cast<const u8*>(&probe);
  s_addPins.Add("a", kBehaviorInt, static_cast<u16>(reinterpret_cast<const u8*>(&probe.a) - base), &kInput)
      .Add("b", kBehaviorInt, static_cast<u16>(reinterpret_cast<const u8*>(&probe.b) - base), &kInput);
  // No layout function is given: the bindings are members of the node itself, while the leaf keeps
  // its own in LeafState.
  Register(BehaviorControllerRegistry::kFunctionNodes,
           {"Test Add", "", &Create<AddNode>, nullptr, BehaviorNodeKind::Leaf, kBehaviorNoType, &s_addPins.list,
            __FILE__, __LINE__},
           kBehaviorInt);
  static TestController controllerProbe;
  s_controllerPins.Add("speed", kBehaviorFloat,
                       static_cast<u16>(reinterpret_cast<const u8*>(&controllerProbe.speed) -
                                        reinterpret_cast<const u8*>(&controllerProbe)),
                       &kInput);
  // Both records share one create function and differ in name, type id, pin list and the entity
  // class they belong to.
  for (int i = 0; i < 2; ++i) {
    BehaviorControllerRecord r;
    r.name = i == 0 ? "Test Controller" : "Test Dv Controller";
    r.description = "";
    r.create = &CreateController;
    r.entries = i == 0 ? &s_controllerPins.list : &s_dvControllerPins.list;
    r.type.id = i == 0 ? s_controllerId : s_dvControllerId;
    r.type.entityClass = i == 0 ? &BaseEntity::s_class : &DvBaseEntity::s_class;
    BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kControllers).Add(r);
  }
  return true;
}();
}  // namespace
