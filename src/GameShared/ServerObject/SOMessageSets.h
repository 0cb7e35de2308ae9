// Every message set this folder builds, for code that walks them all: start-up registration on a
// server's proto server, tests and tools that touch every message class, the fuzz target.
#pragma once
#include "Core/Base/Types.h"
#include "GameShared/ServerObject/SOMessageTable.h"

const SOMessageSet* const* SOAllMessageSets(u32& count);
