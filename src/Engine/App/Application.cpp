/*
 * Drives a run from start-up through the frame loop to clean-up. Run calls the virtual stages in
 * nested order, and Init does the common preparation: input subscriptions, data mounts, script
 * system, random seeds and the circuit choice. OnEvent passes frame and input events to handlers a
 * derived class supplies. The input context, nesting counter and generator states are file-level,
 * so they outlive an Application object.
 */
#include "Engine/App/Application.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <lua.hpp>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Events/QuitState.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Frame/FrameStep.h"
#include "Core/GameIdentity.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/Random.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Time/Timer.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsStep.h"

u32 g_TextPalette[16] = {};
Application* Application::s_instance = nullptr;

namespace {
InputContext* s_inputContext = nullptr;
i32 s_activateNesting = 0;
// A multiplicative generator started at 0 would stay at 0, so both states begin at 1.
u32 s_lehmer[2] = {1, 1};

CVar Game_DeterministicModeEnabled("Game.DeterministicModeEnabled", CVAR_INT, "0");

// The event types Init subscribes the application to, in this order (the frame event comes from the
// constructor).
constexpr u32 kInputEventTypes[] = {3, 4, 8, 6, 7, 9, 14, 5};

i32 ScriptFalse(ScriptArgs&);
}  // namespace

InputContext* CurrentInputContext() { return s_inputContext; }
void SetCurrentInputContext(InputContext* context) { s_inputContext = context; }
// The pointer is cleared before Deactivate runs, so a nested call from there finds null and
// returns, and a context installed from there is not wiped out afterwards.
void DropCurrentInputContext() {
  InputContext* context = s_inputContext;
  if (!context) return;
  s_inputContext = nullptr;
  context->Deactivate();
}

u32& GameplayRandomState(u32 which) {
  CORE_CHECK(which < 2);
  return s_lehmer[which];
}
i32& ActivateNestingCounter() { return s_activateNesting; }

Application::Application() {
  CORE_CHECK(s_instance == nullptr);
  s_instance = this;
  CoreTimer::Calibrate();
  EventDispatcher::Instance().Subscribe(this, EVENT_FRAME);
}

Application::~Application() {
  CORE_CHECK(s_instance == this);
  s_instance = nullptr;
  EventDispatcher::Instance().Unsubscribe(this);
}

void Application::OnEvent(const Event& event) {
  switch (event.Type()) {
    case EVENT_FRAME:
      OnFrame(event);
      m_perFrame = 0;
      break;
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP:
    case EVENT_TEXT:
    case EVENT_KEYBOARD_OTHER: OnKeyEvent(event); break;
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_WHEEL: OnMouseButton(event); break;
    case EVENT_MOUSE_MOVE: OnMouseMove(event); break;
    default: break;
  }
}

// A quit already pending returns its exit code before any frame runs. Later requests are tested
// between frames, so a frame in progress finishes first.
i32 Application::MainLoop() {
  if (IsQuitRequested()) return static_cast<i32>(GetQuitState().exitCode);
  MarkFrameStart();
  while (!IsQuitRequested()) RunFrame();
  return static_cast<i32>(GetQuitState().exitCode);
}

// The plain "data" mount is tried only when the list cannot be mounted; if both fail, Init stops.
bool Application::InitDatasources() {
  if (FileSystem::MountList("datasources.txt")) return true;
  return FileSystem::Mount("data");
}

bool Application::InitGraphicsAdapter(const GraphicsAdapterOptions&) { return true; }
bool Application::InitRenderer(const RendererParams&) {
  // The renderer core comes up first (the client's services start it); the main window opens last.
  ActivateWindow();
  return true;
}
void Application::ShutdownRenderer() {}

// Plain calls record the base state; nested calls move a shared counter that, while non-zero,
// overrides the base by its sign. With base false, a nested true gives counter 1 and active, and
// the matching nested false returns to 0 and the base. With base true, a counter of -1 gives
// inactive.
void Application::OnActivate(bool active, bool nested) {
  if (nested)
    s_activateNesting += active ? 1 : -1;
  else
    m_lastActive = active;
  m_active = s_activateNesting != 0 ? s_activateNesting > 0 : m_lastActive;
}

void Application::CaptureInput(i32) { DropCurrentInputContext(); }

void Application::AfterMainLoop() { CORE_CHECK(IsMainThread()); }

