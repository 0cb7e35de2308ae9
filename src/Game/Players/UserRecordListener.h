// The user record listener: while the world systems exist it hears the event dispatcher's event type
// 25 (the user's server-object record changed) and keeps what the game reads of it between levels.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/String.h"

class UserRecordListener final : public IEventListener, public GlobalSystem<UserRecordListener> {
 public:
  static constexpr u32 kEventType = 25;

  // Subscribes to event type 25; false when the dispatcher refused.
  bool Register();
  void Unregister();
  bool Registered() const { return m_registered; }
  void OnEvent(const Event& event) override;

  u32 Changes() const { return m_changes; }
  String& Text(u32 index) { return m_texts[index]; }
  // The three texts and the counters back to empty.
  void Reset();

 private:
  bool m_registered = false;
  String m_texts[3];
  u32 m_changes = 0;
};
