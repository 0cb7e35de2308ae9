// The logging system: the router of structured logging.
//
// It owns the sinks of the applied configuration, the ordered rules and the list of registered loggers,
// and sets every logger's sink and minimum severity from the rules (the last matching rule decides; no
// match means no sink and minimum "error"). A reconfiguration stops the old sinks and keeps them alive
// until the next one, so a writer that picked up a sink pointer just before finishes on a live object.
//
// Threads: one critical section per system guards rules, sinks and loggers; Init, Apply, Clear,
// Shutdown, CreateChildLogger and LoggerHandle::Reset take it. Log calls read sink pointers without it.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Logging/LogContainers.h"
#include "Core/Logging/LogSink.h"
#include "Core/Logging/Logger.h"

struct LoggingConfig;
struct LoggingConfigWatch;

struct LoggingRule {
  LogText pattern;
  LogSinkBase* sink = nullptr;
  LogSeverity minSeverity = LogSeverity::None;
};

// Owns one pooled child logger.
class LoggerHandle {
 public:
  LoggerHandle() = default;
  explicit LoggerHandle(Logger* logger) : m_logger(logger) {}
  LoggerHandle(const LoggerHandle&) = delete;
  LoggerHandle& operator=(const LoggerHandle&) = delete;
  LoggerHandle(LoggerHandle&& o) noexcept : m_logger(o.m_logger) { o.m_logger = nullptr; }
  LoggerHandle& operator=(LoggerHandle&& o) noexcept {
    if (this != &o) {
      Logger* l = o.m_logger;
      o.m_logger = nullptr;
      Reset(l);
    }
    return *this;
  }
  ~LoggerHandle() { Reset(nullptr); }

  // Takes the new pointer; a different old logger is unregistered and returned to the pool.
  void Reset(Logger* logger);
  Logger* Get() const { return m_logger; }
  Logger* operator->() const { return m_logger; }
  explicit operator bool() const { return m_logger != nullptr; }

 private:
  Logger* m_logger = nullptr;
};

class LoggingSystem {
 public:
  // "sink kernel_log KernelLog\nloggers * info kernel_log"
  static const char kDefaultConfig[];

  // The process's system; every static logger belongs to it.
  static LoggingSystem& Global();

  LoggingSystem() = default;
  LoggingSystem(const LoggingSystem&) = delete;
  LoggingSystem& operator=(const LoggingSystem&) = delete;
  ~LoggingSystem();

  // Once: adopts the static loggers (global system), parses, validates and applies the text (the
  // default configuration when the global system gets an empty text). An invalid configuration is
  // reported on standard error and stops the process.
  void Init(StringView text);
  // Like Init, but an invalid configuration is returned and leaves the system uninitialised.
  LogConfigError TryInit(StringView text);
  // Replaces the configuration in force with a validated one.
  void Apply(const LoggingConfig& config);
  // Drops rules, stops the active sinks (they become the retired ones), destroys the retired sinks and
  // clears every logger's sink.
  void Clear();
  void ApplyRules(Logger& logger);
  // A child logger: the parent's name (plus "." and the suffix), a copy of its context fields.
  static Logger* CreateChildLogger(Logger& parent, StringView suffix);
  void Shutdown();

  bool IsInitialized() const { return m_initialized; }
  CriticalSection& Lock() { return m_lock; }

  // Under the lock: the first active sink of that name (exact), or null.
  LogSinkBase* FindActiveSink(StringView name) const;
  // Under the lock: a pooled logger with that name, no context, registered and given its rule.
  Logger* CreateLogger(StringView name);
  // Takes ownership of a watch record; the global system destroys it at shutdown.
  void InstallConfigWatch(LoggingConfigWatch* watch);
  LoggingConfigWatch* ConfigWatch() const { return m_watch; }

  // Read access for diagnostics and tests (take the lock around a series of reads).
  u32 RuleCount() const { return m_rules.Size(); }
  const LoggingRule& Rule(u32 i) const { return m_rules[i]; }
  u32 ActiveSinkCount() const { return m_active.Size(); }
  LogSinkBase* ActiveSink(u32 i) const { return m_active[i]; }
  u32 RetiredSinkCount() const { return m_retired.Size(); }
  u32 LoggerCount() const { return m_loggers.Size(); }
  bool HasLogger(const Logger* logger) const;

  // Live loggers of the pool "Logging/LoggersPool".
  static u32 PooledLoggerCount();

 private:
  friend class LoggerHandle;
  void Register(Logger* logger);
  void Unregister(Logger* logger);
  // Binary search in the address-ordered list; the insertion place when absent.
  u32 LowerBound(const Logger* logger) const;
  LogConfigError InitLocked(StringView text);

  mutable CriticalSection m_lock{500};
  LogArray<LoggingRule> m_rules;
  LogArray<LogSinkBase*> m_active;   // increasing address order
  LogArray<LogSinkBase*> m_retired;  // increasing address order
  LogArray<Logger*> m_loggers;       // increasing address order, no duplicates
  LoggingConfigWatch* m_watch = nullptr;
  bool m_initialized = false;
};

// Wildcard match of a whole name: '*' any run (also none), '?' any one character; case-sensitive.
bool LogWildcardMatch(StringView name, StringView pattern);
