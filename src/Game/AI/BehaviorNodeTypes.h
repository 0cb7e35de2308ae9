// The one pattern by which node files register their types: a pin list filled in declaration order,
// a factory that makes the node object in a node block (with its copy operation), a layout operation
// that makes the node's state in an instance memory block, and one record added to registry 0 (task
// nodes) or 1 (function nodes) by a static initialiser of the file.
#pragma once
#include <new>
#include <type_traits>

#include "Game/AI/BehaviorControllerRegistry.h"
#include "Game/AI/BehaviorNode.h"

namespace BehaviorNodeTypes {

template <class T>
void CopyAs(void* to, const void* from) {
  new (to) T(*static_cast<const T*>(from));
}

// A node object of T: its copy operation copy-constructs it, nothing destroys it.
template <class T>
void* Create(BehaviorControllerStorage& storage) {
  void* room = storage.Reserve(sizeof(T), alignof(T), &CopyAs<T>, nullptr);
  return room ? new (room) T() : nullptr;
}

// A node state S made with its initial values; states holding a String register their copy.
template <class S, bool kCopy = false>
void Layout(BehaviorControllerStorage& storage) {
  static_assert(std::is_trivially_destructible_v<S>);
  void* room = storage.Reserve(sizeof(S), alignof(S), kCopy ? &CopyAs<S> : nullptr, nullptr);
  if (room) new (room) S();
}

// The access flags a pin may point at.
inline const u32 kInput = 0;
inline const u32 kBound = kPinReferenceOnly;
inline const u32 kOutput = kPinMutable | kPinReferenceOnly;

struct TaskType {
  const char* name;
  const char* description;
  void* (*create)(BehaviorControllerStorage&);
  void (*layout)(BehaviorControllerStorage&);
  BehaviorNodeKind kind;
  u32 templateType;
  BehaviorParameterList* pins;
  const char* file;
  u32 line;
  u8 frameStable = 0;  // see BehaviorControllerType::frameStable
};

inline void Register(u32 registry, const TaskType& t, u8 outputType = kBehaviorNoType) {
  BehaviorControllerRecord r;
  r.name = t.name;
  r.description = t.description;
  r.create = t.create;
  r.entries = t.pins;
  r.type.layout = t.layout;
  r.type.kind = t.kind;
  r.type.templateType = t.templateType;
  r.type.outputType = outputType;
  r.type.frameStable = t.frameStable;
  r.source = t.file;
  r.sourceLength = 0;
  for (const char* p = t.file; p && *p; ++p) ++r.sourceLength;
  r.line = t.line;
  BehaviorControllerRegistry::Get(registry).Add(r);
}

inline void RegisterTask(const TaskType& t) { Register(BehaviorControllerRegistry::kTaskNodes, t); }
inline void RegisterFunction(const TaskType& t, u8 outputType) {
  Register(BehaviorControllerRegistry::kFunctionNodes, t, outputType);
}

// Binding layouts by value type, made as the type's AllocateBinding makes them.
template <u8 T>
struct BindingOf {
  using type = BehaviorBinding4;
};
template <>
struct BindingOf<kBehaviorVec3> {
  using type = BehaviorBindingVec3;
};
template <>
struct BindingOf<kBehaviorString> {
  using type = BehaviorBindingString;
};

// The stored form of each value type.
template <u8 T>
struct ValueOf;
template <>
struct ValueOf<kBehaviorBool> {
  using type = bool;
};
template <>
struct ValueOf<kBehaviorFloat> {
  using type = f32;
};
template <>
struct ValueOf<kBehaviorVec3> {
  using type = Vec3;
};
template <>
struct ValueOf<kBehaviorInt> {
  using type = i32;
};
template <>
struct ValueOf<kBehaviorUInt> {
  using type = u32;
};
template <>
struct ValueOf<kBehaviorEntity> {
  using type = u32;
};
template <>
struct ValueOf<kBehaviorString> {
  using type = BehaviorString;
};

// A binding that starts as a reference without target (pins that take no constant).
template <class B>
B NullReference() {
  B b;
  b.kind = kBindingReference;
  b.pointer = nullptr;
  return b;
}

// The value a binding yields, or null without one.
template <u8 T, class B>
const typename ValueOf<T>::type* ReadAs(const B& binding, BehaviorContext& c, bool referenceOnly = false) {
  return static_cast<const typename ValueOf<T>::type*>(BehaviorValueType::ReadBinding(&binding, referenceOnly, c, T));
}

// A function node of output type T: the virtual table, then the output (a Vec3 at byte 16, every
// other type at byte 8, as BehaviorFunctionNode::Output finds it); the initial output is the type's
// initial value (the invalid handle for Entity).
template <u8 T>
struct FunctionOf : BehaviorFunctionNode {
  using Value = typename ValueOf<T>::type;
  static constexpr u8 kOutput = T;
  Value output = MakeInitial();
  static Value MakeInitial() {
    if constexpr (T == kBehaviorEntity)
      return kBehaviorNoEntity;
    else
      return Value{};
  }
  Value& Out(void* out) { return *static_cast<Value*>(out); }
};

// The distance of a member from the start of its object (pins of function nodes, which are not
// standard-layout).
template <class N, class M>
u16 OffsetIn(const N& object, const M& member) {
  return static_cast<u16>(reinterpret_cast<const u8*>(&member) - reinterpret_cast<const u8*>(&object));
}

}  // namespace BehaviorNodeTypes

// A pin list with room for N pins, filled by the node file's static initialisers.
template <u32 N>
struct BehaviorPins {
  BehaviorParameterEntry room[N];
  BehaviorParameterList list{room, N};
  BehaviorPins& Add(const char* name, u8 type, u16 offset, const u32* access, const char* description = "") {
    BehaviorParameterEntry e;
    e.name = name;
    e.description = description;
    e.valueType = type;
    e.offset = offset;
    e.access = access;
    list.Append(e);
    return *this;
  }
};
