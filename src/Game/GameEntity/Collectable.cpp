/*
 * Tracks one object's collection separately for each player slot. A hit enters through the two
 * damage hooks: the damage step moves the requested amount into restDamage, and the hit reaction
 * hands that to OnDamage, which runs down the slot's own health and unlocks at zero. Unlocking
 * sets the slot's bit in the collected mask, which snapshots carry to replicas, where ReadNetState
 * hides or shows the object. The services pointer is shared by all collectables and may be null,
 * so it is tested before use. Hits count only once InstallCollectableDamageStep has run.
 */
#include "Game/GameEntity/Collectable.h"
#include "Game/Entity/WorldEntityTally.h"

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/DamageInfo.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsDominanceSolver.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"

DURN_RTTI_CLASS_NAMED(CollectableEntity, AnimatedEntity, "CollectableEntity");

CollectableServices* CollectableEntity::s_services = nullptr;

namespace {
Vector<CollectableEntity*>& List() {
  static Vector<CollectableEntity*> list;
  return list;
}

const PropertyRow kCollectableRows[] = {
    {"collectable_name", PropertyRow::kLevelAttribute | 2, nullptr, "m_collectableName",
     [](EngineEntity* self) -> void* { return &static_cast<CollectableEntity*>(self)->m_collectableName; },
     PropertyKind::SharedString},
};

constexpr u32 kNetModeSingle = 0, kNetModeHost = 1, kNetModeClient = 2;
}  // namespace

const PropertyTable CollectableEntity::s_properties = {kCollectableRows, 1, &AnimatedEntity::s_properties};

const Vector<CollectableEntity*>& CollectableEntity::All() { return List(); }

CollectableEntity::CollectableEntity() {
  if (List().Capacity() == 0) List().Reserve(32);
  List().PushBack(this);
  SetThinkEnabled(true);
}

CollectableEntity::~CollectableEntity() {
  Vector<CollectableEntity*>& list = List();
  const u32 at = list.IndexOf(this);
  // The swap erase does not preserve order, so users of All() must not rely on creation order.
  if (at != Vector<CollectableEntity*>::kNotFound) list.EraseSwap(at);
}

void CollectableEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::Collectable);
  m_setupFlags |= kEntityDamageable;
  // The health component where the world keeps them (its definition's health otherwise).
  f32 start = Def() ? Def()->health : 0.0f;
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->InitFromDef();
    start = health->Health();
  }
  // Each slot counts down from the same start: with 50 health, 30 damage by one player leaves that
  // slot 20 and the others 50. A start of 0 makes OnDamage ignore every hit.
  for (f32& h : m_health) h = start;
  const u32 mode = s_services ? s_services->LevelNetMode() : kNetModeSingle;
  const bool networked = mode == kNetModeHost || mode == kNetModeClient;
  // Without services the mode falls back to single player, so `networked` being true implies the
  // pointer is set.
  SetHidden(networked && s_services->ConnectionKind() == 1);
  StartActivity(kActivityIdle, true);
  // Read after StartActivity, because it asks whether the idle activity just started still has
  // something to play.
  m_keepsThinking = Controller() && Controller()->Current() && !Controller()->Finished();
}

void CollectableEntity::InitPhysics() {
  AnimatedEntity::InitPhysics();
  RigidObject* body = HasComponent(RigidObjectComponent::s_typeId) ? GetRigidObject()->mainBody : nullptr;
  if (!body) return;
  PhysicsObjectInterface::SetPairFilter(body, true);
  if (!body->ghost) Physics::SetDominanceGroup(body, kDominanceGroup);
}

void CollectableEntity::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void CollectableEntity::Draw(DebugDrawView& view) const {
  const Matrix4 world = GetTransform().ToMatrixWithScale();
  const Vec3 centre = world.TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
  view.AddText(centre + Vec3(0, 2, 0), 0, 0xFFFFFFFFu, m_collectableName.c_str());
}

void CollectableEntity::Think() {
  AnimatedEntity::Think();
  for (i32 slot : m_pending) UnlockLocalCollectable(slot);
  m_pending.Clear();
  // Thinking is on from the constructor, so even a collectable with no running animation gets one
  // tick to drain its queue before it stops.
  if (!m_keepsThinking) SetThinkEnabled(false);
}

void CollectableEntity::OnDamage(i32 slot, f32 amount) {
  // Replicas leave progress to the authoritative side. The negated comparison also rejects a NaN
  // amount, which would otherwise spoil the slot's health for good.
  if (IsReplica() || !(amount > 0.0f) || slot < 0 || slot >= static_cast<i32>(kCollectableSlots)) return;
  f32& h = m_health[slot];
  if (!(h > 0.0f)) return;  // collected already
  // With 50 health, two hits of 30 give 20 and then -10, which is clamped to 0 and unlocks. A
  // third hit stops at the test above, so damage unlocks a slot only once.
  h -= amount;
  if (h <= 0.0f) {
    h = 0.0f;
    UnlockLocalCollectable(slot);
  }
}

