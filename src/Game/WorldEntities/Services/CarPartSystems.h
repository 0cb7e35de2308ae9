// The car parts' systems that live while the world systems exist: the cracking model asset manager
// (the broken-part models kept loaded, BreakableModels.h). The detach-velocity settings live with the
// car (Game/Car/CarPartDetach.h), whose part detachment reads them.
//
// Main thread only.
#pragma once
#include "Game/WorldEntities/Services/BreakableModels.h"
