// The type records of the behaviour trees: three fixed registries, one of the task node types, one of
// the function node types and one of the controller types that a tree can attach to its entity. Each
// record tells how to make its object in the storage the behaviour system hands it, which pins (or,
// for a controller, which properties) it has and how its per-instance state is laid out. Typed
// variants of one node share a name and differ by their template value type, so a name may come
// more than once; lookups by name give the first. The records are the game's own static data, so a
// full registry or pin list is a broken invariant. Main thread, at start-up; read-only afterwards.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"

class EngineEntity;

// Copies an object made in behaviour storage into raw memory at the same place of another block, and
// destroys one in place without freeing its memory.
using BehaviorCopyFn = void (*)(void* to, const void* from);
using BehaviorDestroyFn = void (*)(void* object);
using BehaviorControllerCopyFn = BehaviorCopyFn;
using BehaviorControllerDestroyFn = BehaviorDestroyFn;

// Where the behaviour system keeps its objects: room of `size` bytes aligned to `alignment`, with the
// copy and destroy functions for the object made there (either may be null). A measuring storage
// hands out no room (null) and only adds up what was asked; makers then construct nothing.
class BehaviorControllerStorage {
 public:
  virtual void* Reserve(u32 size, u32 alignment, BehaviorCopyFn copy, BehaviorDestroyFn destroy) = 0;

 protected:
  ~BehaviorControllerStorage() = default;
};

// Access flags of a pin: the node writes through it; it must be bound (never a constant).
enum BehaviorPinAccess : u32 { kPinMutable = 1, kPinReferenceOnly = 2 };

// One pin of a node type, or one property of a controller type: its value type (0-6, 7 none), where
// its binding lies in the node's state (a controller property: where its value lies in the
// controller's data), and its access flags.
struct BehaviorParameterEntry {
  const char* name = nullptr;
  const char* description = "";
  u8 valueType = 7;
  u16 offset = 0;
  const u32* access = nullptr;

  u32 Access() const { return access ? *access : 0u; }
};

// The pin list of a behaviour type: room for a fixed number of entries given at start-up.
class BehaviorParameterList {
 public:
  explicit BehaviorParameterList(BehaviorParameterEntry* storage, u32 capacity)
      : m_entries(storage), m_capacity(capacity) {}
  BehaviorParameterList(const BehaviorParameterList&) = delete;
  BehaviorParameterList& operator=(const BehaviorParameterList&) = delete;

  // Appending past the room is a broken invariant.
  void Append(const BehaviorParameterEntry& entry);
  u32 Count() const { return m_count; }
  u32 Capacity() const { return m_capacity; }
  const BehaviorParameterEntry& At(u32 index) const;
  const BehaviorParameterEntry* begin() const { return m_entries; }
  const BehaviorParameterEntry* end() const { return m_entries + m_count; }
  const BehaviorParameterEntry* Find(StringView name) const;

 private:
  BehaviorParameterEntry* m_entries;
  u32 m_capacity;
  u32 m_count = 0;
};

// Node kinds.
enum class BehaviorNodeKind : u32 { Leaf = 0, Composite = 1, Decorator = 2 };

// The type descriptor of a record. A task node type: its state layout (null when it keeps none), its
// kind, its template value type and the controller types it needs (class type ids of registry-2
// records). A function node type: its output and template value types. A controller type: the
// entity class it drives and its own type id.
struct BehaviorControllerType {
  u16 id = 0;
  const ClassDescriptor* entityClass = nullptr;
  // Lays the node's state out in an instance memory builder (one allocation).
  void (*layout)(BehaviorControllerStorage& memory) = nullptr;
  BehaviorNodeKind kind = BehaviorNodeKind::Leaf;
  u32 templateType = 7;
  const u16* requiredControllers = nullptr;
  u64 requiredControllerCount = 0;
  u8 outputType = 7;
  // A function node whose output, once evaluated, holds for the rest of the frame (the frame
  // cache): a pin linked to it reads the output again in that frame without evaluating it.
  u8 frameStable = 0;
};

struct BehaviorControllerRecord {
  const char* name = nullptr;
  const char* description = nullptr;
  // Makes the object in the storage; null when the storage gives no room (a measuring storage).
  void* (*create)(BehaviorControllerStorage& storage) = nullptr;
  BehaviorDestroyFn destroy = nullptr;
  BehaviorParameterList* entries = nullptr;
  BehaviorControllerType type;
  const char* source = nullptr;
  u32 sourceLength = 0;
  u32 line = 0;
};

class BehaviorControllerRegistry {
 public:
  static constexpr u32 kRegistries = 3;
  static constexpr u32 kTaskNodes = 0;
  static constexpr u32 kFunctionNodes = 1;
  static constexpr u32 kControllers = 2;
  // The room of registries 0, 1 and 2.
  static constexpr u32 kCapacities[kRegistries] = {256, 256, 3};

  // One of the three registries (made on first use); an index above 2 is a broken invariant.
  static BehaviorControllerRegistry& Get(u32 index);
  // A fresh behaviour type id from the global 16-bit counter (the first is 1); a type draws its id
  // once and keeps it.
  static u16 NextTypeId();

  explicit BehaviorControllerRegistry(u32 capacity = 256);
  ~BehaviorControllerRegistry();
  BehaviorControllerRegistry(const BehaviorControllerRegistry&) = delete;
  BehaviorControllerRegistry& operator=(const BehaviorControllerRegistry&) = delete;

  // Appends the record (kept by value); a full registry or an unnamed record is a broken invariant.
  void Add(const BehaviorControllerRecord& record);
  u32 Count() const { return m_count; }
  u32 Capacity() const { return m_capacity; }
  const BehaviorControllerRecord& At(u32 index) const;
  // The first record of that name (exact text).
  const BehaviorControllerRecord* Find(StringView name) const;
  // The first record of that name whose template value type is `templateType`.
  const BehaviorControllerRecord* Find(StringView name, u32 templateType) const;
  // The controller record whose type id is `id`.
  const BehaviorControllerRecord* FindById(u16 id) const;

 private:
  BehaviorControllerRecord* m_records;
  u32 m_capacity;
  u32 m_count = 0;
};

using BehaviorReflection = BehaviorControllerRegistry;

// The data of a controller type lies in the behaviour instance's memory and begins with this class:
// made in place by the behaviour system, never by the class registry. The scheduler tells it when the
// instance is attached to its entity and when it is removed.
class BehaviorControllerBase : public RttiBase {
 public:
  static ClassDescriptor s_class;
  virtual void OnAttach(EngineEntity& /*entity*/) {}
  virtual void OnDetach(EngineEntity& /*entity*/) {}

  // The frames its instance's tree has run (the battle run's figures read them).
  u64 treeFrames = 0;
};
