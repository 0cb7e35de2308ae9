/*
 * Builds log records and passes them to the sink of their logger. `MakeRecord` tests the severity,
 * takes a timestamp and packs the message as the first field of a `KeyValueBuffer`; the caller may
 * then append more fields before `WriteLogRecord` calls the sink. `LogTo` and `GfxLogPrint` run
 * that whole path in one call. The loggers share the static logger list, the replaceable clock and
 * the last serialized timestamp.
 */
#include "Core/Logging/Logger.h"

#include <fmt/format.h>
#include <time.h>

#include <cstdarg>
#include <cstdio>

#include "Core/Logging/LogSink.h"
#include "Core/Logging/LoggingConsole.h"
#include "Core/Logging/LoggingSystem.h"

namespace {

// Zero-initialised before any constructor runs, so static loggers of every unit can push onto it.
Logger* s_staticLoggers = nullptr;

// Last timestamp given out while `Logging_SerializeTimestamps` is on. It is one value for all
// loggers, so the order holds across them.
std::atomic<i64> s_lastTimestamp{0};
std::atomic<LogMicrosClock> s_clock{nullptr};

i64 SystemMicros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<i64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Low byte first whatever the machine's byte order: 300 (0x012C) is stored as 2C 01. `v` must fit
// 16 bits, which `Add` ensures by cutting the lengths.
void PutU16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v & 0xFF);
  p[1] = static_cast<u8>(v >> 8);
}
u32 GetU16(const u8* p) { return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8); }

}  // namespace

void SetLogRecordClock(LogMicrosClock clock) { s_clock.store(clock); }

const char* LogSeverityName(LogSeverity severity) {
  switch (severity) {
    case LogSeverity::Debug: return "debug";
    case LogSeverity::Info: return "info";
    case LogSeverity::Warning: return "warning";
    case LogSeverity::Error: return "error";
    default: return "none";
  }
}

LogSeverity ParseLogSeverity(StringView text) {
  std::string_view s = text.sv();
  if (s == "debug") return LogSeverity::Debug;
  if (s == "info") return LogSeverity::Info;
  if (s == "warning") return LogSeverity::Warning;
  if (s == "error") return LogSeverity::Error;
  return LogSeverity::None;
}

// --- KeyValueBuffer ---

KeyValueBuffer::KeyValueBuffer(const KeyValueBuffer& o) { *this = o; }

// The member initialisers have already made this an empty inline buffer, so the assignment finds
// no block to free.
KeyValueBuffer::KeyValueBuffer(KeyValueBuffer&& o) noexcept { *this = std::move(o); }

KeyValueBuffer& KeyValueBuffer::operator=(const KeyValueBuffer& o) {
  if (this == &o) return *this;
  // Grows only when the source's capacity is larger; a bigger block of its own is kept. The inline
  // bytes need no saving before the switch to the heap, because the copy below replaces the
  // contents.
  if (o.m_capacity > m_capacity) {
    if (IsInline()) {
      m_data = static_cast<u8*>(GlobalHeap::Alloc(o.m_capacity));
    } else {
      m_data = static_cast<u8*>(GlobalHeap::Realloc(m_data, o.m_capacity));
    }
    m_capacity = o.m_capacity;
  }
  if (o.m_size) std::memcpy(m_data, o.m_data, o.m_size);
  m_size = o.m_size;
  return *this;
}

KeyValueBuffer& KeyValueBuffer::operator=(KeyValueBuffer&& o) noexcept {
  if (this == &o) return *this;
  if (!o.IsInline()) {
    if (!IsInline()) GlobalHeap::Free(m_data);
    m_data = o.m_data;
    m_capacity = o.m_capacity;
    m_size = o.m_size;
  } else {
    // Inline bytes cannot be taken over; they fit any buffer.
    if (o.m_size) std::memcpy(m_data, o.m_data, o.m_size);
    m_size = o.m_size;
  }
  // The source must let go of the block, or its destructor would free memory that now belongs to
  // this object.
  o.m_data = o.m_inline;
  o.m_capacity = kInlineBytes;
  o.m_size = 0;
  return *this;
}

KeyValueBuffer::~KeyValueBuffer() {
  if (!IsInline()) GlobalHeap::Free(m_data);
}

void KeyValueBuffer::Reserve(u32 needed) {
  if (needed <= m_capacity) return;
  // Rounds up to a multiple of 256: 257 gives 256 + 256 = 512, and 512 gives 256 + 256 = 512 as
  // well.
  u32 capacity = ((needed - 1) & ~0xFFu) + 256;
  if (IsInline()) {
    u8* block = static_cast<u8*>(GlobalHeap::Alloc(capacity));
    if (m_size) std::memcpy(block, m_inline, m_size);
    m_data = block;
  } else {
    m_data = static_cast<u8*>(GlobalHeap::Realloc(m_data, capacity));
  }
  m_capacity = capacity;
}

void KeyValueBuffer::Add(StringView key, StringView value) {
  CORE_CHECK(key.len != 0);
  u32 k = key.len > kMaxLength ? kMaxLength : key.len;
  u32 v = value.len > kMaxLength ? kMaxLength : value.len;
  // 64-bit sum: a full buffer plus two maximal entries must not wrap.
  u64 needed = static_cast<u64>(m_size) + k + v + 4;
  // The bound keeps the rounding in `Reserve` within 32 bits: 0xFFFFFF00 still rounds to itself,
  // while one byte more would wrap to 0.
  CORE_CHECK(needed <= 0xFFFFFF00u);
  Reserve(static_cast<u32>(needed));
  // Taken only after `Reserve`, which may have moved the data to another block.
  u8* p = m_data + m_size;
  PutU16(p, k);
  PutU16(p + 2, v);
  std::memcpy(p + 4, key.ptr, k);
  if (v) std::memcpy(p + 4 + k, value.ptr, v);
  m_size += 4 + k + v;
}

