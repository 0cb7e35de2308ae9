/*
 * Maintains the two word arrays of the bit set so that a summary bit is set exactly while its bit
 * word is non-zero. Resizing, copying and the set algebra restore that rule, and zero everything
 * past the count, before they return. The scans, counts, comparison and hash rest on it: they
 * follow summary bits to non-zero words and never mask the tail. Storage grows through Reserve,
 * which reads the current count to know which words to keep, so the count changes only afterwards.
 */
#include "Core/Containers/HierBitSet.h"

#include <cstring>

#include "Core/Containers/Hash.h"

namespace {
constexpr size_t kWordAlign = 16;

// Mask of the bits in use in the last word of n bits. For n = 37 it is 0x1F (five bits); a
// multiple of 32 gives all ones, because the last word is then full.
u32 TailMask(u32 n) { return (n & 31) ? (1u << (n & 31)) - 1u : 0xFFFFFFFFu; }
}  // namespace

HierBitSet::HierBitSet(u32 n, bool fill, IAllocator* allocator) : m_allocator(allocator) { Resize(n, fill); }

HierBitSet::HierBitSet(const HierBitSet& o) : m_allocator(o.m_allocator) { Copy(o); }

HierBitSet& HierBitSet::operator=(const HierBitSet& o) {
  if (this != &o) Copy(o);
  return *this;
}

// Frees the own storage first, since MoveConstruct overwrites the pointers without releasing them.
// The self check keeps that Free from destroying the source.
HierBitSet& HierBitSet::operator=(HierBitSet&& o) noexcept {
  if (this != &o) {
    Free();
    MoveConstruct(std::move(o));
  }
  return *this;
}

// Expects this set to own no storage. The allocator travels with the blocks, because Free must
// return them to the one they came from; the source keeps its allocator pointer and can be filled
// again.
void HierBitSet::MoveConstruct(HierBitSet&& o) {
  m_view = o.m_view;
  m_allocator = o.m_allocator;
  m_bitCapacity = o.m_bitCapacity;
  m_summaryCapacity = o.m_summaryCapacity;
  o.m_view = HierBitSetView{};
  o.m_bitCapacity = o.m_summaryCapacity = 0;
}

void HierBitSet::Copy(const HierBitSet& o) {
  if (this == &o) return;
  // Taken before the count changes: these are the words that may hold old bits and must be cleared
  // if the source is shorter.
  const u32 oldBits = BitWords(m_view.count), oldSummary = SummaryWords(m_view.count);
  Reserve(o.m_view.count);
  const u32 bits = BitWords(o.m_view.count), summary = SummaryWords(o.m_view.count);
  if (bits) std::memcpy(m_view.bits, o.m_view.bits, bits * sizeof(u32));
  if (summary) std::memcpy(m_view.summary, o.m_view.summary, summary * sizeof(u32));
  // Copying 40 bits over 100 overwrites words 0 and 1 and zeroes words 2 and 3. Left alone, those
  // would reappear as set bits when the set grows again.
  if (oldBits > bits) std::memset(m_view.bits + bits, 0, (oldBits - bits) * sizeof(u32));
  if (oldSummary > summary) std::memset(m_view.summary + summary, 0, (oldSummary - summary) * sizeof(u32));
  m_view.count = o.m_view.count;
}

void HierBitSet::Free() {
  IAllocator* a = AllocatorOrDefault(m_allocator);
  // The sizes passed back are the capacities, not the words in use, so the capacities may be reset
  // only after both blocks are returned.
  if (m_view.bits) a->Free(m_view.bits, m_bitCapacity * sizeof(u32), kWordAlign);
  if (m_view.summary) a->Free(m_view.summary, m_summaryCapacity * sizeof(u32), kWordAlign);
  m_view = HierBitSetView{};
  m_bitCapacity = m_summaryCapacity = 0;
}

namespace {
// Grows one level to at least `needed` words (when larger than its capacity), keeping the first
// `kept`. Capacity at least doubles, so sets that grow one item at a time (handle indices) copy their
// words a logarithmic number of times.
void GrowLevel(IAllocator* a, u32*& words, u32& capacity, u32 needed, u32 kept) {
  if (needed <= capacity) return;
  // With capacity 8, a need of 12 words takes 16.
  if (needed < 2 * capacity) needed = 2 * capacity;
  u32* grown = static_cast<u32*>(a->Allocate(needed * sizeof(u32), kWordAlign));
  if (kept) std::memcpy(grown, words, kept * sizeof(u32));
  // Callers such as Resize rely on words past the count being zero, so the fresh part is cleared
  // here.
  std::memset(grown + kept, 0, (needed - kept) * sizeof(u32));
  if (words) a->Free(words, capacity * sizeof(u32), kWordAlign);
  words = grown;
  capacity = needed;
}
}  // namespace

