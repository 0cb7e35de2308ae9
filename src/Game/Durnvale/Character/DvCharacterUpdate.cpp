// The character's frame update: the suicide countdown and the uncontrolled flight, warming, stamina
// and sprint, queued impulses and regeneration, and the damage reactions that feed them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Stats/Stats.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/UsableObjects.h"
#include "Engine/Entity/EntityMeshItem.h"

namespace {
// Advances one character by a frame and works off what damage left behind since the last one.
// OnDamaged and QueueImpulse change the warming, the regeneration delay and the impulse queue;
// Update then fades, waits out or applies them in a fixed order. Game state such as stamina,
// behaviour and healing moves on the authoritative side, while weapons, animation and looks are
// also updated on replicas. A step that ends the character makes Update return at once, so the
// later steps do not run for it.
constexpr f32 kWarmingFloor = 2.3841858e-7f;  // 2^-22
}  // namespace

// The controller check also covers ApplyImpulses, which uses m_controller without testing it.
// Every early return leaves the impulse queue uncleared, since the clearing comes near the end.
void DvCharacter::Update(f32 dt, f64 now) {
  if (!m_controller) return;
  const bool authoritative = IsAuthoritative();
  // An end time of 0 means that no countdown is running. The health test keeps a character that
  // has already died from being killed again.
  if (authoritative && m_suicideCountdownEnd != 0.0 && HealthComponent::GetHealth(this) > 0.0f &&
      now > m_suicideCountdownEnd) {
    Suicide();
    return;
  }
  if (m_suicideCountdownEnd != 0.0 && now < m_suicideCountdownEnd) UpdateSuicideBeeps(now);
  if (authoritative && m_pushOutPending && UpdatePushOut(now)) return;
  if (authoritative) {
    // Warming is signed: above zero is heat, below zero is frost, and each side fades at its own
    // rate. At 0.5 with a rate of 0.2 and a dt of 0.05 it becomes 0.495.
    const f32 rate = m_warming > 0.0f ? m_params.warmingDecay : m_params.coolingDecay;
    m_warming -= m_warming * rate * dt;
    // Proportional decay only creeps towards zero, so a tiny remainder is snapped to it. That ends
    // the look updates below, which test for exactly zero.
    if (m_warming != 0.0f && std::fabs(m_warming) < kWarmingFloor) m_warming = 0.0f;
  }
  if (authoritative && UpdateBehavior(now)) return;
  if (authoritative) UpdateFigures();
  UpdateWeaponState();
  UpdateWeaponVisibility();
  for (u32 slot = 0; slot < m_weaponHandles.Size(); ++slot)
    if (DvCharacterWeapon* weapon = WeaponAt(static_cast<i32>(slot))) weapon->Update(dt, now);
  if (authoritative) UpdateStamina(dt, now);
  UpdateAnimation(dt);
  ApplyImpulses();
  if (authoritative && !IsDead()) UpdateRegeneration(dt, now);
  if (!IsRemoved()) UpdateJetpackEffect(now);
  if (m_warming != 0.0f && !IsRemoved())
    m_warming > 0.0f ? SetWarmingLook(HeatLook(), m_warming) : SetWarmingLook(FrostLook(), -m_warming);
  UpdateInteractionUser();
  UpdateLookTargetHighlight();
  // The counter is looked up once and then shared by all characters. Relaxed order is enough for a
  // plain count that guards no other data.
  static std::atomic<i32>* const s_updates =
      DvCharacterStats().FindOrAddCounter(StringView("updates"), StringView(), true);
  s_updates->fetch_add(1, std::memory_order_relaxed);
  // Impulses that stayed queued would push the character again in the next frame.
  m_impulses.Clear();
  if (m_renderModel && GetSkinIndex() != m_skinIndex) SetSkinIndex(static_cast<u32>(m_skinIndex));
  if (authoritative) m_radarVision.Update(this, BodyPosition(), 150.0f, 0.0f, 5.0f);
}

