/*
 * Defines command handlers, each registered by a static ConsoleCommand next to it. Argument 0 is
 * the command name, so a handler's own arguments start at 1 and the counts it checks include the
 * name. The commands that change variables share one order: find the variable, refuse a read-only
 * one, then write. The wait and exec commands do not run anything themselves; they change what the
 * buffer runner reads, namely the frame it pauses until and the entries it holds.
 */
#include "Core/ConsoleRun/BuiltinCommands.h"

#include <sys/mman.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Console/ConsoleText.h"
#include "Core/Text/Parse.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Time/FrameTimer.h"

CVar con_colorblind("con_colorblind", CVAR_INT, "0", CVAR_SETA);

namespace {

// ---- wait ----

void Wait(const CmdArgs& args) {
  // Without a number, or with more than one argument, the wait is one frame.
  const u32 frames = args.Count() == 2 ? ParseUnsigned(args.Arg(1)) : 1;
  const u32 until = g_FrameTimer.frameCounter + frames;
  // Moves the limit forward only, so a short wait cannot cut a longer one. At frame 100, "wait 5"
  // holds the buffer until the counter reaches 105.
  if (until > CmdSystem::waitUntil) CmdSystem::waitUntil = until;
}
ConsoleCommand s_wait("wait", Wait);

// ---- echo ----

void Echo(const CmdArgs& args) {
  // Prints the split arguments, so quotes are gone and a run of blanks between words comes out as
  // one. No line end is added.
  for (u32 i = 1; i < args.Count(); ++i) ConsolePrint("%s ", args.ArgText(i));
}
ConsoleCommand s_echo("echo", Echo);

// ---- set, seta ----

// The value as messages may show it.
const char* ShownValue(CVar* variable) { return variable->HasFlag(CVAR_SECRET) ? "<hidden>" : variable->GetString(); }

void SetVariable(const CmdArgs& args, bool archive) {
  if (args.Count() != 2 && args.Count() != 3) {
    ConsolePrint(archive ? "usage: /seta <cvar> [value]\n" : "usage: /set <cvar> [value]\n");
    return;
  }
  CVar* variable = CVar::Find(args.Arg(1));
  if (!variable) {
    CORE_LOG(LOG_ERROR, "cvar '%s' not found", args.ArgText(1));
    return;
  }
  // Tested before the write, and the message takes its value from ShownValue so that a secret does
  // not reach the log.
  if (variable->HasFlag(CVAR_READONLY)) {
    CORE_LOG(LOG_ERROR, "Can't change '%s'. Keeping previous value '%s'", variable->Name(), ShownValue(variable));
    return;
  }
  // A refusal by the variable's callback or the validation hook is theirs to report.
  variable->SetString(args.Count() == 3 ? args.Arg(2) : StringView(variable->DefaultText()));
  if (archive) variable->AddFlags(CVAR_SETA);
}
void Set(const CmdArgs& args) { SetVariable(args, false); }
void SetA(const CmdArgs& args) { SetVariable(args, true); }
ConsoleCommand s_set("set", Set);
ConsoleCommand s_seta("seta", SetA);

// ---- alias, unalias ----

void Alias(const CmdArgs& args) {
  if (args.Count() < 2) {
    ConsolePrint("usage: /alias <name> [<value>]");
    return;
  }
  if (args.Count() == 2) {
    const i32 index = CmdSystem::FindAlias(args.Arg(1));
    if (index < 0) {
      ConsolePrint("alias not found");
      return;
    }
    ConsolePrint("%s ^5: %s", args.ArgText(1), CmdSystem::AliasAt(index)->value.c_str());
    return;
  }
  // Takes one argument as the value and ignores further ones, so a value with blanks must be
  // quoted, as in: alias hi "echo a; echo b". The buffer runner splits it at the semicolon when
  // the alias runs.
  CmdSystem::SetAlias(args.Arg(1), args.Arg(2));
}
ConsoleCommand s_alias("alias", Alias);

void Unalias(const CmdArgs& args) {
  if (args.Count() != 2) {
    ConsolePrint("usage: /unalias <alias>\n");
    return;
  }
  // The result is not used: removing an unknown alias prints nothing.
  CmdSystem::RemoveAlias(args.Arg(1));
}
ConsoleCommand s_unalias("unalias", Unalias);

// ---- toggle, incVar ----

// The variable of a toggle or incVar, or null after the error message.
CVar* FindChangeable(const CmdArgs& args, bool numericOnly) {
  CVar* variable = CVar::Find(args.Arg(1));
  if (!variable) {
    CORE_LOG(LOG_ERROR, "Can't find cvar '%s'", args.ArgText(1));
    return nullptr;
  }
  if (numericOnly && variable->Type() != CVAR_INT && variable->Type() != CVAR_FLOAT) {
    CORE_LOG(LOG_ERROR, "Only int/float cvars are supported");
    return nullptr;
  }
  if (variable->HasFlag(CVAR_READONLY)) {
    CORE_LOG(LOG_ERROR, "Can't change '%s'. Returning previous value \"%s\"\n", variable->Name(),
             ShownValue(variable));
    return nullptr;
  }
  return variable;
}

void Toggle(const CmdArgs& args) {
  if (args.Count() < 2) {
    ConsolePrint("usage: /toggle <cvar> <values...>");
    return;
  }
  CVar* variable = FindChangeable(args, false);
  if (!variable) return;
  if (args.Count() == 2) {
    switch (variable->Type()) {
      // Any non-zero value counts as on, so 5 is switched off just as 1 is.
      case CVAR_INT: variable->SetBool(variable->value.i == 0); break;
      case CVAR_FLOAT: variable->SetFloat(variable->value.f == 0.0f ? 1.0f : 0.0f); break;
      case CVAR_STRING: break;
      case CVAR_COLOR: CORE_LOG(LOG_ERROR, "/toggle %s: unsupported cvar type", variable->Name()); break;
      default: CORE_TRAP();
    }
    return;
  }
  // The value after the first one equal to the current text; the first after the last or without a match.
  const StringView current(variable->GetString());
  // Index 2 is the first value. For "toggle x 0 1 2" a current text of "1" matches at 3 and
  // chooses 4, the "2"; a current "2" matches at 4, the last, and goes back to 2, the "0". The
  // comparison is on text, so "01" does not match a variable that reads "1".
  u32 chosen = 2;
  for (u32 i = 2; i < args.Count(); ++i) {
    if (args.Arg(i) == current) {
      chosen = i + 1 < args.Count() ? i + 1 : 2;
      // The first match decides, so a value listed twice always continues after its first place.
      break;
    }
  }
  const char* text = args.ArgText(chosen);
  switch (variable->Type()) {
    case CVAR_INT: variable->SetInt(ParseIntClamped(StringView(text), INT32_MIN, INT32_MAX)); break;
    case CVAR_FLOAT: variable->SetFloat(StrToFloat(text)); break;
    case CVAR_STRING:
    case CVAR_COLOR: variable->SetString(args.Arg(chosen)); break;
    default: CORE_TRAP();
  }
}
ConsoleCommand s_toggle("toggle", Toggle);

void IncVar(const CmdArgs& args) {
  if (args.Count() != 4 && args.Count() != 5) {
    ConsolePrint("usage: incVar <cvar> <startValue> <endValue> [<step>]");
    return;
  }
  CVar* variable = FindChangeable(args, true);
  if (!variable) return;
  if (variable->Type() == CVAR_INT) {
    // Numbers past 32 bits clamp rather than wrap to the opposite end.
    const i32 start = ParseIntClamped(args.Arg(2), INT32_MIN, INT32_MAX);
    const i32 end = ParseIntClamped(args.Arg(3), INT32_MIN, INT32_MAX);
    const i32 step = args.Count() == 5 ? ParseIntClamped(args.Arg(4), INT32_MIN, INT32_MAX) : 1;
    // 64-bit so that a step past the integer range cannot wrap around into the range.
    const i64 v = i64(variable->value.i) + step;
    // With start 0, end 10 and step 3, a value of 9 gives 12 and goes to 0; with step -3, a value
    // of 2 gives -1 and goes to 10. The end is tested first, so start has to be the lower bound
    // for the range to be walked.
    const i32 result = v > end ? start : (v < start ? end : static_cast<i32>(v));
    variable->SetInt(result);
  } else {
    const f32 start = StrToFloat(args.ArgText(2));
    const f32 end = StrToFloat(args.ArgText(3));
    const f32 step = args.Count() == 5 ? StrToFloat(args.ArgText(4)) : 1.0f;
    const f32 v = variable->value.f + step;
    // The negated comparison also catches a NaN in v, which fails both tests: the result is then
    // end and not NaN.
    const f32 result = v > end ? start : (!(v >= start) ? end : v);
    variable->SetFloat(result);
  }
}
ConsoleCommand s_incVar("incVar", IncVar);

// ---- exec ----

void Exec(const CmdArgs& args) {
  if (args.Count() != 2) {
    ConsolePrint("usage: /exec <filename>");
    return;
  }
  // ExecFile makes the same check, but its false would lead to the message about a failed read
  // below.
  if (!CmdSystem::ExecAllowed(args.Arg(1))) return;  // refused with a warning
  // Queues the file at the front of the buffer, ahead of the commands still waiting, and gives its
  // lines the context of this command. None of them has run when this returns.
  if (!CmdSystem::ExecFile(args.Arg(1), true, args.Context())) {
    ConsolePrint("Failed to read file '%s'", args.ArgText(1));
    return;
  }
  if (!IsDebuggerAttached()) ConsolePrint("executing '%s'", args.ArgText(1));
}

void CompleteExec(CmdCompletionRequest& request) {
  // The callback hands back the answer of Report, which is false once the receiver wants no more
  // paths.
  FileSystem::ForEachArchiveFile(
      StringView(), [&request](const char* path, u32) { return request.Report(path); }, StringView(".cfg"));
}
ConsoleCommand s_exec("exec", Exec, CompleteExec);

// ---- uptime, quit ----

void Uptime(const CmdArgs&) {
  // A time of 3725.5 seconds prints as 1:02:05.500; the hours are not padded and keep growing past
  // 24.
  const f64 t = g_FrameTimer.realTime;
  const i64 s = static_cast<i64>(t);
  ConsolePrint("uptime %0d:%02d:%02d.%03d frame %d", static_cast<int>(s / 3600), static_cast<int>((s % 3600) / 60),
               static_cast<int>(s % 60), static_cast<int>(static_cast<i64>(t * 1000.0) % 1000),
               static_cast<int>(g_FrameTimer.frameCounter));
}
ConsoleCommand s_uptime("uptime", Uptime);

void Quit(const CmdArgs&) { PostQuitEvent(); }
ConsoleCommand s_quit("quit", Quit);

// ---- crash ----

void SetCrashComments(const char* text) {
  CrashHandler& crash = CrashHandler::Get();
  crash.comments = text;
  crash.commentsLength = static_cast<u32>(std::strlen(text));
}

[[noreturn]] void AccessViolation() {
  // A store into a page mapped without access: a real access violation, without a null pointer that the
  // compiler could treat as unreachable.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The volatile store cannot be optimised away. If the mapping failed, control goes on to the
  // trap, so the function does not return in either case.
  if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 0;
  CORE_TRAP();
}

bool KindIs(StringView kind, const char* name) {
  // The lengths must agree before the comparison, which reads n characters from both texts; this
  // also keeps "mem" from matching "memory".
  const u32 n = static_cast<u32>(std::strlen(name));
  return kind.len == n && ConsoleText::EqualsNoCase(kind.ptr, name, n);
}

void Crash(const CmdArgs& args) {
  // Empty when no argument is given. That matches none of the kinds below and ends in the plain
  // access violation, as does a word that is not known here.
  const StringView kind = args.Arg(1);
  if (KindIs(kind, "assert")) {
    // The comments are set before the fault in each branch, since nothing after it runs.
    SetCrashComments("Dev test assertion. Feel free to ignore.");
    CORE_TRAP();
  }
  if (KindIs(kind, "io")) {
    SetCrashComments("Dev test critical IO crash. Feel free to ignore.");
    // Raised for this thread and not lowered again, as AccessViolation does not return. Apart from
    // the comment text, this is what sets the case apart from the plain crash.
    ++GetCurrentThreadRecord()->criticalIoDepth;
    AccessViolation();
  }
  if (KindIs(kind, "memory")) {
    SetCrashComments("Dev test Out of Memory. Feel free to ignore.");
    // The global heap never returns null: it ends the process through its out-of-memory report.
    for (;;) {
      // Asks for 32 GiB each time and keeps the blocks, so the loop goes on until the heap gives
      // up. The size_t cast is needed because the shift would overflow an int.
      void* volatile block = GlobalHeap::Alloc(size_t(32) << 30);
      (void)block;
    }
  }
  SetCrashComments("Dev test crash. Feel free to ignore.");
  AccessViolation();
}

void CompleteCrash(CmdCompletionRequest& request) {
  // Offers the words whatever has been typed so far. "temp" has no branch in Crash and takes the
  // plain access violation.
  for (const char* kind : {"assert", "io", "memory", "temp"})
    if (!request.Report(kind)) return;
}
ConsoleCommand s_crash("crash", Crash, CompleteCrash);

}  // namespace