void HierBitSet::Reserve(u32 n) {
  IAllocator* a = AllocatorOrDefault(m_allocator);
  // Rounded up to whole groups of four words: 130 bits need 5 words and get at least 8. ClearAll
  // writes whole groups and depends on that room.
  GrowLevel(a, m_view.bits, m_bitCapacity, Groups(BitWords(n)), BitWords(m_view.count));
  GrowLevel(a, m_view.summary, m_summaryCapacity, Groups(SummaryWords(n)), SummaryWords(m_view.count));
}

// Zeroes everything past the count: the tail of the last bit word, the summary bits of words past
// it, and the last word's summary bit when the trim emptied it.
void HierBitSet::TrimTail() {
  const u32 n = m_view.count, words = BitWords(n), summaryWords = SummaryWords(n);
  // With no words, words - 1 would wrap around.
  if (words == 0) return;
  u32& last = m_view.bits[words - 1];
  last &= TailMask(n);
  if (words & 31) m_view.summary[summaryWords - 1] &= (1u << (words & 31)) - 1u;
  if (last == 0) m_view.summary[(words - 1) >> 5] &= ~(1u << ((words - 1) & 31));
}

void HierBitSet::RebuildSummary() {
  const u32 words = BitWords(m_view.count), summaryWords = SummaryWords(m_view.count);
  for (u32 s = 0; s < summaryWords; ++s) {
    u32 sw = 0;
    // The last summary word may cover fewer than 32 bit words; its remaining bits stay zero.
    const u32 end = (s + 1) * 32 < words ? (s + 1) * 32 : words;
    for (u32 w = s * 32; w < end; ++w)
      if (m_view.bits[w]) sw |= 1u << (w & 31);
    m_view.summary[s] = sw;
  }
}

void HierBitSet::Resize(u32 n, bool fill) {
  const u32 old = m_view.count;
  if (n == old) return;
  if (n < old) {
    const u32 words = BitWords(n), oldWords = BitWords(old);
    const u32 summaryWords = SummaryWords(n), oldSummary = SummaryWords(old);
    std::memset(m_view.bits + words, 0, (oldWords - words) * sizeof(u32));
    std::memset(m_view.summary + summaryWords, 0, (oldSummary - summaryWords) * sizeof(u32));
    // The count is set before TrimTail, which reads it to find the new last word.
    m_view.count = n;
    TrimTail();
    return;
  }
  Reserve(n);
  m_view.count = n;
  // Everything past the old count is already zero, so clear new bits need no further work.
  if (!fill) return;
  // Set bits [old, n): the rest of the old last word, then whole words; the tail is trimmed after.
  const u32 firstWord = old >> 5, words = BitWords(n);
  // Growing from 40 to 100 bits: word 1 gains bits 8 to 31, words 2 and 3 become all ones, then
  // word 3 is cut to 0xF. Summary bits 1 to 3 follow.
  if (old & 31) m_view.bits[firstWord] |= ~((1u << (old & 31)) - 1u);
  const u32 fullFrom = (old + 31) >> 5;
  for (u32 w = fullFrom; w < words; ++w) m_view.bits[w] = 0xFFFFFFFFu;
  // Also needed when old and new end lie in the same word, where the step above set bits beyond n.
  m_view.bits[words - 1] &= TailMask(n);
  for (u32 w = firstWord; w < words; ++w)
    if (m_view.bits[w]) m_view.summary[w >> 5] |= 1u << (w & 31);
}

void HierBitSet::SwapBits(u32 a, u32 b) {
  // Both states are read before either bit is written.
  const bool va = Test(a), vb = Test(b);
  if (va == vb) return;
  Assign(a, vb);
  Assign(b, va);
}

void HierBitSet::SetAll() {
  const u32 words = BitWords(m_view.count);
  if (words == 0) return;
  std::memset(m_view.bits, 0xFF, words * sizeof(u32));
  m_view.bits[words - 1] = TailMask(m_view.count);
  const u32 summaryWords = SummaryWords(m_view.count);
  std::memset(m_view.summary, 0xFF, summaryWords * sizeof(u32));
  if (words & 31) m_view.summary[summaryWords - 1] = (1u << (words & 31)) - 1u;
}

void HierBitSet::ClearAll() {
  // Only the four-word groups that the summary flags can hold bits.
  const u32 summaryWords = SummaryWords(m_view.count);
  for (u32 s = 0; s < summaryWords; ++s) {
    u32 sw = m_view.summary[s];
    while (sw) {
      // Rounds the lowest flagged word down to its group: summary bit 6 gives group 4, so words 4
      // to 7 are cleared and their four summary bits leave sw together.
      const u32 group = static_cast<u32>(__builtin_ctz(sw)) & ~3u;
      std::memset(m_view.bits + (s << 5) + group, 0, 4 * sizeof(u32));
      sw &= ~(0xFu << group);
    }
    m_view.summary[s] = 0;
  }
}

