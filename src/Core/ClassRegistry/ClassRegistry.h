// The class registry: a run-time type system for the engine's polymorphic objects.
//
// Every class derived from `RttiBase` has one static `ClassDescriptor` (name, size, alignment,
// allocator, base class, factory). Registering a class gives it a 16-bit id; its descriptor then holds
// its own id and those of its ancestors, nearest first, followed by zeros, so the "is a" test is one
// scan of at most 16 ids. Parents always get smaller ids than their descendants. At most 1,024 classes
// and 15 ancestors; exceeding either, a descriptor claiming an id it does not own, or one found twice
// in the table is a broken invariant (trap). Lookup by name compares 64-bit name hashes only.
//
// Threads: registration and reset run on the main thread at start-up and shutdown; afterwards the
// registry is only read (lookups and is-a tests take no lock). Descriptors are static and outlive the
// registry; only their ids change.
#pragma once
#include <new>
#include <type_traits>

#include "Core/Base/Assert.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"
#include "Core/Memory/RecyclingAllocator.h"

class RttiBase;
class TypeInfo;
class ScriptMethodArgs;

// A script-callable method of a class. Tables end with {null, null}.
using ScriptMethodFn = void (*)(ScriptMethodArgs& args);
struct ScriptMethodDesc {
  const char* name;
  ScriptMethodFn fn;
};
using ScriptMethodTable = ScriptMethodDesc;

using ClassFactory = RttiBase* (*)();

struct ClassDescriptor {
  static constexpr u16 kUnregistered = 0xFFFF;
  static constexpr u32 kIdCount = 16;
  static constexpr u32 kMaxAncestors = kIdCount - 1;

  // Own id (0xFFFF while unregistered), then the ancestors' ids nearest first, then zeros.
  u16 ids[kIdCount] = {kUnregistered};
  u32 nameId = 0;  // in the name table, whose entry holds the name's 64-bit hash
  u32 objectSize = 0;
  u32 alignment = 8;
  u32 classPointerOffset = 8;                       // where RttiBase keeps the descriptor pointer; 8 for every class
  IAllocator* allocator = nullptr;                  // where the factory takes instances from; null without one
  ClassDescriptor* parent = nullptr;                // RttiBase's descriptor for a root class, null for RttiBase
  TypeInfo* reflectionType = nullptr;               // set by modules that reflect the class
  const ScriptMethodDesc* scriptMethods = nullptr;  // set by ClassRegistry::Reset
  u64 reserved = 0;                                 // cleared by registration
  ClassFactory factory = nullptr;                   // null for abstract classes

  u16 Id() const { return ids[0]; }
  bool IsRegistered() const { return ids[0] != kUnregistered; }
  // The is-a test: ids descend along the chain and the tail is 0, the root's id.
  bool IsA(u16 classId) const {
    u32 i = 0;
    while (i < kIdCount - 1 && ids[i] > classId) ++i;
    return ids[i] == classId;
  }
  bool IsA(const ClassDescriptor& other) const { return IsA(other.ids[0]); }
  // The class name, from the name table.
  const char* Name() const;
  u64 NameHash() const;
  // A new instance through the factory, or null for a class without one.
  RttiBase* Create() const { return factory ? factory() : nullptr; }
};

// The root of registered classes: a virtual destructor, the object's class, and its script
// reference (-2 when it has none). 24 bytes, alignment 8.
class RttiBase {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kNoScriptRef = -2;

  RttiBase() = default;
  virtual ~RttiBase();
  // A copy is of the same class but has no script reference of its own; assignment keeps both.
  RttiBase(const RttiBase& o) : m_class(o.m_class) {}
  RttiBase& operator=(const RttiBase&) { return *this; }

  const ClassDescriptor* GetClass() const { return m_class; }
  void SetClass(const ClassDescriptor* cd) { m_class = cd; }
  bool IsA(u16 classId) const { return m_class->IsA(classId); }
  bool IsA(const ClassDescriptor& cd) const { return m_class->IsA(cd); }

  i32 ScriptRef() const { return m_scriptRef; }
  void SetScriptRef(i32 ref) { m_scriptRef = ref; }

  // Installed by the script binding: drops a reference from the global script state's registry.
  // Destroying an object with a reference other than -2 calls it when set.
  static void (*s_releaseScriptRef)(i32 ref);

 private:
  const ClassDescriptor* m_class = &s_class;
  i32 m_scriptRef = kNoScriptRef;
};

// A node of the script-method list: static initialisers push them, ClassRegistry::Reset stores each
// table into its descriptor and empties the list.
struct ScriptMethodRegistration {
  ClassDescriptor* cls;
  const ScriptMethodDesc* methods;
  ScriptMethodRegistration* next;

