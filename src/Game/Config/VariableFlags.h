// Flag names of the client's variable registers beside those of Core/Console/CVar.h. The registers
// name the saved-setting flag after what it does: `CVAR_ARCHIVE` (0x80) is the user setting written to
// the user configuration, `CVAR_SETA` (0x04) the bit that `seta` sets and some definitions carry,
// `CVAR_SERVICE_SYNC` (0x800) the change report to the online services.
#pragma once
#include "Core/Console/CVar.h"

// A setting of the battle server; stored only, no operation tests it.
constexpr u32 kCVarServerSetting = 0x2000;
