// The turret's reachability grid: 17 rows by 36 columns of turret directions (row r is pitch
// (r - 8) x 10 degrees, column c yaw (c - 18) x 10 degrees), each untested (0), free (1), blocked by
// the car's own parts (2) or outside the rotation limits (3). The grid fills lazily by a flood fill
// from the rest direction, a few cell tests per frame for all weapons together; the turret travels
// through free cells only (`FindTurretPath`), and the aim and AI code ask which directions are free.
// The path search allocates nothing; the fill's frontier has room for 32 cells inside the grid (so a
// respawned weapon's grid takes no block) and past that grows by doubling and is kept. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"

struct WeaponRotationLimits;

// The shared per-frame test budget of every weapon's fill.
struct WeaponAimGridBudget {
  u32 frame = 0xFFFFFFFFu;
  u32 tests = 0;
};

class WeaponAimGrid {
 public:
  static constexpr i32 kRows = 17, kColumns = 36;
  enum : u32 { kUntested = 0, kFree = 1, kBlocked = 2, kOutside = 3 };
  struct Cell {
    i32 row = 0, column = 0;
  };
  // Tests one direction (degrees); true when the barrel or the turret body touches something.
  using BlockedTest = bool (*)(void* user, f32 yaw, f32 pitch);

  WeaponAimGrid();

  static i32 RowOfPitch(f32 pitch);
  static i32 ColumnOfYaw(f32 yaw);
  static f32 PitchOfRow(i32 row) { return static_cast<f32>(row - 8) * 10.0f; }
  static f32 YawOfColumn(i32 column) { return static_cast<f32>(column - 18) * 10.0f; }

  u32 At(i32 row, i32 column) const { return m_cells[row * kColumns + column]; }
  void Set(i32 row, i32 column, u32 state) {
    u32& cell = m_cells[row * kColumns + column];
    m_freeCells += (state == kFree ? 1u : 0u) - (cell == kFree ? 1u : 0u);
    cell = state;
  }
  bool IsFree(i32 row, i32 column) const { return At(row, column) == kFree; }
  bool Complete() const { return m_complete; }
  u32 FrontierSize() const { return m_frontier.Size(); }

  // Every cell from the limits: outside (3) when its yaw lies outside [min, max] while the span is
  // below 360, or its pitch outside [min, max]; untested otherwise. The frontier empties.
  void ResetFromLimits(const WeaponRotationLimits& limits);
  // Blocked cells next to the frontier become untested again (a part moved away).
  void ReopenBlocked();
  // One fill step: modes 1..3 reset first (1 reopens, 2 and 3 rebuild from the limits, 2 then
  // answers 1). Answers 0 (rest cell free, fill done), 1 (budget used, rest cell free) or 2 (rest
  // cell blocked or outside). `budgetLimit` is the tests per frame for all weapons.
  i32 Update(i32 mode, f32 zeroPitch, const WeaponRotationLimits& limits, WeaponAimGridBudget& budget, u32 frame,
             u32 budgetLimit, BlockedTest test, void* user);

  // The next turret angles on the way to the desired ones through free cells; true when the desired
  // angles were reached exactly. Both cells are first mapped to their nearest free cell.
  bool FindTurretPath(f32 yaw, f32 pitch, f32 desiredYaw, f32 desiredPitch, f32 zeroPitch, f32* waypointYaw,
                      f32* waypointPitch);
  // The free cell nearest to the direction (degrees; yaw differences wrap once), searched in square
  // rings around its cell until a few rings past the last improvement; on a tie the cell met first.
  // (8, 18) when none is found. Allocates nothing.
  Cell FindNearestFreeCell(f32 yaw, f32 pitch) const;
  // Any free cell in the column (artillery) or the cell itself.
  bool ColumnHasFree(i32 column) const;
  // A random free direction from three shared draws; false (angles unchanged) without a free cell.
  bool PickRandomReachableAngles(f32* yaw, f32* pitch) const;
  // Some column of yaw -40..+50 without a free cell, once complete.
  bool ForwardColumnsBlocked() const;

 private:
  bool Search(Cell from, Cell to, Cell* next);
  u32 m_cells[kRows * kColumns];
  // Kept by Set, so that a grid without a free cell answers its searches at once.
  u32 m_freeCells = 0;
  // A cell enters the frontier when it is found free and leaves it once settled, so the frontier holds
  // each cell once at most: room for every cell inside the grid, so that a weapon's fill (a turret's
  // open all-round fill is wide) takes no heap block. Past it (cells reopened while still listed) the
  // heap serves.
  static constexpr u32 kInlineFrontier = kRows * kColumns;
  InlineVector<Cell, kInlineFrontier> m_frontier;
  bool m_complete = false;
  // The searches' queue (each cell enters once at most) and came-from map.
  i16 m_queueCells[kRows * kColumns];
  i16 m_from[kRows * kColumns];
};
