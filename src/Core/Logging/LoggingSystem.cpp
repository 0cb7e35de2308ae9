/*
 * Turns a configuration text into live sinks, rules and per-logger settings. InitLocked parses and
 * validates the text; Apply then clears the old state, builds the sinks, resolves each rule's sink
 * name to a pointer and hands every registered logger its sink and minimum severity. Loggers
 * created later pass through the same ApplyRules. Locked calls nest (TryInit, Apply, Clear), so
 * the system's lock has to be re-entrant. The logger pool is shared by all systems and therefore
 * has a separate lock.
 */
#include "Core/Logging/LoggingSystem.h"

#include <atomic>
#include <cstdio>

#include "Core/Logging/LoggingConfig.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/TextUtil.h"

namespace {

// The pool "Logging/LoggersPool" of child loggers. Pools take no lock of their own; any thread may make
// or release a child logger. Never destroyed: static loggers may log during process exit.
SpinLock s_poolLock;

ObjectPool& LoggersPool() {
  static ObjectPool* pool = new ObjectPool("Logging/LoggersPool", sizeof(Logger));
  return *pool;
}

Logger* PoolNewLogger(LoggingSystem* owner, StringView name, const KeyValueBuffer& context) {
  void* p;
  {
    // Held for the allocation only; the constructor runs after the release, while no other thread
    // knows the slot.
    LockGuard<SpinLock> g(s_poolLock);
    p = LoggersPool().Allocate();
  }
  return new (p) Logger(owner, name, context);
}

void PoolDeleteLogger(Logger* logger) {
  // The destructor has to finish before the slot goes back, since another thread may be given the
  // same memory at once.
  logger->~Logger();
  LockGuard<SpinLock> g(s_poolLock);
  CORE_CHECK(LoggersPool().LiveCount() > 0);
  LoggersPool().Free(logger);
}

// First index whose address is not below the sink's, or the size when all are lower. For addresses
// 10, 20, 30 and a sink at 25, mid 1 moves lo to 2, mid 2 moves hi to 2, and 2 is returned.
u32 LowerBoundSink(const LogArray<LogSinkBase*>& set, const LogSinkBase* sink) {
  u32 lo = 0, hi = set.Size();
  while (lo < hi) {
    u32 mid = (lo + hi) / 2;
    if (set[mid] < sink) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

const char LoggingSystem::kDefaultConfig[] = "sink kernel_log KernelLog\nloggers * info kernel_log";

LoggingSystem& LoggingSystem::Global() {
  // Never destroyed: static loggers of other units may still log during process exit.
  static LoggingSystem* global = new LoggingSystem();
  return *global;
}

LoggingSystem::~LoggingSystem() {
  Shutdown();
  delete m_watch;
}

bool LogWildcardMatch(StringView name, StringView pattern) { return WildcardMatchView(name, pattern); }

u32 LoggingSystem::LowerBound(const Logger* logger) const {
  u32 lo = 0, hi = m_loggers.Size();
  while (lo < hi) {
    u32 mid = (lo + hi) / 2;
    if (m_loggers[mid] < logger) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool LoggingSystem::HasLogger(const Logger* logger) const {
  LockGuard<CriticalSection> g(m_lock);
  u32 at = LowerBound(logger);
  return at < m_loggers.Size() && m_loggers[at] == logger;
}

// Callers hold the lock. A logger already in the list is left alone, which keeps the list free of
// duplicates.
void LoggingSystem::Register(Logger* logger) {
  u32 at = LowerBound(logger);
  if (at < m_loggers.Size() && m_loggers[at] == logger) return;
  m_loggers.Insert(at, logger);
}

void LoggingSystem::Unregister(Logger* logger) {
  u32 at = LowerBound(logger);
  CORE_CHECK(at < m_loggers.Size() && m_loggers[at] == logger);
  m_loggers.Erase(at);
}

// A sink lives through two clears: the first stops and retires it, the second destroys it. Log
// calls read sink pointers without the lock, so one may still be using a sink that has just been
// stopped.
void LoggingSystem::Clear() {
  LockGuard<CriticalSection> g(m_lock);
  m_rules.Clear();
  for (LogSinkBase* s : m_active) s->Stop();
  // Destroying a sink may unregister a logger it owns (Upstream); that happens before the walk below.
  LogArray<LogSinkBase*> dying = std::move(m_retired);
  m_retired = std::move(m_active);
  for (LogSinkBase* s : dying) DestroyLogSink(s);
  for (Logger* l : m_loggers) l->SetSink(nullptr);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

// The list is ordered by address, so if two sinks shared a name the lower address would win, not
// the earlier definition.
LogSinkBase* LoggingSystem::FindActiveSink(StringView name) const {
  for (LogSinkBase* s : m_active) {
    if (s->Name() == name) return s;
  }
  return nullptr;
}

// The order matters: rules need the sinks to resolve their names, and loggers need the finished
// rules.
void LoggingSystem::Apply(const LoggingConfig& config) {
  LockGuard<CriticalSection> g(m_lock);
  Clear();
  for (const LogSinkDefinition& def : config.sinks) {
    const LogSinkType* type = FindLogSinkType(def.type);
    // Validation found every type; a configuration that skipped it loses only that sink.
    if (!type) continue;
    LogSinkBase* sink = type->create();
    sink->Attach(def.name, this);
    m_active.Insert(LowerBoundSink(m_active, sink), sink);
    sink->Configure(def.Params());
  }
  for (const LogRuleDefinition& def : config.rules) {
    LoggingRule rule;
    rule.pattern.Assign(def.pattern);
    rule.minSeverity = def.severity;
    // Null when no sink has that name; loggers decided by this rule then have no sink. The pointer
    // is not owned, and Clear drops the rules before it retires the sinks.
    rule.sink = FindActiveSink(def.sink);
    m_rules.Push(std::move(rule));
  }
  for (Logger* l : m_loggers) ApplyRules(*l);
  // The loggers already point at the sinks here, so a record can reach a sink before its Start.
  for (LogSinkBase* s : m_active) s->Start();
}

void LoggingSystem::ApplyRules(Logger& logger) {
  LockGuard<CriticalSection> g(m_lock);
  const LoggingRule* match = nullptr;
  // No early exit, because a later match replaces an earlier one. With "* info a" followed by
  // "Net.* error b", the logger "Net.Http" gets error and b, while "Audio" keeps info and a.
  for (const LoggingRule& r : m_rules) {
    if (LogWildcardMatch(logger.Name(), r.pattern.View())) match = &r;
  }
  if (match) {
    // Severity first, sink second, so a new sink is not attached while the old minimum is still in
    // place; without a match the sink is removed first.
    logger.SetMinSeverity(match->minSeverity);
    logger.SetSink(match->sink);
  } else {
    logger.SetSink(nullptr);
    logger.SetMinSeverity(LogSeverity::Error);
  }
}

Logger* LoggingSystem::CreateChildLogger(Logger& parent, StringView suffix) {
  LoggingSystem* system = parent.Owner();
  CORE_CHECK(system != nullptr);
  LockGuard<CriticalSection> g(system->m_lock);
  CORE_CHECK(system->m_initialized);
  u32 at = system->LowerBound(&parent);
  CORE_CHECK(at < system->m_loggers.Size() && system->m_loggers[at] == &parent);
  // Parent "Net" and suffix "Http" give "Net.Http"; an empty suffix gives "Net" again, and an
  // unnamed parent gives plain "Http".
  LogLineBuffer name;
  name.Append(parent.Name());
  if (!suffix.empty()) {
    if (!parent.Name().empty()) name.Append('.');
    name.Append(suffix);
  }
  Logger* child = PoolNewLogger(system, name.View(), parent.Context());
  system->Register(child);
  system->ApplyRules(*child);
  return child;
}

Logger* LoggingSystem::CreateLogger(StringView name) {
  LockGuard<CriticalSection> g(m_lock);
  CORE_CHECK(m_initialized);
  Logger* logger = PoolNewLogger(this, name, KeyValueBuffer());
  Register(logger);
  ApplyRules(*logger);
  return logger;
}

void LoggerHandle::Reset(Logger* logger) {
  Logger* old = m_logger;
  m_logger = logger;
  // Setting the pointer already held must not release it, or the handle would keep a freed logger.
  if (!old || old == logger) return;
  LoggingSystem* owner = old->Owner();
  CORE_CHECK(owner != nullptr);
  {
    LockGuard<CriticalSection> g(owner->m_lock);
    // Once off the list, the logger can no longer be reached by Apply or Clear, so it can be
    // destroyed outside the system's lock.
    owner->Unregister(old);
  }
  PoolDeleteLogger(old);
}

u32 LoggingSystem::PooledLoggerCount() {
  LockGuard<SpinLock> g(s_poolLock);
  return static_cast<u32>(LoggersPool().LiveCount());
}

LogConfigError LoggingSystem::InitLocked(StringView text) {
  LogConfigError error;
  const bool global = this == &Global();
  if (global) {
    for (Logger* l = StaticLoggerList(); l; l = l->NextStatic()) Register(l);
  }
  // Other systems get no default: their empty text goes to the parser and comes back as an error.
  if (text.empty() && global) text = StringView(kDefaultConfig);
  LoggingConfig config;
  error = ParseLoggingConfig(text, config);
  if (error.Empty()) error = ValidateLoggingConfig(config);
  if (!error.Empty()) {
    // Leave as before: not initialised, no loggers adopted.
    if (global) m_loggers.Clear();
    return error;
  }
  Apply(config);
  m_initialized = true;
  return error;
}

LogConfigError LoggingSystem::TryInit(StringView text) {
  LockGuard<CriticalSection> g(m_lock);
  // A repeated call reports success without looking at its text.
  if (m_initialized) return LogConfigError();
  return InitLocked(text);
}

void LoggingSystem::Init(StringView text) {
  LogConfigError error = TryInit(text);
  if (error.Empty()) return;
  // No message box or debugger output on this platform: standard error carries the message.
  std::fprintf(stderr, "Logging configuration error: %s: %s\n", "", error.c_str());
  std::fflush(stderr);
  CORE_TRAP();
}

void LoggingSystem::InstallConfigWatch(LoggingConfigWatch* watch) {
  LockGuard<CriticalSection> g(m_lock);
  if (m_watch && m_watch != watch) delete m_watch;
  m_watch = watch;
}

void LoggingSystem::Shutdown() {
  LockGuard<CriticalSection> g(m_lock);
  // Makes a second call harmless, such as the destructor's after an explicit shutdown.
  if (!m_initialized) return;
  // Two clears before the logger check: the second destroys the sinks retired by the first, and with
  // them the loggers that Upstream sinks own.
  Clear();
  Clear();
  m_rules.Release();
  const bool global = this == &Global();
  // Only static loggers of the global system may remain. For any other system a single remaining
  // logger trips the check.
  for (Logger* l : m_loggers) {
    bool isStatic = false;
    if (global) {
      for (Logger* s = StaticLoggerList(); s && !isStatic; s = s->NextStatic()) isStatic = s == l;
    }
    CORE_CHECK(isStatic);  // a child logger still alive at shutdown
  }
  m_loggers.Release();
  m_active.Release();
  m_retired.Release();
  if (global && m_watch) {
    delete m_watch;
    m_watch = nullptr;
  }
  m_initialized = false;
}
