// The combat log's file sink: lines held in reused 64 KB blocks, written to the file in bulk.
#include <cstring>

#include "Core/Logging/LoggingSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Game/Gameplay/Objectives/CombatLog.h"

namespace {
LogSinkType s_typeCombatlogFile("CombatlogFile", CheckFileSinkParameters, CreateLogSink<LoggerSink_CombatlogFile>);

void WarnOpenFailed(StringView path) {
  const LogField field{StringView("filename"), path};
  LogTo(RootLogger, LogSeverity::Warning, StringView("LoggerSink_CombatlogFile: failed to open file"), LOG_LOCATION,
        &field, 1);
}
}  // namespace

LoggerSink_CombatlogFile::LoggerSink_CombatlogFile() {
  m_next = s_first;
  if (s_first) s_first->m_prev = this;
  s_first = this;
}

// The sink leaves the list first, so a walk through First() and Next() can no longer reach it.
// Flush must come before the blocks are freed, because the waiting lines exist only in them.
LoggerSink_CombatlogFile::~LoggerSink_CombatlogFile() {
  if (m_prev) m_prev->m_next = m_next;
  if (m_next) m_next->m_prev = m_prev;
  if (s_first == this) s_first = m_next;
  Flush();
  for (Block* b = m_first; b;) {
    Block* next = b->next;
    GlobalHeap::Free(b);
    b = next;
  }
  m_first = m_current = nullptr;
}

// The heap returns raw memory and no constructor runs, so both header fields are set by hand. The
// data stays uninitialised, since readers go no further than `used`.
LoggerSink_CombatlogFile::Block* LoggerSink_CombatlogFile::NewBlock() {
  Block* b = static_cast<Block*>(GlobalHeap::Alloc(sizeof(Block), 16));
  b->next = nullptr;
  b->used = 0;
  return b;
}

void LoggerSink_CombatlogFile::KeepRoom(u64 bytes) {
  LockGuard<CriticalSection> g(m_lock);
  if (!m_first) {
    m_first = m_current = NewBlock();
    m_blockCount = 1;
  }
  // Blocks past the current one are empty (a flush empties them all and starts again at the first).
  Block* last = m_first;
  while (last->next) last = last->next;
  // Only missing blocks are added, so a second call with the same size allocates nothing. For
  // kMostHeld, 4,259,840 bytes, the loop stops at 65 blocks.
  while (u64(m_blockCount) * kBlockBytes < bytes) {
    last->next = NewBlock();
    last = last->next;
    ++m_blockCount;
  }
}

// A line may straddle blocks: with 40 bytes of room, a 100-byte line puts 40 in the current block
// and 60 in the next.
void LoggerSink_CombatlogFile::Append(const char* bytes, u32 size) {
  while (size > 0) {
    if (!m_current) {
      m_first = m_current = NewBlock();
      m_blockCount = 1;
    }
    // A full block is left only when more bytes arrive. Its successor may already exist, from
    // KeepRoom or from before a flush, and is then reused.
    if (m_current->used == kBlockBytes) {
      if (!m_current->next) {
        m_current->next = NewBlock();
        ++m_blockCount;
      }
      m_current = m_current->next;
    }
    const u32 room = kBlockBytes - m_current->used;
    const u32 n = size < room ? size : room;
    std::memcpy(m_current->data + m_current->used, bytes, n);
    m_current->used += n;
    m_total += n;
    bytes += n;
    size -= n;
  }
}

void LoggerSink_CombatlogFile::Write(const LogRecord& record, const Logger& logger) {
  if (!CombatLogEnabled()) return;
  bool failed = false;
  {
    LockGuard<CriticalSection> g(m_lock);
    // m_line is one buffer shared by all writes to this sink, so formatting has to happen under
    // the lock too.
    m_line.Clear();
    FormatLogLine(m_format, m_line, record, logger);
    Append(m_line.Data(), m_line.Size());
    // A long battle does not hold its whole log in memory.
    if (m_total > kFlushAbove) failed = !FlushLocked();
  }
  if (failed) WarnOpenFailed(m_path.View());
}

bool LoggerSink_CombatlogFile::FlushLocked() {
  // With nothing waiting the file is not even opened, and that counts as success.
  if (!m_first || m_total == 0) return true;
  // Returning before any block is touched keeps every byte in place for the next attempt.
  if (!EnsureOpen()) return false;
  for (Block* b = m_first; b; b = b->next) {
    if (b->used) WriteBytes(b->data, b->used);
    b->used = 0;
  }
  m_current = m_first;
  m_total = 0;
  return true;
}

void LoggerSink_CombatlogFile::Flush() {
  bool failed;
  FilePath path;
  {
    LockGuard<CriticalSection> g(m_lock);
    failed = !FlushLocked();
    // The path is copied while the lock is held because the warning reads it after the release.
    if (failed) path = m_path;
  }
  if (failed) WarnOpenFailed(path.View());
}

void LoggerSink_CombatlogFile::Stop() {
  Flush();
  LoggerSink_File::Stop();
}

void CombatLog::FlushAllFiles() {
  for (LoggerSink_CombatlogFile* s = LoggerSink_CombatlogFile::First(); s; s = s->Next()) s->Flush();
}

void CombatLog::OnLevelStart(u32 counter, const char* mapPath, const char* gameplay) {
  CombatLog* log = Get();
  if (!log) return;
  // This precedes the check of the variable, so lines still held are written even when logging is
  // now off.
  FlushAllFiles();
  if (!CombatLogEnabled()) return;
  // The sinks' room for the level's lines, made now: a sink never holds more before it writes them.
  for (LoggerSink_CombatlogFile* s = LoggerSink_CombatlogFile::First(); s; s = s->Next())
    s->KeepRoom(LoggerSink_CombatlogFile::kMostHeld);
  char number[16];
  // The fields only view `number`, which must therefore live until LogTo returns. A u32 needs at
  // most 10 digits and the terminator, so 16 bytes are enough.
  std::snprintf(number, sizeof(number), "%u", counter);
  const LogField fields[3] = {{StringView("counter"), StringView(number)},
                              {StringView("params.mapPath"), StringView(mapPath ? mapPath : "")},
                              {StringView("params.gameplay"), StringView(gameplay ? gameplay : "")}};
  LogTo(*log->m_loggers[0], LogSeverity::Info, StringView("====== starting level ======"), LOG_LOCATION, fields, 3);
}
