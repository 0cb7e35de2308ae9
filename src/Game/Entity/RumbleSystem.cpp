// The rumble system's frame bookkeeping (see RumbleSystem.h).
#include "Game/Entity/RumbleSystem.h"

// Collects the rumble requests of one frame and tracks which continuous channels are still wanted.
// One-shot requests fill two parallel arrays under a shared index, and `EndFrame` empties them, so
// readers must come before it.
void RumbleSystem::PostEvent(u32 number, f32 strength) {
  if (m_eventCount >= kMaxEvents) return;
  m_events[m_eventCount] = Event{number, strength};
  // Clears what an earlier frame left in this slot.
  m_feedback[m_eventCount] = Request{};
  ++m_eventCount;
}

void RumbleSystem::PostFeedback(u32 kind, const Request& request) {
  if (m_eventCount >= kMaxEvents) return;
  m_events[m_eventCount] = Event{kFeedbackBase + kind, request.strength};
  m_feedback[m_eventCount] = request;
  ++m_eventCount;
}

void RumbleSystem::UpdateContinuous(u32 kind, const Request& request) {
  if (kind >= kContinuousChannels) return;
  Channel& c = m_channels[kind];
  c.request = request;
  c.active = true;
  c.frame = m_frame;
}

void RumbleSystem::StopContinuous(u32 kind) {
  if (kind >= kContinuousChannels) return;
  m_channels[kind].active = false;
  // The bit outlasts a later refresh in the same frame.
  m_stopped |= 1u << kind;
}

void RumbleSystem::StopAllContinuous() {
  for (Channel& c : m_channels) c.active = false;
  m_stopped = (1u << kContinuousChannels) - 1;
}

void RumbleSystem::EndFrame() {
  // Compares with the current frame number, so it must run before the increment below.
  for (Channel& c : m_channels)
    if (c.active && c.frame != m_frame) c.active = false;
  m_eventCount = 0;
  m_stopped = 0;
  ++m_frame;
}
