// The character's animation state: which activity plays, from the action state, the movement, crouching
// and aiming, and the blend values the animation reads (movement yaw and speed, look yaw and pitch,
// turn rate).
#include <algorithm>
#include <cmath>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/Entity/Animation/EntityAnimationSystem.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/IKComponent.h"
#include "Game/Entity/JigglesComponent.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace {
constexpr f32 kDegrees = 57.29578f;
constexpr f32 kMoving = 1.1920929e-7f;  // 2^-23

// The activities the character plays.
constexpr i32 kIdle = 1, kWalk = 9, kRun = 10, kLand = 30, kJump = 40, kFlying = 41, kStandAim = 57, kRunAim = 60,
              kWalkAim = 62, kSitIdle = 71, kSitIdleAim = 72, kCrouching = 73, kDeath = 75;

Vec3 Renormalised(const Vec3& v) { return v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(); }
}  // namespace

void DvCharacter::SetAnimationModel(const AnimModel* model) {
  delete m_animation;
  delete m_animationPose;
  m_animation = nullptr;
  m_animationPose = nullptr;
  m_animationModel = nullptr;
  if (model && m_hasAnimation) {
    m_animationModel = model;
    m_animationPose = new AnimPose(model->Skeleton());
    m_animation = new Game::EntityAnimationComponent(this, *model, *m_animationPose);
    // The state machine starts over on the new model.
    m_activity = 0;
    m_activityFinished = true;
    // The model instance still holds the former model's bones: the next animation step writes the
    // new pose into it at once.
    m_poseRebindRequested = true;
  }
  LinkAnimationRecords();
}

AnimatedEntityProxyComponent* DvCharacter::AnimationProxy() const {
  return FindEngineComponent<AnimatedEntityProxyComponent>(this);
}

void DvCharacter::LinkAnimationRecords() {
  AnimatedEntityProxyComponent* proxy = IsRemoved() ? nullptr : AnimationProxy();
  if (!proxy) return;
  proxy->owner = this;
  proxy->animation = m_animation;
  proxy->pose = m_animationPose;
  // The IK's bones are the skeleton's: read again for every model; the jiggle groups come with it.
  if (proxy->ik && m_animationModel) proxy->ik->LoadFromDef(m_animationModel->Skeleton(), Def());
  if (proxy->jiggles) *proxy->jiggles = Game::JigglesComponent();
}

void DvCharacter::SetJiggleGroups(const Vector<JiggleGroupDesc>& groups) {
  AnimatedEntityProxyComponent* proxy = AnimationProxy();
  if (!proxy || !proxy->jiggles || !m_animationPose) return;
  *proxy->jiggles = Game::JigglesComponent();
  m_animationPose->UpdateModel();
  proxy->jiggles->Setup(groups, *m_animationPose, GetTransform());
}

void DvCharacter::OnRenderModelChanged() {
  BaseEntity::OnRenderModelChanged();
  // The animation starts over on the model's own animation (or its former one, for a model without
  // one): nothing of the old pose or activity carries across.
  const AnimModel* animation = m_renderModel ? m_renderModel->animation : nullptr;
  if (m_hasAnimation && animation && animation != m_animationModel)
    SetAnimationModel(animation);
  else if (m_animation)
    SetAnimationModel(m_animationModel);
}

void DvCharacter::UpdateChildTransforms(bool moved) {
  // The jiggle bones swing once per frame, before the children read the bones they hang from.
  AnimatedEntityProxyComponent* proxy = m_animationPose ? AnimationProxy() : nullptr;
  Game::JigglesComponent* jiggles = proxy ? proxy->jiggles : nullptr;
  if (jiggles && jiggles->SystemCount() > 0 && jiggles->LastFrame() != FrameCounter) {
    u32 viewers = 0;
    const Vec3* at = AnimatedEntity::JiggleViewers(viewers);
    jiggles->Update(*m_animationPose, GetTransform(), FrameCounter, g_FrameTimer.gameDelta, at, viewers,
                    AnimatedEntity::JigglesSwitch());
  }
  BaseEntity::UpdateChildTransforms(moved);
}

