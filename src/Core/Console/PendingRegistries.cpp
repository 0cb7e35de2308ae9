// Placeholders for the two registries that CmdSystem::Init builds. They do nothing yet: the command
// table and the console-variable system are not in the core so far. Whoever adds them replaces this file.
#include "Core/Console/CmdSystem.h"

void CmdSystem::BuildCommandTable() {}  // waiting for the command table
void CVarRegistry::Init() {}             // waiting for the console-variable system
