/*
 * Fills a coarse map of turret directions by testing cells outward from the rest cell, then
 * answers path, nearest-cell and random-aim questions from it. Update carries the fill across
 * calls: the frontier holds free cells whose neighbours may still be open, and a shared test
 * budget ends a call early. The queries read the same cells, so until the fill is done an untested
 * cell counts as not free. FindTurretPath snaps both ends with FindNearestFreeCell, then asks
 * Search for the first step. After construction, cells change through Set, which keeps the free
 * count the queries rely on.
 */
#include "Game/Weapons/WeaponAimGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Math/SharedRandom.h"
#include "Game/Weapons/WeaponDefinition.h"

namespace {
// The second modulo is needed because C++ remainders keep the sign: column -1 gives -1, then 35.
i32 WrapColumn(i32 c) { return ((c % WeaponAimGrid::kColumns) + WeaponAimGrid::kColumns) % WeaponAimGrid::kColumns; }
i32 Index(i32 row, i32 column) { return row * WeaponAimGrid::kColumns + column; }
constexpr i32 kCells = WeaponAimGrid::kRows * WeaponAimGrid::kColumns;
}  // namespace

WeaponAimGrid::WeaponAimGrid() {
  // Written directly, since Set reads the old state to adjust the free count and the cells hold
  // nothing yet.
  for (u32& c : m_cells) c = kUntested;
}

// Rounds to the nearest row centre and clamps at the ends: pitch 14 gives floor(1.9) + 8 = row 9,
// while 95 stays in row 16. A pitch that is not finite gives row 8, zero degrees.
i32 WeaponAimGrid::RowOfPitch(f32 pitch) {
  if (!std::isfinite(pitch)) return 8;
  return std::clamp(static_cast<i32>(std::floor(pitch / 10.0f + 0.5f)) + 8, 0, kRows - 1);
}

// Rounds to the nearest column centre and wraps: yaw 187 gives 19 + 18 = 37, which becomes column
// 1, centred on -170. A yaw that is not finite gives column 18.
i32 WeaponAimGrid::ColumnOfYaw(f32 yaw) {
  if (!std::isfinite(yaw)) return 18;
  const f32 f = std::floor(std::fmod(yaw, 360.0f) / 10.0f + 0.5f);
  return WrapColumn(static_cast<i32>(f) + 18);
}

void WeaponAimGrid::ResetFromLimits(const WeaponRotationLimits& l) {
  const bool fullYaw = l.maxYaw - l.minYaw >= 360.0f;
  for (i32 r = 0; r < kRows; ++r)
    for (i32 c = 0; c < kColumns; ++c) {
      // Only the cell's centre is held against the limits: with a maximum yaw of 44, column 22 (40
      // degrees) stays in and column 23 (50 degrees) is outside.
      const f32 yaw = YawOfColumn(c), pitch = PitchOfRow(r);
      const bool outside = (!fullYaw && (yaw < l.minYaw || yaw > l.maxYaw)) || pitch < l.minPitch || pitch > l.maxPitch;
      Set(r, c, outside ? kOutside : kUntested);
    }
  m_frontier.Clear();
  m_complete = false;
}

void WeaponAimGrid::ReopenBlocked() {
  for (const Cell& f : m_frontier) {
    const Cell n[4] = {{f.row - 1, f.column},
                       {f.row, WrapColumn(f.column - 1)},
                       {f.row, WrapColumn(f.column + 1)},
                       {f.row + 1, f.column}};
    for (const Cell& c : n)
      if (c.row >= 0 && c.row < kRows && At(c.row, c.column) == kBlocked) Set(c.row, c.column, kUntested);
  }
  // Without this the next Update in mode 0 would return early and the reopened cells would stay
  // untested.
  m_complete = false;
}

