// The car modules' spells as the car reaches them by name: the lookup and the cast. The modules
// install the service with their spell definitions; until then no spell name is known and nothing is
// cast. Main thread of the server only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;

class SpellList {
 public:
  virtual ~SpellList() = default;
  // Casts the spell of that (interned) name with `caster` and no target entity; false when no spell
  // has the name or the cast fails.
  virtual bool CastSpellByName(u32 spellName, EngineEntity& caster, EntityHandle casterHandle, const Vec3& position,
                               f32 scale) = 0;

  static SpellList* Get() { return s_instance; }
  static void Install(SpellList* service) { s_instance = service; }

 private:
  static inline SpellList* s_instance = nullptr;
};
