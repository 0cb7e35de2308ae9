/*
 * Formats log records as text and provides the basic kinds of sink that print, forward or discard
 * them. Static LogSinkType objects link themselves into a list during start-up, and
 * FindLogSinkType maps a configured type name to its check and create functions. The check judges
 * the parameters against the configuration, Configure stores the format or resolves targets by
 * name, and Write runs per record. The printing sinks clear a reused buffer under their lock,
 * format into it and output it in one call; the forwarding sinks hand the same record to other
 * sinks.
 */
#include "Core/Logging/LogSink.h"

#include "Core/Text/Utf8.h"

#include <fmt/format.h>

#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "Core/Time/Clock.h"
#include "Core/Time/FrameTimer.h"

namespace {

// Constant-initialised to null, so the list is valid before the first static constructor in any
// file links itself in.
LogSinkType* s_sinkTypes = nullptr;

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(StringView a, StringView b) {
  if (a.len != b.len) return false;
  for (u32 i = 0; i < a.len; ++i) {
    if (Lower(a.ptr[i]) != Lower(b.ptr[i])) return false;
  }
  return true;
}

bool HasSinkDefinition(const LoggingConfig& config, StringView name) {
  for (const LogSinkDefinition& def : config.sinks) {
    if (def.name == name) return true;
  }
  return false;
}

// Bytes that make a Logfmt value quoted: controls, space, '=', '"', '\\' and everything above 0x7E.
struct QuoteTable {
  u8 q[256];
  constexpr QuoteTable() : q() {
    for (u32 i = 0; i < 256; ++i)
      q[i] = (i < 0x20 || i > 0x7E || i == ' ' || i == '=' || i == '"' || i == '\\') ? 1 : 0;
  }
};
constexpr QuoteTable kQuoted;

constexpr char kHex[] = "0123456789abcdef";

void AppendDecimal(LogLineBuffer& b, i64 v) {
  fmt::format_int digits(v);
  b.Append(digits.data(), static_cast<u32>(digits.size()));
}

// Each field brings its own leading space, so callers add no separator. skipFirst passes over the
// message field; with false the message is written like the others.
void AppendFields(LogLineBuffer& b, const KeyValueBuffer& fields, bool skipFirst) {
  KeyValueBuffer::Entry e;
  u32 at = 0;
  if (skipFirst && !fields.Next(at, e)) return;
  while (fields.Next(at, e)) {
    b.Append(' ');
    b.Append(e.key);
    b.Append('=');
    AppendLogfmtValue(b, e.value);
  }
}

StringView FileNameOf(StringView path) {
  u32 start = path.len;
  while (start > 0 && path.ptr[start - 1] != '/' && path.ptr[start - 1] != '\\') --start;
  return path.Sub(start);
}

void AppendLogfmtLine(LogLineBuffer& b, const LogRecord& record, const Logger& logger) {
  b.Append("ts=");
  AppendDecimal(b, record.timestamp);
  b.Append(" severity=");
  b.Append(LogSeverityName(record.severity));
  if (!logger.Name().empty()) {
    b.Append(" logger=");
    AppendLogfmtValue(b, logger.Name());
  }
  AppendFields(b, record.fields, false);
  AppendFields(b, logger.Context(), false);
  if (record.location.line != 0) {
    StaticString256_t location;
    location.Assign(FileNameOf(StringView(record.location.file, record.location.fileLength)));
    location.Append(':');
    fmt::format_int line(record.location.line);
    location.Append(line.data(), static_cast<u32>(line.size()));
    b.Append(" location=");
    AppendLogfmtValue(b, location.View());
  }
}

void AppendHumaneLine(LogLineBuffer& b, const LogRecord& record, const Logger& logger, bool full) {
  DateTime local = record.timestamp == 0 ? DateTime::LocalNow() : DateTime::FromUnixMsLocal(record.timestamp / 1000);
  BrokenDownTime t = DateTime::ToBrokenDownTime(local.ticks);
  // The text is formatted straight into the buffer, so 64 must cover it: 12 bytes of time plus 11
  // in full mode (a space, two digits, eight columns) make 23. Nothing may append to b before the
  // Commit.
  char* out = b.Room(64);
  char* end = fmt::format_to(out, "{:02}:{:02}:{:02}.{:03}", t.hour, t.minute, t.second, t.millisecond);
  if (full) {
    char upper[8] = {};
    const char* name = record.severity == LogSeverity::Info ? "" : LogSeverityName(record.severity);
    u32 n = 0;
    for (; name[n] && n < sizeof(upper); ++n) upper[n] = static_cast<char>(name[n] - 'a' + 'A');
    end = fmt::format_to(end, " {:02}{:>8}", FrameCounter % 100, std::string_view(upper, n));
  }
  b.Commit(static_cast<u32>(end - out));
  b.Append(" | ");
  AppendHumaneBody(b, record, logger, full);
}

// The record's first field is the message, so extra means any context field or a second record
// field. The two Next calls share at, and the second succeeds only if that second field exists.
bool HasExtraFields(const LogRecord& record, const Logger& logger) {
  if (!logger.Context().Empty()) return true;
  KeyValueBuffer::Entry e;
  u32 at = 0;
  return record.fields.Next(at, e) && record.fields.Next(at, e);
}

void AppendMessageAndName(LogLineBuffer& b, const LogRecord& record, const Logger& logger, bool withName) {
  if (withName && !logger.Name().empty()) {
    b.Append(logger.Name());
    b.Append(": ");
  }
  KeyValueBuffer::Entry msg;
  if (record.fields.First(msg)) b.Append(msg.value);
}

std::atomic<bool> s_stderrOwnsTerminal{false};
TerminalHandOver s_handOver;

// --- Sinks of this module ---

class LoggerSink_Null final : public LogSinkBase {
 public:
  void Write(const LogRecord&, const Logger&) override {}
};

class LoggerSink_Stdout final : public LogSinkBase {
 public:
  void Configure(const LogParams& params) override { m_format = ParseLogFormat(params[0]); }
  void Write(const LogRecord& record, const Logger& logger) override {
    LockGuard<CriticalSection> g(m_lock);
    m_line.Clear();
    FormatLogLine(m_format, m_line, record, logger);
    std::fwrite(m_line.Data(), 1, m_line.Size(), stdout);
    std::fflush(stdout);
  }

