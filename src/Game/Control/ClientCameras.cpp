/*
 * Keeps one camera record per player slot and carries the records through the delta-coded
 * snapshots. Each slot's Object forwards the skip, write and read calls to its owner's record, so
 * the objects are given owner and slot before they are registered. On the sending side SkipFor
 * picks the receivers, partly from the target slot stored in the receiver's own record.
 */
#include "Game/Control/ClientCameras.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Entity/GameModuleConsole.h"

namespace {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
ClientCameras* g_current = nullptr;
}  // namespace

void ClientCameraRecord::Write(BitStreamDelta& d) const {
  CORE_CHECK(targetSlot < ClientCameras::kSlots);
  d.WriteDelta64(ShortVec3::Pack(Finite(position) ? position : Vec3()));
  d.WriteUInt32(PackDirectionSpherical(Finite(viewDirection) ? viewDirection : Vec3()));
  d.WriteU8(targetSlot);
  d.WriteBool(flag);
}

// Fields are read in the order Write puts them. All four go into locals first, so a cut stream or
// a refused slot leaves the previous record and its receive time untouched.
bool ClientCameraRecord::Read(BitStreamDelta& d, f64 now) {
  const Vec3 p = ShortVec3::Unpack(d.Read64());
  const Vec3 v = UnpackDirectionSpherical(d.ReadUInt32());
  const u8 target = d.ReadU8();
  const bool f = d.ReadBool();
  if (d.failed) return false;
  if (target >= ClientCameras::kSlots) {
    CORE_LOG(LOG_ERROR, "ClientCamera: target slot %u refused", u32(target));
    d.failed = true;
    return false;
  }
  position = Finite(p) ? p : Vec3();
  viewDirection = Finite(v) ? v : Vec3();
  targetSlot = target;
  flag = f;
  receiveTime = now;
  return true;
}

ClientCameraRecord& ClientCameras::At(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return m_records[slot];
}

// With only the spectator setting on, client 3 whose record targets slot 5 gets record 5 and no
// other. The range test on client must precede the m_records lookup.
bool ClientCameras::SkipFor(u32 slot, u32 client) const {
  if (net_svSyncClientCamera.Int() == 1) return false;
  if (ClientCamera_SyncSpectatorCamera.Int() == 0) return true;
  if (slot == client || client >= kSlots) return true;
  return m_records[client].targetSlot != slot;
}

// The objects keep a pointer to this table, so it must stay at the same address once they are set.
void ClientCameras::SetObjects() {
  if (m_objectsSet) return;
  for (u32 i = 0; i < kSlots; ++i) {
    m_objects[i].owner = this;
    m_objects[i].slot = i;
  }
  m_objectsSet = true;
}

void ClientCameras::Register(SnapshotStaticObjects& table) {
  SetObjects();
  // Objects already in the table are passed over, so a repeated Register adds no duplicates.
  for (Object& o : m_objects)
    if (table.IdOf(&o) == SnapshotStaticObjects::kNone) table.Register(&o);
}

void ClientCameras::Unregister(SnapshotStaticObjects& table) {
  for (Object& o : m_objects) table.Unregister(&o);
}

void ClientCameras::ResetAll() {
  for (ClientCameraRecord& r : m_records) r = ClientCameraRecord();
}

// A negative client is skipped before the cast, which would turn -1 into a huge slot number.
bool ClientCameras::Object::SkipFor(i32 client) const { return client < 0 || owner->SkipFor(slot, u32(client)); }
void ClientCameras::Object::Write(BitStreamDelta& d) { owner->m_records[slot].Write(d); }
bool ClientCameras::Object::Read(const SnapshotContext&, BitStreamDelta& d) {
  return owner->m_records[slot].Read(d, g_FrameTimer.realTime);
}

ClientCameras& ClientCameras::Current() {
  static ClientCameras own;
  return g_current ? *g_current : own;
}
void ClientCameras::SetCurrent(ClientCameras* cameras) { g_current = cameras; }
