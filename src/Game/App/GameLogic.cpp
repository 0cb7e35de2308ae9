#include "Game/App/GameLogic.h"

#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"

namespace {
ContactCollector* s_contacts = nullptr;

void RunStage(u32 list, f32 dt) {
  for (EntityWorld* w : EntityWorld::All()) w->RunStage(list, dt);
}
}  // namespace

void GameLogic::Update(f32 dt) {
  ProcessActionEvents(dt);
  RunStage(EntityWorld::STAGE0_PHASE0, dt);
  EntityContainer::UpdateThinks(dt);
  for (EntityWorld* w : EntityWorld::All()) w->UpdateStorages(dt);
  RunStage(EntityWorld::STAGE0_PHASE1, dt);
}

void GameLogic::OnFrame() {
  SweepPendingDeletes();
  if (s_contacts) s_contacts->Dispatch();
}

void GameLogic::SetContactCollector(ContactCollector* collector) { s_contacts = collector; }
