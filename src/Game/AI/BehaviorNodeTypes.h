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
  r.source = t.file;
  r.sourceLength = 0;
  for (const char* p = t.file; p && *p; ++p) ++r.sourceLength;
  r.line = t.line;
  BehaviorControllerRegistry::Get(registry).Add(r);
}

inline void RegisterTask(const TaskType& t) { Register(BehaviorControllerRegistry::kTaskNodes, t); }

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
