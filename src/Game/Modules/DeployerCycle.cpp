// The time behaviour of the deploy controller: the slot state machine (Ready, Preparing, Hiding,
// Empty), the slot signal to the clients, a unit's registration in its charge, the end of a charge and
// the destruction of the units by holding fire.
#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Modules/DeployerLogic.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SkillTimer.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Weapons/PreDeployComponent.h"

namespace {
// Seconds that fire has to stay held without a break before Update destroys the units.
constexpr f64 kDeactivationHold = 1.0;
// Seconds between two placement checks of the local car; placementBlocked keeps its last answer in
// between.
constexpr f64 kPlacementCheckPeriod = 0.25;
constexpr u32 kUnitDestroyFlags = 0x0A01u;

// A null entity counts as gone, so a reference that no longer resolves is treated like a dead
// unit.
bool Gone(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }

bool IsReplicaOwner(const EngineEntity* owner) { return owner && (owner->m_stateFlags & ENTITY_REPLICA) != 0; }

// The deploy controller behind a reference: a deployer module's, or the own one of a car that deploys
// anything but plain entities.
DeployerLogic* LogicOf(EngineEntity* e) {
  if (DeployerSkill* skill = AsDeployerSkill(e)) return &skill->logic;
  Car* car = AsCar(e);
  return car && car->m_deployer && car->m_deployer->kind != kDeployEntity ? car->m_deployer : nullptr;
}

// Plays the effect only and leaves slot.state untouched. The two integers are read in the order
// SignalSlot writes them: slot, then state.
void ReceivePreparationEffect(const RpcCall& call) {
  EngineEntity* owner = Game::ResolveEntityReference(call.entities[0]);
  DeployerLogic* logic = LogicOf(owner);
  if (!logic) return;
  // Both values are unsigned, so a negative index cast by a sender arrives as a huge number and is
  // refused too. The state test accepts everything up to kSlotEmpty; a state numbered above it
  // would be dropped here.
  const u32 slot = call.u32s[0], state = call.u32s[1];
  // What a peer sends is checked against what the deployer has.
  if (slot >= logic->slots.Size() || state > kSlotEmpty) {
    CORE_LOG(LOG_ERROR, "EmitPreparationEffect: slot %u of %u, state %u refused", slot, logic->slots.Size(), state);
    return;
  }
  logic->PlayPreparationEffect(static_cast<i32>(slot), static_cast<i32>(state));
}
}  // namespace

void InstallDeployerCalls() {
  // The name has to match the one SignalSlot hashes. When no cell carries it, nothing is
  // installed.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitPreparationEffect")))
    cell->handler = &ReceivePreparationEffect;
}

// Books a unit into the current slot. With two or more slots every unit starts a charge; with a
// single slot only the first one does. For example, one slot taking three units consumes
// ammunition once, while three slots taking one unit each consume it three times.
void DeployerLogic::RegisterUnit(EngineEntity* unit) {
  if (slots.Size() == 0) return;
  if (currentSlot < 0 || static_cast<u32>(currentSlot) >= slots.Size()) currentSlot = 0;
  bool chargeStart = slots.Size() >= 2;
  if (!chargeStart) {
    chargeStart = true;
    // Has to run before unitsDeployed is raised below, otherwise the first unit would already look
    // like a later one.
    for (const DeploymentSlot& s : slots)
      if (s.unitsDeployed != 0) chargeStart = false;
  }
  if (chargeStart) {
    ammo.Consume();
    if (!externalCooldown && m_timer) m_timer->StartWork(m_timer->workTime, 0.0f);
  }
  // A null or removed unit still gets an entry, so the list is not empty and ReleaseIfSpent can
  // still end this charge.
  units.PushBack(unit && !unit->IsRemoved() ? Game::MakeEntityReference(unit) : Game::kNoEntityReference);
  DeploymentSlot& slot = slots[static_cast<u32>(currentSlot)];
  ++slot.unitsDeployed;
  // Without a preparation time the slot stays Ready: no opening and no sound for a phase of no length.
  if (CanPrepare() && preparationTime > 0.0f) {
    // Written directly because SetSlotState returns early when the state is unchanged; a slot that
    // is already Preparing has its timer restarted and is signalled again here.
    slot.state = kSlotPreparing;
    slot.timer = g_FrameTimer.gameTime + preparationTime;
    SignalSlot(currentSlot, kSlotPreparing);
  }
  if (slots.Size() >= 2) {
    nextSlotLaunch = g_FrameTimer.gameTime + multiSlotLaunchTime;
    // Slots are used in turn: with three of them the order is 0, 1, 2, 0.
    currentSlot = (currentSlot + 1) % static_cast<i32>(slots.Size());
  }
}

