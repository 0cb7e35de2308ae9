// A car part made of sub-part entities (a multi-part): the sub-parts in order and which of them are
// disabled. The car's running gear makes a leg of every enabled sub-part of a leg kind; a change of
// the sub-parts' state marks the owning part's hit shapes for a rebuild. The car parts' code fills the
// list and the mask (from the part's definition and its replicated state). Main thread only.
#pragma once
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

struct MultiPartComponent {
  static constexpr u32 kMaxSubParts = 16;

  EngineEntity* entity = nullptr;  // the owning part
  EntityHandle subParts[kMaxSubParts] = {};
  u32 subPartCount = 0;
  u8 disabledMask = 0;  // bit i: sub-part i is disabled; sub-parts from 8 on never are

  // False, changing nothing, when the list is full.
  bool AddSubPart(EntityHandle subPart);
  bool IsSubPartDisabled(u32 index) const {
    return index < subPartCount && index < 8 && ((disabledMask >> index) & 1u);
  }
  // A new state of the sub-parts (locally or from replicated state): the owner's hit shapes follow.
  void SetDisabledMask(u8 mask);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using MultiPartComponentType = ComponentType<MultiPartComponent, ComponentStorageKind::Pooled, 64>;
