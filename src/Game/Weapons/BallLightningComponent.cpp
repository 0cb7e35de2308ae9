/*
 * Each Update on the server has a ball with a standing anchor look for the nearest ball it may
 * merge with. It then either merges at once or links the two and waits until both have flown their
 * distance; last, it moves the beam to the current ends. Merge is where the merged flags are set,
 * and Update's return value turns them into removal. A replica does not search: it takes its
 * partner from ReadNetState and learns of the merge through the named call. Both sides spawn
 * through SpawnMerged, so the averaging is shared.
 */
#include "Game/Weapons/BallLightningComponent.h"

#include <cmath>
#include <limits>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTally.h"

u32 BallLightningComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind BallLightningComponent::s_kind = BallLightningComponentType::Describe("BallLightningComponent");

namespace {
// The argument string in the registration has to agree with what is picked out here and with the
// order WriteSpawnMergedProjectile writes: ball, transform, network id.
void ReceiveSpawnMerged(const RpcCall& call) { OnSpawnMergedProjectile(call.entities[0], call.transform, call.u32s[0]); }
RpcHandlerCell s_cell{&ReceiveSpawnMerged, 0};
GameRpcRegistration s_call("SpawnMergedProjectile", RpcSide::ToClient, "ETU", nullptr, &s_cell);

// Null counts as going, so the result of a failed resolve can be passed straight in.
bool Going(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); }
bool BattleClient() { return Gameplay().remoteView && Gameplay().remoteView(); }
EngineEntity* Resolve(const Game::EntityReference& r) { return Game::ResolveEntityReference(r); }
f32 DistSq(const BallLightningComponent& a, const BallLightningComponent& b) {
  return (a.BallPosition() - b.BallPosition()).LengthSq();
}
// Turns NaN, infinity and negatives into 0, so a bad definition value reads like an absent one.
f32 Clean(f32 v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }
BallLightningComponent* ComponentOf(EngineEntity* e) { return e ? BallLightningComponentType::Get(e) : nullptr; }
}  // namespace

BallLightningPayload BallLightningPayload::Mean(const BallLightningPayload& a, const BallLightningPayload& b) {
  // The copy brings projectileDef from the first ball, as a name id has no mean; the numbers are
  // then overwritten, 10 and 20 giving 15.
  BallLightningPayload m = a;
  for (u32 i = 0; i < kDescriptionValues; ++i) m.description[i] = (a.description[i] + b.description[i]) * 0.5f;
  for (u32 i = 0; i < kShotValues; ++i) m.shot[i] = (a.shot[i] + b.shot[i]) * 0.5f;
  return m;
}

BallLightningComponent* BallLightningComponent::GetOrAdd(EngineEntity* ball) {
  if (!BallLightningComponentType::StorageOf(ball)) return nullptr;
  // A ball that already has its record leaves here, so it is tallied once and its definition is
  // not read again.
  if (BallLightningComponent* found = BallLightningComponentType::Get(ball)) return found;
  BallLightningComponent* c = BallLightningComponentType::GetOrAdd(ball);
  if (c && !ball->IsReplica()) ++WeaponActionTally().balls;
  const ScriptTable* d = ball->Def() ? ball->Def()->scriptTable : nullptr;
  if (d && d->IsTable()) {
    d->GetFloat("ball_lightning_merge_range", c->mergeRange);
    d->GetFloat("ball_lightning_merge_distance", c->mergeDistance);
  }
  // InReach squares the sum of two ranges, so a negative pair would come out as a real reach: -5
  // and -5 would give 100. A merge distance of 0 is meaningful, it selects the merge without a
  // link.
  c->mergeRange = Clean(c->mergeRange);
  c->mergeDistance = Clean(c->mergeDistance);
  return c;
}

Vec3 BallLightningComponent::BallPosition() const { return entity ? entity->GetTransform().position : Vec3(); }

