/*
 * Plays a model's activities on an entity and lets the sequences drive sounds, effects, lights and
 * skins. A model swap builds a pose and a controller over it; requests made while the model loads
 * wait in one pending slot and are replayed after the swap. Each Think advances the controller and
 * then the sequence's cycle sound, while inverse kinematics and jiggles change the pose in
 * AddBoneChangesToMasks. The activity state is written to a bit stream and applied on the other
 * side, where the time is corrected only when it has drifted too far. Without a controller most
 * requests do nothing.
 */
#include "Game/GameEntity/AnimatedEntity.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/ModelAnimation.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Entity/EntityDef.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SoundEmitterComponent.h"

DURN_RTTI_CLASS_NAMED(AnimatedEntity, BaseEntity, "AnimatedEntity");

namespace Game {
// The controller's fields that the activity operations and the replica's correction set directly.
struct AnimationControllerAccess {
  // The request is kept apart from the effective flag: during a transition the loop is remembered
  // but not yet in force.
  static void SetLoop(EntityAnimationComponent& c, bool loop) {
    c.m_loopRequest = loop;
    c.m_looping = loop && !c.m_transition;
  }
  static bool Looping(const EntityAnimationComponent& c) { return c.m_looping; }
  static i32 LastActivity(const EntityAnimationComponent& c) { return c.m_lastActivity; }
  static void SetLastActivity(EntityAnimationComponent& c, i32 a) { c.m_lastActivity = a; }
  static void SetTime(EntityAnimationComponent& c, f32 t) { c.m_time = t; }
  static void ClearFinished(EntityAnimationComponent& c) { c.m_finished = false; }
};
}  // namespace Game

using Access = Game::AnimationControllerAccess;

namespace {
// A missing or non-text parameter becomes an empty name and is left to the lookup in
// SetActivityByName. The cast relies on these rows being reached through the table of
// AnimatedEntity.
void SetActivityAction(EngineEntity* self, const ActionCallContext& context, bool loop) {
  const StringView name = context.parameter && context.parameter->IsText() ? context.parameter->Text() : StringView();
  static_cast<AnimatedEntity*>(self)->SetActivityByName(name, loop);
}
const PropertyRow kAnimatedRows[] = {
    {"SetActivity", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext& c) { SetActivityAction(self, c, false); }, "ActionSetActivity"},
    {"SetActivityLooped", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext& c) { SetActivityAction(self, c, true); },
     "ActionSetActivityLooped"},
};
}  // namespace

// The base entity has no rows of its own yet.
const PropertyTable AnimatedEntity::s_properties = {kAnimatedRows, 2, &kBaseEntityActions};

AnimatedEntity::AnimatedEntity() { SetThinkEnabled(true); }

AnimatedEntity::~AnimatedEntity() { ReleaseController(); }

// The controller was built on a reference to the pose, so it goes first. Both pointers are cleared
// because the other methods test them to learn whether there is an animated model.
void AnimatedEntity::ReleaseController() {
  delete m_controller;
  delete m_pose;
  m_controller = nullptr;
  m_pose = nullptr;
}

// Replaces everything that depends on the skeleton: pose, controller, IK chains and jiggles. A
// null model just tears down. It marks the model as set by hand, so OnRenderModelChanged has to
// set m_modelFromRender after this call, not before.
void AnimatedEntity::SetAnimationModel(const AnimModel* model) {
  ReleaseController();
  m_model = model;
  m_modelFromRender = false;
  if (model) {
    m_pose = new AnimPose(model->Skeleton());
    m_controller = new Game::EntityAnimationComponent(this, *model, *m_pose);
    m_ik.LoadFromDef(model->Skeleton(), Def());
    m_applyContinuously.Clear();
    // One flag per IK chain under the same index, all off; AddBoneChangesToMasks reads them by
    // chain number.
    m_applyContinuously.Resize(m_ik.ChainCount(), 0);
  }
  m_jiggles = Game::JigglesComponent();  // the groups come with the model
  OnSequenceChanged();
  if (model) PreloadFrameCommandAssets();
  const PendingActivity pending = m_pending;
  // Emptied before it is replayed, and also when there is no controller to take it, so an old
  // request cannot turn up again at the next model swap.
  m_pending = PendingActivity{};
  if (pending.activity == kActivityNone || !m_controller) return;
  // Modes 1 and 2 ask for a still pose, as SetActivityPose stored them; mode 0 is a request of
  // StartActivity to play.
  if (pending.mode == 1 || pending.mode == 2) {
    m_controller->SetPose(pending.activity, pending.mode == 1);
  } else {
    m_controller->PlayActivity(pending.activity, pending.loop != 0, true);
    m_controller->SetRate(1.0f);
  }
}

void AnimatedEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // The plain class that the level places: the machines built on it keep tallies of their own, and the
  // pieces that cars and machines make of it act as their makers decide.
  if (!IsReplica() && GetClass() == &s_class && xmlNode && !xmlNode->IsNull())
    WorldEntityTally::CountPlaced(WorldEntityTally::Kind::AnimatedEntity);
  EActivity spawnActivity = kActivityNone;
  const char* text = nullptr;
  if (defTable && defTable->IsValid() && defTable->GetString("spawn_activity", text) && text)
    spawnActivity = FindActivity(StringView(text));
  if (xmlNode && !xmlNode->IsNull() && xmlNode->HasAttribute("Activity"))
    m_savedActivity = FindActivity(StringView(xmlNode->GetAttribute("Activity")));
  // The level's activity wins over the definition's, but a level value of NONE or an unknown name
  // falls back to the definition. Only the level's value goes into m_savedActivity, so Save does
  // not write the definition's default into the level.
  const EActivity start = m_savedActivity != kActivityNone ? m_savedActivity : spawnActivity;
  if (start != kActivityNone) StartActivity(start, true);
}

