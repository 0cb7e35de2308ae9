// The key-binding system as the game reaches it so far: the active control context. Bindings belong
// to one context (a single bit of the game's context values); while another context is active they do
// not act. The binding tables themselves are not built yet, so the active context is what the system
// keeps. Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace KeyBindings {
// The context of this frame; the bindings of other contexts become inactive.
void SetActiveContext(u32 context);
// 0 until the first frame sets one.
u32 ActiveContext();
// Whether bindings of a context in `contexts` (a mask) act now.
bool IsActive(u32 contexts);
}  // namespace KeyBindings
