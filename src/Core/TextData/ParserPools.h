// The four object pools every text data parser of the process draws from: "Core/Parser/Lexan",
// "Core/Parser/MacroData", "Core/Parser/MacroDefinitionData" (8,192-byte macro bodies) and
// "Core/Parser/MacroExpansionData" (32,768-byte expansion buffers).
//
// Thread: any. One process-wide re-entrant lock guards all four; every take and give takes it, and a
// client may hold it (`ParserPools::Lock()`) across a whole parse. Pools never shrink while the process
// runs; they are torn down by the exit handlers, which report objects still alive.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"

struct Lexan;

namespace ParserPools {
constexpr u32 kMacroBodyBytes = 8192;
constexpr u32 kExpansionBytes = 32768;

enum Pool : u32 { kLexanPool = 0, kMacroPool = 1, kBodyPool = 2, kExpansionPool = 3, kPoolCount = 4 };

CriticalSection& Lock();

Lexan* TakeLexan();
void GiveLexan(Lexan* lexan);  // frees the file buffer the lexan owns
void* Take(Pool pool);         // macro records, bodies and expansion buffers (not cleared)
void Give(Pool pool, void* item);

// Items of that pool currently handed out.
u32 LiveCount(Pool pool);
const char* PoolName(Pool pool);
}  // namespace ParserPools
