// `AnimatedEntity`: the game entity whose model is animated. It plays activities (named animation
// states) on its animation controller, keeps a request made while its model loads until the model
// arrives, stores the activity that its level placement names, and replicates the activity state
// (current activity, loop flag, last activity and the normalised time) so that a client's replica
// plays what the server plays, correcting its time only when the two drift apart by more than 0.3 s.
// After each animated pose it applies its definition's IK and steps its model's jiggle bones; the
// frame commands of the playing sequence reach `OnAnimFrameCommand`.
//
// The animation model comes with the entity's render model (`RenderModel::animation`), taken at every
// render model change; `SetAnimationModel` is the entity's model change itself. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Entity/IKComponent.h"
#include "Game/Entity/JigglesComponent.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/FrameCommands.h"

class BitStreamDelta;
class PropertyValue;
struct RenderModel;
class ScriptTable;
class XmlNode;

// A request made while the model loads; mode 0 plays, 1 poses at the start, 2 poses at the end.
struct PendingActivity {
  EActivity activity = kActivityNone;
  u8 mode = 0;
  u8 loop = 0;
};

// The read side of an activity-state record, before it is applied.
struct ActivityStateRecord {
  bool full = false;
  u32 activity = 0, lastActivity = 0;
  bool loop = false;
  u16 time = 0;
};

// Drift (in seconds of the sequence) above which a replica takes the server's time.
constexpr f32 kActivityTimeCorrection = 0.3f;

class alignas(16) AnimatedEntity : public BaseEntity, public IAnimatedEntity {
 public:
  static ClassDescriptor s_class;

  // The actions "SetActivity" and "SetActivityLooped": the action's text names the activity.
  static const PropertyTable s_properties;

  AnimatedEntity();
  ~AnimatedEntity() override;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // The model change: the controller restarts on the new model (none: no controller), and the request
  // kept while the model loaded is replayed, then dropped in any case.
  void SetAnimationModel(const AnimModel* model);
  const AnimModel* AnimationModel() const { return m_model; }
  // A new render model brings its animation; one without animation ends the one the former render
  // model brought (an animation set by hand stays).
  void OnRenderModelChanged() override;
  Game::EntityAnimationComponent* Controller() { return m_controller; }
  const Game::EntityAnimationComponent* Controller() const { return m_controller; }
  AnimPose* Pose() { return m_pose; }
  // Posing by named pose parameters ("LegX", "LegY", "LegZ") in place of activities: mode 1 while the
  // car parts' legs animation poses the model so, 0 otherwise. The values are held by parameter name,
  // in place: enough for the most any model carries (a track's two drive spins and eight road wheels'
  // spins and suspensions) with room to spare. Blending them into the pose is the animation's.
  static constexpr u32 kMaxPoseParameters = 24;
  u8 PoseParameterMode() const { return m_poseParameterMode; }
  void SetPoseParameterMode(u8 mode) { m_poseParameterMode = mode; }
  // 0 for a parameter never set.
  f32 GetPoseParameter(u32 nameId) const {
    for (u32 i = 0; i < m_poseParameterCount; ++i)
      if (m_poseParameters[i].nameId == nameId) return m_poseParameters[i].value;
    return 0.0f;
  }
  // False, changing nothing, when kMaxPoseParameters other parameters are held.
  bool SetPoseParameter(u32 nameId, f32 value) {
    for (u32 i = 0; i < m_poseParameterCount; ++i)
      if (m_poseParameters[i].nameId == nameId) return m_poseParameters[i].value = value, true;
    if (m_poseParameterCount == kMaxPoseParameters) return false;
    m_poseParameters[m_poseParameterCount++] = {nameId, value};
    return true;
  }

  // Engine spawn, the game layer's, then the placement's "Activity" (or else the definition's
  // "spawn_activity") started looped.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // "activity" sets the saved activity and plays it looped; "model" clears it and stops the
  // animation before the model changes.
  bool SetAttribute(StringView name, StringView text) override;
  // Spawn also reads "Activity".
  bool SpawnReadsAttribute(StringView name) const override;
  bool GetAttribute(StringView name, PropertyValue& value) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  // The controller's frame step with the game clock's frame time, then the cycle sound.
  void Think() override;
  // While the visibility-gated update is on, an entity whose removal has started or whose render item
  // no active view drew skips the controller's step (its pose and frame commands wait where they are);
  // the cycle sound is still tended, as hearing does not depend on being seen.
  void ThinkFor(f32 seconds);
  // The process-wide switch of that gate, off unless a client's view code turns it on: a machine
  // without views (a battle server) would otherwise freeze every animation.
  static void SetVisibilityGatedUpdate(bool on);
  static bool VisibilityGatedUpdate();
  // Whether the gate lets this entity's animation step run now.
  bool AnimationUpdateAllowed() const;
  // Stops the attached sounds (channels 2 and 3) and the cycle sound, then the game layer's removal.
  void Remove() override;

