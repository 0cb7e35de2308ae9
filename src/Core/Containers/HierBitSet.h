// Two-level bit set: a bit level with one bit per item and a summary level with one bit per bit word,
// so that scans skip empty stretches 1,024 items at a time.
//
// Layout: a `HierBitSetView` {summary words, bit words, bit count n} first, then the allocator and the
// two word arrays. The bit level has (n + 31) >> 5 words, the summary ((bit words) + 31) >> 5; each
// level stores a whole number of four-word groups, 16-byte aligned. Item i is bit i & 31 of bit word
// i >> 5; summary bit d of word s is set exactly while bit word 32s + d is non-zero. Words past the
// count and bits past n in the last word are always zero.
//
// Indices at or past the count are the caller's error (a debug trap); combining sets of different
// counts traps. Storage comes from the allocator given at construction (null = the default) and is
// reused while a resize fits. Not thread-safe: one owner at a time.
#pragma once
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Memory/Allocator.h"

struct HierBitSetView {
  u32* summary = nullptr;
  u32* bits = nullptr;
  u32 count = 0;  // bits
};

class HierBitSet {
 public:
  static constexpr i64 kNone = -1;

  HierBitSet() = default;
  explicit HierBitSet(IAllocator* allocator) : m_allocator(allocator) {}
  // n bits, all clear (fill false) or all set (fill true).
  HierBitSet(u32 n, bool fill, IAllocator* allocator = nullptr);
  HierBitSet(const HierBitSet& o);
  HierBitSet(HierBitSet&& o) noexcept { MoveConstruct(std::move(o)); }
  ~HierBitSet() { Free(); }
  // Copy keeps this set's allocator (and its storage when it is large enough).
  HierBitSet& operator=(const HierBitSet& o);
  // Move takes the other set's storage and allocator; the other is left empty.
  HierBitSet& operator=(HierBitSet&& o) noexcept;

  void MoveConstruct(HierBitSet&& o);
  void Copy(const HierBitSet& o);

  // ---- size ----
  u32 Size() const { return m_view.count; }
  bool Empty() const { return m_view.count == 0; }
  // New bits are clear (fill false) or set (fill true); bits past the new count are dropped.
  void Resize(u32 n, bool fill = false);
  // Back to zero bits; the storage is kept.
  void Reset() { Resize(0); }
  // Zero bits and no storage.
  void Free();
  // Makes room for n bits (the count stays); kept words stay, new storage is zeroed.
  void Reserve(u32 n);

  // ---- single bits ----
  bool Test(u32 i) const {
    CORE_DEBUG_CHECK(i < m_view.count);
    return (m_view.bits[i >> 5] >> (i & 31)) & 1u;
  }
  void Set(u32 i) {
    CORE_DEBUG_CHECK(i < m_view.count);
    m_view.bits[i >> 5] |= 1u << (i & 31);
    m_view.summary[i >> 10] |= 1u << ((i >> 5) & 31);
  }
  void Clear(u32 i) {
    CORE_DEBUG_CHECK(i < m_view.count);
    u32& w = m_view.bits[i >> 5];
    w &= ~(1u << (i & 31));
    if (w == 0) m_view.summary[i >> 10] &= ~(1u << ((i >> 5) & 31));
  }
  void Assign(u32 i, bool value) { value ? Set(i) : Clear(i); }
  // Exchanges the states of bits a and b (nothing when they are equal).
  void SwapBits(u32 a, u32 b);
  void Move(u32 a, u32 b) { SwapBits(a, b); }

  // ---- whole set ----
  void SetAll();
  void ClearAll();
  u32 Count() const;
  bool Any() const;
  // Lowest set bit, kNone when no bit is set.
  i64 FindFirst() const;
  // Lowest set bit; a set without bits is a broken invariant.
  u32 First() const {
    const i64 f = FindFirst();
    CORE_CHECK(f != kNone);
    return static_cast<u32>(f);
  }
  // Highest set bit, kNone when no bit is set.
  i64 FindLast() const;
  // Lowest set bit at or above i, kNone when there is none.
  i64 FindNext(u32 i) const;