bool AnimatedEntity::SpawnReadsAttribute(StringView name) const {
  return name == StringView("Activity") || BaseEntity::SpawnReadsAttribute(name);
}

bool AnimatedEntity::SetAttribute(StringView name, StringView text) {
  if (name == StringView("activity")) {
    m_savedActivity = FindActivity(text);
    // NONE has no sequence to pose the bones, so the pose is put back to bind by hand.
    if (m_savedActivity == kActivityNone && m_pose) m_pose->ResetToBind();
    SetActivityIfChanged(m_savedActivity, true);
    return true;
  }
  // Prepares for the new model and then falls through, since the base class handles the attribute
  // itself. The saved activity is dropped because it was chosen for the earlier model.
  if (name == StringView("model")) {
    m_savedActivity = kActivityNone;
    if (m_pose) m_pose->ResetToBind();
    if (m_controller && m_controller->Current())
      StartActivity(kActivityNone, true);
    else if (m_controller)
      Access::SetLoop(*m_controller, true);
  }
  return BaseEntity::SetAttribute(name, text);
}

bool AnimatedEntity::GetAttribute(StringView name, PropertyValue& value) {
  if (name == StringView("activity")) {
    // Gives the activity set in the level or through the attribute, not the one playing now, which
    // an action may have changed.
    value.SetText(StringView(ActivityName(m_savedActivity)));
    return true;
  }
  return BaseEntity::GetAttribute(name, value);
}

void AnimatedEntity::Save(XmlNode* xmlNode, bool transformOmitted) {
  BaseEntity::Save(xmlNode, transformOmitted);
  if (!xmlNode) return;
  XmlAttribute a = xmlNode->Attribute("Activity");
  // Appended only when the node has none yet, so saving twice into one node leaves a single
  // attribute.
  if (!a) a = xmlNode->AppendAttribute("Activity");
  a.Set(ActivityName(m_savedActivity));
}

void AnimatedEntity::Think() { ThinkFor(g_FrameTimer.gameDelta); }

namespace {
// One switch shared by all animated entities, not a setting of a single one.
bool s_visibilityGated = false;
}  // namespace

void AnimatedEntity::SetVisibilityGatedUpdate(bool on) { s_visibilityGated = on; }
bool AnimatedEntity::VisibilityGatedUpdate() { return s_visibilityGated; }

bool AnimatedEntity::AnimationUpdateAllowed() const { return !s_visibilityGated || (!IsRemoved() && IsVisible()); }

// The frame time is stored unscaled for IK and jiggles, and only the controller gets it scaled. At
// 0.02 seconds and a speed of 2 the controller moves on by 0.04 while IK still solves for 0.02.
// The cycle sound is updated even when the visibility gate holds the animation back.
void AnimatedEntity::ThinkFor(f32 seconds) {
  m_frameSeconds = seconds;
  if (m_controller && AnimationUpdateAllowed())
    m_controller->Update(seconds * m_animationSpeed, m_poseUpdateSuppressed);
  UpdateCycleSound();
}

void AnimatedEntity::Remove() {
  if (GetSoundEmitter()) {
    // Channels 2 and 3 are those that the child sound commands play on.
    StopChannelSounds(2);
    StopChannelSounds(3);
  }
  StopCycleSound();
  BaseEntity::Remove();
}

bool AnimatedEntity::CycleSoundPlaying() const {
  const SoundEmitter* emitter = GetSoundEmitter();
  SoundSystem* sound = SoundSystem::Get();
  if (!emitter || !sound) return false;
  // An entry can outlast its cue, so the channel number alone proves nothing; the handle must also
  // be live and its event valid.
  for (const SoundEmitter::Entry& e : emitter->entries)
    if (e.channel == kCycleSoundChannel && sound->IsLive(e.handle) && sound->IsEventValid(e.handle)) return true;
  return false;
}

void AnimatedEntity::StopCycleSound() {
  m_cycleSound = StringView();
  m_cycleSoundDistanceSq = kCycleSoundDefaultDistanceSq;
  if (GetSoundEmitter()) StopChannelSounds(kCycleSoundChannel);
}

// Follows the current sequence: a changed cue name stops the old sound and looks up the new cue's
// reach, then the distance to the listener decides on each call whether the channel should sound.
// The name and reach are kept between calls, so the lookup runs once per change.
void AnimatedEntity::UpdateCycleSound() {
  const AnimSequence* sequence = m_controller ? m_controller->Current() : nullptr;
  if (!sequence || IsRemoved()) {
    StopCycleSound();
    return;
  }
  SoundSystem* sound = SoundSystem::Get();
  const StringView name(sequence->cycleSound);
  if (!(name == m_cycleSound)) {
    StopCycleSound();
    m_cycleSound = name;
    const f32 reach = sound && name.len ? sound->CueMaximumDistance(NameTable::Intern(name)) : 0.0f;
    m_cycleSoundDistanceSq = reach * reach;
  }
  bool inReach = false;
  if (m_cycleSound.len && sound) {
    // The listener is kept at the sound's distance scale; the distance is measured back in world units.
    const f32 k = Sound_HackDistanceScale.value.f;
    const Vec3 d = GetTransform().position * k - sound->ListenerPosition();
    // With a scale of 0.5, an entity at 100 and a listener at world 90 (kept as 45) are 5 apart;
    // 25 / 0.25 gives 100, the square of 10 world units. A scale of 0 would divide by zero, so it
    // skips the conversion.
    const f32 distanceSq = k != 0.0f ? Dot(d, d) / (k * k) : Dot(d, d);
    // Strictly less, so a sequence without a cue or with a reach of 0 is not in reach at any
    // distance.
    inReach = distanceSq < m_cycleSoundDistanceSq;
  }
  if (!inReach) {
    // Only the channel is stopped. The name and reach stay, so the sound comes back when the
    // listener does, without a new lookup.
    if (GetSoundEmitter()) StopChannelSounds(kCycleSoundChannel);
    return;
  }
  // Also starts a cue again after it has ended, which keeps a cue that does not loop going for as
  // long as the sequence plays.
  if (!CycleSoundPlaying() && sound->Enabled() && Handle() != kNoEntityHandle)
    SoundEmitterComponent::StartSound(*this, kCycleSoundChannel, m_cycleSound, kSoundOnEntity);
}

