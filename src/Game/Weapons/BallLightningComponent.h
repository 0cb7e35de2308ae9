// Ball lightning: a shot of two projectiles, the ball (which carries this component) and its anchor,
// joined by a beam while both fly. Two balls of one kind and one owner that come within their summed
// merge range merge: on the battle server both go and one merged projectile is spawned half-way between
// them with the mean of their values, and the clients hear "SpawnMergedProjectile" (the first ball's
// reference as a compact index, the transform, the merged projectile's network id) to spawn the same
// projectile under the server's id. With a merge distance, two balls first link and merge only once
// each has flown that far from the link point; they unlink when they drift apart first.
//
// A merge during the storage's walk removes the first ball's owner once the walk is over and marks the
// partner, whose owner goes when the walk reaches it (at the latest the next frame's); the anchors go
// with their balls. The merged projectile is spawned by the projectiles' spawner (none: nothing is
// spawned, the balls still go). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/GameRpc.h"

class BitStreamDelta;
class BitStream;

// What a merged projectile averages of its two balls: the projectile definition and the numeric members
// of the description and of the shot parameters that the shot road fills at launch.
struct BallLightningPayload {
  static constexpr u32 kDescriptionValues = 13;
  static constexpr u32 kShotValues = 20;
  u32 projectileDef = 0;  // name id, 0 none
  f32 description[kDescriptionValues] = {};
  f32 shot[kShotValues] = {};
  // Every value the mean of the two.
  static BallLightningPayload Mean(const BallLightningPayload& a, const BallLightningPayload& b);
};

struct BallLightningComponent {
  EngineEntity* entity = nullptr;  // the ball projectile
  Game::EntityReference anchor = Game::kNoEntityReference;
  Game::EntityReference partner = Game::kNoEntityReference;
  bool merged = false;
  Vec3 direction{0.0f, 0.0f, -1.0f};
  Vec3 linkPosition;
  f32 mergeRange = 0.0f, mergeDistance = 0.0f;  // >= 0
  i32 shooterValue = 0;
  BallLightningPayload payload;
  EntityHandle beamEffect = kNoEntityHandle;

  // The record with the ball definition's "ball_lightning_merge_range" and "_distance".
  static BallLightningComponent* GetOrAdd(EngineEntity* ball);
  Vec3 BallPosition() const;
  // Update: candidates, links and merges on the server, the beam everywhere; true asks for the owner's
  // removal (a merged ball) after the walk.
  bool Update(f32 dt);
  void UpdateBeam();
  void CheckLinked();
  void Merge(BallLightningComponent& other);
  void Link(BallLightningComponent& other);
  // The merged projectile of this ball and `other` (its partner, or the candidate a merge without a link
  // passed in) with the transform; null when nothing was spawned. On a client `networkId` is the
  // server's and must not be in use already.
  EngineEntity* SpawnMerged(const BallLightningComponent* other, const Transform& at, u32 networkId);
  void Cleanup();
  void WriteNetState(BitStreamDelta& stream) const;
  bool ReadNetState(BitStreamDelta& stream);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using BallLightningComponentType = ComponentType<BallLightningComponent, ComponentStorageKind::Inline, 16, true, true>;

// Whether A may merge with B (the candidate test): B is not linked, both anchors stand, both are game
// entities of one definition and one owner (not none), neither is going, and they are within reach.
bool BallLightningCanMerge(const BallLightningComponent& a, const BallLightningComponent& b);
// The orientation that looks along `direction` (the forward axis when it has no length), world up as
// the reference (the x axis when parallel to it).
Quat BallLightningLookRotation(const Vec3& direction);
// The call's handler: a battle client spawns the server's merged projectile.
void OnSpawnMergedProjectile(const Game::EntityReference& ball, const Transform& at, u32 networkId);
void WriteSpawnMergedProjectile(BitStream& message, i32 ballId, const Transform& at, u32 networkId);
