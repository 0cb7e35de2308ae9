// What the behaviour trees ran, by kind of node: a battle's summary counts the task nodes started
// (composites, decorators, plain tasks, the character and squad nodes, the Lua nodes) and the function
// nodes evaluated (queries, operators). Off until a run asks for it, so a tick pays one test. Main
// thread.
#pragma once
#include <typeinfo>

#include "Core/Base/Types.h"

struct BehaviorControllerRecord;

namespace BehaviorRunFigures {

enum Kind : u8 { kComposite, kDecorator, kTask, kCharacter, kSquad, kLua, kQuery, kOperator, kKinds };

extern bool g_on;

// Starts counting (the counts made so far are kept).
void Enable();
// "composite", "decorator", ...
const char* KindName(u32 kind);
// The kind a registered node type counts under: by the file that registers it and its node kind.
Kind KindOf(const BehaviorControllerRecord& record, bool function);

// The loader tells which kind each node class it makes is, with its type's name.
void Note(const std::type_info& type, Kind kind, const char* name);
// A task node started or ran on, a function node evaluated.
void Count(const std::type_info& type);
// (Templates: the node's class is complete where they are called.)
template <class TaskNode>
void Started(const TaskNode& node) { Count(typeid(node)); }
template <class FunctionNode>
void Evaluated(const FunctionNode& node) { Count(typeid(node)); }

struct Totals {
  u64 runs[kKinds] = {};
  u32 types[kKinds] = {};  // node types of the kind that ran at least once
};
Totals Sum();
// Each node type that ran, "name:runs" joined by commas, into `out` (cut to its size).
void ListTypes(char* out, u32 size);

}  // namespace BehaviorRunFigures
