/*
 * Keeps text in reference-counted records, so that copying a string only raises a count under the
 * record's own lock. Records come from one process-wide free list, filled 128 at a time under a
 * mutex; short text sits inside the record, longer text in a heap block. Assigning text first
 * drops the string's current record and then takes another, so strings that shared the old one are
 * not affected. A string without text points at one static record that is neither counted nor
 * pooled, and copy and release recognise it by address before they touch a lock.
 */
#include "Net/RelNet/RelString.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Net/RelNet/Containers.h"

namespace RelNet {
namespace {

StringRecord g_emptyRecord{nullptr, 0, 0, nullptr, const_cast<char*>(""), {}};

struct Pool {
  std::mutex lock;
  DS_List<StringRecord*> free;
};

Pool& GetPool() {
  static Pool* pool = new Pool();  // lives to process exit; ReleasePool empties it
  return *pool;
}

StringRecord* AllocateRecord(u32 bytes) {
  Pool& pool = GetPool();
  StringRecord* r;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.free.Empty()) {
      for (int i = 0; i < 128; ++i) {
        StringRecord* n = REL_NEW(StringRecord);
        CORE_CHECK(n != nullptr);
        // The lock is made once and stays with its record through every reuse, until ReleasePool
        // deletes both.
        n->refLock = REL_NEW(CriticalSection);
        pool.free.Push(n);
      }
    }
    r = pool.free.Last();
    pool.free.Pop();
  }
  r->shareCount = 1;
  // The count includes the terminator: 99 characters need 100 bytes and fit inline, 100 need 101
  // and get a heap block of 202. ReleaseRecord tells the cases apart by capacity alone.
  if (bytes > RelString::kInlineCapacity) {
    r->capacity = 2 * bytes;
    r->heapText = static_cast<char*>(REL_ALLOC(r->capacity));
    CORE_CHECK(r->heapText != nullptr);
    r->text = r->heapText;
  } else {
    r->capacity = RelString::kInlineCapacity;
    r->heapText = nullptr;
    r->text = r->inlineText;
  }
  return r;
}

void ReleaseRecord(StringRecord* r) {
  if (r == &g_emptyRecord) return;
  r->refLock->lock();
  CORE_CHECK(r->shareCount > 0);
  if (--r->shareCount == 0) {
    // No string refers to the record at zero, and the lock must be free again before the pool
    // hands the record out.
    r->refLock->unlock();
    if (r->capacity > RelString::kInlineCapacity) REL_FREE(r->heapText);
    r->heapText = nullptr;
    r->text = nullptr;
    Pool& pool = GetPool();
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.free.Push(r);
    return;
  }
  r->refLock->unlock();
}

}  // namespace

RelString::RelString() : m_record(&g_emptyRecord) {}

RelString::RelString(const char* text) : m_record(&g_emptyRecord) { Assign(text); }

RelString::RelString(const char* format, int formatTag, ...) : m_record(&g_emptyRecord) {
  va_list args;
  va_start(args, formatTag);  // the arguments follow the tag, the last named parameter
  AssignFormatV(format, args);
  va_end(args);
}

RelString::RelString(const RelString& o) : m_record(&g_emptyRecord) { *this = o; }

RelString& RelString::operator=(const RelString& o) {
  if (this == &o || m_record == o.m_record) return *this;
  Free();
  StringRecord* r = o.m_record;
  if (r == &g_emptyRecord) return *this;
  r->refLock->lock();
  if (r->shareCount > 0) {
    ++r->shareCount;
    m_record = r;
  }
  r->refLock->unlock();
  return *this;
}

// A move hands the reference over, so the count stays the same and no lock is taken.
RelString::RelString(RelString&& o) noexcept : m_record(o.m_record) { o.m_record = &g_emptyRecord; }

RelString& RelString::operator=(RelString&& o) noexcept {
  if (this != &o) {
    Free();
    m_record = o.m_record;
    o.m_record = &g_emptyRecord;
  }
  return *this;
}

RelString::~RelString() { Free(); }

void RelString::Free() {
  ReleaseRecord(m_record);
  m_record = &g_emptyRecord;
}

void RelString::AssignBytes(const char* text, u32 length) {
  Free();
  if (!text || length == 0) return;
  StringRecord* r = AllocateRecord(length + 1);
  std::memcpy(r->text, text, length);
  r->text[length] = 0;
  m_record = r;
}

void RelString::Assign(const char* text) { AssignBytes(text, text ? static_cast<u32>(std::strlen(text)) : 0); }

void RelString::AssignFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AssignFormatV(format, args);
  va_end(args);
}

void RelString::AssignFormatV(const char* format, va_list args) {
  char stackBuffer[512];
  va_list copy;
  va_copy(copy, args);
  // vsnprintf uses up the list it is given, so each pass formats from a copy. The result is the
  // full length even when the buffer was too small.
  int n = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, copy);
  va_end(copy);
  if (n < 0) {
    Assign("");
    return;
  }
  if (n < static_cast<int>(sizeof(stackBuffer))) {
    AssignBytes(stackBuffer, static_cast<u32>(n));
    return;
  }
  u32 size = 8096;
  char* heap = static_cast<char*>(REL_ALLOC(size));
  if (!heap) {
    Assign(stackBuffer);
    return;
  }
  // Doubles until text and terminator fit: 9,000 characters fail at 8,096 bytes and fit at 16,192.
  for (;;) {
    va_copy(copy, args);
    int m = std::vsnprintf(heap, size, format, copy);
    va_end(copy);
    if (m >= 0 && m < static_cast<int>(size)) break;
    char* bigger = static_cast<char*>(REL_REALLOC(heap, size * 2));
    if (!bigger) break;  // keep what was formatted so far
    heap = bigger;
    size *= 2;
  }
  Assign(heap);
  REL_FREE(heap);
}

const char* RelString::C_String() const { return m_record->text; }
bool RelString::IsEmpty() const { return m_record == &g_emptyRecord || m_record->text[0] == 0; }
u32 RelString::Length() const { return static_cast<u32>(std::strlen(m_record->text)); }
bool RelString::operator==(const RelString& o) const { return std::strcmp(C_String(), o.C_String()) == 0; }

void RelString::ReleasePool() {
  Pool& pool = GetPool();
  std::lock_guard<std::mutex> guard(pool.lock);
  for (u32 i = 0; i < pool.free.Size(); ++i) {
    REL_DELETE(pool.free[i]->refLock);
    REL_DELETE(pool.free[i]);
  }
  pool.free.Release();
}

u32 RelString::PooledCount() {
  Pool& pool = GetPool();
  std::lock_guard<std::mutex> guard(pool.lock);
  return pool.free.Size();
}

}  // namespace RelNet