  // Starting an activity plays it at playback rate 1.
  void StartActivity(EActivity activity, bool loop);
  // The playing sequence's playback rate (1 is normal, 0 stands still; 0 without a controller).
  // Refused (false, changing nothing) without a controller or for a rate that is not a finite number
  // at or above 0; the next started activity plays at 1 again.
  bool SetPlaybackRate(f32 rate);
  f32 PlaybackRate() const;
  // The entity's own animation speed: every step of its controller runs for the frame time times it,
  // whatever activity plays (1 normal). Refused (false) as a playback rate is.
  bool SetAnimationSpeed(f32 speed);
  f32 AnimationSpeed() const { return m_animationSpeed; }
  void SetActivityPose(EActivity activity, u8 mode);
  // True when it started the activity; otherwise only the loop flags of the running sequence change.
  bool SetActivityIfChanged(EActivity activity, bool loop);
  // Clears the current sequence's loop and finished flags without restarting it: a sequence that ran
  // to its end stays current there instead of ending at the next update.
  void KeepActivityPlaying();
  // False (ERROR naming the entity) for a name that is not an activity; names are case-sensitive.
  bool SetActivityByName(StringView name, bool loop);
  bool HasSequenceForActivity(EActivity activity) const;
  // Seconds the longest sequence of the activity lasts at the controller's speed; 0 without a model or
  // such a sequence. A stopped controller (speed 0) gives the sequence's own length, not an infinity.
  f32 GetActivityDuration(EActivity activity) const;
  // Whether the sequence the model picks for the activity (a weighted random pick, so the answer may
  // vary when several share it), or one of its blend children, is blended by the pose parameter.
  bool ActivityUsesPoseParameter(EActivity activity, i32 poseParameter) const;
  bool CurrentSequenceUsesPoseParameter(i32 poseParameter) const;
  // The bone relative to the model root in the IDLE pose at the controller's current time (the bind
  // pose without an IDLE sequence, the identity without a model), whatever plays now: points that must
  // not follow the animation are placed with it. One shared scratch pose: not re-entrant.
  Matrix4 GetIdleBoneTransform(i32 bone) const;
  // The controller's pose now, without waiting for the next frame.
  void UpdatePoseNow();
  EActivity CurrentActivity() const;
  // The playing sequence is frame-controlled: its owner sets where it stands. The position (0..1) or
  // key frame (negative: the clock runs it again) of such a sequence; false for any other.
  bool IsCurrentSequenceFrameControlled() const;
  bool SetCurrentSequencePosition(f32 t);
  bool SetCurrentSequenceFrame(f32 frame);
  const char* CurrentActivityName() const;
  bool IsActivityFinished() const;
  // The current activity is still playing the transition that leads into it.
  bool IsActivityInTransition() const { return m_controller && m_controller->InTransition(); }
  // Frame commands are registered for some sequence of the model.
  bool HasFrameCommands() const { return !m_frameCommands.Empty(); }
  EActivity SavedActivity() const { return m_savedActivity; }
  const PendingActivity& Pending() const { return m_pending; }

  // The activity state: with `full` activity, loop and last activity, then always the time as 16 bits.
  void WriteActivityState(BitStreamDelta& stream, bool full) const;
  // Reads the whole record first; a failed read or an activity outside the table (ERROR naming the
  // entity) applies nothing and returns false.
  bool ReadActivityState(BitStreamDelta& stream, bool full);
  void ApplyActivityState(const ActivityStateRecord& record);

  // IK from the definition's "IK" table (read at the model change). Chains are addressed by their
  // index in the definition; an invalid one stays without links and answers false.
  // Solves the chain toward the world target now and, when it arrives (or `force`), writes it into
  // the pose.
  bool SolveIKImmediately(const Vec3& target, const Vec3& direction, i32 chain, bool force);
  // While set, every frame writes the chain's last solved rotations over the animated pose.
  void ApplyIKChainContinuously(i32 chain, bool enable);
  // False (ERROR) for a factor that is not finite or a chain that does not exist.
  bool SetIKSpeedFactor(f32 factor, i32 chain);
  const Game::IKComponent& IK() const { return m_ik; }
  // The chain with its links for callers that steer it (pole, joint limits); null as above.
  IKChain* EditableIKChain(i32 chain) { return LinkedChain(chain); }

  // The model's jiggle groups (after SetAnimationModel): bones that swing behind the animated skeleton,
  // stepped after the IK while a viewer is within 100 units and the global switch is on. A jump of the
  // entity carries them along without a swing.
  void SetJiggleGroups(const Vector<JiggleGroupDesc>& groups);
  const Game::JigglesComponent& Jiggles() const { return m_jiggles; }
  void EnableJiggles(bool on) { m_jiggles.enabled = on; }
  // The world positions of the active views, and the global jiggle switch (the view code sets both).
  static void SetJiggleViewers(const Vec3* positions, u32 count);
  static void SetJigglesSwitch(bool on);
  // What the view code set last: the viewers (count into `count`) and the switch.
  static const Vec3* JiggleViewers(u32& count);
  static bool JigglesSwitch();
  void OnTransformSet() override;

