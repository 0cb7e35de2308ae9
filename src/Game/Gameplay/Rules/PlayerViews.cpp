/*
 * Keeps the shared record of what each player slot watches and derives the viewed player from it
 * on demand. Follow refreshes a slot's follow record from the entity that PlayerControl reports;
 * both per-frame updates go through it. UpdateLocalCarCamera then fills the local view state from
 * the current camera and, except on clients, copies it into the local slot's record, which
 * IsInPlayerView later reads. The viewed slot is worked out again on every query, so it falls back
 * as soon as the requested player is no longer in game.
 */
#include "Game/Gameplay/Rules/PlayerViews.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/GameIdentity.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/Camera.h"
#include "Game/Control/CameraControllers.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/EntityHandleCallbackList.h"
#include "Game/UI/GameUi.h"

namespace {
struct Views {
  PlayerCameraRecord local;
  PlayerCameraRecord slots[GameLogic::kPlayerSlots];
  PlayerFollowRecord follows[GameLogic::kPlayerSlots];
  GameLogic::PlayerInGameQuery inGame = nullptr;
  EntityHandleCallbackList viewedChanged;
  bool localFollow = true;
};

// Built on the first call, so other files may use it from their static initialisers whatever the
// initialisation order.
Views& V() {
  static Views v;
  return v;
}

// The slot follows the car its player controls, or else the character on foot.
void Follow(u32 slot) {
  PlayerFollowRecord& r = V().follows[slot];
  EngineEntity* entity = PlayerControl::GetPlayerEntity(slot);
  if (entity && entity->IsA(Car::s_class)) {
    // Comparing handles raises the switched flag only when the car changes. Going on foot leaves
    // the car handle as it was, so getting back into the same car does not raise it again.
    if (r.car != entity->Handle()) {
      r.car = entity->Handle();
      r.switched = true;
    }
  } else if (DvCharacter* character = AsCharacter(entity)) {
    r.character = character->Handle();
    if (!(character->viewFlags & DvCharacter::kViewLocked)) character->viewTransform = r.characterView;
  }
}
}  // namespace

void GameLogic::SetPlayerInGameQuery(PlayerInGameQuery query) { V().inGame = query; }

u32 GameLogic::GetViewedPlayerSlot() {
  const u32 viewed = RequestedViewedPlayerSlot();
  // With slot 7 requested and local slot 3, the answer is 7 while player 7 is in game and 3
  // otherwise. The range test comes first, so the query never sees a slot of 32 or more.
  if (viewed < kPlayerSlots && V().inGame && V().inGame(viewed)) return viewed;
  const i32 local = LocalPlayerSlot();
  return local >= 0 ? static_cast<u32>(local) : 0;
}

bool GameLogic::HasNoLocalPlayer() {
  const i32 slot = LocalPlayerSlot();
  // The sign test must come first: cast to u32, slot -1 would become 4294967295.
  return slot < 0 || PlayerTable::IsEmpty(static_cast<u32>(slot));
}

bool GameLogic::IsPlayerInGame(u32 slot) { return slot < kPlayerSlots && V().inGame && V().inGame(slot); }

namespace {
// Whether `ancestor` is the entity or one of the entities it is attached under.
bool IsOrHasAncestor(const EngineEntity* entity, const EngineEntity* ancestor) {
  // The walk starts at the entity itself, so an entity counts as its own ancestor; a null entity
  // gives false.
  for (const EngineEntity* e = entity; e; e = e->Parent())
    if (e == ancestor) return true;
  return false;
}
}  // namespace

bool GameLogic::IsViewedPlayerEntity(const EngineEntity* entity) {
  return entity && entity == PlayerControl::GetPlayerEntity(GetViewedPlayerSlot());
}

bool GameLogic::IsViewedCarOrChild(const EngineEntity* entity) {
  const EngineEntity* car = entity ? PlayerControl::GetPlayerEntity(GetViewedPlayerSlot()) : nullptr;
  return car && IsOrHasAncestor(entity, car);
}

bool GameLogic::IsInPlayerView(u32 cameraSlot, const EngineEntity* entity) {
  // Tested before the null check, so an out-of-range camera slot answers true even for a null
  // entity.
  if (cameraSlot >= kPlayerSlots) return true;
  if (!entity) return false;
  // The player looked up is the one the record views, not the camera's own slot. After a reset
  // that is slot 0.
  const u32 followed = V().slots[cameraSlot].slot;
  if (followed >= kPlayerSlots) return false;
  const EngineEntity* car = PlayerControl::GetPlayerEntity(followed);
  // Both directions are tested, so the car's attachments match and so does whatever carries the
  // car.
  return car && (IsOrHasAncestor(entity, car) || IsOrHasAncestor(car, entity));
}

