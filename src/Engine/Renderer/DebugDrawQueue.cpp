/*
 * Collects debug shapes under a lock and replays them into a view. The static makers fill an
 * entry, Add stamps its end time and stores it, and Drain draws the entries and keeps those with
 * time left. A second lock guards the table that maps scenes to queues.
 */
#include "Engine/Renderer/DebugDrawQueue.h"

#include <memory>
#include <utility>
#include <vector>

#include "Engine/Renderer/DebugDrawView.h"

namespace {
DebugDrawQueue::Entry Segment(u32 kind, const Vec3& from, const Vec3& to, u32 argb) {
  DebugDrawQueue::Entry e;
  e.kind = kind;
  e.from = from;
  e.to = to;
  e.argb = argb;
  return e;
}
}  // namespace

DebugDrawQueue::Entry DebugDrawQueue::Cone(const Vec3& apex, const Vec3& baseCentre, f32 baseRadius, u32 argb) {
  Entry e = Segment(kCone, apex, baseCentre, argb);
  e.radius = baseRadius;
  return e;
}

DebugDrawQueue::Entry DebugDrawQueue::Arrow(const Vec3& from, const Vec3& to, u32 argb) {
  return Segment(kArrow, from, to, argb);
}

DebugDrawQueue::Entry DebugDrawQueue::Line(const Vec3& from, const Vec3& to, u32 argb) {
  return Segment(kLine, from, to, argb);
}

DebugDrawQueue::Entry DebugDrawQueue::Sphere(const Vec3& centre, f32 radius, u32 argb) {
  Entry e;
  e.kind = kSphere;
  e.from = centre;
  e.radius = radius;
  e.argb = argb;
  return e;
}

bool DebugDrawQueue::Add(const Entry& entry, f64 now) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_entries.Size() >= kMaxEntries) return false;
  Entry e = entry;
  // A lifetime of 2 added at time 10 expires at 12. Zero or a negative lifetime expires at once.
  e.expires = now + (e.lifetime > 0.0f ? static_cast<f64>(e.lifetime) : 0.0);
  m_entries.PushBack(e);
  return true;
}

// The lock is held while the view draws, so a view must not call back into the same queue:
// std::mutex is not recursive.
void DebugDrawQueue::Drain(DebugDrawView& view, f64 now) {
  std::lock_guard<std::mutex> guard(m_lock);
  u32 kept = 0;
  for (u32 i = 0; i < m_entries.Size(); ++i) {
    const Entry& e = m_entries[i];
    if (e.kind == kSphere)
      view.AddWireSphere(e.from, e.radius, e.argb);
    else if (e.kind == kLine)
      view.AddLine(e.from, e.to, e.argb);
    else if (e.kind == kCone)
      view.AddWireCone(e.from, e.to, e.radius, e.argb);
    else
      view.AddArrow(e.from, e.to, e.argb);
    // Survivors are packed to the front in their old order; kept never passes i, so no unread
    // entry is overwritten. The test follows the drawing, so an expired entry is still shown once
    // more.
    if (e.lifetime > 0.0f && e.expires > now) m_entries[kept++] = e;
  }
  while (m_entries.Size() > kept) m_entries.PopBack();
}

void DebugDrawQueue::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_entries.Clear();
}

u32 DebugDrawQueue::Size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_entries.Size();
}

void DebugDrawQueue::Snapshot(Vector<Entry>& out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  out.Clear();
  for (const Entry& e : m_entries) out.PushBack(e);
}

namespace {
std::mutex s_scenesLock;
std::vector<std::pair<const void*, std::unique_ptr<DebugDrawQueue>>>& Scenes() {
  static std::vector<std::pair<const void*, std::unique_ptr<DebugDrawQueue>>> s_scenes;
  return s_scenes;
}
}  // namespace

DebugDrawQueue& DebugDrawQueue::ForScene(const void* scene) {
  std::lock_guard<std::mutex> guard(s_scenesLock);
  for (auto& s : Scenes())
    if (s.first == scene) return *s.second;
  // The table holds pointers, so its growth leaves queues in place and returned references stay
  // good until ReleaseScene for that scene.
  Scenes().emplace_back(scene, std::make_unique<DebugDrawQueue>());
  return *Scenes().back().second;
}

void DebugDrawQueue::ReleaseScene(const void* scene) {
  std::lock_guard<std::mutex> guard(s_scenesLock);
  auto& scenes = Scenes();
  for (size_t i = 0; i < scenes.size(); ++i)
    if (scenes[i].first == scene) {
      // Destroys the queue along with its entries; an unknown scene changes nothing.
      scenes.erase(scenes.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}
