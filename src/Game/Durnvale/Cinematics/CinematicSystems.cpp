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
