/*
 * Hands out parser objects from four pools held in one lazily built object, each call taking the
 * lock that sits beside them. Lexans go through typed calls that construct and destroy them. Macro
 * records, bodies and expansion buffers are raw blocks that the caller fills in and returns to the
 * same pool.
 */
#include "Core/TextData/ParserPools.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/TextData/Lexan.h"
#include "Core/TextData/Parser.h"

namespace ParserPools {
namespace {

struct Pools {
  CriticalSection lock{500};
  ObjectPool pools[kPoolCount];

  Pools() {
    pools[kLexanPool].Init("Core/Parser/Lexan", sizeof(Lexan), 0, 0xFFFF, alignof(Lexan) < 16 ? 16 : alignof(Lexan),
                           nullptr);
    pools[kMacroPool].Init("Core/Parser/MacroData", sizeof(MacroDefinition), 0, 0xFFFF, 16, nullptr);
    pools[kBodyPool].Init("Core/Parser/MacroDefinitionData", kMacroBodyBytes, 0, 0xFFFF, 16, nullptr);
    pools[kExpansionPool].Init("Core/Parser/MacroExpansionData", kExpansionBytes, 0, 0xFFFF, 16, nullptr);
  }
};

// Built on the first call from any thread; the language makes that first construction thread-safe,
// so no start-up step is needed.
Pools& Get() {
  static Pools pools;
  return pools;
}

}  // namespace

CriticalSection& Lock() { return Get().lock; }

Lexan* TakeLexan() {
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  return p.pools[kLexanPool].New<Lexan>();
}

void GiveLexan(Lexan* lexan) {
  if (!lexan) return;
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  p.pools[kLexanPool].Delete(lexan);
}

// The lexan pool is refused here because a raw block would never have had the Lexan constructor
// run.
void* Take(Pool pool) {
  CORE_CHECK(pool != kLexanPool && pool < kPoolCount);
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  return p.pools[pool].Allocate();
}

void Give(Pool pool, void* item) {
  CORE_CHECK(pool != kLexanPool && pool < kPoolCount);
  if (!item) return;
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  p.pools[pool].Free(item);
}

u32 LiveCount(Pool pool) {
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  return static_cast<u32>(p.pools[pool].LiveCount());
}

// An index past the last pool gives an empty name instead of reading beyond the array.
const char* PoolName(Pool pool) { return pool < kPoolCount ? Get().pools[pool].Name() : ""; }

}  // namespace ParserPools
