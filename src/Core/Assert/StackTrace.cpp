/*
 * Captures return addresses with backtrace, turns them into names and source lines, and keeps
 * copies of stacks under small integer handles. Formatting runs addresses through Resolve, which
 * asks libdw first and the dynamic symbol table second, and passes the frame to a visitor that
 * appends text. Recorded stacks live in one Store: the arena holds the address arrays and up to
 * four pages hold pointers to them, indexed by handle. The store's lock also covers the libdw
 * session, so lookup and recording wait for each other.
 */
#include "Core/Assert/StackTrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Memory/VirtualMemory.h"
#include "Core/Text/Parse.h"
#include "Core/Time/Timer.h"

namespace {

// ---- the store ----

// Bump allocation in 512 KB chunks from the system; each chunk starts with {previous chunk, start}.
class StackArena {
 public:
  ~StackArena() { CORE_CHECK(m_chunks == 0); }
  // Offsets count from the chunk's start and are rounded up to 8. With 8-byte pointers a stack of
  // three addresses takes 32 bytes with its terminator: in a new chunk it sits at 16 and the next
  // one at 48. What is left of a chunk when a request does not fit stays unused.
  void* Allocate(size_t size) {
    if (size > StackStore::kChunkBytes - kHeader) return nullptr;  // would never fit a chunk
    size_t at = (m_offset + 7) & ~size_t(7);
    if (!m_current || at + size > StackStore::kChunkBytes) {
      VirtualMemoryRequest request;
      request.size = StackStore::kChunkBytes;
      auto* header = static_cast<Header*>(VirtualMemory::Allocate(request));
      header->previous = m_current;
      header->start = header;
      m_current = header;
      ++m_chunks;
      m_reserved += StackStore::kChunkBytes;
      at = kHeader;
    }
    m_requested += size;
    m_offset = at + size;
    return reinterpret_cast<u8*>(m_current) + at;
  }
  void ReleaseAll() {
    // The link to the previous chunk lies inside the chunk being freed, so it is read before the
    // free.
    while (Header* h = m_current) {
      m_current = h->previous;
      VirtualMemory::Free(h->start, StackStore::kChunkBytes);
      --m_chunks;
    }
    m_offset = 0;
    m_reserved = 0;
    m_requested = 0;
  }
  u32 Chunks() const { return m_chunks; }
  u64 Requested() const { return m_requested; }

 private:
  struct Header {
    Header* previous;
    void* start;
  };
  static constexpr size_t kHeader = 16;
  Header* m_current = nullptr;
  size_t m_offset = 0;
  u32 m_chunks = 0;
  u64 m_reserved = 0;
  u64 m_requested = 0;
};

// Whole system allocations, at most four alive.
class StackBlockAllocator {
 public:
  void* Allocate(size_t size) {
    // The slot keeps the rounded size, which is why Free accepts a smaller size from its caller
    // and releases what the slot says.
    size = VirtualMemory::RoundUp(size);
    for (Slot& s : m_slots) {
      if (!s.pointer) {
        VirtualMemoryRequest request;
        request.size = size;
        s.pointer = VirtualMemory::Allocate(request);
        s.size = size;
        ++m_blocks;
        m_bytes += size;
        return s.pointer;
      }
    }
    CORE_TRAP();  // a fifth live block
  }
  void Free(void* pointer, size_t size) {
    for (Slot& s : m_slots) {
      if (s.pointer == pointer) {
        CORE_CHECK(size <= s.size);
        VirtualMemory::Free(s.pointer, s.size);
        m_bytes -= s.size;
        --m_blocks;
        s = Slot{};
        return;
      }
    }
    CORE_TRAP();  // not one of ours
  }
  u32 Blocks() const { return m_blocks; }

