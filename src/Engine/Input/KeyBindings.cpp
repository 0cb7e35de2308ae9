/*
 * Keeps one context mask; the test is a bitwise AND, so zero matches nothing.
 */
#include "Engine/Input/KeyBindings.h"

namespace {
u32 s_active = 0;
}  // namespace

void KeyBindings::SetActiveContext(u32 context) { s_active = context; }
u32 KeyBindings::ActiveContext() { return s_active; }
bool KeyBindings::IsActive(u32 contexts) { return (s_active & contexts) != 0; }
