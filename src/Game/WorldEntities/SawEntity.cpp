/*
 * Sets up a saw on spawn, ends it on death and replicates its relationship group. Spawn runs the
 * base's first and settles the flags early, since the damageable flag decides whether the saw
 * becomes an aggression target; then it attaches the glow and hooks OnDied to the health record.
 * That hook plays the blow effect and removes the saw. WriteNetState and ReadNetState have to stay
 * mirrored, both starting with the base record.
 */
#include "Game/WorldEntities/SawEntity.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/WorldEntities/HazardEffects.h"
#include "Game/WorldEntities/Services/EntityGlowServices.h"

DURN_RTTI_CLASS(SawEntity, AnimatedEntity);

SawEntity::SawEntity() { List::Add(this); }

SawEntity::~SawEntity() { List::Remove(this); }

void SawEntity::CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  PrecacheWithDeathEffects(set, def, element, AnimatedEntity::s_class, &CollectDefResources);
}

void SawEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // An invalid table counts as none, so the defaults below stand unless a usable definition
  // overrides them.
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  EntityGlowServices* glow = EntityGlowServices::Get();
  if (glow) glow->SetRenderValue(this, kRenderValue);

  bool noTarget = false;
  if (t) t->GetBool("no_target", noTarget);
  // The flag is cleared as well as set, so the definition decides and not a value left by the base
  // spawn.
  if (noTarget)
    m_stateFlags |= kEntityStateNotTargetable;
  else
    m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  if (Def() && Def()->damageable) m_setupFlags |= kEntityDamageable;
  if ((m_setupFlags & kEntityDamageable) && AggroTargetComponentType::StorageOf(this))
    AggroTargetComponentType::GetOrAdd(this);

  f32 ttl = kDefaultGlowSeconds;
  if (t) t->GetFloat("glow_anim_ttl", ttl);
  // Not above the least (a negative or non-number value too) is the least.
  m_glowSeconds = ttl > kMinGlowSeconds ? ttl : kMinGlowSeconds;
  if (glow) glow->AttachGlow(this, m_glowSeconds, 1.0f);

  if (HealthComponentType::StorageOf(this)) {
    // The health the definition gives, unless a base already made the record.
    const bool made = HealthComponentType::Get(this) != nullptr;
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    if (!made) health->InitFromDef();
    health->diedListeners.Add(Handle(), &SawEntity::OnDied);
    health->reportToRules = true;
  }
}

void SawEntity::OnDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  SawEntity* saw = static_cast<SawEntity*>(listener);
  // A saw already removed is skipped, so a further death report plays no second effect.
  if (!saw->IsA(SawEntity::s_class) || saw->IsRemoved()) return;
  PlayEntityBlowEffect(saw, BlowEffectParams{});
  saw->Remove();
}

void SawEntity::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  AnimatedEntity::WriteNetState(context, stream);
  stream.WriteU8(static_cast<u8>(m_relationshipGroup));
}

bool SawEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!AnimatedEntity::ReadNetState(context, stream)) return false;
  const u8 group = stream.ReadU8();
  // Tested after the read, so a byte from a lost stream never reaches the group.
  if (stream.failed) return false;
  SetRelationshipGroup(group);  // a group out of range is refused there, the one held stays
  return true;
}