void DvCharacter::SetWarmingLook(const WarmingLookRecord& record, f32 intensity) {
  if (!HasMeshItem()) return;
  MeshContainer& items = *MeshesOf(*this);
  items.SetItemFlag(m_sceneItem, kSceneItemMaterialEffectFlag, 4);
  const WarmingLookData look = ComputeWarmingLook(record, intensity);
  u32 intensityBits;
  // The item data are raw 32-bit words, so the float's bits are copied. A numeric cast would turn
  // an intensity of 0.5 into 0.
  std::memcpy(&intensityBits, &look.intensity, 4);
  const u32 words[4] = {look.colour, intensityBits, look.shading[0], look.shading[1]};
  items.SetItemCustomData(m_sceneItem, kSceneItemMaterialEffectData, words);
  items.SetItemTexture(m_sceneItem, kSceneItemMaterialEffectTexture, m_noiseTexture);
}

// True tells Update that the character is dead and its frame must stop; having no controller or a
// paused AI returns false, and the frame goes on.
bool DvCharacter::UpdateBehavior(f64 now) {
  DvCharacterBehaviorController* controller = BehaviorController();
  if (!controller) return false;
  if (!(m_stateFlags & kEntityStateAiThink) || !BehaviorScheduler::AiLayerActive()) {
    // Without this the character would keep following the last orders its AI gave.
    m_control.Clear();
    return false;
  }
  CheckSceneBounds(now);
  if (IsDead()) return true;  // left the scene
  controller->UpdateCharacter(*this);
  // A new tree starts its count again.
  const u64 frames = controller->TreeFrames();
  DvCharacterFigures& figures = CharacterFigures();
  // Starting from 0 keeps the unsigned difference below from wrapping: after 120 counted frames, a
  // new tree at 3 adds 3.
  if (frames < m_figureTreeFrames) m_figureTreeFrames = 0;
  if (frames > 0 && !m_figureTreeRan) {
    m_figureTreeRan = true;
    ++figures.treesRun;
  }
  figures.treeFrames += frames - m_figureTreeFrames;
  m_figureTreeFrames = frames;
  return false;
}

void DvCharacter::UpdateFigures() {
  if (IsDead()) return;
  const Vec3 p = GetTransform().position;
  if (m_figurePlaced) {
    const Vec3 d(p.x - m_figureLastPosition.x, 0.0f, p.z - m_figureLastPosition.z);
    const f32 step = d.Length();
    // Read before the step is added, so each character counts as having walked once, in the frame
    // that crosses the threshold. Height is left out of the distance, and the first call merely
    // records a position.
    const bool walkedBefore = m_figureDistance >= DvCharacterFigures::kWalkedDistance;
    m_figureDistance += step;
    CharacterFigures().distance += step;
    if (!walkedBefore && m_figureDistance >= DvCharacterFigures::kWalkedDistance) ++CharacterFigures().walked;
  }
  m_figureLastPosition = p;
  m_figurePlaced = true;
}

void DvCharacter::UpdateJetpackEffect(f64 now) {
  // A handle that no longer resolves falls through to the restart below. An effect stopped here is
  // not replaced before the next update, because this branch returns.
  if (EffectEntity* running = EffectEntity::FromHandle(m_jetpackEffect)) {
    if (now >= m_jetpackEffectStopTime && !m_jetpackEffectPersistent) {
      running->StopAndKill(0.0f);
      m_jetpackEffect = kNoEntityHandle;
    }
    running->SetUserParam(0, 1.0f);
    return;
  }
  m_jetpackEffect = kNoEntityHandle;
  // A missing effect definition is asked for again every frame of the flight.
  if (m_jetpackActive) StartJetpackEffect();
}

