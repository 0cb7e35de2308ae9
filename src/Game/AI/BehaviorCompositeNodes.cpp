// The composite nodes: run children in order until one fails (Sequence) or one succeeds (Selector),
// run one picked at random, or run all side by side until the first ends (Parallel [Any]) or until all
// have ended (Parallel [All]). A composite never runs itself: it pushes children and hears of them.
#include "Core/Base/Assert.h"
#include "Core/Math/SharedRandom.h"
#include "Game/AI/BehaviorFlowNodes.h"
#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"

namespace {

using namespace BehaviorNodeTypes;
using namespace BehaviorFlowNodes;

// Keeps the chosen index in the instance's state, since Abort must later reach the same child. The
// child's status is passed on unchanged, and no other child is tried after a failure.
class RandomSelectorNode final : public BehaviorCompositeNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    // Also keeps the modulo below from dividing by zero.
    if (!m_childCount) return kBehaviorFailure;
    // The remainder is always a valid index: a raw 17 with 5 children picks child 2.
    const u32 pick = SharedRandom::NextRaw() % m_childCount;
    StateAs<IndexState>(c).index = pick;
    c.PushNode(m_children[pick]);
    return kBehaviorWaiting;
  }
  u8 OnChildFinished(BehaviorContext&, BehaviorTaskNode*, u8 status) override { return status; }
  bool Abort(BehaviorContext& c) override {
    if (m_childCount) {
      const u32 index = StateAs<IndexState>(c).index;
      // The bound check keeps an index that names no child from reading past the array.
      if (index < m_childCount) c.AbortNode(m_children[index]);
    }
    return false;
  }
};

// Both parallels push every child, the last first, so that child 0 runs first.
class ParallelNode : public BehaviorCompositeNode {
 public:
  u8 Execute(BehaviorContext& c) override {
    if (!m_childCount) return kBehaviorFailure;
    // The test comes before the decrement, so the unsigned counter still handles child 0 and then
    // stops.
    for (u32 i = m_childCount; i-- > 0;) c.PushNode(m_children[i]);
    return kBehaviorWaiting;
  }

 protected:
  ~ParallelNode() = default;
};

struct AnyState {
  // The child that ended the run, or null while none has; Abort uses it to tell that child from
  // those still to be stopped.
  BehaviorTaskNode* finished = nullptr;
};

class ParallelAnyNode final : public ParallelNode {
 public:
  u8 OnChildFinished(BehaviorContext& c, BehaviorTaskNode* child, u8 status) override {
    // Must be set before AbortNode, so that Abort skips the child that has just ended and stops
    // only its siblings. When the abort comes from outside, it is null and every child is aborted.
    StateAs<AnyState>(c).finished = child;
    c.AbortNode(this);
    return status;
  }
  bool Abort(BehaviorContext& c) override {
    AnyState& s = StateAs<AnyState>(c);
    for (u32 i = 0; i < m_childCount; ++i)
      if (m_children[i] != s.finished) c.AbortNode(m_children[i]);
    // Cleared for the next run; otherwise a later abort would pass over this child while it is
    // running.
    s.finished = nullptr;
    return false;
  }
};

struct AllState {
  // One bit per child, set when that child finishes: children 0 and 2 done give binary 101.
  u32 finished = 0;
  u8 failed = 0;
};

// Waits for every child, even after one has failed, and only then reports. Only kBehaviorFailure
// makes the whole fail; any other final status counts as success.
class ParallelAllNode final : public ParallelNode {
 public:
  u8 OnChildFinished(BehaviorContext& c, BehaviorTaskNode* child, u8 status) override {
    u32 i = 0;
    while (i < m_childCount && m_children[i] != child) ++i;
    // The index picks the bit, so a child that is not in the list must not get past this point.
    CORE_CHECK(i < m_childCount);
    AllState& s = StateAs<AllState>(c);
    s.finished |= 1u << (i % 32);
    if (status == kBehaviorFailure) s.failed = 1;
    // The loader keeps this node to at most 31 children.
    if (s.finished != (1u << m_childCount) - 1u) return kBehaviorWaiting;
    const bool failed = s.failed != 0;
    // The result is copied out first, then the state is reset so that the next run starts with no
    // finished children.
    s = AllState();
    return failed ? kBehaviorFailure : kBehaviorSuccess;
  }
  bool Abort(BehaviorContext& c) override {
    AllState& s = StateAs<AllState>(c);
    // Children whose bit is set have already ended and are left alone.
    for (u32 i = 0; i < m_childCount; ++i)
      if (!(s.finished & (1u << (i % 32)))) c.AbortNode(m_children[i]);
    s = AllState();
    return false;
  }
};

// These nodes have no pins: the lists stay empty and only give each record a list to point to.
BehaviorPins<9> s_sequencePins, s_selectorPins, s_randomPins, s_anyPins, s_allPins;

[[maybe_unused]] const bool s_registered = [] {
  RegisterTask({"Sequence", "Executes children sequentially until one of them returns Failure.", &Create<SequenceNode>,
                &Layout<IndexState>, BehaviorNodeKind::Composite, kBehaviorNoType, &s_sequencePins.list, __FILE__,
                __LINE__});
  RegisterTask({"Selector", "Executes children sequentially until one of them returns Success.", &Create<SelectorNode>,
                &Layout<IndexState>, BehaviorNodeKind::Composite, kBehaviorNoType, &s_selectorPins.list, __FILE__,
                __LINE__});
  RegisterTask({"RandomSelector", "Executes random child.", &Create<RandomSelectorNode>, &Layout<IndexState>,
                BehaviorNodeKind::Composite, kBehaviorNoType, &s_randomPins.list, __FILE__, __LINE__});
  RegisterTask({"Parallel [Any]", "Execute children in parallel until one of the branches finishes execution.",
                &Create<ParallelAnyNode>, &Layout<AnyState>, BehaviorNodeKind::Composite, kBehaviorNoType,
                &s_anyPins.list, __FILE__, __LINE__});
  RegisterTask({"Parallel [All]",
                "Execute all children in parallel.\nStops execution only after all children finished.\nReturns true "
                "if all of them returned Success; false otherwise.",
                &Create<ParallelAllNode>, &Layout<AllState>, BehaviorNodeKind::Composite, kBehaviorNoType,
                &s_allPins.list, __FILE__, __LINE__});
  return true;
}();

}  // namespace
