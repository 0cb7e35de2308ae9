// What a destroyed entity shows: the blow table (the definition's own script table, or an override
// record's `blow_effects`) names a sound, a particle effect, a light, dust for breakables and the loose
// pieces that fly apart and fade away. `Play` is the player the blow effect entry points hand their
// gathered arguments to (installed with `BlowEffects::SetPlayer`); `Precache` names what a blow table
// needs loaded ahead.
//
// Keys with a suicide variant ("suicide_sound", "suicide_effect", "suicide_light", "suicide_parts")
// are read instead of the death keys when the parameters' `suicide` flag is set; they never fall back
// to each other. The services the effects need from the layers above (the fade-out list, the sound
// probes, animated pieces, the game materials) come through `BlowEffectServices`; a missing service
// skips its step. Main thread only; the debris budget and `SharedRandom` are process-wide.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/BlowEffectMessage.h"

class DebugDrawView;
class EngineEntity;
class GameMaterialManager;
class ScriptTable;
struct PreservedAssetSet;
struct RenderModel;

struct BlowEffectServices {
  // The fade-and-remove list of the piece's world: fade `mode`, `seconds` (negative: the mode's default).
  void (*fadeOut)(EngineEntity& piece, u32 mode, f32 seconds) = nullptr;
  // The cue parameters "obstruction" and "occlusion" for a sound at `position` (none: 0).
  f32 (*obstruction)(EntityWorld& world, const Vec3& position, u32 layer) = nullptr;
  f32 (*occlusion)(EntityWorld& world, const Vec3& position, u32 layer) = nullptr;
  // Whether the model animates the activity (it picks the piece's definition), and the start of the
  // activity on a piece that animates it (none: no piece animates).
  bool (*hasActivity)(const RenderModel& model, i32 activity) = nullptr;
  void (*startActivity)(EngineEntity& piece, i32 activity) = nullptr;
  // The materials that colour dust and give pieces their physics material (none: no dust).
  const GameMaterialManager* materials = nullptr;
  // Where the pushes are drawn while `Game.BrokenParts.DrawAdditionalForce` is on (none: not drawn).
  DebugDrawView* debugDraw = nullptr;
};

namespace BlowEffects {

// The fade modes the pieces ask for (the fade-and-remove list's numbering).
constexpr u32 kFadeDissolveDefault = 0;
constexpr u32 kFadeDissolveBurnHeavy = 3;
constexpr u32 kFadeDithering = 6;
// The activity a piece's model may animate.
constexpr i32 kPieceActivity = 75;
// Pieces fade out no sooner and no later than this (seconds).
constexpr f32 kMinPieceTtl = 0.2f;
constexpr f32 kMaxPieceTtl = 30.0f;
constexpr f32 kMaxLaunchSpeed = 60.0f;
// The scene's fade group of debris.
constexpr i32 kDebrisFadeGroup = 1;

void SetServices(const BlowEffectServices& services);
const BlowEffectServices& Services();

// Plays the table of `play` (sound, effect, light, dust, pieces). Installed as the message's player.
void Play(const BlowEffectPlay& play);
// The last step of `Play`: the pieces of "broken_parts" (or "suicide_parts").
void SpawnPieces(const BlowEffectPlay& play, bool inheritDust);
// The pieces made by blows since the process started (the battle run's client figures show them).
u64 PiecesSpawned();
// The particle effects, models and piece definitions the table names.
void Precache(PreservedAssetSet& assets, const ScriptTable& table);

// How many physical pieces a destruction may throw (at most `limit` − 1), on which collision layer,
// and how many destructions a frame may put on that layer before the rest go to layer 5.
struct DebrisLimits {
  u32 limit;
  u32 layer;
  u32 budget;
};
DebrisLimits DebrisLimitsFor(i32 quality);
// Counts one destruction of frame `frame`; the count of destructions in that frame so far.
u32 CountDestruction(u32 frame);
// The frame counter's memory of the last destruction, for a fresh start (tests, level start).
void ResetDestructionCount();

// The launch velocity of a piece: speed s + (2 d u1 − d), pitch angle × u2 from the up axis, yaw
// 360 u3 − 180, plus the destroyed entity's velocity × `inherit`; at most kMaxLaunchSpeed long.
Vec3 LaunchVelocity(f32 speed, f32 deviation, f32 angleDeg, f32 inherit, const Vec3& velocity, f32 u1, f32 u2, f32 u3);
// Three draws of `SharedRandom` u1, u2, u3: (lo + (hi − lo) u3, lo + (hi − lo) u2, lo + (hi − lo) u1).
Vec3 RandomVec3(f32 lo, f32 hi);

// The push of an explosion on a piece whose world box is [boxMin, boxMax]. `atPoint`: apply `impulse`
// at `point` (the centre lies in the box and the explosion has a direction); otherwise at the centre
// of mass. A zero impulse pushes nothing.
struct ExplosionPush {
  Vec3 impulse;
  Vec3 point;
  bool atPoint = false;
};
ExplosionPush PushOnBox(const BlowEffectParams& params, const Vec3& boxMin, const Vec3& boxMax);
// Shows a push that happened (`Game.BrokenParts.DrawAdditionalForce`): a directed one as the inner
// sphere and the direction at its point, a radial one as the outer sphere, the line to the box
// centre and the impulse from there.
void DrawPush(DebugDrawView& view, const BlowEffectParams& params, const ExplosionPush& push, const Vec3& boxMin,
              const Vec3& boxMax);

// Shows the skin (name id) of the piece's model on its model item; a skin the model lacks does nothing.
void SetPieceSkin(EngineEntity& piece, u32 skinName);

}  // namespace BlowEffects
