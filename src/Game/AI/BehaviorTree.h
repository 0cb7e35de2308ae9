// A behaviour tree asset and its running instances. `BehaviorTree::Load` reads one behaviour file
// (or macro) into the shared, read-only tree: its task nodes in one node block, one instance's memory
// as a template block, the blackboard entries and the binding instructions that wire each new
// instance's pins. `CreateInstance` clones the template for one entity; `Tick` runs it one frame on
// its tick lists and execution stack. Main thread.
#pragma once
#include <new>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Game/AI/BehaviorDebugRecorder.h"
#include "Game/AI/BehaviorNode.h"

class BehaviorTreeInstance;
class BehaviorTree;
class BehaviorLuaNodeList;
class EngineEntity;

// Flags of a blackboard entry.
enum BehaviorEntryFlags : u32 {
  kEntryMutable = 1,
  kEntryReferenceOnly = 2,
  kEntryRead = 4,
  kEntryWrite = 8,
  kEntryPublic = 16,
};

struct BehaviorBlackboardEntry {
  u32 key = 0;  // name id
  u16 valueOffset = 0;
  u8 type = kBehaviorNoType;
  u32 flags = 0;
};

// Sources of a binding instruction.
enum BehaviorBindingSource : u32 { kSourceSelf = 1, kSourceController = 2, kSourceBlackboard = 3, kSourceProxy = 4 };

struct BehaviorBindingInstruction {
  u16 sourceOffset = 0;
  u16 bindingOffset = 0;
  u32 key = 0;  // the macro entry a binding inside a macro reads; else 0
  u32 source = 0;
  u8 type = kBehaviorNoType;
  u8 isMutable = 0;
  u8 referenceOnly = 0;
  u8 frameStable = 0;  // a link to a frame-stable function node
};

// What the loader needs besides the registries: the Lua node definitions by name and the level's
// macros (found, or loaded and kept, by name).
class BehaviorTreeLibrary {
 public:
  virtual const class BehaviorLuaNode* FindLuaNode(StringView name) const = 0;
  // The loaded macro of that name, loading it when it is not loaded yet; null when it cannot be
  // loaded (logged) or the level holds no room for it.
  virtual BehaviorTree* FindOrLoadMacro(StringView name) = 0;

 protected:
  ~BehaviorTreeLibrary() = default;
};

// Where a finished task node's Success or Failure leads when the parents it passes through are flow
// nodes that the tick runs by their codes: the parents that only hand a result on (a Condition, the
// result rewrites, a Sequence or Selector that ends with it) are passed at once, so a frame does not
// climb them one at a time.
struct BehaviorNodeExit {
  enum Kind : u8 {
    kClimb = 0,     // no shortcut: the parent hears of it as usual
    kFinished = 1,  // the result ends the tree's root or init node (or a node without parent)
    kAdvance = 2,   // the Sequence or Selector `node` goes on with its child `index`
    kResume = 3,    // the node `node` hears `status` from its child `from`
  };
  u16 node = kBehaviorNoOffset;
  u16 from = kBehaviorNoOffset;
  u16 index = 0;
  u8 kind = kClimb;
  u8 status = 0;
  // kAdvance: the child it starts (its offset in the node block, kBehaviorNoOffset for none) with
  // its operation code, and where the Sequence's or Selector's index lies in an instance's memory, so
  // that the tick starts the child without reading the parent and its child array first.
  u16 child = kBehaviorNoOffset;
  u16 indexAt = 0;
  u8 childOp = 0;
};

class BehaviorTree {
 public:
  BehaviorTree() = default;
  ~BehaviorTree() = default;
  BehaviorTree(const BehaviorTree&) = delete;
  BehaviorTree& operator=(const BehaviorTree&) = delete;

  // Fills this empty tree from "gamedata/behaviors/" + name + ".xml"; false (logged, the tree partly
  // filled: the caller destroys it) for a missing, broken or hostile file.
  bool Load(StringView name, bool macro, BehaviorTreeLibrary& library);
  // The same over bytes already read (the fuzz target and the tests' inline files).
  bool LoadFromBuffer(StringView name, bool macro, const char* bytes, size_t size, BehaviorTreeLibrary& library);

  // A new instance for the entity (its class must suit the tree's controller); null when it does not.
  BehaviorTreeInstance* CreateInstance(EngineEntity& entity, const ScriptTable* settings) const;

