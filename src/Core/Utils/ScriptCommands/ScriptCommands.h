// Console commands that drive the script system: run a line of Lua ("scriptRun", "script", "run"),
// run a script file ("scriptRunFile", completing "*.lua" names of the mounted data), and run the
// script garbage collector ("scriptForceGC", a full cycle; "scriptStepGC", one time-boxed step).
//
// The commands register themselves statically with the command system; they act on the script
// system of the moment and do nothing but log an error while there is none. Thread: main only, like
// the command system and the script system.
#pragma once

namespace ScriptCommands {
// Name of the chunk that a console line is compiled as.
inline constexpr const char* kLineChunkName = "concmd_string";
}  // namespace ScriptCommands
