#include "Game/App/GameMain.h"

#include <cstdio>
#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Containers/Vector.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/FileSystem/LegacyUserFolder.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Platform/Adapters.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Text/FilePath.h"
#include "Game/App/BackEndNode.h"
#include "Game/App/ClientAppServices.h"
#include "Game/App/GameApp.h"

extern char** environ;

const char* const kResetConfigFiles[19] = {
    "Chat.xml",
    "car_movement_window.xml",
    "GameConsole.xml",
    "GameConsoleHistory.xml",
    "imgui.ini",
    "ImGuiWrap.xml",
    "login.cache",
    "MapPerformanceWnd.xml",
    "SceneInfoWindow.xml",
    "StatsGraph.cfg",
    "TextureViewer.cfg",
    "ui_effect_preview.cfg",
    "user_bindings.xml",
    "user_bindings_dev.xml",
    "user_config.xml",
    "user_config_dev.cfg",
    "user_config_dev.xml",
    "windows.xml",
    "qzgraphy.json",
};

namespace {
int s_argc = 0;
char** s_argv = nullptr;
const char* s_restartExecutable = nullptr;
// Lives from pre-initialisation to the end of GameMain.
Platform::SingleInstanceLock s_instanceLock;

void OnCriticalIoCrash() {
  CORE_LOG(LOG_FATAL, "Critical IO Crash.");
  // No external launcher exists on this platform, so there is nothing to hand the re-check to.
}

// The legacy folder when it is set and is not the game user folder (compared without regard to case).
bool DistinctLegacyFolder(FilePath* out) {
  const FilePath& legacy = Platform_GetLegacyUserDir();
  if (legacy.Length() == 0) return false;
  if (strcasecmp(legacy.c_str(), Platform_GetGameUserDir().c_str()) == 0) return false;
  *out = legacy;
  return true;
}

i32 RunGameApp() {
  GameApp app;
  return app.Run();
}

bool EndsWith(StringView text, StringView tail) {
  return text.len >= tail.len && StringView(text.ptr + text.len - tail.len, tail.len) == tail;
}
}  // namespace

void SetProcessArguments(int argc, char** argv) {
  s_argc = argc;
  s_argv = argv;
}

void SetRestartExecutable(const char* path) { s_restartExecutable = path; }

StringView PathParent(StringView path) {
  for (u32 i = path.len; i > 0; --i) {
    if (path.ptr[i - 1] == '/' || path.ptr[i - 1] == '\\') {
      if (i - 1 == 0) return StringView();  // a root has no parent
      if (i - 1 == 2 && path.ptr[1] == ':') return path.len == 3 ? StringView() : StringView(path.ptr, i);
      return StringView(path.ptr, i - 1);
    }
  }
  return StringView();
}

void ShowFatalError(const char* text) {
  CORE_LOG(LOG_FATAL, "%s", text);
  MessageBoxRequest box;
  box.title = "Fatal Error";
  box.text = text;
  box.icon = MESSAGE_BOX_ICON_ERROR;
  ShowMessageBox(box);
}

bool CheckFileIntegrityMarker() {
  const FilePath exe = Platform_GetExecutablePath();
  const FilePath root(PathParent(PathParent(PathParent(exe))));
  if (!PathExists(PathJoin(root, "launcher.exe"))) return false;
  const FilePath marker = PathJoin(root, "fileread.error");
  if (!PathExists(marker)) return false;
  char text[512];
  std::snprintf(text, sizeof(text),
                "%s file was found, signifying that the previous file integrity check was incomplete.\nClick OK to "
                "start game launcher and re-check all files for integrity.",
                marker.c_str());
  MessageBoxRequest box;
  box.title = "Critical IO Error";
  box.text = text;
  box.buttons = MESSAGE_BOX_OK_CANCEL;
  if (ShowMessageBox(box) == MESSAGE_BOX_ANSWER_OK) {
    // The launcher is a program of another platform; nothing here can start it.
    return false;
  }
  OS::DeleteFile(marker);
  return false;
}

