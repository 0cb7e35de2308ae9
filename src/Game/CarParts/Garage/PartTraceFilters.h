// The car parts' trace filters (physics queries ask them for every hit; true drops it).
//
// `EditorPartsTraceFilter` lets through only the parts of the design the garage editor edits: the two
// cabin records' handles and every part record's, in that order (decorations are not in it). The owner,
// set by the caller before each query (the querying saw, shredder or car, or the part tested against
// the rest), never counts; an empty list lets nothing through; a hit without an entity counts. Up to
// 128 handles stay inside the filter, so ordinary designs build it without the heap.
//
// `CuttingBladeTraceFilter` decides what a cutting weapon may touch: not the level, removed, dead or
// undamageable things (an undamageable part of a damageable car still counts), shields and breakables,
// friends without the friendly-fire mark, its own car and what hangs below the weapon, nor collectables
// its player already has. It holds one pointer and is built on the stack for each query.
//
// The level's static bodies carry no entity here: a hit with neither a hit entity nor a body entity
// is the level.
//
// Game thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Editor/EditorPartRecord.h"

class EditorPartsTraceFilter final : public TraceFilter {
 public:
  static constexpr u32 kInlineHandles = 128;

  EditorPartsTraceFilter(const EditorPartRecord& cabin, const EditorPartRecord& secondCabin,
                         const Vector<EditorPartRecord>& parts);
  explicit EditorPartsTraceFilter(const EditorPartRecords& records)
      : EditorPartsTraceFilter(records.cabin, records.secondCabin, records.parts) {}

  // Only the hit entity is read.
  bool ShouldSkip(EngineEntity* body, EngineEntity* hit, u32 shapeValue) override;

  EngineEntity* owner = nullptr;
  const InlineVector<EntityHandle, kInlineHandles>& Allowed() const { return m_allowed; }

 private:
  InlineVector<EntityHandle, kInlineHandles> m_allowed;
};

class CuttingBladeTraceFilter final : public TraceFilter {
 public:
  explicit CuttingBladeTraceFilter(EngineEntity* weapon) : owner(weapon) {}
  bool ShouldSkip(EngineEntity* body, EngineEntity* hit, u32 shapeValue) override;

  EngineEntity* owner;
};
