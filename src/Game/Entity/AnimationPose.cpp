/*
 * Builds a skeleton bone by bone and turns a pose's local transforms into model transforms. A pose
 * takes its size from the skeleton once and keeps a pointer to it, so the skeleton must be
 * complete first and outlive the pose.
 */
#include "Game/Entity/AnimationPose.h"

#include "Core/Base/Assert.h"

u32 AnimSkeleton::AddBone(StringView name, i32 parent, const BoneTransform& bind) {
  const u32 bone = m_parents.Size();
  CORE_CHECK(parent < static_cast<i32>(bone));
  m_parents.PushBack(parent);
  m_bind.PushBack({bind.translation, bind.rotation.Normalized()});
  String& n = m_names.EmplaceBack();
  n.Append(name);
  m_descendants.EmplaceBack();
  // Climbs to the root: in a chain 0, 1, 2, adding bone 2 marks it below both 1 and 0.
  for (i32 p = parent; p >= 0; p = m_parents[static_cast<u32>(p)]) m_descendants[static_cast<u32>(p)].Set(bone);
  return bone;
}

i32 AnimSkeleton::FindBone(StringView name) const {
  if (name.len == 0) return -1;
  for (u32 i = 0; i < m_names.Size(); ++i)
    if (m_names[i].View() == name) return static_cast<i32>(i);
  return -1;
}

AnimPose::AnimPose(const AnimSkeleton& skeleton) : m_skeleton(&skeleton) {
  m_local.Resize(skeleton.BoneCount());
  m_model.Resize(skeleton.BoneCount());
  ResetToBind();
}

void AnimPose::ResetToBind() {
  for (u32 i = 0; i < m_local.Size(); ++i) m_local[i] = m_skeleton->Bind(i);
  UpdateModel();
}

void AnimPose::UpdateModel() {
  for (u32 i = 0; i < m_local.Size(); ++i) {
    const i32 p = m_skeleton->Parent(i);
    // Parents have lower indices, so the parent's model transform is already up to date here.
    m_model[i] = p < 0 ? m_local[i] : m_model[static_cast<u32>(p)] * m_local[i];
    // Keeps rounding errors from growing down a long chain.
    m_model[i].rotation = m_model[i].rotation.Normalized();
  }
}
