/*
 * Computes a fixed table of unit vectors and hands out a pointer to its first entry. The
 * constructor adds the twelve corners first, which gives them the lowest indices, then walks the
 * faces and sends every grid point through Add, which normalizes, rounds and drops repeats. The
 * closing check confirms the sum: 12 corners, 30 edges with 7 inner points and 20 faces with 21
 * inner points make 642.
 */
#include "Game/GameEntity/IcosphereDirections.h"

#include <cmath>

#include "Core/Base/Assert.h"

namespace {
struct D3 {
  double x, y, z;
};

struct Table {
  Vec4 entries[kIcosphereDirectionCount];
  u32 count = 0;

  void Add(const D3& p) {
    const double n = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    const double r[3] = {std::round(p.x / n * 1e6) / 1e6, std::round(p.y / n * 1e6) / 1e6,
                         std::round(p.z / n * 1e6) / 1e6};
    const Vec4 v(static_cast<f32>(r[0]), static_cast<f32>(r[1]), static_cast<f32>(r[2]), 0.0f);
    for (u32 i = 0; i < count; ++i)  // points on shared edges and corners come once
      if (std::fabs(entries[i].x - v.x) < 1e-5f && std::fabs(entries[i].y - v.y) < 1e-5f &&
          std::fabs(entries[i].z - v.z) < 1e-5f)
        return;
    // Checked after the search for repeats, so a repeated point may still arrive when the table is
    // full.
    CORE_CHECK(count < kIcosphereDirectionCount);
    entries[count++] = v;
  }

  Table() {
    constexpr double kPi = 3.14159265358979323846;
    const double s5 = std::sqrt(5.0);
    D3 corners[12];
    corners[0] = {0, -1, 0};
    for (u32 k = 0; k < 5; ++k) {
      const double a = (36.0 + 72.0 * k) * kPi / 180.0, b = (72.0 + 72.0 * k) * kPi / 180.0;
      corners[1 + k] = {2.0 / s5 * std::cos(a), -1.0 / s5, 2.0 / s5 * std::sin(a)};
      corners[6 + k] = {2.0 / s5 * std::cos(b), 1.0 / s5, 2.0 / s5 * std::sin(b)};
    }
    corners[11] = {0, 1, 0};
    for (const D3& c : corners) Add(c);
    // The faces are the triples of mutually neighbouring corners (an edge is the shortest distance).
    auto dist2 = [&](u32 i, u32 j) {
      const double dx = corners[i].x - corners[j].x, dy = corners[i].y - corners[j].y, dz = corners[i].z - corners[j].z;
      return dx * dx + dy * dy + dz * dz;
    };
    const double edge2 = 2.0 - 2.0 / s5;  // the squared edge of the icosahedron in the unit sphere
    // The tolerance only absorbs rounding: neighbours lie about 1.106 apart (squared), the next
    // pairs about 2.894 and opposite corners 4.
    auto near = [&](u32 i, u32 j) { return std::fabs(dist2(i, j) - edge2) < 1e-9; };
    constexpr u32 kSegments = 8;
    for (u32 a = 0; a < 12; ++a)
      for (u32 b = a + 1; b < 12; ++b)
        for (u32 c = b + 1; c < 12; ++c) {
          if (!near(a, b) || !near(b, c) || !near(a, c)) continue;
          // The weights i, j and k add up to 8: i = 8 gives corner A itself, i = j = 4 the middle
          // of the edge from A to B.
          for (u32 i = 0; i <= kSegments; ++i)
            for (u32 j = 0; i + j <= kSegments; ++j) {
              const u32 k = kSegments - i - j;
              const D3& A = corners[a];
              const D3& B = corners[b];
              const D3& C = corners[c];
              Add({(i * A.x + j * B.x + k * C.x) / kSegments, (i * A.y + j * B.y + k * C.y) / kSegments,
                   (i * A.z + j * B.z + k * C.z) / kSegments});
            }
        }
    CORE_CHECK(count == kIcosphereDirectionCount);
  }
};
}  // namespace

const Vec4* IcosphereDirections642() {
  static const Table table;
  return table.entries;
}