void DvCharacter::StartJetpackEffect() {
  // A bone the model lacks (-1) puts the effect on the character's root rather than loose at the
  // world's origin.
  const EffectEntity* effect = CreateEffectFromDefKey("jetpack_effect", false, std::max(m_jetpackEffectBone, 0));
  m_jetpackEffect = effect ? effect->Handle() : kNoEntityHandle;
}

// Runs in each full update, so the component follows a change of player. UpdateLookTargetHighlight
// reads the component and therefore comes after it.
void DvCharacter::UpdateInteractionUser() {
  // The server lets every player's character use objects; a client only its own player's.
  const i32 slot = GetEntityPlayerIndex(this);
  bool wanted = slot >= 0;
  if (IsReplica()) {
    const GameplayHooks& hooks = Gameplay();
    wanted = wanted && hooks.localPlayerSlot && hooks.localPlayerSlot() == slot;
  }
  if (!wanted) {
    InteractionUserComponentType::Remove(this);
    return;
  }
  InteractionUserComponentType::GetOrAdd(this)->userType = Durnvale::EInteractionUserType::Character;
}

void DvCharacter::UpdateLookTargetHighlight() {
  const InteractionUserComponent* user = InteractionUserComponentType::Get(this);
  EngineEntity* target = user ? FoundUsableObject(*user) : nullptr;
  // m_highlighted remembers which object this character lit, so the light can be put out after the
  // look has moved on or the player has gone.
  EngineEntity* previous = EntityIdTable::Get(m_highlighted);
  const i32 slot = GetEntityPlayerIndex(this);
  if (!user || slot < 0 || (IsReplica() && slot != LocalPlayerSlotOf())) {
    if (previous) previous->SetHighlight(false, 0);
    m_highlighted = kNoEntityHandle;
    return;
  }
  if (!IsUnderLocalPlayer()) return;
  if (previous && previous != target) previous->SetHighlight(false, 0);
  m_highlighted = kNoEntityHandle;
  const ClassDescriptor* car = ClassRegistry::FindByName("Car");
  // Cars are usable but stay unlit. The handle was emptied above, so nothing is left to switch off
  // later.
  if (!target || (car && target->IsA(*car))) return;
  target->SetHighlight(true, 0);
  m_highlighted = target->Handle();
}

void DvCharacter::UpdateStamina(f32 dt, f64 now) {
  const bool moving = m_wantedVelocity.LengthSq() > 0.0f;
  // Each sprinting frame pushes the recovery time forward, so recovery waits for the full delay
  // after the last of them.
  if (now >= m_staminaRecoveryTime) {
    const f32 rate = moving ? m_params.staminaRecoveryOnMovingPerSec : m_params.staminaRecoveryPerSec;
    m_stamina = std::clamp(m_stamina + dt * rate, 0.0f, m_params.maxStamina);
  }
  // Empty stamina ends the sprint: with 1 left, a cost of 20 per second and a dt of 0.1, the clamp
  // stops at 0 and the next frame is refused unless some has been recovered.
  const bool allowed = !IsDead() && m_actionState == kActionFree && !m_control.crouch && !IsAiming() &&
                       !m_control.fire && m_stamina > 0.0f;
  const bool wanted = m_control.HasMoveAxis() && (m_control.sprint || m_sprintToggled);
  if (allowed && wanted) {
    m_sprinting = true;
    m_staminaRecoveryTime = now + kSprintRecoveryDelay;
    m_stamina = std::clamp(m_stamina - dt * m_params.sprintStaminaCostPerSec, 0.0f, m_params.maxStamina);
  } else {
    m_sprinting = false;
  }
}

void DvCharacter::QueueImpulse(const ImpulseRecord& impulse) {
  if (IsDead()) return;
  m_impulses.PushBack(impulse);
}

