#include "Game/Players/UserRecordListener.h"

bool UserRecordListener::Register() {
  m_registered = EventDispatcher::Instance().Subscribe(this, kEventType);
  return m_registered;
}

void UserRecordListener::Unregister() {
  EventDispatcher::Instance().Unsubscribe(this);
  m_registered = false;
}

void UserRecordListener::OnEvent(const Event&) { ++m_changes; }

void UserRecordListener::Reset() {
  for (String& t : m_texts) t.Clear();
  m_changes = 0;
}
