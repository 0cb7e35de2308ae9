/*
 * Stores a tree of typed values: dicts keyed by interned strings, arrays, and scalars packed into
 * a tagged 64-bit payload. Dict and array nodes and small slot storage come from shared pools,
 * larger storage from the global heap. While a batch is open, a thread takes and returns nodes
 * through its own groups and defers string releases, so the pools' locks and the atomic counts are
 * touched less often. A dict keeps its entries in one dense block and adds a hash index once it
 * outgrows a plain scan. The setters build the new payload before releasing the old one, because
 * the source may lie inside the value being replaced.
 */
#include "Core/Types/Dict.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "Core/Base/Lock.h"
#include "Core/Containers/Hash.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/Parse.h"
#include "Core/Types/DictMemory.h"

// ---------------------------------------------------------------------------------------------------
// Memory

namespace {

constexpr u32 kClassCount = 5;
// ClassOf repeats these capacities as a switch, and the pool names carry them too. All of them
// must change together, or a block is taken from a pool of the wrong slot size.
constexpr u32 kClassCapacity[kClassCount] = {4, 16, 64, 256, 1024};
constexpr const char* kEntryPoolName[kClassCount] = {"Core/DictEntries4", "Core/DictEntries16", "Core/DictEntries64",
                                                     "Core/DictEntries256", "Core/DictEntries1024"};
constexpr const char* kItemPoolName[kClassCount] = {"Core/DictArrayItems4", "Core/DictArrayItems16",
                                                    "Core/DictArrayItems64", "Core/DictArrayItems256",
                                                    "Core/DictArrayItems1024"};

// Only an exact match has a class: 16 gives 1, while 17 gives -1 and goes to the global heap.
// Freeing repeats this lookup, so the capacity given back must be the one that was asked for.
int ClassOf(u32 capacity) {
  switch (capacity) {
    case 4: return 0;
    case 16: return 1;
    case 64: return 2;
    case 256: return 3;
    case 1024: return 4;
    default: return -1;
  }
}

// The pool is default-constructed here and gets its slot size only when the Pools constructor
// calls Init, so it must not be used before that.
struct LockedPool {
  ObjectPool pool;
  SpinLock lock;
  void* Allocate() {
    LockGuard<SpinLock> guard(lock);
    return pool.Allocate();
  }
  void Free(void* p) {
    LockGuard<SpinLock> guard(lock);
    pool.Free(p);
  }
};

// Dict and array headers have one pool each. Their slots have one pool per capacity class, each
// with its own lock, so threads working on different sizes do not wait for each other.
struct Pools {
  ObjectPool dicts{"Core/Dict", sizeof(Dict), 0, 0xFFFF, 16};
  CriticalSection dictLock{500};
  ObjectPool arrays{"Core/DictArray", sizeof(DictArray), 0, 0xFFFF, 16};
  CriticalSection arrayLock{500};
  LockedPool entries[kClassCount];
  LockedPool items[kClassCount];

