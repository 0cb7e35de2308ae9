// The node model of the behaviour trees: node statuses, task nodes (leaves, composites, decorators)
// that live in a tree's node block and are shared by every instance of the tree, function nodes that
// compute one value on demand inside an instance's memory, the pin bindings through which nodes read
// and write values, the seven value types with their storage, text and script forms, and the memory
// blocks that hold a tree's nodes and an instance's state. Everything that changes while a tree runs
// lives in the instance's memory block, never in a node. Main thread.
#pragma once
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/AI/BehaviorControllerRegistry.h"

class BehaviorContext;
class ScriptTable;
class XmlAttribute;
struct lua_State;

// What a task node answers to `Execute` and `OnChildFinished`. Any other value counts as Waiting.
enum BehaviorStatus : u8 {
  kBehaviorRunning = 0,  // run again next frame
  kBehaviorWaiting = 1,  // children pushed (or otherwise waiting): it will hear OnChildFinished
  kBehaviorSuccess = 2,
  kBehaviorFailure = 3,
  kBehaviorSuspend = 4,  // the instance halts at once; the node stays current
  kBehaviorStop = 5,     // the instance halts at once
};

// A status that came from a script: 0-5 as they are, anything else a failure.
inline u8 BehaviorStatusFromScript(i64 value) {
  return value >= 0 && value <= 5 ? static_cast<u8>(value) : static_cast<u8>(kBehaviorFailure);
}

// Value type indexes.
enum BehaviorValueTypeIndex : u8 {
  kBehaviorBool = 0,
  kBehaviorFloat = 1,
  kBehaviorVec3 = 2,
  kBehaviorInt = 3,
  kBehaviorUInt = 4,
  kBehaviorEntity = 5,
  kBehaviorString = 6,
  kBehaviorNoType = 7,
};

constexpr u32 kBehaviorNoEntity = 0xFFFFFFFFu;
constexpr u16 kBehaviorNoOffset = 0xFFFF;
constexpr u32 kBehaviorStringMax = 32;

// The `String` value: at most 32 characters, terminated, with its length (40 bytes).
struct BehaviorString {
  char text[36] = {};
  u32 length = 0;

  void Assign(const char* s, size_t n);
  void Assign(const char* s) { Assign(s, s ? std::strlen(s) : 0); }
  const char* CStr() const { return text; }
};
static_assert(sizeof(BehaviorString) == 40 && alignof(BehaviorString) == 4);

// Binding kinds.
enum BehaviorBindingKind : u64 { kBindingConstant = 0, kBindingReference = 1, kBindingLink = 2 };
// The kind word of a link to a frame-stable function node carries more than the kind: bit 8 marks
// such a link; once read in a frame, bit 9 is set, bit 10 tells whether the output had a value and
// the upper 32 bits hold the frame. The kind itself is the low byte.
constexpr u64 kBindingKindMask = 0xFF;
constexpr u64 kBindingFrameStable = 0x100;
constexpr u64 kBindingStamped = 0x200;
constexpr u64 kBindingStampValid = 0x400;
constexpr u64 kBindingStampedHit = 0x702;  // link, frame-stable, stamped, with a value
inline u64 BindingKindOf(u64 kindWord) { return kindWord & kBindingKindMask; }

// A pin's binding in an instance's memory: the kind, then the payload. A reference's pointer and a
// link's function node sit at byte 8; a constant at byte 8 (4-byte values, bool, String) or at byte 16
// (Vec3).
struct BehaviorBinding {
  u64 kind;
  void* pointer;
};
struct BehaviorBinding4 {
  u64 kind = kBindingConstant;
  union {
    void* pointer;
    u32 u;
    i32 i;
    f32 f;
    bool b;
  };
  BehaviorBinding4() : pointer(nullptr) {}
};
struct alignas(16) BehaviorBindingVec3 {
  u64 kind = kBindingConstant;
  void* pointer = nullptr;
  Vec3 value;
};
struct BehaviorBindingString {
  u64 kind = kBindingConstant;
  union {
    void* pointer;
    BehaviorString value;
  };
  BehaviorBindingString() : value() {}
};
static_assert(sizeof(BehaviorBinding4) == 16 && sizeof(BehaviorBindingVec3) == 32 &&
              sizeof(BehaviorBindingString) == 48);

