#include "Core/Console/CmdArgs.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"

namespace {
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsQuote(char c) { return c == '"' || c == '\''; }
}  // namespace

CmdArgs::CmdArgs(StringView line, IAllocator* allocator, const CmdContext& context)
    : m_allocator(AllocatorOrDefault(allocator)), m_context(context) {
  const u32 len = line.len;
  // The line copy and the argument copy. Quotes dropped and separators reused as terminators keep the
  // arguments within len + 1 bytes.
  m_storageSize = 2 * (len + 1);
  m_storage = static_cast<char*>(m_allocator->Allocate(m_storageSize, 1));
  char* lineCopy = m_storage;
  char* out = m_storage + len + 1;
  if (len) std::memcpy(lineCopy, line.ptr, len);
  lineCopy[len] = 0;
  m_line = StringView(lineCopy, len);

  m_capacity = kReservedArgs;
  m_args = static_cast<StringView*>(m_allocator->Allocate(sizeof(StringView) * m_capacity, alignof(StringView)));

  u32 firstEnd = 0;  // where the first argument's text ends in the line (after a closing quote)
  u32 i = 0;
  while (i < len) {
    while (i < len && IsBlank(lineCopy[i])) ++i;
    if (i == len) break;
    char* start = out;
    if (IsQuote(lineCopy[i])) {
      const char quote = lineCopy[i++];
      while (i < len && lineCopy[i] != quote) *out++ = lineCopy[i++];
      if (i < len) ++i;  // the closing quote
    } else {
      while (i < len && !IsBlank(lineCopy[i]) && !IsQuote(lineCopy[i])) *out++ = lineCopy[i++];
    }
    *out++ = 0;
    if (m_count == 0) firstEnd = i;
    Push(StringView(start, static_cast<u32>(out - 1 - start)));
  }
  CORE_CHECK(out <= m_storage + m_storageSize);
  // The rest is counted from the end of the first argument, so blanks before the command name do not
  // shift it into the arguments.
  m_rest = m_count ? m_line.Sub(firstEnd + 1) : StringView(lineCopy + len, 0);
}

void CmdArgs::Push(StringView arg) {
  if (m_count == m_capacity) {
    const u32 grown = m_capacity * 2;
    auto* bigger = static_cast<StringView*>(m_allocator->Allocate(sizeof(StringView) * grown, alignof(StringView)));
    std::memcpy(static_cast<void*>(bigger), m_args, sizeof(StringView) * m_count);
    m_allocator->Free(m_args, sizeof(StringView) * m_capacity, alignof(StringView));
    m_args = bigger;
    m_capacity = grown;
  }
  m_args[m_count++] = arg;
}

CmdArgs::~CmdArgs() {
  m_allocator->Free(m_args, sizeof(StringView) * m_capacity, alignof(StringView));
  m_allocator->Free(m_storage, m_storageSize, 1);
}
