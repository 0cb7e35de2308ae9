/*
 * Keeps its state in one function-local static: the local view, a camera record per slot and the
 * in-game query. The update fills the local view from the current camera, corrects it and only
 * then copies it whole into the local slot, so the copy carries the corrections. The viewed slot
 * is worked out on each call and so follows the query once one is installed.
 */
#include "Game/App/PlayerViews.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/GameIdentity.h"
#include "Game/App/GameLogic.h"
#include "Game/Durnvale/Player/Camera.h"

namespace {
struct Views {
  PlayerCameraRecord local;
  PlayerCameraRecord slots[GameLogic::kPlayerSlots];
  GameLogic::PlayerInGameQuery inGame = nullptr;
};

Views& V() {
  static Views v;
  return v;
}
}  // namespace

void GameLogic::SetPlayerInGameQuery(PlayerInGameQuery query) { V().inGame = query; }

u32 GameLogic::GetViewedPlayerSlot() {
  const u32 viewed = RequestedViewedPlayerSlot();
  if (viewed < kPlayerSlots && V().inGame && V().inGame(viewed)) return viewed;
  const i32 local = LocalPlayerSlot();
  return local >= 0 ? static_cast<u32>(local) : 0;
}

bool GameLogic::HasNoLocalPlayer() { return LocalPlayerSlot() < 0; }

PlayerCameraRecord& GameLogic::LocalViewState() { return V().local; }

PlayerCameraRecord& GameLogic::CameraRecord(u32 slot) {
  CORE_CHECK(slot < kPlayerSlots);
  return V().slots[slot];
}

void GameLogic::UpdateLocalCarCamera(f64 realTime) {
  if (HasNoLocalPlayer()) return;
  PlayerCameraRecord& view = V().local;
  if (const Camera* camera = CurrentCamera()) {
    view.position = camera->position;
    const Vec3 d = camera->target - camera->position;
    view.direction = d.LengthSq() < 1e-12f ? Vec3() : d.Normalized();
  }
  const u32 slot = GetViewedPlayerSlot();
  CORE_CHECK(slot < kPlayerSlots);
  view.slot = slot;
  view.time = realTime;
  view.ownCamera = false;  // no player camera controller holds the view yet
  // Squared lengths are compared: (20000, 20000, 20000) gives 1.2e9, above 2^30, and is reset
  // although no coordinate reaches 32768.
  if (view.position.LengthSq() >= kFarCameraSq) {
    if (CurrentProgramKind() == PROGRAM_KIND_CLIENT)
      CORE_LOG(LOG_FATAL, "carCamera.pos = %f, %f, %f, carCamera.dir = %f, %f, %f", view.position.x, view.position.y,
               view.position.z, view.direction.x, view.direction.y, view.direction.z);
    view.position = Vec3();
  }
  const i32 local = LocalPlayerSlot();
  CORE_CHECK(local < static_cast<i32>(kPlayerSlots));
  // `local` is not negative here, as the function returned early without a local player.
  if (!IsClient()) V().slots[local] = view;
}

void GameLogic::ResetPlayerViews() {
  Views& v = V();
  // The slot records keep their sequence and name, and the in-game query stays installed.
  for (PlayerCameraRecord& r : v.slots) {
    r.position = Vec3();
    r.direction = Vec3(0.0f, 0.0f, -1.0f);
    r.slot = 0;
    r.time = 0.0;
    r.ownCamera = false;
  }
  v.local = PlayerCameraRecord{};
}