// Null for an index out of range and for a chain without links, so callers need a single test.
IKChain* AnimatedEntity::LinkedChain(i32 chain) {
  if (chain < 0 || static_cast<u32>(chain) >= m_ik.ChainCount()) return nullptr;
  IKChain& c = m_ik.Chain(static_cast<u32>(chain));
  return c.links.Empty() ? nullptr : &c;
}

// Solves one chain now and puts the result into the pose. If the chain does not arrive, the pose
// is left alone unless forced, but the chain keeps the new target and direction. With force the
// result is true even when the target was not reached, so it cannot serve as a test for arrival.
bool AnimatedEntity::SolveIKImmediately(const Vec3& target, const Vec3& direction, i32 chain, bool force) {
  IKChain* c = LinkedChain(chain);
  if (!c || !m_pose || !target.IsValid() || !direction.IsValid()) return false;
  c->targetPosition = target;
  c->externalDirection = direction;
  // The chain is prepared from the pose, so the model-space bones are refreshed first; the second
  // refresh below passes the written chain on to them.
  m_pose->UpdateModel();
  m_ik.PrepareChain(static_cast<u32>(chain), *m_pose);
  const bool arrived = m_ik.SolveChain(static_cast<u32>(chain), GetTransform(), m_frameSeconds);
  if (!arrived && !force) return false;
  m_ik.WriteChainPose(static_cast<u32>(chain), *m_pose);
  m_pose->UpdateModel();
  return true;
}

void AnimatedEntity::ApplyIKChainContinuously(i32 chain, bool enable) {
  // A chain without links cannot be switched on, so AddBoneChangesToMasks does not write an empty
  // one.
  if (LinkedChain(chain)) m_applyContinuously[static_cast<u32>(chain)] = enable ? 1 : 0;
}

bool AnimatedEntity::SetIKSpeedFactor(f32 factor, i32 chain) {
  if (chain < 0 || static_cast<u32>(chain) >= m_ik.ChainCount() || !std::isfinite(factor)) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "AnimatedEntity::SetIKSpeedFactor: factor %f for chain %d refused for %s",
             static_cast<double>(factor), chain, Describe(text));
    return false;
  }
  m_ik.Chain(static_cast<u32>(chain)).speedMultiplier = factor;
  return true;
}

namespace {
// Built on first use and shared by all entities, as is the jiggle switch below.
Vector<Vec3>& ViewerList() {
  static Vector<Vec3> viewers;
  return viewers;
}
bool s_jigglesOn = true;
}  // namespace

// The positions are copied, so the caller's array need not outlive the call. A count of 0 leaves
// no viewers.
void AnimatedEntity::SetJiggleViewers(const Vec3* positions, u32 count) {
  ViewerList().Clear();
  for (u32 i = 0; i < count; ++i) ViewerList().PushBack(positions[i]);
}

void AnimatedEntity::SetJigglesSwitch(bool on) { s_jigglesOn = on; }

// The pointer is into the shared list and holds until the next SetJiggleViewers.
const Vec3* AnimatedEntity::JiggleViewers(u32& count) {
  count = ViewerList().Size();
  return ViewerList().Data();
}

bool AnimatedEntity::JigglesSwitch() { return s_jigglesOn; }

void AnimatedEntity::SetJiggleGroups(const Vector<JiggleGroupDesc>& groups) {
  if (!m_pose) return;
  // Starts from an empty component, so calling this again replaces the groups instead of adding to
  // them.
  m_jiggles = Game::JigglesComponent();
  m_pose->UpdateModel();
  m_jiggles.Setup(groups, *m_pose, GetTransform());
  // The frame the jiggles were last computed in; OnTransformSet uses it as the old frame of a
  // move.
  m_jiggleWorld = GetTransform();
}

void AnimatedEntity::OnTransformSet() {
  BaseEntity::OnTransformSet();
  if (m_jiggles.SystemCount() == 0) return;
  // By now the entity already has its new transform, so the old one has to come from
  // m_jiggleWorld. It is updated straight after, or the next move would be measured from too far
  // back.
  m_jiggles.OnTeleport(m_jiggleWorld, GetTransform());
  m_jiggleWorld = GetTransform();
}