 private:
  struct Slot {
    void* pointer = nullptr;
    size_t size = 0;
  };
  Slot m_slots[StackStore::kMaxPages];
  u32 m_blocks = 0;
  u64 m_bytes = 0;
};

struct Store {
  CriticalSection lock{500};
  StackArena arena;
  StackBlockAllocator blocks;
  void** pages[StackStore::kMaxPages] = {};
  u32 count = 0;
  u64 mapSeed = 0x9E3779B97F4A7C15ull;  // seed of the handle map, which nothing fills

  // The body runs before the members are destroyed, so the arena has no chunks left when its own
  // destructor checks for that.
  ~Store() { Clear(); }
  void Clear() {
    LockGuard<CriticalSection> guard(lock);
    for (void**& page : pages) {
      if (page) blocks.Free(page, StackStore::kPageEntries * sizeof(void*));
      page = nullptr;
    }
    count = 0;
    arena.ReleaseAll();
  }
};

Store& GetStore() {
  static Store store;
  return store;
}

// ---- symbols ----

Dwfl* g_dwfl = nullptr;
bool g_dwflTried = false;

// Returns the libdw session, made on first use from the process's own mappings. A failed first
// attempt is remembered, so later plain calls return null at once; a refresh drops the old session
// and builds a new one. Runs under the stack lock, which guards both globals.
Dwfl* Session(bool refresh) {
  if (g_dwfl && !refresh) return g_dwfl;
  if (g_dwflTried && !refresh) return nullptr;
  g_dwflTried = true;
  if (g_dwfl) dwfl_end(g_dwfl);
  static char* debuginfoPath = nullptr;
  // Static because libdw keeps the pointer to this table for as long as the session lives.
  static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                           &debuginfoPath};
  g_dwfl = dwfl_begin(&callbacks);
  if (!g_dwfl) return nullptr;
  if (dwfl_linux_proc_report(g_dwfl, getpid()) != 0 || dwfl_report_end(g_dwfl, nullptr, nullptr) != 0) {
    dwfl_end(g_dwfl);
    g_dwfl = nullptr;
  }
  return g_dwfl;
}

void SetFunctionName(StackFrame& frame, const char* symbol) {
  if (!symbol || !*symbol) return;
  int status = -1;
  char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  // Plain C names such as main do not demangle and are stored as they are.
  frame.function = StringView(status == 0 && demangled ? demangled : symbol);
  std::free(demangled);
}

void Resolve(StackFrame& frame) {
  // A return address points after its call: the call's own line is one byte before.
  const Dwarf_Addr pc = reinterpret_cast<Dwarf_Addr>(frame.address) - 1;
  Dwfl* dwfl = Session(false);
  Dwfl_Module* module = dwfl ? dwfl_addrmodule(dwfl, pc) : nullptr;
  // Refreshes only when there is a session that does not know the address; without a session,
  // lookup goes straight on to dladdr.
  if (dwfl && !module) {
    dwfl = Session(true);  // a library loaded since the session was made
    module = dwfl ? dwfl_addrmodule(dwfl, pc) : nullptr;
  }
  if (module) {
    SetFunctionName(frame, dwfl_module_addrname(module, pc));
    if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
      int lineNo = 0;
      if (const char* source = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
        frame.file = StringView(source);
        frame.line = lineNo > 0 ? static_cast<u32>(lineNo) : 0;
      }
    }
  }
  // Reached without a name when libdw has no session, module or symbol for the address. dladdr
  // supplies just the name, so a file and line found above are kept.
  if (frame.function.Empty()) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_sname) SetFunctionName(frame, info.dli_sname);
  }
}

// The part of a source path after its last separator.
StringView FileNameOf(const FilePath& path) {
  const StringView p = path.View();
  // For "/src/a/b.cpp" start moves to 1, 5 and then 7, which leaves "b.cpp". A path without
  // separators comes back whole.
  u32 start = 0;
  for (u32 i = 0; i < p.len; ++i) {
    if (p[i] == '/' || p[i] == '\\') start = i + 1;
  }
  return p.Sub(start);
}

