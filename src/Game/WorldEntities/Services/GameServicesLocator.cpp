/*
 * Keeps untyped service pointers in a grid of context by id: Register fills a free place, Get
 * reads it back, and the typed getters cast the result, so the id alone vouches for the type.
 */
#include "Game/WorldEntities/Services/GameServicesLocator.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace {
struct Table {
  void* services[GameServicesLocator::kContexts][GameServicesLocator::kMaxServices] = {};
  bool overflowLogged = false;
};
// Built on first use: registrations run from other files' static initialisers.
Table& T() {
  static Table table;
  return table;
}
}  // namespace

bool GameServicesLocator::Register(u32 context, u32 id, void* service) {
  CORE_CHECK(context < kContexts);
  Table& t = T();
  if (id >= kMaxServices) {
    if (!t.overflowLogged)
      CORE_LOG(LOG_ERROR, "GameServicesLocator: Container overflow. Increase kMaxServices to fix this.");
    t.overflowLogged = true;
    return false;
  }
  // A null service is stored with success but leaves the place free for a later call.
  if (t.services[context][id]) {
    CORE_LOG(LOG_WARNING, "GameServicesLocator: Another service is already registered with id '%u'.", id);
    return false;
  }
  t.services[context][id] = service;
  return true;
}

void* GameServicesLocator::Get(u32 context, u32 id) {
  // A context out of range gives null here, while Register checks it.
  if (context >= kContexts || id >= kMaxServices) return nullptr;
  return T().services[context][id];
}

BlueprintService* GameServicesLocator::GetBlueprintService() {
  // The cast adjusts nothing: the pointer registered must have been a BlueprintService* when it
  // became void*.
  return static_cast<BlueprintService*>(Get(0, kBlueprintServiceId));
}

HangarService* GameServicesLocator::GetHangarService(u32 context) {
  return static_cast<HangarService*>(Get(context, kHangarServiceId));
}

void GameServicesLocator::ResetForTest() { T() = Table{}; }
