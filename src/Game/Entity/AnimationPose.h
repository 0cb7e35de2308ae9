// The skeleton and pose that animation, IK and jiggles work on: bones with parents and bind (rest)
// transforms, and a pose of local transforms with model transforms computed from them, plus the two
// 256-bit bone sets the animation pass keeps ("written": bones a pass set, "update": bones whose model
// transforms must be recomputed).
//
// The skeleton is built in code here (models and their skeletons arrive with the model code); bone
// transforms are a translation and a unit rotation (no scale). Bones are ordered parents first.
// Main thread; a pose belongs to one entity.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

struct BoneTransform {
  Vec3 translation;
  Quat rotation = Quat::Identity();
  // This transform, then `local` inside it.
  BoneTransform operator*(const BoneTransform& local) const {
    return {translation + rotation.Rotate(local.translation), rotation * local.rotation};
  }
  BoneTransform Inverse() const {
    const Quat c = rotation.Conjugate();
    return {-c.Rotate(translation), c};
  }
};

struct BoneSet {
  u64 words[4] = {0, 0, 0, 0};
  void Set(u32 bone) {
    if (bone < 256) words[bone >> 6] |= u64(1) << (bone & 63);
  }
  void Clear(u32 bone) {
    if (bone < 256) words[bone >> 6] &= ~(u64(1) << (bone & 63));
  }
  bool Test(u32 bone) const { return bone < 256 && (words[bone >> 6] >> (bone & 63)) & 1; }
  bool Any() const { return (words[0] | words[1] | words[2] | words[3]) != 0; }
  BoneSet& operator|=(const BoneSet& o) {
    for (u32 i = 0; i < 4; ++i) words[i] |= o.words[i];
    return *this;
  }
};

class AnimSkeleton {
 public:
  // Parents come before children; parent -1 for the root.
  u32 AddBone(StringView name, i32 parent, const BoneTransform& bind);
  u32 BoneCount() const { return m_parents.Size(); }
  i32 Parent(u32 bone) const { return m_parents[bone]; }
  const BoneTransform& Bind(u32 bone) const { return m_bind[bone]; }
  const char* Name(u32 bone) const { return m_names[bone].c_str(); }
  // -1 for an empty or unknown name.
  i32 FindBone(StringView name) const;
  // Bones below `bone` (not the bone itself).
  const BoneSet& Descendants(u32 bone) const { return m_descendants[bone]; }

 private:
  Vector<i32> m_parents;
  Vector<BoneTransform> m_bind;
  Vector<String> m_names;
  Vector<BoneSet> m_descendants;
};

// Local transforms per bone (starting at the bind pose) and their model transforms.
class AnimPose {
 public:
  explicit AnimPose(const AnimSkeleton& skeleton);
  const AnimSkeleton& Skeleton() const { return *m_skeleton; }
  BoneTransform& Local(u32 bone) { return m_local[bone]; }
  const BoneTransform& Local(u32 bone) const { return m_local[bone]; }
  // Model transforms as of the last UpdateModel.
  const BoneTransform& Model(u32 bone) const { return m_model[bone]; }
  void UpdateModel();
  void ResetToBind();

  BoneSet written, update;

 private:
  const AnimSkeleton* m_skeleton;
  Vector<BoneTransform> m_local;
  Vector<BoneTransform> m_model;
};
