// Text onto the system clipboard as Unicode (UTF-16) text with its terminator, the way the clipboard
// holds it: characters of one to three UTF-8 bytes become one unit each, a four-byte or malformed
// sequence becomes "#". Callers are serialised by one process-wide lock. Here the clipboard is the
// platform layer's store (an in-process store without a display), which keeps the text as UTF-8; it is
// handed the converted text so that it holds what a Unicode clipboard would.
#pragma once
#include "Core/Base/StringView.h"

namespace ClipboardText {
// Replaces the clipboard content; logs "Couldn't set clipboard data" when the clipboard refuses. 0.
int SetText(StringView utf8);
}  // namespace ClipboardText

// Tells the asset loaders not to warn about known synchronous loads while it lives: raises the console
// variable Client.SuppressBlameAssetSyncLoading by one and lowers it again (nested scopes add up).
class SyncLoadBlameScope {
 public:
  SyncLoadBlameScope() { Begin(); }
  ~SyncLoadBlameScope() { End(); }
  SyncLoadBlameScope(const SyncLoadBlameScope&) = delete;
  SyncLoadBlameScope& operator=(const SyncLoadBlameScope&) = delete;
  static void Begin();
  static void End();
  // The loaders' question: are synchronous-load warnings wanted now?
  static bool WarningsWanted();
};
