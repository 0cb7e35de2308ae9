#include "Game/Entity/JigglesComponent.h"

#include <cmath>

namespace {
JiggleFrame ToFrame(const BoneTransform& t) { return {t.translation, t.rotation}; }
BoneTransform ToBone(const JiggleFrame& f) { return {f.position, f.rotation}; }
BoneTransform WorldOf(const Transform& t) { return {t.position, t.rotation.Normalized()}; }

void FillAxis(JiggleAxis& axis, const JiggleAxisDesc& d) {
  axis.springEnabled = d.springEnabled;
  axis.stiffness = d.stiffness;
  axis.damping = d.damping;
  axis.lower = d.lower;
  axis.upper = d.upper;
  axis.softness = d.softness >= 0.0f && d.softness <= 1.0f ? d.softness : 1.0f;
  axis.bounce = d.bounce < 0.0f ? 0.0f : d.bounce;
}
}  // namespace

bool Game::JigglesComponent::UnitScale(const Vec3& s) {
  return std::fabs(s.x - 1.0f) <= 0.01f && std::fabs(s.y - 1.0f) <= 0.01f && std::fabs(s.z - 1.0f) <= 0.01f;
}

void Game::JigglesComponent::Setup(const Vector<JiggleGroupDesc>& groups, const AnimPose& pose,
                                   const Transform& world) {
  m_systems.Clear();
  if (!UnitScale(world.scale)) return;
  const BoneTransform w = WorldOf(world);
  const AnimSkeleton& skeleton = pose.Skeleton();
  for (const JiggleGroupDesc& desc : groups) {
    if (desc.rootBone < 0 || static_cast<u32>(desc.rootBone) >= skeleton.BoneCount()) continue;
    Group& g = m_systems.EmplaceBack();
    g.rootBone = desc.rootBone;
    g.system.AddBody(ToFrame(w * pose.Model(static_cast<u32>(desc.rootBone))), 0.0f, Vec3(), Vec3());
    g.system.SetDriver(0);
    for (const JiggleBoneDesc& b : desc.bones) {
      const u32 bone = static_cast<u32>(b.bone);
      const BoneTransform body = w * pose.Model(bone) * BoneTransform{b.offset, Quat::Identity()};
      g.bones.PushBack(b.bone);
      g.restOffsets.PushBack(BoneTransform{-b.offset, Quat::Identity()});
      const Vec3 inertia(0.4f * b.mass, 0.4f * b.mass, 0.4f * b.mass);
      g.system.AddBody(ToFrame(body), b.mass, inertia, b.hasAcceleration ? b.acceleration : Vec3());
    }
    for (u32 k = 0; k < desc.bones.Size(); ++k) {
      const i32 parent = skeleton.Parent(static_cast<u32>(desc.bones[k].bone));
      i32 a = -1;
      if (parent == desc.rootBone) a = 0;
      for (u32 m = 0; m < desc.bones.Size() && a < 0; ++m)
        if (desc.bones[m].bone == parent) a = static_cast<i32>(m + 1);
      if (a < 0) continue;  // a body without a joint
      const u32 bodyB = k + 1;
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
  const AnimSkeleton& skeleton = pose.Skeleton();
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
    const JiggleFrame root = ToFrame(w * pose.Model(static_cast<u32>(g.rootBone)));
    g.system.SetDriverTarget(root);
    JiggleBody& rootBody = g.system.Body(0);
    rootBody.linearVelocity = rootBody.angularVelocity = Vec3();
    rootBody.Place(root);
    for (u32 k = 0; k < g.bones.Size(); ++k) {
      JiggleBody& body = g.system.Body(k + 1);
      body.linearVelocity = body.angularVelocity = body.savedLinearVelocity = body.savedAngularVelocity = Vec3();
      body.Place(ToFrame(w * pose.Model(static_cast<u32>(g.bones[k])) * g.restOffsets[k].Inverse()));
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
    f32 nearest = -1.0f;
    for (u32 i = 0; i < viewerCount; ++i) {
      const f32 d = (viewers[i] - world.position).LengthSq();
      if (nearest < 0.0f || d < nearest) nearest = d;
    }
    if (nearest < 0.0f || nearest > kMaxViewerDistanceSq) return;
  }
  if (frame != m_lastFrame + 1) ResetToPose(pose, world);
  Step(pose, world, dt);
  m_lastFrame = frame;
}

void Game::JigglesComponent::Step(AnimPose& pose, const Transform& world, f32 dt) {
  const BoneTransform w = WorldOf(world), toModel = w.Inverse();
  if (needsReset) {
    ResetToPose(pose, world);
    needsReset = false;
  }
  pose.UpdateModel();
  const AnimSkeleton& skeleton = pose.Skeleton();
  for (Group& g : m_systems) {
    g.system.SetDriverTarget(ToFrame(w * pose.Model(static_cast<u32>(g.rootBone))));
    g.system.StepPhysics(dt);
    // Parents before children: bones are ordered so, and each bone is written relative to its
    // parent's model transform as the simulation leaves it.
    for (u32 k = 0; k < g.bones.Size(); ++k) {
      const u32 b = static_cast<u32>(g.bones[k]);
      pose.written.Set(b);
      pose.update.Set(b);
      pose.update |= skeleton.Descendants(b);
      const BoneTransform model = toModel * ToBone(g.system.Body(k + 1).frame) * g.restOffsets[k];
      const i32 parent = skeleton.Parent(b);
      BoneTransform parentModel;
      if (parent >= 0) {
        parentModel = pose.Model(static_cast<u32>(parent));
        for (u32 m = 0; m < k; ++m)  // a simulated parent: its new frame
          if (g.bones[m] == parent) parentModel = toModel * ToBone(g.system.Body(m + 1).frame) * g.restOffsets[m];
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
    g.system.SetDriverTarget(g.system.Body(0).frame);
  }
}