class StackTextWriter final : public StackFrameVisitor {
 public:
  StackTextWriter(String& text, bool compact) : m_text(text), m_compact(compact) {}
  // A frame without a source file loses the file and line part in both layouts. Compact output
  // puts a space after each frame instead of a line break.
  void OnFrame(const StackFrame& f) override {
    const StringView file = FileNameOf(f.file);
    const int fileLength = static_cast<int>(file.len);
    if (m_compact) {
      if (file.len)
        m_text.AppendFormat("%.*s(%u) %s ", fileLength, file.ptr, f.line, f.function.c_str());
      else
        m_text.AppendFormat("%s ", f.function.c_str());
    } else if (file.len) {
      m_text.AppendFormat("%2u: [%p] %.*s(%u): %s\n", f.index, f.address, fileLength, file.ptr, f.line,
                          f.function.c_str());
    } else {
      m_text.AppendFormat("%2u: [%p] %s\n", f.index, f.address, f.function.c_str());
    }
  }

 private:
  String& m_text;
  bool m_compact;
};

}  // namespace

CriticalSection& StackLock() { return GetStore().lock; }

// Must not be inlined: __builtin_return_address(0) has to be the address into the caller for the
// search below to find that caller's frame.
__attribute__((noinline)) u32 CaptureStack(u32 skip, u32 max, void** out) {
  constexpr u32 kMaxDepth = 256;
  void* frames[kMaxDepth];
  const int n = backtrace(frames, static_cast<int>(kMaxDepth));
  // The unwinder's own frames (and an interceptor's, in instrumented builds) come first: the frame
  // into our caller is found by its return address.
  void* const intoCaller = __builtin_return_address(0);
  int first = 0;
  while (first < n && frames[first] != intoCaller) ++first;
  if (first == n) first = 1;  // not found: leave out this function's own frame
  u32 count = 0;
  // A skip beyond the captured depth leaves the loop without a pass, and the result is 0.
  for (int i = first + static_cast<int>(skip); i < n && count < max; ++i) out[count++] = frames[i];
  return count;
}

// The visitor is called with the stack lock held, and the frame it gets lasts only for that call.
void ResolveStack(void* const* addresses, u32 count, StackFrameVisitor& visitor) {
  LockGuard<CriticalSection> guard(StackLock());
  for (u32 i = 0; i < count && addresses[i]; ++i) {
    StackFrame frame;
    frame.address = addresses[i];
    frame.index = i;
    Resolve(frame);
    visitor.OnFrame(frame);
  }
}

void FormatStackTrace(String& out, void* const* addresses, u32 count, IAllocator* allocator, bool compact) {
  // Built apart from `out`, which keeps its old text until all frames are resolved.
  String text(AllocatorOrDefault(allocator));
  StackTextWriter writer(text, compact);
  ResolveStack(addresses, count, writer);
  out.MoveAssign(text);
}

// Needs a frame of its own: skip 0 would give the address inside this function, skip 1 gives the
// one inside its caller.
__attribute__((noinline)) void CaptureCallerLocation(String& out, IAllocator* allocator) {
  void* address = nullptr;
  CaptureStack(1, 1, &address);
  FormatStackTrace(out, &address, address ? 1 : 0, allocator, true);
}

// ---- store operations ----

u32 StackStore::Record(void* const* addresses, u32 count) {
  // Only the part before the first null address counts, because null ends a stored entry.
  u32 n = 0;
  while (n < count && addresses[n]) ++n;
  if (n == 0) return kNoHandle;
  Store& s = GetStore();
  LockGuard<CriticalSection> guard(s.lock);
  if (s.count >= kMaxPages * kPageEntries) return kNoHandle;
  // One slot more than the stack holds, for the terminating null. When the arena refuses the size,
  // the count has not moved yet, so no handle is used up.
  auto* entry = static_cast<void**>(s.arena.Allocate((n + 1) * sizeof(void*)));
  if (!entry) return kNoHandle;
  std::memcpy(entry, addresses, n * sizeof(void*));
  entry[n] = nullptr;
  const u32 handle = s.count;
  // Handle 10000 goes to page 1, slot 1808. A page is allocated when its first handle is given
  // out, so the pages stay within the four blocks the allocator can hold.
  void**& page = s.pages[handle / kPageEntries];
  if (!page) page = static_cast<void**>(s.blocks.Allocate(kPageEntries * sizeof(void*)));
  page[handle % kPageEntries] = entry;
  s.count = handle + 1;
  return handle;
}