// A block of objects: one contiguous byte area with a cursor, and the copy and destroy operations of
// the objects that need them (by 16-bit offset). At most 65,535 bytes.
class BehaviorMemoryBlock final : public BehaviorControllerStorage {
 public:
  static constexpr u32 kMaxSize = 0xFFFF;

  BehaviorMemoryBlock() = default;
  ~BehaviorMemoryBlock() { Destroy(); }
  BehaviorMemoryBlock(const BehaviorMemoryBlock&) = delete;
  BehaviorMemoryBlock& operator=(const BehaviorMemoryBlock&) = delete;

  // Makes the area (zeroed) with room for the operations; a block that holds one is destroyed first.
  void Init(u32 size, u32 copies, u32 destroys);
  // Aligns the cursor and takes the room; running out of room is a broken invariant.
  void* Reserve(u32 size, u32 alignment, BehaviorCopyFn copy, BehaviorDestroyFn destroy) override;
  // Places the other block's bytes at the next 16-byte boundary and takes its operations (the copy
  // operations run on the new place); the offset where it begins.
  u32 Append(const BehaviorMemoryBlock& other);
  // This block becomes a copy of the other: same size, the bytes, then every copy operation.
  void Clone(const BehaviorMemoryBlock& from);
  // The same in room the caller owns (16-byte aligned, RoomFor(from) bytes), keeping the other's
  // operations instead of copies of them: the other block must outlive this one and stay as it is,
  // and this block takes no further allocations. Destroy runs the destroy operations and leaves the
  // room to its owner.
  // Inline: a new instance's memory is this copy and little else.
  void CloneInto(const BehaviorMemoryBlock& from, u8* room) {
    if (m_data) DestroyHeld();
    const BehaviorMemoryBlock& ops = from.Ops();
    m_data = room;
    m_capacity = from.m_capacity;
    m_cursor = from.m_cursor;
    m_sharedOps = &ops;
    if (from.m_capacity) std::memcpy(m_data, from.m_data, from.m_capacity);
    if (!ops.m_copies.Empty()) RunCopies(ops, from.m_data);
  }
  static u32 RoomFor(const BehaviorMemoryBlock& from) { return from.m_capacity ? (from.m_capacity + 15u) & ~15u : 16u; }
  // Every destroy operation, then the area is freed.
  void Destroy() {
    if (!m_data) return;
    // An instance's memory over its tree's operations, none of which destroys anything: nothing to
    // run and nothing of its own to free.
    if (m_sharedOps && m_sharedOps->m_destroys.Empty()) {
      m_data = nullptr;
      m_sharedOps = nullptr;
      m_cursor = m_capacity = 0;
      return;
    }
    DestroyHeld();
  }

  u8* Data() const { return m_data; }
  u32 Size() const { return m_cursor; }
  u32 Capacity() const { return m_capacity; }
  u32 CopyCount() const { return Ops().m_copies.Size(); }
  u32 DestroyCount() const { return Ops().m_destroys.Size(); }
  bool Contains(const void* p) const {
    return m_data && static_cast<const u8*>(p) >= m_data && static_cast<const u8*>(p) < m_data + m_capacity;
  }