namespace {
// Balls of one kind fired by one owner.
bool Compatible(const BallLightningComponent& a, const BallLightningComponent& b) {
  // Only b is tested for going, because Update and CheckLinked test their own ball before they get
  // here.
  if (!a.entity || !b.entity) return false;
  if (!a.entity->IsA(BaseEntity::s_class) || !b.entity->IsA(BaseEntity::s_class) || Going(b.entity)) return false;
  if (a.entity->Def() != b.entity->Def()) return false;
  const EntityHandle owner = static_cast<const BaseEntity*>(a.entity)->GetOwnerHandle();
  // Two balls without an owner have equal handles too, hence the separate test against none.
  return owner != kNoEntityHandle && owner == static_cast<const BaseEntity*>(b.entity)->GetOwnerHandle();
}
bool InReach(const BallLightningComponent& a, const BallLightningComponent& b) {
  // Ranges 3 and 5 reach 8, compared as 64 against the squared distance. The edge counts as within
  // reach.
  const f32 reach = a.mergeRange + b.mergeRange;
  return DistSq(a, b) <= reach * reach;
}
}  // namespace

bool BallLightningCanMerge(const BallLightningComponent& a, const BallLightningComponent& b) {
  if (&a == &b || !a.entity || !b.entity) return false;
  // Only b's partner is looked at; that a itself is free is for the caller to know, as Update
  // does.
  if (Resolve(b.partner) || !Resolve(b.anchor) || !Resolve(a.anchor)) return false;
  return Compatible(a, b) && InReach(a, b);
}

Quat BallLightningLookRotation(const Vec3& direction) {
  const Vec3 d = direction.LengthSq() > 0.0f ? direction.Normalized() : Vec3(0.0f, 0.0f, -1.0f);
  const Vec3 back = -d;
  Vec3 right = Cross(Vec3(0.0f, 1.0f, 0.0f), back);
  // A direction straight up or down leaves no cross product with world up. For (0, 1, 0) the x
  // axis steps in and right becomes (0, 0, -1), so the normalisation below has a length to work
  // with.
  if (right.LengthSq() < 1e-8f) right = Cross(Vec3(1.0f, 0.0f, 0.0f), back);
  right = right.Normalized();
  return Quat::FromRows(right, Cross(back, right), back);
}

bool BallLightningComponent::Update(f32) {
  // A ball already on its way out asks for no second removal; its beam is left to Cleanup.
  if (Going(entity)) return false;
  // The flag may have been set by the partner's Merge. Leaving here keeps the ball from linking or
  // merging again before it is removed.
  if (merged) return true;
  if (!entity->IsReplica()) {
    if (Resolve(anchor) && !Resolve(partner)) {
      auto* storage = BallLightningComponentType::StorageOf(entity);
      BallLightningComponent* best = nullptr;
      f32 bestSq = std::numeric_limits<f32>::max();
      for (const BallLightningComponent& r : storage->Records()) {
        // The records are walked as const, but Link and Merge write into the chosen one.
        BallLightningComponent& other = const_cast<BallLightningComponent&>(r);
        // A merged ball stays in the storage until its owner is removed, and BallLightningCanMerge
        // does not look at the flag, so it is skipped here.
        if (&other == this || !other.entity || other.merged || !BallLightningCanMerge(*this, other)) continue;
        const f32 d = DistSq(*this, other);
        // Strictly less: of two candidates at the same distance the first in the walk is kept.
        if (d < bestSq) bestSq = d, best = &other;
      }
      if (best) {
        // One ball without a merge distance is enough to skip the link for both.
        if (mergeDistance <= 0.0f || best->mergeDistance <= 0.0f)
          Merge(*best);
        else
          Link(*best);
      }
    }
    // Also runs right after Link, where both balls have moved 0 from their link positions and so
    // still wait. It runs without an anchor too, which is how a lost anchor breaks the link.
    if (!merged) CheckLinked();
  }
  UpdateBeam();
  return merged;
}

void BallLightningComponent::Link(BallLightningComponent& b) {
  // Both records are written together, each with its own position, since each ball's flight is
  // measured from where it was itself when linked.
  partner = Game::MakeEntityReference(b.entity);
  linkPosition = BallPosition();
  b.partner = Game::MakeEntityReference(entity);
  b.linkPosition = b.BallPosition();
}

