// Routes the physics library's aligned allocations to the global heap. Installed once, before the
// first object of the library exists, and never taken back: blocks made through the hooks must be
// freed through them, and the library's static objects free theirs at process exit.
#pragma once

namespace Physics {
void InstallBulletHooks();
bool BulletHooksInstalled();
}  // namespace Physics
