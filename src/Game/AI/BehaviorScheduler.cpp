/*
 * Keeps the installed scheduler's pointer and the AI layer's switch, and resolves a controller's
 * forced enemy from its handle.
 */
#include "Game/AI/BehaviorScheduler.h"

#include "Engine/Entity/EntityIdTable.h"

namespace {
BehaviorScheduler* s_scheduler = nullptr;
bool s_aiLayerActive = true;
}  // namespace

BehaviorScheduler* BehaviorScheduler::Get() { return s_scheduler; }
void BehaviorScheduler::Set(BehaviorScheduler* scheduler) { s_scheduler = scheduler; }
bool BehaviorScheduler::AiLayerActive() { return s_aiLayerActive; }
void BehaviorScheduler::SetAiLayerActive(bool active) { s_aiLayerActive = active; }

EngineEntity* DvCharacterBehaviorController::GetForcedEnemy() const {
  // The handle is looked up anew on each call, so no entity pointer is kept between frames.
  return forcedEnemy == kNoEnemy ? nullptr : EntityIdTable::Get(forcedEnemy);
}
