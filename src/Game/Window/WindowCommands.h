// The main window's console commands ("Client.MainWindow.ChangeMode", "resolution", "toggleFullscreen",
// "Client.MainWindow.Info", "Engine.PlayVideo", registered statically) and "setLanguage", which the game
// start-up stage registers with `RegisterSetLanguageCommand`. Mode changes are only queued here; the
// frame handler carries them out at the start of the next frame. Without a window host the window
// commands log "MainWindow: not initialized".
//
// Main thread only.
#pragma once
#include "Core/Console/CmdSystem.h"

// The completion of the mode-change commands: for each size of the main window's display (a size equal
// to the previous entry's skipped), "%u %u Windowed", "%u %u BorderlessFullscreen", "%u %u 0", "%u %u 1".
void CompleteWindowModes(CmdCompletionRequest& request);

// "setLanguage <language>": one of the fourteen language names, without regard to case.
void SetLanguageCommand(const CmdArgs& args);
void CompleteLanguages(CmdCompletionRequest& request);
void RegisterSetLanguageCommand();
// What "setLanguage" asks of the interface: a reload for the new language (reason 1).
void SetLanguageReloadHook(void (*reload)(void* user, u32 reason), void* user);

// "Engine.PlayVideo <name>": plays one video in the logo-slide window, which its owner supplies.
void SetPlayVideoHandler(void (*play)(void* user, const char* fileName), void* user);
// The completion: every "video/*.ivf" of the mounted data, by name without folder and extension; the
// console variants ("_ps4", "_xbox_one") skipped.
void CompleteVideos(CmdCompletionRequest& request);
// The offered name of one file: "video/sub/intro.ivf" gives "intro"; false for other extensions and the
// console variants.
bool VideoNameFromPath(StringView path, char* out, u32 capacity);