void DeleteUserConfigFiles(StringView folder) {
  for (const char* name : kResetConfigFiles) OS::DeleteFile(PathJoin(folder, name));
}

void DeleteStubFiles(StringView folder) {
  const FilePath stubs = PathJoin(folder, "so_stub");
  DIR* dir = opendir(stubs.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const StringView name(e->d_name);
    if (!EndsWith(name, ".json") || name.len <= 5) continue;
    const FilePath path = PathJoin(stubs, name);
    struct stat st;
    // Only plain files: a link named like a stub is removed itself, never followed.
    if (lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) OS::DeleteFile(path);
  }
  closedir(dir);
}

bool ChooseRenderApi(bool current) {
  bool forced = false;
  StringView value;
  if (CommandLine::HasArg("--d3d12")) {
    forced = true;
  } else if (CommandLine::GetArgValue("--rend-api", &value)) {
    if (value == StringView("d3d11")) return false;
    if (value == StringView("d3d12")) {
      forced = true;
    } else if (!(value == StringView("auto"))) {
      CORE_LOG(LOG_WARNING, "Unknown value '%.*s' for --rend-api", static_cast<int>(value.len), value.ptr);
      CORE_LOG(LOG_WARNING, "Valid arguments are: auto, d3d11, d3d12");
      return current;
    }
  } else {
    return current;
  }
  AdapterInfo* adapter = ChooseBestAdapter(FEATURE_LEVEL_11_0);
  if (!adapter) return false;
  const D3D12Capabilities& caps = adapter->GetD3D12Capabilities();
  if (forced) return caps.highestShaderModel >= 0x60;
  if (caps.highestShaderModel < 0x63 || caps.resourceBindingTier < 3) return false;
  constexpr u64 kTicksPerYear = 315569520000000ull;  // 365.2425 days of 100-ns ticks
  const u64 year = adapter->driverDate / kTicksPerYear + 1;
  return year >= 2019 || year == 1;
}

bool StartProcessArgv(const char* path, char* const* argv) {
  pid_t pid = 0;
  return posix_spawn(&pid, path, nullptr, nullptr, argv, environ) == 0;
}

u8 Relaunch(bool restart) {
  constexpr u8 kNotStarted = 2;
  if (!restart && CommandLine::HasArg("--no-relaunch")) return kNotStarted;
  const FilePath exe = Platform_GetExecutablePath();
  const StringView base = PathBaseName(exe);
  const bool current = EndsWith(base, "-D3D12") || EndsWith(base, "-D3D12-Debug");
  if (restart) {
    // One executable here: a restart starts the running one with the arguments it was given.
    const char* path = s_restartExecutable ? s_restartExecutable : exe.c_str();
    if (path[0] == 0 || !s_argv) return kNotStarted;
    return StartProcessArgv(path, s_argv) ? static_cast<u8>(current) : kNotStarted;
  }
  const bool wanted = ChooseRenderApi(current);
  if (wanted == current) return kNotStarted;
  FilePath target(PathParent(PathParent(exe)));
  target.AppendPath("win64");
  FilePath name(GameIdentity().productName.View());
  if (wanted) name.Append("-D3D12");
  name.Append(".exe");
  target.AppendPath(name);
  if (!PathExists(target) || !s_argv) return kNotStarted;
  // The other flavour gets our arguments unchanged after its own name and "--no-relaunch".
  Vector<char*> argv;
  argv.PushBack(const_cast<char*>(target.c_str()));
  argv.PushBack(const_cast<char*>("--no-relaunch"));
  for (int i = 1; i < s_argc; ++i) argv.PushBack(s_argv[i]);
  argv.PushBack(nullptr);
  return StartProcessArgv(target.c_str(), argv.Data()) ? static_cast<u8>(wanted) : kNotStarted;
}

void StartSplashScreen() {
  // No splash window on this platform: the path without a splash is taken whatever the options say.
}

void CloseSplashScreen() {}

