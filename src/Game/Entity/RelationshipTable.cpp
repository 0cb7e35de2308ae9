/*
 * Stores the relationship kind of each group pair and moves the table between scripts, game code
 * and the network. Lookups and changes order the pair first, so both directions reach the same
 * cell. A change marks the table for the snapshots, whose writer and reader walk the pairs in the
 * same order.
 */
#include "Game/Entity/RelationshipTable.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"

DURN_RTTI_CLASS(RelationshipTable, RttiBase);

RelationshipTable* RelationshipTable::s_instance = nullptr;

void RelationshipTable::MarkDirty() {
  SnapshotStaticObjects* objects = SnapshotStaticObjects::Get();
  // The constructor already gets here through `Reset`, before the table can be registered, hence
  // the test for an id.
  if (objects && objects->IdOf(this) != SnapshotStaticObjects::kNone) objects->MarkDirty(this);
}

void RelationshipTable::Reset() {
  // Filling by bytes works because each cell is one `u8`.
  std::memset(m_cells, static_cast<u8>(Game::ERelationshipKind::Neutral), sizeof(m_cells));
  MarkDirty();
}

u8 RelationshipTable::GetRelationship(i32 a, i32 b) const {
  const i32 high = a > b ? a : b;
  const i32 low = a > b ? b : a;
  // The unsigned casts catch negative groups as well: -1 becomes a huge number and fails the test.
  // A valid pair such as (5, 2) reads cell 2 + 5 * 65 = 327, as does (2, 5).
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
  // Marks the table even when the stored kind was the same.
  MarkDirty();
  return true;
}

void RelationshipTable::WriteNetState(BitStreamDelta& delta) const {
  // No group numbers are sent; position alone identifies a pair, so this order must match
  // `ReadNetState`.
  for (u32 a = 0; a < kGroupCount; ++a)
    for (u32 b = a; b < kGroupCount; ++b) delta.WriteBits(m_cells[Index(a, b)], 2);
}

bool RelationshipTable::ReadNetState(BitStreamDelta& delta) {
  // Decoded into a copy, so a failure halfway through leaves the live table untouched.
  u8 cells[kCellCount];
  std::memcpy(cells, m_cells, sizeof(cells));
  for (u32 a = 0; a < kGroupCount; ++a) {
    for (u32 b = a; b < kGroupCount; ++b) {
      const u32 kind = delta.ReadBits(2);
      if (delta.failed) return false;
      // Two bits can also hold 3, which is no kind.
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

namespace {
RelationshipTable* Self(ScriptMethodArgs& a) {
  return static_cast<RelationshipTable*>(a.GetObject(0, RelationshipTable::s_class));
}
// (group1, group2, kind): false with the message for a kind the table cannot hold.
void ScriptSetRelationship(ScriptMethodArgs& a) {
  RelationshipTable* t = Self(a);
  const i32 g1 = a.GetInt(1), g2 = a.GetInt(2), kind = a.GetInt(3);
  if (!t) return;
  // Tested before the cast to `u8`, which would otherwise turn 256 into 0, a friend.
  if (static_cast<u32>(kind) > static_cast<u32>(Game::ERelationshipKind::Enemy)) {
    CORE_LOG(LOG_ERROR, "Cannot set relationship %d between groups %d, %d!", kind, g1, g2);
    a.PushBool(false);
    return;
  }
  a.PushBool(t->SetRelationship(g1, g2, static_cast<u8>(kind)));
}
void ScriptGetRelationship(ScriptMethodArgs& a) {
  RelationshipTable* t = Self(a);
  const i32 g1 = a.GetInt(1), g2 = a.GetInt(2);
  // Without a table object nothing is pushed; an out-of-range group still pushes neutral.
  if (t) a.PushInt(t->GetRelationship(g1, g2));
}
const ScriptMethodDesc kRelationshipMethods[] = {
    {"SetRelationship", &ScriptSetRelationship},
    {"GetRelationship", &ScriptGetRelationship},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_relationshipMethods(&RelationshipTable::s_class, kRelationshipMethods);
}  // namespace
