// The command runner: the command buffer runner, aliases, start-up and shut-down of the console, and
// configuration files. Commands themselves are registered in Core/Console/CmdSystem.h.
//
// Lines are queued in the command buffer (`CmdStringList`) and run by `ExecuteBuffer` once per frame and
// whenever a configuration file is loaded; `ExecuteLine` runs one line at once. Before a line is split
// into arguments, "$(name)" references to console variables are replaced by their values and comments
// ("#", "//", "--" outside double quotes) are cut off. Aliases (at most 128, names case-sensitive) are
// command texts that run in place of a command of the same name.
//
// Threads: everything here belongs to the main thread and takes no lock (other threads may only queue
// lines with `CmdStringList::Insert`).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Text/String.h"

struct CmdAlias {
  String name;      // case-sensitive
  String value;     // the command text the alias stands for
  u8 modified = 0;  // 1 whenever created or given a new value
};

namespace CmdSystem {
constexpr u32 kMaxAliases = 128;
// A buffered command is cut at this length; the rest of an over-long command is dropped with a warning
// (run as a command of its own it could be the tail of a quoted value).
constexpr u32 kMaxCommandChars = 1023;
// Alias runs in one pass of the buffer (until it empties or a wait holds it) before further runs are
// refused: an alias whose value runs itself again would otherwise never let the buffer empty.
constexpr u32 kMaxAliasRunsPerPass = 256;
// Configuration files queued by files at most this deep: a file that execs itself, or two that exec
// each other, would otherwise never let the buffer empty.
constexpr u32 kMaxExecDepth = 32;

// Frame number before which the command buffer does not run.
extern u32 waitUntil;

// Once: walks the type declarations, sets waitUntil to 0 (the buffer must be empty), builds the command
// table and the console-variable registry, then records the build in the crash report. A second call
// logs "Don't call CmdSystem::Init() more than once" and does nothing else.
void Init();
bool IsInitialized();

// Variable substitution and comment removal (the rules are in the .cpp).
void ExpandLine(const char* line, String& out);
// Runs one command or alias now; true when the first word named one.
bool ExecuteLine(const char* line, const CmdContext& context = CmdContext{});
// Runs queued commands until the buffer is empty or a wait holds it.
void ExecuteBuffer();

// Creates or replaces an alias; null (with a warning) for an empty name or when 128 exist.
CmdAlias* SetAlias(StringView name, StringView value);
// Case-sensitive; the index or -1.
i32 FindAlias(StringView name);
CmdAlias* AliasAt(i32 index);
u32 AliasCount();
// Removes the alias when it exists (the later ones move down by one); false when there was none.
bool RemoveAlias(StringView name);

// Queues a whole file of the data sources as one buffer entry (at the front or at the end); it runs at
// the next ExecuteBuffer. False when the file cannot be read, or when the path is absolute: files run
// this way come from the mounted data sources only. Also false when the command that asks for it runs
// from a file already kMaxExecDepth execs deep (see ExecAllowed).
bool ExecFile(StringView path, bool atFront, const CmdContext& context);
// False, with a warning naming the file, when a file queued now would be nested deeper than
// kMaxExecDepth.
bool ExecAllowed(StringView path);

// Empties the buffer, the command table, the aliases and the variable registry.
void Shutdown();

// Set once LoadConfig has run a file; the application saves its configuration at exit only then.
bool ConfigLoaded();
// Forgets that mark: a new run of the application starts without it.
void ClearConfigLoaded();
}  // namespace CmdSystem

// Queues a configuration file at the end of the buffer and runs the buffer.
void LoadConfig(StringView path);
