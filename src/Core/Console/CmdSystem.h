// Command registration: named commands with handlers, and the command table they are looked up in.
//
// Commands are static `ConsoleCommand` definitions linked into a list before main; `BuildCommandTable`
// (run by `CmdSystem::Init` of the runner, Core/ConsoleRun/CmdRunner.h) builds the command table from it
// (names compared without regard to case; a later registration of an equal name hides the earlier one).
// Any folder at or above the console may define commands here; running lines, the command buffer,
// aliases and configuration files belong to the runner.
//
// Threads: everything here belongs to the main thread and takes no lock.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Console/CmdArgs.h"

// Asks a command for the texts its argument may take. Each candidate goes to `report` with `user`; when
// `report` answers false, `stopped` is set and no further candidates are reported.
struct CmdCompletionRequest {
  bool (*report)(const char* text, void* user) = nullptr;
  void* user = nullptr;
  StringView typed;  // the argument typed so far; empty when nothing is typed yet
  bool stopped = false;

  // False once the receiver wants no more.
  bool Report(const char* text) {
    if (stopped) return false;
    if (!report || !report(text, user)) stopped = true;
    return !stopped;
  }
};

using CmdHandler = void (*)(const CmdArgs& args);
using CmdCompleter = void (*)(CmdCompletionRequest& request);

struct CmdRecord {
  StringView name;         // constant text of the definition
  StringView description;  // empty for every command the program defines
  CmdHandler handler = nullptr;
  CmdCompleter completion = nullptr;
  CmdRecord* next = nullptr;  // registration list
};

// A static command definition; registers itself (before main, or at once when the table already exists).
class ConsoleCommand {
 public:
  ConsoleCommand(const char* name, CmdHandler handler, CmdCompleter completion = nullptr);
  ConsoleCommand(const ConsoleCommand&) = delete;
  ConsoleCommand& operator=(const ConsoleCommand&) = delete;
  CmdRecord record;
};

namespace CmdSystem {
// Builds the command table from the static command list and empties the list.
void BuildCommandTable();
// Adds one command after start-up; the record is copied.
void AddCommand(const CmdRecord& record);
// Case-insensitive; null for an empty or unknown name. The pointer is valid until the next AddCommand.
const CmdRecord* FindCommand(StringView name);
u32 CommandCount();
const CmdRecord* CommandAt(u32 index);
// Empties the command table (the runner's Shutdown); definitions made afterwards go into it directly.
void FreeCommandTable();
}  // namespace CmdSystem

// Head of the type-declaration list that static initialisers push onto (the newest node first). The
// node layout, the list and the registries belong to the reflection module.
struct TypeDeclNode;
extern TypeDeclNode* TypeDeclListHead;
// Installed by the reflection module: resets the class registry and walks the list from its head once,
// consuming it. Null until that module is linked in.
extern void (*TypeDeclListWalk)();
