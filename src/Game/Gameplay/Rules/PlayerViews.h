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
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EngineEntity.h"

class EntityHandleCallbackList;

struct PlayerCameraRecord {
  u32 sequence = 0;
  String name;
  Vec3 position;
  Vec3 direction{0.0f, 0.0f, -1.0f};  // unit, from the position towards the target; zero when they meet
  u32 slot = 0;
  f64 time = 0.0;
  bool ownCamera = false;  // the player camera controller's own camera, reported active
};

// Whom a slot's view follows, kept apart from the camera record the view state is copied into: the car
// its camera follows (a new car marks the record switched until the camera takes the flag) and the
// character its character view record belongs to.
struct PlayerFollowRecord {
  EntityHandle car = kNoEntityHandle;
  bool switched = false;
  EntityHandle character = kNoEntityHandle;
  // The character view record's transform, which the followed character takes unless its view is locked.
  Matrix4 characterView = Matrix4::Identity();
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
// True when there is no local player (slot -1) or the local slot's player record is empty.
bool HasNoLocalPlayer();
// The player table's answer for the slot (false until it installs one).
bool IsPlayerInGame(u32 slot);

// The viewed player's car (what that slot's player controls; GetViewedPlayerSlot); false for null.
bool IsViewedPlayerEntity(const EngineEntity* entity);
// The entity is that car or is attached under it (through its parent chain).
bool IsViewedCarOrChild(const EngineEntity* entity);
// A camera record slot above 31: true. Otherwise whether the entity is the car of the player the camera
// record follows (its slot), or one of the two is an ancestor of the other; false for a null entity, a
// record without a valid slot or a player without a car. Not for clients.
bool IsInPlayerView(u32 cameraSlot, const EngineEntity* entity);

// Told when the requested viewed slot changes (`SetViewedPlayerSlot`, GameLogic.h).
EntityHandleCallbackList& ViewedPlayerCallbacks();
// Nothing while the car camera controller holds the view, while the game UI takes the request or during
// replay playback. Otherwise the first slot after the viewed one (before it unless `forward`, modulo
// 32) that the gameplay rules accept as viewable is selected; after one full circle without one the
// view stays.
void CycleViewedPlayer(bool forward);

PlayerCameraRecord& LocalViewState();
// `slot` below 32 (a broken invariant otherwise).
PlayerCameraRecord& CameraRecord(u32 slot);
PlayerFollowRecord& FollowRecord(u32 slot);
// Whether a client's local camera follows its player (on by default).
void SetLocalFollowCameraEnabled(bool enabled);
// The frame's follow step: except on clients every human slot follows the car or the character on foot
// its player controls; a client with a local player does the same for its own slot while its follow
// camera is enabled.
void UpdatePlayerViews();
// Nothing without a local player. Fills the view state from the current camera (position, direction,
// the viewed slot, the real time); a position of 32768 or more from the origin is set to zero, logged
// (FATAL level) on the client program kind. Except on clients the view state becomes the local slot's
// camera record. Last, the input layer's gamepad-in-use flag goes into the local player's record when
// it differs (PlayerManager::SetUsesGamepad, which tells the network's side).
void UpdateLocalCarCamera(f64 realTime);
// The world-system reset: every camera record, every follow record and the view state back to rest.
void ResetPlayerViews();
}  // namespace GameLogic