// Writes the late pose changes and marks the bones they touch, so that the caller knows which ones
// differ from the animation. IK comes first and the model space is refreshed after it, because the
// jiggles work on the finished pose. Bone 0, the root, is not marked.
void AnimatedEntity::AddBoneChangesToMasks(BoneSet& mask) {
  if (!m_pose) return;
  if (m_ik.HasIK()) {
    for (u32 i = 0; i < m_ik.ChainCount(); ++i) {
      if (!m_applyContinuously[i]) continue;
      m_ik.WriteChainPose(i, *m_pose);
      for (const IKLink& l : m_ik.Chain(i).links)
        if (l.bone > 0) mask.Set(static_cast<u32>(l.bone));
    }
    // Runs whenever the model has IK, even if no chain is switched on.
    m_ik.ApplyIndividualConstraints(*m_pose);
    for (u32 i = 0; i < m_ik.IndividualBoneCount(); ++i)
      if (m_ik.IndividualBone(i).bone > 0) mask.Set(static_cast<u32>(m_ik.IndividualBone(i).bone));
    m_pose->UpdateModel();
  }
  if (m_jiggles.SystemCount() > 0) {
    const Vector<Vec3>& viewers = ViewerList();
    m_jiggles.Update(*m_pose, GetTransform(), FrameCounter, m_frameSeconds, viewers.Data(), viewers.Size(),
                     s_jigglesOn);
    m_jiggleWorld = GetTransform();
    // Jiggles may move bones anywhere in the skeleton, so each bone but the root is marked instead
    // of tracking them singly.
    for (u32 b = 1; b < m_pose->Skeleton().BoneCount(); ++b) mask.Set(b);
  }
}

void AnimatedEntity::StartActivity(EActivity activity, bool loop) {
  if (IsModelLoading()) {
    // One slot only: a later request during loading replaces an earlier one. The 0 is the mode for
    // playing, as against a still pose.
    m_pending = PendingActivity{activity, 0, static_cast<u8>(loop)};
    return;
  }
  if (!m_controller) return;  // no animated model: the request is dropped
  m_controller->PlayActivity(activity, loop, true);
  // Each start puts the rate back to 1, so a caller that wants another rate must set it after the
  // start.
  m_controller->SetRate(1.0f);
}

namespace {
// Zero is allowed and freezes the sequence; negative, infinite and NaN rates are refused.
bool UsableRate(f32 rate) { return std::isfinite(rate) && rate >= 0.0f; }
}  // namespace

bool AnimatedEntity::SetPlaybackRate(f32 rate) {
  if (!m_controller || !UsableRate(rate)) return false;
  m_controller->SetRate(rate);
  return true;
}

f32 AnimatedEntity::PlaybackRate() const { return m_controller ? m_controller->Rate() : 0.0f; }

// Multiplies the time given to the controller and, unlike the playback rate, survives the start of
// another activity.
bool AnimatedEntity::SetAnimationSpeed(f32 speed) {
  if (!UsableRate(speed)) return false;
  m_animationSpeed = speed;
  return true;
}

void AnimatedEntity::SetActivityPose(EActivity activity, u8 mode) {
  if (IsModelLoading()) {
    // The pending loop flag is left as it was, since a pose does not use it.
    m_pending.activity = activity;
    m_pending.mode = mode;
    return;
  }
  if (m_controller) m_controller->SetPose(activity, mode == 1);
}

// Restarts nothing when the activity is already current: only the loop flag changes and the time
// runs on. True means that the request went to StartActivity, which may still drop it for want of
// a controller.
bool AnimatedEntity::SetActivityIfChanged(EActivity activity, bool loop) {
  if (activity != CurrentActivity()) {
    StartActivity(activity, loop);
    return true;
  }
  if (m_controller) Access::SetLoop(*m_controller, loop);
  return false;
}

// Turns looping off and takes back the finished mark, so IsActivityFinished no longer reports an
// activity that had already ended.
void AnimatedEntity::KeepActivityPlaying() {
  if (!m_controller) return;
  Access::SetLoop(*m_controller, false);
  Access::ClearFinished(*m_controller);
}

bool AnimatedEntity::SetActivityByName(StringView name, bool loop) {
  bool found = false;
  const EActivity a = FindActivity(name, &found);
  // Tested through the flag because an unknown name and NONE both give 0, and NONE is a valid
  // request.
  if (!found) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Can't find activity name '%.*s' for entity: %s", static_cast<int>(name.len), name.ptr,
             Describe(text));
    return false;
  }
  StartActivity(a, loop);
  if (!IsReplica() && GetClass() == &s_class)
    WorldEntityTally::CountActed(WorldEntityTally::Kind::AnimatedEntity, GetActivityDuration(a));
  return true;
}

bool AnimatedEntity::HasSequenceForActivity(EActivity activity) const {
  return m_model && m_model->HasActivity(activity);
}

void AnimatedEntity::OnRenderModelChanged() {
  BaseEntity::OnRenderModelChanged();
  const AnimModel* animation = m_renderModel ? m_renderModel->animation : nullptr;
  // The second test keeps a model that was set by hand when the new render model brings no
  // animation; one that came from the render model is dropped with it.
  if (animation == m_model || (!animation && !m_modelFromRender)) return;
  SetAnimationModel(animation);
  // Set after SetAnimationModel, which clears it.
  m_modelFromRender = animation != nullptr;
  // The model's own sequences bring their frame commands; those of an earlier model go with it.
  m_frameCommands.Clear();
  for (u32 i = 0; animation && i < animation->SequenceCount(); ++i) {
    const FrameCommand* commands = nullptr;
    if (const u32 count = ModelSequenceFrameCommands(animation->Sequence(i), commands))
      SetFrameCommands(&animation->Sequence(i), commands, count);
  }
}

bool ModelHasActivity(const RenderModel& model, i32 activity) {
  return model.animation && model.animation->HasActivity(activity);
}

