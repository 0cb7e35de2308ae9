/*
 * Keeps one process-wide session record and answers questions about it. The getters read the
 * record that Session() hands out by reference, so a caller sees what was last written there. Two
 * of the setters do more than store: changing the activity of the game entities or the viewed slot
 * stores the value first and then tells the listeners, which therefore read the new state.
 */
#include "Game/Gameplay/Rules/GameSession.h"

#include "Core/Base/Assert.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Gameplay/Rules/SkillTrackCalls.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/EntityHandleCallbackList.h"
#include "Game/UI/GameUi.h"

GameSessionState& GameLogic::Session() {
  // Built on the first call, so the record exists whichever caller comes first.
  static GameSessionState s;
  return s;
}

EntityWorld* GameLogic::MainWorld() { return Session().world; }
Scene* GameLogic::MainScene() { return Session().mainScene; }
PhysicsWorld* GameLogic::LevelPhysics() { return Session().physics; }
GameEntityServices* GameLogic::GameEntities() { return Session().gameEntities; }
bool GameLogic::IsInitialised() { return Session().initialised; }
const LevelLoadRequest& GameLogic::CurrentRequest() { return Session().currentRequest; }
StringView GameLogic::LevelName() { return Session().levelName.View(); }
bool GameLogic::IsMainMenu() { return Session().isMainMenu; }
bool GameLogic::IsHost() { return Session().isHost; }
bool GameLogic::IsClient() { return Session().isClient; }
bool GameLogic::IsReplay() { return Session().isReplay; }
bool GameLogic::IsNetworked() { return Session().isNetworked; }
i32 GameLogic::LocalPlayerSlot() { return Session().localPlayerSlot; }

EngineEntity* GameLogic::LocalPlayerEntity() {
  const i32 slot = Session().localPlayerSlot;
  // The sign is tested before the cast: -1 as u32 would be 4294967295, far outside the slots.
  return slot >= 0 && slot < static_cast<i32>(PlayerControl::kSlots)
             ? PlayerControl::GetPlayerEntity(static_cast<u32>(slot))
             : nullptr;
}

void GameLogic::SetGameEntitiesActive(bool active) {
  Session().gameEntitiesActive = active;
  SkillTrackCalls::OnGameEntitiesActive(active);
  if (GameEvents* events = GameEvents::Get())
    events->QueueEvent(active ? "SV_OnGameEntitiesActivated" : "SV_OnGameEntitiesDeactivated");
}
bool GameLogic::GameEntitiesActive() { return Session().gameEntitiesActive; }
// Writes the field directly, so neither the skill tracks nor the event queue hears of the reset.
void GameLogic::ResetGameEntitiesActive() { Session().gameEntitiesActive = true; }
bool GameLogic::NoLevelContent() { return Session().noLevelContent; }
void GameLogic::SetNoLevelContent(bool on) { Session().noLevelContent = on; }

u32 GameLogic::RequestedViewedPlayerSlot() { return Session().viewedPlayerSlot; }
void GameLogic::SetViewedPlayerSlot(u32 slot) {
  CORE_CHECK(slot < 32);
  // Compared before the store, since afterwards the two would be equal and the callbacks would not
  // run.
  const bool changed = Session().viewedPlayerSlot != slot;
  Session().viewedPlayerSlot = slot;
  if (changed) ViewedPlayerCallbacks().Invoke();
  if (GameUi* ui = GameUi::Get()) ui->OnViewedPlayerChanged();
}