 private:
  // Destroy of a block that holds an area.
  void DestroyHeld();
  // The copy operations of `ops` from the bytes at `from` onto this block's.
  void RunCopies(const BehaviorMemoryBlock& ops, const u8* from);
  // The area without contents.
  void Make(u32 size, u32 copies, u32 destroys);
  // The block whose operation lists this block runs.
  const BehaviorMemoryBlock& Ops() const { return m_sharedOps ? *m_sharedOps : *this; }
  struct CopyOp {
    u16 offset;
    BehaviorCopyFn fn;
  };
  struct DestroyOp {
    u16 offset;
    BehaviorDestroyFn fn;
  };
  u8* m_data = nullptr;
  u32 m_cursor = 0;
  u32 m_capacity = 0;
  // Set by CloneInto: the operations are that block's and the room is not this block's to free.
  const BehaviorMemoryBlock* m_sharedOps = nullptr;
  Vector<CopyOp> m_copies;
  Vector<DestroyOp> m_destroys;
};

// Adds up what a block will need: the aligned sizes and the operations. Gives no room.
class BehaviorMemoryMeasure final : public BehaviorControllerStorage {
 public:
  void* Reserve(u32 size, u32 alignment, BehaviorCopyFn copy, BehaviorDestroyFn destroy) override;
  // Where the next allocation of that alignment begins.
  u64 Next(u32 alignment) const { return (size + alignment - 1) / alignment * alignment; }
  // As appending a block of these measures.
  u64 Append(u64 otherSize, u32 otherCopies, u32 otherDestroys);

  u64 size = 0;
  u32 copies = 0;
  u32 destroys = 0;
};

// Passes allocations on to a block or a measure and records where the first one begins (and how many
// were made): the loader learns each object's offset the same way in both of its passes.
class BehaviorOffsetProbe final : public BehaviorControllerStorage {
 public:
  BehaviorOffsetProbe(BehaviorControllerStorage& inner, const BehaviorMemoryMeasure* measure,
                      const BehaviorMemoryBlock* block)
      : m_inner(inner), m_measure(measure), m_block(block) {}
  void* Reserve(u32 size, u32 alignment, BehaviorCopyFn copy, BehaviorDestroyFn destroy) override {
    const u64 at = m_measure ? m_measure->Next(alignment)
                             : (u64(m_block->Size()) + alignment - 1) / alignment * alignment;
    if (count++ == 0) first = at;
    return m_inner.Reserve(size, alignment, copy, destroy);
  }
  u64 first = 0;
  u32 count = 0;

 private:
  BehaviorControllerStorage& m_inner;
  const BehaviorMemoryMeasure* m_measure;
  const BehaviorMemoryBlock* m_block;
};

// A function node ("proxy"): computes one value into its own output storage, which lies right after
// its virtual table (4-byte types) or at the next 16-byte boundary (Vec3, String at byte 8). Each
// instance has its own copy in its memory block.
class BehaviorFunctionNode {
 public:
  // Computes the output into `out` (this node's own output storage); whether it is valid.
  virtual bool Evaluate(void* out, BehaviorContext& context) = 0;
  // The output storage of a node whose output has value type `type`.
  void* Output(u8 type) { return reinterpret_cast<u8*>(this) + (type == kBehaviorVec3 ? 16 : 8); }

 protected:
  ~BehaviorFunctionNode() = default;
};

// Operation codes by which the tick runs the common flow nodes without a virtual call (see
// BehaviorFlowNodes.h); any other node keeps kBehaviorOpVirtual.
enum BehaviorNodeOp : u8 {
  kBehaviorOpVirtual = 0,
  kBehaviorOpSequence,
  kBehaviorOpSelector,
  kBehaviorOpWait,
  kBehaviorOpPeriodTimer,
  kBehaviorOpCondition,
  kBehaviorOpInverse,
  kBehaviorOpAlwaysTrue,
  kBehaviorOpAlwaysFalse,
};