i32 WeaponAimGrid::Update(i32 mode, f32 zeroPitch, const WeaponRotationLimits& limits, WeaponAimGridBudget& budget,
                          u32 frame, u32 budgetLimit, BlockedTest test, void* user) {
  const i32 startRow = RowOfPitch(zeroPitch), startColumn = 18;
  const auto answer = [&] { return IsFree(startRow, startColumn) ? 1 : 2; };
  if (m_complete && mode == 0) return IsFree(startRow, startColumn) ? 0 : 2;
  // The first weapon to call in a new frame clears the shared count; later ones in that frame
  // spend what is left.
  if (budget.frame != frame) {
    budget.frame = frame;
    budget.tests = 0;
  }
  if (mode == 1) {
    ReopenBlocked();
  } else if (mode == 2 || mode == 3) {
    ResetFromLimits(limits);
    if (mode == 2) return 1;
  }
  u32 start = At(startRow, startColumn);
  // The rest cell is tested before the budget is looked at. If it is blocked the frontier stays
  // empty, and a following call in mode 0 marks the grid complete with answer 2.
  if (start == kUntested) {
    const bool blocked = test && test(user, 0.0f, PitchOfRow(startRow));
    Set(startRow, startColumn, blocked ? kBlocked : kFree);
    if (blocked) return 2;
    m_frontier.PushBack({startRow, startColumn});
    start = kFree;
  }
  if (start != kFree) {
    m_complete = true;
    return 2;
  }
  // Each call that gets here is charged one, so with a limit of 3 the frame's first weapon tests
  // three neighbours before its count reaches 4 and it stops. A second weapon in that frame stops
  // here at once.
  if (++budget.tests > budgetLimit) return answer();
  for (;;) {
    bool tested = false;
    for (u32 i = 0; i < m_frontier.Size();) {
      const Cell f = m_frontier[i];
      const Cell n[4] = {{f.row - 1, f.column},
                         {f.row, WrapColumn(f.column - 1)},
                         {f.row, WrapColumn(f.column + 1)},
                         {f.row + 1, f.column}};
      bool settled = true;
      for (const Cell& c : n) {
        if (c.row < 0 || c.row >= kRows) continue;
        const u32 s = At(c.row, c.column);
        if (s == kFree || s == kOutside) continue;
        // A neighbour found free by the test below also keeps the entry for now; a later walk sees
        // it settled and removes the entry.
        settled = false;  // a blocked neighbour keeps the entry, so a reopened cell is found again
        if (s == kBlocked) continue;
        const bool blocked = test && test(user, YawOfColumn(c.column), PitchOfRow(c.row));
        Set(c.row, c.column, blocked ? kBlocked : kFree);
        if (!blocked) m_frontier.PushBack(c);
        tested = true;
        if (++budget.tests > budgetLimit) return answer();
      }
      if (settled) {
        // Every neighbour is settled: the last entry takes this one's place.
        m_frontier[i] = m_frontier.Back();
        m_frontier.PopBack();
        // The index stays put, because the entry moved into this place has not been looked at yet.
        continue;
      }
      if (tested) break;  // restart the walk from the first entry
      ++i;
    }
    // A whole walk without a test means no listed cell has an untested neighbour, so the fill is
    // done. Each test takes one cell out of the untested state, so the loop must end.
    if (!tested) break;
  }
  m_complete = true;
  return IsFree(startRow, startColumn) ? 0 : 2;
}