// The requested state is a wish: Ready may be diverted to Preparing and Empty to Hiding, and the
// state finally chosen is what gets stored and signalled. With a preparationTime of 2, an Empty
// slot asked to be Ready at time 10 goes to Preparing with its timer at 12, and Update makes it
// Ready then.
void DeployerLogic::SetSlotState(i32 index, i32 state) {
  if (index < 0 || static_cast<u32>(index) >= slots.Size()) return;
  DeploymentSlot& slot = slots[static_cast<u32>(index)];
  if (slot.state == state) return;
  const i32 old = slot.state;
  if (state == kSlotReady && old != kSlotPreparing && CanPrepare() && preparationTime > 0.0f) state = kSlotPreparing;
  // Only a slot with room left is put away over time; a full one goes straight to Empty.
  if (state == kSlotEmpty && old != kSlotHiding && old != kSlotEmpty && SlotFree(index) > 0 && preparationTime > 0.0f)
    state = kSlotHiding;
  slot.state = state;
  if (state == kSlotPreparing || state == kSlotHiding) slot.timer = g_FrameTimer.gameTime + preparationTime;
  SignalSlot(index, state);
}

// Plays the effect locally, then the server sends it to the clients. An owner that is gone or has
// no network id gets neither.
void DeployerLogic::SignalSlot(i32 index, i32 state) {
  if (!m_owner || Gone(m_owner) || m_owner->NetworkId() == kNoNetworkId) return;
  PlayPreparationEffect(index, state);
  if (!NamedCallSend::ServerSends()) return;
  BitStream message;
  message.WriteU8(NamedCallSend::kMessageId);
  message.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitPreparationEffect")));
  message.WriteCompactIndex(static_cast<i32>(m_owner->NetworkId()));
  message.WriteUInt32(static_cast<u32>(index));
  message.WriteUInt32(static_cast<u32>(state));
  NamedCallSend::ToClients(message, 32, true);
}

void DeployerLogic::PlayPreparationEffect(i32 index, i32 state) {
  if (!m_owner || !m_owner->IsA(AnimatedEntity::s_class)) return;
  auto* animated = static_cast<AnimatedEntity*>(m_owner);
  const RenderModel* model = m_owner->m_renderModel;
  // The owner's own model can show the phase of one slot only; with several slots the
  // PreDeployComponent highlights the one concerned.
  const bool single = slots.Size() <= 1;
  PreDeployComponent* pre = PreDeployComponentType::StorageOf(m_owner) ? PreDeployComponentType::Get(m_owner) : nullptr;
  Car* car = FindCar();
  const char* sound = nullptr;
  switch (state) {
    case kSlotReady:
      if (model && single && ModelHasActivity(*model, kActivityIdle)) animated->StartActivity(kActivityIdle, false);
      break;
    case kSlotPreparing:
    case kSlotHiding: {
      const bool preparing = state == kSlotPreparing;
      const EActivity activity = preparing ? kActivityOpen : kActivityClose;
      if (model && single && ModelHasActivity(*model, activity)) animated->StartActivity(activity, false);
      if (pre && pre->active) pre->Highlight(static_cast<u32>(index), preparing ? 1 : 2, preparationTime);
      sound = preparing ? "deployment_prepare_sound" : "deployment_hide_sound";
      break;
    }
    case kSlotEmpty:
      if (model && single && ModelHasActivity(*model, kActivityClose)) animated->StartActivity(kActivityClose, false);
      break;
    default:
      break;
  }
  if (sound && car && !Gone(car)) car->PlayPartSound(m_owner, sound, nullptr, false);
}

