/*
 * Turns a fatal signal into a text report, a callback and an optional reporter process. Install
 * prepares everything the handler needs beforehand, then routes the signals to OnFatalSignal. The
 * first crashing thread claims g_crashingThread, makes an identifier, writes the report, passes
 * the identifier to CrashReportCallback and finally dies by the same signal. VisitThread serves
 * both the report and the callback, printing in the first and logging in the second. The handler
 * works from static buffers and its own stack, so the report folder and the CrashHandler values
 * should be set before a crash.
 */
#include "Core/Crash/CrashSignals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Text/FilePath.h"
#include "Core/Threading/ThreadRecord.h"

extern char** environ;

std::atomic<u8> FatalSignalCaught{0};

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr u32 kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kAltStackBytes = 256 * 1024;  // room for the report, the log print and the sanitizers

// Entry i belongs to kSignals[i]; Uninstall relies on the same order.
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
alignas(16) char g_mainAltStack[kAltStackBytes];
thread_local void* t_altStack = nullptr;

FilePath g_reportFolder;
// Besides the folder the path takes 47 characters (slash 1, "crash_" 6, identifier 36, ".txt" 4),
// so the extra 64 bytes cover them and the terminator.
char g_reportPath[kMaxPath + 64] = {};
// Id of the thread that owns the report, 0 while there is none. It is never reset, so one process
// reports one crash.
std::atomic<u32> g_crashingThread{0};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

// Async-signal-safe text output: a fixed buffer flushed with write().
class SafeWriter {
 public:
  explicit SafeWriter(int fd) : m_fd(fd) {}
  ~SafeWriter() { Flush(); }
  // Splits text larger than the free space: 1500 bytes into an empty buffer go as 1024, a flush,
  // then 476 that stay buffered.
  void Put(const char* s, size_t n) {
    while (n) {
      if (m_used == sizeof(m_buf)) Flush();
      size_t k = sizeof(m_buf) - m_used;
      if (k > n) k = n;
      std::memcpy(m_buf + m_used, s, k);
      m_used += k;
      s += k;
      n -= k;
    }
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }
  void Put(StringView s) { Put(s.ptr ? s.ptr : "", s.len); }
  void Dec(i64 v) {
    char t[24];
    int i = sizeof(t);
    // Negating in unsigned arithmetic also handles the lowest i64, whose magnitude has no positive
    // i64. For -5 this gives 5, and the sign is added after the digits.
    u64 u = v < 0 ? u64(0) - u64(v) : u64(v);
    do {
      t[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) t[--i] = '-';
    Put(t + i, sizeof(t) - i);
  }
  void Hex(u64 v) {
    // Exactly 16 digits and "0x". Digits are filled from the end backwards, so 'x' is stored
    // before '0'.
    char t[18];
    int i = sizeof(t);
    do {
      t[--i] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    t[--i] = 'x';
    t[--i] = '0';
    Put(t + i, sizeof(t) - i);
  }
  void Flush() {
    size_t off = 0;
    while (off < m_used) {
      ssize_t w = write(m_fd, m_buf + off, m_used - off);
      // A short write continues with the rest; a failed one drops what is left. The buffer is
      // emptied either way, so the loop in Put always gains room.
      if (w <= 0) break;
      off += static_cast<size_t>(w);
    }
    m_used = 0;
  }

 private:
  int m_fd;
  char m_buf[1024];
  size_t m_used = 0;
};

// A GUID-shaped identifier from the clock, the process and the thread (no allocation, no locks).
void MakeCrashId(char out[37]) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  u64 a = static_cast<u64>(ts.tv_sec) * 1000000000ull + static_cast<u64>(ts.tv_nsec);
  u64 b = (static_cast<u64>(getpid()) << 32) ^ CurrentThreadId();
  timespec mono;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  b ^= static_cast<u64>(mono.tv_nsec) * 0x9E3779B97F4A7C15ull;
  // The first 8 bytes are the wall clock in nanoseconds, highest byte first; the other 8 mix
  // process, thread and monotonic clock. Dashes before bytes 4, 6, 8 and 10 give groups of
  // 8-4-4-4-12 digits: 36 characters plus the terminator fill out[37].
  u8 bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<u8>(a >> (56 - 8 * i));
    bytes[8 + i] = static_cast<u8>(b >> (56 - 8 * i));
  }
  int o = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = "0123456789ABCDEF"[bytes[i] >> 4];
    out[o++] = "0123456789ABCDEF"[bytes[i] & 15];
  }
  out[o] = 0;
}

struct ThreadLineContext {
  SafeWriter* writer;
  u32 crashedThread;
  u32 crashedDepth;
  bool logLines;
};

