// The haptics sound system's instance list (see RumbleInstanceList.h).
#include "Engine/Sound/RumbleInstanceList.h"

#include "Core/Base/Log.h"

RumbleInstanceList& RumbleInstanceList::Get() {
  static RumbleInstanceList s_list;
  return s_list;
}

// The index is the output row times 4 plus the input column, so 2 * 4 + 2 = 10 feeds input 2 to
// output 2.
void HapticsMixMatrix(f32 left, f32 right, f32 (&m)[16]) {
  for (f32& v : m) v = 0.0f;
  m[2 * 4 + 0] = left;
  m[2 * 4 + 2] = left;
  m[3 * 4 + 1] = right;
  m[3 * 4 + 3] = right;
}

// The backend is asked to start the sound only after a free entry is found, so a started channel
// has an entry to hold it.
i32 RumbleInstanceList::Add(u32 vibrationPath, bool loop) {
  if (!Running() || vibrationPath == 0) return kNone;
  for (u32 i = 0; i < kEntries; ++i) {
    Entry& e = m_entries[i];
    if (e.handle != kNone) continue;
    void* channel = m_backend->StartSound(vibrationPath, loop);
    if (!channel) return kNone;
    // The generation lives above the index bits; the handle stays positive.
    m_generation = (m_generation + 1) & 0x7FFFFFu;
    // Generation 1 in entry 3 gives 0x103; the 23-bit mask limits the largest handle to
    // 0x7FFFFFFF.
    e.handle = static_cast<i32>((m_generation << 8) | i);
    e.channel = channel;
    return e.handle;
  }
  CORE_LOG(LOG_WARNING, "RumbleInstanceList: all %u instances are in use", kEntries);
  return kNone;
}

bool RumbleInstanceList::IsValid(i32 handle) const {
  // The sign test matters: -1 masks to entry 255, whose handle is also -1 while it is free.
  return handle >= 0 && m_entries[static_cast<u32>(handle) & 0xFFu].handle == handle;
}

void* RumbleInstanceList::Channel(i32 handle) const {
  return IsValid(handle) ? m_entries[static_cast<u32>(handle) & 0xFFu].channel : nullptr;
}

void RumbleInstanceList::SetLevels(i32 handle, f32 left, f32 right) {
  void* channel = Channel(handle);
  if (!channel || !m_backend) return;
  f32 m[16];
  HapticsMixMatrix(left, right, m);
  m_backend->SetMixMatrix(channel, m, 4, 4);
}

void RumbleInstanceList::SetPitch(i32 handle, f32 pitch) {
  if (void* channel = Channel(handle); channel && m_backend) m_backend->SetPitch(channel, pitch);
}

void RumbleInstanceList::Stop(i32 handle) {
  if (!IsValid(handle)) return;
  Entry& e = m_entries[static_cast<u32>(handle) & 0xFFu];
  if (m_backend) m_backend->Stop(e.channel);
  // Clearing the entry makes the old handle invalid, so a second Stop with it does nothing.
  e = Entry{};
}

// With no backend set, every used entry is freed without a call on its channel.
void RumbleInstanceList::Update() {
  for (Entry& e : m_entries)
    if (e.handle != kNone && (!m_backend || !m_backend->IsPlaying(e.channel))) e = Entry{};
}

u32 RumbleInstanceList::Used() const {
  u32 n = 0;
  for (const Entry& e : m_entries) n += e.handle != kNone;
  return n;
}

void RumbleInstanceList::Clear() {
  for (Entry& e : m_entries)
    if (e.handle != kNone) Stop(e.handle);
}
