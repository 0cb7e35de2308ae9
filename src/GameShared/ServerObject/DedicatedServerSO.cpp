/*
 * Marking a field only asserts a non-negative index and records nothing, so the mask stays zero; a
 * pass runs the base class's step first, then zeroes it.
 */
#include "GameShared/ServerObject/DedicatedServerSO.h"

#include <bit>

#include "Core/Base/Assert.h"

DURN_RTTI_CLASS(DedicatedServerSO, ServerObject);

void DedicatedServerSO::SetFieldDirty(i32 index) { CORE_CHECK(index >= 0); }

bool DedicatedServerSO::IsFieldDirty(i32 index) const {
  CORE_CHECK(index >= 0);
  return false;
}

void DedicatedServerSO::OnDirtyPass() {
  ServerObject::OnDirtyPass();
  m_dirtyMask = 0;
}

u32 DedicatedServerSO::DirtyFieldCount() const { return u32(std::popcount(m_dirtyMask)); }

void RegisterDedicatedServerSO() { Rtti::RegisterClass(&DedicatedServerSO::s_class); }