// A task node: lives in the tree's node block, shared by every instance, read-only at run time.
class BehaviorTaskNode {
 public:
  virtual u8 Execute(BehaviorContext& context) = 0;
  // A leaf has no children: a call is a broken invariant.
  virtual u8 OnChildFinished(BehaviorContext& context, BehaviorTaskNode* child, u8 status);
  // True tells the engine to drop the node from its tick lists too.
  virtual bool Abort(BehaviorContext& context);
  virtual BehaviorNodeKind GetKind() const { return BehaviorNodeKind::Leaf; }
  virtual void SetChildren(BehaviorTaskNode** children, u32 count);
  virtual BehaviorTaskNode* GetChild(u32 index) const;
  virtual u32 GetChildCount() const { return 0; }
  // The block holding the node moved (or was spliced into another): its pointers to other nodes and
  // child arrays that lay in [oldBase, oldBase + size) now lie at newBase + the same distance.
  virtual void Relocate(const u8* oldBase, u32 size, u8* newBase) {}

  // The node's state in the instance's memory.
  inline u8* State(BehaviorContext& context) const;
  template <class T>
  T& StateAs(BehaviorContext& context) const {
    return *reinterpret_cast<T*>(State(context));
  }

  u16 memoryOffset = 0;
  u16 parentOffset = kBehaviorNoOffset;
  u16 nodeId = kBehaviorNoOffset;
  u8 op = kBehaviorOpVirtual;

 protected:
  ~BehaviorTaskNode() = default;
};

class BehaviorCompositeNode : public BehaviorTaskNode {
 public:
  BehaviorNodeKind GetKind() const override { return BehaviorNodeKind::Composite; }
  void SetChildren(BehaviorTaskNode** children, u32 count) override {
    m_children = children;
    m_childCount = count;
  }
  BehaviorTaskNode* GetChild(u32 index) const override;
  u32 GetChildCount() const override { return m_childCount; }
  void Relocate(const u8* oldBase, u32 size, u8* newBase) override;
  BehaviorTaskNode** GetChildArray() const { return m_children; }
  // GetChildCount without the virtual call, for composites that keep it (Sequence and Selector).
  u32 StoredChildCount() const { return m_childCount; }

 protected:
  ~BehaviorCompositeNode() = default;
  BehaviorTaskNode** m_children = nullptr;
  u32 m_childCount = 0;
};

class BehaviorDecoratorNode : public BehaviorTaskNode {
 public:
  // Condition true: the child is pushed (Waiting), or without a child Success; false: Failure. The
  // result without a child goes through OnChildFinished (no child).
  u8 Execute(BehaviorContext& context) override;
  u8 OnChildFinished(BehaviorContext& context, BehaviorTaskNode* child, u8 status) override { return status; }
  bool Abort(BehaviorContext& context) override;
  BehaviorNodeKind GetKind() const override { return BehaviorNodeKind::Decorator; }
  void SetChildren(BehaviorTaskNode** children, u32 count) override;
  BehaviorTaskNode* GetChild(u32 index) const override;
  u32 GetChildCount() const override { return m_child ? 1u : 0u; }
  void Relocate(const u8* oldBase, u32 size, u8* newBase) override;
  virtual bool CheckCondition(BehaviorContext& context) { return true; }

  BehaviorTaskNode* Child() const { return m_child; }

 protected:
  ~BehaviorDecoratorNode() = default;
  BehaviorTaskNode* m_child = nullptr;
};

// A decorator that keeps testing its condition on every frame while its child runs (the engine ticks
// it from the lists, the child runs from the stack): whichever ends first ends both. A false
// condition aborts the child and gives the type's abort result.
class BehaviorBackgroundDecorator : public BehaviorDecoratorNode {
 public:
  u8 Execute(BehaviorContext& context) override;
  u8 OnChildFinished(BehaviorContext& context, BehaviorTaskNode* child, u8 status) override;
  bool Abort(BehaviorContext& context) override;

 protected:
  ~BehaviorBackgroundDecorator() = default;
  // The child-started flag in the node's state.
  virtual u8& StartedFlag(BehaviorContext& context) const = 0;
  // The status when the condition stops holding.
  virtual u8 AbortResult(BehaviorContext& context) = 0;
  virtual void OnAbort(BehaviorContext& /*context*/) {}
};