 private:
  LogFormat m_format = LogFormat::None;
};

class LoggerSink_Stderr final : public LogSinkBase {
 public:
  void Configure(const LogParams& params) override { m_format = ParseLogFormat(params[0]); }
  void Write(const LogRecord& record, const Logger& logger) override {
    LockGuard<CriticalSection> g(m_lock);
    m_line.Clear();
    FormatLogLine(m_format, m_line, record, logger);
    std::fwrite(m_line.Data(), 1, m_line.Size(), stderr);
  }
  void Start() override {
    if (m_started) return;
    // The exchange lets only the sink that turns the flag on call takeTerminal, and m_started
    // makes a repeated Start do nothing.
    if (!s_stderrOwnsTerminal.exchange(true) && s_handOver.takeTerminal) s_handOver.takeTerminal();
    m_started = true;
  }
  void Stop() override {
    if (!m_started) return;
    if (s_stderrOwnsTerminal.exchange(false) && s_handOver.giveBackTerminal) s_handOver.giveBackTerminal();
    m_started = false;
  }
  ~LoggerSink_Stderr() override { Stop(); }

 private:
  LogFormat m_format = LogFormat::None;
  bool m_started = false;
};

class LoggerSink_KernelLog final : public LogSinkBase {
 public:
  void Write(const LogRecord& record, const Logger& logger) override {
    LockGuard<CriticalSection> g(m_lock);
    u32 level = LOG_INFO;
    if (record.severity == LogSeverity::Debug) {
      level = LOG_DEBUG;
    } else if (record.severity == LogSeverity::Warning) {
      level = LOG_WARNING;
    } else if (record.severity == LogSeverity::Error) {
      level = LOG_ERROR;
    }
    m_line.Clear();
    m_line.Reserve(4096);
    AppendHumaneBody(m_line, record, logger, true);
    // The text is an argument, not the format, so a percent sign in a message stays literal; the
    // precision gives the length because the buffer has no terminator.
    LogPrint(record.location.file ? record.location.file : "", static_cast<int>(record.location.line), level, "%.*s",
             static_cast<int>(m_line.Size()), m_line.Data() ? m_line.Data() : "");
  }
};

// Passes each record to several sinks. Targets are looked up by name once, in Configure, and held
// as bare pointers that are not owned, so they must outlive the last Write through this sink.
class LoggerSink_Mux final : public LogSinkBase {
 public:
  void Configure(const LogParams& params) override {
    for (u32 i = 0; i < params.count; ++i) {
      LogSinkBase* target = m_owner ? m_owner->FindActiveSink(params.items[i]) : nullptr;
      // A target defined later in the configuration is not there yet; a sink never feeds itself.
      if (target && target != this) m_targets.Push(target);
    }
  }
  void Write(const LogRecord& record, const Logger& logger) override {
    for (LogSinkBase* t : m_targets) t->Write(record, logger);
  }
  u32 TargetCount() const { return m_targets.Size(); }

