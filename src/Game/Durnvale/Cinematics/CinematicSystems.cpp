#include "Game/Durnvale/Cinematics/CinematicSystems.h"

void CinematicManager::Play(const SharedString& name) {
  m_current = name;
  m_time = 0.0;
  if (m_callback) m_callback(true);
}

void CinematicManager::Update(f32 dt) {
  if (HasCurrentCinematic()) m_time += dt;
}

void CinematicManager::Reset() {
  const bool running = !m_current.Empty();
  m_current = SharedString();
  m_time = 0.0;
  m_holdsWorld = false;
  if (running && m_callback) m_callback(false);
}

void CinematicNetState::Update(CinematicManager& manager) {
  if (m_cinematic == m_applied) return;
  m_applied = m_cinematic;
  if (m_cinematic.Empty())
    manager.Reset();
  else
    manager.Play(m_cinematic);
}

f32 CameraAnimation::Duration() const { return keys.Size() < 2 ? 0.0f : keys[keys.Size() - 1].time - keys[0].time; }

CameraAnimationPose CameraAnimation::Evaluate() const {
  CameraAnimationPose pose;
  const u32 n = keys.Size();
  if (n == 0) return pose;
  const auto poseOf = [](const CameraAnimationKey& k) {
    CameraAnimationPose p;
    p.position = k.position;
    p.rotation = k.rotation;
    p.fov = k.fov;
    return p;
  };
  if (n == 1 || time <= keys[0].time) return poseOf(keys[0]);
  if (time >= keys[n - 1].time) return poseOf(keys[n - 1]);
  // The segment [i, i + 1] that holds the time; keys out of order leave the first one that does.
  u32 i = 0;
  while (i + 1 < n - 1 && !(keys[i].time <= time && time < keys[i + 1].time)) ++i;
  const CameraAnimationKey& a = keys[i];
  const CameraAnimationKey& b = keys[i + 1];
  const f32 span = b.time - a.time;
  f32 u = span > 0.0f ? (time - a.time) / span : 1.0f;
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  if (a.catmullRom) {
    const Vec3& p0 = keys[i == 0 ? 0 : i - 1].position;
    const Vec3& p3 = keys[i + 2 < n ? i + 2 : i + 1].position;
    const f32 u2 = u * u, u3 = u2 * u;
    pose.position =
        (a.position * 2.0f + (b.position - p0) * u + (p0 * 2.0f - a.position * 5.0f + b.position * 4.0f - p3) * u2 +
         (a.position * 3.0f - p0 - b.position * 3.0f + p3) * u3) *
        0.5f;
  } else {
    pose.position = a.position + (b.position - a.position) * u;
  }
  pose.rotation = Quat::Slerp(a.rotation, b.rotation, u).Normalized();
  pose.fov = a.fov + (b.fov - a.fov) * u;
  return pose;
}

void CameraAnimations::Clear() {
  m_files.Clear();
  m_animations.Clear();
  m_current = kNone;
}

u32 CameraAnimations::Add(const CameraAnimation& animation) {
  m_animations.PushBack(animation);
  return m_animations.Size() - 1;
}

bool CameraAnimations::PoseForReplay(f64 replayTime, CameraAnimationPose& out) {
  CameraAnimation* animation = Current();
  if (!animation || !animation->forReplays) return false;
  const f64 start = animation->replayStartTime;
  if (!(start < replayTime && replayTime < start + animation->Duration())) return false;
  animation->SetTime(static_cast<f32>(replayTime - start));
  out = animation->Evaluate();
  return true;
}

void CameraAnimations::Load(const char* path, Source source) {
  File file;
  file.path = SharedString(path);
  file.source = source;
  m_files.PushBack(file);
}

void VoiceLineGroup::StopGroup(const SharedString& group, u32) {
  for (u32 i = 0; i < m_playing.Size(); ++i)
    if (m_playing[i] == group) {
      m_playing.EraseSwap(i);
      return;
    }
}

void VoiceLineGroup::ReleaseGroup(const SharedString& group) { StopGroup(group, 1); }

bool VoiceLineGroup::Playing(const SharedString& group) const {
  for (const SharedString& g : m_playing)
    if (g == group) return true;
  return false;
}

void VoiceLineGroup::Play(const SharedString& group) {
  if (!Playing(group)) m_playing.PushBack(group);
  if (m_callback) m_callback(group);
}