void* const* StackStore::Find(u32 handle) {
  Store& s = GetStore();
  if (handle >= s.count) return nullptr;
  // The shift and mask are division and remainder by 8192 and have to change together with
  // kPageEntries.
  return static_cast<void* const*>(s.pages[handle >> 13][handle & 0x1FFF]);
}

u32 StackStore::Count() {
  LockGuard<CriticalSection> guard(StackLock());
  return GetStore().count;
}

u32 StackStore::ArenaChunks() {
  LockGuard<CriticalSection> guard(StackLock());
  return GetStore().arena.Chunks();
}

u64 StackStore::ArenaRequestedBytes() {
  LockGuard<CriticalSection> guard(StackLock());
  return GetStore().arena.Requested();
}

u32 StackStore::LiveBlocks() {
  LockGuard<CriticalSection> guard(StackLock());
  return GetStore().blocks.Blocks();
}

void StartStackStore() { (void)GetStore(); }

// Frees the memory behind pointers that Find returned. The store can be used again afterwards, and
// new stacks then get handles from 0, so an old handle may name a different stack.
void ClearStackStore() { GetStore().Clear(); }

// ---- console commands ----

void StackTraceCommandTest(u32, const char* const*) {
  TempMemoryScope scope;
  void* frames[32];
  const u64 start = Timer::ReadCounter();
  // Skip 1 leaves out this command's own frame. Only the capture is timed; symbol lookup comes
  // after the second counter read.
  const u32 count = CaptureStack(1, 32, frames);
  const u64 end = Timer::ReadCounter();
  String text(TempMemoryScope::Allocator());
  FormatStackTrace(text, frames, count, TempMemoryScope::Allocator(), false);
  CORE_LOG(LOG_INFO, "Current callstack: \n%s", text.c_str());
  // Ticks times milliseconds per tick times 1000 gives microseconds: 50 ticks of 0.0001 ms are 5.
  // The two escaped bytes are the UTF-8 micro sign.
  CORE_LOG(LOG_INFO, "Captured in %g \xC2\xB5s", static_cast<f64>(end - start) * TimerMsPerTick * 1000.0);
  String caller(TempMemoryScope::Allocator());
  CaptureCallerLocation(caller, TempMemoryScope::Allocator());
  CORE_LOG(LOG_INFO, "Immediate caller: %s", caller.c_str());
}

void StackTraceCommandCore(u32 argc, const char* const* argv) {
  // The count includes the command's name, so exactly one argument makes 2.
  if (argc != 2) {
    CORE_LOG(LOG_ERROR, "Usage: Core.StackTrace <StackHandle>");
    return;
  }
  const u32 handle = ParseUnsigned(StringView(argv[1]));
  void* const* entry = nullptr;
  if (handle != StackStore::kNoHandle) {
    // Held for the table lookup only; FormatStackTrace takes the same lock itself later. Recording
    // more stacks does not move or rewrite an existing entry.
    LockGuard<CriticalSection> guard(StackLock());
    entry = StackStore::Find(handle);
  }
  if (entry) {
    u32 n = 0;
    while (entry[n]) ++n;
    TempMemoryScope scope;
    String text(TempMemoryScope::Allocator());
    FormatStackTrace(text, entry, n, TempMemoryScope::Allocator(), false);
    if (!text.Empty()) {
      CORE_LOG(LOG_INFO, "%s", text.c_str());
      return;
    }
  }
  CORE_LOG(LOG_ERROR, "Invalid StackHandle");
}