void BallLightningComponent::CheckLinked() {
  if (Going(entity)) return;
  EngineEntity* p = Resolve(partner);
  // A reference that no longer resolves may stay in place: Update treats it as no partner and
  // searches again.
  if (!p) return;
  BallLightningComponent* b = ComponentOf(p);
  // The partner exists but carries no record, so only this side can be cleared.
  if (!b) {
    partner = Game::kNoEntityReference;
    linkPosition = Vec3();
    return;
  }
  // A linked pair stays linked only while both fly, stay compatible and within reach.
  if (Resolve(anchor) && Resolve(b->anchor) && Compatible(*this, *b) && InReach(*this, *b)) {
    const auto waits = [](const BallLightningComponent& c) {
      // With a distance of 4, a ball that moved 3 waits (9 against 16) and one that moved 5 is
      // done (25). A distance of 0 does not wait.
      return c.mergeDistance > 0.0f && (c.BallPosition() - c.linkPosition).LengthSq() <= c.mergeDistance * c.mergeDistance;
    };
    // One ball still short of its distance holds back the merge of both.
    if (waits(*this) || waits(*b)) return;
    Merge(*b);
    return;
  }
  // Both sides are cleared, or the partner would go on counting as linked and be passed over as a
  // candidate.
  partner = b->partner = Game::kNoEntityReference;
  linkPosition = b->linkPosition = Vec3();
}

void BallLightningComponent::Merge(BallLightningComponent& b) {
  const Vec3 m = (BallPosition() + b.BallPosition()) * 0.5f;
  Vec3 d = direction + b.direction;
  // Opposite directions such as (1, 0, 0) and (-1, 0, 0) cancel out. The ball with the lower
  // handle then decides, so the result does not depend on which of the two called Merge.
  if (d.LengthSq() <= 0.0f) d = entity->Handle() < b.entity->Handle() ? direction : b.direction;
  Transform at;
  at.Set(m, BallLightningLookRotation(d), Vec3(1.0f, 1.0f, 1.0f));
  // Merged straight away the two are not linked yet: the candidate is the partner of the mean.
  if (EngineEntity* spawned = SpawnMerged(&b, at, kNoNetworkId)) {
    // Looked at after the spawn: a ball flagged as removed by then is sent as no reference.
    const Game::EntityReference self = (entity->m_stateFlags & ENTITY_REMOVED) ? Game::kNoEntityReference
                                                                              : Game::MakeEntityReference(entity);
    if (NamedCallSend::ServerSends()) {
      BitStream message;
      WriteSpawnMergedProjectile(message, self.index, at, spawned->NetworkId());
      NamedCallSend::ToClients(message, 32, true);
    }
  }
  // Set even when nothing was spawned, so the pair is used up either way.
  merged = b.merged = true;
  ++WeaponActionTally().ballMerges;
  // The anchors go with their balls (an anchor is no ball: it is outside this storage's walk).
  for (BallLightningComponent* c : {this, &b})
    if (EngineEntity* a = Resolve(c->anchor); a && !(a->m_stateFlags & ENTITY_REMOVED) && !ComponentOf(a)) a->Remove();
}

EngineEntity* BallLightningComponent::SpawnMerged(const BallLightningComponent* other, const Transform& at,
                                                  u32 networkId) {
  // Outside a battle client the caller has no id to hand in; Merge passes none and reads the new
  // id from the spawned projectile.
  if (!BattleClient()) CORE_CHECK(networkId == kNoNetworkId);
  if (payload.projectileDef == 0 || !entity) return nullptr;
  // A client told of a merge without a link knows no partner: the ball's own values stand for both.
  const BallLightningComponent* b = other ? other : ComponentOf(Resolve(partner));
  // Averaging a ball with itself leaves its values unchanged: 7 and 7 give 7.
  if (!b) b = this;
  // An id a client already uses is not the server's merged projectile: nothing is spawned over it.
  if (networkId != kNoNetworkId && EntityList::GetByNetworkId(networkId)) {
    CORE_LOG(LOG_WARNING, "SpawnMergedProjectile: network id %u is in use; nothing spawned", networkId);
    return nullptr;
  }
  const WeaponServices& s = GetWeaponServices();
  if (!s.spawnMergedProjectile) return nullptr;
  const EntityHandle owner =
      entity->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(entity)->GetOwnerHandle() : kNoEntityHandle;
  // Owner and shooterValue are this ball's and are not averaged.
  return s.spawnMergedProjectile(*entity, BallLightningPayload::Mean(payload, b->payload), owner, shooterValue, at,
                                 networkId);
}

