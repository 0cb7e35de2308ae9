#include "Engine/Physics/BulletHooks.h"

#include <LinearMath/btAlignedAllocator.h>

#include "Core/Memory/GlobalHeap.h"

namespace {
bool s_installed = false;
}

namespace Physics {
void InstallBulletHooks() {
  if (s_installed) return;
  btAlignedAllocSetCustomAligned(&GlobalHeap::BulletAllocHook, &GlobalHeap::BulletFreeHook);
  s_installed = true;
}
bool BulletHooksInstalled() { return s_installed; }
}  // namespace Physics

namespace {
// Before any static object of the program or the library can allocate through the library.
[[maybe_unused]] const bool s_installedAtStart = (Physics::InstallBulletHooks(), true);
}  // namespace