  Pools() {
    for (u32 i = 0; i < kClassCount; ++i) {
      entries[i].pool.Init(kEntryPoolName[i], sizeof(DictEntry) * kClassCapacity[i], 0, 0xFFFF, 16, nullptr);
      items[i].pool.Init(kItemPoolName[i], sizeof(DictValue) * kClassCapacity[i], 0, 0xFFFF, 16, nullptr);
    }
  }
};

// Out of line and cold, so that GetPools stays a load the callers inline.
[[gnu::noinline, gnu::cold]] Pools& BuildPools() {
  // A function-local static is built once even when several threads arrive together; the others
  // wait and get the same object.
  static Pools pools;
  return pools;
}
// Null until the first GetPools. The release store pairs with the acquire load, so a thread that
// sees the pointer also sees the finished pools. Racing threads all store the same address.
std::atomic<Pools*> g_pools{nullptr};

inline Pools& GetPools() {
  if (Pools* p = g_pools.load(std::memory_order_acquire)) [[likely]]
    return *p;
  Pools& p = BuildPools();
  g_pools.store(&p, std::memory_order_release);
  return p;
}

// The node groups of the thread's open batches: slots taken from a pool and not yet used, and slots of
// destroyed nodes not yet given back.
// The small storage classes, which trees take most often, go the same way.
constexpr u32 kNodeGroup = 32;
constexpr uintptr_t kPrefetchSteps = 8;  // how far ahead along a run of free slots TakeNode reaches
constexpr u32 kGroupedClasses = 3;  // capacities 4, 16 and 64
// The first `spare` elements of spareSlots are unused pool slots, handed out from the top down.
// The first `dead` elements of deadSlots hold slots of destroyed nodes in the order they were
// freed.
struct NodeGroup {
  u32 spare;
  u32 dead;
  void* spareSlots[kNodeGroup];
  void* deadSlots[kNodeGroup];
};
// String references a batch drops, counted per entry and given back at the batch's close: a tree's
// keys and texts repeat, and one atomic subtraction per distinct entry replaces one per handle (each
// of which also held back the loads of the walk behind it). A deferred drop only keeps a count higher
// for a while, never lower, and entries are never freed, so nothing can read a freed entry or see a
// count run below what its other holders hold. Direct-mapped by address; the first entry to take a
// slot keeps it, and one that clashes with it is dropped at once (a tree's keys, met first and most
// often, are not pushed out by the many texts that each appear a few times).
constexpr u32 kDeferredSlots = 256;
// entry[i] means something only while count[i] is not zero; a flush resets the counts and leaves
// the old pointers in place.
struct DeferredReleases {
  SharedStringEntry* entry[kDeferredSlots];
  u32 count[kDeferredSlots];
};
// `depth` counts the open batches of this thread, which may nest. The groups and deferred releases
// are filled only while it is above zero and are emptied when it returns to zero.
struct ThreadNodes {
  u32 depth;
  DeferredReleases releases;
  NodeGroup dicts;
  NodeGroup arrays;
  NodeGroup entries[kGroupedClasses];
  NodeGroup items[kGroupedClasses];
};
constinit thread_local ThreadNodes t_nodes{};

// Outside a batch each call locks the pool for one slot. Inside one, the thread's group is
// refilled with 32 slots under a single lock and the next 31 calls need none. Slots freed in the
// batch are not reused directly; they first go back through the pool.
template <class Lock>
void* TakeNode(ObjectPool& pool, Lock& lock, NodeGroup& g) {
  if (t_nodes.depth == 0) {
    LockGuard<Lock> guard(lock);
    return pool.Allocate();
  }
  if (g.spare == 0) {
    // Handed out in the order the pool gives them. With GiveBackDead's order this makes a group of
    // slots come back in the order it was freed, that is the order a tree's walk freed them, which is
    // the order the previous tree was built in: trees read and dropped again and again keep taking
    // their nodes in runs of neighbouring slots, instead of in an order that each round scrambles
    // further (a large tree then missed the cache on nearly every node it took).
    // The pool's list runs through the slots themselves, so each step waits for the slot before; the
    // slots of a run lie at one distance from each other, and the slot that far on ahead is asked for
    // early (a guess that is wrong at a run's end costs nothing but the prefetch).
    LockGuard<Lock> guard(lock);
    uintptr_t previous = 0;
    // Filled from the top index down because slots are taken from the top: the first slot the pool
    // gives lands in element 31 and is the first one handed out.
    for (u32 i = kNodeGroup; i > 0; --i) {
      void* slot = pool.Allocate();
      const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
      // With slots at 0x1000 and 0x1040 the distance is 0x40, so 0x1240 is prefetched. The
      // unsigned difference wraps, so runs that descend in memory work the same way. The first
      // round has no distance yet.
      if (previous) __builtin_prefetch(reinterpret_cast<const void*>(at + (at - previous) * kPrefetchSteps));
      previous = at;
      g.spareSlots[i - 1] = slot;
    }
    g.spare = kNodeGroup;
  }
  return g.spareSlots[--g.spare];
}

// The pool hands out the last slot freed first: the group goes back last slot first, so that it comes
// out again in the order it was freed.
template <class Lock>
void GiveBackDead(ObjectPool& pool, Lock& lock, NodeGroup& g) {
  LockGuard<Lock> guard(lock);
  for (u32 i = g.dead; i > 0; --i) pool.Free(g.deadSlots[i - 1]);
  g.dead = 0;
}

// The object in the slot must already be destroyed. In a batch the slot is only noted down; when
// 32 are waiting they go back to the pool together before the new one is recorded.
template <class Lock>
void GiveNode(ObjectPool& pool, Lock& lock, NodeGroup& g, void* slot) {
  if (t_nodes.depth == 0) {
    LockGuard<Lock> guard(lock);
    pool.Free(slot);
    return;
  }
  if (g.dead == kNodeGroup) GiveBackDead(pool, lock, g);
  g.deadSlots[g.dead++] = slot;
}

// Empties a group when the outermost batch closes. Spares go back starting with the one taken from
// the pool last, which undoes the refill and leaves the pool's list as it was. The dead slots
// follow, also last first, so they are the next to be handed out.
template <class Lock>
void SettleGroup(ObjectPool& pool, Lock& lock, NodeGroup& g) {
  if (g.spare == 0 && g.dead == 0) return;
  LockGuard<Lock> guard(lock);
  for (u32 i = 0; i < g.spare; ++i) pool.Free(g.spareSlots[i]);
  for (u32 i = g.dead; i > 0; --i) pool.Free(g.deadSlots[i - 1]);
  g.spare = g.dead = 0;
}

// Relaxed order is enough because reaching zero frees nothing here: no other memory access depends
// on this count. The check catches more drops than there were references.
void DropReferences(SharedStringEntry* e, u32 n) {
  const u32 previous = e->refCount.fetch_sub(n, std::memory_order_relaxed);
  CORE_CHECK(previous >= n);
}

u32 DeferredSlot(const SharedStringEntry* e) {
  // The multiplication binds tighter than the final shift, so the top eight bits of the product
  // choose a slot from 0 to 255. The three low address bits are dropped first.
  return static_cast<u32>((reinterpret_cast<uintptr_t>(e) >> 3) * 0x9E3779B97F4A7C15ull >> 56);
}
static_assert(kDeferredSlots == 256, "DeferredSlot keeps the top eight bits");

// Clearing the count is what frees the slot for another entry in the next batch.
void FlushReleases(DeferredReleases& r) {
  for (u32 i = 0; i < kDeferredSlots; ++i) {
    if (r.count[i] == 0) continue;
    DropReferences(r.entry[i], r.count[i]);
    r.count[i] = 0;
  }
}

}  // namespace

namespace DictMemory {
// The Dict and DictArray constructors call this so that the pools are complete before the
// container is. Statics are destroyed in reverse order of completion, so a static container still
// finds the pools alive when it is torn down.
void Touch() { (void)GetPools(); }

// In a batch, five drops of one entry become a count of 5 and a single atomic subtraction at the
// close. An entry whose slot is held by a different one is dropped at once.
void ReleaseString(SharedStringEntry* e) {
  if (e->length == 0) return;  // the empty entry is not counted
  ThreadNodes& t = t_nodes;
  if (t.depth == 0) {
    DropReferences(e, 1);
    return;
  }
  DeferredReleases& r = t.releases;
  const u32 slot = DeferredSlot(e);
  if (r.count[slot] == 0) {
    r.entry[slot] = e;
    r.count[slot] = 1;
  } else if (r.entry[slot] == e) {
    ++r.count[slot];
  } else {
    DropReferences(e, 1);
  }
}

NodeBatch::NodeBatch() { ++t_nodes.depth; }
// Only the outermost batch settles. Nothing may remain in the groups afterwards, because at depth
// zero TakeNode and GiveNode go straight to the pool and would not see what was left behind.
NodeBatch::~NodeBatch() {
  ThreadNodes& t = t_nodes;
  if (--t.depth != 0) return;
  FlushReleases(t.releases);
  Pools& p = GetPools();
  SettleGroup(p.dicts, p.dictLock, t.dicts);
  SettleGroup(p.arrays, p.arrayLock, t.arrays);
  for (u32 c = 0; c < kGroupedClasses; ++c) {
    SettleGroup(p.entries[c].pool, p.entries[c].lock, t.entries[c]);
    SettleGroup(p.items[c].pool, p.items[c].lock, t.items[c]);
  }
}

Dict* NewDict() {
  Pools& p = GetPools();
  return new (TakeNode(p.dicts, p.dictLock, t_nodes.dicts)) Dict();
}
// The destructor runs while the slot is still owned. After GiveNode the slot can be handed to
// another caller, so `d` must not be touched again.
void DeleteDict(Dict* d) {
  d->~Dict();
  Pools& p = GetPools();
  GiveNode(p.dicts, p.dictLock, t_nodes.dicts, d);
}
DictArray* NewArray() {
  Pools& p = GetPools();
  return new (TakeNode(p.arrays, p.arrayLock, t_nodes.arrays)) DictArray();
}
void DeleteArray(DictArray* a) {
  a->~DictArray();
  Pools& p = GetPools();
  GiveNode(p.arrays, p.arrayLock, t_nodes.arrays, a);
}

// Returns raw memory without constructed entries. Capacities 4, 16 and 64 go through the thread's
// groups, 256 and 1024 lock their pool on each call, and any other size comes from the global
// heap.
void* AllocEntries(u32 capacity) {
  const int c = ClassOf(capacity);
  if (c < 0) return GlobalHeap::Alloc(sizeof(DictEntry) * u64(capacity), 16);
  LockedPool& pool = GetPools().entries[c];
  if (c < static_cast<int>(kGroupedClasses)) return TakeNode(pool.pool, pool.lock, t_nodes.entries[c]);
  return pool.Allocate();
}
// `capacity` must be the one passed to AllocEntries, since it alone decides which pool or heap
// gets the block. Null is accepted, so a container without storage needs no special case.
void FreeEntries(void* p, u32 capacity) {
  if (!p) return;
  const int c = ClassOf(capacity);
  if (c < 0) return GlobalHeap::Free(p);
  LockedPool& pool = GetPools().entries[c];
  if (c < static_cast<int>(kGroupedClasses))
    GiveNode(pool.pool, pool.lock, t_nodes.entries[c], p);
  else
    pool.Free(p);
}
// Same routing as AllocEntries, but with slots sized for DictValue; blocks of the two kinds must
// not be mixed.
void* AllocItems(u32 capacity) {
  const int c = ClassOf(capacity);
  if (c < 0) return GlobalHeap::Alloc(sizeof(DictValue) * u64(capacity), 16);
  LockedPool& pool = GetPools().items[c];
  if (c < static_cast<int>(kGroupedClasses)) return TakeNode(pool.pool, pool.lock, t_nodes.items[c]);
  return pool.Allocate();
}
void FreeItems(void* p, u32 capacity) {
  if (!p) return;
  const int c = ClassOf(capacity);
  if (c < 0) return GlobalHeap::Free(p);
  LockedPool& pool = GetPools().items[c];
  if (c < static_cast<int>(kGroupedClasses))
    GiveNode(pool.pool, pool.lock, t_nodes.items[c], p);
  else
    pool.Free(p);
}
}  // namespace DictMemory