// Silent for a piece that is not animated or whose model lacks the activity, so a caller can pass
// any piece without asking first.
void StartPieceActivity(EngineEntity& piece, EActivity activity) {
  if (!piece.IsA(AnimatedEntity::s_class)) return;
  AnimatedEntity& animated = static_cast<AnimatedEntity&>(piece);
  if (animated.HasSequenceForActivity(activity)) animated.StartActivity(activity, false);
}

f32 AnimatedEntity::GetActivityDuration(EActivity activity) const {
  if (!m_model) return 0.0f;
  const f32 longest = m_model->LongestSequenceForActivity(activity);
  const f32 rate = m_controller ? std::fabs(m_controller->Rate()) : 1.0f;
  // A sequence of 2 seconds at rate 0.5 lasts 4. At rate 0 the plain length is returned instead of
  // a division by zero. The factor of SetAnimationSpeed is not taken into account.
  return rate > 0.0f && std::isfinite(rate) ? longest / rate : longest;
}

bool AnimatedEntity::ActivityUsesPoseParameter(EActivity activity, i32 poseParameter) const {
  const AnimSequence* s = m_model ? m_model->PickSequenceForActivity(activity) : nullptr;
  return s && s->UsesPoseParameter(poseParameter);
}

bool AnimatedEntity::CurrentSequenceUsesPoseParameter(i32 poseParameter) const {
  const AnimSequence* s = m_controller ? m_controller->Current() : nullptr;
  return s && s->UsesPoseParameter(poseParameter);
}

// Works out where a bone stands in the idle activity, in model space, without touching the live
// pose. Without an idle sequence the bone's rest position results, and a bone outside the skeleton
// gives identity.
Matrix4 AnimatedEntity::GetIdleBoneTransform(i32 bone) const {
  if (!m_model || bone < 0 || static_cast<u32>(bone) >= m_model->Skeleton().BoneCount()) return Matrix4::Identity();
  const AnimSkeleton& skeleton = m_model->Skeleton();
  static Vector<BoneTransform> s_offsets;  // the shared scratch pose
  const AnimSequence* idle = m_model->PickSequenceForActivity(kActivityIdle);
  // The buffer must hold the chain up to this bone and also every bone that the sampled sequences
  // cover. For bone 3 and an idle sequence of 40 bones that is 40 entries, not 4.
  u32 n = static_cast<u32>(bone) + 1;
  if (idle) {
    if (idle->boneCount > n) n = idle->boneCount;
    for (const AnimSequence* sub : idle->subSequences)
      if (sub->boneCount > n) n = sub->boneCount;
  }
  s_offsets.Resize(n);
  // The scratch buffer is static and still holds the last call's offsets, so it is cleared each
  // time.
  for (u32 b = 0; b < n; ++b) s_offsets[b] = BoneTransform{};
  BoneSet touched;
  if (idle) {
    // The time is that of whatever the controller plays now, which need not be the idle sequence.
    const f32 t = m_controller ? m_controller->Time() : 0.0f;
    idle->Sample(t, s_offsets.Data(), touched);
    for (const AnimSequence* sub : idle->subSequences) sub->Sample(t, s_offsets.Data(), touched);
  }
  // The root stays at rest, as the controller keeps it.
  BoneTransform result;
  // Walks from the bone up to the root and puts each parent in front. For bone 5 under bone 2
  // under bone 0 the result is local 0 * local 2 * local 5. The walk ends at a negative parent.
  for (i32 b = bone; b >= 0; b = skeleton.Parent(static_cast<u32>(b))) {
    const BoneTransform& rest = skeleton.Bind(static_cast<u32>(b));
    const BoneTransform& o = s_offsets[static_cast<u32>(b)];
    // Samples are offsets from the rest pose: translations add, and rotations multiply onto the
    // rest rotation. A bone that no sequence touched keeps its rest transform.
    const BoneTransform local =
        b > 0 && touched.Test(static_cast<u32>(b))
            ? BoneTransform{o.translation + rest.translation, (rest.rotation * o.rotation).Normalized()}
            : rest;
    result = local * result;
  }
  return Matrix4::Compose(Vec3(1, 1, 1), result.rotation, result.translation);
}

void AnimatedEntity::UpdatePoseNow() {
  if (m_controller) m_controller->EvaluatePoseNow();
}

EActivity AnimatedEntity::CurrentActivity() const { return m_controller ? m_controller->Activity() : kActivityNone; }

bool AnimatedEntity::IsCurrentSequenceFrameControlled() const {
  return m_controller && m_controller->Current() && m_controller->Current()->FrameControlled();
}

bool AnimatedEntity::SetCurrentSequencePosition(f32 t) { return m_controller && m_controller->HoldAt(t); }

bool AnimatedEntity::SetCurrentSequenceFrame(f32 frame) { return m_controller && m_controller->HoldAtFrame(frame); }

const char* AnimatedEntity::CurrentActivityName() const {
  const char* n = ActivityName(CurrentActivity());
  // An activity outside the table has a null name, so callers that print the result get text in
  // any case.
  return n ? n : "NONE";
}

bool AnimatedEntity::IsActivityFinished() const {
  // Without a controller the activity is NONE, which counts as finished, so a waiting caller does
  // not hang on an entity without animation.
  return CurrentActivity() == kActivityNone || (m_controller && m_controller->Finished());
}

