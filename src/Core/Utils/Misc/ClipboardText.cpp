/*
 * Converts text to UTF-16 and back to UTF-8 before handing it to the platform clipboard, and keeps
 * a counter in a console variable that silences synchronous-load warnings while it is not zero.
 */
#include "Core/Utils/Misc/ClipboardText.h"

#include <climits>

#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Platform/Input.h"
#include "Core/Text/Utf8.h"

namespace {

// Built on first use, so callers during static initialisation find it ready.
CriticalSection& ClipboardLock() {
  static CriticalSection lock(500);
  return lock;
}

CVar g_suppressSyncLoadBlame("Client.SuppressBlameAssetSyncLoading", "0", 0, INT_MAX);

}  // namespace

int ClipboardText::SetText(StringView utf8) {
  LockGuard<CriticalSection> guard(ClipboardLock());
  // Room for the text's byte length plus the terminator: never fewer units than bytes are needed.
  u16 inlineUnits[512];
  const u32 capacity = utf8.len + 1;
  // Texts of up to 511 bytes fit on the stack; longer ones use the heap and are freed below.
  u16* units = capacity <= 512 ? inlineUnits : static_cast<u16*>(GlobalHeap::Alloc(capacity * sizeof(u16)));
  const u32 count = Utf8ToUtf16(units, capacity, utf8);

  // The store keeps UTF-8: each unit goes back as one to three bytes.
  u8 inlineBytes[1536];
  const u32 byteCapacity = count * 3 + 1;
  u8* bytes = byteCapacity <= sizeof(inlineBytes) ? inlineBytes : static_cast<u8*>(GlobalHeap::Alloc(byteCapacity));
  u32 n = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 u = units[i];
    if (u < 0x80) {
      bytes[n++] = static_cast<u8>(u);
    } else if (u < 0x800) {
      bytes[n++] = static_cast<u8>(0xC0 | (u >> 6));
      bytes[n++] = static_cast<u8>(0x80 | (u & 0x3F));
    } else {
      // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
      bytes[n++] = static_cast<u8>(0xE0 | (u >> 12));
      bytes[n++] = static_cast<u8>(0x80 | ((u >> 6) & 0x3F));
      bytes[n++] = static_cast<u8>(0x80 | (u & 0x3F));
    }
  }
  bytes[n] = 0;
  // A refusal shows only in the log; the buffers are still freed and the result stays 0.
  if (!Clipboard::SetText(StringView(reinterpret_cast<const char*>(bytes), n)))
    CORE_LOG(LOG_ERROR, "Couldn't set clipboard data");
  if (bytes != inlineBytes) GlobalHeap::Free(bytes);
  if (units != inlineUnits) GlobalHeap::Free(units);
  return 0;
}

void SyncLoadBlameScope::Begin() {
  const i32 v = g_suppressSyncLoadBlame.value.i;
  // Stops at INT_MAX because signed overflow is undefined.
  g_suppressSyncLoadBlame.SetInt(v == INT_MAX ? v : v + 1);
}

void SyncLoadBlameScope::End() {
  const i32 v = g_suppressSyncLoadBlame.value.i;
  g_suppressSyncLoadBlame.SetInt(v == INT_MIN ? v : v - 1);
}

// Two nested scopes raise 0 to 2, so warnings return only after both have ended.
bool SyncLoadBlameScope::WarningsWanted() { return g_suppressSyncLoadBlame.value.i == 0; }