// Reports and returns without ending the process, so the caller has to fail its own stage, as Init
// does when the script system cannot be created.
void Application::FatalError(const char* message) {
  CORE_LOG(LOG_FATAL, "%s", message);
  if (CurrentProgramKind() == PROGRAM_KIND_DEDICATED_SERVER) {
    std::fprintf(stderr, "Fatal Error. %s\n", message);
    return;
  }
  MessageBoxRequest box;
  box.title = "Fatal Error.";
  box.text = message;
  box.icon = MESSAGE_BOX_ICON_ERROR;
  ShowMessageBox(box);
}

// The leading :: picks the global function; without it the method would call itself without end.
void Application::ApplyCommandLineCvars() { ::ApplyCommandLineCvars(); }

// The result stays 1 unless MainLoop is reached. If InitRenderer fails, for example, ShutdownGame
// is skipped while ShutdownRenderer, Physics::Shutdown and ShutdownPlatform run in that order. The
// clean-up below the nest also runs after a failed Init.
i32 Application::Run() {
  // The loop ends on the quit listener: subscribed again in case the dispatcher was reset, and a quit
  // asked for before this run (by whatever ran before it in the process) does not end it.
  InstallQuitListener();
  ResetQuitState();
  CmdSystem::ClearConfigLoaded();
  // Must come before Init, whose SeedRandom step already reads Game.DeterministicModeEnabled.
  ApplyCommandLineCvars();
  i32 result = 1;
  if (Init()) {
    FileSystem::ResumeWatchers();
    if (InitPlatformServices()) {
      Physics::SetDeterministicModeVariable(&Game_DeterministicModeEnabled);
      Physics::Init();
      if (InitGraphicsAdapter(GraphicsAdapterOptions{})) {
        if (InitRenderer(RendererParams{})) {
          if (InitGame()) {
            ReleaseInput();
            PostInit();
            // The first frame must not count the start-up time.
            AdvanceFrameTimer();
            AdvanceFrameTimer();
            result = MainLoop();
            AfterMainLoop();
          }
          ShutdownGame();
        }
        ShutdownRenderer();
      }
      Physics::Shutdown();
    }
    ShutdownPlatform();
  }
  // The flag was cleared at the start of this run, so a run in which it was not set again skips
  // the save.
  if (CmdSystem::ConfigLoaded() && !CommandLine::HasArg("-dontSaveConfig")) SaveConfig();
  EventDispatcher::Instance().Unsubscribe(this);
  m_subscribed = false;
  // Init traps if this is still set, so it has to be cleared before another run.
  m_inputStarted = false;
  ScriptSystem::Shutdown();
  AsyncLoader::Stop();
  WorkerPool::StopAll();
  CloseLogs();
  // The quit ended this run; a later start in the same process must not end at its first frame.
  ResetQuitState();
  return result;
}

// The order carries dependencies: logging before the variable mismatches are reported, the script
// system before SeedRandom runs a chunk in it, and the native functions before InitScripts, so
// start-up scripts can call them.
bool Application::Init() {
  if (!InitLogging()) return false;
  for (u32 i = 0; i < CVarRegistry::MismatchCount(); ++i) {
    const CVarRegistry::DefaultMismatch& m = CVarRegistry::Mismatch(i);
    CORE_LOG(LOG_ERROR, "Cvar `%s`: inconsistent default value (change cvar default from \"%s\" to \"%s\")",
             m.variable->Name(), m.variable->DefaultText(), m.canonicalText.c_str());
  }
  CVarRegistry::ClearMismatches();
  if (!PreInit()) return false;
  CORE_CHECK(!m_inputStarted);
  m_inputStarted = true;
  for (u32 type : kInputEventTypes) EventDispatcher::Instance().Subscribe(this, type);
  m_subscribed = true;
  if (!InitDatasources()) return false;
  if (!ScriptSystem::Create()) {
    FatalError("Can't initialize ScriptSystem");
    return false;
  }
  if (!SeedRandom()) return false;
  RegisterScriptFunctions();
  if (!InitScripts()) return false;
  LoadConfig();
  static constexpr u32 kPalette[16] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFF00FFFF,
                                       0xFFFF00FF, 0xFFFFFFFF, 0xFF7F7F7F, 0,          0xFFFFFFFF, 0xFFFFFFFF,
                                       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0};
  for (u32 i = 0; i < 16; ++i) g_TextPalette[i] = kPalette[i];
  // Runs after LoadConfig so that a circuit given on the command line replaces one set there.
  ApplyCircuit();
  if (CommandLine::HasArg("--crash")) CmdSystem::ExecuteLine("crash");
  return true;
}