void KeyValueBuffer::AddInt(StringView key, i32 value) {
  fmt::format_int digits(value);
  Add(key, StringView(digits.data(), static_cast<u32>(digits.size())));
}

void KeyValueBuffer::AddUInt(StringView key, u32 value) {
  fmt::format_int digits(value);
  Add(key, StringView(digits.data(), static_cast<u32>(digits.size())));
}

// `offset` must be 0 or a value left by an earlier call, since the lengths are read from wherever
// it points. The views in `out` point into the buffer, so they do not outlast a growth or the
// buffer itself.
bool KeyValueBuffer::Next(u32& offset, Entry& out) const {
  if (offset + 4 > m_size) return false;
  const u8* p = m_data + offset;
  u32 k = GetU16(p);
  u32 v = GetU16(p + 2);
  // Traps when the lengths run past the stored bytes, instead of returning views beyond them.
  CORE_CHECK(offset + 4 + k + v <= m_size);
  out.key = StringView(reinterpret_cast<const char*>(p + 4), k);
  out.value = StringView(reinterpret_cast<const char*>(p + 4 + k), v);
  offset += 4 + k + v;
  return true;
}

u32 KeyValueBuffer::Count() const {
  u32 n = 0;
  Entry e;
  for (u32 at = 0; Next(at, e);) ++n;
  return n;
}

// --- Logger ---

Logger::Logger(const char* name) : m_owner(&LoggingSystem::Global()), m_literalName(name) {
  m_nextStatic = s_staticLoggers;
  s_staticLoggers = this;
}

Logger::Logger(LoggingSystem* owner, StringView name, const KeyValueBuffer& context)
    : m_owner(owner), m_name(name), m_context(context) {}

Logger* StaticLoggerList() { return s_staticLoggers; }

LogRecord Logger::MakeRecord(LogSeverity severity, StringView message, LogLocation location) {
  LogRecord record;
  // Tested before anything else, so a dropped message costs neither a clock reading nor any
  // packing. The returned record keeps its null logger, which is what `Dropped` tests.
  if (!Accepts(severity)) {
    record.location.file = "";
    return record;
  }
  LogMicrosClock clock = s_clock.load(std::memory_order_relaxed);
  i64 ts = clock ? clock() : SystemMicros();
  // The variable is changed on the main thread only; records of every thread read its word as it stands.
  if (std::atomic_ref<i32>(Logging_SerializeTimestamps.value.i).load(std::memory_order_relaxed) != 0) {
    // Makes timestamps strictly increasing: with a last value of 1000, a clock reading of 1000 or
    // 990 becomes 1001, and 1500 stays 1500. A failed exchange reloads `last`, and the next value
    // is worked out again from it, so two threads cannot get the same timestamp.
    i64 last = s_lastTimestamp.load(std::memory_order_relaxed);
    for (;;) {
      i64 next = ts > last ? ts : last + 1;
      if (s_lastTimestamp.compare_exchange_weak(last, next, std::memory_order_relaxed)) {
        ts = next;
        break;
      }
    }
  }
  record.timestamp = ts;
  record.location = location;
  record.severity = severity;
  record.logger = this;
  record.fields.Add("msg", message);
  return record;
}

void WriteLogRecord(const LogRecord& record) {
  if (!record.logger) return;
  // Loaded once into a local, so the pointer tested is the pointer called even if another thread
  // changes the sink in between.
  LogSinkBase* sink = record.logger->Sink();
  if (sink) sink->Write(record, *record.logger);
}

void LogTo(Logger& logger, LogSeverity severity, StringView message, LogLocation location, const LogField* fields,
           u32 fieldCount) {
  LogRecord record = logger.MakeRecord(severity, message, location);
  if (record.Dropped()) return;
  for (u32 i = 0; i < fieldCount; ++i) record.fields.Add(fields[i].key, fields[i].value);
  WriteLogRecord(record);
}

Logger RootLogger("");
Logger GfxLogger("gfx");

void GfxLogPrint(int level, const char* format, ...) {
  LogSeverity severity = LogSeverity::Info;
  if (level == 1 || level == 2) {
    severity = LogSeverity::Error;
  } else if (level == 3) {
    severity = LogSeverity::Warning;
  } else if (level == 5) {
    severity = LogSeverity::Debug;
  }
  // Spares the formatting below for unwanted messages. `MakeRecord` tests again, and
  // `WriteLogRecord` ignores the record if the minimum rose meanwhile.
  if (!GfxLogger.Accepts(severity)) return;
  CORE_CHECK(format != nullptr);
  char message[2049];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // `vsnprintf` returns the length the full text would have had, so a 3000-character message
  // reports 3000 and is cut to the 2048 that fit before the terminator. A negative result, a
  // formatting error, gives an empty message.
  u32 len = n < 0 ? 0 : (static_cast<u32>(n) > 2048 ? 2048 : static_cast<u32>(n));
  static constexpr char kFile[] = "src/Core/GfxFileLog";
  LogRecord record =
      GfxLogger.MakeRecord(severity, StringView(message, len), LogLocation{kFile, sizeof(kFile) - 1, 52});
  WriteLogRecord(record);
}