// ---------------------------------------------------------------------------------------------------
// Values

namespace {

// Rotating scratch texts for numbers formatted on request (the same scheme as the temporary format
// buffers: one atomic counter, a text stays valid until 128 further formats on any thread).
constexpr u32 kScratchCount = 128;
// The longest i64 text has 20 characters, and the largest f32 printed with three decimals has 44
// including its sign, so both fit with the terminator.
constexpr u32 kScratchSize = 64;
char g_scratch[kScratchCount][kScratchSize];
std::atomic<u32> g_scratchNext{0};

// The counter may wrap: 2^32 is a multiple of 128, so the rotation goes on without a jump. Relaxed
// order suffices, as only distinct numbers are needed.
char* NextScratch() { return g_scratch[g_scratchNext.fetch_add(1, std::memory_order_relaxed) % kScratchCount]; }

u32 FormatInt(char* buffer, i64 v) {
  auto r = std::to_chars(buffer, buffer + kScratchSize - 1, v);
  *r.ptr = '\0';
  return static_cast<u32>(r.ptr - buffer);
}

// "%5.3f": never shorter than five characters for a finite value, so the width never pads.
u32 FormatFloat(char* buffer, f32 v) {
  // Infinity and NaN are shorter than five characters, so here the width does pad: infinity
  // becomes "  inf". to_chars would write it without the spaces.
  if (!std::isfinite(v)) return static_cast<u32>(std::snprintf(buffer, kScratchSize, "%5.3f", static_cast<double>(v)));
  auto r = std::to_chars(buffer, buffer + kScratchSize - 1, static_cast<double>(v), std::chars_format::fixed, 3);
  *r.ptr = '\0';
  return static_cast<u32>(r.ptr - buffer);
}

// The range covers tab, line feed, vertical tab, form feed and carriage return, whatever the
// locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Base-10: white space, an optional sign, digits up to the first other character; saturating.
i64 ParseDecimalSaturating(const char* p, u32 n) {
  u32 i = 0;
  while (i < n && IsSpace(p[i])) ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  // The limit is a magnitude: 2^63 for negative numbers and 2^63 - 1 for the others, as the
  // negative range reaches one further.
  const u64 limit = negative ? u64(1) << 63 : (u64(1) << 63) - 1;
  u64 v = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    const u32 d = static_cast<u32>(p[i] - '0');
    // Tests v * 10 + d > limit without overflowing. For a positive number with v =
    // 922337203685477580, the digit 7 passes and gives the maximum, while 8 lowers the quotient to
    // ...579 and saturates.
    if (v > (limit - d) / 10) {
      v = limit;
      break;
    }
    v = v * 10 + d;
  }
  // The negation is done unsigned because a magnitude of 2^63 has no positive i64; 0 - 2^63 wraps
  // to 2^63, which converts to the minimum.
  return negative ? static_cast<i64>(0 - v) : static_cast<i64>(v);
}

// Takes a plus sign but no minus: "-5" stops before its first digit and yields 0. Text without
// digits also yields 0, and overflow yields the largest u64.
u64 ParseUnsignedSaturating(const char* p, u32 n) {
  u32 i = 0;
  while (i < n && IsSpace(p[i])) ++i;
  if (i < n && p[i] == '+') ++i;
  u64 v = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    const u32 d = static_cast<u32>(p[i] - '0');
    if (v > (~u64(0) - d) / 10) return ~u64(0);
    v = v * 10 + d;
  }
  return v;
}

// Converting an out-of-range float to an integer is undefined in C++, so the range is tested
// first. 2^63 is exact as a float but the largest i64 is not, hence >= above and < below; -2^63
// itself converts normally.
i64 TruncateToInt64(f32 f) {
  if (std::isnan(f)) return 0;
  if (f >= 9223372036854775808.0f) return std::numeric_limits<i64>::max();
  if (f < -9223372036854775808.0f) return std::numeric_limits<i64>::min();
  return static_cast<i64>(f);
}

// Storage of `allocated` slots (at least count) holding the count first old ones; the old storage goes
// back. Keys and values hold no pointers into themselves, so moving them is a byte copy.
template <class T>
T* MoveStorage(T* old, u32 count, u32 oldAllocated, u32 allocated, void* (*take)(u32), void (*give)(void*, u32)) {
  // Zero slots means no block at all. The count test also keeps memcpy from being called with null
  // pointers.
  T* fresh = allocated ? static_cast<T*>(take(allocated)) : nullptr;
  if (count) std::memcpy(static_cast<void*>(fresh), old, sizeof(T) * count);
  // The old block is returned without running destructors: its objects live on in the new block,
  // and destroying them would drop references that are still held.
  give(old, oldAllocated);
  return fresh;
}

i32 SaturateToInt32(i64 v) {
  if (v > std::numeric_limits<i32>::max()) return std::numeric_limits<i32>::max();
  if (v < std::numeric_limits<i32>::min()) return std::numeric_limits<i32>::min();
  return static_cast<i32>(v);
}

