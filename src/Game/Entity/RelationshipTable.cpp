#include "Game/Entity/RelationshipTable.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"

RelationshipTable* RelationshipTable::s_instance = nullptr;

void RelationshipTable::Reset() {
  std::memset(m_cells, static_cast<u8>(Game::ERelationshipKind::Neutral), sizeof(m_cells));
  MarkDirty();
}

u8 RelationshipTable::GetRelationship(i32 a, i32 b) const {
  const i32 high = a > b ? a : b;
  const i32 low = a > b ? b : a;
  if (static_cast<u32>(high) >= kGroupCount || static_cast<u32>(low) >= kGroupCount) {
    CORE_LOG(LOG_ERROR, "Cannot get relationship between groups %d, %d!", high, low);
    return static_cast<u8>(Game::ERelationshipKind::Neutral);
  }
  return m_cells[Index(static_cast<u32>(low), static_cast<u32>(high))];
}

bool RelationshipTable::SetRelationship(i32 a, i32 b, u8 kind) {
  const i32 high = a > b ? a : b;
  const i32 low = a > b ? b : a;
  if (static_cast<u32>(high) >= kGroupCount || static_cast<u32>(low) >= kGroupCount ||
      kind > static_cast<u8>(Game::ERelationshipKind::Enemy)) {
    CORE_LOG(LOG_ERROR, "Cannot set relationship %d between groups %d, %d!", kind, high, low);
    return false;
  }
  m_cells[Index(static_cast<u32>(low), static_cast<u32>(high))] = kind;
  MarkDirty();
  return true;
}

void RelationshipTable::WriteNetState(BitStreamDelta& delta) const {
  for (u32 a = 0; a < kGroupCount; ++a)
    for (u32 b = a; b < kGroupCount; ++b) delta.WriteBits(m_cells[Index(a, b)], 2);
}

bool RelationshipTable::ReadNetState(BitStreamDelta& delta) {
  u8 cells[kCellCount];
  std::memcpy(cells, m_cells, sizeof(cells));
  for (u32 a = 0; a < kGroupCount; ++a) {
    for (u32 b = a; b < kGroupCount; ++b) {
      const u32 kind = delta.ReadBits(2);
      if (delta.failed) return false;
      if (kind > static_cast<u32>(Game::ERelationshipKind::Enemy)) {
        CORE_LOG(LOG_ERROR, "RelationshipTable: kind %u for groups %u, %u in the network state", kind, a, b);
        delta.failed = true;
        return false;
      }
      cells[Index(a, b)] = static_cast<u8>(kind);
    }
  }
  std::memcpy(m_cells, cells, sizeof(cells));
  return true;
}