// Scans square rings of cells around the direction's own cell, comparing squared angles to cell
// centres. Angles that are not finite give no distance below the start value, so the result stays
// (8, 18).
WeaponAimGrid::Cell WeaponAimGrid::FindNearestFreeCell(f32 yaw, f32 pitch) const {
  Cell result{8, 18};
  if (m_freeCells == 0) return result;
  f32 best = std::numeric_limits<f32>::max();
  i32 ring = 0, limit = 2, sinceBest = 0;
  bool found = false;
  const auto consider = [&](i32 r, i32 c) {
    if (!IsFree(r, c)) return;
    // Takes the short way round: yaw 175 against column 0 (-180) differs by 355, which becomes -5.
    f32 dYaw = yaw - YawOfColumn(c);
    if (dYaw > 180.0f)
      dYaw -= 360.0f;
    else if (dYaw < -180.0f)
      dYaw += 360.0f;
    const f32 dPitch = pitch - PitchOfRow(r);
    const f32 d = dYaw * dYaw + dPitch * dPitch;
    if (!(d < best)) return;  // a tie keeps the cell met first
    result = {r, c};
    best = d;
    found = true;
    sinceBest = 0;
    // Rings further out can still hold a nearer cell while the square ring's corners lie beyond the
    // circle through the best one: about m·(sqrt 2 − 1) more rings.
    limit = 1 + static_cast<i32>(std::floor(static_cast<f32>(ring) * 1.4142135f)) - ring;
  };
  const i32 f = RowOfPitch(pitch), l = ColumnOfYaw(yaw);
  consider(f, l);
  for (ring = 1;; ++ring) {
    // A best cell met on ring 5 sets the limit to 1 + 7 - 5 = 3, and rings 6 to 9 are still
    // scanned. Ring 18 is the last, as it already reaches halfway round the yaw circle and past
    // every row.
    if ((found && sinceBest > limit) || 2 * ring > kColumns) break;
    ++sinceBest;
    for (i32 i = std::max(f - ring, 0); i <= std::min(f + ring, kRows - 1); ++i) {
      consider(i, WrapColumn(l - ring));
      consider(i, WrapColumn(l + ring));
    }
    // Top and bottom edges leave out the corners, which the side columns above have covered.
    for (i32 j = l - ring + 1; j <= l + ring - 1; ++j) {
      if (f - ring >= 0) consider(f - ring, WrapColumn(j));
      if (f + ring < kRows) consider(f + ring, WrapColumn(j));
    }
  }
  return result;
}

// Breadth-first search over free cells that yields only the first step from `from` towards `to`.
// The start's came-from is itself, which marks it visited and ends the walk back; with equal cells
// the step is the goal itself.
bool WeaponAimGrid::Search(Cell from, Cell to, Cell* next) {
  // Every cell enters the queue once at most, so a fixed array of all cells holds it.
  for (i16& f : m_from) f = -1;
  const i32 start = Index(from.row, from.column), goal = Index(to.row, to.column);
  u32 head = 0, tail = 0;
  m_queueCells[tail++] = static_cast<i16>(start);
  m_from[start] = static_cast<i16>(start);
  const auto walkBack = [&] {
    i32 step = goal;
    while (m_from[step] != start) step = m_from[step];
    *next = {step / kColumns, step % kColumns};
    return true;
  };
  if (start == goal) return walkBack();
  while (head < tail) {
    const i32 at = m_queueCells[head++];
    const i32 r = at / kColumns, c = at % kColumns;
    for (i32 dr = -1; dr <= 1; ++dr) {
      const i32 nr = r + dr;
      if (nr < 0 || nr >= kRows) continue;
      for (i32 dc = -1; dc <= 1; ++dc) {
        if (!dr && !dc) continue;
        i32 nc = c + dc;
        // One step can leave the range by one column only, so a single correction wraps it.
        nc = nc < 0 ? nc + kColumns : nc >= kColumns ? nc - kColumns : nc;
        const i32 n = nr * kColumns + nc;
        if (m_from[n] != -1 || m_cells[n] != kFree) continue;
        // A diagonal move needs both orthogonal neighbours free.
        if (dr && dc && (m_cells[nr * kColumns + c] != kFree || m_cells[r * kColumns + nc] != kFree)) continue;
        m_from[n] = static_cast<i16>(at);
        // The goal's came-from is final once it is found: breadth first reaches it by a shortest way.
        if (n == goal) return walkBack();
        m_queueCells[tail++] = static_cast<i16>(n);
      }
    }
  }
  return false;
}