// ReadActivityStateRecord must read the same fields in the same order and widths. The full flag is
// not in the stream, so both sides have to agree on it beforehand.
void AnimatedEntity::WriteActivityState(BitStreamDelta& stream, bool full) const {
  const Game::EntityAnimationComponent* c = m_controller;
  if (full) {
    stream.WriteUInt32(static_cast<u32>(c ? c->Activity() : 0));
    stream.WriteBool(c && Access::Looping(*c));
    stream.WriteUInt32(static_cast<u32>(c ? Access::LastActivity(*c) : 0));
  }
  f32 t = c && c->Current() ? c->Time() : 0.0f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  // The clamp keeps the product within 16 bits. A time of 0.5 becomes 32767.5, is sent as 32768
  // and comes back as about 0.500008.
  stream.WriteU16(static_cast<u16>(std::lround(t * 65535.0f)));
}

bool ReadActivityStateRecord(BitStreamDelta& stream, bool full, ActivityStateRecord& out) {
  out.full = full;
  if (full) {
    out.activity = stream.ReadUInt32();
    out.loop = stream.ReadBool();
    out.lastActivity = stream.ReadUInt32();
  }
  out.time = stream.ReadU16();
  // Failure is tested once at the end, so the record's values mean something only when this
  // returns true.
  return !stream.failed;
}

bool AnimatedEntity::ReadActivityState(BitStreamDelta& stream, bool full) {
  ActivityStateRecord record;
  if (!ReadActivityStateRecord(stream, full, record)) return false;
  // Checked after the whole record has been read, so a refused state still leaves the stream at
  // its end. Nothing of it is applied, not even the time.
  if (record.activity >= kActivityCount || record.lastActivity >= kActivityCount) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "AnimatedEntity::ReadActivityState: activity %u / %u outside the table for %s", record.activity,
             record.lastActivity, Describe(text));
    return false;
  }
  ApplyActivityState(record);
  return true;
}

namespace {
// Folds a difference on the unit circle into -0.5 to 0.5, so a step across the loop's seam counts
// as short.
f32 Centre(f32 t) { return t > 0.5f ? t - 1.0f : (t < -0.5f ? t + 1.0f : t); }
}  // namespace

f32 ActivityTimeDifference(f32 local, f32 remote, bool looping) {
  if (!looping) return local - remote;
  // For local 0.95 and remote 0.05 the folded values are -0.05 and 0.05, so the result is -0.1:
  // slightly behind, where a plain subtraction would give 0.9.
  return Centre(Centre(local) - Centre(remote));
}

// Brings the local controller in line with a received state. A full record may first change the
// activity or pose; a short one only carries the time. The time is corrected last, and only if a
// sequence is current.
void AnimatedEntity::ApplyActivityState(const ActivityStateRecord& record) {
  bool correct = true;
  if (record.full) {
    const EActivity a = static_cast<EActivity>(record.activity);
    const EActivity d = static_cast<EActivity>(record.lastActivity);
    const bool looping = m_controller && Access::Looping(*m_controller);
    if (!looping && a == kActivityNone) {
      // The sender plays nothing, so the end of its last activity is shown as a still pose, and
      // only if it is not the last one here already. A pose has no running time, so the correction
      // is skipped.
      if (!m_controller || d != Access::LastActivity(*m_controller)) SetActivityPose(d, 2);
      correct = false;
    } else {
      SetActivityIfChanged(a, record.loop);
    }
    // Written after the start or the pose, so that the sender's value is the one left standing.
    if (m_controller) Access::SetLastActivity(*m_controller, d);
  }
  Game::EntityAnimationComponent* c = m_controller;
  if (!correct || !c || !c->Current()) return;
  const f32 t = static_cast<f32>(record.time) / 65535.0f;
  const f32 diff = ActivityTimeDifference(c->Time(), t, Access::Looping(*c));
  // A stopped controller (speed 0) has no drift to measure: its time is left as it is.
  if (c->Rate() == 0.0f) return;
  // The difference is a share of the sequence and is turned into seconds before it is compared:
  // 0.1 of a 2 second sequence at rate 0.5 is 0.4 seconds. Smaller drifts are left alone to avoid
  // visible jumps.
  if (std::fabs(diff) * (c->Current()->duration / c->Rate()) > kActivityTimeCorrection) Access::SetTime(*c, t);
}

bool AnimatedEntity::ActivityCarriesCommand(EActivity activity, EFrameCommand kind) const {
  for (const SequenceCommands& c : m_frameCommands) {
    if (!c.sequence || c.sequence->activity != activity) continue;
    for (u32 i = 0; i < c.count; ++i)
      if (c.commands[i].kind == kind) return true;
  }
  return false;
}

// Each sequence has at most one entry, since a second call replaces the first; FireFrameCommands
// relies on that and stops at the first match. Only the pointer is stored, so the command array
// must outlive its entry.
void AnimatedEntity::SetFrameCommands(const AnimSequence* sequence, const FrameCommand* commands, u32 count) {
  for (SequenceCommands& c : m_frameCommands)
    if (c.sequence == sequence) {
      c.commands = commands;
      c.count = count;
      return;
    }
  m_frameCommands.PushBack({sequence, commands, count});
  PreloadFrameCommandAssets();
}

namespace {
// These kinds carry an effect name as their first token. A new kind that starts an effect has to
// be added here or its asset is not preloaded.
bool StartsEffect(EFrameCommand kind) {
  return kind == EFrameCommand::Effect || kind == EFrameCommand::EffectRotFree ||
         kind == EFrameCommand::EffectRotRoot || kind == EFrameCommand::LoopEffect ||
         kind == EFrameCommand::ChildEffect;
}
}  // namespace

