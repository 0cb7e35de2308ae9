// The console command buffer: texts queued for the command system, run on the main thread in a later
// frame.
//
// At most 512 entries; a text of up to 128 characters is copied into a pool of 256 slots of 129 bytes,
// a longer one onto the global heap; copies are NUL-terminated. Insert and PopFront take the buffer's
// lock and may be called from any thread. The buffer's user (the command runner, main thread) reads and
// shortens the first entry in place through Front().
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Console/CmdContext.h"

class CmdStringList {
 public:
  static constexpr u32 kMaxEntries = 512;
  static constexpr u32 kSlotCount = 256;
  static constexpr u32 kSlotChars = 128;  // a slot holds 128 characters and the terminator

  struct Entry {
    CmdContext context;
    u32 length = 0;
    char* text = nullptr;
    // Where the text came from, for messages: a file name (or null) and the line the text starts on.
    char* source = nullptr;
    u32 line = 1;
    char* base = nullptr;  // the allocation that `text` points into
    // How many `exec`s deep the text was queued (0: not by a file's exec); its own execs go one deeper.
    u32 execDepth = 0;
    // The user may drop the first n characters (the text then starts after them). The start moves
    // instead of the characters, so that consuming a long file command by command stays linear.
    void DropFront(u32 n);
  };

  // Queues a copy of the text: at the end, or in front of the first entry. False when the buffer is full
  // (the text is then logged and dropped). `source` names the file the text came from (copied).
  static bool Insert(StringView text, const CmdContext& context, bool atEnd, StringView source = StringView(),
                     u32 execDepth = 0);
  static bool Insert(StringView text) { return Insert(text, CmdContext{}, true); }
  // Removes the first entry and frees its text; nothing when empty.
  static void PopFront();
  // First entry or null. Main thread (the buffer user) only.
  static Entry* Front();
  static const Entry* At(u32 index);
  static u32 Count();
  static void Clear();
  // Slots of the small-text pool in use (for tests and diagnostics).
  static u32 SlotsInUse();
  // The whole-buffer dump happens on the first refusal of a process; tests start that afresh.
  static void ResetFullReportForTests();
};
