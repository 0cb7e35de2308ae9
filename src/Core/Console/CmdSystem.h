// Start of the console command system (the part the core owns): the one-time `CmdSystem::Init`.
//
// The command table, aliases, line expansion and the buffer runner belong to the command system proper;
// the console variables to their registry. Init runs once on the main thread while the platform layer
// is built.
#pragma once
#include "Core/Base/Types.h"

namespace CmdSystem {
// Frame number before which the command buffer does not run.
extern u32 waitUntil;

// Once: walks the type declarations, sets waitUntil to 0 (the buffer must be empty), builds the command
// table and the console-variable registry, then records the build in the crash report. A second call
// logs "Don't call CmdSystem::Init() more than once" and does nothing else.
void Init();
bool IsInitialized();

// Builds the command table from the static command list.
void BuildCommandTable();
}  // namespace CmdSystem

namespace CVarRegistry {
// Builds the console-variable registry from the static list and closes the list.
void Init();
}  // namespace CVarRegistry

// Head of the type-declaration list that static initialisers push onto (the newest node first). The
// node layout, the list and the registries belong to the reflection module.
struct TypeDeclNode;
extern TypeDeclNode* TypeDeclListHead;
// Installed by the reflection module: resets the class registry and walks the list from its head once,
// consuming it. Null until that module is linked in.
extern void (*TypeDeclListWalk)();