// Collects the effects named by the commands of this model's sequences and hands them to the
// entity's asset holder, so they are requested before a command first fires. Entries for sequences
// of another model are passed over.
void AnimatedEntity::PreloadFrameCommandAssets() {
  if (!m_model) return;
  PreservedAssetSet set;
  for (u32 i = 0; i < m_model->SequenceCount(); ++i) {
    const AnimSequence* sequence = &m_model->Sequence(i);
    for (const SequenceCommands& c : m_frameCommands) {
      if (c.sequence != sequence) continue;
      for (u32 k = 0; k < c.count; ++k) {
        FrameCommandTokens t;
        if (!StartsEffect(c.commands[k].kind) || TokenizeFrameCommand(c.commands[k].parameters, 32, 512, t) < 2)
          continue;
        if (const u32 id = NameTable::Intern(t.token[0])) set.AddEffect(id);
      }
    }
  }
  // Returns before GetOrAdd, so an entity without effects does not get a holder component.
  if (set.effects.empty()) return;
  if (AssetsHolderComponent* holder = AssetsHolderComponent::GetOrAdd(this)) holder->AddAssets(set);
}

void AnimatedEntity::PlayGesture(StringView name, StringView slotToken, u32 tokens) {
  const AnimSequence* sequence = m_model ? m_model->FindSequenceByName(name) : nullptr;
  if (!sequence || !m_controller) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Cant find sequence '%.*s' for gesture frame command in '%s'", static_cast<int>(name.len),
             name.ptr, Describe(text));
    return;
  }
  // The slot token is read only when it was given; a lone sequence name means slot 0.
  const i32 slot = tokens >= 2 ? ParseFrameCommandInt(slotToken) : 0;
  if (slot != 0) {
    // The controller plays one gesture: another slot has nowhere to go.
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Gesture slot %d of sequence '%.*s' refused in '%s' (only slot 0 exists)", slot,
             static_cast<int>(name.len), name.ptr, Describe(text));
    return;
  }
  m_controller->SetOverlay(sequence, sequence->activity);
}

// Runs the commands that lie between two times of the sequence. The suppression flag drops them
// altogether; they are not kept for later.
void AnimatedEntity::FireFrameCommands(const AnimSequence& sequence, f32 from, f32 to) {
  if (m_frameCommandsSuppressed) return;
  for (const SequenceCommands& c : m_frameCommands) {
    if (c.sequence != &sequence) continue;
    const f32 rate = m_controller ? m_controller->Rate() : 1.0f;
    // Turns a share of the sequence into seconds at the current rate: with 2 seconds at rate 0.5
    // the scale is 4, so a delta of 0.1 becomes 0.4. Rate 0 gives 0 instead of a division by zero.
    const f32 scale = rate != 0.0f ? sequence.duration / rate : 0.0f;
    ForEachFiringCommand(c.commands, c.count, from, to, [&](const FrameCommand& command, f32 delta) {
      if (!IsReplica()) WorldEntityTally::CountActed(WorldEntityTally::Kind::FrameCommand);
      OnAnimFrameCommand(command, delta * scale);
    });
    return;
  }
}

i32 AnimatedEntity::FindModelBone(StringView name) const {
  // Attachments and placements follow the render model's pose, so its bones are the ones named here.
  return name.len ? GetBoneIndex(NameTable::Intern(name)) : -1;
}

void AnimatedEntity::ReleaseLoopEffect(u32 slot) {
  CORE_CHECK(slot < 2);
  if (EffectEntity* e = EffectEntity::FromHandle(m_loopEffects[slot])) e->StopAndKill(0.0f);
  // Cleared even when the handle no longer finds an effect, so the slot is free after the call in
  // any case.
  m_loopEffects[slot] = kNoEntityHandle;
}

// Places a free effect where the bone stands at this moment. No parent is passed, so it does not
// follow the bone afterwards, unlike the child and loop effects, which are spawned on the entity.
void AnimatedEntity::SpawnEffectAtBone(EFrameCommand kind, StringView effect, StringView boneName) {
  if (!m_world) return;
  i32 bone = FindModelBone(boneName);
  if (bone < 0) {
    // The pose has no such bone to place the effect at: it appears at the root, as attached kinds do.
    const StringView defName = Def() ? Def()->Name() : StringView();
    CORE_LOG(LOG_WARNING, "Cant find bone '%.*s' for effect '%.*s' in model '%.*s'", static_cast<int>(boneName.len),
             boneName.ptr, static_cast<int>(effect.len), effect.ptr, static_cast<int>(defName.len),
             defName.ptr ? defName.ptr : "");
    bone = 0;
  }
  const Transform boneWorld = Transform::Decompose(BoneWorldMatrix(bone));
  Transform place;
  if (kind == EFrameCommand::EffectRotFree)
    place.SetPositionAndRotation(boneWorld.position, Quat::Identity());
  else if (kind == EFrameCommand::EffectRotRoot)  // bone 0 is the entity itself
    place.SetPositionAndRotation(boneWorld.position, Transform::Decompose(BoneWorldMatrix(0)).rotation);
  else
    place.SetPositionAndRotation(boneWorld.position, boneWorld.rotation);
  const u32 id = NameTable::Intern(effect);
  if (!id) return;
  EffectEntity::SpawnWithParams(id, *m_world, m_layerMask, place.ToMatrix(), Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 1), 1.0f,
                                1.0f, 1.0f, 1.0f, m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
}

