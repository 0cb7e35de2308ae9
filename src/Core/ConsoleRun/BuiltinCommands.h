// The console's own commands (wait, echo, set, seta, alias, unalias, toggle, incVar, exec, uptime, quit,
// crash) and the console variable they define. Every command is a static definition of
// BuiltinCommands.cpp; usage texts and output go to the console (`ConsolePrint`), errors about variables
// to the log at ERROR. Main thread.
#pragma once
#include "Core/Console/CVar.h"

// Colour-blind mode of the console output (integer, default 0); read by the console's log output.
extern CVar con_colorblind;
