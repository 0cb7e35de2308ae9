// Task-graph event holder: owns one reference to a `GraphEvent` and releases it when destroyed, so a
// waiting scope cannot leak the event on any path out. Move-only; one thread at a time.
#pragma once
#include "Core/Threading/GraphEvent.h"

class GraphEventHolder {
 public:
  GraphEventHolder() = default;
  // Takes over one reference the caller holds (null: empty).
  explicit GraphEventHolder(GraphEvent* event) : m_event(event) {}
  // A new event with that pending count.
  static GraphEventHolder Create(i32 pendingCount = 0) { return GraphEventHolder(GraphEvent::Create(pendingCount)); }

  GraphEventHolder(GraphEventHolder&& o) noexcept : m_event(o.m_event) { o.m_event = nullptr; }
  GraphEventHolder& operator=(GraphEventHolder&& o) noexcept {
    if (this != &o) {
      Reset();
      m_event = o.m_event;
      o.m_event = nullptr;
    }
    return *this;
  }
  GraphEventHolder(const GraphEventHolder&) = delete;
  GraphEventHolder& operator=(const GraphEventHolder&) = delete;
  ~GraphEventHolder() { Reset(); }

  GraphEvent* Get() const { return m_event; }
  GraphEvent* operator->() const { return m_event; }
  explicit operator bool() const { return m_event != nullptr; }

  // Releases the held reference (if any) and holds `event` instead.
  void Reset(GraphEvent* event = nullptr) {
    if (m_event) GraphEvent::Release(m_event);
    m_event = event;
  }
  // Gives the reference back to the caller without releasing it.
  GraphEvent* Detach() {
    GraphEvent* e = m_event;
    m_event = nullptr;
    return e;
  }
  // Blocks until the held event is signalled (nothing when empty).
  void Wait() const {
    if (m_event) GraphEvent::Wait(m_event);
  }

 private:
  GraphEvent* m_event = nullptr;
};
