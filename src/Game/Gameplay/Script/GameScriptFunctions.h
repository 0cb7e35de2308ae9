// The game's global script functions: two registration tables, linked at start-up so that
// `ScriptSystem::Create` registers every row, first table then second, in row order, into the one Lua
// state of the process. They stay registered for the life of the state: levels load and unload into
// it and always find the whole set.
//
// Conventions every row keeps (the checks live in `ScriptArgs`): the count first ("Not enough
// arguments: …", or "Wrong arguments count: …" for the functions that take none), then the required
// arguments' kinds in order, then each given optional argument (an explicit nil is given, and fails);
// on failure the message is pushed and the callback returns -1, raised by the trampoline once the
// callback's frame is gone. An object of another class than the function needs, or an unknown or
// stale entity id, is an absent entity, not an error.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct ScriptFunctionDesc;

namespace GameScriptFunctions {
// The rows of each table as registered, in order.
const ScriptFunctionDesc* FirstTable(u32* count);
const ScriptFunctionDesc* SecondTable(u32* count);
// Every name of each table in its registration order, rows built or not: where a new row goes.
const char* const* FirstTableOrder(u32* count);
const char* const* SecondTableOrder(u32* count);
}  // namespace GameScriptFunctions
