// Installing a service's answer into a hook table: a slot that already holds an answer (a test's own)
// keeps it, and removing takes out only the answer that was put there.
#pragma once

namespace HookSlots {
template <typename Slot, typename Fn>
void Put(Slot& slot, Fn* fn) {
  if (!slot) slot = fn;
}
template <typename Slot, typename Fn>
void Take(Slot& slot, Fn* fn) {
  if (slot == fn) slot = nullptr;
}
}  // namespace HookSlots
