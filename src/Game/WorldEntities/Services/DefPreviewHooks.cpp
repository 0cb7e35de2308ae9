#include "Game/WorldEntities/Services/DefPreviewHooks.h"

#include "Core/Base/Assert.h"
#include "Core/ClassRegistry/ClassRegistry.h"

namespace {
// The descriptor is kept beside its row: ids are handed out again after a registry reset.
struct Row {
  const ClassDescriptor* cls = nullptr;
  DefPreviewHookRow hooks;
};
Row s_rows[DefPreviewHooks::kMaxClasses];
}  // namespace

void DefPreviewHooks::Register(const ClassDescriptor& cls, const DefPreviewHookRow& row) {
  CORE_CHECK(cls.IsRegistered() && cls.Id() < kMaxClasses);
  const bool empty = !row.spawnPreview && !row.precache && !row.editorBounds;
  s_rows[cls.Id()] = empty ? Row{} : Row{&cls, row};
}

const DefPreviewHookRow* DefPreviewHooks::Find(const ClassDescriptor& cls) {
  if (!cls.IsRegistered() || cls.Id() >= kMaxClasses) return nullptr;
  const Row& row = s_rows[cls.Id()];
  return row.cls == &cls ? &row.hooks : nullptr;
}
