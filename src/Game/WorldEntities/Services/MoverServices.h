// What the entity movers ask of the game logic and the network layer: the game clock, who decides,
// the snapshot clock and the world-state marking. The game logic fills it; tests use a recording fake.
#pragma once
#include "Core/Base/Types.h"

class MoverServices {
 public:
  virtual ~MoverServices() = default;
  // Game seconds now.
  virtual f64 NowSeconds() = 0;
  // No network session, or a server or host role: this process ends rotation steps.
  virtual bool HasAuthority() = 0;
  // A time of the server's clock, read from a snapshot of the server's game time `snapshotServerTime`,
  // on the local clock.
  virtual f64 ServerToLocalTime(f64 serverTime, f64 snapshotServerTime) {
    return serverTime - snapshotServerTime + NowSeconds();
  }
  // The movers' replicated state changed (the owner marks it only where it replicates).
  virtual void MarkChanged() {}
};
