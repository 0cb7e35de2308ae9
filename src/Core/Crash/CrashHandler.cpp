/*
 * Gathers report data while the program runs and turns it into the arguments that start a crash
 * reporter. SetField and AddAttachment fill fixed arrays under the record's lock, with field text
 * copied into one store. EmitArguments walks that data in a fixed order and drives an emitter:
 * LineWriter joins the options into one quoted line, ArgvWriter cuts them into separate
 * NUL-terminated entries, so both builders yield the same options.
 */
#include "Core/Crash/CrashHandler.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Threading/ThreadRecord.h"

namespace {

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads b.len characters of `a` without looking for its end, so callers compare the lengths first.
bool EqualsNoCase(const char* a, StringView b) {
  for (u32 i = 0; i < b.len; ++i) {
    if (Lower(a[i]) != Lower(b.ptr[i])) return false;
  }
  return true;
}

// The part of a path after its last '/' or '\'.
StringView FileNameOf(StringView path) {
  // For "logs/run/err.txt" start moves to 5, then 9, leaving "err.txt"; without a separator it
  // stays 0 and the whole path is returned.
  u32 start = 0;
  for (u32 i = 0; i < path.len; ++i) {
    if (path.ptr[i] == '/' || path.ptr[i] == '\\') start = i + 1;
  }
  return path.Sub(start);
}

// Appends to a fixed buffer, cutting at its end.
struct LineWriter {
  char* buffer;
  u32 capacity;
  u32* length;
  void Put(StringView s) {
    // The buffer needs capacity + 1 bytes: once *length equals capacity, room is 0 and the
    // terminator lands at buffer[capacity].
    u32 room = capacity - *length;
    u32 n = s.len < room ? s.len : room;
    if (n) std::memcpy(buffer + *length, s.ptr, n);
    *length += n;
    buffer[*length] = 0;
  }
  void Begin(StringView option, bool hasValue) {
    Put(" ");
    Put(option);
    if (hasValue) Put(" \"");
  }
  void Value(StringView piece) { Put(piece); }
  void End(bool hasValue) {
    if (hasValue) Put("\"");
  }
};

// Writes NUL-terminated arguments into a text area and collects their pointers.
struct ArgvWriter {
  char* text;
  u32 capacity;
  u32 used = 0;
  char** argv;
  u32 maxArgs;
  u32 count = 0;
  // True between a StartArg that found a free slot and text space and its Close; otherwise Put and
  // Close do nothing.
  bool open = false;

  void StartArg() {
    if (count < maxArgs && used < capacity) {
      argv[count++] = text + used;
      open = true;
    } else {
      open = false;
    }
  }
  void Put(StringView s) {
    if (!open) return;
    // While open, used is at most capacity - 1, so this cannot wrap below zero.
    u32 room = capacity - used - 1;  // keep room for the terminator
    u32 n = s.len < room ? s.len : room;
    if (n) std::memcpy(text + used, s.ptr, n);
    used += n;
  }
  void Close() {
    if (!open) return;
    text[used++] = 0;
    open = false;
  }
  void Begin(StringView option, bool hasValue) {
    StartArg();
    Put(option);
    Close();
    if (hasValue) StartArg();
  }
  void Value(StringView piece) { Put(piece); }
  void End(bool hasValue) {
    if (hasValue) Close();
  }
};

}  // namespace

CrashHandler& CrashHandler::Get() {
  // Never destroyed: the crash path may run during or after static destruction.
  static CrashHandler* instance = new CrashHandler();
  return *instance;
}

void CrashHandler::AddAttachment(StringView pathOrMask) {
  LockGuard<CriticalSection> g(m_lock);
  if (m_attachmentCount < kMaxAttachments) m_attachments[m_attachmentCount++].Assign(pathOrMask);
}

// Carves the text and a terminator off the end of m_store, or returns null and takes nothing when
// they don't fit. Space is never given back. The caller holds m_lock.
char* CrashHandler::StoreText(StringView text) {
  if (kFieldStoreBytes - m_storeUsed < text.len + 1) return nullptr;
  char* p = m_store + m_storeUsed;
  if (text.len) std::memcpy(p, text.ptr, text.len);
  p[text.len] = 0;
  m_storeUsed += text.len + 1;
  return p;
}

