// The blow effect of a world entity that is blown up or killed: a networked entity's authority plays
// it and sends it to the clients, anywhere else it is played where the entity is. Main thread only.
#pragma once

class EngineEntity;
struct BlowEffectParams;

void PlayEntityBlowEffect(EngineEntity* entity, const BlowEffectParams& params);