  // The frame commands of a sequence of the model, in stored order (the caller keeps them alive).
  void SetFrameCommands(const AnimSequence* sequence, const FrameCommand* commands, u32 count);
  // Whether a sequence of the activity carries a frame command of that kind.
  bool ActivityCarriesCommand(EActivity activity, EFrameCommand kind) const;
  // The commands of the sequence in the step from `from` to `to`, each handed to OnAnimFrameCommand;
  // nothing while frame commands are suppressed.
  void FireFrameCommands(const AnimSequence& sequence, f32 from, f32 to);
  // The kinds every animated entity carries out: sounds, attached sounds, one-shot, attached and
  // looping effects, attached lights and the skin; derived classes add theirs and call this for the rest.
  virtual void OnAnimFrameCommand(const FrameCommand& command, f32 secondsSince);
  // The looping effect held in slot 0 or 1 (none: kNoEntityHandle).
  EntityHandle LoopEffect(u32 slot) const { return m_loopEffects[slot]; }
  // Lets the effect in the slot stop emitting; it removes itself once its particles are gone.
  void ReleaseLoopEffect(u32 slot);

  // The playing sequence's "cycle_sound" loops on channel 1 while the listener is within the cue's
  // reach (the cue's maximum distance, at the sound's distance scale); out of reach, without a sequence
  // or once the entity is removed it stops.
  void UpdateCycleSound();
  void StopCycleSound();
  StringView CycleSound() const { return m_cycleSound; }
  f32 CycleSoundDistanceSq() const { return m_cycleSoundDistanceSq; }
  static constexpr f32 kCycleSoundDefaultDistanceSq = 10000.0f;
  static constexpr i32 kCycleSoundChannel = 1;

  // The effects the frame commands of the model's sequences start, kept loaded while the entity lives.
  void PreloadFrameCommandAssets();

  bool m_frameCommandsSuppressed = false;
  bool m_poseUpdateSuppressed = false;

 protected:
  // The playing sequence changed (a new activity, a transition, a pose or a finished sequence).
  virtual void OnSequenceChanged() {}
  // A new sequence ends both looping effects of the one before.
  void OnAnimationChanged() override {
    ReleaseLoopEffect(0);
    ReleaseLoopEffect(1);
    OnSequenceChanged();
  }
  void OnSequenceEvents(const AnimSequence& sequence, f32 from, f32 to) override {
    FireFrameCommands(sequence, from, to);
  }
  // After the animated pose: the continuous IK chains, then the single-bone constraints.
  void AddBoneChangesToMasks(BoneSet& mask) override;

 private:
  void ReleaseController();
  // The bone of the render model named `name`; -1 without a mesh item or for an empty or unknown name.
  i32 FindModelBone(StringView name) const;
  // The one-shot effect commands: the effect placed at the bone's pose and left where it was made.
  void SpawnEffectAtBone(EFrameCommand kind, StringView effect, StringView bone);
  IKChain* LinkedChain(i32 chain);
  void PlayGesture(StringView sequence, StringView slot, u32 tokens);
  bool CycleSoundPlaying() const;

  PendingActivity m_pending;
  struct PoseParameterValue {
    u32 nameId = 0;
    f32 value = 0.0f;
  } m_poseParameters[kMaxPoseParameters];
  u32 m_poseParameterCount = 0;
  u8 m_poseParameterMode = 0;
  Game::EntityAnimationComponent* m_controller = nullptr;
  AnimPose* m_pose = nullptr;
  const AnimModel* m_model = nullptr;
  bool m_modelFromRender = false;  // m_model came with the render model
  EActivity m_savedActivity = kActivityNone;
  Game::IKComponent m_ik;
  Vector<u8> m_applyContinuously;  // per chain
  f32 m_frameSeconds = 0.0f;
  f32 m_animationSpeed = 1.0f;
  struct SequenceCommands {
    const AnimSequence* sequence;
    const FrameCommand* commands;
    u32 count;
  };
  Vector<SequenceCommands> m_frameCommands;
  Game::JigglesComponent m_jiggles;
  EntityHandle m_loopEffects[2] = {kNoEntityHandle, kNoEntityHandle};
  Transform m_jiggleWorld = Transform::Identity();  // where the last jiggle step saw the entity
  StringView m_cycleSound;                          // a view into the sequence's data
  f32 m_cycleSoundDistanceSq = kCycleSoundDefaultDistanceSq;
};

// The start a thrown piece of a destruction gets: an animated piece whose model has a sequence for the
// activity plays it once; any other piece is left as it is.
void StartPieceActivity(EngineEntity& piece, EActivity activity);
// Whether the render model's animation has a sequence of the activity (the blow effects' choice of an
// animated piece).
bool ModelHasActivity(const RenderModel& model, i32 activity);

// Reads an activity-state record without applying it; false when a field failed.
bool ReadActivityStateRecord(BitStreamDelta& stream, bool full, ActivityStateRecord& out);
// The difference of two normalised times: for looping sequences both and the difference are taken
// into [-0.5, 0.5] so that 0.98 against 0.02 is 0.04 apart, not 0.96.
f32 ActivityTimeDifference(f32 local, f32 remote, bool looping);