void BallLightningComponent::UpdateBeam() {
  EngineEntity* a = Resolve(anchor);
  BeamEffectEntity* beam = static_cast<BeamEffectEntity*>(EntityIdTable::GetAs(beamEffect, BeamEffectEntity::s_class));
  // Past this test the anchor is known to resolve, which the position read below relies on.
  if (Going(entity) || Going(a)) {
    if (beam) beam->Remove();
    beamEffect = kNoEntityHandle;
    return;
  }
  const Vec4 from(BallPosition(), 1.0f), to(a->GetTransform().position, 1.0f);
  if (!beam) {
    const ScriptTable* d = entity->Def() ? entity->Def()->scriptTable : nullptr;
    const char* effect = nullptr;
    // A ball without an effect name or a world simply flies without a beam; the lookup is repeated
    // on the next Update.
    if (!d || !d->IsTable() || !d->GetString("ball_lightning_beam_effect", effect) || !effect || !*effect ||
        !entity->World())
      return;
    beam = BeamEffectEntity::Between(NameTable::Intern(StringView(effect)), *entity->World(), entity->m_layerMask, from,
                                     to, 0);
    if (!beam) return;
    // The beam must not run out by time: it lasts until its ball or anchor goes, or Cleanup
    // removes it.
    beam->m_endTime = std::numeric_limits<f64>::max();
    beamEffect = beam->Handle();
  }
  // Both ends move, so they are pushed again on each Update, for a new beam as well.
  beam->m_startOffset = from;
  beam->m_endOffset = to;
  beam->PushEndpoints();
}

void BallLightningComponent::Cleanup() {
  if (EngineEntity* beam = EntityIdTable::Get(beamEffect)) beam->Remove();
  beamEffect = kNoEntityHandle;
}

void BallLightningComponent::WriteNetState(BitStreamDelta& stream) const {
  // Index + 1, in unsigned arithmetic: the last id (INT32_MAX) writes 0x80000000, as the reader takes it.
  stream.WriteVarUInt32(static_cast<u32>(anchor.index) + 1u);
  stream.WriteVarUInt32(static_cast<u32>(partner.index) + 1u);
}

bool BallLightningComponent::ReadNetState(BitStreamDelta& stream) {
  const u32 a = stream.ReadVarUInt32();
  const u32 p = stream.ReadVarUInt32();
  // Checked before either value is used, as a failed read says nothing about them.
  if (stream.failed) return false;
  // An id + 1 past the signed range names no entity this reference can hold: the record is refused.
  if (a > 0x80000000u || p > 0x80000000u) {
    CORE_LOG(LOG_ERROR, "BallLightningComponent::ReadNetState: reference %u or %u past the id range; refused", a, p);
    stream.failed = true;
    return false;
  }
  const auto ref = [](u32 v) {
    Game::EntityReference r;
    r.kind = 0;
    // The level serial is not in the stream; the reader fills in its own.
    r.levelSerial = GameRpcManager::LevelSerial();
    // 0 gives index -1 and 1 gives index 0.
    r.index = static_cast<i32>(static_cast<i64>(v) - 1);  // 0x80000000 names the last id, not past it
    return r;
  };
  // Assigned only once both values have passed, so a refused record leaves the old references in
  // place.
  anchor = ref(a);
  partner = ref(p);
  return true;
}

void WriteSpawnMergedProjectile(BitStream& message, i32 ballId, const Transform& at, u32 networkId) {
  message.WriteU8(NamedCallSend::kMessageId);
  // The hash comes from the registration itself, so the sent call and the registered handler share
  // one name.
  message.WriteUInt32(s_call.node.hash);
  message.WriteCompactIndex(ballId);
  message.WriteTransform(at);
  message.WriteUInt32(networkId);
}

void OnSpawnMergedProjectile(const Game::EntityReference& ball, const Transform& at, u32 networkId) {
  if (!BattleClient()) return;
  // No candidate is passed, so SpawnMerged turns to the replicated partner. A ball that is unknown
  // here spawns nothing.
  if (BallLightningComponent* c = ComponentOf(Resolve(ball))) c->SpawnMerged(nullptr, at, networkId);
}
