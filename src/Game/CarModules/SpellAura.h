// A spell's timed aura: an entity attached to its holder that the holder's `AuraHolderComponent`
// accepts, stacks and dispels. A cast creates it from the "SpellAuraEntity" definition and initialises
// it for one target (`Init`); the aura then ends on its own when its time runs out or its holder goes.
// What the aura does while it runs is read by the parts it affects through the holder's list (kinds)
// and done by the periodic kinds' tick. Authoritative copy only; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/CarModules/SpellDefs.h"
#include "Game/Entity/AuraHolder.h"

struct SpellCastRequest;

class SpellAuraEntity : public AuraEntity {
 public:
  static ClassDescriptor s_class;
  SpellAuraEntity();

  // Takes the spell's aura for `target` (its holder): the aura record, caster, duration (the holder's
  // diminished one), the damage scale of the damage kinds; then joins the holder. False when the target
  // has no aura holder or refuses the aura; the caller removes the entity then.
  bool Init(const SpellCastRequest& request, BaseEntity& target, bool positionCast);
  // Ends the aura when its time has run out or its holder is gone.
  void Think() override;
  // The stack count changed: the value follows the stacks (the holder recomputes what depends on it).
  void OnStacksChanged();

  const SpellDef* m_spell = nullptr;
  EntityHandle m_holder = kNoEntityHandle;
  f32 m_damageScale = 1.0f;
  AuraDef m_def;  // the holder's view of the spell's aura
};

SpellAuraEntity* AsSpellAura(EngineEntity* entity);
