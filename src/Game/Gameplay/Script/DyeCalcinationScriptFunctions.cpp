// The script functions that read and set an entity's dye and drive its calcination level (heat above
// zero, frost below, falling back to a default 5 seconds after the last change). They work in every
// role. Refusals are ERROR lines with no script error; an entity that is not a `BaseEntity` is
// invalid.
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DyeingComponent.h"

namespace {
constexpr f32 kCalcinationHoldSeconds = 5.0f;

EngineEntity* EntityArg(const ScriptArgs& a, i32 i) {
  return static_cast<EngineEntity*>(a.TryGetObject(i, BaseEntity::s_class));
}

// Reads the one entity argument of the getters; null (logged) when it is no entity or lacks the
// component.
CalcinationComponent* CalcinationOf(const ScriptArgs& a, const char* function) {
  EngineEntity* e = EntityArg(a, 0);
  if (!e) {
    CORE_LOG(LOG_ERROR, "%s: invalid entity.", function);
    return nullptr;
  }
  CalcinationComponent* c = CalcinationComponentType::Get(e);
  if (!c) CORE_LOG(LOG_ERROR, "%s: entity does not have a CalcinationComponent.", function);
  return c;
}

// Visits the entities of the table at argument 0 in order: an element that is no engine object is
// logged and passed over; one that is no `BaseEntity` or has no calcination stops the walk.
template <class Fn>
void ForEachCalcination(const ScriptArgs& a, const char* function, Fn&& fn) {
  lua_State* L = a.L;
  const int n = static_cast<int>(lua_objlen(L, 1));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, i);
    RttiBase* object = ScriptSystem::ToObject(L, -1);
    lua_pop(L, 1);
    if (!object) {
      CORE_LOG(LOG_ERROR, "%s: entityTable[%d] invalid object.", function, i - 1);
      continue;
    }
    if (!object->IsA(BaseEntity::s_class)) {
      CORE_LOG(LOG_ERROR, "%s: invalid entity.", function);
      return;
    }
    CalcinationComponent* c = CalcinationComponentType::Get(static_cast<EngineEntity*>(object));
    if (!c) {
      CORE_LOG(LOG_ERROR, "%s: entity does not have a CalcinationComponent.", function);
      return;
    }
    fn(*c);
  }
}
}  // namespace

namespace GameScript {

i32 GetEntityDye(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Object, &status)) return status;
  EngineEntity* e = EntityArg(a, 0);
  if (!e) {
    CORE_LOG(LOG_ERROR, "GetEntityDye: invalid entity.");
    return 0;
  }
  const DyeingComponent* dyeing = GetDyeingComponent(e);
  if (!dyeing) {
    CORE_LOG(LOG_ERROR, "GetEntityDye: no dyeing.");
    return 0;
  }
  a.PushString(dyeing->GetDyeName());
  return 0;
}

// A name that is no definition removes the dye.
i32 SetEntityDye(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Object, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  EngineEntity* e = EntityArg(a, 0);
  if (!e) {
    CORE_LOG(LOG_ERROR, "SetEntityDye: invalid entity.");
    return 0;
  }
  DyeingComponent* dyeing = GetDyeingComponent(e);
  if (!dyeing) {
    CORE_LOG(LOG_ERROR, "SetEntityDye: no dyeing.");
    return 0;
  }
  size_t length = 0;
  const char* name = lua_tolstring(a.L, 2, &length);
  const EntityDefTable* defs = EntityDefTable::Get();
  dyeing->SetDye(defs ? defs->Find(NameTable::Intern(StringView(name, static_cast<u32>(length)))) : nullptr);
  return 0;
}

i32 GetCalcination(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Object, &status)) return status;
  if (const CalcinationComponent* c = CalcinationOf(a, "GetCalcination")) {
    const f32 e = c->Level(g_FrameTimer.gameTime);
    a.PushNumber(e > 0.0f ? e : 0.0f);
  }
  return 0;
}

i32 GetDecalcination(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Object, &status)) return status;
  if (const CalcinationComponent* c = CalcinationOf(a, "GetDecalcination")) {
    const f32 e = c->Level(g_FrameTimer.gameTime);
    a.PushNumber(e < 0.0f ? -e : 0.0f);
  }
  return 0;
}

// The value is in hundredths of the full range: 10 raises the level by 0.1.
i32 IncCalcination(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Table, &status) ||
      !a.CheckArg(1, ScriptValueType::Number, &status))
    return status;
  const f32 value = a.GetFloat(1);
  if (value != value) {
    CORE_LOG(LOG_ERROR, "IncCalcination: the value is not a number; nothing changed.");
    return 0;
  }
  const f64 now = g_FrameTimer.gameTime;
  ForEachCalcination(a, "IncCalcination",
                     [&](CalcinationComponent& c) { c.Add(value, kCalcinationHoldSeconds, now); });
  return 0;
}

i32 SetCalcinationParams(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(4, &status) || !a.CheckArg(0, ScriptValueType::Table, &status) ||
      !a.CheckArg(1, ScriptValueType::Number, &status) || !a.CheckArg(2, ScriptValueType::Number, &status) ||
      !a.CheckArg(3, ScriptValueType::Number, &status))
    return status;
  const f32 defaultLevel = a.GetFloat(1), minimum = a.GetFloat(2), maximum = a.GetFloat(3);
  if (defaultLevel != defaultLevel || minimum != minimum || maximum != maximum) {
    CORE_LOG(LOG_ERROR, "SetCalcinationParams: a level is not a number; nothing changed.");
    return 0;
  }
  const f64 now = g_FrameTimer.gameTime;
  ForEachCalcination(a, "SetCalcinationParams",
                     [&](CalcinationComponent& c) { c.SetRange(defaultLevel, minimum, maximum, now); });
  return 0;
}

}  // namespace GameScript
