// The flow nodes most trees are made of (Sequence, Selector, Wait, PeriodTimer, Condition and the
// result rewrites), visible to the tick so that it runs them by their operation code without a
// virtual call. Their node files register them; their virtual operations call the same code.
#pragma once
#include "Core/Time/FrameTimer.h"
#include "Game/AI/BehaviorRunFigures.h"
#include "Game/AI/BehaviorTree.h"

namespace BehaviorFlowNodes {

template <class B>
B ReferencePin() {
  B b;
  b.kind = kBindingReference;
  b.pointer = nullptr;
  return b;
}

inline f64 ReadTime(const BehaviorBinding4& b, BehaviorContext& c) {
  const void* v = BehaviorValueType::Get(kBehaviorFloat)->Read(&b, false, c);
  return v ? static_cast<f64>(*static_cast<const f32*>(v)) : 0.0;
}
inline bool ReadBool(const BehaviorBinding4& b, bool referenceOnly, BehaviorContext& c) {
  const void* v = BehaviorValueType::Get(kBehaviorBool)->Read(&b, referenceOnly, c);
  return v && *static_cast<const bool*>(v);
}

struct IndexState {
  u32 index = 0;
};
struct TimeState {
  BehaviorBinding4 time;
  f64 deadline = 0.0;
};
struct ValueState {
  BehaviorBinding4 value = ReferencePin<BehaviorBinding4>();
};

// Sequence and Selector: `kGoOn` is the child status that moves on to the next child.
template <u8 kGoOn>
class OrderedNode final : public BehaviorCompositeNode {
 public:
  OrderedNode() { op = kGoOn == kBehaviorSuccess ? kBehaviorOpSequence : kBehaviorOpSelector; }
  // The child to run first; null with the result when there is none.
  BehaviorTaskNode* First(BehaviorContext& c, u8& status) const {
    if (!m_childCount) {
      status = kBehaviorFailure;
      return nullptr;
    }
    StateAs<IndexState>(c).index = 0;
    return m_children[0];
  }
  // The child to run after one ended with `status`; null with the node's result when it ends.
  BehaviorTaskNode* Next(BehaviorContext& c, u8& status) const {
    if (status != kGoOn) return nullptr;
    IndexState& s = StateAs<IndexState>(c);
    const u32 next = s.index + 1;
    if (next >= m_childCount) return nullptr;
    s.index = next;
    return m_children[next];
  }
  u8 Execute(BehaviorContext& c) override {
    u8 status = kBehaviorWaiting;
    BehaviorTaskNode* child = First(c, status);
    if (!child) return status;
    c.PushNode(child);
    return kBehaviorWaiting;
  }
  u8 OnChildFinished(BehaviorContext& c, BehaviorTaskNode*, u8 status) override {
    BehaviorTaskNode* child = Next(c, status);
    if (!child) return status;
    c.PushNode(child);
    return kBehaviorWaiting;
  }
  bool Abort(BehaviorContext& c) override {
    if (m_childCount) {
      IndexState& s = StateAs<IndexState>(c);
      if (s.index < m_childCount) c.AbortNode(m_children[s.index]);
      s.index = 0;
    }
    return false;
  }
};
using SequenceNode = OrderedNode<kBehaviorSuccess>;
using SelectorNode = OrderedNode<kBehaviorFailure>;

class WaitNode final : public BehaviorTaskNode {
 public:
  WaitNode() { op = kBehaviorOpWait; }
  u8 Execute(BehaviorContext& c) override {
    TimeState& s = StateAs<TimeState>(c);
    const f64 now = g_FrameTimer.gameTime;
    if (s.deadline == 0.0) {
      s.deadline = now + ReadTime(s.time, c);
      return kBehaviorRunning;
    }
    if (s.deadline > now) return kBehaviorRunning;
    s.deadline = 0.0;
    return kBehaviorSuccess;
  }
  bool Abort(BehaviorContext& c) override {
    StateAs<TimeState>(c).deadline = 0.0;
    return true;
  }
};

// Unlike Wait, an interruption keeps the period running.
class PeriodTimerNode final : public BehaviorTaskNode {
 public:
  PeriodTimerNode() { op = kBehaviorOpPeriodTimer; }
  u8 Execute(BehaviorContext& c) override {
    TimeState& s = StateAs<TimeState>(c);
    const f64 now = g_FrameTimer.gameTime;
    if (now < s.deadline) return kBehaviorRunning;
    s.deadline = now + ReadTime(s.time, c);
    return kBehaviorSuccess;
  }
};

// A decorator's start with its own condition and result, without a virtual call: the child to run,
// or null with the result.
template <class D>
BehaviorTaskNode* StartDecorator(D& d, BehaviorContext& c, u8& status) {
  const bool holds = d.D::CheckCondition(c);
  if (holds && d.Child()) return d.Child();
  status = d.D::OnChildFinished(c, nullptr, holds ? kBehaviorSuccess : kBehaviorFailure);
  return nullptr;
}
template <class D>
u8 RunDecorator(D& d, BehaviorContext& c) {
  u8 status = kBehaviorWaiting;
  BehaviorTaskNode* child = StartDecorator(d, c, status);
  if (!child) return status;
  c.PushNode(child);
  return kBehaviorWaiting;
}

template <u8 kResult>
class FixedResultNode final : public BehaviorDecoratorNode {
 public:
  FixedResultNode() { op = kResult == kBehaviorSuccess ? kBehaviorOpAlwaysTrue : kBehaviorOpAlwaysFalse; }
  u8 Execute(BehaviorContext& c) override { return RunDecorator(*this, c); }
  u8 OnChildFinished(BehaviorContext&, BehaviorTaskNode*, u8) override { return kResult; }
};

class InverseNode final : public BehaviorDecoratorNode {
 public:
  InverseNode() { op = kBehaviorOpInverse; }
  u8 Execute(BehaviorContext& c) override { return RunDecorator(*this, c); }
  u8 OnChildFinished(BehaviorContext&, BehaviorTaskNode*, u8 status) override {
    if (status == kBehaviorSuccess) return kBehaviorFailure;
    if (status == kBehaviorFailure) return kBehaviorSuccess;
    return status;
  }
};

// "Condition": its bool pin decides.
class ValueConditionNode final : public BehaviorDecoratorNode {
 public:
  ValueConditionNode() { op = kBehaviorOpCondition; }
  u8 Execute(BehaviorContext& c) override { return RunDecorator(*this, c); }
  bool CheckCondition(BehaviorContext& c) override { return ReadBool(StateAs<ValueState>(c).value, true, c); }
};

// Execute by operation code, without the push of a single child: the flow nodes inline, any other
// node virtually. Returns the child to run next (the node waits for it), or null with the status.
// `op` is the node's own code, when the caller has it at hand.
[[gnu::always_inline]] inline BehaviorTaskNode* StartNodeOp(BehaviorTaskNode* n, u8 op, BehaviorContext& c, u8& status) {
  if (BehaviorRunFigures::g_on) [[unlikely]]
    BehaviorRunFigures::Started(*n);
  switch (op) {
    case kBehaviorOpSequence: return static_cast<SequenceNode*>(n)->First(c, status);
    case kBehaviorOpSelector: return static_cast<SelectorNode*>(n)->First(c, status);
    case kBehaviorOpWait: status = static_cast<WaitNode*>(n)->WaitNode::Execute(c); return nullptr;
    case kBehaviorOpPeriodTimer: status = static_cast<PeriodTimerNode*>(n)->PeriodTimerNode::Execute(c); return nullptr;
    case kBehaviorOpCondition: return StartDecorator(*static_cast<ValueConditionNode*>(n), c, status);
    case kBehaviorOpInverse: return StartDecorator(*static_cast<InverseNode*>(n), c, status);
    case kBehaviorOpAlwaysTrue: return StartDecorator(*static_cast<FixedResultNode<kBehaviorSuccess>*>(n), c, status);
    case kBehaviorOpAlwaysFalse: return StartDecorator(*static_cast<FixedResultNode<kBehaviorFailure>*>(n), c, status);
    default: status = n->Execute(c); return nullptr;
  }
}
[[gnu::always_inline]] inline BehaviorTaskNode* StartNode(BehaviorTaskNode* n, BehaviorContext& c, u8& status) {
  return StartNodeOp(n, n->op, c, status);
}
// OnChildFinished the same way: the next child to run, or null with the parent's status.
[[gnu::always_inline]] inline BehaviorTaskNode* ResumeNode(BehaviorTaskNode* n, BehaviorContext& c, BehaviorTaskNode* child, u8& status) {
  switch (n->op) {
    case kBehaviorOpSequence: return static_cast<SequenceNode*>(n)->Next(c, status);
    case kBehaviorOpSelector: return static_cast<SelectorNode*>(n)->Next(c, status);
    case kBehaviorOpCondition: return nullptr;
    case kBehaviorOpInverse:
      status = static_cast<InverseNode*>(n)->InverseNode::OnChildFinished(c, child, status);
      return nullptr;
    case kBehaviorOpAlwaysTrue: status = kBehaviorSuccess; return nullptr;
    case kBehaviorOpAlwaysFalse: status = kBehaviorFailure; return nullptr;
    default: status = n->OnChildFinished(c, child, status); return nullptr;
  }
}

}  // namespace BehaviorFlowNodes