u32 HierBitSet::Count() const {
  u32 c = 0;
  ForEachWord([&](u32, u32 bw) { c += static_cast<u32>(__builtin_popcount(bw)); });
  return c;
}

bool HierBitSet::Any() const {
  const u32 summaryWords = SummaryWords(m_view.count);
  for (u32 s = 0; s < summaryWords; ++s)
    if (m_view.summary[s]) return true;
  return false;
}

i64 HierBitSet::FindFirst() const {
  const u32 summaryWords = SummaryWords(m_view.count);
  for (u32 s = 0; s < summaryWords; ++s) {
    if (const u32 sw = m_view.summary[s]) {
      // The summary rule guarantees a non-zero word here, which matters because __builtin_ctz is
      // undefined for 0. Bit 1100 is found as s = 1, w = 34, then 34 * 32 + 12.
      const u32 w = (s << 5) | static_cast<u32>(__builtin_ctz(sw));
      return i64((w << 5) | static_cast<u32>(__builtin_ctz(m_view.bits[w])));
    }
  }
  return kNone;
}

i64 HierBitSet::FindLast() const {
  for (u32 s = SummaryWords(m_view.count); s-- > 0;) {
    if (const u32 sw = m_view.summary[s]) {
      const u32 w = (s << 5) | (31u - static_cast<u32>(__builtin_clz(sw)));
      return i64((w << 5) | (31u - static_cast<u32>(__builtin_clz(m_view.bits[w]))));
    }
  }
  return kNone;
}

// The search includes i itself, so a loop continues with the result + 1; stepping past the last
// item ends with kNone.
i64 HierBitSet::FindNext(u32 i) const {
  if (i >= m_view.count) return kNone;
  u32 w = i >> 5;
  const u32 here = m_view.bits[w] & ~((1u << (i & 31)) - 1u);
  if (here) return i64((w << 5) | static_cast<u32>(__builtin_ctz(here)));
  // Later words of this summary word, then later summary words.
  ++w;
  const u32 summaryWords = SummaryWords(m_view.count);
  u32 s = w >> 5;
  // Reached when i lay in the last word that the last summary word covers: with 1,024 bits and i =
  // 1000, w becomes 32 and s becomes 1.
  if (s >= summaryWords) return kNone;
  u32 sw = (w & 31) ? m_view.summary[s] & ~((1u << (w & 31)) - 1u) : m_view.summary[s];
  for (;;) {
    if (sw) {
      const u32 found = (s << 5) | static_cast<u32>(__builtin_ctz(sw));
      return i64((found << 5) | static_cast<u32>(__builtin_ctz(m_view.bits[found])));
    }
    if (++s >= summaryWords) return kNone;
    sw = m_view.summary[s];
  }
}

void HierBitSet::And(const HierBitSet& o) {
  CORE_CHECK(o.m_view.count == m_view.count);
  const u32 summaryWords = SummaryWords(m_view.count);
  for (u32 s = 0; s < summaryWords; ++s) {
    // Unflagged words are already zero and are skipped. The summary word is rebuilt from the words
    // that stay non-zero.
    u32 sw = m_view.summary[s], keep = 0;
    while (sw) {
      const u32 d = static_cast<u32>(__builtin_ctz(sw));
      sw &= sw - 1;
      const u32 w = (s << 5) | d;
      if ((m_view.bits[w] &= o.m_view.bits[w]) != 0) keep |= 1u << d;
    }
    m_view.summary[s] = keep;
  }
}

void HierBitSet::AndNot(const HierBitSet& o) {
  CORE_CHECK(o.m_view.count == m_view.count);
  const u32 summaryWords = SummaryWords(m_view.count);
  for (u32 s = 0; s < summaryWords; ++s) {
    // Only words that are non-zero in both sets can change. The loop runs on this copy, since the
    // summary word itself is edited inside it.
    u32 sw = m_view.summary[s] & o.m_view.summary[s];
    while (sw) {
      const u32 d = static_cast<u32>(__builtin_ctz(sw));
      sw &= sw - 1;
      const u32 w = (s << 5) | d;
      if ((m_view.bits[w] &= ~o.m_view.bits[w]) == 0) m_view.summary[s] &= ~(1u << d);
    }
  }
}

