/*
 * Bump-allocates short-lived blocks from a per-thread chain of pages and rewinds the chain when a
 * scope closes. Opening a scope records the current page, the offset and the newest overflow
 * block; allocating moves them forward, and closing puts them back and frees what lies beyond. The
 * state is thread-local, so none of this takes a lock. The unused part of a page stays poisoned
 * and an allocation unpoisons just its own bytes, so stale or stray accesses can be caught where
 * the poison macros are active.
 */
#include "Core/Memory/TempMemory.h"

#include "Core/Base/Assert.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/MemoryInternal.h"

namespace {

using MemoryDetail::AlignUp;

struct TempPage {
  TempPage* next;
  TempPage* prev;
};
// A multiple of 16, so the first block in a page is as well aligned to 16 as the page itself.
constexpr u32 kPageHeader = 16;
static_assert(sizeof(TempPage) == kPageHeader);

// Sits in front of every overflow block; the newest is the head of the thread's list.
struct OverflowHeader {
  OverflowHeader* next;
  void* base;
};
static_assert(sizeof(OverflowHeader) == 16);

class TempAllocator final : public IAllocator {
 public:
  explicit TempAllocator(TempThreadState* s) : m_state(s) {}
  void* Allocate(size_t size, size_t alignment) override;
  void Free(void*, size_t, size_t) override {}

 private:
  TempThreadState* m_state;
};

}  // namespace

struct TempThreadState {
  TempPage* first = nullptr;  // kept from scope to scope
  TempPage* current = nullptr;
  u32 offset = 0;
  u32 depth = 0;
  u32 pageCount = 0;
  OverflowHeader* overflow = nullptr;
  TempAllocator allocator{this};

  ~TempThreadState() {
    // A thread that ends without the explicit release still gives its pages back.
    FreeOverflowUntil(nullptr);
    FreePagesAfter(nullptr);
  }

  TempPage* NewPage(TempPage* after) {
    auto* p = static_cast<TempPage*>(GlobalHeap::Alloc(TempMemoryScope::kPageSize));
    p->prev = after;
    p->next = nullptr;
    if (after) {
      // Pages are appended at the tail; linking over an existing next would lose the pages behind
      // it.
      CORE_CHECK(after->next == nullptr);
      after->next = p;
    } else {
      first = p;
    }
    ++pageCount;
    MEMORY_POISON(reinterpret_cast<u8*>(p) + kPageHeader, TempMemoryScope::kPageSize - kPageHeader);
    return p;
  }

  // Frees every page after `keep` (all pages when keep is null).
  void FreePagesAfter(TempPage* keep) {
    TempPage* p = keep ? keep->next : first;
    if (keep)
      keep->next = nullptr;
    else
      first = nullptr;
    while (p) {
      TempPage* next = p->next;
      // Whoever gets this memory next knows nothing of the poison, so it is lifted before the page
      // goes back.
      MEMORY_UNPOISON(p, TempMemoryScope::kPageSize);
      GlobalHeap::Free(p);
      --pageCount;
      p = next;
    }
  }

  void FreeOverflowUntil(OverflowHeader* mark) {
    while (overflow != mark) {
      CORE_CHECK(overflow != nullptr);  // the mark must be on the list
      OverflowHeader* h = overflow;
      overflow = h->next;
      GlobalHeap::Free(h->base);
    }
  }

  void* AllocateOverflow(size_t size, size_t alignment) {
    // The pad holds the header and keeps the payload aligned: for alignment 64 the payload is base
    // + 64 and the header sits at base + 48.
    const size_t pad = alignment > 16 ? alignment : 16;
    u8* base = static_cast<u8*>(GlobalHeap::Alloc(size + pad, alignment > 16 ? alignment : 16));
    u8* p = base + pad;
    auto* h = reinterpret_cast<OverflowHeader*>(p - sizeof(OverflowHeader));
    h->next = overflow;
    h->base = base;
    overflow = h;
    return p;
  }

  void* Allocate(size_t size, size_t alignment) {
    CORE_CHECK(depth > 0);
    CORE_CHECK(MemoryDetail::IsPowerOfTwo(alignment ? alignment : 1));
    if (alignment < 16) alignment = 16;
    if (size > TempMemoryScope::kMaxPageAllocation) return AllocateOverflow(size, alignment);
    if (!current) {
      // Current is null at the start and after an outermost scope has closed; a page kept from
      // before is reused ahead of taking a new one.
      current = first ? first : NewPage(nullptr);
      offset = kPageHeader;
    }
    size_t at = AlignUp(offset, alignment);
    // A request within the limit can still miss an empty page once aligned: 0xFF80 bytes at
    // alignment 128 end exactly at 65536, but at 256 they would end at 65664 and become an
    // overflow block.
    if (at + size > TempMemoryScope::kPageSize) {
      // Pages above the mark were freed on close, so the next one is always new.
      if (AlignUp(kPageHeader, alignment) + size > TempMemoryScope::kPageSize) return AllocateOverflow(size, alignment);
      current = current->next ? current->next : NewPage(current);
      at = AlignUp(kPageHeader, alignment);
    }
    u8* p = reinterpret_cast<u8*>(current) + at;
    offset = static_cast<u32>(at + size);
    MEMORY_UNPOISON(p, size);
    return p;
  }
};

namespace {

thread_local TempThreadState t_temp;

// Defined down here because TempThreadState is still incomplete where the class is declared.
void* TempAllocator::Allocate(size_t size, size_t alignment) { return m_state->Allocate(size, alignment); }

}  // namespace

TempMemoryScope::TempMemoryScope() {
  TempThreadState& s = t_temp;
  m_state = &s;
  m_page = s.current;
  m_offset = s.offset;
  m_overflow = s.overflow;
  m_depth = ++s.depth;
}

TempMemoryScope::~TempMemoryScope() {
  TempThreadState& s = t_temp;
  CORE_CHECK(m_state == &s);       // closed on the thread that opened it
  CORE_CHECK(s.depth == m_depth);  // and after every scope nested in it
  s.FreeOverflowUntil(static_cast<OverflowHeader*>(m_overflow));
  auto* page = static_cast<TempPage*>(m_page);
  if (page) {
    s.FreePagesAfter(page);
    s.current = page;
    s.offset = m_offset;
    MEMORY_POISON(reinterpret_cast<u8*>(page) + m_offset, kPageSize - m_offset);
  } else if (s.first) {
    // No page was in use when this scope opened, so the whole chain belongs to it. With current
    // null, the next allocation starts the kept page again at offset 16.
    s.FreePagesAfter(s.first);
    s.current = nullptr;
    s.offset = 0;
    MEMORY_POISON(reinterpret_cast<u8*>(s.first) + kPageHeader, kPageSize - kPageHeader);
  }
  --s.depth;
}

IAllocator* TempMemoryScope::Allocator() { return &t_temp.allocator; }

void TempMemoryScope::ReleaseThreadMemory() {
  TempThreadState& s = t_temp;
  CORE_CHECK(s.depth == 0);
  s.FreeOverflowUntil(nullptr);
  s.FreePagesAfter(nullptr);
  // Left as it was, current would make the next scope allocate from a freed page.
  s.current = nullptr;
  s.offset = 0;
}

u32 TempMemoryScope::ThreadPageCount() { return t_temp.pageCount; }
