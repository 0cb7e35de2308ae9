// The trigger class's script methods: `Activate`, `Deactivate` and `IsActive` (argument 0 the
// touchable; a nil one does nothing and answers nothing).
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Game/GameEntity/Touchable.h"

namespace touchablescript {
Touchable* Self(ScriptMethodArgs& a) { return static_cast<Touchable*>(a.GetObject(0, Touchable::s_class)); }

const ScriptMethodDesc kTouchableMethods[] = {
    {"Activate",
     [](ScriptMethodArgs& a) {
       if (Touchable* t = Self(a)) t->Activate();
     }},
    {"Deactivate",
     [](ScriptMethodArgs& a) {
       if (Touchable* t = Self(a)) t->Deactivate();
     }},
    {"IsActive",
     [](ScriptMethodArgs& a) {
       if (Touchable* t = Self(a)) a.PushBool(t->m_active);
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_touchableMethods(&Touchable::s_class, kTouchableMethods);
}  // namespace touchablescript