// Hands the crashed thread's depth back through the context and prints a line for threads inside a
// critical IO scope. If the crashed thread has no record, crashedDepth keeps its initial 0.
void VisitThread(ThreadRecord& record, void* user) {
  auto* ctx = static_cast<ThreadLineContext*>(user);
  if (record.threadId == ctx->crashedThread) ctx->crashedDepth = record.criticalIoDepth;
  if (record.criticalIoDepth == 0) return;
  if (ctx->writer) {
    ctx->writer->Put("Thread ID ");
    ctx->writer->Dec(record.threadId);
    ctx->writer->Put(" critical IO scope: ");
    ctx->writer->Dec(record.criticalIoDepth);
    ctx->writer->Put("\n");
  }
  if (ctx->logLines) {
    CORE_LOG(LOG_ERROR, "Thread ID %d critical IO scope: %d", static_cast<int>(record.threadId),
             static_cast<int>(record.criticalIoDepth));
  }
}

// Takes the address from the interrupted context, since the handler's own position would say
// nothing about the crash. Other architectures report 0.
u64 ProgramCounter(void* uctx) {
#if defined(__x86_64__)
  return static_cast<u64>(static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<u64>(static_cast<ucontext_t*>(uctx)->uc_mcontext.pc);
#else
  (void)uctx;
  return 0;
#endif
}

void WriteReport(const char* id, int sig, siginfo_t* info, void* uctx) {
  // Path: <folder>/crash_<id>.txt
  size_t n = 0;
  auto add = [&](const char* s, size_t len) {
    // Cuts an overlong path but keeps one byte for the terminator.
    if (len > sizeof(g_reportPath) - 1 - n) len = sizeof(g_reportPath) - 1 - n;
    std::memcpy(g_reportPath + n, s, len);
    n += len;
  };
  if (!g_reportFolder.Empty()) {
    mkdir(g_reportFolder.c_str(), 0755);  // one level; an existing folder is fine
    add(g_reportFolder.c_str(), g_reportFolder.Length());
    add("/", 1);
  }
  add("crash_", 6);
  add(id, std::strlen(id));
  add(".txt", 4);
  g_reportPath[n] = 0;

  int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Without a file the report still goes to stderr, which is left open at the end.
  if (fd < 0) fd = STDERR_FILENO;
  {
    SafeWriter w(fd);
    CrashHandler& record = CrashHandler::Get();
    w.Put("Crash report ");
    w.Put(id);
    w.Put("\nProduct: ");
    w.Put(record.productName.View());
    w.Put("\nSignal: ");
    w.Dec(sig);
    w.Put(" (");
    w.Put(SignalName(sig));
    w.Put("), code ");
    w.Dec(info ? info->si_code : 0);
    w.Put(", address ");
    w.Hex(info ? reinterpret_cast<u64>(info->si_addr) : 0);
    w.Put("\nProgram counter: ");
    w.Hex(ProgramCounter(uctx));
    w.Put("\nCrashed thread ID: ");
    w.Dec(CurrentThreadId());
    w.Put("\nStack trace:\n");
    // backtrace_symbols_fd writes straight to the descriptor, so buffered text must go out first
    // or it would appear after the trace.
    w.Flush();
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    // The thread list takes its lock: written after the stack trace so that the trace is on disk
    // whatever happens there.
    ThreadLineContext ctx{&w, CurrentThreadId(), 0, false};
    ThreadRecord::ForEach(&VisitThread, &ctx);
    w.Put("End of report\n");
  }
  // The writer's scope has ended by now, so its destructor has flushed the last lines into the
  // open file.
  if (fd != STDERR_FILENO) close(fd);
}

// Restores the default action and raises the signal again, so the parent process sees a death by
// that signal. Inside the handler the signal is blocked and raise would only leave it pending,
// hence the unblocking. The _exit is a fallback: SIGABRT (6) would give status 134.
void EndWithSignal(int sig) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof(dfl));
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void* uctx) {
  const u32 self = CurrentThreadId();
  u32 expected = 0;
  // Only one thread can change 0 to its own id. On failure `expected` receives the owner's id,
  // which tells a repeated fault from a crash on another thread.
  if (!g_crashingThread.compare_exchange_strong(expected, self)) {
    // A fault inside the report itself ends the process at once; another thread waits for the end.
    if (expected == self) _exit(128 + sig);
    for (;;) pause();
  }
  FatalSignalCaught.store(1);

  char id[37];
  MakeCrashId(id);
  WriteReport(id, sig, info, uctx);

  CrashHandler& record = CrashHandler::Get();
  // The report file becomes the reporter's --dump-path value, so this must precede the callback
  // that builds the arguments.
  record.dumpPath.Assign(StringView(g_reportPath));
  u32 i = 0;
  for (; id[i] && i < CrashHandler::kCommandLineChars; ++i) record.wideBuffer[i] = static_cast<char16_t>(id[i]);
  record.wideBuffer[i] = 0;
  CrashReportCallback(record.wideBuffer);

  EndWithSignal(sig);
}

