// Instances: creation from a tree's template, the per-frame tick over the two tick lists and the
// execution stack, and aborting nodes.
#include <new>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/BehaviorFlowNodes.h"
#include "Game/AI/BehaviorTree.h"

namespace {
CVar s_aiThink("ai_think", CVAR_INT, "1");
}  // namespace

bool BehaviorThinkEnabled() { return s_aiThink.Int() != 0; }

// The tick's own read of `ai_think`: the variable is this file's, an integer by definition.
const i32* const g_behaviorThinkValue = &s_aiThink.value.i;

namespace {

// Between frames: when the one entry of the current list is a timer leaf that will answer Running,
// changing nothing, until some time, the frames before it need not run (see `idleUntil`).
[[gnu::always_inline]] inline void NoteIdle(BehaviorContext& c) {
  c.idleUntil = BehaviorContext::kNeverIdle;
  if (c.recorder || c.halted || !c.stack.Empty()) return;
  const BehaviorTickList& list = c.lists[c.current];
  if (list.Size() != 1 || list[0].state != kTickFresh) return;
  const BehaviorTaskNode* n = list[0].node;
  if (n->op != kBehaviorOpWait && n->op != kBehaviorOpPeriodTimer) return;
  const f64 deadline = reinterpret_cast<const BehaviorFlowNodes::TimeState*>(c.memory + n->memoryOffset)->deadline;
  // A Wait without a deadline arms itself when it runs; a PeriodTimer runs on until its deadline.
  if (n->op == kBehaviorOpWait && deadline == 0.0) return;
  c.idleUntil = deadline;
}

// The frame's end: the next list becomes the current one, which is always lists[0] (its header and
// first entry share the instance's first cache line), and lists[1] is left empty.
[[gnu::always_inline]] inline void EndFrame(BehaviorContext& c) {
  if (c.current == 0) {
    // A few entries: copied one by one, cheaper than a library copy of a few bytes. Field by field:
    // the frame has just written them so, and one wide load of an entry would wait for both stores.
    BehaviorTickList& to = c.lists[0];
    to.Clear();
    for (const BehaviorTickEntry& e : c.lists[1]) {
      BehaviorTaskNode* const node = e.node;
      const u32 state = e.state;
      to.PushBack({node, state});
    }
    c.lists[1].Clear();
  } else {
    c.lists[1].Clear();
    c.current = 0;
  }
  NoteIdle(c);
}
}  // namespace

const char* BehaviorContext::GetBehaviorName() const {
  return owner && owner->Tree() ? owner->Tree()->NameText() : nullptr;
}

void BehaviorContext::AbortNode(BehaviorTaskNode* node) {
  idleUntil = kNeverIdle;
  for (u32 i = stack.Size(); i-- > 0;)
    if (stack[i] == node) stack.Erase(i);
  if (!node->Abort(*this)) return;
  BehaviorTickList& next = lists[current ^ 1];
  for (u32 i = next.Size(); i-- > 0;)
    if (next[i].node == node) next.Erase(i);
  for (BehaviorTickEntry& e : lists[current])
    if (e.node == node) e.state = kTickDone;
}

BehaviorTreeInstance* BehaviorTree::CreateInstance(EngineEntity& entity, const ScriptTable* settings) const {
  if (HasController()) {
    const BehaviorControllerRecord* controller = m_controllerRecord;
    CORE_CHECK(controller != nullptr);
    const ClassDescriptor* needed = controller->type.entityClass;
    if (needed && !entity.IsA(*needed)) {
      CORE_LOG(LOG_ERROR, "BehaviorTree::CreateInstance: Incompatible controller type: expected `%s` got `%s`.",
               entity.GetClass()->Name(), m_controllerName);
      return nullptr;
    }
  }
  // The instance and its memory in one allocation, the memory (16-byte aligned) right after the
  // object; the memory runs the template's copy and destroy operations (the tree outlives it).
  constexpr size_t kMemoryAt = (sizeof(BehaviorTreeInstance) + 15u) & ~size_t(15);
  void* room = ::operator new(kMemoryAt + BehaviorMemoryBlock::RoomFor(m_template),
                              std::align_val_t(BehaviorTreeInstance::kAlignment));
  auto* instance = ::new (room) BehaviorTreeInstance(this);
  u8* memory = static_cast<u8*>(room) + kMemoryAt;
  instance->m_memory.CloneInto(m_template, memory);
  instance->context.memory = memory;
  const u32 handle = entity.Handle();
  std::memcpy(memory, &handle, 4);
  // Each binding becomes a reference to its source or a link to its function node: the kind word
  // and the pointer, whatever the value type.
  for (const Wire& w : m_wiring) {
    auto* binding = reinterpret_cast<BehaviorBinding*>(memory + w.binding);
    binding->kind = w.kind;
    binding->pointer = memory + w.source;
  }
  if (!m_stateSlots.Empty()) {
    lua_State* L = ScriptSystem::GetState();
    for (u16 slot : m_stateSlots) {
      auto* state = reinterpret_cast<ScriptTable*>(memory + slot);
      if (!L) continue;
      *state = ScriptTable::CreateTable(L);
      state->SetTable("memory", ScriptTable::CreateTable(L));
    }
  }
  if (HasController()) instance->context.controllerData = memory + m_controllerOffset;
  if (settings && settings->IsValid()) instance->context.settings = *settings;
  if (m_init) instance->context.lists[0].PushBack({m_init, kTickFresh});
  return instance;
}