u32 Mix32(u32 h) { return MurmurFinalize32(h); }

}  // namespace

// Numbers and bools give an empty view, not their text. The view takes no reference on the string.
StringView DictValue::AsStringView() const {
  if (m_kind != DICT_STRING) return StringView();
  const SharedStringEntry* e = Payload<SharedStringEntry*>();
  return StringView(e->Text(), e->length);
}

// A string is true when it is not empty, so "false" and "0" both count as true. An empty dict or
// array is true as well, and so is a NaN.
bool DictValue::ToBool() const {
  switch (m_kind) {
    case DICT_BOOL: return AsBool();
    case DICT_INT: return AsInt() != 0;
    case DICT_FLOAT: return AsFloat() != 0.0f;
    case DICT_STRING: return Payload<SharedStringEntry*>()->length != 0;
    case DICT_OBJECT:
    case DICT_ARRAY: return true;
    default: return false;
  }
}

// Text is read up to the first character that is not a digit, so "12abc" gives 12, and a float
// loses its fraction, so 2.9 gives 2. Null, dicts and arrays give 0.
i64 DictValue::ToInt64() const {
  switch (m_kind) {
    case DICT_BOOL: return AsBool() ? 1 : 0;
    case DICT_INT: return AsInt();
    case DICT_FLOAT: return TruncateToInt64(AsFloat());
    case DICT_STRING: {
      const SharedStringEntry* e = Payload<SharedStringEntry*>();
      return ParseDecimalSaturating(e->Text(), e->length);
    }
    default: return 0;
  }
}

i32 DictValue::ToInt32() const {
  switch (m_kind) {
    case DICT_BOOL: return AsBool() ? 1 : 0;
    // An integer keeps its low 32 bits while floats and strings saturate: the integer 4294967297
    // gives 1, the string "4294967297" gives 2147483647.
    case DICT_INT: return static_cast<i32>(static_cast<u32>(static_cast<u64>(AsInt())));
    case DICT_FLOAT:
    case DICT_STRING: return SaturateToInt32(ToInt64());
    default: return 0;
  }
}

// Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
f32 DictValue::ToFloat() const {
  switch (m_kind) {
    case DICT_BOOL: return AsBool() ? 1.0f : 0.0f;
    case DICT_INT: return static_cast<f32>(AsInt());
    case DICT_FLOAT: return AsFloat();
    case DICT_STRING: return StrToFloat(Payload<SharedStringEntry*>()->Text());
    default: return 0.0f;
  }
}

// Null, dict and array values give a null pointer, so callers must test the result. Texts of
// numbers sit in the rotating scratch and must be copied if they are to be kept.
const char* DictValue::ToCString() const {
  switch (m_kind) {
    case DICT_BOOL: return AsBool() ? "true" : "false";
    case DICT_INT: {
      char* s = NextScratch();
      FormatInt(s, AsInt());
      return s;
    }
    case DICT_FLOAT: {
      char* s = NextScratch();
      FormatFloat(s, AsFloat());
      return s;
    }
    case DICT_STRING: return Payload<SharedStringEntry*>()->Text();
    default: return nullptr;
  }
}

SharedString DictValue::ToSharedString() const {
  switch (m_kind) {
    case DICT_BOOL: return SharedString(AsBool() ? "true" : "false");
    case DICT_INT: return SharedString::FromNumber(AsInt());
    case DICT_FLOAT: {
      char s[kScratchSize];
      const u32 n = FormatFloat(s, AsFloat());
      return SharedString::FromText(s, n);
    }
    case DICT_STRING: {
      SharedStringEntry* e = Payload<SharedStringEntry*>();
      // Adopt takes over an existing reference, so one is added for it first; this value keeps its
      // own.
      e->AddRef();
      return SharedString::Adopt(e);
    }
    default: return SharedString();
  }
}

// Gives back what the payload owns, deleting a nested dict or array with its node, and leaves a
// null value. Scalars own nothing.
void DictValue::ReleaseSlow() {
  switch (m_kind) {
    case DICT_STRING: DictMemory::ReleaseString(Payload<SharedStringEntry*>()); break;
    case DICT_OBJECT: DictMemory::DeleteDict(Payload<Dict*>()); break;
    case DICT_ARRAY: DictMemory::DeleteArray(Payload<DictArray*>()); break;
    default: break;
  }
  m_kind = DICT_NULL;
  SetRaw(0);
}

void DictValue::SetString(const SharedString& s) {
  SharedStringEntry* e = const_cast<SharedStringEntry*>(s.Entry());
  // The new reference is taken before the old one is dropped, so setting a value to the string it
  // already holds never lets the count dip.
  e->AddRef();
  Release();
  SetPayload(e);
  m_kind = DICT_STRING;
}

void DictValue::SetString(const SharedStringKey& key) {
  // Interned before the release, since key.text may point into the string this value holds. The
  // reference that comes with the interned entry is the one the value keeps.
  SharedStringEntry* e = SharedStringTable::Intern(key.text, key.length, key.hash);
  Release();
  SetPayload(e);
  m_kind = DICT_STRING;
}

void DictValue::SetStringMove(SharedString&& s) {
  // Detach hands over the reference that `s` held, so no count changes for the new string.
  SharedStringEntry* e = s.Detach();
  Release();
  SetPayload(e);
  m_kind = DICT_STRING;
}

// Expects raw storage: nothing is released first, so calling it on a live value would leak that
// value's payload.
void DictValue::ConstructFromKey(DictValue* storage, const SharedStringKey& key) {
  auto* v = new (storage) DictValue();
  v->SetPayload(SharedStringTable::Intern(key.text, key.length, key.hash));
  v->m_kind = DICT_STRING;
}

void DictValue::SetDictMove(Dict& source) {
  Dict* d = DictMemory::NewDict();
  // The swap takes the contents out before Release, which may destroy `source` itself when it is
  // nested in this value. Otherwise `source` is left as an empty dict.
  d->Swap(source);
  Release();
  SetPayload(d);
  m_kind = DICT_OBJECT;
}

void DictValue::SetDictCopy(const Dict& source) {
  Dict* d = DictMemory::NewDict();
  d->Assign(source);
  Release();
  SetPayload(d);
  m_kind = DICT_OBJECT;
}

void DictValue::SetArrayMove(DictArray& source) {
  DictArray* a = DictMemory::NewArray();
  a->Swap(source);
  Release();
  SetPayload(a);
  m_kind = DICT_ARRAY;
}

void DictValue::SetArrayCopy(const DictArray& source) {
  DictArray* a = DictMemory::NewArray();
  a->Assign(source);
  Release();
  SetPayload(a);
  m_kind = DICT_ARRAY;
}