  // ---- algebra (same counts) ----
  void And(const HierBitSet& o);
  void AndNot(const HierBitSet& o);  // this &= ~o
  void Or(const HierBitSet& o);
  void AssignAnd(const HierBitSet& a, const HierBitSet& b);     // this = a & b, count of a
  void AssignAndNot(const HierBitSet& a, const HierBitSet& b);  // this = a & ~b, count of a
  // this = union of sets[0..n), all of one count; an empty range gives zero bits.
  void AssignUnion(const HierBitSet* const* sets, u32 n);
  bool Equals(const HierBitSet& o) const;
  bool operator==(const HierBitSet& o) const { return Equals(o); }
  // MurmurHash2 (seed 0) over the bit words in use.
  u32 Hash() const;

  // ---- iteration ----
  // fn(u32 index) for every set bit, lowest first. Each bit word is read once, when the walk reaches
  // it: fn may change bits, and sees the changes only in words not reached yet; it must not resize.
  template <class Fn>
  void ForEach(Fn&& fn) const {
    ForEachWord([&](u32 w, u32 bw) {
      while (bw) {
        fn((w << 5) | static_cast<u32>(__builtin_ctz(bw)));
        bw &= bw - 1;
      }
    });
  }
  // fn(u32 word index, u32 bits) for every non-zero bit word, lowest first.
  template <class Fn>
  void ForEachWord(Fn&& fn) const {
    const u32 summaryWords = SummaryWords(m_view.count);
    for (u32 s = 0; s < summaryWords; ++s) {
      u32 sw = m_view.summary[s];
      while (sw) {
        const u32 w = (s << 5) | static_cast<u32>(__builtin_ctz(sw));
        sw &= sw - 1;
        fn(w, m_view.bits[w]);
      }
    }
  }
  // fn(u32 index) for every set bit, highest first.
  template <class Fn>
  void ForEachDescending(Fn&& fn) const {
    for (u32 s = SummaryWords(m_view.count); s-- > 0;) {
      u32 sw = m_view.summary[s];
      while (sw) {
        const u32 d = 31u - static_cast<u32>(__builtin_clz(sw));
        sw &= ~(1u << d);
        const u32 w = (s << 5) | d;
        u32 bw = m_view.bits[w];
        while (bw) {
          const u32 b = 31u - static_cast<u32>(__builtin_clz(bw));
          bw &= ~(1u << b);
          fn((w << 5) | b);
        }
      }
    }
  }
  // fn(u32 index) for every bit set in this set and in o, lowest first (no set is changed).
  template <class Fn>
  void ForEachAnd(const HierBitSet& o, Fn&& fn) const {
    CORE_CHECK(o.m_view.count == m_view.count);
    const u32 summaryWords = SummaryWords(m_view.count);
    for (u32 s = 0; s < summaryWords; ++s) {
      u32 sw = m_view.summary[s] & o.m_view.summary[s];
      while (sw) {
        const u32 w = (s << 5) | static_cast<u32>(__builtin_ctz(sw));
        sw &= sw - 1;
        u32 bw = m_view.bits[w] & o.m_view.bits[w];
        while (bw) {
          fn((w << 5) | static_cast<u32>(__builtin_ctz(bw)));
          bw &= bw - 1;
        }
      }
    }
  }

  // Grace-period timers: for every group of four items (4q .. 4q + 3) that holds a member of `walked`,
  // adds step[0..3] to the group's four timers (members or not), and drops from this set each member
  // of `walked` whose new timer is 1.0 or more. Words the walked summary does not name stay as they
  // are. `timers` holds one float per item, rounded up to a whole group; the counts must be equal
  // (`walked` may be this set).
  void AdvanceTimers(const HierBitSet& walked, f32* timers, const f32 step[4]);

  const HierBitSetView& View() const { return m_view; }
  IAllocator* Allocator() const { return m_allocator; }
  u32 BitWordCount() const { return BitWords(m_view.count); }
  u32 SummaryWordCount() const { return SummaryWords(m_view.count); }

  static constexpr u32 BitWords(u32 n) { return static_cast<u32>((u64(n) + 31) >> 5); }
  static constexpr u32 SummaryWords(u32 n) { return (BitWords(n) + 31) >> 5; }

 private:
  static constexpr u32 Groups(u32 words) { return (words + 3) & ~3u; }
  void TrimTail();
  void RebuildSummary();

  HierBitSetView m_view;
  IAllocator* m_allocator = nullptr;
  u32 m_bitCapacity = 0;      // words
  u32 m_summaryCapacity = 0;  // words
};

using TwoLevelBitSet = HierBitSet;
