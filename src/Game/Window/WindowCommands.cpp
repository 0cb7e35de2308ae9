/*
 * Turns console input into calls on the main window host, the localization layer and a video
 * player. The window commands share one host lookup and hand their work to the host. The interface
 * reload and video playback are reached through two pairs of function and user pointer, which
 * other code installs. While a pair is empty, a language change still takes effect without a
 * reload, and a video request ends without a message. The completions offer candidates one by one
 * and stop as soon as the request refuses one.
 */
#include "Game/Window/WindowCommands.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Localize/Localize.h"
#include "Game/Window/MainWindowHost.h"

namespace {

constexpr u32 kMaxVideoNameChars = 260;
constexpr u32 kUiReloadLanguageChanged = 1;

// Logs and returns null when there is no host, so each caller has to test the result before using
// it.
MainWindowHost* RequireHost() {
  MainWindowHost* host = MainWindowHost::Get();
  if (!host) CORE_LOG(LOG_WARNING, "MainWindow: not initialized");
  return host;
}

void ChangeModeCommand(const CmdArgs& args) {
  if (MainWindowHost* host = RequireHost()) host->QueueModeChange(args);
}

struct LanguageReload {
  void (*fn)(void* user, u32 reason) = nullptr;
  void* user = nullptr;
} g_languageReload;

struct PlayVideo {
  void (*fn)(void* user, const char* fileName) = nullptr;
  void* user = nullptr;
} g_playVideo;

// The length test comes first because a shorter text would make the subtraction point before its
// start. The comparison is by exact bytes, so ".IVF" does not match ".ivf".
bool EndsWith(StringView text, const char* tail) {
  const u32 n = static_cast<u32>(std::strlen(tail));
  return text.len >= n && std::memcmp(text.ptr + text.len - n, tail, n) == 0;
}

ConsoleCommand s_changeMode("Client.MainWindow.ChangeMode", ChangeModeCommand, CompleteWindowModes);
ConsoleCommand s_resolution("resolution", ChangeModeCommand, CompleteWindowModes);
ConsoleCommand s_toggleFullscreen("toggleFullscreen", [](const CmdArgs&) {
  if (MainWindowHost* host = RequireHost()) host->QueueToggleFullscreen();
});
ConsoleCommand s_info("Client.MainWindow.Info", [](const CmdArgs&) {
  if (MainWindowHost* host = RequireHost()) host->LogInfo();
});
ConsoleCommand s_playVideo(
    "Engine.PlayVideo",
    [](const CmdArgs& args) {
      // The count includes the command name at index 0, so a value below 2 means that no video was
      // named.
      if (args.Count() < 2) {
        CORE_LOG(LOG_ERROR, "Specify video file name");
        return;
      }
      char name[kMaxVideoNameChars + 1];
      const StringView arg = args.Arg(1);
      // Longer names are cut, not refused: an argument of 300 characters is passed on as its first
      // 260, and the extra element of the buffer holds the terminator.
      const u32 n = arg.len > kMaxVideoNameChars ? kMaxVideoNameChars : arg.len;
      std::memcpy(name, arg.ptr, n);
      name[n] = 0;
      // No logo-slide window: nothing to play in.
      if (g_playVideo.fn) g_playVideo.fn(g_playVideo.user, name);
    },
    CompleteVideos);

}  // namespace

void CompleteWindowModes(CmdCompletionRequest& request) {
  MainWindowHost* host = MainWindowHost::Get();
  if (!host || !host->Window()) return;
  VideoOutput* output = host->GetOutput();
  DisplayMode modes[VideoOutput::kMaxModes];
  const u32 count = output->CopyModes(modes, VideoOutput::kMaxModes);
  for (u32 i = 0; i < count; ++i) {
    // Only neighbours are compared, so a size is skipped only where equal sizes sit next to each
    // other in the list. 1920x1080, 1920x1080, 1280x720 gives two sizes and eight candidates.
    if (i > 0 && modes[i].width == modes[i - 1].width && modes[i].height == modes[i - 1].height) continue;
    static const char* const kForms[4] = {"Windowed", "BorderlessFullscreen", "0", "1"};
    for (const char* form : kForms) {
      char text[64];
      std::snprintf(text, sizeof(text), "%u %u %s", modes[i].width, modes[i].height, form);
      if (!request.Report(text)) return;
    }
  }
}

void SetLanguageCommand(const CmdArgs& args) {
  if (args.Count() != 2) {
    ConsolePrint("usage: /setLanguage <language>");
    return;
  }
  const u32 id = Localize::FindLanguage(args.Arg(1));
  if (id >= kLanguageCount) {
    CORE_LOG(LOG_ERROR, "Invalid language: %s", args.ArgText(1));
    return;
  }
  // Naming the current language ends here, so it does not trigger the reload hook.
  if (id == Localize::CurrentLanguage) return;
  // The language is switched before the hook runs, so the reload already works with the new one.
  Localize::SetLanguage(id, true);
  if (g_languageReload.fn) g_languageReload.fn(g_languageReload.user, kUiReloadLanguageChanged);
}

void CompleteLanguages(CmdCompletionRequest& request) {
  for (u32 i = 0; i < kLanguageCount; ++i)
    if (!request.Report(LanguageList[i].name)) return;
}

void RegisterSetLanguageCommand() {
  CmdRecord record;
  record.name = StringView("setLanguage");
  record.handler = SetLanguageCommand;
  record.completion = CompleteLanguages;
  CmdSystem::AddCommand(record);
}

void SetLanguageReloadHook(void (*reload)(void* user, u32 reason), void* user) { g_languageReload = {reload, user}; }

void SetPlayVideoHandler(void (*play)(void* user, const char* fileName), void* user) { g_playVideo = {play, user}; }

bool VideoNameFromPath(StringView path, char* out, u32 capacity) {
  if (!EndsWith(path, ".ivf") || capacity == 0) return false;
  u32 start = 0;
  for (u32 i = 0; i < path.len; ++i)
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') start = i + 1;
  // The subtraction cannot wrap: the path ends in ".ivf", which holds no separator, so start is at
  // most the length minus 4. For "video/sub/intro.ivf" the length is 19 and start is 10, which
  // leaves 5 characters, "intro".
  const StringView base(path.ptr + start, path.len - start - 4);
  if (base.len == 0 || EndsWith(base, "_ps4") || EndsWith(base, "_xbox_one")) return false;
  // Cuts the name to fit with its terminator. The zero capacity refused above would make capacity
  // - 1 wrap to a huge value.
  const u32 n = base.len < capacity - 1 ? base.len : capacity - 1;
  std::memcpy(out, base.ptr, n);
  out[n] = 0;
  return true;
}

void CompleteVideos(CmdCompletionRequest& request) {
  FileSystem::ForEachArchiveFile(
      StringView("video"),
      [&request](const char* path, u32 length) {
        char name[kMaxVideoNameChars + 1];
        // A skipped file returns true, the value Report gives while more candidates are wanted, so
        // one console variant does not end the listing.
        if (!VideoNameFromPath(StringView(path, length), name, sizeof(name))) return true;
        return request.Report(name);
      },
      StringView("ivf"));
}