void CollectableEntity::UnlockLocalCollectable(i32 slot) {
  if (slot < 0 || slot >= static_cast<i32>(kCollectableSlots)) return;
  // The range test above keeps the shift within 0..31, as a 32-bit shift requires. The bit is set
  // before the services test, so the mask is right even without services.
  m_collectedMask |= 1u << slot;
  CollectableServices* s = s_services;
  if (!s) return;
  const i32 local = s->LocalSlot();
  // The account is reached by one of two roads: the host unlocks for whichever slot collected,
  // while single player unlocks only for the local user. In any other mode just the mask and the
  // local effects below change.
  if (s->LevelNetMode() == kNetModeHost && s->ConnectionKind() == 1) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "Collectable '%.*s' collected by player slot %d", static_cast<int>(name.len), name.ptr ? name.ptr : "", slot);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::Collectable);
    s->UnlockForPlayer(slot, m_collectableName);
    if (m_networkId != kNoNetworkId) s->SendCollectedNotification(*this, slot);
  } else if (s->LevelNetMode() == kNetModeSingle && !s->CinematicPlaying() && slot == local) {
    s->UnlockForLocalUser(m_collectableName);
  }
  if (slot == local) {
    SetHidden(true);
    s->PlayDestruction(*this);
  }
}

void CollectableEntity::OnEntityNotification(u32 number, BitStream& stream) {
  if (number != 0) return;
  u32 slot = 0;
  if (!stream.ReadUInt32(slot)) return;
  // Only the destruction effect is played here; hiding the object on a replica follows from the
  // mask in ReadNetState.
  if (s_services && static_cast<i32>(slot) == s_services->LocalSlot()) s_services->PlayDestruction(*this);
}

void CollectableEntity::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  // ReadNetState must take the same fields in the same order: the base record, then these 32 bits.
  stream.WriteUInt32(m_collectedMask);
}

bool CollectableEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u32 mask = stream.ReadUInt32();
  // Checked before the mask is stored, so a truncated record cannot hide or show anything.
  if (stream.failed) return false;
  const u32 before = m_collectedMask;
  m_collectedMask = mask;
  const i32 local = s_services ? s_services->LocalSlot() : -1;
  // The range test comes first because shifting by -1 or by 32 is undefined. The XOR leaves only
  // changed bits: going from 0101 to 0111 with local slot 1 gives 0010, so the object is hidden,
  // while local slot 2 sees no change and keeps its visibility.
  if (local >= 0 && local < static_cast<i32>(kCollectableSlots) && ((before ^ mask) >> local & 1u))
    ShowForLocal((mask >> local & 1u) != 0);
  return true;
}

void CollectableEntity::SetCollectedBy(i32 slot, bool collected) {
  if (slot < 0 || slot >= static_cast<i32>(kCollectableSlots)) return;
  if (collected)
    m_collectedMask |= 1u << slot;
  else
    m_collectedMask &= ~(1u << slot);
  // Only setting the local slot's bit changes visibility here; clearing a bit alters just the
  // mask.
  if (collected && s_services && slot == s_services->LocalSlot()) SetHidden(true);
}

void CollectableEntity::ShowForLocal(bool collected) { SetHidden(collected); }

namespace {
void (*s_otherClasses)(EngineEntity*, const DamageInfo&, DamageInfo&, DamageTargetState&) = nullptr;
void (*s_otherReactions)(EngineEntity*, const DamageInfo&) = nullptr;
bool s_installed = false;

// A collectable takes no health damage: the whole request, unscaled, is the hitting player's progress.
void CollectableDamageStep(EngineEntity* owner, const DamageInfo& request, DamageInfo& result,
                           DamageTargetState& state) {
  if (owner->IsA(CollectableEntity::s_class)) {
    result.flags |= DMG_IGNORE_DAMAGE_SCALE;
    // A request of 30 leaves as amount 0 and restDamage 30. CollectableHitReaction reads
    // restDamage, so the two functions must agree on that field.
    result.amount = 0.0f;
    result.restDamage = request.amount;
    result.hitReaction = true;
  } else if (s_otherClasses) {
    s_otherClasses(owner, request, result, state);
  }
}

void CollectableHitReaction(EngineEntity* owner, const DamageInfo& result) {
  if (owner->IsA(CollectableEntity::s_class))
    static_cast<CollectableEntity*>(owner)->OnDamage(DamageAttackerPlayer(result), result.restDamage);
  else if (s_otherReactions)
    s_otherReactions(owner, result);
}
}  // namespace

void InstallCollectableDamageStep() {
  // Once: chaining again over a step that already chains to this one would make a loop.
  if (s_installed) return;
  s_installed = true;
  GameplayHooks& hooks = Gameplay();
  // The previous hooks are saved before being replaced, since other classes' hits are forwarded to
  // them. Either may be null, which the forwarding code tests for.
  s_otherClasses = hooks.damageTargetClass;
  hooks.damageTargetClass = &CollectableDamageStep;
  s_otherReactions = hooks.hitReaction;
  hooks.hitReaction = &CollectableHitReaction;
}

void RemoveCollectableDamageStep() {
  GameplayHooks& hooks = Gameplay();
  // Each hook is tested separately, because restoring one that a later step has taken over would
  // cut that step off.
  if (hooks.damageTargetClass == &CollectableDamageStep) hooks.damageTargetClass = s_otherClasses;
  if (hooks.hitReaction == &CollectableHitReaction) hooks.hitReaction = s_otherReactions;
  s_otherClasses = nullptr;
  s_otherReactions = nullptr;
  s_installed = false;
}