void CrashHandler::SetField(StringView key, StringView value) {
  LockGuard<CriticalSection> g(m_lock);
  for (u32 i = 0; i < m_fieldCount; ++i) {
    Field& f = m_fields[i];
    if (f.keyLength != key.len || !EqualsNoCase(f.key, key)) continue;
    // Text no longer than the current one reuses its place, and the recorded length shrinks with
    // it: after "abcdef" and then "abc", setting "abcd" (4 > 3) takes 5 fresh bytes.
    if (value.len <= f.valueLength) {
      if (value.len) std::memmove(f.value, value.ptr, value.len);
      f.value[value.len] = 0;
      f.valueLength = value.len;
    } else if (char* stored = StoreText(value)) {
      f.value = stored;
      f.valueLength = value.len;
    } else {
      // The store is full: the field stays, empty (its old text keeps the terminator at its start).
      f.value[0] = 0;
      f.valueLength = 0;
    }
    return;
  }
  if (m_fieldCount == kMaxFields) return;
  char* storedKey = StoreText(key);
  if (!storedKey) return;
  char* storedValue = StoreText(value);
  if (!storedValue) return;  // the key's space stays used
  // Counted only once both texts are stored, so no half-filled field becomes visible.
  m_fields[m_fieldCount++] = Field{storedKey, key.len, storedValue, value.len};
}

StringView CrashHandler::FindField(StringView key) {
  LockGuard<CriticalSection> g(m_lock);
  for (u32 i = 0; i < m_fieldCount; ++i) {
    if (m_fields[i].keyLength == key.len && EqualsNoCase(m_fields[i].key, key))
      return StringView(m_fields[i].value, m_fields[i].valueLength);
  }
  return StringView();
}

// Value may be called several times between Begin and End, which lets a value be joined from
// pieces without a temporary buffer. m_lock is not taken here, so the data must not change during
// the walk.
template <class Emit>
void CrashHandler::EmitArguments(StringView id, Emit&& emit) {
  auto valued = [&](StringView option, StringView value) {
    emit.Begin(option, true);
    emit.Value(value);
    emit.End(true);
  };
  auto flag = [&](StringView option) {
    emit.Begin(option, false);
    emit.End(false);
  };
  valued("--id", id);
  valued("--dump-path", dumpPath);
  valued("--product", productName);
  if (!language.Empty()) valued("--lang", language);
  if (silent) flag("--silent");
  if (criticalIo) flag("--io-crash");
  if (!launcherPath.Empty()) valued("--launcher-path", launcherPath);
  if (!scriptErrorsPath.Empty()) valued("--script-errors", FileNameOf(scriptErrorsPath));
  if (!userPath.Empty()) valued("--user-path", userPath);
  for (u32 i = 0; i < m_attachmentCount; ++i) valued("--wc", m_attachments[i]);
  if (comments && commentsLength) valued("--comments", StringView(comments, commentsLength));
  // Fields a=1 and b=2 become the single value "a=1;b=2".
  if (m_fieldCount) {
    emit.Begin("--additional", true);
    for (u32 i = 0; i < m_fieldCount; ++i) {
      if (i) emit.Value(";");
      emit.Value(StringView(m_fields[i].key, m_fields[i].keyLength));
      emit.Value("=");
      emit.Value(StringView(m_fields[i].value, m_fields[i].valueLength));
    }
    emit.End(true);
  }
}

void CrashHandler::BuildReporterCommandLine(StringView id) {
  m_commandLineLength = 0;
  m_commandLine[0] = 0;
  LineWriter w{m_commandLine, kCommandLineChars, &m_commandLineLength};
  w.Put(reporterCommand);
  EmitArguments(id, w);
}

char* const* CrashHandler::BuildReporterArgv(StringView id) {
  ArgvWriter w{m_argText, sizeof(m_argText), 0, m_argv, kMaxReporterArgs};
  w.StartArg();
  w.Put(reporterCommand);
  w.Close();
  EmitArguments(id, w);
  // At most 53 entries are made (the command, 2 flags, 9 options with values, 16 attachments at 2
  // each), below the limit of 58; m_argv has one slot more for this null.
  m_argv[w.count] = nullptr;
  return m_argv;
}

void RaiseCriticalIoCrash() {
  (void)CrashHandler::Get();
  ++GetCurrentThreadRecord()->criticalIoDepth;
  // The trap ends in the crash handler, which sees the raised depth and runs the critical-IO callback.
  // Nothing continues after it, so the depth is never lowered again.
  CORE_TRAP();
}