void BehaviorTree::BuildWiring() {
  m_wiring.Clear();
  m_wiring.Reserve(m_bindings.Size());
  for (const BehaviorBindingInstruction& b : m_bindings) {
    if (b.type >= kBehaviorNoType) continue;
    // The loader refused links on mutable pins.
    CORE_DEBUG_CHECK(b.source != kSourceProxy || !b.isMutable);
    const u64 kind = b.source == kSourceProxy ? kBindingLink | (b.frameStable ? kBindingFrameStable : 0) : kBindingReference;
    m_wiring.PushBack({b.bindingOffset, b.sourceOffset, static_cast<u32>(kind)});
  }
}

void BehaviorTree::BuildExits() {
  m_exits.Clear();
  const u32 slots = m_nodeCount * 2u;
  // Each node needs an id of its own: without one, every result climbs.
  std::vector<bool> seen(m_nodeCount, false);
  for (u16 off : m_nodeOffsets) {
    const u16 id = NodeAt(off)->nodeId;
    if (id >= m_nodeCount || seen[id]) return;
    seen[id] = true;
  }
  m_exits.Resize(slots);
  // Each child's place among its parent's children (the index its parent keeps while it runs), from
  // one pass over the Sequences and Selectors; a child listed twice by its parent has none.
  constexpr u32 kNoPlace = ~0u;
  std::vector<u32> place(m_nodeCount, kNoPlace);
  std::vector<u8> listed(m_nodeCount, 0);
  for (u16 off : m_nodeOffsets) {
    BehaviorTaskNode* p = NodeAt(off);
    if (p->op != kBehaviorOpSequence && p->op != kBehaviorOpSelector) continue;
    auto* composite = static_cast<BehaviorCompositeNode*>(p);
    for (u32 i = 0, count = composite->StoredChildCount(); i < count; ++i) {
      BehaviorTaskNode* child = composite->GetChildArray()[i];
      if (!child || child->parentOffset != off || child->nodeId >= m_nodeCount) continue;
      place[child->nodeId] = i;
      if (listed[child->nodeId] < 2) ++listed[child->nodeId];
    }
  }
  for (u16 off : m_nodeOffsets) {
    BehaviorTaskNode* const start = NodeAt(off);
    for (u8 result = kBehaviorSuccess; result <= kBehaviorFailure; ++result) {
      BehaviorNodeExit e;
      BehaviorTaskNode* n = start;
      u8 status = result;
      for (;;) {
        if (n == m_root || n == m_init || n->parentOffset == kBehaviorNoOffset) {
          e.kind = BehaviorNodeExit::kFinished;
          break;
        }
        BehaviorTaskNode* p = NodeAt(n->parentOffset);
        const u8 op = p->op;
        if (op == kBehaviorOpSequence || op == kBehaviorOpSelector) {
          const u8 goOn = op == kBehaviorOpSequence ? kBehaviorSuccess : kBehaviorFailure;
          auto* composite = static_cast<BehaviorCompositeNode*>(p);
          const u32 count = composite->StoredChildCount();
          if (status == goOn) {
            // A child without one place climbs as usual.
            if (listed[n->nodeId] != 1) break;
            const u32 at = place[n->nodeId];
            if (at + 1 < count) {
              e.kind = BehaviorNodeExit::kAdvance;
              e.node = n->parentOffset;
              e.index = static_cast<u16>(at + 1);
              if (const BehaviorTaskNode* next = composite->GetChildArray()[at + 1]) {
                e.child = static_cast<u16>(reinterpret_cast<const u8*>(next) - m_nodes.Data());
                e.childOp = next->op;
              }
              e.indexAt = p->memoryOffset;
              break;
            }
          }
        } else if (op == kBehaviorOpInverse) {
          status = status == kBehaviorSuccess ? kBehaviorFailure : kBehaviorSuccess;
        } else if (op == kBehaviorOpAlwaysTrue) {
          status = kBehaviorSuccess;
        } else if (op == kBehaviorOpAlwaysFalse) {
          status = kBehaviorFailure;
        } else if (op != kBehaviorOpCondition) {
          // Any other parent hears of it; passing nothing, it gains nothing over the usual climb.
          if (n != start) {
            e.kind = BehaviorNodeExit::kResume;
            e.node = n->parentOffset;
            e.from = static_cast<u16>(reinterpret_cast<u8*>(n) - m_nodes.Data());
            e.status = status;
          }
          break;
        }
        n = p;
      }
      m_exits[start->nodeId * 2u + (result - kBehaviorSuccess)] = e;
    }
  }
}

