// The entity animation system: the poses of entities that animate through an
// `AnimatedEntityProxyComponent` (their animation, IK chains and jiggle bones working on the pose the
// owner keeps in the component), written into the entity's model instance.
//
// Evaluation fills a pose buffer (exactly kPoseBufferBones `BonePose`s, local transforms of the
// skeleton's bones) and the component's two masks: the bones the evaluation produced and those whose
// attached entities must follow. Application writes the produced bones into the model instance: a
// written bone takes its new local transform under its parent, a bone left out keeps its local
// transform under a parent that moved, so the instance's model-space matrices stay one skeleton. Bone 0
// is the entity itself and never in the pose mask; a rotation that is not unit length is a broken
// invariant.
//
// The system keeps, per worker (the task graph's worker count, 1 without one), one output buffer and
// four scratch buffers, sized once at construction: evaluating allocates nothing. The character's
// pose rebinding uses worker 0's. One system per level world (its owner makes it; the world's entities
// find it through their world's services).
//
// Main thread for ApplyPoseNow and the rebinding; EvaluatePose and ApplyPose touch only the
// component's entity, its pose and its attached children, with the buffers of one worker.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct AnimatedEntityProxyComponent;
class EntityWorld;

constexpr u32 kPoseBufferBones = 256;
constexpr u32 kPoseScratchBuffers = 4;

struct BonePose {
  Vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
  Quat rotation = Quat::Identity();
};
using PoseBuffer = Vector<BonePose>;

class EntityAnimationSystem {
 public:
  explicit EntityAnimationSystem(u32 workers);
  // The task graph's worker count, or 1 without a task graph.
  static u32 DefaultWorkerCount();

  u32 WorkerCount() const { return m_output.Size(); }
  PoseBuffer& Output(u32 worker) { return m_output[worker]; }
  PoseBuffer* Scratch(u32 worker) { return m_scratch[worker].Data(); }

  // Nothing without a component or its entity. The masks are cleared and every bone of the model
  // instance starts at the identity; the animation's pose at its current times (no time passes, no
  // events), then the active IK chains and single-bone constraints, fill the bones they produce.
  // Jiggle bones are stepped by the owner's own frame (they simulate over time) and are not touched.
  static void EvaluatePose(AnimatedEntityProxyComponent* component, PoseBuffer& pose, PoseBuffer* scratch);
  // The produced bones into the model instance, then the children hanging from attachment-mask bones
  // follow their bones.
  static void ApplyPose(AnimatedEntityProxyComponent* component, const PoseBuffer& pose);
  // As ApplyPose, with the instance marked changed and the scene item placed at once; the children
  // follow only while the component's no-child-update flag is clear.
  static void ApplyPoseNow(AnimatedEntityProxyComponent* component, const PoseBuffer& pose);
  // The character's rebinding: its animation's pose evaluated and written now, with worker 0's
  // buffers.
  void RebindPose(AnimatedEntityProxyComponent* component);

  // Once a world update, after the entities' own updates: every animated entity of the world that
  // is not removed, not skipped and does not hang from an animated parent is posed (evaluated and
  // applied, then its animated children after it), and the entities whose bones moved are placed
  // again. Worker 0's buffers; the list is kept between updates. Returns how many were posed.
  u32 Update(EntityWorld& world);
  // What the updates did: entities posed and, of them, those with bones produced.
  u64 PosedTotal() const { return m_posed; }
  u64 MovedTotal() const { return m_moved; }

 private:
  void ProcessHierarchy(AnimatedEntityProxyComponent* component);

  Vector<PoseBuffer> m_output;
  Vector<Vector<PoseBuffer>> m_scratch;
  Vector<AnimatedEntityProxyComponent*> m_listed;
  u64 m_posed = 0, m_moved = 0;
};
