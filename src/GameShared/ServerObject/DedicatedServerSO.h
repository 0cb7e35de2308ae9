// `DedicatedServerSO`: the server object that stands for a dedicated server. It has no record fields
// and no methods: every call is refused as unknown, it never touches storage (its saves and loads
// finish at once, empty), and its dirty-field questions answer from one 64-bit mask that nothing
// but a pass over the dirty fields changes.
#pragma once
#include "GameShared/ServerObject/ServerObject.h"

class DedicatedServerSO : public ServerObject {
 public:
  static ClassDescriptor s_class;

  void SetFieldDirty(i32 index) override;
  bool IsFieldDirty(i32 index) const override;
  void OnDirtyPass() override;
  u32 DirtyFieldCount() const override;
  bool HasUnsavedChanges() const override { return m_dirtyMask != 0; }
  bool IsPersistent() const override { return false; }

 private:
  u64 m_dirtyMask = 0;
};

// Registers the class by its name (idempotent).
void RegisterDedicatedServerSO();
