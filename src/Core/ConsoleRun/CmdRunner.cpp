#include "Core/ConsoleRun/CmdRunner.h"

#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/ConfigSource.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Time/FrameTimer.h"

namespace CmdSystem {

u32 waitUntil = 0;

namespace {

bool s_initialized = false;
bool s_configLoaded = false;

// Aliases: fixed storage for 128, constructed in place on first use.
alignas(CmdAlias) unsigned char s_aliasStorage[sizeof(CmdAlias) * kMaxAliases];
u32 s_aliasCount = 0;
HashIndex s_aliasIndex;
inline CmdAlias* Aliases() { return reinterpret_cast<CmdAlias*>(s_aliasStorage); }

// Alias runs of the current buffer pass, and the nesting of ExecuteBuffer (a command may load a file,
// which runs the buffer again from inside the handler).
u32 s_aliasRuns = 0;
u32 s_bufferDepth = 0;
// Exec depth of the buffer entry whose command is running (0 outside the buffer runner).
u32 s_runningExecDepth = 0;

bool IsCommentAt(const char* p) { return p[0] == '#' || (p[0] == '/' && p[1] == '/') || (p[0] == '-' && p[1] == '-'); }

bool RunLine(const char* line, const CmdContext& context, const char* source, u32 lineNumber) {
  TempMemoryScope scope;
  IAllocator* temp = TempMemoryScope::Allocator();
  String expanded(temp);
  ExpandLine(line, expanded);
  CmdArgs args(expanded.View(), temp, context);
  if (args.Count() == 0) return false;
  const StringView name = args.Arg(0);
  if (const CmdRecord* command = FindCommand(name); command && command->handler) {
    command->handler(args);
    return true;
  }
  const i32 alias = FindAlias(name);
  if (alias >= 0) {
    if (s_aliasRuns >= kMaxAliasRunsPerPass) {
      CORE_LOG(LOG_WARNING, "Alias '%s' not run: more than %u alias runs without a wait", args.ArgText(0),
               kMaxAliasRunsPerPass);
      return true;
    }
    ++s_aliasRuns;
    CmdStringList::Insert(Aliases()[alias].value.View(), context, false, StringView(), s_runningExecDepth);
    return true;
  }
  // Unknown words are skipped; in a file they are pointed out, so that a typo in a configuration file
  // can be found.
  if (source) CORE_LOG(LOG_WARNING, "%s:%u: unknown command '%s'", source, lineNumber, args.ArgText(0));
  return false;
}

}  // namespace

// ---- start-up ----

void Init() {
  // The walk consumes the list, so a second call walks nothing: types declared once stay declared once.
  if (TypeDeclListWalk) TypeDeclListWalk();
  if (s_initialized) {
    CORE_LOG(LOG_WARNING, "Don't call CmdSystem::Init() more than once");
    return;
  }
  s_initialized = true;
  waitUntil = 0;
  CORE_CHECK(CmdStringList::Count() == 0);
  BuildCommandTable();
  CVarRegistry::Init();

  // Build information for the crash report.
  CrashHandler& crash = CrashHandler::Get();
#if defined(NDEBUG)
  crash.SetField("build.config", "release");
#else
  crash.SetField("build.config", "debug");
#endif
  crash.SetField("build.compiler", __VERSION__);
}

bool IsInitialized() { return s_initialized; }

// ---- lines ----

// Copies the line with these rules:
// - a double quote toggles the in-quotes state and is copied;
// - "$(" name ")" is replaced by the variable's text, inside quotes too; a reference to no variable, or
//   one escaped with a backslash, or one holding a secret, is copied as written (the backslash dropped); without a ")" the "$("
//   is copied and the rest of the line dropped;
// - outside quotes "#", "//" and "--" end the line;
// - a backslash is held back and copied just before the next character; one at the end of the line or
//   directly before a comment marker or "$(" is dropped.
void ExpandLine(const char* line, String& out) {
  out.Clear();
  if (!line) return;
  bool inQuotes = false;
  bool heldBackslash = false;
  for (const char* p = line; *p;) {
    const char c = *p;
    if (c == '$' && p[1] == '(') {
      const char* nameStart = p + 2;
      const char* close = std::strchr(nameStart, ')');
      const bool escaped = heldBackslash;
      heldBackslash = false;
      if (!close) {
        out.Append(StringView("$(", 2));
        return;
      }
      const StringView name(nameStart, static_cast<u32>(close - nameStart));
      CVar* variable = escaped ? nullptr : CVar::Find(name);
      if (variable && variable->HasFlag(CVAR_SECRET)) variable = nullptr;  // copied as written
      if (variable) {
        out.Append(StringView(variable->GetString()));
      } else {
        out.Append(StringView(p, static_cast<u32>(close + 1 - p)));
      }
      p = close + 1;
      continue;
    }
    if (!inQuotes && IsCommentAt(p)) return;
    if (c == '\\') {
      if (heldBackslash) out.PushBack('\\');
      heldBackslash = true;
      ++p;
      continue;
    }
    if (heldBackslash) {
      out.PushBack('\\');
      heldBackslash = false;
    }
    if (c == '"') inQuotes = !inQuotes;
    out.PushBack(c);
    ++p;
  }
}

bool ExecuteLine(const char* line, const CmdContext& context) { return RunLine(line, context, nullptr, 0); }

void ExecuteBuffer() {
  if (s_bufferDepth == 0) s_aliasRuns = 0;
  ++s_bufferDepth;
  char command[kMaxCommandChars + 1];
  while (CmdStringList::Count() > 0 && g_FrameTimer.frameCounter >= waitUntil) {
    CmdStringList::Entry* entry = CmdStringList::Front();
    const char* text = entry->text;
    const u32 length = entry->length;

    // The first command ends at a line end, or at a ";" outside quotes and before any comment marker.
    bool inQuotes = false;
    bool inComment = false;
    u32 end = 0;
    for (; end < length; ++end) {
      const char c = text[end];
      if (c == '\n' || c == '\r') break;
      if (c == '"') {
        inQuotes = !inQuotes;
      } else if (!inQuotes && !inComment &&
                 (c == '#' ||
                  (end + 1 < length && ((c == '/' && text[end + 1] == '/') || (c == '-' && text[end + 1] == '-'))))) {
        inComment = true;
      } else if (c == ';' && !inQuotes && !inComment) {
        break;
      }
    }
    const u32 commandLength = end < kMaxCommandChars ? end : kMaxCommandChars;
    std::memcpy(command, text, commandLength);
    command[commandLength] = 0;

    const CmdContext context = entry->context;
    const u32 lineNumber = entry->line;
    const u32 execDepth = entry->execDepth;
    // The source outlives the entry only in this copy (the entry may be freed below).
    char source[kMaxCommandChars + 1];
    const bool fromFile = entry->source != nullptr;
    if (fromFile) {
      std::strncpy(source, entry->source, sizeof(source) - 1);
      source[sizeof(source) - 1] = 0;
    }
    if (commandLength < end) {
      // Cut once: the rest of the command is dropped, not run. Run on its own it would be a tail the
      // writer never meant as a command (the end of a quoted value), and cutting it again and again
      // would rescan the whole rest of the line for every piece.
      if (fromFile) {
        CORE_LOG(LOG_WARNING, "%s:%u: command longer than %u characters cut, %u characters dropped: %.40s...", source,
                 lineNumber, kMaxCommandChars, end - commandLength, command);
      } else {
        CORE_LOG(LOG_WARNING, "Command longer than %u characters cut, %u characters dropped: %.40s...",
                 kMaxCommandChars, end - commandLength, command);
      }
    }

    if (end == length) {
      CmdStringList::PopFront();
    } else {
      // The separator goes with the command.
      if (text[end] == '\n') ++entry->line;
      entry->DropFront(end + 1);
      if (entry->length == 0) CmdStringList::PopFront();
    }
    const u32 outerDepth = s_runningExecDepth;
    s_runningExecDepth = execDepth;
    RunLine(command, context, fromFile ? source : nullptr, lineNumber);
    s_runningExecDepth = outerDepth;
  }
  --s_bufferDepth;
}

// ---- aliases ----

i32 FindAlias(StringView name) {
  if (name.len == 0) return -1;
  for (u32 i = s_aliasIndex.First(Fnv1a32(name)); i != HashIndex::kNone; i = s_aliasIndex.Next(i))
    if (Aliases()[i].name.Equals(name)) return static_cast<i32>(i);
  return -1;
}

CmdAlias* SetAlias(StringView name, StringView value) {
  if (name.len == 0) {
    CORE_LOG(LOG_WARNING, "Empty alias name");
    return nullptr;
  }
  const i32 existing = FindAlias(name);
  if (existing >= 0) {
    CmdAlias& a = Aliases()[existing];
    a.value.Assign(value);
    a.modified = 1;
    return &a;
  }
  if (s_aliasCount >= kMaxAliases) {
    CORE_LOG(LOG_WARNING, "Max number of aliases is exceeded");
    return nullptr;
  }
  CmdAlias* a = new (&Aliases()[s_aliasCount]) CmdAlias();
  a->name.Assign(name);
  a->value.Assign(value);
  a->modified = 1;
  s_aliasIndex.Add(Fnv1a32(name), s_aliasCount);
  ++s_aliasCount;
  return a;
}

CmdAlias* AliasAt(i32 index) {
  return index >= 0 && static_cast<u32>(index) < s_aliasCount ? &Aliases()[index] : nullptr;
}
u32 AliasCount() { return s_aliasCount; }

bool RemoveAlias(StringView name) {
  const i32 index = FindAlias(name);
  if (index < 0) return false;
  CmdAlias* a = Aliases();
  s_aliasIndex.RemoveIndex(Fnv1a32(name), static_cast<u32>(index));
  for (u32 i = static_cast<u32>(index); i + 1 < s_aliasCount; ++i) a[i] = std::move(a[i + 1]);
  a[s_aliasCount - 1].~CmdAlias();
  --s_aliasCount;
  return true;
}

// ---- files ----

namespace {

// Reads a configuration file of the data sources and queues it as one entry, without its byte-order mark.
bool QueueFile(StringView path, bool atEnd, const CmdContext& context, u32 execDepth) {
  u8* buffer = nullptr;
  u64 size = 0;
  if (!ReadConfigSource(path, &buffer, &size)) return false;
  const u32 skip = (size > 2 && buffer[0] == 0xEF && buffer[1] == 0xBB && buffer[2] == 0xBF) ? 3 : 0;
  CmdStringList::Insert(StringView(reinterpret_cast<const char*>(buffer) + skip, static_cast<u32>(size - skip)),
                        context, atEnd, path, execDepth);
  GlobalHeap::Free(buffer);
  return true;
}

}  // namespace

bool ExecAllowed(StringView path) {
  if (s_runningExecDepth < kMaxExecDepth) return true;
  CORE_LOG(LOG_WARNING, "exec '%.*s' not run: configuration files nested more than %u deep", static_cast<int>(path.len),
           path.ptr, kMaxExecDepth);
  return false;
}

bool ExecFile(StringView path, bool atFront, const CmdContext& context) {
  if (!ExecAllowed(path)) return false;
  return QueueFile(path, !atFront, context, s_runningExecDepth + 1);
}

bool ConfigLoaded() { return s_configLoaded; }
void ClearConfigLoaded() { s_configLoaded = false; }

// ---- shutdown ----

void Shutdown() {
  CmdStringList::Clear();
  FreeCommandTable();
  for (u32 i = 0; i < s_aliasCount; ++i) Aliases()[i].~CmdAlias();
  s_aliasCount = 0;
  s_aliasIndex.Free();
  CVarRegistry::Shutdown();
}

}  // namespace CmdSystem

void LoadConfig(StringView path) {
  if (path.len == 0) {
    CORE_LOG(LOG_ERROR, "LoadConfig: empty config file name");
    return;
  }
  if (!CmdSystem::QueueFile(path, true, CmdContext{}, 0)) {
    CORE_LOG(LOG_WARNING, "Failed to read file '%.*s'", static_cast<int>(path.len), path.ptr);
    return;
  }
  if (!IsDebuggerAttached()) CORE_LOG(LOG_INFO, "executing '%.*s'", static_cast<int>(path.len), path.ptr);
  CmdSystem::ExecuteBuffer();
  CmdSystem::s_configLoaded = true;
}
