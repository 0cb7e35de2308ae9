// The transport's shared string: copies share one immutable, reference-counted record taken from a
// process-wide pool.
//
// Threads: strings may be copied and released from any thread at once (the pool has one lock, each
// record a lock for its count). The text never changes after assignment, so reading needs no lock.
#pragma once
#include <cstdarg>

#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"

namespace RelNet {

struct StringRecord {
  CriticalSection* refLock = nullptr;
  u32 shareCount = 0;
  u32 capacity = 0;
  char* heapText = nullptr;
  char* text = nullptr;
  char inlineText[100] = {};
};

class RelString {
 public:
  static constexpr u32 kInlineCapacity = 100;

  RelString();
  explicit RelString(const char* text);
  // printf-style formatting constructor.
  RelString(const char* format, int, ...);
  RelString(const RelString& o);
  RelString& operator=(const RelString& o);
  RelString(RelString&& o) noexcept;
  RelString& operator=(RelString&& o) noexcept;
  ~RelString();

  void Assign(const char* text);
  void AssignFormat(const char* format, ...);
  void AssignFormatV(const char* format, va_list args);
  void Free();

  const char* C_String() const;
  bool IsEmpty() const;
  u32 Length() const;
  const StringRecord* Record() const { return m_record; }
  bool operator==(const RelString& o) const;

  // At process exit: destroys every pooled record and its lock and frees the pool list.
  static void ReleasePool();
  // Records waiting in the pool (for tests).
  static u32 PooledCount();

 private:
  void AssignBytes(const char* text, u32 length);
  StringRecord* m_record;
};

}  // namespace RelNet