// The memory (its destroy operations) and then the settings go with the members.
BehaviorTreeInstance::~BehaviorTreeInstance() {
  if (context.recorder) SetRecorder(nullptr);
}

void BehaviorTreeInstance::SetRecorder(BehaviorDebugRecorder* recorder) {
  context.idleUntil = BehaviorContext::kNeverIdle;
  if (context.recorder && context.recorder != recorder) delete context.recorder;
  context.recorder = recorder;
}

void BehaviorTreeInstance::TickFrame() {
  BehaviorContext& c = context;
  c.idleUntil = BehaviorContext::kNeverIdle;
  if (c.recorder) {
    TickRecorded();
    return;
  }
  BehaviorTickList& list = c.lists[c.current];
  // One timer leaf that ends or arms this frame. Between frames the stack is empty (only a halted
  // instance keeps a node on it) and the other list too, so a leaf that runs on can stay where it
  // is, the one fresh entry of the current list: as moving it to the next list would leave it.
  if (list.Size() == 1 && list[0].state == kTickFresh) {
    BehaviorTaskNode* n = list[0].node;
    if (n->op == kBehaviorOpWait || n->op == kBehaviorOpPeriodTimer) {
      CORE_DEBUG_CHECK(c.stack.Empty() && c.lists[c.current ^ 1].Empty());
      u8 status = kBehaviorWaiting;
      BehaviorFlowNodes::StartNode(n, c, status);
      if (c.removed) return;
      if (status == kBehaviorRunning) {
        NoteIdle(c);
        return;
      }
      list[0].state = kTickDone;
      RunLists(n, status);
      return;
    }
  }
  RunLists(nullptr, kBehaviorWaiting);
}

// The frame's lists; `ran` (with its status) is the first entry's leaf, already run.
void BehaviorTreeInstance::RunLists(BehaviorTaskNode* ran, u8 ranStatus) {
  BehaviorContext& c = context;
  BehaviorTickList& list = c.lists[c.current];
  BehaviorTickList& next = c.lists[c.current ^ 1];
  BehaviorTaskNode* const root = m_tree->RootNode();
  BehaviorTaskNode* const init = m_tree->InitNode();
  u8* const nodes = m_tree->NodeBlock().Data();
  const BehaviorNodeExit* const exits = m_tree->Exits().Data();
  const u32 exitCount = m_tree->Exits().Size();
  if (list.Empty() && root) list.PushBack({root, kTickFresh});
  for (u32 i = 0; i < list.Size(); ++i) {
    if (list[i].state == kTickDone && !ran) continue;
    // A fresh entry's node would be pushed and popped at once: it runs straight away.
    BehaviorTaskNode* fresh = list[i].state == kTickFresh ? list[i].node : nullptr;
    list[i].state = kTickDone;
    while (ran || fresh || !c.stack.Empty()) {
      BehaviorTaskNode* n = ran;
      u8 status = ranStatus;
      if (ran) {
        ran = nullptr;
      } else {
        n = fresh;
        fresh = nullptr;
        if (!n) {
          n = c.stack.Back();
          c.stack.PopBack();
        }
        status = kBehaviorWaiting;
        // A flow node that waits for one child runs it straight away, as popping it would.
        while (BehaviorTaskNode* child = BehaviorFlowNodes::StartNode(n, c, status)) {
          if (c.removed) return;
          n = child;
        }
      }
      for (;;) {
        // A node may remove its own instance (or its entity) while it runs: nothing more happens.
        if (c.removed) return;
        if (status == kBehaviorRunning) {
          next.PushBack({n, kTickFresh});
          break;
        }
        if (status == kBehaviorSuccess || status == kBehaviorFailure) {
          BehaviorTaskNode* p;
          BehaviorTaskNode* child;
          const u32 slot = n->nodeId * 2u + (status - kBehaviorSuccess);
          const BehaviorNodeExit e = slot < exitCount ? exits[slot] : BehaviorNodeExit();
          if (e.kind == BehaviorNodeExit::kFinished) break;
          if (e.kind == BehaviorNodeExit::kAdvance) {
            // As the Sequence or Selector would: its index moves on to the child it starts.
            auto& s = *reinterpret_cast<BehaviorFlowNodes::IndexState*>(c.memory + e.indexAt);
            CORE_DEBUG_CHECK(s.index + 1u == e.index);
            s.index = e.index;
            if (e.child != kBehaviorNoOffset) [[likely]] {
              n = reinterpret_cast<BehaviorTaskNode*>(nodes + e.child);
              u8 op = e.childOp;
              while (BehaviorTaskNode* grandchild = BehaviorFlowNodes::StartNodeOp(n, op, c, status)) {
                if (c.removed) return;
                n = grandchild;
                op = n->op;
              }
              continue;
            }
            p = reinterpret_cast<BehaviorTaskNode*>(nodes + e.node);
            child = nullptr;
          } else if (e.kind == BehaviorNodeExit::kResume) {
            p = m_tree->NodeAt(e.node);
            status = e.status;
            child = BehaviorFlowNodes::ResumeNode(p, c, m_tree->NodeAt(e.from), status);
          } else {
            if (n == root || n == init || n->parentOffset == kBehaviorNoOffset) break;
            p = m_tree->NodeAt(n->parentOffset);
            child = BehaviorFlowNodes::ResumeNode(p, c, n, status);
          }
          n = p;
          if (child) {
            n = child;
            while (BehaviorTaskNode* grandchild = BehaviorFlowNodes::StartNode(n, c, status)) {
              if (c.removed) return;
              n = grandchild;
            }
          }
          continue;
        }
        if (status == kBehaviorSuspend) {
          list[i].state = kTickResume;
          c.halted = 1;
          c.stack.PushBack(n);
          return;
        }
        if (status == kBehaviorStop) {
          c.halted = 1;
          return;
        }
        break;
      }
    }
  }
  EndFrame(c);
}