// A value that is already a dict keeps its contents; any other kind is replaced by an empty dict.
// The dict has its own pool slot, so the reference survives moves of this value until the value is
// released or changes kind.
Dict& DictValue::MakeDict() {
  if (m_kind == DICT_OBJECT) return *Payload<Dict*>();
  Dict* d = DictMemory::NewDict();
  Release();
  SetPayload(d);
  m_kind = DICT_OBJECT;
  return *d;
}

DictArray& DictValue::MakeArray() {
  if (m_kind == DICT_ARRAY) return *Payload<DictArray*>();
  DictArray* a = DictMemory::NewArray();
  Release();
  SetPayload(a);
  m_kind = DICT_ARRAY;
  return *a;
}

void DictValue::Assign(const DictValue& source) {
  if (this == &source) return;
  // The copy is made before this value is released, so a source inside this value's tree survives.
  u64 raw = source.Raw();
  // Scalars are complete in the raw bits. A string shares its entry and needs one more reference,
  // while a dict or array is copied deeply and its new address replaces the one in `raw`.
  switch (source.m_kind) {
    case DICT_STRING: source.Payload<SharedStringEntry*>()->AddRef(); break;
    case DICT_OBJECT: {
      Dict* d = DictMemory::NewDict();
      d->Assign(*source.Payload<Dict*>());
      std::memcpy(&raw, &d, sizeof(d));
      break;
    }
    case DICT_ARRAY: {
      DictArray* a = DictMemory::NewArray();
      a->Assign(*source.Payload<DictArray*>());
      std::memcpy(&raw, &a, sizeof(a));
      break;
    }
    default: break;
  }
  // Read before Release, which may destroy `source`.
  const u32 kind = source.m_kind;
  Release();
  SetRaw(raw);
  m_kind = kind;
}

bool DictValue::Equals(const DictValue& a, const DictValue& b) {
  if (a.m_kind != b.m_kind) return false;
  switch (a.m_kind) {
    case DICT_NULL: return true;
    case DICT_BOOL: return a.AsBool() == b.AsBool();
    case DICT_INT: return a.AsInt() == b.AsInt();
    // Compared by bits: 0.0 and -0.0 differ, and a NaN equals one with the same bits. This agrees
    // with Hash, which mixes the same bits.
    case DICT_FLOAT: return a.Payload<u32>() == b.Payload<u32>();
    // Strings are interned, so equal texts share one entry and comparing addresses is enough.
    case DICT_STRING: return a.Payload<SharedStringEntry*>() == b.Payload<SharedStringEntry*>();
    case DICT_OBJECT: return Dict::Equals(*a.Payload<Dict*>(), *b.Payload<Dict*>());
    case DICT_ARRAY: return DictArray::Equals(*a.Payload<DictArray*>(), *b.Payload<DictArray*>());
    default: return false;
  }
}

// Values that Equals calls equal hash alike. Each scalar kind mixes in its own constant, so that
// true and the integer 1 start from different inputs. Strings hash their text, not their address,
// which keeps the result independent of where entries lie.
u32 DictValue::Hash() const {
  switch (m_kind) {
    case DICT_BOOL: return Mix32(0x100u | (AsBool() ? 1u : 0u));
    case DICT_INT: {
      const u64 v = static_cast<u64>(AsInt());
      return Mix32(static_cast<u32>(v) ^ Mix32(static_cast<u32>(v >> 32) ^ 0x200u));
    }
    case DICT_FLOAT: return Mix32(Payload<u32>() ^ 0x3000u);
    case DICT_STRING: {
      const SharedStringEntry* e = Payload<SharedStringEntry*>();
      return Mix32(Fnv1a32(e->Text(), e->length) ^ 0x40000u);
    }
    case DICT_OBJECT: return Payload<Dict*>()->Hash();
    case DICT_ARRAY: return Payload<DictArray*>()->Hash();
    default: return 0x9e3779b9u;
  }
}