bool SetAltStack(void* base, size_t size) {
  stack_t ss;
  std::memset(&ss, 0, sizeof(ss));
  ss.ss_sp = base;
  ss.ss_size = size;
  ss.ss_flags = 0;
  return sigaltstack(&ss, nullptr) == 0;
}

// UTF-16 → UTF-8 into a fixed buffer (unpaired surrogates become '?').
u32 Utf16ToUtf8(const char16_t* in, char* out, u32 capacity) {
  u32 n = 0;
  for (; in && *in; ++in) {
    u32 c = *in;
    // Reading in[1] stays inside the string, because a terminator there is no low surrogate. The
    // pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, encoded as F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && in[1] >= 0xDC00 && in[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[1] - 0xDC00);
      ++in;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = '?';
    }
    char enc[4];
    u32 k;
    if (c < 0x80) {
      enc[0] = static_cast<char>(c);
      k = 1;
    } else if (c < 0x800) {
      enc[0] = static_cast<char>(0xC0 | (c >> 6));
      enc[1] = static_cast<char>(0x80 | (c & 0x3F));
      k = 2;
    } else if (c < 0x10000) {
      enc[0] = static_cast<char>(0xE0 | (c >> 12));
      enc[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      enc[2] = static_cast<char>(0x80 | (c & 0x3F));
      k = 3;
    } else {
      enc[0] = static_cast<char>(0xF0 | (c >> 18));
      enc[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      enc[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      enc[3] = static_cast<char>(0x80 | (c & 0x3F));
      k = 4;
    }
    // Stops before a character that would not fit whole together with the terminator, so the
    // output never ends in a partial sequence.
    if (n + k >= capacity) break;
    std::memcpy(out + n, enc, k);
    n += k;
  }
  out[n] = 0;
  return n;
}

}  // namespace

namespace CrashSignals {

bool Install() {
  if (g_installed) return true;
  // The first backtrace loads the unwinder (which allocates); do it now, not inside the handler.
  void* warm[4];
  (void)backtrace(warm, 4);
  (void)CrashHandler::Get();
  // Static memory, so the main thread's alternate stack needs no mapping and is never released.
  SetAltStack(g_mainAltStack, sizeof(g_mainAltStack));

  bool ok = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = &OnFatalSignal;
  // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow the normal one has
  // no room to run it.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);  // no second fatal signal inside the report
  for (u32 i = 0; i < kSignalCount; ++i) ok &= sigaction(kSignals[i], &sa, &g_previous[i]) == 0;
  g_installed = true;
  return ok;
}

void Uninstall() {
  if (!g_installed) return;
  for (u32 i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

// Maps a stack for the calling thread and remembers it only once it is registered, so a failed
// call leaves nothing behind and may be repeated. Further calls after success do nothing.
bool InstallThreadStack() {
  if (t_altStack) return true;
  void* p = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  if (!SetAltStack(p, kAltStackBytes)) {
    munmap(p, kAltStackBytes);
    return false;
  }
  t_altStack = p;
  return true;
}

void ReleaseThreadStack() {
  if (!t_altStack) return;
  stack_t ss;
  std::memset(&ss, 0, sizeof(ss));
  // Disabled before the unmapping; otherwise a later signal on this thread would be delivered onto
  // memory that is gone.
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  munmap(t_altStack, kAltStackBytes);
  t_altStack = nullptr;
}

void SetReportFolder(StringView folder) { g_reportFolder.Assign(folder); }

const char* LastReportPath() { return g_reportPath; }

}  // namespace CrashSignals

void CrashReportCallback(const char16_t* dumpId) {
  const u32 self = CurrentThreadId();
  CORE_LOG(LOG_ERROR, "Crashed thread ID: %d", static_cast<int>(self));
  ThreadLineContext ctx{nullptr, self, 0, true};
  ThreadRecord::ForEach(&VisitThread, &ctx);

  CrashHandler& record = CrashHandler::Get();
  // Runs before the reportEnabled test, so turning reports off does not silence the critical IO
  // callback.
  if (ctx.crashedDepth != 0 && record.criticalIoCallback) record.criticalIoCallback();
  if (!record.reportEnabled) return;

  char id[160];
  Utf16ToUtf8(dumpId, id, sizeof(id));
  // Built even when no reporter is configured, which keeps CommandLine() filled; the process start
  // below uses the argument list instead.
  record.BuildReporterCommandLine(StringView(id));
  if (record.reporterCommand.Empty()) return;  // no reporter configured
  // Started without a shell and with one argument per value, so no report text can become an option
  // or a command.
  char* const* argv = record.BuildReporterArgv(StringView(id));
  pid_t pid;
  // The child gets this process's environment and is not waited for, so the handler can go on to
  // end the process.
  if (posix_spawn(&pid, record.reporterCommand.c_str(), nullptr, nullptr, argv, environ) != 0) {
    CORE_LOG(LOG_ERROR, "CrashReportCallback: can't start the crash reporter '%s'", record.reporterCommand.c_str());
  }
}