// Ends the charge once no capacity remains and every registered unit is gone. Clearing the list
// makes the next call stop at the empty check, so the cooldown starts once per charge.
void DeployerLogic::ReleaseIfSpent() {
  if (slots.Size() > 0 && RemainingCapacity() > 0) return;
  if (units.Size() == 0) return;
  for (const Game::EntityReference& ref : units)
    if (!Gone(Game::ResolveEntityReference(ref))) return;
  units.Clear();
  deactivationHoldStart = 0.0;
  deactivationArmed = false;
  if (externalCooldown || !m_timer) return;
  // Has to come before the refund, which works on cooldownEnd and lastCooldown.
  m_timer->StartCooldown(m_timer->cooldown);
  const f64 now = g_FrameTimer.gameTime;
  if (vendettaCooldownRefund > 0.0f && m_timer->cooldownEnd > now) {
    // The refund is a fraction of the last cooldown: 0.25 of 20 seconds brings the end forward by
    // 5. It is zeroed after use, so it counts for one cooldown.
    m_timer->cooldownEnd -= static_cast<f64>(vendettaCooldownRefund) * m_timer->lastCooldown;
    vendettaCooldownRefund = 0.0f;
  }
}

// Deals each living damageable unit damage equal to its current health. With force, units are
// first made damageable. The list itself is left alone; ReleaseIfSpent clears it later.
void DeployerLogic::DestroyUnits(bool force) {
  Car* car = FindCar();
  for (const Game::EntityReference& ref : units) {
    EngineEntity* unit = Game::ResolveEntityReference(ref);
    if (!unit || unit->IsRemoved()) continue;
    if (force) unit->m_setupFlags |= kEntityDamageable;
    if (!(unit->m_setupFlags & kEntityDamageable) || (unit->m_stateFlags & ENTITY_DEAD)) continue;
    HealthComponent* health = HealthComponentType::StorageOf(unit) ? HealthComponentType::Get(unit) : nullptr;
    if (!health) continue;
    DamageInfo d(m_owner, car, health->Health(), kUnitDestroyFlags);
    d.attackerHandle = car ? car->Handle() : kNoEntityHandle;
    // The hit point is the centre of the unit's local bounds, taken into world space.
    d.position = unit->GetTransform().TransformPoint((unit->LocalBoundsMin() + unit->LocalBoundsMax()) * 0.5f);
    health->ApplyDamage(d);
    // Auras can keep a unit alive through a lethal request: it is taken away instead.
    if (!(unit->m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED))) {
      CORE_LOG(LOG_ERROR, "DeployerLogic: unit '%s' survived its destruction; removed", unit->Def() ? unit->Def()->Name().ptr : "?");
      unit->Remove();
    }
  }
}