// Carries out one command by splitting its parameter text into tokens. A wrong number of tokens
// drops the command, for some kinds with a log line and for others silently. The time argument is
// not used here but is there for overrides.
void AnimatedEntity::OnAnimFrameCommand(const FrameCommand& command, f32) {
  const char* text = command.parameters ? command.parameters : "";
  const StringView defName = Def() ? Def()->Name() : StringView();
  const int defLen = static_cast<int>(defName.len);
  const char* defText = defName.ptr ? defName.ptr : "";
  FrameCommandTokens t;
  switch (command.kind) {
    case EFrameCommand::Sound:
      if (Handle() != kNoEntityHandle) SoundEmitterComponent::StartSound(*this, 0, StringView(text), kSoundOnEntity);
      break;
    case EFrameCommand::ChildSound: {
      const u32 n = TokenizeFrameCommand(text, 3, 128, t);
      if (n < 2) {
        CORE_LOG(LOG_ERROR, "Not enough parameters for frame command 'child_sound' in model '%.*s'", defLen, defText);
        break;
      }
      i32 bone = FindModelBone(t.token[0]);  // the cue follows the bone's world matrix in the render pose
      if (bone < 0) {
        CORE_LOG(LOG_ERROR, "Cant find bone '%.*s' in model '%.*s'", static_cast<int>(t.token[0].len), t.token[0].ptr,
                 defLen, defText);
        bone = 0;
      }
      // A third token of 1 picks channel 3, anything else channel 2; StopSound below uses the same
      // rule, so the two must change together.
      const i32 channel = n >= 3 && ParseFrameCommandInt(t.token[2]) == 1 ? 3 : 2;
      // A cue on a channel other than 0 replaces what the channel held.
      SoundEmitterComponent::StartSound(*this, channel, t.token[1], bone);
      break;
    }
    case EFrameCommand::LoopEffect: {
      const u32 n = TokenizeFrameCommand(text, 3, 512, t);
      if (n < 2) break;
      const i32 slot = n == 3 ? ParseFrameCommandInt(t.token[2]) : 0;
      if (slot != 0 && slot != 1) {
        CORE_LOG(LOG_ERROR,
                 "AnimatedEntity. Invalid slot %d for attach loop effect '%.*s' in model '%.*s' (max allowed %d)", slot,
                 static_cast<int>(t.token[0].len), t.token[0].ptr, defLen, defText, 2);
        break;
      }
      // The slot is freed before the new effect is created, so the old one ends even if the new
      // name or the world is missing.
      ReleaseLoopEffect(static_cast<u32>(slot));
      const i32 bone = FindModelBone(t.token[1]);
      if (bone < 0)
        CORE_LOG(LOG_WARNING, "AnimatedEntity. Cant find bone '%.*s' for attach loop effect in model '%.*s'",
                 static_cast<int>(t.token[1].len), t.token[1].ptr, defLen, defText);
      const u32 id = NameTable::Intern(t.token[0]);
      if (!id || !m_world) break;
      // Left running: it ends with the sequence, a "stop_effect" or the next effect for the slot.
      if (EffectEntity* e = EffectEntity::Spawn(id, *m_world, m_layerMask, false, this, bone < 0 ? 0 : bone))
        m_loopEffects[slot] = e->Handle();
      break;
    }
    // Frees slot 0 only; an effect in slot 1 keeps running past this command.
    case EFrameCommand::StopEffect: ReleaseLoopEffect(0); break;
    case EFrameCommand::Effect:
    case EFrameCommand::EffectRotFree:
    case EFrameCommand::EffectRotRoot:
      // Exactly two tokens, effect and bone, are accepted; one or three drop the command without a
      // message.
      if (TokenizeFrameCommand(text, 32, 512, t) == 2) SpawnEffectAtBone(command.kind, t.token[0], t.token[1]);
      break;
    case EFrameCommand::ChildEffect:
      if (TokenizeFrameCommand(text, 32, 512, t) == 2 && m_world) {
        const u32 id = NameTable::Intern(t.token[0]);
        const i32 bone = FindModelBone(t.token[1]);
        // No handle is kept, so StopEffect cannot end this one as it ends a loop effect. An
        // unknown bone falls back to bone 0.
        if (id) EffectEntity::Spawn(id, *m_world, m_layerMask, true, this, bone < 0 ? 0 : bone);
      }
      break;
    case EFrameCommand::ChildLight:
      if (TokenizeFrameCommand(text, 32, 512, t) == 2 && m_world) {
        EntityDefTable* defs = EntityDefTable::Get();
        const EntityDef* def = defs ? defs->Find(NameTable::Intern(t.token[0])) : nullptr;
        if (!def) break;
        // Created at identity, since attaching it to the bone below is what gives it its place.
        EngineEntity* light = m_world->Container().CreateEntity(def, LightEntity::s_class, Guid(), 0, m_layerMask,
                                                                nullptr, Transform::Identity(), 0, nullptr, false);
        const i32 bone = FindModelBone(t.token[1]);
        // The new entity may already be marked as removed when creation returns, and such a one
        // must not be attached.
        if (light && !light->IsRemoved()) AttachChild(light, bone < 0 ? 0 : bone);
      }
      break;
    case EFrameCommand::SetSkin:
      if (*text) SetSkin(NameTable::Intern(StringView(text)));
      break;
    case EFrameCommand::StopSound: {
      const u32 n = TokenizeFrameCommand(text, 1, 10, t);
      // Only an emitter the entity already has: stopping creates nothing.
      if (GetSoundEmitter()) StopChannelSounds(n == 1 && ParseFrameCommandInt(t.token[0]) == 1 ? 3 : 2);
      break;
    }
    case EFrameCommand::PlayGesture: {
      const u32 n = TokenizeFrameCommand(text, 2, 64, t);
      if (n >= 1) PlayGesture(t.token[0], t.token[1], n);
      break;
    }
    default: break;  // derived classes' kinds
  }
}
