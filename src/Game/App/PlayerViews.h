// The game logic's camera bookkeeping around its update: the view state of the local camera (taken
// from the current camera every frame by `UpdateLocalCarCamera`) and one camera record per player slot
// (the local slot's is the view state, except on clients). The world-system reset puts every record
// back to its rest state.
//
// Which slot is viewed asks the player table whether a slot's player is in game; until the player
// manager installs that query no slot counts as in game, and the local player's slot is the viewed one.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

struct PlayerCameraRecord {
  u32 sequence = 0;
  String name;
  Vec3 position;
  Vec3 direction{0.0f, 0.0f, -1.0f};  // unit, from the position towards the target; zero when they meet
  u32 slot = 0;
  f64 time = 0.0;
  bool ownCamera = false;  // the player camera controller's own camera, reported active
};

namespace GameLogic {
constexpr u32 kPlayerSlots = 32;
constexpr f32 kFarCameraSq = 1073741824.0f;  // 2^30: |position| of 32768 and more

// The player table's answer whether slot's player is in game (states 2 and 3); null: none is.
using PlayerInGameQuery = bool (*)(u32 slot);
void SetPlayerInGameQuery(PlayerInGameQuery query);

// viewedPlayerSlot when it is below 32 and that player is in game; otherwise the local player's slot,
// or 0 without a local player.
u32 GetViewedPlayerSlot();
// True when there is no local player (slot -1).
bool HasNoLocalPlayer();

PlayerCameraRecord& LocalViewState();
// `slot` below 32 (a broken invariant otherwise).
PlayerCameraRecord& CameraRecord(u32 slot);
// Nothing without a local player. Fills the view state from the current camera (position, direction,
// the viewed slot, the real time); a position of 32768 or more from the origin is set to zero, logged
// (FATAL level) on the client program kind. Except on clients the view state becomes the local slot's
// camera record.
void UpdateLocalCarCamera(f64 realTime);
// The world-system reset: every camera record and the view state back to rest.
void ResetPlayerViews();
}  // namespace GameLogic
