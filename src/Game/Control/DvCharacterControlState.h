// The frame's input of an on-foot character, written by the player's control or by the AI and read by
// the character's movement, weapons and animation. Only the members the character reads so far; the
// player control adds its own as it lands. Main thread (the physics steps read it while no one writes).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class BitStreamDelta;

struct DvCharacterControlState {
  u32 mode = 0;            // non-zero: the in-battle editor owns the input
  f32 forward = 0.0f;      // -1..1
  f32 strafe = 0.0f;       // -1..1, positive to the right
  f32 cameraYaw = 0.0f;    // degrees, yaw = atan2(-x, -z) of the view direction
  f32 cameraPitch = 0.0f;  // degrees
  Vec3 aimPoint;
  bool yawRequest = false;  // the yaw is asked for (the player's camera, the behaviour controller)
  bool fire = false;
  bool aim = false;
  bool holdFacing = false;  // the player's own: keeps the previous facing, never sent
  bool sprint = false;
  bool crouch = false;
  bool use = false;

  // The net form: whether the mode word is 1, the axes as bytes (-1..1), yaw (-180..180) and pitch
  // (-90..90) as u16, the aim point as the 48-bit polar vector in a 64-bit field, then the yaw request,
  // fire, aim, sprint, crouch and use. The hold-facing flag stays with the player who set it.
  // Out-of-range or non-finite values travel clamped (non-finite as 0), and what a peer sends is held
  // to the same ranges when read.
  void Write(BitStreamDelta& stream) const;
  // On a failed stream the record keeps what was read and `stream.failed` is set.
  void Read(BitStreamDelta& stream);

  void Clear() { *this = DvCharacterControlState{}; }
  bool HasMoveAxis() const { return forward != 0.0f || strafe != 0.0f; }
  // The move axes as a world direction: scaled to length 1 when longer, turned by the camera yaw.
  Vec3 GetMoveDirection() const;
};

// What the character asks of the player table: whether a slot is played by a bot. Until the player
// table installs its answer no slot is.
namespace PlayerSlots {
void SetBotQuery(bool (*isBot)(i32 slot));
bool IsBot(i32 slot);
}  // namespace PlayerSlots
