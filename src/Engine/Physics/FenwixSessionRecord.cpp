/*
 * Empties, fills and frees the record of one login. Create hands it out already holding one
 * reference, and the RemoveReference that drops the last one runs the destructor and returns the
 * memory to the small-object heap.
 */
#include "Engine/Physics/FenwixSessionRecord.h"

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"

FenwixSessionRecord::FenwixSessionRecord(u8 provider) : m_provider(provider) { Reset(); }

FenwixSessionRecord* FenwixSessionRecord::Create(u8 provider) {
  FenwixSessionRecord* r = new (GlobalHeap::AllocSmall(sizeof(FenwixSessionRecord))) FenwixSessionRecord(provider);
  r->AddReference();
  return r;
}

void FenwixSessionRecord::RemoveReference() {
  // fetch_sub returns the count before the subtraction, so 1 marks the last holder.
  const u32 before = m_references.fetch_sub(1, std::memory_order_acq_rel);
  CORE_CHECK(before > 0);
  if (before != 1) return;
  this->~FenwixSessionRecord();
  GlobalHeap::FreeSmall(this);
}

void FenwixSessionRecord::Reset() {
  m_user.Clear();
  m_email.Clear();
  m_nick.Clear();
  m_token.Clear();
  m_id = 0;
  m_nextRenewalTimeMs = kNever;
  m_tags.Clear();
  m_meta.Clear();
  m_jwt.Clear();
  m_registrationTimeMs = 0;
}

bool FenwixSessionRecord::SetToken(StringView text) {
  if (text.len > kTokenCapacity) {
    CORE_LOG(LOG_ERROR, "FenwixSessionRecord: a session token of %u characters is longer than %u; refused",
             static_cast<u32>(text.len), kTokenCapacity);
    return false;
  }
  m_token.Assign(text);
  return true;
}

i64 FenwixSessionRecord::RenewalTimeMs(i64 nowMs, i64 tokenLifetimeSeconds) {
  if (tokenLifetimeSeconds <= 0) return nowMs;
  // Seconds times 500 is half the lifetime in milliseconds: 3600 gives 1800000, half an hour. Both
  // limits are tested before the arithmetic, because signed overflow is undefined.
  const i64 half = tokenLifetimeSeconds > kNever / 500 ? kNever : tokenLifetimeSeconds * 500;
  return nowMs > kNever - half ? kNever : nowMs + half;
}
