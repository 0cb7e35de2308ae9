#include "Core/TextData/ParserPools.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/TextData/Lexan.h"
#include "Core/TextData/Parser.h"

namespace ParserPools {
namespace {

struct FreeItem {
  FreeItem* next;
};

struct NamedPool {
  const char* name;
  size_t itemSize;
  FreeItem* free = nullptr;
  u32 live = 0;
};

struct Pools {
  CriticalSection lock{500};
  NamedPool pools[kPoolCount] = {
      {"Core/Parser/Lexan", sizeof(Lexan)},
      {"Core/Parser/MacroData", sizeof(MacroDefinition)},
      {"Core/Parser/MacroDefinitionData", kMacroBodyBytes},
      {"Core/Parser/MacroExpansionData", kExpansionBytes},
  };

  ~Pools() {
    for (NamedPool& pool : pools) {
      while (FreeItem* item = pool.free) {
        pool.free = item->next;
        GlobalHeap::Free(item);
      }
    }
  }
};

Pools& Get() {
  static Pools pools;
  return pools;
}

void* TakeRaw(Pool index) {
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  NamedPool& pool = p.pools[index];
  void* item;
  if (pool.free) {
    item = pool.free;
    pool.free = pool.free->next;
  } else {
    item = GlobalHeap::Alloc(pool.itemSize);
  }
  ++pool.live;
  return item;
}

void GiveRaw(Pool index, void* item) {
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  NamedPool& pool = p.pools[index];
  CORE_CHECK(pool.live > 0);
  --pool.live;
  FreeItem* f = static_cast<FreeItem*>(item);
  f->next = pool.free;
  pool.free = f;
}

}  // namespace

CriticalSection& Lock() { return Get().lock; }

Lexan* TakeLexan() { return new (TakeRaw(kLexanPool)) Lexan(); }

void GiveLexan(Lexan* lexan) {
  if (!lexan) return;
  lexan->~Lexan();
  GiveRaw(kLexanPool, lexan);
}

void* Take(Pool pool) {
  CORE_CHECK(pool != kLexanPool && pool < kPoolCount);
  return TakeRaw(pool);
}

void Give(Pool pool, void* item) {
  CORE_CHECK(pool != kLexanPool && pool < kPoolCount);
  if (item) GiveRaw(pool, item);
}

u32 LiveCount(Pool pool) {
  Pools& p = Get();
  LockGuard<CriticalSection> guard(p.lock);
  return p.pools[pool].live;
}

const char* PoolName(Pool pool) { return pool < kPoolCount ? Get().pools[pool].name : ""; }

}  // namespace ParserPools
