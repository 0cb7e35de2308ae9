// Shell requests: open a URL, open a file for editing, show files in the file browser.
//
// Every request goes through the platform backend (the headless one records it and starts nothing) and
// logs the lines callers and support rely on. `UrlOpener` is the one global URL opener (the embedded
// browser or a store integration), empty until installed; `OpenUrl` always uses the shell, and
// `OpenUrlWithOpener` prefers the opener. Main thread.
#pragma once
#include "Core/Base/StringView.h"

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool Open(const char* url) = 0;
};
using UrlOpenerHook = UrlOpener;

// Installs the opener (not owned); null removes it.
void SetUrlOpener(UrlOpener* opener);
UrlOpener* GetUrlOpener();

// Opens with the shell in a normal window; logs "System open URL: '%s'. retcode %s" at INFO.
void OpenUrl(const char* url);
// The installed opener's answer, else `OpenUrl` and true.
bool OpenUrlWithOpener(const char* url);
// With a line > 0 and the code editor associated, the editor starts at that line; otherwise the file
// opens by association. Logs "System cannot open file: '%.*s', error code %s" on failure.
bool OpenFileInEditor(StringView path, i32 line);
// Opens the folder with the items selected (full paths are reduced to their names). No worker pool
// runs here, so the request is made at once. Logs "SHOpenFolderAndSelectItems() failed: %x".
bool ShowInExplorer(StringView folder, const StringView* filePaths, u32 count);
namespace Shell {
inline bool ShowFolder(StringView folder, const StringView* items, u32 count) {
  return ShowInExplorer(folder, items, count);
}
}  // namespace Shell
