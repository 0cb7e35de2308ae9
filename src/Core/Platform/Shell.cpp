/*
 * Passes shell requests to the platform backend and turns its result codes into log lines and bool
 * answers. URLs can go through an installed opener first; files and folders go straight to the
 * backend, where a code of 0 means success.
 */
#include "Core/Platform/Shell.h"

#include "Core/Base/Log.h"
#include "Core/Platform/Platform.h"

namespace {
UrlOpener* g_opener = nullptr;

StringView BaseName(StringView path) {
  // Both separators count: "a\b/c.txt" gives "c.txt", and a path ending in a separator gives an
  // empty name.
  u32 start = 0;
  for (u32 i = 0; i < path.len; ++i)
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') start = i + 1;
  return path.Sub(start);
}
}  // namespace

void SetUrlOpener(UrlOpener* opener) { g_opener = opener; }
UrlOpener* GetUrlOpener() { return g_opener; }

void OpenUrl(const char* url) {
  if (!url) url = "";
  StaticString32_t retcode;
  Platform::Backend().ShellOpenUrl(url, retcode);
  CORE_LOG(LOG_INFO, "System open URL: '%s'. retcode %s", url, retcode.c_str());
}

bool OpenUrlWithOpener(const char* url) {
  // The opener's false is returned as it is; the shell is not tried afterwards.
  if (g_opener) return g_opener->Open(url ? url : "");
  OpenUrl(url);
  return true;
}

bool OpenFileInEditor(StringView path, i32 line) {
  u32 error = Platform::Backend().ShellOpenFile(path, line);
  if (error == 0) return true;
  StaticString32_t code;
  code.Format("%u", error);
  CORE_LOG(LOG_ERROR, "System cannot open file: '%.*s', error code %s", static_cast<int>(path.len),
           path.ptr ? path.ptr : "", code.c_str());
  return false;
}

bool ShowInExplorer(StringView folder, const StringView* filePaths, u32 count) {
  constexpr u32 kMaxItems = 64;
  StringView names[kMaxItems];
  // Items after the 64th are left out of the selection without a log line.
  u32 n = count < kMaxItems ? count : kMaxItems;
  for (u32 i = 0; i < n; ++i) names[i] = BaseName(filePaths[i]);
  u32 hr = Platform::Backend().ShellShowFolder(folder, names, n);
  if (hr == 0) return true;
  CORE_LOG(LOG_ERROR, "SHOpenFolderAndSelectItems() failed: %x", hr);
  return false;
}