 private:
  LogArray<LogSinkBase*> m_targets;
};

class LoggerSink_FilterMux final : public LogSinkBase {
 public:
  void Configure(const LogParams& params) override {
    // Parameters come in pairs, severity then sink: four of them give (0, 1) and (2, 3). An
    // unpaired last one is not read.
    for (u32 i = 0; i + 1 < params.count; i += 2) {
      LogSeverity min = ParseLogSeverity(params.items[i]);
      LogSinkBase* target = m_owner ? m_owner->FindActiveSink(params.items[i + 1]) : nullptr;
      if (target && target != this) m_targets.Push(Target{min, target});
    }
  }
  void Write(const LogRecord& record, const Logger& logger) override {
    for (const Target& t : m_targets) {
      // Compares the underlying numbers, so LogSeverity has to stay ordered from least to most
      // severe. Targets are tested separately, and one record may reach several.
      if (static_cast<u8>(record.severity) >= static_cast<u8>(t.min)) t.sink->Write(record, logger);
    }
  }

 private:
  struct Target {
    LogSeverity min;
    LogSinkBase* sink;
  };
  LogArray<Target> m_targets;
};

// Forwarding depth of Upstream sinks on this thread: a rule that routes an Upstream's own logger back
// into it (directly or through a Mux) would otherwise recurse without end.
thread_local u32 t_upstreamDepth = 0;
constexpr u32 kMaxUpstreamDepth = 8;

// Sends records on through a logger that bears this sink's own name, so that logger's level and
// sink decide what passes and where it goes. The logger is created at the first Write and kept in
// m_handle; m_logger publishes the pointer so that later writes skip the owner's lock.
class LoggerSink_Upstream final : public LogSinkBase {
 public:
  void Write(const LogRecord& record, const Logger&) override {
    Logger* logger = m_logger.load(std::memory_order_acquire);
    if (!logger) {
      LoggingSystem* owner = m_owner;
      CORE_CHECK(owner != nullptr);
      LockGuard<CriticalSection> g(owner->Lock());
      CORE_CHECK(owner->IsInitialized());
      // Another thread may have created the logger while this one waited for the lock, so the
      // pointer is read again; without this a second logger would replace the first while it may
      // be in use.
      logger = m_logger.load(std::memory_order_relaxed);
      if (!logger) {
        m_handle.Reset(owner->CreateLogger(Name()));
        logger = m_handle.Get();
        m_logger.store(logger, std::memory_order_release);
      }
    }
    if (!logger->Accepts(record.severity)) return;
    LogSinkBase* sink = logger->Sink();
    // Direct feedback ends here at once; a longer loop ends when eight forwards are already open
    // on this thread. The record is dropped in either case.
    if (!sink || sink == this || t_upstreamDepth >= kMaxUpstreamDepth) return;
    ++t_upstreamDepth;
    // The downstream sink gets the upstream logger, so the name and context it sees are that
    // logger's, not the sender's.
    sink->Write(record, *logger);
    --t_upstreamDepth;
  }

