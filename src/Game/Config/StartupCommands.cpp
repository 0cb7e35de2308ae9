/*
 * Connects a fixed table of console command names to handlers and completers that other modules
 * install at run time. During static initialisation one console command is built per table row,
 * and they all share a single entry point. When a command is typed, that entry point finds its row
 * again from the first word, runs the row's argument check and then calls the installed handler,
 * or logs that there is none. Completion goes through a forwarder generated for each row index.
 * The installers write into the same rows, so a change takes effect at the command's next use.
 */
#include "Game/Config/StartupCommands.h"

#include <array>
#include <utility>

#include "Core/Base/Log.h"
#include <new>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/ConsoleText.h"

namespace {

// Checks the words before the owner runs; false stops the command (its message already printed).
using ArgumentCheck = bool (*)(const CmdArgs& args);

// One row of the table. The first three members are fixed by the table; the last two start empty
// and are written through the installers at the end of the file. The strings are held by pointer,
// so they must outlive the table, as literals do.
struct OwnedCommand {
  const char* name;
  const char* owner;
  ArgumentCheck check;
  CmdHandler handler;  // installed by the owner
  CmdCompleter completer = nullptr;  // installed by the owner; none: the argument is not completed
};

bool CheckCameraAnimationPlay(const CmdArgs& args) {
  // The count includes the command's own name, so 2 to 4 words mean one required argument and up
  // to two optional ones: `CameraAnimation.Play intro 12` counts 3 and passes, while the bare
  // command counts 1 and prints the usage.
  if (args.Count() >= 2 && args.Count() <= 4) return true;
  ConsolePrint("Usage: %s AnimationName [EntityId] [TimerScale]", args.ArgText(0));
  return false;
}

bool CheckCameraAnimationShake(const CmdArgs& args) {
  if (args.Count() >= 2 && args.Count() <= 4) return true;
  ConsolePrint(
      "Usage: %s duration [float intensity = 1.0f] [bool damping = false] (works only in animated camera mode)",
      args.ArgText(0));
  return false;
}

bool CheckSetCarHero(const CmdArgs& args) {
  if (args.Count() == 2) return true;
  ConsolePrint("Usage: /Client.SetCarHero <CarHeroDef>");
  return false;
}

bool CheckDataCheckRun(const CmdArgs& args) {
  // Only a lower bound: everything after the task name is passed on to the owner's handler
  // unchecked.
  if (args.Count() >= 2) return true;
  ConsolePrint("usage: /DataCheck.Run <taskName> [params]");
  return false;
}

bool CheckMapCheck(const CmdArgs& args) {
  if (args.Count() == 2) return true;
  ConsolePrint("usage: DataCheck.MapCheck <map_short_name>");
  return false;
}

bool CheckDebugBehavior(const CmdArgs& args) {
  if (args.Count() == 2) return true;
  ConsolePrint("usage: <entity name or id>");
  return false;
}

bool CheckCarMovementPlay(const CmdArgs& args) {
  // The count is tested first, so the argument is read only when it is there. The length test then
  // refuses a name that is present but empty. Further words are let through.
  if (args.Count() >= 2 && args.Arg(1).len > 0) return true;
  CORE_LOG(LOG_ERROR, "GCarMovementRecorder: Empty record name");
  return false;
}

constexpr const char* kCameraAnimation = "CameraAnimation";
constexpr const char* kCarCamera = "CarCamera";
constexpr const char* kCarEditor = "CarEditor";
constexpr const char* kBehaviorEditor = "AI.Editor";
constexpr const char* kRecorder = "GCarMovementRecorder";
constexpr const char* kReplay = "ReplayManager";
constexpr const char* kDataCheck = "DataCheck";
constexpr const char* kMainView = "MainView";

// In the order of definition (the command table lists them the other way round).
OwnedCommand g_commands[] = {
    {"MainView.ToggleFixedCamera", kMainView, nullptr, nullptr},
    {"MainView.BackToFixedCamera", kMainView, nullptr, nullptr},
    {"DataCheck.Run", kDataCheck, CheckDataCheckRun, nullptr},
    {"DataCheck.LogRegistered", kDataCheck, nullptr, nullptr},
    {"DataCheck.Regular", kDataCheck, nullptr, nullptr},
    {"DataCheck.Full", kDataCheck, nullptr, nullptr},
    {"DataCheck.AllMapCheck", kDataCheck, nullptr, nullptr},
    {"DataCheck.MapCheck", kDataCheck, CheckMapCheck, nullptr},
    {"CameraAnimation.Play", kCameraAnimation, CheckCameraAnimationPlay, nullptr},
    {"CameraAnimation.Stop", kCameraAnimation, nullptr, nullptr},
    {"CameraAnimation.Shake", kCameraAnimation, CheckCameraAnimationShake, nullptr},
    {"cam_carCloser", kCarCamera, nullptr, nullptr},
    {"cam_carFarther", kCarCamera, nullptr, nullptr},
    {"cam_carShakeDbgOnce", kCarCamera, nullptr, nullptr},
    {"cam_freeObserverMode", kCarCamera, nullptr, nullptr},
    {"+cam_freeObserverModeFwd", kCarCamera, nullptr, nullptr},
    {"-cam_freeObserverModeFwd", kCarCamera, nullptr, nullptr},
    {"+cam_freeObserverModeBack", kCarCamera, nullptr, nullptr},
    {"-cam_freeObserverModeBack", kCarCamera, nullptr, nullptr},
    {"+cam_freeObserverModeLeft", kCarCamera, nullptr, nullptr},
    {"-cam_freeObserverModeLeft", kCarCamera, nullptr, nullptr},
    {"+cam_freeObserverModeRight", kCarCamera, nullptr, nullptr},
    {"-cam_freeObserverModeRight", kCarCamera, nullptr, nullptr},
    {"+cam_freeObserverModeUp", kCarCamera, nullptr, nullptr},
    {"-cam_freeObserverModeUp", kCarCamera, nullptr, nullptr},
    {"+cam_freeObserverModeDown", kCarCamera, nullptr, nullptr},
    {"-cam_freeObserverModeDown", kCarCamera, nullptr, nullptr},
    {"+cam_freeObserverModeFast", kCarCamera, nullptr, nullptr},
    {"-cam_freeObserverModeFast", kCarCamera, nullptr, nullptr},
    {"car_resetCamera", kCarCamera, nullptr, nullptr},
    {"replay_play", kReplay, nullptr, nullptr},
    {"replay_seek", kReplay, nullptr, nullptr},
    {"replay_archive", kReplay, nullptr, nullptr},
    {"editor_togglePreviewBots", kCarEditor, nullptr, nullptr},
    {"editor_decorateFromTestDrive", kCarEditor, nullptr, nullptr},
    {"editor_stopTestDrive", kCarEditor, nullptr, nullptr},
    {"CarEditor.SetCarHero", kCarEditor, CheckSetCarHero, nullptr},
    {"AI.Editor.New", kBehaviorEditor, nullptr, nullptr},
    {"AI.Editor.DebugBehavior", kBehaviorEditor, CheckDebugBehavior, nullptr},
    {"carMovement_startRecord", kRecorder, nullptr, nullptr},
    {"carMovement_stopRecord", kRecorder, nullptr, nullptr},
    {"carMovement_startPlay", kRecorder, CheckCarMovementPlay, nullptr},
    {"carMovement_clStartPlay", kRecorder, CheckCarMovementPlay, nullptr},
    {"carMovement_stopPlay", kRecorder, nullptr, nullptr},
    {"carMovement_showPrecachedRecords", kRecorder, nullptr, nullptr},
    {"carMovement_loadBackupRecord", kRecorder, nullptr, nullptr},
    {"carMovement_convertRecords", kRecorder, nullptr, nullptr},
};
// Taken from the table, so a new row also extends the completer array and the command storage
// without another edit.
constexpr u32 kCommandCount = sizeof(g_commands) / sizeof(g_commands[0]);

// Without regard to case, as the command table finds them.
OwnedCommand* FindOwned(StringView name) {
  // Lengths are compared first, so a mere prefix never matches: `replay` does not find
  // `replay_play`. The result points into the table itself, which lets the installers write
  // through it.
  for (OwnedCommand& c : g_commands) {
    StringView own(c.name);
    if (own.len == name.len && ConsoleText::EqualsNoCase(own.ptr, name.ptr, own.len)) return &c;
  }
  return nullptr;
}

// The shared handler of every command in the table. The argument check comes before the test for
// an owner, so a malformed call prints its usage text even while no handler is installed; a
// well-formed `replay_play` would then log `ReplayManager: not initialized`.
void RunOwned(const CmdArgs& args) {
  OwnedCommand* c = FindOwned(args.Arg(0));
  if (!c) return;
  if (c->check && !c->check(args)) return;
  if (!c->handler) {
    CORE_LOG(LOG_WARNING, "%s: not initialized", c->owner);
    return;
  }
  c->handler(args);
}

// A completion request names no command, so each command has its own forwarder to its owner's.
template <u32 I>
void CompleteOwned(CmdCompletionRequest& request) {
  // The index is fixed at compile time but the completer is read at each request, so one installed
  // later is picked up. With none installed the request is left untouched.
  if (g_commands[I].completer) g_commands[I].completer(request);
}
template <u32... I>
constexpr std::array<CmdCompleter, sizeof...(I)> MakeCompleters(std::integer_sequence<u32, I...>) {
  // The pack expands in index order, so element i forwards to row i of the table. The constructor
  // below relies on this pairing.
  return {&CompleteOwned<I>...};
}
constexpr std::array<CmdCompleter, kCommandCount> kCompleters =
    MakeCompleters(std::make_integer_sequence<u32, kCommandCount>());

// One static definition per command, made from the table in its order.
struct OwnedCommandDefinitions {
  // Raw aligned bytes, because each command is constructed in place with its own row's arguments.
  // Nothing here runs the commands' destructors, so the objects stay in place until the process
  // ends.
  alignas(ConsoleCommand) unsigned char storage[kCommandCount][sizeof(ConsoleCommand)];
  OwnedCommandDefinitions() {
    // Runs during static initialisation and reads the table and the completers, so this object has
    // to stay defined below both: statics of one file are initialised in the order of their
    // definition.
    for (u32 i = 0; i < kCommandCount; ++i)
      new (storage[i]) ConsoleCommand(g_commands[i].name, RunOwned, kCompleters[i]);
  }
};
OwnedCommandDefinitions g_definitions;

// Kept outside the table, so the installers and the owner lookup below do not find it and report
// false or null for its name.
ConsoleCommand s_checkDecorationPlace("editor_checkDecorationPlace", [](const CmdArgs&) {});

}  // namespace

// A second call replaces the earlier handler. The table is left unchanged when the name is not
// found.
bool SetCommandOwnerHandler(StringView command, CmdHandler handler) {
  OwnedCommand* c = FindOwned(command);
  if (!c) return false;
  c->handler = handler;
  return true;
}

bool SetCommandOwnerCompleter(StringView command, CmdCompleter completer) {
  OwnedCommand* c = FindOwned(command);
  if (!c) return false;
  c->completer = completer;
  return true;
}

// The returned text is the table's own string constant, so the caller neither frees it nor has to
// copy it.
const char* CommandOwnerName(StringView command) {
  OwnedCommand* c = FindOwned(command);
  return c ? c->owner : nullptr;
}