  u64 ContentHash() const { return m_hash; }
  u32 Name() const { return m_name; }
  const char* NameText() const;
  bool IsMacro() const { return m_macro; }
  const char* ControllerTypeName() const { return m_controllerName; }
  BehaviorTaskNode* InitNode() const { return m_init; }
  BehaviorTaskNode* RootNode() const { return m_root; }
  const BehaviorMemoryBlock& NodeBlock() const { return m_nodes; }
  const BehaviorMemoryBlock& MemoryTemplate() const { return m_template; }
  const Vector<BehaviorBlackboardEntry>& Entries() const { return m_entries; }
  const Vector<BehaviorBindingInstruction>& Bindings() const { return m_bindings; }
  const Vector<u16>& StateTableSlots() const { return m_stateSlots; }
  u16 ControllerDataOffset() const { return m_controllerOffset; }
  bool HasController() const { return m_controllerName[0] != 0; }
  // The controller type's record (set with the name), null without one.
  const BehaviorControllerRecord* ControllerRecord() const { return m_controllerRecord; }
  // The task node at an offset of the node block.
  BehaviorTaskNode* NodeAt(u16 offset) const {
    return reinterpret_cast<BehaviorTaskNode*>(m_nodes.Data() + offset);
  }
  // Every task node's offset in the block (spliced macro nodes included), in building order.
  const Vector<u16>& NodeOffsets() const { return m_nodeOffsets; }
  const BehaviorBlackboardEntry* FindEntry(u32 key) const;
  // The node ids the tree's numbering takes: its task nodes (a macro node: its macro's count) and
  // its proxies. A node of this macro in another tree takes that many consecutive ids.
  u32 NodeCount() const { return m_nodeCount; }
  // Macro: the offsets of its input and output nodes in its node block (kBehaviorNoOffset: none).
  u16 InputOffset() const { return m_inputOffset; }
  u16 OutputOffset() const { return m_outputOffset; }
  // Macro: whether the output node has the placeholder slot for the including tree's child.
  bool HasPlaceholder() const { return m_placeholder; }
  // Where a node's result leads (by node id, Success then Failure); empty for a macro.
  const Vector<BehaviorNodeExit>& Exits() const { return m_exits; }
  // Works the exits out from the finished tree's nodes.
  void BuildExits();
  // Works out, from the finished binding list, the words each new instance's pins receive.
  void BuildWiring();

 private:
  friend class BehaviorTreeLoader;

  u64 m_hash = 0;
  u32 m_name = 0;
  bool m_macro = false;
  char m_controllerName[32] = {};
  const BehaviorControllerRecord* m_controllerRecord = nullptr;
  BehaviorTaskNode* m_init = nullptr;
  BehaviorTaskNode* m_root = nullptr;
  BehaviorMemoryBlock m_nodes;
  Vector<BehaviorBlackboardEntry> m_entries;
  u16 m_controllerOffset = 0;
  BehaviorMemoryBlock m_template;
  Vector<BehaviorBindingInstruction> m_bindings;
  // Each typed binding as a new instance receives it: the kind word, and the pointer at `source`.
  struct Wire {
    u16 binding;
    u16 source;
    u32 kind;
  };
  Vector<Wire> m_wiring;
  Vector<u16> m_stateSlots;
  Vector<u16> m_nodeOffsets;
  u32 m_nodeCount = 0;
  Vector<BehaviorNodeExit> m_exits;
  u16 m_inputOffset = kBehaviorNoOffset;
  u16 m_outputOffset = kBehaviorNoOffset;
  bool m_placeholder = false;
};

// Entry states of a tick list.
enum BehaviorTickState : u32 { kTickFresh = 0, kTickDone = 1, kTickResume = 2 };

struct BehaviorTickEntry {
  BehaviorTaskNode* node;
  u32 state;
};
using BehaviorTickList = InlineVector<BehaviorTickEntry, 4>;

// What every node operation of an instance receives.
class BehaviorContext {
 public:
  // Pushes a node on the execution stack (composites and decorators push their children).
  void PushNode(BehaviorTaskNode* node) { stack.PushBack(node); }
  // Takes the node off the stack, aborts it and, when its Abort says so, off the tick lists.
  void AbortNode(BehaviorTaskNode* node);
  // The name of the instance's tree, null without one.
  const char* GetBehaviorName() const;
  // The instance's memory block (set once when the instance is made; the block never moves).
  u8* Memory() const { return memory; }
  // The controlled entity's handle (the memory's first word).
  u32 EntityHandle() const {
    u32 h;
    std::memcpy(&h, memory, 4);
    return h;
  }