void DvCharacter::UpdateAnimation(f32 dt) {
  UpdateAnimationState();
  AnimatedEntityProxyComponent* proxy = AnimationProxy();
  Game::IKComponent* ik = proxy ? proxy->ik : nullptr;
  const bool attached = m_parent != nullptr;
  // Chains 0, 2 and 3 of the rig hold the hands and feet to what the character sits in or on.
  if (ik && !m_params.playerCharacterAnim)
    for (u32 chain : {0u, 2u, 3u})
      if (chain < ik->ChainCount() && !ik->Chain(chain).links.Empty()) ik->Chain(chain).active = attached ? 1 : 0;
  if (proxy) proxy->frameFlag = false;
  if (proxy && m_poseRebindRequested && IsAuthoritative()) {
    const GameEntityServices* services = FindGameEntityServices(World());
    if (EntityAnimationSystem* animation = services ? services->animation : nullptr) {
      animation->RebindPose(proxy);
      m_poseRebindRequested = false;
    }
  }
  if (attached && ik && ik->ChainCount() > 0) {
    // Chain 0 reaches a quarter metre ahead of the parent's reference point, along the character's
    // facing.
    IKChain& chain = ik->Chain(0);
    chain.externalDirection = Vec3();
    chain.targetPosition = m_parent->GetTargetPoint() + GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)) * 0.25f;
  }
  if (m_animation) m_animation->Update(dt, false);
  if (ik && ik->HasIK() && m_animationPose) ik->RunPass(*m_animationPose, GetTransform(), dt);
}

bool DvCharacter::HasActivity(i32 activity) const {
  if (m_animationModel) return m_animationModel->LongestSequenceForActivity(activity) > 0.0f;
  const DvCharacterHooks& hooks = CharacterHooks();
  return !hooks.hasActivity || hooks.hasActivity(this, activity);
}

bool DvCharacter::ActivityFinished() const {
  if (m_animation) return m_animation->Finished() || !m_animation->Current();
  // Without a driver of the model's animation, an activity played once has finished at once.
  const DvCharacterHooks& hooks = CharacterHooks();
  return !hooks.activityFinished || hooks.activityFinished(this) || m_activityFinished;
}

i32 DvCharacter::ChooseLocomotionActivity(f32 v) const {
  const bool aiming = m_control.aim && m_activeWeapon >= 0;
  i32 activity;
  if (m_params.playerCharacterAnim) {
    const bool moving = m_smoothedSpeed >= kMoving;
    if (m_control.crouch)
      activity = moving ? kCrouching : (aiming ? kSitIdleAim : kSitIdle);
    else
      activity = moving ? kWalk : (aiming ? kStandAim : kIdle);
  } else {
    const bool moving = v >= kMoving;
    if (moving && aiming)
      activity = v >= 8.0f ? kRunAim : kWalkAim;
    else if (moving)
      activity = v >= 8.0f ? kRun : kWalk;
    else
      activity = aiming ? kStandAim : kIdle;
  }
  if (!HasActivity(activity)) activity = kIdle;
  return activity;
}

void DvCharacter::PlayActivity(i32 activity, bool loop) {
  m_activity = activity;
  m_activityLoop = loop;
  m_activityFinished = false;
  if (m_animation) m_animation->PlayActivity(activity, loop, false);
}

void DvCharacter::EnterActionState(i32 state) {
  switch (state) {
    case kActionJump: PlayActivity(kJump, false); break;
    case kActionFlying:
    case kActionJetpack: PlayActivity(kFlying, true); break;
    case kActionLand: PlayActivity(kLand, false); break;
    case kActionDead:
      if (m_activity == kDeath)
        m_activityFinished = m_activityLoop = false;
      else
        PlayActivity(kDeath, false);
      break;
    default: state = kActionFree; break;
  }
  m_actionState = state;
}

