// The gameplay highlights recorder: the moments of a battle worth a clip (kills, battle ends), kept in
// two lists (pending and recorded) while the world systems exist, for the highlights service to take.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Containers/VectorFilter.h"

class GameplayHighlightsRecorder : public GlobalSystem<GameplayHighlightsRecorder> {
 public:
  struct Moment {
    u32 type = 0;
    f64 timeSeconds = 0.0;
  };
  Vector<Moment>& Pending() { return m_pending; }
  Vector<Moment>& Recorded() { return m_recorded; }
  // Once a frame: the pending moments whose time has come (`now` not below it) are recorded, in the
  // order they came; the others stay pending.
  void Update(f64 now) {
    KeepIf(m_pending, [&](const Moment& m) {
      if (now >= m.timeSeconds) m_recorded.PushBack(m);
      return now < m.timeSeconds;
    });
  }

 private:
  Vector<Moment> m_pending;
  Vector<Moment> m_recorded;
};
