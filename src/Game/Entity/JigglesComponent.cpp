/*
 * Simulates jiggle bones as rigid bodies in world space and writes the result back into the
 * animation pose. Setup turns each group into a system whose body 0 is the driven root and whose
 * body k + 1 stands for bone k, and the other methods rely on that numbering. Each running frame,
 * Update passes its gates, resets after a gap and calls Step, which moves the root to the animated
 * pose, steps the physics and converts bodies to local bone transforms. The mirror flags stored by
 * Setup must match the entity's scale, so Step rebuilds first when they differ.
 */
#include "Game/Entity/JigglesComponent.h"

#include <cmath>

namespace {
JiggleFrame ToFrame(const BoneTransform& t) { return {t.translation, t.rotation}; }
BoneTransform ToBone(const JiggleFrame& f) { return {f.position, f.rotation}; }
BoneTransform WorldOf(const Transform& t) { return {t.position, t.rotation.Normalized()}; }

// A mirrored entity (scale components of −1) is simulated in proper frames: a bone's improper world
// frame R·S·B is written as the proper rotation R·(S·B·S) followed by the mirror S, so positions stay
// true world positions and local offsets are mirrored instead.
struct Mirror {
  // Each factor is 1 or −1, so S is its own inverse; ToWorld and ToModel can therefore share Apply
  // and Conjugate.
  f32 s[3] = {1, 1, 1};
  explicit Mirror(u8 flags) {
    for (u32 i = 0; i < 3; ++i) s[i] = (flags >> i) & 1 ? -1.0f : 1.0f;
  }
  Vec3 Apply(const Vec3& v) const { return Vec3(v.x * s[0], v.y * s[1], v.z * s[2]); }
  // A rotation axis is mirrored by S and also multiplied by the determinant d. With only x
  // mirrored, s = (−1, 1, 1) and d = −1, so x keeps its sign while y and z flip.
  Quat Conjugate(const Quat& q) const {  // S·q·S
    const f32 d = s[0] * s[1] * s[2];
    return Quat(d * s[0] * q.x, d * s[1] * q.y, d * s[2] * q.z, q.w);
  }
  BoneTransform ToWorld(const BoneTransform& world, const BoneTransform& model) const {
    return {world.translation + world.rotation.Rotate(Apply(model.translation)),
            (world.rotation * Conjugate(model.rotation)).Normalized()};
  }
  // The inverse of ToWorld. The conjugate stands for the inverse rotation only while
  // world.rotation has unit length, which WorldOf ensures by normalizing.
  BoneTransform ToModel(const BoneTransform& world, const BoneTransform& g) const {
    const Quat inv = world.rotation.Conjugate();
    return {Apply(inv.Rotate(g.translation - world.translation)), Conjugate((inv * g.rotation).Normalized())};
  }
};

// A scale of (−1, 1, −1) gives 1 | 4 = 5.
u8 MirrorFlags(const Vec3& scale) {
  return static_cast<u8>((scale.x < 0.0f ? 1 : 0) | (scale.y < 0.0f ? 2 : 0) | (scale.z < 0.0f ? 4 : 0));
}

void FillAxis(JiggleAxis& axis, const JiggleAxisDesc& d) {
  axis.springEnabled = d.springEnabled;
  axis.stiffness = d.stiffness;
  axis.damping = d.damping;
  axis.lower = d.lower;
  axis.upper = d.upper;
  // An out-of-range softness becomes 1 rather than the nearest bound: −0.2 and 1.5 both give 1.
  axis.softness = d.softness >= 0.0f && d.softness <= 1.0f ? d.softness : 1.0f;
  axis.bounce = d.bounce < 0.0f ? 0.0f : d.bounce;
}
}  // namespace

bool Game::JigglesComponent::UnitScale(const Vec3& s) {
  // The sign is dropped first, so −1.005 passes and 1.02 does not. A scale that passes is then
  // treated as exactly ±1, since WorldOf leaves it out.
  return std::fabs(std::fabs(s.x) - 1.0f) <= 0.01f && std::fabs(std::fabs(s.y) - 1.0f) <= 0.01f &&
         std::fabs(std::fabs(s.z) - 1.0f) <= 0.01f;
}