void DvCharacter::UpdateAnimationState() {
  // The measured velocity between the last two steps, as far as the world has interpolated, flat.
  const PhysicsBodyMaker* maker = BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  const f32 k = world ? std::clamp(world->InterpolationFactor(), 0.0f, 1.0f) : 1.0f;
  Vec3 velocity = m_prevMeasuredVelocity + (m_measuredVelocity - m_prevMeasuredVelocity) * k;
  velocity.y = 0.0f;
  const f32 v = velocity.Length();
  if (v > 0.001f) {
    const Vec3 local = BodyRotation().InverseRotate(velocity * (1.0f / v));
    const f32 f = (Dot(m_smoothedMoveDirection, local) + 1.0f) * 0.5f;
    const f32 blend = (f * f + 1.0f) * 0.02f;
    m_smoothedMoveDirection = Renormalised(m_smoothedMoveDirection + (local - m_smoothedMoveDirection) * blend);
  }
  m_movementYaw = std::atan2(-m_smoothedMoveDirection.x, -m_smoothedMoveDirection.z) * kDegrees;
  m_smoothedSpeed += (v - m_smoothedSpeed) * 0.06f;

  const bool onGround = m_controller && m_controller->OnGround();
  const f32 vertical = m_controller ? m_controller->GetLinearVelocity().y() : 0.0f;
  if (!onGround && vertical < -5.0f && m_actionState == kActionFree && !m_jetpackActive) {
    m_requestedActionState = kActionFlying;
    PlayActivity(kFlying, true);
  }
  if (m_jetpackActive && m_actionState != kActionJetpack) m_requestedActionState = kActionJetpack;
  if (IsDead()) m_requestedActionState = kActionDead;
  if (m_requestedActionState != kActionNone &&
      (m_actionState == kActionFree || m_actionState < m_requestedActionState)) {
    EnterActionState(m_requestedActionState);
    m_requestedActionState = kActionNone;
  }

  const bool finished = ActivityFinished();
  for (int pass = 0; pass < 2; ++pass) {
    bool again = false;
    switch (m_actionState) {
      case kActionFree: {
        const i32 activity = ChooseLocomotionActivity(v);
        if (activity == m_activity)
          m_activityLoop = true;
        else
          PlayActivity(activity, true);
        break;
      }
      case kActionJump:
        if (m_jetpackActive) {
          m_actionState = kActionFree;
          again = true;
        } else if (finished || m_activity == 0) {
          PlayActivity(kFlying, true);
          m_actionState = kActionFlying;
        }
        break;
      case kActionFlying:
        if (!onGround && !m_parent) break;
        PlayActivity(kLand, false);
        m_actionState = kActionLand;
        break;
      case kActionLand:
        if (finished || m_activity == 0) {
          m_actionState = kActionFree;
          again = true;
        }
        break;
      case kActionJetpack:
        if (!m_jetpackActive) {
          m_actionState = kActionFree;
          again = true;
        }
        break;
      default: break;
    }
    if (!again) break;
  }

  // The look follows the camera; the turn rate follows the last turn.
  const f32 yaw = m_control.cameraYaw / kDegrees;
  const f32 pitch = m_control.cameraPitch / kDegrees;
  const Vec3 look(-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
  m_smoothedLookDirection = Renormalised(m_smoothedLookDirection + (look - m_smoothedLookDirection) * 0.25f);
  m_smoothedTurnRate += (m_turnStep - m_smoothedTurnRate) * 0.05f;
  m_lookYaw = std::atan2(-m_smoothedLookDirection.x, -m_smoothedLookDirection.z) * kDegrees;
  m_lookPitch = std::asin(std::clamp(m_smoothedLookDirection.y, -1.0f, 1.0f)) * kDegrees;
}
