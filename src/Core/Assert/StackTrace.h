// Call stacks: capturing return addresses, turning them into text (function, source file and line from
// the program's debug information through libdw, the dynamic symbol table as a fallback), and the
// process-wide store of captured stacks that `Core.StackTrace` reads by handle.
//
// Thread: any. One process-wide lock, the stack lock (a critical section with spin count 500), serialises
// symbol lookup and the stack store: `FormatStackTrace` holds it for the whole resolution. The store
// lives from `StartStackStore` (core start-up) to `ClearStackStore` (core shutdown); it is also made on
// first use.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Memory/Allocator.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"

// One resolved return address. Fields without data stay empty.
struct StackFrame {
  void* address = nullptr;
  StaticString512_t function;
  FilePath file;  // the source path as the debug information holds it
  u32 line = 0;
  u32 index = 0;  // position in capture order, from 0
};

class StackFrameVisitor {
 public:
  virtual void OnFrame(const StackFrame& frame) = 0;

 protected:
  ~StackFrameVisitor() = default;
};

CriticalSection& StackLock();

// Up to `max` return addresses of the calling thread, the first `skip` frames above the caller left out
// (skip 0: the first address is the one into the caller of CaptureStack). Returns the count.
u32 CaptureStack(u32 skip, u32 max, void** out);
// Resolves the addresses up to the first null one (at most `count`), under the stack lock.
void ResolveStack(void* const* addresses, u32 count, StackFrameVisitor& visitor);
// One piece of text per frame, multi-line ("%2d: [%p] %s(%d): %s\n") or compact ("%s(%d) %s "); the
// text is built in a string on `allocator` (null: the default allocator) and moved into `out`.
void FormatStackTrace(String& out, void* const* addresses, u32 count, IAllocator* allocator, bool compact);
// The location in the function that called it, compact.
void CaptureCallerLocation(String& out, IAllocator* allocator);

// The store of captured stacks. Entry h of the table (the stack handle) is a zero-terminated array of
// return addresses in the store's arena, or null.
namespace StackStore {
constexpr u32 kPageEntries = 8192;
constexpr u32 kMaxPages = 4;  // the store's block allocator holds at most four live blocks
constexpr u32 kNoHandle = 0xFFFFFFFFu;
constexpr size_t kChunkBytes = 0x80000;

// Stores a copy of the stack (the caller holds no lock) and returns its handle; kNoHandle when the
// stack is empty, larger than an arena chunk, or the table is full.
u32 Record(void* const* addresses, u32 count);
// Under the stack lock: the entry of a handle, null for no entry.
void* const* Find(u32 handle);
u32 Count();
u32 ArenaChunks();
u64 ArenaRequestedBytes();
u32 LiveBlocks();
}  // namespace StackStore

// Core start-up and shutdown: the second clears the table, returns its pages, releases the arena's
// chunks and resets both allocators.
void StartStackStore();
void ClearStackStore();

// The console commands' work, for the command table and for tests.
void StackTraceCommandTest(u32 argc, const char* const* argv);
void StackTraceCommandCore(u32 argc, const char* const* argv);
