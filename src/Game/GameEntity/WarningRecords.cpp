/*
 * Holds timed warnings keyed by target, copies them between server and clients through a delta bit
 * stream, and runs the server's expiry pass. Add leaves at most one record per target, which lets
 * the lookups stop at their first match. UpdateWarnings first calls the kill hook for expired
 * records, then drops those whose ids are gone through DropIf. The box test at the end uses none
 * of this list and works only on the shapes it is given.
 */
#include "Game/GameEntity/WarningRecords.h"

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/GameEntity/AreaShape.h"
#include "Core/Containers/VectorFilter.h"

void WarningList::Add(u32 target, u32 volume, f64 expiry) {
  for (Warning& w : m_warnings) {
    if (w.target == target) {
      w.volume = volume;
      return;
    }
  }
  m_warnings.PushBack(Warning{target, volume, expiry});
}

bool WarningList::RemoveTarget(u32 target) {
  for (u32 i = 0; i < m_warnings.Size(); ++i) {
    if (m_warnings[i].target == target) {
      m_warnings.EraseSwap(i);
      return true;
    }
  }
  return false;
}

const Warning* WarningList::Find(u32 target) const {
  for (const Warning& w : m_warnings)
    if (w.target == target) return &w;
  return nullptr;
}

// KeepIf wants the condition for staying, so the predicate is negated here.
bool WarningList::DropIf(bool (*drop)(const Warning& w, void* context), void* context) {
  return KeepIf(m_warnings, [&](const Warning& w) { return !drop(w, context); }) != 0;
}

void WarningList::Write(BitStreamDelta& out) {
  u32 n = m_warnings.Size();
  if (n > kMaxOnWire) {
    if (!m_reportedOverflow)
      CORE_LOG(LOG_ERROR, "WarningVolumeSystem: %u warnings at once; only the first %u are sent to clients", n,
               kMaxOnWire);
    m_reportedOverflow = true;
    n = kMaxOnWire;
  }
  out.WriteU8Sticky(static_cast<u8>(n));
  for (u32 i = 0; i < n; ++i) {
    const Warning& w = m_warnings[i];
    // Adding 1 wraps the "none" id 0xFFFFFFFF to 0, a small number for the variable-length coding;
    // Read subtracts 1 and wraps it back.
    out.WriteVarUInt32(w.target + 1);
    out.WriteVarUInt32(w.volume + 1);
    out.WriteFloat(static_cast<f32>(w.expiry));
  }
}

bool WarningList::Read(BitStreamDelta& in, f64 serverTime, f64 localTime) {
  Vector<Warning> read;
  const u32 n = in.ReadU8Sticky();
  for (u32 i = 0; i < n && !in.failed; ++i) {
    Warning w;
    w.target = in.ReadVarUInt32() - 1;
    w.volume = in.ReadVarUInt32() - 1;
    const f64 e = in.ReadFloat();
    // Only the time left matters: expiry 130 at server time 100 becomes 70 at local time 40. Zero
    // is kept as it is.
    w.expiry = e != 0.0 ? e - serverTime + localTime : 0.0;
    read.PushBack(w);
  }
  if (in.failed) return false;
  m_warnings = static_cast<Vector<Warning>&&>(read);
  return true;
}

bool UpdateWarnings(WarningList& list, f64 now, const WarningUpdateHooks& hooks) {
  auto alive = [&](u32 id) { return hooks.alive && hooks.alive(id, hooks.context); };
  for (u32 i = 0; i < list.Count(); ++i) {
    const Warning& w = list.At(i);
    if (w.expiry <= now && alive(w.target) && alive(w.volume) && hooks.kill) hooks.kill(w, hooks.context);
  }
  struct Ctx {
    const WarningUpdateHooks* hooks;
  } ctx{&hooks};
  // Runs after the kills, so a target that died above loses its record in the same update. Without
  // an alive hook every record is dropped.
  return list.DropIf(
      [](const Warning& w, void* c) {
        const WarningUpdateHooks& h = *static_cast<Ctx*>(c)->hooks;
        return !h.alive || !h.alive(w.target, h.context) || !h.alive(w.volume, h.context);
      },
      &ctx);
}

bool WarningVolumesOverlapBox(const WarningVolumeShape* volumes, u32 count, const Aabb& box) {
  for (u32 v = 0; v < count; ++v) {
    const WarningVolumeShape& volume = volumes[v];
    if (volume.top < box.min.y || volume.bottom > box.max.y) continue;
    for (u32 i = 0; i < volume.count; ++i) {
      const Vec3& p = volume.points[i];
      if (p.x >= box.min.x && p.x <= box.max.x && p.z >= box.min.z && p.z <= box.max.z) return true;
    }
    if (!volume.area) continue;
    // A box from 0 to 10 has its centre at 5; for a volume from 6 to 20 the corners are tested at
    // 6.
    f32 y = (box.min.y + box.max.y) * 0.5f;
    y = y < volume.bottom ? volume.bottom : y > volume.top ? volume.top : y;
    const f32 xs[2] = {box.min.x, box.max.x}, zs[2] = {box.min.z, box.max.z};
    for (f32 x : xs)
      for (f32 z : zs)
        if (volume.area->ContainsPoint(Vec4(x, y, z, 0.0f))) return true;
  }
  return false;
}
