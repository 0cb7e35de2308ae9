#include "Game/Durnvale/Cinematics/CinematicSystems.h"

void CinematicManager::Play(const SharedString& name) {
  m_current = name;
  if (m_callback) m_callback(true);
}

void CinematicManager::Reset() {
  const bool running = !m_current.Empty();
  m_current = SharedString();
  if (running && m_callback) m_callback(false);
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
