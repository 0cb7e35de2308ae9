// The snapshot manager as the world systems reach it so far: it exists from the world systems' creation
// to their destruction, hands out the replicated objects' global ids (from 0 again with every
// creation), keeps the car designs stored for the snapshots and resets the world-state objects'
// entries between levels. Building and sending the snapshots comes with the battle networking.
//
// Also here: the UI-game remote calls (`UiGameRpc`), the requests the interface makes of the game and
// their answers, shut down with the world systems and emptied between levels.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"

class SnapshotManager : public GlobalSystem<SnapshotManager> {
 public:
  SnapshotManager() { s_nextGlobalId = 0; }
  static u32 NextGlobalId() { return s_nextGlobalId++; }
  static u32 PeekGlobalId() { return s_nextGlobalId; }

  Vector<u32>& StoredCarDesigns() { return m_storedDesigns; }
  // Every entry of the world-state object table back to unchanged, and no stored car design.
  void ResetStaticObjects();
  void DestroyStoredCarDesigns() { m_storedDesigns.Free(); }

 private:
  Vector<u32> m_storedDesigns;
  static inline u32 s_nextGlobalId = 0;
};

namespace UiGameRpc {
struct Request {
  u32 id = 0;
  u32 call = 0;
};
// Starts taking requests (the first request after a shutdown starts it too).
void Start();
bool Running();
void Queue(const Request& request);
u32 PendingCount();
// Pending requests are dropped; the channel keeps running.
void Reset();
// Pending requests are dropped and the channel stops.
void Shutdown();
}  // namespace UiGameRpc