 private:
  LoggerHandle m_handle;
  std::atomic<Logger*> m_logger{nullptr};
};

// --- Parameter checks ---

void CheckStdStream(LogConfigError& error, const LogParams& params, const LoggingConfig&) {
  if (params.count < 1) error = "params.size() < 1";
}

void CheckMux(LogConfigError& error, const LogParams& params, const LoggingConfig& config) {
  if (params.count == 0) {
    error = "no multiplexing targets specified";
    return;
  }
  for (u32 i = 0; i < params.count; ++i) {
    if (!HasSinkDefinition(config, params.items[i])) {
      FormatConfigError(error, "sink '{}' doesn't exist", params.items[i]);
      return;
    }
  }
}

void CheckFilterMux(LogConfigError& error, const LogParams& params, const LoggingConfig& config) {
  if (params.count == 0) {
    error = "no multiplexing targets specified";
    return;
  }
  // Has to precede the loop, which reads params.items[i + 1] without a bound check.
  if (params.count % 2 != 0) {
    error = "odd params number, should be '<severity> <sink> <severity> <sink> ...'";
    return;
  }
  for (u32 i = 0; i < params.count; i += 2) {
    if (ParseLogSeverity(params.items[i]) == LogSeverity::None) {
      error = "invalid logging level";
      return;
    }
    if (!HasSinkDefinition(config, params.items[i + 1])) {
      FormatConfigError(error, "sink '{}' doesn't exist", params.items[i + 1]);
      return;
    }
  }
}

LogSinkType s_typeNull("Null", AcceptAllSinkParameters, CreateLogSink<LoggerSink_Null>);
LogSinkType s_typeDebugString("OutputDebugString", AcceptAllSinkParameters, CreateLogSink<LoggerSink_Null>);
LogSinkType s_typeProfiler("Profiler", AcceptAllSinkParameters, CreateLogSink<LoggerSink_Null>);
LogSinkType s_typeConsoleWindow("ConsoleWindow", AcceptAllSinkParameters, CreateLogSink<LoggerSink_Null>);
LogSinkType s_typeStdout("Stdout", CheckStdStream, CreateLogSink<LoggerSink_Stdout>);
LogSinkType s_typeStderr("Stderr", CheckStdStream, CreateLogSink<LoggerSink_Stderr>);
LogSinkType s_typeKernelLog("KernelLog", AcceptAllSinkParameters, CreateLogSink<LoggerSink_KernelLog>);
LogSinkType s_typeMux("Mux", CheckMux, CreateLogSink<LoggerSink_Mux>);
LogSinkType s_typeFilterMux("FilterMux", CheckFilterMux, CreateLogSink<LoggerSink_FilterMux>);
LogSinkType s_typeUpstream("Upstream", AcceptAllSinkParameters, CreateLogSink<LoggerSink_Upstream>);

}  // namespace

// Links the new type in front of the list. next takes the old head before the body replaces it,
// and the object must not be destroyed while lookups can still run. A lookup made during static
// initialisation sees only the types constructed so far.
LogSinkType::LogSinkType(const char* typeName, LogSinkCheck checkFn, LogSinkCreate createFn)
    : name(typeName), check(checkFn), create(createFn), next(s_sinkTypes) {
  s_sinkTypes = this;
}

const LogSinkType* FindLogSinkType(StringView name) {
  for (const LogSinkType* t = s_sinkTypes; t; t = t->next) {
    if (EqualsNoCase(StringView(t->name), name)) return t;
  }
  return nullptr;
}

void DestroyLogSink(LogSinkBase* sink) {
  if (!sink) return;
  sink->~LogSinkBase();
  GlobalHeap::FreeSmall(sink);
}

void AcceptAllSinkParameters(LogConfigError& error, const LogParams&, const LoggingConfig&) { error.Clear(); }

LogFormat ParseLogFormat(StringView text) {
  static constexpr struct {
    const char* name;
    LogFormat format;
  } kNames[] = {
      {"none", LogFormat::None},
      {"Logfmt", LogFormat::Logfmt},
      {"JSON", LogFormat::Json},
      {"Humane", LogFormat::Humane},
      {"HumaneColored", LogFormat::HumaneColored},
      {"HumaneMinimal", LogFormat::HumaneMinimal},
  };
  for (const auto& n : kNames) {
    if (EqualsNoCase(StringView(n.name), text)) return n.format;
  }
  return LogFormat::None;
}

