// Who is friend, neutral or enemy: one kind per pair of relationship groups (0..64).
//
// The table keeps only the lower triangle of the 65 x 65 matrix (the pair (a, b) lives at
// min + max * 65), so the relation is symmetric by construction. It is one world-state object of the
// snapshots: its owner registers it in the running game's table (SnapshotStaticObjects.h), every
// change and every reset marks it there (which counts only where this process replicates, a server),
// and the snapshots carry it whole as 2145 two-bit values, row by row; clients rebuild it from that
// state. Main thread only. Scripts reach the table as an object of class "RelationshipTable" (its methods
// SetRelationship and GetRelationship), which the game logic publishes as the global of that name.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Entity/SnapshotStaticObjects.h"

class BitStreamDelta;

namespace Game {
enum class ERelationshipKind : u8 { Friend = 0, Neutral = 1, Enemy = 2 };
}  // namespace Game

class RelationshipTable : public RttiBase, public SnapshotStaticObject {
 public:
  static ClassDescriptor s_class;

  static constexpr u32 kGroupCount = 65;
  static constexpr u32 kCellCount = kGroupCount * kGroupCount;
  // Values on the wire: the pairs a <= b.
  static constexpr u32 kWireValueCount = kGroupCount * (kGroupCount + 1) / 2;
  static constexpr u32 kWireBits = kWireValueCount * 2;

  RelationshipTable() {
    SetClass(&s_class);
    Reset();
  }

  // Every pair neutral, a group towards itself too; marks the state changed.
  void Reset();

  // The kind of the pair; an out-of-range group (taken as unsigned, above 64) answers neutral with
  // an ERROR.
  u8 GetRelationship(i32 a, i32 b) const;
  // Stores the kind for the pair. Refused (false, ERROR) for an out-of-range group and for a kind
  // that is none of friend, neutral, enemy: the wire form could not carry it.
  bool SetRelationship(i32 a, i32 b, u8 kind);
  // The group-level answers of the rules (one lookup each, logged like GetRelationship): an
  // out-of-range group is neutral, so neither friend nor enemy, and "not a friend".
  bool AreGroupsFriends(i32 a, i32 b) const {
    return GetRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
  }
  bool AreGroupsEnemies(i32 a, i32 b) const {
    return GetRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy);
  }
  bool IsNotFriendGroup(i32 ownGroup, i32 group) const { return !AreGroupsFriends(ownGroup, group); }

  // The whole table through the delta coder (full state when it has no baseline).
  void WriteNetState(BitStreamDelta& delta) const;
  // Rebuilds the table from the coder's input. On a failed or invalid read (a kind above 2) the
  // table keeps what it held, `delta.failed` is set and false comes back.
  bool ReadNetState(BitStreamDelta& delta);

  // The snapshot form: the whole table.
  void Write(BitStreamDelta& stream) override { WriteNetState(stream); }
  bool Read(const SnapshotContext&, BitStreamDelta& stream) override { return ReadNetState(stream); }

  // The global table of the running game logic (null when none runs).
  static RelationshipTable* Get() { return s_instance; }
  static void Install(RelationshipTable* table) { s_instance = table; }

 private:
  static u32 Index(u32 low, u32 high) { return low + high * kGroupCount; }
  // In the installed table, once registered there (a table made on its own marks nothing).
  void MarkDirty();

  u8 m_cells[kCellCount];

  static RelationshipTable* s_instance;
};
