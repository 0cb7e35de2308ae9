// World-state objects: the server's singletons that are not entities but whose state travels in the
// snapshots (the entity movers' records; later the rules and HUD states). `SnapshotStaticObjects` is
// the snapshot manager's face towards them: the table of registered objects under ids 0-255 (each is
// one snapshot channel), the change marking every owner calls after changing replicated state, and the
// lookups the snapshot writer and reader need to run an object's own `Write` and `Read`. The manager
// hears registrations and changes through `s_listener`.
//
// Marking counts only where this process replicates (a network session with authority: a server or
// host); elsewhere it does nothing, even for an object never registered. On a replicating process an
// unregistered object is a broken invariant. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;
struct SnapshotContext;

class SnapshotStaticObject {
 public:
  virtual ~SnapshotStaticObject() = default;
  // Whether a snapshot may leave the object out after `skipped` builds in a row without it.
  virtual bool SkipInSnapshot(i32 skipped) const { return false; }
  // Whether the snapshots for the client of player slot `client` leave the object out altogether.
  virtual bool SkipFor(i32 client) const {
    (void)client;
    return false;
  }
  virtual void Write(BitStreamDelta& stream) = 0;
  // The state as the snapshot for one client carries it (an object whose record differs per client
  // reads `context.clientSlot`).
  virtual void WriteFor(const SnapshotContext& context, BitStreamDelta& stream) {
    (void)context;
    Write(stream);
  }
  // False when the state is cut short or refused: what the object held stays.
  virtual bool Read(const SnapshotContext& context, BitStreamDelta& stream) = 0;
};

class SnapshotStaticObjects {
 public:
  static constexpr u32 kMaxObjects = 256;  // ids 0-255: the owner ids below the world systems'
  static constexpr u32 kNone = 0xFFFFFFFFu;

  // The lowest free id for `object`; kNone (ERROR) when all are taken. Registering an object twice
  // is a broken invariant.
  u32 Register(SnapshotStaticObject* object);
  // `object` under the fixed `id` both ends agree on; false (ERROR) when the id is out of range or
  // taken by another object.
  bool RegisterAt(SnapshotStaticObject* object, u32 id);
  // Frees the object's id (nothing for an object not registered).
  void Unregister(const SnapshotStaticObject* object);
  SnapshotStaticObject* Find(u32 id) const { return id < kMaxObjects ? m_objects[id] : nullptr; }
  u32 IdOf(const SnapshotStaticObject* object) const;

  // Whether this process replicates: set by the game logic for each level.
  void SetReplicating(bool on) { m_replicating = on; }
  bool Replicating() const { return m_replicating; }
  // The object's state changed: the next snapshot of every client carries it.
  void MarkDirty(const SnapshotStaticObject* object);
  bool IsDirty(u32 id) const { return id < kMaxObjects && m_dirty[id]; }
  // The writer took the change (every client acknowledged it).
  void ClearDirty(u32 id) {
    if (id < kMaxObjects) m_dirty[id] = false;
  }

  // The snapshot manager hears of registrations, removals and changes (null: nobody).
  struct Listener {
    void (*registered)(u32 id) = nullptr;
    void (*unregistered)(u32 id) = nullptr;
    void (*dirty)(u32 id) = nullptr;
  };
  static Listener s_listener;

  // The table the running game registers its objects in (null when none is installed).
  static SnapshotStaticObjects* Get() { return s_instance; }
  static void Install(SnapshotStaticObjects* table) { s_instance = table; }

 private:
  SnapshotStaticObject* m_objects[kMaxObjects] = {};
  bool m_dirty[kMaxObjects] = {};
  bool m_replicating = false;
  static SnapshotStaticObjects* s_instance;
};