// Deterministic mode fixes the seed and both gameplay states at 1; otherwise they derive from the
// time in seconds, cut to 32 bits. The two states start equal either way. The C library generator
// and Lua get the same seed, so the script system must already exist.
bool Application::SeedRandom() {
  u32 seed = 1;
  if (!Game_DeterministicModeEnabled.Bool()) seed = static_cast<u32>(static_cast<u64>(std::time(nullptr)));
  LehmerRandom lehmer(seed);
  s_lehmer[0] = s_lehmer[1] = Game_DeterministicModeEnabled.Bool() ? 1u : lehmer.State();
  m_seed = seed;
  std::srand(seed);
  ScriptSystem* scripts = ScriptSystem::Get();
  lua_State* L = scripts->State();
  const int top = lua_gettop(L);
  char text[64];
  // The seed is printed as signed: 3000000000 becomes -1294967296. The longest text, with
  // -2147483648, has 28 characters and fits the buffer.
  std::snprintf(text, sizeof(text), "math.randomseed(%d)", static_cast<int>(seed));
  const bool ok = scripts->RunScriptChunk(text, "gen_random_seed", false);
  lua_settop(L, top);
  return ok;
}

namespace {
i32 ScriptGameTime(ScriptArgs& args);
i32 ScriptRealTime(ScriptArgs& args);
i32 ScriptFrameLength(ScriptArgs& args);
i32 ScriptTrue(ScriptArgs& args);
i32 ScriptNothing(ScriptArgs&) { return 0; }
}  // namespace

void Application::RegisterScriptFunctions() {
  static const ScriptFunctionDesc kFunctions[] = {
      {"TimerGetGameTime", "float TimerGetGameTime()", "return game time in seconds", ScriptGameTime},
      {"TimerGetRealTime", "float TimerGetRealTime()", "return real time in seconds", ScriptRealTime},
      {"TimerGetSysFameTime", "float TimerGetSysFameTime()", "return unscaled frame len in seconds", ScriptFrameLength},
      {"IsPC", "bool IsPC()", "return true for PC platform target", ScriptTrue},
      {"IsMac", "bool IsMac()", "return true for MacOS platform target", ScriptFalse},
      {"IsLinux", "bool IsLinux()", "return true for Linux platform target", ScriptFalse},
      {"IsPlayStation", "bool IsPlayStation()", "", ScriptFalse},
      {"IsXbox", "bool IsXbox()", "", ScriptFalse},
      {"IsGamepadConnected", "bool IsGamepadConnected()", "Return true when if a gamepad is connected", ScriptFalse},
      {"AddOnScreenDebugMessage",
       "void AddOnScreenDebugMessage(string text, float timeToDisplay, [uint32_t color], [float fontScale], "
       "[uint32_t key])",
       "Draw temp debug message", ScriptNothing},
  };
  for (const ScriptFunctionDesc& desc : kFunctions) ScriptSystem::Get()->RegisterFunction(desc);
}

// Options are tried in array order, so --circuit beats -circuit wherever they stand on the command
// line. Without either option, or when the chosen variable does not exist, nothing changes.
void Application::ApplyCircuit() {
  static const StringView kOptions[] = {"--circuit", "-circuit"};
  StringView value;
  bool found = false;
  for (StringView option : kOptions) {
    if (CommandLine::GetArgValue(option, &value)) {
      found = true;
      break;
    }
  }
  if (!found) return;
  CVar* target = CVar::Find(IsServerProgramKind(CurrentProgramKind()) ? "sv_circuit" : "cl_circuit");
  if (target) target->SetString(value);
}

namespace {
// Leaves the number on the Lua stack. The returned 0 does not tell a pushed result from none:
// ScriptNothing returns it too.
i32 PushNumber(ScriptArgs& args, f64 value) {
  lua_pushnumber(args.L, value);
  return 0;
}
i32 ScriptGameTime(ScriptArgs& args) { return PushNumber(args, g_FrameTimer.gameTime); }
i32 ScriptRealTime(ScriptArgs& args) { return PushNumber(args, g_FrameTimer.realTime); }
i32 ScriptFrameLength(ScriptArgs& args) { return PushNumber(args, g_FrameTimer.realDelta); }
i32 ScriptTrue(ScriptArgs& args) {
  lua_pushboolean(args.L, 1);
  return 0;
}
i32 ScriptFalse(ScriptArgs& args) {
  lua_pushboolean(args.L, 0);
  return 0;
}
}  // namespace
