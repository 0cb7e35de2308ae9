#include "Game/Entity/Animation/EntityAnimationSystem.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Threading/TaskGraph.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/EntityHitCollision.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Entity/IKComponent.h"

namespace {

static_assert(sizeof(BoneSet) == sizeof(u64[4]));
BoneSet& Mask(u64 (&words)[4]) { return *reinterpret_cast<BoneSet*>(words); }

// The bones of the model instance the pose may address.
u32 InstanceBones(const EngineEntity* e) { return e->m_pose ? std::min(e->m_pose->bones.Size(), kPoseBufferBones) : 0; }

// The model-space matrices as they stood before a write, per thread: sized once, never per pose.
Vector<Matrix4>& Before() {
  thread_local Vector<Matrix4> s_before;
  if (s_before.Size() < kPoseBufferBones) s_before.Resize(kPoseBufferBones, Matrix4::Identity());
  return s_before;
}

// The produced bones into the instance (row vectors: a child's matrix is its local one times its
// parent's). A written bone takes its new local transform under its parent; a bone left out keeps
// the local transform it had under a parent that moved. Parents come first in the skeleton, so one
// pass in bone order finds every parent finished. True when a bone changed.
bool WriteBones(AnimatedEntityProxyComponent& c, const PoseBuffer& pose) {
  EngineEntity* e = c.owner;
  BoneSet& mask = Mask(c.poseMask);
  CORE_CHECK(!mask.Test(0));  // bone 0 is the entity itself
  if (!c.pose || !mask.Any()) return false;
  const AnimSkeleton& skeleton = c.pose->Skeleton();
  const u32 bones = std::min(InstanceBones(e), skeleton.BoneCount());
  Vector<Matrix4>& model = e->m_pose->bones;
  Vector<Matrix4>& before = Before();
  BoneSet moved;
  for (u32 i = 1; i < bones; ++i) {
    before[i] = model[i];
    const i32 parent = skeleton.Parent(i);
    const u32 p = static_cast<u32>(parent);
    const Matrix4 parentNow = parent >= 0 ? model[p] : Matrix4::Identity();
    if (mask.Test(i)) {
      const BonePose& b = pose[i];
      CORE_CHECK(std::fabs(b.rotation.LengthSq() - 1.0f) <= 1e-4f);
      model[i] = Matrix4::Compose(Vec3(1, 1, 1), b.rotation, b.position.Xyz()) * parentNow;
    } else if (parent >= 0 && moved.Test(p)) {
      model[i] = before[i] * Matrix4::Inverse(before[p]) * parentNow;
    } else {
      continue;
    }
    moved.Set(i);
  }
  if (!moved.Any()) return false;
  e->m_pose->changed = true;
  return true;
}

// The children hanging from attachment-mask bones stand on their bones again.
void MoveAttachedChildren(AnimatedEntityProxyComponent& c) {
  EngineEntity* e = c.owner;
  BoneSet& attached = Mask(c.attachmentMask);
  for (EngineEntity* child = e->FirstChild(); child; child = child->NextSibling()) {
    const i32 bone = child->ParentBone();
    if (bone <= 0 || static_cast<u32>(bone) >= kPoseBufferBones || !attached.Test(static_cast<u32>(bone))) continue;
    const Transform on = Transform::Decompose(e->BoneWorldMatrix(bone));
    child->SetTransformHierarchy(Transform::Multiply(child->GetLocalTransform(), on));
  }
}

}  // namespace

EntityAnimationSystem::EntityAnimationSystem(u32 workers) {
  workers = std::max(workers, 1u);
  m_output.Resize(workers);
  m_scratch.Resize(workers);
  for (u32 w = 0; w < workers; ++w) {
    m_output[w].Resize(kPoseBufferBones);
    m_scratch[w].Resize(kPoseScratchBuffers);
    for (PoseBuffer& b : m_scratch[w]) b.Resize(kPoseBufferBones);
  }
}

u32 EntityAnimationSystem::DefaultWorkerCount() { return g_taskGraph ? std::max(g_taskGraph->WorkerCount(), 1u) : 1u; }