// The seven value types, each with its storage, text and script forms and its binding operations.
class BehaviorValueType {
 public:
  // The type of an index 0-6; null for 7 and above.
  static const BehaviorValueType* Get(u32 index) { return index < 7 ? &s_all[index] : nullptr; }
  // The index of a type name (exact text), 7 for none.
  static u8 Find(const char* name);
  // "bool" … "String"; "none" for 7, "INVALID" above.
  static const char* NameOf(u32 index);

  u8 Index() const { return m_index; }
  const char* Name() const;
  u32 Size() const;
  u32 Alignment() const;

  // Writes the type's initial value (false, 0, the zero vector, the invalid handle, the empty text).
  void Initialise(void* to) const;
  // 1. One value with its initial contents.
  void* AllocateStorage(BehaviorControllerStorage& memory) const;
  // 2. The binding becomes a reference to the value.
  void MakeReference(bool /*isMutable*/, bool /*referenceOnly*/, void* binding, void* value) const {
    auto* b = static_cast<BehaviorBinding*>(binding);
    b->kind = kBindingReference;
    b->pointer = value;
  }
  // 3. The binding becomes a link to the function node; a mutable pin is a broken invariant.
  void MakeLink(bool isMutable, bool /*referenceOnly*/, void* binding, BehaviorFunctionNode* node) const {
    CORE_CHECK(!isMutable);
    auto* b = static_cast<BehaviorBinding*>(binding);
    b->kind = kBindingLink;
    b->pointer = node;
  }
  // 4. Whether a value of the type can be a constant (not Entity).
  bool CanBeConstant() const { return m_index != kBehaviorEntity; }
  // 5. Copies a value (an Entity has no constant form: a broken invariant).
  void Copy(void* to, const void* from) const;
  // 6. Reads the text form (Entity: a broken invariant).
  void Parse(void* to, const char* text) const;
  // 7. Writes the text form into an attribute.
  void WriteText(const void* value, XmlAttribute& attribute) const;
  // 8. The named field of a script table; a missing table or field, or one of another kind, gives the
  // initial value.
  void ReadFromScript(void* to, const ScriptTable& table, const char* field) const;
  // 9. The binding's value stored under the field (nil without a value).
  void WriteToScript(bool isMutable, bool referenceOnly, const void* binding, const ScriptTable& table,
                     const char* field, BehaviorContext& context) const;
  // 10. An output pin's field read back through its reference (constants and links left alone); a
  // missing or unreadable field changes nothing.
  void StoreFromScript(const ScriptTable& table, const char* field, void* binding, bool isMutable,
                       bool referenceOnly) const;
  // 9 and 10 on a table already on the stack at the absolute index `tableIndex`.
  void WriteToTableAt(bool isMutable, bool referenceOnly, const void* binding, lua_State* L, int tableIndex,
                      const char* field, BehaviorContext& context) const;
  void StoreFromTableAt(lua_State* L, int tableIndex, const char* field, void* binding, bool isMutable,
                        bool referenceOnly) const;
  // The same two with the field's key already pushed on the stack top (the call takes it off);
  // `isTable`: the caller has checked that the stack slot holds a table.
  void WriteToTableKeyed(bool isMutable, bool referenceOnly, const void* binding, lua_State* L, int tableIndex,
                         BehaviorContext& context, bool isTable = false) const;
  void StoreFromTableKeyed(lua_State* L, int tableIndex, void* binding, bool isMutable, bool referenceOnly) const;
  // 11. The editor field; this build draws none.
  bool DrawEditorField(void* /*value*/, bool /*readOnly*/) const { return false; }
  // 12. The inline constant of a binding; a mutable pin is a broken invariant.
  void* GetConstant(bool isMutable, void* binding) const;
  // 13. A pin's binding: a null reference for a reference-only pin, else a constant holding the
  // initial value (a mutable pin that is not reference-only is a broken invariant).
  void* AllocateBinding(BehaviorControllerStorage& memory, bool isMutable, bool referenceOnly) const;