void DvCharacter::ApplyImpulses() {
  // A missing definition or a mass that is not positive falls back to 10, which keeps the division
  // below valid. A scale of 3000 on a mass of 75 adds a speed of 40.
  const f32 mass = Def() && Def()->mass > 0.0f ? Def()->mass : 10.0f;
  // An impulse passes when its level equals the resistance: against 3, level 2 is skipped and
  // level 3 is applied.
  const u32 resistance = static_cast<u32>(m_params.impulseResistenceLevel);
  for (const ImpulseRecord& impulse : m_impulses) {
    // Unsigned: level -1 is above every resistance.
    if (static_cast<u32>(impulse.level) < resistance) continue;
    const Vec3 v = Finite(impulse.direction * (impulse.scale / mass), "impulse");
    m_controller->AddVelocity(btVector3(v.x, v.y, v.z));
  }
}

void DvCharacter::UpdateRegeneration(f32 dt, f64 now) {
  // The negated comparison also rejects a NaN rate, which a plain test for zero or less would let
  // through.
  if (now < m_regenResumeTime || !(m_params.healthRegen > 0.0f)) return;
  HealInfo heal;
  heal.healer = this;
  heal.amount = m_params.healthRegen * dt;
  heal.flags = 1;
  HealthComponent::HealEntity(this, heal);
}

void DvCharacter::OnDamaged(const DamageInfo& request, f32 damage, f64 now) {
  if (IsAuthoritative()) ++CharacterFigures().hitsTaken;
  if (DvCharacterBehaviorController* controller = BehaviorController()) controller->OnDamaged(*this, request, damage);
  // Flame wins when both flags are set. Heat and frost share one value, so they cancel: at -0.3,
  // flame damage of 40 with a coefficient of 0.01 gives 0.1.
  if (request.flags & DMG_FLAME)
    m_warming = std::min(m_warming + damage * m_params.flameDamageToWarmingCoef, 1.0f);
  else if (request.flags & DMG_FROST)
    m_warming = std::max(m_warming - damage * m_params.frostDamageToWarmingCoef, -1.0f);
  // Each hit restarts the wait, so regeneration needs a full timeout without damage.
  m_regenResumeTime = now + m_params.healthRegenTimeout;
}

bool DvCharacter::UpdatePushOut(f64 now) {
  // A random direction within 60 degrees of the body's forward axis, sinking as the flight goes on.
  auto next = [this] {
    // A multiplicative generator modulo 2^32 - 5; the product is formed in 64 bits because it
    // would overflow 32. A state of 0 would stay 0, so the seed must not be zero.
    m_flockRandom = static_cast<u32>((static_cast<u64>(m_flockRandom) * 279470273u) % 4294967291u);
    return static_cast<f32>(static_cast<f64>(m_flockRandom - 1u) * (1.0 / 4294967296.0));
  };
  const f32 cosLimit = 0.5f;
  // Drawing the cosine evenly, not the angle, spreads directions evenly over the cap. A draw of
  // 0.5 gives 0.75, about 41 degrees off the axis.
  const f32 c = 1.0f - next() * (1.0f - cosLimit);
  const f32 s = std::sqrt(std::max(0.0f, 1.0f - c * c));
  const f32 around = next() * 6.2831853f;
  const Vec3 local(s * std::cos(around), s * std::sin(around), -c);
  const f32 remaining = static_cast<f32>(std::max(0.0, m_pushOutDeadline - now));
  // The downward pull grows from 0 with four seconds left to 0.68 at the deadline; with one second
  // left it is 0.51.
  Vec3 direction = BodyRotation().Rotate(local) - Vec3(0.0f, 1.0f, 0.0f) * (0.17f * (4.0f - remaining));
  direction = direction.LengthSq() > 1e-12f ? direction.Normalized() : Vec3();
  // The clients' copies are pushed the same way.
  InvokePhysicsAddImpulse(BodyPosition(), direction, 3000.0f, -1, -1);
  if (now < m_pushOutDeadline) return false;
  // Cleared before the suicide, so that a later update does not start this branch again.
  m_pushOutPending = false;
  Suicide();
  return true;
}