void EntityAnimationSystem::EvaluatePose(AnimatedEntityProxyComponent* c, PoseBuffer& pose, PoseBuffer* scratch) {
  (void)scratch;  // the animation samples into work poses of its own
  if (!c || !c->owner) return;
  BoneSet& produced = Mask(c->poseMask);
  BoneSet& attached = Mask(c->attachmentMask);
  produced = BoneSet();
  attached = BoneSet();
  CORE_CHECK(pose.Size() >= kPoseBufferBones);
  const u32 bones = InstanceBones(c->owner);
  for (u32 i = 0; i < bones; ++i) pose[i] = BonePose();
  AnimPose* work = c->pose;
  if (!work) return;
  if (c->animation) produced |= c->animation->EvaluatePoseNow();
  if (c->ik && c->ik->HasIK()) {
    c->ik->RunPass(*work, c->owner->GetTransform(), 0.0f);
    for (u32 chain = 0; chain < c->ik->ChainCount(); ++chain) {
      if (!c->ik->Chain(chain).active) continue;
      for (const IKLink& link : c->ik->Chain(chain).links)
        if (link.bone > 0) produced.Set(static_cast<u32>(link.bone));
    }
    for (u32 i = 0; i < c->ik->IndividualBoneCount(); ++i)
      if (c->ik->IndividualBone(i).bone > 0) produced.Set(static_cast<u32>(c->ik->IndividualBone(i).bone));
  }
  produced.Clear(0);
  const u32 skeletonBones = std::min(bones, work->Skeleton().BoneCount());
  for (u32 i = skeletonBones; i < kPoseBufferBones; ++i) produced.Clear(i);
  for (u32 i = 1; i < skeletonBones; ++i) {
    if (!produced.Test(i)) continue;
    const BoneTransform& local = work->Local(i);
    pose[i].position = Vec4(local.translation, 1.0f);
    pose[i].rotation = local.rotation;
  }
  // Whatever hangs from a produced bone follows it.
  attached = produced;
}

void EntityAnimationSystem::ApplyPose(AnimatedEntityProxyComponent* c, const PoseBuffer& pose) {
  if (!c || !c->owner) return;
  WriteBones(*c, pose);
  MoveAttachedChildren(*c);
}

void EntityAnimationSystem::ApplyPoseNow(AnimatedEntityProxyComponent* c, const PoseBuffer& pose) {
  if (!c || !c->owner) return;
  // The hit shapes on the bones go with them at once (the scene item reads the changed instance).
  if (WriteBones(*c, pose) && c->owner->GetHitCollision()) HitCollision::UpdateTransforms(c->owner);
  if (Mask(c->attachmentMask).Any() && !c->noChildUpdate) MoveAttachedChildren(*c);
}

void EntityAnimationSystem::RebindPose(AnimatedEntityProxyComponent* c) {
  PoseBuffer& out = m_output[0];
  EvaluatePose(c, out, m_scratch[0].Data());
  ApplyPoseNow(c, out);
}

void EntityAnimationSystem::ProcessHierarchy(AnimatedEntityProxyComponent* c) {
  EvaluatePose(c, m_output[0], m_scratch[0].Data());
  ApplyPose(c, m_output[0]);
  ++m_posed;
  for (EngineEntity* child = c->owner->FirstChild(); child; child = child->NextSibling())
    if (AnimatedEntityProxyComponent* animated = FindEngineComponent<AnimatedEntityProxyComponent>(child))
      if (animated->owner && !child->IsRemoved() && !animated->skip) ProcessHierarchy(animated);
}

u32 EntityAnimationSystem::Update(EntityWorld& world) {
  auto* storage = EngineStorageOf<AnimatedEntityProxyComponent>(world);
  if (!storage || storage->Size() == 0) return 0;
  m_listed.Clear();
  storage->ForEach([this](EntityHandle, AnimatedEntityProxyComponent* c) {
    const EngineEntity* e = c->owner;
    if (!e || e->IsRemoved() || c->skip) return;
    // An animated parent poses its children after itself.
    if (const EngineEntity* parent = e->Parent(); parent && FindEngineComponent<AnimatedEntityProxyComponent>(parent))
      return;
    m_listed.PushBack(c);
  });
  const u64 before = m_posed;
  for (AnimatedEntityProxyComponent* c : m_listed) ProcessHierarchy(c);
  // The entities whose bones were posed (their instances marked changed where a bone moved, which the
  // scene item reads): the hit shapes on their bones follow.
  for (AnimatedEntityProxyComponent* c : m_listed) {
    if (!Mask(c->poseMask).Any()) continue;
    ++m_moved;
    if (c->owner->GetHitCollision()) HitCollision::UpdateTransforms(c->owner);
  }
  return static_cast<u32>(m_posed - before);
}
