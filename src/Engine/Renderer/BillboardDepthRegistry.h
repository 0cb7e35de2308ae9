// The trees' billboard depth textures: one record per tree model, baked once and shared by every item
// of that model. Users take a counted reference per model and give it back; the records nobody holds
// are dropped by `ReleaseUnused` (every renderer frame, at a level stop and at shutdown). A record
// whose bake is still running stays unless the release is forced. Records come from the
// "Trees::BillboardDepthTexture" pool. Main thread; the registry's lock guards the records.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct BillboardDepthTexture;

class BillboardDepthRegistry {
 public:
  // The bake states of a record.
  enum BakeState : u32 { BAKE_PENDING = 0, BAKE_RUNNING = 1, BAKE_DONE = 2 };

  ~BillboardDepthRegistry();
  // The record of a tree model (NameTable id) with one more reference, made on first use.
  BillboardDepthTexture* Acquire(u32 modelName);
  void Release(BillboardDepthTexture* record);
  // Drops every record without references (`force`: also those whose bake runs).
  void ReleaseUnused(bool force);
  u32 RecordCount();

  // The one registry of the scene renderer.
  static BillboardDepthRegistry& Get();

 private:
  static u32 References(const BillboardDepthTexture& record);
  CriticalSection m_lock;
  Vector<BillboardDepthTexture*> m_records;
};
