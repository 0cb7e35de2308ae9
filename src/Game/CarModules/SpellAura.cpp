/*
 * The entity of an aura that a spell puts on a target. Init copies the spell's values into the
 * entity's own definition and registers it with the target's holder component. Think ends the aura
 * once its time is up or the target is dead or gone.
 */
#include "Game/CarModules/SpellAura.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/CarModules/SpellCast.h"

DURN_RTTI_CLASS(SpellAuraEntity, AuraEntity);

SpellAuraEntity* AsSpellAura(EngineEntity* entity) {
  return entity && entity->IsA(SpellAuraEntity::s_class) ? static_cast<SpellAuraEntity*>(entity) : nullptr;
}

SpellAuraEntity::SpellAuraEntity() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
  // The base class reads the definition through this pointer, which refers to the entity's own
  // member and so lives as long as it does.
  m_auraDef = &m_def;
}

namespace {
bool ScalesWithDamage(SpellAuraType kind) {
  return kind == SpellAuraType::DAMAGE_PERIODIC || kind == SpellAuraType::DAMAGE_PARTS_PERIODIC;
}

void Unhost(AuraHolderComponent* holder, EntityHandle aura) {
  if (!holder) return;
  for (u32 i = 0; i < holder->attachedAuras.Size(); ++i)
    if (holder->attachedAuras[i] == aura) {
      // The last entry fills the gap, so the order of attached auras is not kept.
      holder->attachedAuras[i] = holder->attachedAuras.Back();
      holder->attachedAuras.PopBack();
      return;
    }
}
}  // namespace

bool SpellAuraEntity::Init(const SpellCastRequest& request, BaseEntity& target, bool /*positionCast*/) {
  AuraHolderComponent* holder = AuraHolderComponent::Get(&target);
  if (!holder || !request.spell) return false;
  const SpellAuraDef& a = request.spell->aura;
  m_spell = request.spell;
  m_spellId = NameTable::Intern(request.spell->name.View());
  m_auraOwner = request.caster;
  m_holder = target.Handle();
  m_def.kind = static_cast<u32>(a.auraType);
  m_def.unconditional = a.gameplay_specific;
  m_def.exclusive = a.dispell_weakest_auras;
  m_def.removalMask = a.dispelFlags;
  m_def.duration = a.duration;
  m_def.repeatWindow = a.aura_diminish_time;
  m_damageScale = ScalesWithDamage(a.auraType) ? request.damageScale : 1.0f;
  m_value = a.aura_param * m_damageScale;
  m_param2 = a.aura_param2;
  // The definition must be filled by now, as the holder works out the shortened duration from it.
  m_stacks = 1;
  // Repeated applications within the diminishing window last half as long, then not at all.
  const f32 d = holder->GetRepeatedDuration(m_def);
  // A definition duration of 0 means no time limit and passes; a timed aura diminished to 0 is
  // refused.
  if (a.duration > 0.0f && d <= 0.0f) return false;
  m_duration = d;
  m_endTime = d > 0.0f ? g_FrameTimer.gameTime + d : 0.0;
  if (!holder->AddAura(this)) return false;
  // Noted after the holder has accepted the aura, so a refused one does not shorten the next.
  if (d > 0.0f) holder->NoteRepeat(m_def);
  holder->attachedAuras.PushBack(Handle());
  return true;
}

void SpellAuraEntity::OnStacksChanged() {
  if (!m_spell) return;
  m_value = m_spell->aura.aura_param * m_damageScale;
  EngineEntity* holderEntity = EntityIdTable::Get(m_holder);
  // The holder keeps a combined factor for vulnerability auras, which must be refreshed after the
  // value changes.
  if (AuraHolderComponent* holder = AuraHolderComponent::Get(holderEntity))
    if (m_def.kind == kAuraVulnerability) holder->UpdateIncomingDamageFactor();
}

void SpellAuraEntity::Think() {
  AuraEntity::Think();
  // The base class may already have removed the aura; a replica does not end it by itself.
  if (IsRemoved() || IsReplica()) return;
  EngineEntity* holderEntity = EntityIdTable::Get(m_holder);
  const bool holderGone = !holderEntity || (holderEntity->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0;
  const bool expired = m_duration > 0.0f && g_FrameTimer.gameTime >= m_endTime;
  if (!holderGone && !expired) return;
  // Taken off the holder's list before it ends, so the list keeps no handle to it. Unhost accepts
  // a missing holder.
  Unhost(AuraHolderComponent::Get(holderEntity), Handle());
  End(holderEntity);
}
