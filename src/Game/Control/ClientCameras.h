// Client cameras: per player slot where that player's camera is and looks, so other clients can show
// what the player sees. Each of the 32 records is a static object of the snapshots; a client sends its
// own record with every control state, and the server sends a record to a client only when
// `net_svSyncClientCamera` is 1, or `ClientCamera.SyncSpectatorCamera` is 1 and that client follows the
// record's player (never a player's own camera back to him). By default nothing is sent.
//
// Wire form (delta-coded): position ShortVec3 in 64 bits, view direction PackDirectionSpherical in 32,
// u8 target slot, bool flag. A target slot of 32 or more is refused on reading (the stream is marked
// failed); a non-finite position or direction is written as zero.
//
// One table per game world (`ClientCameras::Current`). Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/SnapshotStaticObjects.h"

class BitStreamDelta;

struct ClientCameraRecord {
  Vec3 position;
  Vec3 viewDirection;   // unit
  u8 targetSlot = 0;    // the slot this camera follows, below 32
  bool flag = false;
  f64 receiveTime = 0.0;  // RealTime of the last read (client)

  void Write(BitStreamDelta& stream) const;
  // False (the stream marked failed) for a cut stream or a target slot of 32 or more; nothing changes then.
  bool Read(BitStreamDelta& stream, f64 now);
};

class ClientCameras {
 public:
  static constexpr u32 kSlots = 32;

  ClientCameraRecord& At(u32 slot);
  // Whether the server leaves camera `slot` out of client `client`'s snapshots.
  bool SkipFor(u32 slot, u32 client) const;
  // Registers the 32 records in the world-state table (after the objects registered before them).
  void Register(SnapshotStaticObjects& table);
  void Unregister(SnapshotStaticObjects& table);
  void Reset(u32 slot) { At(slot) = ClientCameraRecord(); }
  void ResetAll();

  static ClientCameras& Current();
  static void SetCurrent(ClientCameras* cameras);  // null: the process's own table

 private:
  struct Object final : SnapshotStaticObject {
    ClientCameras* owner = nullptr;
    u32 slot = 0;
    bool SkipFor(i32 client) const override;
    void Write(BitStreamDelta& stream) override;
    bool Read(const SnapshotContext& context, BitStreamDelta& stream) override;
  };
  ClientCameraRecord m_records[kSlots];
  Object m_objects[kSlots];
  bool m_objectsSet = false;
  void SetObjects();
};