// The frame under a debug recorder: every node reported, breakpoints and steps kept.
void BehaviorTreeInstance::TickRecorded() {
  BehaviorContext& c = context;
  BehaviorDebugRecorder* recorder = c.recorder;
  recorder->ClearFrame();
  BehaviorTickList& list = c.lists[c.current];
  BehaviorTickList& next = c.lists[c.current ^ 1];
  BehaviorTaskNode* const root = m_tree->RootNode();
  BehaviorTaskNode* const init = m_tree->InitNode();
  if (list.Empty() && root) list.PushBack({root, kTickFresh});
  bool finished = false;
  for (u32 i = 0; i < list.Size(); ++i) {
    if (list[i].state == kTickDone) continue;
    if (list[i].state == kTickFresh) c.stack.PushBack(list[i].node);
    list[i].state = kTickDone;
    bool ranOne = false;
    while (!c.stack.Empty()) {
      BehaviorTaskNode* n = c.stack.Back();
      c.stack.PopBack();
      if (recorder && ranOne) {
        if (recorder->GetState() == BehaviorDebugRecorder::kRunning && recorder->HasBreakpoint(n->nodeId))
          recorder->SetState(BehaviorDebugRecorder::kPaused);
        if (recorder->GetState() == BehaviorDebugRecorder::kPaused ||
            recorder->GetState() == BehaviorDebugRecorder::kStep) {
          next.PushBack({n, kTickFresh});
          recorder->Report(n->nodeId, kBehaviorWaiting);
          continue;
        }
      }
      ranOne = true;
      if (BehaviorRunFigures::g_on) [[unlikely]]
        BehaviorRunFigures::Started(*n);
      u8 status = n->Execute(c);
      if (recorder) recorder->Report(n->nodeId, status);
      for (;;) {
        // A node may remove its own instance (or its entity) while it runs: nothing more happens.
        if (c.removed) return;
        if (status == kBehaviorRunning) {
          next.PushBack({n, kTickFresh});
          break;
        }
        if (status == kBehaviorSuccess || status == kBehaviorFailure) {
          finished = true;
          if (n == root || n == init || n->parentOffset == kBehaviorNoOffset) break;
          BehaviorTaskNode* p = m_tree->NodeAt(n->parentOffset);
          status = p->OnChildFinished(c, n, status);
          if (recorder) recorder->Report(p->nodeId, status);
          n = p;
          continue;
        }
        if (status == kBehaviorSuspend) {
          list[i].state = kTickResume;
          c.halted = 1;
          c.stack.PushBack(n);
          return;
        }
        if (status == kBehaviorStop) {
          c.halted = 1;
          return;
        }
        break;
      }
    }
  }
  if (recorder && (recorder->GetState() == BehaviorDebugRecorder::kStep ||
                   (recorder->GetState() == BehaviorDebugRecorder::kStepOver && finished)))
    recorder->SetState(BehaviorDebugRecorder::kPaused);
  EndFrame(c);
}