bool WeaponAimGrid::FindTurretPath(f32 yaw, f32 pitch, f32 desiredYaw, f32 desiredPitch, f32 zeroPitch,
                                   f32* waypointYaw, f32* waypointPitch) {
  if (!IsFree(RowOfPitch(zeroPitch), 18)) {
    *waypointYaw = 0.0f;
    *waypointPitch = zeroPitch;
    return false;
  }
  // A blocked end is never reached by the search: both ends move to their nearest free cells first
  // (the rest cell is free, so there is one).
  const Cell wanted{RowOfPitch(desiredPitch), ColumnOfYaw(desiredYaw)};
  const Cell current = FindNearestFreeCell(yaw, pitch), desired = FindNearestFreeCell(desiredYaw, desiredPitch);
  const i32 dRow = std::abs(desired.row - current.row);
  // Columns 35 and 1 are 2 apart across the seam, not 34.
  const i32 dCol = std::min(WrapColumn(desired.column - current.column), WrapColumn(current.column - desired.column));
  // Only the same cell or a straight neighbour is approached directly; a diagonal one sums to 2
  // and goes through Search, which checks the corner cells.
  if (dRow + dCol < 2) {
    *waypointPitch = PitchOfRow(desired.row);
    *waypointYaw = YawOfColumn(desired.column);
    if (desired.row != wanted.row || desired.column != wanted.column) return false;
    // The exact values when the neighbouring cell toward them is free too.
    const i32 towardRow = std::clamp(desired.row + (desiredPitch > *waypointPitch ? 1 : -1), 0, kRows - 1);
    const i32 towardCol = WrapColumn(desired.column + (desiredYaw > *waypointYaw ? 1 : -1));
    const bool exactPitch = IsFree(towardRow, desired.column);
    const bool exactYaw = IsFree(desired.row, towardCol);
    if (exactPitch) *waypointPitch = desiredPitch;
    if (exactYaw) *waypointYaw = desiredYaw;
    return exactPitch && exactYaw;
  }
  Cell next;
  if (!Search(current, desired, &next)) {
    *waypointYaw = YawOfColumn(current.column);
    *waypointPitch = PitchOfRow(current.row);
    return false;
  }
  *waypointYaw = YawOfColumn(next.column);
  *waypointPitch = PitchOfRow(next.row);
  return false;
}

bool WeaponAimGrid::ColumnHasFree(i32 column) const {
  for (i32 r = 0; r < kRows; ++r)
    if (IsFree(r, column)) return true;
  return false;
}

bool WeaponAimGrid::PickRandomReachableAngles(f32* yaw, f32* pitch) const {
  const u32 count = m_freeCells;
  if (count == 0) return false;
  // The draws come in the order cell, pitch, yaw; another order would give other angles from the
  // same shared sequence. Without a free cell nothing is drawn.
  u32 pick = SharedRandom::NextIndex(count);
  const f32 a = static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * 2.3283064365386963e-10);
  const f32 b = static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * 2.3283064365386963e-10);
  for (i32 i = 0; i < kCells; ++i) {
    if (m_cells[i] != kFree) continue;
    // Counts down over free cells only, so a pick of 0 takes the first one. The two fractions then
    // spread the result up to 5 degrees either side of the cell's centre.
    if (pick-- == 0) {
      *pitch = PitchOfRow(i / kColumns) - 5.0f + a * 10.0f;
      *yaw = YawOfColumn(i % kColumns) - 5.0f + b * 10.0f;
      return true;
    }
  }
  return false;
}

bool WeaponAimGrid::ForwardColumnsBlocked() const {
  // Until the fill is complete, untested cells would make a column look blocked.
  if (!m_complete) return false;
  for (i32 c = 14; c <= 23; ++c)
    if (!ColumnHasFree(c)) return true;
  return false;
}
