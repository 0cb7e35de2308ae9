// Animation of an entity's model: one current sequence picked by activity (with transitions between
// activities), an optional overlay, and up to four earlier sequences that fade out after a switch.
// Each frame `Update` advances their times, samples and blends them into the entity's pose, lets the
// entity add its own bone changes, and reports the sequence events between the previous and the new
// time.
//
// Sequences hold bone offsets from the rest pose at evenly spaced keys (a model built in code here;
// model files bring them later). Times are normalised 0..1 over a sequence's duration. Random picks and
// random starts draw from the shared Lehmer generator. Bone masks are 256-bit sets; bone 0 (the model
// root) is never written: a sequence that touches it has that bit cleared, logged once per model.
//
// Main thread; the work poses are per component.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Entity/AnimationPose.h"

constexpr i32 kTransitionActivity = 4;

struct AnimSequence {
  const char* name = "";  // looked up by gestures
  i32 activity = 0;
  f32 duration = 1.0f;                         // seconds
  f32 randomStartRange = 0.0f;                 // normalised time
  f32 defaultBlendOut = 0.2f;                  // seconds
  f32 weight = 1.0f;                           // of the weighted pick among sequences of one activity
  i32 transitionFrom = -1, transitionTo = -1;  // for transition sequences
  struct BlendOut {
    i32 activity;
    f32 seconds;
  };
  Vector<BlendOut> blendOuts;
  // keys[k * boneCount + b]: the offset of bone b at time k / (keyCount − 1).
  u32 boneCount = 0, keyCount = 0;
  Vector<BoneTransform> keys;
  Vector<u8> touches;                            // per bone: the sequence animates it
  Vector<const AnimSequence*> subSequences;      // blend children
  i32 poseParameterX = -1, poseParameterY = -1;  // the pose parameters that blend it; -1 none
  const char* cycleSound = "";                   // the cue that loops while it plays; "" none
  // How its time runs: kAnimControlFrame holds it where its owner puts it (a frame, or a position),
  // otherwise the clock moves it.
  u8 controlKind = 0;
  static constexpr u8 kAnimControlFrame = 12;
  bool FrameControlled() const { return controlKind == kAnimControlFrame; }

  // Whether it or one of its blend children is blended by the pose parameter.
  bool UsesPoseParameter(i32 parameter) const;
  f32 BlendTimeTo(i32 activity) const;
  // Offsets at normalised time t into out[0..boneCount), marking the bones it animates.
  void Sample(f32 t, BoneTransform* out, BoneSet& touched) const;
};

class AnimModel {
 public:
  explicit AnimModel(const AnimSkeleton& skeleton) : m_skeleton(&skeleton) {}
  void AddSequence(const AnimSequence* sequence) { m_sequences.PushBack(sequence); }
  const AnimSkeleton& Skeleton() const { return *m_skeleton; }
  // Whether any sequence is of the activity; draws nothing from the shared random sequence.
  bool HasActivity(i32 activity) const;
  // Weighted random pick among the non-transition sequences of the activity; null when none.
  const AnimSequence* PickSequenceForActivity(i32 activity) const;
  // The longest duration (seconds) among the sequences the pick chooses from; 0 when none.
  f32 LongestSequenceForActivity(i32 activity) const;
  const AnimSequence* FindTransition(i32 fromActivity, i32 toActivity) const;
  // The first sequence of that name (exact); null when none.
  const AnimSequence* FindSequenceByName(StringView name) const;
  u32 SequenceCount() const { return m_sequences.Size(); }
  const AnimSequence& Sequence(u32 i) const { return *m_sequences[i]; }
  bool m_rootWarned = false;

 private:
  const AnimSkeleton* m_skeleton;
  Vector<const AnimSequence*> m_sequences;
};

// What the entity adds to its animation (its virtual operations 31–33).
class IAnimatedEntity {
 public:
  virtual ~IAnimatedEntity() = default;
  virtual void AddBoneChangesToMasks(BoneSet& /*mask*/) {}
  virtual void OnAnimationChanged() {}
  virtual void OnSequenceEvents(const AnimSequence& /*sequence*/, f32 /*from*/, f32 /*to*/) {}
  virtual void ApplyDirtyBones(const BoneSet& /*bones*/) {}
};

struct BlendOutSlot {
  const AnimSequence* sequence = nullptr;  // null: free
  f32 time = 0.0f, rate = 0.0f, weight = 1.0f;
  f32 blendDuration = 0.0f;  // seconds
  u8 advancing = 0;
};

// In the game namespace: the engine's component table keeps a placeholder record of this name
// (Engine/Entity/EngineComponents.h) until it takes this type.
namespace Game {
class EntityAnimationComponent {
 public:
  EntityAnimationComponent(IAnimatedEntity* owner, const AnimModel& model, AnimPose& pose)
      : m_owner(owner), m_model(&model), m_pose(&pose) {}

  void Update(f32 dt, bool skipPose);
  // The pose of the current times at once (no time passes, no events), with the owner's bone changes;
  // the bones it wrote.
  BoneSet EvaluatePoseNow();
  void PlayActivity(i32 activity, bool loop, bool randomStart);
  void Play(const AnimSequence* sequence, i32 activity, bool transition, bool loop, bool randomStart);
  const AnimSequence* SetPose(i32 activity, bool atStart);
  // The gesture: played once over the current activity from time 0, its events reported as well.
  void SetOverlay(const AnimSequence* sequence, i32 activity);
  const AnimSequence* Overlay() const { return m_overlay; }

  const AnimSequence* Current() const { return m_current; }
  i32 Activity() const { return m_activity; }
  f32 Time() const { return m_time; }
  bool Finished() const { return m_finished; }
  // The activity is still in the transition sequence (activity 4) that leads into it.
  bool InTransition() const { return m_current && m_transition; }
  f32 Rate() const { return m_rate; }
  void SetRate(f32 rate) { m_rate = rate; }
  // A frame-controlled current sequence held at normalised time `t` (held to 0..1), or at key frame
  // `frame`; a negative frame lets the clock run it again. False, changing nothing, when the current
  // sequence is not frame-controlled or the value is no number.
  bool HoldAt(f32 t);
  bool HoldAtFrame(f32 frame);
  bool Held() const { return m_held; }
  const BlendOutSlot& Slot(u32 i) const { return m_slots[i]; }
  u32 RingPosition() const { return m_ring; }

 private:
  friend struct AnimationControllerAccess;  // the animated entity's loop, time and last-activity edits
  void AdvanceTime(f32 dt, bool skipPose, BoneSet& mask);
  void ComputePose(BoneSet& mask);
  void PlayPicked(i32 activity, bool loop, bool randomStart, i32 fromActivity);

  IAnimatedEntity* m_owner;
  const AnimModel* m_model;
  AnimPose* m_pose;
  i32 m_lastActivity = 0, m_activity = 0;
  bool m_loopRequest = false;
  const AnimSequence* m_current = nullptr;
  f32 m_time = 0.0f, m_previousTime = 0.0f, m_rate = 1.0f;
  bool m_finished = false, m_finishOnNextUpdate = false, m_looping = false, m_transition = false;
  bool m_held = false;  // a frame-controlled sequence stands where its owner put it
  const AnimSequence* m_overlay = nullptr;
  i32 m_overlayActivity = 0;
  f32 m_overlayPreviousTime = 0.0f, m_overlayTime = 0.0f;
  u32 m_ring = 0;
  BlendOutSlot m_slots[4];
  BoneSet m_lastMask;
  Vector<BoneTransform> m_work, m_work2;
};
}  // namespace Game
