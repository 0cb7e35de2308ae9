// The queue of mobs asked for by name (the mission script's, one spot or the rules' own mob spot):
// one request is served each half second, in the order asked.
#include "Core/Base/Log.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/WorldEntities/SpawnSpot.h"

using Rules::RulesExternal;

void GameplayRules_Kep::PushMobSpawnRequest(const SharedString& def, u32 spot) {
  mobSpawnQueue.PushBack(MobSpawnRequest{def, spot});
}

void GameplayRules_Kep::ProcessMobSpawnQueue(f64 now, Vector<u32>* spawned) {
  while (!mobSpawnQueue.Empty() && now >= nextQueuedMobTime) {
    const MobSpawnRequest request = mobSpawnQueue[0];
    mobSpawnQueue.EraseAt(0);
    nextQueuedMobTime = now + 0.5;
    Transform at = Transform::Identity();
    bool placed = false;
    if (request.spot != 0xFFFFFFFFu) {
      // A spot that went away since the request spawns nothing.
      const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(request.spot));
      if (e && !e->IsRemoved() && e->IsA(SpawnSpot::s_class)) {
        const SpawnSpot& spot = *static_cast<const SpawnSpot*>(e);
        if (spot.IsSpawnArea()) {
          placed = spot.GetAreaSpawnTransform(at, true);
        } else {
          at = spot.GetSpawnTransform();
          placed = true;
        }
        at.position.y += 1.0f;  // clear of the ground the spot stands on
      }
    } else {
      placed = RulesExternal().findMobSpawnTransform && RulesExternal().findMobSpawnTransform(&at);
    }
    EngineEntity* car = placed && RulesExternal().spawnAutoMob ? RulesExternal().spawnAutoMob(request.def.c_str(), at) : nullptr;
    if (!car || car->IsRemoved()) {
      CORE_LOG(LOG_ERROR, "Gameplay. Failed to spawn mob from def '%s'.", request.def.c_str());
      continue;
    }
    if (spawned) spawned->PushBack(static_cast<u32>(car->Handle()));
  }
}