  // The game time before which the next frame would change nothing: the frame ended with one timer
  // leaf (a Wait armed for then, a PeriodTimer inside its period) as the only entry of the current
  // list, no debug recorder and nothing halted. Anything that changes the lists, the stack, a node's
  // state or the recorder from outside a frame sets it back to kNeverIdle.
  static constexpr f64 kNeverIdle = -__builtin_huge_val();

  // What every tick reads comes first: with the instance's tree pointer before it (the instance is
  // 64-byte aligned), the first cache line holds the memory pointer, the idle time, the flags and the
  // current list's header with its first entry, so a frame that the idle time passes over touches that
  // line alone. Between frames the current list is lists[0] and lists[1] is empty (`RunLists` leaves
  // them so), so that line is always the current list's.
  u8* memory = nullptr;
  f64 idleUntil = kNeverIdle;
  u8 current = 0;
  u8 removed = 0;
  u8 halted = 0;
  BehaviorTickList lists[2];
  BehaviorDebugRecorder* recorder = nullptr;
  InlineVector<BehaviorTaskNode*, 16> stack;
  BehaviorTreeInstance* owner = nullptr;
  u8* controllerData = nullptr;
  ScriptTable settings;
};

class BehaviorTreeInstance {
  // Before the context: the tick reads it with the context's first line.
  const BehaviorTree* m_tree;

 public:
  explicit BehaviorTreeInstance(const BehaviorTree* tree) : m_tree(tree) { context.owner = this; }
  ~BehaviorTreeInstance();
  BehaviorTreeInstance(const BehaviorTreeInstance&) = delete;
  BehaviorTreeInstance& operator=(const BehaviorTreeInstance&) = delete;
  // Only BehaviorTree::CreateInstance makes instances: one allocation holds the object and, right
  // after it, its memory.
  static void* operator new(size_t) = delete;
  static void operator delete(void* p) { ::operator delete(p, std::align_val_t(kAlignment)); }
  // The allocation's alignment: the context's first line begins a cache line.
  static constexpr size_t kAlignment = 64;

  const BehaviorTree* Tree() const { return m_tree; }
  BehaviorMemoryBlock& Memory() { return m_memory; }
  const BehaviorMemoryBlock& Memory() const { return m_memory; }
  BehaviorControllerBase* Controller() const {
    return context.controllerData ? reinterpret_cast<BehaviorControllerBase*>(context.controllerData) : nullptr;
  }
  u32 EntityHandle() const { u32 h; std::memcpy(&h, m_memory.Data(), 4); return h; }
  bool Removed() const { return context.removed != 0; }
  bool Halted() const { return context.halted != 0; }

  // One frame of the tree.
  void Tick();
  // Attaches (or, with null, detaches and frees) a debug recorder.
  void SetRecorder(BehaviorDebugRecorder* recorder);

  BehaviorContext context;

 private:
  friend class BehaviorTree;
  // The frame past the running timer's check.
  [[gnu::noinline]] void TickFrame();
  void TickRecorded();
  [[gnu::noinline]] void RunLists(BehaviorTaskNode* ran, u8 ranStatus);
  BehaviorMemoryBlock m_memory;
};

// The name ids of the macros being loaded, outermost first: one stack for the whole program, which the
// tree loader and the editor's macro catalogue both check for reference cycles. Empty between loads.
std::vector<u32>& BehaviorMacroLoadingStack();

// The console variable `ai_think`: 0 stops every tree.
bool BehaviorThinkEnabled();
// Its value, which the inline tick reads.
extern const i32* const g_behaviorThinkValue;

// Inline: most frames of most instances end in these tests, and a call would cost more than they do.
inline void BehaviorTreeInstance::Tick() {
  BehaviorContext& c = context;
  if (c.halted || c.removed) return;
  if (*g_behaviorThinkValue == 0) return;
  // A frame passed over while a timer runs is still a frame the tree ran.
  if (c.controllerData) ++reinterpret_cast<BehaviorControllerBase*>(c.controllerData)->treeFrames;
  // Most frames run one timer leaf that keeps running: a Wait armed for later or a PeriodTimer inside
  // its period answers Running and changes nothing. The last frame noted until when.
  if (g_FrameTimer.gameTime < c.idleUntil) return;
  TickFrame();
}

inline u8* BehaviorTaskNode::State(BehaviorContext& context) const { return context.memory + memoryOffset; }