void DeployerLogic::Update(bool fireHeld, bool tensionHeld, bool powered) {
  const f64 now = g_FrameTimer.gameTime;
  Car* car = FindCar();
  // Slot states, destruction and locks are decided only where the owner is not a replica; the
  // placement check, tracked position and models below run on both sides.
  if (!IsReplicaOwner(m_owner)) {
    // Must precede the refill: once workEnd is 0.0 and the previous cooldown has passed, the
    // refill could restore capacity first, and the spent charge would then not start its cooldown.
    ReleaseIfSpent();
    if (!externalCooldown && m_timer && m_timer->workEnd == 0.0 && now >= m_timer->cooldownEnd &&
        (slots.Size() == 0 || RemainingCapacity() == 0)) {
      for (DeploymentSlot& s : slots) s.unitsDeployed = 0;
      currentSlot = 0;
    }
    const bool cooling = m_timer && m_timer->cooldownEnd > now;
    for (u32 i = 0; i < slots.Size(); ++i) {
      DeploymentSlot& s = slots[i];
      const i32 index = static_cast<i32>(i);
      const bool timerPassed = now >= s.timer;
      // A full slot is exhausted at once. A cooldown alone waits for the slot's timer, so it does
      // not cut short a running Preparing or Hiding phase.
      const bool exhausted = s.unitsDeployed == deploymentSize || (cooling && timerPassed);
      if (exhausted) {
        if (s.state == kSlotEmpty) continue;
        if (s.state == kSlotHiding || SlotFree(index) == 0 || preparationTime <= 0.0f) {
          s.state = kSlotEmpty;
          SignalSlot(index, kSlotEmpty);
        } else {
          SetSlotState(index, kSlotHiding);
        }
      } else if (timerPassed && s.state != kSlotReady) {
        if (s.state == kSlotPreparing || !CanPrepare() || preparationTime <= 0.0f) {
          s.state = kSlotReady;
          SignalSlot(index, kSlotReady);
        } else {
          SetSlotState(index, kSlotPreparing);
        }
      }
    }
    // The confirmation has to be earned without interruption: letting go of fire or losing the
    // candidate for one update clears it.
    if (lockConfirmationDuration > 0.0f &&
        !(fireHeld && manualLock && Game::ResolveEntityReference(lockCandidate) && HasSingleUnit() &&
          !PermanentLockActive()))
      lockConfirmationEnd = 0.0;
    if (!car || units.Size() == 0 || tensionHeld) {
      deactivationArmed = false;
      deactivationHoldStart = 0.0;
    } else {
      // Fire must be seen released once while units exist, so the press that launched a unit does
      // not also count towards destroying it.
      if (!fireHeld) deactivationArmed = true;
      bool anyDamageable = false;
      for (const Game::EntityReference& ref : units) {
        const EngineEntity* u = Game::ResolveEntityReference(ref);
        if (u && !Gone(u) && (u->m_setupFlags & kEntityDamageable)) anyDamageable = true;
      }
      if (!disableDeactivate && deactivationArmed && fireHeld && anyDamageable) {
        // 0.0 means no hold is running. A hold begun at 12.0 destroys the units at 13.0.
        if (deactivationHoldStart == 0.0) deactivationHoldStart = now;
        if (now - deactivationHoldStart >= kDeactivationHold) {
          DestroyUnits(false);
          // With nothing left to launch the work period ends early, which is one of the conditions
          // for the refill above.
          if ((!HasAmmo() || slots.Size() == 0 || RemainingCapacity() == 0) && m_timer) m_timer->workEnd = 0.0;
        }
      } else {
        deactivationHoldStart = 0.0;
      }
    }
    UpdateLockCandidate(powered);
    ValidateLock();
  }
  if (car && car->IsLocalCarOrChild() && now >= nextPlacementCheck) {
    // CanDeploy is asked first, so a missing transform counts as blocked only when deployment is
    // otherwise possible.
    placementBlocked = IsDroneSpaceBlocked() || (CanDeploy(powered, false) && !ComputeDeployTransform(nullptr));
    nextPlacementCheck = now + kPlacementCheckPeriod;
  }
  EngineEntity* target = HasSingleUnit() ? GetUnitTarget() : nullptr;
  Vec3 tracked;
  if (target)
    tracked = target->GetTargetPoint();
  else if (car)
    tracked = car->GetTransform().position + car->GetTransform().rotation.Rotate(Vec3(car->m_centreOfMass.x, car->m_centreOfMass.y,
                                                                                    car->m_centreOfMass.z));
  trackedPosition[0] = tracked.x;
  trackedPosition[1] = tracked.y;
  trackedPosition[2] = tracked.z;
  trackedPosition[3] = 0.0f;
  RefreshSlotModels();
  if (car && car->IsLocalCarOrChild()) UpdatePreview(tensionHeld);
  UpdateVendettaDisplay();
}

// Shows or hides each slot's model according to its state; a hidden owner hides them all.
void DeployerLogic::RefreshSlotModels() {
  if (!m_owner || !m_owner->IsA(AnimatedEntity::s_class) || !PreDeployComponentType::StorageOf(m_owner)) return;
  PreDeployComponent* pre = PreDeployComponentType::Get(m_owner);
  if (!pre) return;
  const RenderModel* model = m_owner->m_renderModel;
  const bool hasOpen = model && ModelHasActivity(*model, kActivityOpen);
  const bool hasClose = model && ModelHasActivity(*model, kActivityClose);
  const bool opening = hasOpen || pre->active;
  const bool closing = hasClose || pre->active;
  const bool ownerHidden = (m_owner->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0;
  for (u32 i = 0; i < slots.Size() && i < pre->models.Size(); ++i) {
    EngineEntity* shown = pre->ModelAt(i);
    if (!shown) continue;
    bool hidden = ownerHidden;
    switch (slots[i].state) {
      // An Empty slot keeps its model only if the owner's model has the Close activity and
      // ammunition remains; unlike in Hiding, an active component is not enough.
      case kSlotEmpty: hidden = hasClose && HasAmmo() ? ownerHidden : true; break;
      case kSlotPreparing: hidden = !opening || ownerHidden; break;
      case kSlotHiding: hidden = !closing || ownerHidden; break;
      default: break;
    }
    // The hidden flag is compared first, so SetModelHidden is called only on a change.
    if (((shown->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) != hidden) pre->SetModelHidden(i, hidden);
  }
}