EntityHandleCallbackList& GameLogic::ViewedPlayerCallbacks() { return V().viewedChanged; }

void GameLogic::CycleViewedPlayer(bool forward) {
  if (CameraControllers::CarCameraHoldsView()) return;
  // The UI is asked before the replay test, so it can take the request during a replay too.
  if (GameUi* ui = GameUi::Get(); ui && ui->TakeCycleViewedPlayer(forward)) return;
  if (IsReplay()) return;
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules) return;
  const u32 start = GetViewedPlayerSlot();
  for (u32 step = 1; step < kPlayerSlots; ++step) {
    // Forward from 30 tries 31, then 0; backward from 0 gives (0 + 32 - 1) % 32 = 31. Adding the
    // slot count first keeps the unsigned value from dropping below zero. Steps run from 1 to 31,
    // so the starting slot is not tried again.
    const u32 slot = (forward ? start + step : start + kPlayerSlots - step) % kPlayerSlots;
    if (rules->IsPlayerViewable(slot)) {
      SetViewedPlayerSlot(slot);
      return;
    }
  }
}

PlayerCameraRecord& GameLogic::LocalViewState() { return V().local; }

PlayerCameraRecord& GameLogic::CameraRecord(u32 slot) {
  CORE_CHECK(slot < kPlayerSlots);
  return V().slots[slot];
}

PlayerFollowRecord& GameLogic::FollowRecord(u32 slot) {
  CORE_CHECK(slot < kPlayerSlots);
  return V().follows[slot];
}

void GameLogic::SetLocalFollowCameraEnabled(bool enabled) { V().localFollow = enabled; }

void GameLogic::UpdatePlayerViews() {
  if (!IsClient()) {
    for (u32 slot = 0; slot < kPlayerSlots; ++slot)
      if (!PlayerSlots::IsBot(static_cast<i32>(slot))) Follow(slot);
    return;
  }
  const i32 local = LocalPlayerSlot();
  // The switch gates only this client path; UpdateLocalCarCamera follows the local slot whatever
  // its value.
  if (local >= 0 && V().localFollow) {
    CORE_CHECK(local < static_cast<i32>(kPlayerSlots));
    Follow(static_cast<u32>(local));
  }
}

void GameLogic::UpdateLocalCarCamera(f64 realTime) {
  if (HasNoLocalPlayer()) return;
  const i32 local = LocalPlayerSlot();
  CORE_CHECK(local < static_cast<i32>(kPlayerSlots));
  Follow(static_cast<u32>(local));
  PlayerCameraRecord& view = V().local;
  // Without a current camera the position and direction keep their previous values, while the
  // fields below are still refreshed.
  if (const Camera* camera = CurrentCamera()) {
    view.position = camera->position;
    const Vec3 d = camera->target - camera->position;
    // The limit is on the squared length, so a camera within about 1e-6 of its target gets a zero
    // direction instead of a division by almost nothing.
    view.direction = d.LengthSq() < 1e-12f ? Vec3() : d.Normalized();
  }
  const u32 slot = GetViewedPlayerSlot();
  CORE_CHECK(slot < kPlayerSlots);
  view.slot = slot;
  view.time = realTime;
  view.ownCamera = CameraControllers::IsPlayerCameraActive();
  // Squared lengths are compared, which spares a square root. The log has to run before the
  // position is overwritten; the direction is kept.
  if (view.position.LengthSq() >= kFarCameraSq) {
    if (CurrentProgramKind() == PROGRAM_KIND_CLIENT)
      CORE_LOG(LOG_FATAL, "carCamera.pos = %f, %f, %f, carCamera.dir = %f, %f, %f", view.position.x, view.position.y,
               view.position.z, view.direction.x, view.direction.y, view.direction.z);
    view.position = Vec3();
  }
  // Copied only after the distance check, so the slot's record receives the corrected position.
  if (!IsClient()) V().slots[local] = view;
  // The local player's input device, as the input layer last saw it.
  PlayerManager::SetUsesGamepad(static_cast<u32>(local), Gamepads::Get().InUse());
}

// The slot records are reset field by field, so their sequence and name stay, while the local
// state is replaced whole. The installed query, the callbacks and the follow switch survive.
void GameLogic::ResetPlayerViews() {
  Views& v = V();
  for (PlayerCameraRecord& r : v.slots) {
    r.position = Vec3();
    r.direction = Vec3(0.0f, 0.0f, -1.0f);
    r.slot = 0;
    r.time = 0.0;
    r.ownCamera = false;
  }
  for (PlayerFollowRecord& f : v.follows) f = PlayerFollowRecord{};
  v.local = PlayerCameraRecord{};
}