  // Reading a binding: the value's address, or null without a value. A constant on a reference-only
  // pin is a broken invariant.
  const void* Read(const void* binding, bool referenceOnly, BehaviorContext& context) const {
    return ReadBinding(binding, referenceOnly, context, m_index);
  }
  // The same for a type known where it is called (the node files read through it, the type's
  // offsets then fold away). Inline: a link to a function node costs its evaluation alone, and a
  // link to a frame-stable node read again in the same frame costs no call at all.
  static inline const void* ReadBinding(const void* binding, bool referenceOnly, BehaviorContext& context,
                                        u8 type);
  // Writing an output: only through a reference whose pointer is set.
  void Write(void* binding, const void* value) const {
    auto* b = static_cast<BehaviorBinding*>(binding);
    if (b->kind == kBindingReference && b->pointer) Store(b->pointer, value);
  }
  // Stores a value through a plain pointer (String by assignment).
  void Store(void* to, const void* from) const {
    switch (m_index) {
      case kBehaviorBool: *static_cast<bool*>(to) = *static_cast<const bool*>(from); break;
      case kBehaviorVec3:
      case kBehaviorString: StoreWide(to, from); break;
      default: std::memcpy(to, from, 4); break;
    }
  }
  // Pushes the value (nil for null) / reads the script value at a stack slot into `to`: false when
  // it is not of the type (an Entity reads the invalid handle from anything that is not an entity).
  void PushValue(lua_State* L, const void* value) const;
  bool ReadValue(lua_State* L, int index, void* to) const;

  explicit constexpr BehaviorValueType(u8 index) : m_index(index) {}

 private:
  static const BehaviorValueType s_all[7];
  // A link to a frame-stable node not yet read this frame (or any other binding: null): evaluates
  // it and stamps the binding with the frame, unless a debug recorder is live (it sees every
  // evaluation from then on; a stamp made earlier in that frame still answers).
  static const void* ReadStableLink(const void* binding, BehaviorContext& context, u8 type);
  // Store of the two types wider than four bytes.
  void StoreWide(void* to, const void* from) const;
  u8 m_index;
};

#include "Core/Time/FrameTimer.h"
#include "Game/AI/BehaviorDebugRecorder.h"

inline const void* BehaviorValueType::ReadBinding(const void* binding, bool referenceOnly, BehaviorContext& context,
                                                  u8 type) {
  auto* b = static_cast<BehaviorBinding*>(const_cast<void*>(binding));
  const u64 kind = b->kind;
  if (kind == kBindingReference) return b->pointer;
  // Constants, then plain links (the kind word holds nothing else), before the frame-stable stamps:
  // most pins that are not references hold one of those two, and their tests need no look at the
  // frame.
  if (kind == kBindingConstant) {
    CORE_CHECK(!referenceOnly);
    return static_cast<const u8*>(binding) + (type == kBehaviorVec3 ? 16 : 8);
  }
  auto* node = static_cast<BehaviorFunctionNode*>(b->pointer);
  if (kind == kBindingLink && node) [[likely]] {
    void* out = node->Output(type);
    const bool valid = node->Evaluate(out, context);
    if (BehaviorDebugRecorder::AnyWatcher()) [[unlikely]]
      BehaviorDebugRecorder::Watched(node, valid);
    return valid ? out : nullptr;
  }
  // A frame-stable node already read this frame: its output as it was left.
  if (kind == ((static_cast<u64>(g_FrameTimer.frameCounter) << 32) | kBindingStampedHit))
    return node->Output(type);
  if ((kind & kBindingStamped) && static_cast<u32>(kind >> 32) == g_FrameTimer.frameCounter)
    return nullptr;  // read this frame without a value
  return ReadStableLink(binding, context, type);
}

// Constant helpers for the node files.
inline const void* BindingConstant(const void* binding, u8 type) {
  return static_cast<const u8*>(binding) + (type == kBehaviorVec3 ? 16 : 8);
}