void Game::JigglesComponent::Setup(const Vector<JiggleGroupDesc>& groups, const AnimPose& pose,
                                   const Transform& world) {
  m_systems.Clear();
  // Step passes m_groups itself when it rebuilds, and the address test avoids assigning the vector
  // to itself.
  if (&groups != &m_groups) m_groups = groups;
  if (!UnitScale(world.scale)) return;
  m_mirrorFlags = MirrorFlags(world.scale);
  const Mirror mirror(m_mirrorFlags);
  const BoneTransform w = WorldOf(world);
  const AnimSkeleton& skeleton = pose.Skeleton();
  for (const JiggleGroupDesc& desc : groups) {
    if (desc.rootBone < 0 || static_cast<u32>(desc.rootBone) >= skeleton.BoneCount()) continue;
    Group& g = m_systems.EmplaceBack();
    g.rootBone = desc.rootBone;
    // The root must be added first so that it becomes body 0, the driver that SetDriver and the
    // joint indices below refer to.
    g.system.AddBody(ToFrame(mirror.ToWorld(w, pose.Model(static_cast<u32>(desc.rootBone)))), 0.0f, Vec3(), Vec3());
    g.system.SetDriver(0);
    for (const JiggleBoneDesc& b : desc.bones) {
      const u32 bone = static_cast<u32>(b.bone);
      const Vec3 offset = mirror.Apply(b.offset);
      // The body centre lies at the bone frame moved by the mirrored offset. The rest offset
      // stored below is the way back: body frame * rest offset = bone frame.
      const BoneTransform body = mirror.ToWorld(w, pose.Model(bone)) * BoneTransform{offset, Quat::Identity()};
      g.bones.PushBack(b.bone);
      g.restOffsets.PushBack(BoneTransform{-offset, Quat::Identity()});
      // 0.4 · mass on every axis is the inertia of a solid sphere of radius 1; a mass of 2 gives
      // 0.8.
      const Vec3 inertia(0.4f * b.mass, 0.4f * b.mass, 0.4f * b.mass);
      g.system.AddBody(ToFrame(body), b.mass, inertia, b.hasAcceleration ? b.acceleration : Vec3());
    }
    // Joints come in a second pass because they need the frames of bodies that must already exist.
    // With root bone 4 and bones 5 and 6 in a chain, bone 5 joins bodies 0 and 1, and bone 6 joins
    // bodies 1 and 2.
    for (u32 k = 0; k < desc.bones.Size(); ++k) {
      const i32 parent = skeleton.Parent(static_cast<u32>(desc.bones[k].bone));
      i32 a = -1;
      if (parent == desc.rootBone) a = 0;
      for (u32 m = 0; m < desc.bones.Size() && a < 0; ++m)
        if (desc.bones[m].bone == parent) a = static_cast<i32>(m + 1);
      if (a < 0) continue;  // a body without a joint
      const u32 bodyB = k + 1;
      // The joint sits at the bone's own origin, not at the body centre, and is then expressed in
      // the frames of both bodies.
      const JiggleFrame joint = g.system.Body(bodyB).frame * ToFrame(g.restOffsets[k]);
      JiggleJoint& j = g.system.Joint(g.system.AddJoint(static_cast<u32>(a), bodyB,
                                                        g.system.Body(static_cast<u32>(a)).frame.Inverse() * joint,
                                                        ToFrame(g.restOffsets[k])));
      for (u32 axis = 0; axis < 3; ++axis) FillAxis(j.angular[axis], desc.bones[k].axes[axis]);
      for (u32 axis = 0; axis < 3; ++axis) FillAxis(j.linear[axis], desc.bones[k].axes[axis + 3]);
    }
  }
}

void Game::JigglesComponent::ResetToPose(AnimPose& pose, const Transform& world) {
  const BoneTransform w = WorldOf(world);
  const Mirror mirror(m_mirrorFlags);
  const AnimSkeleton& skeleton = pose.Skeleton();
  // All groups are put back to the bind pose before the single UpdateModel, because the second
  // loop reads model transforms that depend on these locals.
  for (Group& g : m_systems)
    for (i32 bone : g.bones) {
      const u32 b = static_cast<u32>(bone);
      pose.update.Set(b);
      pose.update |= skeleton.Descendants(b);
      pose.written.Set(b);
      pose.Local(b) = skeleton.Bind(b);
    }
  pose.UpdateModel();
  for (Group& g : m_systems) {
    const JiggleFrame root = ToFrame(mirror.ToWorld(w, pose.Model(static_cast<u32>(g.rootBone))));
    g.system.SetDriverTarget(root);
    JiggleBody& rootBody = g.system.Body(0);
    // Velocities are cleared before Place, which would otherwise turn them along with the body.
    rootBody.linearVelocity = rootBody.angularVelocity = Vec3();
    rootBody.Place(root);
    for (u32 k = 0; k < g.bones.Size(); ++k) {
      JiggleBody& body = g.system.Body(k + 1);
      body.linearVelocity = body.angularVelocity = body.savedLinearVelocity = body.savedAngularVelocity = Vec3();
      body.Place(ToFrame(mirror.ToWorld(w, pose.Model(static_cast<u32>(g.bones[k]))) * g.restOffsets[k].Inverse()));
    }
  }
}