  ScriptMethodRegistration(ClassDescriptor* c, const ScriptMethodDesc* m);
};
using ClassBinding = ScriptMethodRegistration;
using ScriptMethodLink = ScriptMethodRegistration;
extern ScriptMethodRegistration* ScriptMethodRegistrationHead;

namespace Rtti {
// Registers the class, after its base chain; registering a registered class changes nothing.
// Returns the class's id.
u16 RegisterClass(ClassDescriptor* cd);

// Fills a static descriptor: interns the name (with its 64-bit hash) and writes size, alignment, 8,
// allocator, parent and factory; the other words null. Ids stay as they are (0xFFFF for statics).
void InitDescriptor(ClassDescriptor& cd, StringView name, u32 size, u32 alignment, ClassDescriptor* parent,
                    ClassFactory factory, IAllocator* allocator);

// The factory of T: allocates the descriptor's size at its alignment from its allocator, constructs
// T and stamps it with the descriptor.
template <class T>
RttiBase* Factory() {
  const ClassDescriptor& cd = T::s_class;
  CORE_CHECK(cd.objectSize >= sizeof(T));
  void* mem = AllocatorOrDefault(cd.allocator)->Allocate(cd.objectSize, cd.alignment);
  T* obj = new (mem) T();
  obj->SetClass(&cd);
  return obj;
}

// InitDescriptor for class T with its own size and alignment (at least 8); a factory and the default
// allocator when T can be made, neither when it is abstract or not default-constructible.
template <class T>
void InitClass(StringView name, ClassDescriptor* parent) {
  constexpr u32 kAlign = alignof(T) < 8 ? 8 : static_cast<u32>(alignof(T));
  ClassFactory factory = nullptr;
  IAllocator* allocator = nullptr;
  if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
    factory = &Factory<T>;
    allocator = DefaultAllocator::Get();
  }
  InitDescriptor(T::s_class, name, static_cast<u32>(sizeof(T)), kAlign, parent, factory, allocator);
}

// Destroys an instance made by a factory and returns its memory to its class's allocator.
void Destroy(RttiBase* obj);
}  // namespace Rtti

// Defines T::s_class and fills it before the entry point:
//   class Tank : public Vehicle { public: static ClassDescriptor s_class; ... };
//   DURN_RTTI_CLASS(Tank, Vehicle)
#define DURN_RTTI_CONCAT2(a, b) a##b
#define DURN_RTTI_CONCAT(a, b) DURN_RTTI_CONCAT2(a, b)
#define DURN_RTTI_CLASS_NAMED(T, Base, Name) \
  ClassDescriptor T::s_class;                \
  static const bool DURN_RTTI_CONCAT(s_rttiInit_, __LINE__) = (Rtti::InitClass<T>(Name, &Base::s_class), true)
#define DURN_RTTI_CLASS(T, Base) DURN_RTTI_CLASS_NAMED(T, Base, #T)
// The same for a class whose instances come and go many times a second: the blocks of destroyed
// instances are kept for the next ones (a RecyclingAllocator of the class's own).
#define DURN_RTTI_CLASS_RECYCLED(T, Base, Name)                                                          \
  ClassDescriptor T::s_class;                                                                            \
  static constinit RecyclingAllocator DURN_RTTI_CONCAT(s_rttiRecycler_, __LINE__);                      \
  static const bool DURN_RTTI_CONCAT(s_rttiInit_, __LINE__) =                                            \
      (Rtti::InitClass<T>(Name, &Base::s_class),                                                         \
       T::s_class.allocator = T::s_class.factory ? &DURN_RTTI_CONCAT(s_rttiRecycler_, __LINE__) : nullptr, true)

namespace ClassRegistry {
constexpr u32 kMaxClasses = 1024;

// Applies the script-method list, unregisters every class and registers RttiBase again (id 0).
void Reset();
// The shutdown clear: every class unregistered, without registering RttiBase again.
void Clear();

// The class whose name hashes (HashBytes64) like `name`, or null. Names are not compared: of two
// names with one hash the later registered is found.
ClassDescriptor* FindByName(const char* name);
ClassDescriptor* FindByName(StringView name);
ClassDescriptor* FindByHash(u64 hash);

// Registered classes in registration order (index = id).
u32 Count();
ClassDescriptor* Get(u16 id);

// Creation by name: find, create through the factory, then check that the object is a `family`
// (any class when null). Null when no class has the name, it has no factory, or it is of another
// family (the object made is destroyed then).
RttiBase* CreateByName(StringView name, const ClassDescriptor* family = nullptr);
}  // namespace ClassRegistry
