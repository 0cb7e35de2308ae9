/*
 * The count covers the owner side and weak copies alike, and the record goes back to the pool at
 * zero. Releasing the owner first clears the record's pointer and leaves a code, which surviving
 * weak copies read through that record. Moves hand over the tagged bits without adding a
 * reference.
 */
#include "Core/Futures/PromiseRef.h"

#include "Core/Base/Assert.h"
#include "Core/Futures/PromiseState.h"

namespace {
FuturesDetail::LockedPool<PromiseRefRecord>& RefPool() {
  static FuturesDetail::LockedPool<PromiseRefRecord> pool("Core/Promise", 32);
  return pool;
}

void DropRecord(PromiseRefRecord* record) {
  // fetch_sub returns the earlier count: 1 gives left 0 and deletes the record, 2 gives 1 and
  // keeps it.
  const i32 left = record->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  CORE_CHECK(left >= 0);
  if (left == 0) RefPool().Delete(record);
}
}  // namespace

static_assert(alignof(PromiseRefRecord) >= 2, "bit 0 of the record address carries the tag");

PromiseRef PromiseRef::Create(void* owner) {
  CORE_CHECK(owner != nullptr);
  PromiseRefRecord* record = RefPool().New();
  record->owner = owner;
  record->refCount.store(1, std::memory_order_relaxed);
  record->code = ErrorCode::OK;
  return PromiseRef(reinterpret_cast<uintptr_t>(record));
}

PromiseRef::PromiseRef(const PromiseRef& o) : m_bits(o.m_bits) {
  CORE_CHECK(!o.IsOwner());
  AddRef();
}

PromiseRef& PromiseRef::operator=(const PromiseRef& o) {
  if (this != &o) {
    CORE_CHECK(!o.IsOwner());
    o.AddRef();
    // Overwriting an owner side marks its object gone here.
    Reset();
    m_bits = o.m_bits;
  }
  return *this;
}

PromiseRef& PromiseRef::operator=(PromiseRef&& o) noexcept {
  if (this != &o) {
    Reset();
    m_bits = o.m_bits;
    o.m_bits = 0;
  }
  return *this;
}

void PromiseRef::AddRef() const {
  if (PromiseRefRecord* record = Record()) record->refCount.fetch_add(1, std::memory_order_relaxed);
}

PromiseRef PromiseRef::Weak() const {
  if (!m_bits) return PromiseRef();
  AddRef();
  // An owner token of 0x1000 yields 0x1001, and Record() masks the bit off again.
  return PromiseRef(m_bits | 1);
}

void PromiseRef::ReleaseOwner(ErrorCode code) {
  CORE_CHECK(IsOwner());
  // With OK stored, Code() would report a gone object as alive.
  CORE_CHECK(code != ErrorCode::OK);
  PromiseRefRecord* record = Record();
  record->owner = nullptr;
  record->code = code;
  m_bits = 0;
  DropRecord(record);
}

void PromiseRef::Reset() {
  if (!m_bits) return;
  if (IsOwner()) {
    // This already clears the token and drops its reference, hence the early return.
    ReleaseOwner();
    return;
  }
  PromiseRefRecord* record = Record();
  m_bits = 0;
  DropRecord(record);
}

ErrorCode PromiseRef::Code() const {
  const PromiseRefRecord* record = Record();
  if (!record) return ErrorCode::OPERATION_CANCELLED;
  return record->owner ? ErrorCode::OK : record->code;
}

u64 PromiseRef::LiveRecords() { return RefPool().LiveCount(); }
