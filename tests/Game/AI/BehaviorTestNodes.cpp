// The test node types of BehaviorTestSupport.h.
#include <cstddef>

#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"
#include "Game/AI/BehaviorTestSupport.h"

namespace {
using namespace BehaviorNodeTypes;

struct LeafState {
  BehaviorBinding4 id;
};

class TestLeaf final : public BehaviorTaskNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    const u32 id = Id(c);
    behaviortest::Events().push_back("run " + std::to_string(id));
    std::deque<u8>& q = behaviortest::Answers()[id];
    if (q.empty()) return kBehaviorSuccess;
    const u8 status = q.front();
    if (q.size() > 1) q.pop_front();
    return status;
  }
  bool Abort(BehaviorContext& c) override {
    behaviortest::Events().push_back("abort " + std::to_string(Id(c)));
    return true;
  }

 private:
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
  bool Evaluate(void* out, BehaviorContext& c) override {
    const void* x = BehaviorValueType::Get(kBehaviorInt)->Read(&a, false, c);
    const void* y = BehaviorValueType::Get(kBehaviorInt)->Read(&b, false, c);
    if (!x) return false;
    *static_cast<i32*>(out) = *static_cast<const i32*>(x) + (y ? *static_cast<const i32*>(y) : 0);
    return true;
  }
};

BehaviorPins<1> s_leafPins;
BehaviorPins<2> s_addPins;

[[maybe_unused]] const bool s_registered = [] {
  s_leafPins.Add("id", kBehaviorUInt, static_cast<u16>(offsetof(LeafState, id)), &kInput);
  RegisterTask({"Test Leaf", "", &Create<TestLeaf>, &Layout<LeafState>, BehaviorNodeKind::Leaf, kBehaviorNoType,
                &s_leafPins.list, __FILE__, __LINE__});
  static AddNode probe;
  const u8* base = reinterpret_cast<const u8*>(&probe);
  s_addPins.Add("a", kBehaviorInt, static_cast<u16>(reinterpret_cast<const u8*>(&probe.a) - base), &kInput)
      .Add("b", kBehaviorInt, static_cast<u16>(reinterpret_cast<const u8*>(&probe.b) - base), &kInput);
  Register(BehaviorControllerRegistry::kFunctionNodes,
           {"Test Add", "", &Create<AddNode>, nullptr, BehaviorNodeKind::Leaf, kBehaviorNoType, &s_addPins.list,
            __FILE__, __LINE__},
           kBehaviorInt);
  return true;
}();
}  // namespace