void Game::JigglesComponent::Update(AnimPose& pose, const Transform& world, u32 frame, f32 dt, const Vec3* viewers,
                                    u32 viewerCount, bool switchOn) {
  if (m_systems.Empty()) return;
  if (!UnitScale(world.scale)) {
    m_systems.Clear();
    return;
  }
  if (!switchOn || !enabled) return;
  if (distanceCheck) {
    // −1 means no viewer has been seen yet, so with the distance check on and no viewers nothing
    // is simulated. Distances stay squared to match kMaxViewerDistanceSq.
    f32 nearest = -1.0f;
    for (u32 i = 0; i < viewerCount; ++i) {
      const f32 d = (viewers[i] - world.position).LengthSq();
      if (nearest < 0.0f || d < nearest) nearest = d;
    }
    if (nearest < 0.0f || nearest > kMaxViewerDistanceSq) return;
  }
  // m_lastFrame advances only after a step, so a frame turned away by the gates above leaves a
  // gap. After frame 41, frame 42 continues the motion and frame 43 resets it.
  if (frame != m_lastFrame + 1) ResetToPose(pose, world);
  Step(pose, world, dt);
  m_lastFrame = frame;
}

void Game::JigglesComponent::Step(AnimPose& pose, const Transform& world, f32 dt) {
  if (MirrorFlags(world.scale) != m_mirrorFlags) {
    // The mirror changed: offsets and joint frames are built again from the model's groups.
    Setup(m_groups, pose, world);
    needsReset = true;
  }
  if (needsReset) {
    ResetToPose(pose, world);
    needsReset = false;
  }
  const BoneTransform w = WorldOf(world);
  const Mirror mirror(m_mirrorFlags);
  // The root's model transform must be current before it becomes the driver target.
  pose.UpdateModel();
  const AnimSkeleton& skeleton = pose.Skeleton();
  for (Group& g : m_systems) {
    g.system.SetDriverTarget(ToFrame(mirror.ToWorld(w, pose.Model(static_cast<u32>(g.rootBone)))));
    g.system.StepPhysics(dt);
    // Parents before children: bones are ordered so, and each bone is written relative to its
    // parent's model transform as the simulation leaves it.
    for (u32 k = 0; k < g.bones.Size(); ++k) {
      const u32 b = static_cast<u32>(g.bones[k]);
      pose.written.Set(b);
      pose.update.Set(b);
      pose.update |= skeleton.Descendants(b);
      const BoneTransform model = mirror.ToModel(w, ToBone(g.system.Body(k + 1).frame) * g.restOffsets[k]);
      const i32 parent = skeleton.Parent(b);
      BoneTransform parentModel;
      if (parent >= 0) {
        // For a simulated parent this value is from before the step, as UpdateModel runs only
        // after all groups, so the loop below replaces it with the frame from the parent's body.
        // Without that, the child's local transform would be relative to the wrong parent.
        parentModel = pose.Model(static_cast<u32>(parent));
        for (u32 m = 0; m < k; ++m)  // a simulated parent: its new frame
          if (g.bones[m] == parent)
            parentModel = mirror.ToModel(w, ToBone(g.system.Body(m + 1).frame) * g.restOffsets[m]);
      }
      const BoneTransform local = parentModel.Inverse() * model;
      pose.Local(b) = {local.translation, local.rotation.Normalized()};
    }
  }
  pose.UpdateModel();
}

void Game::JigglesComponent::OnTeleport(const Transform& oldWorld, const Transform& newWorld) {
  if (m_systems.Empty()) return;
  if (!UnitScale(newWorld.scale)) {
    m_systems.Clear();
    return;
  }
  // Every body, the root included, is carried by the map from the old frame onto the new one; Place
  // turns the velocities with it, so nothing gains speed.
  const BoneTransform delta = WorldOf(newWorld) * WorldOf(oldWorld).Inverse();
  for (Group& g : m_systems) {
    for (u32 i = 0; i < g.system.BodyCount(); ++i) {
      JiggleBody& body = g.system.Body(i);
      body.Place(ToFrame(delta * ToBone(body.frame)));
    }
    // The target follows the root to its new place, so the driver is not left aiming at the old
    // one.
    g.system.SetDriverTarget(g.system.Body(0).frame);
  }
}
