// The game's main function and its pre-initialisation: the damaged-installation marker, the
// configuration reset switches, the executable-flavour choice and restart, the splash screen, the
// graphics-adapter requirement and the single-instance rule; then the game application, and a restart
// when the application asked for one (exit code 251).
//
// On this platform: the single-instance lock is an exclusive flock on "<product>_<user>.lock" in the
// game user folder; a restart starts our own executable again with the original argument vector
// (posix_spawn; no shell, so arguments with blanks or quotes arrive unchanged); there is one executable
// flavour, so start-up never hands over to another; there is no splash window.
//
// Main thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Events/QuitState.h"

// Exit codes of the process.
enum GameExitCode : i32 {
  GAME_EXIT_OK = 0,
  GAME_EXIT_REFUSED = 1,
  GAME_EXIT_RESTART = static_cast<i32>(kQuitExitRestart),
};

// Remembers the process's argument vector for a restart (not copied: main's argv lives to the end).
void SetProcessArguments(int argc, char** argv);
// What a restart starts (null: the running executable); tests point it elsewhere.
void SetRestartExecutable(const char* path);

i32 GameMain();

// 0 continue, 1 exit with 1, 251 another process took over (exit with 0).
i32 GamePreInit();
bool CheckFileIntegrityMarker();
bool ChooseRenderApi(bool current);
// 2 when no new process was started (the caller continues), otherwise the flavour started (1 = D3D12).
u8 Relaunch(bool restart);
// Starts `path` with the argument vector (argv[0] first, null-terminated), the caller's environment and
// no shell; true when the process started.
bool StartProcessArgv(const char* path, char* const* argv);
void ShowFatalError(const char* text);
void StartSplashScreen();
void CloseSplashScreen();

// The per-user files -resetcfg deletes, in order.
extern const char* const kResetConfigFiles[19];
// Deletes them from the folder; missing files are ignored.
void DeleteUserConfigFiles(StringView folder);
// Deletes every "*.json" directly in "<folder>/so_stub".
void DeleteStubFiles(StringView folder);

// The installation root: the parent of the parent of the executable's folder.
StringView PathParent(StringView path);