u32 DictValue::BinarySize() const {
  switch (m_kind) {
    case DICT_BOOL: return 1;
    case DICT_INT: return 8;
    case DICT_FLOAT: return 4;
    // The extra byte is counted even for an empty string, so "ab" takes 3.
    case DICT_STRING: return Payload<SharedStringEntry*>()->length + 1;
    case DICT_OBJECT: return Payload<Dict*>()->BinarySize();
    case DICT_ARRAY: return Payload<DictArray*>()->BinarySize();
    default: return 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Arrays

DictArray::DictArray() { DictMemory::Touch(); }

DictArray::DictArray(const DictArray& o) : DictArray() {
  // One reservation up front, so the appends below need not move the items while copying.
  Reserve(o.m_count);
  for (const DictValue& v : o) Append().Assign(v);
}

// The new value is null. The reference holds only until the storage next moves, so a later Append
// may invalidate it.
DictValue& DictArray::Append() {
  if (m_count == m_capacity) GrowTo(DictGrowCapacity(m_capacity));
  DictValue* v = new (&m_items[m_count]) DictValue();
  ++m_count;
  return *v;
}

// Keeps the storage for reuse, unlike Dict::Clear; Free gives it back too.
void DictArray::Clear() {
  if (m_count == 0) return;
  DictMemory::NodeBatch batch;  // nested nodes go back in groups
  for (u32 i = 0; i < m_count; ++i) m_items[i].~DictValue();
  m_count = 0;
}

void DictArray::Free() {
  Clear();
  Reallocate(0);
}

// Shrinking destroys values from the end first, so that only survivors are moved: with 10 items
// and a new capacity of 4, items 9 to 4 go. Storage then gets exactly the new size, whether larger
// or smaller.
void DictArray::Reallocate(u32 newCapacity) {
  while (m_count > newCapacity) m_items[--m_count].~DictValue();
  if (newCapacity != m_allocated) SetStorage(newCapacity);
  m_capacity = newCapacity;
}

// m_capacity is the size the container reports and m_allocated the slots it really has, never
// fewer. Growth within the allocated slots only changes the number.
void DictArray::GrowTo(u32 c) {
  if (c > m_allocated) SetStorage(DictGrowStorage(m_allocated, c));
  m_capacity = c;
}

void DictArray::SetStorage(u32 allocated) {
  m_items = MoveStorage(m_items, m_count, m_allocated, allocated, DictMemory::AllocItems, DictMemory::FreeItems);
  m_allocated = allocated;
}

void DictArray::Assign(const DictArray& source) {
  if (this == &source) return;
  // Copied in full first, because `source` may be nested in this array and would be destroyed by
  // Clear.
  DictArray copy(source);
  Clear();
  Swap(copy);
}

void DictArray::RemoveAt(u32 i) {
  CORE_CHECK(i < m_count);
  m_items[i].~DictValue();
  // The later values slide down as bytes, keeping their order; with 5 items, removing item 1 moves
  // 3. The vacated last slot is not destroyed, since its value now lives one slot lower.
  std::memmove(static_cast<void*>(m_items + i), m_items + i + 1, sizeof(DictValue) * (m_count - i - 1));
  --m_count;
}

bool DictArray::Equals(const DictArray& a, const DictArray& b) {
  if (a.m_count != b.m_count) return false;
  for (u32 i = 0; i < a.m_count; ++i) {
    if (!DictValue::Equals(a.m_items[i], b.m_items[i])) return false;
  }
  return true;
}

u32 DictArray::Hash() const {
  u32 h = Mix32(0x600u + m_count);
  // Each step feeds on the one before, so order matters here, as it does in Equals.
  for (const DictValue& v : *this) h = Mix32(h * 31u + v.Hash());
  return h;
}

u32 DictArray::BinarySize() const {
  // Four bytes for the array itself plus its items: the integer 1 and the string "ab" make 4 + 8 +
  // 3 = 15.
  u32 n = 4;
  for (const DictValue& v : *this) n += v.BinarySize();
  return n;
}

// ---------------------------------------------------------------------------------------------------
// Objects

Dict::Dict() { DictMemory::Touch(); }

Dict::Dict(const Dict& o) : Dict() {
  if (o.m_count == 0) return;
  GrowTo(DictCapacityFor(0, o.m_count));
  for (const Entry& e : o) {
    // The entry starts with a null value and is filled by Assign, which copies nested trees. No
    // index is kept during the loop; it is built once at the end.
    new (&m_entries[m_count]) Entry{e.key, DictValue()};
    m_entries[m_count].value.Assign(e.value);
    ++m_count;
  }
  if (m_count > kIndexThreshold) BuildIndex();
}

// The index holds entry numbers of its own block, so it has to travel with the entries. No entry
// is copied, so pointers to values stay valid but now belong to the other dict.
void Dict::Swap(Dict& o) {
  std::swap(m_entries, o.m_entries);
  std::swap(m_count, o.m_count);
  std::swap(m_capacity, o.m_capacity);
  std::swap(m_index, o.m_index);
  std::swap(m_indexMask, o.m_indexMask);
  std::swap(m_allocated, o.m_allocated);
}

void Dict::Clear() {
  if (m_count) {
    DictMemory::NodeBatch batch;  // nested nodes go back in groups, string references by entry
    for (u32 i = 0; i < m_count; ++i) {
      Entry& e = m_entries[i];
      // Detaching the key lets its reference join the batch's deferred releases; the destructor
      // after it then has only the value left to release.
      DictMemory::ReleaseString(e.key.Detach());
      e.~Entry();
    }
  }
  // The batch has closed by now, so unless an outer one is open this block goes straight back to
  // its pool or heap.
  DictMemory::FreeEntries(m_entries, m_allocated);
  FreeIndex();
  m_entries = nullptr;
  m_count = 0;
  m_capacity = 0;
  m_allocated = 0;
}

void Dict::Assign(const Dict& source) {
  if (this == &source) return;
  // The old contents leave with `copy` at the end of the scope, after `source` has been read, so a
  // source nested in this dict works too.
  Dict copy(source);
  Swap(copy);
}

void Dict::Reserve(u32 n) {
  if (n > m_capacity) GrowTo(DictCapacityFor(m_capacity, n));
}

// An empty dict gives up its storage altogether. Otherwise the block shrinks only when the fitted
// size is smaller, which may move the entries and invalidate pointers to values.
void Dict::FitCapacity() {
  if (m_count == 0) {
    Clear();
    return;
  }
  const u32 fit = DictCapacityFor(0, m_count);
  if (fit < m_allocated) SetStorage(fit);
  if (fit < m_capacity) m_capacity = fit;
}

void Dict::GrowTo(u32 c) {
  if (c > m_allocated) SetStorage(DictGrowStorage(m_allocated, c));
  m_capacity = c;
}

void Dict::SetStorage(u32 allocated) {
  m_entries =
      MoveStorage(m_entries, m_count, m_allocated, allocated, DictMemory::AllocEntries, DictMemory::FreeEntries);
  // Set before the index is considered, because BuildIndex sizes the table from m_allocated.
  m_allocated = allocated;
  // The index holds entry numbers, not addresses: it is rebuilt only when its size changes.
  if (m_index && m_indexMask + 1 != IndexSizeFor(allocated)) BuildIndex();
}

void Dict::FreeIndex() {
  if (m_index) GlobalHeap::Free(m_index);
  m_index = nullptr;
  m_indexMask = 0;
}

// A power-of-two size of at least twice the storage, so the table is never more than half full.
u32 Dict::IndexSizeFor(u32 allocated) {
  // At least 64 slots: 64 entries need 128 and 100 need 256. The spare half guarantees an empty
  // slot, which is what ends every probe. The comparison is 64-bit so that doubling cannot
  // overflow.
  u32 size = 64;
  while (size < u64(allocated) * 2) size <<= 1;
  return size;
}

// A table of the new size; an old one gives its slots over as they are (their hashes are stored), else
// the entries are inserted.
void Dict::BuildIndex() {
  const u32 size = IndexSizeFor(m_allocated);
  u64* old = m_index;
  const u32 oldSize = old ? m_indexMask + 1 : 0;
  m_index = static_cast<u64*>(GlobalHeap::Alloc(sizeof(u64) * size, 16));
  m_indexMask = size - 1;
  // Zero marks an empty slot. A used one holds the key's hash in the high 32 bits and the entry
  // number plus one in the low 32, so entry 0 does not look empty.
  std::memset(m_index, 0, sizeof(u64) * size);
  if (old) {
    for (u32 s = 0; s < oldSize; ++s) {
      if (const u64 v = old[s]) IndexPut(static_cast<u32>(v >> 32), static_cast<u32>(v) - 1);
    }
    GlobalHeap::Free(old);
  } else {
    for (u32 i = 0; i < m_count; ++i) IndexPut(m_entries[i].key.Hash(), i);
  }
}

// Linear probing from the hash's home slot. With mask 63, hash 0x45 starts at slot 5, and entry 3
// is stored with 4 in the low half. Duplicates are not looked for; the caller has to know the
// entry is new.
void Dict::IndexPut(u32 hash, u32 entry) {
  u32 slot = hash & m_indexMask;
  while (m_index[slot] != 0) slot = (slot + 1) & m_indexMask;
  m_index[slot] = u64(hash) << 32 | (entry + 1);
}

void Dict::IndexInsert(u32 entry) { IndexPut(m_entries[entry].key.Hash(), entry); }

i32 Dict::IndexFind(const SharedStringKey& key) const {
  for (u32 slot = key.hash & m_indexMask;; slot = (slot + 1) & m_indexMask) {
    const u64 v = m_index[slot];
    if (v == 0) return -1;
    const u32 e = static_cast<u32>(v) - 1;
    // The stored hash is compared first, so most mismatches are settled without reading the entry
    // or its key.
    if (static_cast<u32>(v >> 32) == key.hash && key.Matches(m_entries[e].key.Entry())) return static_cast<i32>(e);
  }
}

// Small dicts have no index and are scanned in entry order.
i32 Dict::IndexOf(const SharedStringKey& key) const {
  if (m_index) return IndexFind(key);
  for (u32 i = 0; i < m_count; ++i) {
    if (key.Matches(m_entries[i].key.Entry())) return static_cast<i32>(i);
  }
  return -1;
}

// The key is already interned, so its entry's address identifies it and no text is compared.
i32 Dict::IndexOfKey(const SharedString& key) const {
  const SharedStringEntry* k = key.Entry();
  if (m_index) {
    for (u32 slot = k->hash & m_indexMask;; slot = (slot + 1) & m_indexMask) {
      const u64 v = m_index[slot];
      if (v == 0) return -1;
      const u32 e = static_cast<u32>(v) - 1;
      if (static_cast<u32>(v >> 32) == k->hash && m_entries[e].key.Entry() == k) return static_cast<i32>(e);
    }
  }
  for (u32 i = 0; i < m_count; ++i) {
    if (m_entries[i].key.Entry() == k) return static_cast<i32>(i);
  }
  return -1;
}

// The pointer holds until entries are added or removed, as either can move them.
DictValue* Dict::Find(const SharedStringKey& key) {
  const i32 i = IndexOf(key);
  return i < 0 ? nullptr : &m_entries[i].value;
}
const DictValue* Dict::Find(const SharedStringKey& key) const {
  const i32 i = IndexOf(key);
  return i < 0 ? nullptr : &m_entries[i].value;
}
const DictValue* Dict::FindByKey(const SharedString& key) const {
  const i32 i = IndexOfKey(key);
  return i < 0 ? nullptr : &m_entries[i].value;
}
// Null both for a missing key and for a value that is not a dict. The nested dict comes back
// mutable even though this one is const.
Dict* Dict::FindDict(const SharedStringKey& key) const {
  const DictValue* v = Find(key);
  return v ? v->AsDict() : nullptr;
}
DictArray* Dict::FindArray(const SharedStringKey& key) const {
  const DictValue* v = Find(key);
  return v ? v->AsArray() : nullptr;
}
bool Dict::GetDict(const SharedStringKey& key, Dict*& out) const {
  Dict* d = FindDict(key);
  if (d) out = d;
  return d != nullptr;
}
// Unlike GetDict, this overwrites `out` with null when the key exists without an array; only a
// missing key leaves it alone.
bool Dict::GetArray(const SharedStringKey& key, DictArray*& out) const {
  const DictValue* v = Find(key);
  if (!v) return false;
  out = v->AsArray();
  return out != nullptr;
}

// The default covers a missing key only. A value that does not convert, such as a nested dict,
// gives 0.
i32 Dict::GetInt(const SharedStringKey& key, i32 defaultValue) const {
  const DictValue* v = Find(key);
  return v ? v->ToInt32() : defaultValue;
}
i64 Dict::GetInt64(const SharedStringKey& key, i64 defaultValue) const {
  const DictValue* v = Find(key);
  return v ? v->ToInt64() : defaultValue;
}
u64 Dict::GetUInt64(const SharedStringKey& key, u64 defaultValue) const {
  const DictValue* v = Find(key);
  if (!v) return defaultValue;
  // Strings are parsed as unsigned so that values above the i64 range survive, such as
  // "18446744073709551615". Other kinds go through i64, so the integer -1 becomes the largest u64.
  if (v->IsString()) {
    const StringView s = v->AsStringView();
    return ParseUnsignedSaturating(s.ptr, s.len);
  }
  return static_cast<u64>(v->ToInt64());
}
bool Dict::GetBool(const SharedStringKey& key, bool defaultValue) const {
  const DictValue* v = Find(key);
  return v ? v->ToBool() : defaultValue;
}
f32 Dict::GetFloat(const SharedStringKey& key, f32 defaultValue) const {
  const DictValue* v = Find(key);
  return v ? v->ToFloat() : defaultValue;
}
// A key that holds null, a dict or an array yields a null pointer, not the default. Number texts
// have the short scratch lifetime of ToCString.
const char* Dict::GetString(const SharedStringKey& key, const char* defaultValue) const {
  const DictValue* v = Find(key);
  return v ? v->ToCString() : defaultValue;
}
// The result says whether the key exists, not whether the value was a number; `out` is untouched
// when it is missing.
bool Dict::TryGetInt(const SharedStringKey& key, i32& out) const {
  const DictValue* v = Find(key);
  if (v) out = v->ToInt32();
  return v != nullptr;
}
bool Dict::TryGetInt64(const SharedStringKey& key, i64& out) const {
  const DictValue* v = Find(key);
  if (v) out = v->ToInt64();
  return v != nullptr;
}
bool Dict::TryGetFloat(const SharedStringKey& key, f32& out) const {
  const DictValue* v = Find(key);
  if (v) out = v->ToFloat();
  return v != nullptr;
}
bool Dict::TryGetBool(const SharedStringKey& key, bool& out) const {
  const DictValue* v = Find(key);
  if (v) out = v->ToBool();
  return v != nullptr;
}
bool Dict::GetIntByKey(const SharedString& key, i32& out) const {
  const DictValue* v = FindByKey(key);
  if (v) out = v->ToInt32();
  return v != nullptr;
}
bool Dict::TryGetSharedString(const SharedStringKey& key, SharedString& out) const {
  const DictValue* v = Find(key);
  if (v) out = v->ToSharedString();
  return v != nullptr;
}
// `out` is written in every case: a missing key and a value without text both give an empty
// string.
void Dict::GetStringByName(const char* name, String& out) const {
  const DictValue* v = Find(SharedStringKey(name));
  const char* text = v ? v->ToCString() : nullptr;
  out.Assign(text ? text : "");
}
void Dict::GetInt64ByName(const char* name, i64& out) const {
  const DictValue* v = Find(SharedStringKey(name));
  out = v ? v->ToInt64() : 0;
}

// Returns -1 for a missing key and 0 for a value that is no array or an empty one. `out` is
// cleared in all cases.
i32 Dict::GetStringArray(const SharedStringKey& key, SharedStringArr& out) const {
  out.Clear();
  const DictValue* v = Find(key);
  if (!v) return -1;
  const DictArray* a = v->AsArray();
  if (!a) return 0;
  out.Reserve(a->Count());
  for (const DictValue& e : *a) {
    if (e.IsString()) {
      SharedStringEntry* s = const_cast<SharedStringEntry*>(e.AsStringEntry());
      s->AddRef();
      out.PushBack(SharedString::Adopt(s));
    } else {
      // Elements that are not strings become empty strings, so positions in `out` match those in
      // the array.
      out.PushBack(SharedString());
    }
  }
  return static_cast<i32>(out.Size());
}

i32 Dict::GetInt64Array(const SharedStringKey& key, Vector<i64>& out) const {
  out.Clear();
  const DictValue* v = Find(key);
  if (!v) return -1;
  const DictArray* a = v->AsArray();
  if (!a) return 0;
  out.Reserve(a->Count());
  for (const DictValue& e : *a) out.PushBack(e.ToInt64());
  return static_cast<i32>(out.Size());
}

void Dict::SetStringArray(const SharedStringKey& key, const SharedStringArr& strings) {
  DictArray& a = GetOrAddArray(key);
  // Whatever array stood under the key is replaced, not extended, but its storage is reused.
  a.Clear();
  a.Reserve(strings.Size());
  for (const SharedString& s : strings) a.AppendSharedString(s);
}

// The key must not be present already; nothing here checks. Storage grows before the entry is
// constructed, and m_count rises before the index is touched, because BuildIndex enters all
// m_count entries, the new one included. So the new entry is indexed by one branch or the other,
// not both.
u32 Dict::AppendNew(const SharedStringKey& key) {
  if (m_count == m_capacity) GrowTo(DictGrowCapacity(m_capacity));
  const u32 i = m_count;
  new (&m_entries[i]) Entry{SharedString(key), DictValue()};
  ++m_count;
  if (m_index)
    IndexInsert(i);
  else if (m_count > kIndexThreshold)
    BuildIndex();
  return i;
}

// As AppendNew, but takes over a key and value that already exist, again without looking for a
// duplicate.
u32 Dict::AppendEntry(SharedString&& key, DictValue&& value) {
  if (m_count == m_capacity) GrowTo(DictGrowCapacity(m_capacity));
  const u32 i = m_count;
  new (&m_entries[i]) Entry{std::move(key), std::move(value)};
  ++m_count;
  if (m_index)
    IndexInsert(i);
  else if (m_count > kIndexThreshold)
    BuildIndex();
  return i;
}

DictValue& Dict::GetOrAdd(const SharedStringKey& key) {
  const i32 i = IndexOf(key);
  if (i >= 0) return m_entries[i].value;
  const u32 added = AppendNew(key);  // may move the entries
  return m_entries[added].value;
}

DictValue& Dict::GetOrAddByKey(const SharedString& key) {
  const i32 i = IndexOfKey(key);
  if (i >= 0) return m_entries[i].value;
  const u32 added = AppendEntry(SharedString(key), DictValue());
  return m_entries[added].value;
}

// Fills the gap with the last entry, so the order of entries changes: removing A from A, B, C
// leaves C, B. The index is adjusted first, as that reads the keys of both entries where they
// still stand.
void Dict::RemoveAt(u32 i) {
  CORE_CHECK(i < m_count);
  const u32 last = m_count - 1;
  if (m_index) {
    if (last <= kIndexThreshold) {
      // Back at or below the threshold: the scan serves again.
      FreeIndex();
    } else {
      // Delete entry i's slot with a backward shift, then point the last entry's slot at i.
      auto slotOf = [&](u32 entry) {
        // Looks for the entry number instead of comparing keys. The loop has no other end, so the
        // entry must be in the index.
        u32 s = m_entries[entry].key.Hash() & m_indexMask;
        while (static_cast<u32>(m_index[s]) != entry + 1) s = (s + 1) & m_indexMask;
        return s;
      };
      u32 hole = slotOf(i);
      m_index[hole] = 0;
      // A lookup stops at the first empty slot, so the hole must not cut off later slots of the
      // same run. Each slot up to the next empty one is checked and moved back if its probe passes
      // the hole.
      for (u32 k = (hole + 1) & m_indexMask; m_index[k] != 0; k = (k + 1) & m_indexMask) {
        const u32 home = static_cast<u32>(m_index[k] >> 32) & m_indexMask;
        // A slot stays when its home lies after the hole and no later than k, counted around the
        // table. With hole 5 and k 6, home 6 stays and home 5 moves. With hole 62 and k 1 in a
        // 64-slot table, homes 63, 0 and 1 stay and 62 moves.
        const bool stays = hole < k ? (home > hole && home <= k) : (home > hole || home <= k);
        if (stays) continue;
        m_index[hole] = m_index[k];
        m_index[k] = 0;
        hole = k;
      }
      if (i != last) {
        // Looked up only now because the shift may have moved this slot. The high half with the
        // hash is kept and only the entry number changes.
        u64& slot = m_index[slotOf(last)];
        slot = (slot & ~u64(0xFFFFFFFFu)) | (i + 1);
      }
    }
  }
  m_entries[i].~Entry();
  // A byte copy moves the last entry into place; its old slot is not destroyed, since ownership
  // went along.
  if (i != last) std::memcpy(static_cast<void*>(&m_entries[i]), &m_entries[last], sizeof(Entry));
  m_count = last;
}

bool Dict::Remove(const SharedStringKey& key) {
  const i32 i = IndexOf(key);
  if (i < 0) return false;
  RemoveAt(static_cast<u32>(i));
  return true;
}

// Order does not matter. With equal counts and unique keys, finding each key of `a` in `b` is
// enough, and no search the other way is needed.
bool Dict::Equals(const Dict& a, const Dict& b) {
  if (&a == &b) return true;
  if (a.m_count != b.m_count) return false;
  for (const Entry& e : a) {
    const DictValue* v = b.FindByKey(e.key);
    if (!v || !DictValue::Equals(e.value, *v)) return false;
  }
  return true;
}

u32 Dict::Hash() const {
  // A sum of per-entry hashes: the same for any entry order.
  u32 sum = 0;
  for (const Entry& e : *this) {
    const u32 k = Fnv1a32(e.key.Text(), e.key.Length());
    // Key and value are mixed together before the sum, so swapping the values of two keys normally
    // changes the result. The sum simply wraps at 32 bits.
    sum += Mix32(k * 0x9E3779B1u ^ e.value.Hash());
  }
  return Mix32(sum ^ Mix32(0x500u + m_count));
}

u32 Dict::BinarySize() const {
  u32 n = 4;
  // Each entry adds its key's length, its value and four bytes: a dict with "ab" set to an integer
  // takes 4 + 2 + 8 + 4 = 18.
  for (const Entry& e : *this) n += e.key.Length() + e.value.BinarySize() + 4;
  return n;
}