i32 GamePreInit() {
  const bool subprocess = CommandLine::HasArg("--cef-handover");
  if (!subprocess) Platform::MigrateLegacyUserFolder();
  if (subprocess) return 0;
  FilePath legacy;
  const bool haveLegacy = DistinctLegacyFolder(&legacy);
  const bool resetCfg = CommandLine::HasArg("-resetcfg");
  if (resetCfg) {
    DeleteUserConfigFiles(Platform_GetGameUserDir());
    if (haveLegacy) DeleteUserConfigFiles(legacy);
  }
  if (CommandLine::HasArg("-resetprlf")) {
    DeleteStubFiles(Platform_GetGameUserDir());
    if (haveLegacy) DeleteStubFiles(legacy);
    // The switch ends the run by design; say so, since nothing else is shown.
    std::fprintf(stderr, "-resetprlf: the server-object stubs of %s are deleted; the program stops (exit 1)\n",
                 Platform_GetGameUserDir().c_str());
    return 1;
  }
  if (resetCfg) {
    std::fprintf(stderr, "-resetcfg: the user configuration files of %s are deleted; the program stops (exit 1)\n",
                 Platform_GetGameUserDir().c_str());
    return 1;
  }
  if (Relaunch(false) != 2) return 251;
  StartSplashScreen();
  if (!ChooseBestAdapter(FEATURE_LEVEL_10_0)) {
    ShowFatalError(
        "Microsoft Basic Render Driver detected as primary device.\nPlease install correct drivers for your GPU.");
    return 1;
  }
  if (!CommandLine::HasArg("-multiCopies")) {
    FilePath lockName;
    lockName.Format("%s_%s.lock", GameIdentity().productName.c_str(), Platform::UserName().c_str());
    if (!s_instanceLock.Acquire(PathJoin(Platform_GetGameUserDir(), lockName))) {
      char text[128];
      std::snprintf(text, sizeof(text), "Can't run another copy of %s.", GameIdentity().productName.c_str());
      ShowFatalError(text);
      return 1;
    }
  }
  StringView rend;
  if (CommandLine::GetArgValue("--rend-api", &rend)) CrashHandler::Get().SetField("cmdline.rend", rend);
  return 0;
}

i32 GameMain() {
  if (IsBackEndRoleRequested()) {
    // A node has no user folders, window or single-instance lock: none of the client's pre-initialisation.
    FillGameIdentity(PROGRAM_KIND_BACK_END, "Durnvale");
    return RunBackEndNode();
  }
  // A dedicated battle server runs the game without a window or a local player (BattleRun.h).
  FillGameIdentity(CommandLine::HasArg("-dedicated") ? PROGRAM_KIND_DEDICATED_SERVER : PROGRAM_KIND_CLIENT,
                   "Durnvale");
  if (CheckFileIntegrityMarker()) return 0;
  CrashHandler::Get().criticalIoCallback = OnCriticalIoCrash;
  const i32 pre = GamePreInit();
  if (pre == 251) return 0;
  i32 result = 1;
  if (CommandLine::HasArg("--cef-handover")) {
    // No embedded browser exists on this platform to hand over to.
    CORE_LOG(LOG_ERROR, "--cef-handover: no embedded browser on this platform");
    result = 1;
  } else if (pre == 0 && CurrentProgramKind() == PROGRAM_KIND_CLIENT) {
    // The client's window and renderer services live around the application, as its window service does.
    ClientAppServices services;
    services.SetRecording(false);
    SetAppServices(&services);
    result = RunGameApp();
    SetAppServices(nullptr);
  } else if (pre == 0) {
    // A dedicated server keeps the default services, whose log of calls is for tests: left on, it
    // would take a few entries every frame (the GPU wait among them) for as long as the server runs.
    GetAppServices().SetRecording(false);
    result = RunGameApp();
    GetAppServices().SetRecording(true);
  }
  s_instanceLock.Release();
  CrashHandler::Get().criticalIoCallback = nullptr;
  if (result == GAME_EXIT_RESTART) Relaunch(true);
  return result;
}