void HierBitSet::Or(const HierBitSet& o) {
  CORE_CHECK(o.m_view.count == m_view.count);
  const u32 summaryWords = SummaryWords(m_view.count);
  for (u32 s = 0; s < summaryWords; ++s) {
    u32 sw = o.m_view.summary[s];
    // OR never empties a word, so the summaries can be merged directly without looking at the
    // results.
    m_view.summary[s] |= sw;
    while (sw) {
      const u32 w = (s << 5) | static_cast<u32>(__builtin_ctz(sw));
      sw &= sw - 1;
      m_view.bits[w] |= o.m_view.bits[w];
    }
  }
}

void HierBitSet::AssignAnd(const HierBitSet& a, const HierBitSet& b) {
  CORE_CHECK(a.m_view.count == b.m_view.count);
  if (this == &a) return And(b);
  // Copying a first would overwrite b, which is this set; AND gives the same result in either
  // order.
  if (this == &b) return And(a);
  Copy(a);
  And(b);
}

void HierBitSet::AssignAndNot(const HierBitSet& a, const HierBitSet& b) {
  CORE_CHECK(a.m_view.count == b.m_view.count);
  if (this == &b) {
    // this = a & ~this, word by word.
    const u32 words = BitWords(m_view.count);
    // Copying a would destroy b here, so the words are combined in place. Words that were zero can
    // gain bits from a, hence the full summary rebuild.
    for (u32 w = 0; w < words; ++w) m_view.bits[w] = a.m_view.bits[w] & ~m_view.bits[w];
    RebuildSummary();
    return;
  }
  if (this != &a) Copy(a);
  AndNot(b);
}

void HierBitSet::AssignUnion(const HierBitSet* const* sets, u32 n) {
  if (n == 0) {
    Reset();
    return;
  }
  for (u32 i = 1; i < n; ++i) CORE_CHECK(sets[i]->m_view.count == sets[0]->m_view.count);
  // When this set is among the inputs, its own bits are the starting value; copying sets[0] over
  // them would lose them.
  bool selfIncluded = false;
  for (u32 i = 0; i < n; ++i) selfIncluded |= sets[i] == this;
  if (!selfIncluded) {
    Copy(*sets[0]);
  } else {
    CORE_CHECK(m_view.count == sets[0]->m_view.count);
  }
  for (u32 i = 0; i < n; ++i)
    if (sets[i] != this) Or(*sets[i]);
}

bool HierBitSet::Equals(const HierBitSet& o) const {
  if (o.m_view.count != m_view.count) return false;
  const u32 words = BitWords(m_view.count);
  // Whole words can be compared because bits past the count are zero in both sets.
  return words == 0 || std::memcmp(m_view.bits, o.m_view.bits, words * sizeof(u32)) == 0;
}

// Equal sets hash alike. The count is not hashed, so sets of 33 and 40 bits with the same bits set
// also share a hash.
u32 HierBitSet::Hash() const { return MurmurHash2(m_view.bits, BitWords(m_view.count) * sizeof(u32), 0); }

void HierBitSet::AdvanceTimers(const HierBitSet& walked, f32* timers, const f32 step[4]) {
  CORE_CHECK(walked.m_view.count == m_view.count);
  const u32 summaryWords = SummaryWords(m_view.count);
  for (u32 i = 0; i < summaryWords; ++i) {
    const u32 walkedSummary = walked.m_view.summary[i];
    // Starts with the flags of words that are not walked; each walked word gets its flag back
    // below if it is still non-zero.
    u32 summary = m_view.summary[i] & ~walkedSummary;
    for (u32 sb = walkedSummary; sb; sb &= sb - 1) {
      const u32 c = static_cast<u32>(__builtin_ctz(sb));
      const u32 w = (i << 5) | c;
      // Both sets' words are read before this one is written, which is what lets walked be this
      // set.
      const u32 members = walked.m_view.bits[w];
      const u32 rest = m_view.bits[w] & ~members;
      u32 kept = 0;
      for (u32 q = 0; q < 8; ++q) {
        const u32 group = (members >> (4 * q)) & 0xFu;
        if (!group) continue;
        f32* t = timers + (static_cast<size_t>(w) << 5) + 4 * q;
        for (u32 lane = 0; lane < 4; ++lane) {
          // All four lanes advance once the group has a member, but only members are tested. A
          // member at 0.95 with step 0.1 passes 1.0 and is not kept.
          t[lane] += step[lane];
          if ((group >> lane) & 1u && t[lane] < 1.0f) kept |= 1u << (4 * q + lane);
        }
      }
      // Bits outside walked are preserved. A walked member still below 1.0 ends up set here,
      // whether or not it was set before.
      m_view.bits[w] = rest | kept;
      if (m_view.bits[w]) summary |= 1u << c;
    }
    m_view.summary[i] = summary;
  }
}
