#include "Game/WorldEntities/HazardEffects.h"

#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/BlowEffectMessage.h"

void PlayEntityBlowEffect(EngineEntity* entity, const BlowEffectParams& params) {
  if (!entity) return;
  if (entity->NetworkId() != kNoNetworkId && !entity->IsReplica())
    BlowEffects::PlayAndBroadcast(entity, params, nullptr);
  else
    BlowEffects::PlayLocal(entity, params, nullptr);
}