// Works in two passes. The first counts the bytes that need quoting; with none, the value is
// appended unchanged. Otherwise the second writes it in quotes with escapes: a b becomes "a b",
// and a tab becomes \t. An empty value adds nothing, which leaves key= with nothing after it.
void AppendLogfmtValue(LogLineBuffer& b, StringView value) {
  if (value.len == 0) return;
  const u8* p = reinterpret_cast<const u8*>(value.ptr);
  u32 escapes = 0;
  u8 high = 0;
  for (u32 i = 0; i < value.len; ++i) {
    escapes += kQuoted.q[p[i]];
    high |= p[i];
  }
  if (escapes == 0) {
    b.Append(value);
    return;
  }
  // Only a value with bytes above 0x7F needs the UTF-8 check.
  // A well-formed text with a byte above 0x7F necessarily holds a multi-byte character.
  const bool utf8 = (high & 0x80) != 0 && Utf8::IsValid(value);
  // Worst case: every flagged byte becomes six characters.
  char* out = b.Room(value.len + escapes * 5 + 2);
  // Three bytes with one control byte ask for 3 + 5 + 2 = 10: two plain, six for the escape, two
  // quotes.
  char* w = out;
  *w++ = '"';
  for (u32 i = 0; i < value.len; ++i) {
    u8 c = p[i];
    // Bytes of well-formed UTF-8 pass through. A single malformed sequence clears utf8 for the
    // whole value, and then each high byte is escaped by itself.
    if (utf8 && c >= 0x80) {
      *w++ = static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\t':
        *w++ = '\\';
        *w++ = 't';
        break;
      case '\n':
        *w++ = '\\';
        *w++ = 'n';
        break;
      case '\r':
        *w++ = '\\';
        *w++ = 'r';
        break;
      case '"':
        *w++ = '\\';
        *w++ = '"';
        break;
      case '\\':
        *w++ = '\\';
        *w++ = '\\';
        break;
      default:
        if (c < 0x20 || c > 0x7E) {
          *w++ = '\\';
          *w++ = 'u';
          *w++ = '0';
          *w++ = '0';
          *w++ = kHex[c >> 4];
          *w++ = kHex[c & 15];
        } else {
          *w++ = static_cast<char>(c);
        }
    }
  }
  *w++ = '"';
  b.Commit(static_cast<u32>(w - out));
}

void AppendHumaneBody(LogLineBuffer& b, const LogRecord& record, const Logger& logger, bool withName) {
  AppendMessageAndName(b, record, logger, withName);
  if (!HasExtraFields(record, logger)) return;
  // The size includes whatever was in the buffer before the body, such as the time prefix. At 20
  // bytes this adds 40 spaces; at 60 or more just the single space below separates the fields.
  if (b.Size() < 60) b.AppendRepeat(' ', 60 - b.Size());
  b.Append(' ');
  KeyValueBuffer::Entry e;
  for (u32 at = 0; logger.Context().Next(at, e);) {
    b.Append(e.key);
    b.Append('=');
    AppendLogfmtValue(b, e.value);
    b.Append(' ');
  }
  u32 at = 0;
  record.fields.Next(at, e);  // the message
  while (record.fields.Next(at, e)) {
    b.Append(e.key);
    b.Append('=');
    AppendLogfmtValue(b, e.value);
    b.Append(' ');
  }
  // Removes the space after the last field; at least one field was written, or the HasExtraFields
  // test would have ended the function.
  b.PopBack();
}

void AppendColoredBody(LogLineBuffer& b, const LogRecord& record, const Logger& logger, bool withName,
                       StringView keyColour, StringView valueColour) {
  AppendMessageAndName(b, record, logger, withName);
  if (!HasExtraFields(record, logger)) return;
  // Fills up to the next multiple of 15, so 20 bytes become 30 and 30 stay 30, before the two
  // spaces.
  if (b.Size() % 15 != 0) b.AppendRepeat(' ', 15 - b.Size() % 15);
  b.Append("  ");
  auto field = [&](const KeyValueBuffer::Entry& e) {
    b.Append(keyColour);
    b.Append(e.key);
    b.Append(valueColour);
    b.Append('=');
    AppendLogfmtValue(b, e.value);
    b.Append(' ');
  };
  KeyValueBuffer::Entry e;
  for (u32 at = 0; logger.Context().Next(at, e);) field(e);
  u32 at = 0;
  record.fields.Next(at, e);
  while (record.fields.Next(at, e)) field(e);
  b.PopBack();
}

void FormatLogLine(LogFormat format, LogLineBuffer& b, const LogRecord& record, const Logger& logger) {
  b.Reserve(4096);
  switch (format) {
    case LogFormat::None: {
      KeyValueBuffer::Entry msg;
      if (record.fields.First(msg)) b.Append(msg.value);
      break;
    }
    case LogFormat::Logfmt: AppendLogfmtLine(b, record, logger); break;
    case LogFormat::Humane: AppendHumaneLine(b, record, logger, true); break;
    case LogFormat::HumaneMinimal: AppendHumaneLine(b, record, logger, false); break;
    case LogFormat::Json:
    case LogFormat::HumaneColored: break;
    default: b.Append('?'); break;
  }
  b.Append('\n');
}

bool StderrOwnsTerminal() { return s_stderrOwnsTerminal.load(); }

// Set the callbacks before a Stderr sink starts or stops: they are copied without a lock and read
// as they stand then.
void SetTerminalHandOver(const TerminalHandOver& handOver) { s_handOver = handOver; }
